#pragma once
// The hand-off of copies to an FTP destination: the server paths of the
// run's folders, the uploads of whole files and split archives (every part first
// under a temporary name, verified when the task verifies, then put in place
// through the destination store), the supervision of the FTP workers, the
// time a new copy gets on the server, and the run's private folder for
// archives on their way there.
//
// TRunUpload knows of its run only the values of TUploadInputs: the task,
// log, progress and supervision, the destination (its store, whose FTP
// workers carry the data, and the server base folder), and the run's worker
// slot, through which a pause or cancel of the user reaches an FTP worker.
// Threads: the run's thread.

#include "copyengine/FormCodec.h"
#include "foundation/RunProgress.h"
#include "run/RunHost.h"
#include "task/BackupLog.h"
#include "task/TaskModel.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QLockFile;
class QTemporaryDir;

namespace kelbrin {

class TCopyThread;
class TEncryption;
class TRunDestination;
class TRunSupervisor;
struct TRunState;

// The values of its run that the uploads read or work through.
struct TUploadInputs {
  const TTaskSettings &Task;
  TBackupLog &Log;
  TRunProgress &Progress;
  TRunHost &Host; // the time now (a new copy's time on the server)
  TRunSupervisor &Supervisor;
  TRunDestination &Destination;
  std::unique_ptr<TCopyThread> &Worker; // the walk's copy in flight (TRunWalkValues::CopyThread)
  const TRunState &State;               // "Simulate backup" and the run's start
};

class TRunUpload {
public:
  explicit TRunUpload(const TUploadInputs &Inputs);
  ~TRunUpload();
  TRunUpload(const TRunUpload &) = delete;
  TRunUpload &operator=(const TRunUpload &) = delete;

  // ---- Server folders ----
  // The server path of a target folder below the base folder.
  QString PathOf(const QString &SubPath) const;
  // ---- The run's folder for archives on their way to the server ----
  // Mode 0700, unique, removed with the run; empty when it cannot be made.
  // It holds a lock file while its run lives, so that a later run can tell
  // the folders of killed runs (RemoveStaleWorkFolders) from those of runs
  // that still work.
  QString WorkFolder();
  // Removes the archive folders that runs killed before their end left
  // behind: those made before this run's start whose lock no living run
  // holds.
  void RemoveStaleWorkFolders();
  // The run's folder removed with what is still in it (the end of a run).
  void ReleaseWorkFolder();

  // ---- Uploads ----
  // The time a new copy of Source gets on the server (FILETIME, UTC): the
  // source's last write; with CheckTime one more than a day after the run's
  // clock becomes now.
  qint64 ServerCopyTime(const QString &Source, bool CheckTime) const;
  // Uploads the local file Source, with the segments of a split archive,
  // into the server folder DestDir as DestName: every file first under a
  // temporary name (".tmp" before its extension; verified when the task
  // verifies), then, when all are there, MakeRoom (may be empty: the older
  // final names are deleted) and the renames to the final names. Count: the
  // number of files; Size: their total. DeleteSource deletes the local files
  // afterwards, whatever the outcome. The first file-operation error code,
  // 0 on success; each failure is an error entry. Uploads that did not reach
  // their final names are removed from the server unless MakeRoom refused:
  // they then stay under their temporary names.
  int Upload(const QString &Source, const QString &DestDir, const QString &DestName, int &Count,
             qint64 &Size, bool DeleteSource, const std::function<bool()> &MakeRoom = {});
  // Runs the FTP worker in the run's worker slot and frees it: its code (0
  // success) or 285 when it gave no sign of progress for the time-out (it is
  // then stopped and waited for, so that the connection is free again).
  // ErrMsg: the server's failure text; FileSize: the bytes the worker moved.
  int WaitForWorker(QString &ErrMsg, qint64 &FileSize);
  int WaitForCompare();
  // The destination's FTP store's connection put into the store folder
  // Folder for a worker (made again when lost): 0, or FtpErrConnect with
  // the cause in Message.
  int EnterWorkerFolder(const QString &Folder, QString &Message);
  // Uploads the local file Source into the server folder DestDir (entered:
  // EnterWorkerFolder) under the run's temporary name Temp, through a worker
  // of the destination's FTP store (its writer) in the run's worker slot,
  // with the task's buffer size and priority, as a copy in the form Form
  // (its codec's): WaitForWorker's code, ErrMsg and Written (the bytes sent).
  int UploadFile(const QString &Source, const QString &DestDir, const QString &Temp,
                 TEncryption *Encryption, const TFormChoice &Form, QString &ErrMsg,
                 qint64 &Written);
  // Compares the upload Temp of the folder entered with the local file
  // Local (Size: the bytes sent) through a worker of the store in the
  // run's worker slot: WaitForCompare's code.
  int VerifyFile(const QString &Temp, const QString &Local, qint64 Size, TEncryption *Encryption,
                 const TFormChoice &Form);
  // The store path Path was uploaded (Size bytes): the folder's listing holds it.
  void NoteUploaded(const QString &Path, qint64 Size);

private:
  // One part of an upload: a local file, its temporary and its final name
  // on the server.
  struct TPart {
    QString Local, Temp, Final;
  };
  // The steps of Upload: each part uploaded into the server folder DestDir
  // under its temporary name (a left-over of that name deleted first with
  // ClearStaging); Sent: the parts that may have reached the server. Then
  // the older archive's names freed (MakeRoom, else deleted) and the parts
  // renamed; KeepTemps when what was uploaded is to stay.
  int UploadParts(const std::vector<TPart> &Parts, const QString &DestDir, bool ClearStaging,
                  size_t &Sent);
  int PlaceParts(const std::vector<TPart> &Parts, const QString &Folder,
                 const std::function<bool()> &MakeRoom, bool &KeepTemps);

  TUploadInputs FIn;
  std::unique_ptr<QTemporaryDir> FWorkDir;
  std::unique_ptr<QLockFile> FWorkLock;
};

} // namespace kelbrin
