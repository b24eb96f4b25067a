// Verify runs over real backups: copies written by the backup's own copy
// workers in every storage form and zip archives written by the archive
// writer, verified whole, then damaged one way at a time (changed,
// missing, truncated, a bit flipped) and each damage found and named; the
// FTP form against the loopback server; the job file round trip.

#include "jobs/VerifyRun.h"
#include "DeepChain.h"
#include "EndBoxRecorder.h"
#include "LoopbackFtp.h"
#include "common/NetTestServers.h"
#include "common/TestSupport.h"
#include "copyengine/AesLib.h"
#include "copyengine/WinCopyThread.h"
#include "copyengine/ZipWrite.h"
#include "foundation/KlDestinations.h"
#include "foundation/ProcessInteraction.h"
#include "platform/FileMeta.h"
#include "platform/FolderTrail.h"
#include "task/TaskTypes.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

const QByteArray Password = "correct horse";

struct TForm {
  const char *Name;
  const char *Ext;
  bool Gzip, Zip, Encrypted;
};

const TForm Forms[] = {{"plain", "", false, false, false}, {"gz", ".gz", true, false, false},
                       {"gze", ".gze", true, false, true}, {"enc", ".enc", false, false, true},
                       {"zip", ".zip", true, true, false}, {"zipaes", ".zip", false, true, true}};

const std::vector<std::pair<QString, QByteArray>> SourceFiles = {
    {"a.txt", "alpha\n"}, {"sub dir/b b.bin", TestData(300000, 7)}, {"ü €.txt", "unicode name"}};

void FlipByte(const QString &path, qint64 pos) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.seek(pos));
  char c = 0;
  ASSERT_TRUE(f.getChar(&c));
  ASSERT_TRUE(f.seek(pos));
  ASSERT_TRUE(f.putChar(char(c ^ 0x10)));
}

void Truncate(const QString &path, qint64 by) {
  QFile f(path);
  ASSERT_TRUE(f.resize(f.size() - by));
}

class VerifyRun : public ::testing::Test {
protected:
  void SetUp() override {
    FSource = FTree.MakeDir("source");
    FBackup = FTree.MakeDir("backup");
    for (const auto &[rel, data] : SourceFiles)
      FTree.WriteFile("source/" + rel, data);
  }

  void BackUp(const TForm &f) {
    TEncryption enc(Password, 1, 64 * 1024);
    for (const auto &[rel, data] : SourceFiles) {
      const QString dest = FBackup + "/" + rel + f.Ext;
      ASSERT_TRUE(QDir().mkpath(QFileInfo(dest).path()));
      TCopyOptions o{coTimeStamp, coAttributes, coOverwrite};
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

  // One archive of all source files (paths inside), as the backup writes it.
  QString Zip(const QString &name, const QByteArray &password = QByteArray()) {
    const QString path = FTree.Path(name);
    TZipWrite zip(path, FSource, 0, password, password.isEmpty() ? 0 : 3);
    for (const auto &[rel, data] : SourceFiles)
      zip.AddFile(FSource + "/" + rel, true);
    zip.WriteDirectory();
    zip.Close();
    return path;
  }

  TVerifyJob Job() const {
    TVerifyJob job = NewVerifyJob();
    job.Source = FBackup;
    job.DestDir = FSource;
    job.Origin = false;
    job.Password = Password;
    job.LogMode = 3;
    return job;
  }

  TExitCode Run(const TVerifyJob &job) {
    FRun = std::make_unique<TVerifyRun>(job, FTree.Path("job.vfj"));
    FRun->SetAsker(Interaction());
    return FRun->Execute();
  }

  QString Log() const { return FRun->LogLines().join("\n"); }

  // The names of the copies that did not verify, with their outcome.
  std::vector<std::pair<QString, TVerifyResult>> Bad() const {
    std::vector<std::pair<QString, TVerifyResult>> out;
    for (const TVerifyOutcome &o : FRun->Outcomes())
      if (o.Result != vrEqual)
        out.emplace_back(o.Name, o.Result);
    return out;
  }

  TTempTree FTree;
  QString FSource, FBackup;
  std::unique_ptr<TVerifyRun> FRun;
};

} // namespace

TEST_F(VerifyRun, EveryStorageFormVerifiesWholeAndEveryDamageIsNamed) {
  using TDamage = std::function<void(const QString &copy)>;
  struct TCase {
    const char *name;
    TDamage damage; // applied to the copy of "sub dir/b b.bin"
    bool toSource;  // the damage is to the source file instead
    TVerifyResult result;
  };
  const TCase cases[] = {
      {"whole", nullptr, false, vrEqual},
      {"copy truncated", [](const QString &c) { Truncate(c, 100); }, false, vrFailed},
      {"bit flipped in the middle", [](const QString &c) { FlipByte(c, QFile(c).size() / 2); },
       false, vrFailed},
      {"copy missing", [](const QString &c) { QFile::remove(c); }, false, vrEqual},
      {"source changed since",
       [this](const QString &) { FTree.WriteFile("source/sub dir/b b.bin", "changed"); }, true,
       vrFailed},
      {"source missing", [this](const QString &) { QFile::remove(FSource + "/sub dir/b b.bin"); },
       true, vrNotFound}};
  for (const TForm &f : Forms) {
    for (const TCase &c : cases) {
      SCOPED_TRACE(std::string(f.Name) + ": " + c.name);
      QDir(FBackup).removeRecursively();
      QDir().mkpath(FBackup);
      SetUp();
      BackUp(f);
      const QString copy = FBackup + "/sub dir/b b.bin" + f.Ext;
      if (c.damage)
        c.damage(copy);
      const TExitCode code = Run(Job());
      const auto bad = Bad();
      if (!c.damage || QString(c.name) == "copy missing") {
        // A missing copy is simply not there to verify; the rest is whole.
        EXPECT_EQ(code, TExitCode::Ok) << Log().toStdString();
        EXPECT_TRUE(bad.empty()) << Log().toStdString();
        EXPECT_EQ(FRun->Counts().Verified, QString(c.name) == "whole" ? 3 : 2);
        continue;
      }
      EXPECT_EQ(code, TExitCode::Errors) << Log().toStdString();
      ASSERT_EQ(bad.size(), 1u) << Log().toStdString();
      EXPECT_EQ(bad[0].first, QString("sub dir/b b.bin") + f.Ext);
      EXPECT_EQ(bad[0].second, c.result);
      EXPECT_TRUE(Log().contains(QString("sub dir/b b.bin") + f.Ext)) << "named in the log";
    }
  }
}

// A backup and its source deeper than any path reaches (PATH_MAX): every
// copy is compared with its source file, found from the source folder above
// it as the walk goes down (never by a path from the top), and a changed
// one is named; each folder of either side is entered a few times.
TEST_F(VerifyRun, DeepTreesAreComparedFolderByFolderBesideTheWalk) {
  constexpr int Levels = 500;
  const QByteArray level = "a-rather-long-level"; // about 10,000 characters deep
  const auto removed = qScopeGuard([this] {
    RemoveDeep(FBackup);
    RemoveDeep(FSource);
  });
  for (const int at : {100, 250, Levels}) {
    const QByteArray data = "level " + QByteArray::number(at);
    ASSERT_TRUE(WriteDeep(FSource, level, at, "f.txt", data));
    ASSERT_TRUE(WriteDeep(FBackup, level, at, "f.txt", at == 250 ? data + " changed" : data));
  }
  const quint64 entered = TFolderTrail::Entered();
  EXPECT_EQ(Run(Job()), TExitCode::Errors) << Log().left(2000).toStdString();
  EXPECT_EQ(FRun->Counts().Verified, 3) << Log().left(2000).toStdString();
  EXPECT_EQ(FRun->Counts().NotFound, 0);
  ASSERT_EQ(FRun->Counts().Errors, 1);
  EXPECT_TRUE(FRun->Outcomes().front().Name.endsWith(level + "/f.txt"));
  EXPECT_EQ(FRun->Outcomes().front().Name.count(level), 250);
  EXPECT_LT(TFolderTrail::Entered() - entered, quint64(8 * Levels));
}

TEST_F(VerifyRun, ZipArchivesFindChangedMissingAndDamagedEntries) {
  for (const QByteArray &password : {QByteArray(), Password}) {
    SCOPED_TRACE(password.isEmpty() ? "plain archive" : "AES archive");
    SetUp();
    const QString zip = Zip("one.zip", password);
    TVerifyJob job = Job();
    job.Source = zip;
    job.VerifyMode = vmZipArchive;
    EXPECT_EQ(Run(job), TExitCode::Ok) << Log().toStdString();
    EXPECT_EQ(FRun->Counts().Verified, 3);

    FTree.WriteFile("source/a.txt", "alphA\n");
    EXPECT_EQ(Run(job), TExitCode::Errors);
    ASSERT_EQ(Bad().size(), 1u);
    EXPECT_EQ(Bad()[0].first, "a.txt");
    FTree.WriteFile("source/a.txt", "alpha\n");

    // A bit flipped in the entry data of the big file: CRC or AES code.
    QFile f(zip);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    f.close();
    FlipByte(zip, all.indexOf("b b.bin") + 200);
    EXPECT_EQ(Run(job), TExitCode::Errors) << Log().toStdString();
    ASSERT_EQ(Bad().size(), 1u) << Log().toStdString();
    EXPECT_EQ(Bad()[0].first, "sub dir/b b.bin");
    EXPECT_EQ(Bad()[0].second, vrFailed);

    // An archive cut short cannot be read: an error, never "No errors".
    Truncate(zip, 30);
    EXPECT_EQ(Run(job), TExitCode::Errors);
    EXPECT_EQ(FRun->Counts().Errors, 1);
  }
}

// Files of the user's own that carry the names of stored forms (".gz",
// ".zip", ".enc") but were backed up as they are: compared unchanged with
// the file of the same name.
// In a local folder and on a server.
TEST_F(VerifyRun, FilesNamedLikeStoredFormsAreComparedAsTheyAre) {
  TScriptServer server;
  ASSERT_TRUE(StartFtpServer(server, FBackup)) << server.Error();
  struct TCase {
    const char *name;
    QByteArray data;
    bool changeSource, removeSource;
    TVerifyResult result;
  } cases[] = {{"notes.gz", "no gzip data", false, false, vrEqual},
               {"photos.zip", "no zip data", false, false, vrEqual},
               {"key.enc", "no encrypted data", false, false, vrEqual},
               {"changed.gz", "no gzip data", true, false, vrFailed},
               {"gone.zip", "no zip data", false, true, vrNotFound}};
  for (const bool onServer : {false, true})
    for (const TCase &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (onServer ? " on a server" : ""));
      const QString rel = QString("sub dir/") + c.name;
      FTree.WriteFile("source/" + rel, c.data);
      FTree.WriteFile("backup/" + rel, c.data);
      if (c.changeSource)
        FTree.WriteFile("source/" + rel, c.data + "!");
      if (c.removeSource)
        QFile::remove(FSource + "/" + rel);
      TVerifyJob job = Job();
      job.UnCompress = true;
      if (onServer) {
        job.Medium = TDestMedium::Server;
        UseLoopbackServer(job.Ftp, server.Port());
      }
      Run(job);
      const auto bad = Bad();
      if (c.result == vrEqual) {
        EXPECT_TRUE(bad.empty()) << Log().toStdString();
      } else {
        ASSERT_EQ(bad.size(), 1u) << Log().toStdString();
        EXPECT_EQ(bad[0].first, rel);
        EXPECT_EQ(bad[0].second, c.result);
      }
      QFile::remove(FBackup + "/" + rel);
      QFile::remove(FSource + "/" + rel);
    }
}

// The progress window's end box says what the run found, in its colour.
TEST_F(VerifyRun, TheEndBoxCountsVerifiedFilesAndErrors) {
  BackUp(Forms[1]);
  struct TCase {
    const char *name;
    std::function<void()> change;
    TResultStatus kind;
    QString line1, line2;
    int color;
  } cases[] = {{"whole", [] {}, psOK, "3 files verified", "No errors", 0xA07000},
               {"a source changed", [this] { FTree.WriteFile("source/a.txt", "other"); }, psError,
                "3 files verified", "1 error", 255},
               {"a source missing", [this] { QFile::remove(FSource + "/a.txt"); }, psError,
                "3 files verified", "1 file not found", 255},
               {"nothing selected",
                [this] {
                  QDir(FBackup).removeRecursively();
                  QDir().mkpath(FBackup);
                },
                psOK, "No files found", "", 0xA07000}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    TEndBoxRecorder view;
    FRun = std::make_unique<TVerifyRun>(Job(), FTree.Path("job.vfj"));
    FRun->SetAsker(Interaction());
    FRun->SetInteraction(iaPrompt);
    FRun->SetProgress(&view.Progress);
    (void)FRun->Execute();
    ASSERT_EQ(view.Shown.size(), 1u) << Log().toStdString();
    const TProgressEnd &end = view.Shown[0];
    EXPECT_EQ(end.Hint, "Verification completed");
    EXPECT_EQ(end.Kind, c.kind);
    EXPECT_EQ(end.Status1, c.line1);
    EXPECT_EQ(end.Status2, c.line2);
    EXPECT_EQ(end.Color, c.color);
    // The window's status lines follow the counts file by file.
    EXPECT_EQ(view.Progress.Snapshot().Status[1], c.line2 == "No errors" ? "" : c.line2);
  }
}

TEST_F(VerifyRun, EncryptedCopiesWithoutPasswordAreErrorsWhenUnattended) {
  BackUp(Forms[3]);
  TVerifyJob job = Job();
  job.Password.clear();
  EXPECT_EQ(Run(job), TExitCode::Errors) << "never waits, never reports success";
  EXPECT_EQ(FRun->Counts().Errors, 3);
  job.Password = "wrong";
  EXPECT_EQ(Run(job), TExitCode::Errors);
  EXPECT_EQ(FRun->Counts().Errors, 3);
}

TEST_F(VerifyRun, LocationsThatCannotBeUsedAreExitCode3) {
  BackUp(Forms[0]);
  struct TCase {
    const char *name;
    std::function<void(TVerifyJob &)> edit;
  } cases[] = {{"empty backup folder", [](TVerifyJob &j) { j.Source.clear(); }},
               {"missing backup folder", [](TVerifyJob &j) { j.Source = "/no/such/folder"; }},
               {"empty reference folder", [](TVerifyJob &j) { j.DestDir.clear(); }},
               {"missing archive",
                [](TVerifyJob &j) {
                  j.Source = "/no/such.zip";
                  j.VerifyMode = vmZipArchive;
                }},
               {"compare with source, no drive folder", [](TVerifyJob &j) { j.Origin = true; }}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TVerifyJob job = Job();
    c.edit(job);
    EXPECT_EQ(Run(job), TExitCode::SourceNotFound) << Log().toStdString();
    EXPECT_EQ(FRun->Counts().Verified, 0);
  }
}

TEST_F(VerifyRun, CompareWithSourceThroughTheDriveFolder) {
  // The backup keeps the source below "Drv_" + the original path.
  const QString drive = FBackup + "/Drv_" + FSource;
  ASSERT_TRUE(QDir().mkpath(drive));
  const QString saved = FBackup;
  FBackup = drive;
  BackUp(Forms[1]);
  FBackup = saved;
  TVerifyJob job = Job();
  job.Origin = true;
  job.DriveId = "Drv?";
  EXPECT_EQ(Run(job), TExitCode::Ok) << Log().toStdString();
  EXPECT_EQ(FRun->Counts().Verified, 3);

  // Without drive folders the backup keeps the full path: it stands for "/".
  ASSERT_TRUE(QDir(FBackup + "/Drv_").rename(FBackup + "/Drv_", FBackup + "/full"));
  job.Source = FBackup + "/full";
  EXPECT_EQ(Run(job), TExitCode::Ok) << Log().toStdString();
  EXPECT_EQ(FRun->Counts().Verified, 3);
}

// A new verify made from a backup task verifies what the task's layout wrote:
// run on the layouts of separate files, and the archives of the zip layouts.
TEST_F(VerifyRun, ANewVerifyOfABackupTaskFindsWhereItsFilesAre) {
  const auto taskOf = [&](int mode) {
    return FTree.WriteFile("task.buj",
                           QStringLiteral("[Global]\nDestination=%1\nDestMode=%2\nZipName=Daily\n"
                                          "[Dir000]\nSource=%3\n")
                               .arg(FBackup)
                               .arg(mode)
                               .arg(FSource)
                               .toUtf8());
  };
  const QString saved = FBackup;
  for (const int mode : {dsmDrives, dsmOrigin, dsmOneDir, dsmRoot}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(QDir(saved).removeRecursively());
    FBackup = mode == dsmOneDir ? saved : GetDestDirOfSource(mode, "Drv?", saved, FSource);
    BackUp(Forms[0]);
    FBackup = saved;
    TVerifyJob job = VerifyJobOfBackupTask(Job(), taskOf(mode));
    EXPECT_EQ(job.Origin, mode == dsmDrives);
    EXPECT_EQ(Run(job), TExitCode::Ok) << Log().toStdString();
    EXPECT_EQ(FRun->Counts().Verified, 3) << Log().toStdString();
  }
  const struct {
    int Mode;
    QString Source, Reference;
    int VerifyMode;
  } zips[] = {
      {dsmOneZip, saved + "/Daily.zip", "/", vmZipArchive},
      {dsmZipRoot, saved + "/source.zip", FSource, vmZipArchive},
      {dsmZipDir, saved + FSource + "/Daily.zip", QString(), vmZipPerFolder},
      {dsmZipOrg, saved + FSource + "/Daily.zip", FSource, vmZipPerFolder},
  };
  for (const auto &z : zips) {
    SCOPED_TRACE(z.Mode);
    const TVerifyJob job = VerifyJobOfBackupTask(Job(), taskOf(z.Mode));
    EXPECT_EQ(job.Source, z.Source);
    EXPECT_EQ(job.DestDir, z.Reference);
    EXPECT_EQ(job.Origin, z.Reference.isEmpty());
    EXPECT_EQ(job.VerifyMode, z.VerifyMode);
  }
}

TEST_F(VerifyRun, KeptCopiesAndHostileEntryNamesNeverLeaveTheReference) {
  BackUp(Forms[0]);
  // A kept older copy and a kept-copy folder are not verified.
  TVerifyJob job = Job();
  job.BakSec.FileSuffix = "bak";
  job.BakSec.DirPrefix = "~";
  FTree.WriteFile("backup/a.txt.bak", "old");
  FTree.WriteFile("backup/~2020/a.txt", "old");
  EXPECT_EQ(Run(job), TExitCode::Ok) << Log().toStdString();
  EXPECT_EQ(FRun->Counts().Verified, 3);

  // A zip entry that climbs out of the reference folder is refused.
  FTree.WriteFile("outside.txt", "outside");
  const QString zip = FTree.Path("evil.zip");
  const TToolResult r =
      RunTool("/usr/bin/python3",
              {"-c",
               "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
               "z.writestr('../outside.txt','outside')\nz.writestr('a.txt','alpha\\n')\n",
               zip});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  job.Source = zip;
  job.VerifyMode = vmZipArchive;
  EXPECT_EQ(Run(job), TExitCode::Errors);
  ASSERT_EQ(Bad().size(), 1u);
  EXPECT_EQ(Bad()[0].second, vrRefused);
  EXPECT_EQ(FRun->Counts().Verified, 1);
}

TEST_F(VerifyRun, JobFilesRoundTrip) {
  TVerifyJob job = Job();
  job.VerifyMode = vmZipPerFolder;
  job.Source = "/backup/x.zip";
  job.ZipBase = "/backup";
  job.AgeMode = 7;
  job.TimeCount = 3;
  job.Date = QDate(2024, 2, 29);
  job.FilterMode = fmInclude;
  job.Filter = "*.txt";
  job.UserName = "u";
  job.UserPassword = "p w";
  const QString file = FTree.Path("tasks/v.vfj");
  QDir().mkpath(FTree.Path("tasks"));
  QString error;
  ASSERT_TRUE(SaveVerifyJob(file, job, error)) << error.toStdString();
  TVerifyJob back;
  ASSERT_TRUE(LoadVerifyJob(file, back, error)) << error.toStdString();
  EXPECT_EQ(back.VerifyMode, vmZipPerFolder);
  EXPECT_EQ(back.Source, job.Source);
  EXPECT_EQ(back.ZipBase, job.ZipBase);
  EXPECT_EQ(back.DestDir, job.DestDir);
  EXPECT_FALSE(back.Origin);
  EXPECT_EQ(back.AgeMode, 7);
  EXPECT_EQ(back.TimeCount, 3);
  EXPECT_EQ(back.Date, job.Date);
  EXPECT_EQ(back.Password, Password);
  EXPECT_EQ(back.UserPassword, "p w");
  EXPECT_EQ(back.Filter, "*.txt");
  EXPECT_EQ(back.FilterMode, fmInclude);
  const QByteArray raw = FTree.ReadFile("tasks/v.vfj");
  EXPECT_FALSE(
      QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.constData()), raw.size() / 2)
          .contains("correct horse"))
      << "passwords are stored enciphered";
  // A source that is no zip archive reads as separate files.
  job.Source = "/backup";
  ASSERT_TRUE(SaveVerifyJob(file, job, error));
  ASSERT_TRUE(LoadVerifyJob(file, back, error));
  EXPECT_EQ(back.VerifyMode, vmFiles);
  EXPECT_EQ(RunVerifyJobFile(FTree.Path("tasks/none.vfj"), iaQuiet, Interaction()), 1);
}

TEST_F(VerifyRun, FtpBackupsVerifyOverTheLoopbackServer) {
  for (const TForm &f : Forms) {
    SCOPED_TRACE(f.Name);
    QDir(FBackup).removeRecursively();
    QDir().mkpath(FBackup);
    BackUp(f);
    TScriptServer server;
    ASSERT_TRUE(StartFtpServer(server, FBackup)) << server.Error();
    TVerifyJob job = Job();
    job.Medium = TDestMedium::Server;
    UseLoopbackServer(job.Ftp, server.Port());
    // TLS asked for where offered: a plain server is used and the log says
    // that the connection is not secure.
    job.Ftp.SecureMode = f.Ext == Forms[0].Ext ? 1 : 0;
    EXPECT_EQ(Run(job), TExitCode::Ok) << Log().toStdString();
    EXPECT_EQ(FRun->Counts().Verified, 3);
    EXPECT_EQ(Log().contains("Requested secure connection is not available on connection with "
                             "\"127.0.0.1\"!"),
              job.Ftp.SecureMode == 1)
        << Log().toStdString();
    FlipByte(FBackup + "/sub dir/b b.bin" + f.Ext, 1000);
    EXPECT_EQ(Run(job), TExitCode::Errors) << Log().toStdString();
    ASSERT_EQ(Bad().size(), 1u) << Log().toStdString();
    EXPECT_EQ(Bad()[0].first, QString("sub dir/b b.bin") + f.Ext);
    // A server that cannot be reached: exit code 3.
    job.Ftp.Port = 1;
    EXPECT_EQ(Run(job), TExitCode::SourceNotFound);
  }
}

// A server's zip copy is not looked into: whether it is encrypted shows in
// its comparison. Unattended without a password each encrypted one is an
// error that says so (not a missing source); at a display the password is
// asked once, at the first, and the others (and an unencrypted one beside
// them) are compared with it.
TEST_F(VerifyRun, EncryptedZipCopiesOnAServerAskForThePasswordOnce) {
  BackUp(Forms[5]);
  FTree.WriteFile("plain.txt", "not encrypted");
  FTree.WriteFile("source/plain.txt", "not encrypted");
  {
    TWinCopyThread w(FTree.Path("plain.txt"), FBackup + "/plain.txt.zip", nullptr,
                     TCopyOptions{coCompress, coZipCompress, coTimeStamp});
    w.Start();
    while (!w.WaitFor(1000)) {
    }
    ASSERT_EQ(w.ErrorCode(), 0);
  }
  TScriptServer server;
  ASSERT_TRUE(StartFtpServer(server, FBackup)) << server.Error();
  TVerifyJob job = Job();
  job.Medium = TDestMedium::Server;
  UseLoopbackServer(job.Ftp, server.Port());
  job.Password.clear();
  EXPECT_EQ(Run(job), TExitCode::Errors) << Log().toStdString();
  EXPECT_EQ(FRun->Counts().Errors, 3);
  for (const TVerifyOutcome &o : FRun->Outcomes()) {
    if (o.Name != "plain.txt.zip") {
      EXPECT_EQ(o.Text, "No password for the encrypted file") << o.Name.toStdString();
    }
  }

  struct TPrompts : THeadlessInteraction {
    int Asked = 0;
    bool CanAsk() const override { return true; }
    int AskPassword(const QString &, const QString &, bool, QByteArray &pwd) override {
      ++Asked;
      pwd = Password;
      return mrOk;
    }
  } prompts;
  SetInteraction(&prompts);
  const auto restore = qScopeGuard([] { SetInteraction(nullptr); });
  FRun = std::make_unique<TVerifyRun>(job, FTree.Path("job.vfj"));
  FRun->SetAsker(Interaction());
  FRun->SetInteraction(iaPrompt);
  EXPECT_EQ(FRun->Execute(), TExitCode::Ok) << Log().toStdString();
  EXPECT_EQ(FRun->Counts().Verified, 4);
  EXPECT_EQ(prompts.Asked, 1);
}

TEST_F(VerifyRun, ALostServerConnectionIsAnErrorNotACancel) {
  BackUp(Forms[1]);
  TScriptServer server;
  ASSERT_TRUE(StartFtpServer(server, FBackup)) << server.Error();
  TVerifyJob job = Job();
  job.Medium = TDestMedium::Server;
  UseLoopbackServer(job.Ftp, server.Port());
  FRun = std::make_unique<TVerifyRun>(job, FTree.Path("job.vfj"));
  FRun->SetAsker(Interaction());
  FRun->OnProgress = [&server](const QString &) { server.Stop(); };
  EXPECT_EQ(FRun->Execute(), TExitCode::SourceNotFound) << Log().toStdString();
  EXPECT_NE(FRun->Status(), "Canceled by user");
}

// Many copies are compared several at a time: the outcomes are still
// written in the order of the walk, the share done (window and tray tip)
// climbs from the counting pass to 100, and a cancel in the middle ends the
// run without waiting for the rest.
TEST_F(VerifyRun, ManyCopiesKeepTheWalkOrderAndTheShareDone) {
  QStringList names;
  for (int i = 0; i < 90; ++i) {
    const QString rel = QString("d%1/f%2.bin").arg(i % 3).arg(i, 2, 10, QChar('0'));
    const QByteArray data = TestData(i % 7 == 0 ? 300000 : 3000 + i, i); // large ones in lanes
    FTree.WriteFile("source/" + rel, data);
    FTree.WriteFile("backup/" + rel, data);
    names << QFileInfo(rel).fileName();
  }
  FTree.WriteFile("source/d1/f07.bin", "changed");
  QFile::remove(FSource + "/d2/f41.bin");
  FlipByte(FBackup + "/d0/f63.bin", 100);
  const auto positionOf = [&names](const QString &line) {
    for (int i = 0; i < names.size(); ++i)
      if (line.contains(names[i]))
        return i;
    return -1;
  };
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "whole run");
    TEndBoxRecorder view;
    FRun = std::make_unique<TVerifyRun>(Job(), FTree.Path("job.vfj"));
    FRun->SetAsker(Interaction());
    FRun->SetInteraction(iaPrompt);
    FRun->SetProgress(&view.Progress);
    std::vector<int> started;
    FRun->OnProgress = [&](const QString &rel) {
      started.push_back(positionOf(rel));
      if (cancel && started.size() == 40)
        FRun->Cancel();
    };
    std::vector<int> shares;
    FRun->OnProgressInfo = [&](const QString &action, const QString &name, int percent) {
      EXPECT_EQ(action, "Verify files");
      EXPECT_EQ(name, "job");
      shares.push_back(percent);
    };
    const TExitCode code = FRun->Execute();
    // Per-file lines follow the order in which the walk met the copies.
    int last = -1;
    std::vector<int> order;
    for (const QString &line : FRun->LogLines()) {
      const int at = positionOf(line);
      if (at < 0 || (order.size() && order.back() == at))
        continue;
      const auto it = std::find(started.begin(), started.end(), at);
      ASSERT_NE(it, started.end()) << line.toStdString();
      EXPECT_GT(int(it - started.begin()), last) << line.toStdString();
      last = int(it - started.begin());
      order.push_back(at);
    }
    ASSERT_FALSE(shares.empty());
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    if (!cancel) {
      EXPECT_EQ(code, TExitCode::Errors) << Log().toStdString();
      EXPECT_EQ(order.size(), 90u);
      EXPECT_EQ(FRun->Counts().Verified, 90);
      EXPECT_EQ(FRun->Counts().Errors, 2);
      EXPECT_EQ(FRun->Counts().NotFound, 1);
      EXPECT_EQ(shares.back(), 100);
      EXPECT_EQ(view.Progress.Snapshot().TotalProgress, 100);
    } else {
      EXPECT_EQ(FRun->Counts().Verified, 40);
      EXPECT_LE(order.size(), 40u);
      EXPECT_LT(shares.back(), 100);
    }
  }
}

// More small copies than the read-ahead holds requests, and more bytes than
// its buffers hold, so that both go round: every damage is still found at
// its place in the walk, and nothing equal is taken for damaged.
TEST_F(VerifyRun, ReadAheadGoesRoundItsRingAndKeepsTheOrder) {
  const int count = 2100;
  const auto dataOf = [](int i) { return TestData(1000 + (i * 37) % 9000, quint32(i)); };
  for (int i = 0; i < count; ++i) {
    const QByteArray data = dataOf(i);
    const QString rel = QString("many/f%1.bin").arg(i, 4, 10, QChar('0'));
    FTree.WriteFile("source/" + rel, data);
    FTree.WriteFile("backup/" + rel, data);
  }
  FlipByte(FBackup + "/many/f1500.bin", 999);                   // content differs
  FTree.WriteFile("source/many/f1030.bin", dataOf(1030) + "x"); // the source goes on
  Truncate(FBackup + "/many/f2099.bin", 1);                     // the copy is cut
  QFile::remove(FSource + "/many/f0005.bin");                   // no reference
  ASSERT_EQ(Run(Job()), TExitCode::Errors) << Log().toStdString();
  EXPECT_EQ(FRun->Counts().Verified, count);
  EXPECT_EQ(FRun->Counts().NotFound, 1);
  EXPECT_EQ(FRun->Counts().Errors, 3);
  // In the order of the folder's listing (the walk's order).
  const std::map<QString, TVerifyResult> bad = {{"f0005.bin", vrNotFound},
                                                {"f1030.bin", vrFailed},
                                                {"f1500.bin", vrFailed},
                                                {"f2099.bin", vrFailed}};
  std::vector<std::pair<QString, TVerifyResult>> expected;
  for (const QString &name : QDir(FBackup + "/many").entryList(QDir::Files, QDir::Unsorted))
    if (bad.count(name))
      expected.emplace_back("many/" + name, bad.at(name));
  EXPECT_EQ(Bad(), expected);
}
