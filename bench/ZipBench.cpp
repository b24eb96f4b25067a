// Zip archive benchmark: the archive writer and reader side by side with the
// standard tools on the same files, in one run, printing times and ratios.
//
//   kelbrin_zipbench [--dir D] [--files N] [--min-kib N] [--max-kib N]
//                    [--file-mib N] [--runs N] [--cases a,b,...] [--threads N]
//                    [--one-by-one]
//
// Cases:
//   tree-zip      TZipWrite of the tree, deflate level 6   vs  zip -r -6 -q
//   tree-aes      TZipWrite with AES-256                   vs  7z a -tzip -mem=AES256 -mx=5
//   tree-aes-mt1  the same                                 vs  7z ... -mmt=1
//   tree-aes-x    TZipRead::ExtractAll of our AES archive  vs  7z x of the same archive
//   tree-aes-x-mt1  the same                               vs  7z x -mmt=1
//   tree-unzip    TZipRead::ExtractAll of zip's archive    vs  unzip -q -o
//   file-zip      TZipWrite of the large file              vs  zip -6 -q
//   file-zip-7z   the same (deflated in blocks on all cores) vs  7z a -tzip -mx=5 -mmt=on
//   file-zip-pigz the same                                 vs  pigz -6 (a gzip file, all cores)
//   file-zip-mt1  the same with one deflate thread         vs  the same on all cores
//   file-unzip    TZipRead::ExtractAll of zip's archive    vs  unzip -q -o
// The files of the tree go into our archives as one batch (AddFileBatch, with
// --threads helpers; 0 = one per core, which also deflate the blocks of the
// large file); --one-by-one adds them with AddFile. Before the runs of the
// file-zip cases the archives of one and of all deflate threads are compared
// byte for byte.
// Each round runs both sides once, alternating which goes first; outputs are
// removed and the file system synced between runs (not timed). Prints the best
// and the median wall time of each side, the ratio ours/peer, and the
// processor time (user + system, all threads) of each side. No test: it never
// fails on time, only when an archive cannot be made or read.

#include "copyengine/ZipRead.h"
#include "copyengine/ZipWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace kelbrin;

namespace {

struct TOptions {
  QString Dir;
  int Files = 10000;
  int MinKiB = 1;
  int MaxKiB = 64;
  qint64 FileMiB = 1024;
  int Runs = 3;
  QStringList Cases{"tree-zip",       "tree-aes",     "tree-aes-mt1", "tree-aes-x",
                    "tree-aes-x-mt1", "tree-unzip",   "file-zip",     "file-zip-7z",
                    "file-zip-pigz",  "file-zip-mt1", "file-unzip"};
  int Threads = 0;
  bool OneByOne = false;
};

[[noreturn]] void Fail(const QString &what) {
  std::fprintf(stderr, "kelbrin_zipbench: %s\n", qPrintable(what));
  std::exit(2);
}

TOptions ParseOptions(const QStringList &args) {
  TOptions o;
  for (int i = 1; i < args.size(); ++i) {
    const QString a = args[i];
    auto value = [&]() {
      if (i + 1 >= args.size())
        Fail("missing value after " + a);
      return args[++i];
    };
    if (a == "--dir")
      o.Dir = value();
    else if (a == "--files")
      o.Files = value().toInt();
    else if (a == "--min-kib")
      o.MinKiB = std::max(1, value().toInt());
    else if (a == "--max-kib")
      o.MaxKiB = value().toInt();
    else if (a == "--file-mib")
      o.FileMiB = value().toLongLong();
    else if (a == "--runs")
      o.Runs = std::max(1, value().toInt());
    else if (a == "--cases")
      o.Cases = value().split(',', Qt::SkipEmptyParts);
    else if (a == "--threads")
      o.Threads = value().toInt();
    else if (a == "--one-by-one")
      o.OneByOne = true;
    else
      Fail("unknown option " + a);
  }
  o.MaxKiB = std::max(o.MaxKiB, o.MinKiB);
  return o;
}

// Mixed data: text-like runs (deflate shrinks them well) and random runs.
QByteArray MakeData(qint64 size, std::mt19937_64 &rng) {
  static const char Words[] = "backup copy folder file data 2024-05-17 12:34:56 ok size=4096\n";
  QByteArray out(size, Qt::Uninitialized);
  qint64 pos = 0;
  while (pos < size) {
    const qint64 block = std::min<qint64>(size - pos, 4096 + qint64(rng() % 28672));
    char *p = out.data() + pos;
    if (rng() % 2) {
      const size_t start = rng() % (sizeof(Words) - 1);
      for (qint64 k = 0; k < block; ++k)
        p[k] = Words[(start + size_t(k)) % (sizeof(Words) - 1)];
    } else {
      for (qint64 k = 0; k < block; ++k)
        p[k] = char(rng());
    }
    pos += block;
  }
  return out;
}

void WriteFile(const QString &path, const QByteArray &data) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
    Fail("cannot write " + path);
}

void MakeTree(const QString &root, const TOptions &o) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < o.Files; ++i) {
    const QString folder = root + QStringLiteral("/d%1").arg(i / 100, 3, 10, QChar('0'));
    if (i % 100 == 0)
      QDir().mkpath(folder);
    const qint64 span = qint64(o.MaxKiB - o.MinKiB) * 1024;
    const qint64 size = qint64(o.MinKiB) * 1024 + (span > 0 ? qint64(rng() % (span + 1)) : 0);
    WriteFile(folder + QStringLiteral("/f%1.dat").arg(i, 5, 10, QChar('0')), MakeData(size, rng));
  }
}

void MakeLargeFile(const QString &path, qint64 mib) {
  std::mt19937_64 rng(11);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly))
    Fail("cannot create " + path);
  for (qint64 i = 0; i < mib; ++i)
    if (f.write(MakeData(1 << 20, rng)) != (1 << 20))
      Fail("cannot write " + path);
}

void RunTool(const QString &workDir, const QString &program, const QStringList &args) {
  QProcess p;
  p.setWorkingDirectory(workDir);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(program, args);
  if (!p.waitForStarted(10000) || !p.waitForFinished(-1) ||
      p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    Fail(program + " failed");
}

// Our archive of every file below baseDir, in name order, folders first.
void WriteArchive(const QString &zipName, const QString &baseDir, const QByteArray &password,
                  const TOptions &o, int deflateThreads = 0) {
  TZipWrite zip(zipName, baseDir, 0, password, password.isEmpty() ? 0 : 3);
  zip.SetDeflateThreads(deflateThreads != 0 ? deflateThreads : o.Threads);
  QStringList dirs, files;
  QDirIterator it(baseDir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    (it.fileInfo().isDir() ? dirs : files).append(it.filePath());
  }
  dirs.sort();
  files.sort();
  for (const QString &d : dirs)
    zip.AddDir(d);
  if (o.OneByOne) {
    for (const QString &f : files)
      zip.AddFile(f, true);
  } else {
    std::vector<TZipWrite::TBatchFile> batch;
    for (const QString &f : files)
      batch.push_back({f, QString(), true});
    zip.AddFileBatch(
        batch,
        [&](size_t i, const EZipError *e, int) {
          if (e)
            Fail(files[int(i)] + ": " + e->Message());
        },
        o.Threads);
  }
  zip.WriteDirectory();
  zip.Close();
}

void ExtractArchive(const QString &zipName, const QString &destDir,
                    const QByteArray &password = {}) {
  TZipRead zip(zipName, password, password.isEmpty() ? 0 : 3);
  zip.ReadDirectory();
  if (zip.ExtractAll(destDir, false) != 0)
    Fail("extraction of " + zipName + " failed");
}

struct TSide {
  TSide(std::function<void()> run, std::function<void()> clean, std::vector<double> = {})
      : Run(std::move(run)), Clean(std::move(clean)) {}
  std::function<void()> Run;
  std::function<void()> Clean;
  std::vector<double> Seconds;
  std::vector<double> Cpu;
};

// Processor time (user + system) of this process's threads and of its
// children that have been waited for.
double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Best(std::vector<double> v) {
  return *std::min_element(v.begin(), v.end());
}
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The load average (1, 5, 15 minutes) of the machine.
QString LoadAverage() {
  QFile f("/proc/loadavg");
  if (!f.open(QIODevice::ReadOnly))
    return "?";
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() >= 3 ? QString::fromLatin1(parts[0] + ' ' + parts[1] + ' ' + parts[2]) : "?";
}

void RunCase(const QString &name, TSide ours, TSide peer, int runs) {
  for (int r = 0; r < runs; ++r) {
    TSide *order[2] = {&ours, &peer};
    if (r % 2)
      std::swap(order[0], order[1]);
    for (TSide *s : order) {
      s->Clean();
      ::sync();
      const double cpu0 = CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN);
      QElapsedTimer t;
      t.start();
      s->Run();
      s->Seconds.push_back(double(t.nsecsElapsed()) / 1e9);
      s->Cpu.push_back(CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN) - cpu0);
    }
  }
  ours.Clean();
  peer.Clean();
  std::printf("%-14s ours best %7.3f s median %7.3f s | peer best %7.3f s median %7.3f s | "
              "ratio best %.2fx median %.2fx | cpu ours %.2f s peer %.2f s (medians) | load %s\n",
              qPrintable(name), Best(ours.Seconds), Median(ours.Seconds), Best(peer.Seconds),
              Median(peer.Seconds), Best(ours.Seconds) / Best(peer.Seconds),
              Median(ours.Seconds) / Median(peer.Seconds), Median(ours.Cpu), Median(peer.Cpu),
              qPrintable(LoadAverage()));
  std::fflush(stdout);
}

std::function<void()> Remove(const QString &path) {
  return [path] {
    QFile::remove(path);
    QDir(path).removeRecursively();
  };
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const TOptions o = ParseOptions(app.arguments());
  QTemporaryDir tmp(o.Dir.isEmpty() ? QDir::tempPath() + "/kelbrin-zipbench-XXXXXX"
                                    : o.Dir + "/kelbrin-zipbench-XXXXXX");
  if (!tmp.isValid())
    Fail("cannot create the work folder");
  const QString root = tmp.path();
  const QString tree = root + "/tree";
  const QString bigDir = root + "/big";
  const QString password = "bench-Password-1";

  const bool needTree = std::any_of(o.Cases.begin(), o.Cases.end(),
                                    [](const QString &c) { return c.startsWith("tree"); });
  const bool needFile = std::any_of(o.Cases.begin(), o.Cases.end(),
                                    [](const QString &c) { return c.startsWith("file"); });
  if (needTree)
    MakeTree(tree, o);
  if (needFile) {
    QDir().mkpath(bigDir);
    MakeLargeFile(bigDir + "/large.dat", o.FileMiB);
  }
  std::printf("work folder %s: %d files of %d-%d KiB, large file %lld MiB, %d runs\n",
              qPrintable(root), o.Files, o.MinKiB, o.MaxKiB, o.FileMiB, o.Runs);

  for (const QString &c : o.Cases) {
    const bool isTree = c.startsWith("tree");
    const QString src = isTree ? tree : bigDir;
    const QString ourZip = root + "/ours.zip", peerZip = root + "/peer.zip";
    try {
      if (c == "tree-zip" || c == "file-zip") {
        RunCase(c, {[=] { WriteArchive(ourZip, src, {}, o); }, Remove(ourZip), {}},
                {[=] {
                   RunTool(src, "zip", {"-r", "-6", "-q", peerZip, "."});
                 },
                 Remove(peerZip),
                 {}},
                o.Runs);
      } else if (c == "file-zip-7z" || c == "file-zip-pigz" || c == "file-zip-mt1") {
        static bool compared = false;
        if (!compared) { // the same bytes for one and for all deflate threads
          compared = true;
          WriteArchive(ourZip, src, {}, o, 1);
          WriteArchive(peerZip, src, {}, o);
          QFile a(ourZip), b(peerZip);
          if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
            Fail("cannot read the archives");
          while (!a.atEnd() || !b.atEnd()) {
            if (a.read(1 << 24) != b.read(1 << 24))
              Fail("the archives of one and of all deflate threads differ");
          }
          std::printf("archives of one and of all deflate threads: the same bytes\n");
          QFile::remove(ourZip);
          QFile::remove(peerZip);
        }
        const QString peerGz = root + "/peer.gz";
        TSide peer =
            c == "file-zip-7z"
                ? TSide{[=] {
                          RunTool(src, "7z", {"a", "-tzip", "-mx=5", "-mmt=on", peerZip, "."});
                        },
                        Remove(peerZip)}
            : c == "file-zip-pigz"
                ? TSide{[=] {
                          RunTool(src, "sh", {"-c", "pigz -6 -c large.dat > '" + peerGz + "'"});
                        },
                        Remove(peerGz)}
                : TSide{[=] { WriteArchive(peerZip, src, {}, o); }, Remove(peerZip)};
        if (c == "file-zip-mt1")
          RunCase(c, {[=] { WriteArchive(ourZip, src, {}, o, 1); }, Remove(ourZip), {}},
                  std::move(peer), o.Runs);
        else
          RunCase(c, {[=] { WriteArchive(ourZip, src, {}, o); }, Remove(ourZip), {}},
                  std::move(peer), o.Runs);
      } else if (c == "tree-aes" || c == "tree-aes-mt1") {
        QStringList args{"a", "-tzip", "-mem=AES256", "-mx=5", "-p" + password, peerZip, "."};
        if (c.endsWith("mt1"))
          args.insert(4, "-mmt=1");
        RunCase(c, {[=] { WriteArchive(ourZip, src, password.toUtf8(), o); }, Remove(ourZip), {}},
                {[=] { RunTool(src, "7z", args); }, Remove(peerZip), {}}, o.Runs);
      } else if (c == "tree-aes-x" || c == "tree-aes-x-mt1") {
        // Both sides read the same archive: ours, one salt per entry.
        WriteArchive(ourZip, src, password.toUtf8(), o);
        const QString ourOut = root + "/out-ours", peerOut = root + "/out-peer";
        QStringList args{"x", "-y", "-p" + password, "-o" + peerOut, ourZip};
        if (c.endsWith("mt1"))
          args.insert(1, "-mmt=1");
        RunCase(c, {[=] { ExtractArchive(ourZip, ourOut, password.toUtf8()); }, Remove(ourOut), {}},
                {[=] { RunTool(root, "7z", args); }, Remove(peerOut), {}}, o.Runs);
        QFile::remove(ourZip);
      } else if (c == "tree-unzip" || c == "file-unzip") {
        RunTool(src, "zip", {"-r", "-6", "-q", peerZip, "."});
        const QString ourOut = root + "/out-ours", peerOut = root + "/out-peer";
        RunCase(c, {[=] { ExtractArchive(peerZip, ourOut); }, Remove(ourOut), {}},
                {[=] {
                   QDir().mkpath(peerOut);
                   RunTool(peerOut, "unzip", {"-q", "-o", peerZip});
                 },
                 Remove(peerOut),
                 {}},
                o.Runs);
        QFile::remove(peerZip);
      } else {
        Fail("unknown case " + c);
      }
    } catch (const EZipError &e) {
      Fail(c + ": " + e.Message());
    }
  }
  return 0;
}
