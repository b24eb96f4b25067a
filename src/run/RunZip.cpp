// The zip archives of a run (destination modes 4 to 7): opening, finishing,
// verifying, keeping the older archive as a generation and putting the new
// one in place, the deletion of sources that waits for it, and the files
// planned ahead of the walk.

#include "run/RunZip.h"
#include "run/RunResults.h"
#include "run/RunState.h"
#include "run/RunWalkValues.h"

#include "copyengine/FileActions.h"
#include "copyengine/ZipUtils.h"
#include "copyengine/ZipWrite.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/FileErrors.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "foundation/XlFileUtils.h"
#include "network/FtpTexts.h"
#include "network/FtpUtils.h"
#include "platform/SysErrors.h"
#include "run/RunUtils.h"
#include "run/ZipPlanAhead.h"
#include "store/DestStore.h"
#include "store/LocalStore.h"
#include "task/KeptCopyNames.h"
#include "task/LogPrefixes.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kelbrin {

namespace {

bool IsWholeRunMode(int destMode) {
  return destMode == dsmOneZip;
}

bool IsZipRunMode(int destMode) {
  return destMode == dsmOneZip || destMode == dsmZipRoot;
}

QString NotCreatedText(const QString &path) {
  return SafeFormat(_("Zip archive \"%s\" was not created!"), {path});
}

// A staging file of the zip writer for the archive named fileName: its
// hidden unique name, or a segment of it.
bool IsStagingNameOf(const QString &name, const QString &fileName) {
  const QString prefix = u'.' + fileName.left(64) + u'.';
  if (!name.startsWith(prefix))
    return false;
  if (name.endsWith(QLatin1String(".kbtmp")))
    return true;
  const QString ext = ExtractExt(name);
  return ext.size() == 3 && ext.at(0) == u'z' && ext.at(1).isDigit() && ext.at(2).isDigit();
}

} // namespace

TZipSite::~TZipSite() = default;

QString ZipSizeText(int Count, qint64 Bytes) {
  QString text = QStringLiteral(" (") + SizeToText(Bytes);
  if (Count > 1)
    text += QStringLiteral(" - ") + QString::number(Count) + u' ' + _("segments");
  return text + u')';
}

TRunZip::TRunZip(TZipSite &Site, const TZipInputs &Inputs) : FSite(Site), FIn(Inputs) {}

TRunZip::~TRunZip() = default;

void TRunZip::Reset() {
  FPlan.reset();
  FArchive.reset();
}

void TRunZip::Begin() {
  Reset();
  FCreateFailed = false;
}

// ---- Archives of the run (modes 4 and 5) ------------------------------------------

QString TRunZip::FolderZipName(const TExtensionList &Entry) const {
  const TTaskSettings &s = Task();
  QString name = ExtractLastDir(Entry.SPath);
  if (name.isEmpty()) {
    // A root: the drive's folder name, or "root" for the root of this system.
    name = GetDriveDirName(s.DriveId, ExtractFileDrive(Entry.SPath));
    while (name.endsWith(u'/'))
      name.chop(1);
    name.replace(u'/', u'_');
    if (name.isEmpty())
      name = QStringLiteral("root");
  }
  const QString &pattern = s.ZipName;
  const qsizetype dash = pattern.indexOf(u'-');
  if (dash >= 0) {
    const QString volume = FIn.Model.Dirs.empty() ? QString() : FIn.Model.Dirs.front().VName;
    name += ExpandDestPlaceholders(pattern.mid(dash), volume, s.BackupCount);
  }
  if (!name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
    name += QStringLiteral(".zip");
  return name;
}

bool TRunZip::OpenFailed(bool WholeRun, const QString &Text, const QString &Detail) {
  FIn.Log.WriteErrorToLog(TLogLevel::Short, QStringLiteral("B"), Text, Detail, QString());
  FIn.Results.Fail(_("Error writing to zip archive"));
  FIn.Results.AddErrors();
  FCreateFailed = WholeRun;
  return false;
}

bool TRunZip::Open(const TExtensionList &Entry, QString &ArchivePath) {
  const TTaskSettings &s = Task();
  if (!IsZipRunMode(s.DestMode))
    return true;
  const bool wholeRun = IsWholeRunMode(s.DestMode);
  if (wholeRun && FArchive) {
    ArchivePath = FPath;
    return true;
  }
  if (wholeRun && FCreateFailed)
    return false;
  const QString name = wholeRun ? FIn.State.ZipName : FolderZipName(Entry);
  if (name.isEmpty() || name.contains(u'/'))
    return OpenFailed(wholeRun, NotCreatedText(JoinPath(FIn.State.BaseDir, name)), QString());
  FPath = FSite.ArchivePath(FIn.State.BaseDir, name);
  ArchivePath = FPath;
  if (FIn.State.Encrypt && FIn.State.Password.isEmpty()) {
    // Never an unencrypted archive of an encrypting task.
    return OpenFailed(wholeRun, NotCreatedText(FPath), _("No password"));
  }
  if (FIn.State.Simulate)
    return true; // nothing is written: the walk adds nothing without an archive
  TArchivePlace place;
  if (!BuildPlace(name, place))
    return OpenFailed(wholeRun, NotCreatedText(FPath), QString());
  const QString base = wholeRun ? ExtractFileDrive(Entry.SPath) : Entry.SPath;
  const QByteArray password = FIn.State.Encrypt ? FIn.State.Password : QByteArray();
  // A large file is deflated on several cores with the same helpers as the
  // files coded ahead (the same bytes for any number of them).
  const int threads = AheadThreads < 0 || s.MaxRate > 0 || FIn.State.CopyPriority < int(tpNormal)
                          ? 1
                          : AheadThreads;
  try {
    FArchive = MakeWriter(
        place, base, password, GetEncryptMode(s.Encrypt, password),
        GetUsableDir(ProgramContext().ProgSettings.Directories.TempDir, GetTempDir()), threads);
    FPlan.reset(); // the plan starts with the archive's first file
  } catch (const EZipError &e) {
    return OpenFailed(wholeRun, FileErrorMessage(e.ZipError(), FPath), e.SysErrorMsg());
  }
  FIn.Progress.SetDestination(FPath);
  return true;
}

bool TRunZip::BuildPlace(const QString &Name, TArchivePlace &Place) {
  QString folder;
  if (!FSite.BuildFolder(FIn.State.BaseDir, false, QString(), folder, FUploaded))
    return false;
  // An archive built apart: the connection rests meanwhile (the upload
  // connects again). One built in place: what killed runs left of it goes.
  if (FUploaded)
    FSite.RestServer();
  else
    RemoveStaleStaging(FPath);
  // The writer builds it in that folder as it is open now.
  Place = FSite.ArchivePlace(JoinPath(folder, Name));
  return Place.Folder != nullptr;
}

std::unique_ptr<TZipWrite> TRunZip::MakeWriter(const TArchivePlace &Place, const QString &Base,
                                               const QByteArray &Password, int KeyMode,
                                               const QString &TempDir, int DeflateThreads) {
  const TTaskSettings &s = Task();
  auto zip =
      std::make_unique<TZipWrite>(Place, Base, s.MaxZipSize, Password, KeyMode, s.TaskBufferSize);
  zip->SetTempDir(TempDir);
  zip->SetEncryptNames(s.EncNames);
  zip->SetResetArchiveBit(s.ResetArcBit);
  zip->SetDeflateThreads(DeflateThreads);
  auto progress = [this](TFileAction action, qint64 count, bool speedLimit) {
    FSite.CopyProgress(action, count, speedLimit);
  };
  zip->SetOnProgress(progress);
  zip->SetOnVerifyProgress(progress);
  zip->SetOnTimeout([this] { return FSite.CopyTimedOut(); });
  return zip;
}

void TRunZip::FinishFolder() {
  if (Task().DestMode == dsmZipRoot && FArchive)
    FinishArchive(false);
}

void TRunZip::FinishRun() {
  if (!IsWholeRunMode(Task().DestMode))
    return;
  if (FCreateFailed)
    FIn.Results.Fail(_("Error writing to zip archive"));
  else if (FArchive)
    FinishArchive(true);
}

void TRunZip::Discard() {
  FPlan.reset();
  if (FArchive) {
    try {
      FArchive->DeleteZipFile();
    } catch (const EZipError &) {
      // The staging files go with the object in any case.
    }
    FArchive.reset();
  }
  FSourceDeletes.clear();
}

void TRunZip::SetRunError(bool WholeRun, const QString &Text) {
  if (WholeRun)
    FIn.Results.Fail(Text);
}

void TRunZip::ArchiveNotCreated(bool WholeRun, const QString &Path, const QString &Detail,
                                const QString &SysMsg, int Code) {
  FIn.Log.WriteErrorToLog(TLogLevel::Short, QStringLiteral("B"), NotCreatedText(Path), Detail,
                          SysMsg);
  FIn.Results.AddErrors();
  SetRunError(WholeRun, Code != 0 && FileErrorCause(Code) == fecVerify
                            ? _("Error verifying zip archive!")
                            : _("Error writing to zip archive"));
}

int TRunZip::CompleteArchive() {
  if (FArchive->ErrorFlag())
    return MakeFileError(fecWrite, fesError, feoZip);
  try {
    // The last file may have gone in long before (a walk of folders with
    // nothing to add): the watchdog counts from this step's start.
    FSite.ResetWatchdog();
    FArchive->WriteDirectory();
    // An archive built apart is checked against its upload instead.
    if (Task().Verify && !FUploaded) {
      FSite.ResetWatchdog();
      FIn.Progress.UpdatePrompt(ssZip, QString(), QString(), 0);
      FIn.Progress.SetAction(acZipVerify);
      FArchive->Verify();
      FIn.Log.WriteToLog(TLogLevel::Long,
                         Indent6 + SafeFormat(_("Zip archive \"%s\" was verified"), {FPath}));
    }
  } catch (const EZipError &e) {
    FIn.Log.WriteErrorToLog(TLogLevel::Short, QStringLiteral("B"), e.Message(), e.SysErrorMsg(),
                            QString());
    return e.ZipError();
  }
  return 0;
}

void TRunZip::FinishArchive(bool WholeRun) {
  const TTaskSettings &s = Task();
  const QString path = FPath;
  if (!FSite.RunGoesOn()) {
    Discard();
    if (WholeRun)
      FIn.Log.WriteErrorToLog(TLogLevel::Short, QStringLiteral("B"), NotCreatedText(path),
                              QString(), QString());
    return;
  }
  if (const int code = CompleteArchive(); code != 0) {
    Discard();
    ArchiveNotCreated(WholeRun, path, FileErrorMessage(code), QString(), code);
    return;
  }
  if (FIn.State.Simulate || (s.DelDir && FArchive->IsEmpty())) {
    // Nothing replaces the older archive.
    Discard();
    return;
  }
  if (FUploaded) {
    QString local;
    try {
      FArchive->Close(); // complete, in the private folder
      local = FArchive->FinalName();
    } catch (const EZipError &e) {
      ArchiveNotCreated(WholeRun, path, e.Message(), e.SysErrorMsg());
      Discard();
      return;
    }
    FArchive.reset();
    UploadArchive(WholeRun, local, ExtractLastItem(QStringLiteral("/"), path));
    return;
  }
  if (s.KeepBak && XlFileExists(path, false) && !KeepOldGeneration(path)) {
    ParkBesideOlder(WholeRun, path);
    return;
  }
  try {
    FArchive->Close(); // replaces an older archive of that name by the rename
  } catch (const EZipError &e) {
    ArchiveNotCreated(WholeRun, path, e.Message(), e.SysErrorMsg());
    Discard();
    return;
  }
  FArchive.reset();
  DeleteDeferredSources();
}

void TRunZip::ParkBesideOlder(bool WholeRun, const QString &Path) {
  // The older archive stays, and the new one is saved under the temporary
  // name beside it instead of replacing it.
  const QString parked = AddNameSuffix(Path, QStringLiteral(".tmp"));
  QString detail;
  try {
    FArchive->RenameZipFile(AddNameSuffix(FArchive->FinalName(), QStringLiteral(".tmp")));
  } catch (const EZipError &e) {
    detail = e.SysErrorMsg();
  }
  FIn.Log.WriteErrorToLog(
      TLogLevel::Short, QStringLiteral("B"),
      SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), parked, Path}), detail,
      QString());
  FIn.Results.AddErrors();
  SetRunError(WholeRun, _("Error writing to zip archive"));
  FPlan.reset();
  FArchive.reset();
  FSourceDeletes.clear();
}

bool TRunZip::KeepOldGeneration(const QString &ArchivePath) {
  TSecSettings sec = Task().BakSec;
  QString current;
  TDestStore &store = FSite.ArchiveStore(ArchivePath, current);
  if (TStoreEntry entry; store.Stat(current, entry).Code == ERROR_FILE_NOT_FOUND)
    return true; // nothing to keep (the keep itself tells other failures)
  const QString fileName = StoreName(current);
  const QString archiveFolder = StoreParent(current);
  // Every folder mode means the kept-copy folder inside the archive's folder.
  const QString keepFolder = sec.DirPrefix + sec.DirSuffix;
  if (sec.DirMode != sdNone && !IsSafeStoreName(keepFolder)) {
    FIn.Log.WriteErrorToLog(TLogLevel::Short, QStringLiteral("B"),
                            SafeFormat(_("Could not create directory: \"%s\""), {keepFolder}),
                            GetSystemErrorText(ERROR_INVALID_NAME), QString());
    return false;
  }
  const QString folder =
      sec.DirMode == sdNone ? archiveFolder : JoinStorePath(archiveFolder, keepFolder);
  if (sec.FileSuffix.isEmpty() && sec.DirMode == sdNone)
    sec.FileSuffix = ProgramContext().ProgSettings.SecCopySettings.BakSuffix; // never the same name
  QString kept;
  const bool done = FSite.KeepInStore(
      store, current, folder, sec.DirMode != sdNone,
      [&](int g, int) {
        return JoinStorePath(folder, sec.FileSuffix.isEmpty() ? fileName
                                                              : MakeBakZipName(sec, fileName, g));
      },
      kept);
  if (done && !kept.isEmpty() && FIn.Log.CurrentLogMode() == lgLong) {
    const QString shown = archiveFolder.isEmpty() ? kept : kept.mid(archiveFolder.size() + 1);
    FIn.Log.WriteToLog(TLogLevel::Long, Indent6 + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                             {_("File"), fileName, shown}));
  }
  return done;
}

void TRunZip::UploadArchive(bool WholeRun, const QString &LocalPath, const QString &Name) {
  const TTaskSettings &s = Task();
  FIn.Progress.UpdatePrompt(ssTempZip, QString(), QString(), 0);
  if (!FSite.UseServerBase(true)) {
    FIn.Log.WriteErrorToLog(TLogLevel::Short, QStringLiteral("B"), _(rsFtpConnectionLost),
                            FSite.ServerError(), QString());
    FIn.Progress.SetPrompt(_(rsFtpConnectFailed));
    FIn.Mail.LogAndAdd(TLogLevel::Short, _(rsFtpConnectFailed));
    FIn.Results.AddErrors();
    SetRunError(WholeRun, _(rsFtpConnectFailed));
    (void)DeleteZipArchive(LocalPath);
    FSourceDeletes.clear();
    return;
  }
  const QString base = FSite.ServerBase();
  int count = 0;
  qint64 size = 0;
  std::function<bool()> makeRoom;
  if (s.KeepBak)
    makeRoom = [this, &Name, &base] { return KeepOldGeneration(JoinFtpPath(base, Name)); };
  // The run's archive stays until it is on the server: a person may keep it.
  const int result = FSite.Upload(LocalPath, base, Name, count, size, !WholeRun, makeRoom);
  if (result == 0) {
    FIn.Log.WriteToLog(WholeRun ? TLogLevel::Short : TLogLevel::Long,
                       QStringLiteral("   => ") +
                           SafeFormat(_("Zip archive \"%s\" was copied to FTP server"), {Name}) +
                           (s.Verify ? _(" and verified") : QString()) + ZipSizeText(count, size));
    if (WholeRun)
      (void)DeleteZipArchive(LocalPath);
    DeleteDeferredSources();
    return;
  }
  FIn.Mail.Add(QStringLiteral("  *** ") + FileErrorMessage(result, Name));
  FIn.Log.WriteToLog(TLogLevel::Short, QStringLiteral("  *** ") +
                                           _("Error writing to FTP server: ") + Name +
                                           ZipSizeText(count, size));
  FIn.Results.AddErrors();
  FSourceDeletes.clear(); // their data is not on the server
  if (WholeRun) {
    FIn.Results.Fail(_("Error writing to FTP server: ") + Name);
    OfferTempZip(LocalPath, Name);
  }
}

void TRunZip::OfferTempZip(const QString &LocalPath, const QString &Name) {
  if (FSite.CanAskUser()) {
    FIn.Progress.SetLockStatus(1);
    QString folder = GetProgramTempDir();
    if (FIn.State.Ask().ConfirmDialog(
            _("Error copying zip archive to FTP server!\r\nSave temporary zip archive?")) &&
        FIn.State.Ask().InputText(_("Copy temporary zip archive file to"), _("Folder:"), folder) &&
        !folder.trimmed().isEmpty()) {
      const QString target = JoinPath(folder.trimmed(), Name);
      int segments = 0;
      try {
        segments = GetZipSegmentCount(LocalPath);
      } catch (const EKlError &) {
        segments = 0;
      }
      if (const int err = CopyZipArchive(LocalPath, target); err == 0) {
        QString line = QStringLiteral("      => ") +
                       SafeFormat(_("Temporary zip archive saved as \"%s\""), {target});
        if (segments + 1 >= 2)
          line += QStringLiteral(" (") + QString::number(segments + 1) + QStringLiteral(" S)");
        FIn.Log.WriteToLog(TLogLevel::Verbose, line);
      } else {
        FIn.Log.WriteErrorToLog(QStringLiteral("B"),
                                SafeFormat(_("Error writing to file \"%s\""), {target}), err);
      }
    }
    FIn.Progress.SetLockStatus(0);
  }
  (void)DeleteZipArchive(LocalPath);
}

// ---- The archive of one walked folder (modes 6 and 7) ------------------------------

bool TRunZip::OpenWalkedFolder(const TWalkedFolder &F, bool &Own, int &Added) {
  const TTaskSettings &s = Task();
  const QString &zipName = FIn.State.ZipName;
  // The start of the run names the archives (MakeZipName of the task's zip name).
  if (zipName.isEmpty() || zipName.contains(u'/')) {
    FIn.Log.WriteErrorToLog(
        QStringLiteral("B"),
        SafeFormat(_("Zip archive \"%s\" was not created!"), {JoinPath(F.DestDir, zipName)}));
    FIn.Results.AddErrors();
    return false;
  }
  // Built in the folder itself, or apart in the run's private folder.
  QString folder = F.DestDir;
  if (!FIn.State.Simulate && !FSite.BuildFolder(F.DestDir, true, F.SrcDir, folder, FUploaded)) {
    FIn.Results.AddErrors();
    return false;
  }
  if (LogWants(FIn.Log, TLogLevel::Long))
    FIn.Log.WriteToLog(TLogLevel::Long, QStringLiteral("   => ") + _("Write to zip archive: ") +
                                            u'"' + AddPathDelimiter(F.SubDir) + zipName + u'"');
  Added = 0;
  if (FIn.State.Simulate) {
    Own = true;
    return true;
  }
  try {
    const QByteArray &password = FIn.State.Password;
    const int keyMode = password.isEmpty() ? 0 : GetEncryptMode(s.Encrypt, password);
    // The archive is written in its folder as it is open now.
    const TArchivePlace place = FSite.ArchivePlace(JoinPath(folder, zipName));
    if (!place.Folder)
      throw EZipError(FileErrorMessage(MakeFileError(fecCreate), JoinPath(folder, zipName)),
                      MakeFileError(fecCreate), GetSystemErrorText(ERROR_PATH_NOT_FOUND));
    FArchive = MakeWriter(place, F.SrcDir, password, keyMode, GetProgramTempDir(), 0);
  } catch (const EZipError &e) {
    // The folder's files are not backed up: that is an error of the run.
    FArchive.reset();
    FIn.Log.WriteErrorToLog(QStringLiteral("B"), e.Message(), e.SysErrorMsg(), QString());
    FIn.Results.AddErrors();
    return false;
  }
  FPlan.reset();
  Own = true;
  return true;
}

void TRunZip::FinishWalkedFolder(const TWalkedFolder &F, bool &Own, int Added) {
  if (!Own)
    return;
  Own = false;
  const QString &zipName = FIn.State.ZipName;
  const QString shown = AddPathDelimiter(F.SubDir) + zipName;
  if (Added == 0 && !F.IsTop) {
    FPlan.reset();
    FArchive.reset(); // nothing was put in place: its temporary files go
    if (LogWants(FIn.Log, TLogLevel::Long))
      FIn.Log.WriteToLog(TLogLevel::Long,
                         QStringLiteral("   => ") + _("Delete empty zip archive: ") + shown);
    return;
  }
  if (FIn.State.Simulate)
    return;
  int code = 0;
  QString message;
  try {
    FArchive->WriteDirectory();
    if (Task().Verify) {
      FIn.Progress.UpdatePrompt(ssZip, QString(), QString(), 0);
      FIn.Progress.SetAction(acZipVerify);
      FSite.ResetWatchdog();
      FArchive->Verify();
      if (LogWants(FIn.Log, TLogLevel::Long))
        FIn.Log.WriteToLog(TLogLevel::Long,
                           QStringLiteral("      ") +
                               SafeFormat(_("Zip archive \"%s\" was verified"), {shown}));
    }
    // Puts the archive in place, replacing an older one of that name only now.
    FArchive->Close();
  } catch (const EZipError &e) {
    code = e.ZipError();
    message = e.SysErrorMsg();
    FIn.Log.WriteErrorToLog(QStringLiteral("B"), e.Message(), message, QString());
  }
  const QString built = FArchive ? FArchive->FinalName() : QString();
  FPlan.reset();
  FArchive.reset();
  if (code != 0) {
    FIn.Log.WriteErrorToLog(QStringLiteral("B"),
                            SafeFormat(_("Zip archive \"%s\" was not created!"), {shown}), message,
                            QString());
    FIn.Results.AddErrors();
    FSourceDeletes.clear(); // nothing of them is in place
    return;
  }
  if (FUploaded) {
    // The complete archive goes to the folder's server folder; its sources
    // go only once it is there.
    FIn.Progress.UpdatePrompt(ssTempZip, QString(), QString(), 0);
    int count = 0;
    qint64 size = 0;
    const int result = FSite.Upload(built, F.UploadFolder, zipName, count, size, true, {});
    if (result != 0) {
      FIn.Log.WriteToLog(TLogLevel::Short, QStringLiteral("  *** ") +
                                               _("Error writing to FTP server: ") + zipName +
                                               ZipSizeText(count, size));
      FIn.Results.AddErrors();
      FSourceDeletes.clear();
      return;
    }
    if (LogWants(FIn.Log, TLogLevel::Long))
      FIn.Log.WriteToLog(
          TLogLevel::Long,
          QStringLiteral("   => ") +
              SafeFormat(_("Zip archive \"%s\" was copied to FTP server"), {zipName}) +
              (Task().Verify ? _(" and verified") : QString()) + ZipSizeText(count, size));
  }
  DeleteDeferredSources();
}

void TRunZip::AbandonWalkedFolder(bool &Own) {
  if (!Own)
    return;
  Own = false;
  FPlan.reset();
  FArchive.reset(); // never put in place: its temporary files are removed
  FSourceDeletes.clear();
}

// ---- Sources deleted once their archive is in place ------------------------------

void TRunZip::DeferSourceDelete(const QString &SName, const TExtensionList &Entry, qint64 Size,
                                qint64 WriteTime, bool Delete, bool ResetArchive) {
  FSourceDeletes.push_back({SName, Entry.SPath, Size, WriteTime, Delete, ResetArchive});
}

void TRunZip::DeleteDeferredSources() {
  const int dirBits = Task().DelSourceDelDir;
  std::vector<std::pair<QString, QString>> folders; // folder, its entry's source folder
  for (const TDeferredDelete &d : FSourceDeletes) {
    if (!d.Delete) {
      if (d.ResetArchive && !FIn.State.Simulate)
        FSite.ResetSourceArchive(d.SName, d.WriteTime, d.Size);
      continue;
    }
    if ((d.Size < 0 || FSite.SourceUnchanged(d.SName, d.Size, d.WriteTime)) &&
        FSite.DeleteSource(d.SName))
      folders.emplace_back(GetParentDir(d.SName), d.Root);
  }
  FSourceDeletes.clear();
  if (FIn.State.Simulate || !(dirBits & 3))
    return;
  // Deepest folders first, each climbing while it is empty.
  std::sort(folders.begin(), folders.end(),
            [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
  for (const auto &[start, root] : folders) {
    for (QString dir = start; IsSubPath(root, dir); dir = GetParentDir(dir)) {
      const bool isRoot = IsSamePath(dir, root);
      if ((isRoot && !(dirBits & 2)) || (!isRoot && !(dirBits & 1)))
        break;
      if (!XlDirectoryExists(dir, false) || !XlIsDirectoryEmpty(dir) ||
          FSite.RemoveSourceFolder(dir) != 0)
        break;
      FIn.Log.WriteToLog(TLogLevel::Verbose,
                         Indent6 + SafeFormat(_("Empty directory was deleted: \"%s\""), {dir}));
      if (isRoot)
        break;
    }
  }
}

void TRunZip::RemoveStaleStaging(const QString &ArchivePath) {
  // Staging files of this archive that an earlier run left behind when it
  // was killed. Only older ones: a run of this task cannot run twice at once.
  const QDateTime started = FSite.StartTime();
  constexpr qint64 unixEpochTicks = 116444736000000000LL; // 1970 in FILETIME
  const qint64 startTicks = started.toMSecsSinceEpoch() * 10000 + unixEpochTicks;
  QString stored;
  TDestStore &store = FSite.ArchiveStore(ArchivePath, stored);
  const QString folder = StoreParent(stored);
  const QString fileName = StoreName(stored);
  TStoreListing listing;
  if (!store.List(folder, listing).Ok())
    return;
  for (const TStoreEntry &entry : listing.Entries) {
    if (entry.Kind == skFolder || !IsStagingNameOf(entry.Name, fileName))
      continue;
    if (entry.UtcTime < startTicks)
      (void)store.DeleteFile(JoinStorePath(folder, entry.Name));
  }
}

// ---- Files planned ahead of the walk ------------------------------------------------

void TRunZip::PlanAhead(const TExtensionList &Entry, const QString &SrcBase, const QString &SubDir,
                        const QString &SrcDir, const std::vector<TFindData> &Files, size_t From,
                        size_t &PlannedTo, bool IsTop) {
  const TTaskSettings &s = Task();
  // Not for a task that asks for a speed limit or a lowered priority: the
  // helpers would read and deflate on every core at full speed.
  if (AheadThreads < 0 || FIn.State.Simulate || !FArchive || !FIn.State.ReplSourceDrv.isEmpty() ||
      s.MaxRate > 0 || FIn.State.CopyPriority < int(tpNormal) ||
      (s.DestMode >= dsmZipDir && Entry.IncludeDirs && IsTop))
    return;
  // What the walk will add: a guess that costs only work when it is wrong,
  // since the archive takes coded data only for exactly the file and
  // compression it was planned for. One archive of the whole entry (modes 4
  // and 5) is planned on across the entry's folders.
  if (!FPlan || !FPlan->Serves(*FArchive, Entry))
    FPlan = std::make_unique<TZipPlanAhead>(
        *FArchive, Entry, !Entry.IncludeDirs, IsZipRunMode(s.DestMode),
        FIn.WalkValues.WalkFileArchive, AheadThreads, FSite.WalkSelector(Entry));
  FPlan->Plan(*FArchive, SrcBase, SubDir, SrcDir, Files, From, PlannedTo);
}

// ---- Requests of the user -----------------------------------------------------------

void TRunZip::Suspend() {
  if (FArchive)
    FArchive->Suspend();
}

void TRunZip::Resume() {
  if (FArchive)
    FArchive->Resume();
}

void TRunZip::Cancel() {
  if (FArchive) {
    FArchive->Resume();
    FArchive->Cancel();
  }
}

} // namespace kelbrin
