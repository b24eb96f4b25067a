#include "task/TaskModel.h"

#include "copyengine/Crypt.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/NumberUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlTaskNames.h"
#include "foundation/KlUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/XlFileUtils.h"
#include "task/BackupLog.h"
#include "task/KeptCopyNames.h"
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

namespace {

const QString Global = QStringLiteral("Global");
const QString FtpSection = QStringLiteral("Ftp");
const QString MailSection = QStringLiteral("Mail");
const QString UserSection = QStringLiteral("User");
const QString DirFilterSection = QStringLiteral("DirFilter");
const QString ProductName = QStringLiteral("Kelbrin Backup");

QString DirSection(int n) {
  return QStringLiteral("Dir") + IntToStrZero(n, 3);
}

QString Numbered(const char *word, int n) {
  return QLatin1StringView(word) + IntToStrZero(n, 3);
}

const TKlSettings &Prefs() {
  return ProgramContext().ProgSettings;
}

QStringList CommaTextToList(const QString &text) {
  QStringList list;
  QString rest = text;
  while (!rest.isEmpty()) {
    const QString item = ReadNextQuotedItem(rest, u',', u'"');
    if (!item.isEmpty())
      list << item;
  }
  return list;
}

QString ListToCommaText(const QStringList &list) {
  QStringList parts;
  for (const QString &item : list)
    parts << QuoteIfContains(item, {u' ', u',', u'"'});
  return parts.join(u',');
}

QByteArray Encipher(const QByteArray &plain) {
  return EncryptPassword(SettingsKey(), plain, 64, false);
}

bool CanListDir(const QString &dir) {
  int err = 0;
  return XlCheckDirectoryAccess(dir, err);
}

} // namespace

QString ProgramVersionText() {
  const QString v = ProgramContext().ProgramVersionInfo.Version;
  return v.isEmpty() ? QStringLiteral(KELBRIN_VERSION_TEXT) : v;
}

QString RootDirZipCaption() {
  return _("<root directory>");
}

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
    Problem(fatal, SafeFormat(_("Value \"%s\" of \"%s\" in section [%s] cannot be read"),
                              {shown, k, s}));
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
      Problem(fatal, SafeFormat(_("The stored password \"%s\" in section [%s] cannot be read"),
                                {k, s}));
    return plain;
  }

private:
  std::vector<TLoadProblem> &FProblems;
};

// ---- The model ----------------------------------------------------------------

TTaskModel::TTaskModel() : NewPeriod(DefaultNewPeriod()) {
  SetTaskDefaults();
}

void TTaskModel::SetTaskDefaults() {
  const TKlSettings &p = Prefs();
  TTaskSettings &s = Settings;
  const QString keptZipName = s.UserZipName;
  s = TTaskSettings();
  InitFtpParams(s.FtpPar);
  InitMailData(s.MailData);
  s.Compress = p.CopySettings.CompMode != 0;
  s.ZipCompress = p.CopySettings.CompMode == 1;
  s.TaskBufferSize = p.CopySettings.BufferSize;
  s.AktNoComp = CommaTextToList(p.CopySettings.NoCompress);
  s.TaskProtMode = p.LogSettings.LogMode & 0x47;
  s.TaskLogName = (p.LogSettings.LogMode & lmTaskLogName) ? QStringLiteral("%taskname%.log")
                                                          : QString();
  s.DriveId = p.OtherSettings.DefDriveId;
  s.UserZipName = keptZipName.isEmpty() ? QStringLiteral("KL-Zip-%date%") : keptZipName;
  s.ZipName = s.UserZipName;
  InitBakSecSettings(s.BakSec);
  InitSyncSecSettings(s.SyncSec);
  InitExternalProg(s.BuPreCmd, 1);
  InitExternalProg(s.BuPostCmd, 1);
  s.UserAccount = CmdAltUser.Username;
  s.UserPwd = CmdAltUser.Password;
  MaskExprs.clear();
  EditStatus = esNew;
}

bool TTaskModel::HasFatalLoadProblems() const {
  for (const TLoadProblem &p : LoadProblems)
    if (p.Fatal)
      return true;
  return false;
}

QStringList TTaskModel::LoadProblemTexts(bool fatalOnly) const {
  QStringList list;
  for (const TLoadProblem &p : LoadProblems)
    if (p.Fatal || !fatalOnly)
      list << p.Text;
  return list;
}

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
  const QFileInfo info(fileName);
  if (fileName.isEmpty() || !info.exists()) {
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
  if (info.size() > 0 && ini->ReadSections().isEmpty())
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
  s.ZipCompress = r.Has(g, key("CompressAsZip")) && r.Bool(g, key("CompressAsZip"), false) &&
                  s.Compress;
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
  s.TaskBufferSize = r.Int(g, key("BufferSize"),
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
  s.SyncSec.DirSuffix = r.Str(g, key("DirSuffix"), p.SecCopySettings.SyncPrefix);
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
      prog.Command = QString::fromUtf8(
          DecryptCommandLine(SettingsKey(), stored.toLatin1(), true));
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

// ---- Writing ----------------------------------------------------------------

namespace {

void WriteText(TMemIniFile &ini, const QString &s, const QString &k, const QString &v) {
  ini.WriteString(s, k, ProtectIniValue(v));
}

QString NoCompText(const QStringList &list, bool shortForm) {
  if (list.isEmpty() && !shortForm)
    return QStringLiteral("#");
  return ListToCommaText(list);
}

QString StoredZipName(const TTaskSettings &s) {
  return s.DestMode == 5 ? CopyFromChar(s.ZipName, u'-') : s.ZipName;
}

void WriteFolder(TMemIniFile &ini, const QString &sec, const TExtensionList &e) {
  auto key = [](const char *k) { return QString::fromLatin1(k); };
  ini.WriteBool(sec, key("Enabled"), e.Selected);
  WriteText(ini, sec, key("Source"), e.VPath);
  WriteText(ini, sec, key("Volume"), e.VName);
  ini.WriteInteger(sec, key("FileMode"), e.SubDirMode);
  ini.WriteBool(sec, key("Regular"), e.FFilter.Regular());
  ini.WriteInteger(sec, key("FilterMode"), e.FFilter.Mode());
  WriteText(ini, sec, key("Filter"), e.FFilter.Filter());
  ini.WriteBool(sec, key("ExtRegular"), e.EFilter.Regular());
  ini.WriteInteger(sec, key("ExtFilterMode"), e.EFilter.Mode());
  WriteText(ini, sec, key("ExtFilter"), e.EFilter.Filter());
  ini.WriteInteger(sec, key("TimeMode"), e.TmPeriod.Mode);
  ini.WriteInteger(sec, key("UseCreationTime"), e.TmPeriod.TmRef);
  ini.WriteInteger(sec, key("Days"), e.TmPeriod.Days);
  ini.WriteString(sec, key("DayTime"), TimeToTaskText(e.TmPeriod.DayTime));
  ini.WriteString(sec, key("DateFrom"), DateToTaskText(e.TmPeriod.Dat1));
  ini.WriteString(sec, key("DateTo"), DateToTaskText(e.TmPeriod.Dat2));
  ini.WriteInteger(sec, key("SizeMode"), e.SizeLimits.Mode);
  ini.WriteString(sec, key("MinSize"), QString::number(e.SizeLimits.MinSize));
  ini.WriteString(sec, key("MaxSize"), QString::number(e.SizeLimits.MaxSize));
  ini.WriteInteger(sec, key("Attributes"), AttributesToInt(e.Attributes));
  ini.WriteInteger(sec, key("FileCount"), e.ICount);
  ini.WriteInteger(sec, key("ByteCountH"), static_cast<int>(e.IBytes >> 32));
  ini.WriteInteger(sec, key("ByteCountL"), static_cast<qint32>(static_cast<quint32>(e.IBytes)));
  ini.WriteInteger(sec, key("SyncCount"), static_cast<int>(e.SyncCount));
  ini.WriteInteger(sec, key("BackupMode"), e.InclMode);
  if (e.InclMode == buInclude) {
    WriteText(ini, sec, key("Include"), e.Include.CommaText());
    ini.DeleteKey(sec, key("Exclude"));
  } else {
    WriteText(ini, sec, key("Exclude"), e.Exclude.CommaText());
    ini.DeleteKey(sec, key("Include"));
  }
  WriteText(ini, sec, key("DirFilter"), ListToCommaText(e.DirMask));
  ini.WriteBool(sec, key("IncludeDirs"), e.IncludeDirs);
  // Sub-folders that no longer exist are dropped, but only when the source
  // folder can be seen: a folder on a missing drive keeps all of them.
  const bool sourceThere = QFileInfo(e.SPath).isDir();
  int n = 0;
  for (int i = 0; i < e.SubDirList.Count(); ++i) {
    const TSubDirList::TItem &item = e.SubDirList.At(i);
    if (item.FromMask || (sourceThere && !QFileInfo(item.Path).isDir()))
      continue;
    const QString rel = MakeRelativePath(AddPathDelimiter(e.SPath), item.Path);
    ini.WriteString(sec, Numbered("SubDir", n++), QuoteIfBlank(rel));
  }
  ini.WriteInteger(sec, key("SubCount"), n);
}

} // namespace

bool TTaskModel::SaveTaskFile(const QString &fileName, const std::vector<int> *lines) {
  LastError.clear();
  LoadedTaskName = fileName;
  TTaskSettings &s = Settings;
  auto key = [](const char *k) { return QString::fromLatin1(k); };
  const QString &g = Global;
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(fileName, true);
    ini.WriteProgramInfo(key("Program"), ProductName);
    ini.WriteProgramInfo(key("Version"), ProgramVersionText());
    std::vector<int> order;
    if (lines)
      order = *lines;
    else
      for (int i = 0; i < static_cast<int>(Dirs.size()); ++i)
        order.push_back(i);
    order.erase(std::remove_if(order.begin(), order.end(),
                               [&](int i) { return i < 0 || i >= static_cast<int>(Dirs.size()); }),
                order.end());

    if (Dirs.empty()) {
      WriteText(ini, g, key("Destination"), s.Destination);
      ini.WriteBool(g, key("Compress"), s.Compress);
      ini.WriteBool(g, key("CompressAsZip"), s.ZipCompress && s.Compress);
      WriteText(ini, g, key("NoCompTypes"), NoCompText(s.AktNoComp, true));
      ini.WriteInteger(g, key("DestMode"), s.DestMode);
      WriteText(ini, g, key("ZipDefault"), s.UserZipName);
      WriteText(ini, g, key("ZipName"), StoredZipName(s));
      WriteText(ini, g, key("LastBackup"), s.LastBuTime);
      ini.WriteInteger(g, key("DirCount"), 0);
    } else {
      if (s.ClearDest)
        s.SyncMode = 0;
      if (s.ShowErrors)
        s.TaskProtMode |= lmShowErrors;
      else
        s.TaskProtMode &= ~lmShowErrors;
      ini.WriteBool(g, key("FtpBackup"), s.BuFtp);
      WriteText(ini, g, key("Destination"), s.Destination);
      WriteText(ini, g, key("Note"), EncodeHashQuotes(s.TaskNote));
      ini.WriteString(g, key("TaskPwd"), QString::fromLatin1(Encipher(s.TaskPwd)));
      WriteText(ini, g, key("DriveId"), s.DriveId);
      ini.WriteInteger(g, key("Speed"), s.MaxRate);
      ini.WriteBool(g, key("MaxLoad"), s.FullSpeed);
      ini.WriteInteger(g, key("Priority"), s.TaskPriority);
      ini.WriteInteger(g, key("SendMail"), s.MailMode);
      ini.WriteBool(g, key("DeleteFile"), s.SourceDelete);
      ini.WriteInteger(g, key("DeleteDirs"), s.DelSourceDelDir);
      ini.WriteBool(g, key("Verify"), s.Verify);
      ini.WriteBool(g, key("NoArchive"), s.ResetArcBit);
      ini.WriteBool(g, key("UseVss"), s.UseVss);
      ini.WriteBool(g, key("Compress"), s.Compress);
      ini.WriteBool(g, key("CompressAsZip"), s.ZipCompress && s.Compress);
      WriteText(ini, g, key("NoCompTypes"), NoCompText(s.AktNoComp, false));
      ini.WriteInteger(g, key("Encrypt"), s.Encrypt);
      ini.DeleteKey(g, key("EncrypFilenames"));
      ini.WriteBool(g, key("EncryptFilenames"), s.EncNames);
      ini.WriteBool(g, key("ChangedEnc"), (s.Encrypt > 0) != (s.LastCrypt != 0));
      ini.WriteBool(g, key("FixPassword"), s.FixPwd);
      ini.WriteString(g, key("Password"),
                      QString::fromLatin1(Encipher(s.FixPwd ? s.CryptPwd : QByteArray())));
      ini.WriteInteger(g, key("ChangeNames"), s.FnMode);
      ini.WriteInteger(g, key("BufferSize"), s.TaskBufferSize);
      ini.WriteInteger(g, key("Timeout"), s.CopyTimeout);
      ini.WriteInteger(g, key("TimeoutMax"), s.TimeOutMax);
      ini.WriteInteger(g, key("LogFile"), s.TaskProtMode);
      WriteText(ini, g, key("LogName"), s.TaskLogName);
      ini.WriteInteger(g, key("Timespan"), s.DeltaTime);
      ini.WriteInteger(g, key("IgnoreDst"), s.DstIgnore);
      ini.WriteInteger(g, key("CompareMode"), s.CompareMode);
      ini.WriteBool(g, key("IgnoreJunctions"), s.IgnoreJunctions);
      ini.WriteBool(g, key("AllowJunctions"), s.UseJunctions);
      ini.WriteBool(g, key("FollowJunctions"), s.FollowJunctions);
      ini.WriteBool(g, key("ScanDirectories"), s.ScanDirs);
      ini.WriteBool(g, key("NoWriteCache"), s.NoWriteCache);
      ini.WriteBool(g, key("TimestampFile"), s.WriteTsFile);
      ini.WriteBool(g, key("SkipUnavailDir"), s.SkipDir);
      ini.WriteBool(g, key("AllowDisplayOff"), s.DisplayOff);
      ini.WriteBool(g, key("NoVolumeCheck"), s.NoVolCheck);
      ini.WriteInteger(g, key("ReplMode"), s.ReplMode);
      ini.WriteInteger(g, key("ReplChar"), s.ReplChar.unicode());
      ini.WriteInteger(g, key("DestMode"), s.DestMode);
      WriteText(ini, g, key("ZipDefault"), s.UserZipName);
      WriteText(ini, g, key("ZipName"), StoredZipName(s));
      ini.WriteString(g, key("ZipSize"), QString::number(s.MaxZipSize));
      ini.WriteInteger(g, key("SyncMode"), s.SyncMode);
      ini.WriteBool(g, key("SyncBefore"), s.SyncBefore);
      ini.WriteBool(g, key("UseRecycler"), s.SyncRecycle);
      ini.WriteBool(g, key("BakFiles"), s.KeepBak);
      ini.WriteInteger(g, key("BakSecMode"), s.BakSec.DirMode);
      WriteText(ini, g, key("BakPrefix"), s.BakSec.DirPrefix);
      const TSecSettings &b = s.BakSec;
      WriteText(ini, g, key("BakSuffix"),
                EncodeBakSuffix(b.FileSuffix, b.MaxHist, b.MinHist, b.AgeInWeeks));
      if (!BakSuffixRoundTrips(b.FileSuffix, b.MaxHist, b.MinHist, b.AgeInWeeks)) {
        WriteText(ini, g, key("BakFileSuffix"), b.FileSuffix);
        ini.WriteString(g, key("BakHistory"),
                        SafeFormat(QStringLiteral("%d/%d/%d"),
                                   {b.MaxHist, b.MinHist, b.AgeInWeeks}));
      }
      ini.WriteBool(g, key("SyncFiles"), s.KeepSync);
      ini.WriteInteger(g, key("SyncSecMode"), s.SyncSec.DirMode);
      WriteText(ini, g, key("SyncPrefix"), s.SyncSec.DirPrefix);
      WriteText(ini, g, key("DirSuffix"), s.SyncSec.DirSuffix);
      WriteText(ini, g, key("SyncSuffix"), s.SyncSec.FileSuffix);
      ini.WriteBool(g, key("CopySummary"), s.CopySummary);
      ini.WriteBool(g, key("CopyAltStreams"), s.AltStreams);
      ini.WriteBool(g, key("CopyPermissions"), s.CopyPerms);
      ini.WriteBool(g, key("CreationTime"), s.CreationTime);
      ini.WriteBool(g, key("CopyNoAttributes"), s.NoAttributes);
      ini.WriteBool(g, key("EmptyDirs"), s.DelDir);
      ini.WriteInteger(g, key("EncryptCommands"), s.CmdEnc);
      auto writeCommand = [&](const char *k, const QString &command) {
        if (s.CmdEnc == 1)
          ini.WriteString(g, key(k),
                          QString::fromLatin1(EncryptCommandLine(SettingsKey(), command.toUtf8(), true)));
        else
          WriteText(ini, g, key(k), EncodeHashQuotes(command));
      };
      writeCommand("PreCommand", s.BuPreCmd.Command);
      ini.WriteInteger(g, key("PreWait"), s.BuPreCmd.Wait);
      ini.WriteInteger(g, key("PreErrorLevel"), s.BuPreCmd.ErrorLevel);
      writeCommand("PostCommand", s.BuPostCmd.Command);
      ini.WriteInteger(g, key("PostWait"), s.BuPostCmd.Wait);
      ini.WriteInteger(g, key("PostConditions"), s.BuPostCmd.ErrorLevel);
      ini.WriteBool(g, key("ClearDest"), s.ClearDest);
      ini.WriteBool(g, key("ArchBit"), s.ResArchiv);
      ini.WriteBool(g, key("UseArch"), s.UseArchiv);
      ini.WriteBool(g, key("OnlyArch"), s.ArchFile);
      ini.WriteInteger(g, key("BackupCount"), s.BackupCount);
      WriteText(ini, g, key("LastBackup"), s.LastBuTime);

      WriteFtpParams(ini, FtpSection, s.FtpPar);
      WriteMailData(ini, MailSection, s.MailData);
      if (CmdAltUser.Username.isEmpty()) {
        WriteText(ini, UserSection, key("Username"), s.UserAccount);
        ini.WriteString(UserSection, key("Password"),
                        QString::fromLatin1(Encipher(s.UserPwd.toUtf8())));
      }
      int n = 0;
      for (const QString &mask : MaskExprs)
        if (!mask.isEmpty())
          ini.WriteString(DirFilterSection, Numbered("Mask", n++), QuoteIfBlank(mask));
      ini.WriteInteger(DirFilterSection, key("Count"), n);
      ini.WriteInteger(g, key("DirCount"), static_cast<int>(order.size()));
      for (size_t i = 0; i < order.size(); ++i)
        WriteFolder(ini, DirSection(static_cast<int>(i)), Dirs[static_cast<size_t>(order[i])]);
    }
    ini.UpdateFile();
  } catch (const EKlError &e) {
    LastError = SafeFormat(_("Error saving task \"%s\"!"), {fileName}) + u' ' + e.Message();
    return false;
  }
  ActTaskName = fileName;
  return true;
}

bool TTaskModel::UpdateTaskStatistics(const QString &fileName, const QDateTime &startTime,
                                      TBackupLog *log) {
  auto fail = [&](const QString &text) {
    LastError = text;
    if (log)
      log->WriteToLog(1, QStringLiteral("  *** ") + text);
    return false;
  };
  const QString failText = SafeFormat(_("Could not update task file: \"%s\""), {fileName});
  if (!QFileInfo(fileName).isFile()) {
    if (fileName.isEmpty()) {
      LastError = failText;
      return false;
    }
    return fail(failText);
  }
  // A read-only task file is written all the same; its permissions go back.
  struct TRestore {
    QByteArray Name;
    mode_t Mode = 0;
    bool Known = false;
    ~TRestore() {
      if (Known)
        ::chmod(Name.constData(), Mode);
    }
  } restore;
  restore.Name = QFile::encodeName(fileName);
  struct stat st {};
  if (::stat(restore.Name.constData(), &st) == 0) {
    restore.Mode = st.st_mode & 07777;
    restore.Known = true;
    ::chmod(restore.Name.constData(), restore.Mode | S_IWUSR);
  }

  auto key = [](const char *k) { return QString::fromLatin1(k); };
  TTaskSettings &s = Settings;
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(fileName, false);
    ini.WriteProgramInfo(key("Program"), ProductName);
    ini.WriteProgramInfo(key("Version"), ProgramVersionText());
    ini.DeleteKey(Global, key("Program"));
    ini.DeleteKey(Global, key("Version"));
    s.EncChg = false;
    s.LastCrypt = s.Encrypt > 0 ? 1 : 0;
    ini.WriteBool(Global, key("ChangedEnc"), false);
    ++s.BackupCount;
    ini.WriteInteger(Global, key("BackupCount"), s.BackupCount);
    s.LastBackupTime = QDateTimeToDays(startTime);
    s.LastBuTime = DateTimeToTaskText(s.LastBackupTime);
    ini.WriteString(Global, key("LastBackup"), s.LastBuTime);
    for (size_t i = 0; i < Dirs.size(); ++i) {
      const TExtensionList &e = Dirs[i];
      const QString sec = DirSection(static_cast<int>(i));
      // Counters go only to the section that holds this folder, so that a
      // list changed since the last save cannot add half sections.
      if (ini.ReadString(sec, key("Source"), QString()) != e.VPath)
        continue;
      ini.WriteInteger(sec, key("FileCount"), e.ICount);
      ini.WriteInteger(sec, key("ByteCountH"), static_cast<int>(e.IBytes >> 32));
      ini.WriteInteger(sec, key("ByteCountL"),
                       static_cast<qint32>(static_cast<quint32>(e.IBytes)));
      ini.WriteInteger(sec, key("SyncCount"), static_cast<int>(e.SyncCount));
    }
    ini.UpdateFile();
  } catch (const EWriteError &) {
    return fail(failText);
  } catch (const EKlError &e) {
    return fail(e.Message());
  }
  return true;
}

void TTaskModel::SaveDirCounts() {
  for (TExtensionList &e : Dirs) {
    e.SCount = e.ICount;
    e.SBytes = e.IBytes;
    e.SSyncCount = e.SyncCount;
  }
}

void TTaskModel::RestoreDirCounts() {
  for (TExtensionList &e : Dirs) {
    e.ICount = e.SCount;
    e.IBytes = e.SBytes;
    e.SyncCount = e.SSyncCount;
  }
}

void TTaskModel::ApplyDirMasks(TExtensionList &entry, bool add) {
  if (entry.DirMask.isEmpty() || entry.SPath.isEmpty())
    return;
  struct TMatcher {
    QString Mask;
    QRegularExpression Re;
    bool IsRe = false;
  };
  std::vector<TMatcher> matchers;
  for (const QString &m : entry.DirMask) {
    TMatcher t;
    if (m.startsWith(QStringLiteral("##"))) {
      t.Mask = m.mid(1);
    } else if (m.startsWith(u'#')) {
      t.IsRe = true;
      t.Re = QRegularExpression(m.mid(1), QRegularExpression::CaseInsensitiveOption);
      if (!t.Re.isValid())
        continue;
    } else {
      t.Mask = m;
    }
    matchers.push_back(t);
  }
  QDirIterator it(entry.SPath, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString name = it.fileName();
    bool hit = false;
    for (const TMatcher &t : matchers) {
      if (t.IsRe)
        hit = t.Re.match(name).hasMatch();
      else
        try {
          hit = MatchesFileMask(t.Mask, name);
        } catch (const EKlError &) {
          hit = false;
        }
      if (hit)
        break;
    }
    if (!hit)
      continue;
    if (add)
      entry.SubDirList.Add(path, true);
    else {
      const int i = entry.SubDirList.IndexOf(path);
      if (i >= 0 && entry.SubDirList.At(i).FromMask)
        entry.SubDirList.Remove(path);
    }
  }
}

QString TTaskModel::TaskLogFile(const QString &taskFile) const {
  if (Settings.TaskLogName.isEmpty())
    return ProgramContext().DefaultLogFile;
  return MakeLogFileName(Settings.TaskLogName, taskFile, Settings.Destination, true);
}

} // namespace kelbrin
