// The folder and file operations of TExtFtp: listings, lookups, deletion,
// renames, time stamps and folder changes with their recovery.

#include "network/ExtFtp.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/Translation.h"

#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace kelbrin {

namespace {

constexpr QChar ReplacementChar(0xFFFD);

QDateTime LocalDateTimeToUtc(TDateTime local) {
  const qint64 ms = qint64(std::llround((local - 25569.0) * 86400000.0));
  // The wall-clock fields of the local time, read in the local zone.
  const QDateTime wall = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
  return QDateTime(wall.date(), wall.time(), Qt::LocalTime).toUTC();
}

TDateTime UtcDateTimeValue(const QDateTime &utc) {
  return UtcToDateTime(utc, false);
}

} // namespace

// ---- Listings ----------------------------------------------------------------------

bool TExtFtp::ListRaw(QList<TFtpListItem> &Items) {
  bool mlsd = FHasMlsd;
  std::unique_ptr<TNetConnection> data =
      OpenData(mlsd ? QStringLiteral("MLSD") : QStringLiteral("LIST"));
  if (!data && mlsd && FFailure == fkReply && FLastReply.Code >= 500 && FLastReply.Code != 550) {
    // A server that announces machine listings but does not give them.
    FHasMlsd = mlsd = false;
    fIdError.clear();
    data = OpenData(QStringLiteral("LIST"));
  }
  if (!data)
    return false;
  QByteArray raw;
  qint64 entries = 0;
  char buf[65536];
  for (;;) {
    const qint64 n = data->Read(buf, sizeof buf);
    if (n < 0) {
      // The control connection is out of step with a broken listing.
      FLoggedIn = false;
      FControl->Close();
      return NetFailure(*data);
    }
    if (n == 0)
      break;
    entries += std::count(buf, buf + n, '\n');
    if (raw.size() + n > FLimits.ListingBytes || entries > FLimits.ListingEntries) {
      // A listing that never ends; the control connection is out of step.
      FFailure = fkOther;
      SetIndyError(_("The server's listing is longer than %1 entries or %2 bytes.")
                       .arg(FLimits.ListingEntries)
                       .arg(FLimits.ListingBytes));
      data->Close();
      FLoggedIn = false;
      FControl->Close();
      return false;
    }
    raw.append(buf, n);
  }
  if (!FinishData(std::move(data)))
    return false;
  Items.clear();
  FRefusedNames.clear();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (QByteArray line : raw.split('\n')) {
    if (line.endsWith('\r'))
      line.chop(1);
    TFtpListItem item;
    const QString text = Decode(line);
    const TFtpLineResult r = mlsd ? ParseMlsdLine(text, item) : ParseListLine(text, now, item);
    if (r != flrItem)
      continue;
    if (!IsSafeServerName(item.Name) || !IsSafeServerName(RetrieveName(item.Name, fRepl))) {
      FRefusedNames.append(item.Name);
      if (FRefusedNames.size() <= 10)
        FLog.Write(TProtocolLog::ldError, SafeFormat(_(rsFtpUnsafeName), {item.Name}));
      continue;
    }
    Items.append(item);
  }
  if (FRefusedNames.size() > 10)
    FLog.Write(TProtocolLog::ldError,
               _("%1 further names that are not allowed").arg(FRefusedNames.size() - 10));
  return true;
}

bool TExtFtp::ReadDirectoryListing() {
  if (fValidDirectoryListing)
    return true;
  QList<TFtpListItem> items;
  const bool ok = WithRetry([&] { return ListRaw(items); }, true);
  if (ok) {
    FListing = items;
    ++FListingSerial;
    ++FListingReads;
    FModTimes.clear();
  }
  fValidDirectoryListing = ok;
  return ok;
}

bool TExtFtp::GetFileList(TFileList *AFileList) {
  if (!AFileList || !ReadDirectoryListing())
    return false;
  // The connection's own list is filled once per listing.
  if (AFileList == &FList && FListSerial == FListingSerial)
    return true;
  if (AFileList == &FList)
    FListSerial = FListingSerial;
  AFileList->Clear();
  for (const TFtpListItem &item : FListing)
    if (item.Type != fitDir)
      AFileList->Add(RetrieveName(item.Name, fRepl), MakeFtpFileInfo(item));
  return true;
}

bool TExtFtp::GetDirList(TDirectoryList *DirList) {
  if (!DirList || !ReadDirectoryListing())
    return false;
  DirList->Clear();
  for (const TFtpListItem &item : FListing)
    if (item.Type == fitDir)
      DirList->Add(RetrieveName(item.Name, fRepl), MakeFtpFileInfo(item));
  return true;
}

void TExtFtp::ForgetListedFile(const QString &Name) {
  ForgetModTime(Name);
  const QString gone = ServerForm(Name);
  const qsizetype before = FListing.size();
  FListing.removeIf([&](const TFtpListItem &item) {
    return item.Type != fitDir && ServerForm(RetrieveName(item.Name, fRepl)) == gone;
  });
  if (FListing.size() != before)
    ++FListingSerial; // FList is filled again from what is left
}

void TExtFtp::NoteListedFile(const QString &Name, qint64 Size) {
  if (!fValidDirectoryListing)
    return;
  ForgetListedFile(Name);
  TFtpListItem item;
  item.Name = ServerForm(Name);
  item.Type = fitFile;
  item.Size = Size;
  FListing.append(item);
  ++FListingSerial;
}

void TExtFtp::RenameListedFile(const QString &OldName, const QString &NewName) {
  if (!fValidDirectoryListing)
    return;
  const QString old = ServerForm(OldName);
  const auto listed = std::find_if(FListing.begin(), FListing.end(), [&](const TFtpListItem &item) {
    return item.Type != fitDir && ServerForm(RetrieveName(item.Name, fRepl)) == old;
  });
  if (listed == FListing.end()) {
    fValidDirectoryListing = false;
    return;
  }
  TFtpListItem moved = *listed;
  moved.Name = ServerForm(NewName);
  ForgetListedFile(OldName);
  ForgetListedFile(NewName);
  FListing.append(moved);
  ++FListingSerial;
}

void TExtFtp::ForgetListedTime(const QString &Name) {
  ForgetModTime(Name);
  const QString changed = ServerForm(Name);
  for (TFtpListItem &item : FListing)
    if (item.Type != fitDir && ServerForm(RetrieveName(item.Name, fRepl)) == changed) {
      item.Modified = QDateTime();
      item.ExactTime = false;
      ++FListingSerial;
    }
}

bool TExtFtp::FtpFileExists(const QString &FName) {
  return GetFileList() && FList.IndexOf(ServerForm(FName)) >= 0;
}

bool TExtFtp::FtpDirExists(const QString &DName) {
  TDirectoryList dirs;
  return GetDirList(&dirs) && dirs.IndexOf(ServerForm(DName)) >= 0;
}

// ---- Files -------------------------------------------------------------------------

bool TExtFtp::DeleteFile(const QString &FName, bool InitListing) {
  ForgetModTime(FName);
  if (InitListing)
    fValidDirectoryListing = false;
  if (!SafeName(FName))
    return false;
  return WithRetry(
      [&] {
        return SendCmd(QStringLiteral("DELE ") + Quoted(FName), {250, 200});
      },
      false);
}

int TExtFtp::DeleteExistingFile(const QString &FName) {
  if (!FtpFileExists(FName))
    return 0;
  return DeleteFile(FName, true) ? 1 : -1;
}

int TExtFtp::DeleteSubDirFile(const QString &ADir, const QString &FName) {
  if (!FtpChangeDir(ADir))
    return 0;
  fCurrentDir = MakeFtpPath(ExcludeTrailingSlash(fCurrentDir), ADir);
  TFileList files;
  int result = 0;
  if (GetFileList(&files))
    result = files.IndexOf(ServerForm(FName)) >= 0 ? (DeleteFile(FName, true) ? 1 : 0) : 2;
  if (!ChangeOneDirUp())
    return 0;
  return result;
}

int TExtFtp::DeleteMatchingFiles(const QString &AMask) {
  const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                                  AMask, QRegularExpression::UnanchoredWildcardConversion),
                              QRegularExpression::CaseInsensitiveOption);
  const QRegularExpression anchored(QRegularExpression::anchoredPattern(re.pattern()),
                                    QRegularExpression::CaseInsensitiveOption);
  QStringList matching;
  for (int i = 0; i < FList.Count(); ++i)
    if (anchored.match(FList.Strings(i)).hasMatch())
      matching.append(FList.Strings(i));
  int deleted = 0;
  for (const QString &name : matching)
    if (DeleteFile(name, true))
      ++deleted;
  return deleted;
}

bool TExtFtp::RenameFile(const QString &OldName, const QString &NewName, bool InitListing) {
  ForgetModTime(OldName);
  ForgetModTime(NewName);
  if (InitListing)
    fValidDirectoryListing = false;
  if (!SafeName(OldName) || !SafeName(NewName))
    return false;
  for (int attempt = 0;; ++attempt) {
    FFailure = fkNone;
    if (attempt > 0 && FtpFileExists(NewName))
      return true; // the rename before the break went through
    // One write for both commands; a refused RNFR makes the server refuse
    // the RNTO after it as well, and the error is RNFR's.
    if (CommandPair(QStringLiteral("RNFR ") + Quoted(OldName), {350},
                    QStringLiteral("RNTO ") + Quoted(NewName), {250, 200}))
      return true;
    if (!IsRetryable(false) || attempt >= MaxReconnects || !Recover())
      return false;
  }
}

qint64 TExtFtp::GetSize(const TFileList &AFileList, const QString &FName) const {
  const int i = AFileList.IndexOf(ServerForm(FName));
  return i < 0 ? 0 : AFileList.Objects(i).FSize;
}

bool TExtFtp::CheckSize(const QString &FName, qint64 ASize) const {
  return GetSize(FName) != ASize;
}

qint64 TExtFtp::ServerFileSize(const QString &FName) {
  if (!SafeName(FName) || !Command(QStringLiteral("SIZE ") + Quoted(FName)) ||
      FLastReply.Code != 213)
    return -1;
  bool ok = false;
  const qint64 size = FLastReply.FirstLine().trimmed().toLongLong(&ok);
  return ok && size >= 0 ? size : -1;
}

TDateTime TExtFtp::GetModTime(const QString &AFileName, bool AsGMT) {
  if (!Command(QStringLiteral("MDTM ") + AFileName) || FLastReply.Code != 213)
    return 0;
  return ModTimeValue(ParseFtpTime(FLastReply.FirstLine()), AsGMT);
}

void TExtFtp::ReadListedModTimes() {
  FModTimesReads = FListingReads;
  FModTimes.clear();
  // The files whose time GetTimeStamp would ask: all of a listing without
  // exact times, else those listed without one.
  const bool all = FFeatures.isEmpty() || !FHasMlsd;
  QStringList names;
  for (const TFtpListItem &item : FListing)
    if (item.Type != fitDir && (all || !item.ExactTime || !item.Modified.isValid()))
      if (const QString name = RetrieveName(item.Name, fRepl); IsSafeCommandText(name))
        names.append(name);
  // Blocks of commands: one block (a few KiB) always fits the socket's send
  // buffer, so the write never waits for the server to read while the server
  // waits for its replies to be read.
  constexpr qsizetype block = 100;
  for (qsizetype first = 0; first < names.size(); first += block) {
    const qsizetype count = std::min(block, names.size() - first);
    QList<QByteArray> lines;
    for (qsizetype i = 0; i < count; ++i)
      lines.append(Encode(QStringLiteral("MDTM ") + Quoted(names[first + i])));
    if (!FControl->IsOpen() || !FControl->WriteLines(lines)) {
      // Nothing more is asked ahead; each file is asked alone, with its
      // recovery.
      if (FControl->LastError() != neProtocol) {
        FLoggedIn = false;
        FControl->Close();
      }
      return;
    }
    for (qsizetype i = 0; i < count; ++i) {
      if (!ReadReply())
        return;
      FModTimes.insert(ServerForm(names[first + i]),
                       FLastReply.Code == 213 ? ParseFtpTime(FLastReply.FirstLine()) : QDateTime());
    }
  }
}

TDateTime TExtFtp::GetListedModTime(const QString &FName, bool AsGMT) {
  if (fValidDirectoryListing && FModTimesReads != FListingReads)
    ReadListedModTimes();
  if (fValidDirectoryListing && FModTimesReads == FListingReads)
    if (const auto found = FModTimes.constFind(ServerForm(FName)); found != FModTimes.cend())
      return ModTimeValue(*found, AsGMT);
  return GetModTime(Quoted(FName), AsGMT);
}

TDateTime TExtFtp::ModTimeValue(const QDateTime &t, bool AsGMT) const {
  if (!t.isValid())
    return 0;
  if (AsGMT)
    return UtcDateTimeValue(t);
  const QString greeting = FGreeting.FirstLine();
  const bool utc = FHasMfmt || FHasMdtmSet || greeting.startsWith(u"Serv-U ") ||
                   greeting.startsWith(u"BPFTP Server ");
  return utc ? UtcToDateTime(t, true) : UtcDateTimeValue(t);
}

TDateTime TExtFtp::GetTimeStamp(const TFileList &AFileList, const QString &FName, bool AsGMT) {
  const int i = AFileList.IndexOf(ServerForm(FName));
  if (i < 0)
    return 0;
  const TFtpFileInfo &info = AFileList.Objects(i);
  const TDateTime t = AsGMT ? info.FModifiedDateGMT : info.FModifiedDate;
  if (FFeatures.isEmpty() || !FHasMlsd || t < 1.0)
    return &AFileList == &FList ? GetListedModTime(FName, AsGMT) : GetModTime(Quoted(FName), AsGMT);
  return t;
}

int TExtFtp::CheckTimeStamp(const QString &FName, TDateTime ATime, int Delta, TDateTime &fdt,
                            bool AsGMT) {
  fdt = GetTimeStamp(FName, AsGMT);
  return CompareServerTime(fdt, ATime, Delta);
}

int TExtFtp::CheckTimeStamp(const QString &FName, TDateTime ATime, int Delta, bool AsGMT) {
  TDateTime fdt = 0;
  return CheckTimeStamp(FName, ATime, Delta, fdt, AsGMT);
}

qint64 TExtFtp::GetLocalFileTime(const TFileList &AFileList, const QString &FName) const {
  const int i = AFileList.IndexOf(ServerForm(FName));
  if (i < 0 || AFileList.Objects(i).FModifiedDate < 1.0)
    return 0;
  return DateTimeToFileTimeRaw(AFileList.Objects(i).FModifiedDate);
}

bool TExtFtp::SetFileTime(const QString &FName, qint64 UtcFileTime) {
  ForgetModTime(FName);
  if (!SafeName(FName))
    return false;
  constexpr qint64 unixEpochTicks = 116444736000000000LL; // 1970 as FILETIME
  const QDateTime utc =
      QDateTime::fromMSecsSinceEpoch((UtcFileTime - unixEpochTicks) / 10000, Qt::UTC)
          .addSecs(qint64(fTimeOffset) * 60);
  if (!utc.isValid())
    return false;
  const QString stamp = FormatFtpTime(utc);
  if (FHasMfmt)
    return SendCmd(QStringLiteral("MFMT ") + stamp + u' ' + Quoted(FName), {213, 200, 250});
  // Servers without MFMT that set times take "MDTM <time> <file>".
  return SendCmd(QStringLiteral("MDTM ") + stamp + u' ' + Quoted(FName), {213, 200, 250});
}

bool TExtFtp::SetTimeStamp(const QString &FName, TDateTime ATime, bool UseGMT) {
  const QDateTime utc = UseGMT ? QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC)
                                     .addMSecs(std::llround(ATime * 86400000.0))
                               : LocalDateTimeToUtc(ATime);
  if (!utc.isValid())
    return false;
  constexpr qint64 unixEpochTicks = 116444736000000000LL;
  return SetFileTime(FName, utc.toMSecsSinceEpoch() * 10000 + unixEpochTicks);
}

// ---- Folders -----------------------------------------------------------------------

bool TExtFtp::ReadCurrentDir(QString &Dir) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (Command(QStringLiteral("PWD")) && FLastReply.Code == 257) {
      const QString path = ExtractQuotedPath(FLastReply.FirstLine());
      if (!path.isEmpty()) {
        Dir = RetrieveName(path, fRepl);
        return true;
      }
      FFailure = fkOther;
      SetIndyError(FLastReply.Summary());
      return false;
    }
    if (FFailure == fkNone)
      ReplyFailure();
    if (FFailure != fkClosed)
      return false;
  }
  return false;
}

QString TExtFtp::GetCurrentDir() {
  QString dir;
  if (ReadCurrentDir(dir))
    return dir;
  LogReconnect(fIdError);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (!ReConnect(fCurrentDir, false, true) || !ReadCurrentDir(dir))
    return QString();
  return dir;
}

bool TExtFtp::FtpChangeDir(const QString &DName) {
  fValidDirectoryListing = false;
  QString s = ServerForm(DName);
  if (!fDir.isEmpty() && FtpPathStartsWith(s, fDir))
    s = fDir + s.mid(fDir.size());
  return SendCmd(QStringLiteral("CWD ") + MakeQuotedPath(s, fQuotes), {250, 200});
}

bool TExtFtp::ChangeOneDirUp() {
  fValidDirectoryListing = false;
  const bool ok = SendCmd(QStringLiteral("CDUP"), {250, 200});
  FChangeDirResponse = FLastReply.Summary();
  if (!ok)
    return false;
  // Most servers name the new folder in the reply; the others are asked.
  const QString named = ExtractQuotedPath(FLastReply.FirstLine());
  fCurrentDir = named.startsWith(u'/') ? RetrieveName(named, fRepl) : GetCurrentDir();
  return !fCurrentDir.isEmpty();
}

bool TExtFtp::ChangeToDir(const QString &DName) {
  if (DName.isEmpty())
    return true;
  bool ok = FtpChangeDir(DName);
  if (!ok && (FFailure == fkClosed || FFailure == fkTimeout)) {
    LogReconnect(fIdError);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const QString before = fCurrentDir;
    if (DoConnect(1, false)) {
      // Back to the folder the change was relative to; a relative change
      // from the login folder would land elsewhere.
      const bool back = DName.startsWith(u'/') || before.isEmpty() || FtpChangeDir(before);
      ok = back && FtpChangeDir(DName);
      if (!back)
        fCurrentDir = fDir;
    }
  }
  FChangeDirResponse = FLastReply.Summary();
  if (!ok)
    return false;
  QString path;
  const QString line = FLastReply.FirstLine();
  if (line.contains(u'"'))
    path = ExtractQuotedPath(line).trimmed();
  else if (line.contains(u'/'))
    path = line.mid(line.indexOf(u'/')).trimmed();
  if (!path.isEmpty() && IsSafeCommandText(path)) {
    fCurrentDir = RetrieveName(path, fRepl);
    return true;
  }
  if (DName.startsWith(u'/')) {
    fCurrentDir = DName;
    return true;
  }
  QString dir;
  if (!ReadCurrentDir(dir))
    return false;
  fCurrentDir = dir;
  return true;
}

int TExtFtp::ChangeToNewDir(const QString &DName) {
  if (DName.isEmpty())
    return 0;
  if (ChangeToDir(DName))
    return 0;
  if (!SafeName(DName))
    return -1;
  (void)Command(QStringLiteral("MKD ") + Quoted(DName));
  fIdError.clear();
  FChangeDirResponse = FLastReply.Summary();
  QString path = DName;
  const int code = FLastReply.Code;
  if (code == 257 || code == 250 || code == 200) {
    const QString line = FLastReply.FirstLine();
    const QString quoted = ExtractQuotedPath(line.left(line.lastIndexOf(u'"') + 1));
    // The server's name for the new folder is taken only when it is the
    // folder asked for (up to case), one safe level below the current one.
    const QString rest = GetRelativeFtpPath(fCurrentDir, quoted);
    const QString level = rest.mid(1);
    if (!quoted.isEmpty() && !quoted.contains(ReplacementChar) && fRepl.isEmpty() &&
        rest.startsWith(u'/') && IsSafeServerName(level) &&
        level.compare(ServerForm(DName), Qt::CaseInsensitive) == 0)
      path = quoted;
  } else {
    SetIndyError(FLastReply.Summary());
  }
  return ChangeToDir(path) ? 1 : -1;
}

bool TExtFtp::ForceDir(const QString &DName) {
  bool result = true;
  DCount = 0;
  if (!DName.isEmpty()) {
    if (FtpChangeDir(DName)) {
      DCount = int(DName.mid(1).count(u'/')) + 1;
    } else {
      QString s = DName;
      bool absolute = false;
      auto takeItem = [&s]() {
        const qsizetype slash = s.indexOf(u'/');
        const QString item = slash < 0 ? s : s.left(slash);
        s = slash < 0 ? QString() : s.mid(slash + 1);
        return item;
      };
      if (fDir.size() > 1 && FtpPathStartsWith(s, fDir)) {
        absolute = true;
        if (!SendCmd(QStringLiteral("CWD ") + MakeQuotedPath(fDir, fQuotes), {250, 200}))
          result = false;
        fCurrentDir = fDir;
        s = s.mid(fDir.size());
        if (s.startsWith(u'/'))
          s = s.mid(1);
      } else {
        QString first = takeItem();
        if (first.isEmpty()) {
          absolute = true;
          first = u'/' + takeItem();
        }
        if (ChangeToNewDir(first) < 0)
          result = false;
        else
          ++DCount;
      }
      while (result && !s.isEmpty()) {
        if (ChangeToNewDir(takeItem()) < 0)
          result = false;
        else
          ++DCount;
      }
      if (absolute)
        DCount = 0;
    }
  }
  fCurrentDir = GetCurrentDir();
  return result && !fCurrentDir.isEmpty();
}

bool TExtFtp::ForceDirUp() {
  fValidDirectoryListing = false;
  for (int i = 0; i < DCount; ++i)
    if (!SendCmd(QStringLiteral("CDUP"), {250, 200}))
      return false;
  DCount = 0;
  fCurrentDir = GetCurrentDir();
  return true;
}

bool TExtFtp::SetRemoteDir(const QString &Dir) {
  const bool ok = ForceDir(Dir);
  fValidDirectoryListing = false;
  return ok;
}

bool TExtFtp::MakeDir(const QString &DName) {
  fValidDirectoryListing = false;
  return SafeName(DName) && SendCmd(QStringLiteral("MKD ") + Quoted(DName), {257, 250, 200});
}

bool TExtFtp::DeleteDir(const QString &DName) {
  fValidDirectoryListing = false;
  return SafeName(DName) && SendCmd(QStringLiteral("RMD ") + Quoted(DName), {250, 200});
}

bool TExtFtp::EnterSubFolder(const QString &DName, QString &Start) {
  fValidDirectoryListing = false;
  Start = fCurrentDir;
  if (DName.isEmpty())
    return true;
  if (!FtpChangeDir(DName))
    return false;
  fCurrentDir = MakeFtpPath(ExcludeTrailingSlash(Start), DName);
  return true;
}

bool TExtFtp::LeaveSubFolder(const QString &Start) {
  fValidDirectoryListing = false;
  const bool ok = SendCmd(QStringLiteral("CDUP"), {250, 200});
  fCurrentDir = Start;
  return ok;
}

bool TExtFtp::DeleteEmptyDirs(const QString &DName, bool DelRoot, int &ADCount,
                              const std::function<bool()> &WasCanceled) {
  QString start;
  if (!EnterSubFolder(DName, start))
    return false;
  bool result = ReadDirectoryListing();
  QStringList subs;
  for (const TFtpListItem &item : FListing)
    if (item.Type == fitDir)
      subs.append(RetrieveName(item.Name, fRepl));
  for (const QString &sub : subs)
    if (result && !DeleteEmptyDirs(sub, true, ADCount, WasCanceled))
      result = false;
  if (WasCanceled && result)
    result = !WasCanceled();
  if (!DName.isEmpty()) {
    int entries = -1;
    if (result) {
      fValidDirectoryListing = false;
      entries = ReadDirectoryListing() ? int(FListing.size()) : -1;
    }
    if (!LeaveSubFolder(start))
      result = false;
    if (result && entries == 0 && DelRoot) {
      result = DeleteDir(DName);
      if (result)
        ++ADCount;
    }
  }
  (void)GetFileList();
  return result;
}

bool TExtFtp::DeleteTree(const QString &DName, bool DelRoot, int &FCount) {
  QString start;
  if (!EnterSubFolder(DName, start))
    return false;
  if (!ReadDirectoryListing())
    return false;
  const QList<TFtpListItem> items = FListing;
  for (const TFtpListItem &item : items) {
    if (item.Type == fitDir)
      continue;
    if (SendCmd(QStringLiteral("DELE ") + MakeQuotedPath(item.Name, fQuotes), {250, 200}))
      ++FCount;
    fIdError.clear();
  }
  bool result = true;
  for (const TFtpListItem &item : items)
    if (item.Type == fitDir && result)
      result = DeleteTree(RetrieveName(item.Name, fRepl), true, FCount);
  fValidDirectoryListing = false;
  if (!DName.isEmpty()) {
    if (!LeaveSubFolder(start))
      return false;
    if (result && DelRoot)
      result = DeleteDir(DName);
  }
  return result;
}

int TExtFtp::DirFiles(const QString &DName) {
  QString start;
  if (!EnterSubFolder(DName, start))
    return 0;
  int count = 0;
  if (ReadDirectoryListing()) {
    QStringList subs;
    for (const TFtpListItem &item : FListing) {
      if (item.Type == fitDir)
        subs.append(RetrieveName(item.Name, fRepl));
      else
        ++count;
    }
    for (const QString &sub : subs)
      count += DirFiles(sub);
  }
  if (!DName.isEmpty())
    (void)LeaveSubFolder(start);
  return count;
}

} // namespace kelbrin
