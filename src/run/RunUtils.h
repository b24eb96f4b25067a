#pragma once
// Small helpers that several steps of a run share. Internal to the run library.

#include "foundation/FileUtils.h"
#include "foundation/KlUtils.h"
#include "task/BackupLog.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <string_view>
#include <vector>

namespace kelbrin {

struct TStoreResult;

// True when a line of the given level goes into the log or its mail copy;
// lines that cost something to build are built only then.
inline bool LogWants(const TBackupLog &log, TLogLevel level) {
  return log.Takes(level);
}

// Whether a listed file's name is the lock file's, its case aside (the run
// never backs it up): of a text, or of a name's bytes (plain ASCII). The
// length first: a case-blind comparison costs more than the rest of an
// unchanged file.
template <class TView> bool IsLockFileNameIn(TView name) {
  return name.size() == qsizetype(sizeof LockFileName - 1) &&
         name.compare(QLatin1StringView(LockFileName), Qt::CaseInsensitive) == 0;
}
inline bool IsLockFileName(QStringView name) {
  return IsLockFileNameIn(name);
}
inline bool IsLockFileName(std::string_view name) {
  return IsLockFileNameIn(QLatin1StringView(name.data(), qsizetype(name.size())));
}

// A listed file as the selection sees it; its local times (a time-zone
// look-up each) only where localTimes asks for them (a selection by date, the
// detailed log), else they stay unset.
inline void WalkFileInfo(TFileInfo &info, const TFindData &found, bool localTimes) {
  if (localTimes) {
    FindDataToFileInfo(info, found);
    return;
  }
  info.Name = found.Name;
  info.FileTime = found.LastWriteTime;
  info.Size = found.Size;
  info.Attr = found.Attr;
  info.Res = found.ReparseTag;
}

// For the cursors that plan ahead of the walk down its path: Next becomes the
// place after Child among a folder's sub-folders (those still to come: from
// the one the cursor is in on); false when Child is not one of them (the
// cursor would not enter it, or has passed it).
inline bool PassSubDir(const std::vector<QString> &SubDirs, const QString &Child, size_t &Next) {
  const size_t start = std::min(Next > 0 ? Next - 1 : 0, SubDirs.size());
  const auto from = SubDirs.begin() + std::ptrdiff_t(start);
  const auto it = std::find(from, SubDirs.end(), Child);
  if (it == SubDirs.end())
    return false;
  Next = size_t(it - SubDirs.begin()) + 1;
  return true;
}

// A server folder and a relative path below it, "/"-separated; the folder
// alone for an empty path. No "/" is doubled at the join.
QString JoinFtpPath(const QString &dir, const QString &rel);

// The detail line of a failed store call: the server's reply, else the
// system's text of its code.
QString StoreFailureDetail(const TStoreResult &r);

// The key mode of single-file encryption: 1 AES-128, 3 AES-256; the task's
// choice, else by the password's length (fewer than 16 characters: 1). The
// preparation's cipher and the zip archives' share it.
inline int GetEncryptMode(int encryptSetting, const QByteArray &password) {
  switch (encryptSetting) {
  case 2:
    return 1;
  case 3:
    return 3;
  default:
    return password.size() < 16 ? 1 : 3;
  }
}

} // namespace kelbrin
