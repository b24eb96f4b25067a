/*
 * Runs a restore window with two pages, one for backup folders and one for zip archives, above a
 * shared panel with destination and options. The controls hold the user's choices; MakeRequest
 * turns them into a request, a runner carries it out on a worker thread, and results come back to
 * the window through queued calls on the application object. FRunner marks a restore or open in
 * progress and FListing a scan, while FCryptPwd keeps the password for the listed archive. Each
 * run has to be joined before the next one starts, and passwords are asked for before the worker
 * gets going.
 */
#include "programs/restore/ui/RestoreMain.h"

#include "controls/DialogBase.h"
#include "controls/FolderTreeModel.h"
#include "controls/FormUtils.h"
#include "controls/SelectDlg.h"
#include "controls/ShellDirDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StatWind.h"
#include "controls/WinUtils.h"
#include "copyengine/FormCodec.h"
#include "copyengine/ZipRead.h"
#include "copyengine/ZipUtils.h"
#include "editor/ui/FilterDlg.h"
#include "editor/ui/PreviewDlg.h"
#include "editor/ui/TimeCompareDlg.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "programs/companion/CompanionUtils.h"
#include "programs/restore/core/FileAssociations.h"
#include "programs/restore/core/RestoreItemModel.h"
#include "programs/restore/ui/DetailInfoDlg.h"
#include "programs/restore/ui/RestoreDirPage.h"
#include "programs/restore/ui/RestorePanel.h"
#include "programs/restore/ui/RestoreZipPage.h"
#include "run/SelectionScan.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

namespace kelbrin {

namespace {

// Asks again after a wrong password for the file name (from the runner's
// thread too): OK tries again, Skip leaves the file out, Cancel ends the run.
bool AskPasswordAgain(const QString &title, TKlRestoreRunner &runner, const QString &name,
                      bool skip, QByteArray &password) {
  const int answer = Interaction().AskPassword(
      title,
      SafeFormat(_("The password entered for\r\n%s\r\nis invalid! Please try again!"),
                 {ShortenPath(name, 50)}),
      skip, password);
  // OK hands the new entry back through password, and the runner tries the same file with it.
  if (answer == mrOk)
    return true;
  // Skip and Cancel both return false without a usable entry, so what was typed is overwritten
  // with zeros first.
  password.fill('\0');
  // Each answer other than OK and Skip counts as Cancel. The false result just says there is no
  // password for this file; it takes the Cancel call to end the whole run.
  if (answer != mrIgnore)
    runner.Cancel();
  return false;
}

// The question for the password of an archive whose names are encrypted
// (name: the archive's file name).
QString NamesPasswordPrompt(const QString &name) {
  return SafeFormat(_("The zip archive \"%s\" \r\nhas encrypted filenames and\r\nrequires a "
                      "password to read the directory!"),
                    {name});
}

// Changes the path in place: "/data//" becomes "/data". Paths are compared and joined elsewhere in
// this form without the slash.
void WithoutTrailingSlash(QString &path) {
  // The length test keeps the root, so "/" stays "/" and does not turn into an empty path.
  while (path.size() > 1 && path.endsWith(u'/'))
    path.chop(1);
}

// The folders of an archive for the folder tree, read once per archive.
TArchiveListing &SharedListing() {
  // Created at the first call and kept until the program ends. The folder tree's callback and
  // FillShellList both use this one object, so the tree and the file list work from the same
  // reading of an archive.
  static TArchiveListing listing;
  return listing;
}

} // namespace

// BuildUi has to come first, because ApplySettings writes into the controls it creates. The
// signals are connected by then, so filling the destination box can already run ShowRestorePlace
// and with it MakeRequest; the pages and the panel must therefore be complete before a setting is
// applied.
TMainForm::TMainForm(const QString &iniName, const QString &logName, const TKlRestoreArgs &args,
                     QWidget *parent)
    : QWidget(parent), FIniName(iniName), FLogName(logName), FTempDir(KlTempDir()), FArgs(args) {
  setObjectName(QStringLiteral("MainForm"));
  FitWindowToScreen(this);
  BuildUi();
  SetFilterDialogIni(iniName, QStringLiteral("FileFilter"));
  // The folder dialog keeps its history and place in this program's file.
  SetShellDirSettings(iniName, QStringLiteral("DirDialog"));
  FSettings = LoadKlRestoreSettings(iniName, GetDocumentsPath());
  ApplySettings(FSettings);
  // Opening a file restores it into FTempDir first, so the button depends on that folder being
  // ready.
  FDir->btOpen->setEnabled(PrepareKlTempDir(FTempDir));
  SetCaption();
}

// Cancel comes before the join, otherwise closing would wait for the whole restore. The join
// itself is required: destroying a std::thread that is still joinable terminates the program.
TMainForm::~TMainForm() {
  if (FRunner)
    FRunner->Cancel();
  JoinWorker();
}

// Does nothing when no worker was started or it has been joined already, so it can be called
// repeatedly. It must run before FWorker is given another thread, since assigning to a joinable
// std::thread terminates the program.
void TMainForm::JoinWorker() {
  if (FWorker.joinable())
    FWorker.join();
}

// ---- Layout --------------------------------------------------------------------------

void TMainForm::BuildUi() {
  auto *window = new QVBoxLayout(this);
  window->setContentsMargins(8, 6, 8, 6);
  window->setSpacing(4);
  pcMain = new QStackedWidget(this);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  FDir = new TRestoreDirPage(this);
  FZip = new TRestoreZipPage(this);
  pcMain->addWidget(FDir);
  pcMain->addWidget(FZip);
  window->addWidget(pcMain, 1);
  FPanel = new TRestorePanel(this);
  window->addWidget(FPanel);
  // The connections are made last because they cross between the parts: the panel's destination
  // box feeds the zip page's item model, and the folder list's selection feeds the panel.
  ConnectDirPage();
  ConnectZipPage();
  ConnectPanel();
  ConnectKeys();
}

void TMainForm::ConnectDirPage() {
  connect(FDir, &TRestoreDirPage::treeFolderChosen, this, &TMainForm::TreeFolderChosen);
  connect(FDir, &TRestoreDirPage::openClicked, this, &TMainForm::OpenClick);
  connect(FDir, &TRestoreDirPage::fileTypesClicked, this, &TMainForm::OptionsClick);
  connect(FDir, &TRestoreDirPage::zipModeClicked, this, &TMainForm::ShowZipPage);
  connect(FDir, &TRestoreDirPage::modeClicked, this, &TMainForm::ModeChosen);
  // Leaving the box without a change must not read the folder again. FShownFolder is the folder
  // FillShellList listed last, so just a different text counts as a choice; an explicit
  // activation, connected below, goes through in either case.
  connect(FDir, &TRestoreDirPage::folderBoxLeft, this, [this](const QString &text) {
    if (text != FShownFolder)
      FolderBoxChosen(text);
  });
  connect(FDir, &TRestoreDirPage::folderBoxActivated, this, &TMainForm::FolderBoxChosen);
  // With "selected files", the tick decides whether an archive is a file in the list or a folder
  // in the tree, so the views are read again at once. The other modes do not depend on the tick
  // for this; ModeChosen gives them a fixed value.
  connect(FDir, &TRestoreDirPage::unpackZipClicked, this, [this] {
    if (FDir->rbFiles->isChecked())
      RefreshShellViews(FDir->edFolder->currentText(), !FDir->ZipUnpackCB->isChecked(), false);
  });
  connect(FDir, &TRestoreDirPage::filterClicked, this, &TMainForm::FilterClick);
  connect(FDir, &TRestoreDirPage::previewDirClicked, this, &TMainForm::PreviewDirClick);
  // The same scan serves preview and restore; true stops after showing what was found.
  connect(FDir, &TRestoreDirPage::previewScheduleClicked, this,
          [this] { RestoreFromSchedule(true); });
  connect(FDir, &TRestoreDirPage::bakModeClicked, this, &TMainForm::SetBakMode);
}

void TMainForm::ConnectZipPage() {
  // The result can be dropped because SelectZipArchive and the loading it starts report their own
  // errors.
  connect(FZip, &TRestoreZipPage::browseClicked, this,
          [this] { (void)SelectZipArchive(FZip->DirKind()); });
  connect(FZip, &TRestoreZipPage::directoryModeClicked, this, &TMainForm::ShowDirPage);
  connect(FZip, &TRestoreZipPage::archiveActivated, this,
          [this](const QString &archive) { (void)LoadZipArchive(archive); });
  connect(FZip, &TRestoreZipPage::reloadClicked, this,
          [this] { (void)LoadZipArchive(FZip->ArchiveBox()->currentText()); });
  connect(FZip, &TRestoreZipPage::openClicked, this, &TMainForm::ZipOpenClick);
  connect(FZip, &TRestoreZipPage::entryActivated, this, [this] {
    if (!Busy())
      ZipOpenClick();
  });
  connect(FZip, &TRestoreZipPage::kindClicked, this, &TMainForm::ZipModeClicked);
}

void TMainForm::ConnectPanel() {
  connect(FPanel, &TRestorePanel::destinationClicked, this, &TMainForm::DestClick);
  // The time tolerance and the daylight saving choice have no control on the panel. MakeRequest
  // takes both from FSettings.
  connect(FPanel, &TRestorePanel::timeSettingsClicked, this, [this](QPoint corner) {
    (void)ExecuteTimeCompareDialog(this, corner, FSettings.Timespan, FSettings.IgnoreDst);
  });
  // Without a run there is nothing to pause, and the click has no effect here.
  connect(FPanel, &TRestorePanel::pauseToggled, this, [this](bool on) {
    if (FRunner)
      FRunner->SetPaused(on);
  });
  connect(FPanel, &TRestorePanel::restoreClicked, this, &TMainForm::RestoreClick);
  connect(FPanel, &TRestorePanel::logClicked, this, &TMainForm::LogClick);
  connect(FPanel, &TRestorePanel::helpClicked, this, [this] {
    ShowHelpTopic(ZipPage() ? QStringLiteral("kl-restore.html#zip")
                            : QStringLiteral("kl-restore.html#klrest"),
                  Interaction());
  });
  connect(FPanel, &TRestorePanel::infoClicked, this, [this](QPoint corner) {
    Interaction().MessageDialogAt(corner, CompanionInfoText(MainProgram), mtInformation);
  });
  connect(FPanel, &TRestorePanel::closeClicked, this, &QWidget::close);
  // The item model gets the new destination as well, so that its rows can follow the text while it
  // is typed.
  connect(FPanel->Target(), &QComboBox::currentTextChanged, FZip->Items(),
          &TRestoreItemModel::SetTarget);
  // The line below the destination follows everything that changes where
  // the files go.
  connect(FPanel->Target(), &QComboBox::currentTextChanged, this, &TMainForm::ShowRestorePlace);
  connect(FDir->fShellListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TMainForm::ShowRestorePlace);
  // ModeChosen was connected to this signal earlier, and Qt calls slots in the order of their
  // connection. The text is therefore made after ModeChosen has settled the mode, which may have
  // gone back from schedule to whole directory.
  connect(FDir, &TRestoreDirPage::modeClicked, this, &TMainForm::ShowRestorePlace);
  connect(FZip->Items(), &TRestoreItemModel::TicksChanged, this, &TMainForm::ShowRestorePlace);
}

// Builds the same request a restore would use and describes where that one would put the files, so
// the text and the restore follow the same rules. MakeRequest asks nothing and changes nothing,
// which allows calling this on every keystroke in the destination box.
void TMainForm::ShowRestorePlace() {
  FPanel->ShowPlace(RestorePlaceText(MakeRequest()));
}

void TMainForm::ConnectKeys() {
  // Ctrl+A / Ctrl+N choose all or no files, F5 reads the folder or the
  // archive again, F11 tells the focused control's hint.
  const struct {
    QKeySequence Key;
    std::function<void()> Action;
  } keys[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_A), [this] { SelectAllOrNone(true); }},
      {QKeySequence(Qt::CTRL | Qt::Key_N), [this] { SelectAllOrNone(false); }},
      {QKeySequence(Qt::Key_F5),
       [this] {
         // F5 passes force on the folder page, because the folder is the one already shown and
         // would otherwise count as unchanged. The way archives are treated stays as it is.
         if (ZipPage())
           (void)LoadZipArchive(FZip->ArchiveBox()->currentText());
         else
           RefreshShellViews(FDir->edFolder->currentText(), FZipAsFolders, true);
       }},
      {QKeySequence(Qt::Key_F11),
       [this] {
         // A control without a hint gives an empty text, and then no box appears.
         const QString hint = FocusHint(QApplication::focusWidget());
         if (!hint.isEmpty())
           Interaction().MessageDialog(hint, mtCustom);
       }},
  };
  // connect stores its own copy of the action, so the local array may go away when this method
  // returns. The shortcuts belong to the window and are deleted with it.
  for (const auto &k : keys) {
    auto *shortcut = new QShortcut(k.Key, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, k.Action);
  }
}

// ---- Settings and the first showing ----------------------------------------------------

void TMainForm::ApplySettings(const TKlRestoreSettings &s) {
  // The history goes in before the text. Adding items to an empty combo box makes its first item
  // current and would overwrite a text set earlier.
  FPanel->Target()->addItems(s.TargetHistory);
  FPanel->Target()->setEditText(s.Target);
  FDir->edFolder->addItems(s.SourceHistory);
  FZip->ArchiveBox()->addItems(s.ZipHistory);
  FZipDirMode = s.ZipDir;
  FZip->SetDirKind(s.ZipDir);
  FZip->ArchiveBox()->setEditText(FArgs.ZipMode ? FArgs.ZipArchive : s.LastZipArchive);
  if (FArgs.ZipMode && !FArgs.ZipArchive.isEmpty() && !FArgs.ZipArchive.contains(u'*')) {
    // An archive named on the command line is one archive.
    FZipDirMode = false;
    FZip->SetDirKind(false);
  }
  // A source from the command line wins when it is not empty; otherwise the stored one is used.
  const QString source = FArgs.Given && !FArgs.Source.isEmpty() ? FArgs.Source : s.Source;
  FDir->edFolder->setEditText(source);
  FDir->cbSubDirs->setChecked(s.SubDirs);
  FDir->cbEmptyDirs->setChecked(s.EmptyDirs);
  // Unpack packs four ticks into one number: 1 for gz, 2 for zip, 4 for the access time and 8 for
  // decrypting. A value of 11 (1 + 2 + 8) ticks all but the access time. CurrentSettings writes
  // the same bits, so both places have to change together.
  FDir->GzUnPackCB->setChecked(s.Unpack & 1);
  FDir->ZipUnpackCB->setChecked(s.Unpack & 2);
  FPanel->AccessTime()->setChecked(s.Unpack & 4);
  FDir->cbDecrypt->setChecked(s.Unpack & 8);
  FPanel->Protected()->setChecked(s.ReadProtected);
  FPanel->ResetArchive()->setChecked(s.ArchiveBit);
  FDir->dtpRest->setDate(s.RestoreDate);
  FDir->edDirFilter->setText(s.SubDirMask);
  FDir->edDriveId->setText(s.DriveId);
  FDir->dtpBakDate->setDate(s.BakDate);
  FDir->edtBakSuffix->setText(s.BakSuffix);
  SetBakMode(s.BakCopies);
  ShowFilterText();
  // A mode that is neither files nor schedule falls back to whole directory, so an unknown stored
  // number still selects one of the buttons.
  const int mode = FArgs.Given ? FArgs.RMode : s.Mode;
  (mode == kmFiles      ? FDir->rbFiles
   : mode == kmSchedule ? FDir->rbSched
                        : FDir->rbDirs)
      ->setChecked(true);
  // This just brings up the matching options. The folder itself is read later, when FormShow calls
  // ModeChosen with the window on screen.
  FDir->pcSource->setCurrentWidget(FDir->rbFiles->isChecked()   ? FDir->tsFiles
                                   : FDir->rbSched->isChecked() ? FDir->tsSched
                                                                : FDir->tsDir);
  // The designed size at least, the kept one where there is room for it,
  // inside the screen as it is now (a session at another scale leaves
  // values for another room).
  const QSize size(std::max(s.Width, 841), std::max(s.Height, 531));
  // A negative stored coordinate means there is no position to return to; the size is set and the
  // window system chooses the place.
  if (s.Top >= 0 && s.Left >= 0)
    PlaceSavedWindow(this, QPoint(s.Left, s.Top), size);
  else
    resize(size);
  ShrinkToWorkArea(this); // a size kept from a larger screen
}

void TMainForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Qt sends a show event again when a hidden window comes back. The start-up work would then
  // repeat the command line selection and the archive question, so the flag lets it through once.
  if (FShown)
    return;
  FShown = true;
  // The rest once the window is up: it may ask (an archive, a password).
  QTimer::singleShot(0, this, &TMainForm::FormShow);
}

void TMainForm::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Hands the current name to the panel once more after the size has changed. The argument is the
  // very member ShowFileName assigns to, and a QString may be assigned to itself.
  ShowFileName(FFileName);
}

void TMainForm::ApplySplit() {
  // The zip list's width from the settings, once the page has its size.
  if (FSplitShown || !FZip->isVisible())
    return;
  // A page that has just been switched to may not have its final geometry yet. Activating the
  // layout now makes the splitter width read below a real one.
  if (layout())
    layout()->activate();
  const int centre = FZip->Splitter()->width();
  const int list = SplitToListWidth(FSettings.Split, centre);
  // The two sizes and the handle add up to the splitter's width: with 900 in total, a handle of 6
  // and a list of 300, the left part gets 594. Without a usable width nothing is set and
  // FSplitShown stays false, so a later page switch tries again and CurrentSettings keeps the
  // stored value.
  if (list > 0) {
    FZip->Splitter()->setSizes({centre - FZip->Splitter()->handleWidth() - list, list});
    FSplitShown = true;
  }
}

void TMainForm::FormShow() {
  // The folder tree takes a third of the page where the options of the
  // restore keep the room they need.
  if (auto *split = findChild<QSplitter *>(QStringLiteral("HSplitter"))) {
    // The handle takes part of the width, so both shares are worked out from what is left without
    // it.
    const int room = split->width() - split->handleWidth();
    int need = 0;
    for (QWidget *w :
         {findChild<QWidget *>(QStringLiteral("pnTop")),
          findChild<QWidget *>(QStringLiteral("pnBottom")), FDir->tsDir, FDir->tsSched})
      need = std::max(need, w->sizeHint().width());
    // The right side gets two thirds or what its options need, whichever is more, but leaves the
    // tree at least 120 pixels. With room 900 and need 650 it gets 650 and the tree 250; with need
    // 850 it is cut to 780 and the tree keeps 120.
    const int right = std::min(std::max(room - room / 3, need), room - 120);
    split->setSizes({room - right, right});
  }
  // Files from schedule cannot be restored from inside an archive.
  if (FDir->rbSched->isChecked() && IsArchivePath(FDir->edFolder->currentText()))
    FDir->rbDirs->setChecked(true);
  // Reads the folder and fills the file list. This must happen before the command line's files are
  // looked up, because the loop below searches the rows of that list.
  ModeChosen();
  // The files named on the command line are selected.
  QModelIndex last;
  for (int row = 0; row < FDir->FShellFiles->rowCount(); ++row)
    for (const QString &f : std::as_const(FArgs.FileList))
      if (FDir->FShellFiles->Item(row).Dest.compare(f, Qt::CaseInsensitive) == 0) {
        // Each match is added to the selection as a whole row. The last one found, in the order of
        // the list and not of the command line, is scrolled into view afterwards.
        last = FDir->FShellFiles->index(row, 0);
        FDir->fShellListView->selectionModel()->select(last, QItemSelectionModel::Select |
                                                                 QItemSelectionModel::Rows);
      }
  if (last.isValid())
    FDir->fShellListView->scrollTo(last);
  if (FArgs.ZipMode) {
    // The page is switched before the archive is loaded, so that a question or an error appears
    // over the page it belongs to. A box text with wildcards is no existing file and leads to the
    // selection dialog here, as does an archive that cannot be listed.
    SetPage(true);
    const QString archive = FZip->ArchiveBox()->currentText();
    // The archive of the box, or one asked for.
    if (!(QFileInfo(archive).isFile() && LoadZipArchive(archive)))
      (void)SelectZipArchive(FZipDirMode);
  }
  SetCaption();
  ShowRestorePlace();
  raise();
  activateWindow();
}

void TMainForm::SetCaption() {
  setWindowTitle(
      (ZipPage() ? _("Restore files from zip archive") : _("Restore files from backup")) +
      GetBitnessText() + QStringLiteral(" (") + GetVersionText(3, QStringLiteral("0.0.0.0")) +
      u')');
}

// The visible page is the single record of the mode. MakeRequest, RestoreFinished and others ask
// here, so there is no separate flag to keep in step.
bool TMainForm::ZipPage() const {
  return pcMain->currentWidget() == FZip;
}

TKlRestoreSettings TMainForm::CurrentSettings() const {
  // Starts from the stored settings because some values have no control to be read from: the time
  // tolerance, the filter with its mode and the choice for backup copies are changed directly in
  // FSettings.
  TKlRestoreSettings s = FSettings;
  s.Top = SavedWindowRect(this).y();
  s.Left = SavedWindowRect(this).x();
  s.Width = width();
  s.Height = height();
  s.Source = FDir->edFolder->currentText();
  s.ZipDir = FZip->DirKind();
  s.LastZipArchive = FZip->ArchiveBox()->currentText();
  s.Target = FPanel->Target()->currentText();
  // The list's width counts only after ApplySplit has set it once. In a session where the zip page
  // was not shown, the splitter still has an arbitrary width, and saving that would lose the
  // user's stored split.
  if (FSplitShown && FZip->Splitter()->width() > 0)
    s.Split = ListWidthToSplit(FZip->List()->width(), FZip->Splitter()->width());
  s.Mode = FDir->rbFiles->isChecked()  ? kmFiles
           : FDir->rbDirs->isChecked() ? kmDirectory
                                       : kmSchedule;
  s.SubDirs = FDir->cbSubDirs->isChecked();
  s.EmptyDirs = FDir->cbEmptyDirs->isChecked();
  // The counterpart of the bit tests in ApplySettings.
  s.Unpack = (FDir->GzUnPackCB->isChecked() ? 1 : 0) | (FDir->ZipUnpackCB->isChecked() ? 2 : 0) |
             (FPanel->AccessTime()->isChecked() ? 4 : 0) | (FDir->cbDecrypt->isChecked() ? 8 : 0);
  s.ReadProtected = FPanel->Protected()->isChecked();
  s.ArchiveBit = FPanel->ResetArchive()->isChecked();
  s.RestoreDate = FDir->dtpRest->date();
  s.SubDirMask = FDir->edDirFilter->text();
  s.DriveId = FDir->edDriveId->text();
  s.BakSuffix = FDir->edtBakSuffix->text();
  s.BakDate = FDir->dtpBakDate->date();
  auto items = [](const QComboBox *box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
      list << box->itemText(i);
    return list;
  };
  // The histories are read back from the boxes, which have collected the entries added by
  // AddComboTextToHistory during the session.
  s.SourceHistory = items(FDir->edFolder);
  s.ZipHistory = items(FZip->ArchiveBox());
  s.TargetHistory = items(FPanel->Target());
  return s;
}

// ---- Directory page ---------------------------------------------------------------------

QString TMainForm::ShellFolder() const {
  return FDir->FFolderTree->FilePath(FDir->fShellTreeView->currentIndex());
}

// Sets whether archives appear as folders in the tree and then makes the wanted folder current.
// The file list is not filled here: the change of the tree's current node leads to
// TreeFolderChosen, which does that. With force the folder is read again even if it is the one
// shown.
void TMainForm::RefreshShellViews(const QString &path, bool zipAsFolders, bool force) {
  QString wanted = path.trimmed();
  WithoutTrailingSlash(wanted);
  // A path that is no folder and leads into no archive is read again from
  // its nearest folder.
  const bool known = QFileInfo(wanted).isDir() || (zipAsFolders && IsArchivePath(wanted));
  // Forcing covers a folder that has been deleted or a mistyped path, where the tree may still
  // hold outdated nodes.
  force = force || !known;
  if (zipAsFolders != FZipAsFolders || force) {
    FZipAsFolders = zipAsFolders;
    // The current node is cleared so that selecting it again later counts as a change. The signals
    // are blocked meanwhile, or the empty state in between would be handled as a folder choice.
    // The blocker ends with this block, before the new node is set.
    const QSignalBlocker block(FDir->fShellTreeView->selectionModel());
    FDir->fShellTreeView->selectionModel()->clearCurrentIndex();
    if (zipAsFolders)
      FDir->FFolderTree->SetArchiveFolders([](const QString &archive, const QString &inner) {
        // The tree asks for an archive's folders when it needs them, and the answer comes from the
        // listing shared with the file list.
        return SharedListing().Folders(archive, inner);
      });
    else
      FDir->FFolderTree->SetArchiveFolders({});
  }
  if (!(zipAsFolders && IsArchivePath(wanted))) {
    QString existing = wanted;
    // Climbs until an existing folder is found: "/a/b/gone/x" becomes "/a/b/gone" and then "/a/b".
    // The root is its own parent, so without the test for "/" the loop could not end; a text
    // without a slash becomes empty.
    while (!existing.isEmpty() && !QFileInfo(existing).isDir())
      existing = existing.contains(u'/') && existing != QLatin1String("/")
                     ? QFileInfo(existing).path()
                     : QString();
    // An empty path, or one with no existing parent, ends at the home folder, so the tree has a
    // real folder to look for.
    wanted = existing.isEmpty() ? QDir::homePath() : existing;
  }
  const QModelIndex node = FDir->FFolderTree->Find(wanted);
  if (node.isValid()) {
    // Setting the node that is already current sends no signal, so the list would stay as it is;
    // hence the direct call. After a forced refresh the current node was cleared, and the
    // setCurrentIndex below does the job without listing twice.
    if (node == FDir->fShellTreeView->currentIndex() && !force)
      TreeFolderChosen(); // read again
    FDir->fShellTreeView->setCurrentIndex(node);
    FDir->fShellTreeView->scrollTo(node);
  }
}

void TMainForm::TreeFolderChosen() {
  const QString folder = ShellFolder();
  // No folder is chosen in the tree, so the box and the list keep what they show.
  if (folder.isEmpty())
    return;
  {
    // The box is being brought in line with the tree. Its own signals are held back so that the
    // new text does not come back as a choice made in the box.
    const QSignalBlocker block(FDir->edFolder);
    FDir->edFolder->setEditText(folder);
  }
  const bool inArchive = IsArchivePath(folder);
  // A folder inside an archive is restored with its subfolders, as MakeRequest sets it, and the
  // options for backup copies do not apply to it; both controls would have no effect.
  FDir->cbSubDirs->setVisible(!inArchive);
  FDir->gbBak->setVisible(!inArchive);
  // Packed and encrypted copies of the folder tick their unpacking.
  if (!inArchive) {
    // Looks at the folder itself and not at its subfolders, hidden and system files included. The
    // ticks are set anew for each folder, which replaces what the user or the settings had chosen
    // before.
    const QDir dir(folder);
    const QDir::Filters f = QDir::Files | QDir::Hidden | QDir::System;
    FDir->GzUnPackCB->setChecked(
        !dir.entryList({QStringLiteral("*.gz"), QStringLiteral("*.gze")}, f).isEmpty());
    FDir->cbDecrypt->setChecked(!dir.entryList({QStringLiteral("*.enc")}, f).isEmpty());
  } else {
    // MakeRequest ignores both options inside an archive; the ticks are cleared to match.
    FDir->GzUnPackCB->setChecked(false);
    FDir->cbDecrypt->setChecked(false);
  }
  ShowUnpackPanel();
  FillShellList(folder);
}

void TMainForm::FillShellList(const QString &folder) {
  // Remembered before the listing, so that leaving the folder box with this same text does not
  // read the folder again.
  FShownFolder = folder;
  std::vector<TRestoreItem> items;
  QString archive = folder, inner;
  // FindArchiveInPath splits the path in place: afterwards archive holds the archive file and
  // inner the folder within it. Without an archive in the path, the folder on disk is listed.
  if (FindArchiveInPath(archive, inner))
    items = SharedListing().Files(archive, inner);
  else
    items = ListFolderFiles(folder, !FZipAsFolders);
  FDir->FShellFiles->SetItems(std::move(items));
  // The new items arrive in their own order, so the sorting shown in the header is applied again.
  // A negative column means that no sorting is shown.
  const int column = FDir->fShellListView->header()->sortIndicatorSection();
  if (column >= 0)
    FDir->FShellFiles->sort(column, FDir->fShellListView->header()->sortIndicatorOrder());
  // A change of the source folder is not among the signals connected to ShowRestorePlace, so it is
  // called here.
  ShowRestorePlace();
}

void TMainForm::ShowUnpackPanel() {
  // The unpack options concern packed copies in ordinary backup folders. They are hidden inside an
  // archive and on the zip page, where MakeRequest does not use them.
  const bool visible = !FDir->FolderInArchive() && !ZipPage();
  FDir->paUnpack->setVisible(visible);
  FPanel->AccessTime()->setVisible(visible);
  const bool files = FDir->rbFiles->isChecked();
  FDir->btOpen->setVisible(files);
  FDir->btAllFiles->setVisible(files);
  FDir->btNoFiles->setVisible(files);
}

void TMainForm::ModeChosen() {
  if (FDir->rbSched->isChecked() && FDir->FolderInArchive()) {
    Interaction().ShowErrorMessage(
        windowTitle(), _("Zip archives are not supported to restore files from schedule!"));
    // The button is changed before the lines below read it, so the page, the tree and the unpack
    // options all follow the corrected mode.
    FDir->rbDirs->setChecked(true);
  }
  FDir->pcSource->setCurrentWidget(FDir->rbFiles->isChecked()  ? FDir->tsFiles
                                   : FDir->rbDirs->isChecked() ? FDir->tsDir
                                                               : FDir->tsSched);
  // Selected files: archives are files to open unless "zip files" unpacks
  // them; whole directory: folders to restore from; schedule: neither.
  const bool zipAsFolders = FDir->rbFiles->isChecked()  ? !FDir->ZipUnpackCB->isChecked()
                            : FDir->rbDirs->isChecked() ? true
                                                        : false;
  // No force is needed: a changed treatment of archives makes RefreshShellViews rebuild the tree,
  // and an unchanged one just lists the folder again.
  RefreshShellViews(FDir->edFolder->currentText(), zipAsFolders, false);
  ShowUnpackPanel();
}

void TMainForm::FolderBoxChosen(const QString &text) {
  // Choosing an archive while the schedule is active switches to whole directory without an error,
  // unlike the reverse case in ModeChosen. The text goes into the box first because ModeChosen
  // reads the folder from there.
  if (FDir->rbSched->isChecked() && IsArchivePath(text)) {
    FDir->edFolder->setEditText(text);
    FDir->rbDirs->setChecked(true);
    ModeChosen();
    return;
  }
  RefreshShellViews(text, FZipAsFolders, false);
}

void TMainForm::SetPage(bool zip) {
  // The page has to be current before ApplySplit runs, since that returns at once while the zip
  // page is not visible. The caption and the options below also depend on which page is current.
  pcMain->setCurrentWidget(zip ? static_cast<QWidget *>(FZip) : FDir);
  if (zip)
    ApplySplit();
  SetCaption();
  // The unpack options and the access time belong to backup folders.
  ShowUnpackPanel();
  ShowRestorePlace();
}

void TMainForm::ShowDirPage() {
  SetPage(false);
}

void TMainForm::ShowZipPage() {
  SetPage(true);
  const QString archive = FZip->ArchiveBox()->currentText();
  // Going back and forth between the pages does not read the archive again or ask for its password
  // again, as long as the box still names the archive that is listed.
  if (FZip->Items()->TotalCount() > 0 && archive == FLoadedArchive)
    return; // listed already
  // A single archive must exist under exactly this name. In folder mode the name may contain
  // wildcards, so LoadZipArchive decides whether something matches. If either way fails, the user
  // is asked for an archive.
  if ((!FZip->DirKind() && !QFileInfo(archive).isFile()) || !LoadZipArchive(archive))
    (void)SelectZipArchive(FZipDirMode);
}

void TMainForm::SelectAllOrNone(bool all) {
  if (ZipPage()) {
    FZip->Items()->TickFolder(QString(), true, all);
    return;
  }
  // Also while another way is shown: the list of "selected files".
  if (all)
    FDir->fShellListView->selectAll();
  else
    FDir->fShellListView->clearSelection();
}

void TMainForm::ShowFilterText() {
  // FilterMode holds two things: the lower three bits are the mode and 8 marks a regular
  // expression. A value of 10 is mode 2 with the mark set, as 10 & 7 is 2.
  const int mode = FSettings.FilterMode & 7;
  const QString text = mode == fmInclude   ? SafeFormat(_("only %s"), {FSettings.Filter})
                       : mode == fmExclude ? SafeFormat(_("all except %s"), {FSettings.Filter})
                                           : _("All files");
  // The mark may stay set while the filter is off; the label is hidden then, because no filter
  // applies.
  const bool regular = mode != fmOff && (FSettings.FilterMode & 8) != 0;
  for (QLineEdit *e : {FDir->edDFileFilter, FDir->edSFileFilter})
    e->setText(text);
  for (QLabel *l : {FDir->lbDRegular, FDir->lbSRegular})
    l->setVisible(regular);
}

// Works on a filter object of its own, so a cancelled dialog leaves the settings untouched.
void TMainForm::FilterClick() {
  TTextFilter filter(true);
  filter.SetRegular((FSettings.FilterMode & 8) != 0);
  // A stored filter text that TrySetFilter refuses does not stop the dialog, where the user can
  // enter another one.
  if (!FSettings.Filter.isEmpty())
    (void)filter.TrySetFilter(FSettings.Filter);
  filter.SetMode(TFilterMode(FSettings.FilterMode & 7));
  if (!ExecuteFilterDialog(_("Filter for filenames"), _("Restore files"), true, true, filter))
    return;
  // Puts mode and mark back together in the form ShowFilterText and MakeRequest take apart.
  FSettings.FilterMode = int(filter.Mode()) | (filter.Regular() ? 8 : 0);
  FSettings.Filter = filter.Filter();
  ShowFilterText();
}

void TMainForm::SetBakMode(int mode) {
  // A value other than exclude or include, for example from a damaged settings entry, becomes
  // ignore. FSettings is the place MakeRequest reads the choice from; the buttons just show it.
  FSettings.BakCopies = mode == bkExclude || mode == bkInclude ? mode : bkIgnore;
  (FSettings.BakCopies == bkExclude   ? FDir->rbBakExclude
   : FSettings.BakCopies == bkInclude ? FDir->rbBakUse
                                      : FDir->rbBakIgnore)
      ->setChecked(true);
  // The suffix matters for excluding and for including copies, the date for including them alone,
  // so the controls are enabled accordingly.
  FDir->edtBakSuffix->setEnabled(FSettings.BakCopies != bkIgnore);
  FDir->bbResetSuffix->setEnabled(FSettings.BakCopies != bkIgnore);
  FDir->dtpBakDate->setEnabled(FSettings.BakCopies == bkInclude);
  FDir->bbBakToday->setEnabled(FSettings.BakCopies == bkInclude);
}

void TMainForm::DestClick() {
  QString dir = FPanel->Target()->currentText();
  if (!ShowShellDirDialog(_("Select destination directory"), true, true, false, QString(), dir))
    return;
  // The chosen path replaces the text of the box, which makes the place line and the zip list
  // follow through its signal.
  WithoutTrailingSlash(dir);
  FPanel->Target()->setEditText(dir);
  AddComboTextToHistory(FPanel->Target());
}

// ---- Zip page ------------------------------------------------------------------------------

void TMainForm::ZipModeClicked(bool dirMode) {
  // Clicks count once the window is visible and when they change the mode. This also ends the
  // matter when the button is set back below, because the mode then equals FZipDirMode again.
  if (!isVisible() || dirMode == FZipDirMode)
    return;
  // Without a chosen archive the old mode stays. Since dirMode differed from FZipDirMode, its
  // opposite is the mode to go back to.
  if (!SelectZipArchive(dirMode))
    FZip->SetDirKind(!(dirMode));
}

// Returns true once an archive was chosen, even if it could not be listed afterwards; false means
// the dialog was cancelled. Callers use this to decide about the mode, not about the list.
bool TMainForm::SelectZipArchive(bool dirMode) {
  const QString title = dirMode ? _("Select zip archive in root folder for restore")
                                : _("Select zip archive for restore");
  // The dialog starts at the archive in the box, else at the backup folder of the other page, else
  // at the home folder.
  QString start = FZip->ArchiveBox()->currentText();
  if (start.isEmpty())
    start =
        FDir->edFolder->currentText().isEmpty() ? QDir::homePath() : FDir->edFolder->currentText();
  // ChooseArchive, when set, takes the place of Qt's file dialog and gets the same title and
  // starting point.
  const QString chosen =
      ChooseArchive
          ? ChooseArchive(title, start)
          : QFileDialog::getOpenFileName(this, title, start,
                                         _("Zip archives") + QStringLiteral(" (*.zip);;") +
                                             _("all") + QStringLiteral(" (*)"));
  if (chosen.isEmpty()) {
    // After a cancel the box holds a folder: the start itself if it is one, otherwise the folder
    // around it.
    FZip->ArchiveBox()->setEditText(QFileInfo(start).isDir() ? start : QFileInfo(start).path());
    return false;
  }
  FZip->ArchiveBox()->setEditText(chosen);
  AddComboTextToHistory(FZip->ArchiveBox());
  // The kind must be set before loading, because LoadZipArchive takes it from the page to decide
  // between one archive and a set of them.
  FZip->SetDirKind(dirMode);
  FZipDirMode = dirMode;
  (void)LoadZipArchive(chosen);
  return true;
}

// Lists the archive, or the set of archives that a name with wildcards stands for, and returns
// whether the list was replaced. The new items are stored at the very end, so after a failure the
// earlier list and FLoadedArchive remain, but the password kept for them does not.
bool TMainForm::LoadZipArchive(const QString &fileName) {
  if (Busy())
    return false;
  // A password is asked again for every archive listed.
  FCryptPwd.fill('\0');
  FCryptPwd.clear();
  const QFileInfo info(fileName);
  // Splits the name for the search: "/b/full*.zip" gives the folder "/b" and the mask "full*.zip".
  // An empty mask matches nothing and ends in the message below.
  const QString dir = info.path();
  const QString mask = info.fileName();
  // The first archive the name matches (wildcards allowed).
  const QStringList matching =
      mask.isEmpty()
          ? QStringList()
          : QDir(dir).entryList({mask}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  if (matching.isEmpty()) {
    Interaction().ShowErrorMessage(windowTitle(),
                                   SafeFormat(_("No matching zip archive found in\r\n%s"), {dir}));
    return false;
  }
  // The first match, by name, serves to test for encrypted names and to name the archive in an
  // error. The runner gets the full name with its wildcards.
  const QString first = JoinPath(dir, matching.first());
  int keyMode = 0;
  bool encryptedNames = false;
  try {
    encryptedNames = IsZipNameEncrypted(first, keyMode);
  } catch (const std::exception &) {
    encryptedNames = false; // the listing tells what is wrong with it
  }
  if (encryptedNames) {
    QByteArray password;
    if (Interaction().AskPassword(windowTitle(), NamesPasswordPrompt(mask), false, password) !=
        mrOk)
      return false; // nothing is listed
    // Both arrays share their data after the assignment. Filling the local one detaches it first,
    // so FCryptPwd keeps the password.
    FCryptPwd = password;
    password.fill('\0');
  }
  // Built by hand and not by MakeRequest, because that one describes the archive already loaded,
  // while this one is about to replace it.
  TKlRestoreRequest request;
  request.Kind = FZip->DirKind() ? krZipPerFolder : krZip;
  request.Source = fileName;
  request.Password = FCryptPwd;
  request.Dest = FPanel->Target()->currentText();
  request.EmptyDirs = true;
  auto runner = std::make_shared<TKlRestoreRunner>(request);
  request.Password.fill('\0');
  // The callback holds a plain pointer to the runner. A shared pointer stored inside the runner's
  // own member would keep the runner alive for good. Skip is not offered, since a listing has no
  // single file to leave out.
  runner->OnPasswordAgain = [title = windowTitle(), r = runner.get(), mask](const QString &,
                                                                            QByteArray &password) {
    return AskPasswordAgain(title, *r, mask, false, password);
  };
  QString status;
  TExitCode code = TExitCode::Ok;
  bool stopped = false;
  std::vector<TRestoreItem> items =
      ListInWorker(runner, _("Scanning zip archive"), status, code, stopped);
  // A wrong first entry may have been corrected during the listing, so the password is taken back
  // from the runner. Later restores from this list then need not ask for it again.
  FCryptPwd = runner->Password();
  if (stopped || code == TExitCode::Aborted) {
    // The password question cancelled lists nothing, and says nothing.
    if (stopped)
      Interaction().ShowErrorMessage(windowTitle(), _("Canceled by user"));
    return false;
  }
  // The status is what the runner reports; the archive's name is added because a mask can stand
  // for several.
  if (code != TExitCode::Ok) {
    Interaction().ShowErrorMessage(windowTitle(), status + QStringLiteral(": \r\n") + first);
    return false;
  }
  // The name is kept as it was given, wildcards included. MakeRequest uses it as the source, so a
  // text typed into the box without being loaded has no influence on a restore.
  FLoadedArchive = fileName;
  FZipDirMode = FZip->DirKind();
  if (request.Kind == krZipPerFolder)
    KeepNewestVersions(items);
  FZip->Items()->SetItems(std::move(items));
  // The fresh items know nothing of the destination yet, and the box sends no signal as long as
  // its text stays the same.
  FZip->Items()->SetTarget(FPanel->Target()->currentText());
  FZip->ShowListing(FLoadedArchive);
  return true;
}

QString TMainForm::FocusHint(QWidget *focus) const {
  // The page may have a more precise hint, for example for its list; an empty answer falls through
  // to the general one.
  if (ZipPage())
    if (const QString hint = FZip->FocusHint(focus); !hint.isEmpty())
      return hint;
  return ControlHint(focus);
}

// ---- Requests -------------------------------------------------------------------------------

TKlRestoreRequest TMainForm::MakeRequest() const {
  // Reads the controls without asking or checking, so callers have to check source, destination
  // and selection themselves. Passwords for folder restores are added later by the callers; on the
  // zip page the kept one goes in here.
  TKlRestoreRequest r;
  r.Dest = FPanel->Target()->currentText().trimmed();
  r.Overwrite = FPanel->Overwrite();
  r.Timespan = FSettings.Timespan;
  r.IgnoreDst = FSettings.IgnoreDst;
  r.OverwriteReadOnly = FPanel->Protected()->isChecked();
  r.ResetArchive = FPanel->ResetArchive()->isChecked();
  if (ZipPage()) {
    // An empty Selection means the whole archive. With 3 of 5 files ticked it holds three names;
    // with 5 of 5 it stays empty. It would stay empty with none ticked too, which is why
    // RestoreFromZip refuses that case beforehand.
    r.Kind = FZipDirMode ? krZipPerFolder : krZip;
    r.Source = FLoadedArchive;
    r.Password = FCryptPwd;
    r.EmptyDirs = true;
    r.UnpackGz = r.UnpackZip = false;
    r.CreationTime = false;
    // The ticked files; all of them: the whole archive.
    if (FZip->Items()->TickedCount() < FZip->Items()->TotalCount())
      for (size_t i = 0; i < FZip->Items()->Items().size(); ++i)
        if (FZip->Items()->Ticked(i))
          r.Selection << FZip->Items()->Items()[i].Dest;
    return r;
  }
  // Inside an archive the unpack options are hidden, but their ticks may still be set; this keeps
  // them out of the request.
  const bool packed = !FDir->FolderInArchive();
  r.UnpackGz = packed && FDir->GzUnPackCB->isChecked();
  r.UnpackZip = packed && FDir->ZipUnpackCB->isChecked();
  r.Decrypt = packed && FDir->cbDecrypt->isChecked();
  r.CreationTime = packed && FPanel->AccessTime()->isChecked();
  r.Source = FDir->edFolder->currentText().trimmed();
  WithoutTrailingSlash(r.Source);
  if (FDir->rbSched->isChecked()) {
    r.Kind = krPointInTime;
    r.RestoreDate = FDir->dtpRest->date();
    r.FolderMask = FDir->edDirFilter->text().trimmed();
    r.DriveMask = FDir->edDriveId->text().trimmed();
  } else if (FDir->rbDirs->isChecked()) {
    r.Kind = krDirectory;
    // The subfolder tick is hidden for a folder inside an archive, so subfolders are taken there
    // whatever it says.
    r.SubDirs = FDir->cbSubDirs->isChecked() || !packed;
    r.EmptyDirs = FDir->cbEmptyDirs->isChecked();
    r.BakMode = FSettings.BakCopies;
    r.BakSuffix = FDir->edtBakSuffix->text().trimmed();
    r.BakDate = FDir->dtpBakDate->date();
  } else {
    r.Kind = krSelected;
    r.SubDirs = false;
    // Takes the rows chosen in the list by their source names, which the runner resolves against
    // the source folder.
    for (const QModelIndex &i : FDir->fShellListView->selectionModel()->selectedRows())
      r.Selection << FDir->FShellFiles->Item(i.row()).Source;
  }
  // This has to come before the kind may change to an archive below. A whole directory inside an
  // archive keeps its filter that way, while selected files get none: the user has named them one
  // by one.
  if (r.Kind == krDirectory || r.Kind == krPointInTime) {
    r.FilterMode = TFilterMode(FSettings.FilterMode & 7);
    r.FilterRegular = (FSettings.FilterMode & 8) != 0;
    r.Filter = r.FilterMode == fmOff ? QString() : FSettings.Filter;
  }
  // A folder inside a zip archive is restored from the archive: its entries
  // below that folder (the chosen ones for "selected files"), each with its
  // path inside the archive.
  QString archive = r.Source, inner;
  // For "/b/full.zip/docs" the source becomes "/b/full.zip" and the folder inside it "docs".
  // Callers that need to know the mode the user chose must look at the buttons afterwards, since
  // both directory and selected files end up as the same kind.
  if (r.Kind != krPointInTime && FindArchiveInPath(archive, inner)) {
    r.Kind = krZip;
    r.Source = archive;
    r.ZipFolder = inner;
    // Empty folders are created for a whole directory alone; picking files inside an archive does
    // not ask for them.
    r.EmptyDirs = r.EmptyDirs && FDir->rbDirs->isChecked();
  }
  return r;
}

// ---- Restores -------------------------------------------------------------------------------

void TMainForm::RestoreClick() {
  // During a run the restore button works as the stop button. FRunner stays set until
  // RestoreFinished or OpenFinished has joined the worker, so a second click just cancels again
  // and does not start another run.
  if (FRunner) {
    // Stop: the file at work ends at once, the run after it.
    FRunner->Cancel();
    return;
  }
  // A scan runs a nested event loop in which clicks still arrive. Starting a restore from there
  // would begin a second run inside the first.
  if (FListing)
    return;
  if (ZipPage())
    RestoreFromZip();
  else if (FDir->rbFiles->isChecked())
    RestoreSelectedFiles();
  else if (FDir->rbDirs->isChecked())
    RestoreDirectory();
  else
    RestoreFromSchedule(false);
}

// Returns true when the destination exists, after creating it if the user agrees. askNotEmpty adds
// a question for a folder that already has content; it is set for restores of whole folder trees,
// where mixing old and new files matters most.
bool TMainForm::CheckDestination(bool askNotEmpty) {
  const QString dest = FPanel->Target()->currentText().trimmed();
  if (dest.isEmpty()) {
    Interaction().ShowErrorMessage(windowTitle(), _("Please select a destination directory!"));
    return false;
  }
  const QDir dir(dest);
  if (!dir.exists()) {
    if (!Interaction().ConfirmDialog(_("Destination directory not found - create?"), true))
      return false;
    // mkpath creates missing parent folders too, so a deeper new path works in one step.
    if (!QDir().mkpath(dest)) {
      Interaction().ShowErrorMessage(
          windowTitle(), SafeFormat(_("Could not create directory:\r\n\"%s\""), {dest}));
      return false;
    }
  } else if (askNotEmpty && !dir.isEmpty() &&
             !Interaction().ConfirmDialog(
                 _("Destination directory not empty - start restore anyway?"), false)) {
    return false;
  }
  return true;
}

// Checks that the source exists before a runner is made. For a path into an archive just the
// archive file is checked, not the folder inside it.
bool TMainForm::CheckDirSource() {
  QString source = FDir->edFolder->currentText().trimmed();
  QString inner;
  // After this call source is the archive's own path, which is what the test and the message use.
  if (FindArchiveInPath(source, inner)) {
    if (QFileInfo(source).isFile())
      return true;
    Interaction().ShowErrorMessage(windowTitle(),
                                   SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {source}));
    return false;
  }
  if (!source.isEmpty() && QFileInfo(source).isDir())
    return true;
  Interaction().ShowErrorMessage(windowTitle(),
                                 SafeFormat(_("Directory \"%s\" not found!"), {source}));
  return false;
}

// Returns false when the user cancels and true in the other cases, also when there was nothing to
// ask. The request then has a password or is marked to keep encrypted copies as they are.
bool TMainForm::AskRunPassword(bool encrypted, const QString &first, TKlRestoreRequest &request) {
  // A password that is already known is not asked for again, for instance the one that opened an
  // archive with encrypted names.
  if (!encrypted || !request.Password.isEmpty())
    return true;
  QByteArray password;
  if (Interaction().AskPassword(
          windowTitle(),
          SafeFormat(_("To restore encrypted file:\r\n%s\r\nrequires a password!"),
                     {ShortenPath(first, 50)}),
          false, password) != mrOk)
    return false;
  // OK without a password: the encrypted copies come back as they are.
  request.KeepEncrypted = password.isEmpty();
  request.Password = password;
  password.fill('\0');
  return true;
}

// Asks before the archive's directory is needed. Unlike AskRunPassword, an empty entry counts as a
// refusal here: without a password the names cannot be read, and there would be nothing to
// restore.
bool TMainForm::AskNamesPassword(TKlRestoreRequest &request) {
  if (request.Kind != krZip || !request.Password.isEmpty())
    return true;
  int keyMode = 0;
  try {
    if (!IsZipNameEncrypted(request.Source, keyMode))
      return true;
  } catch (const std::exception &) {
    return true; // the restore says what is wrong with it
  }
  QByteArray password;
  const bool given = Interaction().AskPassword(
                         windowTitle(), NamesPasswordPrompt(QFileInfo(request.Source).fileName()),
                         false, password) == mrOk &&
                     !password.isEmpty();
  if (given)
    request.Password = password;
  password.fill('\0');
  return given;
}

// Searches until the first encrypted file that this request would decrypt, and returns its path in
// first for the question. It runs in the window's thread and stops at the first hit.
bool TMainForm::DirectoryHoldsEncrypted(const TKlRestoreRequest &request, QString &first) const {
  // Zip entries: from the archive's directory.
  if (request.Kind == krZip) {
    QString archive = request.Source;
    // The slash keeps neighbours out: with "docs/" the entry "docs/a.txt" matches and
    // "docs2/a.txt" does not. An empty prefix matches each entry.
    const QString prefix = request.ZipFolder.isEmpty() ? QString() : request.ZipFolder + u'/';
    try {
      int keyMode = 0;
      if (IsZipNameEncrypted(archive, keyMode))
        return false; // asked for when its names are read
      TZipRead zip(archive);
      zip.ReadDirectory();
      // Bit 0 of the general purpose flag marks an encrypted entry in the zip format. An empty
      // selection takes in the whole folder, otherwise the full name inside the archive must be
      // among the chosen ones.
      for (const TZipDirEntry &e : zip.Directory())
        if ((e.Header->GpFlag & 1) && !e.Header->IsDir && e.Name.startsWith(prefix) &&
            (request.Selection.isEmpty() || request.Selection.contains(e.Name))) {
          first = JoinPath(archive, e.Name);
          return true;
        }
    } catch (const std::exception &) {
      return false; // the restore says what is wrong with it
    }
    return false;
  }
  // Copies in folders: by their names (and a zip copy of a single file by
  // its entry).
  const auto encryptedCopy = [&](const QFileInfo &f) {
    // The file's extension picks the codec. An encrypted copy matters just when its own option is
    // ticked; otherwise it is restored as it is and needs no password.
    const TFormCodec &codec = CodecOfExt(f.suffix());
    if (codec.Family() == ffPacked)
      return codec.Encrypts() && request.UnpackGz;
    if (codec.Family() == ffSealed)
      return request.Decrypt;
    if (codec.Family() == ffArchive && request.UnpackZip) {
      TGzFileInfo info;
      // A zip copy does not show encryption in its name, so it has to be opened. That is slower,
      // and is done last and for this family alone.
      return codec.ReadInfo(f.filePath(), info) && info.Encrypted;
    }
    return false;
  };
  if (request.Kind == krSelected) {
    for (const QString &name : request.Selection) {
      const QFileInfo f(JoinPath(request.Source, name));
      if (encryptedCopy(f)) {
        first = f.filePath();
        return true;
      }
    }
    return false;
  }
  // A restore from schedule searches all levels, whatever the subfolder setting of the directory
  // mode says.
  QDirIterator it(request.Source, QDir::Files | QDir::Hidden | QDir::System,
                  request.SubDirs || request.Kind == krPointInTime ? QDirIterator::Subdirectories
                                                                   : QDirIterator::NoIteratorFlags);
  while (it.hasNext()) {
    it.next();
    if (encryptedCopy(it.fileInfo())) {
      first = it.filePath();
      return true;
    }
  }
  return false;
}

void TMainForm::RestoreSelectedFiles() {
  if (!CheckDestination(false) || !CheckDirSource())
    return;
  TKlRestoreRequest request = MakeRequest();
  // This must be caught here. For files inside an archive an empty selection would stand for the
  // whole folder.
  if (request.Selection.isEmpty()) {
    Interaction().ShowErrorMessage(windowTitle(), _("No files selected!"));
    return;
  }
  QString first;
  // first is passed by reference, so AskRunPassword sees the path found by the search although
  // both appear in the same call.
  if (!AskRunPassword(DirectoryHoldsEncrypted(request, first), first, request))
    return;
  // The end message should speak of selected files, even when they came from an archive and the
  // request's kind was changed for that.
  const int kind = request.Kind == krZip ? krSelected : request.Kind;
  auto runner = std::make_shared<TKlRestoreRunner>(request);
  request.Password.fill('\0');
  StartRestore(runner, kind);
}

void TMainForm::RestoreDirectory() {
  // The source is checked first, so a missing source does not leave behind a destination folder
  // just created for it.
  if (!CheckDirSource() || !CheckDestination(true))
    return;
  TKlRestoreRequest request = MakeRequest();
  QString first;
  // The names come before the files. For an archive with encrypted names the search for encrypted
  // files returns false, because the password given for the names has to serve for the content as
  // well.
  if (!AskNamesPassword(request) ||
      !AskRunPassword(DirectoryHoldsEncrypted(request, first), first, request))
    return;
  auto runner = std::make_shared<TKlRestoreRunner>(request);
  request.Password.fill('\0');
  // Passed as a fixed value because MakeRequest may have turned the kind into an archive, while
  // the user chose a whole directory.
  StartRestore(runner, krDirectory);
}

// Scans first in both cases. For a preview the result is shown and the method ends; for a restore
// it gives the number of files for the question and tells whether a password is needed. The same
// runner is then used for the restore.
void TMainForm::RestoreFromSchedule(bool previewOnly) {
  const QString source = FDir->edFolder->currentText().trimmed();
  // ModeChosen prevents this combination, but a path can also be typed into the box afterwards.
  if (IsArchivePath(source)) {
    Interaction().ShowErrorMessage(
        windowTitle(), _("Zip archives are not supported to restore files from schedule!"));
    return;
  }
  if (source.isEmpty() || !QFileInfo(source).isDir()) {
    Interaction().ShowErrorMessage(windowTitle(),
                                   SafeFormat(_("Directory \"%s\" not found!"), {source}));
    return;
  }
  TKlRestoreRequest request = MakeRequest();
  auto runner = std::make_shared<TKlRestoreRunner>(request);
  QString status;
  TExitCode code = TExitCode::Ok;
  bool stopped = false;
  // The button is disabled for the length of the scan and enabled again before the questions that
  // follow.
  FPanel->RestoreBtn()->setEnabled(false);
  const std::vector<TRestoreItem> items =
      ListInWorker(runner, _("Scanning directories"), status, code, stopped);
  FPanel->RestoreBtn()->setEnabled(true);
  if (stopped)
    return; // the status window's Cancel ends scan and preview quietly
  if (items.empty()) {
    Interaction().ShowErrorMessage(windowTitle(), _("No matching files for Restore found!"));
    return;
  }
  if (previewOnly) {
    int count = 0;
    qint64 total = 0;
    // count and total are filled by this call and used for the summary in the dialog's heading.
    const std::vector<TSelectionLine> lines = PreviewLines(items, count, total);
    ExecuteFilePreview(_("Files selected for restore"), source,
                       CountToTextStr(_("No files"), _("1 file totaling %s"),
                                      _("%u files totaling %s"), count, SizeToText(total), true),
                       0, lines);
    return;
  }
  // The destination is asked about after the scan, so that no folder is created when nothing was
  // found.
  if (!CheckDestination(true))
    return;
  const QString found =
      CountToText(_("No files"), _("1 file"), _("%u files"), int(items.size()), true);
  if (!Interaction().ConfirmDialog(_("Restore files") + QStringLiteral("\r\n") +
                                       SafeFormat(_("%s found - start restore?"), {found}),
                                   true))
    return;
  QString first;
  // The scan has already found the items, so they are examined instead of searching the folders a
  // second time. The name in first is relative and is joined to the source for the question.
  if (NeedsPassword(items, request.Decrypt, &first)) {
    if (!AskRunPassword(true, JoinPath(source, first), request))
      return;
    // The runner was made before the password was known, so it is handed over separately, together
    // with the choice to keep encrypted copies.
    runner->SetPassword(request.Password, request.KeepEncrypted);
    request.Password.fill('\0');
  }
  StartRestore(runner, krPointInTime);
}

void TMainForm::RestoreFromZip() {
  if (FZip->Items()->TotalCount() == 0 || FLoadedArchive.isEmpty()) {
    Interaction().ShowErrorMessage(windowTitle(),
                                   _("Please select a backup folder or zip archive!"));
    return;
  }
  // Has to be refused here: with no file ticked, MakeRequest would leave the selection empty, and
  // that means the whole archive.
  if (FZip->Items()->TickedCount() == 0) {
    Interaction().ShowErrorMessage(windowTitle(), _("No files selected!"));
    return;
  }
  if (!CheckDestination(false))
    return;
  TKlRestoreRequest request = MakeRequest();
  std::vector<TRestoreItem> ticked;
  for (size_t i = 0; i < FZip->Items()->Items().size(); ++i)
    if (FZip->Items()->Ticked(i))
      ticked.push_back(FZip->Items()->Items()[i]);
  QString first;
  // The ticked items are collected for this question alone; the request carries its own selection.
  // A password that opened the list is used without asking.
  if (NeedsPassword(ticked, false, &first) && request.Password.isEmpty()) {
    if (!AskRunPassword(true, first, request))
      return;
    // Kept for further restores and openings from the same list, until another archive is loaded.
    FCryptPwd = request.Password;
  }
  auto runner = std::make_shared<TKlRestoreRunner>(request);
  request.Password.fill('\0');
  StartRestore(runner, request.Kind);
}

void TMainForm::PreviewDirClick() {
  if (!CheckDirSource())
    return;
  TKlRestoreRequest request = MakeRequest();
  auto runner = std::make_shared<TKlRestoreRunner>(request);
  QString status;
  TExitCode code = TExitCode::Ok;
  bool stopped = false;
  const std::vector<TRestoreItem> items =
      ListInWorker(runner, _("Scanning directories"), status, code, stopped);
  // A cancelled scan still shows what it had found so far; real errors are reported and end the
  // preview.
  if (code != TExitCode::Ok && code != TExitCode::Aborted) {
    Interaction().ShowErrorMessage(windowTitle(), status);
    return;
  }
  int count = 0;
  qint64 total = 0;
  const std::vector<TSelectionLine> lines = PreviewLines(items, count, total);
  QString hint = CountToTextStr(_("No files"), _("1 file totaling %s"), _("%u files totaling %s"),
                                count, SizeToText(total), true);
  // With copies included up to a date, the heading shows that limit after a "less than or equal"
  // sign.
  if (request.BakMode == bkInclude)
    hint += QStringLiteral(" (") + QChar(0x2264) + u' ' +
            QLocale().toString(request.BakDate, QLocale::ShortFormat) + u')';
  // Without the tick for empty folders, the preview leaves them out as the restore would.
  ExecuteFilePreview(_("Files selected for restore"), request.Source, hint,
                     FDir->cbEmptyDirs->isChecked() ? 0 : poNotEmpty, lines);
}

// Runs the runner's preview on a thread and waits for it in a local event loop, so the window
// keeps painting while the caller simply gets the list. status and code are filled by the worker;
// stopped tells that the user pressed Cancel in the status window.
std::vector<TRestoreItem> TMainForm::ListInWorker(const std::shared_ptr<TKlRestoreRunner> &runner,
                                                  const QString &title, QString &status,
                                                  TExitCode &code, bool &stopped) {
  // The window takes no input meanwhile; the status window is a window of
  // its own, so that its Cancel stays usable.
  if (!FStatus)
    FStatus = std::make_unique<TStatusWindow>();
  FStatus->ShowStatus(mapToGlobal(QPoint(width() / 3, height() / 3)), title,
                      _("Searching for files"), true, 10);
  // Messages from the worker may still be queued when the status window is gone. The guarded
  // pointer turns null then.
  QPointer<TStatusWindow> window(FStatus.get());
  // Called in the worker thread, where widgets must not be touched. The update is therefore posted
  // to the application object's thread, and one that arrives after the window was hidden is
  // dropped.
  runner->OnScanFolder = [window](const QString &folder, int found) {
    QMetaObject::invokeMethod(qApp, [window, folder, found] {
      if (!window || !window->isVisible())
        return;
      window->SetStatus(SafeFormat(_("Scan for files in \"%s\""), {folder}));
      window->SetInfo(_("Found: ") + SafeFormat(_("%u files"), {found}));
    });
  };
  // Tells RestoreClick and closeEvent that a scan is under way while the event loop below keeps
  // delivering clicks.
  FListing = true;
  for (QWidget *w :
       {static_cast<QWidget *>(pcMain), findChild<QWidget *>(QStringLiteral("pnControl"))})
    w->setEnabled(false);
  std::vector<TRestoreItem> items;
  QEventLoop loop;
  QTimer watch;
  // Cancel is noticed by looking every 50 milliseconds. The runner stops in its own time, and the
  // loop goes on until the worker reports its end.
  watch.setInterval(50);
  connect(&watch, &QTimer::timeout, this, [&] {
    if (window && window->Stopped())
      runner->Cancel();
  });
  watch.start();
  std::thread worker([&] {
    items = runner->Preview(&status, &code);
    // The queued call matters: if the worker is done before the loop has started, the event waits
    // and ends the loop once it runs. A direct quit would be lost and the window would wait
    // forever.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  // The worker writes to local variables of this method and to the caller's status and code. They
  // may be read after the join and not before.
  worker.join();
  watch.stop();
  // Read before the window is hidden, in case hiding it changes its state.
  stopped = window && window->Stopped();
  if (window)
    window->hide();
  for (QWidget *w :
       {static_cast<QWidget *>(pcMain), findChild<QWidget *>(QStringLiteral("pnControl"))})
    w->setEnabled(true);
  FListing = false;
  return items;
}

void TMainForm::SetRestoring(bool running) {
  FPanel->SetRunning(running);
  // After a run the button comes back just if the temporary folder still exists.
  FDir->btOpen->setEnabled(!running && QFileInfo(FTempDir).isDir());
  // The page cannot be switched during a run. RestoreFinished asks ZipPage again at the end and
  // relies on getting the same answer as at the start.
  for (const char *name : {"bbZipMode", "bbDirMode"})
    if (auto *b = findChild<QPushButton *>(QLatin1String(name)))
      b->setEnabled(!running);
}

void TMainForm::ShowFileName(const QString &name) {
  FFileName = name;
  FPanel->ShowFile(name);
}

// Takes a finished runner, sets its callbacks and starts the thread. kind is the mode the user
// chose, for the end message, and may differ from the kind in the request. The callbacks must be
// in place before the thread starts, because the runner can use them at once.
void TMainForm::StartRestore(std::shared_ptr<TKlRestoreRunner> runner, int kind) {
  JoinWorker();
  // From here on the window counts as busy, and the restore button stops the run.
  FRunner = runner;
  AddComboTextToHistory(FPanel->Target());
  AddComboTextToHistory(ZipPage() ? FZip->ArchiveBox() : FDir->edFolder);
  SetRestoring(true);
  FPanel->ShowCount(QString());
  FPanel->ShowProgress(0);
  const QDateTime start = QDateTime::currentDateTime();
  QPointer<TMainForm> self(this);
  // Skip is offered, so that one file with a different password does not end a restore of many.
  runner->OnPasswordAgain = [title = windowTitle(), r = runner.get()](const QString &name,
                                                                      QByteArray &password) {
    return AskPasswordAgain(title, *r, name, true, password);
  };
  // Runs in the worker thread and posts the update. The application object is the receiver because
  // it outlives the window; whether the window still exists is tested when the call arrives.
  runner->OnProgress = [self](const QString &file, int percent) {
    QMetaObject::invokeMethod(qApp, [self, file, percent] {
      if (!self)
        return;
      self->ShowFileName(file);
      self->FPanel->ShowProgress(percent);
    });
  };
  runner->OnCount = [self](int restored, int total) {
    QMetaObject::invokeMethod(qApp, [self, restored, total] {
      if (self)
        self->FPanel->ShowCount(RestoreCountText(restored, total));
    });
  };
  // The thread shares ownership of the runner, so it stays valid until Execute has returned, even
  // if the window lets go of it. Posting the result is the worker's last step.
  FWorker = std::thread([runner, self, kind, start] {
    const TKlRestoreResult result = runner->Execute();
    QMetaObject::invokeMethod(qApp, [self, result, kind, start] {
      if (self)
        self->RestoreFinished(result, kind, start);
    });
  });
}

void TMainForm::RestoreFinished(const TKlRestoreResult &result, int kind, const QDateTime &start) {
  // The worker has posted this call as its last act, so the wait is short. Afterwards FWorker is
  // free for the next run.
  JoinWorker();
  // Must be read before the runner is released in the next step. The user may have corrected the
  // password during the run.
  if (ZipPage())
    FCryptPwd = FRunner->Password(); // kept while the list stays
  FRunner.reset();
  QString error;
  // A log that cannot be written is reported, but the restore's own result is still shown.
  if (!WriteKlRestoreLog(FLogName, GetTitleWithVersionNumber(4), start, result.LogLines, error))
    Interaction().ShowErrorMessage(windowTitle(), error);
  SetRestoring(false);
  ShowFileName(QString());
  // A run that did all its work shows it done until the next one.
  FPanel->ShowProgress(result.ExitCode == TExitCode::Ok ? 100 : 0);
  // Without a single attempt there are no numbers worth showing, and the panel keeps its count.
  if (result.Tried > 0)
    FPanel->ShowCount(EndText(kind, result));
  // The end box names the folder the files went to.
  const QString endText =
      EndText(kind, result) +
      (result.Tried > 0 ? QStringLiteral("\r\n") + RestoredToText(result.Dest) : QString());
  const QPoint pos =
      (ZipPage() ? static_cast<QWidget *>(FZip->List()) : FDir->paUnpack)->mapToGlobal(QPoint());
  // Three endings: an error before the first file shows its reason, a run with failed files shows
  // the list of them, and the others show a summary. A cancelled run without error lines gets the
  // summary too.
  if (result.Tried == 0 && result.ExitCode != TExitCode::Ok &&
      result.ExitCode != TExitCode::Aborted) {
    // Nothing was restored and nothing tried: why.
    Interaction().ShowErrorMessage(windowTitle(), result.Status);
  } else if (!result.ErrorLines.isEmpty()) {
    ShowDetailInfo(pos, windowTitle(), endText, 0, result.ErrorLines);
  } else {
    // A clean run says how many files it restored and offers the log.
    const int answer =
        ShowSelectDialog(pos, windowTitle(), endText, mtInformation, false, {},
                         _("View Restore log"), 0, FShowLog ? 0x100 : 0, DlgText("OK"));
    // 0x100 carries the tick for viewing the log in both directions. The test for a negative
    // answer is needed because -1 has this bit set as well and would count as ticked.
    FShowLog = answer >= 0 && (answer & 0x100) != 0;
  }
  // FShowLog keeps the choice from the last summary, so the log also opens after a run with errors
  // if the tick was set before.
  if (FShowLog)
    LogClick();
}

// ---- Open, file types, log --------------------------------------------------------------------

void TMainForm::OpenClick() {
  if (Busy())
    return;
  const QModelIndex current = FDir->fShellListView->currentIndex();
  // Qt keeps a current row even when nothing is selected. Testing the selection too avoids opening
  // a file that is no longer highlighted.
  if (!current.isValid() ||
      !FDir->fShellListView->selectionModel()->isRowSelected(current.row(), current.parent())) {
    Interaction().ShowErrorMessage(windowTitle(), _("No file selected!"));
    return;
  }
  const TRestoreItem item = FDir->FShellFiles->Item(current.row());
  TKlRestoreRequest request = MakeRequest();
  // MakeRequest follows the chosen mode; for opening, the request is narrowed to the one current
  // file, on disk or inside an archive.
  request.Kind = request.Kind == krZip ? krZip : krSelected;
  request.Selection = {item.Source};
  const QString path = JoinPath(request.Source, item.Source);
  // A zip archive opened as a file: its one entry, or how many it holds.
  if (request.Kind == krSelected &&
      QFileInfo(path).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0) {
    TGzFileInfo info;
    const int kind = GetZipFileInfo(path, info);
    // Opening shows a single file, so an archive with several entries, or none, is answered with
    // their number: three entries give "3 files".
    if (kind == 1 && info.Count != 1) {
      Interaction().MessageDialog(
          path + QStringLiteral(": ") +
              CountToText(_("No files"), _("1 file"), _("%u files"), int(info.Count), true),
          mtInformation);
      return;
    }
    // A zip with exactly one entry becomes the source itself. The selection is emptied because the
    // name it held is that of the archive, and an empty one takes the single entry. With another
    // result the file is opened like an ordinary one.
    if (kind == 1) {
      request.Kind = krZip;
      request.Source = path;
      request.Selection.clear();
    }
  }
  QString first;
  if (!AskRunPassword(DirectoryHoldsEncrypted(request, first), first, request))
    return;
  OpenRequest(std::move(request));
}

void TMainForm::ZipOpenClick() {
  if (Busy())
    return;
  const QModelIndex current = FZip->List()->currentIndex();
  if (!current.isValid()) {
    Interaction().ShowErrorMessage(windowTitle(), _("No file selected!"));
    return;
  }
  const TRestoreItem item = FZip->Items()->Item(current.row());
  TKlRestoreRequest request = MakeRequest();
  // Replaces the ticked files: opening concerns the current row, ticked or not.
  request.Selection = {item.Dest};
  if (item.Encrypted && !AskRunPassword(true, item.Dest, request))
    return;
  // A password given here is kept for the list, so opening the next file does not ask again.
  if (item.Encrypted)
    FCryptPwd = request.Password;
  OpenRequest(std::move(request));
}

// Restores a single file into the temporary folder and lets OpenFinished open it. The panel's
// choices are overridden: earlier copies there are replaced without asking, and the archive
// attribute of the source is left alone because this is no real restore.
void TMainForm::OpenRequest(TKlRestoreRequest request) {
  request.Dest = FTempDir;
  request.Overwrite = owAll;
  request.OverwriteReadOnly = true;
  request.ResetArchive = false;
  FRunner = std::make_shared<TKlRestoreRunner>(request);
  request.Password.fill('\0');
  SetRestoring(true);
  auto runner = FRunner;
  // With just one file in the request, Skip would mean the same as Cancel and is left out.
  runner->OnPasswordAgain = [title = windowTitle(), r = runner.get()](const QString &name,
                                                                      QByteArray &password) {
    return AskPasswordAgain(title, *r, name, false, password);
  };
  QPointer<TMainForm> self(this);
  FWorker = std::thread([runner, self] {
    const TKlRestoreResult result = runner->Execute();
    QMetaObject::invokeMethod(qApp, [self, result] {
      if (self)
        self->OpenFinished(result);
    });
  });
}

void TMainForm::OpenFinished(const TKlRestoreResult &result) {
  JoinWorker();
  FRunner.reset();
  SetRestoring(false);
  // The user cancelled and needs no message about it.
  if (result.ExitCode == TExitCode::Aborted)
    return;
  // Error lines say more than the general status, so they are preferred when there are some.
  if (result.RestoredFiles.isEmpty()) {
    Interaction().ShowErrorMessage(
        windowTitle(), result.ErrorLines.isEmpty() ? result.Status : result.ErrorLines.join(u'\n'));
    return;
  }
  const QString file = JoinPath(FTempDir, result.RestoredFiles.first());
  QString reason;
  // Checked before the file is handed to the system, which may run it; a refusal comes with its
  // reason.
  if (!SafeToOpen(file, reason)) {
    Interaction().ShowErrorMessage(windowTitle(), reason);
    return;
  }
  // OpenFile, when set, replaces the system's own way of opening. A false result from either one
  // is reported as a missing association.
  if (!(OpenFile ? OpenFile(file) : QDesktopServices::openUrl(QUrl::fromLocalFile(file))))
    Interaction().ShowErrorMessage(windowTitle(), _("File name association not found or invalid!"));
}

void TMainForm::OptionsClick() {
  // The question says what holds now; "No" takes the association back, so
  // Enter (Cancel) changes nothing.
  const QString now = FileAssociationsSet() ? _("KlRestore opens these files now.")
                                            : _("KlRestore does not open these files now.");
  const int answer = Interaction().YesNoCancelDialog(
      _("Associate this program with the gz, gze and enc file extensions\r\nto open packed and "
        "encrypted files created by Kelbrin Backup by double-click?") +
          QStringLiteral("\r\n\r\n") + now,
      3);
  // Closing the box counts like Cancel; the associations change on a clear Yes or No.
  if (answer != mrYes && answer != mrNo)
    return;
  QString error;
  const bool ok = answer == mrYes
                      ? SetFileAssociations(QCoreApplication::applicationFilePath(), error)
                      : RemoveFileAssociations(error);
  if (!ok)
    Interaction().ShowErrorMessage(windowTitle(), error);
}

void TMainForm::LogClick() {
  // The log is first created at the end of a restore, so it can be missing before that.
  if (!QFileInfo::exists(FLogName)) {
    Interaction().MessageDialogAt(FPanel->LogBtn()->mapToGlobal(QPoint()),
                                  _("Log file not found: ") + FLogName, mtError);
    return;
  }
  // The text viewer, with the runs as sections and the error lines to jump to.
  TShowTextRequest request = LogViewRequest(windowTitle(), FLogName, QStringLiteral("KlRestore"));
  request.Buttons = {sbOpen, sbPrint, sbSearch, sbSection, sbError, sbCodepage};
  Interaction().ShowTextFile(request);
}

void TMainForm::closeEvent(QCloseEvent *event) {
  // A listing ends first (its status window's Cancel ends it at once).
  if (FListing) {
    event->ignore();
    return;
  }
  // Asks the run to stop before the join below, which blocks the window until the worker has
  // ended.
  if (FRunner)
    FRunner->Cancel();
  JoinWorker();
  FRunner.reset();
  QString error;
  // Read while the controls still exist. A failure to save is reported but does not keep the
  // window open.
  if (!SaveKlRestoreSettings(FIniName, CurrentSettings(), QStringLiteral("KlRestore"),
                             ProgramContext().ProgramVersionInfo.Version, error))
    Interaction().ShowErrorMessage(windowTitle(), error);
  // Comes after the join, so no worker is still writing a file into the folder that is being
  // emptied.
  ClearKlTempDir(FTempDir);
  FCryptPwd.fill('\0');
  event->accept();
}

} // namespace kelbrin
