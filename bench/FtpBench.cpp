// FTP upload benchmark: the FTP copy worker side by side with lftp's
// "mirror -R" (one connection) against the same loopback FTP server
// (pyftpdlib), in one run, printing times and ratios.
//
//   kelbrin_ftpbench [--dir D] [--files N] [--folders N] [--min-kib N]
//                    [--max-kib N] [--runs N]
//
// Cases:
//   upload   every file of the tree to an empty server folder, each with its
//            modification time set, as a backup run does (one TWriteFtpThread
//            per file, then MFMT)                 vs  lftp mirror -R
//   recheck  the same tree again with nothing to do: per folder one listing,
//            per file the time and size test       vs  lftp mirror -R again
// Each round runs both sides once, alternating which goes first; the server
// folders are emptied between rounds (not timed). Prints the best and the
// median of each side and the ratio ours/peer. No test: it never fails on
// time, only when an upload fails.

#include "copyengine/ExtFileTools.h"
#include "foundation/FileUtils.h"
#include "network/ExtFtpFiles.h"
#include "network/FtpThreads.h"

#include "FtpBenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace kelbrin;
using namespace kelbrin::bench;

namespace {

TFtpBenchOptions ParseOptions(const QStringList &args) {
  TFtpBenchOptions o;
  ParseFtpBenchOptions(args, o);
  return o;
}

std::unique_ptr<TExtFtp> Connect(quint16 port) {
  auto ftp = std::make_unique<TExtFtp>();
  TFtpParams p;
  InitFtpParams(p);
  p.Host = "127.0.0.1";
  p.Port = port;
  p.Username = "user";
  p.CaseMode = tcNone;
  ftp->SetParams(p);
  ftp->SetPassword("secret");
  if (!ftp->DoConnect(1, false))
    Fail("cannot connect: " + ftp->IndyError());
  return ftp;
}

QStringList Folders(const QString &local) {
  QStringList dirs = QDir(local).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  return dirs;
}

// What a backup run does for each folder and file with destination "target".
void OursUpload(quint16 port, const QString &local, const QString &target) {
  auto ftp = Connect(port);
  TFtpFiles &files = ftp->Files();
  if (!files.ForceDir(target))
    Fail("ForceDir " + target);
  for (const QString &d : Folders(local)) {
    if (files.ChangeToNewDir(d) < 0)
      Fail("ChangeToNewDir " + d);
    (void)files.GetFileList();
    const QString dir = local + '/' + d;
    for (const QString &name : QDir(dir).entryList(QDir::Files, QDir::Name)) {
      TWriteFtpThread w(ftp.get(), dir + '/' + name, ftp->CurrentDir(), name, nullptr, 0);
      w.Start();
      while (!w.WaitFor(1000)) {
      }
      if (w.ErrorCode() != 0)
        Fail("upload " + name + ": " + ftp->IndyError());
      if (!files.SetFileTime(name, GetFileWriteTime(dir + '/' + name)))
        Fail("time stamp " + name + ": " + ftp->IndyError());
    }
    if (!files.ChangeOneDirUp())
      Fail("CDUP");
  }
  ftp->Disconnect();
}

// The run's decision per file when nothing changed.
void OursRecheck(quint16 port, const QString &local, const QString &target) {
  auto ftp = Connect(port);
  TFtpFiles &files = ftp->Files();
  if (!files.ForceDir(target))
    Fail("ForceDir " + target);
  int copies = 0;
  for (const QString &d : Folders(local)) {
    if (files.ChangeToNewDir(d) < 0 || !files.GetFileList())
      Fail("folder " + d);
    const QString dir = local + '/' + d;
    for (const QFileInfo &fi : QDir(dir).entryInfoList(QDir::Files, QDir::Name)) {
      if (!files.FtpFileExists(fi.fileName())) {
        ++copies;
        continue;
      }
      const TDateTime t = FileTimeToLocalDateTime(GetFileWriteTime(fi.filePath()));
      const int state = files.CheckTimeStamp(fi.fileName(), t, 2, false);
      if (state != 2 || files.CheckSize(fi.fileName(), fi.size()))
        ++copies;
    }
    if (!files.ChangeOneDirUp())
      Fail("CDUP");
  }
  if (copies != 0)
    Fail(QStringLiteral("recheck found %1 files to copy").arg(copies));
  ftp->Disconnect();
}

void Print(const char *name, const TStats &ours, const TStats &peer) {
  std::printf("%-8s ours best %7.3f s median %7.3f s | lftp best %7.3f s median %7.3f s | "
              "ratio (median) %.2fx\n",
              name, ours.Best(), ours.Median(), peer.Best(), peer.Median(),
              ours.Median() / peer.Median());
  std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const TFtpBenchOptions o = ParseOptions(app.arguments());
  if (QStandardPaths::findExecutable("lftp").isEmpty())
    Fail("lftp is not installed (scripts/setup.sh installs it)");
  QTemporaryDir tmp(o.Dir.isEmpty() ? QDir::tempPath() + "/kelbrin-ftpbench-XXXXXX"
                                    : o.Dir + "/kelbrin-ftpbench-XXXXXX");
  if (!tmp.isValid())
    Fail("no temporary folder");
  const QString local = tmp.path() + "/tree";
  const QString root = tmp.path() + "/server";
  QDir().mkpath(root);
  MakeTree(local, o.Files, o.Folders, o.MinKiB, o.MaxKiB);
  std::printf("%d files of %d-%d KiB in %d folders, pyftpdlib on loopback, %d rounds\n", o.Files,
              o.MinKiB, o.MaxKiB, o.Folders, o.Runs);
  TServer server(root);
  TStats upOurs, upPeer, reOurs, rePeer;
  for (int run = 0; run < o.Runs; ++run) {
    QDir(root + "/ours").removeRecursively();
    QDir(root + "/lftp").removeRecursively();
    QDir().mkpath(root + "/lftp");
    auto ours = [&] {
      upOurs.Times.push_back(Time([&] { OursUpload(server.Port(), local, "ours"); }));
    };
    auto peer = [&] { upPeer.Times.push_back(Time([&] { Lftp(server.Port(), local, "lftp"); })); };
    if (run % 2 == 0) {
      ours();
      peer();
    } else {
      peer();
      ours();
    }
    auto ours2 = [&] {
      reOurs.Times.push_back(Time([&] { OursRecheck(server.Port(), local, "ours"); }));
    };
    auto peer2 = [&] { rePeer.Times.push_back(Time([&] { Lftp(server.Port(), local, "lftp"); })); };
    if (run % 2 == 0) {
      ours2();
      peer2();
    } else {
      peer2();
      ours2();
    }
  }
  Print("upload", upOurs, upPeer);
  Print("recheck", reOurs, rePeer);
  return 0;
}
