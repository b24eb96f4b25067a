#pragma once
// TFtpStore: a destination store in a folder of an FTP or FTPS server.
//
// The store owns its connection (TExtFtp) and its base folder (an absolute
// server path). Before each operation it makes sure the connection stands;
// a lost one is opened again through the client's own reconnect, which
// checks the server certificate before any login on every connection and
// never falls back to plain text when TLS is required. Names of listings are
// the local forms (the client's "%XXXX" replacements undone); a listed name
// that holds "/", "\", "..", NUL, CR or LF is never used: the client refuses
// it and the store reports it in TStoreListing::Refused.
//
// Writing goes to a staging name in the target's folder (".kl~" + random +
// ".tmp"), which is renamed to the target once the upload is complete. An
// existing target is first renamed aside (".kl~" + random + ".old": servers
// refuse a rename onto a taken name) and deleted only once the new file has
// its name; when that rename is refused the old file gets its name back, so
// a failed commit never leaves neither file. A writer keeps its first HoldLimit
// bytes and sends a file no larger in one upload at Commit, tried again
// from its start when the connection is lost on the way (markers, link
// files: the same commands as ever). Beyond HoldLimit it streams: the upload
// begins under the staging name and each write goes straight to the server,
// so no file is ever held whole in memory. Such an upload cannot be tried
// again once data has flowed (the data is not kept): a lost connection, a
// refusal or a Discard ends it, and the staging name is deleted (after a
// reconnect when needed). A failed or cancelled write therefore never leaves
// a part under the target's name, as the local store's writer. While a
// writer streams it holds the connection: every other call of the store
// fails with 1 until its Commit or Discard.
// Backup copies of a run travel through the FTP workers (FtpThreads.h) on
// the same connection (the backup run's TFtpConnection, FtpConnection.h), in
// the folder EnterFolder put it into: they write through the writer of
// UploadOpener, under the run's own temporary name, which the run then
// verifies and renames. OpenRead reads a whole file into memory (at most ReadLimit bytes).
//
// Listings. The store stays in a server folder until an operation needs
// another one, and answers List and Stat there from the listing the client
// read last, until a change drops it. The store's own changes in a folder
// keep that listing right where they can (a deleted file leaves it, a
// renamed one takes its new name); other changes drop it. Whoever shares the connection (the backup
// run) and changes the folder itself must record that too (NoteListedFile) or drop the listing
// (DropListing) before it asks the store about that folder again.
//
// Free space is unknown (-1). Codes: 282 when the connection cannot be made
// or made again; the client's transfer codes; 2 / 3 for missing names.

#include "copyengine/WorkerThreads.h"
#include "store/DestStore.h"
#include "store/ServerStore.h"
#include "task/FtpParams.h"

namespace kelbrin {

class TCopyThread;
class TEncryption;
class TExtFtp;
class TFtpFiles;
class TFtpConnection;
class TFtpUploadAhead;
class TUserInteraction;

class TFtpStore : public TServerStore {
public:
  static constexpr qint64 ReadLimit = qint64(64) << 20;
  // What a writer keeps before it streams (see above).
  static constexpr qint64 HoldLimit = qint64(1) << 20;

  // Takes over a connected client; baseDir is the absolute server folder.
  TFtpStore(std::unique_ptr<TExtFtp> ftp, const QString &baseDir);
  // Works over a client that someone else owns and keeps connected (the
  // backup run's connection); the client must outlive the store, and the
  // store never disconnects it.
  TFtpStore(TExtFtp &ftp, const QString &baseDir);
  // Works over the backup run's connection, which the run keeps.
  TFtpStore(TFtpConnection &connection, const QString &baseDir);
  // Takes over a connection (a job's).
  TFtpStore(std::unique_ptr<TFtpConnection> connection, const QString &baseDir);
  ~TFtpStore() override;
  // Connects with the job's settings (TFtpConnection::ConnectJob:
  // certificate check before login, password asked only where someone can
  // answer: Asker); the base folder is FtpPar's server folder unless
  // baseDir is given.
  [[nodiscard]] static TStoreResult Connect(const TFtpParams &FtpPar, const QString &baseDir,
                                            TUserInteraction &Asker,
                                            std::unique_ptr<TFtpStore> &store);

  QString Location() const override;
  // A server: no local files, no Trash, a connection, wall-clock times,
  // nothing ahead of the walk's own commands (ServerTraits).
  TStoreTraits Traits() const override;
  static TStoreTraits ServerTraits();
  // A server folder as it is.
  QString ShowFolder(const QString &folder) const override;
  TStoreResult List(const QString &folder, TStoreListing &listing) override;
  TStoreResult Stat(const QString &path, TStoreEntry &entry) override;
  TStoreResult MakeFolder(const QString &path) override;
  TStoreResult OpenWrite(const QString &path, std::unique_ptr<TStoreWriter> &writer) override;
  TStoreResult OpenRead(const QString &path, std::unique_ptr<QIODevice> &reader) override;
  TStoreResult Rename(const QString &from, const QString &to) override;
  TStoreResult RenameNew(const QString &from, const QString &to) override;
  TStoreResult DeleteFile(const QString &path) override;
  using TDestStore::DeleteTree;
  TStoreResult DeleteTree(const QString &path, bool keepRoot, int &deleted,
                          const TStoreTreeFn &onEntry) override;
  TStoreResult RemoveFolder(const QString &path) override;
  TStoreResult SetTime(const QString &path, qint64 utcTime) override;
  TStoreResult FreeSpace(const QString &folder, qint64 &bytes) override;

  // The connection, for the FTP workers (which use it one at a time), and
  // the absolute server path of a store path.
  TExtFtp &Ftp() { return *FFtp; }
  QString ServerPath(const QString &path) const;
  // Enters the folder on the server (reconnecting first when needed): an
  // FTP worker on the store's connection then uploads into it while the
  // run's thread waits; nothing else talks on the connection meanwhile.
  [[nodiscard]] TStoreResult EnterFolder(const QString &folder) override;
  // A worker wrote the file path (size bytes): the folder's listing holds it
  // (or, when the connection is in another folder, is read again).
  void NoteWritten(const QString &path, qint64 size) override;
  // The opener of a copy worker that uploads under its caller's own
  // temporary name path (the backup run's "name.tmp", which the run
  // verifies, keeps the old copy beside and renames itself): the writer
  // writes straight under that name, with the client's further attempts
  // from the start after a lost connection (WriteWhole); its Commit only
  // ends it, it never deletes what arrived (the caller clears its name),
  // and the folder's listing is the caller's to note (NoteWritten). The
  // store must outlive the worker and have no other user while it writes.
  TWriterOpener UploadOpener(const QString &path);

private:
  friend class TFtpWriter;
  // The folders and files of the connection.
  TFtpFiles &Files();
  TStoreResult Ready(const QString &path);
  TStoreResult Failure(int code, const QString &what, const QString &path);

  std::unique_ptr<TExtFtp> FOwned; // empty when the client is borrowed
  std::unique_ptr<TFtpConnection> FOwnedConnection;
  TExtFtp *FFtp = nullptr;
  QString FBase;
  bool FStreaming = false; // a writer's upload holds the connection

  // ---- The walk's tidying of its server folders ----
public:
  // The client's own pass (one listing per folder, RMD of each empty one)
  // in the folder entered.
  TStoreResult RemoveEmptyFolders(const QString &folder, int &removed,
                                  const std::function<bool()> &cancelled) override;

  // ---- The walk's look-ups in its destination folders ----
  // The look-ups answer from the client's listing of the folder the
  // connection is in (FtpFileExists, the listed size, GetTimeStamp), read
  // only when the client holds none; a path in another folder enters it
  // first. A failure's cause is left with the client (TakeFailureDetail:
  // IndyError), as the client's own calls leave it.
  TStoreResult UseFolder(const QString &folder, bool create, bool &created) override;
  TStoreResult Lookup(const QString &path, TStoreEntry &entry) override;
  TStoreResult FileDays(const QString &path, double &days) override;
  void DropListing(const QString &folder) override;
  TStoreResult Reachable() override;
  // EnsureConnected.
  TStoreResult Connect() override;
  TStoreResult Reconnect(const QString &folder) override;
  QString TakeFailureDetail() override;

private:
  // In the server folder of the store path folder (entered when not).
  TStoreResult InFolder(const QString &folder);
  TStoreResult Lost(const QString &path) const;

  // ---- Reading a file as a stream (the jobs' read and compare workers) ----
public:
  // Enters the file's folder (its failure is the result) and gives a reader
  // that downloads the file there over the store's connection
  // (network/FtpFileReader.h): nothing more is sent before the reader reads.
  // Until the reader is gone no other call of the store may change the folder.
  TStoreResult OpenReader(const QString &path, std::unique_ptr<TStoreReader> &reader) override;
  // The control connection runs over TLS.
  bool UsesTls() const;
  // Tls or Plain, by UsesTls.
  TSecurity Security() const override;
  // Reachable, or the folder entered anew: false only when the connection
  // cannot be made.
  bool ConnectionStands(const QString &folder) override;
  // A server's paths reach no local file (empty).
  QString LocalFilePath(const QString &) const override { return QString(); }

  // ---- The backup run's FTP workers and questions on the store's connection ----
  // A run's copies travel through FTP workers (network/FtpThreads.h) that
  // the store makes over its connection, in the folder EnterFolder put it
  // into; the run's thread waits while one works, and nothing else talks
  // on the connection meanwhile. The store must outlive the worker.
public:
  // A worker that uploads the local file source into the store folder
  // folder under the caller's own temporary name name, writing through
  // UploadOpener, in the form form (encryption, when given, not owned);
  // after a lost connection it
  // goes back into folder. A name the store refuses gets no writer of the
  // store: the client's own upload refuses it. nullptr for a folder the
  // store refuses.
  std::unique_ptr<TCopyThread> UploadWorker(const QString &folder, const QString &name,
                                            const QString &source, TEncryption *encryption,
                                            const TFormChoice &form, int bufSize,
                                            TThreadPriority priority) override;
  // A worker that compares the file name of the folder entered with the
  // local file local (size: the bytes the upload sent), decoding a copy in
  // the form form and decrypting with encryption (when given).
  std::unique_ptr<TCopyThread> CompareWorker(const QString &name, const QString &local, qint64 size,
                                             TEncryption *encryption, const TFormChoice &form,
                                             int bufSize, TThreadPriority priority) override;
  // The bytes a worker of the store moved once it is done: uploaded (a
  // single-file zip copy: the source's) or compared; 0 for another worker.
  static qint64 WorkerBytes(const TCopyThread &worker);
  qint64 MovedBytes(const TCopyThread &worker) const override { return WorkerBytes(worker); }
  // Names are changed for the server (its replacement characters).
  bool ChangesNames() const override;
  // The time a command may wait for the server (ms; 0 none).
  int ReadTimeout() const override;
  // 0 while the connection stands, or once it is made again (three
  // attempts) into the base folder, whose listing is not read; 282 when it
  // cannot be made.
  [[nodiscard]] TStoreResult EnsureConnected();
  // Uploads ahead of a walk on further connections with the settings of
  // the connection the store works over (TFtpConnection::UploadAhead);
  // nullptr for a store over a bare client.
  std::unique_ptr<TUploadAhead> UploadAhead(int connections, size_t window) const override;

private:
  TFtpConnection *FConnection = nullptr; // the connection the store works over, when one
};

} // namespace kelbrin
