#include "task/TaskFileRead.h"

#include "copyengine/Crypt.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlTaskNames.h"
#include "foundation/KlUtils.h"
#include "foundation/NumberUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/StringUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/FileMeta.h"
#include "platform/SysErrors.h"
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
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {

using namespace taskfile;

// ---- Reading with checks ----------------------------------------------------

namespace taskfile {

void TReader::BadValue(bool fatal, const QString &s, const QString &k, const QString &value) {
  QString shown = value.left(40);
  if (shown.size() < value.size())
    shown += QStringLiteral("...");
  Problem(fatal,
          SafeFormat(_("Value \"%s\" of \"%s\" in section [%s] cannot be read"), {shown, k, s}));
}

qint64 TReader::Int64(const QString &s, const QString &k, qint64 def, bool fatal) {
  const QString text = Ini.ReadString(s, k, QString()).trimmed();
  if (text.isEmpty())
    return def;
  qint64 v = 0;
  if (!TryTextToInt64(text, v)) {
    BadValue(fatal, s, k, text);
    return def;
  }
  return v;
}

int TReader::Int(const QString &s, const QString &k, int def, bool fatal) {
  const qint64 v = Int64(s, k, def, fatal);
  if (v < INT_MIN || v > INT_MAX) {
    BadValue(fatal, s, k, Ini.ReadString(s, k, QString()));
    return def;
  }
  return static_cast<int>(v);
}

bool TReader::Bool(const QString &s, const QString &k, bool def, bool fatal) {
  return Int(s, k, def ? 1 : 0, fatal) != 0;
}

int TReader::Ranged(const QString &s, const QString &k, int def, int lo, int hi, int fallback,
                    bool fatal) {
  const int v = Int(s, k, def, fatal);
  if (v < lo || v > hi) {
    BadValue(fatal, s, k, Ini.ReadString(s, k, QString()));
    return fallback;
  }
  return v;
}

QByteArray TReader::Password(const QString &s, const QString &k, bool fatal) {
  const QString text = Ini.ReadString(s, k, QString());
  const QByteArray plain = DecryptPassword(SettingsKey(), text.toLatin1(), false);
  if (!text.isEmpty() && plain.isEmpty())
    Problem(fatal,
            SafeFormat(_("The stored password \"%s\" in section [%s] cannot be read"), {k, s}));
  return plain;
}

} // namespace taskfile

// ---- Section "Global", group by group in the order of the file ---------------
//
// The groups are read in this order because later ones depend on earlier
// ones: the file-name encryption needs "Encrypt" and "DestMode", the backup
// mode needs "DestMode".

namespace {

using namespace GlobalKey;
const QString &G = Global;

void ReadTaskAndDestination(TReader &r, TTaskSettings &s) {
  s.Medium = MediumOfFtpBackup(r.Bool(G, FtpBackup, false));
  s.Destination = r.Str(G, Destination, QString());
  s.TaskNote = DecodeHashQuotes(r.Str(G, Note, QString()));
  s.TaskPwd = r.Password(G, TaskPwd, false);
  s.DriveId = r.Str(G, DriveId, Prefs().OtherSettings.DefDriveId);
}

// Earlier versions kept the speed limit in section "Ftp".
void ReadFtpAndSpeed(TReader &r, TTaskSettings &s) {
  ReadFtpParams(r.Ini, FtpSection, s.FtpPar);
  const int ftpSpeed = r.Int(FtpSection, FtpKey::Speed, 0, false);
  s.MaxRate = r.Int(G, Speed, ftpSpeed);
  if (s.MaxRate == 0 && ftpSpeed > 0)
    s.MaxRate = ftpSpeed;
}

// Mail goes out only with a server and recipients.
void ReadLoadAndMail(TReader &r, TTaskSettings &s) {
  s.TaskPriority = r.Int(G, Priority, 3, false);
  s.FullSpeed = r.Bool(G, MaxLoad, true, false);
  ReadMailData(r.Ini, MailSection, s.MailData);
  s.MailMode = static_cast<TMailMode>(r.Ranged(G, SendMail, 0, 0, 2, 0, false));
  if (s.MailData.SMTP.isEmpty() || s.MailData.Recipients.isEmpty())
    s.MailMode = mmNone;
}

// "NoCompTypes" = "#" stands for an empty list; an empty value for the
// program's list.
// The keys of the form (FormKeys): the first with the program's default,
// the others read where they stand and set only with the first.
void ReadFormKeys(TReader &r, TTaskSettings &s) {
  const bool base = r.Bool(G, FormKeys[0].Key, Prefs().CopySettings.CompMode != 0);
  s.*FormKeys[0].Setting = base;
  for (const TFormKey &key : std::span(FormKeys).subspan(1))
    s.*key.Setting = r.Has(G, key.Key) && r.Bool(G, key.Key, false) && base;
}

void ReadSourceAndCompression(TReader &r, TTaskSettings &s) {
  const TKlSettings &p = Prefs();
  s.SourceDelete = r.Bool(G, DeleteFile, false);
  s.DelSourceDelDir = r.Int(G, DeleteDirs, 0);
  s.Verify = r.Bool(G, Verify, false);
  s.ResetArcBit = r.Bool(G, NoArchive, false);
  s.UseVss = r.Bool(G, UseVss, false, false);
  ReadFormKeys(r, s);
  const QString noComp = r.Str(G, NoCompTypes, QString());
  if (noComp == QStringLiteral("#"))
    s.AktNoComp.clear();
  else
    s.AktNoComp = CommaTextToList(noComp.isEmpty() ? p.CopySettings.NoCompress : noComp);
}

// "Encrypt" 2 and 3 name the key length, other positive values the
// automatic choice. A fixed password that is not stored is asked for by the
// run; without encryption no password is kept.
void ReadEncryption(TReader &r, TTaskSettings &s) {
  s.LastCrypt = r.Int(G, Encrypt, 0);
  s.Encrypt = s.LastCrypt <= 0 ? 0 : (s.LastCrypt == 2 || s.LastCrypt == 3 ? s.LastCrypt : 1);
  const TKey namesKey = r.Has(G, OldEncryptFilenames) ? OldEncryptFilenames : EncryptFilenames;
  s.EncNames = r.Bool(G, namesKey, false) && s.Encrypt > 0;
  s.EncChg = r.Bool(G, ChangedEnc, false, false);
  s.FixPwd = r.Bool(G, FixPassword, false) && s.Encrypt > 0;
  s.CryptPwd = r.Password(G, Password, false);
  if (s.CryptPwd.isEmpty() && s.FixPwd)
    s.FixPwd = false;
  else if (s.Encrypt == 0)
    s.CryptPwd.clear();
}

void ReadBufferTimeoutsAndLog(TReader &r, TTaskSettings &s) {
  const TKlSettings &p = Prefs();
  s.FnMode = static_cast<TTextChange>(r.Ranged(G, ChangeNames, 0, 0, 2, 0));
  s.TaskBufferSize = r.Int(G, BufferSize,
                           MediumTraits(s.Medium).ServerAddress ? p.CopySettings.FTPBufferSize
                                                                : p.CopySettings.BufferSize,
                           false);
  s.CopyTimeout = r.Int(G, Timeout, 60, false);
  s.TimeOutMax = r.Int(G, TimeoutMax, 5, false);
  s.TaskProtMode = r.Int(G, LogFile, p.LogSettings.LogMode & 0x47, false);
  s.ShowErrors = (s.TaskProtMode & lmShowErrors) != 0;
  s.TaskLogName = r.Str(G, LogName, QString());
}

// Without "CompareMode" the two switches of earlier versions count. Links
// are used or followed only when they are not ignored.
void ReadComparisonAndWalk(TReader &r, TTaskSettings &s) {
  s.DeltaTime = r.Int(G, Timespan, 2);
  s.DstIgnore = r.Ranged(G, IgnoreDst, 2, 0, 2, 2);
  if (r.Has(G, CompareMode)) {
    s.CompareMode = r.Ranged(G, CompareMode, 0, 0, 3, 0);
  } else {
    const bool size = r.Bool(G, CompareSize, false);
    const bool exact = r.Bool(G, CompareExact, false);
    s.CompareMode = exact ? (size ? 2 : 1) : 0;
  }
  s.IgnoreJunctions = r.Bool(G, IgnoreJunctions, true);
  s.UseJunctions = !s.IgnoreJunctions && r.Bool(G, AllowJunctions, false);
  s.FollowJunctions = !s.IgnoreJunctions && r.Bool(G, FollowJunctions, false);
  s.ScanDirs = r.Bool(G, ScanDirectories, false, false);
  s.NoWriteCache = r.Bool(G, NoWriteCache, false, false);
  s.WriteTsFile = r.Bool(G, TimestampFile, false);
  s.SkipDir = r.Bool(G, SkipUnavailDir, false);
  s.DisplayOff = r.Bool(G, AllowDisplayOff, false, false);
  s.NoVolCheck = r.Bool(G, NoVolumeCheck, false);
  s.ReplMode = static_cast<TCharRepl>(r.Ranged(G, ReplMode, 0, 0, 1, 0));
  s.ReplChar = QChar(static_cast<char16_t>(r.Ranged(G, ReplChar, 126, 1, 0xFFFF, 126)));
}

// An account given on the command line replaces the file's.
void ReadUserAccount(TReader &r, TTaskSettings &s, const TUserAccount &cmdAltUser) {
  if (!cmdAltUser.Username.isEmpty()) {
    s.UserAccount = cmdAltUser.Username;
    s.UserPwd = cmdAltUser.Password;
    return;
  }
  s.UserAccount = r.Str(UserSection, UserKey::Username, QString());
  s.UserPwd = s.UserAccount.isEmpty()
                  ? QString()
                  : QString::fromUtf8(r.Password(UserSection, UserKey::Password, false));
}

// File names are encrypted only inside zip archives. With the layout "a zip
// archive per root folder" the file keeps only the part of the name from its
// first "-" on; the editor shows the caption in front of it.
void ReadDestModeAndZip(TReader &r, TTaskSettings &s) {
  s.DestMode = TDestMode(r.Ranged(G, DestMode, dsmDrives, dsmDrives, dsmZipOrg, dsmDrives));
  if (!IsZipDestMode(s.DestMode))
    s.EncNames = false;
  s.UserZipName = r.Str(G, ZipDefault, QStringLiteral("KL-Zip-%date%"));
  const bool rootZips = s.DestMode == dsmZipRoot;
  const QString zipName = r.Str(G, ZipName, rootZips ? QString() : s.UserZipName);
  if (rootZips)
    s.ZipName = RootDirZipCaption() + zipName;
  else
    s.ZipName = zipName.isEmpty() ? s.UserZipName : zipName;
  s.MaxZipSize = r.Int64(G, ZipSize, 0);
}

void ReadSynchronisation(TReader &r, TTaskSettings &s) {
  s.SyncMode = TSyncMode(r.Ranged(G, SyncMode, syOff, syOff, syDeleteOther, syOff));
  s.SyncBefore = r.Bool(G, SyncBefore, false);
  s.SyncRecycle = r.Bool(G, UseRecycler, false);
  s.KeepSync = r.Bool(G, SyncFiles, false);
}

// The short form "BakSuffix" holds suffix and history together; where it
// cannot hold them exactly the writer adds "BakFileSuffix" and "BakHistory"
// ("max/min/age"), which then win.
void ReadKeptCopies(TReader &r, TTaskSettings &s) {
  const TKlSettings &p = Prefs();
  s.KeepBak = r.Bool(G, BakFiles, false);
  TSecSettings &b = s.BakSec;
  b.DirMode = static_cast<TSecDirMode>(r.Ranged(G, BakSecMode, 0, 0, 5, 0));
  b.DirPrefix = r.Str(G, BakPrefix, p.SecCopySettings.BakPrefix);
  b.FileSuffix = r.Str(G, BakSuffix, p.SecCopySettings.BakSuffix);
  DecodeBakSuffix(b.FileSuffix, b.MaxHist, b.MinHist, b.AgeInWeeks);
  if (r.Has(G, BakFileSuffix)) {
    b.FileSuffix = r.Str(G, BakFileSuffix, QString());
    const QString stored = r.Str(G, BakHistory, QString());
    QString history = stored;
    const int mx = static_cast<int>(ReadNextInt(history, u'/', -1));
    const int mn = static_cast<int>(ReadNextInt(history, u'/', -1));
    const int age = static_cast<int>(ReadNextInt(history, u'/', -1));
    if (mx < 1 || mn < 1 || age < 0) {
      r.BadValue(false, G, BakHistory, stored);
    } else {
      b.MaxHist = mx;
      b.MinHist = mn;
      b.AgeInWeeks = age;
    }
  }
  TSecSettings &y = s.SyncSec;
  y.DirMode = static_cast<TSecDirMode>(r.Ranged(G, SyncSecMode, 0, 0, 5, 0));
  y.DirPrefix = r.Str(G, SyncPrefix, p.SecCopySettings.SyncPrefix);
  // No suffix unless the task names one: a kept folder Old becomes "_Old",
  // never "_Old-_".
  y.DirSuffix = r.Str(G, DirSuffix, QString());
  y.FileSuffix = r.Str(G, SyncSuffix, p.SecCopySettings.SyncSuffix);
  if (y.FileSuffix.isEmpty() && y.DirMode == sdNone)
    y.FileSuffix = p.SecCopySettings.SyncSuffix;
}

void ReadCopiedMetadata(TReader &r, TTaskSettings &s) {
  s.CopySummary = r.Bool(G, CopySummary, false, false);
  s.AltStreams = r.Bool(G, GlobalKey::CopyAltStreams, false, false);
  s.CopyPerms = r.Bool(G, CopyPermissions, false, false);
  s.CreationTime = r.Bool(G, CreationTime, true, false);
  s.NoAttributes = r.Bool(G, CopyNoAttributes, false, false);
  s.DelDir = r.Bool(G, EmptyDirs, false);
}

// With "EncryptCommands" 1 the command lines are enciphered, else stored in
// the "#" form of quotes. A command line that cannot be deciphered is a fatal
// problem only when the program is switched on.
void ReadCommand(TReader &r, int cmdEnc, TKey commandKey, TExternalProg &prog) {
  const QString stored = r.Str(G, commandKey, QString());
  if (cmdEnc != 1) {
    prog.Command = DecodeHashQuotes(stored);
    return;
  }
  prog.Command = QString::fromUtf8(DecryptCommandLine(SettingsKey(), stored.toLatin1(), true));
  if (!stored.isEmpty() && prog.Command.isEmpty())
    r.Problem(
        (prog.Wait & epEnabled) != 0,
        SafeFormat(_("The stored command line \"%s\" cannot be read"), {QString(commandKey)}));
}

void ReadCommands(TReader &r, TTaskSettings &s) {
  s.CmdEnc = r.Int(G, EncryptCommands, 0);
  s.BuPreCmd.Wait = r.Int(G, PreWait, 0);
  ReadCommand(r, s.CmdEnc, PreCommand, s.BuPreCmd);
  s.BuPreCmd.ErrorLevel = r.Int(G, PreErrorLevel, 1);
  s.BuPostCmd.Wait = r.Int(G, PostWait, 0);
  ReadCommand(r, s.CmdEnc, PostCommand, s.BuPostCmd);
  s.BuPostCmd.ErrorLevel = r.Int(G, PostConditions, 1);
}

// Zip layouts never empty the destination. Without emptying or the archive
// bit's use, "only archive" is off, and so is resetting the bit for layouts
// of separate files.
void ReadBackupMode(TReader &r, TTaskSettings &s) {
  s.ClearDest = r.Bool(G, ClearDest, false) && !IsZipDestMode(s.DestMode);
  s.ResArchiv = r.Bool(G, ArchBit, false);
  s.UseArchiv = r.Bool(G, UseArch, false);
  s.ArchFile = r.Bool(G, OnlyArch, false);
  if (!s.ClearDest && !s.UseArchiv) {
    s.ArchFile = false;
    if (!IsZipDestMode(s.DestMode))
      s.ResArchiv = false;
  }
}

// "LastBackup" keeps its text; its value is 0 when it does not parse.
void ReadStatistics(TReader &r, TTaskSettings &s) {
  s.BackupCount = r.Int(G, BackupCount, 1, false);
  s.LastBuTime = r.Str(G, LastBackup, QString());
  if (s.LastBuTime.isEmpty() || !TaskTextToDateTime(s.LastBuTime, s.LastBackupTime)) {
    s.LastBackupTime = 0;
    if (!s.LastBuTime.isEmpty())
      r.BadValue(false, G, LastBackup, s.LastBuTime);
  }
}

// Section "DirFilter": "Mask000" ... as "caption|mask" or a mask alone.
QStringList ReadDirMasks(TReader &r) {
  QStringList masks;
  const int count = r.Int(DirFilterSection, DirFilterKey::Count, 0);
  const int keys = static_cast<int>(r.Ini.ReadSection(DirFilterSection).size());
  for (int i = 0; i < count && i <= keys; ++i) {
    QString value = r.Str(DirFilterSection, Numbered(DirFilterKey::Mask, i), QString());
    const QString before = ReadNextItem(value, u'|');
    const QString mask = value.isEmpty() ? before : value;
    if (!mask.isEmpty())
      masks << mask;
  }
  return masks;
}

} // namespace

namespace taskfile {

void ReadGlobalSection(TReader &r, TTaskSettings &s, const TUserAccount &cmdAltUser,
                       QStringList &maskExprs) {
  ReadTaskAndDestination(r, s);
  ReadFtpAndSpeed(r, s);
  ReadLoadAndMail(r, s);
  ReadSourceAndCompression(r, s);
  ReadEncryption(r, s);
  ReadBufferTimeoutsAndLog(r, s);
  ReadComparisonAndWalk(r, s);
  ReadUserAccount(r, s, cmdAltUser);
  ReadDestModeAndZip(r, s);
  ReadSynchronisation(r, s);
  ReadKeptCopies(r, s);
  ReadCopiedMetadata(r, s);
  ReadCommands(r, s);
  ReadBackupMode(r, s);
  ReadStatistics(r, s);
  maskExprs = ReadDirMasks(r);
}

} // namespace taskfile

// ---- Folder sections ("Dir000", ...) ------------------------------------------

namespace {

// A file filter keeps "*" as "*.*": both let every name pass. A negative
// mode is the inclusion of earlier versions; a filter that does not compile
// is a fatal problem only when the filter is used.
void ReadFilter(TReader &r, const QString &sec, TTextFilter &filter, TKey regularKey, TKey modeKey,
                TKey textKey, int modeDefault) {
  filter.SetRegular(r.Bool(sec, regularKey, false));
  int mode = r.Int(sec, modeKey, modeDefault);
  if (mode < 0)
    mode = fmInclude;
  if (mode > fmExclude) {
    r.BadValue(true, sec, modeKey, QString::number(mode));
    mode = fmOff;
  }
  filter.SetMode(static_cast<TFilterMode>(mode));
  QString text = r.Str(sec, textKey, filter.MatchAll());
  if (text == QStringLiteral("*.*"))
    text = filter.MatchAll();
  try {
    filter.SetFilter(text);
  } catch (const EKlError &) {
    r.BadValue(filter.Mode() != fmOff, sec, textKey, text);
  }
}

void ReadFilters(TReader &r, const QString &sec, TExtensionList &e) {
  using namespace DirKey;
  ReadFilter(r, sec, e.FFilter, Regular, FilterMode, Filter, -1);
  const QString nameFilter = e.FFilter.Filter();
  if (!e.FFilter.Regular() &&
      (nameFilter == QStringLiteral("*") || nameFilter == QStringLiteral("*.*")))
    e.FFilter.SetMode(fmOff);
  ReadFilter(r, sec, e.EFilter, ExtRegular, ExtFilterMode, ExtFilter, 0);
}

// A date or time the period uses must be there and readable, else the
// period falls back to all files and the problem is fatal; one it does not
// use is only reported.
void ReadWhen(TReader &r, const QString &sec, TTimePeriod &tp, TKey key, bool used, bool isTime,
              double &target) {
  const QString text = r.Str(sec, key, QString());
  if (text.isEmpty()) {
    if (used) {
      r.Problem(true, SafeFormat(_("\"%s\" is missing in section [%s]"), {QString(key), sec}));
      tp.Mode = tmAll;
    }
    return;
  }
  double value = 0;
  if (isTime ? TaskTextToTime(text, value) : TaskTextToDate(text, value)) {
    target = value;
    return;
  }
  r.BadValue(used, sec, key, text);
  if (used)
    tp.Mode = tmAll;
}

void ReadTimePeriod(TReader &r, const QString &sec, TTimePeriod &tp) {
  using namespace DirKey;
  tp.Days = r.Int(sec, Days, 1);
  const int timeMode = r.Int(sec, TimeMode, 0);
  if (timeMode < tmAll || timeMode > tmUpdate) {
    r.BadValue(true, sec, TimeMode, QString::number(timeMode));
    tp.Mode = tmAll;
  } else {
    tp.Mode = static_cast<TTimeMode>(timeMode);
  }
  tp.TmRef = static_cast<TTimeRef>(r.Ranged(sec, UseCreationTime, 0, 0, 2, 0));
  const bool usesTime = tp.Mode == tmToday;
  const bool usesDat1 = tp.Mode == tmNewer || tp.Mode == tmSpan;
  const bool usesDat2 = tp.Mode == tmOlder || tp.Mode == tmSpan;
  if (r.Has(sec, DayTime))
    ReadWhen(r, sec, tp, DayTime, usesTime, true, tp.DayTime);
  else
    tp.DayTime = 0.25;
  ReadWhen(r, sec, tp, DateFrom, usesDat1, false, tp.Dat1);
  ReadWhen(r, sec, tp, DateTo, usesDat2, false, tp.Dat2);
}

// A size is stored as "number" or "number|unit text"; the number counts. A
// damaged size is fatal only when the limits are used.
void ReadSize(TReader &r, const QString &sec, TKey key, bool used, qint64 &target) {
  QString text = r.Str(sec, key, QString());
  if (text.isEmpty())
    return;
  const QString number = ReadNextItem(text, u'|').trimmed();
  qint64 v = 0;
  if (TryTextToInt64(number, v) && v >= 0)
    target = v;
  else
    r.BadValue(used, sec, key, number);
}

void ReadSizeLimits(TReader &r, const QString &sec, TSizeLimits &limits) {
  limits.Mode = static_cast<TSizeMode>(r.Ranged(sec, DirKey::SizeMode, 0, 0, 3, 0));
  ReadSize(r, sec, DirKey::MinSize, limits.Mode != szAll, limits.MinSize);
  ReadSize(r, sec, DirKey::MaxSize, limits.Mode != szAll, limits.MaxSize);
}

void ReadAttributesAndTypes(TReader &r, const QString &sec, TExtensionList &e) {
  using namespace DirKey;
  bool attrValid = true;
  e.Attributes = IntToAttributes(r.Int(sec, Attributes, 0), &attrValid);
  if (!attrValid)
    r.BadValue(true, sec, Attributes, r.Str(sec, Attributes, QString()));
  e.InclMode = (r.Int(sec, BackupMode, 0) & 1) ? buExclude : buInclude;
  e.Include.SetCommaText(r.Str(sec, Include, QString()));
  e.Exclude.SetCommaText(r.Str(sec, Exclude, QString()));
}

// The counters of the last run; false when they are missing or damaged, so
// that the folder's counters are brought up to date.
bool ReadCounters(TReader &r, const QString &sec, TExtensionList &e) {
  using namespace DirKey;
  e.ICount = r.Int(sec, FileCount, -1, false);
  const qint64 high = r.Int(sec, ByteCountH, -1, false);
  const qint64 low = r.Int(sec, ByteCountL, -1, false);
  e.IBytes = high * (qint64(1) << 32) + static_cast<quint32>(low);
  e.SyncCount = static_cast<quint32>(r.Int(sec, SyncCount, 0, false));
  return !(e.ICount < 0 || e.IBytes < 0 || high < 0);
}

// Only a folder that is there can be seen to have no sub-folders; the
// setting of a folder on a missing drive stays as stored. The folder is
// looked through only where the setting is on (a folder of many files is
// read to its end to find none).
void ReadSubFolderMasks(TReader &r, const QString &sec, TExtensionList &e) {
  e.DirMask = CommaTextToList(r.Str(sec, DirKey::DirFilter, QString()));
  e.IncludeDirs = r.Bool(sec, DirKey::IncludeDirs, false);
  if (e.IncludeDirs && e.IsAvailable && IsLeafDirectory(e.SPath))
    e.IncludeDirs = false;
}

// "SubDir000" ...: relative to the source folder, or a full path for a
// sub-folder outside it. A missing entry is fatal: without it the folder's
// sub-folder selection would be another one.
void ReadSubFolders(TReader &r, const QString &sec, TExtensionList &e) {
  const int subCount = r.Int(sec, DirKey::SubCount, 0);
  if (subCount <= 0)
    return;
  e.SubDirList.Clear();
  const int keys = static_cast<int>(r.Ini.ReadSection(sec).size());
  for (int i = 0; i < subCount && i <= keys; ++i) {
    const QString subKey = Numbered(DirKey::SubDir, i);
    QString value = r.Str(sec, subKey, QString());
    if (value.isEmpty()) {
      r.Problem(true, SafeFormat(_("\"%s\" is missing in section [%s]"), {subKey, sec}));
      continue;
    }
    value.replace(QStringLiteral(":\\\\"), QStringLiteral(":\\"));
    e.SubDirList.Add(IsAbsolutePath(value) ? ResolveRelativePath(QString(), value)
                                           : ResolveRelativePath(e.SPath, value));
  }
}

} // namespace

namespace taskfile {

bool ReadFolderSection(TReader &r, const QString &sec, TExtensionList &e) {
  e.Selected = r.Bool(sec, DirKey::Enabled, true);
  ReadFilters(r, sec, e);
  ReadTimePeriod(r, sec, e.TmPeriod);
  ReadSizeLimits(r, sec, e.SizeLimits);
  ReadAttributesAndTypes(r, sec, e);
  const bool current = ReadCounters(r, sec, e);
  ReadSubFolderMasks(r, sec, e);
  ReadSubFolders(r, sec, e);
  return current;
}

} // namespace taskfile

} // namespace kelbrin
