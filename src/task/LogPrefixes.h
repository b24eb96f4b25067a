#pragma once
// The prefixes that mark the kinds of lines in the backup log and in the logs
// of restore, verify and clean-up jobs. One place for them, so that every
// unit of the run and of the jobs writes the same marks (and the units can be
// compiled together without each defining its own copy).

#include <QString>

namespace kelbrin {

inline const QString ErrorPrefix = QStringLiteral("  *** ");   // an error
inline const QString ProgramPrefix = QStringLiteral("  ### "); // a program before or after the run
inline const QString ActionPrefix = QStringLiteral("  ==> ");  // an action of the run
inline const QString EndPrefix = QStringLiteral("  ==> ");     // the end line of a job
inline const QString Indent6 = QStringLiteral("      ");       // a line below a heading
inline const QString FilePrefix = QStringLiteral("      ");    // a file of a job's list
inline const QString Indent8 = QStringLiteral("        ");     // a line below an indented one

} // namespace kelbrin
