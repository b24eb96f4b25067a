#pragma once
// TStoreWriter: a file being written under a staging form, which Commit puts
// in place under its target name in one step. The destination stores hand
// them out (TDestStore::OpenWrite), and the copy workers write their output
// through one that their owner's opener gives them (TCopyThread::
// SetWriterOpener; a backup run's is its destination store's,
// TDestStore::WorkerOpener, or the one opener of all its copies,
// TCopiesOpener): a worker never opens its destination's path itself.
//
// TStagedWriter is the writer onto a local file, the copy engine's fast
// path: the data goes into an unnamed file in the target's (open) folder,
// written by the transfer buffer's large blocks, and is linked under the
// target's name only by Commit (a file system without unnamed files gets a
// hidden staging name instead, see TStagedDest). The local store's writer is
// this one; the copy workers read its open file (File) for copies by the
// kernel, shared extents and the properties they set through the
// descriptor. Writers of other stores (a server, a tree in memory) give the
// device alone.
//
// Costs: one writer and a few virtual calls per file; the data itself goes
// through the device in the callers' large blocks.

#include "copyengine/CopyStreams.h"

#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>

namespace kelbrin {

// The result of a store or file-layer call: 0 or a Windows error number of
// the program's file layer, with a message that says what failed on which
// path.
struct TStoreResult {
  int Code = 0;
  QString Message;
  // The path the failure is about, as the message shows it.
  QString Path;
  // The cause alone as the layer below gave it (a server's reply); empty
  // when the code says all (its system text).
  QString Detail;
  bool Ok() const { return Code == 0; }
  static TStoreResult Success() { return {}; }
};

// A file being written under its staging name.
class TStoreWriter {
public:
  virtual ~TStoreWriter();
  // The device to write the data into (sequential writes).
  virtual QIODevice &Device() = 0;
  // Puts the data in place under the target name; afterwards the writer is done.
  [[nodiscard]] virtual TStoreResult Commit() = 0;
  // Drops the data; the target stays as it was.
  virtual void Discard() = 0;
  // The whole data at once, for a writer that can begin again (a server's,
  // after a lost connection): Produce writes all of it from its start into
  // the device it is given and returns 0 or its own code; it may be called
  // again for a further attempt. 0 or the code (the producer's, or a
  // transfer's); Commit then puts the data in place. By default Produce
  // writes into Device() once.
  using TProduce = std::function<int(QIODevice &Device)>;
  [[nodiscard]] virtual int WriteWhole(const TProduce &Produce) { return Produce(Device()); }
  // The local file behind Device() while it is open (copies by the kernel,
  // shared extents, properties set through the descriptor); nullptr for a
  // writer that is no local file.
  virtual TWriteFileStream *File() { return nullptr; }
  // A path that opens the data written so far while it is pending (a
  // copy's verification reads it back, properties kept by name are set on
  // it); empty when there is none.
  virtual QString WorkName() const { return {}; }
  // WorkName is not empty (without making it).
  virtual bool HasWorkName() const { return false; }
  // The pending file may share extents with a file of its file system
  // (worth a try before copying data into it).
  virtual bool MayClone() const { return false; }
};

// How a local destination is staged (TStagedDest::Create).
struct TStagedWriteOptions {
  // Replace an existing target; off: a taken name fails (80).
  bool Overwrite = true;
  quint32 WriteMode = FILE_FLAG_SEQUENTIAL_SCAN;
  // The writer's user reads the data back only through WorkName and never
  // renames, deletes or links it by that name: it may be an unnamed file.
  bool AllowUnnamed = true;
  // Without overwriting, look at the target's name before writing.
  bool LookFirst = true;
  // Open folders to stage and link in (not owned; nullptr: whole paths).
  TFolderCache *Folders = nullptr;
  // See TStagedDest::Create.
  QString StageDir;
  // The permission bits of the new file (see TStagedDest::Create): a copy
  // takes those of its source, never more open.
  mode_t Mode = 0666;
  // A closed stream of the caller's last destination (TStagedWriter::
  // TakeStream) that a staged writer's unnamed file is written through
  // instead of a new stream (taken then); nullptr or empty: none. Other
  // stores' writers leave it.
  std::unique_ptr<TWriteFileStream> *Spare = nullptr;
};

// Opens the writer of a worker's destination, once the worker knows what it
// writes (after its source is open): 0 or the Windows error. options are the
// worker's (overwrite, write-through, whether it may be unnamed, its open
// folders); an opener of another store may read only what applies to it.
// Called on the worker's thread.
using TWriterOpener =
    std::function<int(const TStagedWriteOptions &options, std::unique_ptr<TStoreWriter> &writer)>;

// One opener for the copies into a whole store (TLocalStore::CopiesOpener),
// asked with the destination the worker writes (its DestName), so that a
// copy costs no opener of its own: made once and shared by the workers of
// every thread (Open changes nothing of the opener's). Open gives 0 and the
// writer, or the Windows error (nothing made then); 0 without a writer for a
// destination that is not the store's (outside its base folder), which the
// worker stages itself as without an opener. Called on the worker's thread.
class TCopiesOpener {
public:
  virtual ~TCopiesOpener();
  [[nodiscard]] virtual int Open(const QString &dest, const TStagedWriteOptions &options,
                                 std::unique_ptr<TStoreWriter> &writer) const = 0;
};
using TCopiesOpenerRef = std::shared_ptr<const TCopiesOpener>;

class TStagedWriter final : public TStoreWriter {
public:
  // Stages finalName and opens the writer: 0 or the Windows error (nothing
  // made then).
  [[nodiscard]] static int Open(const QString &finalName, const TStagedWriteOptions &options,
                                std::unique_ptr<TStagedWriter> &writer);
  ~TStagedWriter() override;

  QIODevice &Device() override { return *FStream; }
  TWriteFileStream *File() override {
    return FStream && FStream->Handle() >= 0 ? FStream.get() : nullptr;
  }
  QString WorkName() const override { return FStaged.TempName(); }
  bool HasWorkName() const override { return FStaged.IsPending(); }
  // Close, then PutInPlace; the result's code alone (no message).
  TStoreResult Commit() override;
  void Discard() override;

  // Closes the data (a failed write-back shows here): 0, or the error with
  // the file discarded. The file stays pending.
  [[nodiscard]] int Close();
  // Frees the stream once Close (or the stream's own CloseFile) has closed
  // it, in the writer's thread rather than where Commit runs; Device and
  // File are gone then.
  void DropStream() { FStream.reset(); }
  // The same, giving the stream (closed, its file let go of) to the caller
  // for a later writer (TStagedWriteOptions::Spare); nullptr while it is
  // open or when it is gone.
  std::unique_ptr<TWriteFileStream> TakeStream() {
    if (!FStream || FStream->isOpen() || FStream->Handle() >= 0)
      return nullptr;
    return std::move(FStream);
  }
  // The closed file's data starts on its way to the disk where it will
  // replace a file (TStagedDest::StartWriteBack).
  void StartWriteBack() { FStaged.StartWriteBack(); }
  // Puts the closed file in place: 0, or the error with the file discarded.
  [[nodiscard]] int PutInPlace();
  bool IsPending() const { return FStaged.IsPending(); }
  bool MayClone() const override { return FStaged.MayClone(); }
  bool IsAway() const { return FStaged.IsAway(); }
  [[nodiscard]] bool MoveTo(const TOpenFolderRef &folder) { return FStaged.MoveTo(folder); }
  // The open folder PutInPlace put the file in (TStagedDest::CommittedIn).
  std::pair<quint64, quint64> CommittedIn() const { return FStaged.CommittedIn(); }

private:
  TStagedWriter() = default;
  TStagedDest FStaged;
  std::unique_ptr<TWriteFileStream> FStream;
};

} // namespace kelbrin
