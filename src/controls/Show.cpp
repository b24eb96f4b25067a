/*
 * Shows a read-only text in a small dialog, either modally with an OK button or for some seconds
 * without one. Execute picks the way from the sign of its delay; a timed showing runs a local
 * event loop that ends when the timer fires or the dialog finishes. ShowTextForDelay wraps this in
 * a dialog that lives for one call.
 */
#include "controls/Show.h"

#include "controls/ImageLoader.h"

#include <QEventLoop>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace kelbrin {

TfrmShow::TfrmShow(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("frmShow"));
  setWindowTitle(DlgText("Show text"));
  FMemo = new QPlainTextEdit(this);
  FMemo->setObjectName(QStringLiteral("memShow"));
  FMemo->setReadOnly(true);
  FMemo->setFocusPolicy(Qt::NoFocus);
  FMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  FButtons = new QWidget(this);
  FButtons->setObjectName(QStringLiteral("panButtons"));
  auto *box = new QDialogButtonBox(FButtons);
  TKvButton *ok = AddDialogButton(box, QStringLiteral("btnOK"), DlgText("OK"), QStringLiteral("ok"),
                                  QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto *buttonRow = new QHBoxLayout(FButtons);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  buttonRow->addWidget(box);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(FMemo, 1);
  layout->addWidget(FButtons);
  FDelay = new QTimer(this);
  FDelay->setObjectName(QStringLiteral("tmDelay"));
  FDelay->setSingleShot(true);
  const QFontMetrics metrics(FMemo->font());
  resize(metrics.averageCharWidth() * 70, metrics.height() * 18);
}

void TfrmShow::Execute(const QString &title, const QString &text, int delay) {
  if (text.isEmpty())
    return;
  setWindowTitle(title);
  FMemo->setPlainText(text);
  if (delay == 0) {
    FButtons->show();
    exec();
    return;
  }
  FButtons->hide();
  if (delay < 0)
    return;
  show();
  // Either the timer or finished, sent by CloseNow or when the user closes the window, ends the
  // wait. Both connections vanish with the local loop, so a later call starts without leftovers.
  QEventLoop loop;
  connect(FDelay, &QTimer::timeout, &loop, &QEventLoop::quit);
  connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
  FDelay->start(delay * 1000);
  loop.exec();
  // When the dialog finishes early the timer is still running; it must not fire into a later
  // showing.
  FDelay->stop();
  hide();
}

void TfrmShow::CloseNow() {
  done(mrOk);
}

void ShowTextForDelay(const QString &title, const QString &text, int delay) {
  TfrmShow form;
  form.Execute(title, text, delay);
}

} // namespace kelbrin
