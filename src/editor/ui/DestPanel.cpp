/*
 * Edits where a task's backup goes: a folder, typed or picked in an editable box with history, or
 * an FTP server, whose address is shown read-only on a second page. The task settings in the model
 * hold the valid state; user actions change them, and ShowDestination brings radio buttons, pages
 * and texts back in line. FFilling is set while code changes the folder box, so that its change
 * handler does not write those texts to the model. SelectDestPage switches the kind and adapts the
 * buffer size, and signals tell the owner about a new kind or that the sources page is wanted.
 * Dialogs for folders, placeholders and accounts are reached through FDialogs.
 */
#include "editor/ui/DestPanel.h"

#include "editor/ui/TaskWindowDialogs.h"

#include "controls/BuFtpDlg.h"
#include "controls/DialogBase.h"
#include "controls/EditHistListDlg.h"
#include "controls/HListBox.h"
#include "controls/ShellDirDlg.h"
#include "controls/ShowMessageDlg.h"
#include "foundation/FileUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// The values are page indexes of FDestPages and must match the order in which MakeDestPages adds
// the pages.
enum TDestPageIndex { dpFolder, dpFtp };

QString DocumentsFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

TDestPanel::TDestPanel(TTaskEditModel &model, QWidget *parent)
    : QWidget(parent), FModel(model), FDialogs(&TTaskWindowDialogs::Own()) {
  setObjectName(QStringLiteral("DestPanel"));
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto *label = new QLabel(_("Backup destination:"), this);
  label->setObjectName(QStringLiteral("laDest"));
  FRbWin = new QRadioButton(_("Local or network"), this);
  FRbWin->setObjectName(QStringLiteral("rbWin"));
  FRbFtp = new QRadioButton(_("FTP server"), this);
  FRbFtp->setObjectName(QStringLiteral("rbFtp"));
  auto *kindGroup = new QButtonGroup(this);
  kindGroup->addButton(FRbWin);
  kindGroup->addButton(FRbFtp);
  FRbWin->setChecked(true);
  // Creates FDest, which the label needs as its buddy below, so it has to come first.
  QAbstractButton *tools = MakeDestPages();
  label->setBuddy(FDest);
  FDestDirBtn = MakeIconButton(this, "btnDestDir", QString(), "folder-select",
                               _("Select backup destination directory"));
  FStartBtn = MakeIconButton(this, "StartBtn", _("&Start backup"), "b-right",
                             _("Start the backup of this task"));
  row->addWidget(label);
  row->addWidget(FRbWin);
  row->addWidget(FRbFtp);
  row->addWidget(FDestPages, 1);
  row->addWidget(FDestDirBtn);
  row->addSpacing(fontMetrics().averageCharWidth() * 2);
  row->addWidget(FStartBtn);
  MakeOptionsMenu(tools);
  // Comes last because it connects controls that the steps above create.
  ConnectControls();
}

// Builds the folder page and the server page and returns the options button of the folder page, to
// which the constructor attaches the menu.
QAbstractButton *TDestPanel::MakeDestPages() {
  FDestPages = new QStackedWidget(this);
  FDestPages->setObjectName(QStringLiteral("pcDest"));
  auto *folderPage = new QWidget(FDestPages);
  folderPage->setObjectName(QStringLiteral("tsWin"));
  auto *fl = new QHBoxLayout(folderPage);
  fl->setContentsMargins(0, 0, 0, 0);
  FDest = new THistoryCombo(folderPage);
  FDest->setObjectName(QStringLiteral("BuZiel"));
  FDest->setEditable(true);
  FDest->setToolTip(_("Backup destination"));
  FDest->setMinimumContentsLength(20);
  FDest->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  auto *tools = MakeIconButton(folderPage, "btnDestTools", QString(), "gear-blue", _("Options"));
  fl->addWidget(FDest, 1);
  fl->addWidget(tools);
  auto *ftpPage = new QWidget(FDestPages);
  ftpPage->setObjectName(QStringLiteral("tsFtp"));
  auto *tl = new QHBoxLayout(ftpPage);
  tl->setContentsMargins(0, 0, 0, 0);
  FFtpField = new QLineEdit(ftpPage);
  FFtpField->setObjectName(QStringLiteral("edtFtp"));
  FFtpField->setReadOnly(true);
  FFtpField->setToolTip(_("Backup destination on FTP server"));
  tl->addWidget(FFtpField, 1);
  FDestPages->addWidget(folderPage);
  FDestPages->addWidget(ftpPage);
  FDestPages->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return tools;
}

// The options of a folder destination (pmDest).
void TDestPanel::MakeOptionsMenu(QAbstractButton *tools) {
  FDestMenu = new QMenu(tools);
  FDestMenu->setObjectName(QStringLiteral("pmDest"));
  FDestMenu
      ->addAction(_("Connect to network resource using different credentials"), this,
                  [this] { (void)EditNetworkAccount(); })
      ->setObjectName(QStringLiteral("pmiAccount"));
  FDestMenu
      ->addAction(_("Use volume label instead of mount point"), this, &TDestPanel::VolumeNameClick)
      ->setObjectName(QStringLiteral("pmiVolume"));
  FDestMenu->addAction(_("Insert placeholder"), this, &TDestPanel::InsertDestPlaceholder)
      ->setObjectName(QStringLiteral("pmiPlaceholder"));
  FDestMenu->addSeparator();
  FDestMenu->addAction(_("Cancel"));
  // The popup call returns at once; the menu belongs to the button and is used again on each
  // click.
  connect(tools, &QAbstractButton::clicked, this,
          [this, tools] { FDestMenu->popup(tools->mapToGlobal(tools->rect().bottomLeft())); });
}

// The radio buttons are connected through clicked, which setChecked does not emit, so
// ShowDestination can set them without switching the kind or opening a dialog.
void TDestPanel::ConnectControls() {
  connect(FRbWin, &QRadioButton::clicked, this, [this] {
    (void)SelectDestPage(false, false);
    Q_EMIT SourcesPageWanted();
  });
  connect(FRbFtp, &QRadioButton::clicked, this, [this] {
    // A click by the user always opens the server's settings.
    if (SelectDestPage(true, true))
      Q_EMIT SourcesPageWanted();
  });
  connect(FDestDirBtn, &QAbstractButton::clicked, this, &TDestPanel::DestDirClick);
  // Takes typed text into the model. Changes are ignored while code fills the box, while a server
  // is the destination, and when the text is already stored, so that merely showing a task does
  // not mark it as changed.
  connect(FDest, &QComboBox::currentTextChanged, this, [this](const QString &text) {
    TTaskSettings &s = FModel.Task.Settings;
    if (FFilling || DestIsFtp() || text == s.Destination)
      return;
    s.Destination = text;
    FModel.SetChanged();
  });
  // The caret of the field is kept when it is left, for a placeholder.
  FDest->lineEdit()->installEventFilter(this);
  FDest->lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FDest->lineEdit(), &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
    DestinationMenu()->popup(FDest->lineEdit()->mapToGlobal(at));
  });
}

// The kind is derived from the medium in the model and not from the radio buttons, which may be
// ahead of it while a click is being handled.
bool TDestPanel::DestIsFtp() const {
  return MediumTraits(FModel.Task.Settings.Medium).ServerAddress;
}

// Acts like a click by the user, with all that follows from it: for a server the settings dialog
// opens.
void TDestPanel::ClickKind(bool ftp) {
  (ftp ? FRbFtp : FRbWin)->click();
}

void TDestPanel::EditFolderText() {
  FRbWin->click();
  FDest->setFocus();
}

// Copies the model's state to the controls without changing the model. FFilling is a plain flag
// and is cleared at the end, so this must not be called while another method still relies on it.
void TDestPanel::ShowDestination() {
  const TTaskSettings &s = FModel.Task.Settings;
  FFilling = true;
  FRbWin->setChecked(!DestIsFtp());
  FRbFtp->setChecked(DestIsFtp());
  FDestPages->setCurrentIndex(DestIsFtp() ? dpFtp : dpFolder);
  FFtpField->setText(s.FtpPar.Host.isEmpty() ? QString() : GetFtpUrl(s.FtpPar));
  // Setting the same text again would move the caret to the end while the user is typing.
  if (FDest->currentText() != s.Destination)
    FDest->setCurrentText(s.Destination);
  FDestDirBtn->setToolTip(DestIsFtp() ? _("Backup destination on FTP server")
                                      : _("Select backup destination directory"));
  FFilling = false;
}

void TDestPanel::SetDestination(const QString &destination) {
  // The medium comes first, because the change handler ignores new text as long as a server is the
  // destination. That handler then stores the text in the model.
  FModel.Task.Settings.Medium = TDestMedium::Folder;
  FDest->setCurrentText(destination);
  ShowDestination();
}

void TDestPanel::LoadHistory(const TUnicodeIniFile &ini) {
  FDest->LoadFromIni(ini, QStringLiteral("BDestination"));
}

void TDestPanel::SaveHistory(TUnicodeIniFile &ini) const {
  // Must use the same name as LoadHistory, or the saved list would not be found again.
  FDest->SaveToIni(ini, QStringLiteral("BDestination"), true);
}

// Makes text the destination and adds it to the history. The guard keeps intermediate texts out of
// the model while the list changes, which is why the model is written directly afterwards; the
// task is marked as changed even if the text is the same.
void TDestPanel::SetDestinationText(const QString &text) {
  FFilling = true;
  FDest->AddItem(text);
  FDest->setCurrentText(text);
  FFilling = false;
  FModel.Task.Settings.Destination = text;
  FModel.SetChanged();
}

// Switches between folder and server; askFtp opens the server settings even if nothing is missing.
// False means only that the user cancelled a switch from folder to server.
bool TDestPanel::SelectDestPage(bool ftp, bool askFtp) {
  TTaskSettings &s = FModel.Task.Settings;
  const auto &prefs = ProgramContext().ProgSettings.CopySettings;
  bool result = true;
  if (ftp == DestIsFtp() && !askFtp) {
    ShowDestination();
    return true;
  }
  if (!ftp) {
    if (DestIsFtp())
      FModel.SetChanged();
    s.Medium = TDestMedium::Folder;
    // The buffer size follows the kind only while it still equals the default of the kind being
    // left. With defaults of, say, 1000 for folders and 200 for servers, a task with 200 gets 1000
    // here, while one with 500 keeps its own value.
    if (s.TaskBufferSize == prefs.FTPBufferSize)
      s.TaskBufferSize = prefs.BufferSize;
  } else {
    const bool wasFtp = DestIsFtp();
    if (s.FtpPar.Host.isEmpty() || s.FtpPar.Username.isEmpty() || askFtp) {
      // The dialog edits a copy, so cancelling leaves the stored server settings as they were.
      TFtpParams par = s.FtpPar;
      if (ShowFtpDialog(par, true, 0, window())) {
        s.FtpPar = par;
        s.Medium = TDestMedium::Server;
        FModel.SetChanged();
      } else {
        // Cancelled: the kind stays as it was (a folder after a switch).
        s.Medium = wasFtp ? TDestMedium::Server : TDestMedium::Folder;
        // Cancelling counts as success if the task already used a server, since that server stays
        // in use.
        result = wasFtp;
      }
    } else {
      s.Medium = TDestMedium::Server;
      FModel.SetChanged();
    }
    // Checked after the dialog, so that a cancelled switch leaves the buffer size alone.
    if (DestIsFtp() && !wasFtp && s.TaskBufferSize == prefs.BufferSize)
      s.TaskBufferSize = prefs.FTPBufferSize;
  }
  // Also needed after a cancel: the click has already moved the radio button, and this sets it
  // back to the kind in the model.
  ShowDestination();
  Q_EMIT KindChanged();
  return result;
}

// Opens the server settings at the given page. OK also makes the server the destination if it was
// a folder before; cancelling changes nothing.
bool TDestPanel::EditFtpDestination(int page) {
  TTaskSettings &s = FModel.Task.Settings;
  TFtpParams par = s.FtpPar;
  if (!ShowFtpDialog(par, true, page, window()))
    return false;
  const bool wasFtp = DestIsFtp();
  s.FtpPar = par;
  s.Medium = TDestMedium::Server;
  if (!wasFtp && s.TaskBufferSize == ProgramContext().ProgSettings.CopySettings.BufferSize)
    s.TaskBufferSize = ProgramContext().ProgSettings.CopySettings.FTPBufferSize;
  FModel.SetChanged();
  ShowDestination();
  return true;
}

// For a server this button opens the settings instead. For a folder it looks for a sensible
// starting point, lets the user pick, and stores the result.
void TDestPanel::DestDirClick() {
  if (DestIsFtp()) {
    (void)EditFtpDestination(0);
    return;
  }
  Q_EMIT SourcesPageWanted();
  const QString old = FModel.Task.Settings.Destination;
  // Only the part before a placeholder can name an existing folder to start from.
  QString start = CutAtPlaceholder(old), label;
  const int resolved = ResolveVolumePath(start, label, true, Interaction());
  if (resolved == vpNotAvailable)
    start = DocumentsFolder();
  else
    start = FindExistingDir(start, DocumentsFolder());
  // The mount point of a destination given by its volume label.
  const QString labelRoot = resolved == vpResolved ? QStorageInfo(start).rootPath() : QString();
  QString dir = start;
  if (!FDialogs->PickFolder(_("Select destination directory"), dir) || dir.isEmpty())
    return;
  // Trailing slashes are removed, but a lone "/" stays: "/media/disk/" becomes "/media/disk".
  while (dir.size() > 1 && dir.endsWith(u'/'))
    dir.chop(1);
  // A destination given by its volume label keeps that form on that volume.
  if (!labelRoot.isEmpty() && QStorageInfo(dir).rootPath() == labelRoot)
    dir = SetVolumeLabelPath(dir, label);
  SetDestinationText(dir);
  ShowDestination();
}

// Rewrites the stored destination so that it names its volume by label. An empty result leaves the
// text as it is.
void TDestPanel::VolumeNameClick() {
  const QString text = MakeVolumePath(FModel.Task.Settings.Destination, Interaction());
  if (!text.isEmpty())
    SetDestinationText(text);
  else
    FModel.SetChanged();
}

void TDestPanel::InsertDestPlaceholder() {
  // The lookup goes by object name and must match the one given in MakeDestPages; without a match
  // the dialog opens at the mouse pointer.
  auto *anchor = findChild<QWidget *>(QStringLiteral("btnDestTools"));
  const QPoint pos = anchor ? anchor->mapToGlobal(anchor->rect().bottomRight()) : QCursor::pos();
  QString ph = FDialogs->PickPlaceholder(pos);
  // This placeholder needs one volume shared by the sources. Otherwise it is cleared after the
  // message and handled below like a cancelled choice.
  if (ph.compare(QStringLiteral("%volume%"), Qt::CaseInsensitive) == 0 &&
      FModel.CommonSourceVolume().isEmpty()) {
    ErrorDialog(_("Placeholder for volume name is only available for source directories on same "
                  "drive!"));
    ph.clear();
  }
  QLineEdit *edit = FDest->lineEdit();
  if (ph.isEmpty()) {
    edit->setFocus();
    return;
  }
  // Opening the menu takes the focus from the field, so the caret kept by eventFilter is used; 0
  // means none is known and the text goes to the end. With "/mnt/backup" and caret 4, %volume%
  // gives "/mnt%volume%/backup".
  edit->setCursorPosition(FDestCaret > 0 ? FDestCaret : edit->text().size());
  edit->insert(ph);
  FDestCaret = 0;
  edit->setFocus();
  // The insertion has already reached the model through the change handler; this call also adds
  // the finished text to the history.
  SetDestinationText(edit->text());
}

// Asks for the account of a network destination. The values are edited as copies and stored only
// on OK.
bool TDestPanel::EditNetworkAccount() {
  TTaskSettings &s = FModel.Task.Settings;
  QString user = s.UserAccount, password = s.UserPwd;
  if (!FDialogs->AskAccount(s.Destination, user, password))
    return false;
  s.UserAccount = user.trimmed();
  // A password without a user name is dropped; a name made only of blanks counts as empty after
  // trimming.
  s.UserPwd = s.UserAccount.isEmpty() ? QString() : password;
  FModel.SetChanged();
  return true;
}

// Keeps the caret position of the folder field for InsertDestPlaceholder. Events are only observed
// and passed on, so the field behaves as usual.
bool TDestPanel::eventFilter(QObject *watched, QEvent *event) {
  if (watched == FDest->lineEdit()) {
    const int caret = FDest->lineEdit()->cursorPosition();
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::Enter:
      // Coming back to the field makes the kept position obsolete.
      FDestCaret = 0;
      break;
    case QEvent::FocusOut:
    case QEvent::Leave:
      // Leaving with the mouse and losing the focus usually come one after the other; the first
      // one sets the position and the second must not replace it.
      if (FDestCaret == 0)
        FDestCaret = caret;
      break;
    case QEvent::KeyRelease:
      FDestCaret = caret;
      break;
    default:
      break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Builds a new context menu for each request, so that the enabled entries fit the current
// selection and clipboard. The menu deletes itself when it closes, so callers must not keep the
// pointer.
QMenu *TDestPanel::DestinationMenu() {
  auto *menu = new QMenu(window());
  menu->setObjectName(QStringLiteral("pmComboBox"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QLineEdit *edit = FDest->lineEdit();
  const bool selected = edit->hasSelectedText();
  // Stores the field's text and marks the task as changed after each editing action, whether or
  // not the text really became different.
  const auto changed = [this] {
    FModel.Task.Settings.Destination = FDest->currentText();
    FModel.SetChanged();
  };
  menu->addAction(_("Cut selected text"), this,
                  [edit, changed] {
                    edit->cut();
                    changed();
                  })
      ->setEnabled(selected);
  menu->addAction(_("Copy selected text"), edit, &QLineEdit::copy)->setEnabled(selected);
  menu->addAction(_("Paste from clipboard"), this,
                  [edit, changed] {
                    edit->paste();
                    changed();
                  })
      ->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
  menu->addAction(_("Delete selected text"), this,
                  [edit, changed] {
                    // With a selection del removes just that; without one it would delete the next
                    // character, and so the entry is enabled only when text is selected.
                    edit->del();
                    changed();
                  })
      ->setEnabled(selected);
  menu->addSeparator();
  // Empties the history but keeps the current text as its single entry, which is why it is offered
  // only for more than one entry.
  menu->addAction(_("Clear whole list"), this,
                  [this] {
                    if (!ConfirmDialog(_("Remove all items from list?"), mbNo))
                      return;
                    const QString current = FDest->currentText();
                    // Clearing the box empties its field too; without the guard the handler would
                    // store an empty destination in the model.
                    FFilling = true;
                    FDest->HistoryList().ClearAll();
                    FDest->clear();
                    FDest->AddItem(current);
                    FDest->setCurrentText(current);
                    FFilling = false;
                  })
      ->setEnabled(FDest->count() > 1);
  menu->addAction(_("Edit list ..."), this, [this] {
    TListEntries entries;
    for (int i = 0; i < FDest->count(); ++i)
      entries.append({FDest->itemText(i), QVariant()});
    int index = FDest->currentIndex();
    if (!ShowEditHistListDialog(FDest->mapToGlobal(QPoint(0, FDest->height())), QString(),
                                _("Recent used directories"), entries, true, false, index))
      return;
    const QString current = FDest->currentText();
    QStringList texts;
    for (const TListEntry &e : entries)
      texts << e.Text;
    // Replacing the list may change the field, so the text is restored under the guard. The
    // destination stays the same even if its entry was removed from the list.
    FFilling = true;
    FDest->AssignList(texts);
    FDest->setCurrentText(current);
    FFilling = false;
  });
  return menu;
}

} // namespace kelbrin
