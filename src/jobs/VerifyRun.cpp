#include "jobs/VerifyRun.h"

#include "copyengine/AesLib.h"
#include "copyengine/CompareThread.h"
#include "copyengine/EncFormat.h"
#include "copyengine/FormCodec.h"
#include "copyengine/GzipFormat.h"
#include "copyengine/SingleZip.h"
#include "copyengine/ZipNames.h"
#include "copyengine/ZipRead.h"
#include "copyengine/ZipUtils.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/FileErrors.h"
#include "foundation/FileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlTaskNames.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "jobs/JobSource.h"
#include "jobs/OpenFolderChain.h"
#include "jobs/RestoreRules.h"
#include "network/FtpTexts.h"
#include "platform/FileIo.h"
#include "platform/FileMeta.h"
#include "platform/NativeNames.h"
#include "platform/ProcessLimits.h"
#include "platform/SysErrors.h"
#include "store/LocalStore.h"
#include "store/StoreReadWorkers.h"
#include "task/BackupLog.h"
#include "task/KeptCopyNames.h"
#include "task/LogPrefixes.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace kelbrin {

namespace {

const QString DetailPrefix = QStringLiteral("      => ");

// The time of a zip entry as Unix seconds.
qint64 EntryUnixTime(const TPkHeader &h) {
  return UnixSecondsOf(DateTimeToFileTime(FileDateToDateTimeDef(qint32(h.TimeStamp))));
}

QString FilesVerifiedText(int n) {
  return CountToText(_("No files verified"), _("1 file verified"), _("%u files verified"), n, true);
}

// The code of a copy whose reference is not there: a packed copy's names
// its unpacking, an encrypted one's its decryption.
int NotFoundCode(const TFormCodec &codec, bool encrypted) {
  const int notFound = MakeFileError(fecVerify, fesWarning);
  if (codec.Family() == ffPacked)
    return notFound | codec.ReadOperation();
  return encrypted ? notFound | feoDecrypt : notFound;
}

} // namespace

static QString VerifyResultText(int notFound, int errors) {
  // Each part is left out when it is 0.
  QString text = notFound > 0 ? CountToText(QString(), _("1 file not found"),
                                            _("%u files not found"), notFound, true)
                              : QString();
  if (errors > 0) {
    if (!text.isEmpty())
      text += QStringLiteral(" - ");
    text += CountToText(QString(), _("1 error"), _("%u errors"), errors, true);
  }
  return text;
}

TVerifyRun::TVerifyRun(const TVerifyJob &job, const QString &jobFile)
    : TJobRun(jobFile, QStringLiteral("V")), FJob(job) {}

TVerifyRun::~TVerifyRun() {
  FJob.Wipe();
}

bool TVerifyRun::EnsurePassword(bool again) {
  const bool wrongFixed = FPasswordFromJob && again;
  if (TJobRun::EnsurePassword(again, FJob.Password, _("Verify backed-up files"),
                              _("To verify encrypted file:\r\n%s\r\nrequires a password!"),
                              FJob.Source))
    return true;
  // Unattended and no password: encrypted copies fail (not skipped).
  if (!wrongFixed && !Interactive())
    FNoPassword = true;
  return false;
}

void TVerifyRun::NoPassword(TVerifyOutcome &o, int operation) const {
  // Unattended without a password: an error; a password query skipped: skipped.
  if (FNoPassword) {
    o.Result = vrFailed;
    o.Code = MakeFileError(fecDecrypt, fesError, operation);
    o.Text = _("No password for the encrypted file");
  } else {
    o.Result = vrSkipped;
  }
}

bool TVerifyRun::Selected(const QString &refName, qint64 utcSeconds) const {
  return FNameFilter.MatchesFilter(refName) &&
         MatchesTimeSelection(TTimeSelection{FTimeType, FTimeRef, FTimeRefEnd, QString()},
                              utcSeconds);
}

bool TVerifyRun::IsKeptFolder(const QString &name) const {
  return (!FBakDirMask.isEmpty() && MatchesFileMask(FBakDirMask, name)) ||
         (!FSyncDirMask.isEmpty() && MatchesFileMask(FSyncDirMask, name));
}

void TVerifyRun::Record(TVerifyOutcome o, qint64 size) {
  switch (o.Result) {
  case vrEqual:
    // Most files are equal: their lines are made only for a log that takes them.
    if (LogTakes(TLogLevel::Long))
      Log(TLogLevel::Long,
          FilePrefix + _("Verified: ") + o.Name + QStringLiteral(" (") + SizeToText(size) + u')');
    if (LogTakes(TLogLevel::Verbose))
      Log(TLogLevel::Verbose, DetailPrefix + _("Reference file: ") + DisplayPath(o.RefFile));
    break;
  case vrNotFound:
    ++FCounts.NotFound;
    o.Text = _("Reference file not found: ") + DisplayPath(o.RefFile);
    LogError(FileErrorMessage(o.Code ? o.Code : 0x020C, o.Name, QStringLiteral("N")));
    Log(TLogLevel::Long, DetailPrefix + o.Text);
    break;
  case vrSkipped:
    ++FCounts.NotFound;
    Log(TLogLevel::Long, FilePrefix + _("Skipped: ") + o.Name);
    break;
  case vrFailed:
  case vrRefused:
    ++FCounts.Errors;
    LogError(o.Code ? FileErrorMessage(o.Code, o.Name, QStringLiteral("D")) : o.Name, o.Text);
    if (!o.RefFile.isEmpty())
      Log(TLogLevel::Long,
          DetailPrefix + _("Verification failed") + QStringLiteral(": ") + DisplayPath(o.RefFile));
    break;
  }
  if (FProgress) {
    FProgress->SetActionHint(o.Result == vrEqual      ? _("was verified")
                             : o.Result == vrNotFound ? _("not verified - reference file not found")
                             : o.Result == vrSkipped  ? _("was skipped")
                                                      : _("verification failed"));
    FProgress->SetStepProgress(o.Result == vrEqual ? 100 : 0);
    FProgress->WriteStatus(0, FilesVerifiedText(FCounts.Verified));
    FProgress->WriteStatus(1, VerifyResultText(FCounts.NotFound, FCounts.Errors));
  }
  ShowTotalProgress(TotalPercent());
  // Equal copies are counted, not kept: a large backup holds many of them.
  if (o.Result != vrEqual)
    FOutcomes.push_back(std::move(o));
}

// ---- Comparisons ---------------------------------------------------------------------

struct TVerifyRun::TOpenFolders {
  // The folder of the copies (also the parent of the walk's next level).
  std::shared_ptr<TFileHandle> Copies;
  QString RefPath; // the folder of their source files
  TFileHandle Ref; // that folder, opened when first needed
  bool RefTried = false;
  QHash<QByteArray, int> RefKinds; // its entries' kinds as its listing shows them
  // That folder opened in its parent where the walk holds it (-1: not
  // there), so that no path is looked up from the top at every level.
  std::function<int()> RefIn;

  // The kind of the entry name (native bytes) of the source folder: fkNone
  // when the listing does not tell, -1 when the listing has no such entry.
  int RefKind(const QByteArray &name) {
    if (!RefTried) {
      RefTried = true;
      // A source folder that cannot be opened: its files are looked for by
      // their paths, which then say what is wrong.
      const int in = RefIn ? RefIn() : -1;
      if (in >= 0 ? ReadKinds(in) != 0 : OpenFolderWithKinds(RefPath, Ref, RefKinds) != 0)
        RefKinds.clear();
    }
    return Ref.IsValid() ? RefKinds.value(name, -1) : fkNone;
  }
  // The kinds of the entries of the folder open in fd, read on a
  // descriptor of its own (Ref).
  int ReadKinds(int fd) {
    Ref = TFileHandle(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!Ref.IsValid())
      return RecordErrno();
    const int err = ReadFolderEntries(Ref.Get(), [this](const char *name, unsigned char type) {
      RefKinds.insert(QByteArray(name), type == DT_REG   ? fkRegular
                                        : type == DT_DIR ? fkDirectory
                                        : type == DT_LNK ? fkSymLink
                                                         : fkNone);
    });
    if (err != 0)
      Ref = TFileHandle();
    return err;
  }
};

// One selected copy of separate files on its way through its comparison.
struct TVerifyRun::TCopyItem {
  QString Rel;         // its folder below the backup location
  QString Name;        // its name there
  qint64 CopySize = 0; // the size of the copy
  qint64 Size = 0;     // the size shown (of the original for packed copies)
  TStoredForm Form = sfPlain;
  bool Encrypted = false;
  bool MaybeEncrypted = false; // a zip copy the store does not look into
  QString RefFolder, RefName;
  bool RefListed = true; // its reference may exist (no listing said otherwise)
  TVerifyOutcome Outcome;
  // The open folders its comparison uses; they stay open while it waits.
  std::shared_ptr<TOpenFolders> Folders;
  std::unique_ptr<TCompareThread> Worker; // its comparison, started ahead of its turn
  bool Done = false;                      // the comparison ended (under the lanes' lock)
  // A plain copy read ahead: its request to the reader (-1: none) and its
  // source file by name in the open source folder.
  qint64 Ticket = -1;
  qint64 ReadEnd = 0; // the end of its place in the readers' buffers
  QByteArray RefNative;
};

// Threads that run the comparisons of large files that the walk starts
// ahead of their turn, so that they are read while the walk goes on with
// the small ones: a comparison reads both files whole, and one thread waits
// for one read at a time. The walk takes the results in its own order. A
// lane holds before each comparison while the run is paused.
class TVerifyRun::TCompareLanes {
public:
  TCompareLanes(int count, std::function<void()> waitWhilePaused)
      : FWaitWhilePaused(std::move(waitWhilePaused)) {
    for (int i = 0; i < count; ++i)
      FThreads.emplace_back([this] { Run(); });
  }
  // Comparisons not yet begun are left undone.
  ~TCompareLanes() {
    {
      std::lock_guard lock(FLock);
      FStop = true;
    }
    FWork.notify_all();
    for (std::thread &t : FThreads)
      t.join();
  }
  TCompareLanes(const TCompareLanes &) = delete;
  TCompareLanes &operator=(const TCompareLanes &) = delete;

  void Submit(TCopyItem *item) {
    {
      std::lock_guard lock(FLock);
      FQueue.push_back(item);
    }
    FWork.notify_one();
  }
  // Waits until the comparison of item has ended; tick runs about ten times
  // a second meanwhile (it passes a cancel or a pause on).
  void WaitDone(TCopyItem *item, const std::function<void()> &tick) {
    std::unique_lock lock(FLock);
    while (!item->Done)
      if (FDone.wait_for(lock, std::chrono::milliseconds(100)) == std::cv_status::timeout) {
        lock.unlock();
        tick();
        lock.lock();
      }
  }

private:
  void Run() {
    std::unique_lock lock(FLock);
    for (;;) {
      FWork.wait(lock, [this] { return FStop || !FQueue.empty(); });
      if (FStop)
        return;
      TCopyItem *item = FQueue.front();
      FQueue.pop_front();
      lock.unlock();
      FWaitWhilePaused();
      item->Worker->RunHere();
      lock.lock();
      item->Done = true;
      FDone.notify_one();
    }
  }

  std::function<void()> FWaitWhilePaused;
  std::mutex FLock;
  std::condition_variable FWork, FDone;
  std::deque<TCopyItem *> FQueue;
  bool FStop = false;
  std::vector<std::thread> FThreads;
};

// Reads one side of the comparisons of small plain files (the copies, or
// their source files) ahead of the walk in a thread of its own, in walk
// order: with one reader per side the two trees are read at once while the
// walk lists the next files; whichever reader of the pair reads a request
// second compares the two sides. The walk puts requests at the head of a
// ring and takes them back compared, oldest first, each read into its own
// place of the reader's buffer (the walk hands the places out in turn,
// ReserveRead). The walk runs far ahead of its comparisons, so that on a
// busy machine neither side waits for the other to be scheduled: a reader is
// woken for a batch of requests, or at once when the walk waits for one. It
// only reads: whatever is not a clean read of the listed size on both sides,
// or differs, the walk compares again the checked way.
// What the readers of a pair share per request: how many of the two have
// read it, and whether the two sides read whole and the same.
struct TVerifyRun::TReadPairs {
  static constexpr quint32 Slots = 1024;
  std::atomic<quint8> Arrived[Slots];
  bool Same[Slots];
};

class TVerifyRun::TSideReader {
public:
  static constexpr quint32 Slots = TReadPairs::Slots;
  static constexpr quint32 Batch = 32;
  // The largest copy read ahead (larger ones go to the lanes) and the
  // buffer the read-ahead of one side takes.
  static constexpr qint64 MaxSize = 256 * 1024;
  static constexpr qint64 BufferSize = 1024 * 1024;

  struct TSlot {
    int Dir = -1;         // the file's open folder (the walk keeps it open)
    QByteArray Name;      // its name there (native)
    qint64 Size = 0;      // the copy's size as listed
    char *Data = nullptr; // where it is read to (one byte more asked than listed)
    qint64 Got = 0;
    bool Read = false; // opened and read without failure
  };
  // pairs: shared with the other side's reader (see Pair).
  explicit TSideReader(std::shared_ptr<TReadPairs> pairs)
      : FPairs(std::move(pairs)), FBuffer(new char[BufferSize]), FThread([this] { Run(); }) {}
  // Requests not yet read are left.
  ~TSideReader() {
    FStop.store(true);
    FHead.fetch_add(1);
    FHead.notify_one();
    FThread.join();
  }
  TSideReader(const TSideReader &) = delete;
  TSideReader &operator=(const TSideReader &) = delete;

  // The reader of the other side (before the first request).
  void Pair(TSideReader *other) { FOther = other; }
  // A new request of the pair at ticket: nothing read, nothing compared
  // (before it is put to either reader).
  static void Clear(TReadPairs &pairs, quint32 ticket) {
    pairs.Arrived[ticket % Slots].store(0, std::memory_order_relaxed);
    pairs.Same[ticket % Slots] = false;
  }

  // A request for the file name (size bytes, as its copy was listed) in the
  // open folder dir, read to at in the buffer (size + 1 bytes of room); its
  // ticket. The walk puts the same requests to both readers, which so give
  // them the same tickets; it never has Slots of them waiting.
  quint32 Put(int dir, const QByteArray &name, qint64 size, qint64 at) {
    const quint32 ticket = FNext++;
    TSlot &s = FSlots[ticket % Slots];
    s.Dir = dir;
    s.Name = name;
    s.Size = size;
    s.Data = FBuffer.get() + at;
    FHead.store(FNext);
    if (FNext - FDone.load(std::memory_order_relaxed) >= Batch)
      Wake();
    return ticket;
  }
  // The slot of ticket once it is read; valid until the walk puts requests
  // again. A walk that has to wait sleeps until a batch more is read.
  const TSlot &Take(quint32 ticket) {
    if (qint32(FDone.load(std::memory_order_acquire) - ticket) <= 0) {
      const quint32 target = qint32(FNext - ticket) > qint32(Batch) ? ticket + Batch : FNext;
      quint32 signal = FSignal.load();
      FWanted.store(quint64(target) | Waiting);
      Wake();
      while (qint32(FDone.load() - target) < 0) {
        FSignal.wait(signal);
        signal = FSignal.load();
      }
      FWanted.store(0);
    }
    return FSlots[ticket % Slots];
  }

private:
  static constexpr quint64 Waiting = quint64(1) << 32;

  // Wakes the reader where it sleeps for want of requests.
  void Wake() {
    if (FSleeping.load())
      FHead.notify_one();
  }

  // The order of the flags and counters between the walk and the reader is
  // sequentially consistent: each side writes its own and then reads the
  // other's, so that one of them always sees that the other is to be woken.
  void Run() {
    quint32 next = 0;
    for (;;) {
      quint32 head = FHead.load();
      while (head == next && !FStop.load()) {
        FSleeping.store(true);
        head = FHead.load();
        if (head == next && !FStop.load())
          FHead.wait(head);
        FSleeping.store(false);
        head = FHead.load();
      }
      if (FStop.load())
        return;
      Read(FSlots[next % Slots]);
      Compare(next % Slots);
      FDone.store(++next);
      if (FWanted.load() == (quint64(next) | Waiting)) {
        FSignal.fetch_add(1);
        FSignal.notify_one();
      }
    }
  }

  static void Read(TSlot &s) {
    s.Got = 0;
    s.Read = false;
    TFileHandle file;
    if (OpenListedFileAt(s.Dir, s.Name.constData(), file) == 0)
      s.Read = ReadAtLeast(file.Get(), s.Data, s.Size + 1, s.Size, s.Got) == 0;
  }

  // The second reader of a request to arrive compares the two sides: both
  // read as much as the copy's listing said, and no byte more.
  void Compare(quint32 i) {
    if (FPairs->Arrived[i].fetch_add(1, std::memory_order_acq_rel) != 1)
      return;
    const TSlot &a = FSlots[i];
    const TSlot &b = FOther->FSlots[i];
    FPairs->Same[i] = a.Read && b.Read && a.Got == a.Size && b.Got == a.Size &&
                      std::memcmp(a.Data, b.Data, size_t(a.Size)) == 0;
  }

  std::shared_ptr<TReadPairs> FPairs;
  TSideReader *FOther = nullptr;
  std::unique_ptr<char[]> FBuffer;
  TSlot FSlots[Slots];
  quint32 FNext = 0;             // the walk's next ticket
  std::atomic<quint32> FHead{0}; // requests put
  std::atomic<quint32> FDone{0}; // requests read
  std::atomic<bool> FStop{false};
  std::atomic<bool> FSleeping{false}; // the reader waits for requests
  // The walk waits until this many are read (with Waiting), and is woken by
  // a change of the signal.
  std::atomic<quint64> FWanted{0};
  std::atomic<quint32> FSignal{0};
  std::thread FThread; // last: it starts on the fields above
};

bool TVerifyRun::OpenCopy(const QString &relName, const QString &name,
                          std::unique_ptr<QIODevice> &in) {
  if (!FFolders)
    return FStore->OpenRead(relName, in).Ok();
  try {
    TFileMeta meta;
    in = std::make_unique<TExtFileStream>(JoinPath(FRoot, relName), FFolders->Copies->Get(),
                                          NativePath(name).constData(), meta);
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

bool TVerifyRun::RefIsFile(const QString &refFolder, const QString &name) {
  if (FFolders && refFolder == FFolders->RefPath) {
    const int kind = FFolders->RefKind(NativePath(name));
    if (kind == fkRegular || kind == -1)
      return kind == fkRegular;
  }
  return PathIsFile(JoinPath(refFolder, name));
}

bool TVerifyRun::RefIsFileNow(const QString &refFolder, const QString &name) {
  // In the source folder held open where it is (a deep one has no path
  // that reaches it), else by its path.
  const QByteArray native = NativePath(name);
  if (FFolders && refFolder == FFolders->RefPath && FFolders->RefKind(native) != fkNone &&
      FFolders->Ref.IsValid()) {
    struct stat st {};
    return ::fstatat(FFolders->Ref.Get(), native.constData(), &st, 0) == 0 && S_ISREG(st.st_mode);
  }
  return PathIsFile(JoinPath(refFolder, name));
}

std::unique_ptr<TCompareThread> TVerifyRun::MakeLocalCompare(const QString &rel,
                                                             const QString &name, qint64 size,
                                                             TStoredForm form, TEncryption *enc,
                                                             const QString &refFile) {
  // Small files need no large buffers (most files of a backup are small);
  // a file up to the largest one is read in one call, which also finds its end.
  qint64 buf = 64 * 1024;
  while (buf <= size && buf < DefaultCopyBufferSize)
    buf *= 2;
  auto worker = std::make_unique<TCompareThread>(JoinPath(FRoot, JoinStorePath(rel, name)), refFile,
                                                 enc, CodecOf(form).Choice(), int(buf));
  if (FFolders) {
    // Both files by their names in their open folders; a source file the
    // folder's listing did not show as a regular file (a link) by its path.
    int refDir = -1;
    QByteArray refName;
    const qsizetype slash = refFile.lastIndexOf(u'/');
    if (slash >= 0 && QStringView(refFile).left(slash) == FFolders->RefPath) {
      refName = NativePath(refFile.mid(slash + 1));
      if (FFolders->RefKind(refName) == fkRegular)
        refDir = FFolders->Ref.Get();
    }
    worker->OpenInFolders(FFolders->Copies->Get(), NativePath(name), refDir, refName, size);
  }
  return worker;
}

int TVerifyRun::CompareCopy(const QString &rel, const QString &name, qint64 size, TStoredForm form,
                            bool encrypted, const QString &refFile, QString &errText) {
  TEncryption *enc = nullptr;
  if (encrypted) {
    if (!FDecryption)
      FDecryption = std::make_unique<TEncryption>(FRunPassword, 0, DefaultCopyBufferSize);
    enc = FDecryption.get();
  }
  // A copy in a local folder is compared in its open folder; any other
  // through the store's reader.
  if (!FStore->LocalFolders()) {
    std::unique_ptr<TStoreReader> reader;
    const TStoreResult r = FStore->OpenReader(JoinStorePath(rel, name), reader);
    if (!r.Ok()) {
      errText = r.Message;
      // A folder that cannot be entered fails this copy; a lost connection the run.
      FConnectionLost = !FStore->Reachable().Ok();
      return FConnectionLost ? FtpErrConnect : MakeFileError(fecOpen);
    }
    const std::unique_ptr<TCopyThread> worker =
        MakeReaderCompareWorker(*reader, name, refFile, size, enc, CodecOf(form).Choice());
    FWorker = worker.get();
    if (FCancel)
      worker->CancelThread();
    worker->RunHere();
    FWorker = nullptr;
    const int code = worker->ErrorCode();
    errText = code ? reader->TakeError() : QString();
    return code;
  }
  const std::unique_ptr<TCompareThread> worker =
      MakeLocalCompare(rel, name, size, form, enc, refFile);
  FWorker = worker.get();
  if (FCancel)
    worker->CancelThread();
  worker->RunHere();
  FWorker = nullptr;
  const int code = worker->ErrorCode();
  errText = code ? worker->SysErrorMsg() : QString();
  return code;
}

// ---- Comparisons started ahead ---------------------------------------------------------------

bool TVerifyRun::ReserveRead(qint64 bytes, qint64 &at) {
  // The readers' buffers are used in turn, as a ring: a request that does
  // not fit before the end starts at the beginning again.
  const qint64 pos = FReadHead % TSideReader::BufferSize;
  const qint64 start =
      pos + bytes > TSideReader::BufferSize ? FReadHead + TSideReader::BufferSize - pos : FReadHead;
  if (start + bytes - FReadTail > TSideReader::BufferSize)
    return false;
  at = start % TSideReader::BufferSize;
  FReadHead = start + bytes;
  return true;
}

void TVerifyRun::CompareAhead(std::unique_ptr<TCopyItem> item) {
  // A small plain copy and its source file are read ahead by the readers
  // and compared here when their turn comes (the wake-ups of a lane cost
  // about as much as reading a small file); larger files are compared whole
  // in the lanes meanwhile.
  TOpenFolders &folders = *item->Folders;
  if (item->CopySize < TSideReader::MaxSize && item->Form == sfPlain && folders.Copies &&
      folders.Copies->IsValid() && item->RefFolder == folders.RefPath) {
    item->RefNative = NativePath(item->RefName);
    if (folders.RefKind(item->RefNative) == fkRegular) {
      while (FAhead.size() >= TSideReader::Slots - 1)
        DrainAhead(FAhead.size() - 1);
      qint64 at = 0;
      while (!ReserveRead(item->CopySize + 1, at)) {
        if (FAhead.empty())
          FReadTail = FReadHead; // nothing waits: every place is free
        else
          DrainAhead(FAhead.size() - 1);
      }
      item->ReadEnd = FReadHead;
      TSideReader::Clear(*FReadPairs, FNextTicket);
      item->Ticket = FNextTicket++;
      (void)FCopyReader->Put(folders.Copies->Get(), NativePath(item->Name), item->CopySize, at);
      (void)FRefReader->Put(folders.Ref.Get(), item->RefNative, item->CopySize, at);
      FAhead.push_back(std::move(item));
      return;
    }
  }
  item->Worker = MakeLocalCompare(item->Rel, item->Name, item->CopySize, item->Form, nullptr,
                                  item->Outcome.RefFile);
  if (item->CopySize < TSideReader::MaxSize) {
    // Not read ahead: compared here, its outcome taken in its turn.
    if (FPaused)
      WaitWhilePaused();
    item->Worker->RunHere();
    item->Worker->DropBuffer();
    item->Done = true;
  } else {
    FLanes->Submit(item.get());
  }
  FAhead.push_back(std::move(item));
  ++FAheadWorkers;
  // Enough waits for the lanes that one of them that was held up finds work.
  while (FAheadWorkers > 4 * FLaneCount)
    DrainAhead(FAhead.size() - 1);
}

bool TVerifyRun::SameAsRead(const TCopyItem &item) {
  const quint32 ticket = quint32(item.Ticket);
  (void)FCopyReader->Take(ticket);
  (void)FRefReader->Take(ticket);
  return FReadPairs->Same[ticket % TSideReader::Slots];
}

void TVerifyRun::DrainAhead(size_t keep) {
  const auto tick = [this] {
    for (const auto &item : FAhead) {
      if (!item->Worker)
        continue;
      if (FCancel)
        item->Worker->CancelThread();
      item->Worker->SetPaused(FPaused);
    }
  };
  while (FAhead.size() > keep) {
    const std::unique_ptr<TCopyItem> item = std::move(FAhead.front());
    FAhead.pop_front();
    if (item->Ticket >= 0) {
      // Read ahead: after a cancel it is left unrecorded, as a comparison
      // the cancel stopped.
      if (FPaused)
        WaitWhilePaused();
      const bool cancelled = FCancel;
      const bool same = !cancelled && SameAsRead(*item);
      if (cancelled) { // its places are given back once read
        (void)FCopyReader->Take(quint32(item->Ticket));
        (void)FRefReader->Take(quint32(item->Ticket));
      }
      FReadTail = item->ReadEnd;
      if (cancelled)
        continue;
      if (same) {
        (void)FinishCopy(*item, true, 0, QString());
        continue;
      }
      // Not the same, or not read as listed: the checked comparison names it.
      item->Worker = MakeLocalCompare(item->Rel, item->Name, item->CopySize, item->Form, nullptr,
                                      item->Outcome.RefFile);
      FWorker = item->Worker.get();
      item->Worker->RunHere();
      FWorker = nullptr;
    } else {
      --FAheadWorkers;
      FLanes->WaitDone(item.get(), tick);
    }
    const int code = item->Worker->ErrorCode();
    const QString text = code ? item->Worker->SysErrorMsg() : QString();
    item->Worker.reset();
    // After a cancel only what compared equal is written.
    (void)FinishCopy(*item, true, code, text);
  }
}

// ---- Separate files --------------------------------------------------------------------

QString TVerifyRun::RefFolderOf(const QString &rel, const QString &refDir) const {
  const QString refRel = FRelRoot.isEmpty() ? rel : rel.mid(FRelRoot.size() + 1);
  return refRel.isEmpty() ? refDir : JoinPath(refDir, refRel);
}

void TVerifyRun::WalkFiles(const QString &rel, const QString &refDir) {
  TBackupWalk walk(*FStore);
  // The source folders are entered one level at a time beside the walk,
  // each from the one above it, where the walk holds the backup's folders
  // open (a local backup's; a server's are looked up by their paths).
  TLocalStore refStore(refDir);
  TOpenFolderChain refChain;
  walk.Stopped = [this] { return FCancel || FConnectionLost; };
  walk.OnFailed = [this](const TBackupFolder &folder, const TStoreResult &r) {
    if (!FStore->Reachable().Ok())
      FConnectionLost = true;
    DrainAhead(0);
    const QString failed = folder.Rel();
    Record({failed.isEmpty() ? FStore->Location() : failed, QString(), vrFailed, 0, r.Message}, 0);
  };
  walk.OnRefused = [this](const TBackupFolder &folder, const QString &name) {
    DrainAhead(0);
    Record({JoinStorePath(folder.Rel(), name), QString(), vrRefused, 0,
            _("The backup holds a name that is not allowed")},
           0);
  };
  walk.OnFolder = [&](const TBackupFolder &folder) {
    const QString refFolder = RefFolderOf(folder.Rel(), refDir);
    // The folder of the copies stays open while their comparisons wait
    // (and for its sub-folders); the source folder is let go before the
    // walk goes deeper (comparisons still waiting hold it until their end).
    if (folder.Open) {
      auto folders = std::make_shared<TOpenFolders>();
      folders->Copies = folder.Open;
      folders->RefPath = refFolder;
      if (folder.Table == &walk.Table())
        folders->RefIn = [&, index = folder.Index] {
          QString error;
          return refChain.Open(refStore, walk.Table(), index, false, error);
        };
      FFolders = std::move(folders);
    }
    const auto forget = qScopeGuard([this] { FFolders.reset(); });
    WalkFolderFiles(folder, refFolder);
  };
  walk.Enter = [this](const TBackupFolder &, const TStoreEntry &sub, int &, int &) {
    return !IsKeptFolder(sub.Name);
  };
  walk.Walk(rel);
}

TVerifyRun::TCopyView TVerifyRun::ViewCopy(const QString &rel, const QString &refFolder,
                                           const TStoreEntry &e, TStoredForm form) {
  const QString relName = JoinStorePath(rel, e.Name);
  QString refName = e.Name;
  qint64 time = UnixSecondsOf(e.UtcTime);
  qint64 size = e.Size;
  bool encrypted = false;
  bool maybeEncrypted = false;
  const TFormCodec &codec = CodecOf(form);
  const bool unpack = form != sfLink && FJob.Unpacks(codec.Family());
  if (unpack && codec.Family() == ffPacked) {
    refName = CopyNameOf(e.Name, form);
    encrypted = codec.Encrypts();
    if (FStore->Traits().LooksIntoCopies) {
      std::unique_ptr<QIODevice> in;
      TGzFileInfo info;
      // The copy stands for the file of its own name without the
      // extension (the name the restore gives it), whatever its header says.
      if (OpenCopy(relName, e.Name, in) && codec.ReadInfo(*in, info)) {
        time = info.UnixTime;
        encrypted = info.Encrypted;
        size = info.USize;
      }
    }
    // A header that cannot be read is compared as what its name says, so
    // that the damage is found and named; unless only a file of the stored
    // name is there to compare with (on a server too): a file the user
    // backed up under that name, compared as it is (decided here, so that
    // it is compared beside the walk like any plain file).
    if (!RefIsFile(refFolder, refName) && RefIsFile(refFolder, e.Name)) {
      form = sfPlain;
      refName = e.Name;
      time = UnixSecondsOf(e.UtcTime);
      encrypted = false;
      size = e.Size;
    }
  } else if (unpack && codec.Family() == ffArchive) {
    // A copy the store does not look into is what its name says, unless
    // only a file of the stored name is there to compare with.
    bool single = !FStore->Traits().LooksIntoCopies;
    if (!single) {
      TGzFileInfo info;
      try {
        if (ReadCopyInfo(*FStore, relName, form, info)) {
          single = true;
          refName = CopyNameOf(e.Name, form);
          time = info.UnixTime;
          encrypted = info.Encrypted;
          size = info.USize;
        }
      } catch (const EKlError &) {
      }
      // Not a single-file copy: an archive the user backed up is compared
      // as it is; one whose reference has the shorter name is a damaged copy.
      if (!single && !RefIsFile(refFolder, e.Name) &&
          RefIsFile(refFolder, CopyNameOf(e.Name, form))) {
        single = true;
        refName = CopyNameOf(e.Name, form);
      }
    } else if (!RefIsFile(refFolder, CopyNameOf(e.Name, form)) && RefIsFile(refFolder, e.Name)) {
      // Only a file of the stored name to compare with: an archive the
      // user backed up, compared as it is.
      single = false;
    } else {
      refName = CopyNameOf(e.Name, form);
      maybeEncrypted = true;
    }
    if (!single)
      form = sfPlain;
  } else if (unpack && codec.Family() == ffSealed) {
    refName = CopyNameOf(e.Name, form);
    encrypted = true;
    if (FStore->Traits().LooksIntoCopies) {
      std::unique_ptr<QIODevice> in;
      TGzFileInfo info;
      if (OpenCopy(relName, e.Name, in) && codec.ReadInfo(*in, info)) {
        if (info.UnixTime)
          time = info.UnixTime;
        size = info.USize;
      }
    }
  } else {
    form = sfPlain;
  }
  return {form, refName, time, size, encrypted, maybeEncrypted};
}

void TVerifyRun::WalkFolderFiles(const TBackupFolder &folder, const QString &refFolder) {
  ForEachFile(folder, [&](const TBackupFile &f) { return VerifyCopy(f, refFolder); });
}

bool TVerifyRun::VerifyCopy(const TBackupFile &f, const QString &refFolder) {
  if (FCancel || FConnectionLost)
    return false;
  const TStoreEntry &e = f.Entry;
  const QString rel = f.Folder.Rel();
  TStoredForm form = f.Form;
  if (form == sfLink || e.Name.compare(StoreMarkerName(), Qt::CaseInsensitive) == 0)
    return true;
  const TStoredName parsed = ParseStoredName(e.Name, &FJob.BakSec, &FJob.SyncSec);
  if (parsed.BakCopy || parsed.SyncCopy)
    return true; // kept older copies are not verified
  const QString relName = f.Path();
  const TCopyView view = ViewCopy(rel, refFolder, e, form);
  form = view.Form;
  const QString &refName = view.RefName;
  const qint64 time = view.Time, size = view.Size;
  // Once a zip copy the store does not look into needed the password, the
  // next ones are compared with it where it is held (an unencrypted copy
  // compares the same with it); without it, each first as it is.
  const bool encrypted =
      view.Encrypted || (view.MaybeEncrypted && FZipEnc && !FRunPassword.isEmpty());
  if (!Selected(refName, time))
    return true;
  ++FCounts.Verified;
  ShowProgressFile(relName, TotalPercent());
  if (OnProgress)
    OnProgress(relName);
  auto item = std::make_unique<TCopyItem>();
  item->Rel = rel;
  item->Name = e.Name;
  item->CopySize = e.Size;
  item->Size = size;
  item->Form = form;
  item->Encrypted = encrypted;
  item->MaybeEncrypted = view.MaybeEncrypted;
  item->RefFolder = refFolder;
  item->RefName = refName;
  item->Outcome.Name = relName;
  item->Outcome.RefFile = JoinPath(refFolder, refName);
  item->Folders = FFolders;
  // A reference the source folder's listing does not hold needs no try.
  item->RefListed = !FFolders || RefIsFile(refFolder, refName);
  // An unencrypted copy is compared at once: its reference is looked for
  // only when the comparison fails. An encrypted one first, so that no
  // password is asked for a copy without reference.
  if (!encrypted && item->RefListed) {
    if (FLanes && FFolders) {
      CompareAhead(std::move(item));
      return true;
    }
    FDecryption.reset();
    QString text;
    const int code = CompareCopy(rel, e.Name, e.Size, form, false, item->Outcome.RefFile, text);
    return FinishCopy(*item, true, code, text);
  }
  // What the walk started ahead goes first: lines stay in walk order.
  DrainAhead(0);
  return FinishCopy(*item, false, 0, QString());
}

bool TVerifyRun::FinishCopy(TCopyItem &item, bool compared, int firstCode,
                            const QString &firstText) {
  TVerifyOutcome &o = item.Outcome;
  if (compared) {
    if (firstCode == 0) {
      o.Result = vrEqual;
      Record(std::move(o), item.Size);
      return true;
    }
    if (FileErrorCause(firstCode) == fecUserBreak || FCancel)
      return false;
  }
  // The folders of the copy, also when the walk has moved on.
  const std::shared_ptr<TOpenFolders> walking = FFolders;
  FFolders = item.Folders;
  const auto back = qScopeGuard([this, &walking] { FFolders = walking; });
  const QString &name = item.Name;
  TStoredForm form = item.Form;
  bool encrypted = item.Encrypted;
  // A zip copy that turned out encrypted is compared again with the
  // password, and so are the next ones (FZipEnc).
  const bool needsPassword =
      compared && item.MaybeEncrypted && FileErrorCause(firstCode) == fecDecrypt;
  if (needsPassword)
    FZipEnc = encrypted = true;
  bool refExists = item.RefListed && RefIsFileNow(item.RefFolder, item.RefName);
  bool storedName = false;
  if (!refExists && item.RefName != name && RefIsFile(item.RefFolder, name)) {
    // The reference carries the stored name: the copy is compared unchanged.
    o.RefFile = JoinPath(item.RefFolder, name);
    form = sfPlain;
    encrypted = false;
    refExists = true;
    storedName = true;
  }
  if (!refExists) {
    o.Result = vrNotFound;
    o.Code = NotFoundCode(CodecOf(form), encrypted);
    Record(std::move(o), item.Size);
    return true;
  }
  if (compared && !storedName && !needsPassword) {
    // The reference was there: the first comparison's result stands.
    o.Result = vrFailed;
    o.Code = firstCode;
    o.Text = firstText;
    Record(std::move(o), item.Size);
    return true;
  }
  bool again = false;
  for (;;) {
    if (encrypted && !EnsurePassword(again)) {
      if (FCancel)
        return false;
      NoPassword(o, feoDecrypt);
      break;
    }
    if (!encrypted)
      FDecryption.reset();
    QString errText;
    const int code =
        CompareCopy(item.Rel, name, item.CopySize, form, encrypted, o.RefFile, errText);
    if (code == 0) {
      o.Result = vrEqual;
      break;
    }
    if (FileErrorCause(code) == fecUserBreak || FCancel)
      return false;
    if (FileErrorCause(code) == fecDecrypt && encrypted && Interactive() && !FPasswordFromJob) {
      FRunPassword.clear();
      FDecryption.reset();
      again = true;
      continue;
    }
    o.Result = vrFailed;
    o.Code = code;
    o.Text = errText;
    break;
  }
  Record(std::move(o), item.Size);
  return true;
}

// ---- Zip archives ------------------------------------------------------------------------

std::unique_ptr<TZipRead> TVerifyRun::OpenArchive(const QString &archivePath, int &keyMode) {
  const QString shown = DisplayPath(archivePath);
  bool again = false;
  for (;;) {
    try {
      if (IsZipNameEncrypted(archivePath, keyMode) && !EnsurePassword(again)) {
        if (FCancel)
          return nullptr;
        Record({shown, QString(), vrFailed, MakeFileError(fecDecrypt, fesError, feoZip),
                _("The zip archive has encrypted file names and no password was given")},
               0);
        return nullptr;
      }
      auto zip = std::make_unique<TZipRead>(archivePath, FRunPassword, keyMode);
      zip->ReadDirectory();
      return zip;
    } catch (const EZipError &e) {
      if (FileErrorCause(e.ZipError()) == fecDecrypt && Interactive() && !FPasswordFromJob) {
        FRunPassword.clear();
        again = true;
        continue;
      }
      // An archive whose directory cannot be read is an error, never "No errors".
      Record({shown, QString(), vrFailed, e.ZipError(), e.Message()}, 0);
      return nullptr;
    } catch (const EKlError &e) {
      Record({shown, QString(), vrFailed, MakeFileError(fecOpen, fesError, feoZip), e.Message()},
             0);
      return nullptr;
    }
  }
}

bool TVerifyRun::CompareEntry(TZipRead &zip, int index, int keyMode, bool encrypted,
                              TVerifyOutcome &o) {
  bool retry = false;
  for (;;) {
    if (encrypted) {
      if (!EnsurePassword(retry)) {
        if (FCancel)
          return false;
        NoPassword(o, feoZip);
        break;
      }
      zip.InitEncryption(FRunPassword, keyMode);
    }
    try {
      SetRunningZip(&zip);
      zip.CompareToFile(index, o.RefFile);
      SetRunningZip(nullptr);
      o.Result = vrEqual;
      break;
    } catch (const EZipError &e) {
      SetRunningZip(nullptr);
      const int code = e.ZipError();
      if (FileErrorCause(code) == fecUserBreak || FCancel)
        return false;
      if (FileErrorCause(code) == fecDecrypt && encrypted && Interactive() && !FPasswordFromJob) {
        FRunPassword.clear();
        retry = true;
        continue;
      }
      o.Result = vrFailed;
      o.Code = code;
      o.Text = e.SysErrorMsg().isEmpty() ? e.Message() : e.SysErrorMsg();
      break;
    } catch (const EKlError &e) {
      SetRunningZip(nullptr);
      o.Result = vrFailed;
      o.Code = 0x4100;
      o.Text = e.Message();
      break;
    }
  }
  return true;
}

void TVerifyRun::VerifyArchive(const QString &archivePath, const QString &refDir, bool withPaths,
                               const QString &relFolder) {
  const QString shown = DisplayPath(archivePath);
  int keyMode = 0;
  const std::unique_ptr<TZipRead> zip = OpenArchive(archivePath, keyMode);
  if (!zip)
    return;
  const auto &entries = zip->Directory();
  if (withPaths) // one archive: every file entry counts
    FTotalFiles = int(std::count_if(entries.begin(), entries.end(),
                                    [](const auto &entry) { return !entry.Header->IsDir; }));
  for (int i = 0; i < int(entries.size()); ++i) {
    if (FCancel)
      return;
    const TPkHeader &h = *entries[size_t(i)].Header;
    if (h.IsDir)
      continue;
    const QString name = entries[size_t(i)].Name;
    QString rel;
    if (withPaths) {
      rel = SafeEntryPath(name);
    } else {
      if (name.contains(u'/'))
        continue; // entries of other folders are not part of this level
      rel = IsSafeStoreName(name) ? name : QString();
    }
    const QString shownName = JoinStorePath(relFolder, withPaths ? name : name);
    if (rel.isEmpty()) {
      Record({shownName, QString(), vrRefused, 0, RefusedEntryText(name)}, 0);
      continue;
    }
    if (rel.compare(StoreMarkerName(), Qt::CaseInsensitive) == 0)
      continue;
    if (!Selected(StoreName(rel), EntryUnixTime(h)))
      continue;
    ++FCounts.Verified;
    ShowProgressFile(shownName, TotalPercent());
    if (OnProgress)
      OnProgress(shownName);
    TVerifyOutcome o;
    o.Name = shownName;
    o.RefFile = JoinPath(refDir, rel);
    if (!PathIsFile(o.RefFile)) {
      o.Result = vrNotFound;
      o.Code = 0x420C;
      Record(o, qint64(h.USize));
      continue;
    }
    if (!CompareEntry(*zip, i, keyMode, (h.GpFlag & 1) != 0, o))
      return;
    Record(o, qint64(h.USize));
  }
}

void TVerifyRun::WalkFolderZips(const QString &rel, const QString &refDir) {
  // A folder that cannot be listed and names refused there are left out.
  TBackupWalk walk = FolderWalk();
  walk.OnFolder = [this, &refDir](const TBackupFolder &folder) {
    const QString refFolder = RefFolderOf(folder.Rel(), refDir);
    ForEachFile(folder, [&](const TBackupFile &f) {
      if (MatchesFileMask(FZipName, f.Entry.Name))
        VerifyArchive(JoinPath(FRoot, f.Path()), refFolder, false, folder.Rel());
      return true;
    });
  };
  walk.Walk(rel);
}

TBackupWalk TVerifyRun::FolderWalk() {
  TBackupWalk walk(*FStore);
  walk.Stopped = [this] { return FCancel.load(); };
  walk.Enter = [this](const TBackupFolder &, const TStoreEntry &sub, int &, int &) {
    return !IsKeptFolder(sub.Name);
  };
  return walk;
}

// ---- Counting pass ---------------------------------------------------------------------------

int TVerifyRun::TotalPercent() const {
  if (FTotalFiles <= 0)
    return 0;
  return int(std::min<qint64>(100, (qint64(FCounts.Verified) * 200 + FTotalFiles) /
                                       (2 * qint64(FTotalFiles))));
}

int TVerifyRun::CountFolderFiles(const QString &rel) {
  int count = 0;
  TBackupWalk walk = FolderWalk();
  walk.OnFolder = [this, &count](const TBackupFolder &folder) {
    ForEachFile(folder, [&](const TBackupFile &f) {
      if (FCancel)
        return false;
      const QString &name = f.Entry.Name;
      if (f.Form == sfLink || name.compare(StoreMarkerName(), Qt::CaseInsensitive) == 0)
        return true;
      const TStoredName parsed = ParseStoredName(name, &FJob.BakSec, &FJob.SyncSec);
      if (parsed.BakCopy || parsed.SyncCopy)
        return true;
      // The name of the reference as the copy's own name tells it.
      const bool stem = FJob.UnCompress ? f.Form != sfPlain
                                        : CodecOf(f.Form).Family() == ffSealed && !FJob.NoDecrypt;
      if (Selected(stem ? CopyNameOf(name, f.Form) : name, UnixSecondsOf(f.Entry.UtcTime)))
        ++count;
      return true;
    });
  };
  walk.Walk(rel);
  return count;
}

int TVerifyRun::CountArchive(const QString &archivePath) {
  try {
    int keyMode = 0;
    if (IsZipNameEncrypted(archivePath, keyMode) && FRunPassword.isEmpty())
      return 0;
    TZipRead zip(archivePath, FRunPassword, keyMode);
    zip.ReadDirectory();
    int count = 0;
    for (const auto &entry : zip.Directory()) {
      const QString &name = entry.Name;
      if (!entry.Header->IsDir && !name.contains(u'/') &&
          name.compare(StoreMarkerName(), Qt::CaseInsensitive) != 0 &&
          Selected(name, EntryUnixTime(*entry.Header)))
        ++count;
    }
    return count;
  } catch (const std::exception &) {
    return 0; // the walk names what is wrong with it
  }
}

int TVerifyRun::CountFolderZips(const QString &rel) {
  int count = 0;
  TBackupWalk walk = FolderWalk();
  walk.OnFolder = [this, &count](const TBackupFolder &folder) {
    ForEachFile(folder, [&](const TBackupFile &f) {
      if (MatchesFileMask(FZipName, f.Entry.Name))
        count += CountArchive(JoinPath(FRoot, f.Path()));
      return true;
    });
  };
  walk.Walk(rel);
  return count;
}

// ---- The run -------------------------------------------------------------------------------

bool TVerifyRun::MapToReference(const QString &location, QStringList &relRoots,
                                QStringList &refRoots) {
  if (!FJob.Origin) {
    relRoots.append(QString());
    refRoots.append(QDir::cleanPath(FJob.DestDir));
    return true;
  }
  // Compare with the sources the backup names (zip archives: only by the
  // drive folder the location lies in).
  const QString pattern = FJob.DriveId.isEmpty() ? QStringLiteral("Drv?") : FJob.DriveId;
  const bool files = FJob.VerifyMode == vmFiles;
  for (const TOriginRoot &root :
       FindOriginRoots(*FStore, location, pattern, files && FStore->Traits().FullPathBackups))
    if (files || root.Rel.isEmpty()) {
      relRoots.append(root.Rel);
      refRoots.append(root.Source);
    }
  return !relRoots.isEmpty();
}

TExitCode TVerifyRun::Execute() {
  FCounts = {};
  FOutcomes.clear();
  FExitCode = TExitCode::Ok;
  FConnectionLost = false;
  FZipEnc = false;
  BeginRun(FJob, FJob.LogMode, FJob.LogName,
           {QStringLiteral("Verify.log"), _("Verify backed-up files"), _("Verify task"),
            _("Verifying"), _("Verified on "), taVerify});

  QString location;
  if (const TStepStop stop = OpenStep(location)) {
    FailRun(*stop);
    Finish();
    return FExitCode;
  }
  LogStart(location);
  QStringList relRoots, refRoots;
  if (!MapToReference(location, relRoots, refRoots)) {
    // Nothing was compared: no success.
    const QString reason = _("No information found concerning with which source the files are "
                             "to be compared!");
    FailRun(_("Verification failed") + QStringLiteral(" - ") + reason, TExitCode::SourceNotFound);
    FEndBox.Hint = _("Verification completed");
    FEndBox.Status1 = reason;
    Finish();
    return FExitCode;
  }
  ShowProgress(_("Verify backed-up files"), DisplayPath(location), true);
  CountTotal(relRoots);
  CompareStep(relRoots, refRoots);
  EndStep();
  Finish();
  return FExitCode;
}

TStepStop TVerifyRun::OpenStep(QString &location) {
  const auto stop = [](const QString &reason, TExitCode code) {
    return TStepStop(TJobStop{reason, code});
  };
  const auto findLocal = [this, &stop](TJobFolder &folder) -> TStepStop {
    if (FJob.Source.trimmed().isEmpty())
      return stop(_("Please specify the directory to be verified!"), TExitCode::SourceNotFound);
    const QString source =
        QDir::cleanPath(ResolveJobPath(FJob.Source, FJob, Interactive(), Asker()));
    if (FJob.VerifyMode == vmFiles) {
      FRoot = source;
    } else {
      FRoot = QFileInfo(source).path();
      FZipName = QFileInfo(source).fileName();
    }
    const bool exists =
        FJob.VerifyMode == vmZipArchive ? PathIsFile(source) : PathIsDirectory(FRoot);
    if (!exists)
      return stop(FJob.VerifyMode == vmFiles
                      ? SafeFormat(_("Could not find directory: \"%s\""), {DisplayPath(source)}) +
                            QStringLiteral(" (S)")
                      : SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {DisplayPath(source)}),
                  TExitCode::SourceNotFound);
    folder.Path = FRoot;
    return {};
  };
  LimitToMedium(FJob);
  TJobStore store;
  if (TStepStop stopped = OpenJobStore(FJob, Asker(), findLocal, store))
    return stopped;
  location = store.Location;
  FStore = std::move(store.Store);
  if (!FJob.Origin) {
    if (FJob.DestDir.trimmed().isEmpty())
      return stop(_("Please specify the directory used for verification!"),
                  TExitCode::SourceNotFound);
    if (!PathIsDirectory(FJob.DestDir))
      return stop(SafeFormat(_("Could not find directory: \"%s\""), {DisplayPath(FJob.DestDir)}) +
                      QStringLiteral(" (D)"),
                  TExitCode::SourceNotFound);
  }
  return {};
}

void TVerifyRun::LogStart(const QString &location) {
  const TTimeSelection sel =
      MakeTimeSelection(FJob.AgeMode, FJob.TimeCount, FJob.Date, QDateTime::currentDateTime());
  FTimeType = sel.Type;
  FTimeRef = sel.Ref;
  FTimeRefEnd = sel.RefEnd;
  FNameFilter = MakeJobNameFilter(FJob.FilterRegular, FJob.Filter, FJob.FilterMode);
  FBakDirMask =
      FJob.BakSec.DirPrefix.isEmpty() ? QString() : MakeSuffixMask(FJob.BakSec.DirPrefix) + u'*';
  FSyncDirMask =
      FJob.SyncSec.DirPrefix.isEmpty() ? QString() : MakeSuffixMask(FJob.SyncSec.DirPrefix) + u'*';

  LogFtpSecurity(FJob.Ftp.SecureMode, *FStore, FJob.Ftp.Host);
  LogAndMail(TLogLevel::Short,
             QStringLiteral("  ") + _("Directory") + QStringLiteral(": ") + DisplayPath(location));
  QString selection = sel.Text;
  if (FJob.FilterMode != fmOff)
    selection += QStringLiteral(" [") + FJob.Filter + u']';
  Log(TLogLevel::Short, QStringLiteral("  ") + _("Selection: ") + selection);
}

void TVerifyRun::CountTotal(const QStringList &relRoots) {
  // The share of the run done needs the number of copies first; a run that
  // nobody watches does not count them. (One archive counts its entries when
  // it is opened.)
  FTotalFiles = 0;
  if ((FProgress || OnProgressInfo) && FJob.VerifyMode != vmZipArchive) {
    if (FProgress)
      FProgress->SetStepStyle(true);
    for (const QString &rel : relRoots)
      FTotalFiles +=
          FJob.VerifyMode == vmZipPerFolder ? CountFolderZips(rel) : CountFolderFiles(rel);
    if (FProgress)
      FProgress->SetStepStyle(false);
  }
}

void TVerifyRun::CompareStep(const QStringList &relRoots, const QStringList &refRoots) {
  for (int i = 0; i < relRoots.size() && !FCancel && !FConnectionLost; ++i) {
    const QString what =
        FJob.VerifyMode == vmFiles ? FStore->Describe(relRoots[i]) : DisplayPath(FJob.Source);
    LogAndMail(TLogLevel::Short, QStringLiteral("  ") + _("Compare: ") + what);
    LogAndMail(TLogLevel::Short, QStringLiteral("  ") + _("With: ") + DisplayPath(refRoots[i]));
    if (!PathIsDirectory(refRoots[i])) {
      ++FCounts.Errors;
      Log(TLogLevel::Long,
          DetailPrefix + SafeFormat(_("Directory \"%s\" not found!"), {DisplayPath(refRoots[i])}));
      continue;
    }
    FRelRoot = relRoots[i];
    try {
      // Large local files are read beside the walk.
      if (FStore->LocalFolders() && FJob.VerifyMode == vmFiles && !FLanes) {
        FLaneCount = size_t(ThreadsFor(TThreadUse::CompareLanes));
        FLanes = std::make_unique<TCompareLanes>(int(FLaneCount), [this] { WaitWhilePaused(); });
        FReadPairs = std::make_shared<TReadPairs>();
        FCopyReader = std::make_unique<TSideReader>(FReadPairs);
        FRefReader = std::make_unique<TSideReader>(FReadPairs);
        FCopyReader->Pair(FRefReader.get());
        FRefReader->Pair(FCopyReader.get());
      }
      switch (FJob.VerifyMode) {
      case vmZipArchive:
        VerifyArchive(JoinPath(FRoot, FZipName), refRoots[i], true, QString());
        break;
      case vmZipPerFolder:
        WalkFolderZips(relRoots[i], refRoots[i]);
        break;
      default:
        WalkFiles(relRoots[i], refRoots[i]);
        break;
      }
      DrainAhead(0);
    } catch (const std::exception &e) {
      ++FCounts.Errors;
      LogError(_("Unexpected error") + QStringLiteral(" (") + QString::fromUtf8(e.what()) + u')');
    }
  }
  if (!FAhead.empty()) { // after an unexpected error: the rest goes unrecorded
    for (const auto &item : FAhead)
      item->Worker->CancelThread();
  }
  FLanes.reset();
  FCopyReader.reset();
  FRefReader.reset();
  FAhead.clear();
  FAheadWorkers = 0;
  FReadHead = FReadTail = 0;
  FNextTicket = 0;
}

void TVerifyRun::EndStep() {
  if (FConnectionLost) {
    FStatus = _("FTP connection lost!");
    LogError(FStatus);
    FExitCode = TExitCode::SourceNotFound;
  } else if (FCounts.Errors + FCounts.NotFound > 0) {
    FStatus = SafeFormat(_("%s during verification"),
                         {CountToText(QString(), _("1 error"), _("%u errors"),
                                      FCounts.Errors + FCounts.NotFound, true)});
    FExitCode = TExitCode::Errors;
  } else if (FCancel) {
    FStatus = _("Canceled by user");
    FExitCode = TExitCode::Aborted;
  } else {
    FStatus = _("OK");
  }
  const QString result = VerifyResultText(FCounts.NotFound, FCounts.Errors);
  FEndBox.Hint = _("Verification completed");
  FEndBox.Status1 =
      FCounts.Verified == 0 ? _("No files found") : FilesVerifiedText(FCounts.Verified);
  FEndBox.Status2 = result.isEmpty() && FCounts.Verified > 0 ? _("No errors") : result;
  EndLines((FCounts.Verified == 0 ? _("No files found") : FilesVerifiedText(FCounts.Verified)) +
           (result.isEmpty() ? QString() : QStringLiteral(" - ") + result));
}

void TVerifyRun::Finish() {
  CloseRun();
  FJob.Wipe();
  FStore.reset();
}

TExitCode RunVerifyJobFile(const QString &jobFile, TInteraction mode, TUserInteraction &asker,
                           QString *status) {
  return RunJobFile<TVerifyRun>(&LoadVerifyJob, jobFile, mode, asker, status);
}

} // namespace kelbrin
