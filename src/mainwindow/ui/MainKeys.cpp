/*
 * Maps a key press to a command by a fixed order of tests: Alt first, then Ctrl, then the plain
 * function keys. Each branch returns by itself, so a key with both Alt and Ctrl never reaches the
 * Ctrl table. The result depends on the arguments alone, and a combination without a command, or
 * one that does not fit the page, gives mkNone.
 */
#include "mainwindow/ui/MainKeys.h"

namespace kelbrin {

namespace {

// The digit of a number key (also shifted on a US layout), else -1.
int DigitOf(int key, bool shifted) {
  if (key >= Qt::Key_0 && key <= Qt::Key_9)
    return key - Qt::Key_0;
  if (!shifted)
    return -1;
  // The index is the digit: ")" stands at 0 and "!" at 1, so Ctrl+Shift+1 arriving as "!" is still
  // found as 1.
  static const int shiftedDigits[] = {Qt::Key_ParenRight,  Qt::Key_Exclam,    Qt::Key_At,
                                      Qt::Key_NumberSign,  Qt::Key_Dollar,    Qt::Key_Percent,
                                      Qt::Key_AsciiCircum, Qt::Key_Ampersand, Qt::Key_Asterisk,
                                      Qt::Key_ParenLeft};
  for (int d = 0; d < 10; ++d)
    if (key == shiftedDigits[d])
      return d;
  return -1;
}

} // namespace

TMainKey MainKeyCommand(int key, Qt::KeyboardModifiers modifiers, int page, int toolPage,
                        bool editing) {
  const bool alt = modifiers & Qt::AltModifier;
  const bool ctrl = modifiers & Qt::ControlModifier;
  const bool shift = modifiers & Qt::ShiftModifier;
  const bool keypad = modifiers & Qt::KeypadModifier;
  if (alt) {
    const int digit = DigitOf(key, false);
    // Schedule indexes count from 0: keypad 1 gives 10, the eleventh schedule, and keypad 6 gives
    // 15, the last.
    if (keypad && digit >= 1 && digit <= 6)
      return {mkSchedule, 9 + digit};
    switch (key) {
    case Qt::Key_Down:
      return page <= 1 ? TMainKey{mkMoveDown} : TMainKey{};
    case Qt::Key_Up:
      return page <= 1 ? TMainKey{mkMoveUp} : TMainKey{};
    case Qt::Key_B:
      return page == 0 ? TMainKey{mkStartBackups} : TMainKey{};
    case Qt::Key_L:
      return page == 0 ? TMainKey{mkShowLog} : TMainKey{};
    case Qt::Key_R:
      return page == 1 && toolPage == 0 ? TMainKey{mkStartTool, 0} : TMainKey{};
    case Qt::Key_V:
      return page == 1 && toolPage == 1 ? TMainKey{mkStartTool, 1} : TMainKey{};
    case Qt::Key_C:
      return page == 1 && toolPage == 2 ? TMainKey{mkStartTool, 2} : TMainKey{};
    default:
      return {};
    }
  }
  if (ctrl) {
    const int digit = DigitOf(key, shift);
    if (shift && digit >= 1 && digit <= 6)
      return {mkSchedule, 9 + digit};
    // The key 0 stands for the tenth schedule: Ctrl+1 gives 0, Ctrl+9 gives 8 and Ctrl+0 gives 9.
    if (!shift && digit >= 0)
      return {mkSchedule, digit == 0 ? 9 : digit - 1};
    // Tested after the digits, so Ctrl+1 selects a schedule even from a text field.
    if (editing && (key == Qt::Key_A || key == Qt::Key_C || key == Qt::Key_V || key == Qt::Key_X))
      return {};
    switch (key) {
    case Qt::Key_A:
      return {mkSchedulesPage};
    case Qt::Key_B:
      return {mkBackupPage};
    case Qt::Key_R:
      return {mkToolPage, 0};
    case Qt::Key_V:
      return {mkToolPage, 1};
    case Qt::Key_C:
      return {mkToolPage, 2};
    case Qt::Key_P:
      return {mkSchedulerPage};
    case Qt::Key_E:
      return page <= 1 ? TMainKey{mkEdit} : TMainKey{};
    case Qt::Key_X:
      return {mkAskKeepRunning};
    default:
      return {};
    }
  }
  switch (key) {
  case Qt::Key_F2:
    return {mkHelpOverview};
  case Qt::Key_F5:
    return page == 3 ? TMainKey{mkRefreshScheduler} : TMainKey{};
  case Qt::Key_F10:
    return {mkMenu};
  case Qt::Key_F11:
    return {mkHint};
  default:
    return {};
  }
}

} // namespace kelbrin
