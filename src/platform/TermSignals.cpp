/*
 * Turns signals into handler calls in the event loop: the signal handler writes the signal's
 * number as one byte into a pipe, and a socket notifier reads it there and calls FHandler.
 */
#include "platform/TermSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kelbrin {

namespace {

// The pipe of the one object: [0] read in the event loop, [1] written by the handler.
int GPipe[2] = {-1, -1};
const int Signals[] = {SIGTERM, SIGINT, SIGHUP};

void OnSignal(int signal) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t n = ::write(GPipe[1], &byte, 1);
  errno = saved;
}

} // namespace

TTerminationSignals::TTerminationSignals(std::function<void(int)> handler, QObject *parent)
    : QObject(parent), FHandler(std::move(handler)) {
  // A second object finds the pipe taken and stays without a notifier, so its destructor leaves
  // the first one's pipe and signals alone.
  if (GPipe[0] >= 0 || ::pipe2(GPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  FNotifier = new QSocketNotifier(GPipe[0], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, [this] {
    unsigned char byte = 0;
    while (::read(GPipe[0], &byte, 1) == 1)
      if (FHandler)
        FHandler(int(byte));
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : Signals)
    ::sigaction(s, &action, nullptr);
}

TTerminationSignals::~TTerminationSignals() {
  if (!FNotifier)
    return;
  for (int s : Signals)
    ::signal(s, SIG_DFL);
  ::close(GPipe[0]);
  ::close(GPipe[1]);
  GPipe[0] = GPipe[1] = -1;
}

} // namespace kelbrin
