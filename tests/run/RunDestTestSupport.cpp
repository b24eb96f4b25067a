/*
 * Builds a backup run inside a temporary tree and puts the program's global state back afterwards.
 * The constructor saves the program context, points its folders into the tree and opens the log
 * before it creates the run that writes there. The destructor goes the opposite way, so each test
 * starts from the context it found.
 */
#include "RunDestTestSupport.h"

#include "task/KeptCopyNames.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kelbrin::test {

TRunDestFixture::TRunDestFixture() : FSavedContext(ProgramContext()) {
  ProgramContext().SettingsFolder = Tree.MakeDir("settings") + "/";
  ProgramContext().ProgSettings.Directories.LogDir = Tree.MakeDir("logs");
  ProgramContext().ProgSettings.OtherSettings.MaxWaitTime = 2;
  SetNameClock({});
  Log.ErrorLogRetryMs = 0;
  EXPECT_EQ(Log.OpenLogFile(3, Tree.Path("logs/run.log"), false), 0);
  Backup = std::make_unique<TBackupRun>(Model, Log, Host);
  Parts(*Backup).FileOps.RetryWait = [this](int ms) {
    Waits.push_back(ms);
    if (OnWait)
      OnWait(ms);
  };
}

TRunDestFixture::~TRunDestFixture() {
  // The run was given the log, so it ends before the log is closed.
  Backup.reset();
  Log.CloseLogFile(false);
  SetNameClock({});
  ProgramContext() = FSavedContext;
}

QString TRunDestFixture::LogText() const {
  QFile f(Log.LastLogFile);
  if (!f.open(QIODevice::ReadOnly))
    return QString();
  return QString::fromUtf8(f.readAll());
}

void TRunDestFixture::SetMTime(const QString &path, const QDateTime &when) {
  const qint64 ms = when.toMSecsSinceEpoch();
  // Splits milliseconds into seconds and nanoseconds: 1500 becomes 1 and 500000000.
  const timespec times[2] = {{ms / 1000, (ms % 1000) * 1000000},
                             {ms / 1000, (ms % 1000) * 1000000}};
  // For a symbolic link this sets the link's own time, not its target's.
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW),
            0)
      << path;
}

void TRunDestFixture::SetAge(const QString &path, double days) {
  SetMTime(path, QDateTime::currentDateTime().addSecs(qint64(-days * 86400)));
}

TExtensionList &TRunDestFixture::AddEntry(const QString &path) {
  TExtensionList entry(Model.NewPeriod, sdmNormal);
  entry.VPath = path;
  entry.SPath = path;
  entry.Selected = true;
  entry.IsAvailable = true;
  Model.Dirs.push_back(entry);
  // Refers to the entry inside the model, so a test can still change its filters.
  return Model.Dirs.back();
}

} // namespace kelbrin::test
