#pragma once
// The start screen of KelBackup: a borderless window in the middle of the
// primary screen with the program's logo; its three lines (version, the
// notice line, the start text) appear a tenth of a second after the logo.
// The program closes it when its start is done (the main window shows, or
// the job of the command line starts); a preference switches it off.
//
// Window thread only.

#include <QWidget>

class QLabel;
class QTimer;

namespace kelbrin {

class TStartScreen : public QWidget {
  Q_OBJECT
public:
  explicit TStartScreen(QWidget *parent = nullptr);
  // Fills the three lines and shows the window.
  void ShowMsg(const QString &version, const QString &notice, const QString &hint);
  // The three lines are shown (after the first tick of the timer).
  bool LinesShown() const;

protected:
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;
  // A click puts the start screen away.
  void mousePressEvent(QMouseEvent *event) override;

private:
  QLabel *FVersion, *FNotice, *FHint;
  QTimer *FTimer;
};

} // namespace kelbrin
