#pragma once
// The rules by which a restore decides what to take: the age selection of
// the job (which backup copies by their time), the overwrite rule against
// files already at the destination and where a recorded link may point.
// (Which folders a restore may empty or synchronise is the one guard's of
// every deleting step, foundation/DeleteGuard.h.)
//
// Times are compared like with like: file times are UTC seconds since 1970,
// and the reference of an age selection (a local date, or today minus days,
// weeks, months or years at local midnight) is turned into UTC seconds by the
// time-zone rules of that day. "Only this date" spans that local day, 23 or
// 25 hours on the days the clocks change.
//
// Pure functions.

#include "foundation/BuConsts.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <utility>
#include <vector>

namespace kelbrin {

struct TTimeSelection {
  int Type = 0;   // 0 all, 1 before Ref, 2 from Ref on, 3 within [Ref, RefEnd)
  qint64 Ref = 0; // UTC seconds
  qint64 RefEnd = 0;
  QString Text; // "All files", "Only files older than 3 days", ...
};

// ageMode 0 .. 11 as the job file stores it; count the number of units;
// date the reference date of the modes 1, 2 and 11; now the local time now.
TTimeSelection MakeTimeSelection(int ageMode, int count, const QDate &date, const QDateTime &now);
[[nodiscard]] bool MatchesTimeSelection(const TTimeSelection &sel, qint64 utcSeconds);

// Whether a backup copy of time copyUtc is taken under the overwrite rule
// (0 all, 1 when the existing file is older, 2 none) when a file of time
// destUtc exists (destExists). delta: tolerance in seconds; ignoreDst: a
// difference of one hour (within delta) counts as equal.
[[nodiscard]] bool TakenByOverwriteRule(int rule, bool destExists, qint64 copyUtc, qint64 destUtc,
                                        int delta, bool ignoreDst);

// Where a link restored at linkRel (its path below the destination root,
// '/'-separated) may point: true when target, read against the link's
// folder, stays inside the destination root destRoot (an absolute target
// counts when it lies below destRoot). Lexical: no link is followed.
[[nodiscard]] bool LinkTargetInsideTree(const QString &destRoot, const QString &linkRel,
                                        const QString &target);

// Whether the names at the top of a backup folder (their kinds: folder or
// not) are those of a backup of local folders by their full paths (a source
// /home/u/Docs kept as <backup>/home/u/Docs): folders only, besides the
// backup's own marker files, and at least one. Such a backup folder stands
// for "/" when files go back to (or are compared with) their sources.
[[nodiscard]] bool IsFullPathBackupTop(const std::vector<std::pair<QString, bool>> &entries);

// Which options of a restore the restore mode (0 separate files, 1 zip
// archives per folder, 2 one zip archive), the kind of source and the file
// system of the backup folder can serve. An option that is not enabled is
// switched off before a run. A backup folder that cannot be reached now
// (fsNotAvail: a disk not plugged in, a name still being typed) limits
// nothing, so that loading a job never drops its options.
struct TRestoreOptionStates {
  bool UnpackVisible = false; // the unpack boxes and "Synchronize"
  bool Sync = false;          // "Synchronize" (a run from a server never deletes)
  bool FtpEnabled = false;    // the FTP source
  bool Permissions = false;
  bool AltStreams = false; // user extended attributes
  bool Summaries = false;
  bool CreationTime = false;
  bool Links = false;
  // "No decryption of *.enc files" and "Take security copies into account"
  // shown (and applied): a server's files are always decrypted, and its
  // kept copies never taken.
  bool LocalOnly = false;
};
[[nodiscard]] TRestoreOptionStates RestoreOptionStates(int restMode, bool ftp,
                                                       TFileSystem sourceType);

} // namespace kelbrin
