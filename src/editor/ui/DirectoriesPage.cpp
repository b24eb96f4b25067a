/*
 * Runs the page of a task's source folders: the folder list, the three tabs that edit the selected
 * folder, and the scans and previews behind them. The model holds the entries and list row i
 * stands for entry i, so the entries change in the model first and FillDirList then rebuilds the
 * rows. SelectLine and the list's own signal both lead to ShowDirSettings, which records the shown
 * line and hands it to the tabs. Edits in the tabs come back through EntryChanged. Scans run one
 * at a time from a queue, while previews and backup deletion share a second job.
 */
#include "editor/ui/DirectoriesPage.h"

#include "controls/ConfirmDelDirDlg.h"
#include "controls/DialogBase.h"
#include "controls/EscapedNames.h"
#include "controls/ShellDirDlg.h"
#include "controls/ShowMessageDlg.h"
#include "editor/BackupRemoval.h"
#include "editor/ui/PreviewDlg.h"
#include "editor/ui/SmallTaskDlgs.h"
#include "editor/ui/TaskPages.h"
#include "editor/ui/TaskWindowDialogs.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/Translation.h"
#include "platform/MountWatch.h"
#include "run/SelectionScan.h"

#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace kelbrin {

namespace {

// A folder of more files is not rescanned on every change of its selection,
// only on request ("Update view").
constexpr int AutoUpdateFiles = 5000;

// The limit itself still counts as small: with TCount 5000 a change is rescanned at once, with
// 5001 the entry is only marked.
bool NoAutoUpdate(const TExtensionList &entry) {
  return entry.TCount > AutoUpdateFiles;
}

} // namespace

// The dialogs start as TTaskWindowDialogs::Own(), so the pointer is usable from the start. The
// jobs and the mount watch are children of the page and go with it.
TDirectoriesPage::TDirectoriesPage(TTaskEditModel &model, QWidget *parent)
    : QWidget(parent), FModel(model), FDialogs(&TTaskWindowDialogs::Own()),
      FScanJob(new TEditorJob(this)), FPreviewJob(new TEditorJob(this)) {
  setObjectName(QStringLiteral("tsDirectories"));
  // Drives plugged in or taken away change which source folders are there.
  connect(new TMountWatch(this), &TMountWatch::Changed, this, [this] {
    if (FModel.UpdateAvailability())
      FillDirList();
  });
  auto *l = new QVBoxLayout(this);
  auto *split = new QSplitter(Qt::Vertical, this);
  split->setObjectName(QStringLiteral("spDirectories"));
  split->addWidget(MakeSelectionTabs(split));
  split->addWidget(MakeListPanel(split));
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  l->addWidget(split);
}

// The tabs must be added in the order of the page constants, because ShowDirSettings and
// ShowSelectionPage use spTypes and spSubDir directly as tab indexes.
QTabWidget *TDirectoriesPage::MakeSelectionTabs(QWidget *parent) {
  FSelection = new QTabWidget(parent);
  FSelection->setObjectName(QStringLiteral("pcSelection"));
  FSubDirPage = new TSubDirPage(FModel, FSelection);
  FFilesPage = new TFilesPage(FModel, FSelection);
  FTypesPage = new TTypesPage(FModel, FSelection);
  FSelection->addTab(FSubDirPage, _("Subdirectories"));
  FSelection->addTab(FFilesPage, _("Files"));
  FSelection->addTab(FTypesPage, _("Types"));
  for (TSelectionPage *p :
       std::initializer_list<TSelectionPage *>{FSubDirPage, FFilesPage, FTypesPage}) {
    connect(p, &TSelectionPage::EntryChanged, this, &TDirectoriesPage::EntryChanged);
    connect(p, &TSelectionPage::UpdateWanted, this, &TDirectoriesPage::UpdateView);
  }
  connect(FFilesPage, &TFilesPage::PreviewRequested, this,
          [this] { ShowPreview(false, false, false, _("Preview of backup selection")); });
  connect(FSubDirPage, &TSubDirPage::FilesRequested, this,
          [this](const QString &dir) { FDialogs->ShowFiles(dir); });
  return FSelection;
}

// The list of source folders with a row of buttons below it, so that the
// list needs little height.
QWidget *TDirectoriesPage::MakeListPanel(QWidget *parent) {
  auto *listPanel = new QWidget(parent);
  auto *lp = new QVBoxLayout(listPanel);
  lp->setContentsMargins(0, 0, 0, 0);
  FDirList = new QListWidget(listPanel);
  ShowNamesEscaped(FDirList);
  FDirList->setObjectName(QStringLiteral("SelectedDirBox"));
  FDirList->setToolTip(_("List of directories to be backed up"));
  FDirList->setAcceptDrops(false);
  FDirList->setContextMenuPolicy(Qt::CustomContextMenu);
  // The handler reads FFolderMenu when the click comes, so it does not matter that
  // MakeFolderMenuButton creates the menu further down. The position is relative to the viewport
  // and must be mapped from there.
  connect(FDirList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &at) { FFolderMenu->popup(FDirList->viewport()->mapToGlobal(at)); });
  FDirList->setMinimumHeight(fontMetrics().height() * 3);
  lp->addWidget(FDirList, 1);
  auto *buttons = new QHBoxLayout;
  auto *addDir = MakeIconButton(listPanel, "btFolder", QString(), "folder-new",
                                _("Select and add directory to task"));
  auto *addFile = MakeIconButton(listPanel, "btAddFile", QString(), "doc-open",
                                 _("Select and add files to task"));
  auto *up = MakeIconButton(listPanel, "UpBtn", QString(), "b-up", _("Move directory one up"));
  auto *down =
      MakeIconButton(listPanel, "DownBtn", QString(), "b-down", _("Move directory one down"));
  FSortBtn =
      MakeIconButton(listPanel, "SortBtn", QStringLiteral("A-Z"), "", _("Sort alphabetically"));
  FSortBtn->setCheckable(true);
  auto *remove = MakeIconButton(listPanel, "RemBtn", QString(), "doc-delete",
                                _("Remove selected directory from task"));
  QToolButton *more = MakeFolderMenuButton(listPanel);
  for (QWidget *b :
       std::initializer_list<QWidget *>{addDir, addFile, up, down, FSortBtn, remove, more})
    buttons->addWidget(b);
  buttons->addStretch();
  lp->addLayout(buttons);
  ConnectList(addDir, addFile, up, down, remove);
  return listPanel;
}

// The button "..." with the folder menu (pmFolder).
QToolButton *TDirectoriesPage::MakeFolderMenuButton(QWidget *parent) {
  auto *more = new QToolButton(parent);
  more->setObjectName(QStringLiteral("btnFolderMenu"));
  more->setText(QStringLiteral("..."));
  more->setPopupMode(QToolButton::InstantPopup);
  FFolderMenu = new QMenu(more);
  FFolderMenu->setObjectName(QStringLiteral("pmFolder"));
  FReplace = FFolderMenu->addAction(_("Replace selected directory ..."), this,
                                    &TDirectoriesPage::ReplaceSelected);
  FReplUnavail = FFolderMenu->addAction(_("Replace directories no longer available ..."), this,
                                        &TDirectoriesPage::ReplaceUnavailable);
  FRemoveUnavail =
      FFolderMenu->addAction(_("Remove all directories no longer available"), this, [this] {
        if (FModel.RemoveUnavailable())
          FillDirList();
      });
  FDisableUnavail =
      FFolderMenu->addAction(_("Disable all directories no longer available"), this, [this] {
        if (FModel.DisableUnavailable())
          FillDirList();
      });
  FFolderMenu->addSeparator();
  FFolderMenu->addAction(_("Add directory with placeholders ..."), this, [this] {
    QString dir;
    if (ExecutePhDirDialog(window(), QCursor::pos(),
                           _("Placeholders (button \"%..%\") are expanded when the backup runs"),
                           dir) &&
        !dir.isEmpty())
      AddSourceDir(dir, false);
  });
  FFolderMenu->addAction(_("Rescan selected directory ..."), this, &TDirectoriesPage::UpdateView);
  // The previews of the selected folder; those of the files a backup copies
  // or leaves follow the archive bits where the backup mode decides by them.
  FFolderMenu->addSeparator();
  FFolderMenu->addAction(_("Show all selected files ..."), this, [this] {
    ShowPreview(false, false, false, _("Preview of backup selection"));
  });
  FFolderMenu->addAction(_("Show all excluded files ..."), this, [this] {
    ShowPreview(true, false, false, _("Preview of excluded files"));
  });
  QAction *toBackUp = FFolderMenu->addAction(_("Show all files to be backed up ..."), this, [this] {
    ShowPreview(false, true, true, _("Preview of files to be backed up"));
  });
  toBackUp->setObjectName(QStringLiteral("pmiBackupPreview"));
  QAction *notToBackUp =
      FFolderMenu->addAction(_("Show all files not to be backed up ..."), this, [this] {
        ShowPreview(true, true, true, _("Preview of files not to be backed up"));
      });
  notToBackUp->setObjectName(QStringLiteral("pmiNoBackupPreview"));
  // Decided anew at each opening, since the settings may have changed in the meantime. With
  // UseArchiv set but neither ArchFile nor ClearDest, and a destination mode that is not zip, both
  // entries are hidden; a zip mode alone is enough to show them.
  connect(FFolderMenu, &QMenu::aboutToShow, this, [this, toBackUp, notToBackUp] {
    const TTaskSettings &s = FModel.Task.Settings;
    const bool byArchive =
        (s.UseArchiv && (s.ArchFile || s.ClearDest)) || IsZipDestMode(s.DestMode);
    toBackUp->setVisible(byArchive);
    notToBackUp->setVisible(byArchive);
  });
  more->setMenu(FFolderMenu);
  return more;
}

void TDirectoriesPage::ConnectList(QAbstractButton *addDir, QAbstractButton *addFile,
                                   QAbstractButton *up, QAbstractButton *down,
                                   QAbstractButton *remove) {
  connect(addDir, &QAbstractButton::clicked, this, &TDirectoriesPage::AddDirClick);
  connect(addFile, &QAbstractButton::clicked, this, &TDirectoriesPage::AddFilesClick);
  connect(up, &QAbstractButton::clicked, this, [this] { MoveSelected(true); });
  connect(down, &QAbstractButton::clicked, this, [this] { MoveSelected(false); });
  connect(FSortBtn, &QAbstractButton::clicked, this, &TDirectoriesPage::ToggleSorted);
  connect(remove, &QAbstractButton::clicked, this, &TDirectoriesPage::RemoveSelectedDir);
  // Handles row changes made by the user. While code fills the list or sets the row, FFilling is
  // on, and SelectLine calls ShowDirSettings itself, so the tabs are loaded once and not for
  // passing states such as the cleared list.
  connect(FDirList, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!FFilling)
      ShowDirSettings(row);
  });
  // Qt sends itemChanged for a new text or tool tip as well as for a tick. Without the FFilling
  // test, FillDirList and RefreshLine would write the ticks back into the model while they are
  // drawing it.
  connect(FDirList, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
    if (FFilling)
      return;
    const int line = FDirList->row(item);
    FModel.SetSelected(line, item->checkState() == Qt::Checked);
    Q_EMIT TotalsChanged();
  });
}

// SetScanning uses this panel without a check, so it has to be made before the first scan or
// preview starts. It begins hidden.
QWidget *TDirectoriesPage::MakeScanPanel(QWidget *parent) {
  FScanPanel = new QWidget(parent);
  FScanPanel->setObjectName(QStringLiteral("paScan"));
  auto *s = new QHBoxLayout(FScanPanel);
  s->setContentsMargins(0, 0, 0, 0);
  s->addWidget(new QLabel(_("Scanning directories"), FScanPanel));
  FScanBar = new QProgressBar(FScanPanel);
  // An empty range makes Qt show a busy bar without a percentage; the number of folders to come is
  // not known beforehand.
  FScanBar->setRange(0, 0);
  FScanBar->setMaximumWidth(fontMetrics().averageCharWidth() * 16);
  s->addWidget(FScanBar);
  FScanFolder = new QLabel(FScanPanel);
  FScanFolder->setObjectName(QStringLiteral("lblScanFolder"));
  // An explicit minimum overrides the label's own, which follows its text; a long path therefore
  // cannot force the window wider.
  FScanFolder->setMinimumWidth(1);
  s->addWidget(FScanFolder, 1);
  auto *cancel = MakeIconButton(FScanPanel, "btnCancelScan", _("Cancel"), "cancel");
  s->addWidget(cancel);
  connect(cancel, &QAbstractButton::clicked, this, &TDirectoriesPage::CancelScan);
  FScanPanel->hide();
  return FScanPanel;
}

// Shows the folder the scan job is in, shortened in the middle so that both ends of the path stay
// readable. The lower bound of 50 pixels covers a label that has little or no width yet. A running
// preview does not change the text.
void TDirectoriesPage::ShowScanFolder() {
  if (FScanJob->Running())
    FScanFolder->setText(fontMetrics().elidedText(FScanJob->CurrentFolder(), Qt::ElideMiddle,
                                                  std::max(FScanFolder->width(), 50)));
}

QPoint TDirectoriesPage::WindowCenter() const {
  return window()->mapToGlobal(window()->rect().center());
}

// ---- The source folders ----------------------------------------------------------------

void TDirectoriesPage::ShowEntries() {
  FFilling = true;
  FSortBtn->setChecked(FModel.SortDirs);
  FFilling = false;
  // Entries whose counts were not stored get scanned.
  for (int i = 0; i < FModel.Count(); ++i)
    if (FModel.Dir(i).IsAvailable && FModel.Dir(i).Include.IsEmpty() &&
        FModel.Dir(i).Exclude.IsEmpty())
      FModel.Dir(i).DoUpdate = true;
  // The loop above only marks entries; the scans themselves start when ScanSourceDirs or
  // UpdateView is called.
  FillDirList();
}

QString TDirectoriesPage::LineText(int line) const {
  return DirItemText(FModel.Dir(line), FModel.Task.Settings.NoVolCheck, false);
}

// Rebuilds all rows from the model and keeps the selected row number, not the selected folder. A
// caller that has moved or inserted an entry must therefore call SelectLine afterwards. If the old
// row is gone, for example row 4 when only 4 entries remain, the first available folder is
// selected instead.
void TDirectoriesPage::FillDirList() {
  const int keep = SelectedLine();
  FFilling = true;
  FDirList->clear();
  for (int i = 0; i < FModel.Count(); ++i) {
    auto *item = new QListWidgetItem(LineText(i), FDirList);
    item->setToolTip(LineHint(i));
    // An unavailable folder stays visible with its tick but is disabled, so the user cannot change
    // it in the list. The menu entries for unavailable folders deal with it.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                   (FModel.Dir(i).IsAvailable ? Qt::ItemIsEnabled : Qt::NoItemFlags));
    item->setCheckState(FModel.Dir(i).Selected ? Qt::Checked : Qt::Unchecked);
  }
  FFilling = false;
  SelectLine(keep >= 0 && keep < FModel.Count() ? keep : FModel.FirstAvailable());
  UpdateDirMenu();
  Q_EMIT TotalsChanged();
}

// Updates text and hint of one row without touching the selection. Lines outside the list, such as
// -1 for no folder, are ignored.
void TDirectoriesPage::RefreshLine(int line) {
  if (line < 0 || line >= FDirList->count())
    return;
  FFilling = true;
  FDirList->item(line)->setText(LineText(line));
  FDirList->item(line)->setToolTip(LineHint(line));
  FFilling = false;
}

QString TDirectoriesPage::LineHint(int line) const {
  const TExtensionList &e = FModel.Dir(line);
  QString hint = e.SPath + u'\n' + GetDirSettingsText(e, false);
  if (!e.IsAvailable)
    hint += u'\n' + _("Directory not available");
  return hint;
}

int TDirectoriesPage::SelectedLine() const {
  return FDirList->currentRow();
}

// The row is set silently and the settings are then shown explicitly, so the tabs are reloaded
// even when the row was already current. Line -1 clears the selection.
void TDirectoriesPage::SelectLine(int line) {
  FFilling = true;
  FDirList->setCurrentRow(line);
  FFilling = false;
  ShowDirSettings(line);
}

// Makes line the one that EntryChanged, UpdateView and the update buttons refer to. A negative
// line is passed on to the tabs as "no folder", and the types tab is hidden for an entry whose
// SubDirMode is not sdmNormal.
void TDirectoriesPage::ShowDirSettings(int line) {
  FShownLine = line;
  const bool normal = line < 0 || FModel.Dir(line).SubDirMode == sdmNormal;
  FSelection->setTabVisible(spTypes, normal);
  FSubDirPage->ShowEntry(line);
  FFilesPage->ShowEntry(line);
  FTypesPage->ShowEntry(line);
  FFilesPage->SetLastBackupText(FModel.Task.Settings.LastBackupTime > 0
                                    ? DateTimeToDisplayStr(FModel.Task.Settings.LastBackupTime)
                                    : QString());
  ShowUpdateButtons();
  Q_EMIT TotalsChanged();
}

void TDirectoriesPage::ShowUpdateButtons() {
  // The upper bound matters because the shown line may be left over from a longer list.
  const bool large =
      FShownLine >= 0 && FShownLine < FModel.Count() && NoAutoUpdate(FModel.Dir(FShownLine));
  for (TSelectionPage *p :
       std::initializer_list<TSelectionPage *>{FSubDirPage, FFilesPage, FTypesPage})
    p->SetUpdateEnabled(large);
}

void TDirectoriesPage::ShowSelectionPage(int page) {
  // When the types tab is hidden for this entry the request is dropped as a whole, so PageWanted
  // does not bring the page forward either.
  if (page == spTypes && !FSelection->isTabVisible(spTypes))
    return;
  Q_EMIT PageWanted();
  FSelection->setCurrentIndex(page);
}

// Reached after an edit in a tab or through EntryEdited. The row is refreshed because its hint
// lists the settings; a scan follows only if the edit asks for one. A large folder just gets its
// DoUpdate mark, which the next UpdateView or ScanSourceDirs picks up.
void TDirectoriesPage::EntryChanged(bool rescan) {
  const int line = FShownLine;
  FModel.SetChanged();
  RefreshLine(line);
  if (line >= 0 && rescan) {
    if (NoAutoUpdate(FModel.Dir(line)))
      FModel.Dir(line).DoUpdate = true; // large: rescanned on request
    else
      StartScan(line);
  }
  Q_EMIT TotalsChanged();
}

// For an entry edited outside the tabs: it becomes the shown line first, because EntryChanged
// works on FShownLine.
void TDirectoriesPage::EntryEdited(int line) {
  FShownLine = line;
  EntryChanged(true);
}

void TDirectoriesPage::UpdateDirMenu() {
  // Removing and disabling unavailable folders share one flag, as both need at least the same kind
  // of entry to work on.
  const TTaskEditModel::TDirMenu menu = FModel.DirMenu();
  FReplace->setEnabled(menu.Replace);
  FReplUnavail->setEnabled(menu.ReplaceUnavailable);
  FRemoveUnavail->setEnabled(menu.RemoveUnavailable);
  FDisableUnavail->setEnabled(menu.RemoveUnavailable);
}

// ---- Scans ----------------------------------------------------------------------------

bool TDirectoriesPage::Busy() const {
  return FScanJob->Running() || FPreviewJob->Running() || !FScanQueue.empty() ||
         FSubDirPage->Busy();
}

// Blocks the tabs while work runs, but leaves the folder list usable. The user can thus move or
// remove entries during a scan, which is why ScanNext checks its line again at the end.
void TDirectoriesPage::SetScanning(bool on) {
  FScanPanel->setVisible(on);
  FSelection->setEnabled(!on);
}

// Queues a line once. The line being scanned stays at the front of the queue until its scan ends,
// so asking for it again meanwhile adds nothing.
void TDirectoriesPage::StartScan(int line) {
  if (std::find(FScanQueue.begin(), FScanQueue.end(), line) == FScanQueue.end())
    FScanQueue.push_back(line);
  if (!FScanJob->Running())
    ScanNext();
}

// Marked entries are scanned whether ticked or not; all adds the ticked ones that carry no mark.
void TDirectoriesPage::ScanSourceDirs(bool all) {
  for (int i = 0; i < FModel.Count(); ++i)
    if (FModel.Dir(i).DoUpdate || (all && FModel.Dir(i).Selected))
      StartScan(i);
}

void TDirectoriesPage::UpdateView() {
  if (FModel.UpdateAvailability())
    FillDirList();
  // Must be read after the refresh above, since FillDirList may have selected another line. The
  // shown folder is queued ahead of the marked ones, so it is scanned first when the queue was
  // empty.
  const int line = FShownLine;
  if (line >= 0 && line < FModel.Count() && FModel.Dir(line).Selected)
    StartScan(line);
  ScanSourceDirs(false);
  FSubDirPage->ShowEntry(line);
}

// Takes the next usable line from the queue and calls itself again when that scan ends, until the
// queue is empty and the tabs are released. Lines past the end of the model or without an
// available folder are dropped unscanned.
void TDirectoriesPage::ScanNext() {
  while (!FScanQueue.empty() &&
         (FScanQueue.front() >= FModel.Count() || !FModel.Dir(FScanQueue.front()).IsAvailable))
    FScanQueue.erase(FScanQueue.begin());
  if (FScanQueue.empty()) {
    SetScanning(false);
    return;
  }
  const int line = FScanQueue.front();
  SetScanning(true);
  const QString path = FModel.Dir(line).SPath;
  FScanJob->StartScan(FModel.Dir(line), FModel.Task.Settings.UseJunctions, FModel.Context(),
                      [this, line, path](bool ok, const TExtensionList &scanned) {
                        // The queue may already be empty here, because StopScans and CancelScan
                        // clear it while a scan is still ending.
                        if (!FScanQueue.empty())
                          FScanQueue.erase(FScanQueue.begin());
                        if (!ok) {
                          FScanQueue.clear(); // a failed or cancelled scan stops the rest
                          SetScanning(false);
                          return;
                        }
                        if (line < FModel.Count() && FModel.Dir(line).SPath == path) {
                          FModel.TakeScan(line, scanned);
                          RefreshLine(line);
                          if (line == FShownLine) {
                            FTypesPage->ShowEntry(line);
                            FFilesPage->ShowEntry(line);
                            ShowUpdateButtons();
                          }
                          Q_EMIT TotalsChanged();
                        }
                        ScanNext();
                      });
}

// Stops the source scans only; a preview or a backup deletion goes on. CancelScan, the panel's
// button, cancels that job too.
void TDirectoriesPage::StopScans() {
  FScanJob->Cancel();
  FScanQueue.clear();
}

void TDirectoriesPage::CancelScan() {
  FScanQueue.clear();
  FScanJob->Cancel();
  FPreviewJob->Cancel();
}

// ---- Adding, moving and removing folders -----------------------------------------------

int TDirectoriesPage::AddSourceDir(const QString &dir, bool files) {
  // Returns the line of the new entry, or -1 when the folder was blank, refused, declined or not
  // found. The model is not changed before all the checks have passed.
  if (dir.trimmed().isEmpty())
    return -1;
  // The last argument is the line being replaced; -1 says that this is a new entry.
  const TTaskEditModel::TSourceCheck check = FModel.CheckSource(dir, files, -1);
  if (!check.Method.Ok()) {
    if (!check.Method.Message.isEmpty())
      ErrorDialog(check.Method.Message);
    return -1;
  }
  if (check.Overlap >= 0 && !ConfirmDialog(FModel.OverlapQuestion(check)))
    return -1;
  if (!check.Available) {
    ErrorDialog(SafeFormat(_("Directory \"%s\" not found!"), {check.Expanded}));
    return -1;
  }
  const int line = FModel.Insert(FModel.NewEntry(check, files), SelectedLine());
  FillDirList();
  SelectLine(line);
  // For single files the caller scans instead: AddSourceFiles must set the names first, or the
  // scan would run on an entry without them.
  if (!files)
    StartScan(line);
  return line;
}

void TDirectoriesPage::AddSourceFiles(const QStringList &files) {
  for (const TFileGroup &group : GroupFilesByFolder(files)) {
    const int line = AddSourceDir(group.Folder, true);
    // A refused folder loses only its own files; the remaining groups are still added.
    if (line < 0)
      continue;
    // The names change what the row's hint says, so the list is rebuilt once more before the scan.
    FModel.SetSingleFiles(line, group.Names);
    FillDirList();
    SelectLine(line);
    StartScan(line);
  }
  ShowSelectionPage(spSubDir);
}

// Folders are added one by one as they come, while files are collected and handed over together
// for grouping by folder. A path that is neither, such as one that does not exist, is skipped
// silently.
void TDirectoriesPage::AddPaths(const QStringList &paths) {
  QStringList files;
  for (const QString &path : paths) {
    const QFileInfo info(path);
    if (info.isDir())
      AddSourceDir(info.absoluteFilePath(), false);
    else if (info.isFile())
      files.append(info.absoluteFilePath());
  }
  if (!files.isEmpty())
    AddSourceFiles(files);
}

void TDirectoriesPage::AddDirClick() {
  QString dir = ExpandPathPlaceholders(FFolder->text());
  if (!QFileInfo(dir).isDir())
    dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!SelectShellDirectory(_("Select directory to be backed up"), true, true,
                            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                            dir))
    return;
  // The start folder for the next choice moves only when the folder was really added.
  if (AddSourceDir(dir, false) >= 0) {
    FFolder->setText(dir);
    ShowSelectionPage(spSubDir);
  }
}

void TDirectoriesPage::AddFilesClick() {
  const QStringList files = QFileDialog::getOpenFileNames(
      window(), _("Select files to be backed up"), ExpandPathPlaceholders(FFolder->text()));
  if (!files.isEmpty())
    AddSourceFiles(files);
}

void TDirectoriesPage::MoveSelected(bool up) {
  const int line = SelectedLine();
  FSortBtn->setChecked(false);
  if (!FModel.Move(line, up))
    return;
  FillDirList();
  // The rebuilt list still has the old row selected, which now holds the neighbour. Moving row 3
  // up puts the folder in row 2, so the selection follows it there.
  SelectLine(up ? line - 1 : line + 1);
}

void TDirectoriesPage::ToggleSorted() {
  // Sorting may move the selected folder, so the model returns its new line. The button then takes
  // its state from the model and not from the click.
  const int line = FModel.SetSortDirs(!FModel.SortDirs, SelectedLine());
  FSortBtn->setChecked(FModel.SortDirs);
  FillDirList();
  SelectLine(line);
}

void TDirectoriesPage::RemoveSelectedDir() {
  const int line = SelectedLine();
  if (line < 0)
    return;
  // The plan has to be made while the entry still exists, as it is looked up by line.
  const TBackupRemovalPlan plan = PlanBackupRemoval(FModel.Task, line);
  const QPoint pos = WindowCenter();
  bool deleteBackup = false;
  if (!plan.Offer) {
    if (!ConfirmDialogAt(pos, _("Remove selected directory from task") + u'?', mbNo))
      return;
  } else {
    const int answer = ShowConfirmDelDirDialog(pos, plan.Source, plan.Folder);
    if (answer == mrCancel)
      return;
    // Yes deletes the backup as well; an answer other than Yes or Cancel only takes the folder out
    // of the task.
    deleteBackup = answer == mrYes;
  }
  if (deleteBackup) {
    auto result = std::make_shared<TBackupDeletion>();
    const TTaskSettings settings = FModel.Task.Settings;
    SetScanning(true);
    // The job works on copies of the plan and settings, so removing the entry below does not
    // disturb it. The result is shared between the work and its end, which reports from it
    // whatever the job itself returned.
    FPreviewJob->Start(
        [plan, settings, result](TJobControl &) {
          *result =
              plan.Ftp ? DeleteFtpBackup(plan, settings, Interaction()) : DeleteLocalBackup(plan);
          return true;
        },
        [this, result](bool) {
          SetScanning(FScanJob->Running());
          if (result->Ok)
            InfoDialog(result->Message);
          else
            ErrorDialog(result->Message);
        });
  }
  // The entry goes at once, without waiting for the deletion; if that fails, the user sees the
  // message but the folder is already out of the task.
  FModel.Remove(line);
  FillDirList();
  SelectLine(std::min(line, FModel.Count() - 1));
}

void TDirectoriesPage::ReplaceSelected() {
  if (FModel.Count() == 0) {
    AddDirClick();
    return;
  }
  (void)ReplaceSourceDir(QString(), SelectedLine());
}

void TDirectoriesPage::ReplaceUnavailable() {
  // These line numbers stay valid through the whole replacement, because ReplaceSourceDir fills
  // the entry in place and neither inserts nor moves one.
  const std::vector<int> lines = FModel.UnavailableLines();
  if (lines.empty())
    return;
  const int keep = SelectedLine();
  if (lines.size() == 1) {
    const int line = lines.front();
    (void)ReplaceSourceDir(SafeFormat(_("Replacement for %s"), {FModel.Dir(line).SPath}), line);
  } else {
    // Every missing folder is offered; the ticked ones are replaced in turn.
    QList<TFlaggedEntry> entries;
    for (const int line : lines)
      entries.append({FModel.Dir(line).SPath, 1});
    if (!FDialogs->SelectReplacements(WindowCenter(), entries))
      return;
    // Entry i belongs to lines[i], so the dialog must keep the order. Bit 1 of the flags is the
    // tick; each folder starts ticked.
    for (size_t i = 0; i < lines.size(); ++i)
      if (entries[int(i)].Flags & 1)
        (void)ReplaceSourceDir(SafeFormat(_("Replacement for %s"), {FModel.Dir(lines[i]).SPath}),
                               lines[i]);
  }
  // Each replacement selects its own line, so the user's earlier selection is restored at the end.
  if (keep >= 0 && keep < FModel.Count())
    SelectLine(keep);
}

bool TDirectoriesPage::ReplaceSourceDir(const QString &title, int line) {
  if (line < 0)
    line = 0;
  if (line >= FModel.Count())
    return false;
  ShowSelectionPage(spSubDir);
  QString dir = FModel.Dir(line).IsAvailable ? FModel.Dir(line).SPath : QDir::homePath();
  if (!FDialogs->PickFolder(
          title.isEmpty() ? SafeFormat(_("Replacement for %s"), {FModel.Dir(line).VPath}) : title,
          dir) ||
      dir.isEmpty())
    return false;
  // Passing the line lets the check know which entry is about to be replaced.
  const TTaskEditModel::TSourceCheck check = FModel.CheckSource(dir, false, line);
  if (!check.Method.Ok()) {
    ErrorDialog(check.Method.Message);
    return false;
  }
  if (check.Overlap >= 0 && !ConfirmDialog(FModel.OverlapQuestion(check)))
    return false;
  if (!check.Available) {
    ErrorDialog(SafeFormat(_("Directory \"%s\" not found!"), {check.Expanded}));
    return false;
  }
  TExtensionList &e = FModel.Dir(line);
  // Only now, with each question answered, is the old entry given up. VPath takes the folder as
  // the check returned it and SPath its expanded form, which is the one that gets scanned.
  e.Clear();
  e.VPath = check.Dir;
  e.SPath = check.Expanded;
  e.VName = check.Label;
  e.IsAvailable = true;
  e.Selected = true;
  e.DoUpdate = true;
  FModel.SetChanged();
  FillDirList();
  SelectLine(line);
  StartScan(line);
  return true;
}

// ---- Previews ------------------------------------------------------------------------------

void TDirectoriesPage::ShowPreview(bool excluded, bool backupRules, bool notEmpty,
                                   const QString &title) {
  const int line = SelectedLine();
  if (line < 0)
    return;
  // Copies for the job, so that it does not depend on the model while the user goes on working
  // with the list.
  const TExtensionList entry = FModel.Dir(line);
  const TTaskSettings settings = FModel.Task.Settings;
  const TSelectionContext context = FModel.Context();
  auto list = std::make_shared<std::vector<TSelectionLine>>();
  auto totals = std::make_shared<std::pair<int, qint64>>(0, 0);
  TSelectionScanOptions options;
  options.Inverse = excluded;
  // The archive rules apply only to the two backup previews. In a zip mode they also need
  // UseArchiv: with zip and UseArchiv off the check is false, and the preview lists files by the
  // selection alone.
  options.ArchiveCheck = backupRules && (!IsZipDestMode(settings.DestMode) || settings.UseArchiv);
  SetScanning(true);
  FPreviewJob->Start(
      [=](TJobControl &) {
        ScanSelectedFiles(settings, entry, entry.SPath, options, context, totals->first,
                          totals->second, *list);
        return true;
      },
      [=, this](bool ok) {
        // The panel is shared with the scans, so it stays up if a scan of source folders is still
        // running.
        SetScanning(FScanJob->Running());
        if (!ok)
          return;
        int opts = notEmpty ? poNotEmpty : 0;
        if (excluded && entry.IncludeDirs)
          opts |= poExclude;
        if (entry.TmPeriod.TmRef == trCreate)
          opts |= poShowCrTm;
        ExecuteFilePreview(title, entry.SPath, FilesTotalText(totals->first, totals->second), opts,
                           *list);
      });
}

// Lists what a backup of the whole task would take, from the ticked and available folders. The
// same counters and list are passed for each folder, so the totals cover them all.
void TDirectoriesPage::ShowBackupInfo() {
  if (FModel.Count() == 0)
    return;
  const TTaskModel task = FModel.Task;
  const TSelectionContext context = FModel.Context();
  auto list = std::make_shared<std::vector<TSelectionLine>>();
  auto totals = std::make_shared<std::pair<int, qint64>>(0, 0);
  SetScanning(true);
  FPreviewJob->Start(
      [=](TJobControl &control) {
        TSelectionScanOptions options;
        // The lines come from several folders, so a path relative to one of them would not tell
        // where a file lies.
        options.FullPaths = true;
        options.ArchiveCheck = !IsZipDestMode(task.Settings.DestMode) || task.Settings.UseArchiv;
        for (const TExtensionList &e : task.Dirs) {
          // Cancelling is noticed here between two folders; returning false makes the end skip the
          // preview, so no partial list is shown.
          if (control.Cancelled())
            return false;
          if (e.Selected && e.IsAvailable)
            ScanSelectedFiles(task.Settings, e, e.SPath, options, context, totals->first,
                              totals->second, *list);
        }
        return true;
      },
      [=, this](bool ok) {
        SetScanning(FScanJob->Running());
        if (ok)
          ExecuteFilePreview(_("Preview of files to be backed up"), _("All selected directories"),
                             FilesTotalText(totals->first, totals->second), poNotEmpty | poNoDirSel,
                             *list);
      });
}

} // namespace kelbrin
