#pragma once
// The scheduled tasks that the companion programs make for unattended runs
// (a backup of a mail profile, a schedule of KlPlaner). They are kept by the
// suite's scheduler layer; until that layer is wired to these programs, every
// call says that scheduled tasks are not available, and the programs keep
// their buttons for them disabled with that text as hint.

#include <QString>
#include <QStringList>

namespace kelbrin {

bool ScheduledTasksAvailable();
QString ScheduledTasksUnavailableText();

// Makes or opens the scheduled task that starts program with arguments
// (each one argument of the started process) under the name taskName.
// False with errorText when it could not be made.
[[nodiscard]] bool EditCompanionScheduledTask(const QString &taskName, const QString &program,
                                              const QStringList &arguments, QString &errorText);

} // namespace kelbrin
