/*
 * Builds and runs the options page of the task editor, editing the task settings held by the model
 * in two ways. The controls in the upper groups write to the model as soon as the user changes
 * them. The smaller option pages hold their edits in their controls until ApplyChanges stores the
 * page shown. Each of those pages is a pair of callbacks, Show to fill it from the model and Store
 * to check and write it back, kept in FSubs at the same index as its widget in FPages. FFilling
 * marks the times when code fills the controls, so that handlers which test it don't take the
 * filling for user input. Changes to the model end in Touch, which marks it changed and tells the
 * listeners.
 */
#include "editor/ui/OptionsPage.h"

#include "editor/ui/DialogParts.h"

#include "controls/BuMailDlg.h"
#include "controls/HelpKey.h"
#include "editor/SettingsRules.h"
#include "editor/ui/AddProgramsDlg.h"
#include "editor/ui/LogDlg.h"
#include "editor/ui/SuffixDlg.h"
#include "editor/ui/SyncSuffixDlg.h"
#include "editor/ui/TaskWindowDialogs.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// Copy priorities in the order of the radio buttons: normal, very low, low,
// high, very high.
constexpr int Priorities[5] = {3, 1, 2, 4, 5};

} // namespace

// The dialogs for asking the user start as the shared set from Own(); SetDialogs can put another
// in its place later. The model is used by reference and has to outlive the page.
TOptionsPage::TOptionsPage(TTaskEditModel &model, QWidget *parent)
    : QWidget(parent), FModel(model), FDialogs(&TTaskPageDialogs::Own()) {
  SetHelpTopic(this, QStringLiteral("kl-options.html"));
  setObjectName(QStringLiteral("tsOptions"));
  auto *top = new QVBoxLayout(ScrollingBody(this));
  auto *row = new QHBoxLayout;
  top->addLayout(row);
  row->addWidget(MakeSyncGroup());
  row->addWidget(MakeKeepGroup());
  top->addWidget(MakeProgramsGroup());
  top->addWidget(MakeMiscGroup(), 1);
  // MakeMiscGroup has to run first: the sub-pages are created as children of FPages, and their
  // edit signals end in SubPageEdited, which uses FApply.
  MakeSubPages();
  ConnectSync();
  ConnectPrograms();
  // ShowOptionPage sets the current row itself, which sends this signal again. The FFilling test
  // keeps that from calling ShowOptionPage a second time.
  connect(FList, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!FFilling)
      ShowOptionPage(row);
  });
  // ApplyChanges returns the problem as text and shows nothing, so this handler brings up the
  // message. Other callers have to deal with the returned text themselves.
  connect(FApply, &QAbstractButton::clicked, this, [this] {
    const QString problem = ApplyChanges();
    if (!problem.isEmpty())
      QMessageBox::warning(this, _("Data backup"), problem);
  });
}

// "Synchronize backup directory": its mode, before or after the backup,
// the Trash.
QGroupBox *TOptionsPage::MakeSyncGroup() {
  auto *sync = Named(new QGroupBox(_("Synchronize backup directory"), this), "gbSync");
  auto *sl = new QVBoxLayout(sync);
  FSync = Named(new QComboBox(sync), "cbSync");
  // The index in this box is cast to TSyncMode in SetSyncMode and set from it in ShowTop, so the
  // texts must stand in the order of the enum values.
  FSync->addItems(SyncModeTexts());
  sl->addWidget(FSync);
  auto *when = new QHBoxLayout;
  FSyncBefore = Named(new QRadioButton(_("Before backup"), sync), "rbSyncBefore");
  FSyncAfter = Named(new QRadioButton(_("After backup"), sync), "rbSyncAfter");
  when->addWidget(FSyncBefore);
  when->addWidget(FSyncAfter);
  sl->addLayout(when);
  FRecycle = Named(new QCheckBox(_("Use Trash"), sync), "cbSyncRecycle");
  FRecycle->setToolTip(_("Files that the synchronisation removes go to the Trash of the "
                         "destination's file system instead of being deleted"));
  sl->addWidget(FRecycle);
  return sync;
}

// "Security backup of old file versions" during the backup and during the
// synchronisation, each with the settings of its names.
QGroupBox *TOptionsPage::MakeKeepGroup() {
  auto *secure = Named(new QGroupBox(_("Security backup of old file versions"), this), "gbSecure");
  auto *kl = new QVBoxLayout(secure);
  FKeepBak = Named(new QCheckBox(_("During backup"), secure), "KeepBakCB");
  FKeepSync = Named(new QCheckBox(_("During synchronization"), secure), "KeepSyncCB");
  auto *bakRow = new QHBoxLayout;
  bakRow->addWidget(FKeepBak);
  // ShowTop enables this button while the box beside it is ticked, because the names have no use
  // without kept versions.
  FBakName = Named(new QPushButton(_("Settings"), secure), "BakNameBtn");
  bakRow->addWidget(FBakName);
  bakRow->addStretch();
  kl->addLayout(bakRow);
  connect(FBakName, &QAbstractButton::clicked, this, &TOptionsPage::EditBakNames);
  auto *syncRow = new QHBoxLayout;
  syncRow->addWidget(FKeepSync);
  FSyncName = Named(new QPushButton(_("Settings"), secure), "SyncNameBtn");
  syncRow->addWidget(FSyncName);
  syncRow->addStretch();
  kl->addLayout(syncRow);
  connect(FSyncName, &QAbstractButton::clicked, this, &TOptionsPage::EditSyncNames);
  return secure;
}

// The programs before and after the backup, and the mail report.
QGroupBox *TOptionsPage::MakeProgramsGroup() {
  auto *progs = Named(new QGroupBox(_("External programs and mail"), this), "gbExternal");
  auto *pl = new QGridLayout(progs);
  FPre = Named(new QCheckBox(_("Before backup"), progs), "cbPreC");
  FPreCmd = Named(new QLineEdit(progs), "edPreCmd");
  FPost = Named(new QCheckBox(_("After backup"), progs), "cbPostC");
  FPostCmd = Named(new QLineEdit(progs), "edPostCmd");
  FMail = Named(new QCheckBox(_("Send mail after backup"), progs), "cbMail");
  for (QLineEdit *e : {FPreCmd, FPostCmd})
    e->setPlaceholderText(_("Program and arguments"));
  pl->addWidget(FPre, 0, 0);
  pl->addWidget(FPreCmd, 0, 1);
  pl->addWidget(FPost, 1, 0);
  pl->addWidget(FPostCmd, 1, 1);
  FMailBtn = Named(new QPushButton(_("Edit"), progs), "MailBtn");
  pl->addWidget(FMail, 2, 0);
  pl->addWidget(FMailBtn, 2, 1, Qt::AlignLeft);
  auto *extBtn = Named(new QPushButton(_("Settings"), progs), "btnExtSettings");
  extBtn->setToolTip(_("Settings for external programs"));
  // The button spans rows 0 and 1 because EditPrograms handles the programs before and after the
  // backup in one dialog.
  pl->addWidget(extBtn, 0, 2, 2, 1, Qt::AlignVCenter);
  connect(extBtn, &QAbstractButton::clicked, this, &TOptionsPage::EditPrograms);
  pl->setColumnStretch(1, 1);
  return progs;
}

// "Miscellaneous": the list of the smaller option pages beside the page
// shown, and "Apply changes".
QGroupBox *TOptionsPage::MakeMiscGroup() {
  auto *misc = Named(new QGroupBox(_("Miscellaneous"), this), "gbMisc");
  auto *ml = new QHBoxLayout(misc);
  FList = Named(new QListWidget(misc), "lbOptions");
  // The row in this list is used as the index into both FPages and FSubs. The texts must therefore
  // come in the order in which MakeSubPages adds the pages.
  FList->addItems(OptionPageTexts());
  FList->setMaximumWidth(200);
  ml->addWidget(FList);
  auto *right = new QVBoxLayout;
  FPages = Named(new QStackedWidget(misc), "pcOptions");
  right->addWidget(FPages, 1);
  FApply = Named(new QPushButton(_("Apply changes"), misc), "btnApply");
  auto *al = new QHBoxLayout;
  al->addStretch();
  al->addWidget(FApply);
  right->addLayout(al);
  ml->addLayout(right, 1);
  return misc;
}

// The synchronisation and the kept versions write into the model.
void TOptionsPage::ConnectSync() {
  // activated comes from a choice by the user and not from setCurrentIndex, so filling the box in
  // ShowTop doesn't start the questions of SetSyncMode.
  connect(FSync, &QComboBox::activated, this, &TOptionsPage::SetSyncMode);
  // One connection serves both radio buttons. They exclude each other, so choosing "After backup"
  // switches this one off and stores SyncBefore = false.
  connect(FSyncBefore, &QRadioButton::toggled, this, [this](bool on) {
    if (FFilling)
      return;
    FModel.Task.Settings.SyncBefore = on;
    Touch();
  });
  // Each box is paired with a pointer to the member it sets, so that one handler body serves the
  // three of them.
  const std::pair<QCheckBox *, bool TTaskSettings::*> boxes[] = {
      {FKeepBak, &TTaskSettings::KeepBak},
      {FKeepSync, &TTaskSettings::KeepSync},
      {FRecycle, &TTaskSettings::SyncRecycle}};
  for (const auto &[box, field] : boxes)
    connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
      if (FFilling)
        return;
      TTaskSettings &s = FModel.Task.Settings;
      // The new value must be in the model before SettingsState is asked, since that works out the
      // Trash setting from the settings as they now stand.
      s.*field = on;
      // Kept names on synchronisation and the Trash exclude each other.
      s.SyncRecycle = SettingsState(SettingsInputOf(s, FModel.Count())).SyncRecycle;
      Touch();
      // Ticking a box also changes what else is available, such as the "Settings" button beside it
      // and the Trash, so the upper part is filled again.
      ShowTop();
      // A kept version ticked here asks for its names at once.
      if (on && isVisible() && field == &TTaskSettings::KeepBak)
        (void)EditBakNames();
      else if (on && isVisible() && field == &TTaskSettings::KeepSync)
        (void)EditSyncNames();
    });
}

// The mail report and the programs write into the model.
void TOptionsPage::ConnectPrograms() {
  // Switching the report off changes MailMode and leaves MailData alone, so the mail settings are
  // still there when it is switched on again.
  connect(FMail, &QCheckBox::toggled, this, [this](bool on) {
    if (FFilling)
      return;
    TTaskSettings &s = FModel.Task.Settings;
    // MailMode is mmNone here when the user has just ticked the box. The mode is set before the
    // dialog opens, because EditMail passes the model's own field to it.
    if (on && s.MailMode == mmNone) {
      // A new mail report starts with its settings.
      s.MailMode = mmAlways;
      if (!EditMail()) {
        s.MailMode = mmNone;
        // Without the blocker, clearing the box would send toggled(false) and run this handler
        // again, marking the task as changed although the user cancelled.
        const QSignalBlocker block(FMail);
        FMail->setChecked(false);
      }
      // Touch isn't needed on this path: EditMail has already called it on OK, and on Cancel the
      // mode is back at mmNone.
      return;
    }
    s.MailMode = on ? s.MailMode : mmNone;
    Touch();
  });
  // With the box clear, ticking it is enough, because the toggled handler above opens the dialog.
  // Calling EditMail here as well would show it twice.
  connect(FMailBtn, &QAbstractButton::clicked, this, [this] {
    if (!FMail->isChecked())
      FMail->setChecked(true);
    else
      (void)EditMail();
  });
  const std::pair<QCheckBox *, TExternalProg TTaskSettings::*> progBoxes[] = {
      {FPre, &TTaskSettings::BuPreCmd}, {FPost, &TTaskSettings::BuPostCmd}};
  for (const auto &[box, field] : progBoxes) {
    // The state of the box is not a field of its own. It is kept in the TExternalProg through
    // SetProgramEnabled and read back with ProgramEnabled in ShowTop.
    connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
      if (FFilling)
        return;
      SetProgramEnabled(FModel.Task.Settings.*field, on);
      Touch();
      // A program switched on without a command is chosen at once.
      if (on && (FModel.Task.Settings.*field).Command.isEmpty() && isVisible() && !EditPrograms()) {
        // Cancelling the dialog takes the switch back, so that no program is left enabled without
        // a command. ShowTop then clears the box under FFilling, and this handler doesn't act
        // again.
        SetProgramEnabled(FModel.Task.Settings.*field, false);
        ShowTop();
      }
    });
  }
  // These fields need no FFilling test: textEdited is sent for typing and not for setText, so
  // ShowTop can fill them without writing back.
  const std::pair<QLineEdit *, TExternalProg TTaskSettings::*> progEdits[] = {
      {FPreCmd, &TTaskSettings::BuPreCmd}, {FPostCmd, &TTaskSettings::BuPostCmd}};
  for (const auto &[edit, field] : progEdits)
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString &text) {
      (FModel.Task.Settings.*field).Command = text;
      Touch();
    });
}

// Adds the page widget and its callbacks together, which keeps the indexes of FPages and FSubs
// equal. A page must not be added to either of them in another way. Show fills the controls; Store
// returns an empty string on success, or else the problem as text for the user.
QWidget *TOptionsPage::AddSub(const char *name, TSub sub) {
  auto *page = Named(new QWidget(FPages), name);
  FPages->addWidget(page);
  FSubs.push_back(std::move(sub));
  return page;
}

// The order of the calls fixes the page numbers: the first ten calls add pages 0 to 9, and the
// last adds 10 to 14. A new page needs its text at the same place in OptionPageTexts.
void TOptionsPage::MakeSubPages() {
  MakeDescriptionPage();
  MakeSecurityPage();
  MakeLogFilePage();
  MakeLogSettingsPage();
  MakeFileNamesPage();
  MakeLinksPage();
  MakeCopyBufferPage();
  MakeCopyTimeoutPage();
  MakePriorityPage();
  MakeSpeedPage();
  MakeSwitchesPages();
}

// 0 Task description.
void TOptionsPage::MakeDescriptionPage() {
  // The callbacks keep this reference for the life of the page. The settings object must stay
  // where it is, so another task has to be assigned into it and not put in its place. The pointers
  // to controls are captured by value, because these local variables end with the function.
  TTaskSettings &s = FModel.Task.Settings;
  auto *memo = new QPlainTextEdit;
  memo->setObjectName(QStringLiteral("memoDesc"));
  QWidget *p =
      AddSub("tsDesc", {[memo, &s] { memo->setPlainText(CommaTextToList(s.TaskNote).join(u'\n')); },
                        [memo, &s, this] {
                          QStringList lines = memo->toPlainText().split(u'\n');
                          // Empty lines at the end are dropped and those in between are kept: "a",
                          // "", "b", "", "" is stored as "a", "", "b". An empty memo splits into
                          // one empty line and so becomes an empty list.
                          while (!lines.isEmpty() && lines.last().isEmpty())
                            lines.removeLast();
                          s.TaskNote = ListToCommaText(lines);
                          return QString();
                        }});
  (new QVBoxLayout(p))->addWidget(memo);
  // setPlainText sends textChanged too, so filling the memo enables "Apply changes" for a moment.
  // ShowOptionPage disables the button again after the fill.
  connect(memo, &QPlainTextEdit::textChanged, this, &TOptionsPage::SubPageEdited);
}

// 1 Task security.
void TOptionsPage::MakeSecurityPage() {
  TTaskSettings &s = FModel.Task.Settings;
  auto *pwd = new QLineEdit, *confirm = new QLineEdit;
  pwd->setObjectName(QStringLiteral("edTaskPwd"));
  confirm->setObjectName(QStringLiteral("edTaskPwdConfirm"));
  // The checks run from the cheapest to the one that asks the user: both entries equal, the text
  // acceptable, then the current password. TaskPwd is written after the last of them, so a failed
  // check leaves it as it was.
  QWidget *p = AddSub("tsSecurity", {[pwd, confirm, &s] {
                                       pwd->setText(QString::fromUtf8(s.TaskPwd));
                                       confirm->setText(pwd->text());
                                     },
                                     [pwd, confirm, &s, this]() -> QString {
                                       if (pwd->text() != confirm->text()) {
                                         pwd->setFocus();
                                         return _("Passwords do not match!");
                                       }
                                       const QString problem = StoredPasswordProblem(pwd->text());
                                       if (!problem.isEmpty())
                                         return problem;
                                       const QByteArray typed = pwd->text().toUtf8();
                                       // The current password is asked for when one is set and the
                                       // entry differs from it. Setting a first password or
                                       // applying the same one again needs no question, while
                                       // clearing an existing one does, since the empty entry
                                       // differs too.
                                       if (!s.TaskPwd.isEmpty() && typed != s.TaskPwd) {
                                         QString current;
                                         // FDialogs is read when the page is stored and not when
                                         // it is built, so a set given later to SetDialogs is used
                                         // here. Cancelling the question has the same result as a
                                         // wrong password.
                                         if (!FDialogs->AskTaskPassword(this, current) ||
                                             current.toUtf8() != s.TaskPwd)
                                           return _("Unauthorized attempt to change the password!");
                                       }
                                       s.TaskPwd = typed;
                                       return QString();
                                     }});
  auto *fl = new QFormLayout(p);
  for (QLineEdit *e : {pwd, confirm}) {
    e->setEchoMode(QLineEdit::Password);
    connect(e, &QLineEdit::textEdited, this, &TOptionsPage::SubPageEdited);
  }
  fl->addRow(_("Password:"), pwd);
  fl->addRow(_("Confirm password:"), confirm);
}

// 2 Log file.
void TOptionsPage::MakeLogFilePage() {
  TTaskSettings &s = FModel.Task.Settings;
  auto *defLog = Named(new QRadioButton(_("Use default log file")), "rbDefaultLog");
  auto *ownLog = Named(new QRadioButton(_("Use following log file for current task")), "rbOwnLog");
  auto *logName = Named(new QLineEdit, "edLogName");
  auto *delLog = Named(new QCheckBox(_("Delete previous log entries")), "cbDeleteLog");
  QWidget *p =
      AddSub("tsLogFile", {[=, &s] {
                             // Qt doesn't let the checked button of an exclusive set be unchecked
                             // directly. Both buttons are therefore set, and the one that receives
                             // true clears the other.
                             ownLog->setChecked(!s.TaskLogName.isEmpty());
                             defLog->setChecked(s.TaskLogName.isEmpty());
                             logName->setText(s.TaskLogName);
                             delLog->setChecked((s.TaskProtMode & lmDeleteOld) != 0);
                           },
                           [=, &s] {
                             QString name = logName->text().trimmed();
                             // An own log without a name counts as the default log. An empty
                             // TaskLogName is what marks the default, and the delete flag is
                             // cleared with it because it belongs to an own log.
                             if (defLog->isChecked() || name.isEmpty()) {
                               s.TaskLogName.clear();
                               s.TaskProtMode &= ~lmDeleteOld;
                               return QString();
                             }
                             // The ending is added when it is missing, whatever its case: "daily"
                             // becomes "daily.log", while "Daily.LOG" stays as typed.
                             if (!name.endsWith(QStringLiteral(".log"), Qt::CaseInsensitive))
                               name += QStringLiteral(".log");
                             s.TaskLogName = name;
                             s.TaskProtMode = delLog->isChecked() ? s.TaskProtMode | lmDeleteOld
                                                                  : s.TaskProtMode & ~lmDeleteOld;
                             return QString();
                           }});
  auto *ll = new QVBoxLayout(p);
  for (QWidget *w : std::initializer_list<QWidget *>{defLog, ownLog, logName, delLog})
    ll->addWidget(w);
  ll->addStretch();
  // Watching one of the two radio buttons is enough, since choosing the other toggles this one as
  // well.
  connect(ownLog, &QRadioButton::toggled, this, &TOptionsPage::SubPageEdited);
  connect(logName, &QLineEdit::textEdited, this, &TOptionsPage::SubPageEdited);
  connect(delLog, &QCheckBox::toggled, this, &TOptionsPage::SubPageEdited);
}

// 3 Log settings.
void TOptionsPage::MakeLogSettingsPage() {
  TTaskSettings &s = FModel.Task.Settings;
  auto *logMode = Named(new QComboBox, "cbLogMode");
  logMode->addItems(LogModeTexts());
  auto *warn = Named(new QCheckBox(_("Show warnings and detailed error messages")), "cbLogWarn");
  auto *print = Named(new QCheckBox(_("Print automatically after backup")), "cbLogPrint");
  auto *summary = Named(new QCheckBox(_("Error summary")), "cbLogSummary");
  QWidget *p = AddSub("tsLog", {[=, &s] {
                                  // The level bits serve directly as the index, so LogModeTexts
                                  // must list the levels in the order of their values, starting at
                                  // 0.
                                  logMode->setCurrentIndex(s.TaskProtMode & lmLevelMask);
                                  warn->setChecked((s.TaskProtMode & lmDetails) != 0);
                                  print->setChecked((s.TaskProtMode & lmPrint) != 0);
                                  summary->setChecked((s.TaskProtMode & lmErrorSummary) != 0);
                                },
                                [=, &s] {
                                  // The old word goes in with the new choices, because
                                  // TaskProtMode also carries the delete flag, which the log file
                                  // page edits.
                                  s.TaskProtMode = LogWordOf(
                                      s.TaskProtMode, logMode->currentIndex(), warn->isChecked(),
                                      print->isChecked(), summary->isChecked());
                                  return QString();
                                }});
  auto *lf = new QFormLayout(p);
  lf->addRow(_("Mode:"), logMode);
  lf->addRow(warn);
  lf->addRow(print);
  lf->addRow(summary);
  auto *logDlg = Named(new QPushButton(_("Log file and settings ...")), "btnLogDialog");
  lf->addRow(logDlg);
  // The point just below the button's lower left corner is passed in screen coordinates, as the
  // place for the dialog.
  connect(logDlg, &QAbstractButton::clicked, this,
          [this, logDlg] { EditLogSettings(logDlg->mapToGlobal(QPoint(0, logDlg->height()))); });
  connect(logMode, &QComboBox::activated, this, &TOptionsPage::SubPageEdited);
  for (QCheckBox *b : {warn, print, summary})
    connect(b, &QCheckBox::toggled, this, &TOptionsPage::SubPageEdited);
}

// 4 Filename processing.
void TOptionsPage::MakeFileNamesPage() {
  TTaskSettings &s = FModel.Task.Settings;
  auto *caseNo = Named(new QRadioButton(_("No")), "rbCaseNo");
  auto *caseLow = Named(new QRadioButton(_("To lower case")), "rbCaseLower");
  auto *caseUp = Named(new QRadioButton(_("To UPPER CASE")), "rbCaseUpper");
  auto *noRepl = Named(new QRadioButton(_("Do not replace")), "rbNoRepl");
  auto *repl = Named(new QRadioButton(_("Replace with")), "rbRepl");
  auto *replChar = Named(new QLineEdit, "edReplChar");
  replChar->setMaxLength(1);
  replChar->setMaximumWidth(40);
  QWidget *p = AddSub("tsFilenames",
                      {[=, &s] {
                         // Server media keep their case mode in FtpPar and the others in FnMode.
                         // Show and Store choose by the medium set at that moment, so after a
                         // change of medium the page has to be shown again before it is stored.
                         const TTextChange mode =
                             MediumTraits(s.Medium).ServerAddress ? s.FtpPar.CaseMode : s.FnMode;
                         caseLow->setChecked(mode == tcLower);
                         caseUp->setChecked(mode == tcUpper);
                         // A mode other than lower or upper case appears as "No" and is stored as
                         // tcNone when the page is applied.
                         caseNo->setChecked(mode != tcLower && mode != tcUpper);
                         repl->setChecked(s.ReplMode == cpSimple);
                         noRepl->setChecked(s.ReplMode != cpSimple);
                         replChar->setText(QString(s.ReplChar));
                         // The toggled connection below acts on a change of the radio button. When
                         // its state stays the same nothing is sent, so the field is set here
                         // directly.
                         replChar->setEnabled(s.ReplMode == cpSimple);
                       },
                       [=, &s]() -> QString {
                         const QString c = replChar->text();
                         // "/" separates folders and the null character ends a path, so neither
                         // can stand in a file name. The field is checked when replacing is
                         // chosen; otherwise its content doesn't matter.
                         if (repl->isChecked() &&
                             (c.size() != 1 || c == QStringLiteral("/") || c.at(0) == QChar(0)))
                           return _("Invalid replacement character!");
                         const TTextChange mode = caseLow->isChecked()  ? tcLower
                                                  : caseUp->isChecked() ? tcUpper
                                                                        : tcNone;
                         (MediumTraits(s.Medium).ServerAddress ? s.FtpPar.CaseMode : s.FnMode) =
                             mode;
                         s.ReplMode = repl->isChecked() ? cpSimple : cpNot;
                         // With "Do not replace", ReplChar keeps its last value, and the field
                         // shows it again when the user comes back to replacing.
                         if (repl->isChecked())
                           s.ReplChar = c.at(0);
                         return QString();
                       }});
  auto *nl = new QVBoxLayout(p);
  nl->addWidget(new QLabel(_("Change case of filenames:"), p));
  for (QWidget *w : std::initializer_list<QWidget *>{caseNo, caseLow, caseUp})
    nl->addWidget(w);
  nl->addWidget(new QLabel(_("Illegal characters in filenames"), p));
  auto *rl = new QHBoxLayout;
  rl->addWidget(noRepl);
  rl->addWidget(repl);
  rl->addWidget(replChar);
  rl->addStretch();
  nl->addLayout(rl);
  nl->addStretch();
  // Two choices on one page: each radio set is its own group.
  auto *caseGroup = new QButtonGroup(p);
  for (QRadioButton *b : {caseNo, caseLow, caseUp})
    caseGroup->addButton(b);
  auto *replGroup = new QButtonGroup(p);
  replGroup->addButton(noRepl);
  replGroup->addButton(repl);
  connect(repl, &QRadioButton::toggled, replChar, &QWidget::setEnabled);
  for (QRadioButton *b : {caseNo, caseLow, caseUp, noRepl, repl})
    connect(b, &QRadioButton::toggled, this, &TOptionsPage::SubPageEdited);
  connect(replChar, &QLineEdit::textEdited, this, &TOptionsPage::SubPageEdited);
}

// 5 Symbolic links to folders.
void TOptionsPage::MakeLinksPage() {
  TTaskSettings &s = FModel.Task.Settings;
  auto *ignore = Named(new QCheckBox(_("Ignore symbolic links to folders")), "cbIgnoreJunctions");
  auto *use = Named(new QCheckBox(_("Include files from linked folders")), "cbJunctions");
  auto *follow = Named(new QCheckBox(_("Use the paths of the links")), "cbFollowJunction");
  // The options depend on each other in a chain: ignoring the links disables including their
  // files, and without that their paths can't be used either. The last box also needs a medium
  // with file paths and destination mode dsmDrives or dsmZipDir.
  auto junctionStates = [=, &s] {
    use->setEnabled(!ignore->isChecked());
    follow->setEnabled(use->isEnabled() && use->isChecked() && MediumTraits(s.Medium).FilePaths &&
                       (s.DestMode == dsmDrives || s.DestMode == dsmZipDir));
  };
  QWidget *p = AddSub("tsJunction", {[=, &s] {
                                       ignore->setChecked(s.IgnoreJunctions);
                                       use->setChecked(s.UseJunctions);
                                       follow->setChecked(s.FollowJunctions);
                                       // This call is needed even though the boxes have it
                                       // connected: a box whose state doesn't change sends no
                                       // signal, while the medium or the destination mode may have
                                       // changed since the last fill.
                                       junctionStates();
                                     },
                                     [=, &s] {
                                       s.IgnoreJunctions = ignore->isChecked();
                                       // A disabled box keeps its tick, so the tick alone doesn't
                                       // decide. With all three ticked, IgnoreJunctions is stored
                                       // as true and the other two as false.
                                       s.UseJunctions = !s.IgnoreJunctions && use->isChecked();
                                       s.FollowJunctions =
                                           follow->isEnabled() && follow->isChecked();
                                       return QString();
                                     }});
  auto *jl = new QVBoxLayout(p);
  for (QCheckBox *b : {ignore, use, follow}) {
    jl->addWidget(b);
    connect(b, &QCheckBox::toggled, this, &TOptionsPage::SubPageEdited);
    connect(b, &QCheckBox::toggled, this, junctionStates);
  }
  jl->addStretch();
}

// 6 Copy settings.
void TOptionsPage::MakeCopyBufferPage() {
  TTaskSettings &s = FModel.Task.Settings;
  auto *buffer = Named(new QSpinBox, "seBuffer");
  buffer->setSuffix(QStringLiteral(" KiB"));
  auto *cache = Named(new QCheckBox(_("Use write cache")), "cbWriteCache");
  QWidget *p = AddSub("tsBuffer", {[=, &s] {
                                     // The range depends on the medium and must be set before the
                                     // value, because a spin box cuts a value to the range it has
                                     // at that moment. Set the other way round, a large buffer
                                     // would be cut to the old maximum.
                                     buffer->setRange(
                                         64, MediumTraits(s.Medium).ServerAddress ? 16384 : 524288);
                                     // The setting is in bytes and the field in KiB: 1048576 is
                                     // shown as 1024. A size below 64 KiB appears as 64 and is
                                     // stored as 65536 on apply.
                                     buffer->setValue(s.TaskBufferSize / 1024);
                                     cache->setChecked(!s.NoWriteCache);
                                     // The box is hidden for media without file paths but still
                                     // filled, so Store writes NoWriteCache back unchanged.
                                     cache->setVisible(MediumTraits(s.Medium).FilePaths);
                                   },
                                   [=, &s] {
                                     // The largest value, 524288 KiB, gives 536870912 bytes, which
                                     // still fits a 32-bit int. A higher limit must stay below
                                     // 2097152 KiB.
                                     s.TaskBufferSize = buffer->value() * 1024;
                                     s.NoWriteCache = !cache->isChecked();
                                     return QString();
                                   }});
  auto *bl = new QFormLayout(p);
  bl->addRow(_("Size of copy buffer:"), buffer);
  bl->addRow(cache);
  connect(buffer, &QSpinBox::valueChanged, this, &TOptionsPage::SubPageEdited);
  connect(cache, &QCheckBox::toggled, this, &TOptionsPage::SubPageEdited);
}

// 7 Copy time out.
void TOptionsPage::MakeCopyTimeoutPage() {
  TTaskSettings &s = FModel.Task.Settings;
  auto *timeout = Named(new QSpinBox, "seTimeout");
  timeout->setRange(0, 3600);
  timeout->setSingleStep(10);
  timeout->setSuffix(QStringLiteral(" s"));
  auto *count = Named(new QSpinBox, "seTimeoutMax");
  count->setRange(1, 1000);
  QWidget *p = AddSub("tsTimeout", {[=, &s] {
                                      timeout->setValue(s.CopyTimeout);
                                      count->setValue(s.TimeOutMax);
                                      // A time of 0 leaves nothing to count, so the number of
                                      // timeouts can't be edited then. Its value is kept and still
                                      // stored.
                                      count->setEnabled(s.CopyTimeout != 0);
                                    },
                                    [=, &s] {
                                      s.CopyTimeout = timeout->value();
                                      s.TimeOutMax = count->value();
                                      return QString();
                                    }});
  auto *tl = new QFormLayout(p);
  tl->addRow(_("Detect timeout while copying files after:"), timeout);
  tl->addRow(_("Number of timeouts to be allowed:"), count);
  // This replaces the plain connection to SubPageEdited, since the count field has to follow the
  // value while the user edits it.
  connect(timeout, &QSpinBox::valueChanged, this, [this, count](int v) {
    count->setEnabled(v != 0);
    SubPageEdited();
  });
  connect(count, &QSpinBox::valueChanged, this, &TOptionsPage::SubPageEdited);
}

// 8 Copy priority.
void TOptionsPage::MakePriorityPage() {
  TTaskSettings &s = FModel.Task.Settings;
  const QStringList prioTexts{_("Normal"), _("Very low"), _("Low"), _("High"), _("Very high")};
  std::vector<QRadioButton *> prio;
  for (int i = 0; i < 5; ++i) {
    auto *b = new QRadioButton(prioTexts.at(i));
    b->setObjectName(QStringLiteral("rbPriority%1").arg(i));
    prio.push_back(b);
    connect(b, &QRadioButton::toggled, this, &TOptionsPage::SubPageEdited);
  }
  auto *reduce = Named(new QCheckBox(_("Reduce CPU usage")), "cbReduceCpu");
  connect(reduce, &QCheckBox::toggled, this, &TOptionsPage::SubPageEdited);
  QWidget *p = AddSub("tsPriority", {[=, &s] {
                                       // The button is found by its value in Priorities: a
                                       // TaskPriority of 2 stands at index 2 and selects "Low",
                                       // while 3 stands at index 0 and selects "Normal". A value
                                       // that isn't in the table also selects "Normal" and is
                                       // stored as 3 on apply.
                                       int index = 0;
                                       for (int i = 0; i < 5; ++i)
                                         if (Priorities[i] == s.TaskPriority)
                                           index = i;
                                       prio.at(static_cast<size_t>(index))->setChecked(true);
                                       // The box shows the opposite of FullSpeed, so both Show and
                                       // Store negate it.
                                       reduce->setChecked(!s.FullSpeed);
                                     },
                                     [=, &s] {
                                       for (int i = 0; i < 5; ++i)
                                         if (prio.at(static_cast<size_t>(i))->isChecked())
                                           s.TaskPriority = Priorities[i];
                                       s.FullSpeed = !reduce->isChecked();
                                       return QString();
                                     }});
  auto *pl2 = new QVBoxLayout(p);
  pl2->addWidget(new QLabel(_("Process priority for file copying:"), p));
  for (QRadioButton *b : prio)
    pl2->addWidget(b);
  pl2->addWidget(reduce);
  pl2->addStretch();
}

// 9 Transfer speed.
void TOptionsPage::MakeSpeedPage() {
  TTaskSettings &s = FModel.Task.Settings;
  auto *speed = Named(new QSpinBox, "seMaxRate");
  speed->setRange(0, 500000);
  speed->setSuffix(QStringLiteral(" kB/s"));
  // Qt shows this text in place of the number at the minimum of the range, here 0. Raising the
  // minimum would move "unlimited" to another value.
  speed->setSpecialValueText(_("unlimited"));
  QWidget *p = AddSub("tsSpeed", {[=, &s] { speed->setValue(s.MaxRate); },
                                  [=, &s] {
                                    s.MaxRate = speed->value();
                                    return QString();
                                  }});
  auto *spl = new QFormLayout(p);
  spl->addRow(_("Maximum transfer rate:"), speed);
  connect(speed, &QSpinBox::valueChanged, this, &TOptionsPage::SubPageEdited);
}

// 10 - 14 Switches.
void TOptionsPage::MakeSwitchesPages() {
  TTaskSettings &s = FModel.Task.Settings;
  // One row of the table describes a whole page: the object names of page and box, the text, and
  // the setting as a pointer to member. The order of the rows gives pages 10 to 14.
  struct TSwitch {
    const char *Page, *Name, *Text;
    bool TTaskSettings::*Field;
  };
  const TSwitch switches[] = {
      {"tsTimestamp", "cbTimestamp",
       QT_TRANSLATE_NOOP("", "Create timestamp file in destination directory at all backup modes"),
       &TTaskSettings::WriteTsFile},
      {"tsSkipDir", "cbSkipDir",
       QT_TRANSLATE_NOOP("", "Skip directories on volumes that are not mounted"),
       &TTaskSettings::SkipDir},
      {"tsScanDirs", "cbScanDirs", QT_TRANSLATE_NOOP("", "Scan directories before backup"),
       &TTaskSettings::ScanDirs},
      {"tsPower", "cbDisplayOff",
       QT_TRANSLATE_NOOP("", "Allow the display to be switched off during backup"),
       &TTaskSettings::DisplayOff},
      {"tsRemovable", "cbNoVolCheck",
       QT_TRANSLATE_NOOP("", "Do not replace drive names of removable sources by volume names"),
       &TTaskSettings::NoVolCheck}};
  for (const TSwitch &sw : switches) {
    auto *box = Named(new QCheckBox(_(sw.Text)), sw.Name);
    QCheckBox *errors = nullptr;
    // The page of the display switch carries a second box, for ShowErrors. On the other pages the
    // pointer stays null, which the callbacks and the layout code test.
    if (sw.Field == &TTaskSettings::DisplayOff)
      errors = Named(new QCheckBox(_("Show list of errors during backup")), "cbShowErrors");
    const auto field = sw.Field;
    QWidget *p = AddSub(sw.Page, {[=, &s] {
                                    box->setChecked(s.*field);
                                    if (errors)
                                      errors->setChecked(s.ShowErrors);
                                  },
                                  [=, &s] {
                                    s.*field = box->isChecked();
                                    if (errors)
                                      s.ShowErrors = errors->isChecked();
                                    return QString();
                                  }});
    auto *l = new QVBoxLayout(p);
    l->addWidget(box);
    connect(box, &QCheckBox::toggled, this, &TOptionsPage::SubPageEdited);
    if (errors) {
      l->addWidget(errors);
      connect(errors, &QCheckBox::toggled, this, &TOptionsPage::SubPageEdited);
    }
    l->addStretch();
  }
}

// There is no FFilling test here, so filling a page can enable the button too. ShowOptionPage
// therefore disables it as its last step on the controls.
void TOptionsPage::SubPageEdited() {
  FApply->setEnabled(true);
}

// Null brings back the shared set from Own(), so FDialogs is never null. The pointer is kept as
// given, and its object must live as long as the page may use it.
void TOptionsPage::SetDialogs(TTaskPageDialogs *dialogs) {
  FDialogs = dialogs ? dialogs : &TTaskPageDialogs::Own();
}

// The page is filled from the model when it is shown, so changes made elsewhere in the meantime
// appear. Sub-page edits that were not applied are replaced by the stored values.
void TOptionsPage::showEvent(QShowEvent *event) {
  Show();
  QWidget::showEvent(event);
}

// Without a selected row currentRow is -1, which becomes page 0.
void TOptionsPage::Show() {
  ShowTop();
  ShowOptionPage(qMax(0, FList->currentRow()));
}

// Fills the upper groups from the model and sets which controls can be used. FFilling is set
// throughout, as most of these calls send toggled. It is a plain flag and not a counter, so a call
// from inside another fill would clear it too early.
void TOptionsPage::ShowTop() {
  const TTaskSettings &s = FModel.Task.Settings;
  FFilling = true;
  // A stored mode outside the known values is shown as the nearest valid one; the model itself is
  // not changed by this.
  FSync->setCurrentIndex(qBound(int(syOff), int(s.SyncMode), int(syDeleteOther)));
  FSyncBefore->setChecked(s.SyncBefore);
  FSyncAfter->setChecked(!s.SyncBefore);
  FSyncBefore->setEnabled(s.SyncMode != syOff);
  FSyncAfter->setEnabled(s.SyncMode != syOff);
  FKeepBak->setChecked(s.KeepBak);
  FKeepSync->setChecked(s.KeepSync);
  // Kept versions during synchronisation need a synchronisation to be set and a destination that
  // isn't a Zip mode. Disabling the box doesn't clear KeepSync in the model.
  FKeepSync->setEnabled(s.SyncMode != syOff && !IsZipDestMode(s.DestMode));
  // Besides a medium with file paths, this needs a destination that is either no Zip at all or one
  // Zip file without a size limit. dsmOneZip with MaxZipSize 0 allows it; with any other size the
  // box is disabled.
  FKeepBak->setEnabled(
      MediumTraits(s.Medium).FilePaths &&
      (!IsZipDestMode(s.DestMode) || (s.DestMode == dsmOneZip && s.MaxZipSize == 0)));
  FBakName->setEnabled(s.KeepBak);
  FSyncName->setEnabled(s.KeepSync && FKeepSync->isEnabled());
  const TSettingsState st = SettingsState(SettingsInputOf(s, FModel.Count()));
  FRecycle->setEnabled(st.SyncRecycleEnabled);
  FRecycle->setChecked(s.SyncRecycle);
  FMail->setChecked(s.MailMode != mmNone);
  FPre->setChecked(ProgramEnabled(s.BuPreCmd));
  FPost->setChecked(ProgramEnabled(s.BuPostCmd));
  FPreCmd->setText(s.BuPreCmd.Command);
  FPostCmd->setText(s.BuPostCmd.Command);
  FFilling = false;
}

// Selects a page in the list and in the stack and fills it from the model. This is also the way to
// reload the page shown, and edits in it that were not applied are lost. An index outside the
// pages falls back to 0.
void TOptionsPage::ShowOptionPage(int index) {
  if (index < 0 || index >= static_cast<int>(FSubs.size()))
    index = 0;
  FFilling = true;
  FList->setCurrentRow(index);
  FPages->setCurrentIndex(index);
  FSubs.at(static_cast<size_t>(index)).Show();
  // This must follow Show, because filling the controls sends their change signals and so enables
  // the button.
  FApply->setEnabled(false);
  FFilling = false;
}

int TOptionsPage::OptionPage() const {
  return FPages->currentIndex();
}

// Stores the page shown and no other, and returns an empty string on success. The page must have
// been filled by ShowOptionPage before, since Store writes whatever its controls hold.
QString TOptionsPage::ApplyChanges() {
  const QString problem = FSubs.at(static_cast<size_t>(FPages->currentIndex())).Store();
  if (problem.isEmpty()) {
    FApply->setEnabled(false);
    Touch();
  } else {
    // The button stays available, so that the user can correct the entry and try again.
    FApply->setEnabled(true);
  }
  return problem;
}

// Called for a choice in the box; mode is the index there and a TSyncMode value. The box already
// shows the new choice by then, so each refusal calls ShowTop to set it back to the mode in the
// model.
void TOptionsPage::SetSyncMode(int mode) {
  if (FFilling)
    return;
  TTaskSettings &s = FModel.Task.Settings;
  if (mode != syOff && s.SourceDelete) {
    if (QMessageBox::question(
            this, _("Data backup"),
            _("Deleting of files at source and synchronization are incompatible!") +
                QLatin1Char('\n') +
                _("Deleting of files at source will be disabled by the program - continue?")) !=
        QMessageBox::Yes) {
      ShowTop();
      return;
    }
    s.SourceDelete = false;
  }
  // The warning comes when synchronisation goes from off to on, not when one mode replaces
  // another. The isVisible test leaves it out while the page isn't on screen.
  if (mode != syOff && s.SyncMode == syOff && isVisible() &&
      QMessageBox::question(this, _("Data backup"),
                            _("Enabling synchronization will delete files at your backup "
                              "directory.\nContinue?")) != QMessageBox::Yes) {
    ShowTop();
    return;
  }
  // A count gathered under the old mode doesn't carry over to the new one, so it starts at 0 in
  // each directory. Choosing the same mode again leaves the counts alone.
  if (mode != s.SyncMode)
    for (int i = 0; i < FModel.Count(); ++i)
      FModel.Dir(i).SyncCount = 0;
  s.SyncMode = TSyncMode(mode);
  // Both settings belong to the synchronisation, so switching it off clears them. Switching it on
  // again doesn't bring them back.
  if (mode == syOff) {
    s.KeepSync = false;
    s.SyncRecycle = false;
  }
  Touch();
  ShowTop();
}

// Returns false when the dialog is cancelled. The dialog works with MailData and MailMode of the
// model directly, so nothing has to be copied back here. The name in its title is the task file
// without folder and last suffix: "home.daily.x" gives "home.daily".
bool TOptionsPage::EditMail() {
  TTaskSettings &s = FModel.Task.Settings;
  const QString name =
      FModel.TaskFile().isEmpty() ? _("New task") : QFileInfo(FModel.TaskFile()).completeBaseName();
  if (!ShowMailDialog(nullptr, _("Backup task") + QStringLiteral(": ") + name, s.MailData,
                      s.MailMode, this))
    return false;
  // The box follows the mode after the dialog. With signals on, a change here would run the
  // toggled handler, which could open the dialog again.
  const QSignalBlocker block(FMail);
  FMail->setChecked(s.MailMode != mmNone);
  Touch();
  return true;
}

// The dialog works on copies of the log word and the name, which go back to the model on OK.
// Returns false on Cancel, with the settings unchanged.
bool TOptionsPage::EditLogSettings(QPoint pos) {
  TTaskSettings &s = FModel.Task.Settings;
  int mode = s.TaskProtMode;
  QString name = s.TaskLogName;
  if (!ExecuteLogDialog(this, pos, MediumTraits(s.Medium).ServerAddress ? lkFtpBackup : lkBackup,
                        mode, name))
    return false;
  s.TaskProtMode = mode;
  s.TaskLogName = name;
  Touch();
  // The page shown may hold the old log values in its controls. It is filled again, as a later
  // "Apply changes" would otherwise write them back over the new ones.
  ShowOptionPage(OptionPage());
  return true;
}

// Both programs and CmdEnc are edited as copies and written back together on OK, so Cancel changes
// nothing. The toggled handler of the program boxes relies on the false result to take its switch
// back.
bool TOptionsPage::EditPrograms() {
  TTaskSettings &s = FModel.Task.Settings;
  TExternalProg pre = s.BuPreCmd, post = s.BuPostCmd;
  int encrypt = s.CmdEnc;
  const QString folder = QFileInfo(FModel.TaskFile()).absolutePath();
  if (!ExecuteAddProgramsDialog(this, ProgramContext().ProgramIniFile, folder, pre, post, encrypt))
    return false;
  s.BuPreCmd = pre;
  s.BuPostCmd = post;
  s.CmdEnc = encrypt;
  Touch();
  // The dialog may have changed the commands and their switches, so the fields and boxes are
  // filled again.
  ShowTop();
  return true;
}

// Edits SyncSec, the settings for the names of versions kept during synchronisation. These are
// separate from BakSec in EditBakNames. No control on this page shows them, so nothing needs
// filling afterwards.
bool TOptionsPage::EditSyncNames() {
  TTaskSettings &s = FModel.Task.Settings;
  if (!ExecuteSyncSuffixDialog(this, MediumTraits(s.Medium).ServerAddress, s.DestMode == dsmDrives,
                               s.SyncSec))
    return false;
  Touch();
  return true;
}

bool TOptionsPage::EditBakNames() {
  TTaskSettings &s = FModel.Task.Settings;
  // The medium is tested first, so a server gets boFTP even if the destination mode is dsmOneZip.
  const TBakOptions options = MediumTraits(s.Medium).ServerAddress ? boFTP
                              : s.DestMode == dsmOneZip            ? boZip
                                                                   : boDefault;
  TSuffixDialog dlg(this);
  if (!dlg.Execute(options, s.DestMode == dsmDrives, s.BakSec))
    return false;
  Touch();
  return true;
}

// The model is marked before the signal goes out, so a slot connected to Changed already finds it
// in the changed state. Code here that writes to the settings has to end with this call.
void TOptionsPage::Touch() {
  FModel.SetChanged();
  Q_EMIT Changed();
}

} // namespace kelbrin
