#pragma once
// TServerStore: the store of a folder on a server as a backup run's uploads
// see it, beyond what every store offers: the folder its copy workers write
// in, the workers that upload and compare a copy on the store's own
// connection, what they moved, the server's name rules and time-out, and
// the uploads ahead of the walk on further connections. The FTP store
// (TFtpStore, FtpStore.h) implements it; the run reaches it through its
// server destination's uploads and never names the client's types.
//
// Threads: the run's thread; a worker uses the store's connection while the
// run's thread waits for it, and the store must outlive the worker.

#include "copyengine/FormCodec.h"
#include "copyengine/WorkerThreads.h"
#include "store/DestStore.h"

#include <memory>

namespace kelbrin {

class TCopyThread;
class TEncryption;
class TUploadAhead;

class TServerStore : public TDestStore {
public:
  // Enters the folder on the server (reconnecting first when needed): a
  // worker on the store's connection then writes into it.
  [[nodiscard]] virtual TStoreResult EnterFolder(const QString &folder) = 0;
  // A worker wrote the file path (size bytes): the folder's listing holds it.
  virtual void NoteWritten(const QString &path, qint64 size) = 0;
  // A worker that uploads the local file source into the store folder
  // folder under the caller's own temporary name name in the form form
  // (encryption, when given, not owned); nullptr for a folder the store
  // refuses.
  virtual std::unique_ptr<TCopyThread> UploadWorker(const QString &folder, const QString &name,
                                                    const QString &source, TEncryption *encryption,
                                                    const TFormChoice &form, int bufSize,
                                                    TThreadPriority priority) = 0;
  // A worker that compares the file name of the folder entered with the
  // local file local (size: the bytes the upload sent).
  virtual std::unique_ptr<TCopyThread> CompareWorker(const QString &name, const QString &local,
                                                     qint64 size, TEncryption *encryption,
                                                     const TFormChoice &form, int bufSize,
                                                     TThreadPriority priority) = 0;
  // The bytes a worker of the store moved once it is done; 0 for another
  // worker.
  virtual qint64 MovedBytes(const TCopyThread &worker) const = 0;
  // Names are changed for the server (its replacement characters).
  virtual bool ChangesNames() const = 0;
  // The time a command may wait for the server (ms; 0 none).
  virtual int ReadTimeout() const = 0;
  // Uploads ahead of a walk on further connections with the settings of
  // the store's connection; nullptr where the store has none to copy.
  virtual std::unique_ptr<TUploadAhead> UploadAhead(int connections, size_t window) const = 0;
};

} // namespace kelbrin
