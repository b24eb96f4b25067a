#pragma once
// The kit shared by the test executables: temporary trees built from a
// declarative list, independent tools run as child processes, guards that put
// back what a test changes (environment, default locale), a small real file
// system for full-disk cases, and a clock for the program's waits that lets
// time pass at once. Beside it: ProcessGate.h (a named-pipe gate for child
// processes), ByteNameFiles.h (names that are not UTF-8), and helpers that
// need a library of the program: ProgramGuard.h (foundation),
// ZipTestSupport.h (copyengine).

#include "platform/Clock.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kelbrin::test {

// A temporary folder removed with its content at the end of the test.
class TTempTree {
public:
  TTempTree();
  ~TTempTree();
  TTempTree(const TTempTree &) = delete;
  TTempTree &operator=(const TTempTree &) = delete;
  // Absolute path of rel inside the tree ("" gives the root, no trailing '/').
  QString Path(const QString &rel = QString()) const;
  // Writes a file, creating missing parent folders; returns its path.
  QString WriteFile(const QString &rel, const QByteArray &data) const;
  QString MakeDir(const QString &rel) const;
  // Builds a tree: names ending in '/' are folders, the rest files with the given content.
  void Build(const std::vector<std::pair<QString, QByteArray>> &entries) const;
  QByteArray ReadFile(const QString &rel) const;
  bool Exists(const QString &rel) const;

private:
  QTemporaryDir FDir;
};

struct TToolResult {
  int ExitCode = -1; // -1 when the tool could not be started or crashed
  QByteArray Out;    // standard output
  QByteArray Err;    // standard error
  bool Started = false;
};

// Runs program with args (no shell), feeding input to its standard input;
// one that has not ended within the budget (or timeoutMs, where longer) is
// killed.
TToolResult RunTool(const QString &program, const QStringList &args,
                    const QByteArray &input = QByteArray(), int timeoutMs = 0,
                    const QString &workDir = QString());
// True when program is found on PATH (or is an existing absolute path).
bool HaveTool(const QString &program);
inline bool HaveTool(const char *program) {
  return HaveTool(QString::fromLatin1(program));
}
// Debian's Python, which sees the python3-* packages.
QString SystemPython();
// Deterministic pseudo-random bytes (mixed compressible and random runs).
QByteArray TestData(qsizetype size, quint32 seed = 1);

// How long a test waits for something another process or thread does (a
// window mapped, a file written, a process started or ended, a line of
// output) before it fails. One budget for every such wait, so that a slow
// or busy machine needs one setting, never a test of its own: the seconds
// in KELBRIN_TEST_WAIT_SECONDS, 300 when unset. A wait ends as soon as its
// event comes; only a failing test pays the budget.
int WaitBudgetMs();
// The budget, or limitMs where that is longer (limits of older calls).
inline int WaitBudgetMs(int limitMs) {
  return limitMs > WaitBudgetMs() ? limitMs : WaitBudgetMs();
}

// Asks pred until it holds or the budget has run out (pred is asked once
// more at the end): for what another process does, which leaves nothing to
// block on. The pause between two questions grows from 5 to 100 ms.
// limitMs only lengthens the budget (older calls named their own). A wait
// that runs out says so on standard error with the place of the call, so
// that a test that goes on after it (or fails later) shows where its time
// went.
// file and line are the caller's, filled in by the compiler (the builtins
// behind std::source_location, which clang 14's library support lacks).
bool Eventually(const std::function<bool()> &pred, int limitMs = 0,
                const char *file = __builtin_FILE(), int line = __builtin_LINE());

// Runs the calling thread's event loop until done() holds; false when it did
// not within the budget (or limitMs, where longer), said as Eventually does.
bool ProcessEventsUntil(const std::function<bool()> &done, int limitMs = 0,
                        const char *file = __builtin_FILE(), int line = __builtin_LINE());

// Points HOME, TMPDIR and the XDG folders of the user (config, data, cache)
// at new folders below root, so that no test reads or writes the real user's
// files. The temporary folder is open to all as /tmp is. Called by the test
// mains before Qt starts.
void UsePrivateUserFolders(const QString &root);

// The bus module of this build for the test program, which lies outside the
// layout the programs find it by. Called by the test mains.
void UseBuiltBusModule();

// Sets or removes environment variables; the destructor puts every one back
// as it was, the last change first.
class TEnvGuard {
public:
  TEnvGuard() = default;
  // Sets one variable (nullopt: removes it) for the life of the guard.
  TEnvGuard(const char *name, std::optional<QByteArray> value);
  ~TEnvGuard();
  TEnvGuard(const TEnvGuard &) = delete;
  TEnvGuard &operator=(const TEnvGuard &) = delete;

  void Set(const char *name, const QByteArray &value);
  void Unset(const char *name);
  // Removes the language variables (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), so
  // that only what the test sets counts.
  void ClearLanguage();
  // Sets TZ and lets the C library and the program's time conversions read
  // it again (ForgetLocalOffsets), as they do once more when the guard puts
  // TZ back.
  void SetTimeZone(const QByteArray &tz);

private:
  void Save(const char *name);
  std::vector<std::pair<QByteArray, std::optional<QByteArray>>> FSaved;
  bool FZoneSet = false;
};

// Makes locale the default QLocale for the life of the guard.
class TLocaleGuard {
public:
  explicit TLocaleGuard(const QLocale &locale);
  ~TLocaleGuard();
  TLocaleGuard(const TLocaleGuard &) = delete;
  TLocaleGuard &operator=(const TLocaleGuard &) = delete;

private:
  QLocale FSaved;
};

// A file system of type fsType mounted on dir (made when missing) for the
// life of the object, unmounted lazily at the end. Mounting needs the right
// to mount (root or CAP_SYS_ADMIN; CI runs as root): Ok() tells whether it
// worked, Why() why not. Tests that cannot do without it skip with
// KELBRIN_REQUIRE_MOUNT; others inject the fault instead.
class TScopedMount {
public:
  TScopedMount(const QString &dir, const char *fsType, const char *options);
  ~TScopedMount();
  TScopedMount(const TScopedMount &) = delete;
  TScopedMount &operator=(const TScopedMount &) = delete;
  bool Ok() const { return FOk; }
  QString Why() const { return FWhy; }

protected:
  // Mounts nothing; the subclass mounts and sets FOk or FWhy.
  explicit TScopedMount(const QString &dir);
  bool FOk = false;
  QString FWhy;

private:
  QString FDir;
};

// The folder source mounted again at dir (a bind mount): inside source, a
// folder that holds itself.
class TBindMount : public TScopedMount {
public:
  TBindMount(const QString &source, const QString &dir);
};

// A real tmpfs of the given size ("64k", "256k"): a disk that fills up.
class TSmallTmpfs : public TScopedMount {
public:
  explicit TSmallTmpfs(const QString &dir, const QByteArray &size = "64k");
};

// A file system made in an image file of size bytes by a mkfs tool (with
// its arguments before the image) and mounted through a loop device on dir
// (made when missing) for the life of the object, unmounted lazily at the
// end. Needs the tool (scripts/setup.sh installs them) and the right to mount
// loop devices (root, as in CI): Ok() tells whether it worked, Why() why not.
class TLoopMount : public TScopedMount {
public:
  TLoopMount(const QString &image, const QString &dir, qint64 size, const QString &mkfs,
             const QStringList &mkfsArgs);
};

// A clock for the program's waits (platform/Clock.h), put in place for the
// life of the object: time stands still except that each pause (MonoSleep)
// moves it on by its length at once, and every pause is recorded. Hold()
// turns pauses into gates that wait until Release(). Waits for an event with
// a deadline end only by their event while it is in place.
class TFakeMonoClock {
public:
  TFakeMonoClock();
  // Puts the previous clock back and releases held pauses.
  ~TFakeMonoClock();
  TFakeMonoClock(const TFakeMonoClock &) = delete;
  TFakeMonoClock &operator=(const TFakeMonoClock &) = delete;

  // The length of every pause so far in milliseconds, in the order they began.
  std::vector<qint64> Pauses() const;
  // The time that has passed on this clock, in milliseconds.
  qint64 Elapsed() const;
  void Hold();
  void Release();
  // Waits until count pauses have begun (held ones included); false when
  // they did not within the budget (or limitMs, where longer).
  bool WaitForPauses(size_t count, int limitMs = 0) const;

private:
  class TClock;
  std::shared_ptr<TClock> FClock;
  std::shared_ptr<TMonoClock> FPrevious;
};

} // namespace kelbrin::test

// Skips the current test when mount (a TScopedMount) could not be mounted.
#define KELBRIN_REQUIRE_MOUNT(mount)                                                               \
  do {                                                                                             \
    if (!(mount).Ok())                                                                             \
      GTEST_SKIP() << (mount).Why();                                                               \
  } while (0)

// Skips the current test when a tool cannot exist here; CI installs all of them.
#define KELBRIN_REQUIRE_TOOL(tool)                                                                 \
  do {                                                                                             \
    if (!kelbrin::test::HaveTool(tool))                                                            \
      GTEST_SKIP() << "tool not installed: " << (tool);                                            \
  } while (0)
