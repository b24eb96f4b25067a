#pragma once
// Helpers of the window tests: answering a modal dialog from inside its own
// event loop, waiting on the event loop for a condition (never sleeping), and
// finding controls by their object names.

#include <QString>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace kelbrin::test {

// Runs action with the next modal dialog that opens (another than the one
// open now), from inside that dialog's event loop. A dialog that never opens
// fails the test after a few seconds of event processing.
void OnNextModal(std::function<void(QWidget *)> action);
// Processes events until pred holds; false after timeoutMs without it.
bool PumpUntil(const std::function<bool()> &pred, int timeoutMs = 10000);
// Processes the events that are due now.
void Pump();

// The child of parent named name; fails the test when there is none.
template <typename T = QWidget> T *Child(const QWidget *parent, const char *name) {
  T *child = parent ? parent->findChild<T *>(QLatin1String(name)) : nullptr;
  EXPECT_NE(child, nullptr) << "no control " << name;
  return child;
}
// Clicks the button named name inside parent.
void Click(const QWidget *parent, const char *name);

} // namespace kelbrin::test
