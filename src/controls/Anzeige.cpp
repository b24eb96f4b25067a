/*
 * Shows the progress of a run in a window and turns that window into an end box when the run is
 * over. A timer polls snapshots of the attached TRunProgress: a new run number begins a run in the
 * view, and a closed run ends it. The buttons act the other way and only send requests to the
 * TRunProgress. ShowEndBox blocks its caller until the box is answered by a button, a key, the
 * countdown or a dismissal, all of which end in FinishEndBox. The widgets belong to the window
 * thread, so calls meant for other threads are passed over to it first.
 */
#include "controls/Anzeige.h"

#include "controls/DialogBase.h"
#include "controls/ImageLoader.h"
#include "controls/Prgrss.h"
#include "controls/SelectDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StyleUtils.h"
#include "controls/WinUtils.h"
#include "controls/WindowThread.h"
#include "foundation/IniFileUtils.h"
#include "foundation/InitProg.h"
#include "foundation/KlUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <future>

namespace kelbrin {

namespace {

const char *const IniSection = "StatusWindow";

QLabel *MakeLabel(QWidget *parent, const char *name, bool bold = false) {
  auto *label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  return label;
}

// A colour of the run (red in the low byte), readable on the active style.
QColor RunColor(int value) {
  QColor c(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
  // On a styled window dark colours are lifted to lightness 170 with their hue kept. The value
  // 0x000080, a dark red of lightness 64, becomes a light red, while 0x0000FF with 127 stays as it
  // is.
  if (IsVclStyleActive() && c.lightness() < 110)
    c = QColor::fromHsl(c.hslHue(), c.hslSaturation(), 170);
  return c;
}

} // namespace

// Instances above 0 are tiled in columns from the top left and ignore the saved place. With a work
// area of 1920x1040 at 0,0 and a window of 600x250 there are 1040/260 = 4 rows, so instance 6 goes
// to column 1, row 1, at 620,270. Instance 0 gets its saved place, moved inside the work area
// where needed.
QPoint ProgressWindowPlace(QPoint saved, QSize size, const QRect &workArea, int instance) {
  if (instance > 0) {
    // At least one row, because a window taller than the work area would otherwise lead to a
    // division by zero below.
    const int rows = std::max(1, workArea.height() / (size.height() + 10));
    return QPoint(workArea.left() + ((instance - 1) / rows) * (size.width() + 10) + 10,
                  workArea.top() + ((instance - 1) % rows) * (size.height() + 10) + 10);
  }
  int x = saved.x();
  int y = saved.y();
  // Computed from left and width because QRect::right() is one less for historical reasons.
  const int right = workArea.left() + workArea.width();
  const int bottom = workArea.top() + workArea.height();
  // The right edge is tested before the left, so a window wider than the work area ends up 50
  // pixels from the left with its title reachable. Example: x 1500 with width 600 on a 1920 wide
  // area becomes 1920 - 600 - 50 = 1270. A place exactly on the left edge is moved in as well.
  if (x + size.width() > right)
    x = right - size.width() - 50;
  if (x <= workArea.left())
    x = workArea.left() + 50;
  if (y + size.height() > bottom)
    y = bottom - size.height() - 50;
  if (y <= workArea.top())
    y = workArea.top() + 50;
  return QPoint(x, y);
}

TZeigFortschritt::TZeigFortschritt(QWidget *parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("ZeigFortschritt"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
  // Showing the window for a run does not take the keyboard from the window in use. Where the
  // focus is wanted, ShowRunWindow and BeginEndBox ask for it with activateWindow().
  setAttribute(Qt::WA_ShowWithoutActivating);
  BuildForm();
  tmUpdate = new QTimer(this);
  tmUpdate->setObjectName(QStringLiteral("tmUpdate"));
  tmUpdate->setInterval(100);
  connect(tmUpdate, &QTimer::timeout, this, &TZeigFortschritt::Refresh);
  tmWait = new QTimer(this);
  tmWait->setObjectName(QStringLiteral("tmWait"));
  tmWait->setInterval(1000);
  connect(tmWait, &QTimer::timeout, this, &TZeigFortschritt::CountDownTick);
  ResetView();
}

TZeigFortschritt::~TZeigFortschritt() {
  // A run waiting for its end box gets the answer of "Done".
  FinishEndBox();
  // The progress object may outlive the window and must not keep a pointer to it. The end box is
  // answered before this, since a thread blocked in ShowEndBox would otherwise wait forever.
  if (FProgress)
    FProgress->AttachView(nullptr);
}

void TZeigFortschritt::BuildForm() {
  QWidget *progress = MakeProgressPanel();
  MakeActionGroup();
  QWidget *buttons = MakeButtonPanel();
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(progress);
  layout->addWidget(rgAction);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetMinimumSize);

  connect(Button, &QPushButton::clicked, this, &TZeigFortschritt::ButtonClick);
  connect(PauseBtn, &QToolButton::clicked, this, &TZeigFortschritt::PauseClick);
  connect(MinimizeBtn, &QToolButton::clicked, this, &TZeigFortschritt::MinimizeClick);
  connect(ViewLog, &QPushButton::clicked, this, [this] {
    FShowLog = true;
    FinishEndBox();
  });
  const int width = QFontMetrics(font()).horizontalAdvance(QLatin1Char('x')) * 100;
  resize(width, sizeHint().height());
  FUsrWidth = width;
}

QWidget *TZeigFortschritt::MakeProgressPanel() {
  auto *progress = new QWidget(this);
  progress->setObjectName(QStringLiteral("pnProgress"));
  laDesc = MakeLabel(progress, "laDesc", true);
  ZielLabel = MakeLabel(progress, "ZielLabel");
  FileLabel = MakeLabel(progress, "FileLabel", true);
  ActionLabel = MakeLabel(progress, "ActionLabel", true);
  SpeedLabel = MakeLabel(progress, "SpeedLabel");
  SpeedLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  HinweisLabel = MakeLabel(progress, "HinweisLabel");
  FilePercentLabel = MakeLabel(progress, "FilePercentLabel");
  FilePercentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  TotalLabel = MakeLabel(progress, "TotalLabel", true);
  StatusLabel1 = MakeLabel(progress, "StatusLabel1");
  StatusLabel2 = MakeLabel(progress, "StatusLabel2");
  TotalPercentLabel = MakeLabel(progress, "TotalPercentLabel");
  TotalPercentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  cbRepeat = new QCheckBox(_("Repeat"), progress);
  cbRepeat->setObjectName(QStringLiteral("cbRepeat"));
  EinzelBalken = new TNewProgressBar(progress);
  EinzelBalken->setObjectName(QStringLiteral("EinzelBalken"));
  EinzelBalken->SetBorder(0);
  GesamtBalken = new TNewProgressBar(progress);
  GesamtBalken->setObjectName(QStringLiteral("GesamtBalken"));
  GesamtBalken->SetBorder(0);
  // The size hint of these labels is ignored, so a long path cannot widen the window. UpdateElided
  // cuts their text to the width they get.
  for (QLabel *elided : {ZielLabel, HinweisLabel, StatusLabel1, StatusLabel2})
    elided->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  auto *grid = new QGridLayout(progress);
  grid->setColumnStretch(1, 1);
  auto *row0 = new QHBoxLayout;
  row0->addWidget(laDesc);
  row0->addWidget(ZielLabel, 1);
  grid->addLayout(row0, 0, 0, 1, 3);
  auto *row1 = new QHBoxLayout;
  row1->setSpacing(2);
  row1->addWidget(FileLabel);
  row1->addWidget(ActionLabel);
  row1->addStretch(1);
  row1->addWidget(SpeedLabel);
  grid->addLayout(row1, 1, 0, 1, 3);
  grid->addWidget(HinweisLabel, 2, 0, 1, 2);
  grid->addWidget(FilePercentLabel, 2, 2);
  grid->addWidget(EinzelBalken, 3, 0, 1, 3);
  grid->addWidget(TotalLabel, 4, 0);
  grid->addWidget(StatusLabel1, 4, 1);
  grid->addWidget(cbRepeat, 4, 2, Qt::AlignRight);
  grid->addWidget(StatusLabel2, 5, 1);
  grid->addWidget(TotalPercentLabel, 5, 2);
  grid->addWidget(GesamtBalken, 6, 0, 1, 3);
  return progress;
}

void TZeigFortschritt::MakeActionGroup() {
  rgAction = new QGroupBox(_("Subsequent action"), this);
  rgAction->setObjectName(QStringLiteral("rgAction"));
  FActions = new QButtonGroup(this);
  auto *actions = new QHBoxLayout(rgAction);
  // The position in this list is the button id, and SelectedAction returns that id as the action
  // number. Reordering the names changes what a choice means to the callers, and a new entry also
  // needs the loop bound here and the clamp in BeginRun.
  const char *actionNames[] = {"None", "Power off", "Log out", "Suspend", "Hibernate"};
  for (int i = 0; i < 5; ++i) {
    auto *radio = new QRadioButton(_(actionNames[i]), rgAction);
    radio->setObjectName(QStringLiteral("rbAction%1").arg(i));
    FActions->addButton(radio, i);
    actions->addWidget(radio);
  }
}

QWidget *TZeigFortschritt::MakeButtonPanel() {
  auto *buttons = new QWidget(this);
  buttons->setObjectName(QStringLiteral("pnButton"));
  VersionLabel = MakeLabel(buttons, "VersionLabel");
  UserLabel = MakeLabel(buttons, "UserLabel");
  Button = new TKvButton(_("Cancel"), QIcon(), buttons);
  Button->setObjectName(QStringLiteral("Button"));
  ViewLog = new TKvButton(
      _("&Log"), GroupIcon(QStringLiteral("default"), QStringLiteral("doc-view")), buttons);
  ViewLog->setObjectName(QStringLiteral("ViewLog"));
  MinimizeBtn = new TKvSpeedButton(buttons);
  MinimizeBtn->setObjectName(QStringLiteral("MinimizeBtn"));
  MinimizeBtn->setIcon(GroupIcon(QStringLiteral("default"), QStringLiteral("b-down")));
  MinimizeBtn->setToolTip(_("Minimize"));
  MinimizeBtn->setToolButtonStyle(Qt::ToolButtonIconOnly);
  PauseBtn = new TKvSpeedButton(buttons);
  PauseBtn->setObjectName(QStringLiteral("PauseBtn"));
  PauseBtn->setToolButtonStyle(Qt::ToolButtonIconOnly);
  auto *info = new QVBoxLayout;
  info->addWidget(VersionLabel);
  info->addWidget(UserLabel);
  auto *buttonRow = new QHBoxLayout(buttons);
  buttonRow->addLayout(info, 1);
  buttonRow->addWidget(Button);
  buttonRow->addStretch(1);
  buttonRow->addWidget(ViewLog);
  buttonRow->addWidget(MinimizeBtn);
  buttonRow->addWidget(PauseBtn);
  return buttons;
}

void TZeigFortschritt::Attach(TRunProgress *progress) {
  if (FProgress == progress)
    return;
  if (FProgress)
    FProgress->AttachView(nullptr);
  FProgress = progress;
  // Taking over the current run number keeps a run that is already over from being shown. For an
  // open run the number is put back to 0, so that the Refresh below sees a difference and calls
  // BeginRun.
  FShownRun = progress ? progress->Snapshot().RunNumber : 0;
  if (progress) {
    // A run open already is shown at once.
    if (progress->IsOpen())
      FShownRun = 0;
    progress->AttachView(this);
    tmUpdate->start();
    Refresh();
  } else {
    tmUpdate->stop();
  }
}

void TZeigFortschritt::SetButtonGlyph(const QString &name) {
  Button->setIcon(GroupIcon(QStringLiteral("default"), name));
}

// Brings the view back to neutral before a run, after a run and after an end box. It also stops
// the countdown, so none is carried over into the next run.
void TZeigFortschritt::ResetView() {
  EinzelBalken->SetStyle(npsNormal);
  EinzelBalken->SetPosition(0);
  GesamtBalken->SetStyle(npsNormal);
  GesamtBalken->SetPosition(0);
  TotalLabel->setText(_("Total:"));
  // The full text has to go together with the visible one, because UpdateElided would restore the
  // label from the property. The empty palette removes the colour that an end box has set.
  for (QLabel *label : {StatusLabel1, StatusLabel2}) {
    label->clear();
    label->setProperty("fullText", QString());
    label->setToolTip(QString());
    label->setPalette(QPalette());
  }
  StatusLabel2->show();
  tmWait->stop();
  FCloseCount = 0;
  for (QLabel *label :
       {FileLabel, ActionLabel, SpeedLabel, FilePercentLabel, TotalPercentLabel, HinweisLabel})
    label->clear();
  HinweisLabel->show();
  HinweisLabel->setToolTip(QString());
  Button->setText(_("Cancel"));
  Button->setDefault(false);
  Button->setEnabled(true);
  SetButtonGlyph(QStringLiteral("cancel"));
  FTexts = TProgressTexts();
}

// The flags of the previous run are cleared first, then the controls are shown or hidden by the
// run's options, and only then is the state drawn, since ResetView would wipe it again.
void TZeigFortschritt::BeginRun(const TProgressState &state) {
  FStart = state.Start;
  FRunning = true;
  FInEndState = false;
  FStopped = false;
  FPaused = false;
  FMinimized = false;
  setWindowTitle(GetTitleWithVersion(0) + QStringLiteral(" => ") + FStart.Title);
  laDesc->setText(FStart.DestCaption + u':');
  rgAction->setVisible(FStart.Options.Contains(poAction));
  // Without the action option the first button, None, is checked, so that a choice from an earlier
  // run is not carried over. A preselected 7 is clamped to 4 and a -1 to 0.
  if (QAbstractButton *b = FActions->button(
          FStart.Options.Contains(poAction) ? std::clamp(FStart.PreselectedAction, 0, 4) : 0))
    b->setChecked(true);
  ViewLog->hide();
  cbRepeat->hide();
  cbRepeat->setChecked(false);
  PauseBtn->setIcon(GroupIcon(QStringLiteral("default"), QStringLiteral("b-pause")));
  PauseBtn->setToolTip(_("Pause"));
  PauseBtn->setVisible(FStart.Options.Contains(poPause));
  PauseBtn->setEnabled(true);
  MinimizeBtn->setVisible(FStart.Options.Contains(poMinimize));
  ResetView();
  UpdateView(state);
  // A quiet run is followed like any other but opens no window here. Its end box can still open
  // one.
  if (!FStart.Quiet) {
    PlaceWindow();
    show();
    if (FBehind)
      lower();
  }
}

// Ends a run that closed without an end box. The place is only taken from a visible window, so a
// quiet run does not overwrite the remembered one.
void TZeigFortschritt::EndRun() {
  FRunning = false;
  if (isVisible()) {
    RememberPlace();
    hide();
    // Only instance 0 saves its place. The others are tiled by ProgressWindowPlace, and their
    // positions would replace the one the user chose.
    if (ProgramContext().KlInstance == 0)
      SaveToIni();
  }
  ResetView();
  Q_EMIT runEnded(EndBoxResult(psOK, false, SelectedAction(), false));
}

// Works on one snapshot per tick, so the decisions and the labels agree. A run that opens and
// closes between two ticks is not begun here; BeginEndBox catches up on it if it has an end box.
void TZeigFortschritt::Refresh() {
  if (!FProgress)
    return;
  const TProgressState state = FProgress->Snapshot();
  if (state.Open && state.RunNumber != FShownRun) {
    FShownRun = state.RunNumber;
    BeginRun(state);
  } else if (!state.Open && FRunning && !FInEndState) {
    // An open end box keeps this branch from ending the run a second time, as FinishEndBox does
    // that.
    EndRun();
    return;
  }
  if (FRunning && !FInEndState) {
    UpdateView(state);
    Q_EMIT progressChanged(FTexts.TotalPosition, FTexts.TitleProgress);
  }
}

// Texts that may be too long go into the fullText property and reach their labels through
// UpdateElided, which can then cut them anew for each width.
void TZeigFortschritt::UpdateView(const TProgressState &state) {
  FTexts = ProgressTexts(state);
  ZielLabel->setProperty("fullText", state.Start.Destination);
  FileLabel->setText(FTexts.FileLabel);
  ActionLabel->setText(FTexts.ActionLabel);
  SpeedLabel->setText(FTexts.SpeedLabel);
  StatusLabel1->setProperty("fullText", FTexts.Status1);
  StatusLabel2->setProperty("fullText", FTexts.Status2);
  FilePercentLabel->setText(FTexts.FilePercent);
  TotalPercentLabel->setText(FTexts.TotalPercent);
  EinzelBalken->SetStyle(FTexts.ContinuousStep ? npsContinuous : npsNormal);
  EinzelBalken->SetPosition(FTexts.StepPosition);
  GesamtBalken->SetStyle(FTexts.ContinuousTotal ? npsContinuous : npsNormal);
  GesamtBalken->SetPosition(FTexts.TotalPosition);
  HinweisLabel->setProperty("fullText", FTexts.Prompt);
  UpdateElided();
  // Repeated with each refresh, about ten times a second, which keeps the window in front of
  // others opened later. A minimised window is left alone, and so is one whose progress reports a
  // lock status other than 0.
  if (isVisible() && FShowOnTop && !FMinimized && FProgress && FProgress->LockStatus() == 0)
    raise();
}

// Rebuilds the cut texts from the full ones. It also has to run on resize and show, because the
// widths change there. A tooltip with the full text is set only where something was cut.
void TZeigFortschritt::UpdateElided() {
  const QFontMetrics metrics(HinweisLabel->font());
  const QString prompt = HinweisLabel->property("fullText").toString();
  // The prompt shares its row with the percentage, and the bar spans the full row, so its width
  // gives the space: a bar of 600 and a label of 45 leave 545. The floor of 40 keeps the value
  // usable while the layout is still small.
  const int room = std::max(EinzelBalken->width() - FilePercentLabel->sizeHint().width() - 10, 40);
  const QString shown = metrics.elidedText(prompt, Qt::ElideMiddle, room);
  HinweisLabel->setText(shown);
  HinweisLabel->setToolTip(shown == prompt ? QString() : prompt);
  for (QLabel *status : {StatusLabel1, StatusLabel2}) {
    const QString full = status->property("fullText").toString();
    const QString elided = QFontMetrics(status->font())
                               .elidedText(full, Qt::ElideRight, std::max(status->width(), 40));
    status->setText(elided);
    status->setToolTip(elided == full ? QString() : full);
  }
  const QString dest = ZielLabel->property("fullText").toString();
  ZielLabel->setText(QFontMetrics(ZielLabel->font())
                         .elidedText(dest, Qt::ElideMiddle, std::max(ZielLabel->width(), 40)));
}

void TZeigFortschritt::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  UpdateElided();
}

void TZeigFortschritt::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  UpdateElided();
}

// The radio buttons count only if the group is offered for this run. isVisibleTo also answers for
// a hidden window, and a checkedId of -1, meaning none checked, becomes 0.
int TZeigFortschritt::SelectedAction() const {
  return rgAction->isVisibleTo(this) || FStart.Options.Contains(poAction)
             ? std::max(FActions->checkedId(), 0)
             : 0;
}

// One place is kept for a single screen and another for several, so that working for a while
// without the second monitor does not lose the place used with it.
void TZeigFortschritt::RememberPlace() {
  (QGuiApplication::screens().size() > 1 ? FPos2 : FPos1) = pos();
  FPlaceKnown = true;
}

void TZeigFortschritt::PlaceWindow() {
  const QScreen *screen = QGuiApplication::primaryScreen();
  const bool several = QGuiApplication::screens().size() > 1;
  QPoint saved = several ? FPos2 : FPos1;
  // The width the user gave it stays; the height follows the content.
  resize(std::max(width(), minimumSizeHint().width()), sizeHint().height());
  if (!FPlaceKnown) {
    // No place yet: centred on the window it belongs to, else the screen.
    QWidget *owner = parentWidget() ? parentWidget()->window() : MainForm();
    // A window that is this one, hidden or minimised gives no useful position, so the screen takes
    // its place.
    if (owner && (owner == this || !owner->isVisible() || owner->isMinimized()))
      owner = nullptr;
    if (owner)
      screen = owner->screen();
    if (!screen)
      return;
    const QRect area = owner ? owner->frameGeometry() : screen->availableGeometry();
    const QSize size = frameGeometry().size();
    saved = area.center() - QPoint(size.width() / 2, size.height() / 2);
  } else if (several) {
    // If the saved place lies on a screen that is gone, screenAt gives null and the primary screen
    // stays chosen. ProgressWindowPlace then moves the window into its work area.
    if (QScreen *at = QGuiApplication::screenAt(saved))
      screen = at;
  }
  if (!screen)
    return;
  move(ProgressWindowPlace(saved, frameGeometry().size(), screen->availableGeometry(),
                           ProgramContext().KlInstance));
}

// ---- Buttons ---------------------------------------------------------------------------------

void TZeigFortschritt::ButtonClick() {
  // The order of the tests matters: lock status 1 swallows the click, then an end box takes it as
  // Done, and only a running run gets as far as the cancel question. With lock status 2 the click
  // sends prEndProgramWait without asking.
  if (FProgress && FProgress->LockStatus() == 1)
    return;
  if (FInEndState) {
    FinishEndBox();
    return;
  }
  if (!FProgress || !FRunning)
    return;
  if (FProgress->LockStatus() == 2) {
    FProgress->Request(prEndProgramWait);
    return;
  }
  if (FStart.Options.Contains(poBackup) && ProgramContext().IdleBackup)
    return;
  // The run is paused while the question is open, so it cannot go on or finish behind it. The
  // timer stops too, because a refresh could raise this window over the question. A refusal sends
  // prResume.
  FProgress->Request(prPause);
  tmUpdate->stop();
  bool confirmed = false;
  TProgressRequest request = prCancel;
  if (FStart.Options.Contains(poAutoTask)) {
    const int choice = ShowSelectDialog(
        GetBottomRightPosOffset(Button, QPoint(10, 50)), windowTitle(),
        _("An automatic backup is running!") + u'\n' + _("Do you really want to cancel?"),
        mtConfirmation, true, {_("Only current"), _("Cancel all")}, QString(), 0, -1,
        _("Continue"));
    confirmed = choice >= 0;
    // The low byte of the choice is the index of the option: 0 cancels the current backup, 1
    // cancels all. A negative choice means Continue, and the request computed from it is not used.
    request = (choice & 0xFF) == 1 ? prCancelAll : prCancel;
  } else {
    confirmed = ConfirmDialogAt(GetTopRightPos(Button) + QPoint(10, -100),
                                _("Do you really want to cancel the action?"), mbNo);
  }
  if (confirmed) {
    FStopped = true;
    FProgress->Request(request);
  } else {
    FProgress->Request(prResume);
  }
  tmUpdate->start();
}

void TZeigFortschritt::PauseClick() {
  if (!FProgress || FProgress->LockStatus() != 0)
    return;
  FPaused = !FPaused;
  FProgress->Request(FPaused ? prPause : prResume);
  PauseBtn->setIcon(GroupIcon(QStringLiteral("default"),
                              FPaused ? QStringLiteral("b-right") : QStringLiteral("b-pause")));
  PauseBtn->setToolTip(FPaused ? _("Continue") : _("Pause"));
  // Cancel is disabled during a pause. That blocks Escape as well, since keyPressEvent checks the
  // button before it acts.
  Button->setEnabled(!FPaused);
}

// Only the default style follows the user's preference. The on-top setting takes effect with the
// next refresh, the behind setting the next time a run or an end box opens the window.
void TZeigFortschritt::SetStatusStyle(TStatusStyle style, bool preferenceOnTop) {
  FShowOnTop = style == ssOnTop || (style == ssDefault && preferenceOnTop);
  FBehind = style == ssBehind;
}

void TZeigFortschritt::ShowRunWindow() {
  // A window already on screen keeps its position. Clearing FMinimized lets UpdateView raise it
  // again.
  if (!isVisible())
    PlaceWindow();
  FMinimized = false;
  if (isMinimized())
    showNormal();
  else
    show();
  raise();
  activateWindow();
}

void TZeigFortschritt::MinimizeClick() {
  if (!FProgress || FProgress->LockStatus() != 0)
    return;
  FProgress->Request(prMinimize);
  FMinimized = true;
  showMinimized();
}

// ---- End box ---------------------------------------------------------------------------------

int TZeigFortschritt::ShowEndBox(const TProgressEnd &end, int preselected) {
  // In the window thread a nested event loop keeps the window alive while the caller waits.
  // BeginEndBox may answer at once when there is no box to show; a quit before exec() has no
  // effect, so without the answered flag the loop would never end.
  if (QThread::currentThread() == thread()) {
    int result = 1;
    bool answered = false;
    QEventLoop loop;
    BeginEndBox(end, preselected, [&](int r) {
      result = r;
      answered = true;
      loop.quit();
    });
    if (!answered)
      loop.exec();
    return result;
  }
  // Another thread queues the box to the window thread and blocks on the future. The window thread
  // must not be waiting for that caller, or both stand still. The promise is shared because
  // std::function needs a copyable callable, and a promise can only be moved.
  auto promise = std::make_shared<std::promise<int>>();
  std::future<int> answer = promise->get_future();
  QMetaObject::invokeMethod(
      this,
      [this, end, preselected, promise] {
        BeginEndBox(end, preselected, [promise](int r) { promise->set_value(r); });
      },
      Qt::QueuedConnection);
  return answer.get();
}

void TZeigFortschritt::ProgressDestroyed(TRunProgress *progress) {
  RunInWindowThread(this, [this, progress] {
    // The window may have been attached to another progress object by the time this runs. The
    // pointer is only compared, not followed.
    if (FProgress != progress)
      return;
    FProgress = nullptr;
    tmUpdate->stop();
    if (FRunning && !FInEndState)
      EndRun();
  });
}

// The answer is written through a reference to a local, so this depends on RunInWindowThread
// returning only after the question has been answered.
bool TZeigFortschritt::Confirm(const QString &question) {
  bool yes = true;
  RunInWindowThread(this, [&] { yes = ConfirmDialog(question); });
  return yes;
}

void TZeigFortschritt::BeginEndBox(const TProgressEnd &end, int preselected,
                                   std::function<void(int)> answer) {
  if (FEndAnswer) {
    // A second end box while one is open: the first is ended as "Done".
    FinishEndBox();
  }
  // A run that ended before the window looked at it gets its caption and
  // view now, so that its end box names the run.
  if (FProgress) {
    const TProgressState state = FProgress->Snapshot();
    if (state.RunNumber != FShownRun) {
      FShownRun = state.RunNumber;
      BeginRun(state);
    }
  }
  // Takes in the last figures, which the timer may not have fetched yet. Afterwards the timer
  // stays off, as a refresh would overwrite the end texts.
  if (FProgress && FRunning)
    UpdateView(FProgress->Snapshot());
  tmUpdate->stop();
  FEndKind = end.Kind;
  FShowLog = false;
  cbRepeat->setChecked(false);
  const TEndBoxPlan plan = PlanEndBox(end, FStart.Options.Contains(poAction), SelectedAction(),
                                      preselected, ProgramContext().StatusWaitTime);
  // With no window to show, or after DismissEndBoxes, the answer is given at once and polling
  // resumes for the next run. After a dismissal the action is 0, whatever is selected.
  if (!plan.ShowWindow || FDismissed) {
    const int result = EndBoxResult(end.Kind, false, FDismissed ? 0 : SelectedAction(), false);
    FRunning = false;
    ResetView();
    if (FProgress)
      tmUpdate->start();
    Q_EMIT runEnded(result);
    answer(result);
    return;
  }
  GesamtBalken->SetStyle(npsNormal);
  // The bar jumps to the end and the number before the percent sign is replaced, so "87%" becomes
  // "100%". A text without the sign is left as it is.
  if (plan.TotalPercent >= 0) {
    GesamtBalken->SetPosition(100);
    const QString total = FTexts.TotalPercent;
    const qsizetype percent = total.indexOf(u'%');
    if (percent > 0)
      TotalPercentLabel->setText(QStringLiteral("100") + total.mid(percent));
  }
  FileLabel->clear();
  FilePercentLabel->clear();
  SpeedLabel->setText(FTexts.SpeedAndElapsed);
  if (!end.Hint.isEmpty())
    ActionLabel->setText(end.Hint);
  HinweisLabel->hide();
  TotalLabel->setText(_("Status:"));
  StatusLabel1->setProperty("fullText", end.Status1);
  // An empty second status keeps the last text of the run.
  if (!end.Status2.isEmpty())
    StatusLabel2->setProperty("fullText", end.Status2);
  UpdateElided();
  for (QLabel *label : {StatusLabel1, StatusLabel2}) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, RunColor(end.Color));
    label->setPalette(p);
  }
  EinzelBalken->SetStyle(npsNormal);
  EinzelBalken->SetPosition(0);
  PauseBtn->hide();
  MinimizeBtn->hide();
  Button->setEnabled(true);
  Button->setDefault(true);
  SetButtonGlyph(plan.Glyph);
  if (ProgramContext().ProgSettings.ViewSettings.PlaySound && ProgramContext().SoundOn)
    QApplication::beep();
  FCloseCount = plan.CountDown;
  Button->setText(DoneCaption(FCloseCount));
  ViewLog->setVisible(plan.ShowLogButton);
  cbRepeat->setVisible(plan.ShowRepeat);
  FEndRepeatShown = plan.ShowRepeat;
  // FinishEndBox does nothing unless both this flag and the answer are set, so they are in place
  // before the window opens and can receive a click or a key.
  FInEndState = true;
  FEndAnswer = std::move(answer);
  if (!isVisible()) {
    PlaceWindow();
    show();
    if (FBehind)
      lower();
  }
  // A run the person minimised still ends in a box that shows (and counts
  // down), never in one that waits unseen.
  if (FMinimized || isMinimized()) {
    FMinimized = false;
    showNormal();
  }
  // Behind the person's window the end box waits without taking the focus:
  // the window that was active before the run stays in front.
  if (plan.WaitForUser && !FBehind) {
    raise();
    activateWindow();
  } else if (!plan.WaitForUser) {
    tmWait->start();
  }
  Q_EMIT endBoxShown();
}

// Every way out of the box leads here. The test at the top lets only the first call through, which
// matters because setting the promise of ShowEndBox twice would throw. A plain finish reports no
// repeat, no action and no log.
void TZeigFortschritt::FinishEndBox(bool plain) {
  if (!FInEndState || !FEndAnswer)
    return;
  tmWait->stop();
  const int result = plain ? EndBoxResult(FEndKind, false, 0, false)
                           : EndBoxResult(FEndKind, FEndRepeatShown && cbRepeat->isChecked(),
                                          SelectedAction(), FShowLog);
  FInEndState = false;
  FRunning = false;
  RememberPlace();
  hide();
  if (ProgramContext().KlInstance == 0)
    SaveToIni();
  ResetView();
  if (FProgress)
    tmUpdate->start();
  // The answer is taken out of the member before it is called, so code that it triggers can open a
  // new end box without finding the old one. The explicit null is needed because a moved-from
  // std::function has an unspecified content.
  std::function<void(int)> answer = std::move(FEndAnswer);
  FEndAnswer = nullptr;
  Q_EMIT runEnded(result);
  answer(result);
}

void TZeigFortschritt::CloseStatus() {
  FinishEndBox();
}

// The flag is set before the open box is finished, so end boxes that follow are answered without a
// window.
void TZeigFortschritt::DismissEndBoxes() {
  FDismissed = true;
  FinishEndBox(true);
}

// Runs once a second. From a count of 10 the tenth tick reaches 0 and ends the box as if Done had
// been pressed.
void TZeigFortschritt::CountDownTick() {
  --FCloseCount;
  Button->setText(DoneCaption(FCloseCount));
  if (FCloseCount <= 0) {
    tmWait->stop();
    FinishEndBox();
  }
}

void TZeigFortschritt::closeEvent(QCloseEvent *event) {
  // Closing the end box counts as Done. The event is ignored because FinishEndBox has already
  // hidden the window, which is used again for the next run.
  if (FInEndState) {
    FinishEndBox();
    event->ignore();
    return;
  }
  // A running run is ended with Cancel, never by closing its window.
  if (FRunning)
    event->ignore();
  else
    QWidget::closeEvent(event);
}

void TZeigFortschritt::keyPressEvent(QKeyEvent *event) {
  // F11 puts the state into a message box. For an end box it reads the full texts, not the cut
  // ones on the labels.
  if (event->key() == Qt::Key_F11) {
    if (FInEndState) {
      const QString status1 = StatusLabel1->property("fullText").toString();
      const QString status2 = StatusLabel2->property("fullText").toString();
      InfoDialog(_("Backup completed") + QStringLiteral(": ") + status1 +
                 (status2.isEmpty() ? QString() : u'\n' + status2));
    } else {
      InfoDialog(_("Total progress") + QStringLiteral(": ") + TotalPercentLabel->text());
    }
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    if (Button->isEnabled())
      ButtonClick();
    return;
  }
  // Enter answers only an end box, so pressing it during a run cannot cancel anything.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && FInEndState) {
    FinishEndBox();
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- Settings ------------------------------------------------------------------------------

void TZeigFortschritt::WriteVersion(const QString &version, const QString &user) {
  VersionLabel->setText(version);
  UserLabel->setText(user);
}

void TZeigFortschritt::WriteProgramVersion() {
  WriteVersion(GetVersionText(3, QStringLiteral("0.0.0.0")), GetUserNameText());
}

// Gives the window its settings file. SaveToIni does nothing until LoadFromIni has stored the
// name.
void PrepareProgressWindow(TZeigFortschritt &window) {
  window.WriteProgramVersion();
  window.LoadFromIni(ProgramContext().ProgramIniFile);
}

// The name is kept even if reading fails, so the place can still be saved later. The present
// values serve as defaults, which leaves them unchanged for missing keys. The place counts as
// known only if the file holds a Left entry.
void TZeigFortschritt::LoadFromIni(const QString &iniName) {
  FIniName = iniName;
  if (iniName.isEmpty())
    return;
  try {
    const TMemIniFile ini(iniName);
    const QString section = QLatin1String(IniSection);
    FPos1 = QPoint(ini.ReadInteger(section, QStringLiteral("Left"), FPos1.x()),
                   ini.ReadInteger(section, QStringLiteral("Top"), FPos1.y()));
    FPos2 = QPoint(ini.ReadInteger(section, QStringLiteral("Left2"), FPos2.x()),
                   ini.ReadInteger(section, QStringLiteral("Top2"), FPos2.y()));
    if (ini.ValueExists(section, QStringLiteral("Left")))
      FPlaceKnown = true;
    const int w = ini.ReadInteger(section, QStringLiteral("Width"), width());
    // A saved width below half the present one is refused: at 700 pixels, 349 is ignored and 350
    // is taken.
    if (w >= width() / 2)
      resize(w, height());
    FUsrWidth = width();
  } catch (const EIniOpenError &) {
  }
}

// Both places are written, including the one for the screen arrangement not in use, so that it
// survives.
void TZeigFortschritt::SaveToIni() {
  if (FIniName.isEmpty())
    return;
  try {
    TMemIniFile ini(FIniName);
    const QString section = QLatin1String(IniSection);
    ini.WriteInteger(section, QStringLiteral("Top"), FPos1.y());
    ini.WriteInteger(section, QStringLiteral("Top2"), FPos2.y());
    ini.WriteInteger(section, QStringLiteral("Left"), FPos1.x());
    ini.WriteInteger(section, QStringLiteral("Left2"), FPos2.x());
    ini.WriteInteger(section, QStringLiteral("Width"), width());
    ini.UpdateFile();
  } catch (const EKlError &) {
    // The position is a convenience; a settings file that cannot be written
    // does not stop the run.
  }
}

// With the place marked unknown, PlaceWindow centres a visible window at once instead of using the
// 50,50 stored here.
void TZeigFortschritt::ResetPosition() {
  FPos1 = FPos2 = QPoint(50, 50);
  FPlaceKnown = false;
  if (isVisible())
    PlaceWindow();
}

// Goes back to the width that BuildForm gives a new window, a hundred times the width of an x in
// the present font.
void TZeigFortschritt::ResetSize() {
  resize(QFontMetrics(font()).horizontalAdvance(QLatin1Char('x')) * 100, sizeHint().height());
}

} // namespace kelbrin
