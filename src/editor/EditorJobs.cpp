/*
 * Runs one piece of work at a time on a worker thread and posts its outcome to the job's own
 * thread as a queued call. Start ends the previous worker before it resets the flags and the
 * folder count, so two workers never share them. The worker reports through TControl, which writes
 * an atomic counter and a string guarded by FLock.
 */
#include "editor/EditorJobs.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>

namespace kelbrin {

class TEditorJob::TControl : public TJobControl {
public:
  explicit TControl(TEditorJob &job) : FJob(job) {}
  bool Cancelled() const override { return FJob.FCancel.load(); }
  void Folder(const QString &folder) override {
    {
      const QMutexLocker lock(&FJob.FLock);
      FJob.FCurrent = folder;
    }
    const int n = ++FJob.FFolders;
    Q_EMIT FJob.FolderEntered(n);
  }

private:
  TEditorJob &FJob;
};

TEditorJob::TEditorJob(QObject *parent) : QObject(parent) {}

TEditorJob::~TEditorJob() {
  Cancel();
  Join();
}

void TEditorJob::Join() {
  if (FThread.joinable())
    FThread.join();
}

void TEditorJob::Cancel() {
  FCancel = true;
}

QString TEditorJob::CurrentFolder() const {
  const QMutexLocker lock(&FLock);
  return FCurrent;
}

void TEditorJob::Start(TWork work, TDone done) {
  Cancel();
  Join();
  FCancel = false;
  FFolders = 0;
  FRunning = true;
  const int generation = ++FGeneration;
  QPointer<TEditorJob> self(this);
  FThread = std::thread([this, self, work = std::move(work), done = std::move(done), generation] {
    TControl control(*this);
    // Work that completes after Cancel still counts as not ok, whatever it returned.
    const bool ok = work(control) && !FCancel.load();
    QMetaObject::invokeMethod(
        this,
        [self, ok, done, generation] {
          // The queued call can arrive after a newer Start; FRunning and the user's callback then
          // belong to the newer work.
          if (!self || self->FGeneration.load() != generation)
            return;
          self->FRunning = false;
          if (done)
            done(ok);
        },
        Qt::QueuedConnection);
  });
}

void TEditorJob::StartScan(const TExtensionList &entry, bool useJunctions,
                           const TSelectionContext &context,
                           std::function<void(bool ok, const TExtensionList &scanned)> done) {
  // Both callbacks share this copy: the worker fills it, and done reads it only after the work has
  // returned.
  auto scanned = std::make_shared<TExtensionList>(entry);
  Start(
      [scanned, useJunctions, context](TJobControl &control) {
        TScanHooks hooks;
        hooks.Cancelled = [&control] { return control.Cancelled(); };
        hooks.Folder = [&control](const QString &folder) { control.Folder(folder); };
        return ScanSourceDir(*scanned, nullptr, useJunctions, context, &hooks);
      },
      [scanned, done](bool ok) {
        if (done)
          done(ok, *scanned);
      });
}

} // namespace kelbrin
