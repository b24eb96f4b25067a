/*
 * Runs a function in the context's thread and waits; a null context runs it in the calling thread.
 */
#include "controls/WindowThread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace kelbrin {

void RunInWindowThread(QObject *context, const std::function<void()> &fn) {
  if (!context || QThread::currentThread() == context->thread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(context, fn, Qt::BlockingQueuedConnection);
}

} // namespace kelbrin
