/*
 * Examines a task model's destination, source folders and method, and reports the first problem
 * found as a TCheckResult. CheckDestination runs the whole sequence and ends in CheckTaskSettings,
 * the one step that changes the model. Drive comparisons go through SourceDrive and overlap tests
 * through IsSubPath, while the volume name stored with a folder can stand in for an equal drive.
 */
#include "task/TaskChecks.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/WinDevUtils.h"

namespace kelbrin {

namespace {

TCheckResult Error(const QString &message) {
  return {ckError, message};
}

} // namespace

QString DestModeCaption(int destMode) {
  switch (destMode) {
  case dsmDrives:
    return _("Full path of each source");
  case dsmOrigin:
    return _("Full original directory structure");
  case dsmOneDir:
    return _("One directory without full path");
  case dsmRoot:
  case dsmZipRoot:
    return _("Separated by root directory");
  case dsmOneZip:
    return _("All files into one zip archive");
  case dsmZipDir:
    return _("Separated by volume and subdirectory");
  default:
    return _("Separated by subdirectory");
  }
}

// For a method without zip and with ClearDest set, UseArchiv counts 2 and ResArchiv counts 1, so
// both together give 3. Without ClearDest these two flags have no effect and the result is 0. A
// zip method gives 1 whatever the flags say.
int BackupModeIndex(const TTaskSettings &s) {
  if (s.ClearDest && !IsZipDestMode(s.DestMode)) {
    if (s.ResArchiv && s.UseArchiv)
      return 3;
    if (s.UseArchiv)
      return 2;
    if (s.ResArchiv)
      return 1;
    return 0;
  }
  return IsZipDestMode(s.DestMode) ? 1 : 0;
}

// "/home/ab /x//y/" becomes "/home/ab/x/NewDir/y". Only one final delimiter is dropped, so "a/b//"
// still has an empty last component and becomes "a/b/NewDir".
QString TidyDestination(const QString &dest) {
  if (dest.isEmpty())
    return dest;
  QString result, rest;
  if (dest.startsWith(QStringLiteral("//"))) {
    result = QStringLiteral("//");
    rest = dest.mid(2);
  } else {
    // The text before the first slash is kept as it stands, blanks included. For an absolute path
    // it is empty, and the loop below puts the leading "/" back.
    const qsizetype slash = dest.indexOf(u'/');
    result = slash < 0 ? dest : dest.left(slash);
    rest = slash < 0 ? QString() : dest.mid(slash + 1);
    if (slash >= 0 && rest.isEmpty())
      return result.isEmpty() ? QStringLiteral("/") : result;
  }
  if (rest.endsWith(u'/'))
    rest.chop(1);
  // For "//" alone the rest is empty, but splitting it still yields one empty component, so the
  // result is "//NewDir".
  if (!rest.isEmpty() || dest.startsWith(QStringLiteral("//")))
    for (QString c : rest.split(u'/')) {
      // The comparison takes off every character up to the space, so trailing tabs and other
      // control characters go as well.
      while (!c.isEmpty() && c.back() <= u' ')
        c.chop(1);
      if (c.isEmpty())
        c = QStringLiteral("NewDir");
      result += (result.endsWith(u'/') ? QString() : QStringLiteral("/")) + c;
    }
  return result.isEmpty() ? QStringLiteral("/") : result;
}

bool IsValidDestinationPath(const QString &path) {
  if (path.isEmpty())
    return true;
  QString p = path;
  if (p.startsWith(QStringLiteral("//")))
    p.remove(0, 2);
  if (p.endsWith(u'/'))
    p.chop(1);
  if (p.startsWith(u':')) {
    QString label = ReadNextQuotedItem(p, u'/', u':');
    if (!HasValidNameChars(label))
      return false;
  }
  // Empty components are skipped, so "a//b" is valid here; TidyDestination fills the gap later.
  for (const QString &c : p.split(u'/', Qt::SkipEmptyParts))
    if (!HasValidNameChars(c))
      return false;
  return true;
}

// When no volume root is found, the drive part of the path text is used instead.
QString SourceDrive(const QString &path) {
  const QString root = GetPathVolumeRoot(path);
  return root.isEmpty() ? ExtractFileDrive(path) : root;
}

TCheckResult CheckTaskSettings(TTaskModel &model) {
  if (model.HasFatalLoadProblems())
    return Error(_("Invalid task configuration") + u'!' + u'\n' +
                 model.LoadProblemTexts(true).join(u'\n'));
  if (model.Dirs.empty())
    return Error(_("You must select at least one directory for backup!"));
  TTaskSettings &s = model.Settings;
  // A medium with a server address needs only host and user name. It returns before the
  // destination is tidied or compared with the sources.
  if (MediumTraits(s.Medium).ServerAddress) {
    if (s.FtpPar.Host.isEmpty() || s.FtpPar.Username.isEmpty())
      return {ckAskFtpSettings, _("Please specify FTP server and username")};
    return {};
  }
  // The tidied text is written back to the model, so it is what gets saved even when a later check
  // refuses the task.
  s.Destination = TidyDestination(s.Destination);
  if (s.Destination.isEmpty())
    return {ckAskDestination, _("Please select a destination directory for your backup!")};
  const QString dest = GetResolvedPath(s.Destination, false, Nobody());
  for (const TExtensionList &e : model.Dirs) {
    // With destination "/bak" and source "/bak/docs" the destination holds the source, which only
    // dsmDrives and dsmOneZip permit. The reverse case, a destination inside a source, is refused
    // under every method unless that source has sdmFiles.
    const bool destHoldsSource =
        s.DestMode != dsmDrives && s.DestMode != dsmOneZip && IsSubPath(dest, e.SPath);
    const bool sourceHoldsDest = e.SubDirMode != sdmFiles && IsSubPath(e.SPath, dest);
    if (destHoldsSource || sourceHoldsDest)
      return Error(_("Overlapping of source and destination directories is not allowed!"));
  }
  return {};
}

TCheckResult CheckSourceForMethod(const TTaskModel &model, const QString &path,
                                  const QString &volume, int skipLine) {
  const auto &dirs = model.Dirs;
  const int destMode = model.Settings.DestMode;
  if (dirs.empty())
    return {};
  if (destMode == dsmRoot || destMode == dsmZipRoot) {
    bool ok = true;
    // Without a path the list is checked against itself; with one, the path is compared with every
    // entry except skipLine, the entry it would replace. "/a/docs" and "/b/docs" clash because
    // both end in "docs".
    if (path.isEmpty()) {
      ok = !HasDuplicateLastDirs(model);
    } else {
      const QString last = ExtractLastDir(path);
      for (int i = 0; ok && !last.isEmpty() && i < static_cast<int>(dirs.size()); ++i)
        ok = i == skipLine || ExtractLastDir(dirs[static_cast<size_t>(i)].SPath) != last;
    }
    if (!ok)
      return Error(SafeFormat(_("The selected method \"%s\" requires\r\nunique names of the last "
                                "subdirectory of each selected path!"),
                              {DestModeCaption(dsmRoot)}));
    return {};
  }
  if (destMode == dsmOrigin || destMode == dsmOneDir || destMode == dsmOneZip ||
      destMode == dsmZipOrg) {
    const bool own = !path.isEmpty();
    // The reference is the given path, or else the first folder, in which case the loop starts at
    // the second entry.
    const QString drive = SourceDrive(own ? path : dirs.front().SPath);
    const QString vol = own ? volume : dirs.front().VName;
    for (int i = own ? 0 : 1; i < static_cast<int>(dirs.size()); ++i) {
      if (i == skipLine)
        continue;
      const TExtensionList &e = dirs[static_cast<size_t>(i)];
      // Folders on different drives still count as one source when their volume names agree. An
      // empty volume name is no match, or all unnamed volumes would pass as the same one.
      const bool same = SourceDrive(e.SPath).compare(drive, Qt::CaseInsensitive) == 0 ||
                        (!vol.isEmpty() && e.VName.compare(vol, Qt::CaseInsensitive) == 0);
      if (!same)
        return Error(SafeFormat(_("If a task contains more than one source drive, you must use\r\n"
                                  "either the method \"%s\" and \"%s\"\r\nor \"%s\" and \"%s\"!"),
                                {_("Separate files"), DestModeCaption(dsmDrives),
                                 _("Zip archive(s)"), DestModeCaption(dsmZipDir)}));
    }
  }
  return {};
}

// Names are compared with regard to case, so "Docs" and "docs" are no duplicates. Folders for
// which ExtractLastDir gives nothing are left out, so two of them do not clash.
bool HasDuplicateLastDirs(const TTaskModel &model) {
  const auto &dirs = model.Dirs;
  const int destMode = model.Settings.DestMode;
  if (!(destMode == dsmRoot || (destMode == dsmZipRoot && dirs.size() >= 2)))
    return false;
  for (size_t i = 0; i < dirs.size(); ++i) {
    const QString last = ExtractLastDir(dirs[i].SPath);
    if (last.isEmpty())
      continue;
    for (size_t j = i + 1; j < dirs.size(); ++j)
      if (ExtractLastDir(dirs[j].SPath) == last)
        return true;
  }
  return false;
}

bool IsDestOnSourceRoot(const TTaskModel &model) {
  const TTaskSettings &s = model.Settings;
  if (!MediumTraits(s.Medium).FilePaths || s.DestMode == dsmDrives || s.DestMode == dsmZipDir ||
      s.Destination.isEmpty())
    return false;
  const QString dest = GetResolvedPath(s.Destination, false, Nobody());
  const QString root = SourceDrive(dest);
  // The destination must itself be a drive root before sources are looked at. If "/mnt/usb" is a
  // mount point, the destination "/mnt/usb" goes on to the comparison, while "/mnt/usb/bak" ends
  // here with false.
  if (root.isEmpty() || !IsSameDir(root, dest))
    return false;
  for (const TExtensionList &e : model.Dirs)
    if (IsSameDir(SourceDrive(e.SPath), root))
      return true;
  return false;
}

bool IsSingleSourceDrive(const TTaskModel &model, TFileSystem *sourceType) {
  const auto &dirs = model.Dirs;
  if (dirs.empty())
    return true;
  // This is filled in even when the result turns out false, but an empty list has returned above
  // and leaves the caller's variable untouched.
  if (sourceType)
    *sourceType = GetFileSystem(dirs.front().SPath);
  const QString drive = SourceDrive(dirs.front().SPath);
  const QString vol = dirs.front().VName;
  for (size_t i = 1; i < dirs.size(); ++i) {
    const bool same = SourceDrive(dirs[i].SPath) == drive ||
                      (!vol.isEmpty() && dirs[i].VName.compare(vol, Qt::CaseInsensitive) == 0);
    if (!same)
      return false;
  }
  return true;
}

// Returns the index of the first overlapping entry, or -1. Entries that contain path are looked
// for first, so they win over entries inside path even when those stand earlier in the list.
int IndexOfOverlappingDir(const TTaskModel &model, const QString &path, bool bothWays,
                          int skipLine) {
  const auto &dirs = model.Dirs;
  for (int i = 0; i < static_cast<int>(dirs.size()); ++i) {
    const TExtensionList &e = dirs[static_cast<size_t>(i)];
    // Only an sdmNormal entry is taken to cover the folders below it. The second pass has no such
    // condition: an entry of any mode that lies inside path is reported.
    if (i != skipLine && e.SubDirMode == sdmNormal && IsSubPath(e.SPath, path))
      return i;
  }
  if (bothWays)
    for (int i = 0; i < static_cast<int>(dirs.size()); ++i)
      if (i != skipLine && IsSubPath(path, dirs[static_cast<size_t>(i)].SPath))
        return i;
  return -1;
}

int FindOverlappingDir(const TTaskModel &model, const QString &path, int skipLine) {
  return IndexOfOverlappingDir(model, path, true, skipLine);
}

QStringList RiskyOptionWarnings(const TTaskModel &model, const QString &question) {
  QStringList list;
  const TTaskSettings &s = model.Settings;
  if (s.SourceDelete)
    list << _("You selected the option \"Delete source files after backup\"!\r\nAfter a "
              "successful backup, the files will be deleted at source!\r\n") +
                question;
  // BackupModeIndex also gives 1 for zip methods, so they have to be excluded here to avoid the
  // warning about deleting the destination directory.
  if (BackupModeIndex(s) > 0 && !IsZipDestMode(s.DestMode))
    list << _("You selected one of the backup modes \"Full\", \"Differential\" or "
              "\"Incremental\"!\r\nThis will delete the destination directory before backup!\r\n") +
                question;
  return list;
}

TCheckResult CheckDestination(TTaskModel &model) {
  const TTaskSettings &s = model.Settings;
  if (MediumTraits(s.Medium).FilePaths && !IsValidDestinationPath(s.Destination))
    return Error(_("Illegal character in destination directory!"));
  if (IsDestOnSourceRoot(model))
    return Error(SafeFormat(_("Your destination is the root directory of the source drive!\r\n"
                              "Select another destination path or the backup method \"%s\"!"),
                            {DestModeCaption(dsmDrives)}));
  // The empty path and -1 mean that no entry is being added or replaced: the folders are checked
  // as they stand in the model.
  const TCheckResult method = CheckSourceForMethod(model, QString(), QString(), -1);
  if (!method.Ok())
    return method;
  // This comes last because it rewrites Settings.Destination. When an earlier check refuses, the
  // destination stays as the user entered it.
  return CheckTaskSettings(model);
}

} // namespace kelbrin
