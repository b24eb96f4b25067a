// Backups to FTP servers through DoBackupJob against pyftpdlib on the
// loopback interface: every storage form over plain FTP and explicit and
// implicit TLS, read back from the server's files by independent tools; a
// re-run without changes sends nothing; kept versions on the server; the
// synchronisation of a server folder; a server that refuses uploads, renames
// and deletions; names a server must not be trusted with; certificates and
// passwords of unattended and window runs.

#include "RunFtpTestSupport.h"
#include "RunWalkTestSupport.h"
#include "common/NetTestServers.h"

#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "store/FtpUploadAhead.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <QDateTime>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QtEndian>

#include <QRegularExpression>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin::test {
namespace {

const QByteArray Password = "correct horse battery staple";

// Bytes that do not compress (a split archive needs several segments).
QByteArray RandomBytes(int size) {
  QByteArray bytes(size, '\0');
  QRandomGenerator random(7);
  for (char &b : bytes)
    b = char(random.generate());
  return bytes;
}

std::vector<std::pair<QString, QByteArray>> SampleFiles() {
  static const QByteArray random = RandomBytes(200 * 1024);
  return {{"a.txt", "alpha\nalpha\nalpha\n"},
          {"empty.dat", QByteArray()},
          {"sub/b.bin", random},
          {"sub/deeper/c.txt", "c as in copy\n"}};
}

bool Sent(const QStringList &commands, const QString &what) {
  for (const QString &c : commands)
    if (c.startsWith(what))
      return true;
  return false;
}

// The content of a stored single-file copy as an outside tool reads it.
QByteArray Restore(const QString &path, const QString &form) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return "<missing " + path.toUtf8() + '>';
  const QByteArray bytes = file.readAll();
  if (form == "plain")
    return bytes;
  if (form == "gz")
    return RunTool("gzip", {"-dc", path}).Out;
  if (form == "gze" || form == "enc")
    return RunTool(SystemPython(),
                   {BackupFilesScript(), form + "-decrypt", "text:" + QString::fromUtf8(Password)},
                   bytes)
        .Out;
  if (form == "zip")
    return RunTool("unzip", {"-p", path}).Out;
  return RunTool("7z", {"x", "-so", "-p" + QString::fromUtf8(Password), path}).Out;
}

// Extracts an archive (with its segments) with 7-Zip; the error text, or empty.
QString Extract(const QString &zip, const QString &dir, bool encrypted) {
  const TToolResult r =
      RunTool("7z", {"x", "-y", "-o" + dir,
                     "-p" + (encrypted ? QString::fromUtf8(Password) : QString()), zip});
  return r.ExitCode == 0 ? QString() : QString::fromUtf8(r.Out + r.Err);
}

QByteArray ReadAll(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct TFormCase {
  const char *Name;
  const char *Form; // how a single copy is read back; "" for archives
  int DestMode;
  bool Compress, ZipCompress, Encrypt, Verify;
  qint64 MaxZipSize;
};

const TFormCase FormCases[] = {
    {"plain", "plain", 3, false, false, false, true, 0},
    {"gzip", "gz", 3, true, false, false, false, 0},
    {"encrypted gzip", "gze", 3, true, false, true, true, 0},
    {"encrypted", "enc", 3, false, false, true, false, 0},
    {"single-file zip", "zip", 3, true, true, false, true, 0},
    {"AES single-file zip", "zip-aes", 3, true, true, true, false, 0},
    {"one archive for the task", "", 4, true, false, false, true, 0},
    {"an archive per source folder", "", 5, true, false, true, false, 0},
    {"split archive", "", 4, true, false, false, true, 64 * 1024},
    {"an archive per folder", "", 7, true, false, false, false, 0},
};

// One kept version of each file, in the folder "~bak" beside it.
void KeepOneVersionInFolder(TTaskSettings &s) {
  s.KeepBak = true;
  s.BakSec.DirMode = sdSubDir;
  s.BakSec.DirPrefix = "~";
  s.BakSec.FileSuffix.clear();
  s.BakSec.MaxHist = 1;
}

const char *const Suffixes[] = {"", ".gz", ".gze", ".enc", ".zip", ".zip"};

QString SuffixOf(const QString &form) {
  const QStringList forms = {"plain", "gz", "gze", "enc", "zip", "zip-aes"};
  return QString::fromLatin1(Suffixes[forms.indexOf(form)]);
}

// Every storage form, over every kind of connection, is on the server as the
// outside tools read it back; nothing is left under a temporary name; a run
// without changes sends no file.
TEST(RunFtpInterop, EveryStorageFormOverEveryConnection) {
  KELBRIN_REQUIRE_TOOL("gzip");
  KELBRIN_REQUIRE_TOOL("unzip");
  KELBRIN_REQUIRE_TOOL("7z");
  if (!HavePythonCryptography())
    GTEST_SKIP() << "python3-cryptography is missing";
  const std::pair<TFtpKind, const char *> kinds[] = {
      {fkPlain, "plain FTP"}, {fkExplicit, "explicit TLS"}, {fkImplicit, "implicit TLS"}};
  for (const auto &[kind, kindName] : kinds) {
    for (const TFormCase &c : FormCases) {
      SCOPED_TRACE(QString("%1, %2").arg(kindName, c.Name));
      TFtpRunFixture f(kind, QString("forms-%1-%2").arg(int(kind)).arg(&c - FormCases),
                       SampleFiles());
      TTaskSettings &s = f.Model.Settings;
      s.DestMode = TDestMode(c.DestMode);
      s.Compress = c.Compress;
      s.ZipCompress = c.ZipCompress;
      s.Verify = c.Verify;
      s.MaxZipSize = c.MaxZipSize;
      s.ZipName = "Set";
      if (c.Encrypt) {
        s.Encrypt = 3;
        s.FixPwd = true;
        s.CryptPwd = Password;
      }
      if (c.DestMode == dsmZipRoot)
        f.AddSource("src2", {{"d.txt", "second source\n"}});
      (void)TakeFtpCommands(kind);
      TJobResult r = f.Run();
      ASSERT_EQ(r.ExitCode, 0) << r.Log;
      EXPECT_TRUE(r.Log.contains("Status: OK")) << r.Log;
      const QStringList files = f.ServerFiles();
      for (const QString &name : files)
        EXPECT_FALSE(name.endsWith(".tmp") || name.contains(".tmp.")) << name;

      if (c.DestMode == dsmRoot) {
        const QString form = QString::fromLatin1(c.Form);
        for (const auto &[name, data] : SampleFiles())
          EXPECT_EQ(Restore(f.ServerPath("src/" + name + SuffixOf(form)), form), data) << name;
        // Unchanged sources: the listing answers, nothing is sent.
        (void)TakeFtpCommands(kind);
        r = f.Run();
        EXPECT_EQ(r.ExitCode, 0) << r.Log;
        const QStringList again = TakeFtpCommands(kind);
        EXPECT_FALSE(Sent(again, "STOR")) << again.join('\n');
        EXPECT_TRUE(r.Log.contains("0 of 4 files copied")) << r.Log;
        continue;
      }
      const QString out = f.Tree.MakeDir("extracted");
      if (c.DestMode == dsmZipOrg) {
        // The full path of each source folder below the server folder.
        const QString top = f.Tree.Path("src").mid(1);
        for (const QString &dir : {top, top + "/sub", top + "/sub/deeper"}) {
          ASSERT_TRUE(files.contains(dir + "/Set.zip")) << files.join(", ");
          ASSERT_EQ(Extract(f.ServerPath(dir + "/Set.zip"), out + '/' + dir, false), QString());
        }
        EXPECT_EQ(ReadAll(out + '/' + top + "/a.txt"), SampleFiles()[0].second);
        EXPECT_EQ(ReadAll(out + '/' + top + "/sub/b.bin"), SampleFiles()[2].second);
        EXPECT_EQ(ReadAll(out + '/' + top + "/sub/deeper/c.txt"), SampleFiles()[3].second);
        continue;
      }
      if (c.DestMode == dsmZipRoot) {
        EXPECT_EQ(files, QStringList({"src.zip", "src2.zip"}));
        ASSERT_EQ(Extract(f.ServerPath("src.zip"), out + "/1", true), QString());
        ASSERT_EQ(Extract(f.ServerPath("src2.zip"), out + "/2", true), QString());
        for (const auto &[name, data] : SampleFiles())
          EXPECT_EQ(ReadAll(out + "/1/" + name), data) << name;
        EXPECT_EQ(ReadAll(out + "/2/d.txt"), "second source\n");
        continue;
      }
      // One archive for the task, its entries below the source's drive.
      if (c.MaxZipSize > 0) {
        EXPECT_GE(files.size(), 4) << files.join(", ");
        EXPECT_TRUE(files.contains("Set.z01")) << files.join(", ");
      } else {
        EXPECT_EQ(files, QStringList({"Set.zip"}));
      }
      ASSERT_EQ(Extract(f.ServerPath("Set.zip"), out, false), QString());
      const QString inside = out + f.Tree.Path("src");
      for (const auto &[name, data] : SampleFiles())
        EXPECT_EQ(ReadAll(inside + '/' + name), data) << name;
      // The run's private folder for archives is gone with the run.
      EXPECT_EQ(QDir(GetProgramTempDir()).entryList({"KlFtpZip-*"}, QDir::Dirs | QDir::Hidden),
                QStringList());
    }
  }
}

// Versions on the server are numbered as the local kept copies: the newest
// is 1, each run moves every version one up and the oldest falls out. A name
// taken by a folder is never deleted to make room: the new copy then waits
// under its temporary name, the old one stays, and the run has an error.
TEST(RunFtp, KeptVersionsAreNumberedAsLocalOnes) {
  TFtpRunFixture f(fkPlain, "versions", {{"plan.txt", "v1"}});
  TTaskSettings &s = f.Model.Settings;
  s.KeepBak = true;
  s.BakSec.DirMode = sdNone;
  s.BakSec.FileSuffix = "bak-#";
  s.BakSec.MaxHist = 3;
  const QString src = f.Tree.Path("src/plan.txt");
  qint64 t = 1700000000;
  SetFileMTime(src, t);
  auto version = [&](const QByteArray &content) {
    f.Tree.WriteFile("src/plan.txt", content);
    SetFileMTime(src, t += 100);
    return f.Run();
  };
  ASSERT_EQ(f.Run().ExitCode, 0);
  for (const char *v : {"v2", "v3", "v4", "v5"}) {
    const TJobResult r = version(v);
    ASSERT_EQ(r.ExitCode, 0) << r.Log;
  }
  EXPECT_EQ(f.ServerFiles(), QStringList({"src/plan.bak-1.txt", "src/plan.bak-2.txt",
                                          "src/plan.bak-3.txt", "src/plan.txt"}));
  EXPECT_EQ(f.ServerFile("src/plan.txt"), "v5");
  EXPECT_EQ(f.ServerFile("src/plan.bak-1.txt"), "v4");
  EXPECT_EQ(f.ServerFile("src/plan.bak-2.txt"), "v3");
  EXPECT_EQ(f.ServerFile("src/plan.bak-3.txt"), "v2");

  ASSERT_TRUE(QFile::remove(f.ServerPath("src/plan.bak-3.txt")));
  ASSERT_TRUE(QDir().mkpath(f.ServerPath("src/plan.bak-3.txt/inside")));
  TJobResult r = version("v6");
  EXPECT_EQ(r.ExitCode, 4) << r.Log;
  EXPECT_TRUE(QFileInfo(f.ServerPath("src/plan.bak-3.txt/inside")).isDir());
  EXPECT_EQ(f.ServerFile("src/plan.txt"), "v5");
  EXPECT_EQ(f.ServerFile("src/plan.txt.tmp"), "v6");
  EXPECT_EQ(f.ServerFile("src/plan.bak-1.txt"), "v4");
  EXPECT_EQ(f.ServerFile("src/plan.bak-2.txt"), "v3");

  ASSERT_TRUE(QDir(f.ServerPath("src/plan.bak-3.txt")).removeRecursively());
  r = version("v7");
  EXPECT_EQ(r.ExitCode, 0) << r.Log;
  EXPECT_EQ(f.ServerFiles(), QStringList({"src/plan.bak-1.txt", "src/plan.bak-2.txt",
                                          "src/plan.bak-3.txt", "src/plan.txt"}));
  EXPECT_EQ(f.ServerFile("src/plan.txt"), "v7");
  EXPECT_EQ(f.ServerFile("src/plan.bak-1.txt"), "v5");
  EXPECT_EQ(f.ServerFile("src/plan.bak-3.txt"), "v3");

  // One kept version in the folder of kept copies gives way to the next.
  TFtpRunFixture g(fkPlain, "versions-folder", {{"plan.txt", "v1"}});
  TTaskSettings &gs = g.Model.Settings;
  KeepOneVersionInFolder(gs);
  const QString gsrc = g.Tree.Path("src/plan.txt");
  for (const char *v : {"v1", "v2", "v3"}) {
    g.Tree.WriteFile("src/plan.txt", v);
    SetFileMTime(gsrc, t += 100);
    r = g.Run();
    ASSERT_EQ(r.ExitCode, 0) << r.Log;
  }
  EXPECT_EQ(g.ServerFiles(), QStringList({"src/plan.txt", "src/~bak/plan.txt"}));
  EXPECT_EQ(g.ServerFile("src/~bak/plan.txt"), "v2");
  EXPECT_EQ(g.ServerFile("src/plan.txt"), "v3");
}

// Kept versions on a server age while their file stays unchanged, as in a
// local folder: numbered generations from MinHist on and the one kept copy
// in the kept-copy folder go once older than the age limit; the copy itself
// and the younger generations stay.
// A server that lists without seconds (vsftpd: LIST only, times set with
// "MDTM <time> <file>", no word of its zone): the copies get the sources'
// times as the local wall time, a re-run without changes sends nothing (the
// folder's times asked at once), also outside UTC, and one after a change
// sends that file alone and leaves the others as they were.
TEST(RunFtp, ReRunsOnAServerThatListsWithoutSeconds) {
  for (const char *zone : {"UTC", "Europe/Berlin"}) {
    SCOPED_TRACE(zone);
    TEnvGuard env;
    env.SetTimeZone(zone);
    TFtpRunFixture f(fkPlain, "vsftpd",
                     {{"a.txt", "a"}, {"b.txt", "bb"}, {"sub/c.txt", "ccc"}, {"sub/d.txt", "d"}});
    TVsftpdServer vs;
    if (!vs.Start(f.Tree.MakeDir("vs"))) {
      GTEST_SKIP() << vs.Error();
    }
    TFtpParams &p = f.Model.Settings.FtpPar;
    p.Port = vs.Port();
    p.Username = "anonymous";
    p.Password = "kelbrin@";
    p.Directory = "/pub/backup";
    const QStringList names = {"a.txt", "b.txt", "sub/c.txt", "sub/d.txt"};
    qint64 t = 1700000000;
    for (const QString &name : names)
      SetFileMTime(f.Tree.Path("src/" + name), t += 61);
    // The server's clock shows the local wall time of what it was given.
    const auto serverTime = [&](const QString &name) {
      const qint64 at =
          QFileInfo(vs.Root() + "/pub/backup/src/" + name).lastModified().toSecsSinceEpoch();
      return at - QDateTime::fromSecsSinceEpoch(at).offsetFromUtc();
    };
    TJobResult r = f.Run();
    ASSERT_EQ(r.ExitCode, 0) << r.Log;
    for (const QString &name : names)
      EXPECT_EQ(serverTime(name),
                QFileInfo(f.Tree.Path("src/" + name)).lastModified().toSecsSinceEpoch())
          << name;
    r = f.Run();
    ASSERT_EQ(r.ExitCode, 0) << r.Log;
    EXPECT_TRUE(r.Log.contains("0 of 4 files copied")) << r.Log;
    // Seconds count: a change within the listed minute is seen.
    const qint64 changed = 1700000183 + 30; // c.txt's time, 30 s later in the same minute
    f.Tree.WriteFile("src/sub/c.txt", "cc2");
    SetFileMTime(f.Tree.Path("src/sub/c.txt"), changed);
    r = f.Run();
    ASSERT_EQ(r.ExitCode, 0) << r.Log;
    EXPECT_TRUE(r.Log.contains("1 of 4 files copied")) << r.Log;
    QFile c(vs.Root() + "/pub/backup/src/sub/c.txt");
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    EXPECT_EQ(c.readAll(), "cc2");
    EXPECT_EQ(serverTime("sub/c.txt"), changed);
    EXPECT_EQ(serverTime("sub/d.txt"), t);
    EXPECT_EQ(serverTime("a.txt"), 1700000061);
  }
}

// Files, times, sizes and contents below a vsftpd's backup folder.
QStringList VsftpdStamps(const QString &dir) {
  QStringList list;
  QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    list << QString("%1 %2 %3 %4")
                .arg(info.absoluteFilePath().mid(dir.size()))
                .arg(info.isFile() ? info.size() : -1)
                .arg(info.isFile() ? info.lastModified().toSecsSinceEpoch() : 0)
                .arg(info.isFile()
                         ? QString::fromLatin1(ReadAll(info.absoluteFilePath()).toHex().left(64))
                         : QString());
  }
  list.sort();
  return list;
}

// For a test: the walk waits for the uploads ahead of its files.
struct TWalkWaitsForUploads {
  TWalkWaitsForUploads() { TFtpUploadAhead::SetWalkWaitsForUploads(true); }
  ~TWalkWaitsForUploads() { TFtpUploadAhead::SetWalkWaitsForUploads(false); }
  TWalkWaitsForUploads(const TWalkWaitsForUploads &) = delete;
  TWalkWaitsForUploads &operator=(const TWalkWaitsForUploads &) = delete;
};

// Uploads ahead of the walk on further connections: a run against a server
// that takes them gives the files (names, sizes, times, contents), log lines
// and counts of a run against one that allows a single connection per
// address (where the further connections are refused: no error, no
// warning). Small files in three folders, a name and its temporary name
// side by side, a large and an empty file. A stopped run leaves only whole
// files under their final names, as one on one connection does.
TEST(RunFtp, UploadsAheadGiveTheFilesLogAndCountsOfOneConnection) {
  std::vector<std::pair<QString, QByteArray>> files;
  for (int i = 0; i < 60; ++i)
    files.push_back({QString("%1/f%2.txt").arg(QString("abc").at(i % 3)).arg(i, 2, 10, QChar('0')),
                     RandomBytes(100 + i * 997 % 9000).left(100 + i * 31)});
  files.push_back({"a/x", "x"});
  files.push_back({"a/x.tmp", "x.tmp"});
  files.push_back({"b/large.bin", RandomBytes(200 * 1024).repeated(8)});
  files.push_back({"c/empty.txt", ""});
  TFtpRunFixture f(fkPlain, "ahead", files);
  qint64 t = 1700000000;
  for (const auto &file : files)
    SetFileMTime(f.Tree.Path("src/" + file.first), t += 7);
  TFtpParams &p = f.Model.Settings.FtpPar;
  p.Username = "anonymous";
  p.Password = "kelbrin@";
  p.Directory = "/pub/backup";
  p.ConnAttempts = 10; // the server may still count the probe of its start for a moment
  // The walk waits for each upload ahead: which files go ahead does not
  // depend on how the threads are scheduled.
  const TWalkWaitsForUploads gate;
  struct TSide {
    TVsftpdServer Server;
    TJobResult Result;
    int Taken = 0;
  } sides[2];
  for (int limit : {0, 1}) {
    TSide &side = sides[limit];
    if (!side.Server.Start(f.Tree.MakeDir(QString("vs%1").arg(limit)), limit)) {
      GTEST_SKIP() << side.Server.Error();
    }
    p.Port = side.Server.Port();
    const int before = TFtpUploadAhead::TakenInProcess();
    side.Result = f.Run();
    side.Taken = TFtpUploadAhead::TakenInProcess() - before;
    ASSERT_EQ(side.Result.ExitCode, 0) << side.Result.Log;
    EXPECT_TRUE(side.Result.Log.contains("64 files copied")) << side.Result.Log;
  }
  EXPECT_GT(sides[0].Taken, 30);
  EXPECT_EQ(sides[1].Taken, 0);
  const auto normalised = [&](QString log, const TSide &side) {
    log.replace(QString::number(side.Server.Port()), "<port>");
    log.replace(QRegularExpression("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"), "<time>");
    log.replace(QRegularExpression("\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?"), "<time>");
    log.replace(QRegularExpression("\\d+(\\.\\d+)? [KM]?i?B/s"), "<speed>");
    log.replace(QRegularExpression("client count was \\d+"), "client count");
    return log;
  };
  EXPECT_EQ(normalised(sides[0].Result.Log, sides[0]), normalised(sides[1].Result.Log, sides[1]));
  const QStringList stamps = VsftpdStamps(sides[0].Server.Root() + "/pub/backup");
  EXPECT_EQ(stamps, VsftpdStamps(sides[1].Server.Root() + "/pub/backup"));
  EXPECT_EQ(stamps.size(), 3 + 64 + 1);

  // A run stopped in the middle of a folder whose next files went ahead: a
  // name the server must not get is an error, and the error stops the run.
  QDir(sides[0].Server.Root() + "/pub/backup").removeRecursively();
  p.Port = sides[0].Server.Port();
  f.Tree.WriteFile("src/b/f10\\.txt", "stop");
  // Each error entry reaches OnShowError (the error list of the log).
  f.Model.Settings.ShowErrors = true;
  f.Model.Settings.TaskProtMode |= 0x80;
  const TJobResult stopped = f.Run(iaQuiet, [&](TBackupRun &run) {
    Parts(run).Log.OnShowError = [&run](const QString &, const QString &, bool) {
      Parts(run).Progress.Request(prCancel);
    };
  });
  EXPECT_NE(stopped.ExitCode, 0) << stopped.Log;
  const QString root = sides[0].Server.Root() + "/pub/backup/src/";
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  int left = 0;
  while (it.hasNext()) {
    const QString rel = it.next().mid(root.size());
    ++left;
    EXPECT_EQ(ReadAll(root + rel), f.Tree.ReadFile("src/" + rel)) << rel;
  }
  EXPECT_GT(left, 20);
  EXPECT_LT(left, 30) << stopped.Log;
}

// Uploads ahead over TLS (explicit and implicit): the further connections
// take the certificate the walk's connection accepted, and their data
// connections are encrypted as the walk's; every file is whole.
TEST(RunFtp, UploadsAheadOverTls) {
  const TWalkWaitsForUploads gate;
  for (const TFtpKind kind : {fkExplicit, fkImplicit}) {
    SCOPED_TRACE(kind == fkExplicit ? "explicit TLS" : "implicit TLS");
    std::vector<std::pair<QString, QByteArray>> files;
    for (int i = 0; i < 24; ++i)
      files.push_back({QString("d/f%1.bin").arg(i, 2, 10, QChar('0')), RandomBytes(500 + i * 300)});
    TFtpRunFixture f(kind, kind == fkExplicit ? "ahead-explicit" : "ahead-implicit", files);
    const int before = TFtpUploadAhead::TakenInProcess();
    const TJobResult r = f.Run();
    ASSERT_EQ(r.ExitCode, 0) << r.Log;
    EXPECT_GT(TFtpUploadAhead::TakenInProcess() - before, 0);
    EXPECT_EQ(f.ServerFiles().size(), 24) << f.ServerFiles().join(' ');
    for (const auto &file : files)
      EXPECT_EQ(f.ServerFile("src/" + file.first), file.second) << file.first;
  }
}

TEST(RunFtp, KeptVersionsOfAnUnchangedFileAge) {
  TFtpRunFixture f(fkPlain, "ageing", {{"plan.txt", "v1"}, {"other.txt", "o"}});
  TTaskSettings &s = f.Model.Settings;
  s.KeepBak = true;
  s.BakSec.DirMode = sdNone;
  s.BakSec.FileSuffix = "bak-#";
  s.BakSec.MaxHist = 3;
  s.BakSec.MinHist = 2;
  const QString src = f.Tree.Path("src/plan.txt");
  qint64 t = 1700000000;
  for (const char *v : {"v1", "v2", "v3", "v4"}) {
    f.Tree.WriteFile("src/plan.txt", v);
    SetFileMTime(src, t += 100);
    const TJobResult r = f.Run();
    ASSERT_EQ(r.ExitCode, 0) << r.Log;
  }
  ASSERT_EQ(f.ServerFiles(),
            QStringList({"src/other.txt", "src/plan.bak-1.txt", "src/plan.bak-2.txt",
                         "src/plan.bak-3.txt", "src/plan.txt"}));
  // The same run with an age limit: the versions of 2023 are too old.
  s.BakSec.AgeInWeeks = 1;
  TJobResult r = f.Run();
  ASSERT_EQ(r.ExitCode, 0) << r.Log;
  EXPECT_EQ(f.ServerFiles(), QStringList({"src/other.txt", "src/plan.bak-1.txt", "src/plan.txt"}));
  EXPECT_EQ(f.ServerFile("src/plan.bak-1.txt"), "v3");
  EXPECT_EQ(f.ServerFile("src/plan.txt"), "v4");

  // A young version stays.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  s.BakSec.MinHist = 1;
  SetFileMTime(f.ServerPath("src/plan.bak-1.txt"), now.toSecsSinceEpoch() - 3600);
  r = f.Run();
  ASSERT_EQ(r.ExitCode, 0) << r.Log;
  EXPECT_EQ(f.ServerFile("src/plan.bak-1.txt"), "v3");

  // One kept version in the folder of kept copies.
  TFtpRunFixture g(fkPlain, "ageing-folder", {{"plan.txt", "v1"}});
  TTaskSettings &gs = g.Model.Settings;
  KeepOneVersionInFolder(gs);
  const QString gsrc = g.Tree.Path("src/plan.txt");
  for (const char *v : {"v1", "v2"}) {
    g.Tree.WriteFile("src/plan.txt", v);
    SetFileMTime(gsrc, t += 100);
    r = g.Run();
    ASSERT_EQ(r.ExitCode, 0) << r.Log;
  }
  ASSERT_EQ(g.ServerFiles(), QStringList({"src/plan.txt", "src/~bak/plan.txt"}));
  gs.BakSec.AgeInWeeks = 1;
  r = g.Run();
  ASSERT_EQ(r.ExitCode, 0) << r.Log;
  EXPECT_EQ(g.ServerFiles(), QStringList({"src/plan.txt"}));
  EXPECT_EQ(g.ServerFile("src/plan.txt"), "v2");
}

// "%fdate%" in the name of a kept version is the old copy's time stamp on a
// server too, as in a local folder (never the placeholder itself).
TEST(RunFtp, AKeptVersionIsNamedAfterTheOldCopysTime) {
  TFtpRunFixture f(fkPlain, "fdate", {{"plan.txt", "v1"}});
  TTaskSettings &s = f.Model.Settings;
  s.KeepBak = true;
  s.BakSec.DirMode = sdNone;
  s.BakSec.FileSuffix = "%fdate%";
  s.BakSec.MaxHist = 1;
  const QString src = f.Tree.Path("src/plan.txt");
  SetFileMTime(src, 1700000000); // 2023-11-14 22:13:20 UTC
  TJobResult r = f.Run();
  ASSERT_EQ(r.ExitCode, 0) << r.Log;
  f.Tree.WriteFile("src/plan.txt", "v2");
  SetFileMTime(src, 1700000000 + 86400 * 3);
  r = f.Run();
  ASSERT_EQ(r.ExitCode, 0) << r.Log;
  const QStringList files = f.ServerFiles();
  ASSERT_EQ(files.size(), 2) << files.join(", ");
  EXPECT_EQ(f.ServerFile("src/plan.txt"), "v2");
  const QString kept = files.filter("src/plan.2023-11-1").value(0);
  EXPECT_TRUE(kept.endsWith(".txt") && !kept.contains('%')) << files.join(", ");
  EXPECT_EQ(f.ServerFile(kept), "v1");

  // A kept-copy folder that cannot be made: the old copy stays as it is
  // (kept under its own name, it would have been deleted), and the new one
  // waits under its temporary name.
  s.BakSec.DirMode = sdSubDir;
  s.BakSec.DirPrefix = "~";
  s.BakSec.FileSuffix.clear();
  QFile blocker(f.ServerPath("src/~bak"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  f.Tree.WriteFile("src/plan.txt", "v3");
  SetFileMTime(src, 1700000000 + 86400 * 6);
  r = f.Run();
  EXPECT_EQ(r.ExitCode, 4) << r.Log;
  EXPECT_TRUE(r.Log.contains("Could not create directory")) << r.Log;
  EXPECT_EQ(f.ServerFile("src/plan.txt"), "v2");
  EXPECT_EQ(f.ServerFile("src/plan.txt.tmp"), "v3");
  EXPECT_EQ(f.ServerFile(kept), "v1");
}

// The run's archive on a server keeps the older one as a generation, as in a
// local folder: in the base folder, or in the kept-copy folder beside it.
TEST(RunFtp, TheOlderArchiveOnAServerBecomesAGeneration) {
  TFtpRunFixture f(fkPlain, "zip-generations", {{"a.txt", "a"}});
  TTaskSettings &s = f.Model.Settings;
  s.DestMode = dsmOneZip;
  s.ZipName = "Set";
  s.KeepBak = true;
  s.BakSec.DirMode = sdNone;
  s.BakSec.FileSuffix = "bak#";
  s.BakSec.MaxHist = 2;
  QDir().mkpath(f.ServerPath());
  for (const char *name : {"Set.zip", "Set.bak01.zip", "Set.bak02.zip"}) {
    QFile file(f.ServerPath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(name);
  }
  TJobResult r = f.Run();
  ASSERT_EQ(r.ExitCode, 0) << r.Log;
  EXPECT_EQ(f.ServerFiles(), QStringList({"Set.bak01.zip", "Set.bak02.zip", "Set.zip"}));
  EXPECT_EQ(f.ServerFile("Set.bak01.zip"), "Set.zip");
  EXPECT_EQ(f.ServerFile("Set.bak02.zip"), "Set.bak01.zip");
  const QByteArray archive = f.ServerFile("Set.zip");
  EXPECT_TRUE(archive.startsWith("PK"));

  s.BakSec.DirMode = sdSubDir;
  s.BakSec.DirPrefix = "~";
  s.BakSec.DirSuffix = "bak";
  r = f.Run();
  ASSERT_EQ(r.ExitCode, 0) << r.Log;
  EXPECT_EQ(f.ServerFile("~bak/Set.bak01.zip"), archive);
  EXPECT_EQ(f.ServerFile("Set.bak01.zip"), "Set.zip");
}

// The marker, the other storage forms of a copy and the record of a link
// that is not followed are made on a server by the rules of a local folder:
// the marker holds the run's start, a copy in a new form replaces the old
// form, and the record names the link's target.
TEST(RunFtp, MarkerOtherFormsAndLinkRecordsAsInALocalFolder) {
  TFtpRunFixture f(fkPlain, "shared-rules", {{"a.txt", "alpha"}, {"sub/b.txt", "b"}});
  ASSERT_TRUE(QFile::link(f.Tree.Path("src/sub"), f.Tree.Path("src/lnk")));
  TTaskSettings &s = f.Model.Settings;
  s.WriteTsFile = true;
  s.IgnoreJunctions = false;
  f.Host.Clock = QDateTime(QDate(2024, 3, 9), QTime(22, 30, 0));
  TJobResult r = f.Run();
  ASSERT_EQ(r.ExitCode, 0) << r.Log;
  const QByteArray marker = f.ServerFile("$TimeStamp.klu");
  ASSERT_EQ(marker.size(), 8);
  const quint64 bits = qFromLittleEndian<quint64>(marker.constData());
  double days;
  std::memcpy(&days, &bits, sizeof days);
  EXPECT_DOUBLE_EQ(days, DaysFromDateTime(f.Host.Clock));
  EXPECT_EQ(f.ServerFile("src/lnk.kllink"), QByteArray("\xEF\xBB\xBF# Junction\r\n") +
                                                f.Tree.Path("src/sub").toUtf8() + "\r\n2\r\n");

  s.Compress = true;
  s.ZipCompress = false;
  r = f.Run();
  EXPECT_EQ(r.ExitCode, 0) << r.Log;
  EXPECT_EQ(f.ServerFiles(),
            QStringList({"$TimeStamp.klu", "src/a.txt.gz", "src/lnk.kllink", "src/sub/b.txt.gz"}));
}

// The synchronisation of a server folder: what the sources no longer hold is
// deleted, or renamed to a kept name that never replaces one already there;
// mode 2 removes only what the folder's selection takes; a source folder
// that is not there deletes nothing.
TEST(RunFtp, SynchronisesTheServerFolder) {
  struct TCase {
    const char *Name;
    int Mode;
    bool KeepSync;
    TSecDirMode DirMode;
    QStringList Expected;
    int Deleted;
  };
  const TCase cases[] = {
      {"deleted", 1, false, sdNone, {"src/a.txt"}, 3},
      {"only the selected types", 2, false, sdNone, {"src/a.txt", "src/keep.dat"}, 2},
      {"kept beside",
       1,
       true,
       sdNone,
       {"src/_gone/y.txt", "src/a.txt", "src/keep.sync.dat", "src/old-2.sync.txt",
        "src/old.sync.txt"},
       3},
      {"kept in a folder",
       1,
       true,
       sdSubDir,
       {"src/_gone/y.txt", "src/_sync/keep.dat", "src/_sync/old-2.txt", "src/_sync/old.txt",
        "src/a.txt"},
       3},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TFtpRunFixture f(fkPlain, QString("sync-%1").arg(&c - cases),
                     {{"a.txt", "a"}, {"old.txt", "old"}, {"keep.dat", "k"}, {"gone/y.txt", "y"}});
    TTaskSettings &s = f.Model.Settings;
    ASSERT_EQ(f.Run().ExitCode, 0);
    for (const char *name : {"src/old.txt", "src/keep.dat"})
      ASSERT_TRUE(QFile::remove(f.Tree.Path(name)));
    ASSERT_TRUE(QDir(f.Tree.Path("src/gone")).removeRecursively());
    if (c.KeepSync) {
      // An older kept copy of that name is never replaced.
      const QString older = c.DirMode == sdNone ? "src/old.sync.txt" : "src/_sync/old.txt";
      QDir().mkpath(QFileInfo(f.ServerPath(older)).path());
      ASSERT_TRUE(QFile(f.ServerPath(older)).open(QIODevice::WriteOnly));
    }
    s.SyncMode = TSyncMode(c.Mode);
    s.KeepSync = c.KeepSync;
    s.SyncSec.DirMode = c.DirMode;
    s.SyncSec.DirPrefix = "_";
    s.SyncSec.DirSuffix.clear();
    s.SyncSec.FileSuffix = "sync";
    if (c.Mode == 2) {
      // keep.dat was selected when it was backed up; now only text files are.
      f.Model.Dirs.front().InclMode = buInclude;
      f.Model.Dirs.front().Include.Add("TXT");
    }
    const TJobResult r = f.Run();
    EXPECT_EQ(r.ExitCode, 0) << r.Log;
    EXPECT_EQ(f.ServerFiles(), c.Expected);
    EXPECT_TRUE(r.Log.contains(QString("Synchronization: %1 files deleted").arg(c.Deleted)))
        << r.Log;
  }

  // Without the source folder nothing on the server goes.
  TFtpRunFixture f(fkPlain, "sync-lost", {{"a.txt", "a"}});
  f.Model.Settings.SyncMode = syAllFiles;
  const TJobResult first = f.Run();
  ASSERT_EQ(first.ExitCode, 0) << first.Log;
  ASSERT_TRUE(QDir(f.Tree.Path("src")).removeRecursively());
  const TJobResult r = f.Run();
  EXPECT_EQ(r.ExitCode, 3) << r.Log;
  EXPECT_EQ(f.ServerFiles(), QStringList({"src/a.txt"}));
  EXPECT_FALSE(r.Log.contains("was deleted")) << r.Log;
}

// Two sources whose copies meet in one tree on the server, the inner taking
// only ".txt": the inner one's synchronisation leaves the copies the outer
// one takes, and removes what neither takes.
TEST(RunFtp, ASynchronisationLeavesTheCopiesAnotherSourceTakes) {
  TFtpRunFixture f(
      fkPlain, "sync-nested",
      {{"a.txt", "a"}, {"in/notes.txt", "n"}, {"in/b.doc", "b"}, {"in/gone.txt", "g"}});
  TExtensionList &inner = f.AddSource("src/in");
  inner.FFilter.SetMode(fmInclude);
  ASSERT_TRUE(inner.FFilter.TrySetFilter("*.txt"));
  f.Model.Settings.DestMode = dsmOrigin;
  f.Model.Settings.SyncMode = syDeleteOther;
  const TJobResult first = f.Run();
  ASSERT_EQ(first.ExitCode, 0) << first.Log;
  ASSERT_TRUE(QFile::remove(f.Tree.Path("src/in/gone.txt")));
  const TJobResult r = f.Run();
  EXPECT_EQ(r.ExitCode, 0) << r.Log;
  const QString copies = f.Tree.Path("src").mid(1) + "/";
  QStringList names;
  for (const QString &name : f.ServerFiles())
    names << (name.startsWith(copies) ? name.mid(copies.size()) : name);
  EXPECT_EQ(names, QStringList({"a.txt", "in/b.doc", "in/notes.txt"})) << r.Log;
}

// A server folder at the server's root (its files straight in it) is
// synchronised as any other: the orphan goes, kept or deleted, and nothing
// is reported gone that stayed.
TEST(RunFtp, SynchronisesAServerFolderAtTheRoot) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "deleted");
    TTempTree served;
    TScriptServer server;
    ASSERT_TRUE(StartFtpServer(server, served.Path())) << server.Error();
    TFtpRunFixture f(fkPlain, "unused", {{"a.txt", "a"}, {"old.txt", "old"}});
    TTaskSettings &s = f.Model.Settings;
    s.FtpPar.Port = server.Port();
    s.FtpPar.Directory = "/";
    s.DestMode = dsmOneDir;
    s.SyncMode = syAllFiles;
    s.KeepSync = keep;
    s.SyncSec.DirMode = sdNone;
    s.SyncSec.FileSuffix = "sync";
    const TJobResult first = f.Run();
    ASSERT_EQ(first.ExitCode, 0) << first.Log;
    ASSERT_TRUE(QFile::exists(served.Path("old.txt"))) << first.Log;
    ASSERT_TRUE(QFile::remove(f.Tree.Path("src/old.txt")));
    const TJobResult r = f.Run();
    EXPECT_EQ(r.ExitCode, 0) << r.Log;
    EXPECT_FALSE(QFile::exists(served.Path("old.txt"))) << r.Log;
    EXPECT_EQ(QFile::exists(served.Path("old.sync.txt")), keep) << r.Log;
    EXPECT_TRUE(QFile::exists(served.Path("a.txt")));
    EXPECT_TRUE(r.Log.contains("Synchronization: 1 file deleted")) << r.Log;
  }
}

// What a server's synchronisation keeps and removes by its own rules: a
// folder whose name begins with the kept prefix holds kept copies; a kept
// copy goes into the folder's folder of kept copies, made when missing; a
// folder goes only when the pass emptied it, and one that a kept copy
// still fills stays without an error.
TEST(RunFtp, ASynchronisationKeepsAndRemovesByTheServersRules) {
  TFtpRunFixture f(fkPlain, "sync-rules",
                   {{"a.txt", "a"}, {"sub/b.txt", "b"}, {"holds/k.txt", "k"}});
  TTaskSettings &s = f.Model.Settings;
  ASSERT_TRUE(f.Tree.MakeDir("src/lone").size() > 0);
  ASSERT_TRUE(f.Tree.MakeDir("src/emptied").size() > 0);
  ASSERT_EQ(f.Run().ExitCode, 0);
  const auto put = [&](const QString &rel) {
    QDir().mkpath(QFileInfo(f.ServerPath(rel)).path());
    QFile file(f.ServerPath(rel));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
  };
  for (const char *rel : {"src/old.txt", "src/sub/_x/y.txt", "src/lone/orphan.txt"})
    put(rel);
  s.SyncMode = syAllFiles;
  s.DelDir = true;
  s.KeepSync = true;
  s.SyncSec.DirMode = sdSubDir;
  s.SyncSec.DirPrefix = "_";
  s.SyncSec.DirSuffix.clear();
  s.SyncSec.FileSuffix = "sync";
  TJobResult r = f.Run();
  EXPECT_EQ(r.ExitCode, 0) << r.Log;
  EXPECT_EQ(f.ServerFiles(),
            QStringList({"src/_sync/old.txt", "src/a.txt", "src/holds/k.txt",
                         "src/lone/_sync/orphan.txt", "src/sub/_x/y.txt", "src/sub/b.txt"}));
  EXPECT_TRUE(r.Log.contains("Directory \"sub/_x\" contains security copies and was not deleted"))
      << r.Log;
  EXPECT_TRUE(r.Log.contains("File at FTP destination is being examined: \"old.txt\"")) << r.Log;
  EXPECT_TRUE(r.Log.contains("Scanning FTP subdirectory: \"")) << r.Log;

  // Deleted (the folders of kept copies with the rest). Without "EmptyDirs"
  // a folder the pass emptied stays, as in a local folder.
  s.KeepSync = false;
  s.DelDir = false;
  put("src/emptied/c.txt");
  r = f.Run();
  EXPECT_EQ(r.ExitCode, 0) << r.Log;
  EXPECT_TRUE(QFileInfo(f.ServerPath("src/emptied")).isDir()) << r.Log;
  EXPECT_FALSE(QFileInfo::exists(f.ServerPath("src/emptied/c.txt")));
  // With it, a folder the pass emptied goes, one that holds a file is never
  // asked to.
  s.DelDir = true;
  put("src/emptied/c.txt");
  (void)TakeFtpCommands(fkPlain);
  r = f.Run();
  const QStringList commands = TakeFtpCommands(fkPlain);
  EXPECT_EQ(r.ExitCode, 0) << r.Log;
  EXPECT_EQ(f.ServerFiles(), QStringList({"src/a.txt", "src/holds/k.txt", "src/sub/b.txt"}));
  EXPECT_FALSE(QFileInfo::exists(f.ServerPath("src/emptied")));
  EXPECT_FALSE(QFileInfo::exists(f.ServerPath("src/lone")));
  EXPECT_TRUE(r.Log.contains(QRegularExpression("Empty directory was deleted: \"[^\"]*emptied")))
      << r.Log;
  EXPECT_TRUE(commands.filter(QRegularExpression("^RMD .*holds")).isEmpty()) << commands.join('\n');
}

// A server that refuses an upload, a rename or a deletion: each is an error
// of the run, what was uploaded stays on the server under its temporary
// name, the older copy stays under its own, and no source of a file that did
// not reach its name is deleted.
TEST(RunFtp, RefusedUploadsRenamesAndDeletionsAreErrorsAndLoseNothing) {
  TFtpRunFixture f(fkRefusing, "refusals",
                   {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}, {"d.txt", "new d"}});
  TTaskSettings &s = f.Model.Settings;
  s.SourceDelete = true;
  QDir().mkpath(f.ServerPath("src"));
  {
    QFile old(f.ServerPath("src/d.txt"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old d");
  }
  SetFileMTime(f.ServerPath("src/d.txt"), 1600000000);
  SetFtpRefusals({"STOR b.txt*", "RNTO c.txt", "DELE d.txt"});
  TJobResult r = f.Run();
  EXPECT_EQ(r.ExitCode, 4) << r.Log;
  EXPECT_TRUE(r.Log.contains("Status: 3 errors during backup")) << r.Log;
  EXPECT_EQ(f.ServerFiles(),
            QStringList({"src/a.txt", "src/c.txt.tmp", "src/d.txt", "src/d.txt.tmp"}));
  EXPECT_EQ(f.ServerFile("src/c.txt.tmp"), "c");
  EXPECT_EQ(f.ServerFile("src/d.txt"), "old d");
  EXPECT_EQ(f.ServerFile("src/d.txt.tmp"), "new d");
  EXPECT_FALSE(f.Tree.Exists("src/a.txt")); // its copy is in place: the source went
  for (const char *kept : {"src/b.txt", "src/c.txt", "src/d.txt"})
    EXPECT_TRUE(f.Tree.Exists(kept)) << kept;

  // A deletion of the synchronisation that is refused is an error too; the
  // files refused before reach their names now.
  ASSERT_TRUE(QFile(f.ServerPath("src/orphan.txt")).open(QIODevice::WriteOnly));
  f.Tree.WriteFile("src/a.txt", "a");
  s.SourceDelete = false;
  s.SyncMode = syAllFiles;
  SetFtpRefusals({"DELE orphan.txt"});
  r = f.Run();
  SetFtpRefusals({});
  EXPECT_EQ(r.ExitCode, 4) << r.Log;
  EXPECT_TRUE(r.Log.contains("Status: 1 error during backup")) << r.Log;
  EXPECT_EQ(f.ServerFiles(),
            QStringList({"src/a.txt", "src/b.txt", "src/c.txt", "src/d.txt", "src/orphan.txt"}));
  EXPECT_EQ(f.ServerFile("src/d.txt"), "new d");

  // The run's archive refused by the server: the older archive stays, the
  // sources stay, nothing of the new one is left anywhere.
  TFtpRunFixture z(fkRefusing, "refusals-zip", {{"a.txt", "a"}});
  z.Model.Settings.DestMode = dsmOneZip;
  z.Model.Settings.ZipName = "Set";
  z.Model.Settings.SourceDelete = true;
  QDir().mkpath(z.ServerPath());
  ASSERT_TRUE(QFile(z.ServerPath("Set.zip")).open(QIODevice::WriteOnly));
  SetFtpRefusals({"STOR Set.tmp.zip"});
  r = z.Run();
  SetFtpRefusals({});
  EXPECT_EQ(r.ExitCode, 4) << r.Log;
  EXPECT_TRUE(r.Log.contains("  *** Error writing to FTP server: Set.zip")) << r.Log;
  EXPECT_EQ(z.ServerFiles(), QStringList({"Set.zip"}));
  EXPECT_EQ(z.ServerFile("Set.zip"), QByteArray());
  EXPECT_TRUE(z.Tree.Exists("src/a.txt"));
  EXPECT_EQ(QDir(GetProgramTempDir()).entryList({"KlFtpZip-*"}, QDir::Dirs | QDir::Hidden),
            QStringList());
}

// A full new copy empties the server folder file by file: a file the server
// refuses to delete stays, is logged and counted once, and the rest goes.
TEST(RunFtp, AFullNewCopyClearsTheServerFolderFileByFile) {
  TFtpRunFixture f(fkRefusing, "clear", {{"a.txt", "a"}});
  f.Model.Settings.ClearDest = true;
  QDir().mkpath(f.ServerPath("src/old"));
  for (const char *name : {"src/stale.txt", "src/old/deep.txt", "src/locked.txt"})
    ASSERT_TRUE(QFile(f.ServerPath(name)).open(QIODevice::WriteOnly));
  SetFtpRefusals({"DELE locked.txt"});
  const TJobResult r = f.Run();
  SetFtpRefusals({});
  EXPECT_EQ(r.ExitCode, 4) << r.Log;
  EXPECT_EQ(f.ServerFiles(), QStringList({"$TimeStamp.klu", "src/a.txt", "src/locked.txt"}));
  EXPECT_FALSE(QFileInfo::exists(f.ServerPath("src/old")));
  EXPECT_TRUE(r.Log.contains(QRegularExpression("Error deleting file: \"[^\"]*src/locked.txt\"")))
      << r.Log;
  EXPECT_TRUE(r.Log.contains("Error deleting contents of directory")) << r.Log;
  EXPECT_TRUE(r.Log.contains("Status: 1 error during backup")) << r.Log;
}

// With "delete empty folders" the empty folders below the source folder's
// server folder go after its walk (deepest first, through the destination
// store); a folder that holds a file stays.
TEST(RunFtp, EmptyServerFoldersGoAfterTheWalk) {
  TFtpRunFixture f(fkPlain, "empty-dirs", {{"a.txt", "a"}});
  f.Model.Settings.DelDir = true;
  ASSERT_TRUE(QDir().mkpath(f.ServerPath("src/old/older")));
  ASSERT_TRUE(QDir().mkpath(f.ServerPath("src/kept")));
  ASSERT_TRUE(QFile(f.ServerPath("src/kept/k.txt")).open(QIODevice::WriteOnly));
  (void)TakeFtpCommands(fkPlain);
  const TJobResult r = f.Run();
  ASSERT_EQ(r.ExitCode, 0) << r.Log;
  const QStringList commands = TakeFtpCommands(fkPlain);
  EXPECT_FALSE(QFileInfo::exists(f.ServerPath("src/old")));
  EXPECT_EQ(f.ServerFiles(), QStringList({"src/a.txt", "src/kept/k.txt"}));
  EXPECT_EQ(commands.filter(QRegularExpression("^RMD ")).size(), 2) << commands.join('\n');
  EXPECT_TRUE(r.Log.contains("2 directories deleted")) << r.Log;
}

// Names a server lists that could leave their folder are never used: not
// compared, not synchronised away, not renamed; each is a warning.
TEST(RunFtp, NamesTheServerMustNotBeTrustedWithAreLeftAlone) {
  TFtpRunFixture f(fkPlain, "hostile", {{"a.txt", "a"}});
  f.Model.Settings.SyncMode = syAllFiles;
  const TJobResult first = f.Run();
  ASSERT_EQ(first.ExitCode, 0) << first.Log;
  for (const char *name : {"src/evil\\name.txt", "src/..\\up.txt"})
    ASSERT_TRUE(QFile(f.ServerPath(name)).open(QIODevice::WriteOnly));
  const TJobResult r = f.Run();
  EXPECT_EQ(r.ExitCode, 0) << r.Log;
  EXPECT_EQ(r.Log.count("The server listed a name that is not allowed"), 2) << r.Log;
  EXPECT_TRUE(QFileInfo::exists(f.ServerPath("src/evil\\name.txt")));
  EXPECT_TRUE(QFileInfo::exists(f.ServerPath("src/..\\up.txt")));
  EXPECT_TRUE(r.Log.contains("Status: 2 warnings during backup")) << r.Log;
}

// A file of the given bytes at a path of raw bytes (a name that need not be UTF-8).
bool WriteRawFile(const QByteArray &path, const QByteArray &data) {
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  const bool written = ::write(fd, data.constData(), size_t(data.size())) == data.size();
  return ::close(fd) == 0 && written;
}

// The run's log names each of Shown (as the log shows it) as refused by the
// server, and counts them, and nothing else, as its errors.
void ExpectNamesRefused(const TJobResult &r, const QStringList &Shown) {
  for (const QString &shown : Shown)
    EXPECT_TRUE(r.Log.contains(
        QStringLiteral("The name cannot be used on the FTP server: \"%1\"").arg(shown)))
        << shown << '\n'
        << r.Log;
  EXPECT_TRUE(r.Log.contains(QStringLiteral("Status: %1 errors during backup").arg(Shown.size())))
      << r.Log;
}

// A source name that is not valid UTF-8 would reach the server with "?" for
// its bad bytes, and two such folders on one copy: such a file or folder is
// never sent, an error names it (escaped), and the rest is backed up.
TEST(RunFtp, SourceNamesThatAreNotUtf8AreErrorsAndNeverSent) {
  TFtpRunFixture f(fkPlain, "not-utf8", {{"a.txt", "a"}});
  const QByteArray src = QFile::encodeName(f.Tree.Path("src"));
  // The temporary folder cannot remove these names itself.
  struct TRemoveRaw {
    const QByteArray &Src;
    ~TRemoveRaw() {
      for (const char *file :
           {"/\xfe\xfd dir/photo.jpg", "/\xfe\xfc dir/photo.jpg", "/caf\xe9.txt"})
        (void)::unlink((Src + file).constData());
      for (const char *dir : {"/\xfe\xfd dir", "/\xfe\xfc dir"})
        (void)::rmdir((Src + dir).constData());
    }
  } removeRaw{src};
  ASSERT_EQ(::mkdir(src + "/\xfe\xfd dir", 0700), 0);
  ASSERT_EQ(::mkdir(src + "/\xfe\xfc dir", 0700), 0);
  ASSERT_TRUE(WriteRawFile(src + "/\xfe\xfd dir/photo.jpg", "one"));
  ASSERT_TRUE(WriteRawFile(src + "/\xfe\xfc dir/photo.jpg", "two"));
  ASSERT_TRUE(WriteRawFile(src + "/caf\xe9.txt", "latin"));
  const TJobResult r = f.Run();
  EXPECT_EQ(r.ExitCode, 4) << r.Log;
  EXPECT_EQ(f.ServerFiles(), QStringList({"src/a.txt"}));
  ExpectNamesRefused(r, {"\\xFE\\xFD dir", "\\xFE\\xFC dir", "caf\\xE9.txt"});
}

// A source folder whose name holds "\" cannot be a server folder: it is an
// error naming it, its files are not sent, and the walk goes on with the
// folders after it and the files beside it; the connection is not lost.
TEST(RunFtp, AFolderWithABackslashIsAnErrorAndTheWalkGoesOn) {
  TFtpRunFixture f(fkPlain, "backslash",
                   {{"a b c.dat", "abc"}, {"back\\dir2/in.txt", "in"}, {"z/ok.txt", "ok"}});
  f.Model.Settings.DestMode = dsmOneDir;
  f.Tree.MakeDir("src/back\\dir");
  const TJobResult r = f.Run();
  EXPECT_EQ(r.ExitCode, 4) << r.Log;
  EXPECT_EQ(f.ServerFiles(), QStringList({"a b c.dat", "z/ok.txt"}));
  EXPECT_FALSE(r.Log.contains("FTP connection lost")) << r.Log;
  ExpectNamesRefused(r, {"back\\dir", "back\\dir2"});
}

// A server that changes names on its own setting (their case, characters
// it replaces) may make two source names one: as with the task's change,
// the first the walk comes to (a folder before the files) is sent, each
// other one is an error naming both and never sent in its place, on every
// run, and nothing of it is left on the server (the folder's small files
// may be uploaded ahead under temporary names).
TEST(RunFtp, NamesTheServersSettingMakesOneAreSentOnceAndTheOthersReported) {
  struct TCase {
    const char *Folder;
    TTextChange Case;
    QString Replaced;
    std::vector<std::pair<QString, QByteArray>> Files;
    std::vector<std::pair<QString, QString>> Refused; // name, the name that holds it
    QStringList Want;                                 // server files and their contents
  };
  const std::vector<TCase> cases{
      {"case",
       tcLower,
       {},
       {{"Doc.txt", "Doc"}, {"doc.txt", "doc"}, {"Sub/in", "in"}, {"sub", "sub"}, {"ok", "ok"}},
       {{"doc.txt", "Doc.txt"}, {"sub", "Sub"}},
       {"src/doc.txt Doc", "src/ok ok", "src/sub/in in"}},
      {"replaced",
       tcNone,
       ":",
       {{"a%003Ab", "escaped"}, {"a:b", "colon"}, {"ok", "ok"}},
       {{"a:b", "a%003Ab"}},
       {"src/a%003Ab escaped", "src/ok ok"}}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Folder);
    TFtpRunFixture f(fkPlain, c.Folder, c.Files);
    f.Model.Settings.FtpPar.CaseMode = c.Case;
    f.Model.Settings.FtpPar.InvalidChars = c.Replaced;
    const QString src = f.Tree.Path("src");
    for (const char *run : {"first run", "re-run"}) {
      SCOPED_TRACE(run);
      const TJobResult r = f.Run();
      EXPECT_EQ(r.ExitCode, 4) << r.Log;
      for (const auto &[name, holder] : c.Refused)
        EXPECT_TRUE(r.Log.contains(QString("Not copied: \"%1/%2\" would take the name at the "
                                           "destination that \"%1/%3\" has: ")
                                       .arg(src, name, holder)))
            << r.Log;
      EXPECT_TRUE(r.Log.contains(QString("Status: %1 error").arg(c.Refused.size()))) << r.Log;
      QStringList found;
      for (const QString &file : f.ServerFiles())
        found << file + ' ' + QString(f.ServerFile(file));
      EXPECT_EQ(found, c.Want);
    }
  }
}

// The certificate is checked before any user name or password is sent, and
// a run that cannot ask never asks: it ends with exit code 2. A person who
// cancels the password prompt of a window run cancels the run.
TEST(RunFtp, CertificatesAndPasswordsOfUnattendedAndWindowRuns) {
  {
    TFtpRunFixture f(fkUntrusted, "untrusted", {{"a.txt", "a"}});
    (void)TakeFtpCommands(fkUntrusted);
    const TJobResult r = f.Run(iaQuiet);
    EXPECT_EQ(r.ExitCode, 2) << r.Log;
    EXPECT_TRUE(r.Log.contains("  *** Connection to FTP server failed (")) << r.Log;
    EXPECT_TRUE(r.Log.contains("certificate")) << r.Log;
    const QStringList commands = TakeFtpCommands(fkUntrusted);
    EXPECT_FALSE(Sent(commands, "USER")) << commands.join('\n');
    EXPECT_FALSE(Sent(commands, "PASS")) << commands.join('\n');
  }
  struct TCase {
    const char *Name;
    bool Attended;
    QByteArray Answer;
    TInteraction Mode;
    int ExitCode;
    const char *Line;
  };
  const TCase cases[] = {
      {"no stored password, unattended", false, "", iaQuiet, 2,
       "No password for the FTP connection to 127.0.0.1"},
      {"prompt cancelled in a window run", true, "", iaPrompt, 5, "  *** Canceled by user"},
      {"password given at the prompt", true, "secret", iaPrompt, 0, "Status: OK"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TFtpRunFixture f(fkPlain, QString("password-%1").arg(&c - cases), {{"a.txt", "a"}});
    f.Model.Settings.FtpPar.Password.clear();
    f.Ui.Attended = c.Attended;
    f.Ui.Password = c.Answer;
    (void)TakeFtpCommands(fkPlain);
    const TJobResult r = f.Run(c.Mode);
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Log;
    EXPECT_TRUE(r.Log.contains(c.Line)) << r.Log;
    EXPECT_EQ(f.ServerFile("src/a.txt") == "a", c.ExitCode == 0);
    if (c.ExitCode != 0) {
      EXPECT_FALSE(Sent(TakeFtpCommands(fkPlain), "USER"));
    }
  }
}

// Archive folders of runs killed before their end (kill -9 leaves them with
// their archives) go with the next FTP run; a folder whose run still lives
// stays.
TEST(RunFtp, ArchiveFoldersOfKilledRunsGoWithTheNextRun) {
  TFtpRunFixture f(fkPlain, "stale-work", {{"a.txt", "a"}});
  f.Model.Settings.DestMode = dsmOneZip;
  f.Model.Settings.ZipName = "Set";
  const QString base = GetProgramTempDir();
  // A run that ended without its end: its lock names a process that is gone.
  QProcess gone;
  gone.start("/bin/true", {});
  ASSERT_TRUE(gone.waitForStarted());
  const qint64 gonePid = gone.processId();
  ASSERT_TRUE(gone.waitForFinished());
  const QString dead = base + "/KlFtpZip-dead01";
  ASSERT_TRUE(QDir().mkpath(dead));
  QFile lockOfDead(dead + "/.kllock");
  ASSERT_TRUE(lockOfDead.open(QIODevice::WriteOnly));
  lockOfDead.write(QByteArray::number(gonePid) + "\nKelBackup\n" +
                   QSysInfo::machineHostName().toUtf8() + "\n");
  lockOfDead.close();
  f.Tree.WriteFile("stale.zip", QByteArray(1000, 'z'));
  ASSERT_TRUE(QFile::copy(f.Tree.Path("stale.zip"), dead + "/Set.zip"));
  // A folder without a lock (a run killed before it took one).
  const QString unlocked = base + "/KlFtpZip-nolock";
  ASSERT_TRUE(QDir().mkpath(unlocked));
  // A run that still works.
  const QString alive = base + "/KlFtpZip-alive1";
  ASSERT_TRUE(QDir().mkpath(alive));
  QLockFile held(alive + "/.kllock");
  ASSERT_TRUE(held.tryLock(0));
  for (const QString &dir : {dead, unlocked, alive})
    SetFileMTime(dir, QDateTime::currentSecsSinceEpoch() - 3600);
  const TJobResult r = f.Run();
  EXPECT_EQ(r.ExitCode, 0) << r.Log;
  EXPECT_EQ(QDir(base).entryList({"KlFtpZip-*"}, QDir::Dirs | QDir::Hidden),
            QStringList({"KlFtpZip-alive1"}));
  held.unlock();
  QDir(alive).removeRecursively();
}

} // namespace
} // namespace kelbrin::test
