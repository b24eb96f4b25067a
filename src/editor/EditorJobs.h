#pragma once
// Long work of the task window off its thread: the scan of a source folder
// (counts by file type), the listing of sub-folders for the tree, applying
// directory patterns and building previews. A job runs one piece of work in a
// worker thread on copies, can be cancelled, shows how far it got through
// thread-safe accessors that the window polls, and hands its result back in
// the thread that owns the job object (through that thread's event loop).
//
// Contract:
// - The work gets only copies; the window's model is touched only by the
//   done callback, in the window's thread. A cancelled scan reports ok false,
//   so the caller's entry keeps its previous state.
// - A scan stops at every link that leads back into the walked tree.
// - Destroying a job cancels it and waits for the worker to end; the done
//   callback of a job that was cancelled by a new Start is never called.

#include "run/TaskDirs.h"
#include "task/ExtensionList.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace kelbrin {

// What a piece of work sees of its job.
class TJobControl {
public:
  virtual ~TJobControl() = default;
  virtual bool Cancelled() const = 0;
  // A folder entered: shown by the window, counted.
  virtual void Folder(const QString &folder) = 0;
};

class TEditorJob : public QObject {
  Q_OBJECT
public:
  // Runs in the worker; its result goes to done.
  using TWork = std::function<bool(TJobControl &control)>;
  using TDone = std::function<void(bool ok)>;
  explicit TEditorJob(QObject *parent = nullptr);
  ~TEditorJob() override;

  void Start(TWork work, TDone done);
  void Cancel();
  bool Running() const { return FRunning.load(); }
  bool CancelRequested() const { return FCancel.load(); }
  QString CurrentFolder() const;
  int Folders() const { return FFolders.load(); }

  // Scans a copy of entry; done gets the scanned copy.
  void StartScan(const TExtensionList &entry, bool useJunctions, const TSelectionContext &context,
                 std::function<void(bool ok, const TExtensionList &scanned)> done);

Q_SIGNALS:
  // In the worker at each folder, with the count so far: a direct
  // connection runs there (tests hold the work with it).
  void FolderEntered(int folders);

private:
  class TControl;
  void Join();

  std::thread FThread;
  std::atomic<bool> FCancel{false};
  std::atomic<bool> FRunning{false};
  std::atomic<int> FFolders{0};
  std::atomic<int> FGeneration{0};
  mutable QMutex FLock;
  QString FCurrent;
};

} // namespace kelbrin
