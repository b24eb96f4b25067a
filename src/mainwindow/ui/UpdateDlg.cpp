/*
 * Runs three modal windows: the update notice, the information window and the date selection. Each
 * has an Execute method that fills the controls made by the constructor, places the window, blocks
 * in exec and turns the outcome into a return value; the free Execute functions do this with a
 * dialog that lives only for the call. Choices go back through reference parameters, and only when
 * the user confirms. The date functions are separate from their dialog, which uses RelativeDate
 * for its preview, so preview and later limit follow the same arithmetic.
 */
#include "mainwindow/ui/UpdateDlg.h"

#include "mainwindow/ui/ResultButton.h"

#include "controls/HelpKey.h"
#include "controls/ImageLoader.h"
#include "controls/ListSelectDlg.h"
#include "controls/WinUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/Translation.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// The notice lives on the stack of ExecuteUpdateDialog; the QPointer turns null when it is
// destroyed, so BringUpdateDialogToFront never meets a dead window.
QPointer<TUpdateDialog> OpenUpdateDialog;

} // namespace

// ---- Update notice ---------------------------------------------------------------

TUpdateDialog::TUpdateDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("UpdateDialog"));
  SetHelpTopic(this, QStringLiteral("kl-panel.html#menu"));
  setWindowTitle(_("Kelbrin Backup update"));
  auto *layout = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  top->addWidget(MakeIconLabel(this, QStringLiteral("info-blue"), 48), 0, Qt::AlignTop);
  FText = new QPlainTextEdit(this);
  FText->setObjectName(QStringLiteral("meText"));
  FText->setReadOnly(true);
  FText->setFrameShape(QFrame::NoFrame);
  QPalette flat = FText->palette();
  // With the window's colour as its base and no frame, the read-only editor looks like a plain
  // label.
  flat.setColor(QPalette::Base, flat.color(QPalette::Window));
  FText->setPalette(flat);
  FText->setFixedHeight(fontMetrics().height() * 3);
  FText->setMinimumWidth(fontMetrics().averageCharWidth() * 44);
  top->addWidget(FText, 1);
  layout->addLayout(top);
  auto *question = new QLabel(_("Download update from Internet?"), this);
  question->setObjectName(QStringLiteral("laQuestion"));
  QFont bold = question->font();
  bold.setBold(true);
  question->setFont(bold);
  layout->addWidget(question);
  FClean = new QCheckBox(_("Delete previous downloads"), this);
  FClean->setObjectName(QStringLiteral("cbClean"));
  layout->addWidget(FClean);
  auto *group = new QGroupBox(_("Verify download"), this);
  group->setObjectName(QStringLiteral("rgHash"));
  auto *hashRow = new QHBoxLayout(group);
  static const char *const hashTexts[] = {"No", "Using MD5", "Using SHA256"};
  for (int i = 0; i < 3; ++i) {
    FHash[i] = new QRadioButton(_(hashTexts[i]), group);
    FHash[i]->setObjectName(QStringLiteral("rbHash%1").arg(i));
    hashRow->addWidget(FHash[i]);
  }
  // Every download is checked against its SHA-256 sum.
  FHash[0]->setEnabled(false);
  FHash[1]->setEnabled(false);
  group->setToolTip(_("Every download is checked against its SHA-256 sum."));
  layout->addWidget(group);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // The last argument is the code Execute expects from exec for that button: 6, 2 or 7.
  QPushButton *yes = AddResultButton(this, buttons, "btYes", _("&Yes"), 6);
  AddResultButton(this, buttons, "btLater", _("&Later"), 2);
  FNo = AddResultButton(this, buttons, "btNo", _("&No"), 7);
  layout->addLayout(buttons);
  yes->setDefault(true);
  yes->setFocus();
  // Only prepared here; Execute starts it when autoClose is set. Running out ends the dialog with
  // 2, the same code as "Later".
  FAutoClose = new QTimer(this);
  FAutoClose->setObjectName(QStringLiteral("tmAutoClose"));
  FAutoClose->setSingleShot(true);
  FAutoClose->setInterval(10000);
  connect(FAutoClose, &QTimer::timeout, this, [this] { done(2); });
}

// Shows the notice and returns 6, 7 or 2. cleanDownload is both the initial tick and, after "Yes",
// the answer; checkHash is only written, its incoming value playing no part.
int TUpdateDialog::Execute(const QString &version, bool showNo, bool autoClose, bool &cleanDownload,
                           int &checkHash) {
  FText->setPlainText(_("There is an update available to") + u'\n' +
                      SafeFormat(_("Kelbrin Backup Version %s"), {version}));
  FNo->setVisible(showNo);
  FClean->setChecked(cleanDownload);
  FHash[2]->setChecked(true);
  if (autoClose)
    FAutoClose->start();
  PlaceAt(ScreenCenterPos);
  const int result = exec();
  // The timer belongs to the dialog, not to one run of it: left running, it would call done(2)
  // after the user has already answered.
  FAutoClose->stop();
  if (result == 6) {
    cleanDownload = FClean->isChecked();
    checkHash = 2;
  }
  // Every other outcome counts as "Later", including the 0 that QDialog gives when it is rejected
  // by Escape.
  return result == 6 || result == 7 ? result : 2;
}

int ExecuteUpdateDialog(QWidget *parent, const QString &version, bool showNo, bool autoClose,
                        bool &cleanDownload, int &checkHash) {
  TUpdateDialog dialog(parent);
  // Must be set before Execute, which returns only after the notice has closed; calls to
  // BringUpdateDialogToFront come from within its event loop.
  OpenUpdateDialog = &dialog;
  return dialog.Execute(version, showNo, autoClose, cleanDownload, checkHash);
}

void BringUpdateDialogToFront() {
  // The pointer is already set while the dialog is still being filled, hence the test that it is
  // visible.
  if (OpenUpdateDialog && OpenUpdateDialog->isVisible()) {
    OpenUpdateDialog->raise();
    OpenUpdateDialog->activateWindow();
  }
}

// ---- Information window ------------------------------------------------------------

QPoint InfoDialogPosition(QPoint pos, QSize size, bool bottomRight) {
  // Both coordinates must be negative for the centred place; (-5, 100), as on a monitor to the
  // left, is taken as a real point. With bottomRight, (1800, 900) and a size of 300 x 200 give the
  // corner (1500, 700).
  if (pos.x() < 0 && pos.y() < 0)
    return MainFormCenterPos;
  return bottomRight ? QPoint(pos.x() - size.width(), pos.y() - size.height()) : pos;
}

TShowInfoDialog::TShowInfoDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("ShowInfoDialog"));
  auto *layout = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  top->addWidget(MakeIconLabel(this, QStringLiteral("info-blue"), 32), 0, Qt::AlignTop);
  FText = new QLabel(this);
  FText->setObjectName(QStringLiteral("laInfo"));
  FText->setTextFormat(Qt::PlainText);
  FText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  top->addWidget(FText, 1, Qt::AlignTop);
  layout->addLayout(top, 1);
  FStatus = new QLabel(this);
  FStatus->setObjectName(QStringLiteral("laStatus"));
  FFiles = new QLabel(this);
  FFiles->setObjectName(QStringLiteral("laFiles"));
  layout->addWidget(FStatus);
  layout->addWidget(FFiles);
  auto *buttons = new QHBoxLayout;
  FShowFiles = new QPushButton(_("Show files"), this);
  FShowFiles->setObjectName(QStringLiteral("btShowFiles"));
  buttons->addWidget(FShowFiles);
  FStartNow = AddResultButton(this, buttons, "btStartNow", _("Start immediate backup"), 11);
  buttons->addStretch(1);
  FOpen = AddResultButton(this, buttons, "btOpen", QString(), 6);
  QPushButton *close = AddResultButton(this, buttons, "btClose", _("Close"), 2);
  close->setDefault(true);
  layout->addLayout(buttons);
  // The file list is fetched anew at each click, so it shows the files as they are then. The popup
  // is made on the heap and deletes itself when closed.
  connect(FShowFiles, &QPushButton::clicked, this, [this] {
    if (!FFileList)
      return;
    auto *popup = new TListSelectDialog(this);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    QList<QPair<QString, int>> items;
    int i = 0;
    for (const QString &file : FFileList())
      items.append({file, i++});
    popup->Assign(items, -1);
    popup->ShowList(GetTopRightPosOffset(FShowFiles, ScalePointToMonitor(QPoint(5, -15), this)), 0);
  });
  // Measured while all the buttons are still in the layout, before Execute hides some, so the
  // least width does not depend on which buttons a call shows.
  adjustSize();
  FDefaultWidth = width();
}

// Fills, sizes and places the window, then blocks until it closes and returns the code from exec:
// 2 for "Close", 6 for the optional button, 11 for "Start immediate backup".
int TShowInfoDialog::Execute(const QString &title, const QString &text, const QString &buttonText,
                             QPoint pos, bool bottomRight, bool showButton, bool showStatus,
                             std::function<QStringList()> fileList) {
  setWindowTitle(title);
  FText->setText(text);
  // One and a fifth of the font height, in whole numbers: 15 gives 18. Three such lines and an
  // unscaled margin of 10 make the text at least 64 high.
  const int lineHeight = fontMetrics().height() * 12 / 10;
  const int m = ScaleToMonitor(10, this);
  FText->setMinimumHeight(m + CountTextLines(text) * lineHeight);
  FText->setMinimumWidth(GetMaxLineWidth(text, fontMetrics()));
  // Both lines start hidden whatever showStatus says; ShowStatus reveals them. The flag only
  // reserves a line's height for each, so that an empty text does not collapse once shown.
  FStatus->hide();
  FFiles->hide();
  if (showStatus) {
    FStatus->setMinimumHeight(lineHeight);
    FFiles->setMinimumHeight(lineHeight);
  }
  FOpen->setText(buttonText);
  FOpen->setVisible(showButton);
  FFileList = std::move(fileList);
  // Tests the member, because the parameter has been moved from. A file list brings both "Show
  // files" and "Start immediate backup".
  FShowFiles->setVisible(bool(FFileList));
  FStartNow->setVisible(bool(FFileList));
  // The order matters: fit the contents, widen to the least width, and only then compute the
  // place, since a bottom right anchor needs the final size.
  adjustSize();
  resize(qMax(width(), FDefaultWidth), height());
  const QPoint place = InfoDialogPosition(pos, size(), bottomRight);
  SetFormPosition(this, place);
  activateWindow();
  return exec();
}

// Meant for the time while Execute is running: texts set earlier stay, but Execute hides both
// labels again when it starts.
void TShowInfoDialog::ShowStatus(const QString &timeStatus, const QString &fileStatus) {
  FStatus->setText(timeStatus);
  FFiles->setText(fileStatus);
  FStatus->show();
  FFiles->show();
  update();
}

int ExecuteShowInfoDialog(QWidget *parent, const QString &title, const QString &text,
                          const QString &buttonText, QPoint pos, bool bottomRight, bool showButton,
                          bool showStatus, std::function<QStringList()> fileList) {
  TShowInfoDialog dialog(parent);
  return dialog.Execute(title, text, buttonText, pos, bottomRight, showButton, showStatus,
                        std::move(fileList));
}

// ---- Date selection ------------------------------------------------------------------

QDateTime RelativeDate(const QDateTime &now, int unit, int count) {
  switch (unit) {
  case 1:
    // Widened to 64 bits before multiplying, as a 32-bit product would overflow from 24856 days
    // on. Counting in seconds means that across a clock change the local time shifts by an hour,
    // while the week branch keeps the time of day.
    return now.addSecs(-qint64(count) * 24 * 3600);
  case 2:
    return now.addDays(-7 * qint64(count));
  case 3:
    // One month back from 31 March is the last day of February.
    return now.addMonths(-count);
  default:
    return now.addMonths(-12 * count);
  }
}

QDateTime DateSelectionLimit(const TDateSelection &selection, const QDateTime &now) {
  // Modes 1 to 4 are passed on as the unit: mode 2 with count 3 gives the moment 21 days before
  // now. Count plays no part for a fixed day.
  if (selection.Mode >= 1 && selection.Mode <= 4)
    return RelativeDate(now, selection.Mode, selection.Count);
  return DateTimeFromDays(selection.Date);
}

TSelectDateDialog::TSelectDateDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("SelectDateDialog"));
  SetHelpTopic(this, QStringLiteral("kl-log.html"));
  auto *layout = new QVBoxLayout(this);
  FPrompt = new QLabel(this);
  FPrompt->setObjectName(QStringLiteral("laPrompt"));
  FPrompt->setWordWrap(true);
  layout->addWidget(FPrompt);
  auto *modes = new QHBoxLayout;
  FFixed = new QRadioButton(_("Fixed date"), this);
  FFixed->setObjectName(QStringLiteral("rbFixed"));
  FRelative = new QRadioButton(_("Relative date"), this);
  FRelative->setObjectName(QStringLiteral("rbRelative"));
  modes->addWidget(FFixed);
  modes->addWidget(FRelative);
  modes->addStretch(1);
  layout->addLayout(modes);
  // The page order is fixed by use: SetDateMode and Execute take index 0 as the fixed date and 1
  // as the relative one.
  FPages = new QStackedWidget(this);
  FPages->setObjectName(QStringLiteral("pcDate"));
  auto *fixed = new QWidget(FPages);
  auto *fixedRow = new QHBoxLayout(fixed);
  fixedRow->addWidget(new QLabel(_("Select date:"), fixed));
  FDate = new QDateEdit(fixed);
  FDate->setObjectName(QStringLiteral("dtpDate"));
  FDate->setCalendarPopup(true);
  fixedRow->addWidget(FDate, 1);
  FPages->addWidget(fixed);
  auto *relative = new QWidget(FPages);
  auto *relRow = new QHBoxLayout(relative);
  FCount = new QSpinBox(relative);
  FCount->setObjectName(QStringLiteral("speCount"));
  // Execute cuts a stored count to this same range.
  FCount->setRange(1, 999);
  FUnit = new QComboBox(relative);
  FUnit->setObjectName(QStringLiteral("cbxUnit"));
  // The order must match the units of RelativeDate, which are the index plus 1: "day(s)" is 1,
  // "year(s)" is 4.
  FUnit->addItems({_("day(s)"), _("week(s)"), _("month(s)"), _("year(s)")});
  FPreview = new QLabel(relative);
  FPreview->setObjectName(QStringLiteral("laPreview"));
  relRow->addWidget(FCount);
  relRow->addWidget(FUnit, 1);
  relRow->addWidget(FPreview);
  FPages->addWidget(relative);
  layout->addWidget(FPages);
  layout->addWidget(MakeOkCancelBox(this));
  // The clicked signal comes from the user only, so the setChecked calls in SetDateMode do not
  // lead back here.
  connect(FFixed, &QRadioButton::clicked, this, [this] { SetDateMode(0); });
  connect(FRelative, &QRadioButton::clicked, this, [this] { SetDateMode(-1); });
  connect(FCount, &QSpinBox::valueChanged, this, [this] { UpdatePreview(); });
  // Connected after the items were added, so the first selection does not arrive here; Execute
  // therefore sets the tool tip itself.
  connect(FUnit, &QComboBox::currentIndexChanged, this, [this] {
    FCount->setToolTip(_("Number of ") + FUnit->currentText());
    UpdatePreview();
  });
}

// Works from the current time at each call and shows only the day, with "<" because the selection
// means what lies before it.
void TSelectDateDialog::UpdatePreview() {
  FPreview->setText(QStringLiteral("< ") +
                    DateToStr(RelativeDate(QDateTime::currentDateTime(), FUnit->currentIndex() + 1,
                                           FCount->value())
                                  .date()));
}

// Switches the radio buttons and the page together. The preview is refreshed only for the relative
// page; coming back to that page passes through here again and brings it up to date.
void TSelectDateDialog::SetDateMode(int mode) {
  FFixed->setChecked(mode == 0);
  FRelative->setChecked(mode != 0);
  FPages->setCurrentIndex(mode == 0 ? 0 : 1);
  if (mode == 0)
    return;
  // A mode above 4 selects years. If the index does not change, the combo box sends no signal, so
  // the preview is updated explicitly below.
  if (mode > 0)
    FUnit->setCurrentIndex(qBound(0, mode - 1, 3));
  UpdatePreview();
}

bool TSelectDateDialog::Execute(QPoint pos, const QString &title, const QString &prompt,
                                TDateSelection &selection) {
  setWindowTitle(title);
  FPrompt->setText(prompt);
  FPrompt->setVisible(!prompt.isEmpty());
  FCount->setToolTip(_("Number of ") + FUnit->currentText());
  SetDateMode(selection.Mode);
  FCount->setValue(qBound(1, selection.Count, 999));
  const QDateTime date = DateTimeFromDays(selection.Date);
  // A stored date of 0 or less, or one that does not convert, opens on today.
  FDate->setDate(date.isValid() && selection.Date > 0 ? date.date() : QDate::currentDate());
  PlaceAt(pos);
  if (exec() != QDialog::Accepted)
    return false;
  // Reached only after OK; on cancel the selection stays untouched. Count and day are both stored
  // whatever the mode, so the page not chosen finds its values again next time.
  selection.Mode = FPages->currentIndex() == 0 ? 0 : FUnit->currentIndex() + 1;
  selection.Count = FCount->value();
  // Midnight at the start of the chosen day, so a fixed limit does not include that day's own
  // hours.
  selection.Date = DaysFromDateTime(QDateTime(FDate->date(), QTime(0, 0)));
  return true;
}

bool ExecuteSelectDateDialog(QWidget *parent, QPoint pos, const QString &title,
                             const QString &prompt, TDateSelection &selection) {
  TSelectDateDialog dialog(parent);
  return dialog.Execute(pos, title, prompt, selection);
}

} // namespace kelbrin
