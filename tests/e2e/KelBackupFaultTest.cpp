// KelBackup under faults of a real machine, run as a process: killed in the
// middle of a copy, a destination that fills up, a source rewritten while it
// is read. Whatever happens, the destination holds only whole files under
// their own names, and a failure never ends as success.

#include "e2e/E2ESupport.h"
#include "e2e/ReadGate.h"

#include <QDateTime>
#include <QDirIterator>

namespace kelbrin {
namespace {

using test::TKelBackupWorld;
using test::TReadGate;
using test::TRunResult;
using test::TSmallTmpfs;

// A storage form of the copies: the task's lines and where the copy of the
// source file "big.bin" is.
struct TForm {
  const char *Name;
  QByteArray Task;
  const char *Copy; // below dest; "*" ends an archive's name
};

const TForm Forms[] = {
    {"plain copy", "", "src/big.bin"},
    {"gzip copy", "Compress=1\n", "src/big.bin.gz"},
    {"single-file zip", "Compress=1\nCompressAsZip=1\n", "src/big.bin.zip"},
    {"zip archive of the task", "Compress=1\nDestMode=4\nZipName=backup.zip\n", "backup*.zip"},
};

constexpr qsizetype BigSize = 20 * 1024 * 1024; // several reads of the copy loops

// The archive of the form, or its copy of the source file name.
QString CopyPath(const TKelBackupWorld &w, const TForm &f, const QString &name) {
  QString pattern = QString::fromLatin1(f.Copy);
  if (!pattern.contains(u'*'))
    return w.Tree.Path("dest/" + pattern.replace("big.bin", name));
  const QStringList found = QDir(w.Tree.Path("dest")).entryList({pattern}, QDir::Files);
  return found.size() == 1 ? w.Tree.Path("dest/" + found.first()) : QString();
}

// A source file as the destination holds it, read back by the standard
// tools; empty when there is no copy.
QByteArray Stored(const TKelBackupWorld &w, const TForm &f, const QString &name = "big.bin") {
  const QString path = CopyPath(w, f, name);
  if (path.isEmpty() || !QFileInfo::exists(path))
    return QByteArray();
  if (path.endsWith(".gz"))
    return test::RunTool("gzip", {"-dc", path}).Out;
  if (path.endsWith(".zip"))
    return test::RunTool("unzip", {"-p", path, "*" + name}).Out;
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Files below dir that are no finished copies: hidden staging files and
// temporary names.
QStringList Leftovers(const QString &dir) {
  QStringList found;
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString name = QFileInfo(it.next()).fileName();
    if (name.startsWith(u'.') || name.endsWith(".kbtmp") || name.endsWith(".tmp") ||
        name.endsWith(".~tmp"))
      found << it.filePath();
  }
  return found;
}

// Rewrites a file in place (no truncation, same size), its time then
// secondsAgo in the past.
void Rewrite(const QString &path, const QByteArray &data, int secondsAgo = 0) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_EQ(file.write(data), data.size());
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo),
                               QFileDevice::FileModificationTime));
}

// A task over src (a.txt, big.bin, c.txt) into dest in the form.
QString MakeTask(TKelBackupWorld &w, const TForm &f, const QByteArray &big) {
  const QString task =
      w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}, {"c.txt", "c"}}}},
                  w.Tree.Path("dest"), f.Task + "BufferSize=65536\nLogFile=2\n");
  w.Tree.WriteFile("src/big.bin", QByteArray());
  Rewrite(w.Tree.Path("src/big.bin"), big, 7200);
  return task;
}

TEST(KelBackupFaults, KilledMidCopyTheNextRunLeavesOnlyWholeFiles) {
  const QByteArray v1 = test::TestData(BigSize, 1), v2 = test::TestData(BigSize, 2);
  for (const TForm &f : Forms) {
    SCOPED_TRACE(f.Name);
    TKelBackupWorld w;
    const QString task = MakeTask(w, f, v1);
    TRunResult r = w.Run({task, "/force"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    ASSERT_EQ(Stored(w, f), v1);

    Rewrite(w.Tree.Path("src/big.bin"), v2);
    {
      TReadGate gate(w.Tree.Path("src/big.bin"));
      if (!gate.Ok())
        GTEST_SKIP() << gate.Why().toStdString();
      std::unique_ptr<QProcess> run = w.Start({task, "/force"});
      // The second read of the new version: part of it is written.
      ASSERT_TRUE(gate.AwaitRead());
      gate.Allow();
      ASSERT_TRUE(gate.AwaitRead());
      run->kill();
      ASSERT_TRUE(run->waitForFinished(60000));
    }
    EXPECT_EQ(Stored(w, f), v1) << "the old copy stays whole";

    r = w.Run({task, "/force"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString() << w.Log().toStdString();
    EXPECT_EQ(Stored(w, f), v2);
    EXPECT_EQ(Leftovers(w.Tree.Path("dest")), QStringList());
  }
}

TEST(KelBackupFaults, AFullDestinationEndsWithErrorsAndNoPartialFile) {
  for (const TForm &f : Forms) {
    SCOPED_TRACE(f.Name);
    TKelBackupWorld w;
    TSmallTmpfs disk(w.Tree.Path("dest"), "1m");
    KELBRIN_REQUIRE_MOUNT(disk);
    // big.bin (after a.txt in the walk) does not fit, also when deflated.
    const QString task = MakeTask(w, f, test::TestData(4 * 1024 * 1024, 3));
    const TRunResult r = w.Run({task, "/force"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 4) << r.Err.toStdString() << w.Log().toStdString();
    EXPECT_TRUE(w.Log().contains("  *** ")) << w.Log().toStdString();
    EXPECT_EQ(Stored(w, f), QByteArray()) << "no copy of big.bin";
    EXPECT_EQ(Leftovers(w.Tree.Path("dest")), QStringList());
    // The copy of a.txt, made before the disk was full, is whole; an
    // archive that could not be finished is not there at all.
    EXPECT_EQ(Stored(w, f, "a.txt"),
              QString(f.Copy).startsWith("src/") ? QByteArray("a") : QByteArray());
  }
}

TEST(KelBackupFaults, AFileRewrittenWhileItIsCopiedIsNoCopy) {
  const QByteArray v1 = test::TestData(BigSize, 1), v2 = test::TestData(BigSize, 2),
                   v3 = test::TestData(BigSize, 3);
  for (const TForm &f : Forms) {
    SCOPED_TRACE(f.Name);
    TKelBackupWorld w;
    const QString task = MakeTask(w, f, v1);
    TRunResult r = w.Run({task, "/force"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();

    Rewrite(w.Tree.Path("src/big.bin"), v2, 3600);
    {
      TReadGate gate(w.Tree.Path("src/big.bin"));
      if (!gate.Ok())
        GTEST_SKIP() << gate.Why().toStdString();
      std::unique_ptr<QProcess> run = w.Start({task, "/force"});
      ASSERT_TRUE(gate.AwaitRead());
      gate.Allow();
      ASSERT_TRUE(gate.AwaitRead());
      // Part of the second version is read; the rest will be the third.
      Rewrite(w.Tree.Path("src/big.bin"), v3);
      gate.Release();
      ASSERT_TRUE(run->waitForFinished(120000));
      EXPECT_EQ(run->exitCode(), 4) << w.Log().toStdString();
    }
    const QString log = w.Log();
    EXPECT_TRUE(log.contains("The file was changed while it was copied; the copy was discarded") ||
                log.contains("The file changed while it was added to the archive"))
        << log.toStdString();
    const QByteArray stored = Stored(w, f);
    if (QString(f.Copy).startsWith("src/"))
      EXPECT_EQ(stored, v1) << "the old copy stays";
    else
      EXPECT_TRUE(stored.isEmpty()) << "an archive holds no mixed copy";
    EXPECT_EQ(Leftovers(w.Tree.Path("dest")), QStringList());
  }
}

// A run holds a folder open for each level of a deep tree: started with a
// desktop's low soft limit of descriptors, the program raises it to the hard
// limit and backs up a tree deeper than the soft limit allows.
TEST(KelBackupFaults, ADeepTreeIsBackedUpUnderALowSoftLimitOfOpenFiles) {
  TKelBackupWorld w;
  constexpr int Levels = 400;
  QString rel = QStringLiteral("src");
  for (int i = 0; i < Levels; ++i)
    rel += QStringLiteral("/d");
  w.Tree.WriteFile(rel + QStringLiteral("/deep.txt"), "deep");
  const QString task = w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {}}}, w.Tree.Path("dest"));
  const TRunResult r =
      w.RunProgram(QStringLiteral("prlimit"), {QStringLiteral("--nofile=128:"), test::KelBackup,
                                               task, QStringLiteral("/force")});
  ASSERT_TRUE(r.Finished);
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString() << w.Log().toStdString();
  QFile copy(w.Tree.Path("dest/" + rel + "/deep.txt"));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << copy.fileName().toStdString();
  EXPECT_EQ(copy.readAll(), QByteArray("deep"));
}

} // namespace
} // namespace kelbrin
