#pragma once
// The program's entry on the desktop's launcher (its progress bar and its
// state), which the start with windows gives the program
// (TMainProgram::SetLauncher); a start without windows has none, and then
// nothing shows.
//
// Any thread may call it: the implementation hands the values to its own
// thread.

#include <QtGlobal>

namespace kelbrin {

class TLauncherLink {
public:
  virtual ~TLauncherLink();
  // The progress state: 0 none, 1 indeterminate, 2 normal, 4 error, 8 paused.
  virtual void SetTaskBarState(quint32 state) = 0;
  // The progress value: position of maxValue.
  virtual void UpdateTaskBar(quint32 position, quint32 maxValue) = 0;
};

} // namespace kelbrin
