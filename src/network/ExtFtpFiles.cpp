// TFtpFiles: the folders and files of an FTP connection: listings, lookups,
// deletion, renames, time stamps, folder changes with their recovery and the
// transfers.

#include "network/ExtFtpFiles.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/FileUtils.h"
#include "foundation/Translation.h"
#include "platform/FileMeta.h"

#include <QBuffer>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace kelbrin {

namespace {

// U+FFFD is what text decoding puts in place of bytes it cannot read. ChangeToNewDir refuses a
// server path that contains it, because such a path could not be sent back as the same bytes.
constexpr QChar ReplacementChar(0xFFFD);

// A TDateTime counts days from 30 December 1899, and 25569 is 1 January 1970. So 25569.5 becomes
// 43200000 ms, the fields 12:00 on that day, which are then read in the local zone. Rounding keeps
// a fraction such as 0.9999 ms from losing a whole millisecond.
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

bool TFtpFiles::ListRaw(QList<TFtpListItem> &Items) {
  // The flag picks both the command and, further down, the line parser, so the fallback to LIST
  // has to change it together with FHasMlsd.
  bool mlsd = FFtp.FHasMlsd;
  std::unique_ptr<TNetConnection> data =
      FFtp.OpenData(mlsd ? QStringLiteral("MLSD") : QStringLiteral("LIST"));
  // A 5xx reply other than 550 is taken as a refusal of the command itself. 550 concerns the
  // folder, so LIST would fare no better. Since FHasMlsd is cleared, later listings start with
  // LIST, and GetTimeStamp asks for each time instead of using the listed one.
  if (!data && mlsd && FFtp.FFailure == TExtFtp::fkReply && FFtp.FLastReply.Code >= 500 &&
      FFtp.FLastReply.Code != 550) {
    // A server that announces machine listings but does not give them.
    FFtp.FHasMlsd = mlsd = false;
    FFtp.fIdError.clear();
    data = FFtp.OpenData(QStringLiteral("LIST"));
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
      FFtp.FLoggedIn = false;
      FFtp.FControl->Close();
      return FFtp.NetFailure(*data);
    }
    if (n == 0)
      break;
    // Line breaks are counted per chunk, and both limits are tested before the chunk is appended,
    // so raw does not grow past ListingBytes. The entry count includes lines that later yield no
    // item.
    entries += std::count(buf, buf + n, '\n');
    if (raw.size() + n > FFtp.FLimits.ListingBytes || entries > FFtp.FLimits.ListingEntries) {
      // A listing that never ends; the control connection is out of step.
      FFtp.FFailure = TExtFtp::fkOther;
      FFtp.SetIndyError(_("The server's listing is longer than %1 entries or %2 bytes.")
                            .arg(FFtp.FLimits.ListingEntries)
                            .arg(FFtp.FLimits.ListingBytes));
      data->Close();
      FFtp.FLoggedIn = false;
      FFtp.FControl->Close();
      return false;
    }
    raw.append(buf, n);
  }
  // The listing counts as complete only once the transfer has been finished properly. Items and
  // FRefusedNames are emptied after this point, so a failed attempt leaves both as they were, and
  // a repeated one does not add to the first.
  if (!FFtp.FinishData(std::move(data)))
    return false;
  Items.clear();
  FRefusedNames.clear();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (QByteArray line : raw.split('\n')) {
    if (line.endsWith('\r'))
      line.chop(1);
    TFtpListItem item;
    const QString text = FFtp.Decode(line);
    const TFtpLineResult r = mlsd ? ParseMlsdLine(text, item) : ParseListLine(text, now, item);
    if (r != flrItem)
      continue;
    // The name is tested as the server sent it and again after the replacement, because the second
    // form is the one that the file and folder lists hand out.
    if (!IsSafeServerName(item.Name) || !IsSafeServerName(RetrieveName(item.Name, FFtp.fRepl))) {
      FRefusedNames.append(item.Name);
      // Every refused name is kept, but only the first ten are logged one by one. With 13 refused
      // names the log gets ten lines and then one that speaks of 3 further names.
      if (FRefusedNames.size() <= 10)
        FFtp.FLog.Write(TProtocolLog::ldError, SafeFormat(_(rsFtpUnsafeName), {item.Name}));
      continue;
    }
    Items.append(item);
  }
  if (FRefusedNames.size() > 10)
    FFtp.FLog.Write(TProtocolLog::ldError,
                    _("%1 further names that are not allowed").arg(FRefusedNames.size() - 10));
  return true;
}

// The key is the server form, as in ReadListedModTimes. Once the entry is gone, GetListedModTime
// asks the server for this one file.
void TFtpFiles::ForgetModTime(const QString &LocalName) {
  FModTimes.remove(FFtp.ServerForm(LocalName));
}

// All lookups share this cached listing until fValidDirectoryListing is cleared. A failed reading
// keeps the old items but leaves them marked invalid. FListingSerial also moves with local edits
// of FListing and tells when FList is out of date, whereas FListingReads moves only with a real
// reading and tells when the times in FModTimes are.
bool TFtpFiles::ReadDirectoryListing() {
  if (fValidDirectoryListing)
    return true;
  QList<TFtpListItem> items;
  const bool ok = FFtp.WithRetry([&] { return ListRaw(items); }, true);
  if (ok) {
    FListing = items;
    ++FListingSerial;
    ++FListingReads;
    FModTimes.clear();
  }
  fValidDirectoryListing = ok;
  return ok;
}

// FList is filled again only when FListingSerial has moved since the last time; a list of the
// caller's own is filled on each call. Folders are left out here and go to GetDirList.
bool TFtpFiles::GetFileList(TFileList *AFileList) {
  if (!AFileList || !ReadDirectoryListing())
    return false;
  // The connection's own list is filled once per listing.
  if (AFileList == &FList && FListSerial == FListingSerial)
    return true;
  if (AFileList == &FList)
    FListSerial = FListingSerial;
  AFileList->Clear();
  const bool wallClock = !ServerTimesInUtc();
  for (const TFtpListItem &item : FListing)
    if (item.Type != fitDir)
      AFileList->Add(RetrieveName(item.Name, FFtp.fRepl), MakeFtpFileInfo(item, wallClock));
  return true;
}

bool TFtpFiles::GetDirList(TDirectoryList *DirList) {
  if (!DirList || !ReadDirectoryListing())
    return false;
  DirList->Clear();
  const bool wallClock = !ServerTimesInUtc();
  for (const TFtpListItem &item : FListing)
    if (item.Type == fitDir)
      DirList->Add(RetrieveName(item.Name, FFtp.fRepl), MakeFtpFileInfo(item, wallClock));
  return true;
}

// Both names are compared in server form, so it does not matter which form the caller holds. A
// folder with the same name stays listed.
void TFtpFiles::ForgetListedFile(const QString &Name) {
  ForgetModTime(Name);
  const QString gone = FFtp.ServerForm(Name);
  const qsizetype before = FListing.size();
  FListing.removeIf([&](const TFtpListItem &item) {
    return item.Type != fitDir && FFtp.ServerForm(RetrieveName(item.Name, FFtp.fRepl)) == gone;
  });
  if (FListing.size() != before)
    ++FListingSerial; // FList is filled again from what is left
}

// Adds a file to the cached listing without asking the server. An older entry of that name goes
// first, so the name is not listed twice. The new item carries no time. With an invalid listing
// there is nothing to keep in step, as the next reading replaces it.
void TFtpFiles::NoteListedFile(const QString &Name, qint64 Size) {
  if (!fValidDirectoryListing)
    return;
  ForgetListedFile(Name);
  TFtpListItem item;
  item.Name = FFtp.ServerForm(Name);
  item.Type = fitFile;
  item.Size = Size;
  FListing.append(item);
  ++FListingSerial;
}

// Keeps size and time of the file and replaces whatever file was listed under the new name. If the
// old name is not listed, the cache cannot be corrected, so it is marked invalid and read again
// when next needed.
void TFtpFiles::RenameListedFile(const QString &OldName, const QString &NewName) {
  if (!fValidDirectoryListing)
    return;
  const QString old = FFtp.ServerForm(OldName);
  const auto listed = std::find_if(FListing.begin(), FListing.end(), [&](const TFtpListItem &item) {
    return item.Type != fitDir && FFtp.ServerForm(RetrieveName(item.Name, FFtp.fRepl)) == old;
  });
  if (listed == FListing.end()) {
    fValidDirectoryListing = false;
    return;
  }
  // The item is copied first because ForgetListedFile removes elements from FListing, after which
  // the iterator is no longer valid.
  TFtpListItem moved = *listed;
  moved.Name = FFtp.ServerForm(NewName);
  ForgetListedFile(OldName);
  ForgetListedFile(NewName);
  FListing.append(moved);
  ++FListingSerial;
}

// The file stays listed but loses its time. The serial moves so that FList is filled again and
// does not go on showing the old time.
void TFtpFiles::ForgetListedTime(const QString &Name) {
  ForgetModTime(Name);
  const QString changed = FFtp.ServerForm(Name);
  for (TFtpListItem &item : FListing)
    if (item.Type != fitDir && FFtp.ServerForm(RetrieveName(item.Name, FFtp.fRepl)) == changed) {
      item.Modified = QDateTime();
      item.ExactTime = false;
      ++FListingSerial;
    }
}

// False can also mean that the listing could not be read, not just that the file is absent.
bool TFtpFiles::FtpFileExists(const QString &FName) {
  return GetFileList() && FList.IndexOf(FFtp.ServerForm(FName)) >= 0;
}

bool TFtpFiles::FtpDirExists(const QString &DName) {
  TDirectoryList dirs;
  return GetDirList(&dirs) && dirs.IndexOf(FFtp.ServerForm(DName)) >= 0;
}

// ---- Files -------------------------------------------------------------------------

bool TFtpFiles::DeleteFile(const QString &FName, bool InitListing) {
  // The cached time, and on request the listing, are dropped before the command goes out, so a
  // deletion whose reply gets lost leaves no stale data behind. A caller that passes InitListing
  // as false keeps the cached listing and has to correct it, for example with ForgetListedFile.
  ForgetModTime(FName);
  if (InitListing)
    fValidDirectoryListing = false;
  if (!FFtp.SafeName(FName))
    return false;
  return FFtp.WithRetry(
      [&] {
        return FFtp.SendCmd(QStringLiteral("DELE ") + FFtp.Quoted(FName), {250, 200});
      },
      false);
}

// Gives 1 for a deleted file, -1 for a failed deletion and 0 when the file is not listed or the
// listing could not be read.
int TFtpFiles::DeleteExistingFile(const QString &FName) {
  if (!FtpFileExists(FName))
    return 0;
  return DeleteFile(FName, true) ? 1 : -1;
}

// Gives 1 when the file was deleted, 2 when the folder was listed and does not hold it, and 0 for
// a failure. Failing to climb back also gives 0, even after a deletion, because the session is
// then not in the folder it started from.
int TFtpFiles::DeleteSubDirFile(const QString &ADir, const QString &FName) {
  if (!FFtp.FtpChangeDir(ADir))
    return 0;
  FFtp.fCurrentDir = MakeFtpPath(ExcludeTrailingSlash(FFtp.fCurrentDir), ADir);
  TFileList files;
  int result = 0;
  if (GetFileList(&files))
    result = files.IndexOf(FFtp.ServerForm(FName)) >= 0 ? (DeleteFile(FName, true) ? 1 : 0) : 2;
  if (!ChangeOneDirUp())
    return 0;
  return result;
}

// Works on FList as it was last filled and reads no listing itself. The mask has to match the
// whole name, without regard to case: "*.tmp" takes "A.TMP" but not "a.tmp.bak". A file that
// cannot be deleted is left out of the count and does not stop the others.
int TFtpFiles::DeleteMatchingFiles(const QString &AMask) {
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

bool TFtpFiles::RenameFile(const QString &OldName, const QString &NewName, bool InitListing) {
  ForgetModTime(OldName);
  ForgetModTime(NewName);
  if (InitListing)
    fValidDirectoryListing = false;
  if (!FFtp.SafeName(OldName) || !FFtp.SafeName(NewName))
    return false;
  // The loop is written out here because repeating a rename blindly would fail if the first one
  // had succeeded and only its reply was lost. Each repetition therefore looks for the new name
  // first. After the first try at most MaxReconnects recoveries follow.
  for (int attempt = 0;; ++attempt) {
    FFtp.FFailure = TExtFtp::fkNone;
    if (attempt > 0 && FtpFileExists(NewName))
      return true; // the rename before the break went through
    // One write for both commands; a refused RNFR makes the server refuse
    // the RNTO after it as well, and the error is RNFR's.
    if (FFtp.CommandPair(QStringLiteral("RNFR ") + FFtp.Quoted(OldName), {350},
                         QStringLiteral("RNTO ") + FFtp.Quoted(NewName), {250, 200}))
      return true;
    if (!FFtp.IsRetryable(false) || attempt >= TExtFtp::MaxReconnects || !FFtp.Recover())
      return false;
  }
}

// A file that is not listed gives 0, the same as an empty file.
qint64 TFtpFiles::GetSize(const TFileList &AFileList, const QString &FName) const {
  const int i = AFileList.IndexOf(FFtp.ServerForm(FName));
  return i < 0 ? 0 : AFileList.Objects(i).FSize;
}

// True means that the sizes differ, not that they agree.
bool TFtpFiles::CheckSize(const QString &FName, qint64 ASize) const {
  return GetSize(FName) != ASize;
}

// An unsafe name, a refused command and a reply that is no number all give -1, which keeps 0 free
// for a file that is really empty.
qint64 TFtpFiles::ServerFileSize(const QString &FName) {
  if (!FFtp.SafeName(FName) || !FFtp.Command(QStringLiteral("SIZE ") + FFtp.Quoted(FName)) ||
      FFtp.FLastReply.Code != 213)
    return -1;
  bool ok = false;
  const qint64 size = FFtp.FLastReply.FirstLine().trimmed().toLongLong(&ok);
  return ok && size >= 0 ? size : -1;
}

// AFileName goes into the command unchanged, so callers pass it already quoted. A result of 0
// stands for no time.
TDateTime TFtpFiles::GetModTime(const QString &AFileName, bool AsGMT) {
  if (!FFtp.Command(QStringLiteral("MDTM ") + AFileName) || FFtp.FLastReply.Code != 213)
    return 0;
  return ModTimeValue(ParseFtpTime(FFtp.FLastReply.FirstLine()), AsGMT);
}

// Asks for many times in one go instead of waiting for each reply. The listing is marked as done
// before the first command, so a break halfway does not start the whole round again; files without
// an entry are then asked one by one by GetListedModTime.
void TFtpFiles::ReadListedModTimes() {
  FModTimesReads = FListingReads;
  FModTimes.clear();
  // The files whose time GetTimeStamp would ask: all of a listing without
  // exact times, else those listed without one.
  const bool all = FFtp.FFeatures.isEmpty() || !FFtp.FHasMlsd;
  QStringList names;
  for (const TFtpListItem &item : FListing)
    if (item.Type != fitDir && (all || !item.ExactTime || !item.Modified.isValid()))
      if (const QString name = RetrieveName(item.Name, FFtp.fRepl); IsSafeCommandText(name))
        names.append(name);
  // Blocks of commands: one block (a few KiB) always fits the socket's send
  // buffer, so the write never waits for the server to read while the server
  // waits for its replies to be read.
  constexpr qsizetype block = 100;
  // With 250 names the blocks hold 100, 100 and 50 commands, and the replies to one block are read
  // before the next is written.
  for (qsizetype first = 0; first < names.size(); first += block) {
    const qsizetype count = std::min(block, names.size() - first);
    QList<QByteArray> lines;
    for (qsizetype i = 0; i < count; ++i)
      lines.append(FFtp.Encode(QStringLiteral("MDTM ") + FFtp.Quoted(names[first + i])));
    if (!FFtp.FControl->IsOpen() || !FFtp.FControl->WriteLines(lines)) {
      // Nothing more is asked ahead; each file is asked alone, with its
      // recovery.
      if (FFtp.FControl->LastError() != neProtocol) {
        FFtp.FLoggedIn = false;
        FFtp.FControl->Close();
      }
      return;
    }
    // Replies come in the order of the commands, so reply i belongs to names[first + i]. All of
    // them have to be read, or the next command would take a left-over reply for its own. A
    // refusal is stored as an invalid time, which later gives 0 without asking again.
    for (qsizetype i = 0; i < count; ++i) {
      if (!FFtp.ReadReply())
        return;
      FModTimes.insert(FFtp.ServerForm(names[first + i]),
                       FFtp.FLastReply.Code == 213 ? ParseFtpTime(FFtp.FLastReply.FirstLine())
                                                   : QDateTime());
    }
  }
}

// The first request after a listing was read fetches the times of the other files as well. Files
// that have no entry, such as those dropped by ForgetModTime, are asked alone.
TDateTime TFtpFiles::GetListedModTime(const QString &FName, bool AsGMT) {
  if (fValidDirectoryListing && FModTimesReads != FListingReads)
    ReadListedModTimes();
  if (fValidDirectoryListing && FModTimesReads == FListingReads)
    if (const auto found = FModTimes.constFind(FFtp.ServerForm(FName)); found != FModTimes.cend())
      return ModTimeValue(*found, AsGMT);
  return GetModTime(FFtp.Quoted(FName), AsGMT);
}

// Decides whether server times are UTC or the server's wall clock. The file lists, ModTimeValue
// and SetFileTime all rely on this one answer; if they differed, a time that was set would read
// back shifted by the zone.
bool TFtpFiles::ServerTimesInUtc() const {
  const QString greeting = FFtp.FGreeting.FirstLine();
  return FFtp.FHasMfmt || FFtp.FHasMdtmSet ||
         std::any_of(FFtp.FFeatures.cbegin(), FFtp.FFeatures.cend(),
                     [](const QString &f) { return f.startsWith(u"MLST", Qt::CaseInsensitive); }) ||
         greeting.startsWith(u"Serv-U ") || greeting.startsWith(u"BPFTP Server ");
}

// With a local zone of UTC+2, a server time of 12:00 gives 12:00 GMT or 14:00 local if the server
// speaks UTC. If it speaks wall clock, the same 12:00 gives 10:00 GMT or 12:00 local.
TDateTime TFtpFiles::ModTimeValue(const QDateTime &t, bool AsGMT) const {
  if (!t.isValid())
    return 0;
  if (ServerTimesInUtc())
    return UtcToDateTime(t, !AsGMT);
  // The server's wall clock, which is the local time here.
  return AsGMT ? LocalFieldsToUtc(t) : UtcDateTimeValue(t);
}

TDateTime TFtpFiles::GetTimeStamp(const TFileList &AFileList, const QString &FName, bool AsGMT) {
  const int i = AFileList.IndexOf(FFtp.ServerForm(FName));
  if (i < 0)
    return 0;
  const TFtpFileInfo &info = AFileList.Objects(i);
  const TDateTime t = AsGMT ? info.FModifiedDateGMT : info.FModifiedDate;
  // The listed time is used only if the server announced features, gives machine listings and the
  // value is at least one day, since smaller values mean no time. The times read ahead belong to
  // the current listing, so only FList may use them; any other list asks for the single file.
  if (FFtp.FFeatures.isEmpty() || !FFtp.FHasMlsd || t < 1.0)
    return &AFileList == &FList ? GetListedModTime(FName, AsGMT)
                                : GetModTime(FFtp.Quoted(FName), AsGMT);
  return t;
}

int TFtpFiles::CheckTimeStamp(const QString &FName, TDateTime ATime, int Delta, TDateTime &fdt,
                              bool AsGMT) {
  fdt = GetTimeStamp(FName, AsGMT);
  return CompareServerTime(fdt, ATime, Delta);
}

int TFtpFiles::CheckTimeStamp(const QString &FName, TDateTime ATime, int Delta, bool AsGMT) {
  TDateTime fdt = 0;
  return CheckTimeStamp(FName, ATime, Delta, fdt, AsGMT);
}

// Uses the listed time alone and sends no command, unlike GetTimeStamp. It gives 0 for a file that
// is not listed or has no time.
qint64 TFtpFiles::GetLocalFileTime(const TFileList &AFileList, const QString &FName) const {
  const int i = AFileList.IndexOf(FFtp.ServerForm(FName));
  if (i < 0 || AFileList.Objects(i).FModifiedDate < 1.0)
    return 0;
  return DateTimeToFileTimeRaw(AFileList.Objects(i).FModifiedDate);
}

// Drops the time read ahead but leaves the listed one alone; ForgetListedTime clears that.
bool TFtpFiles::SetFileTime(const QString &FName, qint64 UtcFileTime) {
  ForgetModTime(FName);
  if (!FFtp.SafeName(FName))
    return false;
  constexpr qint64 unixEpochTicks = 116444736000000000LL; // 1970 as FILETIME
  // Sent in the zone the server's times are read in (ModTimeValue).
  const qint64 sent = ServerTimesInUtc() ? UtcFileTime : UtcToLocalFileTime(UtcFileTime);
  // FILETIME counts 100 ns ticks, so 10000 of them make one millisecond. A value 36000000000 ticks
  // after the 1970 mark becomes 3600000 ms, or 01:00; an fTimeOffset of 30, counted in minutes,
  // turns this into 01:30.
  const QDateTime fields = QDateTime::fromMSecsSinceEpoch((sent - unixEpochTicks) / 10000, Qt::UTC)
                               .addSecs(qint64(FFtp.fTimeOffset) * 60);
  if (!fields.isValid())
    return false;
  const QString stamp = FormatFtpTime(fields);
  if (FFtp.FHasMfmt)
    return FFtp.SendCmd(QStringLiteral("MFMT ") + stamp + u' ' + FFtp.Quoted(FName),
                        {213, 200, 250});
  // Servers without MFMT that set times take "MDTM <time> <file>".
  return FFtp.SendCmd(QStringLiteral("MDTM ") + stamp + u' ' + FFtp.Quoted(FName), {213, 200, 250});
}

// Both branches lead to UTC, because SetFileTime expects UTC ticks and does the change to the
// server's zone itself. The last step is the reverse of the division there: one millisecond is
// 10000 ticks.
bool TFtpFiles::SetTimeStamp(const QString &FName, TDateTime ATime, bool UseGMT) {
  const QDateTime utc = UseGMT ? QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC)
                                     .addMSecs(std::llround(ATime * 86400000.0))
                               : LocalDateTimeToUtc(ATime);
  if (!utc.isValid())
    return false;
  constexpr qint64 unixEpochTicks = 116444736000000000LL;
  return SetFileTime(FName, utc.toMSecsSinceEpoch() * 10000 + unixEpochTicks);
}

// ---- Folders -----------------------------------------------------------------------

bool TFtpFiles::ChangeOneDirUp() {
  fValidDirectoryListing = false;
  const bool ok = FFtp.SendCmd(QStringLiteral("CDUP"), {250, 200});
  // The reply is kept now because GetCurrentDir below may send a command of its own and replace
  // FLastReply.
  FChangeDirResponse = FFtp.FLastReply.Summary();
  if (!ok)
    return false;
  // Most servers name the new folder in the reply; the others are asked.
  const QString named = ExtractQuotedPath(FFtp.FLastReply.FirstLine());
  FFtp.fCurrentDir =
      named.startsWith(u'/') ? RetrieveName(named, FFtp.fRepl) : FFtp.GetCurrentDir();
  return !FFtp.fCurrentDir.isEmpty();
}

// Moves to a folder and sets fCurrentDir to the name the server gives it. A connection that was
// closed or timed out is made again once, and other failures are returned at once. An empty name
// means staying where one is.
bool TFtpFiles::ChangeToDir(const QString &DName) {
  if (DName.isEmpty())
    return true;
  bool ok = FFtp.FtpChangeDir(DName);
  if (!ok && (FFtp.FFailure == TExtFtp::fkClosed || FFtp.FFailure == TExtFtp::fkTimeout)) {
    FFtp.LogReconnect(FFtp.fIdError);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Remembered before connecting, as the new session starts in its own folder and a relative
    // DName has to be applied to the old one.
    const QString before = FFtp.fCurrentDir;
    if (FFtp.DoConnect(1, false)) {
      // Back to the folder the change was relative to; a relative change
      // from the login folder would land elsewhere.
      const bool back = DName.startsWith(u'/') || before.isEmpty() || FFtp.FtpChangeDir(before);
      ok = back && FFtp.FtpChangeDir(DName);
      // The way back failed, so the session still stands where the new login put it, and
      // fCurrentDir has to say so.
      if (!back)
        FFtp.fCurrentDir = FFtp.fDir;
    }
  }
  FChangeDirResponse = FFtp.FLastReply.Summary();
  if (!ok)
    return false;
  QString path;
  const QString line = FFtp.FLastReply.FirstLine();
  // The new path is looked for in steps: a quoted path in the reply, else the text from the first
  // slash on, else an absolute DName, and last a question to the server. A reply text such as "now
  // in /pub" gives "/pub".
  if (line.contains(u'"'))
    path = ExtractQuotedPath(line).trimmed();
  else if (line.contains(u'/'))
    path = line.mid(line.indexOf(u'/')).trimmed();
  if (!path.isEmpty() && IsSafeCommandText(path)) {
    FFtp.fCurrentDir = RetrieveName(path, FFtp.fRepl);
    return true;
  }
  if (DName.startsWith(u'/')) {
    FFtp.fCurrentDir = DName;
    return true;
  }
  QString dir;
  if (!FFtp.ReadCurrentDir(dir))
    return false;
  FFtp.fCurrentDir = dir;
  return true;
}

// Gives 0 when the folder was already there, 1 when it was entered after MKD and -1 for a failure.
// A refused MKD is not final: the folder may have come into being meanwhile, so the second
// ChangeToDir decides.
int TFtpFiles::ChangeToNewDir(const QString &DName) {
  if (DName.isEmpty())
    return 0;
  if (ChangeToDir(DName))
    return 0;
  if (!FFtp.SafeName(DName))
    return -1;
  (void)FFtp.Command(QStringLiteral("MKD ") + FFtp.Quoted(DName));
  FFtp.fIdError.clear();
  FChangeDirResponse = FFtp.FLastReply.Summary();
  QString path = DName;
  const int code = FFtp.FLastReply.Code;
  if (code == 257 || code == 250 || code == 200) {
    const QString line = FFtp.FLastReply.FirstLine();
    // Cutting after the last quote drops any remark that follows the path. In "/pub", a request
    // for "new" answered with "/pub/New" leaves "/New" as the rest and "New" as the level, so the
    // server's spelling is used. An answer of "/other/new" is ignored and DName is tried instead.
    const QString quoted = ExtractQuotedPath(line.left(line.lastIndexOf(u'"') + 1));
    // The server's name for the new folder is taken only when it is the
    // folder asked for (up to case), one safe level below the current one.
    const QString rest = GetRelativeFtpPath(FFtp.fCurrentDir, quoted);
    const QString level = rest.mid(1);
    if (!quoted.isEmpty() && !quoted.contains(ReplacementChar) && FFtp.fRepl.isEmpty() &&
        rest.startsWith(u'/') && IsSafeServerName(level) &&
        level.compare(FFtp.ServerForm(DName), Qt::CaseInsensitive) == 0)
      path = quoted;
  } else {
    FFtp.SetIndyError(FFtp.FLastReply.Summary());
  }
  return ChangeToDir(path) ? 1 : -1;
}

// Enters a path, creating the levels that are missing. DCount keeps how many levels ForceDirUp has
// to climb afterwards; it ends as 0 for a path built up from an absolute start.
bool TFtpFiles::ForceDir(const QString &DName) {
  bool result = true;
  DCount = 0;
  if (!DName.isEmpty()) {
    if (FFtp.FtpChangeDir(DName)) {
      // The whole path was entered in one step, so its levels are counted from the text: "a/b/c"
      // has two slashes and gives 3. Skipping the first character keeps a leading slash out of the
      // count, so "/a/b" gives 2.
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
      // Below fDir the walk starts at fDir itself, so the levels above it are neither entered nor
      // created one by one. With fDir "/home/u", the path "/home/u/a/b" leaves "a/b" to walk. A
      // bare "/" is excluded by the size test.
      if (FFtp.fDir.size() > 1 && FtpPathStartsWith(s, FFtp.fDir)) {
        absolute = true;
        if (!FFtp.SendCmd(QStringLiteral("CWD ") + MakeQuotedPath(FFtp.fDir, FFtp.fQuotes),
                          {250, 200}))
          result = false;
        FFtp.fCurrentDir = FFtp.fDir;
        s = s.mid(FFtp.fDir.size());
        if (s.startsWith(u'/'))
          s = s.mid(1);
      } else {
        // An empty first item means a leading slash. From "/x/y" the first call takes "", the
        // second "x", so the walk begins with "/x" and goes on with "y".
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
  // The server is asked for the folder after failures too, because the walk may have stopped
  // halfway.
  FFtp.fCurrentDir = FFtp.GetCurrentDir();
  return result && !FFtp.fCurrentDir.isEmpty();
}

// Undoes a relative ForceDir. DCount is set to 0 after the climb, so a second call does not climb
// further.
bool TFtpFiles::ForceDirUp() {
  fValidDirectoryListing = false;
  for (int i = 0; i < DCount; ++i)
    if (!FFtp.SendCmd(QStringLiteral("CDUP"), {250, 200}))
      return false;
  DCount = 0;
  FFtp.fCurrentDir = FFtp.GetCurrentDir();
  return true;
}

bool TFtpFiles::SetRemoteDir(const QString &Dir) {
  const bool ok = ForceDir(Dir);
  fValidDirectoryListing = false;
  return ok;
}

bool TFtpFiles::MakeDir(const QString &DName) {
  fValidDirectoryListing = false;
  return FFtp.SafeName(DName) &&
         FFtp.SendCmd(QStringLiteral("MKD ") + FFtp.Quoted(DName), {257, 250, 200});
}

bool TFtpFiles::DeleteDir(const QString &DName) {
  fValidDirectoryListing = false;
  return FFtp.SafeName(DName) &&
         FFtp.SendCmd(QStringLiteral("RMD ") + FFtp.Quoted(DName), {250, 200});
}

// Together with LeaveSubFolder this frames the recursive walks below. Start receives the folder to
// return to. An empty DName means the current folder: nothing is entered, and the callers then
// skip LeaveSubFolder.
bool TFtpFiles::EnterSubFolder(const QString &DName, QString &Start) {
  fValidDirectoryListing = false;
  Start = FFtp.fCurrentDir;
  if (DName.isEmpty())
    return true;
  if (!FFtp.FtpChangeDir(DName))
    return false;
  FFtp.fCurrentDir = MakeFtpPath(ExcludeTrailingSlash(Start), DName);
  return true;
}

// Climbs a single level, so DName in EnterSubFolder has to be one level deep. fCurrentDir is set
// back to Start even if the command fails.
bool TFtpFiles::LeaveSubFolder(const QString &Start) {
  fValidDirectoryListing = false;
  const bool ok = FFtp.SendCmd(QStringLiteral("CDUP"), {250, 200});
  FFtp.fCurrentDir = Start;
  return ok;
}

// Works from the bottom up, so a folder that held nothing but empty folders becomes empty itself
// and goes too. DelRoot concerns the outermost folder only, as the recursion passes true. ADCount
// grows with each folder removed.
bool TFtpFiles::DeleteEmptyDirs(const QString &DName, bool DelRoot, int &ADCount,
                                const std::function<bool()> &WasCanceled) {
  QString start;
  if (!EnterSubFolder(DName, start))
    return false;
  bool result = ReadDirectoryListing();
  // The names are gathered before the recursion because each nested call replaces FListing.
  QStringList subs;
  for (const TFtpListItem &item : FListing)
    if (item.Type == fitDir)
      subs.append(RetrieveName(item.Name, FFtp.fRepl));
  for (const QString &sub : subs)
    if (result && !DeleteEmptyDirs(sub, true, ADCount, WasCanceled))
      result = false;
  if (WasCanceled && result)
    result = !WasCanceled();
  if (!DName.isEmpty()) {
    // The folder is listed again since its sub folders may be gone by now. The value -1 means
    // unknown and prevents the deletion, so a failed reading is not mistaken for an empty folder.
    int entries = -1;
    if (result) {
      fValidDirectoryListing = false;
      entries = ReadDirectoryListing() ? int(FListing.size()) : -1;
    }
    // RMD names the folder relative to its parent, so the folder has to be left first. It is left
    // after a failure as well, which brings every outer call back to its own level.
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

bool TFtpFiles::DeleteTree(const QString &DName, bool DelRoot, int &FCount) {
  QString start;
  if (!EnterSubFolder(DName, start))
    return false;
  if (!ReadDirectoryListing())
    return false;
  // A copy is needed, because the nested calls read other folders into FListing while this loop is
  // still running.
  const QList<TFtpListItem> items = FListing;
  for (const TFtpListItem &item : items) {
    if (item.Type == fitDir)
      continue;
    // The name is sent as the server listed it, without the replacement. A file that cannot be
    // deleted is not counted and does not stop the loop; its error is cleared as well.
    if (FFtp.SendCmd(QStringLiteral("DELE ") + MakeQuotedPath(item.Name, FFtp.fQuotes), {250, 200}))
      ++FCount;
    FFtp.fIdError.clear();
  }
  bool result = true;
  for (const TFtpListItem &item : items)
    if (item.Type == fitDir && result)
      result = DeleteTree(RetrieveName(item.Name, FFtp.fRepl), true, FCount);
  fValidDirectoryListing = false;
  if (!DName.isEmpty()) {
    if (!LeaveSubFolder(start))
      return false;
    if (result && DelRoot)
      result = DeleteDir(DName);
  }
  return result;
}

// Counts the files of the whole tree, not the folders. A folder that cannot be entered or listed
// adds nothing, so the result may be lower than the real number.
int TFtpFiles::DirFiles(const QString &DName) {
  QString start;
  if (!EnterSubFolder(DName, start))
    return 0;
  int count = 0;
  if (ReadDirectoryListing()) {
    QStringList subs;
    for (const TFtpListItem &item : FListing) {
      if (item.Type == fitDir)
        subs.append(RetrieveName(item.Name, FFtp.fRepl));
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

// ---- Transfers ---------------------------------------------------------------------

int TFtpFiles::PrepareUpload(const QString &ADestFile) {
  ForgetModTime(ADestFile);
  if (!FFtp.ReConnect(FFtp.fCurrentDir, true, true))
    return FtpErrConnect;
  // Clears the mark of an earlier abort, which would otherwise end the retries in BeginUpload.
  FFtp.fAborted = false;
  return FFtp.SafeName(ADestFile) ? 0 : FtpErrWrite;
}

int TFtpFiles::FlushStream(const QString &ADestFile, bool AAppend,
                           const TExtFtp::TProduce &Produce) {
  if (const int code = PrepareUpload(ADestFile); code != 0)
    return code;
  const QString line =
      (AAppend ? QStringLiteral("APPE ") : QStringLiteral("STOR ")) + FFtp.Quoted(ADestFile);
  if (const int code = FFtp.Transfer(line, true, Produce, nullptr); code != 0)
    return code;
  // The connection has to be usable again after the transfer; if not, FtpErrClosed is returned
  // although the transfer itself reported success.
  return FFtp.ReConnect(FFtp.fCurrentDir, true, false) ? 0 : FtpErrClosed;
}

// Opens an upload that the caller feeds later. On success Upload owns the data connection; on any
// other result it is empty.
int TFtpFiles::BeginUpload(const QString &ADestFile, std::unique_ptr<TFtpUpload> &Upload) {
  Upload.reset();
  if (const int code = PrepareUpload(ADestFile); code != 0)
    return code;
  const QString line = QStringLiteral("STOR ") + FFtp.Quoted(ADestFile);
  for (int attempt = 0;; ++attempt) {
    FFtp.FFailure = TExtFtp::fkNone;
    // Set anew in each round, because Recover may have replaced the control connection.
    if (FFtp.fUseKeepAlive)
      FFtp.FControl->SetKeepAlive(30, 10);
    if (std::unique_ptr<TNetConnection> data = FFtp.OpenData(line)) {
      Upload.reset(new TFtpUpload(FFtp, std::move(data)));
      return 0;
    }
    if (FFtp.fUseKeepAlive)
      FFtp.FControl->SetKeepAlive(0, 0);
    // Nothing was sent yet: a lost connection is made again as for a transfer.
    const bool retryable =
        FFtp.FFailure == TExtFtp::fkClosed || FFtp.FFailure == TExtFtp::fkTimeout;
    // The code and the retry decision are both taken from the failure before Recover runs, as a
    // recovery can change that state.
    const int code = FFtp.TransferCode(true);
    if (!retryable || FFtp.fAborted || attempt >= TExtFtp::MaxReconnects)
      return code;
    if (!FFtp.Recover(true))
      return FtpErrConnect;
  }
}

int TFtpFiles::FillStream(const QString &ASourceFile, const TExtFtp::TConsume &Consume,
                          const std::function<bool()> &Restart) {
  if (!FFtp.ReConnect(FFtp.fCurrentDir, true, true))
    return FtpErrConnect;
  FFtp.fAborted = false;
  if (!FFtp.SafeName(ASourceFile))
    return FtpErrRead;
  return FFtp.Transfer(QStringLiteral("RETR ") + FFtp.Quoted(ASourceFile), false, Consume, Restart);
}

// Seeking to the start is part of the producer, so if it is called again after a break, it sends
// the whole source from the beginning. Errors of the source and of the channel get different
// codes.
int TFtpFiles::Flush(QIODevice *ASource, const QString &ADestFile, bool AAppend) {
  return FlushStream(ADestFile, AAppend, [ASource](QIODevice &channel) {
    if (!ASource->seek(0))
      return MakeFileError(fecRead);
    char buf[65536];
    for (;;) {
      const qint64 n = ASource->read(buf, sizeof buf);
      if (n < 0)
        return MakeFileError(fecRead);
      if (n == 0)
        return 0;
      if (channel.write(buf, n) != n)
        return FtpErrWrite;
    }
  });
}

namespace {
// Empties the target before a download is repeated, so that the new data does not follow the
// partial data. A device that is neither a buffer nor a file cannot be cut here, so it passes only
// if it is already empty.
bool EmptyDevice(QIODevice *dev) {
  if (auto *buffer = dynamic_cast<QBuffer *>(dev)) {
    buffer->buffer().clear();
    return buffer->seek(0);
  }
  if (auto *file = dynamic_cast<QFileDevice *>(dev))
    return file->resize(0) && file->seek(0);
  return dev->seek(0) && dev->size() == 0;
}
} // namespace

// A short write to the target ends the download as a write error. The target is put back to its
// start whatever the result, so the caller can read from there at once.
int TFtpFiles::Fill(const QString &ASourceFile, QIODevice *ADest) {
  const int r = FillStream(
      ASourceFile,
      [ADest](QIODevice &channel) {
        char buf[65536];
        for (;;) {
          const qint64 n = channel.read(buf, sizeof buf);
          if (n < 0)
            return FtpErrRead;
          if (n == 0)
            return 0;
          if (ADest->write(buf, n) != n)
            return MakeFileError(fecWrite);
        }
      },
      [ADest] { return EmptyDevice(ADest); });
  (void)ADest->seek(0);
  return r;
}

// The local checks come before any network work, so a folder or a missing source fails without
// touching the connection.
int TFtpFiles::CopyFile(const QString &ASourceFile, const QString &ADestFile) {
  if (!QFileInfo(ASourceFile).isFile())
    return MakeFileError(fecOpen);
  if (ADestFile.isEmpty())
    return MakeFileError(fecCreate);
  QFile source(ASourceFile);
  if (!source.open(QIODevice::ReadOnly))
    return MakeFileError(fecOpen);
  return Flush(&source, ADestFile, false);
}

} // namespace kelbrin
