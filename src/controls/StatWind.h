#pragma once
// A small window without system buttons that says what a longer step is
// doing while its caller goes on working: a title, a status line, an info
// line, a progress bar that runs by itself or shows a position, and an
// optional "Cancel" whose only effect is the Stopped flag the caller polls.
// Showing it never waits.
//
// Window thread only; callers that work in the window thread keep it
// responsive by returning to the event loop between their steps.

#include "controls/KvButtons.h"

#include <QWidget>

class QLabel;

namespace kelbrin {

class TNewProgressBar;

class TStatusWindow : public QWidget {
  Q_OBJECT
public:
  explicit TStatusWindow(QWidget *parent = nullptr);

  // Shows or updates the window. The caption changes when the window was
  // hidden or title is not empty; the info line is emptied. Only a hidden
  // window sets up its bar (interval > 0 a running bar with that step time,
  // < 0 a position bar at 0, 0 no bar) and its place, and comes up in front:
  // shown while a modal window is open, it becomes that window's own (and
  // is destroyed with it), centred on it when pos is MainFormCenterPos.
  void ShowStatus(QPoint pos, const QString &title, const QString &status, bool allowBreak,
                  int interval);
  // The status and info lines, shortened to the bar's width.
  void SetStatus(const QString &text);
  void SetInfo(const QString &text);
  // Clamped to the bar's range.
  void SetProgress(int position);
  // The user pressed "Cancel" (or Escape) since the last ShowStatus.
  bool Stopped() const { return FStopped; }
  TNewProgressBar *Bar() const { return FBar; }

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  void SetElided(QLabel *label, const QString &text);
  // Takes the open modal window as its parent (none without one).
  void FollowStarter();

  QLabel *FStatusLabel;
  QLabel *FProgLabel;
  TNewProgressBar *FBar;
  TKvButton *FCancel;
  bool FStopped = false;
};

} // namespace kelbrin
