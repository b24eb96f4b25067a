#include "task/TaskModel.h"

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
#include "platform/FileMeta.h"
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

namespace {

bool CanListDir(const QString &dir) {
  int err = 0;
  return XlCheckDirectoryAccess(dir, err);
}

} // namespace

// ---- Reading with checks ----------------------------------------------------

class TTaskModel::TReader {
public:
  TReader(const TMemIniFile &ini, std::vector<TLoadProblem> &problems)
      : Ini(ini), FProblems(problems) {}

  const TMemIniFile &Ini;

  bool Has(const QString &s, const QString &k) const { return Ini.ValueExists(s, k); }
  QString Str(const QString &s, const QString &k, const QString &def) const {
    return Ini.ReadString(s, k, def);
  }

  void Problem(bool fatal, const QString &text) { FProblems.push_back({fatal, text}); }

  void BadValue(bool fatal, const QString &s, const QString &k, const QString &value) {
    QString shown = value.left(40);
    if (shown.size() < value.size())
      shown += QStringLiteral("...");
    Problem(fatal,
            SafeFormat(_("Value \"%s\" of \"%s\" in section [%s] cannot be read"), {shown, k, s}));
  }

  // An integer; a value that is not one keeps def and is recorded.
  qint64 Int64(const QString &s, const QString &k, qint64 def, bool fatal = true) {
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
  int Int(const QString &s, const QString &k, int def, bool fatal = true) {
    const qint64 v = Int64(s, k, def, fatal);
    if (v < INT_MIN || v > INT_MAX) {
      BadValue(fatal, s, k, Ini.ReadString(s, k, QString()));
      return def;
    }
    return static_cast<int>(v);
  }
  bool Bool(const QString &s, const QString &k, bool def, bool fatal = true) {
    return Int(s, k, def ? 1 : 0, fatal) != 0;
  }
  // An integer from lo to hi; another value gives fallback and is recorded.
  int Ranged(const QString &s, const QString &k, int def, int lo, int hi, int fallback,
             bool fatal = true) {
    const int v = Int(s, k, def, fatal);
    if (v < lo || v > hi) {
      BadValue(fatal, s, k, Ini.ReadString(s, k, QString()));
      return fallback;
    }
    return v;
  }
  QByteArray Password(const QString &s, const QString &k, bool fatal) {
    const QString text = Ini.ReadString(s, k, QString());
    const QByteArray plain = DecryptPassword(SettingsKey(), text.toLatin1(), false);
    if (!text.isEmpty() && plain.isEmpty())
      Problem(fatal,
              SafeFormat(_("The stored password \"%s\" in section [%s] cannot be read"), {k, s}));
    return plain;
  }

private:
  std::vector<TLoadProblem> &FProblems;
};

void TTaskModel::LogLoadProblems(TBackupLog &log) const {
  for (const TLoadProblem &p : LoadProblems) {
    if (p.Fatal)
      log.WriteErrorToLog(1, QStringLiteral("B"), p.Text);
    else
      log.WriteToLog(1, QStringLiteral("  *** ") + p.Text);
  }
}

bool TTaskModel::LoadTaskFile(const QString &fileName, bool wholeTask, TInteraction interaction) {
  LastError.clear();
  LoadProblems.clear();
  TFileMeta info;
  if (fileName.isEmpty() || ReadFileMeta(fileName, true, info) != 0) {
    LastError = SafeFormat(_("Task file \"%s\" not found!"), {fileName});
    return false;
  }
  LoadedTaskName = fileName;
  FLoadInteraction = interaction;
  FMarkUpdates = false;
  if (wholeTask)
    SetTaskDefaults();

  std::optional<TUnicodeIniFile> ini;
  try {
    ini.emplace(TUnicodeIniFile::CreateForRead(fileName));
  } catch (const EKlError &e) {
    LastError = e.Message();
    LoadProblems.push_back({true, e.Message()});
    return false;
  }
  TReader r(*ini, LoadProblems);
  if (info.Size > 0 && ini->ReadSections().isEmpty())
    r.Problem(true, SafeFormat(_("\"%s\" is not a task file"), {fileName}));

  if (wholeTask)
    ReadGlobal(r, fileName);

  int dirCount = r.Int(Global, QStringLiteral("DirCount"), 0);
  if (dirCount < 0) {
    r.BadValue(true, Global, QStringLiteral("DirCount"), QString::number(dirCount));
    dirCount = 0;
  }
  if (wholeTask && (Settings.DestMode > 3 || (Settings.DestMode == 2 && dirCount > 1)))
    Settings.ClearDest = false;
  if (!ReplSourceDir.isEmpty())
    dirCount = qMin(dirCount, 1);

  // A damaged count must not make the loader walk billions of numbers: past
  // the last section of the file nothing more can be found.
  const int sectionCount = static_cast<int>(ini->ReadSections().size());
  const size_t firstNew = Dirs.size();
  bool refused = false;
  for (int i = 0; i < dirCount && !refused; ++i) {
    const QString section = DirSection(i);
    if (!ini->SectionExists(section)) {
      r.Problem(true, SafeFormat(_("Section [%s] of a source folder is missing"), {section}));
      if (i >= sectionCount)
        break;
      continue;
    }
    if (ini->ReadString(section, QStringLiteral("Source"), QString()).isEmpty()) {
      r.Problem(true, SafeFormat(_("Section [%s] names no source folder"), {section}));
      continue;
    }
    ReadFolder(r, i, refused);
  }
  ini.reset();
  if (refused) {
    LastError = _("A source volume was not made available");
    return false;
  }
  for (size_t i = firstNew; i < Dirs.size(); ++i)
    if (Dirs[i].Selected && !Dirs[i].DirMask.isEmpty() && Dirs[i].IsAvailable)
      ApplyDirMasks(Dirs[i], true);
  if (wholeTask)
    EditStatus = esSaved;
  return true;
}

void TTaskModel::ReadGlobal(TReader &r, const QString &fileName) {
  TTaskSettings &s = Settings;
  const TKlSettings &p = Prefs();
  const QString &g = Global;
  auto key = [](const char *k) { return QString::fromLatin1(k); };

  // 1
  s.BuFtp = r.Bool(g, key("FtpBackup"), false);
  s.Destination = r.Str(g, key("Destination"), QString());
  s.TaskNote = DecodeHashQuotes(r.Str(g, key("Note"), QString()));
  s.TaskPwd = r.Password(g, key("TaskPwd"), false);
  s.DriveId = r.Str(g, key("DriveId"), p.OtherSettings.DefDriveId);
  // 2
  ReadFtpParams(r.Ini, FtpSection, s.FtpPar);
  const int ftpSpeed = r.Int(FtpSection, key("Speed"), 0, false);
  s.MaxRate = r.Int(g, key("Speed"), ftpSpeed);
  if (s.MaxRate == 0 && ftpSpeed > 0)
    s.MaxRate = ftpSpeed;
  // 3
  s.TaskPriority = r.Int(g, key("Priority"), 3, false);
  s.FullSpeed = r.Bool(g, key("MaxLoad"), true, false);
  ReadMailData(r.Ini, MailSection, s.MailData);
  s.MailMode = static_cast<TMailMode>(r.Ranged(g, key("SendMail"), 0, 0, 2, 0, false));
  if (s.MailData.SMTP.isEmpty() || s.MailData.Recipients.isEmpty())
    s.MailMode = mmNone;
  // 4
  s.SourceDelete = r.Bool(g, key("DeleteFile"), false);
  s.DelSourceDelDir = r.Int(g, key("DeleteDirs"), 0);
  s.Verify = r.Bool(g, key("Verify"), false);
  s.ResetArcBit = r.Bool(g, key("NoArchive"), false);
  s.UseVss = r.Bool(g, key("UseVss"), false, false);
  s.Compress = r.Bool(g, key("Compress"), p.CopySettings.CompMode != 0);
  s.ZipCompress =
      r.Has(g, key("CompressAsZip")) && r.Bool(g, key("CompressAsZip"), false) && s.Compress;
  const QString noComp = r.Str(g, key("NoCompTypes"), QString());
  if (noComp == QStringLiteral("#"))
    s.AktNoComp.clear();
  else
    s.AktNoComp = CommaTextToList(noComp.isEmpty() ? p.CopySettings.NoCompress : noComp);
  // 5
  s.LastCrypt = r.Int(g, key("Encrypt"), 0);
  s.Encrypt = s.LastCrypt <= 0 ? 0 : (s.LastCrypt == 2 || s.LastCrypt == 3 ? s.LastCrypt : 1);
  const QString encNamesKey =
      r.Has(g, key("EncrypFilenames")) ? key("EncrypFilenames") : key("EncryptFilenames");
  s.EncNames = r.Bool(g, encNamesKey, false) && s.Encrypt > 0;
  s.EncChg = r.Bool(g, key("ChangedEnc"), false, false);
  s.FixPwd = r.Bool(g, key("FixPassword"), false) && s.Encrypt > 0;
  s.CryptPwd = r.Password(g, key("Password"), false);
  if (s.CryptPwd.isEmpty() && s.FixPwd)
    s.FixPwd = false; // the run asks for the password
  else if (s.Encrypt == 0)
    s.CryptPwd.clear();
  // 6
  s.FnMode = static_cast<TTextChange>(r.Ranged(g, key("ChangeNames"), 0, 0, 2, 0));
  s.TaskBufferSize =
      r.Int(g, key("BufferSize"),
            s.BuFtp ? p.CopySettings.FTPBufferSize : p.CopySettings.BufferSize, false);
  s.CopyTimeout = r.Int(g, key("Timeout"), 60, false);
  s.TimeOutMax = r.Int(g, key("TimeoutMax"), 5, false);
  s.TaskProtMode = r.Int(g, key("LogFile"), p.LogSettings.LogMode & 0x47, false);
  s.ShowErrors = (s.TaskProtMode & lmShowErrors) != 0;
  s.TaskLogName = r.Str(g, key("LogName"), QString());
  // 7
  s.DeltaTime = r.Int(g, key("Timespan"), 2);
  s.DstIgnore = r.Ranged(g, key("IgnoreDst"), 2, 0, 2, 2);
  if (r.Has(g, key("CompareMode"))) {
    s.CompareMode = r.Ranged(g, key("CompareMode"), 0, 0, 3, 0);
  } else {
    const bool size = r.Bool(g, key("CompareSize"), false);
    const bool exact = r.Bool(g, key("CompareExact"), false);
    s.CompareMode = exact ? (size ? 2 : 1) : 0;
  }
  s.IgnoreJunctions = r.Bool(g, key("IgnoreJunctions"), true);
  s.UseJunctions = !s.IgnoreJunctions && r.Bool(g, key("AllowJunctions"), false);
  s.FollowJunctions = !s.IgnoreJunctions && r.Bool(g, key("FollowJunctions"), false);
  s.ScanDirs = r.Bool(g, key("ScanDirectories"), false, false);
  s.NoWriteCache = r.Bool(g, key("NoWriteCache"), false, false);
  s.WriteTsFile = r.Bool(g, key("TimestampFile"), false);
  s.SkipDir = r.Bool(g, key("SkipUnavailDir"), false);
  s.DisplayOff = r.Bool(g, key("AllowDisplayOff"), false, false);
  s.NoVolCheck = r.Bool(g, key("NoVolumeCheck"), false);
  s.ReplMode = static_cast<TCharRepl>(r.Ranged(g, key("ReplMode"), 0, 0, 1, 0));
  s.ReplChar = QChar(static_cast<char16_t>(r.Ranged(g, key("ReplChar"), 126, 1, 0xFFFF, 126)));
  // 8
  if (CmdAltUser.Username.isEmpty()) {
    s.UserAccount = r.Str(UserSection, key("Username"), QString());
    s.UserPwd = s.UserAccount.isEmpty()
                    ? QString()
                    : QString::fromUtf8(r.Password(UserSection, key("Password"), false));
  } else {
    s.UserAccount = CmdAltUser.Username;
    s.UserPwd = CmdAltUser.Password;
  }
  // 9
  s.DestMode = r.Ranged(g, key("DestMode"), 0, 0, 7, 0);
  if (s.DestMode < 4)
    s.EncNames = false;
  s.UserZipName = r.Str(g, key("ZipDefault"), QStringLiteral("KL-Zip-%date%"));
  const QString zipName = r.Str(g, key("ZipName"), s.DestMode == 5 ? QString() : s.UserZipName);
  if (s.DestMode == 5)
    s.ZipName = RootDirZipCaption() + zipName;
  else
    s.ZipName = zipName.isEmpty() ? s.UserZipName : zipName;
  s.MaxZipSize = r.Int64(g, key("ZipSize"), 0);
  s.SyncMode = r.Ranged(g, key("SyncMode"), 0, 0, 3, 0);
  s.SyncBefore = r.Bool(g, key("SyncBefore"), false);
  s.SyncRecycle = r.Bool(g, key("UseRecycler"), false);
  s.KeepSync = r.Bool(g, key("SyncFiles"), false);
  s.KeepBak = r.Bool(g, key("BakFiles"), false);
  s.BakSec.DirMode = static_cast<TSecDirMode>(r.Ranged(g, key("BakSecMode"), 0, 0, 5, 0));
  s.BakSec.DirPrefix = r.Str(g, key("BakPrefix"), p.SecCopySettings.BakPrefix);
  s.BakSec.FileSuffix = r.Str(g, key("BakSuffix"), p.SecCopySettings.BakSuffix);
  DecodeBakSuffix(s.BakSec.FileSuffix, s.BakSec.MaxHist, s.BakSec.MinHist, s.BakSec.AgeInWeeks);
  if (r.Has(g, key("BakFileSuffix"))) {
    // Written where the short form cannot hold the settings exactly.
    s.BakSec.FileSuffix = r.Str(g, key("BakFileSuffix"), QString());
    QString history = r.Str(g, key("BakHistory"), QString());
    const int mx = static_cast<int>(ReadNextInt(history, u'/', -1));
    const int mn = static_cast<int>(ReadNextInt(history, u'/', -1));
    const int age = static_cast<int>(ReadNextInt(history, u'/', -1));
    if (mx < 1 || mn < 1 || age < 0)
      r.BadValue(false, g, key("BakHistory"), r.Str(g, key("BakHistory"), QString()));
    else {
      s.BakSec.MaxHist = mx;
      s.BakSec.MinHist = mn;
      s.BakSec.AgeInWeeks = age;
    }
  }
  s.SyncSec.DirMode = static_cast<TSecDirMode>(r.Ranged(g, key("SyncSecMode"), 0, 0, 5, 0));
  s.SyncSec.DirPrefix = r.Str(g, key("SyncPrefix"), p.SecCopySettings.SyncPrefix);
  // No suffix unless the task names one: a kept folder Old becomes "_Old",
  // never "_Old-_".
  s.SyncSec.DirSuffix = r.Str(g, key("DirSuffix"), QString());
  s.SyncSec.FileSuffix = r.Str(g, key("SyncSuffix"), p.SecCopySettings.SyncSuffix);
  if (s.SyncSec.FileSuffix.isEmpty() && s.SyncSec.DirMode == sdNone)
    s.SyncSec.FileSuffix = p.SecCopySettings.SyncSuffix;
  s.CopySummary = r.Bool(g, key("CopySummary"), false, false);
  s.AltStreams = r.Bool(g, key("CopyAltStreams"), false, false);
  s.CopyPerms = r.Bool(g, key("CopyPermissions"), false, false);
  s.CreationTime = r.Bool(g, key("CreationTime"), true, false);
  s.NoAttributes = r.Bool(g, key("CopyNoAttributes"), false, false);
  s.DelDir = r.Bool(g, key("EmptyDirs"), false);
  // 10
  s.CmdEnc = r.Int(g, key("EncryptCommands"), 0);
  auto readCommand = [&](const char *cmdKey, TExternalProg &prog) {
    const QString stored = r.Str(g, key(cmdKey), QString());
    if (s.CmdEnc == 1) {
      prog.Command = QString::fromUtf8(DecryptCommandLine(SettingsKey(), stored.toLatin1(), true));
      if (!stored.isEmpty() && prog.Command.isEmpty())
        r.Problem((prog.Wait & epEnabled) != 0,
                  SafeFormat(_("The stored command line \"%s\" cannot be read"), {key(cmdKey)}));
    } else {
      prog.Command = DecodeHashQuotes(stored);
    }
  };
  s.BuPreCmd.Wait = r.Int(g, key("PreWait"), 0);
  readCommand("PreCommand", s.BuPreCmd);
  s.BuPreCmd.ErrorLevel = r.Int(g, key("PreErrorLevel"), 1);
  s.BuPostCmd.Wait = r.Int(g, key("PostWait"), 0);
  readCommand("PostCommand", s.BuPostCmd);
  s.BuPostCmd.ErrorLevel = r.Int(g, key("PostConditions"), 1);
  // 11
  s.ClearDest = r.Bool(g, key("ClearDest"), false) && s.DestMode <= 3;
  s.ResArchiv = r.Bool(g, key("ArchBit"), false);
  s.UseArchiv = r.Bool(g, key("UseArch"), false);
  s.ArchFile = r.Bool(g, key("OnlyArch"), false);
  if (!s.ClearDest && !s.UseArchiv) {
    s.ArchFile = false;
    if (s.DestMode < 4)
      s.ResArchiv = false;
  }
  // 12
  s.BackupCount = r.Int(g, key("BackupCount"), 1, false);
  s.LastBuTime = r.Str(g, key("LastBackup"), QString());
  if (s.LastBuTime.isEmpty() || !TaskTextToDateTime(s.LastBuTime, s.LastBackupTime)) {
    s.LastBackupTime = 0;
    if (!s.LastBuTime.isEmpty())
      r.BadValue(false, g, key("LastBackup"), s.LastBuTime);
  }
  // 13
  MaskExprs.clear();
  const int count = r.Int(DirFilterSection, key("Count"), 0);
  const int keys = static_cast<int>(r.Ini.ReadSection(DirFilterSection).size());
  for (int i = 0; i < count && i <= keys; ++i) {
    QString value = r.Str(DirFilterSection, Numbered("Mask", i), QString());
    const QString before = ReadNextItem(value, u'|');
    const QString mask = value.isEmpty() ? before : value;
    if (!mask.isEmpty())
      MaskExprs << mask;
  }
  Q_UNUSED(fileName);
}

void TTaskModel::ReadFolder(TReader &r, int number, bool &refused) {
  const QString sec = DirSection(number);
  auto key = [](const char *k) { return QString::fromLatin1(k); };
  const int fileMode = r.Ranged(sec, key("FileMode"), 0, 0, 2, 0);
  TExtensionList e(NewPeriod, static_cast<TSubDirMode>(fileMode));
  // 1
  e.VPath = r.Str(sec, key("Source"), QString());
  e.VName = r.Str(sec, key("Volume"), QString());
  if (!ReplSourceDir.isEmpty()) {
    e.VPath = ReplSourceDir;
    e.VName.clear();
  }
  e.SPath = ExpandPathPlaceholders(e.VPath);
  if (!IsRemovableDrive(e.SPath))
    e.VName.clear();
  // 2
  const int volume = CheckVolume ? CheckVolume(e, IsErrorPromptMode(FLoadInteraction)) : 0;
  if (volume == 1223 || volume == 1246) {
    refused = true;
    Dirs.push_back(e);
    return;
  }
  e.IsAvailable = volume == 0 && CanListDir(e.SPath);
  // 3
  e.Selected = r.Bool(sec, key("Enabled"), true);
  auto readFilter = [&](TTextFilter &filter, const char *regKey, const char *modeKey,
                        const char *textKey, int modeDefault) {
    filter.SetRegular(r.Bool(sec, key(regKey), false));
    int mode = r.Int(sec, key(modeKey), modeDefault);
    if (mode < 0)
      mode = fmInclude;
    if (mode > fmExclude) {
      r.BadValue(true, sec, key(modeKey), QString::number(mode));
      mode = fmOff;
    }
    filter.SetMode(static_cast<TFilterMode>(mode));
    QString text = r.Str(sec, key(textKey), filter.MatchAll());
    if (text == QStringLiteral("*.*"))
      text = filter.MatchAll();
    try {
      filter.SetFilter(text);
    } catch (const EKlError &) {
      r.BadValue(filter.Mode() != fmOff, sec, key(textKey), text);
    }
  };
  readFilter(e.FFilter, "Regular", "FilterMode", "Filter", -1);
  // A file filter keeps "*" as "*.*": both let every name pass.
  const QString nameFilter = e.FFilter.Filter();
  if (!e.FFilter.Regular() &&
      (nameFilter == QStringLiteral("*") || nameFilter == QStringLiteral("*.*")))
    e.FFilter.SetMode(fmOff);
  readFilter(e.EFilter, "ExtRegular", "ExtFilterMode", "ExtFilter", 0);
  // 4
  TTimePeriod &tp = e.TmPeriod;
  tp.Days = r.Int(sec, key("Days"), 1);
  const int timeMode = r.Int(sec, key("TimeMode"), 0);
  if (timeMode < tmAll || timeMode > tmUpdate) {
    r.BadValue(true, sec, key("TimeMode"), QString::number(timeMode));
    tp.Mode = tmAll;
  } else {
    tp.Mode = static_cast<TTimeMode>(timeMode);
  }
  tp.TmRef = static_cast<TTimeRef>(r.Ranged(sec, key("UseCreationTime"), 0, 0, 2, 0));
  const bool usesTime = tp.Mode == tmToday;
  const bool usesDat1 = tp.Mode == tmNewer || tp.Mode == tmSpan;
  const bool usesDat2 = tp.Mode == tmOlder || tp.Mode == tmSpan;
  auto readWhen = [&](const char *k, bool used, bool isTime, double &target) {
    const QString text = r.Str(sec, key(k), QString());
    double value = 0;
    if (text.isEmpty()) {
      if (used) {
        r.Problem(true, SafeFormat(_("\"%s\" is missing in section [%s]"), {key(k), sec}));
        tp.Mode = tmAll;
      }
      return;
    }
    if (isTime ? TaskTextToTime(text, value) : TaskTextToDate(text, value)) {
      target = value;
      return;
    }
    r.BadValue(used, sec, key(k), text);
    if (used)
      tp.Mode = tmAll;
  };
  if (r.Has(sec, key("DayTime")))
    readWhen("DayTime", usesTime, true, tp.DayTime);
  else
    tp.DayTime = 0.25;
  readWhen("DateFrom", usesDat1, false, tp.Dat1);
  readWhen("DateTo", usesDat2, false, tp.Dat2);
  e.SizeLimits.Mode = static_cast<TSizeMode>(r.Ranged(sec, key("SizeMode"), 0, 0, 3, 0));
  auto readSize = [&](const char *k, qint64 &target) {
    QString text = r.Str(sec, key(k), QString());
    if (text.isEmpty())
      return;
    const QString number = ReadNextItem(text, u'|').trimmed();
    qint64 v = 0;
    if (TryTextToInt64(number, v) && v >= 0)
      target = v;
    else
      r.BadValue(e.SizeLimits.Mode != szAll, sec, key(k), number);
  };
  readSize("MinSize", e.SizeLimits.MinSize);
  readSize("MaxSize", e.SizeLimits.MaxSize);
  bool attrValid = true;
  e.Attributes = IntToAttributes(r.Int(sec, key("Attributes"), 0), &attrValid);
  if (!attrValid)
    r.BadValue(true, sec, key("Attributes"), r.Str(sec, key("Attributes"), QString()));
  e.InclMode = (r.Int(sec, key("BackupMode"), 0) & 1) ? buExclude : buInclude;
  e.Include.SetCommaText(r.Str(sec, key("Include"), QString()));
  e.Exclude.SetCommaText(r.Str(sec, key("Exclude"), QString()));
  e.ICount = r.Int(sec, key("FileCount"), -1, false);
  const qint64 high = r.Int(sec, key("ByteCountH"), -1, false);
  const qint64 low = r.Int(sec, key("ByteCountL"), -1, false);
  e.IBytes = high * (qint64(1) << 32) + static_cast<quint32>(low);
  e.SyncCount = static_cast<quint32>(r.Int(sec, key("SyncCount"), 0, false));
  if (e.ICount < 0 || e.IBytes < 0 || high < 0)
    FMarkUpdates = true;
  const bool stale = FMarkUpdates;
  e.DirMask = CommaTextToList(r.Str(sec, key("DirFilter"), QString()));
  e.IncludeDirs = r.Bool(sec, key("IncludeDirs"), false);
  // Only a folder that is there can be seen to have no sub-folders; the
  // setting of a folder on a missing drive stays as stored.
  if (e.IsAvailable && IsLeafDirectory(e.SPath))
    e.IncludeDirs = false;
  // 5
  const int subCount = r.Int(sec, key("SubCount"), 0);
  if (subCount > 0) {
    e.SubDirList.Clear();
    const int keys = static_cast<int>(r.Ini.ReadSection(sec).size());
    for (int i = 0; i < subCount && i <= keys; ++i) {
      const QString subKey = Numbered("SubDir", i);
      QString value = r.Str(sec, subKey, QString());
      if (value.isEmpty()) {
        // Without it the folder's sub-folder selection would be another one.
        r.Problem(true, SafeFormat(_("\"%s\" is missing in section [%s]"), {subKey, sec}));
        continue;
      }
      value.replace(QStringLiteral(":\\\\"), QStringLiteral(":\\"));
      // A sub-folder outside the source folder is stored with its full path.
      e.SubDirList.Add(IsAbsolutePath(value) ? ResolveRelativePath(QString(), value)
                                             : ResolveRelativePath(e.SPath, value));
    }
  }
  // 6
  e.DoUpdate = stale || !ReplSourceDir.isEmpty();
  Dirs.push_back(e);
}

} // namespace kelbrin
