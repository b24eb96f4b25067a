#pragma once
// The progress window of a run: the destination, the current file and what
// happens to it, per-file and total bars with percentages, speed, elapsed and
// remaining time, two status lines, buttons to cancel, pause and minimize,
// and at the end the result with "Done", an optional count-down, "Log",
// "Repeat" and the choice of a subsequent action (shut down, log off, ...).
//
// The window subscribes to a run's progress model (TRunProgress): Attach
// makes it the model's view. Its own 100 ms timer reads the model's
// snapshot; a new run (ShowProgress) opens the window unless the run is
// quiet, and a run closed without an end box (Close, Terminate) closes it.
// The buttons only send requests (pause, resume, cancel, cancel all,
// minimize, stop waiting for a program); the run acts on them between its
// steps. The questions around a cancel are asked here, in the window thread.
//
// The end box and the run's confirmations (TProgressView) are called from the
// run's thread, which waits for the answer: the end box is set up in the
// window thread by a queued call and answers when the user ends it (the
// window thread keeps its own event loop); a confirmation is a dialog shown
// through a blocking queued call. Called in the window thread, the end box
// runs a local event loop until it is ended.
//
// Window thread only, except the TProgressView calls.

#include "controls/KvButtons.h"
#include "controls/ProgressDisplay.h"
#include "foundation/BuConsts.h"
#include "foundation/RunProgress.h"

#include <QWidget>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QTimer;

namespace kelbrin {

class TNewProgressBar;

// Where the window opens: the saved point (moved 50 pixels inside workArea
// where the window would stick out); a parallel job instance n > 0 tiles
// the windows in columns from the top left instead.
QPoint ProgressWindowPlace(QPoint saved, QSize size, const QRect &workArea, int instance);

class TZeigFortschritt;
// A progress window of the program as its runs show it: its version line
// written, its place and width from section "StatusWindow" of the program
// settings file (kept there when a run's window closes).
void PrepareProgressWindow(TZeigFortschritt &window);

class TZeigFortschritt : public QWidget, public TProgressView {
  Q_OBJECT
public:
  explicit TZeigFortschritt(QWidget *parent = nullptr);
  ~TZeigFortschritt() override;

  // Shows the runs of progress (nullptr detaches). progress must outlive the
  // attachment.
  void Attach(TRunProgress *progress);
  TRunProgress *Progress() const { return FProgress; }

  // Reads and refreshes the state of the model now (what the timer does).
  void Refresh();
  // The window is in the end state (after a run, waiting for "Done").
  bool InEndState() const { return FInEndState; }
  // How the run shown in the end box ended.
  TResultStatus EndKind() const { return FEndKind; }
  int CloseCount() const { return FCloseCount; }
  // One second of the end count-down (what its timer does).
  void CountDownTick();
  // Ends a waiting end box as "Done" would.
  void CloseStatus();
  // A termination request: the end box that waits ends now, and every later
  // one at once, without the log, a repeat or an end action chosen in it
  // (the program ends; nobody answers any more).
  void DismissEndBoxes();
  bool Paused() const { return FPaused; }
  bool Stopped() const { return FStopped; }
  bool Minimized() const { return FMinimized; }
  // A run is shown (from its start to the end of its end box), and whether
  // it is a quiet one (its window opens only on request).
  bool RunShown() const { return FRunning; }
  bool QuietRun() const { return FStart.Quiet; }
  // Shows the window of the run now (also a quiet or minimized one), placed
  // as at a run's start when it was hidden, and brings it to the front.
  void ShowRunWindow();
  // The texts shown by the last refresh.
  const TProgressTexts &Texts() const { return FTexts; }

  void WriteVersion(const QString &version, const QString &user);
  // The line at the window's foot: the program's version and "User name: "
  // with the user, in the language in use.
  void WriteProgramVersion();
  // Put on top of all windows at each refresh.
  void SetShowOnTop(bool onTop) { FShowOnTop = onTop; }
  // The place among the other windows that the command line's "status"
  // asks for: ssOnTop on top, ssNormal as any window, ssBehind below the
  // window the person works in (it shows lowered and never takes the focus,
  // not even for its end box: the window active before the run stays in
  // front); ssDefault as the preference "Show always on top" says
  // (preferenceOnTop).
  void SetStatusStyle(TStatusStyle style, bool preferenceOnTop);
  bool Behind() const { return FBehind; }
  // Position and width in section "StatusWindow" of iniName (nothing without a name).
  void LoadFromIni(const QString &iniName);
  void SaveToIni();
  // Back to no known place: the next showing is centred again.
  void ResetPosition();
  void ResetSize();

  // TProgressView, from the run's thread.
  int ShowEndBox(const TProgressEnd &end, int preselected) override;
  bool Confirm(const QString &question) override;
  // The model goes: the window lets go of it (in its own thread).
  void ProgressDestroyed(TRunProgress *progress) override;

Q_SIGNALS:
  // The total progress for the tray and the title of other windows while the
  // program is in the background ("17% => /media/backup").
  void progressChanged(int percent, const QString &text);
  // A run ended (the window closed).
  void runEnded(int result);
  // The end box is up (InEndState) and waits for its answer.
  void endBoxShown();

protected:
  void closeEvent(QCloseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  // The window's three parts, from the top: the progress panel, the group
  // of the action after the run (rgAction) and the row of buttons.
  void BuildForm();
  QWidget *MakeProgressPanel();
  void MakeActionGroup();
  QWidget *MakeButtonPanel();
  void BeginRun(const TProgressState &state);
  void EndRun();
  void ResetView();
  void UpdateView(const TProgressState &state);
  // Where the window shows: at its known place (where it was last, or the
  // settings file's), kept inside the work area; with none yet, centred on
  // its parent window (or the main window) and, without one shown, on the
  // screen; a parallel job instance's windows tile the screen.
  void PlaceWindow();
  // The window stood where it is now (it was shown and goes), as the place
  // of one monitor or of several.
  void RememberPlace();
  // Sets up the end state; answer receives the result when it ends.
  void BeginEndBox(const TProgressEnd &end, int preselected, std::function<void(int)> answer);
  // plain: the answer of a dismissed box (no log, repeat or end action).
  void FinishEndBox(bool plain = false);
  void ButtonClick();
  void PauseClick();
  void MinimizeClick();
  void SetButtonGlyph(const QString &name);
  void UpdateElided();
  int SelectedAction() const;

  TRunProgress *FProgress = nullptr;
  quint64 FShownRun = 0;
  bool FRunning = false;
  bool FInEndState = false;
  bool FPaused = false;
  bool FStopped = false;
  bool FMinimized = false;
  bool FShowOnTop = false;
  bool FBehind = false;
  bool FShowLog = false;
  TProgressStart FStart;
  TProgressTexts FTexts;
  TResultStatus FEndKind = psOK;
  int FCloseCount = 0;
  bool FEndRepeatShown = false;
  bool FDismissed = false; // DismissEndBoxes: no end box waits any more
  std::function<void(int)> FEndAnswer;
  QString FIniName;
  QPoint FPos1{50, 50};
  QPoint FPos2{50, 50};
  bool FPlaceKnown = false; // FPos1 and FPos2 hold a place it had or was given
  int FUsrWidth = 0;

  QLabel *laDesc, *ZielLabel, *FileLabel, *ActionLabel, *SpeedLabel, *HinweisLabel;
  QLabel *FilePercentLabel, *TotalLabel, *StatusLabel1, *StatusLabel2, *TotalPercentLabel;
  QLabel *VersionLabel, *UserLabel;
  TNewProgressBar *EinzelBalken, *GesamtBalken;
  QCheckBox *cbRepeat;
  QGroupBox *rgAction;
  QButtonGroup *FActions;
  TKvButton *Button, *ViewLog;
  TKvSpeedButton *MinimizeBtn, *PauseBtn;
  QTimer *tmUpdate, *tmWait;
};

} // namespace kelbrin
