/*
 * Asks what to do with a backup task before it runs, either in a modal window that sums up the
 * task file or in a small box placed near a given screen position. For the window,
 * ExecuteStartDialog first checks that the file is there, ReadStartSummary then collects plain
 * data through ReadTaskInfo and adds the schedule and external program details, and TStartDialog
 * only lays that data out. The box needs no more than the task's name. Both dialogs end with 1, 2,
 * 6 or 7 from AddResultButton, and both override reject so that Escape gives 2 like the Cancel
 * button.
 */
#include "mainwindow/ui/StartDlg.h"

#include "foundation/ProcessInteraction.h"
#include "mainwindow/ui/ResultButton.h"

#include "controls/DialogBase.h"
#include "controls/HelpKey.h"
#include "controls/ImageLoader.h"
#include "controls/StyleUtils.h"
#include "controls/WinUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlExceptions.h"
#include "foundation/Translation.h"
#include "run/ScheduleTexts.h"
#include "task/TaskFileSummary.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// Tested against ProgramWaits on its own, so other bits do not matter: 0x2001 shows the icon,
// 0x0001 does not.
constexpr int ExternalWaitBit = 0x2000;

// The label joins the row at once, so the order of the calls is the order of the icons; while
// hidden it takes no room there.
QLabel *IconLabel(QWidget *parent, const char *name, QLayout *row) {
  auto *label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->hide();
  row->addWidget(label);
  return label;
}

// With on false the label gets an empty pixmap, so the icon and mode passed along have no effect.
void ShowIcon(QLabel *label, bool on, const QIcon &icon, const QString &hint,
              QIcon::Mode mode = QIcon::Normal) {
  label->setVisible(on);
  label->setPixmap(on ? icon.pixmap(20, 20, mode) : QPixmap());
  label->setToolTip(hint);
}

// Copies what it shows into its widgets during construction and keeps no reference to the summary,
// which is why ExecuteStartDialog can pass a temporary.
class TStartDialog : public TKlDialog {
public:
  TStartDialog(QWidget *parent, const QString &title, const TStartSummary &s) : TKlDialog(parent) {
    setObjectName(QStringLiteral("StartDialog"));
    SetHelpTopic(this, QStringLiteral("kl-panel.html#backup"));
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    auto *head = new QHBoxLayout;
    auto *caption = new QLabel(_("Backup task:"), this);
    caption->setObjectName(QStringLiteral("laTask"));
    head->addWidget(caption);
    auto *name = new QLabel(this);
    name->setObjectName(QStringLiteral("laTaskName"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    // The path is shortened with the metrics of the bold font, because that is the font it is
    // drawn in, and the label is at least as wide as the limit, so the shortened text fits. With
    // an average character of 7 pixels the limit is 392. The tool tip keeps the full path.
    const int width = fontMetrics().averageCharWidth() * 56;
    name->setText(QFontMetrics(bold).elidedText(s.Info.TaskFile, Qt::ElideMiddle, width));
    name->setToolTip(s.Info.TaskFile);
    name->setMinimumWidth(width);
    head->addWidget(name, 1);
    layout->addLayout(head);

    auto *icons = new QHBoxLayout;
    const auto dialogIcon = [](const char *n) { return DialogIcon(QLatin1String(n)); };
    // Only mode 1 (compress) gets the archive icon; 0 and 2, which both encrypt, share the other
    // one and differ by their hint. At -1 the label stays hidden.
    ShowIcon(IconLabel(this, "imgMode", icons), s.Info.ModeIcon >= 0,
             dialogIcon(s.Info.ModeIcon == 1 ? "doc-save-zip" : "eye"), s.Info.ModeHint);
    ShowIcon(IconLabel(this, "imgSec", icons), s.Info.SecIcon, dialogIcon("documents"),
             _("Security copies"));
    ShowIcon(IconLabel(this, "imgMail", icons), s.Info.MailIcon, dialogIcon("net"),
             _("Send mail after backup"));
    ShowIcon(IconLabel(this, "imgScheduler", icons), s.SchedulerIcon,
             GroupIcon(QStringLiteral("status"), QStringLiteral("clock")),
             _("Triggered by the system's scheduler"));
    // An active schedule (4) has the clock in normal colours, an inactive one (3) has it greyed
    // out.
    ShowIcon(IconLabel(this, "imgAuto", icons), s.AutoIcon >= 0,
             GroupIcon(QStringLiteral("status"), QStringLiteral("clock")), s.AutoHint,
             s.AutoIcon == 4 ? QIcon::Normal : QIcon::Disabled);
    ShowIcon(IconLabel(this, "imgExec", icons), s.ExecIcon, dialogIcon("computer"),
             _("External programs"));
    icons->addStretch(1);
    layout->addLayout(icons);

    auto *note = new QPlainTextEdit(this);
    note->setObjectName(QStringLiteral("meNote"));
    note->setReadOnly(true);
    const QString noteText = s.Info.Note.join(u'\n');
    note->setPlainText(noteText);
    // A description of nothing but blanks or empty lines counts as none and hides the field.
    const bool hasNote = !noteText.trimmed().isEmpty();
    note->setVisible(hasNote);
    if (hasNote) {
      // The height follows the number of description lines up to 8; longer texts scroll. With a
      // font height of 16, three lines give 18 * 3 + 4 = 58 pixels plus the scaled 15.
      const int lines = qMin(int(s.Info.Note.size()), 8);
      note->setFixedHeight((fontMetrics().height() + 2) * lines + 4 + ScaleToMonitor(15, this));
    }
    layout->addWidget(note);

    auto *form = new QFormLayout;
    auto *dest = new QLineEdit(this);
    dest->setObjectName(QStringLiteral("edDest"));
    dest->setReadOnly(true);
    dest->setText(s.Info.Destination);
    // Puts the cursor at the start so that a destination longer than the field shows its
    // beginning, not its end.
    dest->setCursorPosition(0);
    dest->setPlaceholderText(_("Destination:") + u' ' + s.Info.Destination);
    dest->setToolTip(s.Info.DestHint);
    form->addRow(_("Destination:"), dest);
    layout->addLayout(form);
    for (const auto &[n, text] :
         {std::pair{"laMethod", s.Info.Method}, std::pair{"laMode", s.Info.ModeLine},
          std::pair{"laLastBackup", s.Info.LastBackup}}) {
      auto *label = new QLabel(text, this);
      label->setObjectName(QLatin1String(n));
      // These texts come from the task file, so they are kept from being read as rich text.
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      layout->addWidget(label);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *start = AddResultButton(this, buttons, "btStart", _("&Start backup"), 1);
    AddResultButton(this, buttons, "btEdit", _("&Edit"), 6);
    AddResultButton(this, buttons, "btCancel", _("&Cancel"), 2);
    AddResultButton(this, buttons, "btControl", _("C&ontrol Panel"), 7);
    // Return starts the backup as soon as the window opens.
    start->setDefault(true);
    start->setFocus();
    layout->addLayout(buttons);
    // The window takes the size its layout asks for and cannot be resized, so hidden icons or a
    // hidden description leave no gap.
    layout->setSizeConstraint(QLayout::SetFixedSize);
  }

  // QDialog's own reject would end with 0, a result the callers are not told of; Escape and the
  // window's close button come through here.
  void reject() override { done(2); }
};

// Uses the same numbers as the start window with other meanings: 6 and 7 are here the backup
// followed by suspend or hibernate.
class TStartImmDialog : public TKlDialog {
public:
  TStartImmDialog(QWidget *parent, const QString &taskName) : TKlDialog(parent) {
    setObjectName(QStringLiteral("StartImmDialog"));
    SetHelpTopic(this, QStringLiteral("kl-auto.html"));
    setWindowTitle(_("Backup task: ") + taskName);
    auto *layout = new QVBoxLayout(this);
    auto *name = new QLabel(_("Backup task: ") + taskName, this);
    name->setObjectName(QStringLiteral("laTaskName"));
    name->setTextFormat(Qt::PlainText);
    layout->addWidget(name);
    auto *grid = new QHBoxLayout;
    QPushButton *perform = AddResultButton(this, grid, "btPerform", _("Perform backup"), 1);
    // The text is looked up with its "\r\n", as the translation key holds it, and loses the "\r"
    // only afterwards, so the button breaks the line at "\n" alone.
    AddResultButton(this, grid, "btStandby",
                    _("Perform backup,\r\nthen suspend").replace(u'\r', QString()), 6);
    AddResultButton(this, grid, "btHibernate",
                    _("Perform backup,\r\nthen hibernate").replace(u'\r', QString()), 7);
    layout->addLayout(grid);
    auto *cancelRow = new QHBoxLayout;
    cancelRow->addStretch(1);
    AddResultButton(this, cancelRow, "btCancel", _("Cancel"), 2);
    layout->addLayout(cancelRow);
    perform->setDefault(true);
    perform->setFocus();
    layout->setSizeConstraint(QLayout::SetFixedSize);
  }
  void reject() override { done(2); }
};

} // namespace

// A file that is missing or cannot be read returns early with Info.Exists false, the added icons
// off and AutoIcon at -1.
TStartSummary ReadStartSummary(const QString &taskFile, const std::vector<TAutoTask> &schedules,
                               const std::function<bool(const QString &)> &systemScheduled) {
  TStartSummary s;
  s.Info = ReadTaskInfo(taskFile, schedules, IsVclStyleActive());
  if (!s.Info.Exists)
    return s;
  // This reads the file a second time, after ReadTaskInfo, so it can fail even though the first
  // read worked. The failure costs just this icon; the rest of the summary stays.
  try {
    s.ExecIcon = (ReadTaskFileSummary(s.Info.TaskFile).ProgramWaits & ExternalWaitBit) != 0;
  } catch (const EKlError &) {
    // Gone since its information was read: no icon.
  }
  // The function is tested before the call because calling an empty std::function throws.
  s.SchedulerIcon = systemScheduled && systemScheduled(s.Info.TaskFile);
  if (!s.Info.ScheduleNumbers.isEmpty()) {
    // ScheduleNumbers holds positions counted from 1 in this same vector, so number 3 is
    // schedules[2]. The list must not change between ReadTaskInfo and here.
    const TAutoTask &task = schedules[size_t(s.Info.ScheduleNumbers.first() - 1)];
    s.AutoIcon = task.BuProcess != asNone ? 4 : 3;
    s.AutoHint = _("Time schedule for backup") + QStringLiteral(": ") + ScheduleText(task);
  }
  return s;
}

int ExecuteStartDialog(QWidget *parent, const QString &title, const QString &taskFile,
                       const std::vector<TAutoTask> &schedules,
                       const std::function<bool(const QString &)> &systemScheduled) {
  // Checked before the summary is read, so a missing file gives the error box and the result of
  // Cancel, and callers need no case of their own for it.
  if (!QFileInfo(taskFile).isFile()) {
    Interaction().MessageDialog(_("Kelbrin Backup") + QStringLiteral("\r\n") +
                                    SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {taskFile}),
                                mtError);
    return 2;
  }
  TStartDialog dialog(parent, title, ReadStartSummary(taskFile, schedules, systemScheduled));
  dialog.PlaceAt(ScreenCenterPos);
  return dialog.exec();
}

// For pos (1900, 1060), a box of 300 x 150 and a work area starting at (0, 0), the result is
// (1580, 890). For pos (100, 50) both differences are negative, and the box goes to (10, 10).
QPoint StartImmPosition(QPoint pos, QSize size, const QRect &workArea) {
  return {qMax(pos.x() - size.width() - 20, workArea.left() + 10),
          qMax(pos.y() - size.height() - 20, workArea.top() + 10)};
}

int ExecuteStartImmDialog(QWidget *parent, QPoint pos, const QString &taskName) {
  TStartImmDialog dialog(parent, taskName);
  // A dialog not yet shown does not have its final size, and StartImmPosition needs that size to
  // put the lower right corner in place.
  dialog.adjustSize();
  // No screen is found when pos lies outside all of them; the primary screen then serves, and a
  // fixed area if there is none either.
  const QScreen *screen = QGuiApplication::screenAt(pos);
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  dialog.move(StartImmPosition(pos, dialog.size(), area));
  return dialog.exec();
}

} // namespace kelbrin
