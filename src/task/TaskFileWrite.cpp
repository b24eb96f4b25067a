#include "task/TaskFileWrite.h"

#include "copyengine/Crypt.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlTaskNames.h"
#include "foundation/KlUtils.h"
#include "foundation/NumberUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/StringUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/NativeNames.h"
#include "task/BackupLog.h"
#include "task/KeptCopyNames.h"
#include "task/TaskFileKeys.h"
#include "task/TaskFileValues.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <climits>
#include <optional>
#include <sys/stat.h>

namespace kelbrin {

using namespace taskfile;

// ---- Writing ----------------------------------------------------------------

namespace {

using namespace GlobalKey;
const QString &G = Global;

void WriteText(TMemIniFile &ini, const QString &s, const QString &k, const QString &v) {
  ini.WriteString(s, k, ProtectIniValue(v));
}

// The full form writes an empty list as "#", because an empty value stands
// for the program's list.
QString NoCompText(const QStringList &list, bool shortForm) {
  if (list.isEmpty() && !shortForm)
    return QStringLiteral("#");
  return ListToCommaText(list);
}

// With a zip archive per root folder the file keeps the part of the name from
// its first "-" on; the caption in front of it is the editor's.
QString StoredZipName(const TTaskSettings &s) {
  return s.DestMode == dsmZipRoot ? CopyFromChar(s.ZipName, u'-') : s.ZipName;
}

// ---- Section "Global", group by group in the order of the file ---------------

void WriteTaskAndDestination(TMemIniFile &ini, const TTaskSettings &s) {
  ini.WriteBool(G, FtpBackup, FtpBackupOf(s.Medium));
  WriteText(ini, G, Destination, s.Destination);
  WriteText(ini, G, Note, EncodeHashQuotes(s.TaskNote));
  ini.WriteString(G, TaskPwd, StoredPasswordText(s.TaskPwd));
  WriteText(ini, G, DriveId, s.DriveId);
}

void WriteLoadAndMail(TMemIniFile &ini, const TTaskSettings &s) {
  ini.WriteInteger(G, Speed, s.MaxRate);
  ini.WriteBool(G, MaxLoad, s.FullSpeed);
  ini.WriteInteger(G, Priority, s.TaskPriority);
  ini.WriteInteger(G, SendMail, s.MailMode);
}

// The keys of the form (FormKeys), each after the first set only with it.
void WriteFormKeys(TMemIniFile &ini, const TTaskSettings &s) {
  const bool base = s.*FormKeys[0].Setting;
  for (const TFormKey &key : FormKeys)
    ini.WriteBool(G, key.Key, s.*key.Setting && base);
}

void WriteSourceAndCompression(TMemIniFile &ini, const TTaskSettings &s) {
  ini.WriteBool(G, DeleteFile, s.SourceDelete);
  ini.WriteInteger(G, DeleteDirs, s.DelSourceDelDir);
  ini.WriteBool(G, Verify, s.Verify);
  ini.WriteBool(G, NoArchive, s.ResetArcBit);
  ini.WriteBool(G, UseVss, s.UseVss);
  WriteFormKeys(ini, s);
  WriteText(ini, G, NoCompTypes, NoCompText(s.AktNoComp, false));
}

// "ChangedEnc" says whether encryption was switched on or off since the last
// run: a change read from the file stays until a run clears it, so saving a
// task again neither loses it nor changes the file; the password is kept
// only when it is fixed.
void WriteEncryption(TMemIniFile &ini, const TTaskSettings &s) {
  ini.WriteInteger(G, Encrypt, s.Encrypt);
  ini.DeleteKey(G, OldEncryptFilenames);
  ini.WriteBool(G, EncryptFilenames, s.EncNames);
  ini.WriteBool(G, ChangedEnc, s.EncChg || (s.Encrypt > 0) != (s.LastCrypt != 0));
  ini.WriteBool(G, FixPassword, s.FixPwd);
  ini.WriteString(G, Password, StoredPasswordText(s.FixPwd ? s.CryptPwd : QByteArray()));
}

void WriteBufferTimeoutsAndLog(TMemIniFile &ini, const TTaskSettings &s) {
  ini.WriteInteger(G, ChangeNames, s.FnMode);
  ini.WriteInteger(G, BufferSize, s.TaskBufferSize);
  ini.WriteInteger(G, Timeout, s.CopyTimeout);
  ini.WriteInteger(G, TimeoutMax, s.TimeOutMax);
  ini.WriteInteger(G, LogFile, s.TaskProtMode);
  WriteText(ini, G, LogName, s.TaskLogName);
}

void WriteComparisonAndWalk(TMemIniFile &ini, const TTaskSettings &s) {
  ini.WriteInteger(G, Timespan, s.DeltaTime);
  ini.WriteInteger(G, IgnoreDst, s.DstIgnore);
  ini.WriteInteger(G, CompareMode, s.CompareMode);
  ini.WriteBool(G, IgnoreJunctions, s.IgnoreJunctions);
  ini.WriteBool(G, AllowJunctions, s.UseJunctions);
  ini.WriteBool(G, FollowJunctions, s.FollowJunctions);
  ini.WriteBool(G, ScanDirectories, s.ScanDirs);
  ini.WriteBool(G, NoWriteCache, s.NoWriteCache);
  ini.WriteBool(G, TimestampFile, s.WriteTsFile);
  ini.WriteBool(G, SkipUnavailDir, s.SkipDir);
  ini.WriteBool(G, AllowDisplayOff, s.DisplayOff);
  ini.WriteBool(G, NoVolumeCheck, s.NoVolCheck);
  ini.WriteInteger(G, ReplMode, s.ReplMode);
  ini.WriteInteger(G, ReplChar, s.ReplChar.unicode());
}

void WriteDestModeAndZip(TMemIniFile &ini, const TTaskSettings &s) {
  ini.WriteInteger(G, DestMode, s.DestMode);
  WriteText(ini, G, ZipDefault, s.UserZipName);
  WriteText(ini, G, ZipName, StoredZipName(s));
  ini.WriteString(G, ZipSize, QString::number(s.MaxZipSize));
}

void WriteSynchronisation(TMemIniFile &ini, const TTaskSettings &s) {
  ini.WriteInteger(G, SyncMode, s.SyncMode);
  ini.WriteBool(G, SyncBefore, s.SyncBefore);
  ini.WriteBool(G, UseRecycler, s.SyncRecycle);
}

// "BakFileSuffix" and "BakHistory" follow only where the short form of
// "BakSuffix" cannot hold the settings exactly.
void WriteKeptCopies(TMemIniFile &ini, const TTaskSettings &s) {
  const TSecSettings &b = s.BakSec;
  ini.WriteBool(G, BakFiles, s.KeepBak);
  ini.WriteInteger(G, BakSecMode, b.DirMode);
  WriteText(ini, G, BakPrefix, b.DirPrefix);
  WriteText(ini, G, BakSuffix, EncodeBakSuffix(b.FileSuffix, b.MaxHist, b.MinHist, b.AgeInWeeks));
  if (!BakSuffixRoundTrips(b.FileSuffix, b.MaxHist, b.MinHist, b.AgeInWeeks)) {
    WriteText(ini, G, BakFileSuffix, b.FileSuffix);
    ini.WriteString(G, BakHistory,
                    SafeFormat(QStringLiteral("%d/%d/%d"), {b.MaxHist, b.MinHist, b.AgeInWeeks}));
  }
  const TSecSettings &y = s.SyncSec;
  ini.WriteBool(G, SyncFiles, s.KeepSync);
  ini.WriteInteger(G, SyncSecMode, y.DirMode);
  WriteText(ini, G, SyncPrefix, y.DirPrefix);
  WriteText(ini, G, DirSuffix, y.DirSuffix);
  WriteText(ini, G, SyncSuffix, y.FileSuffix);
}

void WriteCopiedMetadata(TMemIniFile &ini, const TTaskSettings &s) {
  ini.WriteBool(G, CopySummary, s.CopySummary);
  ini.WriteBool(G, GlobalKey::CopyAltStreams, s.AltStreams);
  ini.WriteBool(G, CopyPermissions, s.CopyPerms);
  ini.WriteBool(G, CreationTime, s.CreationTime);
  ini.WriteBool(G, CopyNoAttributes, s.NoAttributes);
  ini.WriteBool(G, EmptyDirs, s.DelDir);
}

// With "EncryptCommands" 1 a command line is enciphered, else stored in the
// "#" form of quotes.
void WriteCommand(TMemIniFile &ini, int cmdEnc, TKey key, const QString &command) {
  if (cmdEnc == 1)
    ini.WriteString(G, key,
                    QString::fromLatin1(EncryptCommandLine(SettingsKey(), command.toUtf8(), true)));
  else
    WriteText(ini, G, key, EncodeHashQuotes(command));
}

void WriteCommands(TMemIniFile &ini, const TTaskSettings &s) {
  ini.WriteInteger(G, EncryptCommands, s.CmdEnc);
  WriteCommand(ini, s.CmdEnc, PreCommand, s.BuPreCmd.Command);
  ini.WriteInteger(G, PreWait, s.BuPreCmd.Wait);
  ini.WriteInteger(G, PreErrorLevel, s.BuPreCmd.ErrorLevel);
  WriteCommand(ini, s.CmdEnc, PostCommand, s.BuPostCmd.Command);
  ini.WriteInteger(G, PostWait, s.BuPostCmd.Wait);
  ini.WriteInteger(G, PostConditions, s.BuPostCmd.ErrorLevel);
}

void WriteBackupMode(TMemIniFile &ini, const TTaskSettings &s) {
  ini.WriteBool(G, ClearDest, s.ClearDest);
  ini.WriteBool(G, ArchBit, s.ResArchiv);
  ini.WriteBool(G, UseArch, s.UseArchiv);
  ini.WriteBool(G, OnlyArch, s.ArchFile);
}

void WriteStatistics(TMemIniFile &ini, const TTaskSettings &s) {
  ini.WriteInteger(G, BackupCount, s.BackupCount);
  WriteText(ini, G, LastBackup, s.LastBuTime);
}

void WriteGlobal(TMemIniFile &ini, const TTaskSettings &s) {
  WriteTaskAndDestination(ini, s);
  WriteLoadAndMail(ini, s);
  WriteSourceAndCompression(ini, s);
  WriteEncryption(ini, s);
  WriteBufferTimeoutsAndLog(ini, s);
  WriteComparisonAndWalk(ini, s);
  WriteDestModeAndZip(ini, s);
  WriteSynchronisation(ini, s);
  WriteKeptCopies(ini, s);
  WriteCopiedMetadata(ini, s);
  WriteCommands(ini, s);
  WriteBackupMode(ini, s);
  WriteStatistics(ini, s);
}

void WriteUserAccount(TMemIniFile &ini, const TTaskSettings &s) {
  WriteText(ini, UserSection, UserKey::Username, s.UserAccount);
  ini.WriteString(UserSection, UserKey::Password, StoredPasswordText(s.UserPwd.toUtf8()));
}

// Empty masks are left out and the rest numbered without gaps.
void WriteDirMasks(TMemIniFile &ini, const QStringList &masks) {
  int n = 0;
  for (const QString &mask : masks)
    if (!mask.isEmpty())
      ini.WriteString(DirFilterSection, Numbered(DirFilterKey::Mask, n++), QuoteIfBlank(mask));
  ini.WriteInteger(DirFilterSection, DirFilterKey::Count, n);
}

// Only the type list of the folder's backup mode is kept. Sub-folders that
// no longer exist are dropped, but only when the source folder can be seen:
// a folder on a missing drive keeps all of them. Sub-folders added by masks
// are found again at the next load.
void WriteFolder(TMemIniFile &ini, const QString &sec, const TExtensionList &e) {
  using namespace DirKey;
  ini.WriteBool(sec, Enabled, e.Selected);
  WriteText(ini, sec, Source, e.VPath);
  WriteText(ini, sec, Volume, e.VName);
  ini.WriteInteger(sec, FileMode, e.SubDirMode);
  ini.WriteBool(sec, Regular, e.FFilter.Regular());
  ini.WriteInteger(sec, FilterMode, e.FFilter.Mode());
  WriteText(ini, sec, Filter, e.FFilter.Filter());
  ini.WriteBool(sec, ExtRegular, e.EFilter.Regular());
  ini.WriteInteger(sec, ExtFilterMode, e.EFilter.Mode());
  WriteText(ini, sec, ExtFilter, e.EFilter.Filter());
  ini.WriteInteger(sec, TimeMode, e.TmPeriod.Mode);
  ini.WriteInteger(sec, UseCreationTime, e.TmPeriod.TmRef);
  ini.WriteInteger(sec, Days, e.TmPeriod.Days);
  ini.WriteString(sec, DayTime, TimeToTaskText(e.TmPeriod.DayTime));
  ini.WriteString(sec, DateFrom, DateToTaskText(e.TmPeriod.Dat1));
  ini.WriteString(sec, DateTo, DateToTaskText(e.TmPeriod.Dat2));
  ini.WriteInteger(sec, SizeMode, e.SizeLimits.Mode);
  ini.WriteString(sec, MinSize, QString::number(e.SizeLimits.MinSize));
  ini.WriteString(sec, MaxSize, QString::number(e.SizeLimits.MaxSize));
  ini.WriteInteger(sec, Attributes, AttributesToInt(e.Attributes));
  WriteCounters(ini, sec, e);
  ini.WriteInteger(sec, BackupMode, e.InclMode);
  if (e.InclMode == buInclude) {
    WriteText(ini, sec, Include, e.Include.CommaText());
    ini.DeleteKey(sec, Exclude);
  } else {
    WriteText(ini, sec, Exclude, e.Exclude.CommaText());
    ini.DeleteKey(sec, Include);
  }
  WriteText(ini, sec, DirFilter, ListToCommaText(e.DirMask));
  ini.WriteBool(sec, IncludeDirs, e.IncludeDirs);
  const bool sourceThere = PathIsDirectory(e.SPath);
  int n = 0;
  for (int i = 0; i < e.SubDirList.Count(); ++i) {
    const TSubDirList::TItem &item = e.SubDirList.At(i);
    if (item.FromMask || (sourceThere && !PathIsDirectory(item.Path)))
      continue;
    const QString rel = MakeRelativePath(AddPathDelimiter(e.SPath), item.Path);
    ini.WriteString(sec, Numbered(SubDir, n++), QuoteIfBlank(rel));
  }
  ini.WriteInteger(sec, SubCount, n);
}

// The folders to write: the given lines in their order (all when null);
// numbers outside the list are left out.
std::vector<int> FolderOrder(const std::vector<int> *lines, size_t count) {
  std::vector<int> order;
  if (lines)
    order = *lines;
  else
    for (int i = 0; i < static_cast<int>(count); ++i)
      order.push_back(i);
  order.erase(std::remove_if(order.begin(), order.end(),
                             [&](int i) { return i < 0 || i >= static_cast<int>(count); }),
              order.end());
  return order;
}

} // namespace

namespace taskfile {

// A task without folders keeps only what the program's other windows show
// of it; "NoCompTypes" is the plain comma text, also when empty.
void WriteShortTask(TMemIniFile &ini, const TTaskSettings &s) {
  WriteText(ini, G, Destination, s.Destination);
  WriteFormKeys(ini, s);
  WriteText(ini, G, NoCompTypes, NoCompText(s.AktNoComp, true));
  ini.WriteInteger(G, DestMode, s.DestMode);
  WriteText(ini, G, ZipDefault, s.UserZipName);
  WriteText(ini, G, ZipName, StoredZipName(s));
  WriteText(ini, G, LastBackup, s.LastBuTime);
  ini.WriteInteger(G, DirCount, 0);
}

// The counters of the last run; the byte count as two signed 32-bit halves.
void WriteCounters(TMemIniFile &ini, const QString &sec, const TExtensionList &e) {
  ini.WriteInteger(sec, DirKey::FileCount, e.ICount);
  ini.WriteInteger(sec, DirKey::ByteCountH, static_cast<int>(e.IBytes >> 32));
  ini.WriteInteger(sec, DirKey::ByteCountL, static_cast<qint32>(static_cast<quint32>(e.IBytes)));
  ini.WriteInteger(sec, DirKey::SyncCount, static_cast<int>(e.SyncCount));
}

void WriteTaskSections(TMemIniFile &ini, const TTaskModel &m, const std::vector<int> *lines) {
  WriteGlobal(ini, m.Settings);
  WriteFtpParams(ini, FtpSection, m.Settings.FtpPar);
  WriteMailData(ini, MailSection, m.Settings.MailData);
  if (m.CmdAltUser.Username.isEmpty())
    WriteUserAccount(ini, m.Settings);
  WriteDirMasks(ini, m.MaskExprs);
  const std::vector<int> order = FolderOrder(lines, m.Dirs.size());
  ini.WriteInteger(G, DirCount, static_cast<int>(order.size()));
  for (size_t i = 0; i < order.size(); ++i)
    WriteFolder(ini, DirSection(static_cast<int>(i)), m.Dirs[static_cast<size_t>(order[i])]);
}

} // namespace taskfile

} // namespace kelbrin
