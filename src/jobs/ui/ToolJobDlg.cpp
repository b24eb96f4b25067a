/*
 * Builds the common parts of the tool job dialogs (buttons, groups, menus), moves a job between
 * its file and the window, and runs it. The builder methods keep references to fields of the
 * caller's job in their click handlers, so that job has to live as long as the controls. An
 * accepted edit goes into the job and then through Changed, which marks it unsaved unless a load
 * is under way. Loading and saving go through ReadModel and WriteModel, and CheckSaveJob stands
 * before whatever would drop unsaved work. RunJob runs the job in a worker thread while a local
 * event loop keeps the window alive; as long as FRunning is set, closing the dialog cancels the
 * run instead.
 */
#include "jobs/ui/ToolJobDlg.h"

#include "controls/AccountDlg.h"
#include "controls/Anzeige.h"
#include "controls/BuFtpDlg.h"
#include "controls/FormUtils.h"
#include "controls/HListBox.h"
#include "controls/ImageLoader.h"
#include "controls/KvButtons.h"
#include "controls/SaveName.h"
#include "controls/ShellDirDlg.h"
#include "controls/TextDlg.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlTaskNames.h"
#include "foundation/PathUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "foundation/RunProgress.h"
#include "foundation/Translation.h"
#include "jobs/JobFileIo.h"
#include "jobs/JobRun.h"
#include "jobs/ui/ToolRunWindow.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>

#include <atomic>
#include <thread>

namespace kelbrin {

namespace {

// Empty until SetToolJobSettingsFile is called; KeepHistory and done then leave the settings
// alone.
QString &SettingsFile() {
  static QString file;
  return file;
}

// Created at first use, so it can be set before any dialog exists. It may hold no function, which
// is why callers test it before calling.
TToolJobMailEditor &MailEditor() {
  static TToolJobMailEditor editor;
  return editor;
}

} // namespace

// The icon name must not be null, since its first character is read; an empty string gives a
// button without an icon. The button has no parent yet and gets one when a layout takes it.
TKvButton *TToolJobDialog::MakeButton(const char *name, const QString &caption, const char *icon,
                                      const QString &hint) {
  auto *b = new TKvButton(caption, *icon ? DialogIcon(QString::fromLatin1(icon)) : QIcon());
  b->setObjectName(QString::fromLatin1(name));
  b->setToolTip(hint);
  return b;
}

// The click handler keeps references to regular, mode and filter, and writes them after the filter
// dialog was accepted. Whether the settings dialogs exist is checked here for the enabled state
// and again at each click.
TKvButton *TToolJobDialog::MakeFilterButton(QLineEdit *text, bool &regular, TFilterMode &mode,
                                            QString &filter, const QString &desc,
                                            const QString &hint,
                                            std::function<std::pair<QString, QString>()> titles) {
  auto *button = MakeButton("FilterBtn", _("Filter"), "", hint);
  button->setEnabled(JobDialogLinks().Settings != nullptr);
  connect(button, &QPushButton::clicked, this,
          [this, text, &regular, &mode, &filter, desc, titles] {
            // What the line shows is the filter the job runs with.
            const QString typed = text->text().trimmed();
            // Works on a filter of its own, so a cancelled dialog leaves the job's three values as
            // they were.
            TTextFilter edited(true);
            edited.SetRegular(regular);
            // Typed text goes before the stored filter, which is the start value when the line is
            // blank. Text that cannot be set as a filter is replaced by the match-all pattern, so
            // the dialog still opens.
            if (!edited.TrySetFilter(typed.isEmpty() ? filter : typed))
              edited.SetFilter(edited.MatchAll());
            // A blank line means no filter, whatever mode was stored. Typed text with a stored
            // mode of fmOff becomes an include filter, as it would otherwise have no effect; any
            // other stored mode is kept.
            edited.SetMode(typed.isEmpty() ? fmOff : mode == fmOff ? fmInclude : mode);
            const auto [title, description] =
                titles ? titles() : std::pair<QString, QString>(_("Filter for filenames"), desc);
            TJobSettingsLink *dialogs = JobDialogLinks().Settings;
            if (!dialogs || !dialogs->EditFilter(this, title, description, edited))
              return;
            regular = edited.Regular();
            mode = edited.Mode();
            filter = edited.Filter();
            // A filter switched off shows as a blank line while its pattern stays in filter, so
            // the next click offers it again.
            text->setText(mode == fmOff ? QString() : filter);
            Changed();
          });
  return button;
}

// The label is created here and handed back through the reference; the caller fills in its first
// text. logMode and logName are kept by reference and must outlive the group.
QGroupBox *TToolJobDialog::MakeLogGroup(QLabel *&label, int &logMode, QString &logName,
                                        TAction kind, const QString &defaultLog) {
  auto *group = new QGroupBox(_("Log"));
  group->setObjectName(QStringLiteral("gbLog"));
  auto *row = new QHBoxLayout(group);
  label = new QLabel;
  label->setObjectName(QStringLiteral("lbProt"));
  auto *settings = MakeButton("btnLog", _("Settings"), "", _("Settings for log"));
  settings->setEnabled(JobDialogLinks().Settings != nullptr);
  auto *show = MakeButton("bbtShowLog", _("Show"), "doc-view", _("Show log file"));
  show->setEnabled(JobDialogLinks().Program != nullptr);
  row->addWidget(label, 1);
  row->addWidget(settings);
  row->addWidget(show);
  connect(settings, &QPushButton::clicked, this, [this, label, &logMode, &logName, kind] {
    // Copies go to the dialog and are written back after it was accepted, so cancelling changes
    // neither mode nor name.
    int mode = logMode;
    QString name = logName;
    // A job without a file has no log of its own yet: the mode only.
    TJobSettingsLink *dialogs = JobDialogLinks().Settings;
    if (!dialogs || !dialogs->EditLog(this, LoadButtonCorner(), kind, mode,
                                      FJobFile.isEmpty() ? nullptr : &name))
      return;
    logMode = mode;
    logName = name;
    label->setText(GetLogModeText(logMode));
    Changed();
  });
  // The log's path is worked out at the click, so it follows a log name or job file changed since
  // the group was built.
  connect(show, &QPushButton::clicked, this, [this, &logName, defaultLog] {
    if (TJobProgramLink *program = JobDialogLinks().Program)
      program->ShowLog(this, JobLogFile(logName, FJobFile, defaultLog));
  });
  return group;
}

// Gives one line for each selected kind: with both ssDirs and ssFiles the directory line comes
// first and the file line after a line break. The empty text stands for an empty selection.
QString TToolJobDialog::SecCopyText(const TSecSettings &settings, const QString &emptyText) {
  if (settings.Selection.IsEmpty())
    return emptyText;
  QString text;
  if (settings.Selection.Contains(ssDirs))
    text = SafeFormat(_("%s with prefix \"%s\""), {_("Directories"), settings.DirPrefix});
  if (settings.Selection.Contains(ssFiles))
    text += (text.isEmpty() ? QString() : QStringLiteral("\n")) +
            SafeFormat(_("Files with suffix \"%s\""), {settings.FileSuffix});
  return text;
}

// Fills a group the caller made and hands back the two labels without text; the caller's shown
// function writes them. It is called without a test after each accepted edit, so it must hold a
// function.
TKvButton *TToolJobDialog::FillSecCopyGroup(QGroupBox *group, QLabel *&bakLabel, QLabel *&syncLabel,
                                            int action, const QString &title, TSecSettings &bakSec,
                                            TSecSettings &syncSec, std::function<void()> shown) {
  auto *row = new QHBoxLayout(group);
  auto *texts = new QFormLayout;
  bakLabel = new QLabel;
  bakLabel->setObjectName(QStringLiteral("laBakSec"));
  syncLabel = new QLabel;
  syncLabel->setObjectName(QStringLiteral("lasyncSec"));
  texts->addRow(_("from backup:"), bakLabel);
  texts->addRow(_("from synchronization:"), syncLabel);
  row->addLayout(texts, 1);
  auto *button =
      MakeButton("btnBakCopies", _("Settings"), "",
                 _("Settings to exclude security copies created at backup and/or synchronization"));
  button->setEnabled(JobDialogLinks().Settings != nullptr);
  connect(button, &QPushButton::clicked, this,
          [this, action, title, &bakSec, &syncSec, shown = std::move(shown)] {
            // Both settings are edited as copies and taken over together, so a cancel cannot leave
            // one changed and the other not.
            TSecSettings bak = bakSec, sync = syncSec;
            TJobSettingsLink *dialogs = JobDialogLinks().Settings;
            if (!dialogs || !dialogs->EditSecCopies(this, action, title, bak, sync, FBackupTask))
              return;
            bakSec = bak;
            syncSec = sync;
            shown();
            Changed();
          });
  row->addWidget(button, 0, Qt::AlignTop);
  return button;
}

// The scheduler works on a job file, so a click first makes sure there is one: the user either
// saves the job shown or loads another.
TKvButton *TToolJobDialog::MakeScheduleButton(TAction kind, const QString &hint) {
  auto *button = MakeButton("btnSchedTask", _("Scheduled tasks"), "", hint);
  // Greyed with the reason where no scheduled task can be made, so that
  // nothing is asked or saved first.
  const auto unavailable = [] {
    TJobProgramLink *program = JobDialogLinks().Program;
    return program ? program->SchedulerUnavailable()
                   : _("Scheduled tasks are made by KelBackup's main program");
  };
  ShowSchedulerButton(button, unavailable(), hint);
  connect(button, &QPushButton::clicked, this, [this, kind, button, hint, unavailable] {
    // Asked again at the click because the scheduler's state may have changed since the button was
    // built; the button is then greyed with the reason.
    if (const QString why = unavailable(); !why.isEmpty()) {
      ShowSchedulerButton(button, why, hint);
      JobAsker().MessageDialog(why, mtError);
      return;
    }
    // Stays false when the save or load was cancelled or failed, and then nothing is scheduled.
    // LoadJob asks about unsaved changes by itself.
    bool ready = false;
    if (JobAsker().ConfirmDialog(_("Use current settings?")))
      ready = FJobFile.isEmpty() ? SaveJobAs() : SaveJobFile(FJobFile);
    else
      ready = LoadJob();
    TJobProgramLink *program = JobDialogLinks().Program;
    if (ready && !FJobFile.isEmpty() && program)
      program->ScheduleJob(this, kind, FJobFile);
  });
  return button;
}

TKvButton *TToolJobDialog::MakeInfoButton() {
  auto *button = MakeButton("bbtInfo", QString(), "info-blue", _("Version info"));
  button->setEnabled(JobDialogLinks().Program != nullptr);
  connect(button, &QPushButton::clicked, this, [this] {
    if (TJobProgramLink *program = JobDialogLinks().Program)
      program->ShowVersionInfo(this);
  });
  return button;
}

// Keeps the address of driveId for ShowDriveId, so the string must live as long as the dialog.
// With markChanged false an edit leaves the job's saved state untouched.
TKvButton *TToolJobDialog::MakeDriveIdButton(QString &driveId, bool markChanged) {
  auto *button = MakeButton("bbtDriveId", _("Settings"), "", _("Change volume folder"));
  FDriveIdBtn = button;
  FDriveId = &driveId;
  connect(button, &QPushButton::clicked, this, [this, button, &driveId, markChanged] {
    QString text = driveId;
    // The question mark holds the place of the volume letter, so the text is given one before and
    // after editing: "Drive" becomes "Drive?", and a text the user emptied becomes "?".
    if (!text.contains(u'?'))
      text += u'?';
    // Upper right corner of the button in screen coordinates, so the input opens beside it.
    const QPoint corner = button->mapToGlobal(QPoint(button->width(), 0));
    if (!ShowTextEingabe(corner, _("Volume folder"),
                         _("Folder name of a volume in a backup made on another system (? "
                           "stands for the volume's letter there)"),
                         text))
      return;
    text = text.trimmed();
    if (!text.contains(u'?'))
      text += u'?';
    driveId = text;
    ShowDriveId();
    if (markChanged)
      Changed();
  });
  return button;
}

QHBoxLayout *TToolJobDialog::MakeSourceRow(QStackedWidget *pages, QComboBox *folder, TJobTail &job,
                                           const QString &title, QPushButton *select) {
  // A stacked widget would share out the group's spare height to itself.
  pages->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto *row = new QHBoxLayout;
  row->addWidget(pages, 1);
  row->addWidget(MakeToolsButton(folder, job, title));
  row->addWidget(select);
  return row;
}

// MakeDriveIdButton sets the button and the string's address together, so testing the button also
// covers the pointer. An empty name leaves the tool tip as it is.
void TToolJobDialog::ShowDriveId() {
  if (FDriveIdBtn && !FDriveId->isEmpty())
    FDriveIdBtn->setToolTip(SafeFormat(_("Volume folder = %s"), {*FDriveId}));
}

// Both menu actions read the folder box when they are triggered, so they apply to the path shown
// then. The menu is a child of the button and is deleted with it.
TKvButton *TToolJobDialog::MakeToolsButton(QComboBox *folder, TJobTail &job, const QString &title) {
  auto *button =
      MakeButton("btnTools", QString(), "b-down", _("Replace the mount point by the volume label"));
  auto *menu = new QMenu(button);
  menu->setObjectName(QStringLiteral("pmDest"));
  QAction *user = menu->addAction(_("Connect to network resource using different credentials"));
  user->setObjectName(QStringLiteral("pmiUser"));
  QAction *volume = menu->addAction(_("Use the volume label instead of the mount point"));
  volume->setObjectName(QStringLiteral("pmiVolName"));
  menu->addSeparator();
  menu->addAction(_("Cancel"));
  connect(button, &QPushButton::clicked, this,
          [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
  connect(user, &QAction::triggered, this, [this, folder, &job, title] {
    QString name = job.UserName;
    QString password = QString::fromUtf8(job.UserPassword);
    const bool ok = ShowAccountDialog(
        title, _("User account for connection to") + u'\n' + folder->currentText(), name, password,
        false, false, 0);
    if (ok) {
      job.UserName = name;
      // The old password is wiped before the new one takes its place; toUtf8 makes bytes of its
      // own, so the fill below does not reach the job's password.
      WipeSecret(job.UserPassword);
      job.UserPassword = password.toUtf8();
      Changed();
    }
    // Done after OK and after cancel alike, so the plain text does not stay in this variable.
    password.fill(u'\0');
  });
  connect(volume, &QAction::triggered, this, [this, folder] {
    const QString path = MakeVolumePath(folder->currentText().trimmed(), Interaction());
    // No label path could be made: the box keeps its text and the job does not count as changed.
    if (path.isEmpty())
      return;
    folder->setEditText(path);
    Changed();
  });
  return button;
}

// Edits a copy, so params changes on OK alone. Without the program's settings dialogs it falls
// back on the plain FTP dialog.
bool TToolJobDialog::EditFtp(TFtpParams &params) {
  TFtpParams edited = params;
  TJobSettingsLink *dialogs = JobDialogLinks().Settings;
  const bool ok = dialogs ? dialogs->EditFtp(this, edited) : ShowFtpDialog(edited, false, 0, this);
  if (ok)
    params = edited;
  WipeSecret(edited.Password);
  return ok;
}

void TToolJobDialog::EditFtpSource(TFtpParams &params, QLineEdit *url) {
  if (!EditFtp(params))
    return;
  url->setText(GetFtpUrl(params));
  Changed();
}

// True lets the change to an FTP source stand. While a job is loading or the window is hidden the
// change comes from code, not from the user, so no dialog may open; otherwise a cancelled FTP
// dialog gives false.
bool TToolJobDialog::ConfirmFtpSource(TFtpParams &params) {
  if (FLoading || !isVisible())
    return true;
  return EditFtp(params);
}

// Turns the text of a folder box into a start folder for the directory dialog, and notes label and
// root of the volume so that LabelForm can turn the choice back into a label path. A volume that
// is not available starts the dialog in the home folder, without a label.
TToolJobDialog::TPickStart TToolJobDialog::PickStart(const QString &text) {
  TPickStart start;
  QString path = text.trimmed();
  const int kind = ResolveVolumePath(path, start.Label, true, Interaction());
  if (kind == vpNotAvailable) {
    start.Label.clear();
    start.Folder = QDir::homePath();
    return start;
  }
  if (kind == vpResolved) {
    QString label;
    // Root first holds the bare label form, ":Data:" for the label "Data", and the call below
    // replaces it with the place where that volume is now. If that fails the label is dropped, and
    // the chosen path stays a plain one.
    start.Root = u':' + start.Label + u':';
    if (ResolveVolumePath(start.Root, label, false, Nobody()) != vpResolved)
      start.Label.clear();
  }
  start.Folder = FindExistingDir(path, QDir::homePath());
  return start;
}

// A folder chosen outside the volume the dialog started on must not get that volume's label, so it
// is returned unchanged.
QString TToolJobDialog::LabelForm(const QString &chosen, const TPickStart &start) {
  if (start.Label.isEmpty() || !IsSubPath(start.Root, chosen))
    return chosen;
  return SetVolumeLabelPath(chosen, start.Label);
}

// Returns an empty string when the user cancels; callers must tell that from a path.
QString TToolJobDialog::PickSourceFolder(const QString &title, const QString &text) {
  const TPickStart start = PickStart(text);
  QString dir = start.Folder;
  if (!SelectShellDirectory(title, true, false, QDir::homePath(), dir))
    return QString();
  return LabelForm(dir, start);
}

// The chosen folder also goes into the box's history; a cancelled choice leaves both text and
// history alone.
void TToolJobDialog::PickDestFolder(THistoryCombo *box) {
  QString dir = box->currentText();
  if (SelectShellDirectory(_("Select directory to which to restore files"), true, false, QString(),
                           dir)) {
    box->setEditText(dir);
    box->AddItem(dir);
  }
}

// The old password is wiped and replaced after a new one was accepted, so a cancelled input keeps
// it. The minimum length comes from the program settings.
bool TToolJobDialog::EditFixedPassword(QByteArray &password) {
  QByteArray entered;
  if (!JobAsker().InputNewPassword(_("Use fixed password"), entered,
                                   ProgramContext().ProgSettings.OtherSettings.MinPwdLength))
    return false;
  WipeSecret(password);
  password = entered;
  WipeSecret(entered);
  return true;
}

// Anchor for the log settings dialog. Before MakeJobButtons has made the Load button, the window's
// own corner serves.
QPoint TToolJobDialog::LoadButtonCorner() const {
  return FLoadBtn ? FLoadBtn->mapToGlobal(QPoint(0, 0)) : mapToGlobal(QPoint(0, 0));
}

// Has to come before a dialog is built if its histories are to be filled, as KeepHistory reads the
// name once, when it is called.
void SetToolJobSettingsFile(const QString &fileName) {
  SettingsFile() = fileName;
}

const QString &ToolJobSettingsFile() {
  return SettingsFile();
}

// Has to come before a dialog is built: MakeMailGroup looks once at whether there is an editor
// when it enables the Edit button.
void SetToolJobMailEditor(TToolJobMailEditor editor) {
  MailEditor() = std::move(editor);
}

// Keeps the address of the job, which the switch, EditMail and ShowMailState then work on
// directly; it must outlive the dialog's use of the group.
QGroupBox *TToolJobDialog::MakeMailGroup(TJobTail &job, const QString &kind,
                                         const QString &editHint) {
  FMailJob = &job;
  FMailKind = kind;
  auto *group = new QGroupBox(_("Mail settings"));
  group->setObjectName(QStringLiteral("gbMail"));
  group->setToolTip(_("Send mail after action"));
  auto *row = new QHBoxLayout(group);
  FMailCheck = new QCheckBox(_("Send mail"));
  FMailCheck->setObjectName(QStringLiteral("cbMail"));
  auto *edit = new TKvButton(_("Edit"), QIcon());
  edit->setObjectName(QStringLiteral("MailBtn"));
  edit->setToolTip(editHint);
  edit->setEnabled(bool(MailEditor()));
  row->addWidget(FMailCheck);
  row->addStretch();
  row->addWidget(edit);
  // Tied to clicked, which setChecked does not send, so ShowMailState can set the box without
  // running this handler or marking the job changed.
  connect(FMailCheck, &QCheckBox::clicked, this, [this](bool on) {
    if (!on) {
      FMailJob->SendMail = mmNone;
    } else if (FMailJob->SendMail == mmNone) {
      // Set before EditMail, which hands the current mode to the editor as its start value.
      // Switching off has dropped an earlier mode, so switching on starts from mmAlways again.
      FMailJob->SendMail = mmAlways;
      // A report needs a server and recipients: without them (and without
      // a dialog to give them) the switch stays off.
      if (!EditMail() || FMailJob->Mail.SMTP.isEmpty() || FMailJob->Mail.Recipients.isEmpty())
        FMailJob->SendMail = mmNone;
    }
    // The click has already ticked the box; this brings it back in line when the mode fell back to
    // mmNone.
    ShowMailState();
    Changed();
  });
  connect(edit, &QPushButton::clicked, this, [this] {
    if (EditMail()) {
      ShowMailState();
      Changed();
    }
  });
  return group;
}

// True means the mail settings can be used: accepted in the editor or, where there is none, a
// server already stored. Mode and data are edited as copies, so a cancel changes neither.
bool TToolJobDialog::EditMail() {
  if (!MailEditor())
    return !FMailJob->Mail.SMTP.isEmpty();
  const QString name = FJobFile.isEmpty()
                           ? QString()
                           : QStringLiteral(": ") + QFileInfo(FJobFile).completeBaseName();
  int mode = FMailJob->SendMail;
  TMailData mail = FMailJob->Mail;
  if (!MailEditor()(this, FMailKind + name, mail, mode))
    return false;
  FMailJob->Mail = mail;
  FMailJob->SendMail = mode;
  return true;
}

// May be called by a dialog that has no mail group; the test for the box also covers the job
// pointer, as MakeMailGroup sets both.
void TToolJobDialog::ShowMailState() {
  if (FMailCheck)
    FMailCheck->setChecked(FMailJob->SendMail != mmNone);
}

void TToolJobDialog::KeepHistory(THistoryCombo *combo, const QString &section) {
  if (SettingsFile().isEmpty())
    return;
  combo->SetEraseSection(true);
  // The text is put back after loading, so the folder of the job shown does not give way to an
  // entry of the history.
  const QString text = combo->currentText();
  combo->LoadFromIni(SettingsFile(), section);
  combo->setEditText(text);
}

// The file filter is put together from the name and the extension: "Jobs" and "abc" give "Jobs
// (*.abc);;", followed by the entry for all files. The extension is therefore passed without its
// dot.
TToolJobDialog::TToolJobDialog(QWidget *parent, const QString &title, const QString &ext,
                               const QString &filterName, const QString &loadTitle,
                               const QString &saveTitle, const QString &newJobQuestion)
    : TKlDialog(parent), FTitle(title), FExt(ext),
      FFilter(filterName + QStringLiteral(" (*.") + ext + QStringLiteral(");;") + _("all") +
              QStringLiteral(" (*)")),
      FLoadTitle(loadTitle), FSaveTitle(saveTitle), FNewQuestion(newJobQuestion) {
  setWindowTitle(title);
}

// The Save button follows the status and is enabled for esChanged alone. It is null until
// MakeJobButtons has run.
void TToolJobDialog::SetEditStatus(TEditStatus status) {
  FEditStatus = status;
  if (SaveBtn)
    SaveBtn->setEnabled(status == esChanged);
}

// Meant for every edit by the user. Controls filled by a load send the same signals, and FLoading
// keeps those from marking the job changed.
void TToolJobDialog::Changed() {
  if (!FLoading)
    SetEditStatus(esChanged);
}

// The file name, title and saved state are taken over after a successful read, so after a failure
// Save still goes to the former file.
bool TToolJobDialog::LoadJobFile(const QString &fileName) {
  QString error;
  FLoading = true;
  const bool ok = ReadModel(fileName, error);
  FLoading = false;
  if (!ok) {
    JobAsker().ShowErrorMessage(windowTitle(), error);
    return false;
  }
  FJobFile = fileName;
  setWindowTitle(FTitle + QStringLiteral(" [") + QFileInfo(fileName).completeBaseName() + u']');
  SetEditStatus(esSaved);
  return true;
}

// The job takes the new name once the file is written; after a failure it keeps the old one and
// still counts as changed.
bool TToolJobDialog::SaveJobFile(const QString &fileName) {
  QString error;
  if (!WriteModel(fileName, error)) {
    JobAsker().ShowErrorMessage(windowTitle(), error);
    return false;
  }
  FJobFile = fileName;
  setWindowTitle(FTitle + QStringLiteral(" [") + QFileInfo(fileName).completeBaseName() + u']');
  SetEditStatus(esSaved);
  return true;
}

// Takes the first name it finds: the job's own file, the backup task's name, the last part of the
// job's folder, and then a word for the kind of job.
QString TToolJobDialog::ProposedJobFile() const {
  if (!FJobFile.isEmpty())
    return FJobFile;
  QString base = QFileInfo(FBackupTask).completeBaseName();
  // cleanPath drops a closing slash, without which "/data/docs/" would give an empty name instead
  // of "docs". A root folder has no last part and goes on to the default word.
  if (base.isEmpty())
    base = QFileInfo(QDir::cleanPath(JobFolder().trimmed())).fileName();
  if (base.isEmpty())
    base = FExt == QLatin1String(RestoreJobExt)  ? _("Restore")
           : FExt == QLatin1String(VerifyJobExt) ? _("Verify")
                                                 : _("Clean-up");
  const QString folder = ProgramContext().TaskFolder;
  return QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(base + u'.' + FExt);
}

// False for a cancelled choice as well as for a failed write; the failure has been reported by
// then.
bool TToolJobDialog::SaveJobAs() {
  const QString file =
      AskSaveFileName(this, FSaveTitle, ProposedJobFile(), FFilter, FExt, Interaction());
  return !file.isEmpty() && SaveJobFile(file);
}

// Unsaved work is settled first, and a 2 from CheckSaveJob stops the load. A 1 does not: the user
// chose to drop the new job.
bool TToolJobDialog::LoadJob() {
  if (CheckSaveJob() == 2)
    return false;
  const QString file = QFileDialog::getOpenFileName(
      this, FLoadTitle, FJobFile.isEmpty() ? ProgramContext().TaskFolder : FJobFile, FFilter);
  return !file.isEmpty() && LoadJobFile(file);
}

// Returns 0 when the caller may go on with nothing left unsaved to ask about, 1 when a job is
// dropped unsaved, and 2 when the caller must stop.
int TToolJobDialog::CheckSaveJob() {
  if (FEditStatus != esChanged)
    return 0;
  // Nobody to ask (no window system): nothing is saved, as before a "No".
  if (!JobAsker().CanAsk())
    return 1;
  const QString question = FJobFile.isEmpty() ? FNewQuestion
                                              : SafeFormat(_("Save changed task to \"%s\"?"),
                                                           {QFileInfo(FJobFile).fileName()});
  // "Yes" is the default: Enter keeps the work.
  const int answer = JobAsker().YesNoCancelDialog(question, 0);
  // A save that fails, or a file choice the user cancels, counts as cancel, so the work is not
  // lost after a "Yes".
  if (answer == mrYes)
    return (FJobFile.isEmpty() ? SaveJobAs() : SaveJobFile(FJobFile)) ? 0 : 2;
  if (answer == mrNo) {
    // A new job stays marked as changed and is asked about again if the window stays open. For a
    // job with a file the changes count as settled, and Save is greyed.
    if (FJobFile.isEmpty())
      return 1;
    SetEditStatus(esSaved);
    return 0;
  }
  return 2;
}

// ShowAgeMode picks the pages by number: 0 is empty, 1 holds count and unit, 2 the date. It also
// computes the index of the unit, so the order of pages and units must stay as it is.
QStackedWidget *TToolJobDialog::MakeAgePages(QSpinBox *&count, QComboBox *&units,
                                             QDateEdit *&date) {
  auto *pages = new QStackedWidget;
  pages->setObjectName(QStringLiteral("AgePages"));
  pages->addWidget(new QWidget);
  auto *period = new QWidget;
  auto *row = new QHBoxLayout(period);
  row->setContentsMargins(0, 0, 0, 0);
  count = new QSpinBox;
  count->setObjectName(QStringLiteral("reCount"));
  count->setRange(1, 999);
  units = new QComboBox;
  units->setObjectName(QStringLiteral("cbTimeUnits"));
  units->addItems({_("days"), _("weeks"), _("months"), _("years")});
  row->addWidget(count);
  row->addWidget(units);
  row->addStretch();
  pages->addWidget(period);
  date = new QDateEdit;
  date->setObjectName(QStringLiteral("dpDate"));
  date->setCalendarPopup(true);
  date->setToolTip(_("Select date"));
  date->setDateRange(QDate(1980, 1, 1), QDate::currentDate().addDays(365));
  pages->addWidget(date);
  return pages;
}

// Modes 1, 2 and 11 use the date page, 3 to 10 the period page. Any other value selects "all" and
// returns 0, so the caller gets a mode that matches what is shown.
int TToolJobDialog::ShowAgeMode(int mode, const TAgeRadios &radios, QSpinBox *count,
                                QComboBox *units, QStackedWidget *pages) {
  QRadioButton *button = radios.All;
  int page = 0;
  int shown = mode;
  if (mode == 1 || mode == 2 || mode == 11) {
    button = mode == 1 ? radios.Before : mode == 2 ? radios.Since : radios.Date;
    page = 2;
  } else if (mode >= 3 && mode <= 10) {
    // Modes 3 to 10 come in pairs for each unit, odd for older and even for newer. Mode 6 is
    // newer, and (6 - 3) / 2 = 1 selects weeks; modes 9 and 10 both give 3, years.
    button = (mode & 1) ? radios.Older : radios.Newer;
    page = 1;
    units->setCurrentIndex((mode - 3) / 2);
    count->setToolTip(_("Enter number of ") + units->currentText());
  } else {
    shown = 0;
  }
  button->setChecked(true);
  pages->setCurrentIndex(page);
  return shown;
}

// Also sets FLoadBtn and SaveBtn, which LoadButtonCorner and SetEditStatus use. The start button
// is made by the caller and is set apart at the right end.
QHBoxLayout *TToolJobDialog::MakeJobButtons(QPushButton *start, const QString &saveAsHint) {
  auto *btnBack = MakeButton("btnBack", _("Close"), "close", QString());
  auto *LoadBtn = MakeButton("LoadBtn", _("Load"), "doc-open", FLoadTitle);
  FLoadBtn = LoadBtn;
  SaveBtn = MakeButton("SaveBtn", _("Save"), "doc-save", FSaveTitle);
  auto *SaveAsBtn = MakeButton("SaveAsBtn", _("Save as"), "doc-save", saveAsHint);
  auto *row = new QHBoxLayout;
  for (QPushButton *b : std::initializer_list<QPushButton *>{btnBack, LoadBtn, SaveBtn, SaveAsBtn})
    row->addWidget(b);
  row->addStretch();
  row->addWidget(start);
  // Goes through close and so through closeEvent and reject, where unsaved changes are asked
  // about.
  connect(btnBack, &QPushButton::clicked, this, &QDialog::close);
  connect(LoadBtn, &QPushButton::clicked, this, [this] { LoadJob(); });
  connect(SaveBtn, &QPushButton::clicked, this,
          [this] { FJobFile.isEmpty() ? SaveJobAs() : SaveJobFile(FJobFile); });
  connect(SaveAsBtn, &QPushButton::clicked, this, [this] { SaveJobAs(); });
  return row;
}

// Returns after the run has ended, though the window goes on handling events meanwhile. Must be
// called in the window thread, as it creates widgets and runs an event loop.
TExitCode TToolJobDialog::RunJob(TJobRun &run) {
  // A window of this dialog: a modal dialog does not block it.
  TZeigFortschritt window(this);
  PrepareProgressWindow(window);
  // The tray tip follows the run; its reports wait in the window thread's
  // queue before the end of the run, so the tip is cleared after the last.
  TToolRunWindow::TTip tip;
  if (JobDialogLinks().Program)
    tip = [](const QString &action, const QString &name, int percent) {
      if (TJobProgramLink *program = JobDialogLinks().Program)
        program->ShowJobProgress(action, name, percent);
    };
  TToolRunWindow view(this, window, std::move(tip));
  run.SetInteraction(iaPrompt);
  run.SetAsker(JobAsker());
  // An action after the run is offered just where the program link exists, since that is what
  // performs it below.
  if (JobDialogLinks().Program)
    run.OfferEndAction(0);
  // Set before the event loop starts: from here on reject and closeEvent cancel the run and keep
  // the dialog open, which the references held by the worker depend on.
  FRunning = &run;
  FProgressWindow = &window;
  // The dialog's controls rest while the job runs; the progress window
  // (its child) stays usable.
  QList<QWidget *> rested;
  for (QWidget *w : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
    if (w != &window && w->isEnabled()) {
      // Just the controls enabled now are noted, so those the mode rules had greyed stay greyed
      // after the run.
      w->setEnabled(false);
      rested.append(w);
    }
  // The program's runner runs it (what ends the program ends the run too);
  // the progress window's requests reach the run through the view.
  TToolRunner &runner = JobDialogLinks().Runner ? *JobDialogLinks().Runner : PlainToolRunner();
  // Once the program ends (its quit, a termination signal, the end of the
  // session) the run is cancelled and its end box closes by itself: nobody
  // is to answer it, and the program's quit waits for this window. The end
  // may come before the end box or while it waits; a user's own cancel
  // leaves it waiting for "Done".
  const auto closeIfEnding = [&window, &runner] {
    // Both must hold: a run still working has no end box to close, and without a program end the
    // box waits for the user. Either event may come first, so the check is tied to both.
    if (window.InEndState() && runner.Ending())
      window.CloseStatus();
  };
  connect(&window, &TZeigFortschritt::endBoxShown, &window, closeIfEnding, Qt::QueuedConnection);
  const TEndingWatch ending(runner, [&window, closeIfEnding] {
    // Queued, so the check runs in the window's thread whichever thread reports the end of the
    // program.
    QMetaObject::invokeMethod(&window, closeIfEnding, Qt::QueuedConnection);
  });
  QEventLoop loop;
  TExitCode code = TExitCode::Ok;
  std::atomic<bool> ended{false};
  std::thread worker([&] {
    code = runner.RunTool(run, view);
    // Must be set before the quit is posted. That event also wakes the waiting loop below, which
    // would go back to sleep with nothing left to wake it if it still saw false.
    ended = true;
    // Queued to the loop object, so a run that ends before exec has started is not missed: the
    // quit is delivered once the loop handles events.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  // A quit that ends every event loop at once: the run, cancelled by then,
  // still needs this thread until it has ended.
  while (!ended)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // The join also makes the worker's write to code visible here, so the exit code must not be read
  // earlier.
  worker.join();
  if (TJobProgramLink *program = JobDialogLinks().Program)
    program->ShowJobProgress(QString(), QString(), -1);
  for (QWidget *w : rested)
    w->setEnabled(true);
  // Cleared before the end action, so that a close it brings about is not taken for a cancel of a
  // run already over.
  FRunning = nullptr;
  FProgressWindow = nullptr;
  // What the user chose to follow the run (shut down, standby, ...).
  TJobProgramLink *program = JobDialogLinks().Program;
  // brOK and brError ask for nothing further; any other end result is passed on as the action to
  // perform, together with the exit code.
  if (const TBuResult end = run.EndResult(); end != brOK && end != brError && program)
    program->PerformEndAction(end, ExitValue(code));
  return code;
}

QString TToolJobDialog::StatusText(const TJobRun &run) {
  return _("Status: ") + run.Status();
}

void TToolJobDialog::SetLabel(QLabel *label, const QString &text) {
  label->setText(text);
}

// During a run this asks for the cancel and returns at once; the dialog stays, as RunJob is still
// using it.
void TToolJobDialog::reject() {
  if (FRunning) {
    FRunning->Cancel();
    return;
  }
  // Escape asks as closing does (closing comes here too): a new or changed
  // job is not dropped without the question.
  if (CheckSaveJob() == 2)
    return;
  TKlDialog::reject();
}

// The window settings are written when the dialog closes without a job file; a job loaded from or
// saved to a file leaves them as they are.
void TToolJobDialog::done(int result) {
  if (!FRunning && !SettingsFile().isEmpty() && FJobFile.isEmpty())
    SaveWindowSettings();
  TKlDialog::done(result);
}

void TToolJobDialog::SettingsWritten(bool ok, const QString &error) {
  if (!ok)
    JobAsker().ShowErrorMessage(windowTitle(), error);
}

void TToolJobDialog::closeEvent(QCloseEvent *event) {
  // The event is ignored so that the window outlives the run; the user can close it once the run
  // has ended.
  if (FRunning) {
    FRunning->Cancel();
    event->ignore();
    return;
  }
  // Asks through reject(); a window still shown after it stays open.
  TKlDialog::closeEvent(event);
}

// Reports a missing file itself, so a caller can just stop on false. A folder of that name counts
// as not found too.
bool JobFileFound(const QString &jobFile) {
  if (QFileInfo(jobFile).isFile())
    return true;
  JobAsker().MessageDialog(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {jobFile}), mtError);
  return false;
}

} // namespace kelbrin
