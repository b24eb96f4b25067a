#pragma once
// Helpers of the task tests: task files written from plain text, and a field
// by field comparison of two models.

#include "task/TaskModel.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

namespace kelbrin::test {

// The text (lines separated by '\n') as a UTF-16LE file with byte-order mark
// and CR LF line ends, as the program writes task files.
QByteArray Utf16TaskText(const QString &text);
// The content of a UTF-16LE file with byte-order mark as text.
QString ReadUtf16File(const QString &path);

void ExpectSameSecSettings(const TSecSettings &a, const TSecSettings &b);
void ExpectSameSettings(const TTaskSettings &a, const TTaskSettings &b);
void ExpectSameEntry(const TExtensionList &a, const TExtensionList &b);

// The program-wide values restored at the end of a test.
class TProgramValuesGuard {
public:
  TProgramValuesGuard() : FSaved(ProgramContext()) {}
  ~TProgramValuesGuard() { ProgramContext() = FSaved; }

private:
  TProgramContext FSaved;
};

} // namespace kelbrin::test
