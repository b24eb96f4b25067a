#pragma once
// The suite's progress bars, drawn by the program so that they follow the
// light and dark styles and can show activity without a known amount:
// npsNormal fills up to Position within Min .. Max, npsReverse runs a block
// back and forth, npsContinuous runs a block from left to right over and
// over. The running styles move on a timer (Interval ms per step) or, in
// psNudge, once per Interval + 1 calls of Nudge.
//
// ProgressFillRect is the geometry of what a bar draws, without pixels.
//
// Window thread only.

#include <QColor>
#include <QRect>
#include <QWidget>

class QTimer;

namespace kelbrin {

enum TProgressStatus : int { psOn, psOff, psNudge };
enum TNewProgressBarStyle : int { npsNormal, npsReverse, npsContinuous };

// The part a bar of size width x height fills: offset and forward are the
// running block's state (ignored by npsNormal). An empty rectangle for
// nothing.
QRect ProgressFillRect(int width, int height, int border, int penWidth, TNewProgressBarStyle style,
                       int position, int min, int max, int offset, int barWidth, bool forward);

class TCustomProgress : public QWidget {
  Q_OBJECT
public:
  explicit TCustomProgress(QWidget *parent = nullptr);

  void Start() { SetProgressStatus(psOn); }
  void Stop() { SetProgressStatus(psOff); }
  // Stops the timer while paused, runs it again after; the status stays.
  void Pause(bool paused);
  // In psNudge: one step after Interval further calls.
  void Nudge();
  // One step of the animation (what a timer tick does).
  void Step();

  TProgressStatus ProgressStatus() const { return FStatus; }
  void SetProgressStatus(TProgressStatus status);
  bool TimerRunning() const;
  QColor BarColor() const { return FForeColor; }
  void SetBarColor(const QColor &c);
  QColor BackColor() const { return FBackColor; }
  void SetBackColor(const QColor &c);
  int Interval() const { return FInterval; }
  void SetInterval(int ms);
  int Increment() const { return FIncrement; }
  void SetIncrement(int pixels) { FIncrement = pixels; }
  int Offset() const { return FOffset; }

  QSize sizeHint() const override { return QSize(150, 14); }

Q_SIGNALS:
  void incremented();

protected:
  void paintEvent(QPaintEvent *event) override;
  // Keeps the offset within the style's range before a step is drawn.
  virtual void WrapOffset();

  int FOffset = 0;

private:
  TProgressStatus FStatus = psOff;
  QTimer *FTimer;
  QColor FForeColor = Qt::blue;
  QColor FBackColor = Qt::red;
  int FInterval = 10;
  int FIncrement = 2;
  int FNudgeCounter = 0;
};

class TNewProgressBar : public TCustomProgress {
  Q_OBJECT
public:
  explicit TNewProgressBar(QWidget *parent = nullptr);

  // npsNormal: position 0 and stopped; the running styles start from their
  // first block.
  void Reset();

  TNewProgressBarStyle Style() const { return FStyle; }
  void SetStyle(TNewProgressBarStyle style);
  int Position() const { return FPos; }
  void SetPosition(int pos);
  int Min() const { return FMin; }
  void SetMin(int min);
  int Max() const { return FMax; }
  void SetMax(int max);
  int BarWidth() const { return FBarWidth; }
  void SetBarWidth(int width);
  int Border() const { return FBorder; }
  void SetBorder(int border);
  bool Flat() const { return FFlat; }
  void SetFlat(bool flat);
  bool Forward() const { return FForward; }
  // The rectangle the bar fills now.
  QRect FillRect() const;

  QSize sizeHint() const override { return QSize(151, 11); }

protected:
  void paintEvent(QPaintEvent *event) override;
  void WrapOffset() override;

private:
  int FBarWidth = 50;
  int FBorder = 1;
  int FPos = 0;
  int FMin = 0;
  int FMax = 100;
  bool FForward = true;
  bool FFlat = true;
  TNewProgressBarStyle FStyle = npsNormal;
};

} // namespace kelbrin
