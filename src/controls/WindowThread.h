#pragma once
// Handing a call from a run thread to the window thread. Windows live in the
// window thread; a run asks its questions from its own thread and waits for
// the answer there, while the window thread shows the dialog.

#include <functional>

class QObject;

namespace kelbrin {

// Runs fn in the thread of context and returns when it has run: directly when
// called in that thread, else through a blocking queued call. The window
// thread must keep processing events and must never wait for the calling
// thread meanwhile (it would wait for itself).
void RunInWindowThread(QObject *context, const std::function<void()> &fn);

} // namespace kelbrin
