/*
 * Carries out the test kit with Qt, child processes and direct system calls. The trees, guards,
 * mounts and the fake clock change something when made or told to and undo it in their
 * destructors, so objects in one scope are undone in the reverse of their declaration order.
 * Eventually, ProcessEventsUntil, RunTool and WaitForPauses take their limits from WaitBudgetMs,
 * which is fixed once per process. The fake clock is the one part built for several threads: its
 * state lies in a shared TClock under a mutex, and one condition variable carries news both to the
 * test and to held pauses.
 */
#include "common/TestSupport.h"

#include "platform/BusClient.h"
#include "platform/FileMeta.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <mutex>

#include <ftw.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin::test {

TTempTree::TTempTree() {
  FDir.setAutoRemove(true);
}

namespace {

// Opens every folder to its owner (read-only ones a test or a program made
// would keep their content), then removes the tree bottom up by the bytes
// of its names: QTemporaryDir's removal goes through text and leaves names
// that are not UTF-8 behind.
int OpenFolderToOwner(const char *path, const struct stat *st, int type, struct FTW *) {
  // FTW_DNR is a folder that nftw could not read. Folders that already give their owner full
  // rights are left alone, which also ends the nested walk below.
  if ((type != FTW_D && type != FTW_DNR) || (st->st_mode & S_IRWXU) == S_IRWXU)
    return 0;
  // A folder that could not be listed is walked again once it can be.
  if (::chmod(path, (st->st_mode & 07777) | S_IRWXU) == 0 && type == FTW_DNR)
    (void)::nftw(path, OpenFolderToOwner, 64, FTW_PHYS);
  return 0;
}

// With FTW_DEPTH a folder comes as FTW_DP after its content, so rmdir finds it empty; other
// entries, symbolic links included, are unlinked. Returning 0 after a failure keeps the walk going
// for the rest.
int RemoveEntry(const char *path, const struct stat *, int type, struct FTW *) {
  (void)(type == FTW_DP ? ::rmdir(path) : ::unlink(path));
  return 0;
}

} // namespace

// Runs before the destructor of FDir, which then has at most leftovers to remove. FTW_PHYS keeps
// both walks from following symbolic links out of the tree, but they do enter file systems mounted
// inside it.
TTempTree::~TTempTree() {
  if (!FDir.isValid())
    return;
  const QByteArray root = QFile::encodeName(FDir.path());
  // Root gets past folder permissions without the first walk.
  if (::geteuid() != 0)
    (void)::nftw(root.constData(), OpenFolderToOwner, 64, FTW_PHYS);
  (void)::nftw(root.constData(), RemoveEntry, 64, FTW_PHYS | FTW_DEPTH);
}

QString TTempTree::Path(const QString &rel) const {
  return rel.isEmpty() ? FDir.path() : FDir.path() + QLatin1Char('/') + rel;
}

// A failed write marks the test as failed but does not stop it, and the path is returned all the
// same.
QString TTempTree::WriteFile(const QString &rel, const QByteArray &data) const {
  const QString p = Path(rel);
  QDir().mkpath(QFileInfo(p).absolutePath());
  QFile f(p);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
    ADD_FAILURE() << "cannot write " << p;
  return p;
}

QString TTempTree::MakeDir(const QString &rel) const {
  const QString p = Path(rel);
  QDir().mkpath(p);
  return p;
}

void TTempTree::Build(const std::vector<std::pair<QString, QByteArray>> &entries) const {
  for (const auto &[name, data] : entries) {
    if (name.endsWith(QLatin1Char('/')))
      MakeDir(name.chopped(1));
    else
      WriteFile(name, data);
  }
}

// A missing or unreadable file gives the same empty result as an empty one; Exists tells a missing
// one apart.
QByteArray TTempTree::ReadFile(const QString &rel) const {
  QFile f(Path(rel));
  if (!f.open(QIODevice::ReadOnly))
    return QByteArray();
  return f.readAll();
}

bool TTempTree::Exists(const QString &rel) const {
  return QFileInfo::exists(Path(rel));
}

TToolResult RunTool(const QString &program, const QStringList &args, const QByteArray &input,
                    int timeoutMs, const QString &workDir) {
  TToolResult r;
  QProcess p;
  if (!workDir.isEmpty())
    p.setWorkingDirectory(workDir);
  p.start(program, args);
  if (!p.waitForStarted(WaitBudgetMs()))
    return r;
  r.Started = true;
  if (!input.isEmpty())
    p.write(input);
  // The tool sees end of file once the input has been written; without this, one that reads to the
  // end would wait until it is killed.
  p.closeWriteChannel();
  if (!p.waitForFinished(WaitBudgetMs(timeoutMs))) {
    p.kill();
    p.waitForFinished();
  }
  r.Out = p.readAllStandardOutput();
  r.Err = p.readAllStandardError();
  // A killed tool counts as crashed and gives -1, with the output it wrote until then.
  r.ExitCode = (p.exitStatus() == QProcess::NormalExit) ? p.exitCode() : -1;
  return r;
}

bool HaveTool(const QString &program) {
  if (program.startsWith(QLatin1Char('/')))
    return QFileInfo(program).isExecutable();
  return !QStandardPaths::findExecutable(program).isEmpty();
}

QString SystemPython() {
  return QStringLiteral("/usr/bin/python3");
}

QByteArray TestData(qsizetype size, quint32 seed) {
  QByteArray out;
  out.reserve(size);
  // The arithmetic wraps at 32 bits. The added 1 makes seed 0 start at 1, as the xorshift steps
  // below could not leave 0.
  quint32 x = seed * 2654435761u + 1;
  static const char kWords[] = "backup restore archive folder kelbrin ";
  while (out.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Bit 8 of x is part of x % 512 and also picks the kind of run, so text runs are 320 to 575
    // bytes long and random ones 64 to 319. The size checks in the inner loops cut the last run,
    // so the result has exactly size bytes.
    const int run = 64 + int(x % 512);
    if ((x >> 8) & 1) {
      for (int i = 0; i < run && out.size() < size; ++i)
        out.append(kWords[(x + i) % (sizeof(kWords) - 1)]);
    } else {
      for (int i = 0; i < run && out.size() < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out.append(char(x & 0xff));
      }
    }
  }
  return out;
}

int WaitBudgetMs() {
  // Read at the first call and kept, so a later change of the variable has no effect. A value of 2
  // gives 2000 ms; zero, a negative number or text that is no number gives the 300 seconds.
  static const int budget = [] {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("KELBRIN_TEST_WAIT_SECONDS", &ok);
    return ok && seconds > 0 ? seconds * 1000 : 300 * 1000;
  }();
  return budget;
}

namespace {
// A wait that ran out, on standard error: where it was called and how long
// it waited.
void SayBudgetRanOut(const char *what, const char *file, int line, int budgetMs) {
  std::fprintf(stderr, "%s at %s:%d waited the whole budget (%d s)\n", what, file, line,
               budgetMs / 1000);
}
} // namespace

bool Eventually(const std::function<bool()> &pred, int limitMs, const char *file, int line) {
  const int budget = WaitBudgetMs(limitMs);
  QDeadlineTimer deadline(budget);
  unsigned long pause = 5;
  while (!deadline.hasExpired()) {
    if (pred())
      return true;
    // Pauses go 5, 10, 20, 40, 80 and then 100 ms, cut to the time left but at least 1 ms, so the
    // loop does not spin near the deadline.
    QThread::msleep(std::min<unsigned long>(pause, std::max<qint64>(1, deadline.remainingTime())));
    pause = std::min<unsigned long>(pause * 2, 100);
  }
  // Catches what came true during the last pause.
  if (pred())
    return true;
  SayBudgetRanOut("Eventually", file, line, budget);
  return false;
}

bool ProcessEventsUntil(const std::function<bool()> &done, int limitMs, const char *file,
                        int line) {
  const int budget = WaitBudgetMs(limitMs);
  QDeadlineTimer deadline(budget);
  // The loop sleeps until an event comes; the tick wakes it for what another
  // thread or process does without one.
  QTimer tick;
  // The deadline is looked at only between events, so without the tick a quiet loop could block
  // past it.
  tick.start(20);
  while (!done()) {
    if (deadline.hasExpired()) {
      SayBudgetRanOut("ProcessEventsUntil", file, line, budget);
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void UsePrivateUserFolders(const QString &root) {
  const struct {
    const char *Name;
    const char *Folder;
  } folders[] = {{"HOME", "home"},
                 {"TMPDIR", "tmp"},
                 {"XDG_CONFIG_HOME", "config"},
                 {"XDG_DATA_HOME", "data"},
                 {"XDG_CACHE_HOME", "cache"}};
  // Trees made after this land in root/tmp, because QTemporaryDir takes its place from TMPDIR.
  for (const auto &f : folders) {
    const QString path = root + QLatin1Char('/') + QLatin1StringView(f.Folder);
    QDir().mkpath(path);
    ::setenv(f.Name, QFile::encodeName(path).constData(), 1);
  }
  // Like /tmp: tests that drop their privileges (to "nobody") still reach
  // the temporary trees they made.
  ::chmod(QFile::encodeName(root).constData(), 0711);
  ::chmod(QFile::encodeName(root + QStringLiteral("/tmp")).constData(), 01777);
}

void UseBuiltBusModule() {
  UseBusModuleFolder(QStringLiteral(KELBRIN_BUS_MODULE_DIR));
}

// ---- TEnvGuard -------------------------------------------------------------

TEnvGuard::TEnvGuard(const char *name, std::optional<QByteArray> value) {
  if (value)
    Set(name, *value);
  else
    Unset(name);
}

TEnvGuard::~TEnvGuard() {
  // Backwards matters when one variable was changed twice: from 1 to 2 to 3 saves 1 and then 2,
  // and undoing 2 first ends at 1. Forwards would leave 2.
  for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
    if (it->second)
      qputenv(it->first.constData(), *it->second);
    else
      qunsetenv(it->first.constData());
  }
  // Must follow the loop, so that the zone read again is the restored one.
  if (FZoneSet)
    ForgetLocalOffsets(); // reads TZ again (tzset)
}

void TEnvGuard::Set(const char *name, const QByteArray &value) {
  Save(name);
  qputenv(name, value);
}

void TEnvGuard::Unset(const char *name) {
  Save(name);
  qunsetenv(name);
}

void TEnvGuard::ClearLanguage() {
  for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
    Unset(name);
}

void TEnvGuard::SetTimeZone(const QByteArray &tz) {
  Set("TZ", tz);
  ForgetLocalOffsets(); // reads TZ again (tzset)
  FZoneSet = true;
}

// Must run before the change. A variable that is set but empty is saved as an empty value, an
// unset one as nullopt, so the two are put back differently.
void TEnvGuard::Save(const char *name) {
  FSaved.emplace_back(QByteArray(name), qEnvironmentVariableIsSet(name)
                                            ? std::optional<QByteArray>(qgetenv(name))
                                            : std::nullopt);
}

// ---- TLocaleGuard ----------------------------------------------------------

TLocaleGuard::TLocaleGuard(const QLocale &locale) {
  // FSaved already holds the old default here: a QLocale made without arguments copies the default
  // of that moment.
  QLocale::setDefault(locale);
}

TLocaleGuard::~TLocaleGuard() {
  QLocale::setDefault(FSaved);
}

// ---- Mounts ----------------------------------------------------------------

TScopedMount::TScopedMount(const QString &dir, const char *fsType, const char *options)
    : FDir(dir) {
  QDir().mkpath(dir);
  // The type doubles as the source name, which a file system without a device, such as tmpfs, does
  // not use to find its data.
  FOk = ::mount(fsType, QFile::encodeName(dir).constData(), fsType, 0, options) == 0;
  if (!FOk) {
    // Kept at once, since the calls that build the message may change errno.
    const int err = errno;
    FWhy = QStringLiteral("cannot mount a %1 on %2 here (%3); mounting needs root or "
                          "CAP_SYS_ADMIN, as in CI")
               .arg(QLatin1StringView(fsType), dir, QString::fromLocal8Bit(std::strerror(err)));
  }
}

// Also unmounts what the subclasses mounted, going by FOk. A mount inside a TTempTree must be
// declared after the tree: otherwise the tree goes first, and its removal walks into the mount
// and, for a bind mount, deletes the files of the source.
TScopedMount::~TScopedMount() {
  if (FOk)
    ::umount2(QFile::encodeName(FDir).constData(), MNT_DETACH);
}

TScopedMount::TScopedMount(const QString &dir) : FDir(dir) {
  QDir().mkpath(dir);
}

TBindMount::TBindMount(const QString &source, const QString &dir) : TScopedMount(dir) {
  // A bind mount ignores the file system type and the options, hence the null pointers.
  FOk = ::mount(QFile::encodeName(source).constData(), QFile::encodeName(dir).constData(), nullptr,
                MS_BIND, nullptr) == 0;
  if (!FOk)
    FWhy = QStringLiteral("cannot bind %1 to %2 here (%3); mounting needs root or CAP_SYS_ADMIN")
               .arg(source, dir, QString::fromLocal8Bit(std::strerror(errno)));
}

// Goes step by step and returns at the first failure with FWhy set and FOk still false, so the
// destructor then unmounts nothing.
TLoopMount::TLoopMount(const QString &image, const QString &dir, qint64 size, const QString &mkfs,
                       const QStringList &mkfsArgs)
    : TScopedMount(dir) {
  QFile file(image);
  // Opening empties an image that is already there; resize then gives it its full length without
  // writing the content.
  if (!file.open(QIODevice::WriteOnly) || !file.resize(size)) {
    FWhy = QStringLiteral("cannot make the image %1").arg(image);
    return;
  }
  file.close();
  if (!HaveTool(mkfs)) {
    FWhy = QStringLiteral("%1 is not there (scripts/setup.sh installs it)").arg(mkfs);
    return;
  }
  const TToolResult made = RunTool(mkfs, mkfsArgs + QStringList{image});
  // Also covers a tool that did not start or was killed, as both give -1.
  if (made.ExitCode != 0) {
    FWhy = QStringLiteral("%1 failed: %2").arg(mkfs, QString::fromLocal8Bit(made.Err));
    return;
  }
  const TToolResult mounted =
      RunTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, dir});
  FOk = mounted.ExitCode == 0;
  if (!FOk)
    FWhy = QStringLiteral("cannot mount a loop device here (needs root, as in CI): %1")
               .arg(QString::fromLocal8Bit(mounted.Err));
}

// The temporary option text, "size=64k" by default, lives until the base constructor has returned.
TSmallTmpfs::TSmallTmpfs(const QString &dir, const QByteArray &size)
    : TScopedMount(dir, "tmpfs", QByteArray("size=" + size).constData()) {}

// ---- TFakeMonoClock --------------------------------------------------------

class TFakeMonoClock::TClock final : public TMonoClock {
public:
  TMonoTime Now() override {
    const std::lock_guard<std::mutex> lock(Mutex);
    return Start + Passed;
  }

  // The pause is recorded and announced before it can be held, so WaitForPauses sees held ones.
  // Time moves on only after the gate: pauses of 100 and 250 ms give an Elapsed of 350, but while
  // the second is held it is still 100. Waiting gives up the mutex, so the other methods keep
  // working.
  void Sleep(std::chrono::milliseconds duration) override {
    std::unique_lock<std::mutex> lock(Mutex);
    Recorded.push_back(duration);
    Changed.notify_all();
    Changed.wait(lock, [this] { return !Holding; });
    Passed += duration;
  }

  mutable std::mutex Mutex;
  // Shared by WaitForPauses and held pauses, so it needs notify_all; waking a single waiter could
  // pick the wrong kind.
  mutable std::condition_variable Changed;
  const TMonoTime Start = std::chrono::steady_clock::now();
  std::chrono::milliseconds Passed{0};
  std::vector<std::chrono::milliseconds> Recorded;
  bool Holding = false;
};

TFakeMonoClock::TFakeMonoClock()
    : FClock(std::make_shared<TClock>()), FPrevious(SetMonoClock(FClock)) {}

// New pauses go to the previous clock first; then the held ones are let go, since nobody could
// call Release for them later.
TFakeMonoClock::~TFakeMonoClock() {
  SetMonoClock(FPrevious);
  Release();
}

std::vector<qint64> TFakeMonoClock::Pauses() const {
  const std::lock_guard<std::mutex> lock(FClock->Mutex);
  std::vector<qint64> lengths;
  for (const std::chrono::milliseconds pause : FClock->Recorded)
    lengths.push_back(pause.count());
  return lengths;
}

qint64 TFakeMonoClock::Elapsed() const {
  const std::lock_guard<std::mutex> lock(FClock->Mutex);
  return FClock->Passed.count();
}

// Holds pauses that reach the gate from now on; one that has passed it is not called back.
void TFakeMonoClock::Hold() {
  const std::lock_guard<std::mutex> lock(FClock->Mutex);
  FClock->Holding = true;
}

// The gate stays open until the next Hold. A woken pause checks Holding again, so a Hold right
// after this can catch it before it gets through.
void TFakeMonoClock::Release() {
  const std::lock_guard<std::mutex> lock(FClock->Mutex);
  FClock->Holding = false;
  FClock->Changed.notify_all();
}

// Counts from the making of the clock, not from the last call: after two pauses, waiting for the
// next one takes a count of 3. The limit runs in real time, not on the fake clock.
bool TFakeMonoClock::WaitForPauses(size_t count, int limitMs) const {
  std::unique_lock<std::mutex> lock(FClock->Mutex);
  return FClock->Changed.wait_for(lock, std::chrono::milliseconds(WaitBudgetMs(limitMs)),
                                  [&] { return FClock->Recorded.size() >= count; });
}

} // namespace kelbrin::test
