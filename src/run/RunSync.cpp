// Synchronisation of a destination folder with its source folder, on a
// local folder or an FTP server through the destination store, and the
// counting pass that gives a local synchronisation's progress a total.

#include "run/RunWalkState.h"

#include "copyengine/GzipFormat.h"
#include "copyengine/ZipUtils.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "foundation/WinShell.h"
#include "foundation/XlFileUtils.h"
#include "network/ExtFtp.h"
#include "platform/Mounts.h"
#include "platform/SysErrors.h"
#include "task/KeptCopyNames.h"
#include "task/LogPrefixes.h"

#include <QFileInfo>

#include <cmath>
#include <vector>

namespace kelbrin {

namespace {

bool MaskMatches(const QString &mask, const QString &name) {
  try {
    return MatchesFileMask(mask, name);
  } catch (const EKlError &) {
    return false;
  }
}

// The name begins with a kept-copy prefix; an empty prefix marks nothing.
bool HasKeptPrefix(const QString &prefix, const QString &name) {
  return !prefix.isEmpty() && MaskMatches(prefix + u'*', name);
}

bool IsMissingCode(int code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME;
}

QString Slashed(const QString &path) {
  return AddPathDelimiter(path);
}

// The entries of a folder, sorted by name; err gets the end code of the listing.
std::vector<TSearchRec> ListFolder(const QString &folder, quint32 attr, int &err) {
  std::vector<TSearchRec> entries;
  TSearchRec rec;
  for (err = XlFindFirst(JoinPath(folder, QStringLiteral("*")), attr, rec); err == 0;
       err = FindNext(rec))
    entries.push_back(rec);
  FindClose(rec);
  if (err == ERROR_FILE_NOT_FOUND)
    err = ERROR_NO_MORE_FILES; // nothing matched: an empty folder
  return entries;
}

// The folders below base matching a path pattern whose last component may
// hold wildcards.
QStringList MatchingFolders(const QString &pattern) {
  const QString last = ExtractLastDir(pattern);
  if (!last.contains(u'*') && !last.contains(u'?'))
    return XlDirectoryExists(pattern, false) ? QStringList{pattern} : QStringList{};
  QStringList found;
  int err = 0;
  const QString parent = GetParentDir(pattern);
  for (const TSearchRec &rec : ListFolder(parent, faAnyFile, err))
    if ((rec.Attr & faDirectory) && !(rec.Attr & faSymLink) && MaskMatches(last, rec.Name))
      found << JoinPath(parent, rec.Name);
  return found;
}

// Where the kept backup copies of the files of CurDest lie: the folders
// (pattern F, possibly with the date wildcards of dated folders) and the
// sub-path S below each.
bool BakCopyPlace(const TSecSettings &bak, const QString &baseDir, const QString &curDest,
                  const QString &destRoot, const QString &relDir, QString &f, QString &s) {
  const QString k = bak.DirPrefix + bak.DirSuffix;
  if (bak.DirMode == sdSubDir) {
    f = JoinPath(curDest, k);
    s.clear();
    return true;
  }
  if (bak.DirMode == sdSepDir) {
    f = JoinPath(destRoot, k);
    s = relDir;
    return true;
  }
  if (baseDir.isEmpty() || !IsSubPath(baseDir, curDest))
    return false;
  const QString rel = MakeRelativePath(baseDir, curDest);
  if (bak.DirMode == sdRootDir) {
    f = JoinPath(baseDir, k);
    s = rel;
    return true;
  }
  if (bak.DirMode != sdRootDate && bak.DirMode != sdRootDrive)
    return false;
  QString rest = rel;
  const QString first = ReadNextItem(rest, u'/');
  f = JoinPath(JoinPath(baseDir, first),
               bak.DirMode == sdRootDate ? k + QStringLiteral("-???\?-?\?-??") : k);
  s = rest;
  return true;
}

bool NameTaken(const QString &path) {
  return XlFileExists(path, false) || XlDirectoryExists(path, false);
}

} // namespace

void TBackupRun::SyncError(int Level, const QString &Text, int Code, const QString &Detail) {
  if (Detail.isEmpty())
    Log.WriteErrorToLog(Level, QStringLiteral("S"), Text, Code);
  else
    Log.WriteErrorToLog(Level, QStringLiteral("S"), Text, Detail, QString());
  ++Counters.ErrorCount;
}

bool TBackupRun::CheckSyncSource(const QString &SrcRoot, const QString &DestRoot,
                                 const TExtensionList &Entry) {
  SyncRoot = TSyncRoot{SrcRoot};
  int err = 0;
  QString why;
  TFileMeta meta;
  if (!XlCheckDirectoryAccess(SrcRoot, err) || ReadFileMeta(SrcRoot, true, meta) != 0) {
    why = SafeFormat(GetDirErrorText(err != 0 ? err : ERROR_PATH_NOT_FOUND), {SrcRoot});
  } else {
    // An unplugged medium leaves its mount point behind as an empty folder of
    // another file system: it must not read as a source whose files are gone.
    const TPathVolume volume = LocateVolume(SrcRoot);
    const bool wrongVolume =
        volume.State == vsMissing || (!Entry.VName.isEmpty() && volume.State == vsMounted && [&] {
          const QString label = LabelOfMount(volume.Mount);
          return label.isEmpty() ? volume.Mount.MountPoint == QLatin1String("/")
                                 : label.compare(Entry.VName, Qt::CaseInsensitive) != 0;
        }());
    if (wrongVolume)
      why = SafeFormat(_("The volume of \"%s\" is not available"), {SrcRoot});
    // A source inside its own destination folder would read as an orphan there.
    const QString realSrc = QFileInfo(SrcRoot).canonicalFilePath();
    const QString realDest = QFileInfo(DestRoot).canonicalFilePath();
    if (why.isEmpty() && !realDest.isEmpty() && IsSubPath(realDest, realSrc))
      why = SafeFormat(_("Overlapping directory was not deleted: \"%s\""), {SrcRoot});
  }
  if (!why.isEmpty()) {
    SyncRoot.Lost = true;
    SyncError(1, _("Synchronize") + QStringLiteral(" - ") + why, 0,
              _("Nothing was deleted at the destination"));
    return false;
  }
  SyncRoot.Dev = meta.Dev;
  SyncRoot.Ino = meta.Ino;
  return true;
}

bool TBackupRun::SyncRootStillThere(const QString &DestDir) {
  if (SyncRoot.Lost)
    return false;
  // A destination folder replaced by a link since it was listed is not ours
  // to delete in.
  if (!DestDir.isEmpty() && !BaseDir.isEmpty()) {
    if (const QString link = FirstLinkBelow(BaseDir, DestDir); !link.isEmpty()) {
      SyncRoot.Lost = true;
      SyncError(1, SafeFormat(_("Link at the destination is not followed: \"%s\""), {link}), 0,
                _("Synchronization was stopped"));
      return false;
    }
  }
  TFileMeta meta;
  if (ReadFileMeta(SyncRoot.Path, true, meta) == 0 && meta.Dev == SyncRoot.Dev &&
      meta.Ino == SyncRoot.Ino)
    return true;
  SyncRoot.Lost = true;
  SyncError(1,
            _("Synchronize") + QStringLiteral(" - ") +
                SafeFormat(_("The volume of \"%s\" is not available"), {SyncRoot.Path}),
            0, _("Synchronization was stopped"));
  return false;
}

bool TBackupRun::SourceDirExists(const QString &SrcSub) const {
  TFileMeta meta;
  const int err = ReadFileMeta(SrcSub, Model.Settings.UseJunctions, meta);
  if (err != 0)
    return !IsMissingCode(err); // a folder that cannot be read counts as present
  return meta.Kind == fkDirectory;
}

bool TBackupRun::IsSyncableDir(const TSearchRec &Rec) {
  // A link at the destination is not ours to follow or remove.
  return (Rec.Attr & faDirectory) && !(Rec.Attr & faSymLink);
}

bool TBackupRun::SyncDest(const QString &SrcRoot, const QString &DestRoot, const QString &RelDir,
                          bool Selected, bool RemoveAll, int &DelCount, int &ExamCount,
                          TExtensionList &Entry, const QString &DestName) {
  const TTaskSettings &s = Model.Settings;
  const bool ftp = s.BuFtp;
  const bool isTop = RelDir.isEmpty();
  if (isTop) {
    if (!CheckSyncSource(SrcRoot, ftp ? QString() : DestRoot, Entry))
      return false;
  } else if (SyncRoot.Lost) {
    return false;
  }
  if (ftp && (!Ftp || (!Ftp->Connected() && !Ftp->ReConnect(FtpBaseDir, false, false)))) {
    FtpConnectionLost(QStringLiteral("S"));
    return false;
  }
  const QString curFolder = ftp ? JoinFtpPath(DestRoot, RelDir) : JoinPath(DestRoot, RelDir);
  const QString curDest = ftp ? curFolder : Slashed(curFolder); // as the log shows it
  const QString storeDir = DestPath(curFolder);
  // The folder's entries through the store (a server's listing read anew).
  TStoreListing listing;
  QStringList taken;
  const auto list = [&] {
    if (ftp)
      Ftp->SetValidDirectoryListing(false);
    const TStoreResult r = Dest().List(storeDir, listing);
    taken.clear();
    for (const TStoreEntry &e : listing.Entries)
      taken << e.Name;
    return r;
  };
  if (const TStoreResult r = list(); !r.Ok()) {
    if (ftp && !Ftp->Connected()) {
      FtpConnectionLost(QStringLiteral("S"));
      return false;
    }
    if (isTop && IsMissingCode(r.Code))
      return true; // nothing backed up there yet
    if (!ftp)
      SyncError(1, SafeFormat(GetDirErrorText(r.Code), {curDest}), r.Code);
    else
      SyncError(1,
                (IsMissingCode(r.Code)
                     ? _("Error changing to subdirectory on FTP server: ")
                     : _("Error reading directory list from FTP server - directory: ")) +
                    curFolder,
                0, r.Detail);
    return false;
  }
  if (ftp)
    LogRefusedFtpNames();
  Log.WriteToLog(3, Indent6 + SafeFormat(_("Current directory: \"%s\""), {curDest}));
  const bool scanFiles = isTop || Selected;
  bool result = true;

  // Sub-folders (a link is not ours to follow or remove).
  const TStoreListing subs = listing;
  for (const TStoreEntry &e : subs.Entries) {
    if (Progress.Stopped())
      break;
    if (e.Kind != skFolder || e.IsLink)
      continue;
    const QString name = e.Name;
    const QString srcSub = Slashed(JoinPath(JoinPath(SrcRoot, RelDir), name));
    const QString sub = JoinPath(RelDir, name);
    const bool exists = SourceDirExists(srcSub);
    const bool listed = Entry.SubDirList.IndexOf(srcSub) >= 0;
    auto descend = [&](bool sel) {
      return SyncDest(SrcRoot, DestRoot, sub, sel, RemoveAll, DelCount, ExamCount, Entry, DestName);
    };
    auto remove = [&] { return RemoveDestDir(DestRoot, RelDir, name, taken, DelCount, ExamCount); };
    // No sub-folder in it (any more).
    auto isLeaf = [&] {
      TStoreListing inner;
      if (!Dest().List(JoinStorePath(storeDir, name), inner).Ok())
        return false;
      for (const TStoreEntry &i : inner.Entries)
        if (i.Kind == skFolder && !i.IsLink)
          return false;
      return true;
    };
    result = SyncSubFolder(exists, listed, Selected, Entry, descend, remove, isLeaf) && result;
  }
  if (Progress.Stopped())
    result = false;
  if (!result || !scanFiles || SyncRoot.Lost)
    return result;

  // Files: the folder listed anew (the sub-folder pass changed it).
  if (const TStoreResult r = list(); !r.Ok()) {
    if (ftp) {
      FtpConnectionLost();
      return false;
    }
    SyncError(1, SafeFormat(GetDirErrorText(r.Code), {curDest}), r.Code);
    return false;
  }
  Log.WriteToLog(3, Indent6 + SafeFormat(ftp ? _("Scanning FTP subdirectory: \"%s\"")
                                             : _("Scan for files in \"%s\""),
                                         {curDest}));
  Progress.SetPrompt(!ftp ? curDest : RelDir.isEmpty() ? DestName : DestName + u'/' + RelDir);
  const QString srcDir = Slashed(JoinPath(SrcRoot, RelDir));
  int examinedHere = 0;
  int removedHere = 0;
  bool foldersHere = false;
  const TStoreListing files = listing;
  for (const TStoreEntry &e : files.Entries) {
    if (e.Kind == skFolder && !e.IsLink) {
      foldersHere = true;
      continue;
    }
    const QString path = ftp ? curFolder + u'/' + e.Name : curDest + e.Name;
    // A local link to a folder is not ours, as in the folder pass (a server
    // shows a link as what it points to).
    if (e.IsLink && !ftp && XlDirectoryExists(path, true))
      continue;
    if (ftp)
      Log.WriteToLog(3, Indent6 + SafeFormat(_("File at FTP destination is being examined: \"%s\""),
                                             {e.Name}));
    if (IsDestInfoFile(isTop, e.Name) || IsLinkInfoFile(e.Name))
      continue;
    if (!ftp && LogWants(Log, 3)) {
      Log.WriteToLog(3, Indent6 +
                            SafeFormat(_("File at destination is being examined: \"%s\""), {path}));
      Log.WriteToLog(3, Indent8 + SizeToText(e.Size, true) + u' ' +
                            FileAttrToStr(quint32(XlFileGetAttr(path, false))) + u' ' +
                            TimeStampToStr(FileTimeToLocalDateTime(e.UtcTime)));
    }
    ++ExamCount;
    ++examinedHere;

    // A server's files are judged by their names alone; a local packed copy
    // tells the name stored inside it.
    std::function<bool(bool, QString &)> readInside;
    if (!ftp)
      readInside = [&](bool zip, QString &inner) {
        TGzFileInfo info;
        if (zip) {
          try {
            if (GetZipFileInfo(path, info) != 0)
              return false;
          } catch (const EKlError &) {
            return false; // not a single-file copy: the name stands for itself
          }
        } else if (!GetGzFileInfo(path, info)) {
          return false;
        }
        inner = QFileInfo(info.Filename).fileName();
        return true;
      };
    const TSyncFile file = SyncFileOf(e.Name, srcDir, readInside);

    if (Entry.SyncCount > 0)
      Progress.SetStepProgress(int(std::lround(100.0 / Entry.SyncCount * ExamCount)));
    if (StartTime.isValid())
      Progress.SetElapsedTime(StartTime.msecsTo(QDateTime::currentDateTime()));
    if (IsSyncOrphan(file, isTop, RemoveAll, Entry)) {
      // The time of a kept name: a server's listed local time.
      if (RemoveDestFile(DestRoot, RelDir, file, ftp ? e.LocalTime : e.UtcTime, taken, DelCount))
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

  // End of the folder.
  if (!ftp && !s.KeepSync && s.KeepBak &&
      (s.BakSec.DirMode == sdSubDir || s.BakSec.DirMode == sdSepDir ||
       s.BakSec.DirMode == sdRootDir) &&
      !HasKeptPrefix(s.BakSec.DirPrefix, ExtractLastDir(curDest)))
    RemoveEmptyBakDirs(curDest, DestRoot, RelDir);
  // An emptied folder goes when the task removes empty folders (on a server
  // only one that this pass emptied, and its failure is not reported).
  if (!isTop && s.DelDir && !Simulate &&
      (!ftp || (result && !foldersHere && removedHere == examinedHere))) {
    if (const TStoreResult r = Dest().RemoveFolder(storeDir); r.Ok()) {
      Log.WriteToLog(3, Indent6 + SafeFormat(_("Empty directory was deleted: \"%s\""), {curDest}));
    } else if (!ftp && r.Code != ERROR_DIR_NOT_EMPTY) {
      SyncError(1, SafeFormat(_("Error deleting directory: \"%s\""), {curDest}), r.Code);
      result = false;
    }
  }
  return result;
}

bool TBackupRun::SyncSubFolder(bool Exists, bool Listed, bool Selected, const TExtensionList &Entry,
                               const std::function<bool(bool)> &Descend,
                               const std::function<bool()> &Remove,
                               const std::function<bool()> &IsLeaf) {
  const int mode = Model.Settings.SyncMode;
  if (mode == 1)
    return Exists ? Descend(true) : Remove();
  if (!Entry.IncludeDirs) {
    // The list names folders left out of the backup.
    if (Listed)
      return mode == 3 ? Remove() : true;
    return Exists ? Descend(true) : Remove();
  }
  // The list names the folders backed up.
  if (Exists) {
    const bool sel = Selected || Listed;
    bool result = Descend(sel);
    if (!sel && mode == 3 && IsLeaf())
      result = Remove() && result;
    return result;
  }
  if (Selected || Listed || mode == 3)
    return Remove();
  return true;
}

TBackupRun::TSyncFile
TBackupRun::SyncFileOf(const QString &Name, const QString &SrcDir,
                       const std::function<bool(bool Zip, QString &Inner)> &ReadInside) const {
  const TTaskSettings &s = Model.Settings;
  // With kept copies a packed copy's own name may carry a kept suffix: the
  // name stored inside it is the source's, where it can be read.
  const bool peek = s.KeepBak && ReadInside;
  TSyncFile file;
  file.Name = Name;
  file.SrcName = Name;
  file.SrcDir = SrcDir;
  const QString ext = ExtractExt(Name).toLower();
  auto packed = [&](bool zip) {
    QString inner;
    if (!peek)
      file.SrcName = DeleteExt(Name);
    else if (ReadInside(zip, inner))
      file.SrcName = inner;
    else
      return false;
    return true;
  };
  if (ext == QLatin1String("zip") && s.ZipCompress) {
    file.IsZip = packed(true);
  } else if ((ext == QLatin1String("gz") || ext == QLatin1String("gze")) && s.Compress) {
    file.IsGz = packed(false);
    file.IsEnc = file.IsGz && ext == QLatin1String("gze");
  } else if (ext == QLatin1String("enc")) {
    file.IsEnc = true;
    if (Encrypt)
      file.SrcName = DeleteExt(Name);
  }
  if (file.SrcName.isEmpty()) {
    file.SrcName = Name;
    file.IsZip = file.IsGz = false;
  }
  file.OrigName = file.SrcName;
  if (file.SrcName != Name)
    file.Ext = u'.' + ExtractExt(Name);
  const bool readInside = peek && (file.IsZip || file.IsGz);
  if (!readInside && s.KeepBak && HasBakSuffix(file.SrcName, s.BakSec.FileSuffix, true))
    file.SrcName = RemoveBakSuffix(file.SrcName, s.BakSec.FileSuffix);
  return file;
}

bool TBackupRun::IsSyncOrphan(const TSyncFile &File, bool IsTop, bool RemoveAll,
                              TExtensionList &Entry) {
  const TTaskSettings &s = Model.Settings;
  if (RemoveAll || (s.SyncMode == 3 && Entry.IncludeDirs && IsTop))
    return true;
  const QString srcPath = File.SrcDir + File.SrcName;
  auto noComp = [&](const QString &type) {
    return !type.isEmpty() && s.AktNoComp.contains(type, Qt::CaseInsensitive);
  };
  bool remove;
  if (File.IsZip || File.IsGz) {
    // A source file of a type that is never compressed ("x.zip") is
    // backed up under its own name, which looks like a packed copy.
    remove = XlIsPathMissing(srcPath);
    if (remove && noComp(ExtractExt(File.Name)))
      remove = XlIsPathMissing(File.SrcDir + File.Name);
  } else if (s.Compress && !noComp(ExtractExt(File.SrcName))) {
    remove = true; // a plain copy where the task compresses
  } else if (Encrypt && !File.IsEnc) {
    remove = true; // a plain copy where the task encrypts
  } else {
    remove = XlIsPathMissing(srcPath);
  }
  if (s.SyncMode == 2 || s.SyncMode == 3) {
    QString type;
    bool sel =
        IsFileTypeSelected(File.SrcName, Entry, type) && Entry.FFilter.MatchesFilter(File.SrcName);
    TFileInfo info;
    if (sel && XlGetFileInfo(srcPath, info))
      sel = IsFileSelected(info, Entry);
    if (s.SyncMode == 2)
      remove = remove && sel && !(Entry.IncludeDirs && IsTop);
    else
      remove = remove || !sel;
  }
  return remove;
}

bool TBackupRun::RemoveDestFile(const QString &DestRoot, const QString &RelDir,
                                const TSyncFile &File, qint64 FileTime, QStringList &Taken,
                                int &DelCount) {
  const TTaskSettings &s = Model.Settings;
  const bool ftp = s.BuFtp;
  const QString curFolder = ftp ? JoinFtpPath(DestRoot, RelDir) : JoinPath(DestRoot, RelDir);
  const QString curDest = ftp ? curFolder + u'/' : Slashed(curFolder);
  const QString path = curDest + File.Name;
  const QString shown = JoinPath(RelDir, File.Name);
  bool created = false;
  if (ftp && !FtpUseFolder(curFolder, false, created)) {
    FtpConnectionLost(QStringLiteral("S"));
    return false;
  }

  if (!s.KeepSync) {
    if (!ftp && s.KeepBak && s.BakSec.DirMode != sdNone)
      DeleteBakCopies(curDest, DestRoot, RelDir, File.OrigName, File.Ext);
    if (!SyncRootStillThere(ftp ? QString() : curDest))
      return false;
    if (!s.SyncRecycle || ftp) // a server has no Trash
      return DeleteSyncedFile(DestPath(path), shown, DelCount);
    int code = 0;
    if (!Simulate)
      code = ShellDeleteFileLegacy(0, path, QString(), true, true);
    if (code != 0 && !IsMissingCode(code)) {
      SyncError(1, SafeFormat(_("Error deleting file: \"%s\""), {shown}), code);
      return false;
    }
    ReportSyncRemoval(DelCount, SafeFormat(_("File was moved to Recycle Bin: \"%s\""), {shown}));
    return true;
  }

  if (s.SyncSec.DirMode == sdNone &&
      !IsNotSyncCopy(File.Name, s.SyncSec.FileSuffix, File.IsZip, File.IsGz, File.IsEnc))
    return true; // already a kept copy
  // The kept name, never one that is taken; the name the file had (a kept
  // backup copy keeps its own suffix), so that two files never compete for
  // one kept name. Locally the kept-copy mode says where it goes; on a
  // server it stays in its folder (sdNone) or goes under its own name into
  // the folder's folder of kept copies.
  QString base = File.OrigName;
  std::function<QString(const QString &)> form = [&](const QString &b) {
    return MakeSyncCopyName(b, s.SyncSec.FileSuffix, FileTime) + File.Ext;
  };
  QString folder;
  QStringList names; // on a server: the names of folder
  if (!ftp) {
    folder = MakeSyncCopyDir(s.SyncSec, curDest, DestRoot, BaseDir);
    if (s.SyncSec.DirMode != sdNone)
      (void)CreateDestDir(folder, QStringLiteral("S"),
                          true); // a failure is logged; the name below fails then
  } else if (s.SyncSec.DirMode == sdNone) {
    folder = curDest;
    names = Taken;
  } else {
    const QString kept =
        s.SyncSec.DirPrefix + ProgramContext().ProgSettings.SecCopySettings.SyncSuffix;
    folder = curDest + kept + u'/';
    base = File.OrigName + File.Ext;
    form = [](const QString &b) { return b; };
    if (!Taken.contains(kept, Qt::CaseInsensitive)) {
      if (!Simulate) {
        if (const TStoreResult r = Dest().MakeFolder(DestPath(folder)); !r.Ok()) {
          SyncError(1,
                    SafeFormat(_("Could not create directory: \"%s\""), {JoinPath(RelDir, kept)}),
                    0, r.Detail.isEmpty() ? r.Message : r.Detail);
          return false;
        }
      }
      Taken << kept;
    } else if (TStoreListing listing; Dest().List(DestPath(folder), listing).Ok()) {
      for (const TStoreEntry &e : listing.Entries)
        names << e.Name;
    }
  }
  const auto taken = [&](const QString &name) {
    return ftp ? names.contains(name, Qt::CaseInsensitive) : NameTaken(folder + name);
  };
  QString target;
  for (int n = 1; n <= MaxKeptNameNumber && target.isEmpty(); ++n) {
    const QString name = form(n == 1 ? base : AddNameSuffix(base, QStringLiteral("-%1").arg(n)));
    if (!taken(name))
      target = folder + name;
  }
  const QString targetShown = MakeRelativePath(DestRoot, target);
  if (target.isEmpty()) {
    SyncError(1, SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), shown, target}),
              0, _("No free name for the kept copy"));
    return false;
  }
  if (!SyncRootStillThere(ftp ? QString() : curDest))
    return false;
  if (!Simulate) {
    // Never onto a name that is taken, and never through a link.
    if (const TStoreResult r = Dest().RenameNew(DestPath(path), DestPath(target)); !r.Ok()) {
      QString text =
          SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), shown, targetShown});
      if (!ftp)
        text += QStringLiteral(" (") + FileAttrToStr(quint32(XlFileGetAttr(target, false))) + u')';
      SyncError(ftp ? 1 : 2, text, r.Detail.isEmpty() ? r.Code : 0, r.Detail);
      return false;
    }
  }
  if (ftp && s.SyncSec.DirMode == sdNone)
    Taken << StoreName(target);
  ++DelCount;
  Progress.WriteStatus(1, CountToText(_("No files deleted"), _("1 file deleted"),
                                      _("%u files deleted"), DelCount, true));
  Log.WriteToLog(
      2, GetLogIndent(Log.CurrentLogMode()) +
             SafeFormat(_("%s was renamed: \"%s\" to \"%s\""), {_("File"), shown, targetShown}));
  return true;
}

bool TBackupRun::DeleteSyncedFile(const QString &StorePath, const QString &Shown, int &DelCount) {
  if (!Simulate) {
    const TStoreResult r = Dest().DeleteFile(StorePath);
    if (!r.Ok() && !IsMissingCode(r.Code)) {
      SyncError(1, SafeFormat(_("Error deleting file: \"%s\""), {Shown}), r.Code, r.Detail);
      return false;
    }
  }
  ReportSyncRemoval(DelCount, SafeFormat(_("File was deleted: \"%s\""), {Shown}));
  return true;
}

void TBackupRun::ReportSyncRemoval(int &DelCount, const QString &Text) {
  ++DelCount;
  Progress.WriteStatus(1, CountToText(_("No files deleted"), _("1 file deleted"),
                                      _("%u files deleted"), DelCount, true));
  if (Log.CurrentLogMode() == 3)
    Log.WriteToLog(3, QStringLiteral("     -> ") + Text);
  else
    Log.WriteToLog(2, Indent6 + Text);
}

bool TBackupRun::RemoveDestDir(const QString &DestRoot, const QString &RelDir, const QString &Name,
                               const QStringList &Taken, int &DelCount, int &ExamCount) {
  const TTaskSettings &s = Model.Settings;
  const bool ftp = s.BuFtp;
  const QString parent = ftp ? JoinFtpPath(DestRoot, RelDir) : JoinPath(DestRoot, RelDir);
  const QString dirPath = ftp ? JoinFtpPath(parent, Name) : JoinPath(parent, Name);
  const QString storePath = JoinStorePath(DestPath(parent), Name);
  const QString shown = JoinPath(RelDir, Name);
  const QString keptMark = _("Directory \"%s\" contains security copies and was not deleted");
  Progress.SetPrompt(dirPath);
  bool created = false;
  if (ftp && !FtpUseFolder(parent, false, created)) {
    FtpConnectionLost(QStringLiteral("S"));
    return false;
  }

  // Folders of kept copies stay. A server keeps a removed folder beside
  // itself whatever the kept-copy mode, and counts backup kept folders in
  // every mode.
  const QString syncSuffix = ProgramContext().ProgSettings.SecCopySettings.SyncSuffix;
  const QString keptPrefix =
      ftp || s.SyncSec.DirMode == sdNone ? s.SyncSec.DirPrefix : s.SyncSec.DirPrefix + syncSuffix;
  const bool bakKept = s.KeepBak && (!s.KeepSync || ftp || s.BakSec.DirMode != sdNone);
  if ((s.KeepSync && HasKeptPrefix(keptPrefix, Name)) ||
      (bakKept && HasKeptPrefix(s.BakSec.DirPrefix, Name))) {
    Log.WriteToLog(3, Indent6 + SafeFormat(keptMark, {s.KeepSync && !ftp ? Name : shown}));
    return true;
  }

  if (s.KeepSync) {
    // The kept name: on a server in place, locally where the kept-copy mode
    // puts it; a kept folder of that name stays, this one gets a number.
    QString wanted;
    if (ftp) {
      wanted =
          JoinFtpPath(parent, s.SyncSec.DirPrefix + Name + ExpandSyncSuffix(s.SyncSec.DirSuffix));
    } else {
      const qint64 dirTime = XlGetDirTimestamps(dirPath, true).LastWriteTime;
      wanted = MakeSyncDirPath(s.SyncSec, parent, Name, dirTime, DestRoot, BaseDir);
      if (s.SyncSec.DirMode != sdNone)
        (void)CreateDestDir(GetParentDir(wanted), QStringLiteral("S"),
                            true); // logged; the move fails then
    }
    const auto taken = [&](const QString &path) {
      return ftp ? Taken.contains(StoreName(path), Qt::CaseInsensitive) : NameTaken(path);
    };
    QString target = wanted;
    for (int n = 2; n <= MaxKeptNameNumber && taken(target); ++n)
      target = wanted + QStringLiteral("-%1").arg(n);
    const QString targetShown =
        ftp ? JoinPath(RelDir, StoreName(target)) : MakeRelativePath(DestRoot, target);
    const QString failText =
        SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("Directory"), shown, targetShown});
    if (taken(target)) {
      SyncError(1, failText, 0, _("No free name for the kept copy"));
      return false;
    }
    if (!SyncRootStillThere(ftp ? QString() : dirPath))
      return false;
    int n = 0;
    (void)Dest().CountFiles(storePath, n); // a folder that cannot be read counts none
    if (!Simulate) {
      // Never onto a name that is taken, and never through a link.
      if (const TStoreResult r = Dest().RenameNew(storePath, DestPath(target)); !r.Ok()) {
        SyncError(ftp ? 1 : 2, failText, r.Detail.isEmpty() ? r.Code : 0, r.Detail);
        return false;
      }
    }
    DelCount += n;
    ExamCount += n;
    Log.WriteToLog(2, GetLogIndent(Log.CurrentLogMode()) +
                          SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                     {_("Directory"), shown, targetShown}) +
                          GetFileCountText(n, true));
    return true;
  }

  if (!SyncRootStillThere(ftp ? QString() : dirPath))
    return false;
  const QString lead = GetLogIndent(Log.CurrentLogMode());
  if (s.SyncRecycle && !ftp) {
    // The Trash takes folders on every file system here; a server has none.
    const int n = CountFiles(dirPath, true, QString());
    if (!Simulate) {
      if (const int code = ShellDeleteDirLegacy(0, dirPath, QString(), true, true); code != 0) {
        SyncError(1, SafeFormat(_("Error deleting directory: \"%s\""), {shown}), code);
        return false;
      }
    }
    DelCount += n;
    ExamCount += n;
    Log.WriteToLog(2, lead + SafeFormat(_("Directory was moved to Recycle Bin: \"%s\""), {shown}) +
                          GetFileCountText(n, true));
    return true;
  }
  int deleted = 0;
  int errors = 0;
  QString detail;
  const bool done = DeleteDestTree(storePath, QStringLiteral("S"), false, true, 0, DelCount,
                                   deleted, errors, &detail);
  DelCount += deleted;
  ExamCount += deleted;
  if (!done) {
    SyncError(1, SafeFormat(_("Error deleting directory: \"%s\""), {shown}), 0, detail);
    return false;
  }
  Log.WriteToLog(2, lead + SafeFormat(_("Directory was deleted: \"%s\""), {shown}) +
                        GetFileCountText(deleted, true));
  return true;
}

void TBackupRun::DeleteBakCopies(const QString &CurDest, const QString &DestRoot,
                                 const QString &RelDir, const QString &OrigName,
                                 const QString &Ext) {
  const TSecSettings &bak = Model.Settings.BakSec;
  QString f, sub;
  if (Simulate || !BakCopyPlace(bak, BaseDir, CurDest, DestRoot, RelDir, f, sub))
    return;
  QString suffixMask = bak.FileSuffix.isEmpty() ? QString() : MakeSuffixMask(u'.' + bak.FileSuffix);
  suffixMask.replace(u'#', u'*');
  const QString mask = AddNameSuffix(OrigName, suffixMask) + Ext;
  for (const QString &folder : MatchingFolders(f)) {
    int err = 0;
    const QString dir = JoinPath(folder, sub);
    for (const TSearchRec &rec : ListFolder(dir, faReadOnly | faHidden | faArchive | faNormal, err))
      if (!(rec.Attr & faDirectory) && MaskMatches(mask, rec.Name))
        ForceDeleteFile(JoinPath(dir, rec.Name));
  }
}

void TBackupRun::RemoveEmptyBakDirs(const QString &CurDest, const QString &DestRoot,
                                    const QString &RelDir) {
  QString f, sub;
  if (Simulate || !BakCopyPlace(Model.Settings.BakSec, BaseDir, CurDest, DestRoot, RelDir, f, sub))
    return;
  for (const QString &folder : MatchingFolders(f)) {
    const QString dir = JoinPath(folder, sub);
    if (XlDirectoryExists(dir, false) && XlIsDirectoryEmpty(dir))
      (void)XlRemoveDirectory(dir);
  }
}

void TBackupRun::CountDestFiles(const QString &SrcRoot, const QString &DestRoot,
                                const QString &RelDir, TExtensionList &Entry) {
  const TTaskSettings &s = Model.Settings;
  const QString curDest = JoinPath(DestRoot, RelDir);
  int err = 0;
  for (const TSearchRec &rec : ListFolder(curDest, faAnyFile, err)) {
    if (Progress.Stopped())
      return;
    if (!IsSyncableDir(rec))
      continue;
    const bool listed =
        Entry.SubDirList.IndexOf(Slashed(JoinPath(JoinPath(SrcRoot, RelDir), rec.Name))) >= 0;
    if (s.SyncMode == 1 || listed == Entry.IncludeDirs)
      CountDestFiles(SrcRoot, DestRoot, JoinPath(RelDir, rec.Name), Entry);
  }
  if (Progress.Stopped() || err != ERROR_NO_MORE_FILES)
    return;
  for (const TSearchRec &rec :
       ListFolder(curDest, faReadOnly | faHidden | faSysFile | faArchive | faNormal, err)) {
    if (Progress.Stopped())
      return;
    if ((rec.Attr & faDirectory) || IsDestInfoFile(RelDir.isEmpty(), rec.Name))
      continue;
    QString name = rec.Name;
    const QString ext = ExtractExt(name).toLower();
    if (s.Compress      ? (ext == QLatin1String("gz") || ext == QLatin1String("gze"))
        : s.ZipCompress ? ext == QLatin1String("zip")
                        : (Encrypt && ext == QLatin1String("enc")))
      name = DeleteExt(name);
    QString type;
    if (s.SyncMode == 1 ||
        (IsFileTypeSelected(name, Entry, type) && Entry.FFilter.MatchesFilter(name)))
      ++Entry.SyncCount;
  }
  Progress.UpdatePrompt(ssDir, _("is being synchronized"),
                        DestRoot + QStringLiteral(" - ") + _("Found: ") +
                            GetFileCountText(Entry.SyncCount, false),
                        0);
}

} // namespace kelbrin
