/*
 * Lets the user edit two external commands, one run before and one after a backup, in a modal
 * dialog made of two similar halves. ExecuteAddProgramsDialog loads the command histories with
 * Init and then calls Execute, which fills the controls from the two records, runs the dialog and,
 * on OK, packs the controls back into the records and saves the histories. Each half lives in
 * FSide, index 0 for before and 1 for after, and the same index picks the settings section. While
 * the dialog is open, text changes in a command box go through CommandChanged, which sets the
 * console box afresh.
 */
#include "editor/ui/AddProgramsDlg.h"

#include "editor/ui/DialogParts.h"

#include "controls/EditHistListDlg.h"
#include "controls/HelpKey.h"
#include "controls/PhDlg.h"
#include "editor/SettingsRules.h"
#include "editor/TaskDialogRules.h"
#include "foundation/IniFileUtils.h"
#include "foundation/Translation.h"
#include "foundation/WinShell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

const QString PreSection = QStringLiteral("PreCommands");
const QString PostSection = QStringLiteral("PostCommands");

} // namespace

TAddProgramsDialog::TAddProgramsDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("AddProgramsDialog"));
  setWindowTitle(_("External programs"));
  SetHelpTopic(this, QStringLiteral("kl-options.html#ext"));
  // The limits are set before Init fills the lists; SaveHistories later copies them to the lists
  // it writes.
  FSide[0].History.SetMaxLen(15);
  FSide[1].History.SetMaxLen(8);
  auto *top = new QVBoxLayout(this);
  // Both halves must be built here, because widget pointers such as On and Command have no initial
  // value and Fill uses them unchecked.
  top->addWidget(MakeSide(true));
  top->addWidget(MakeSide(false));
  FEncrypt = Named(new QCheckBox(_("Encrypt command lines in saved task"), this),
                   QStringLiteral("cbEncrypt"));
  top->addWidget(FEncrypt);
  top->addWidget(MakeOkCancelBox(this));
  setMinimumWidth(fontMetrics().averageCharWidth() * 80);
}

// Builds one half, keeps its controls in the matching FSide entry and connects them. The group box
// is their parent, so Qt deletes them with the dialog and the two wait buttons exclude each other
// only within their own half.
QWidget *TAddProgramsDialog::MakeSide(bool before) {
  TSide &side = FSide[before ? 0 : 1];
  const QString tag = before ? QStringLiteral("Pre") : QStringLiteral("Post");
  auto *group = Named(new QGroupBox(this), QStringLiteral("gb") + tag);
  auto *g = new QGridLayout(group);
  side.On =
      Named(new QCheckBox(before ? _("Execute before backup:") : _("Execute after backup:"), group),
            QStringLiteral("cbExec") + tag);
  g->addWidget(side.On, 0, 0, 1, 4);
  side.Command = Named(new QComboBox(group), QStringLiteral("cbCmd") + tag);
  side.Command->setEditable(true);
  // Enter in the field must not add an entry; a typed command reaches the history only through
  // Store on OK.
  side.Command->setInsertPolicy(QComboBox::NoInsert);
  side.Command->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  side.Command->setMinimumContentsLength(40);
  const QString hint = before ? _("Select program to be executed before backup")
                              : _("Select program to be executed after backup");
  auto *select = Named(new QPushButton(_("Select ..."), group), QStringLiteral("btnSelect") + tag);
  select->setToolTip(hint);
  auto *ph = Named(new QPushButton(QStringLiteral("%..%"), group), QStringLiteral("btnPh") + tag);
  ph->setToolTip(_("Insert placeholder"));
  // The command takes the width the buttons leave (the grid's columns follow
  // the check boxes below and would clip it).
  auto *commandRow = new QHBoxLayout;
  commandRow->addWidget(side.Command, 1);
  commandRow->addWidget(select);
  commandRow->addWidget(ph);
  g->addLayout(commandRow, 1, 0, 1, 4);

  side.WaitEnd = Named(new QRadioButton(_("Wait until program terminates"), group),
                       QStringLiteral("rbWaitEnd") + tag);
  side.WaitMax =
      Named(new QRadioButton(_("Do not wait more than"), group), QStringLiteral("rbWaitMax") + tag);
  side.Seconds = Named(new QSpinBox(group), QStringLiteral("seWait") + tag);
  side.Seconds->setRange(1, 3600);
  side.Seconds->setSuffix(QStringLiteral(" s"));
  side.IgnoreTimeout =
      Named(new QCheckBox(_("Ignore timeout"), group), QStringLiteral("cbIgnoreTimeout") + tag);
  g->addWidget(side.WaitEnd, 2, 0, 1, 4);
  auto *waitRow = new QHBoxLayout;
  waitRow->addWidget(side.WaitMax);
  waitRow->addWidget(side.Seconds);
  waitRow->addSpacing(12);
  waitRow->addWidget(side.IgnoreTimeout);
  waitRow->addStretch();
  g->addLayout(waitRow, 3, 0, 1, 4);
  side.Console = Named(new QCheckBox(_("Show console output if available"), group),
                       QStringLiteral("cbConsole") + tag);
  side.Admin = Named(new QCheckBox(_("Ask for administrator rights (pkexec)"), group),
                     QStringLiteral("cbAdmin") + tag);
  g->addWidget(side.Console, 4, 0, 1, 2);
  g->addWidget(side.Admin, 4, 2, 1, 2);
  // The two halves use ErrorLevel of their record differently: before the backup it is an exit
  // code limit, after it a set of four bits. Only the controls of the matching meaning are
  // created, and the other pointers stay null.
  if (before) {
    side.ErrorLevel = Named(new QSpinBox(group), QStringLiteral("seErrorLevel"));
    side.ErrorLevel->setRange(1, 255);
    auto *row = new QHBoxLayout;
    row->addWidget(
        new QLabel(_("Cancel backup if returned errorcode is equal to or greater than"), group));
    row->addWidget(side.ErrorLevel);
    row->addStretch();
    g->addLayout(row, 5, 0, 1, 4);
  } else {
    g->addWidget(new QLabel(_("Do not execute if:"), group), 5, 0, 1, 4);
    // The order of these names and texts fixes the stored bits: entry i becomes bit i in Fill and
    // Store, so reordering them would change the meaning of saved tasks.
    const char *const names[4] = {"cbCanceled", "cbHadErrors", "cbNoFiles", "cbIgnoreCode"};
    const QString texts[4] = {_("backup was canceled by user"), _("backup had errors"),
                              _("no files had to be backed up"), _("Ignore returned errorcode")};
    for (int i = 0; i < 4; ++i) {
      side.Skip[i] = Named(new QCheckBox(texts[i], group), QString::fromLatin1(names[i]));
      // Two boxes per row: i = 3 gives row 6 + 1 = 7 and column 2.
      g->addWidget(side.Skip[i], 6 + i / 2, (i % 2) * 2, 1, 2);
    }
  }
  g->setColumnStretch(1, 1);

  // "Edit list ..." of the command history.
  side.Command->setContextMenuPolicy(Qt::CustomContextMenu);
  // Capturing side by reference works because it refers to an element of the member array FSide,
  // which lives as long as the dialog.
  connect(side.Command, &QWidget::customContextMenuRequested, this, [this, &side, before] {
    QMenu menu(this);
    QAction *edit = menu.addAction(_("Edit list ..."));
    menu.addAction(_("Cancel"));
    if (menu.exec(QCursor::pos()) == edit)
      EditHistory(before);
  });
  connect(side.WaitMax, &QRadioButton::toggled, side.Seconds, &QWidget::setEnabled);
  connect(side.Command, &QComboBox::editTextChanged, this, [this, &side] { CommandChanged(side); });
  connect(side.Command, &QComboBox::textActivated, this,
          [this, before](const QString &entry) { HistoryPicked(before, entry); });
  // The clicked signal is used instead of toggled, so that Fill can set the box without starting a
  // new console check.
  connect(side.On, &QCheckBox::clicked, this, [this, &side](bool on) {
    if (on)
      CommandChanged(side);
  });
  connect(select, &QPushButton::clicked, this, [this, before] { SelectProgram(before); });
  connect(ph, &QPushButton::clicked, this, [this, before, ph] { InsertPlaceholder(before, ph); });
  return group;
}

// Takes the first name that is not empty and ignores later ones. It has to run before Execute,
// since Fill copies the histories into the command boxes.
void TAddProgramsDialog::Init(const QString &iniName) {
  if (!FIniName.isEmpty() || iniName.isEmpty())
    return;
  FIniName = iniName;
  for (int i = 0; i < 2; ++i) {
    THistoryList &h = FSide[i].History;
    h.LoadFromIni(iniName, i == 0 ? PreSection : PostSection);
    // Double quotes are kept as "#" in the settings file.
    QStringList entries = h.ToStringList();
    for (QString &e : entries)
      e.replace(u'#', u'"');
    h.AssignList(entries);
  }
}

// Writes both histories in the form that Init reads. Without a settings file name nothing is
// saved.
void TAddProgramsDialog::SaveHistories() {
  if (FIniName.isEmpty())
    return;
  for (int i = 0; i < 2; ++i) {
    // The quotes are replaced in a separate list, so the live history keeps the real commands:
    // "/opt/my app/run" -x is written as #/opt/my app/run# -x.
    THistoryList stored;
    stored.SetMaxLen(FSide[i].History.MaxLen());
    QStringList entries = FSide[i].History.ToStringList();
    for (QString &e : entries)
      e.replace(u'"', u'#');
    stored.AssignList(entries);
    (void)stored.SaveToIni(FIniName, i == 0 ? PreSection : PostSection, true);
  }
}

// Shows one record in its half. Wait holds the time limit in seconds and the switches as bits of
// one number, which are separated here and joined again by Store.
void TAddProgramsDialog::Fill(TSide &side, const TExternalProg &prog, bool before) {
  side.Command->clear();
  side.Command->addItems(side.History.ToStringList());
  // Filling an empty combo box selects its first entry, so the record's command is set after the
  // items. This also triggers CommandChanged, and therefore the console box must be set further
  // down, or the stored choice would be overwritten.
  side.Command->setEditText(prog.Command);
  side.On->setChecked((prog.Wait & ProgEnabledBit) != 0);
  side.IgnoreTimeout->setChecked((prog.Wait & ProgIgnoreTimeoutBit) != 0);
  side.Admin->setChecked((prog.Wait & ProgAdminBit) != 0);
  side.Console->setChecked((prog.Wait & ProgConsoleBit) != 0);
  // Zero seconds stands for waiting until the program ends.
  const int seconds = prog.Wait & ProgTimeoutMask;
  side.WaitMax->setChecked(seconds != 0);
  side.WaitEnd->setChecked(seconds == 0);
  // The spin box starts at 1 and cannot show 0, so 5 is offered as a starting value; it is not
  // stored while "Wait until program terminates" is chosen.
  side.Seconds->setValue(seconds != 0 ? seconds : 5);
  // Needed besides the toggled connection, which stays silent when the radio button does not
  // change its state.
  side.Seconds->setEnabled(seconds != 0);
  if (before) {
    side.ErrorLevel->setValue(qBound(1, prog.ErrorLevel, 255));
  } else {
    // A stored value of 5 = 1 + 4 checks boxes 0 and 2: canceled by user, and no files to back up.
    for (int i = 0; i < 4; ++i)
      side.Skip[i]->setChecked((prog.ErrorLevel & (1 << i)) != 0);
  }
}

// Reverse of Fill, called only after OK. It also adds the command to the history, so it has to run
// before SaveHistories.
void TAddProgramsDialog::Store(TSide &side, TExternalProg &prog, bool before) {
  prog.Command = side.Command->currentText().trimmed();
  // The history holds the form without quotes; HistoryPicked puts them back when an entry is
  // chosen.
  side.History.AddString(UnquotedCommand(prog.Command));
  // A field with nothing but blanks is trimmed to an empty command, and the program then counts as
  // switched off even if its box is checked. The other settings are stored all the same.
  const bool on = side.On->isChecked() && !prog.Command.isEmpty();
  int wait = side.WaitEnd->isChecked() ? 0 : side.Seconds->value();
  if (on)
    wait |= ProgEnabledBit;
  if (side.IgnoreTimeout->isChecked())
    wait |= ProgIgnoreTimeoutBit;
  if (side.Admin->isChecked())
    wait |= ProgAdminBit;
  if (side.Console->isChecked())
    wait |= ProgConsoleBit;
  prog.Wait = wait;
  if (before) {
    prog.ErrorLevel = side.ErrorLevel->value();
  } else {
    prog.ErrorLevel = 0;
    for (int i = 0; i < 4; ++i)
      if (side.Skip[i]->isChecked())
        prog.ErrorLevel |= 1 << i;
  }
}

// Lets the user edit the history of one half. The new list applies to the open dialog at once but
// reaches the settings file only if the dialog itself ends with OK.
bool TAddProgramsDialog::EditHistory(bool before) {
  TSide &side = FSide[before ? 0 : 1];
  TListEntries entries;
  for (const QString &e : side.History.ToStringList())
    entries.append({e, QVariant()});
  const QString hint =
      before ? _("Programs executed before backup") : _("Programs executed after backup");
  if (!EditHistoryList(side.Command->mapToGlobal(QPoint(0, side.Command->height())), hint,
                       QString(), entries))
    return false;
  QStringList texts;
  for (const TListEntry &e : entries)
    texts << e.Text;
  side.History.AssignList(texts);
  // Clearing and refilling the box changes its text, so the command being edited is put aside and
  // restored.
  const QString current = side.Command->currentText();
  side.Command->clear();
  side.Command->addItems(texts);
  side.Command->setEditText(current);
  return true;
}

// Presets the console box from the first item of the command line. The user's own choice lasts
// until the command text changes again or the program is switched on by a click.
void TAddProgramsDialog::CommandChanged(TSide &side) {
  const QString program = FirstCommandItem(side.Command->currentText());
  side.Console->setChecked(!program.isEmpty() && IsConsoleApp(program));
}

// The combo box has already put the plain entry into its field; this replaces it with the quoted
// form, which depends on the half.
void TAddProgramsDialog::HistoryPicked(bool before, const QString &entry) {
  FSide[before ? 0 : 1].Command->setEditText(QuotedHistoryEntry(entry, before));
}

// An empty name means the file dialog was cancelled, and the command stays as it is.
void TAddProgramsDialog::ProgramChosen(bool before, const QString &file) {
  if (!file.isEmpty())
    FSide[before ? 0 : 1].Command->setEditText(CommandOfFile(file));
}

void TAddProgramsDialog::SelectProgram(bool before) {
  const QString hint = before ? _("Select program to be executed before backup")
                              : _("Select program to be executed after backup");
  const QString command = FSide[before ? 0 : 1].Command->currentText().trimmed();
  // Browsing starts at the program already entered, without its arguments, or at the path given to
  // Execute when the field is empty.
  const QString start = command.isEmpty() ? FPath : FirstCommandItem(command);
  // Links are chosen as themselves, not followed.
  const QString file = QFileDialog::getOpenFileName(
      this, hint, start,
      _("Programs and scripts (*)") + QStringLiteral(";;") + _("Shell scripts (*.sh)") +
          QStringLiteral(";;") + _("Python scripts (*.py)"),
      nullptr, QFileDialog::DontResolveSymlinks);
  ProgramChosen(before, file);
}

void TAddProgramsDialog::InsertPlaceholder(bool before, QWidget *button) {
  const QString text = ShowPlaceHolderDialog(
      button->mapToGlobal(QPoint(button->width(), button->height())), before ? ptPreEx : ptPostEx);
  if (text.isEmpty())
    return;
  QLineEdit *edit = FSide[before ? 0 : 1].Command->lineEdit();
  // Inserts at the cursor and replaces selected text, if there is some.
  edit->insert(text);
  edit->setFocus();
}

// Runs the dialog on the caller's records. encrypt has three states: below 0 the box is hidden and
// the value is left untouched, otherwise it comes back as 0 or 1.
bool TAddProgramsDialog::Execute(const QString &path, TExternalProg &pre, TExternalProg &post,
                                 int &encrypt) {
  FPath = path;
  Fill(FSide[0], pre, true);
  Fill(FSide[1], post, false);
  FEncrypt->setVisible(encrypt >= 0);
  FEncrypt->setChecked(encrypt == 1);
  if (exec() != QDialog::Accepted)
    return false;
  Store(FSide[0], pre, true);
  Store(FSide[1], post, false);
  if (encrypt >= 0)
    encrypt = FEncrypt->isChecked() ? 1 : 0;
  SaveHistories();
  return true;
}

bool ExecuteAddProgramsDialog(QWidget *parent, const QString &iniName, const QString &path,
                              TExternalProg &pre, TExternalProg &post, int &encrypt) {
  TAddProgramsDialog dlg(parent);
  dlg.Init(iniName);
  return dlg.Execute(path, pre, post, encrypt);
}

} // namespace kelbrin
