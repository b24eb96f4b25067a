// The permission bits of what the engine writes: a copy in every stored form,
// a restored file, a zip archive and its entries, and the staging files on
// the way, are never more open than their source; the umask only narrows.

#include "common/TestSupport.h"
#include "copyengine/AesLib.h"
#include "copyengine/CopyThreadTestSupport.h"
#include "copyengine/GzipThreads.h"
#include "copyengine/SingleZip.h"
#include "copyengine/StoreWriter.h"
#include "copyengine/WinCopyThread.h"
#include "copyengine/ZipRead.h"
#include "copyengine/ZipWrite.h"

#include <QDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

constexpr int ModesBuffer = 64 * 1024;
const QByteArray ModesPassword = "correct horse";

// Sets the process's umask for a test and gives the old one back.
class TUmask {
public:
  explicit TUmask(mode_t mask) : FOld(::umask(mask)) {}
  ~TUmask() { ::umask(FOld); }

private:
  mode_t FOld;
};

enum TModesForm { mfPlain, mfGz, mfGze, mfEnc, mfZip };

struct TModesFormCase {
  TModesForm Form;
  const char *Ext;
};

const TModesFormCase ModesForms[] = {
    {mfPlain, ""}, {mfGz, ".gz"}, {mfGze, ".gze"}, {mfEnc, ".enc"}, {mfZip, ".zip"}};

TCopyOptions ModesOptionsFor(TModesForm form) {
  TCopyOptions o{coTimeStamp, coAttributes, coOverwrite, coVerify};
  if (form == mfGz || form == mfGze || form == mfZip)
    o.Include(coCompress);
  if (form == mfZip)
    o.Include(coZipCompress);
  return o;
}

std::unique_ptr<TCopyThread> ModesRestorer(TModesForm form, const QString &copy,
                                           const QString &dest, TEncryption *enc) {
  switch (form) {
  case mfPlain:
    return std::make_unique<TWinCopyThread>(copy, dest, nullptr, ModesOptionsFor(mfPlain),
                                            ModesBuffer);
  case mfGz:
  case mfGze:
    return std::make_unique<TGUnZipThread>(copy, dest, enc, ModesBuffer);
  case mfEnc:
    return std::make_unique<TDecryptThread>(copy, dest, enc, ModesBuffer);
  case mfZip:
    break;
  }
  return std::make_unique<TUnZipThread>(copy, dest, enc, ModesBuffer);
}

// The modes of the entries of a zip archive as Python's zipfile reads them
// (the high half of the external attributes), "name mode" a line; empty
// without Python.
QByteArray PythonZipModes(const QString &zip) {
  if (!HaveTool(SystemPython()))
    return {};
  const TToolResult r =
      RunTool(SystemPython(), {"-c",
                               "import sys, zipfile\n"
                               "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                               "    print(i.filename, oct(i.external_attr >> 16))\n",
                               zip});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  return r.Out;
}

} // namespace

// A private file, a read-only one and an open one, through every form and
// back, with unnamed and named staging, under a usual and a strict umask.
TEST(CopyModes, EveryFormAndItsRestoreIsNoMoreOpenThanItsSource) {
  const bool unnamed = TStagedDest::UnnamedStaging();
  for (const bool named : {false, true}) {
    TStagedDest::SetUnnamedStaging(!named);
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
      const TUmask usingMask(mask);
      for (const TModesFormCase &c : ModesForms) {
        for (const mode_t mode : {mode_t(0600), mode_t(0400), mode_t(0644)}) {
          SCOPED_TRACE(testing::Message() << "named " << named << " umask 0" << std::oct << mask
                                          << " form " << c.Form << " mode 0" << mode);
          TTempTree tree;
          const QString source = tree.WriteFile("src/a.txt", TestData(100000, 5));
          SetMode(source, int(mode));
          tree.MakeDir("copy");
          tree.MakeDir("back");
          std::unique_ptr<TEncryption> enc;
          if (c.Form == mfGze || c.Form == mfEnc)
            enc = std::make_unique<TEncryption>(ModesPassword, 1, ModesBuffer);
          const QString copy = tree.Path("copy/a.txt") + c.Ext;
          TWinCopyThread writer(source, copy, enc.get(), ModesOptionsFor(c.Form), ModesBuffer);
          ASSERT_TRUE(RunWorker(writer));
          ASSERT_EQ(writer.ErrorCode(), 0) << writer.SysErrorMsg().toStdString();
          const int expected = int(mode & ~mask);
          EXPECT_EQ(ModeOf(copy), expected);

          const QString back = tree.Path("back/a.txt");
          std::unique_ptr<TCopyThread> restorer = ModesRestorer(c.Form, copy, back, enc.get());
          ASSERT_TRUE(RunWorker(*restorer));
          ASSERT_EQ(restorer->ErrorCode(), 0) << restorer->SysErrorMsg().toStdString();
          EXPECT_EQ(ModeOf(back), expected);
          EXPECT_EQ(tree.ReadFile("back/a.txt"), TestData(100000, 5));
          EXPECT_TRUE(StagingLeftovers(tree.Path("copy")).isEmpty());
        }
      }
    }
  }
  TStagedDest::SetUnnamedStaging(unnamed);
}

// While a copy is written its staged file already has the bits it ends
// with: nobody else can open it in the meantime.
TEST(CopyModes, AStagedFileIsNeverMoreOpenThanItEndsWith) {
  const TUmask usingMask(022);
  const bool unnamed = TStagedDest::UnnamedStaging();
  TStagedDest::SetUnnamedStaging(false);
  TTempTree tree;
  tree.MakeDir("d");
  for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0400)}) {
    SCOPED_TRACE(mode);
    TStagedWriteOptions options;
    options.Mode = mode;
    std::unique_ptr<TStagedWriter> writer;
    ASSERT_EQ(TStagedWriter::Open(tree.Path("d/f.txt"), options, writer), 0);
    ASSERT_EQ(StagingLeftovers(tree.Path("d")).size(), 1);
    // Others get no bit the file will not have; its owner writes it.
    EXPECT_EQ(ModeOf(writer->WorkName()), int(mode | 0600));
    ASSERT_EQ(writer->Device().write("data"), 4);
    ASSERT_TRUE(writer->Commit().Ok());
    EXPECT_EQ(ModeOf(tree.Path("d/f.txt")), int(mode));
  }
  TStagedDest::SetUnnamedStaging(unnamed);
}

// An archive of many sources is as private as the most private of them
// (or of their folders); each entry keeps its own mode for unzip and for
// the restore, which makes folders and files with it.
TEST(CopyModes, AZipArchiveIsAsPrivateAsItsMostPrivateSourceAndItsEntriesKeepTheirModes) {
  const TUmask usingMask(022);
  struct TCase {
    const char *Name;
    mode_t Folder, Secret;
    int Archive;
  } cases[] = {
      {"a private file", 0755, 0600, 0600},
      {"a private folder", 0700, 0644, 0600},
      {"a file for its group", 0755, 0640, 0640},
      {"everything open", 0755, 0644, 0644},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    tree.WriteFile("src/open.txt", "open");
    tree.WriteFile("src/inner/secret.txt", "secret");
    SetMode(tree.Path("src/inner/secret.txt"), int(c.Secret));
    SetMode(tree.Path("src/inner"), int(c.Folder));
    const QString zipName = tree.Path("out/all.zip");
    tree.MakeDir("out");
    {
      TZipWrite zip(zipName, tree.Path("src"));
      zip.AddFile(tree.Path("src/open.txt"), true);
      zip.AddDir(tree.Path("src/inner"));
      zip.AddFile(tree.Path("src/inner/secret.txt"), true);
      // Written for its owner alone until its sources are known.
      const QStringList staged = StagingLeftovers(tree.Path("out"));
      ASSERT_EQ(staged.size(), 1);
      EXPECT_EQ(ModeOf(tree.Path("out/") + staged[0]), 0600);
      zip.WriteDirectory();
      zip.Close();
    }
    EXPECT_EQ(ModeOf(zipName), c.Archive);
    const QByteArray modes = PythonZipModes(zipName);
    if (!modes.isEmpty()) {
      EXPECT_TRUE(modes.contains("open.txt 0o100644")) << modes.toStdString();
      EXPECT_TRUE(modes.contains("inner/ 0o40" + QByteArray::number(c.Folder, 8)))
          << modes.toStdString();
      EXPECT_TRUE(modes.contains("inner/secret.txt 0o100" + QByteArray::number(c.Secret, 8)))
          << modes.toStdString();
    }
    // The program's own restore.
    TZipRead reader(zipName);
    reader.ReadDirectory();
    EXPECT_EQ(reader.ExtractAll(tree.Path("back"), false, {}), 0);
    EXPECT_EQ(ModeOf(tree.Path("back/open.txt")), 0644);
    EXPECT_EQ(ModeOf(tree.Path("back/inner")), int(c.Folder));
    EXPECT_EQ(ModeOf(tree.Path("back/inner/secret.txt")), int(c.Secret));
    // And unzip.
    if (HaveTool("unzip")) {
      const TToolResult r =
          RunTool(QStringLiteral("unzip"), {"-q", zipName, "-d", tree.Path("unzipped")});
      ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
      EXPECT_EQ(ModeOf(tree.Path("unzipped/inner")), int(c.Folder));
      EXPECT_EQ(ModeOf(tree.Path("unzipped/inner/secret.txt")), int(c.Secret));
    }
  }
}
