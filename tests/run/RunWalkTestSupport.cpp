/*
 * Drives the source-folder walk and its copy workers under a test's control. The clock moves when
 * it is read or slept on, and can fire one action at a set time. Workers can be held at a gate or
 * interrupted at their first progress report. TWalkFixture sets up source and destination folders,
 * and its Walk loads the run's state from Model.Settings before it calls CopyDirectoryTree.
 */
#include "RunWalkTestSupport.h"

#include "copyengine/AesLib.h"
#include "foundation/KlDestinations.h"
#include "foundation/PathUtils.h"
#include "foundation/XlFileUtils.h"
#include "run/RunWalkState.h"

#include <QDirIterator>
#include <QFile>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kelbrin::test {

// ---- Clock ----------------------------------------------------------------------

qint64 TFakeClock::NowMs() const {
  const qint64 step = (!MovesWhile || MovesWhile()) ? FStep : 0;
  // fetch_add returns the old value, so the step is added again: at 100 with step 10 the reading
  // is 110, the same as the stored time.
  const qint64 now = FNow.fetch_add(step) + step;
  std::function<void()> action;
  {
    std::lock_guard lock(FMutex);
    if (FAt >= 0 && now >= FAt) {
      // Disarmed before it runs, so the action fires once. It is called after the lock is
      // released, on the reading thread, and may itself use At() or NowMs().
      FAt = -1;
      action = std::move(FAction);
    }
  }
  if (action)
    action();
  return now;
}

// Returns at once. A due action waits for the next NowMs(), and FSlept counts these sleeps but not
// the steps made by readings.
void TFakeClock::Sleep(qint64 ms) {
  if (ms > 0) {
    FNow.fetch_add(ms);
    FSlept.fetch_add(ms);
  }
}

// There is one slot: a second call replaces an action still pending.
void TFakeClock::At(qint64 at, std::function<void()> action) {
  std::lock_guard lock(FMutex);
  FAt = at;
  FAction = std::move(action);
}

// ---- Workers ------------------------------------------------------------------

void TGate::Open() {
  // A promise can be set only once; call_once makes repeated opening harmless.
  std::call_once(FOnce, [this] { FPromise.set_value(); });
}

TStuckWorker::TStuckWorker(const QString &source, const QString &dest, bool honourCancel)
    : TWinCopyThread(source, dest, nullptr, TCopyOptions{}), FHonourCancel(honourCancel) {
  Started = FStartedPromise.get_future().share();
  Ended = FEndedPromise.get_future().share();
}

TStuckWorker::~TStuckWorker() {
  // Stopped here because Execute uses members of this class, which are gone by the time the base
  // destructor runs.
  StopThread();
}

void TStuckWorker::Execute() {
  const int created = OpenFiles(false);
  // Signalled after the attempt to open the files, even a failed one, so a test waiting on Started
  // never hangs on an open error.
  FStartedPromise.set_value();
  if (created == 0) {
    // A worker that honours cancel leaves on a break or an open gate; the other kind ignores the
    // break and leaves only through the gate.
    if (FHonourCancel) {
      while (!Gate->IsOpen() && SleepUnlessBreak(60000)) {
      }
    } else {
      Gate->Wait();
    }
  }
  const std::shared_ptr<TGate> keep = Gate;
  // An open error wins over a user break, and that over ResultOnRelease.
  FinishThread(created != 0 ? created : UserBreak() ? int(fecUserBreak) : ResultOnRelease);
  FEndedPromise.set_value();
}

void THookedWorker::DoProgress(TFileAction AAction, qint64 ACount, bool ASpeedLimit) {
  if (!FHooked && Hook) {
    // Set before the call so that progress reported from within the hook doesn't start it again.
    FHooked = true;
    Hook();
  }
  TWinCopyThread::DoProgress(AAction, ACount, ASpeedLimit);
}

// ---- Fixture --------------------------------------------------------------------

TWalkFixture::TWalkFixture() {
  Src = Tree.MakeDir("src");
  Dest = Tree.MakeDir("dest");
  Parts(*Backup).SetBaseDir(Dest);
  TTaskSettings &s = Model.Settings;
  s.Destination = Dest;
  s.DestMode = dsmOrigin;
  s.Compress = false;
  s.ZipCompress = false;
  s.Verify = false;
  s.CopyTimeout = 60;
  s.TaskBufferSize = 64 * 1024;
  s.DstIgnore = 0;
  // Sources deleted into the Trash go to the tree's own.
  FSavedDataHome = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", Tree.MakeDir("share").toUtf8());
}

TWalkFixture::~TWalkFixture() {
  // An empty saved value counts as unset, so a variable that was set but empty ends up removed.
  if (FSavedDataHome.isEmpty())
    qunsetenv("XDG_DATA_HOME");
  else
    qputenv("XDG_DATA_HOME", FSavedDataHome);
}

// The full source path is kept below Dest: "/t/src/L" becomes Dest plus "/t/src/L".
QString TWalkFixture::DestOf(const QString &sourcePath) const {
  return JoinDir(Dest, RemoveDrive(sourcePath));
}

void TWalkFixture::Walk(TExtensionList &entry) {
  TBackupRun &r = *Backup;
  const TTaskSettings &s = Model.Settings;
  // The start time is kept across walks, while the values below are reloaded, so a case may change
  // Model.Settings between two walks.
  if (!r.State().StartTime.isValid())
    Parts(r).Decisions.StartTime = QDateTime::currentDateTime();
  Parts(r).Decisions.Today = QDate::currentDate();
  Parts(r).WalkValues.TimeOutCount = s.TimeOutMax;
  Parts(r).Decisions.ClearDest = s.ClearDest;
  Parts(r).WalkValues.DstIgnore = s.DstIgnore;
  Parts(r).Decisions.TargetType = GetFileSystem(Dest);
  Parts(r).WalkValues.SourceType = GetFileSystem(entry.SPath);
  const QString target = DestOf(entry.SPath);
  // A destination folder a case made anew is opened anew.
  Parts(r).Destination.ForgetStore();
  // A failure leaves Walk only; the calling test goes on.
  ASSERT_TRUE(Parts(r).FileOps.CreateDestDir(target, true));
  Parts(r).WalkValues.CurDir = target;
  Parts(r).Walk.CopyDirectoryTree(entry, entry.SPath, target, QString(), QString(), QString(),
                                  XlGetDirTimestamps(entry.SPath, true),
                                  quint32(XlFileGetAttr(entry.SPath, true)), false, false);
  EXPECT_FALSE(Parts(r).WalkValues.CopyThread) << "a copy was left running";
}

QStringList TWalkFixture::FilesBelow(const QString &dir) {
  QStringList list;
  // Hidden is needed for staging files, whose names start with a dot. Empty folders don't appear
  // in the result.
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext())
    list << MakeRelativePath(dir, it.next());
  // The iterator's order isn't fixed. Sorting is case-sensitive, so "V/c.txt" comes before
  // "a.txt".
  list.sort();
  return list;
}

QStringList TWalkFixture::Leftovers(const QString &dir) {
  QStringList list;
  // ".~tmp" needs its own check, since "x.~tmp" doesn't end in ".tmp".
  for (const QString &f : FilesBelow(dir))
    if (f.endsWith(".kbtmp") || f.endsWith(".tmp") || f.endsWith(".~tmp"))
      list << f;
  return list;
}

void TWalkFixture::SetMTimeSec(const QString &path, qint64 seconds) {
  // Sets access and write time alike, with no fraction of a second; a link is followed to its
  // target.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Mode and buffer size are read from Model.Settings now, so set those before calling.
void TWalkFixture::UseEncryption(const QByteArray &password) {
  TBackupRun &r = *Backup;
  Parts(r).Decisions.Password = password;
  Parts(r).Decisions.Encrypt = true;
  Parts(r).Decisions.Encryption = std::make_unique<TEncryption>(
      password, GetEncryptMode(Model.Settings.Encrypt, password), Model.Settings.TaskBufferSize);
}

QString BackupFilesScript() {
  return QStringLiteral(KELBRIN_SOURCE_DIR "/tests/copyengine/backup_files.py");
}

bool HavePythonCryptography() {
  // Python exits with a non-zero code when the import fails.
  return RunTool(SystemPython(), {"-c", "import cryptography"}).ExitCode == 0;
}

} // namespace kelbrin::test
