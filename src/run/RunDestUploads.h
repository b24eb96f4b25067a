#pragma once
// What the uploads of a run ask of their destination (TDestUploads): the
// workers that upload a copy and compare it where it landed, in the folder
// the workers' connection was put into, the uploads ahead of the walk on
// further connections, and the server's rules for names and waiting. Only
// a connected server's folder has them; the destination offers them there
// (TRunDestination::Uploads) and an empty set anywhere else (a local folder,
// a test's store), which makes no worker and enters no folder.
// Threads: the run's thread.

#include "copyengine/FormCodec.h"
#include "copyengine/WorkerThreads.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

namespace kelbrin {

class TCopyThread;
class TEncryption;
class TUploadAhead;

class TDestUploads {
public:
  virtual ~TDestUploads();

  // Whether uploads go anywhere: a connected server's folder.
  virtual bool Offered() const = 0;
  // The workers' connection put into the server folder Folder (a store
  // path): 0, else FtpErrConnect with the server's words in Message (and
  // at once where nothing is offered).
  [[nodiscard]] virtual int EnterFolder(const QString &Folder, QString &Message) = 0;
  // A worker that uploads the local file Source as Name into the store
  // folder Folder (the server store's); nullptr where nothing is
  // offered or the folder is refused.
  virtual std::unique_ptr<TCopyThread> UploadWorker(const QString &Folder, const QString &Name,
                                                    const QString &Source, TEncryption *Encryption,
                                                    const TFormChoice &Form, int BufSize,
                                                    TThreadPriority Priority) = 0;
  // A worker that compares the uploaded Name of the folder entered with the
  // local file Local (the server store's); nullptr where nothing is
  // offered.
  virtual std::unique_ptr<TCopyThread> CompareWorker(const QString &Name, const QString &Local,
                                                     qint64 Size, TEncryption *Encryption,
                                                     const TFormChoice &Form, int BufSize,
                                                     TThreadPriority Priority) = 0;
  // A worker wrote the file Path (Size bytes): the folder's listing holds it.
  virtual void NoteUploaded(const QString &Path, qint64 Size) = 0;
  // Uploads ahead of the walk on further connections with the settings of
  // the run's (TUploadAhead); nullptr where nothing is offered.
  virtual std::unique_ptr<TUploadAhead> UploadAhead(int Connections, size_t Window) = 0;
  // The bytes a worker of these uploads moved once it is done: uploaded (a
  // single-file zip copy: the source's) or compared; 0 for another worker.
  virtual qint64 WorkerBytes(const TCopyThread &Worker) const = 0;
  // Names are changed for the server (its replacement characters).
  virtual bool ChangesNames() const = 0;
  // The time a command may wait for the server (ms; 0 none).
  virtual int ReadTimeout() const = 0;
};

// The empty set (a server's uploads are its destination's own,
// RunServerDest.cpp).
std::unique_ptr<TDestUploads> MakeNoUploads();

} // namespace kelbrin
