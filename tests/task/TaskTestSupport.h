#pragma once
// Helpers of the task tests: models built from a few values, task files
// written from plain text, and comparisons of two models that name the
// fields that differ.

#include "task/TaskModel.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>
#include <initializer_list>

namespace kelbrin::test {

// The text (lines separated by '\n') as a UTF-16LE file with byte-order mark
// and CR LF line ends, as the program writes task files.
QByteArray Utf16TaskText(const QString &text);
// The content of a UTF-16LE file with byte-order mark as text.
QString ReadUtf16File(const QString &path);

// A folder entry for path (as VPath and SPath) with the period of new entries.
TExtensionList FolderEntry(const QString &path, TSubDirMode mode = sdmNormal,
                           const QString &volume = QString());
// A task with destination, layout and folders; the rest as a new task has it.
TTaskModel TaskWith(const QString &destination, TDestMode destMode,
                    std::initializer_list<TExtensionList> dirs);
// A new task with one folder entry for path.
TTaskModel OneFolderTask(const QString &path);

void ExpectSameSecSettings(const TSecSettings &a, const TSecSettings &b);
// Whole settings equal (the defaulted comparison, which sees every field);
// the fields that differ are named in the failure.
void ExpectSameSettings(const TTaskSettings &a, const TTaskSettings &b);
void ExpectSameEntry(const TExtensionList &a, const TExtensionList &b);
// Settings, sub-folder masks and folder entries equal.
void ExpectSameTask(const TTaskModel &a, const TTaskModel &b);

} // namespace kelbrin::test
