// Synchronisation of a destination folder on an FTP server: the rules of the
// local synchronisation (which sub-folders are descended into or removed,
// which files stand for a source that is gone or no longer selected) on the
// server's listings, with the files' packing read from their extensions
// alone. Removed files and folders are renamed to kept names, never onto a
// name that is taken, or deleted on the server.
//
// Nothing is removed unless the source root was checked first and is still
// the folder that was checked before each removal (as locally). The
// connection is put into each folder by its absolute server path, so no
// step depends on where an earlier one left it.

#include "run/RunWalkState.h"

#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "foundation/XlFileUtils.h"
#include "network/ExtFtp.h"
#include "task/KeptCopyNames.h"
#include "task/LogPrefixes.h"

#include <cmath>

namespace kelbrin {

namespace {

// The prefix is used as a mask with "*" after it. An empty one would give "*" and match every
// name, so it is answered with false before the matcher is asked.
bool HasPrefix(const QString &prefix, const QString &name) {
  if (prefix.isEmpty())
    return false;
  try {
    return MatchesFileMask(prefix + u'*', name);
  } catch (const EKlError &) {
    // A prefix that the matcher rejects with an EKlError counts as not matching, so the exception
    // does not end the synchronisation.
    return false;
  }
}

// The first of name, name-2, name-3 ... (the number before the extension
// when withExt) that no entry of taken has.
QString FreeName(const QString &name, const QStringList &taken, bool withExt,
                 const std::function<QString(const QString &)> &form) {
  // The number goes into the name before form is applied, so what form appends stays behind it.
  // With "a.txt" and "a-2.txt" taken and withExt set, the third round yields "a-3.txt".
  for (int n = 1; n <= MaxKeptNameNumber; ++n) {
    const QString base = n == 1    ? name
                         : withExt ? AddNameSuffix(name, QStringLiteral("-%1").arg(n))
                                   : name + QStringLiteral("-%1").arg(n);
    const QString candidate = form ? form(base) : base;
    // Case is ignored, so "A.TXT" in the list blocks "a.txt": a server may treat both as one file.
    if (!taken.contains(candidate, Qt::CaseInsensitive))
      return candidate;
  }
  // An empty result means that every number up to MaxKeptNameNumber is taken. Callers must test
  // for it before they rename.
  return QString();
}

QStringList NamesOf(const TFtpNameList &list) {
  QStringList names;
  for (int i = 0; i < list.Count(); ++i)
    names << list.Strings(i);
  return names;
}

} // namespace

// Works through one server folder and calls itself for sub-folders by way of SyncSubFolder; RelDir
// is empty at the top and grows by one name per level. Sub-folders come first, then the folder's
// own files. DelCount and ExamCount are running totals shared by all levels. False means that
// something failed, the run was stopped or the source root was lost, and it passes up through
// every caller.
bool TBackupRun::SyncFtpDest(const QString &SrcRoot, const QString &DestName, const QString &RelDir,
                             const QString &FtpDir, bool Selected, bool RemoveAll, int &DelCount,
                             int &ExamCount, TExtensionList &Entry) {
  const TTaskSettings &s = Model.Settings;
  const bool isTop = RelDir.isEmpty();
  // The source root is checked once, at the top. Deeper levels only look at SyncRoot.Lost, so a
  // root lost during an earlier removal ends the levels still to come.
  if (isTop) {
    if (!CheckSyncSource(SrcRoot, QString(), Entry))
      return false;
  } else if (SyncRoot.Lost) {
    return false;
  }
  if (!Ftp || (!Ftp->Connected() && !Ftp->ReConnect(FtpBaseDir, false, false))) {
    FtpConnectionLost(QStringLiteral("S"));
    return false;
  }
  const QString curFtp = JoinFtpPath(FtpDir, RelDir);
  bool created = false;
  if (!FtpUseFolder(curFtp, false, created)) {
    // A failed change of folder has two causes: a lost connection, which ends the synchronisation,
    // or a folder that cannot be entered. The latter is an error only below the top, since there
    // the name came from the parent's listing.
    if (!Ftp->Connected()) {
      FtpConnectionLost(QStringLiteral("S"));
      return false;
    }
    if (isTop) {
      (void)Ftp->IndyError();
      return true; // nothing backed up there yet
    }
    SyncError(1, _("Error changing to subdirectory on FTP server: ") + curFtp, 0, Ftp->IndyError());
    return false;
  }
  Log.WriteToLog(3, Indent6 + SafeFormat(_("Current directory: \"%s\""), {curFtp}));
  // The listing held so far is marked invalid, so that the names read next are those of this
  // folder and not of one visited before.
  Ftp->SetValidDirectoryListing(false);
  TDirectoryList dirs;
  if (!Ftp->GetDirList(&dirs)) {
    if (!Ftp->Connected()) {
      FtpConnectionLost(QStringLiteral("S"));
      return false;
    }
    SyncError(1, _("Error reading directory list from FTP server - directory: ") + curFtp, 0,
              Ftp->IndyError());
    return false;
  }
  LogRefusedFtpNames();
  TFileList files;
  (void)Ftp->GetFileList(&files);
  // Files and folders share one list because a kept name must collide with neither.
  QStringList taken = NamesOf(dirs) + NamesOf(files);
  // Below the top, a folder that is not selected is only passed through: its sub-folders are
  // looked at, its own files stay untouched.
  const bool scanFiles = isTop || Selected;
  bool result = true;

  // Sub-folders.
  const QStringList subNames = NamesOf(dirs);
  for (const QString &name : subNames) {
    if (Progress.Stopped())
      break;
    if (!IsSafeServerName(name))
      continue;
    // The delimiter at the end belongs to the key: the path is looked up in Entry.SubDirList in
    // this form.
    const QString srcSub = AddPathDelimiter(JoinPath(JoinPath(SrcRoot, RelDir), name));
    const QString sub = JoinPath(RelDir, name);
    const bool exists = SourceDirExists(srcSub);
    const bool listed = Entry.SubDirList.IndexOf(srcSub) >= 0;
    auto descend = [&](bool sel) {
      return SyncFtpDest(SrcRoot, DestName, sub, FtpDir, sel, RemoveAll, DelCount, ExamCount,
                         Entry);
    };
    auto remove = [&] { return RemoveFtpDir(curFtp, RelDir, name, taken, DelCount, ExamCount); };
    // The server's answer whether the folder holds a sub-folder.
    auto isLeaf = [&] {
      bool made = false;
      TDirectoryList inner;
      // This leaves the connection inside the sub-folder, which is harmless for a following
      // removal because RemoveFtpDir goes back to its folder first. A sub-folder that cannot be
      // entered or listed counts as not being a leaf.
      const bool leaf = FtpUseFolder(JoinFtpPath(curFtp, name), false, made) &&
                        Ftp->GetDirList(&inner) && inner.Count() == 0;
      (void)Ftp->IndyError();
      return leaf;
    };
    // The call stands before "&& result" so that it runs even after an earlier failure. In the
    // other order, one failed sub-folder would skip all its later siblings.
    result = SyncSubFolder(exists, listed, Selected, Entry, descend, remove, isLeaf) && result;
  }
  if (Progress.Stopped())
    result = false;
  // After a failure or a stop below, this folder's files are left alone, and so is the removal of
  // the emptied folder further down.
  if (!result || !scanFiles || SyncRoot.Lost)
    return result;

  // Files: the folder again (the sub-folders moved the connection), listed anew.
  if (!FtpUseFolder(curFtp, false, created)) {
    FtpConnectionLost();
    return false;
  }
  Ftp->SetValidDirectoryListing(false);
  if (!Ftp->GetFileList(&files) || !Ftp->GetDirList(&dirs)) {
    FtpConnectionLost();
    return false;
  }
  // Sub-folders may have been renamed or deleted in the loop above, so the taken names are built
  // again from the new listing.
  taken = NamesOf(dirs) + NamesOf(files);
  Log.WriteToLog(3, Indent6 + SafeFormat(_("Scanning FTP subdirectory: \"%s\""), {curFtp}));
  Progress.SetPrompt(RelDir.isEmpty() ? DestName : DestName + u'/' + RelDir);
  const QString srcDir = AddPathDelimiter(JoinPath(SrcRoot, RelDir));
  int examinedHere = 0;
  int removedHere = 0;
  for (int i = 0; i < files.Count(); ++i) {
    const QString name = files.Strings(i);
    Log.WriteToLog(
        3, Indent6 + SafeFormat(_("File at FTP destination is being examined: \"%s\""), {name}));
    if (!IsSafeServerName(name) || IsDestInfoFile(isTop, name) || IsLinkInfoFile(name))
      continue;
    ++ExamCount;
    ++examinedHere;
    // A server's files are judged by their names alone.
    const TSyncFile file = SyncFileOf(name, srcDir, {});
    // ExamCount as a share of the expected SyncCount: 50 examined of 200 gives 100 / 200 * 50 = 25
    // percent. Without an expected count the step is skipped, which also avoids dividing by zero.
    if (Entry.SyncCount > 0)
      Progress.SetStepProgress(int(std::lround(100.0 / Entry.SyncCount * ExamCount)));
    if (IsSyncOrphan(file, isTop, RemoveAll, Entry)) {
      // A failed removal makes the result false, but the loop goes on with the next file; only a
      // stop or a lost source root leaves it early.
      if (RemoveFtpFile(curFtp, RelDir, file, files.Objects(i).FModifiedDate, taken, DelCount))
        ++removedHere;
      else
        result = false;
    } else {
      Log.WriteToLog(3, Indent8 +
                            SafeFormat(_("Existing source file: \"%s\""), {srcDir + file.SrcName}));
    }
    if (Progress.Stopped() || SyncRoot.Lost)
      return false;
  }

  // A folder that this pass emptied goes when the task removes empty folders.
  if (!isTop && result && s.DelDir && !Simulate && dirs.Count() == 0 &&
      removedHere == examinedHere) {
    // The folder is deleted by its bare name, so the connection must stand in its parent. For
    // FtpDir "/bak" and RelDir "a/b" that is "b" in "/bak/a". A failed deletion leaves the result
    // as it is.
    const QString parent = JoinFtpPath(FtpDir, ExtractFtpDir(RelDir));
    const QString name = ExtractLastItem(QStringLiteral("/"), RelDir);
    if (FtpUseFolder(parent.isEmpty() ? FtpDir : parent, false, created) && Ftp->DeleteDir(name))
      Log.WriteToLog(3, Indent6 + SafeFormat(_("Empty directory was deleted: \"%s\""), {curFtp}));
    (void)Ftp->IndyError();
  }
  return result;
}

// Keeps or deletes one orphaned file. With KeepSync it is renamed, beside the original or into a
// folder of kept copies, otherwise it is deleted. True also comes back for a file that already is
// a kept copy, which stays and is not counted in DelCount.
bool TBackupRun::RemoveFtpFile(const QString &CurFtp, const QString &RelDir, const TSyncFile &File,
                               double FileTime, QStringList &Taken, int &DelCount) {
  const TTaskSettings &s = Model.Settings;
  const QString ftpRel = IncludeTrailingSlash(RelDir);
  const QString shown = ftpRel + File.Name;
  auto counted = [&] {
    ++DelCount;
    Progress.WriteStatus(1, CountToText(_("No files deleted"), _("1 file deleted"),
                                        _("%u files deleted"), DelCount, true));
  };
  bool created = false;
  // The rename below uses names relative to the current server folder, so the folder is set again
  // for each file.
  if (!FtpUseFolder(CurFtp, false, created)) {
    FtpConnectionLost(QStringLiteral("S"));
    return false;
  }
  if (s.KeepSync) {
    if (s.SyncSec.DirMode == sdNone &&
        !IsNotSyncCopy(File.Name, s.SyncSec.FileSuffix, File.IsZip, File.IsGz, File.IsEnc))
      return true; // already a kept copy
    QString target;
    // A time of zero or less is not converted; the kept name is then formed with 0.
    const qint64 fileTime = FileTime > 0 ? DateTimeToFileTimeRaw(FileTime) : 0;
    if (s.SyncSec.DirMode == sdNone) {
      // FreeName compares the finished name, with the suffix and File.Ext already in place, so the
      // number is raised until the complete kept name is free.
      target = FreeName(File.OrigName, Taken, true, [&](const QString &base) {
        return MakeSyncCopyName(base, s.SyncSec.FileSuffix, fileTime) + File.Ext;
      });
    } else {
      // The kept copies of the folder's files go into its folder of kept copies.
      const QString folder =
          s.SyncSec.DirPrefix + ProgramContext().ProgSettings.SecCopySettings.SyncSuffix;
      QStringList inside;
      const QString keepFtp = JoinFtpPath(CurFtp, folder);
      if (!Taken.contains(folder)) {
        if (!Simulate && !Ftp->MakeDir(folder)) {
          SyncError(1, SafeFormat(_("Could not create directory: \"%s\""), {ftpRel + folder}), 0,
                    Ftp->IndyError());
          return false;
        }
        // Noted at once, so the next file of this folder does not try to create it again. This
        // also happens in a simulation, where no folder was made.
        Taken << folder;
      } else if (FtpUseFolder(keepFtp, false, created)) {
        TFileList keptFiles;
        TDirectoryList keptDirs;
        Ftp->SetValidDirectoryListing(false);
        if (Ftp->GetFileList(&keptFiles) && Ftp->GetDirList(&keptDirs))
          inside = NamesOf(keptFiles) + NamesOf(keptDirs);
        // Listing the kept copies moved the connection into their folder. It has to return, since
        // both the old name and "folder/name" are relative to CurFtp.
        if (!FtpUseFolder(CurFtp, false, created)) {
          FtpConnectionLost(QStringLiteral("S"));
          return false;
        }
      }
      const QString name = FreeName(File.OrigName + File.Ext, inside, true, {});
      target = name.isEmpty() ? QString() : folder + u'/' + name;
    }
    if (target.isEmpty() || !IsSafeCommandText(target)) {
      SyncError(1, SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), shown, target}),
                0, _("No free name for the kept copy"));
      return false;
    }
    // Asked directly before the rename: if the source volume has gone, its files look deleted
    // although they are not, and nothing may be moved on that evidence.
    if (!SyncRootStillThere())
      return false;
    if (!Simulate && !Ftp->RenameFile(File.Name, target, false)) {
      SyncError(
          1,
          SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), shown, ftpRel + target}),
          0, Ftp->IndyError());
      return false;
    }
    // Only names in this folder are added. The folder of kept copies is listed again for each
    // file, so its names need no record here.
    if (!target.contains(u'/'))
      Taken << target;
    counted();
    Log.WriteToLog(2, GetLogIndent(Log.CurrentLogMode()) +
                          SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                     {_("File"), shown, ftpRel + target}));
    return true;
  }
  if (!SyncRootStillThere())
    return false;
  return DeleteSyncedFile(JoinStorePath(DestPath(CurFtp), File.Name), shown, DelCount);
}

// Removes a whole sub-folder in one step, by rename or by deleting its tree. A folder that carries
// the prefix of kept copies is left in place and reported as success, so it does not fail the
// synchronisation.
bool TBackupRun::RemoveFtpDir(const QString &CurFtp, const QString &RelDir, const QString &Name,
                              const QStringList &Taken, int &DelCount, int &ExamCount) {
  const TTaskSettings &s = Model.Settings;
  const QString ftpRel = IncludeTrailingSlash(RelDir);
  const QString shown = ftpRel + Name;
  const QString keptMark = _("Directory \"%s\" contains security copies and was not deleted");
  Progress.SetPrompt(JoinFtpPath(CurFtp, Name));
  bool created = false;
  if (!FtpUseFolder(CurFtp, false, created)) {
    FtpConnectionLost(QStringLiteral("S"));
    return false;
  }
  if ((s.KeepSync && HasPrefix(s.SyncSec.DirPrefix, Name)) ||
      (s.KeepBak && HasPrefix(s.BakSec.DirPrefix, Name))) {
    Log.WriteToLog(3, Indent6 + SafeFormat(keptMark, {shown}));
    return true;
  }
  // Taken before the folder is renamed or deleted, while Name still exists. The number feeds the
  // examined total and the log, and in a simulation it stands for the files that would be deleted.
  const int n = Ftp->DirFiles(Name);
  ExamCount += n;
  // Folder names are numbered at their very end, because a dot in them starts no extension: a
  // target ending in "v1.2" becomes "v1.2-2", not "v1-2.2".
  if (s.KeepSync) {
    // Renamed in place; a kept folder of that name stays, this one gets a number.
    const QString target = FreeName(
        s.SyncSec.DirPrefix + Name + ExpandSyncSuffix(s.SyncSec.DirSuffix), Taken, false, {});
    if (target.isEmpty() || !SyncRootStillThere()) {
      if (target.isEmpty())
        SyncError(
            1,
            SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("Directory"), shown, target}),
            0, _("No free name for the kept copy"));
      return false;
    }
    if (!Simulate && !Ftp->RenameFile(Name, target, true)) {
      SyncError(1,
                SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                           {_("Directory"), shown, ftpRel + target}),
                0, Ftp->IndyError());
      return false;
    }
    DelCount += n;
    Log.WriteToLog(2, GetLogIndent(Log.CurrentLogMode()) +
                          SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                     {_("Directory"), shown, ftpRel + target}) +
                          GetFileCountText(n, true));
    return true;
  }
  if (!SyncRootStillThere())
    return false;
  int deleted = 0;
  if (!Simulate && !Ftp->DeleteTree(Name, true, deleted)) {
    // A tree deletion can fail halfway; the files it had already deleted are still counted.
    DelCount += deleted;
    SyncError(1, SafeFormat(_("Error deleting directory: \"%s\""), {shown}), 0, Ftp->IndyError());
    return false;
  }
  DelCount += Simulate ? n : deleted;
  Log.WriteToLog(2, GetLogIndent(Log.CurrentLogMode()) +
                        SafeFormat(_("Directory was deleted: \"%s\""), {shown}) +
                        GetFileCountText(n, true));
  return true;
}

} // namespace kelbrin
