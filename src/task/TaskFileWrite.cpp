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
  const bool sourceThere = PathIsDirectory(e.SPath);
  int n = 0;
  for (int i = 0; i < e.SubDirList.Count(); ++i) {
    const TSubDirList::TItem &item = e.SubDirList.At(i);
    if (item.FromMask || (sourceThere && !PathIsDirectory(item.Path)))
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
        ini.WriteString(
            g, key("BakHistory"),
            SafeFormat(QStringLiteral("%d/%d/%d"), {b.MaxHist, b.MinHist, b.AgeInWeeks}));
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
          ini.WriteString(
              g, key(k),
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
  if (!PathIsFile(fileName)) {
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
  restore.Name = NativePath(fileName);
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
      ini.WriteInteger(sec, key("ByteCountL"), static_cast<qint32>(static_cast<quint32>(e.IBytes)));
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

} // namespace kelbrin
