/*
 * Holds two modal dialogs: a small one that turns five check boxes into a bit mask, and one that
 * collects the name, description and run options of a desktop shortcut.
 * TDesktopIconDialog::Execute splits the option text into fields, shows them, and joins them again
 * on OK. ShowTasks decides whether parallel processing or the choice of a schedule is offered, and
 * ChooseSchedule switches between the given tasks and one schedule. The free functions wrap each
 * dialog for a single call, and the caller's values change only when it is accepted.
 */
#include "editor/ui/DesktopIconDlg.h"

#include "editor/ui/DialogParts.h"

#include "controls/HelpKey.h"
#include "controls/WinUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelbrin {

// ---- Error actions -------------------------------------------------------------

TErrorActionDialog::TErrorActionDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("ErrorActionDialog"));
  setWindowTitle(_("Subsequent action"));
  SetHintKey(false);
  auto *top = new QVBoxLayout(this);
  auto *group = Named(new QGroupBox(this), "gbErrors");
  FGroup = group;
  auto *gl = new QVBoxLayout(group);
  // The loops here use fixed indexes, so the list must have at least five texts; text i describes
  // bit i of the mask.
  const QStringList texts = ErrorActionTexts();
  for (int i = 0; i < 5; ++i) {
    FBox[i] = new QCheckBox(texts.at(i), group);
    FBox[i]->setObjectName(QStringLiteral("cbError%1").arg(i));
    gl->addWidget(FBox[i]);
  }
  top->addWidget(group);
  top->addWidget(MakeOkCancelBox(this));
  // Ties the dialog to its layout's size, so it follows the group title, which Execute changes for
  // each action.
  top->setSizeConstraint(QLayout::SetFixedSize);
}

bool TErrorActionDialog::Execute(QPoint pos, const QString &subAction, int &mask) {
  static_cast<QGroupBox *>(FGroup)->setTitle(_("No %1 on these errors").arg(subAction));
  // Bit i belongs to box i: a mask of 5 = 1 + 4 checks boxes 0 and 2.
  for (int i = 0; i < 5; ++i)
    FBox[i]->setChecked((mask & (1 << i)) != 0);
  // The final size has to be known before the window is placed.
  adjustSize();
  SetFormPosition(this, pos);
  if (exec() != QDialog::Accepted)
    return false;
  mask = 0;
  for (int i = 0; i < 5; ++i)
    if (FBox[i]->isChecked())
      mask |= 1 << i;
  return true;
}

bool ExecuteErrorActionDialog(QWidget *parent, QPoint pos, const QString &subAction, int &mask) {
  TErrorActionDialog dlg(parent);
  return dlg.Execute(pos, subAction, mask);
}

// ---- Desktop shortcut --------------------------------------------------------------

TDesktopIconDialog::TDesktopIconDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("DesktopIconDialog"));
  SetHelpTopic(this, QStringLiteral("kl-dlink.html"));
  auto *top = new QVBoxLayout(this);
  auto *form = new QFormLayout;
  FName = Named(new QLineEdit(this), "edName");
  FDesc = Named(new QLineEdit(this), "edDescription");
  form->addRow(_("Name of desktop shortcut:"), FName);
  form->addRow(_("Description:"), FDesc);
  auto *taskRow = new QHBoxLayout;
  FTasks = Named(new QLineEdit(this), "edTasks");
  FTasks->setReadOnly(true);
  FSelectAuto = Named(new QPushButton(_("Select automatic task"), this), "btnSelectAuto");
  taskRow->addWidget(FTasks, 1);
  taskRow->addWidget(FSelectAuto);
  form->addRow(_("Tasks to be executed:"), taskRow);
  top->addLayout(form);
  FAutoList = Named(new QListWidget(this), "lbAutoTasks");
  // The list of schedules stays hidden until the button next to the tasks opens it.
  FAutoList->setVisible(false);
  top->addWidget(FAutoList);

  auto *run = Named(new QGroupBox(_("Settings"), this), "gbSettings");
  auto *rl = new QFormLayout(run);
  FStatus = Named(new QComboBox(run), "cbStatus");
  FStatus->addItems(ShortcutStatusTexts());
  rl->addRow(_("Status window"), FStatus);
  auto *endRow = new QHBoxLayout;
  FEnd = Named(new QComboBox(run), "cbEndAction");
  FEnd->addItems(ShortcutEndActionTexts());
  FErrBtn = Named(new QPushButton(_("Action handling on errors"), run), "btnErrAction");
  endRow->addWidget(FEnd, 1);
  endRow->addWidget(FErrBtn);
  rl->addRow(_("Action after backup"), endRow);
  FHide = Named(new QCheckBox(_("No splash screen"), run), "cbHide");
  FChangeable = Named(new QCheckBox(_("Action changeable by user"), run), "cbChangeable");
  FParallel = Named(new QCheckBox(_("Parallel processing of tasks"), run), "cbParallel");
  FRunAs = Named(new QCheckBox(_("Run with administrator rights (pkexec)"), run), "cbRunAs");
  for (QCheckBox *b : {FHide, FChangeable, FParallel, FRunAs})
    rl->addRow(b);
  top->addWidget(run);
  top->addWidget(MakeOkCancelBox(this));
  setMinimumWidth(fontMetrics().averageCharWidth() * 70);

  connect(FSelectAuto, &QPushButton::clicked, this, [this] {
    // Removes the mark of an earlier choice before the list is shown or hidden.
    FAutoList->setCurrentRow(-1);
    FAutoList->setVisible(!FAutoList->isVisible());
  });
  connect(FAutoList, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
    ChooseSchedule(FAutoList->row(item));
    FAutoList->setVisible(false);
  });
  // The activated signal comes only from the user, so Execute calls EndActionChosen itself after
  // setting the index.
  connect(FEnd, &QComboBox::activated, this, &TDesktopIconDialog::EndActionChosen);
  connect(FErrBtn, &QPushButton::clicked, this, [this] {
    // Entry 0 and "no entry" have no action that errors could suppress.
    if (FEnd->currentIndex() <= 0)
      return;
    // The dialog works on a copy, so FActErr changes only on OK.
    int mask = FActErr;
    if (EditErrorMask(FErrBtn->mapToGlobal(QPoint(FErrBtn->width(), FErrBtn->height())),
                      FEnd->currentText(), mask))
      FActErr = mask;
  });
  // Parallel tasks and a user-changeable action are not offered together.
  connect(FParallel, &QCheckBox::toggled, this, [this](bool on) { FChangeable->setVisible(!on); });
}

bool TDesktopIconDialog::EditErrorMask(QPoint pos, const QString &action, int &mask) {
  return ExecuteErrorActionDialog(this, pos, action, mask);
}

void TDesktopIconDialog::EndActionChosen(int index) {
  FErrBtn->setEnabled(index > 0);
  if (index > 0)
    FErrBtn->setToolTip(_("Disable %1 on errors").arg(FEnd->itemText(index)));
}

// Shows the task list, whose items are separated by blanks with quotes around items that contain
// some. Two or more tasks appear as a count with the items in the tool tip and offer parallel
// processing; fewer appear as text and may be replaced by a schedule.
void TDesktopIconDialog::ShowTasks(bool schedules) {
  int count = 0;
  const QString lines = DelimitedToLines(FTask, u' ', u'"', count);
  QString hint = lines;
  hint.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  FTasks->setToolTip(count >= 2 ? hint : QString());
  if (count >= 2) {
    FTasks->setText(_("%1 selected tasks").arg(count));
    FParallel->setVisible(true);
    FSelectAuto->setVisible(false);
  } else {
    FTasks->setText(FTask);
    FParallel->setVisible(false);
    FSelectAuto->setVisible(schedules);
  }
}

// Applies a click in the schedule list. With two schedules the list has five rows: heading, the
// "By request" entry, both schedules and "None". Rows 1 to 3 are real choices, while rows 0 and 4
// return to the tasks and description given to Execute.
void TDesktopIconDialog::ChooseSchedule(int index) {
  const int last = FAutoList->count() - 1;
  if (index > 0 && index < last) {
    QString entry = FAutoList->item(index)->text();
    QString rest = entry;
    // Takes the number off the front and leaves the name in rest: "2: Daily" yields 2 and the text
    // "Automatic backup 2: Daily". The "By request" entry carries number 0 and gets the plural
    // wording.
    const int nr = static_cast<int>(ReadNextInt(rest, u':', 1));
    FAutoTaskNr = nr;
    const QString text = nr != 0 ? _("Automatic backup %1: ").arg(nr) + rest.trimmed()
                                 : _("Automatic backups") + u':' + rest;
    FTasks->setText(text);
    FDesc->setText(text);
    FChangeable->setVisible(false);
  } else {
    // -1 tells the caller that no schedule was chosen, since 0 is already used for "By request".
    FAutoTaskNr = -1;
    FTasks->setText(FTask);
    FDesc->setText(FDescText);
    FChangeable->setVisible(!FParallel->isChecked());
  }
}

bool TDesktopIconDialog::Execute(const QString &caption, const QString &tasks,
                                 const QString &autoTasks, QString &shortcut, QString &description,
                                 QString &options, int &runAsStat, int &autoTask) {
  setWindowTitle(caption);
  FName->setText(shortcut);
  FDesc->setText(description);
  FTask = tasks;
  FDescText = description;
  // Relies on FTask being set just before.
  ShowTasks(!autoTasks.isEmpty());
  FAutoList->clear();
  if (!autoTasks.isEmpty()) {
    // ChooseSchedule depends on this frame: the heading must stay first and "None" last.
    FAutoList->addItem(_("Automatic backups") + u':');
    FAutoList->addItem(QStringLiteral("0: ") + _("All \"By request\""));
    QString rest = autoTasks;
    while (!rest.isEmpty()) {
      // Takes one item off the front on each pass until the text is used up; empty items get no
      // row.
      const QString item = ReadNextQuotedItem(rest, u',');
      if (!item.isEmpty())
        FAutoList->addItem(item);
    }
    FAutoList->addItem(_("None"));
  }
  FAutoTaskNr = -1;
  FActErr = 0;
  TShortcutOptions o;
  ReadShortcutOptions(options, o);
  // Options without a control are kept here and go back into the text on OK.
  FOther = o.Other;
  FStatus->setCurrentIndex(o.Status);
  FEnd->setCurrentIndex(o.EndAction);
  EndActionChosen(o.EndAction);
  FHide->setChecked(o.Hide);
  FChangeable->setChecked(true);
  FParallel->setChecked(false);
  FChangeable->setVisible(true);
  FRunAs->setVisible(runAsStat >= 0);
  FRunAs->setChecked(false);
  if (exec() != QDialog::Accepted)
    return false;
  shortcut = FName->text().trimmed();
  description = FDesc->text();
  autoTask = FAutoTaskNr;
  o.Status = FStatus->currentIndex();
  o.EndAction = FEnd->currentIndex();
  o.Hide = FHide->isChecked();
  // Tests isHidden and not isVisible: once exec has returned the dialog is closed and none of its
  // children count as visible, while isHidden still tells whether ShowTasks withheld the box.
  o.Parallel = !FParallel->isHidden() && FParallel->isChecked();
  o.ActionChangeable = FChangeable->isChecked();
  o.ErrorMask = FActErr;
  o.Other = FOther;
  options = ShortcutOptionsText(o);
  if (runAsStat >= 0)
    runAsStat = FRunAs->isChecked() ? 1 : 0;
  return true;
}

bool EditDesktopShortcut(QWidget *parent, const QString &caption, const QString &tasks,
                         const QString &autoTasks, QString &shortcut, QString &description,
                         QString &options, bool &runAs, int &autoTask) {
  TDesktopIconDialog dlg(parent);
  // Any value from 0 up makes Execute show the box for administrator rights.
  int stat = runAs ? 1 : 0;
  if (!dlg.Execute(caption, tasks, autoTasks, shortcut, description, options, stat, autoTask))
    return false;
  runAs = stat == 1;
  return true;
}

bool EditBackupShortcut(QWidget *parent, const QString &caption, const QString &tasks,
                        QString &shortcut, QString &description, QString &options) {
  TDesktopIconDialog dlg(parent);
  // -1 hides the box for administrator rights, and the empty schedule text passed below keeps the
  // schedule button hidden, so the returned autoTask can be dropped.
  int stat = -1, autoTask = -1;
  return dlg.Execute(caption, tasks, QString(), shortcut, description, options, stat, autoTask);
}

} // namespace kelbrin
