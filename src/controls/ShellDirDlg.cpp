/*
 * Lets the user choose a folder from a tree or by typing a path, with an optional file list beside
 * it, and can also create and delete folders. The tree and the editable combo box follow each
 * other: TreeSelectionChanged writes the tree's folder into the combo, and ComboEdited moves the
 * tree to a typed folder. FSyncing is set during such updates so that one handler does not answer
 * the other. The path returned to the caller is the combo's text. One dialog object is kept
 * between calls, and its history, position and layout are loaded from an ini section when it is
 * created and saved whenever it closes.
 */
#include "controls/ShellDirDlg.h"

#include "controls/EscapedNames.h"
#include "controls/FolderTreeModel.h"
#include "controls/ImageLoader.h"
#include "controls/SelectDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtils.h"
#include "foundation/DeleteGuard.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/ListUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/WinShell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QStorageInfo>
#include <QTreeView>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// The ini file and section last set, remembered here because they may arrive before a dialog
// exists.
struct TPickerSettings {
  QString IniName;
  QString Section;
};

TPickerSettings &PickerSettings() {
  static TPickerSettings settings;
  return settings;
}

// A QPointer becomes null when the dialog is deleted, so the next ShowShellDirDialog creates a new
// one instead of using a dangling pointer.
QPointer<TShellDirDialog> &GlobalPicker() {
  static QPointer<TShellDirDialog> dialog;
  return dialog;
}

// Stops at one character so that the root survives: "/home//" becomes "/home", while "/" stays
// "/".
QString WithoutTrailingDelimiter(const QString &path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(u'/'))
    p.chop(1);
  return p;
}

// Folders (the root included) and other entries below dir, links counted as
// entries and never followed.
void CountTree(const QString &dir, int &dirs, int &files) {
  // The count starts at 1 for dir itself. A folder holding one subfolder, one file and one link to
  // a folder gives dirs = 2 and files = 2.
  dirs = 1;
  files = 0;
  QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    // isDir also holds for a link to a folder, so links need the second test to be counted as
    // entries.
    if (info.isDir() && !info.isSymLink())
      ++dirs;
    else
      ++files;
  }
}

} // namespace

TShellDirDialog::TShellDirDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("ShellDirDialog"));
  setWindowTitle(DlgText("Select directory"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  BuildForm();
  // The size is taken from the font, about 90 average characters by 28 lines, so it grows with
  // larger text.
  const QFontMetrics metrics(font());
  resize(metrics.averageCharWidth() * 90, metrics.height() * 28);
}

void TShellDirDialog::BuildForm() {
  // Home and the user's folders first, then mounted volumes and the root.
  FDirs = new TFolderTreeModel(this);
  FFiles = new QFileSystemModel(this);
  FFiles->setFilter(QDir::Files | QDir::NoDotAndDotDot);
  // Keeps the file list for viewing; names cannot be edited through this model.
  FFiles->setReadOnly(true);

  auto *left = new QWidget(this);
  left->setObjectName(QStringLiteral("PanelLeft"));
  QWidget *roots = MakeRootButtons(left);
  FTree = new QTreeView(left);
  ShowNamesEscaped(FTree);
  FTree->setObjectName(QStringLiteral("ShellTreeView"));
  FTree->setModel(FDirs);
  FTree->setHeaderHidden(true);
  FTree->setContextMenuPolicy(Qt::CustomContextMenu);
  // setModel gives the view a new selection model, so this connection has to come after it.
  connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TShellDirDialog::TreeSelectionChanged);
  MakeTreeMenu();
  QWidget *bottom = MakeChoicePanel(left);
  auto *treeRow = new QHBoxLayout;
  treeRow->addWidget(roots);
  treeRow->addWidget(FTree, 1);
  auto *leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addLayout(treeRow, 1);
  leftLayout->addWidget(bottom);

  FRightPanel = new QWidget(this);
  FRightPanel->setObjectName(QStringLiteral("PanelRight"));
  FList = new QTreeView(FRightPanel);
  ShowNamesEscaped(FList);
  FList->setObjectName(QStringLiteral("ShellListView"));
  FList->setRootIsDecorated(false);
  FList->setSortingEnabled(true);
  FList->sortByColumn(0, Qt::AscendingOrder);
  auto *rightLayout = new QVBoxLayout(FRightPanel);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addWidget(FList);
  // The panel stays hidden until SetFileView shows it, and FList has no model before that.
  FRightPanel->hide();

  FSplitter = new QSplitter(this);
  FSplitter->setObjectName(QStringLiteral("Splitter"));
  FSplitter->addWidget(left);
  FSplitter->addWidget(FRightPanel);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(FSplitter);
}

QWidget *TShellDirDialog::MakeRootButtons(QWidget *left) {
  auto *roots = new QWidget(left);
  roots->setObjectName(QStringLiteral("panRoot"));
  auto *rootColumn = new QVBoxLayout(roots);
  rootColumn->setContentsMargins(0, 0, 0, 0);
  struct TRootDef {
    const char *Name, *Caption, *Icon;
  };
  // The rows must stay in the order of the TRoot values: the index is cast to TRoot in the click
  // handler, and FRootButtons is indexed by TRoot elsewhere.
  const TRootDef defs[] = {{"spbDesktop", "Desktop", "desktop"},
                           {"spbMyFiles", "Documents", "documents"},
                           {"spbComputer", "Computer", "computer"},
                           {"spbNetwork", "Network", "net"}};
  for (int i = 0; i < 4; ++i) {
    auto *b = new TKvSpeedButton(roots);
    b->setObjectName(QLatin1String(defs[i].Name));
    b->setText(DlgText(defs[i].Caption));
    b->setIcon(DialogIcon(QLatin1String(defs[i].Icon)));
    b->setIconSize(QSize(48, 48));
    b->SetLayout(blGlyphTop);
    b->SetGroupIndex(1);
    b->SetFlat(true);
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    FRootButtons[i] = b;
    rootColumn->addWidget(b);
    connect(b, &QToolButton::clicked, this, [this, i] { SetRoot(TRoot(i)); });
  }
  return roots;
}

void TShellDirDialog::MakeTreeMenu() {
  FMenu = new QMenu(this);
  FMenu->setObjectName(QStringLiteral("PopupMenu"));
  // This has to remain the first action of the menu, because the new-folder button and Ctrl+N
  // trigger it as actions().at(0).
  connect(FMenu->addAction(DlgText("Create folder")), &QAction::triggered, this, [this] {
    bool ok = false;
    const QString name = QInputDialog::getText(this, SelectedFolder(), DlgText("New subdirectory:"),
                                               QLineEdit::Normal, QString(), &ok);
    if (ok && !name.isEmpty())
      CreateFolder(name);
  });
  connect(FMenu->addAction(DlgText("Delete folder")), &QAction::triggered, this,
          &TShellDirDialog::DeleteFolderClick);
  FMenu->addSeparator();
  connect(FMenu->addAction(DlgText("Update")), &QAction::triggered, this,
          [this] { SelectPath(SelectedFolder()); });
  // Needs no handler, since choosing any action closes the menu.
  FMenu->addAction(DlgText("Cancel"));
  // The clicked folder becomes current before the menu opens, because the actions work on
  // SelectedFolder. A click on empty space keeps the previous selection. The position is relative
  // to the viewport, so it is the viewport that maps it to the screen.
  connect(FTree, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
    const QModelIndex index = FTree->indexAt(p);
    if (index.isValid())
      FTree->setCurrentIndex(index);
    FMenu->popup(FTree->viewport()->mapToGlobal(p));
  });
}

QWidget *TShellDirDialog::MakeChoicePanel(QWidget *left) {
  auto *bottom = new QWidget(left);
  bottom->setObjectName(QStringLiteral("Panel1"));
  auto *dirLabel = new QLabel(DlgText("&Directory:"), bottom);
  FCombo = new QComboBox(bottom);
  FCombo->setObjectName(QStringLiteral("cbxSelectedDir"));
  FCombo->setEditable(true);
  // Pressing Enter must not add items by itself; the drop-down mirrors FHistory, which UpdateCombo
  // fills in.
  FCombo->setInsertPolicy(QComboBox::NoInsert);
  FCombo->setMaxVisibleItems(15);
  FCombo->setToolTip(DlgText("Directory"));
  dirLabel->setBuddy(FCombo);
  // Picking an entry and typing share one handler. textEdited reports only the user's edits, not
  // text set by the program.
  connect(FCombo, &QComboBox::textActivated, this, &TShellDirDialog::ComboEdited);
  connect(FCombo->lineEdit(), &QLineEdit::textEdited, this, &TShellDirDialog::ComboEdited);
  FShowFiles = new QCheckBox(DlgText("Show files"), bottom);
  FShowFiles->setObjectName(QStringLiteral("cbxFiles"));
  connect(FShowFiles, &QCheckBox::toggled, this, &TShellDirDialog::SetFileView);
  const auto tool = [bottom](const char *name, const char *icon, const QString &hint) {
    auto *b = new TKvButton(QString(), DialogIcon(QLatin1String(icon)), bottom);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    return b;
  };
  FHome = tool("spbHome", "folder-home", DlgText("Go to default folder"));
  TKvButton *newFolder = tool("spbNew", "folder-new", DlgText("Create new folder"));
  TKvButton *upButton = tool("spbUp", "folder-up", DlgText("One folder up"));
  connect(FHome, &QPushButton::clicked, this, &TShellDirDialog::HomeClick);
  connect(upButton, &QPushButton::clicked, this, &TShellDirDialog::UpClick);
  connect(newFolder, &QPushButton::clicked, this, [this] { FMenu->actions().at(0)->trigger(); });
  FVolHint = new QLabel(bottom);
  FVolHint->setObjectName(QStringLiteral("laVolHint"));
  auto *box = MakeOkCancelBox(this, QStringLiteral("btbOK"), QStringLiteral("btbCancel"));
  FOk = box->findChild<TKvButton *>(QStringLiteral("btbOK"));
  auto *tools = new QHBoxLayout;
  tools->addWidget(FShowFiles);
  tools->addStretch(1);
  tools->addWidget(FHome);
  tools->addWidget(newFolder);
  tools->addWidget(upButton);
  auto *bottomLayout = new QVBoxLayout(bottom);
  bottomLayout->setContentsMargins(0, 0, 0, 0);
  bottomLayout->addWidget(dirLabel);
  bottomLayout->addWidget(FCombo);
  bottomLayout->addLayout(tools);
  auto *lastRow = new QHBoxLayout;
  lastRow->addWidget(FVolHint, 1);
  lastRow->addWidget(box);
  bottomLayout->addLayout(lastRow);
  return bottom;
}

QString TShellDirDialog::RootPath(TRoot root) const {
  switch (root) {
  case rfDesktop:
    return GetDesktopFolder();
  case rfPersonal:
    return GetPersonalFolder();
  case rfNetwork: {
    // Shares the desktop mounted for the user.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With XDG_RUNTIME_DIR set to /run/user/1000 this gives /run/user/1000/gvfs. If the variable
    // is unset or the folder is missing, the root is used instead.
    const QString gvfs = runtime.isEmpty() ? QString() : runtime + QStringLiteral("/gvfs");
    return QFileInfo(gvfs).isDir() ? gvfs : QStringLiteral("/");
  }
  case rfMyComputer:
    break;
  }
  return QStringLiteral("/");
}

// Marks the button and moves the tree to its folder. The current index is cleared first, so for
// rfMyComputer no folder is selected afterwards; callers that want one call SelectPath next.
void TShellDirDialog::SetRoot(TRoot root) {
  FRoot = root;
  FRootButtons[root]->SetDown(true);
  // The tree keeps every place; a root button goes to its folder.
  FTree->setCurrentIndex(QModelIndex());
  if (root == rfMyComputer) {
    FTree->scrollToTop();
    return;
  }
  const QString path = RootPath(root);
  if (!path.isEmpty())
    SelectPath(path);
}

// Moves the tree to path if the model finds it; otherwise the selection stays as it was. Making a
// new index current runs TreeSelectionChanged, which updates the combo, the OK button and the free
// space text.
void TShellDirDialog::SelectPath(const QString &path) {
  const QModelIndex index = FDirs->Find(WithoutTrailingDelimiter(path));
  if (!index.isValid())
    return;
  // Every folder above it opens, so that the user sees where it is.
  for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
    FTree->expand(parent);
  FTree->setCurrentIndex(index);
  FTree->expand(index);
  FTree->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

// An empty result is treated by the callers as "no folder selected".
QString TShellDirDialog::SelectedFolder() const {
  const QModelIndex index = FTree->currentIndex();
  return FDirs->FilePath(index);
}

QString TShellDirDialog::ComboText() const {
  return FCombo->currentText();
}

bool TShellDirDialog::OkEnabled() const {
  return FOk->isEnabled();
}

// Picks the first usable start: the wanted folder, or if that is empty the default folder, or the
// home folder. If the pick is not an existing folder, the documents folder, the home folder and
// the current directory are tried in turn. A path such as "//server/share" marks the network
// button, other paths the computer button, and SelectPath then goes to the folder itself.
void TShellDirDialog::GoToFolder(const QString &wanted) {
  QString path = wanted.isEmpty() ? FDefaultDir : wanted;
  if (path.isEmpty())
    path = QDir::homePath(); // a person expects to start at home
  if (QFileInfo(path).isDir()) {
    SetRoot(path.startsWith(QStringLiteral("//")) ? rfNetwork : rfMyComputer);
  } else {
    path = GetPersonalFolder();
    if (!QFileInfo(path).isDir())
      path = QDir::homePath();
    if (!QFileInfo(path).isDir())
      path = QDir::currentPath();
    SetRoot(rfMyComputer);
  }
  SelectPath(path);
}

QString TShellDirDialog::FreeSpaceText(const QString &path) {
  const QStorageInfo info(path);
  if (!info.isValid() || !info.isReady())
    return QString();
  // bytesAvailable is what the current user may still write, which can be less than all the free
  // space on the volume.
  return SizeToText(info.bytesAvailable()) + DlgText(" free of ") + SizeToText(info.bytesTotal());
}

// Carries the tree's current folder to the other controls. It does nothing while FSyncing is set,
// because the combo is then leading and its text must not be replaced.
void TShellDirDialog::TreeSelectionChanged() {
  if (FSyncing)
    return;
  const QString path = SelectedFolder();
  FOk->setEnabled(!path.isEmpty() && QFileInfo(path).isDir());
  FSyncing = true;
  FCombo->setEditText(path);
  FSyncing = false;
  FVolHint->setText(path.isEmpty() ? QString() : FreeSpaceText(path));
  // setRootPath returns the model's index for the folder, and the view needs that index to show
  // its content and not the whole file system.
  if (FFileView && FShowFiles->isChecked())
    FList->setRootIndex(FFiles->setRootPath(path));
}

// Runs at each edit, so most half-typed paths simply disable OK. Once the text names an existing
// folder, the tree moves there.
void TShellDirDialog::ComboEdited(const QString &text) {
  if (FSyncing)
    return;
  const bool exists = !text.isEmpty() && QFileInfo(text).isDir();
  if (exists) {
    // Held across GoToFolder so that TreeSelectionChanged does not put the tree's spelling over
    // the typed one: after typing "/usr/" the slash stays. As that handler is skipped, the free
    // space text is set below.
    FSyncing = true;
    GoToFolder(text);
    FCombo->setEditText(text);
    FSyncing = false;
    FVolHint->setText(FreeSpaceText(text));
  }
  FOk->setEnabled(exists);
}

// The file list appears only if the box is ticked and the current call allows files (FFileView).
void TShellDirDialog::SetFileView(bool on) {
  FRightPanel->setVisible(on && FFileView);
  if (on && FFileView) {
    // The model must be set before the root index, because a view accepts only indexes of its own
    // model.
    FList->setModel(FFiles);
    FList->setRootIndex(FFiles->setRootPath(SelectedFolder()));
    // Widens the window for the panel so that the tree does not have to give up its room.
    resize(width() + FRightPanel->sizeHint().width(), height());
  } else {
    FList->setModel(nullptr);
  }
}

void TShellDirDialog::SetHistory(const QStringList &history) {
  FHistory = history.mid(0, MaxHistory);
  UpdateCombo();
}

// Refilling the combo changes its edit text, so the text is saved first and put back at the end.
void TShellDirDialog::UpdateCombo() {
  const QString text = FCombo->currentText();
  FSyncing = true;
  FCombo->clear();
  FCombo->addItems(FHistory);
  FCombo->setEditText(text);
  FSyncing = false;
}

void TShellDirDialog::AddToDirHistory(const QString &text) {
  AddToHistory(FHistory, text, MaxHistory);
  UpdateCombo();
}

// Creates name below the selected folder, or below the root if none is selected. mkpath also
// creates missing folders in between, so "a/b" makes both.
bool TShellDirDialog::CreateFolder(const QString &name) {
  const QString path =
      JoinPath(SelectedFolder().isEmpty() ? QDir::rootPath() : SelectedFolder(), name);
  if (!QDir().mkpath(path)) {
    ErrorDialog(DlgText("Could not create directory:\n%1!").arg(path));
    return false;
  }
  // The parent is refreshed before SelectPath looks the new folder up in the tree.
  FDirs->Refresh(GetParentDir(path));
  SetRoot(rfMyComputer);
  SelectPath(path);
  return true;
}

// Deletes path to the Trash or for good and returns whether that worked. message may be null;
// otherwise it receives the refusal, the success text or the error. A refused folder returns
// before the selection or the disk is touched.
bool TShellDirDialog::DeleteFolder(const QString &path, bool toTrash, QString *message) {
  const QString dir = WithoutTrailingDelimiter(path);
  // Never the root, the home or settings folder or a folder above them,
  // however the folder was reached: the one guard of deleting steps.
  if (const TGuardVerdict v = TDeleteGuard().CheckProtected(dir); !v.Ok()) {
    if (message)
      *message = v.Text();
    return false;
  }
  // The tree leaves the folder before it disappears, so the current folder is its parent during
  // the deletion.
  SelectPath(GetParentDir(dir));
  bool ok = false;
  QString text;
  if (toTrash) {
    ok = ShellDeleteDir(0, dir, true, true) == 0;
    if (ok)
      text = DlgText("%1 moved to the Trash!").arg(dir);
  } else {
    int dirs = 0, files = 0;
    // Counted beforehand, because after the deletion there is nothing left to count.
    CountTree(dir, dirs, files);
    ok = DeleteDirectoryTree(dir, true);
    if (ok)
      text = DlgText("%1 directories with %2 files deleted!").arg(dirs).arg(files);
  }
  // Refreshed after a failure as well, since part of the tree may already be gone.
  FDirs->Refresh(GetParentDir(dir));
  if (!ok)
    text = DlgText("Error deleting directory:\n%1!").arg(dir);
  if (message)
    *message = text;
  SelectPath(GetParentDir(dir));
  return ok;
}

void TShellDirDialog::DeleteFolderClick() {
  const QString path = SelectedFolder();
  if (path.isEmpty())
    return;
  // The Trash is offered first and preselected: a deletion there can be undone.
  const int choice = ShowSelectDialogCentered(
      DlgText("Delete directory"), DlgText("Delete \"%1\"").arg(path), mtConfirmation, true,
      {DlgText("To the Trash"), DlgText("Definitely")}, QString(), 0, 0);
  // A negative choice means that the question was dismissed, and nothing is deleted.
  if (choice < 0)
    return;
  QString message;
  // The low byte is compared with the position of the option: 0 is the Trash, 1 deletes for good.
  if (DeleteFolder(path, (choice & 0xFF) == 0, &message))
    InfoDialog(message);
  else
    ErrorDialog(message);
}

// From "/home/user" this selects "/home". With no folder selected, or at "/", it goes back to the
// top of the tree.
void TShellDirDialog::UpClick() {
  // The folder above on disk, below the place that holds it most closely.
  const QString path = SelectedFolder();
  if (path.isEmpty() || path == QLatin1String("/")) {
    SetRoot(rfMyComputer);
  } else {
    QString parent = WithoutTrailingDelimiter(GetParentDir(path));
    if (parent.isEmpty())
      parent = QStringLiteral("/");
    SelectPath(parent);
  }
  FTree->setFocus();
}

void TShellDirDialog::HomeClick() {
  // Ctrl+H gets here even when Execute has hidden the button for lack of a default folder.
  if (FDefaultDir.isEmpty())
    return;
  if (QFileInfo(FDefaultDir).isDir()) {
    SetRoot(rfMyComputer);
    SelectPath(FDefaultDir);
  } else {
    ErrorDialog(DlgText("Directory not found:\n%1!").arg(FDefaultDir));
    // A default folder that no longer exists is dropped from the history in both spellings, with
    // and without the trailing delimiter. The newest remaining entry is then offered in the combo;
    // the tree does not move.
    DeleteListString(FHistory, FDefaultDir);
    DeleteListString(FHistory, AddPathDelimiter(FDefaultDir));
    UpdateCombo();
    if (!FHistory.isEmpty())
      FCombo->setEditText(FHistory.first());
  }
  FTree->setFocus();
}

// Prepares the reused dialog for this call, runs it and returns the chosen folder in dir. dir is
// also the starting folder, and it stays unchanged when the user cancels.
bool TShellDirDialog::Execute(const QString &title, bool hidden, bool fileView, bool zipAsFiles,
                              const QString &homeDir, QString &dir) {
  Q_UNUSED(zipAsFiles); // zip archives are files here in any case
  setWindowTitle(title);
  FDefaultDir = homeDir;
  FHome->setVisible(!homeDir.isEmpty());
  FHome->setToolTip(DlgText("Default: ") + homeDir);
  const QDir::Filters hiddenFilter = hidden ? QDir::Hidden | QDir::System : QDir::Filters();
  FDirs->SetShowHidden(hidden);
  FFiles->setFilter(QDir::Files | QDir::NoDotAndDotDot | hiddenFilter);
  UpdateCombo();
  GoToFolder(dir);
  // Set explicitly, because the tree sends no change signal if it had no current folder before and
  // GoToFolder found none either.
  FSyncing = true;
  FCombo->setEditText(SelectedFolder());
  FSyncing = false;
  FVolHint->setText(SelectedFolder().isEmpty() ? QString() : FreeSpaceText(SelectedFolder()));
  FOk->setEnabled(!SelectedFolder().isEmpty());
  // Set after GoToFolder, so that SetFileView below takes the file list's root from the folder
  // already selected.
  FFileView = fileView;
  FShowFiles->setVisible(fileView);
  SetFileView(fileView && FShowFiles->isChecked());
  if (exec() != QDialog::Accepted)
    return false;
  // Reads the combo and not the tree, so the spelling the user typed is kept apart from the
  // trailing delimiter.
  const QString chosen = FCombo->currentText();
  dir = chosen.isEmpty() ? QString() : AddPathDelimiter(chosen);
  return true;
}

void TShellDirDialog::accept() {
  // Into the history before the closing dialog saves it.
  AddToDirHistory(FCombo->currentText());
  TKlDialog::accept();
}

void TShellDirDialog::showEvent(QShowEvent *event) {
  TKlDialog::showEvent(event);
  FTree->setFocus();
  // SelectPath scrolled before the window was shown and had its final size, so the current folder
  // is brought into view again.
  if (FTree->currentIndex().isValid())
    FTree->scrollTo(FTree->currentIndex());
}

void TShellDirDialog::keyPressEvent(QKeyEvent *event) {
  // The modifiers must be exactly Ctrl; Ctrl+Shift combinations go on to the base class. The root
  // shortcuts click the real buttons and so take the same path as the mouse.
  if (event->modifiers() == Qt::ControlModifier) {
    switch (event->key()) {
    case Qt::Key_C:
      FRootButtons[rfMyComputer]->click();
      return;
    case Qt::Key_D:
      FRootButtons[rfPersonal]->click();
      return;
    case Qt::Key_T:
      FRootButtons[rfDesktop]->click();
      return;
    case Qt::Key_W:
      FRootButtons[rfNetwork]->click();
      return;
    case Qt::Key_H:
      HomeClick();
      return;
    case Qt::Key_U:
      UpClick();
      return;
    case Qt::Key_N:
      FMenu->actions().at(0)->trigger();
      return;
    default:
      break;
    }
  }
  if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
    SelectPath(SelectedFolder());
    return;
  }
  TKlDialog::keyPressEvent(event);
}

// Accepting and rejecting a QDialog both end here, so position and layout are saved even after
// Cancel. Saving comes first, while the window is still open.
void TShellDirDialog::done(int result) {
  SaveToIni();
  TKlDialog::done(result);
}

void TShellDirDialog::LoadFromIni(const QString &iniName, const QString &section) {
  // Stored before the early return, so that SaveToIni can write to a file that does not exist yet.
  FIniName = iniName;
  FIniSection = section;
  if (!QFileInfo(iniName).isFile() || section.isEmpty())
    return;
  try {
    const TMemIniFile ini(iniName);
    FHistory.clear();
    for (int i = 0; i < MaxHistory; ++i) {
      const QString value = ini.ReadString(section, QStringLiteral("History%1").arg(i), QString());
      // Empty or missing slots are skipped and later entries close the gap.
      if (!value.isEmpty())
        FHistory << value;
    }
    const int top = ini.ReadInteger(section, QStringLiteral("Top"), 0);
    const int left = ini.ReadInteger(section, QStringLiteral("Left"), x());
    QList<int> sizes = FSplitter->sizes();
    sizes[0] = ini.ReadInteger(section, QStringLiteral("DirWidth"), sizes[0]);
    sizes[1] = ini.ReadInteger(section, QStringLiteral("FileWidth"), sizes[1]);
    FSplitter->setSizes(sizes);
    FShowFiles->setChecked(ini.ReadBool(section, QStringLiteral("Fileview"), false));
    // A top of 0, which is also the default for a missing key, means "no saved position" and
    // centres the window.
    if (top == 0)
      SetFormPosition(this, ScreenCenterPos);
    else
      move(left, top);
    UpdateCombo();
  } catch (const EIniOpenError &) {
  }
}

void TShellDirDialog::SaveToIni() {
  if (FIniName.isEmpty() || FIniSection.isEmpty())
    return;
  try {
    TMemIniFile ini(FIniName);
    // Erasing first removes stale keys: when the history shrinks from five entries to three,
    // History3 and History4 would otherwise come back at the next load. It also means that this
    // section cannot hold keys of other code.
    ini.EraseSection(FIniSection);
    for (int i = 0; i < FHistory.size(); ++i)
      ini.WriteString(FIniSection, QStringLiteral("History%1").arg(i), FHistory[i]);
    ini.WriteInteger(FIniSection, QStringLiteral("Top"), y());
    ini.WriteInteger(FIniSection, QStringLiteral("Left"), x());
    const QList<int> sizes = FSplitter->sizes();
    ini.WriteInteger(FIniSection, QStringLiteral("DirWidth"), sizes.value(0));
    ini.WriteInteger(FIniSection, QStringLiteral("FileWidth"), sizes.value(1));
    ini.WriteBool(FIniSection, QStringLiteral("Fileview"), FShowFiles->isChecked());
    ini.UpdateFile();
  } catch (const EKlError &) {
    // Layout and history are a convenience; a failure to save them is not shown.
  }
}

void TShellDirDialog::ResetPosition() {
  move(50, 50);
}

// Remembers the location for a dialog created later and, if one already exists, loads it into that
// dialog at once.
void SetShellDirSettings(const QString &iniName, const QString &section) {
  PickerSettings() = {iniName, section};
  if (TShellDirDialog *picker = ShellDirDialog())
    picker->LoadFromIni(iniName, section);
}

bool ShowShellDirDialog(const QString &title, bool hidden, bool fileView, bool zipAsFiles,
                        const QString &homeDir, QString &dir) {
  // A reference, so that the new dialog is stored in the static pointer and reused by later calls.
  auto &picker = GlobalPicker();
  if (!picker) {
    picker = new TShellDirDialog;
    picker->LoadFromIni(PickerSettings().IniName, PickerSettings().Section);
  }
  return picker->Execute(title, hidden, fileView, zipAsFiles, homeDir, dir);
}

bool SelectShellDirectory(const QString &title, bool hidden, bool fileView, const QString &homeDir,
                          QString &dir) {
  return ShowShellDirDialog(title, hidden, fileView, true, homeDir, dir);
}

// Null until ShowShellDirDialog has created the dialog, so callers have to check the result.
TShellDirDialog *ShellDirDialog() {
  return GlobalPicker().data();
}

} // namespace kelbrin
