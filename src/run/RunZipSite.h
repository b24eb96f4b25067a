/*
 * Gives the zip code one narrow interface to a run, so that it need not know the run's parts. Each
 * call is handed on to the part that does the work, such as the supervisor, the file operations,
 * the destination or the upload. The object keeps no state of its own beyond these parts, so what
 * a call returns follows the run's current state.
 */
#pragma once
// What the zip archives of a run see of it (TZipSite): folders, server and
// uploads, kept copies, progress and watchdog, the sources' steps.
// Threads: the run's thread.

#include "run/RunCompletion.h"
#include "run/RunFileOps.h"
#include "run/RunSupervisor.h"
#include "run/RunWalk.h"
#include "run/RunZip.h"

#include <QString>

#include <functional>
#include <memory>

namespace kelbrin {

// Forward declarations are enough, as TParts holds only references to these types; the
// implementation needs their full definitions.
class TRunDestination;
class TRunHost;
class TRunUpload;
class TRunResults;
struct TRunState;
struct TTaskSettings;

class TRunZipSite final : public TZipSite {
public:
  // All parts but the callback are references, so the run must keep them alive as long as this
  // site exists.
  struct TParts {
    const TTaskSettings &Task;
    TRunHost &Host;
    const TRunState &State;
    const TRunResults &Results; // whether the run goes on
    TRunSupervisor &Supervisor;
    TRunFileOps &FileOps;
    TRunDestination &Destination;
    TRunUpload &Upload;
    TRunWalk &Walk;
    TRunCompletion &Completion;
    std::function<bool()> CanAskUser;
  };
  // Moving the parts moves only the callback; the references stay bound to the same objects.
  explicit TRunZipSite(TParts Parts) : F(std::move(Parts)) {}

  QString ArchivePath(const QString &Folder, const QString &Name) override;
  bool BuildFolder(const QString &Folder, bool IsSub, const QString &SourceDir, QString &Build,
                   bool &Uploaded) override;
  TArchivePlace ArchivePlace(const QString &Path) override;
  void RestServer() override;
  void CopyProgress(int Action, qint64 Count, bool SpeedLimit) override;
  bool CopyTimedOut() override;
  void ResetWatchdog() override;
  bool RunGoesOn() const override;
  QDateTime StartTime() const override;
  bool CanAskUser() const override;
  TDestStore &ArchiveStore(const QString &ArchivePath, QString &StorePath) override;
  bool KeepInStore(TDestStore &Store, const QString &Current, const QString &Folder,
                   bool MakeFolder, const std::function<QString(int, int)> &NameOf,
                   QString &Kept) override;
  bool UseServerBase(bool Create) override;
  QString ServerError() override;
  QString ServerBase() const override;
  int Upload(const QString &LocalPath, const QString &Dir, const QString &Name, int &Count,
             qint64 &Size, bool DeleteLocal, const std::function<bool()> &MakeRoom) override;
  void ResetSourceArchive(const QString &Path, qint64 WriteTime, qint64 Size) override;
  bool SourceUnchanged(const QString &Path, qint64 Size, qint64 WriteTime) override;
  bool DeleteSource(const QString &Path) override;
  int RemoveSourceFolder(const QString &Dir) override;
  TFileSelect WalkSelector(const TExtensionList &Entry) override;

private:
  TParts F;
};

} // namespace kelbrin
