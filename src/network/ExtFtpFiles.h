#pragma once
// TFtpFiles: the folders and files of one FTP connection, made with its
// TExtFtp and reached through TExtFtp::Files(): listings and lookups,
// uploads and downloads, deletion, renames, sizes and time stamps, folder
// changes and creation. It sends its commands over the client's control
// connection and opens its transfers on the client's data connections, with
// the client's retry rule (see ExtFtp.h): an operation that loses the
// connection reconnects, returns to the folder it was in and tries again.
//
// Listings. The listing of the current folder is read once and kept until a
// folder change, a new connection, a tree operation, or a deletion or rename
// that asks for a fresh listing (InitListing); uploads, time stamps and the
// other deletions and renames leave it as it is, so that a run deciding file
// by file lists each folder once.
//
// Names. Methods take local forms of names; they are turned into the server
// form (ModifyName with ReplaceChars and CaseMode) and quoted as set. Names
// from listings and replies that could leave the folder are refused and
// recorded as an error (FtpUtils.h).
//
// Threads: those of the client (ExtFtp.h).

#include "network/ExtFtp.h"
#include "network/FtpUpload.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QIODevice;

namespace kelbrin {

class TFtpFiles {
public:
  // Works on Ftp, which owns it.
  explicit TFtpFiles(TExtFtp &Ftp) : FFtp(Ftp) {}
  TFtpFiles(const TFtpFiles &) = delete;
  TFtpFiles &operator=(const TFtpFiles &) = delete;

  // ---- Listings --------------------------------------------------------------
  [[nodiscard]] bool ReadDirectoryListing();
  bool GetFileList(TFileList *AFileList);
  bool GetFileList() { return GetFileList(&FList); }
  bool GetDirList(TDirectoryList *DirList);
  [[nodiscard]] bool FtpFileExists(const QString &FName);
  [[nodiscard]] bool FtpDirExists(const QString &DName);
  TFileList &FileList() { return FList; }
  bool ValidDirectoryListing() const { return fValidDirectoryListing; }
  void SetValidDirectoryListing(bool Value) { fValidDirectoryListing = Value; }
  // Takes a file that the caller has just deleted in the current folder out
  // of the listing read last, which then stays valid without a new listing.
  void ForgetListedFile(const QString &Name);
  // The same for a file the caller has just written under Name (Size bytes,
  // its time not known here), replacing a file of that name, and for a
  // rename of OldName to NewName in the current folder: the entry of
  // OldName takes the new name and one that NewName replaced goes. A listing
  // that did not hold OldName is read again at the next question.
  void NoteListedFile(const QString &Name, qint64 Size);
  void RenameListedFile(const QString &OldName, const QString &NewName);
  // The caller has set the time of Name: its listed time is no longer known.
  void ForgetListedTime(const QString &Name);
  // Names of the last listing that were refused (see IsSafeServerName).
  const QStringList &RefusedNames() const { return FRefusedNames; }

  // ---- Files -----------------------------------------------------------------
  [[nodiscard]] bool DeleteFile(const QString &FName, bool InitListing);
  int DeleteExistingFile(const QString &FName);
  int DeleteSubDirFile(const QString &ADir, const QString &FName);
  // The number of files deleted.
  int DeleteMatchingFiles(const QString &AMask);
  [[nodiscard]] bool RenameFile(const QString &OldName, const QString &NewName, bool InitListing);
  qint64 GetSize(const TFileList &AFileList, const QString &FName) const;
  qint64 GetSize(const QString &FName) const { return GetSize(FList, FName); }
  [[nodiscard]] bool CheckSize(const QString &FName, qint64 ASize) const;
  // The server's SIZE of a file; -1 when it gives none.
  qint64 ServerFileSize(const QString &FName);
  // MDTM of a server-form name; 0 when the reply is not 213.
  TDateTime GetModTime(const QString &AFileName, bool AsGMT);
  // The time of a listed file where the listing has none to the second (LIST):
  // asked with MDTM, for the first file of a listing at once for all its
  // files (the commands sent ahead of their replies, in blocks), so that the
  // files of a folder cost one round trip instead of one each. The answers
  // hold until the listing is read again, the connection changes folder, or
  // the file is written, renamed, deleted or given a time through this
  // connection. Without an answer for the name: MDTM of it alone.
  TDateTime GetListedModTime(const QString &FName, bool AsGMT);
  TDateTime GetTimeStamp(const TFileList &AFileList, const QString &FName, bool AsGMT);
  TDateTime GetTimeStamp(const QString &FName, bool AsGMT) {
    return GetTimeStamp(FList, FName, AsGMT);
  }
  // Whether the server's times (MDTM, a plain listing, the times set) are
  // UTC: where it says so (MFMT, MDTM with a zone, machine listings, which
  // RFC 3659 defines in UTC) or is known to (Serv-U, BPFTP). Any other
  // keeps its own wall clock, taken as the local time both ways, so that a
  // time set is read back as it was set.
  bool ServerTimesInUtc() const;
  // 0 unknown, 1 server older than ATime - Delta s, 2 within, 3 later.
  int CheckTimeStamp(const QString &FName, TDateTime ATime, int Delta, TDateTime &fdt, bool AsGMT);
  int CheckTimeStamp(const QString &FName, TDateTime ATime, int Delta, bool AsGMT);
  // The listed local time as FILETIME ticks without a zone change.
  qint64 GetLocalFileTime(const TFileList &AFileList, const QString &FName) const;
  qint64 GetLocalFileTime(const QString &FName) const { return GetLocalFileTime(FList, FName); }
  // The one rule of the times this client sets: the time the file is to
  // have (UtcFileTime, FILETIME in UTC), in the zone the server's times are
  // read in (ServerTimesInUtc), plus the server's TimeOffset minutes, sent
  // with MFMT (else "MDTM <time> <file>").
  [[nodiscard]] bool SetFileTime(const QString &FName, qint64 UtcFileTime);
  // The same for a TDateTime: ATime local (UseGMT false) or UTC (UseGMT).
  [[nodiscard]] bool SetTimeStamp(const QString &FName, TDateTime ATime, bool UseGMT);

  // ---- Folders ---------------------------------------------------------------
  [[nodiscard]] bool ChangeOneDirUp();
  [[nodiscard]] bool ChangeToDir(const QString &DName);
  // 0 entered, 1 created and entered, -1 failed.
  int ChangeToNewDir(const QString &DName);
  [[nodiscard]] bool ForceDir(const QString &DName);
  [[nodiscard]] bool ForceDirUp();
  [[nodiscard]] bool SetRemoteDir(const QString &Dir);
  // MKD in the current folder; false (error recorded) on failure.
  [[nodiscard]] bool MakeDir(const QString &DName);
  [[nodiscard]] bool DeleteDir(const QString &DName);
  [[nodiscard]] bool DeleteEmptyDirs(const QString &DName, bool DelRoot, int &DCount,
                                     const std::function<bool()> &WasCanceled);
  [[nodiscard]] bool DeleteTree(const QString &DName, bool DelRoot, int &FCount);
  int DirFiles(const QString &DName);
  // Folder levels the last ForceDir went down.
  int DirLevels() const { return DCount; }
  QString ChangeDirResponse() const { return FChangeDirResponse; }

  // ---- Transfers -------------------------------------------------------------
  // Uploads the whole stream (from its start; it must be able to seek back to
  // 0 for a further attempt) to ADestFile of the current folder.
  int Flush(QIODevice *ASource, const QString &ADestFile, bool AAppend);
  // Downloads ASourceFile into the stream, which ends positioned at its start.
  // A further attempt starts the stream again (a file or buffer is emptied).
  int Fill(const QString &ASourceFile, QIODevice *ADest);
  // Uploads a local file: 258 missing or not openable, 257 empty ADestFile.
  int CopyFile(const QString &ASourceFile, const QString &ADestFile);
  // The streamed forms (TExtFtp::TProduce, TConsume).
  int FlushStream(const QString &ADestFile, bool AAppend, const TExtFtp::TProduce &Produce);
  int FillStream(const QString &ASourceFile, const TExtFtp::TConsume &Consume,
                 const std::function<bool()> &Restart);
  // The pushed form: an upload that its caller writes piece by piece (a
  // store's writer). The data connection of "STOR ADestFile" in the current
  // folder is opened (a lost connection made again first, and the opening
  // tried again as a transfer's is); the caller writes into
  // Upload->Channel() and ends with Finish or Cancel. Once data has flowed
  // there is no further attempt: the data is not kept. 0 or the transfer
  // code. While the upload is open nothing else uses the client;
  // AbortTransfer reaches it from another thread.
  int BeginUpload(const QString &ADestFile, std::unique_ptr<TFtpUpload> &Upload);

private:
  bool ListRaw(QList<TFtpListItem> &Items);
  // Enters the sub-folder DName (nothing for an empty name); Start gets the
  // folder to go back to. LeaveSubFolder goes back up to it.
  bool EnterSubFolder(const QString &DName, QString &Start);
  bool LeaveSubFolder(const QString &Start);
  // Before an upload to ADestFile: the connection stands and the name may
  // be sent (0), else the code.
  int PrepareUpload(const QString &ADestFile);
  void ForgetModTime(const QString &LocalName);
  void ReadListedModTimes();
  TDateTime ModTimeValue(const QDateTime &Utc, bool AsGMT) const;

  TExtFtp &FFtp;
  TFileList FList;
  QList<TFtpListItem> FListing; // safe entries of the last listing
  quint64 FListingSerial = 0;   // counts listings read
  quint64 FListSerial = 0;      // the listing FList was filled from
  quint64 FListingReads = 0;    // counts listings read from the server
  // MDTM answers for the files of the listing read FModTimesReads-th (server
  // form -> the reply's time, invalid for a refusal); see GetListedModTime.
  QHash<QString, QDateTime> FModTimes;
  quint64 FModTimesReads = 0;
  QStringList FRefusedNames;
  QString FChangeDirResponse;
  int DCount = 0;
  bool fValidDirectoryListing = false;
};

} // namespace kelbrin
