#pragma once
// A job file or backup task that an unattended start cannot find: how it is
// told. Used by the job of the command line, the tool jobs and the
// schedules alike.
//
// Threads: called in the job thread; the asker must be one that thread may
// use (the process's interaction or a recording one in tests).

#include "foundation/BuConsts.h"
#include "foundation/Interaction.h"

#include <QString>
#include <QtGlobal>

namespace kelbrin {

// Unattended runs that find no task report it: an error box that closes by
// itself, or in quiet runs and runs the system's scheduler started
// (byScheduler) an entry in the system log, whose event id names the kind of
// job (kind -1: a backup task), and the error as a line on standard error.
void ReportMissingTask(TUserInteraction &asker, const QString &fileName, TInteraction interaction,
                       int kind = -1, bool byScheduler = false);
// The event id of a job file that was not found: 0xC000000F restore,
// 0xC0000014 verify, 0xC0000010 clean-up and backup tasks.
quint32 MissingTaskEventId(int kind);

} // namespace kelbrin
