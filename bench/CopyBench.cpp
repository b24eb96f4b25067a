// Copy benchmark: the copy workers side by side with the standard tools on
// the same files, in one run, printing the times and the ratios.
//
//   kelbrin_bench [--dir D] [--file-mib N] [--files N] [--min-kib N]
//                 [--max-kib N] [--runs N] [--cases a,b,...] [--buf-kib N]
//                 [--keep] [--no-check] [--side both|ours|peer] [--named-staging]
//                 [--batch N] [--parallel N]
//
// Cases: file-plain (TWinCopyThread vs cp --preserve=timestamps), tree-plain
// (a TWinCopyThread per file, in batches of --batch files (default 100, a folder of the tree; 0: a
// worker per file started and awaited one at a time) with --parallel batches
// running at once (default 4), vs cp -rp), file-gzip (gzip copy at the
// default level vs gzip -6; file-gzip-pigz the same vs pigz -6, which
// deflates on all cores as the copy does), file-enc (AES-256 ".enc" copy vs openssl enc
// -aes-256-ctr), tree-gze (restore of ".gze" copies of the tree, in batches
// like tree-plain, vs 7z x of an AES-256 zip archive of the tree). Each
// round runs both sides once, alternating which goes
// first; the destination is removed and the file system synced between runs
// (not timed), and the source stays in the page cache for both sides.
// Prints the best and the median of each side and their ratios (ours/peer).
//
// This is no test: it never fails on time, only when a copy fails.

#include "copyengine/AesLib.h"
#include "copyengine/CompareThread.h"
#include "copyengine/CopyBatch.h"
#include "copyengine/ExtFileTools.h"
#include "copyengine/GzipThreads.h"
#include "copyengine/WinCopyThread.h"
#include "foundation/FileConsts.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace kelbrin;

namespace {

struct TOptions {
  std::string Dir;
  qint64 FileMiB = 1024;
  int Files = 10000;
  int MinKiB = 1;
  int MaxKiB = 64;
  int Runs = 5;
  int BufKiB = DefaultCopyBufferSize / 1024;
  std::vector<std::string> Cases{"file-plain", "tree-plain", "file-gzip", "file-enc", "tree-gze"};
  bool Keep = false;
  bool Check = true;
  std::string Side = "both"; // "ours" or "peer" alone, for profiling one side
  bool NamedStaging = false; // stage every copy under a hidden name
  int Batch = 100;
  int Parallel = 4;
};

[[noreturn]] void Fail(const std::string &what) {
  std::fprintf(stderr, "kelbrin_bench: %s\n", what.c_str());
  std::exit(2);
}

std::vector<std::string> Split(const std::string &s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at - start));
    if (at == std::string::npos)
      return out;
    start = at + 1;
  }
}

TOptions ParseOptions(int argc, char **argv) {
  TOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc)
        Fail("missing value after " + a);
      return argv[++i];
    };
    if (a == "--dir")
      o.Dir = value();
    else if (a == "--file-mib")
      o.FileMiB = std::stoll(value());
    else if (a == "--files")
      o.Files = std::stoi(value());
    else if (a == "--min-kib")
      o.MinKiB = std::stoi(value());
    else if (a == "--max-kib")
      o.MaxKiB = std::stoi(value());
    else if (a == "--runs")
      o.Runs = std::max(1, std::stoi(value()));
    else if (a == "--buf-kib")
      o.BufKiB = std::max(4, std::stoi(value()));
    else if (a == "--cases")
      o.Cases = Split(value(), ',');
    else if (a == "--keep")
      o.Keep = true;
    else if (a == "--no-check")
      o.Check = false;
    else if (a == "--side")
      o.Side = value();
    else if (a == "--named-staging")
      o.NamedStaging = true;
    else if (a == "--batch")
      o.Batch = std::max(0, std::stoi(value()));
    else if (a == "--parallel")
      o.Parallel = std::max(1, std::stoi(value()));
    else if (a == "--help" || a == "-h") {
      std::puts("kelbrin_bench [--dir D] [--file-mib N] [--files N] [--min-kib N] [--max-kib N]\n"
                "              [--runs N] [--cases file-plain,tree-plain,file-gzip,file-enc]\n"
                "              [--buf-kib N] [--keep] [--no-check] [--side both|ours|peer]\n"
                "              [--named-staging] [--batch N] [--parallel N]");
      std::exit(0);
    } else
      Fail("unknown option " + a);
  }
  if (o.MinKiB < 1 || o.MaxKiB < o.MinKiB)
    Fail("--min-kib must be at least 1 and at most --max-kib");
  return o;
}

// --- Test data ---------------------------------------------------------------

// Mixed data as real files hold it: runs of text-like words, of repeated
// records, of zeros and of random bytes, in blocks of 4 to 64 KiB. Deflate
// level 6 shrinks it to a little under half.
class TDataMaker {
public:
  explicit TDataMaker(quint64 seed) : FRng(seed) {}

  void Fill(char *out, size_t len) {
    static const char *const Words[] = {"backup ",   "copy ",  "the ",  "file ", "folder ",
                                        "data ",     "of ",    "and ",  "to ",   "2024-05-17 ",
                                        "12:34:56 ", "error ", "ok ",   "size=", "4096 ",
                                        "\n",        "name ",  "value "};
    size_t pos = 0;
    while (pos < len) {
      const size_t block = std::min(len - pos, size_t(4096 + FRng() % 61440));
      char *p = out + pos;
      switch (FRng() % 8) {
      case 0:
      case 1:
      case 2: { // words
        size_t k = 0;
        while (k < block) {
          const char *w = Words[FRng() % (sizeof(Words) / sizeof(Words[0]))];
          const size_t n = std::min(block - k, std::strlen(w));
          std::memcpy(p + k, w, n);
          k += n;
        }
        break;
      }
      case 3: { // records with a counter
        for (size_t k = 0; k < block; ++k)
          p[k] = char((k % 32 < 8) ? (k / 32) & 0xFF : 'A' + k % 32);
        break;
      }
      case 4: // zeros
        std::memset(p, 0, block);
        break;
      default: { // random
        size_t k = 0;
        while (k + 8 <= block) {
          const quint64 r = FRng();
          std::memcpy(p + k, &r, 8);
          k += 8;
        }
        for (; k < block; ++k)
          p[k] = char(FRng());
        break;
      }
      }
      pos += block;
    }
  }

  quint64 Next() { return FRng(); }

private:
  std::mt19937_64 FRng;
};

void WriteDataFile(const std::string &path, qint64 size, TDataMaker &maker) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    Fail("cannot create " + path + ": " + std::strerror(errno));
  std::vector<char> buf(size_t(std::min<qint64>(size, 4 << 20)));
  qint64 left = size;
  while (left > 0) {
    const size_t n = size_t(std::min<qint64>(left, qint64(buf.size())));
    maker.Fill(buf.data(), n);
    if (::write(fd, buf.data(), n) != ssize_t(n))
      Fail("cannot write " + path + ": " + std::strerror(errno));
    left -= qint64(n);
  }
  ::close(fd);
}

std::string MakeTree(const std::string &root, const TOptions &o, TDataMaker &maker,
                     qint64 &totalBytes) {
  totalBytes = 0;
  ::mkdir(root.c_str(), 0755);
  constexpr int PerFolder = 100;
  for (int i = 0; i < o.Files; ++i) {
    char dir[32], name[32];
    std::snprintf(dir, sizeof dir, "/d%03d", i / PerFolder);
    std::snprintf(name, sizeof name, "/f%05d.dat", i);
    const std::string folder = root + dir;
    if (i % PerFolder == 0)
      ::mkdir(folder.c_str(), 0755);
    const qint64 span = qint64(o.MaxKiB - o.MinKiB) * 1024;
    const qint64 size =
        qint64(o.MinKiB) * 1024 + (span > 0 ? qint64(maker.Next() % (span + 1)) : 0);
    WriteDataFile(folder + name, size, maker);
    totalBytes += size;
  }
  return root;
}

// --- Running ---------------------------------------------------------------

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
  return ::remove(path);
}

void RemoveTree(const std::string &path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return;
  if (S_ISDIR(st.st_mode))
    ::nftw(path.c_str(), RemoveEntry, 64, FTW_DEPTH | FTW_PHYS);
  else
    ::unlink(path.c_str());
}

void SyncFileSystem(const std::string &dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
}

// Runs a program (no shell); stdout to outFile when given. Fails on an exit
// code other than 0.
void RunTool(const std::vector<std::string> &args, const std::string &outFile = {}) {
  std::vector<char *> argv;
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!outFile.empty())
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0)
    Fail("cannot start " + args[0] + ": " + std::strerror(err));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Fail(args[0] + " failed");
}

void CheckWorker(TCopyThread &worker, const std::string &what) {
  worker.Start();
  worker.WaitFor(-1);
  if (worker.ErrorCode() != 0)
    Fail(what + ": code 0x" + QString::number(worker.ErrorCode(), 16).toStdString() + " " +
         worker.SysErrorMsg().toStdString());
}

void CopyFile(const std::string &src, const std::string &dst, TCopyOptions options, int bufSize,
              TEncryption *encryption = nullptr) {
  TWinCopyThread worker(QFile::decodeName(src.c_str()), QFile::decodeName(dst.c_str()), encryption,
                        options, bufSize);
  CheckWorker(worker, "copy of " + src);
}

// The walk of a backup run reduced to what a copy needs: the folders of the
// copy made, the files (source and copy) listed in walk order.
void GatherTree(const std::string &src, const std::string &dst,
                std::vector<std::pair<std::string, std::string>> &files) {
  if (::mkdir(dst.c_str(), 0755) != 0 && errno != EEXIST)
    Fail("cannot create " + dst);
  DIR *d = ::opendir(src.c_str());
  if (!d)
    Fail("cannot read " + src);
  std::vector<std::pair<std::string, bool>> entries;
  while (dirent *e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
      continue;
    entries.emplace_back(e->d_name, e->d_type == DT_DIR);
  }
  ::closedir(d);
  for (const auto &[name, isDir] : entries) {
    if (isDir)
      GatherTree(src + "/" + name, dst + "/" + name, files);
    else
      files.emplace_back(src + "/" + name, dst + "/" + name);
  }
}

// One worker per file, started and awaited one at a time, as a backup run
// copies today.
void CopyTree(const std::string &src, const std::string &dst, TCopyOptions options, int bufSize) {
  std::vector<std::pair<std::string, std::string>> files;
  GatherTree(src, dst, files);
  for (const auto &[from, to] : files)
    CopyFile(from, to, options, bufSize);
}

using TFilePair = std::pair<std::string, std::string>;
// Makes the worker of one file; crypt is the batch's own encryption object
// (a batch runs one stream at a time, batches run side by side).
using TWorkerMaker =
    std::function<std::unique_ptr<TCopyThread>(const TFilePair &file, TEncryption *crypt)>;

// Runs the workers of files in batches of batchFiles, up to parallel batches
// at once; each batch gets a sibling of encryption (when given).
void RunBatches(const std::vector<TFilePair> &files, int batchFiles, int parallel,
                TEncryption *encryption, const TWorkerMaker &make) {
  struct TRunning {
    std::unique_ptr<TEncryption> Crypt;
    std::unique_ptr<TCopyBatch> Batch;
  };
  std::deque<TRunning> running;
  auto finish = [&] {
    TCopyBatch &b = *running.front().Batch;
    b.WaitFor(-1);
    for (size_t i = 0; i < b.Count(); ++i) {
      if (!b.Ran(i) || b.Worker(i).ErrorCode() != 0)
        Fail("copy in a batch failed: code 0x" +
             QString::number(b.Ran(i) ? b.Worker(i).ErrorCode() : -1, 16).toStdString());
    }
    running.pop_front();
  };
  for (size_t first = 0; first < files.size(); first += size_t(batchFiles)) {
    const size_t count = std::min(size_t(batchFiles), files.size() - first);
    TRunning r;
    r.Crypt = encryption ? encryption->Sibling() : nullptr;
    TEncryption *crypt = r.Crypt.get();
    r.Batch = std::make_unique<TCopyBatch>(
        count, [&files, &make, first, crypt](size_t i) { return make(files[first + i], crypt); });
    r.Batch->Start();
    running.push_back(std::move(r));
    if (running.size() >= size_t(parallel))
      finish();
  }
  while (!running.empty())
    finish();
}

// Copies of every file of a tree, the workers run in batches (CopyBatch.h) of
// batchFiles, up to parallel batches at once; suffix is appended to the
// copies' names (".gze" for encrypted gzip copies).
void CopyTreeBatched(const std::string &src, const std::string &dst, TCopyOptions options,
                     int bufSize, int batchFiles, int parallel, TEncryption *encryption = nullptr,
                     const std::string &suffix = {}) {
  std::vector<TFilePair> files;
  GatherTree(src, dst, files);
  for (TFilePair &f : files)
    f.second += suffix;
  RunBatches(files, batchFiles, parallel, encryption, [&](const TFilePair &f, TEncryption *c) {
    return std::make_unique<TWinCopyThread>(QFile::decodeName(f.first.c_str()),
                                            QFile::decodeName(f.second.c_str()), c, options,
                                            bufSize);
  });
}

void RestoreGzeTree(const std::string &src, const std::string &dst, TEncryption &encryption,
                    const TOptions &o) {
  std::vector<TFilePair> files;
  GatherTree(src, dst, files);
  for (TFilePair &f : files)
    f.second.resize(f.second.size() - 4); // without ".gze"
  RunBatches(files, std::max(o.Batch, 1), o.Parallel, &encryption,
             [&](const TFilePair &f, TEncryption *c) {
               auto w = std::make_unique<TGUnZipThread>(QFile::decodeName(f.first.c_str()),
                                                        QFile::decodeName(f.second.c_str()), c);
               w->SetOverwrite(true);
               return w;
             });
}

// True when this build writes copies with these options (a form whose
// worker is missing ends with "unsupported format").
bool FormSupported(const std::string &dir, TCopyOptions options, TEncryption *encryption) {
  const std::string src = dir + "/probe.dat", dst = dir + "/probe.out";
  TDataMaker maker(1);
  WriteDataFile(src, 1000, maker);
  TWinCopyThread worker(QFile::decodeName(src.c_str()), QFile::decodeName(dst.c_str()), encryption,
                        options);
  worker.Start();
  worker.WaitFor(-1);
  ::unlink(src.c_str());
  ::unlink(dst.c_str());
  return FileErrorCause(worker.ErrorCode()) != fecUnsupportedFormat;
}

// Compares every file below copy with the same file below source.
void CheckCopies(const std::string &copy, const std::string &source, bool gzip = false,
                 TEncryption *encryption = nullptr) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0)
    Fail("missing " + source);
  if (S_ISDIR(st.st_mode)) {
    DIR *d = ::opendir(source.c_str());
    if (!d)
      Fail("cannot read " + source);
    while (dirent *e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        CheckCopies(copy + "/" + e->d_name, source + "/" + e->d_name, gzip, encryption);
    }
    ::closedir(d);
    return;
  }
  TCompareThread worker(QFile::decodeName(copy.c_str()), QFile::decodeName(source.c_str()),
                        encryption, gzip, false);
  worker.Start();
  worker.WaitFor(-1);
  if (worker.ErrorCode() != 0)
    Fail("the copy " + copy + " differs from its source (code 0x" +
         QString::number(worker.ErrorCode(), 16).toStdString() + ")");
}

struct TCase {
  std::string Name;
  std::string Peer;              // how the peer side is run, for the print-out
  std::function<void()> Ours;    // makes Out
  std::function<void()> PeerRun; // makes PeerOut
  std::string Out, PeerOut;
  std::function<void()> Check; // after the first round, optional
  double Target = 1.1;         // 0: none
};

// Processor time (user + system) of this process's threads and of the
// children it has waited for.
double CpuSeconds() {
  double total = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    ::getrusage(who, &u);
    total += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string LoadAverage() {
  FILE *f = std::fopen("/proc/loadavg", "r");
  if (!f)
    return "?";
  char line[128] = {};
  if (!std::fgets(line, sizeof line, f))
    line[0] = 0;
  std::fclose(f);
  std::string s = line;
  const auto parts = Split(s, ' ');
  return parts.size() >= 3 ? parts[0] + " " + parts[1] + " " + parts[2] : s;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const TOptions o = ParseOptions(argc, argv);
  std::string base = o.Dir;
  if (base.empty()) {
    const char *t = std::getenv("TMPDIR");
    base = t && *t ? t : "/var/tmp";
  }
  std::string tmpl = base + "/kelbrin-bench-XXXXXX";
  if (!::mkdtemp(tmpl.data()))
    Fail("cannot make a folder in " + base + ": " + std::strerror(errno));
  const std::string work = tmpl;
  const int bufSize = o.BufKiB * 1024;
  if (o.NamedStaging)
    TStagedDest::SetUnnamedStaging(false);

  auto wants = [&](const char *name) {
    return std::find(o.Cases.begin(), o.Cases.end(), name) != o.Cases.end();
  };

  std::printf("kelbrin_bench in %s, %d run(s) per side, copy buffer %d KiB%s\n", work.c_str(),
              o.Runs, o.BufKiB, o.NamedStaging ? ", named staging" : "");
  std::printf("load average before: %s\n", LoadAverage().c_str());
  std::fflush(stdout);

  TDataMaker maker(20240517);
  const std::string bigFile = work + "/big.dat";
  if (wants("file-plain") || wants("file-gzip") || wants("file-gzip-pigz") || wants("file-enc")) {
    const double t0 = Now();
    WriteDataFile(bigFile, o.FileMiB * 1024 * 1024, maker);
    std::printf("made %s: %lld MiB in %.1f s\n", bigFile.c_str(), (long long)o.FileMiB, Now() - t0);
  }
  const std::string treeDir = work + "/tree";
  if (wants("tree-plain") || wants("tree-gze")) {
    const double t0 = Now();
    qint64 total = 0;
    MakeTree(treeDir, o, maker, total);
    std::printf("made %s: %d files of %d-%d KiB, %.1f MiB in %.1f s\n", treeDir.c_str(), o.Files,
                o.MinKiB, o.MaxKiB, double(total) / 1048576.0, Now() - t0);
  }
  std::fflush(stdout);

  std::vector<TCase> cases;
  if (wants("file-plain")) {
    TCase c;
    c.Name = "file-plain";
    c.Out = work + "/big.copy";
    c.PeerOut = work + "/big.cp";
    c.Peer = "cp --preserve=timestamps";
    c.Ours = [&, out = c.Out] {
      CopyFile(bigFile, out, TCopyOptions{coOverwrite, coTimeStamp, coAttributes}, bufSize);
    };
    c.PeerRun = [&, out = c.PeerOut] { RunTool({"cp", "--preserve=timestamps", bigFile, out}); };
    c.Check = [&, out = c.Out] { CheckCopies(out, bigFile); };
    cases.push_back(std::move(c));
  }
  if (wants("tree-plain")) {
    TCase c;
    c.Name = "tree-plain";
    c.Out = work + "/tree.copy";
    c.PeerOut = work + "/tree.cp";
    c.Peer = "cp -rp";
    c.Target = 1.0;
    // The options of a backup that keeps times, read-only state and
    // permissions, as cp -p keeps times, mode, owner and ACLs.
    c.Ours = [&, out = c.Out] {
      const TCopyOptions options{coOverwrite, coTimeStamp, coAttributes, coPermissions};
      if (o.Batch > 0)
        CopyTreeBatched(treeDir, out, options, bufSize, o.Batch, o.Parallel);
      else
        CopyTree(treeDir, out, options, bufSize);
    };
    c.PeerRun = [&, out = c.PeerOut] { RunTool({"cp", "-rp", treeDir, out}); };
    c.Check = [&, out = c.Out] { CheckCopies(out, treeDir); };
    cases.push_back(std::move(c));
  }
  const TCopyOptions gzipOptions{coCompress, coOverwrite, coTimeStamp};
  // The peers: gzip, and pigz, which deflates on all cores as the copy does.
  for (const char *peer : {"gzip", "pigz"}) {
    const std::string name = std::string(peer) == "gzip" ? "file-gzip" : "file-gzip-pigz";
    if (!wants(name.c_str()))
      continue;
    if (!FormSupported(work, gzipOptions, nullptr)) {
      std::printf("%s: skipped, this build writes no gzip copies\n", name.c_str());
      continue;
    }
    TCase c;
    c.Name = name;
    c.Out = work + "/big.dat.gz";
    c.PeerOut = work + "/big." + peer + ".gz";
    c.Peer = std::string(peer) + " -6 -c";
    c.Ours = [&, out = c.Out] { CopyFile(bigFile, out, gzipOptions, bufSize); };
    c.PeerRun = [&, out = c.PeerOut, peer] { RunTool({peer, "-6", "-c", bigFile}, out); };
    c.Check = [&, out = c.Out] { CheckCopies(out, bigFile, true); };
    cases.push_back(std::move(c));
  }
  // Key mode 3: AES-256.
  auto encryption = std::make_unique<TEncryption>(QByteArray("bench password"), 3, bufSize);
  const TCopyOptions encOptions{coOverwrite, coTimeStamp};
  if (wants("file-enc") && !FormSupported(work, encOptions, encryption.get())) {
    std::printf("file-enc: skipped, this build writes no encrypted copies\n");
  } else if (wants("file-enc")) {
    TCase c;
    c.Name = "file-enc";
    c.Out = work + "/big.dat.enc";
    c.PeerOut = work + "/big.openssl.enc";
    c.Peer = "openssl enc -aes-256-ctr -pbkdf2";
    c.Target = 1.0;
    c.Ours = [&, out = c.Out] { CopyFile(bigFile, out, encOptions, bufSize, encryption.get()); };
    c.Check = [&, out = c.Out] { CheckCopies(out, bigFile, false, encryption.get()); };
    c.PeerRun = [&, out = c.PeerOut] {
      RunTool({"openssl", "enc", "-aes-256-ctr", "-pbkdf2", "-pass", "pass:bench password", "-in",
               bigFile, "-out", out});
    };
    cases.push_back(std::move(c));
  }

  // Restore of an encrypted gzip copy of every file of the tree (made once,
  // not timed) vs 7-Zip extracting an AES-256 zip archive of the tree (made
  // once by 7-Zip).
  auto gzeEncryption = std::make_unique<TEncryption>(QByteArray("bench password"), 3, 0);
  if (wants("tree-gze")) {
    const std::string gzeDir = work + "/tree.gze", peerZip = work + "/tree.7z.zip";
    const double t0 = Now();
    CopyTreeBatched(treeDir, gzeDir, TCopyOptions{coCompress, coOverwrite, coTimeStamp}, bufSize,
                    std::max(o.Batch, 1), o.Parallel, gzeEncryption.get(), ".gze");
    RunTool({"7z", "a", "-tzip", "-mem=AES256", "-mx=5", "-pbench password", "-bd", "-bso0",
             peerZip, treeDir + "/."});
    std::printf("made the .gze copies and the 7-Zip archive of the tree in %.1f s\n", Now() - t0);
    TCase c;
    c.Name = "tree-gze";
    c.Out = work + "/tree.restored";
    c.PeerOut = work + "/tree.7z.out";
    c.Peer = "7z x (AES-256 zip of the tree)";
    c.Target = 0;
    c.Ours = [&, gzeDir, out = c.Out] { RestoreGzeTree(gzeDir, out, *gzeEncryption, o); };
    c.PeerRun = [&, peerZip, out = c.PeerOut] {
      RunTool({"7z", "x", "-y", "-pbench password", "-bd", "-bso0", "-o" + out, peerZip});
    };
    c.Check = [&, out = c.Out] { CheckCopies(out, treeDir); };
    cases.push_back(std::move(c));
  }

  // Warm the page cache with the sources, so neither side pays for the first read.
  if (!cases.empty()) {
    if (wants("tree-plain") || wants("tree-gze"))
      RunTool({"cp", "-r", treeDir, work + "/warm"});
    if (wants("file-plain") || wants("file-gzip") || wants("file-gzip-pigz") || wants("file-enc"))
      RunTool({"cp", bigFile, work + "/warm.dat"});
    RemoveTree(work + "/warm");
    RemoveTree(work + "/warm.dat");
    SyncFileSystem(work);
  }

  std::printf("\n%-11s %-34s %9s %9s %9s %9s %7s %7s %6s %8s %8s\n", "case", "peer", "ours.best",
              "ours.med", "peer.best", "peer.med", "r.best", "r.med", "target", "cpu.ours",
              "cpu.peer");
  for (TCase &c : cases) {
    std::vector<double> ours, peer, oursCpu, peerCpu;
    for (int round = 0; round < o.Runs; ++round) {
      const bool oursFirst = round % 2 == 1;
      for (int side = 0; side < 2; ++side) {
        const bool runOurs = (side == 0) == oursFirst;
        if ((runOurs && o.Side == "peer") || (!runOurs && o.Side == "ours"))
          continue;
        const std::string &out = runOurs ? c.Out : c.PeerOut;
        RemoveTree(out);
        SyncFileSystem(work);
        const double cpu0 = CpuSeconds();
        const double t0 = Now();
        try {
          (runOurs ? c.Ours : c.PeerRun)();
        } catch (const std::exception &e) {
          Fail(c.Name + ": " + e.what());
        }
        const double t = Now() - t0;
        (runOurs ? ours : peer).push_back(t);
        (runOurs ? oursCpu : peerCpu).push_back(CpuSeconds() - cpu0);
        if (runOurs && round == 0 && o.Check && c.Check)
          c.Check();
      }
    }
    for (auto *v : {&ours, &peer, &oursCpu, &peerCpu})
      if (v->empty())
        v->push_back(0);
    const double ob = *std::min_element(ours.begin(), ours.end());
    const double pb = *std::min_element(peer.begin(), peer.end());
    const double om = Median(ours), pm = Median(peer);
    std::printf("%-11s %-34s %8.3fs %8.3fs %8.3fs %8.3fs %6.2fx %6.2fx %5.1fx %7.3fs %7.3fs\n",
                c.Name.c_str(), c.Peer.c_str(), ob, om, pb, pm, ob / pb, om / pm, c.Target,
                Median(oursCpu), Median(peerCpu));
    std::fflush(stdout);
    RemoveTree(c.Out);
    RemoveTree(c.PeerOut);
  }
  std::printf("\nload average after: %s\n", LoadAverage().c_str());
  if (!o.Keep)
    RemoveTree(work);
  else
    std::printf("kept %s\n", work.c_str());
  return 0;
}
