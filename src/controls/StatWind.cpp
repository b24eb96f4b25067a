/*
 * Shows the progress of work that its caller does, and records a wish to cancel for that caller to
 * poll. ShowStatus sets up a hidden window completely, but on a visible one changes just the
 * texts, the button and the flag. SetStatus, SetInfo and SetProgress then refresh single parts.
 * The labels keep their unshortened text in the property "fullText", from which resizeEvent
 * shortens it again for the new width.
 */
#include "controls/StatWind.h"

#include "controls/DialogBase.h"
#include "controls/ImageLoader.h"
#include "controls/Prgrss.h"
#include "controls/WinUtils.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace kelbrin {

TStatusWindow::TStatusWindow(QWidget *parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("StatusWindow"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(DlgText("Status"));
  FStatusLabel = new QLabel(this);
  FStatusLabel->setObjectName(QStringLiteral("StatusLabel"));
  FStatusLabel->setTextFormat(Qt::PlainText);
  FProgLabel = new QLabel(this);
  FProgLabel->setObjectName(QStringLiteral("ProgLabel"));
  FProgLabel->setTextFormat(Qt::PlainText);
  // The width of the text is ignored by the layout, so a long path cannot widen the window.
  for (QLabel *label : {FStatusLabel, FProgLabel})
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  FBar = new TNewProgressBar(this);
  FBar->setObjectName(QStringLiteral("ProgressBar"));
  FBar->SetBorder(0);
  FCancel = new TKvButton(DlgText("Cancel"), DialogIcon(QStringLiteral("cancel")), this);
  FCancel->setObjectName(QStringLiteral("btnCancel"));
  connect(FCancel, &QPushButton::clicked, this, [this] { FStopped = true; });

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(FStatusLabel);
  layout->addWidget(FProgLabel);
  layout->addWidget(FBar);
  layout->addWidget(FCancel, 0, Qt::AlignHCenter);
  setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 60);
}

void TStatusWindow::FollowStarter() {
  // A modal window (the task window) blocks every window but its own: the
  // status window of its work is its own, stacked above it, and its
  // "Cancel" can be pressed. Without one the window stands alone again.
  QWidget *modal = QApplication::activeModalWidget();
  QWidget *starter = modal && modal != this ? modal : nullptr;
  // setParent hides a window and replaces its flags, so this runs while the window is hidden and
  // passes the flags along.
  if (parentWidget() != starter)
    setParent(starter, windowFlags() | Qt::Dialog);
}

void TStatusWindow::ShowStatus(QPoint pos, const QString &title, const QString &status,
                               bool allowBreak, int interval) {
  const bool wasVisible = isVisible();
  if (!wasVisible)
    FollowStarter();
  // A cancel from an earlier step must not stop the one that starts now.
  FStopped = false;
  FCancel->setVisible(allowBreak);
  if (!wasVisible || !title.isEmpty())
    setWindowTitle(title);
  FProgLabel->clear();
  FProgLabel->setProperty("fullText", QString());
  FStatusLabel->setProperty("fullText", status);
  FStatusLabel->setText(status);
  if (!wasVisible) {
    if (interval > 0) {
      FBar->SetStyle(npsContinuous);
      FBar->SetInterval(interval);
      FBar->show();
    } else if (interval < 0) {
      FBar->SetStyle(npsNormal);
      FBar->SetPosition(0);
    } else {
      FBar->hide();
    }
    adjustSize();
    // Centred on the window that started the work when that is not the
    // main window.
    if (pos == MainFormCenterPos && parentWidget()) {
      // The position is that of the frame, so half the frame is taken off the centre: centre (500,
      // 400) and a frame of 300 x 100 give (350, 350).
      const QRect frame = ExpectedFrame(this);
      pos =
          parentWidget()->frameGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2);
    }
    SetFormPosition(this, pos);
  }
  if (wasVisible) {
    // The caller may stay busy for a while: repaint draws at once, without waiting for the event
    // loop.
    repaint();
    return;
  }
  show();
  raise();
  activateWindow();
}

void TStatusWindow::SetElided(QLabel *label, const QString &text) {
  label->setProperty("fullText", text);
  // A bar that is still very narrow counts as 40 pixels, so that some text remains.
  const int width = std::max(FBar->width(), 40);
  label->setText(QFontMetrics(label->font()).elidedText(text, Qt::ElideMiddle, width));
}

void TStatusWindow::SetStatus(const QString &text) {
  SetElided(FStatusLabel, text);
}

void TStatusWindow::SetInfo(const QString &text) {
  SetElided(FProgLabel, text);
}

void TStatusWindow::SetProgress(int position) {
  FBar->SetPosition(std::clamp(position, FBar->Min(), FBar->Max()));
}

void TStatusWindow::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape) {
    // Without a visible "Cancel" the step may not be broken off; Escape is swallowed all the same.
    if (FCancel->isVisible())
      FStopped = true;
    return;
  }
  QWidget::keyPressEvent(event);
}

void TStatusWindow::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  SetElided(FStatusLabel, FStatusLabel->property("fullText").toString());
  SetElided(FProgLabel, FProgLabel->property("fullText").toString());
}

void TStatusWindow::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  FitFormToWorkArea(this);
}

} // namespace kelbrin
