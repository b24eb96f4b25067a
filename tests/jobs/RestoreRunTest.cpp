// Restores of real backup folders: copies written by the backup's own copy
// workers in every storage form, then restored into real folders and
// compared byte for byte, with times; hostile backups and destinations;
// faults; the FTP source against the loopback server.

#include "jobs/RestoreRun.h"
#include "DeepChain.h"
#include "EndBoxRecorder.h"
#include "LoopbackFtp.h"
#include "common/FolderSwap.h"
#include "common/NetTestServers.h"
#include "common/ProgramGuard.h"
#include "common/TestSupport.h"
#include "copyengine/AesLib.h"
#include "copyengine/CopyStreams.h"
#include "copyengine/WinCopyThread.h"
#include "copyengine/ZipArchiveBuilder.h"
#include "copyengine/ZipWrite.h"
#include "foundation/FileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "foundation/RunProgress.h"
#include "jobs/FolderTable.h"
#include "jobs/RestoreCopies.h"
#include "jobs/RestoreRules.h"
#include "platform/FakeMountWorld.h"
#include "platform/FileMeta.h"
#include "platform/FolderTrail.h"
#include "platform/NativeNames.h"
#include "platform/Permissions.h"
#include "platform/ProcessOwner.h"
#include "platform/Xattrs.h"
#include "task/KlFileList.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

const QByteArray Password = "correct horse";
constexpr qint64 SourceTime = 1600000000; // 2020-09-13

// A run that has ended: this process id at another start.
TProcessOwner EndedRun() {
  TProcessOwner ended = ThisProcessOwner();
  ended.StartTicks += 1;
  return ended;
}

struct TForm {
  const char *Name;
  const char *Ext;
  bool Gzip, Zip, Encrypted;
};

const TForm Forms[] = {{"plain", "", false, false, false}, {"gz", ".gz", true, false, false},
                       {"gze", ".gze", true, false, true}, {"enc", ".enc", false, false, true},
                       {"zip", ".zip", true, true, false}, {"zipaes", ".zip", false, true, true}};

const std::vector<std::pair<QString, QByteArray>> SourceFiles = {
    {"a.txt", "alpha\n"},
    {"sub dir/b b.bin", TestData(300000, 7)},
    {"sub dir/deeper/empty.dat", QByteArray()},
    {"ü €.txt", "unicode name"}};

qint64 MTime(const QString &path) {
  TFileMeta meta;
  return ReadFileMeta(path, false, meta) == 0 ? meta.MTime.Sec : -1;
}

void SetMTime(const QString &path, qint64 sec) {
  const TUnixTime t{sec, 0};
  (void)SetPathTimes(path, nullptr, &t, false);
}

// Every file below dir (hidden ones too), its logs left out.
QStringList FilesBelow(const QString &dir) {
  QStringList out;
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = QDir(dir).relativeFilePath(it.next());
    if (!f.endsWith(".log"))
      out.append(f);
  }
  out.sort();
  return out;
}

// Every entry below dir with its time (a folder's only with folderTimes)
// and mode, and a file's hash.
QStringList TreeOf(const QString &dir, bool folderTimes = true) {
  QStringList tree;
  QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    TFileMeta meta;
    EXPECT_EQ(ReadFileMeta(path, false, meta), 0);
    const bool timed = folderTimes || !it.fileInfo().isDir();
    QString line = QDir(dir).relativeFilePath(path) +
                   QString(" %1 %2").arg(timed ? meta.MTime.Sec : 0).arg(meta.Mode, 0, 8);
    if (QFile file(path); it.fileInfo().isFile() && file.open(QIODevice::ReadOnly))
      line += ' ' + QString::fromLatin1(
                        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex());
    tree.append(line);
  }
  tree.sort();
  return tree;
}

// The run's log lines but the end line (it has the clock's time).
QStringList LogWithoutEnd(const TRestoreRun &run) {
  QStringList log = run.LogLines();
  log.removeIf([](const QString &line) { return line.contains("==> End: "); });
  return log;
}

class RestoreRun : public ::testing::Test {
protected:
  void SetUp() override {
    FSource = FTree.MakeDir("source");
    FBackup = FTree.MakeDir("backup");
    FDest = FTree.Path("dest");
    FOutside = FTree.MakeDir("outside");
    FTree.WriteFile("outside/keep.txt", "keep");
  }

  void MakeSource() {
    for (const auto &[rel, data] : SourceFiles) {
      SetMTime(FTree.WriteFile("source/" + rel, data), SourceTime);
    }
  }

  // The backup copy of every source file (or of the files rels) in a form,
  // as the backup run's worker writes it (with streams: with the source's
  // extended attributes).
  void BackUp(const TForm &f, QStringList rels = {}, bool streams = false) {
    TEncryption enc(Password, 1, 64 * 1024);
    if (rels.isEmpty())
      for (const auto &[rel, data] : SourceFiles)
        rels.append(rel);
    for (const QString &rel : rels) {
      const QString dest = FBackup + "/" + rel + f.Ext;
      ASSERT_TRUE(QDir().mkpath(QFileInfo(dest).path()));
      TCopyOptions o{coTimeStamp, coAttributes, coOverwrite};
      if (streams)
        o.Include(coAltStreams);
      if (f.Gzip)
        o.Include(coCompress);
      if (f.Zip)
        o.Include(coZipCompress);
      TWinCopyThread w(FSource + "/" + rel, dest, f.Encrypted ? &enc : nullptr, o);
      w.Start();
      while (!w.WaitFor(1000)) {
      }
      ASSERT_EQ(w.ErrorCode(), 0) << f.Name << " " << rel;
    }
  }

  TRestoreJob Job() const {
    TRestoreJob job = NewRestoreJob();
    job.Source = FBackup;
    job.DestDir = FDest;
    job.Overwrite = owAll;
    job.UnCompress = 3;
    job.Password = Password;
    job.LogMode = 3;
    return job;
  }

  // The job with its backup in the server folder "/" of a loopback server.
  TRestoreJob FtpJob(quint16 port) const {
    TRestoreJob job = Job();
    job.Medium = TDestMedium::Server;
    UseLoopbackServer(job.Ftp, port);
    return job;
  }

  TExitCode Run(const TRestoreJob &job, TRestoreRun **keep = nullptr) {
    FRun = std::make_unique<TRestoreRun>(job, FTree.Path("job.rsj"));
    FRun->SetAsker(Interaction());
    if (keep)
      *keep = FRun.get();
    return FRun->Execute();
  }

  QString Log() const { return FRun->LogLines().join("\n"); }

  TTempTree FTree;
  QString FSource, FBackup, FDest, FOutside;
  std::unique_ptr<TRestoreRun> FRun;
};

} // namespace

TEST_F(RestoreRun, EveryStorageFormComesBackByteForByteWithItsTimes) {
  MakeSource();
  for (const TForm &f : Forms) {
    SCOPED_TRACE(f.Name);
    QDir(FBackup).removeRecursively();
    QDir(FDest).removeRecursively();
    QDir().mkpath(FBackup);
    BackUp(f);
    ASSERT_EQ(Run(Job()), TExitCode::Ok) << Log();
    EXPECT_EQ(FRun->Status(), "OK");
    EXPECT_EQ(FRun->Counts().Handled, int(SourceFiles.size()));
    for (const auto &[rel, data] : SourceFiles) {
      EXPECT_EQ(FTree.ReadFile("dest/" + rel), data) << rel;
      EXPECT_EQ(MTime(FDest + "/" + rel), SourceTime) << rel;
    }
    // The source changes and the restore puts the backed-up version back
    // over it; staging files never stay behind.
    FTree.WriteFile("dest/a.txt", "changed since");
    ASSERT_EQ(Run(Job()), TExitCode::Ok) << Log();
    EXPECT_EQ(FTree.ReadFile("dest/a.txt"), "alpha\n");
    EXPECT_FALSE(QDir(FDest).entryList(QDir::Files | QDir::Hidden).join(",").contains(".kl~"));
  }
}

// With the detailed log each file gets the line of what its copy is made
// from and into, and the line of its attributes and time against what stood
// at its place (read before the copy replaced it, also for the copies side
// by side); the long log has neither.
TEST_F(RestoreRun, TheDetailedLogDescribesEachFileAndWhatStoodAtItsPlace) {
  MakeSource();
  constexpr qint64 OldTime = SourceTime - 400 * 86400;
  const auto timeText = [](qint64 sec) {
    return TimeStampToStr(FileTimeToLocalDateTime(UnixTimeToFileTime(TUnixTime{sec, 0})));
  };
  for (const TForm &f : {Forms[1], Forms[2]}) {
    SCOPED_TRACE(f.Name);
    QDir(FBackup).removeRecursively();
    QDir().mkpath(FBackup);
    BackUp(f);
    for (const int logMode : {3, 2}) {
      SCOPED_TRACE(logMode);
      QDir(FDest).removeRecursively();
      SetMTime(FTree.WriteFile("dest/a.txt", "older"), OldTime);
      TRestoreJob job = Job();
      job.LogMode = logMode;
      ASSERT_EQ(Run(job), TExitCode::Ok) << Log();
      const QStringList lines = FRun->LogLines();
      const QString action =
          f.Encrypted ? "Uncompressing and decrypting of \"" : "Uncompressing of \"";
      const auto at = [&](const QString &dest) {
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
          if (lines[i].startsWith("      " + action) &&
              lines[i].endsWith(") to \"" + FDest + "/" + dest + "\""))
            return i;
        return qsizetype(-1);
      };
      if (logMode == 2) {
        EXPECT_EQ(at("a.txt"), -1) << Log();
        continue;
      }
      const qsizetype a = at("a.txt"), b = at("sub dir/b b.bin");
      ASSERT_GE(a, 0) << Log();
      ASSERT_GE(b, 0) << Log();
      EXPECT_TRUE(lines[a + 1].startsWith("         ") &&
                  lines[a + 1].contains(timeText(SourceTime) + " -> ") &&
                  lines[a + 1].endsWith(' ' + timeText(OldTime)))
          << lines[a + 1].toStdString();
      EXPECT_TRUE(lines[b + 1].endsWith(" -> not present")) << lines[b + 1].toStdString();
      EXPECT_TRUE(lines[a + 2].contains("Restored: ") && lines[a + 2].endsWith("a.txt")) << Log();
    }
  }
}

TEST_F(RestoreRun, ManySmallCopiesRunSideBySideAndAreLoggedInTheListsOrder) {
  // More files than a batch holds, in several folders: each comes back with
  // its bytes, time and mode; a damaged copy in the middle is one error at
  // its place in the log, the files around it are restored.
  constexpr int Count = 70;
  for (const TForm &f : {Forms[0], Forms[1], Forms[4]}) {
    SCOPED_TRACE(f.Name);
    QDir(FSource).removeRecursively();
    QDir(FBackup).removeRecursively();
    QDir(FDest).removeRecursively();
    QStringList rels;
    for (int i = 0; i < Count; ++i) {
      rels.append(QString("d%1/f%2.txt").arg(i % 4).arg(i, 3, 10, QChar('0')));
      const QString path = FTree.WriteFile("source/" + rels.back(), TestData(100 + i * 97, i));
      SetMTime(path, SourceTime + i);
    }
    BackUp(f, rels);
    for (int i = 0; i < Count; ++i)
      ASSERT_EQ(
          ::chmod(NativePath(FBackup + "/" + rels[i] + f.Ext).constData(), i % 2 ? 0640 : 0604), 0);
    const QString damaged = QString("d1/f033.txt");
    if (f.Gzip) {
      QFile file(FBackup + "/" + damaged + f.Ext);
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      ASSERT_TRUE(file.seek(file.size() / 2));
      file.write(QByteArray(8, '\xA5'));
    }
    TRestoreJob job = Job();
    job.CopyPermissions = true;
    ASSERT_EQ(Run(job), f.Gzip ? TExitCode::Errors : TExitCode::Ok) << Log();
    EXPECT_EQ(FRun->Counts().Restored, f.Gzip ? Count - 1 : Count);
    EXPECT_EQ(FRun->Counts().Errors, f.Gzip ? 1 : 0);
    for (int i = 0; i < Count; ++i) {
      const QString &rel = rels[i];
      if (f.Gzip && rel == damaged)
        continue;
      EXPECT_EQ(FTree.ReadFile("dest/" + rel), TestData(100 + i * 97, i)) << rel;
      EXPECT_EQ(MTime(FDest + "/" + rel), SourceTime + i) << rel;
      // (The permissions the copy keeps.)
      TFileMeta meta, copy;
      ASSERT_EQ(ReadFileMeta(FDest + "/" + rel, false, meta), 0);
      ASSERT_EQ(ReadFileMeta(FBackup + "/" + rel + f.Ext, false, copy), 0);
      EXPECT_EQ(meta.Mode & 0777, copy.Mode & 0777) << rel;
    }
    // The file lines follow the list the scan made.
    std::vector<size_t> order;
    for (const QString &line : FRun->LogLines())
      for (size_t k = 0; k < FRun->Items().size(); ++k)
        if (FRun->Items()[k].Type == ftFile &&
            (line.contains("Restored: ") || line.contains("Restoring ")) &&
            line.contains(StoreName(FRun->Items()[k].Dest)))
          order.push_back(k);
    EXPECT_EQ(order.size(), size_t(Count)) << Log();
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << Log();
    EXPECT_FALSE(FilesBelow(FDest).join(",").contains(".kbtmp"));
  }
}

TEST_F(RestoreRun, CopiesStartedDuringTheScanLeaveWhatARestoreAfterItLeaves) {
  // A run that asks nothing starts its copies while its scan goes on; one
  // that chooses among the scanned files (OnScanned) scans first. Both give
  // the same log, counts and files: folders of more files than a batch
  // holds, a file too large for the copies ahead, an empty folder, a file
  // up to date, and staged copies a killed restore left.
  QStringList rels;
  for (int i = 0; i < 90; ++i)
    rels.append(QString("d%1/e%2/f%3.txt").arg(i % 3).arg(i % 2).arg(i, 3, 10, QChar('0')));
  rels.append("d1/large.bin");
  for (int i = 0; i < rels.size(); ++i) {
    const QByteArray data =
        rels[i].endsWith(".bin") ? TestData(3 << 20, 5) : TestData(50 + i * 31, i);
    SetMTime(FTree.WriteFile("source/" + rels[i], data), SourceTime + i);
  }
  FTree.MakeDir("source/d2/empty");
  BackUp(Forms[0], rels);
  FTree.MakeDir("backup/d2/empty");
  const auto restore = [&](bool scanFirst) {
    QDir(FDest).removeRecursively();
    SetMTime(FTree.WriteFile("dest/d0/e0/f000.txt", TestData(50, 0)), SourceTime);
    SetMTime(FTree.WriteFile("dest/d2/e1/.f005.txt.ab12cd34.kbtmp", "half"), SourceTime);
    SetMTime(FTree.WriteFile("dest/d1/.large.bin.0a1b2c3d.kbtmp", "half"), SourceTime);
    TRestoreJob job = Job();
    job.Overwrite = owOlder;
    job.EmptyDirs = true;
    job.CopyPermissions = true;
    FRun = std::make_unique<TRestoreRun>(job, FTree.Path("job.rsj"));
    FRun->SetAsker(Interaction());
    if (scanFirst)
      FRun->OnScanned = [](std::vector<TRestoreItem> &) {};
    EXPECT_EQ(FRun->Execute(), TExitCode::Ok) << Log();
    const TRestoreCounts c = FRun->Counts();
    // d0 and d2 were there and hold only folders: they lead the way and keep
    // their own times, which the folders the restore makes in them move.
    for (const char *way : {"dest/d0", "dest/d2"})
      SetMTime(FTree.Path(way), SourceTime);
    return std::tuple(LogWithoutEnd(*FRun), TreeOf(FDest), c.Found, c.Existing, c.Restored,
                      c.Errors);
  };
  const auto overlapped = restore(false);
  const auto scannedFirst = restore(true);
  EXPECT_EQ(std::get<0>(overlapped).join("\n"), std::get<0>(scannedFirst).join("\n"));
  EXPECT_EQ(std::get<1>(overlapped), std::get<1>(scannedFirst));
  EXPECT_EQ(std::get<2>(overlapped), int(rels.size()) - 1);
  EXPECT_EQ(std::get<3>(overlapped), 1);
  EXPECT_EQ(std::get<4>(overlapped), int(rels.size()) - 1);
  EXPECT_EQ(overlapped, scannedFirst);
  EXPECT_TRUE(std::get<0>(overlapped).join("\n").contains(".f005.txt.ab12cd34.kbtmp"));
  EXPECT_FALSE(FTree.Exists("dest/d1/.large.bin.0a1b2c3d.kbtmp"));
  // A folder the restore made takes its times from the backup, also where
  // it holds no files.
  EXPECT_EQ(QFileInfo(FTree.Path("dest/d2/empty")).lastModified(),
            QFileInfo(FTree.Path("backup/d2/empty")).lastModified());
}

TEST_F(RestoreRun, ZipEntriesExtractedSideBySideLeaveWhatOneAfterAnotherLeaves) {
  // A zip archive of more entries than a batch holds, in several folders,
  // deflated and stored, an empty folder and one entry damaged in the
  // middle: a restore whose entries run side by side gives the log, counts,
  // files, times and modes of one that extracts them one after another (a
  // caller that watches each file's start), the damaged one an error at its
  // place and the old file there whole.
  const QString archive = FTree.Path("archive/all.zip");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(archive).path()));
  const QString script =
      "import zipfile,sys,struct\n"
      "z=zipfile.ZipFile(sys.argv[1],'w')\n"
      "for i in range(70):\n"
      "  n='d%d/f%03d.txt'%(i%4,i)\n"
      "  info=zipfile.ZipInfo(n,(2020,9,13,12,i//60,i%60))\n"
      "  info.compress_type=zipfile.ZIP_STORED if i%5==0 else zipfile.ZIP_DEFLATED\n"
      "  info.external_attr=(0o640 if i%2 else 0o604)<<16\n"
      "  z.writestr(info,bytes((j*7+i*13+j//97)%251 for j in range(100+i*397)))\n"
      "z.writestr(zipfile.ZipInfo('d2/empty/',(2020,9,13,12,0,0)),b'')\n"
      "z.close()\n"
      "info=zipfile.ZipFile(sys.argv[1]).getinfo('d1/f033.txt')\n"
      "f=open(sys.argv[1],'r+b')\n"
      "f.seek(info.header_offset+26)\n"
      "n,m=struct.unpack('<HH',f.read(4))\n"
      "f.seek(info.header_offset+30+n+m+info.compress_size//2)\n"
      "f.write(b'\\xa5'*8)\n"
      "f.close()\n";
  ASSERT_EQ(RunTool(SystemPython(), {"-c", script, archive}).ExitCode, 0);
  bool ahead = false;
  const auto restore = [&](bool oneAfterAnother) {
    QDir(FDest).removeRecursively();
    SetMTime(FTree.WriteFile("dest/d1/f033.txt", "old"), SourceTime);
    SetMTime(FTree.WriteFile("dest/d0/f000.txt", "old too"), SourceTime);
    TRestoreJob job = Job();
    job.Source = archive;
    job.RestoreMode = rmZipArchive;
    job.EmptyDirs = true;
    FRun = std::make_unique<TRestoreRun>(job, FTree.Path("job.rsj"));
    FRun->SetAsker(Interaction());
    // Entries that run side by side start before the ones ahead of them
    // are logged.
    int started = 0;
    ahead = false;
    FRun->CopiesAhead = !oneAfterAnother;
    FRun->OnFileStart = [&](const TRestoreItem &) {
      const QRegularExpression ended("Restored: |: Restoring ");
      ahead = ahead || FRun->LogLines().filter(ended).size() + 1 < ++started;
    };
    EXPECT_EQ(FRun->Execute(), TExitCode::Errors) << Log();
    const TRestoreCounts c = FRun->Counts();
    // (The archive holds no times of its folders: they are made now.)
    return std::tuple(LogWithoutEnd(*FRun), TreeOf(FDest, false), c.Found, c.Restored, c.Errors);
  };
  const auto sideBySide = restore(false);
  EXPECT_TRUE(ahead);
  EXPECT_EQ(FTree.ReadFile("dest/d1/f033.txt"), "old");
  const auto oneAfterAnother = restore(true);
  EXPECT_FALSE(ahead);
  EXPECT_EQ(std::get<0>(sideBySide).join("\n"), std::get<0>(oneAfterAnother).join("\n"));
  EXPECT_EQ(std::get<1>(sideBySide), std::get<1>(oneAfterAnother));
  EXPECT_EQ(sideBySide, oneAfterAnother);
  EXPECT_EQ(std::get<3>(sideBySide), 69);
  EXPECT_EQ(std::get<4>(sideBySide), 1);
  EXPECT_TRUE(std::get<1>(sideBySide).join("\n").contains("d2/empty"));
  EXPECT_FALSE(std::get<1>(sideBySide).join("\n").contains(".kbtmp"));
}

TEST_F(RestoreRun, AnArchiveWithEncryptedNamesRestoresWithTheJobsPassword) {
  // The names are read with the password once, in the scan; the entries
  // (AES, in the run's thread) come back under their names, with their
  // contents. A wrong password or none (unattended) restores nothing and
  // says why: an error of the archive, not a missing source.
  TZipArchiveBuilder zip(Password, true);
  zip.AddFile("top.txt", "top");
  zip.AddFile("d/one.txt", TestData(5000, 3));
  zip.AddFile("d/e/two.txt", "two");
  const QString archive = FTree.WriteFile("archive/names.zip", zip.Finish());
  TRestoreJob job = Job();
  job.Source = archive;
  job.RestoreMode = rmZipArchive;
  ASSERT_EQ(Run(job), TExitCode::Ok) << Log();
  EXPECT_EQ(FilesBelow(FDest), QStringList({"d/e/two.txt", "d/one.txt", "top.txt"}));
  EXPECT_EQ(FTree.ReadFile("dest/top.txt"), "top");
  EXPECT_EQ(FTree.ReadFile("dest/d/one.txt"), TestData(5000, 3));
  EXPECT_EQ(FRun->Counts().Restored, 3);

  for (const auto &[password, says] :
       {std::pair<QByteArray, QString>{"wrong", "The password is wrong"},
        {"", "The zip archive has encrypted file names and no password was given"}}) {
    SCOPED_TRACE(says.toStdString());
    QDir(FDest).removeRecursively();
    job.Password = password;
    EXPECT_EQ(Run(job), TExitCode::Errors) << Log();
    EXPECT_TRUE(FilesBelow(FDest).isEmpty()) << Log();
    EXPECT_EQ(FRun->Counts().Restored, 0);
    EXPECT_EQ(FRun->Counts().Errors, 1);
    EXPECT_TRUE(Log().contains(says)) << Log();
    EXPECT_TRUE(Log().contains(archive)) << Log();
    EXPECT_FALSE(Log().contains("Error on restore")) << Log();
  }
}

// A listing is no run: whatever it finds (files, nothing, no backup at all)
// it writes no task log and nothing into the error log, and restores nothing.
TEST_F(RestoreRun, AListingWritesNoLogAndRestoresNothing) {
  MakeSource();
  BackUp(Forms[1]);
  const QString errorLog = GetLogDir() + "KlErrors.log";
  QFile::remove(errorLog);
  const struct {
    const char *Name;
    QString Source;
    TExitCode Code;
    int Listed;
  } cases[] = {{"files", FBackup, TExitCode::Ok, int(SourceFiles.size())},
               {"an empty folder", FTree.MakeDir("empty"), TExitCode::Ok, 0},
               {"no backup", FTree.Path("missing"), TExitCode::SourceNotFound, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TRestoreJob job = Job();
    job.Source = c.Source;
    job.LogName = FTree.Path("task.log");
    FRun = std::make_unique<TRestoreRun>(job, QString());
    FRun->SetAsker(Interaction());
    FRun->ListOnly = true;
    int listed = -1;
    FRun->OnScanned = [&](std::vector<TRestoreItem> &items) {
      listed = int(std::count_if(items.begin(), items.end(),
                                 [](const TRestoreItem &i) { return i.Type == ftFile; }));
    };
    EXPECT_EQ(FRun->Execute(), c.Code) << Log();
    if (c.Code == TExitCode::Ok) {
      EXPECT_EQ(listed, c.Listed);
    }
  }
  EXPECT_FALSE(QFileInfo::exists(errorLog));
  EXPECT_FALSE(FTree.Exists("task.log"));
  EXPECT_FALSE(QFileInfo::exists(FDest));
  // A restore that fails still goes to the error log.
  TRestoreJob job = Job();
  job.Source = FTree.Path("missing");
  EXPECT_EQ(Run(job), TExitCode::SourceNotFound);
  // In the restore's own words, not a backup's.
  QFile read(errorLog);
  ASSERT_TRUE(read.open(QIODevice::ReadOnly));
  const QString written = QString::fromUtf8(read.readAll());
  EXPECT_TRUE(written.contains("The backup or its server could not be reached!")) << written;
  EXPECT_FALSE(written.contains("backup!")) << written;
}

// An archive written with encrypted names asks for the password of its
// names with their own question, and again after a wrong one.
TEST_F(RestoreRun, EncryptedNamesAskForThePasswordOfTheDirectory) {
  struct TPrompts : THeadlessInteraction {
    std::deque<QByteArray> Answers; // then cancel
    QStringList Prompts;
    bool CanAsk() const override { return true; }
    int AskPassword(const QString &, const QString &prompt, bool, QByteArray &pwd) override {
      Prompts << prompt;
      if (Answers.empty())
        return mrCancel;
      pwd = Answers.front();
      Answers.pop_front();
      return mrOk;
    }
  } prompts;
  SetInteraction(&prompts);
  MakeSource();
  const QString archive = FTree.Path("archive/names.zip");
  ASSERT_TRUE(QDir().mkpath(FTree.Path("archive")));
  {
    TZipWrite zip(archive, FSource, 0, Password, 3);
    zip.SetEncryptNames(true);
    for (const auto &[rel, data] : SourceFiles)
      zip.AddFile(FSource + "/" + rel, true);
    zip.WriteDirectory();
    zip.Close();
  }
  TRestoreJob job = Job();
  job.Source = archive;
  job.RestoreMode = rmZipArchive;
  job.Password.clear();
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right on the second try" : "cancelled");
    QDir(FDest).removeRecursively();
    prompts.Prompts.clear();
    prompts.Answers = {"wrong"};
    if (right)
      prompts.Answers.push_back(Password);
    FRun = std::make_unique<TRestoreRun>(job, QString());
    FRun->SetAsker(Interaction());
    FRun->SetInteraction(iaPrompt);
    FRun->OnConfirm = [](std::vector<TRestoreItem> &) { return true; };
    EXPECT_EQ(FRun->Execute(), right ? TExitCode::Ok : TExitCode::Aborted) << Log();
    ASSERT_EQ(prompts.Prompts.size(), 2);
    EXPECT_EQ(prompts.Prompts[0],
              "The zip archive \"names.zip\" \r\nhas encrypted filenames and\r\n"
              "requires a password to read the directory!");
    EXPECT_TRUE(prompts.Prompts[1].contains("is invalid! Please try again!"));
    EXPECT_EQ(FilesBelow(FDest).size(), right ? SourceFiles.size() : 0) << Log();
    if (right) {
      for (const auto &[rel, data] : SourceFiles)
        EXPECT_EQ(FTree.ReadFile("dest/" + rel), data) << rel;
    }
  }
  SetInteraction(nullptr);
}

// A pause of the run reaches the copies ahead at once, wherever the run
// thread is: the running file holds before its next block and the next file
// does not start until the run goes on.
TEST(RestoreCopies, APauseHoldsTheRunningBatchBeforeItsNextBlock) {
  TTempTree tree;
  constexpr int Count = 3;
  for (int i = 0; i < Count; ++i)
    tree.WriteFile(QString("src/f%1").arg(i), TestData(3 * 64 * 1024, i + 1));
  tree.MakeDir("dst");
  std::mutex lock;
  std::condition_variable wake;
  std::atomic<bool> paused{false}, cancelled{false}, ranWhilePaused{false};
  std::promise<void> reached, released, passed;
  std::shared_future<void> gate = released.get_future().share();
  std::atomic<TCopyThread *> first{nullptr};
  int blocks = 0; // (the batch's thread only)
  TRestoreCopies copies(
      [&](const TRestoreCopies::TFile &file) -> std::unique_ptr<TCopyThread> {
        if (paused)
          ranWhilePaused = true;
        auto w = std::make_unique<TWinCopyThread>(file.Source, file.Target, nullptr,
                                                  TCopyOptions{coOverwrite}, 64 * 1024);
        if (file.Item == 0) {
          first = w.get();
          w->SetOnProgress([&](TFileAction, qint64 count, bool) {
            if (count <= 0)
              return;
            if (++blocks == 1) {
              reached.set_value();
              gate.wait();
            } else if (paused) {
              ranWhilePaused = true;
            }
          });
        }
        return w;
      },
      1);
  copies.OnPausePassed = [&](bool on) {
    if (on)
      passed.set_value();
  };
  copies.FollowPause(lock, wake, paused, cancelled);
  for (int i = 0; i < Count; ++i)
    copies.Add({size_t(i), tree.Path(QString("src/f%1").arg(i)),
                tree.Path(QString("dst/f%1").arg(i)), sfPlain, 3 * 64 * 1024, nullptr, -1});
  copies.Flush();
  reached.get_future().wait();
  {
    const std::lock_guard held(lock);
    paused = true;
  }
  wake.notify_all();
  passed.get_future().wait();
  ASSERT_NE(first.load(), nullptr);
  EXPECT_TRUE(first.load()->Paused());
  released.set_value();
  {
    const std::lock_guard held(lock);
    paused = false;
  }
  wake.notify_all();
  for (int i = 0; i < Count; ++i) {
    const TRestoreCopies::TResult result = copies.TakeNext([] { return false; });
    EXPECT_TRUE(result.Ran) << i;
    EXPECT_EQ(result.Code, 0) << i;
    EXPECT_EQ(tree.ReadFile(QString("dst/f%1").arg(i)), TestData(3 * 64 * 1024, i + 1));
  }
  EXPECT_FALSE(ranWhilePaused);
}

TEST_F(RestoreRun, OverwriteRulesAndTimeSelections) {
  MakeSource();
  BackUp(Forms[1]);
  FTree.WriteFile("dest/a.txt", "mine, newer");
  SetMTime(FDest + "/a.txt", SourceTime + 100);
  struct TCase {
    const char *name;
    int overwrite, ageMode;
    QDate date;
    int found, existing;
    QByteArray a;
  } cases[] = {
      {"none", owNone, 0, {}, 3, 1, "mine, newer"},
      // Everything is up to date now, or the selection matches nothing:
      // nothing to do is no failure.
      {"older", owOlder, 0, {}, 0, 4, "mine, newer"},
      {"all", owAll, 0, {}, 4, 0, "alpha\n"},
      // UTC file times against the local day of the selection.
      {"only that day", owAll, 11, QDateTime::fromSecsSinceEpoch(SourceTime).date(), 4, 0,
       "alpha\n"},
      {"only another day", owAll, 11, QDate(2001, 1, 1), 0, 0, "alpha\n"},
      {"since later", owAll, 2, QDate(2030, 1, 1), 0, 0, "alpha\n"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    TRestoreJob job = Job();
    job.Overwrite = c.overwrite;
    job.AgeMode = c.ageMode;
    job.Date = c.date;
    EXPECT_EQ(Run(job), TExitCode::Ok) << Log();
    EXPECT_EQ(FRun->Counts().Found, c.found);
    EXPECT_EQ(FRun->Counts().Existing, c.existing);
    EXPECT_EQ(FTree.ReadFile("dest/a.txt"), c.a);
    EXPECT_EQ(FRun->Status(), "OK");
  }
}

TEST_F(RestoreRun, TimeSelectionBoundaries) {
  const QDate day(2024, 3, 31); // the clocks change in many zones
  const TTimeSelection s = MakeTimeSelection(11, 1, day, QDateTime::currentDateTime());
  const qint64 start = QDateTime(day, QTime(0, 0)).toSecsSinceEpoch();
  const qint64 end = QDateTime(day.addDays(1), QTime(0, 0)).toSecsSinceEpoch();
  EXPECT_TRUE(MatchesTimeSelection(s, start));
  EXPECT_TRUE(MatchesTimeSelection(s, end - 1));
  EXPECT_FALSE(MatchesTimeSelection(s, end));
  EXPECT_FALSE(MatchesTimeSelection(s, start - 1));
  EXPECT_TRUE(MatchesTimeSelection(MakeTimeSelection(0, 1, {}, QDateTime::currentDateTime()), 0));
  // Overwrite when older, tolerance 2 s, one hour ignored.
  EXPECT_FALSE(TakenByOverwriteRule(owOlder, true, 1002, 1000, 2, false));
  EXPECT_TRUE(TakenByOverwriteRule(owOlder, true, 1003, 1000, 2, false));
  EXPECT_FALSE(TakenByOverwriteRule(owOlder, true, 4600, 1000, 2, true));
  EXPECT_TRUE(TakenByOverwriteRule(owNone, false, 0, 0, 2, false));
}

TEST_F(RestoreRun, OfTwoCopiesOfOneFileTheNewerRestores) {
  // A plain copy and a packed one of the same file in one folder restore to
  // one place: the newer wins, whichever of them the folder lists first (the
  // folder's first and last entries written are plain copies whose packed
  // ones come between); the same name in another folder is a file of its own.
  const QStringList names = {"a.txt", "b.txt"};
  for (const bool packedNewer : {true, false}) {
    SCOPED_TRACE(packedNewer);
    QDir(FBackup).removeRecursively();
    QDir(FDest).removeRecursively();
    for (int i = 0; i < names.size(); ++i) {
      const QString &n = names[i];
      const auto plain = [&] { SetMTime(FTree.WriteFile("backup/" + n, "plain"), SourceTime); };
      if (i == 0)
        plain();
      SetMTime(FTree.WriteFile("source/" + n, "packed"), SourceTime + (packedNewer ? 100 : -100));
      BackUp(Forms[1], {n});
      if (i == 1)
        plain();
    }
    SetMTime(FTree.WriteFile("backup/sub/a.txt", "other"), SourceTime);
    ASSERT_EQ(Run(Job()), TExitCode::Ok) << Log();
    for (const QString &n : names)
      EXPECT_EQ(FTree.ReadFile("dest/" + n), packedNewer ? "packed" : "plain") << n.toStdString();
    EXPECT_EQ(FTree.ReadFile("dest/sub/a.txt"), "other");
    EXPECT_EQ(FRun->Counts().Found, names.size() + 1);
    EXPECT_EQ(FRun->Counts().Restored, names.size() + 1);
  }
}

TEST_F(RestoreRun, SynchronisationDeletesOnlyWhatTheBackupLacks) {
  MakeSource();
  BackUp(Forms[2]);
  FTree.WriteFile("dest/extra.txt", "not in the backup");
  FTree.WriteFile("dest/sub dir/also extra", "x");
  FTree.WriteFile("dest/keep.kllink", "a link record stays");
  FTree.WriteFile("dest/gone/deeper/stale.txt", "only at the destination");
  FTree.WriteFile("dest/new/x.txt", "in a folder the backup lacks");
  ASSERT_TRUE(QDir().mkpath(FBackup + "/gone/deeper")); // held empty
  TRestoreJob job = Job();
  job.SyncMode = job.SyncUnattended = true;
  ASSERT_EQ(Run(job), TExitCode::Ok) << Log();
  EXPECT_EQ(FRun->Counts().Deleted, 3);
  EXPECT_FALSE(FTree.Exists("dest/extra.txt"));
  EXPECT_FALSE(FTree.Exists("dest/sub dir/also extra"));
  EXPECT_TRUE(Log().contains("File was deleted: \"gone/deeper/stale.txt\"")) << Log();
  EXPECT_TRUE(Log().contains("Selection: All files\n")) << Log();
  EXPECT_TRUE(Log().contains(" to: " + FDest)) << Log();
  EXPECT_TRUE(FTree.Exists("dest/new/x.txt")) << "a folder the backup lacks is never entered";
  // Folders the synchronisation emptied go; those still holding files stay.
  EXPECT_FALSE(FTree.Exists("dest/gone"));
  EXPECT_TRUE(FTree.Exists("dest/sub dir/deeper/empty.dat"));
  EXPECT_TRUE(FTree.Exists("dest/keep.kllink"));
  EXPECT_EQ(FTree.ReadFile("dest/a.txt"), "alpha\n");

  // An empty backup folder says nothing about what is too much.
  QDir(FBackup).removeRecursively();
  QDir().mkpath(FBackup);
  FTree.WriteFile("dest/extra.txt", "again");
  EXPECT_EQ(Run(job), TExitCode::Errors);
  EXPECT_EQ(FRun->Counts().Deleted, 0);
  EXPECT_TRUE(FTree.Exists("dest/extra.txt"));
}

// An interactive restore lists the files its synchronisation would delete
// in the file confirmation window, and those deselected there stay; a
// declined list deletes nothing. An unattended restore deletes them only
// with its job's consent, and says so when it has none.
TEST_F(RestoreRun, SynchronisationListsWhatItWouldDeleteAndNeedsConsentUnattended) {
  struct TListing : THeadlessInteraction {
    bool CanAsk() const override { return true; }
    bool ConfirmFiles(const TConfirmFilesRequest &request, TFileTransferList &list) override {
      Request = request;
      Names.clear();
      for (int i = 0; i < list.Count(); ++i)
        if (list.GetFileType(i) == ftFile) {
          Names << list.Text(i);
          if (list.Text(i) == u"keep me.txt")
            list.SetSelected(i, false);
        }
      return Answer;
    }
    TConfirmFilesRequest Request;
    QStringList Names;
    bool Answer = true;
  } listing;
  MakeSource();
  BackUp(Forms[1]);
  ASSERT_TRUE(QDir().mkpath(FBackup + "/gone"));
  const QStringList extra = {"dest/extra.txt", "dest/sub dir/keep me.txt", "dest/gone/stale.txt"};
  struct TCase {
    const char *Name;
    bool Interactive, Answer, Consent;
    TExitCode Exit;
    int Deleted;
    QStringList Left;
  } cases[] = {
      {"listed, one deselected", true, true, false, TExitCode::Ok, 2, {"dest/sub dir/keep me.txt"}},
      {"listed, declined", true, false, false, TExitCode::Ok, 0, extra},
      {"unattended without consent", false, true, false, TExitCode::Errors, 0, extra},
      {"unattended with consent", false, true, true, TExitCode::Ok, 3, {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QDir(FDest).removeRecursively();
    for (const QString &f : extra)
      FTree.WriteFile(f, "not in the backup");
    listing.Answer = c.Answer;
    listing.Names.clear();
    SetInteraction(&listing);
    TRestoreJob job = Job();
    job.SyncMode = true;
    job.SyncUnattended = c.Consent;
    FRun = std::make_unique<TRestoreRun>(job, FTree.Path("job.rsj"));
    FRun->SetAsker(Interaction());
    if (c.Interactive) {
      FRun->SetInteraction(iaPrompt);
      FRun->OnConfirm = [](std::vector<TRestoreItem> &) { return true; };
    }
    EXPECT_EQ(FRun->Execute(), c.Exit) << Log();
    SetInteraction(nullptr);
    EXPECT_EQ(FRun->Counts().Deleted, c.Deleted);
    for (const QString &f : extra)
      EXPECT_EQ(FTree.Exists(f), c.Left.contains(f)) << f;
    EXPECT_EQ(FTree.ReadFile("dest/a.txt"), "alpha\n");
    if (c.Interactive) {
      EXPECT_EQ(listing.Request.Mode, cmCleanupFiles);
      EXPECT_EQ(listing.Request.Context, cmView);
      EXPECT_EQ(listing.Request.TaskName, "job.rsj");
      EXPECT_EQ(listing.Request.Count, 3);
      EXPECT_TRUE(listing.Request.Dest.startsWith("will be synchronized with \""));
      EXPECT_TRUE(listing.Request.Dest.endsWith("backup\""));
      listing.Names.sort();
      EXPECT_EQ(listing.Names, (QStringList{"extra.txt", "keep me.txt", "stale.txt"}));
    } else {
      EXPECT_TRUE(listing.Names.isEmpty());
      EXPECT_EQ(Log().contains("an unattended restore synchronises its destination only when its "
                               "job allows it"),
                !c.Consent)
          << Log();
    }
  }
}

TEST_F(RestoreRun, DestinationsTheGuardRefusesLoseNothing) {
  MakeSource();
  BackUp(Forms[0]);
  // A home folder of its own (with the settings folder and so the logs),
  // away from the tree that holds the backup.
  const TPrivateHome user;
  ASSERT_TRUE(QFile::link(user.Path(), FTree.Path("to-home")));
  ASSERT_TRUE(QFile::link(FBackup, FTree.Path("to-backup")));
  const QStringList tree = FilesBelow(FTree.Path());
  const QStringList homeFiles = FilesBelow(user.Path());
  const struct {
    const char *Name;
    QString Dest;
    bool Clear, Sync;
    const char *Why;
  } cases[] = {
      {"sync above the backup", FTree.Path(), false, true, "holds the folder"},
      {"sync inside the backup", FBackup + "/sub dir", false, true, "lies inside the folder"},
      {"clear the backup", FBackup, true, false, "is the folder"},
      {"clear the backup through a link", FTree.Path("to-backup"), true, false, "is the folder"},
      {"restore over the backup's copies", FBackup + "/./", false, false, "is the folder"},
      {"restore into the backup", FBackup + "//sub dir", false, false, "lies inside the folder"},
      {"sync home through a link", FTree.Path("to-home"), false, true, "is the root, the home"},
      {"clear home with a dot", user.Path() + "/.", true, false, "is the root, the home"},
      {"sync the settings folder", user.Path(".config/KelBackup6"), false, true,
       "is the root, the home"},
      {"clear above the settings folder", user.Path() + "//.config/x/..", true, false,
       "is the root, the home"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TRestoreJob job = Job();
    job.DestDir = c.Dest;
    job.ClearDest = job.ClearDestUnattended = c.Clear;
    job.SyncMode = c.Sync;
    EXPECT_EQ(Run(job), TExitCode::DestNotFound) << Log();
    EXPECT_TRUE(Log().contains(c.Why)) << Log();
    EXPECT_EQ(FilesBelow(FTree.Path()), tree);
    EXPECT_EQ(FilesBelow(user.Path()), homeFiles);
    EXPECT_TRUE(user.Intact());
  }
  EXPECT_FALSE(QDir(user.Path(".config/KelBackup6")).entryList({"*.log"}).isEmpty())
      << "the run's own log stays";
  // A restore that deletes nothing may write into the home folder, and into
  // a folder that holds the backup.
  TRestoreJob job = Job();
  job.DestDir = FTree.Path("to-home/restored");
  EXPECT_EQ(Run(job), TExitCode::Ok) << Log();
  EXPECT_TRUE(QFile::exists(user.Path("restored/a.txt")));
}

TEST_F(RestoreRun, ADestinationLinkOfAnotherUserIsNotFollowed) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a link of a second user id needs root to make (chown)";
  }
  MakeSource();
  BackUp(Forms[0]);
  FTree.WriteFile("victim/a.txt", "theirs");
  ASSERT_EQ(::chmod(NativePath(FTree.MakeDir("shared")).constData(), 01777), 0);
  ASSERT_TRUE(QFile::link(FTree.Path("victim"), FTree.Path("shared/target")));
  ASSERT_EQ(::lchown(NativePath(FTree.Path("shared/target")).constData(), 12345, 12345), 0);
  for (const bool sync : {false, true}) {
    SCOPED_TRACE(sync);
    TRestoreJob job = Job();
    job.DestDir = FTree.Path("shared/target");
    job.SyncMode = sync;
    EXPECT_EQ(Run(job), TExitCode::DestNotFound) << Log();
    EXPECT_TRUE(Log().contains("link of another user (12345)")) << Log();
    EXPECT_EQ(FilesBelow(FTree.Path("victim")), QStringList{"a.txt"});
    EXPECT_EQ(FTree.ReadFile("victim/a.txt"), "theirs");
  }
}

// The destination swapped for a link to a victim's folder at the moment the
// guard has permitted the step: the restore, its clearing and its
// synchronisation work in the folder that was judged (its store holds it
// open), never in the victim's.
TEST_F(RestoreRun, ADestinationSwappedAfterItsCheckIsNeverActedThrough) {
  MakeSource();
  BackUp(Forms[0]);
  for (const bool clear : {false, true}) {
    SCOPED_TRACE(clear);
    const QString shared = FTree.Path(clear ? "shared-c" : "shared-s");
    FTree.WriteFile(QDir(FTree.Path()).relativeFilePath(shared) + "/dest/stale.txt", "stale");
    const QString victim = FTree.MakeDir(clear ? "victim-c" : "victim-s");
    FTree.WriteFile(QDir(FTree.Path()).relativeFilePath(victim) + "/stale.txt", "the thesis");
    FTree.WriteFile(QDir(FTree.Path()).relativeFilePath(victim) + "/a.txt", "the victim's");
    const QStringList before = TreeOf(victim);
    TRestoreJob job = Job();
    job.DestDir = shared + "/dest";
    job.SyncMode = !clear;
    job.ClearDest = job.ClearDestUnattended = clear;
    TFolderSwap swap(job.DestDir, victim);
    ASSERT_TRUE(swap.Ready());
    EXPECT_EQ(Run(job), TExitCode::Ok) << Log();
    EXPECT_TRUE(swap.Swapped());
    EXPECT_EQ(TreeOf(victim), before);
    const QString judged = job.DestDir + ".lnk";
    EXPECT_FALSE(QFile::exists(judged + "/stale.txt"));
    EXPECT_EQ(FilesBelow(judged).size(), SourceFiles.size());
    EXPECT_EQ(FTree.ReadFile(QDir(FTree.Path()).relativeFilePath(judged) + "/a.txt"), "alpha\n");
  }
}

// A restore that only writes may write into a folder that holds the
// backup, beside the backup, never into it: a copy of the backup that the
// restore would replace stays, and the file is an error.
TEST_F(RestoreRun, ARestoreBesideTheBackupNeverWritesIntoIt) {
  FTree.WriteFile("d/bk/a.txt", "the backup's copy");
  FTree.WriteFile("d/bk/bk/a.txt", "restored one level down");
  FTree.WriteFile("d/bk/top.txt", "top");
  TRestoreJob job = Job();
  job.Source = FTree.Path("d/bk");
  job.DestDir = FTree.Path("d");
  job.Overwrite = owAll;
  EXPECT_EQ(Run(job), TExitCode::Errors) << Log();
  EXPECT_EQ(FTree.ReadFile("d/bk/a.txt"), "the backup's copy");
  EXPECT_EQ(FTree.ReadFile("d/a.txt"), "the backup's copy");
  EXPECT_EQ(FTree.ReadFile("d/top.txt"), "top");
  EXPECT_TRUE(Log().contains("lies inside the backup")) << Log();
  EXPECT_EQ(FRun->Counts().Errors, 1);
}

// A folder of the backup that cannot be read is an error with its path in
// the backup, and the synchronisation deletes nothing because of it.
TEST_F(RestoreRun, AnUnreadableBackupFolderIsAnErrorAndStopsTheSynchronisation) {
  FTree.WriteFile("backup/a.txt", "a");
  FTree.WriteFile("backup/sub/q.txt", "q");
  FTree.WriteFile("dest/sub/q.txt", "at the destination, not readable in the backup");
  FTree.WriteFile("dest/extra.txt", "extra");
  for (const QString &dir : {FTree.Path(), FBackup, FDest, FTree.Path("dest/sub")})
    ASSERT_EQ(::chmod(NativePath(dir).constData(), 0777), 0);
  for (const QString &dest : {FDest, FTree.Path("dest/sub")}) {
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(NativePath(dest).constData(), 65534, 65534), 0);
    }
  }
  ASSERT_EQ(::chmod(NativePath(FBackup + "/sub").constData(), 0), 0);
  for (const bool sync : {false, true}) {
    SCOPED_TRACE(sync);
    TRestoreJob job = Job();
    job.SyncMode = sync;
    job.LogMode = 0;
    TExitCode exit;
    {
      // Permissions hold for root too.
      const bool nobody = ::geteuid() == 0 && ::seteuid(65534) == 0;
      exit = Run(job);
      if (nobody) {
        ASSERT_EQ(::seteuid(0), 0);
      }
    }
    EXPECT_EQ(exit, TExitCode::Errors) << Log();
    EXPECT_TRUE(Log().contains(FBackup + "/sub")) << Log();
    EXPECT_EQ(FTree.ReadFile("dest/sub/q.txt"), "at the destination, not readable in the backup");
    EXPECT_TRUE(FTree.Exists("dest/extra.txt"));
    EXPECT_EQ(FTree.ReadFile("dest/a.txt"), "a");
    EXPECT_EQ(FRun->Counts().Errors, 1) << Log();
  }
  ASSERT_EQ(::chmod(NativePath(FBackup + "/sub").constData(), 0755), 0);
}

// An unattended synchronising restore deletes what its backup lacks unless
// its job file says otherwise; a restore to the original places of a backup
// with full paths synchronises each original source folder, never the
// levels above it.
TEST_F(RestoreRun, UnattendedSynchronisationFollowsTheJobAndStaysInTheSourceFolders) {
  MakeSource();
  BackUp(Forms[0]);
  for (const char *consent : {"", "SyncUnattended=0\n"}) {
    SCOPED_TRACE(consent);
    FTree.WriteFile("dest/extra.txt", "not in the backup");
    const QString file = FTree.WriteFile(
        "sync.rsj", QString("[Restore]\nSource=%1\nDestDir=%2\nOverwrite=0\nUnCompress=3\n"
                            "SyncMode=1\n%3")
                        .arg(FBackup, FDest, consent)
                        .toUtf8());
    TRestoreJob job;
    QString error;
    ASSERT_TRUE(LoadRestoreJob(file, job, error)) << error.toStdString();
    EXPECT_EQ(Run(job), *consent ? TExitCode::Errors : TExitCode::Ok) << Log();
    EXPECT_EQ(FTree.Exists("dest/extra.txt"), *consent != 0);
  }

  // Full paths: the backup holds <backup>/<source path>.
  const QString origin = FTree.Path("home/u/Docs");
  FTree.WriteFile("full" + origin + "/a.txt", "from the backup");
  FTree.WriteFile("home/u/Docs/a.txt", "changed");
  FTree.WriteFile("home/u/Docs/extra.txt", "not in the backup");
  FTree.WriteFile("home/u/other.txt", "beside the source folder");
  TRestoreJob job = Job();
  job.Source = FTree.Path("full");
  job.Origin = true;
  job.DestDir.clear();
  job.SyncMode = true;
  EXPECT_EQ(Run(job), TExitCode::Ok) << Log();
  EXPECT_EQ(FRun->DestRoot(), "/");
  EXPECT_EQ(FTree.ReadFile("home/u/Docs/a.txt"), "from the backup");
  EXPECT_FALSE(FTree.Exists("home/u/Docs/extra.txt")) << Log();
  EXPECT_EQ(FTree.ReadFile("home/u/other.txt"), "beside the source folder");
}

// The synchronisation deletes only inside the folders that were backed up
// themselves (a folder of the backup that holds files, and the folders
// below it that the backup holds), each at its own level: never in a folder
// above them, which a backup by full paths or of sources side by side holds
// only as the way to them, nor in a folder beside them that the backup
// lacks (a source added to the task after the backup), nor in one below
// them that it lacks (beside chosen files, or a sub-folder left out). A
// source removed from the task since is still in the backup, and is
// synchronised with it.
TEST_F(RestoreRun, SynchronisationDeletesOnlyInsideTheFoldersTheBackupHolds) {
  const struct {
    const char *Name;
    bool Origin; // to the original places of a backup by full paths; else into "out"
    QStringList Backup, Extra, Deleted;
  } cases[] = {
      {"one source",
       true,
       {"data/projA/a.txt"},
       {"data/projA/extra.txt", "data/projA/new/x.txt", "data/notes.txt", "other/o.txt"},
       {"data/projA/extra.txt"}},
      {"chosen files of a folder",
       true,
       {"data/notes.txt"},
       {"data/other.txt", "data/projA/a.txt", "data/projA/sub/s.txt", "data/projC/c.txt"},
       {"data/other.txt"}},
      {"a source with a sub-folder left out",
       true,
       {"data/d.txt", "data/projA/a.txt"},
       {"data/projC/c.txt", "data/projA/stale.txt"},
       {"data/projA/stale.txt"}},
      {"two sources under a common parent",
       true,
       {"data/projA/a.txt", "data/projB/b.txt"},
       {"data/notes.txt", "data/projC/important.txt", "data/projB/stale.txt"},
       {"data/projB/stale.txt"}},
      {"a source and its sub-folder",
       true,
       {"data/projA/a.txt", "data/projA/sub/s.txt"},
       {"data/projA/sub/old.txt", "data/projA/sub/deeper/d.txt", "data/n.txt"},
       {"data/projA/sub/old.txt"}},
      {"sources side by side in a chosen folder",
       false,
       {"projA/a.txt", "projB/b.txt"},
       {"notes.txt", "projC/important.txt", "projA/stale.txt"},
       {"projA/stale.txt"}},
      {"files at the top of a chosen folder",
       false,
       {"a.txt", "projA/p.txt"},
       {"notes.txt", "projC/important.txt"},
       {"notes.txt"}},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString base = QString("case%1").arg(++n);
    const QString placed = c.Origin ? base + "/" : base + "/out/";
    const QString backup = c.Origin ? base + "/bk" + FTree.Path(base) + "/" : base + "/bk/";
    for (const QString &f : c.Backup)
      FTree.WriteFile(backup + f, f.toUtf8());
    for (const QString &f : c.Extra)
      FTree.WriteFile(placed + f, "never backed up");
    TRestoreJob job = Job();
    job.Source = FTree.Path(base + "/bk");
    job.Origin = c.Origin;
    job.DestDir = c.Origin ? QString() : FTree.Path(base + "/out");
    job.SyncMode = job.SyncUnattended = true;
    EXPECT_EQ(Run(job), TExitCode::Ok) << Log();
    EXPECT_EQ(FRun->Counts().Deleted, c.Deleted.size()) << Log();
    for (const QString &f : c.Backup)
      EXPECT_EQ(FTree.ReadFile(placed + f), f.toUtf8());
    for (const QString &f : c.Extra)
      EXPECT_EQ(FTree.Exists(placed + f), !c.Deleted.contains(f)) << f.toStdString();
  }
}

// The synchronisation deletes in the folders it checked, held open: a
// folder moved away between the check and a deletion takes the deletion
// with it, one moved away before its next deletion is an error there, and
// what another user moved into its place is never touched; an emptied
// folder is removed only while its name still is the folder judged.
TEST_F(RestoreRun, SynchronisationDeletesThroughTheFoldersItCheckedAndHoldsOpen) {
  FTree.WriteFile("backup/a/keep.txt", "keep");
  FTree.WriteFile("backup/a/b/keep.txt", "keep");
  FTree.MakeDir("backup/a/gone");
  FTree.WriteFile("dest/a/keep.txt", "keep");
  FTree.WriteFile("dest/a/b/keep.txt", "keep");
  FTree.WriteFile("dest/a/b/stale1.txt", "stale");
  FTree.WriteFile("dest/a/b/stale2.txt", "stale");
  FTree.WriteFile("dest/a/gone/old.txt", "old");
  FTree.WriteFile("elsewhere/b/stale1.txt", "not the run's");
  FTree.WriteFile("elsewhere/b/stale2.txt", "not the run's");
  FTree.MakeDir("elsewhere/gone");
  TRestoreJob job = Job();
  job.SyncMode = job.SyncUnattended = true;
  FRun = std::make_unique<TRestoreRun>(job, FTree.Path("job.rsj"));
  FRun->SetAsker(Interaction());
  QStringList acted;
  const auto swap = [this](const QString &folder) {
    ASSERT_TRUE(QDir().rename(FTree.Path("dest/a/" + folder), FTree.Path("moved-" + folder)));
    ASSERT_TRUE(QDir().rename(FTree.Path("elsewhere/" + folder), FTree.Path("dest/a/" + folder)));
  };
  // The first stale file's folder is swapped before its deletion, the
  // emptied folder before its removal.
  QString first;
  FRun->OnDeleting = [&](const QString &folder, const QString &name) {
    acted << folder + "/" + name;
    if (name.startsWith("stale") && first.isEmpty()) {
      first = name;
      swap("b");
    } else if (name == "gone") {
      swap("gone");
    }
  };
  EXPECT_EQ(FRun->Execute(), TExitCode::Errors) << Log();
  acted.sort();
  EXPECT_EQ(acted, QStringList({"a/b/" + first, "a/gone", "a/gone/old.txt"})) << Log();
  EXPECT_EQ(FRun->Counts().Deleted, 2);
  EXPECT_TRUE(Log().contains("the folder is no longer where it was")) << Log();
  // What was moved in stays whole; the run's own folders lost what the
  // backup lacks, wherever they went.
  EXPECT_EQ(FTree.ReadFile("dest/a/b/stale1.txt"), "not the run's");
  EXPECT_EQ(FTree.ReadFile("dest/a/b/stale2.txt"), "not the run's");
  EXPECT_TRUE(FTree.Exists("dest/a/gone"));
  EXPECT_FALSE(FTree.Exists("moved-b/" + first));
  EXPECT_TRUE(FTree.Exists(first == "stale1.txt" ? "moved-b/stale2.txt" : "moved-b/stale1.txt"));
  EXPECT_FALSE(FTree.Exists("dest/a/gone/old.txt"));
  EXPECT_TRUE(QDir(FTree.Path("moved-gone")).isEmpty());
}

// A backup deeper than any path reaches (PATH_MAX) restores and is
// synchronised, and the work grows with its depth, not with the depth's
// square: each folder is entered a few times, always from the one above
// it, and a path is built only for what the log names.
TEST_F(RestoreRun, ADeepBackupRestoresAndSynchronisesWithWorkLinearInItsDepth) {
  constexpr int Levels = 600;
  const QByteArray level = "a-rather-long-level"; // about 12,000 characters deep
  const auto removed = qScopeGuard([this] {
    RemoveDeep(FBackup);
    RemoveDeep(FDest);
  });
  for (const int at : {200, 400, Levels})
    ASSERT_TRUE(
        WriteDeep(FBackup, level, at, "f.txt", "level " + QByteArray::number(at), SourceTime));
  // At the destination: a file above the first folder the backup holds
  // files in (not synchronised), stale files below it, and a folder the
  // backup lacks (never entered).
  FTree.MakeDir("dest");
  for (const int at : {100, 300, Levels})
    ASSERT_TRUE(WriteDeep(FDest, level, at, "stale.txt", "stale"));
  {
    const TFileHandle at = OpenDeep(FDest, level, 500, true);
    ASSERT_TRUE(at.IsValid());
    ASSERT_EQ(::mkdirat(at.Get(), "extra", 0755), 0);
    const TFileHandle extra(::openat(at.Get(), "extra", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const TFileHandle x(::openat(extra.Get(), "x.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(x.IsValid());
  }
  TRestoreJob job = Job();
  job.SyncMode = job.SyncUnattended = true;
  const quint64 entered = TFolderTrail::Entered(), built = TFolderTable::PathCharsBuilt();
  ASSERT_EQ(Run(job), TExitCode::Ok) << Log().left(2000).toStdString();
  const quint64 enteredNow = TFolderTrail::Entered() - entered;
  const quint64 builtNow = TFolderTable::PathCharsBuilt() - built;
  EXPECT_EQ(FRun->Counts().Restored, 3);
  EXPECT_EQ(FRun->Counts().Deleted, 2);
  for (const int at : {200, 400, Levels})
    EXPECT_EQ(ReadDeep(FDest, level, at, "f.txt"), "level " + QByteArray::number(at));
  EXPECT_EQ(ReadDeep(FDest, level, 100, "stale.txt"), "stale");
  EXPECT_TRUE(ReadDeep(FDest, level, 300, "stale.txt").isNull());
  EXPECT_TRUE(ReadDeep(FDest, level, Levels, "stale.txt").isNull());
  EXPECT_EQ(
      ::faccessat(OpenDeep(FDest, level, 500).Get(), "extra/x.txt", F_OK, AT_SYMLINK_NOFOLLOW), 0)
      << "a folder the backup lacks is never entered";
  // The scan, the restore's copies, the folders' times, the
  // synchronisation's walk, the backup beside it and its deletions: each
  // folder a few times (the depth's square would be 180,000). The paths: the
  // log's lines of three files and two deletions, each of up to 12,000
  // characters (the depth's square would be 3,600,000).
  EXPECT_LT(enteredNow, quint64(16 * Levels));
  EXPECT_LT(builtNow, quint64(30 * Levels * (level.size() + 1)));
}

// A restore gives the backup folders' mode and times only to the folders it
// restores (those backed up themselves) and to a destination it made: "/",
// the levels of a backup by full paths above its source folders and a
// destination that was there keep their own. A change that fails is an
// error of the run.
TEST_F(RestoreRun, OnlyRestoredOrMadeFoldersTakeTheBackupsModeAndTimes) {
  const auto modeOf = [](const QString &path) {
    TFileMeta meta;
    EXPECT_EQ(ReadFileMeta(path, false, meta), 0);
    return meta.Mode & 07777;
  };
  const QString data = FTree.MakeDir("data");
  const QString copy = FTree.Path("full") + data;
  FTree.WriteFile("full" + data + "/projA/a.txt", "a");
  ASSERT_EQ(::chmod(NativePath(copy).constData(), 0700), 0);
  ASSERT_EQ(::chmod(NativePath(copy + "/projA").constData(), 0750), 0);
  SetMTime(copy + "/projA", SourceTime - 3600);
  SetMTime(copy, SourceTime - 86400);
  FTree.MakeDir("data/projA");
  ASSERT_EQ(::chmod(NativePath(data).constData(), 0755), 0);
  SetMTime(data, SourceTime);
  const mode_t rootMode = modeOf("/");
  const qint64 rootTime = MTime("/");
  TRestoreJob job = Job();
  job.Source = FTree.Path("full");
  job.Origin = true;
  job.DestDir.clear();
  job.CopyPermissions = true;
  EXPECT_EQ(Run(job), TExitCode::Ok) << Log();
  EXPECT_FALSE(Log().contains("Error setting")) << Log();
  EXPECT_EQ(modeOf("/"), rootMode);
  EXPECT_EQ(MTime("/"), rootTime);
  EXPECT_EQ(modeOf(data), 0755u);
  EXPECT_EQ(MTime(data), SourceTime);
  EXPECT_EQ(modeOf(data + "/projA"), 0750u & ~ProcessUmask());
  EXPECT_EQ(MTime(data + "/projA"), SourceTime - 3600);

  // A chosen destination: its own mode where it was there, the backup
  // folder's mode and times where the run made it.
  FTree.WriteFile("backup/a.txt", "a");
  ASSERT_EQ(::chmod(NativePath(FBackup).constData(), 0750), 0);
  SetMTime(FBackup, SourceTime - 7200);
  for (const bool there : {true, false}) {
    SCOPED_TRACE(there);
    QDir(FDest).removeRecursively();
    if (there) {
      FTree.MakeDir("dest");
      ASSERT_EQ(::chmod(NativePath(FDest).constData(), 0755), 0);
    }
    job = Job();
    job.CopyPermissions = true;
    EXPECT_EQ(Run(job), TExitCode::Ok) << Log();
    EXPECT_EQ(modeOf(FDest), there ? 0755u : 0750u);
    if (!there) {
      EXPECT_EQ(MTime(FDest), SourceTime - 7200);
    }
  }

  // A restored folder whose mode cannot be changed (append-only, which
  // holds for root too, and still takes new files): an error, its files
  // restored.
  if (::geteuid() != 0 || !HaveTool("chattr"))
    return;
  FTree.WriteFile("backup/sub/c.txt", "c");
  QDir(FDest).removeRecursively();
  FTree.MakeDir("dest/sub");
  if (RunTool("chattr", {"+a", FDest + "/sub"}).ExitCode != 0)
    return; // a file system without the flag
  const auto unlock = qScopeGuard([&] { (void)RunTool("chattr", {"-a", FDest + "/sub"}); });
  EXPECT_EQ(Run(job), TExitCode::Errors) << Log();
  EXPECT_TRUE(Log().contains("Error setting permissions of \"" + FDest + "/sub\"")) << Log();
  EXPECT_EQ(FTree.ReadFile("dest/sub/c.txt"), "c");
  EXPECT_GE(FRun->Counts().Errors, 1);
}

// A destination that cannot be made because a file stands where a folder
// must be ends the run as a folder that could not be made.
TEST_F(RestoreRun, ADestinationBlockedByAFileCannotBeMade) {
  MakeSource();
  BackUp(Forms[0]);
  FTree.WriteFile("blocked", "a file");
  for (const bool sync : {false, true}) {
    SCOPED_TRACE(sync);
    TRestoreJob job = Job();
    job.DestDir = FTree.Path("blocked/dest");
    job.SyncMode = sync;
    EXPECT_EQ(Run(job), TExitCode::DestNotFound) << Log();
    EXPECT_TRUE(Log().contains("Could not create directory: \"" + job.DestDir + "\"")) << Log();
    EXPECT_FALSE(Log().contains("nothing is deleted")) << Log();
    EXPECT_EQ(FTree.ReadFile("blocked"), "a file");
  }
}

TEST_F(RestoreRun, EveryNameTheBackupWroteRestores) {
  FTree.WriteFile("backup/back\\slash.txt", "backslash");
  FTree.WriteFile("backup/new\nline.txt", "line feed");
  const TToolResult gz =
      RunTool(SystemPython(), {"-c",
                               "import gzip,sys\n"
                               "f=gzip.open(sys.argv[1],'wb')\nf.write(b'packed')\nf.close()\n",
                               FBackup + "/tab\there.txt.gz"});
  ASSERT_EQ(gz.ExitCode, 0) << gz.Err;
  ASSERT_EQ(Run(Job()), TExitCode::Ok) << Log();
  EXPECT_EQ(FTree.ReadFile("dest/back\\slash.txt"), "backslash");
  EXPECT_EQ(FTree.ReadFile("dest/new\nline.txt"), "line feed");
  EXPECT_EQ(FTree.ReadFile("dest/tab\there.txt"), "packed");
  // The log names them with the control characters escaped: no line of its
  // own is forged.
  QFile log(FRun->LogFile());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray text = log.readAll();
  EXPECT_TRUE(text.contains("Restored: " + NativePath(FDest) + "/new\\x0Aline.txt\r\n"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("/tab\\x09here.txt\r\n")) << text.toStdString();
  EXPECT_FALSE(text.contains("\nline.txt")) << text.toStdString();
}

TEST_F(RestoreRun, StagedCopiesAKilledRestoreLeftAreRemovedByTheNext) {
  MakeSource();
  BackUp(Forms[1]);
  const struct {
    QString Name;
    qint64 Time;
    bool Stays;
  } files[] = {
      {"dest/.a.txt.ab12cd34.kbtmp", SourceTime, false}, // killed long ago
      {"dest/sub dir/.b b.bin.0a1b2c3d.kbtmp", SourceTime, false},
      {"dest/.c.txt.zz99zz99.kbtmp", QDateTime::currentSecsSinceEpoch() + 3600, true}, // running
      // Known by their owner: a run that has ended, whatever its time, and
      // this running one, whatever its time.
      {"dest/" + StagingFileName("e.txt", EndedRun()), QDateTime::currentSecsSinceEpoch(), false},
      {"dest/" + StagingFileName("f.txt", ThisProcessOwner()), SourceTime, true},
      {"dest/.notes.kbtmp", SourceTime, true},                // a name of the user's
      {"dest/other/.d.txt.ab12cd34.kbtmp", SourceTime, true}, // a folder the run leaves alone
  };
  for (const auto &f : files)
    SetMTime(FTree.WriteFile(f.Name, "half"), f.Time);
  ASSERT_EQ(Run(Job()), TExitCode::Ok) << Log();
  for (const auto &f : files)
    EXPECT_EQ(FTree.Exists(f.Name), f.Stays) << f.Name.toStdString();
  EXPECT_EQ(FTree.ReadFile("dest/a.txt"), "alpha\n");
}

TEST_F(RestoreRun, RestoredFoldersTakeTheTimesAndPermissionsOfTheBackup) {
  MakeSource();
  BackUp(Forms[0]);
  ASSERT_EQ(::chmod(NativePath(FBackup + "/sub dir").constData(), 0750), 0);
  SetMTime(FBackup + "/sub dir/deeper", SourceTime - 86400);
  SetMTime(FBackup + "/sub dir", SourceTime - 3600);
  for (const bool perms : {false, true}) {
    SCOPED_TRACE(perms);
    QDir(FDest).removeRecursively();
    TRestoreJob job = Job();
    job.CopyPermissions = perms;
    ASSERT_EQ(Run(job), TExitCode::Ok) << Log();
    EXPECT_EQ(MTime(FDest + "/sub dir"), SourceTime - 3600);
    EXPECT_EQ(MTime(FDest + "/sub dir/deeper"), SourceTime - 86400);
    // Made with the backup folder's bits (never more open), with or
    // without the permissions asked for.
    TFileMeta meta;
    ASSERT_EQ(ReadFileMeta(FDest + "/sub dir", false, meta), 0);
    EXPECT_EQ(meta.Mode & 0777, 0750u & ~ProcessUmask());
  }
  // A name filter restores only what it takes, and the log says so.
  QDir(FDest).removeRecursively();
  TRestoreJob job = Job();
  job.FilterMode = fmInclude;
  job.Filter = "*.txt";
  ASSERT_EQ(Run(job), TExitCode::Ok) << Log();
  EXPECT_EQ(FRun->Counts().Handled, 2);
  EXPECT_FALSE(FTree.Exists("dest/sub dir/b b.bin"));
  EXPECT_TRUE(Log().contains("Selection: All files [*.txt]")) << Log();
}

TEST_F(RestoreRun, MissingSourcesAreErrorsAndNothingToRestoreIsNoFailure) {
  TRestoreJob job = Job();
  job.Source = FTree.Path("no such folder");
  EXPECT_EQ(Run(job), TExitCode::SourceNotFound);
  EXPECT_NE(FRun->Status(), "OK");
  job.Source = FTree.Path("backup/missing.zip");
  job.RestoreMode = rmZipArchive;
  EXPECT_EQ(Run(job), TExitCode::SourceNotFound);
  // An empty backup folder, and a filter that matches nothing: nothing to
  // do is no failure, and the log says why nothing was restored.
  for (const char *filter : {"", "*.nothing"}) {
    SCOPED_TRACE(filter);
    job = Job();
    if (*filter) {
      MakeSource();
      BackUp(Forms[0]);
      job.Filter = filter;
      job.FilterMode = fmInclude;
    }
    EXPECT_EQ(Run(job), TExitCode::Ok) << Log();
    EXPECT_EQ(FRun->Status(), "OK");
    EXPECT_TRUE(Log().contains("==> No matching files for Restore found!")) << Log();
    EXPECT_FALSE(QFileInfo::exists(FDest)) << "nothing to restore creates nothing";
  }
}

TEST_F(RestoreRun, HostileNamesNeverLeaveTheDestination) {
  // A zip archive with entries that climb out or are absolute.
  const QString zip = FTree.Path("backup/hostile.zip");
  const TToolResult made = RunTool(SystemPython(), {"-c",
                                                    "import zipfile,sys\n"
                                                    "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                                                    "z.writestr('ok/fine.txt','fine')\n"
                                                    "z.writestr('../escaped.txt','bad')\n"
                                                    "z.writestr('/abs.txt','bad')\n"
                                                    "z.writestr('ok/../../up.txt','bad')\n"
                                                    "z.close()\n",
                                                    zip});
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  TRestoreJob job = Job();
  job.Source = zip;
  job.RestoreMode = rmZipArchive;
  EXPECT_EQ(Run(job), TExitCode::Errors) << Log();
  EXPECT_EQ(FRun->Counts().Refused, 3);
  // Refused names are errors; they are not taken off what was restored.
  EXPECT_EQ(FRun->Counts().Restored, 1);
  EXPECT_EQ(FRun->Status(), "3 error(s) during restore");
  EXPECT_TRUE(Log().contains("(1 file restored)")) << Log();
  EXPECT_EQ(FTree.ReadFile("dest/ok/fine.txt"), "fine");
  EXPECT_FALSE(FTree.Exists("escaped.txt"));
  EXPECT_FALSE(FTree.Exists("up.txt"));
  EXPECT_FALSE(QFileInfo::exists("/abs.txt"));

  // A gzip copy whose header names another file (a path even), and a
  // single-file zip copy whose entry is named otherwise: each restores under
  // the copy's own name without its extension.
  QDir(FBackup).removeRecursively();
  QDir().mkpath(FBackup);
  const TToolResult packed = RunTool(
      SystemPython(),
      {"-c",
       "import gzip,sys,zipfile\n"
       "f=gzip.GzipFile(filename='../../evil.txt',mode='wb',fileobj=open(sys.argv[1],'wb'))\n"
       "f.write(b'data')\nf.close()\n"
       "z=zipfile.ZipFile(sys.argv[2],'w')\nz.writestr('other.txt','zipped')\nz.close()\n"
       // Flag 0x80 in both headers: a single-file copy as the backup writes one.
       "b=bytearray(open(sys.argv[2],'rb').read())\nb[6]|=0x80\n"
       "c=b.find(b'PK\\x01\\x02')\nb[c+8]|=0x80\nopen(sys.argv[2],'wb').write(b)\n",
       FBackup + "/note.txt.gz", FBackup + "/list.txt.zip"});
  ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
  EXPECT_EQ(Run(Job()), TExitCode::Ok) << Log();
  EXPECT_EQ(FTree.ReadFile("dest/note.txt"), "data");
  EXPECT_EQ(FTree.ReadFile("dest/list.txt"), "zipped");
  EXPECT_EQ(QDir(FDest).entryList(QDir::Files), QStringList({"list.txt", "note.txt"}));
  EXPECT_FALSE(FTree.Exists("evil.txt"));
}

TEST_F(RestoreRun, PlantedLinksInTheDestinationAreNeverFollowed) {
  MakeSource();
  BackUp(Forms[1]);
  ASSERT_TRUE(QDir().mkpath(FDest));
  // A folder link where "sub dir" belongs, and a file link where a.txt belongs.
  ASSERT_EQ(::symlink(NativePath(FOutside).constData(), NativePath(FDest + "/sub dir").constData()),
            0);
  ASSERT_EQ(::symlink(NativePath(FOutside + "/keep.txt").constData(),
                      NativePath(FDest + "/a.txt").constData()),
            0);
  EXPECT_EQ(Run(Job()), TExitCode::Errors) << Log();
  EXPECT_EQ(FTree.ReadFile("outside/keep.txt"), "keep");
  EXPECT_EQ(QDir(FOutside).entryList(QDir::Files), QStringList{"keep.txt"});
  // The file link was replaced by the restored file, not written through.
  EXPECT_FALSE(QFileInfo(FDest + "/a.txt").isSymLink());
  EXPECT_EQ(FTree.ReadFile("dest/a.txt"), "alpha\n");
}

TEST_F(RestoreRun, LinkRecordsRestoreOnlyInsideTheTreeUnlessAllowed) {
  FTree.WriteFile("backup/inside.kllink", "\xEF\xBB\xBF# Junction\r\ndocs\r\n2\r\n");
  FTree.WriteFile("backup/outside.kllink", "# Junction\r\n" + FOutside.toUtf8() + "\r\n2\r\n");
  FTree.WriteFile("backup/docs/file.txt", "f");
  TRestoreJob job = Job();
  job.AllowLinks = true;
  EXPECT_EQ(Run(job), TExitCode::Errors) << Log();
  EXPECT_EQ(QFileInfo(FDest + "/inside").symLinkTarget(), FDest + "/docs");
  EXPECT_FALSE(QFileInfo::exists(FDest + "/outside"));
  job.AbsoluteLinks = true;
  EXPECT_EQ(Run(job), TExitCode::Ok) << Log();
  EXPECT_EQ(QFileInfo(FDest + "/outside").symLinkTarget(), FOutside);
  job.AllowLinks = false; // records are not restored at all
  QDir(FDest).removeRecursively();
  EXPECT_EQ(Run(job), TExitCode::Ok);
  EXPECT_FALSE(QFileInfo(FDest + "/inside").isSymLink());
}

TEST_F(RestoreRun, WrongPasswordAndCancelLeaveExistingFilesWhole) {
  MakeSource();
  BackUp(Forms[2]);
  FTree.WriteFile("dest/a.txt", "existing");
  FTree.WriteFile("dest/sub dir/b b.bin", "existing too");
  TRestoreJob job = Job();
  job.Password = "wrong";
  EXPECT_EQ(Run(job), TExitCode::Errors) << Log();
  EXPECT_EQ(FRun->Counts().Errors, int(SourceFiles.size()));
  EXPECT_EQ(FTree.ReadFile("dest/a.txt"), "existing");
  EXPECT_EQ(FTree.ReadFile("dest/sub dir/b b.bin"), "existing too");
  EXPECT_FALSE(QFileInfo::exists(FDest + "/ü €.txt")) << "no ciphertext under the plain name";

  // Cancelled as the second file starts; the progress window's model shows
  // the file being restored, and the run closes it at its end.
  job.Password = Password;
  int started = 0;
  TRunProgress progress;
  FRun = std::make_unique<TRestoreRun>(job, QString());
  FRun->SetAsker(Interaction());
  FRun->SetProgress(&progress);
  FRun->OnFileStart = [&](const TRestoreItem &item) {
    const TProgressState state = progress.Snapshot();
    EXPECT_TRUE(state.Open);
    EXPECT_EQ(state.Prompt, item.Dest);
    if (++started == 2)
      FRun->Cancel();
  };
  EXPECT_EQ(FRun->Execute(), TExitCode::Aborted);
  EXPECT_EQ(FRun->Status(), "Canceled by user");
  EXPECT_FALSE(progress.IsOpen());
  EXPECT_EQ(FTree.ReadFile("dest/sub dir/b b.bin"), "existing too");
}

// "Pause" in the progress window holds a restore between its files until
// "Continue"; a cancel ends a held restore. The requests go through the
// hand-over the windows' watchdogs use. A gate: the run says when it is
// held, and nothing moves until the test lets it.
TEST_F(RestoreRun, APauseHoldsTheRestoreUntilContinueAndACancelStillEndsIt) {
  MakeSource();
  BackUp(Forms[0]);
  const QString archive = FTree.Path("archive/all.zip");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(archive).path()));
  QStringList zipArgs{"-c",
                      "import zipfile,sys,os\n"
                      "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                      "for n in sys.argv[3:]: z.write(os.path.join(sys.argv[2],n),n)\n"
                      "z.close()\n",
                      archive, FSource};
  for (const auto &[rel, data] : SourceFiles)
    zipArgs << rel;
  ASSERT_EQ(RunTool(SystemPython(), zipArgs).ExitCode, 0);
  TScriptServer server;
  ASSERT_TRUE(StartFtpServer(server, FBackup)) << server.Error();

  const int total = int(SourceFiles.size());
  for (const char *source : {"folder", "zip archive", "server"}) {
    for (const bool cancel : {false, true}) {
      SCOPED_TRACE(std::string(source) + (cancel ? ", cancelled while held" : ", continued"));
      QDir(FDest).removeRecursively();
      TRestoreJob job = QByteArray(source) == "server" ? FtpJob(server.Port()) : Job();
      if (QByteArray(source) == "zip archive") {
        job.Source = archive;
        job.RestoreMode = rmZipArchive;
      }
      TRunProgress progress;
      FRun = std::make_unique<TRestoreRun>(job, QString());
      FRun->SetAsker(Interaction());
      FRun->SetProgress(&progress);
      TRestoreRun *run = FRun.get();
      const auto watchdog = [&progress, run] {
        PassProgressRequests(
            progress, [run](bool on) { run->SetPaused(on); }, [run] { run->Cancel(); });
      };
      int started = 0;
      bool offered = false;
      FRun->OnFileStart = [&](const TRestoreItem &) {
        if (++started != 2)
          return;
        offered = progress.Snapshot().Start.Options.Contains(poPause);
        progress.Request(prPause);
        watchdog();
      };
      std::promise<void> held;
      int timesHeld = 0;
      FRun->OnHeld = [&] {
        if (++timesHeld == 1)
          held.set_value();
      };
      TExitCode code = TExitCode(-1);
      std::thread worker([&] { code = run->Execute(); });
      const bool wasHeld =
          held.get_future().wait_for(std::chrono::minutes(1)) == std::future_status::ready;
      EXPECT_TRUE(wasHeld);
      // Held before its second file: one file is back, the rest waits.
      EXPECT_EQ(FilesBelow(FDest).size(), 1);
      EXPECT_TRUE(progress.Paused());
      progress.Request(cancel ? prCancel : prResume);
      watchdog();
      worker.join();
      EXPECT_TRUE(offered);
      EXPECT_EQ(timesHeld, 1);
      if (cancel) {
        EXPECT_EQ(code, TExitCode::Aborted) << Log();
        EXPECT_EQ(FilesBelow(FDest).size(), 1);
      } else {
        EXPECT_EQ(code, TExitCode::Ok) << Log();
        EXPECT_EQ(FilesBelow(FDest).size(), total);
        EXPECT_FALSE(progress.Paused());
      }
    }
  }
}

TEST_F(RestoreRun, AFullDiskFailsTheFileAndKeepsTheOldOne) {
  MakeSource();
  BackUp(Forms[1]);
  ASSERT_TRUE(QDir().mkpath(FDest));
  TSmallTmpfs disk(FDest, "128k");
  if (!disk.Ok())
    GTEST_SKIP() << disk.Why();
  FTree.WriteFile("dest/sub dir/b b.bin", "old");
  EXPECT_EQ(Run(Job()), TExitCode::Errors) << Log();
  EXPECT_EQ(FTree.ReadFile("dest/sub dir/b b.bin"), "old");
  EXPECT_EQ(FTree.ReadFile("dest/a.txt"), "alpha\n");
}

TEST_F(RestoreRun, ClearDestNeedsTheJobsExplicitConsent) {
  MakeSource();
  BackUp(Forms[0]);
  FTree.WriteFile("dest/old.txt", "old");
  TRestoreJob job = Job();
  job.ClearDest = true;
  // Unattended without consent nothing is deleted, and the run says so.
  ASSERT_EQ(Run(job), TExitCode::Errors);
  EXPECT_TRUE(FTree.Exists("dest/old.txt"));
  EXPECT_TRUE(Log().contains("were not deleted: an unattended restore empties its destination "
                             "only when its job allows it"))
      << Log();
  job.ClearDestUnattended = true;
  ASSERT_EQ(Run(job), TExitCode::Ok) << Log();
  EXPECT_FALSE(FTree.Exists("dest/old.txt"));
  EXPECT_EQ(FTree.ReadFile("dest/a.txt"), "alpha\n");
}

TEST_F(RestoreRun, JobFilesRoundTrip) {
  TRestoreJob job = Job();
  job.AgeMode = 4;
  job.TimeCount = 12;
  job.Date = QDate(2024, 2, 29);
  job.SyncMode = job.SyncUnattended = true;
  job.AllowLinks = true;
  job.FilterMode = fmExclude;
  job.Filter = "*.tmp";
  job.UserName = "me";
  job.UserPassword = "share secret";
  const QString file = FTree.Path("job.rsj");
  QString error;
  ASSERT_TRUE(SaveRestoreJob(file, job, error)) << error;
  const QByteArray raw = FTree.ReadFile("job.rsj");
  EXPECT_FALSE(raw.contains("correct")) << "passwords are stored enciphered";
  TRestoreJob back;
  ASSERT_TRUE(LoadRestoreJob(file, back, error)) << error;
  EXPECT_EQ(back.Source, job.Source);
  EXPECT_EQ(back.DestDir, job.DestDir);
  EXPECT_EQ(back.AgeMode, 4);
  EXPECT_EQ(back.TimeCount, 12);
  EXPECT_EQ(back.Date, job.Date);
  EXPECT_TRUE(back.SyncMode);
  EXPECT_TRUE(back.SyncUnattended);
  EXPECT_TRUE(back.AllowLinks);
  EXPECT_EQ(back.FilterMode, fmExclude);
  EXPECT_EQ(back.Filter, "*.tmp");
  EXPECT_EQ(back.Password, Password);
  EXPECT_EQ(back.UserPassword, "share secret");
  EXPECT_EQ(back.UnCompress, 3);
}

// Each form back to the source's bytes and its time to the second: an odd
// second, which a zip entry's DOS time does not hold (the server's time of
// the copy does). Files the user backed up whose names only end like a
// packed copy's or a single-file zip's (without its mark) come back as they
// are, as from a local folder.
TEST_F(RestoreRun, FtpBackupsRestoreOverTheLoopbackServer) {
  MakeSource();
  const qint64 oddTime = SourceTime + 7;
  for (const auto &[rel, data] : SourceFiles)
    SetMTime(FSource + "/" + rel, oddTime);
  const QByteArray userGz = QByteArray("ustar not a gzip stream ") + TestData(5000, 3);
  const QByteArray userZip = QByteArray("PK\x03\x04\x14\x00\x00\x00", 8) + TestData(3000, 4);
  for (const TForm &f : {Forms[0], Forms[1], Forms[3], Forms[4]}) {
    SCOPED_TRACE(f.Name);
    QDir(FBackup).removeRecursively();
    QDir(FDest).removeRecursively();
    QDir().mkpath(FBackup);
    BackUp(f);
    SetMTime(FTree.WriteFile("backup/old/archive.tar.gz", userGz), oddTime);
    SetMTime(FTree.WriteFile("backup/old/photos.zip", userZip), oddTime);
    TScriptServer server;
    ASSERT_TRUE(StartFtpServer(server, FBackup)) << server.Error();
    TRestoreJob job = FtpJob(server.Port());
    ASSERT_EQ(Run(job), TExitCode::Ok) << Log();
    for (const auto &[rel, data] : SourceFiles) {
      EXPECT_EQ(FTree.ReadFile("dest/" + rel), data) << rel;
      EXPECT_EQ(MTime(FDest + "/" + rel), oddTime) << rel;
    }
    EXPECT_EQ(FTree.ReadFile("dest/old/archive.tar.gz"), userGz);
    EXPECT_EQ(MTime(FDest + "/old/archive.tar.gz"), oddTime);
    EXPECT_EQ(FTree.ReadFile("dest/old/photos.zip"), userZip);
    EXPECT_EQ(MTime(FDest + "/old/photos.zip"), oddTime);
  }
  // A server that cannot be reached: exit code 3, never "OK".
  TRestoreJob job = FtpJob(1);
  EXPECT_EQ(Run(job), TExitCode::SourceNotFound);
}

TEST_F(RestoreRun, AHostileServerListingWritesNothingOutside) {
  const QString listing =
      FTree.WriteFile("listing.txt", "type=file;size=2;modify=20200913120000; ok.txt\r\n"
                                     "type=file;size=1; ../escape\r\n"
                                     "type=file;size=1; a\\..\\..\\b\r\n"
                                     "type=file;size=1; x%002F..%002Fy\r\n");
  TScriptServer server;
  ASSERT_TRUE(server.Start("scripted_ftp.py", {"--listing", listing, "--file", "ok.txt=hi"}))
      << server.Error();
  TRestoreJob job = FtpJob(server.Port());
  job.Ftp.InvalidChars = ":";
  EXPECT_EQ(Run(job), TExitCode::Errors) << Log();
  EXPECT_EQ(FTree.ReadFile("dest/ok.txt"), "hi");
  EXPECT_GE(FRun->Counts().Refused, 3);
  EXPECT_FALSE(FTree.Exists("escape"));
  EXPECT_EQ(QDir(FDest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"ok.txt"});
}

TEST_F(RestoreRun, AnUntrustedServerCertificateEndsTheRunBeforeAnyLogin) {
  const TTestPki &pki = SharedTestPki();
  TScriptServer server;
  ASSERT_TRUE(StartFtpServer(server, FBackup, "required", pki.SelfSignedCert, pki.SelfSignedKey))
      << server.Error();
  TRestoreJob job = FtpJob(server.Port());
  job.Ftp.SecureMode = 2;
  EXPECT_EQ(Run(job), TExitCode::SourceNotFound) << Log();
  EXPECT_TRUE(FRun->Status().startsWith("Connection to FTP server failed: ")) << FRun->Status();
  EXPECT_FALSE(server.WaitFor("CLOSED").isEmpty());
  for (const QString &e : server.Events())
    EXPECT_FALSE(e.startsWith("CMD USER")) << "a user name went to an unchecked server";
}

TEST_F(RestoreRun, FtpsBackupsRestoreFromAServerWithATrustedCertificate) {
  // The program's certificate set trusts the test CA (its root file beside
  // the program); the server presents a certificate of that CA.
  const TTestPki &pki = SharedTestPki();
  const QString programDir = FTree.MakeDir("program");
  ASSERT_TRUE(QFile::copy(pki.CaFile, programDir + "/kelbackroot.pem"));
  const QString savedPath = ProgramContext().ProgramPath;
  ProgramContext().ProgramPath = programDir + '/';
  MakeSource();
  BackUp(Forms[1]);
  for (const auto &[tls, mode] : {std::pair{"required", 2}, std::pair{"implicit", 3}}) {
    SCOPED_TRACE(tls);
    QDir(FDest).removeRecursively();
    TScriptServer server;
    ASSERT_TRUE(StartFtpServer(server, FBackup, tls, pki.ServerCert, pki.ServerKey))
        << server.Error();
    TRestoreJob job = FtpJob(server.Port());
    job.Ftp.SecureMode = mode;
    EXPECT_EQ(Run(job), TExitCode::Ok) << Log();
    EXPECT_TRUE(Log().contains("=> Using secure connection (TLS)")) << Log();
    for (const auto &[rel, data] : SourceFiles)
      EXPECT_EQ(FTree.ReadFile("dest/" + rel), data) << rel;
  }
  ProgramContext().ProgramPath = savedPath;
}

TEST_F(RestoreRun, ZipArchivesPerFolderAndKeptCopies) {
  // One archive per folder, found by the archive name in every folder.
  const QString script = "import zipfile,sys\n"
                         "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                         "z.writestr(sys.argv[2],sys.argv[3])\n"
                         "z.close()\n";
  QDir().mkpath(FBackup + "/a");
  QDir().mkpath(FBackup + "/b/c");
  for (const auto &[zip, name, text] :
       {std::tuple{"a/KL-Zip.zip", "one.txt", "1"}, std::tuple{"b/c/KL-Zip.zip", "two.txt", "2"},
        std::tuple{"KL-Zip.zip", "top.txt", "0"}})
    ASSERT_EQ(RunTool(SystemPython(), {"-c", script, FBackup + "/" + zip, name, text}).ExitCode, 0);
  TRestoreJob job = Job();
  job.Source = FBackup + "/KL-Zip.zip";
  job.RestoreMode = rmZipPerFolder;
  ASSERT_EQ(Run(job), TExitCode::Ok) << Log();
  EXPECT_EQ(FTree.ReadFile("dest/top.txt"), "0");
  EXPECT_EQ(FTree.ReadFile("dest/a/one.txt"), "1");
  EXPECT_EQ(FTree.ReadFile("dest/b/c/two.txt"), "2");

  // Archives by a mask in the backup folder, a link to one read through.
  QDir(FDest).removeRecursively();
  ASSERT_TRUE(QFile::link(FBackup + "/a/KL-Zip.zip", FBackup + "/KL-Link.zip"));
  job.Source = FBackup + "/KL-*.zip";
  job.RestoreMode = rmZipArchive;
  ASSERT_EQ(Run(job), TExitCode::Ok) << Log();
  EXPECT_EQ(FilesBelow(FDest), QStringList({"one.txt", "top.txt"}));

  // Kept older copies: left out unless the job includes them; a kept
  // folder restores into the folder it was kept for.
  QDir(FBackup).removeRecursively();
  QDir(FDest).removeRecursively();
  FTree.WriteFile("backup/report.doc", "current");
  FTree.WriteFile("backup/report.bak.doc", "older");
  FTree.WriteFile("backup/~bak/report.doc", "kept folder");
  FTree.WriteFile("backup/~bak/old/notes.txt", "kept notes");
  job = Job();
  job.SecurityCopies = true;
  job.BakSec.FileSuffix = "bak";
  job.BakSec.DirPrefix = "~";
  ASSERT_EQ(Run(job), TExitCode::Ok) << Log();
  EXPECT_EQ(FTree.ReadFile("dest/report.doc"), "current");
  EXPECT_FALSE(FTree.Exists("dest/report.bak.doc"));
  EXPECT_FALSE(FTree.Exists("dest/~bak"));
  job.BakSec.Selection.Include(ssFiles);
  ASSERT_EQ(Run(job), TExitCode::Ok) << Log();
  EXPECT_EQ(FTree.ReadFile("dest/report.bak.doc"), "older");
  job.BakSec.Selection.Include(ssDirs);
  ASSERT_EQ(Run(job), TExitCode::Ok) << Log();
  EXPECT_EQ(FTree.ReadFile("dest/old/notes.txt"), "kept notes");
  EXPECT_FALSE(FTree.Exists("dest/~bak"));
}

TEST_F(RestoreRun, TheConfirmationMaySelectFilesOrDeclineTheRestore) {
  // Someone can answer: the run hands its list to the confirmation.
  struct TAnswering : THeadlessInteraction {
    bool CanAsk() const override { return true; }
  } answering;
  SetInteraction(&answering);
  MakeSource();
  BackUp(Forms[0]);
  for (const bool decline : {false, true}) {
    SCOPED_TRACE(decline ? "declined" : "one file unselected");
    QDir(FDest).removeRecursively();
    FRun = std::make_unique<TRestoreRun>(Job(), QString());
    FRun->SetAsker(Interaction());
    FRun->SetInteraction(iaPrompt);
    FRun->OnConfirm = [&](std::vector<TRestoreItem> &items) {
      for (TRestoreItem &i : items)
        i.Selected = i.Dest != "a.txt";
      return !decline;
    };
    EXPECT_EQ(FRun->Execute(), decline ? TExitCode::Aborted : TExitCode::Ok) << Log();
    EXPECT_FALSE(QFileInfo::exists(FDest + "/a.txt"));
    EXPECT_EQ(QFileInfo::exists(FDest + "/sub dir/b b.bin"), !decline);
  }
  SetInteraction(nullptr);
}

// From the window the files come in the confirmation list, each after the
// entry of its folder; only the files left ticked are restored.
TEST_F(RestoreRun, TheConfirmationListShowsFilesByFolderAndRestoresTheTickedOnes) {
  struct TListing : THeadlessInteraction {
    bool CanAsk() const override { return true; }
    bool ConfirmFiles(const TConfirmFilesRequest &request, TFileTransferList &list) override {
      Mode = request.Mode;
      Count = request.Count;
      Notes = {request.Dest, request.Text1, request.Text2, request.Text3};
      for (int i = 0; i < list.Count(); ++i) {
        Lines << QString::number(list.GetFileType(i)) + u' ' + list.Text(i);
        if (list.Text(i) == u"a.txt")
          list.SetSelected(i, false);
      }
      return true;
    }
    TConfMode Mode = cmCleanupFiles;
    int Count = 0;
    QStringList Lines, Notes;
  } listing;
  SetInteraction(&listing);
  MakeSource();
  BackUp(Forms[0]);
  FRun = std::make_unique<TRestoreRun>(Job(), QString());
  FRun->SetAsker(Interaction());
  FRun->SetInteraction(iaPrompt);
  EXPECT_EQ(FRun->Execute(), TExitCode::Ok) << Log();
  SetInteraction(nullptr);
  EXPECT_FALSE(QFileInfo::exists(FDest + "/a.txt"));
  EXPECT_TRUE(QFileInfo::exists(FDest + "/sub dir/b b.bin"));
  EXPECT_EQ(listing.Mode, cmRestore);
  EXPECT_EQ(listing.Count, int(SourceFiles.size()));
  // Where the files go and how they are chosen.
  EXPECT_EQ(listing.Notes,
            (QStringList{"to: " + FDest, "Mode: overwrite all files", "Age: All files", ""}));
  ASSERT_FALSE(listing.Lines.isEmpty());
  EXPECT_TRUE(listing.Lines.first().startsWith(QString::number(ftRoot) + u' '));
  const QString file = QString::number(ftFile) + QStringLiteral(" b b.bin");
  const qsizetype at = listing.Lines.indexOf(file);
  ASSERT_GT(at, 0) << listing.Lines.join(u'\n').toStdString();
  qsizetype folder = at - 1;
  while (folder > 0 && !listing.Lines[folder].startsWith(QString::number(ftDir) + u' '))
    --folder;
  EXPECT_EQ(listing.Lines[folder], QString::number(ftDir) + QStringLiteral(" sub dir"));
}

TEST_F(RestoreRun, AServerRestoreAppliesOnlyWhatAServerCanGive) {
  // A job file with every option on, also those the restore window does not
  // offer for a server: ".enc" copies are decrypted all the same, kept
  // folders are restored as the folders they are, the destination is not
  // synchronised, and the files get their times.
  MakeSource();
  BackUp(Forms[3]);
  FTree.WriteFile("backup/old-1/a.txt", "kept copy");
  FTree.WriteFile("dest/extra.txt", "not in the backup");
  TScriptServer server;
  ASSERT_TRUE(StartFtpServer(server, FBackup)) << server.Error();
  TRestoreJob job = FtpJob(server.Port());
  job.NoDecrypt = job.SyncMode = job.SecurityCopies = true;
  job.BakSec.DirPrefix = "old-";
  job.BakSec.Selection = {ssDirs};
  job.CreationTime = false;
  job.RestoreMode = rmZipArchive;
  // As the command line runs it: from the job file.
  QString error, status;
  ASSERT_TRUE(SaveRestoreJob(FTree.Path("server.rsj"), job, error)) << error.toStdString();
  ASSERT_EQ(RunRestoreJobFile(FTree.Path("server.rsj"), iaQuiet, Interaction(), &status),
            TExitCode::Ok)
      << status.toStdString();
  for (const auto &[rel, data] : SourceFiles) {
    EXPECT_EQ(FTree.ReadFile("dest/" + rel), data) << rel;
    EXPECT_EQ(MTime(FDest + "/" + rel), SourceTime) << rel;
  }
  EXPECT_EQ(FTree.ReadFile("dest/old-1/a.txt"), "kept copy");
  EXPECT_EQ(FTree.ReadFile("dest/extra.txt"), "not in the backup");
}

TEST_F(RestoreRun, AServerLostMidRestoreFailsOnlyWhatItTouched) {
  // The first download breaks off (the server drops the connection, then
  // takes the next one): the file is fetched anew over a new connection, and
  // what was there before is replaced only by the whole file.
  const QString listing =
      FTree.WriteFile("listing.txt", "type=file;size=8;modify=20200913120000; a.txt\r\n"
                                     "type=file;size=8;modify=20200913120000; b.txt\r\n");
  FTree.WriteFile("dest/a.txt", "old a");
  {
    TScriptServer server;
    ASSERT_TRUE(
        server.Start("scripted_ftp.py", {"--mode", "drop-retr", "--listing", listing, "--file",
                                         "a.txt=new a...", "--file", "b.txt=new b..."}))
        << server.Error();
    EXPECT_EQ(Run(FtpJob(server.Port())), TExitCode::Ok) << Log();
    EXPECT_EQ(FTree.ReadFile("dest/a.txt"), "new a...");
    EXPECT_EQ(FTree.ReadFile("dest/b.txt"), "new b...");
  }
  // A server that is gone for good ends the pass: one error for the file,
  // one for the connection, and the files after it are not tried.
  QDir(FDest).removeRecursively();
  MakeSource();
  BackUp(Forms[0]);
  TScriptServer server;
  ASSERT_TRUE(StartFtpServer(server, FBackup)) << server.Error();
  FRun = std::make_unique<TRestoreRun>(FtpJob(server.Port()), FTree.Path("job.rsj"));
  FRun->SetAsker(Interaction());
  TRestoreRun *run = FRun.get();
  int started = 0;
  run->OnFileStart = [&](const TRestoreItem &) {
    if (++started == 2)
      server.Stop();
  };
  EXPECT_EQ(run->Execute(), TExitCode::Errors) << Log();
  EXPECT_EQ(started, 2);
  EXPECT_EQ(run->Counts().Errors, 2) << Log();
  EXPECT_TRUE(Log().contains("FTP connection lost!")) << Log();
}

TEST_F(RestoreRun, AFatDestinationIsWarnedAboutAndGetsNoLinks) {
  // Permissions, extended attributes and links asked for: a FAT file system
  // keeps none of them, which the log says once; the files come back all
  // the same. A file system that keeps them is not warned about. A real FAT
  // image where this system can mount one, else a folder that the mount
  // table names a FAT file system.
  QString fatDest = FTree.Path("fat");
  const TLoopMount fat(FTree.Path("fat.img"), fatDest, qint64(8) << 20, "mkfs.vfat", {});
  std::optional<TFakeMountWorld> world;
  if (!fat.Ok()) {
    world.emplace();
    fatDest = world->Mount("media/u/STICK", "8:17", "vfat", "/dev/sdb1");
  }
  MakeSource();
  BackUp(Forms[0]);
  FTree.WriteFile("backup/link.kllink", "\xEF\xBB\xBF# Junction\r\na.txt\r\n2\r\n");
  const char *const warnings[] = {"does not support file permissions!",
                                  "does not support extended attributes",
                                  "does not support creating of symbolic links!"};
  for (const auto &[dest, isFat] : {std::pair{fatDest, true}, std::pair{FDest, false}}) {
    SCOPED_TRACE(isFat ? "FAT" : "ext4/tmpfs");
    TRestoreJob job = Job();
    job.DestDir = dest;
    job.CopyPermissions = job.CopyAltStreams = job.AllowLinks = true;
    ASSERT_EQ(Run(job), TExitCode::Ok) << Log();
    for (const char *w : warnings)
      EXPECT_EQ(Log().contains("*** The file system at the destination " + QString(w)), isFat) << w;
    for (const auto &[rel, data] : SourceFiles) {
      QFile restored(dest + "/" + rel);
      EXPECT_TRUE(restored.open(QIODevice::ReadOnly)) << rel;
      EXPECT_EQ(restored.readAll(), data) << rel;
    }
    EXPECT_EQ(QFileInfo(dest + "/link").isSymLink(), !isFat);
    EXPECT_FALSE(QFileInfo::exists(dest + "/link.kllink"));
  }
}

// "Extended attributes" brings back the user extended attributes that a
// backup keeps on each single-file copy, in every form; the program's own
// attributes on a copy are never taken for the user's. A destination whose
// file system keeps none is said once in the log, and the files come back
// without them.
TEST_F(RestoreRun, ExtendedAttributesComeBackFromEverySingleFileCopy) {
  MakeSource();
  if (SetXattr(FSource + "/a.txt", "user.comment", "kept with the file", true) != 0)
    GTEST_SKIP() << "the temporary folder keeps no user extended attributes";
  for (const TForm &f : Forms) {
    QDir(FBackup).removeRecursively();
    QDir().mkpath(FBackup);
    BackUp(f, {}, true);
    ASSERT_EQ(SetXattr(FBackup + "/a.txt" + f.Ext, "user.kelbrin.archive", "stamp", true), 0);
    for (const bool streams : {true, false}) {
      SCOPED_TRACE(std::string(f.Name) + (streams ? ", with streams" : ", without"));
      QDir(FDest).removeRecursively();
      TRestoreJob job = Job();
      job.CopyAltStreams = streams;
      ASSERT_EQ(Run(job), TExitCode::Ok) << Log();
      QByteArray value;
      EXPECT_EQ(GetXattr(FDest + "/a.txt", "user.comment", true, value) == 0, streams);
      if (streams) {
        EXPECT_EQ(value, "kept with the file");
      }
      EXPECT_NE(GetXattr(FDest + "/a.txt", "user.kelbrin.archive", true, value), 0);
      EXPECT_FALSE(Log().contains("extended attributes")) << Log();
    }
  }

  TScopedMount ram(FTree.Path("ram"), "ramfs", "");
  if (!ram.Ok())
    GTEST_SKIP() << ram.Why();
  TRestoreJob job = Job();
  job.DestDir = FTree.Path("ram/restored");
  job.CopyAltStreams = true;
  job.LogMode = 1; // the plain log says it too
  ASSERT_EQ(Run(job), TExitCode::Ok) << Log();
  EXPECT_EQ(Log().count("does not support extended attributes"), 1) << Log();
  QFile log(FRun->LogFile());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(log.readAll().contains("does not support extended attributes"));
  EXPECT_EQ(FRun->Counts().Warnings, 0);
  EXPECT_EQ(FTree.ReadFile("ram/restored/a.txt"), "alpha\n");
}

TEST_F(RestoreRun, BackupDisksByLabelAndSharesAreReadWhereTheyAreMounted) {
  TFakeMountWorld world;
  world.AddDisk("8:17", "devices/pci0000:00/0000:00:14.0/usb1/1-1/block/sdb/sdb1", true, true);
  world.Mount("media/u/BACKUP", "8:17", "ext4", "/dev/sdb1");
  world.AddLabel("Backup", "sdb1");
  world.Tree.WriteFile("media/u/BACKUP/Daily/a.txt", "from the disk");
  world.Mount("nas", "0:50", "cifs", "//nas/data");
  world.Tree.WriteFile("nas/Daily/a.txt", "from the share");
  const struct {
    const char *Source;
    TExitCode Exit;
    const char *Restored;
  } cases[] = {
      {":Backup:/Daily", TExitCode::Ok, "from the disk"},
      {"//nas/data/Daily", TExitCode::Ok, "from the share"},
      {":Travel:/Daily", TExitCode::SourceNotFound, nullptr}, // not plugged in
      {"//other/share/Daily", TExitCode::SourceNotFound, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Source);
    QDir(FDest).removeRecursively();
    TRestoreJob job = Job();
    job.Source = c.Source;
    EXPECT_EQ(Run(job), c.Exit) << Log();
    if (c.Restored) {
      EXPECT_EQ(FTree.ReadFile("dest/a.txt"), c.Restored);
    }
  }
}

TEST_F(RestoreRun, APasswordPromptSkipsTheFileOrTakesTheNextTry) {
  // The user is asked for the password of encrypted copies: a skip leaves
  // that file as it was without counting an error; an empty password
  // restores the copy as it is stored; a wrong answer is asked again for
  // the same file, and a right one restores it.
  struct TPrompts : THeadlessInteraction {
    std::deque<std::pair<int, QByteArray>> Answers; // then skip
    QStringList Prompts;
    bool CanAsk() const override { return true; }
    int AskPassword(const QString &, const QString &prompt, bool, QByteArray &pwd) override {
      Prompts << prompt;
      if (Answers.empty())
        return mrIgnore;
      const auto [answer, given] = Answers.front();
      Answers.pop_front();
      pwd = given;
      return answer;
    }
  } prompts;
  SetInteraction(&prompts);
  MakeSource();
  BackUp(Forms[2]);
  FTree.WriteFile("dest/a.txt", "existing");
  TRestoreJob job = Job();
  job.Password.clear();
  FRun = std::make_unique<TRestoreRun>(job, QString());
  FRun->SetAsker(Interaction());
  FRun->SetInteraction(iaPrompt);
  FRun->OnConfirm = [](std::vector<TRestoreItem> &) { return true; };
  EXPECT_EQ(FRun->Execute(), TExitCode::Ok) << Log();
  EXPECT_EQ(FRun->Counts().Skipped, int(SourceFiles.size()));
  EXPECT_EQ(FRun->Counts().Errors, 0);
  EXPECT_EQ(FTree.ReadFile("dest/a.txt"), "existing");
  EXPECT_TRUE(Log().contains("Skipped: ")) << Log();

  // An empty password: the copies come back as they are stored.
  for (size_t i = 0; i < SourceFiles.size(); ++i)
    prompts.Answers.push_back({mrOk, QByteArray()});
  FRun = std::make_unique<TRestoreRun>(job, QString());
  FRun->SetAsker(Interaction());
  FRun->SetInteraction(iaPrompt);
  FRun->OnConfirm = [](std::vector<TRestoreItem> &) { return true; };
  EXPECT_EQ(FRun->Execute(), TExitCode::Ok) << Log();
  for (const auto &[rel, data] : SourceFiles)
    EXPECT_EQ(FTree.ReadFile("dest/" + rel + ".gze"), FTree.ReadFile("backup/" + rel + ".gze"))
        << rel;
  EXPECT_EQ(FTree.ReadFile("dest/a.txt"), "existing");

  prompts.Answers = {{mrOk, "wrong"}, {mrOk, Password}};
  prompts.Prompts.clear();
  FRun = std::make_unique<TRestoreRun>(job, QString());
  FRun->SetAsker(Interaction());
  FRun->SetInteraction(iaPrompt);
  FRun->OnConfirm = [](std::vector<TRestoreItem> &) { return true; };
  EXPECT_EQ(FRun->Execute(), TExitCode::Ok) << Log();
  ASSERT_EQ(prompts.Prompts.size(), 2);
  EXPECT_TRUE(prompts.Prompts[1].contains("is invalid! Please try again!"));
  for (const auto &[rel, data] : SourceFiles)
    EXPECT_EQ(FTree.ReadFile("dest/" + rel), data) << rel;
  SetInteraction(nullptr);
}

TEST_F(RestoreRun, AServerBackupOfFullPathsGoesBackToItsSourceFolders) {
  // A backup of local folders on a server keeps each source below its full
  // path: restored "to the source directory", the server folder stands
  // for "/".
  const QString server = FTree.MakeDir("server");
  FTree.WriteFile("server" + FDest + "/a.txt", "back home");
  TScriptServer ftp;
  ASSERT_TRUE(StartFtpServer(ftp, server)) << ftp.Error();
  TRestoreJob job = FtpJob(ftp.Port());
  job.Origin = true;
  job.DestDir.clear();
  ASSERT_EQ(Run(job), TExitCode::Ok) << Log();
  EXPECT_EQ(FTree.ReadFile("dest/a.txt"), "back home");
  EXPECT_EQ(FRun->DestRoot(), "/");
}

TEST_F(RestoreRun, TheScanShowsItsStatusWindowWhoseCancelEndsTheRun) {
  struct TStatus : THeadlessInteraction {
    QStringList Calls;
    bool Stop = false;
    bool CanAsk() const override { return true; }
    void ShowStatusWindow(const QString &title, const QString &, bool cancel) override {
      Calls << title + (cancel ? " (Cancel)" : "");
    }
    bool StatusCancelled() const override { return Stop; }
    void CloseStatusWindow() override { Calls << "closed"; }
  } status;
  SetInteraction(&status);
  MakeSource();
  BackUp(Forms[0]);
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "cancelled" : "scanned");
    status.Calls.clear();
    status.Stop = stop;
    QDir(FDest).removeRecursively();
    FRun = std::make_unique<TRestoreRun>(Job(), QString());
    FRun->SetAsker(Interaction());
    FRun->SetInteraction(iaPrompt);
    FRun->OnConfirm = [](std::vector<TRestoreItem> &) { return true; };
    EXPECT_EQ(FRun->Execute(), stop ? TExitCode::Aborted : TExitCode::Ok) << Log();
    EXPECT_EQ(status.Calls, (QStringList{"Scanning directories (Cancel)", "closed"}));
    EXPECT_EQ(QFileInfo::exists(FDest + "/a.txt"), !stop);
  }
  SetInteraction(nullptr);
}

TEST_F(RestoreRun, TheEndBoxCountsRestoredFilesErrorsAndDeletions) {
  MakeSource();
  BackUp(Forms[1]);
  FTree.WriteFile("dest/extra.txt", "not in the backup");
  struct TCase {
    const char *Name;
    bool Broken, Sync;
    TExitCode Exit;
    const char *Status1, *Status2;
  };
  const TCase cases[] = {
      {"one copy broken", true, false, TExitCode::Errors, "3 files restored - 1 error", ""},
      {"synchronised", false, true, TExitCode::Ok, "4 files restored", "1 file deleted"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Broken) {
      QFile copy(FBackup + "/sub dir/b b.bin.gz");
      ASSERT_TRUE(copy.resize(copy.size() / 2));
    } else {
      QDir(FBackup).removeRecursively();
      BackUp(Forms[1]);
    }
    TEndBoxRecorder view;
    struct TYes : THeadlessInteraction {
      bool CanAsk() const override { return true; }
      bool ConfirmDialog(const QString &, bool) override { return true; }
    } yes;
    SetInteraction(&yes);
    TRestoreJob job = Job();
    job.SyncMode = c.Sync;
    FRun = std::make_unique<TRestoreRun>(job, QString());
    FRun->SetAsker(Interaction());
    FRun->SetInteraction(iaPrompt);
    FRun->OnConfirm = [](std::vector<TRestoreItem> &) { return true; };
    FRun->SetProgress(&view.Progress);
    EXPECT_EQ(FRun->Execute(), c.Exit) << Log();
    ASSERT_EQ(view.Shown.size(), 1u);
    EXPECT_EQ(view.Shown[0].Hint, "Restore finished");
    EXPECT_EQ(view.Shown[0].Status1, c.Status1);
    EXPECT_EQ(view.Shown[0].Status2, c.Status2);
  }
}

TEST_F(RestoreRun, ANewRestoreOfABackupTaskFindsWhereItsFilesAre) {
  const QString dest = FTree.MakeDir("backups");
  FTree.WriteFile("backups/Daily.zip", "PK");
  const struct {
    int Mode;
    QString Source, Target;
    int RestoreMode;
  } cases[] = {
      {0, dest, QString(), rmFiles}, // drive folders: back to the sources
      {1, dest + "/home/u/Docs", "/home/u/Docs", rmFiles},
      {2, dest, "/home/u/Docs", rmFiles}, // the folder's content right in the destination
      {3, dest + "/Docs", "/home/u/Docs", rmFiles},
      {4, dest + "/Daily.zip", "/", rmZipArchive}, // whole paths in one archive
      {6, dest, QString(), rmZipPerFolder},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Mode);
    const QString task = FTree.WriteFile(
        "task.buj", QStringLiteral("[Global]\nDestination=%1\nDestMode=%2\nZipName=Daily\n"
                                   "Compress=1\n[Dir000]\nSource=/home/u/Docs\n")
                        .arg(dest)
                        .arg(c.Mode)
                        .toUtf8());
    const TRestoreJob job = RestoreJobOfBackupTask(NewRestoreJob(), task);
    EXPECT_EQ(job.Source, c.Source);
    EXPECT_EQ(job.DestDir, c.Target);
    EXPECT_EQ(job.Origin, c.Target.isEmpty());
    EXPECT_EQ(job.RestoreMode, c.RestoreMode);
    EXPECT_EQ(job.UnCompress, 1);
  }
}
