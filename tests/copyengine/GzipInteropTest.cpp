// Gzip copies and encrypted backup files checked against tools that share no
// code with the program: gzip, Python's gzip module, and a Python reader and
// writer of the encrypted formats written from the formats alone
// (backup_files.py on top of aes_stream.py).

#include "copyengine/AesLib.h"
#include "copyengine/CopyThreadTestSupport.h"
#include "copyengine/EncFormat.h"
#include "copyengine/ExtFileTools.h"
#include "copyengine/GzipThreads.h"
#include "copyengine/WinCopyThread.h"

#include "common/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// The larger test sizes exceed this buffer, so their data passes through it in several pieces:
// 100003 bytes make one full buffer of 65536 and a rest of 34467.
constexpr int SmallBuffer = 64 * 1024;
// The euro sign lies outside Latin-1, so the program and the script agree on the key only if both
// turn the text into the same bytes.
const QString PasswordText = QString::fromUtf16(u"p\u00e4ssword \u20ac");

// The path is fixed when the test is compiled, so the script is found from whatever directory the
// test runs in.
QString Script() {
  return QStringLiteral(KELBRIN_SOURCE_DIR "/tests/copyengine/backup_files.py");
}

// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper
// function it would leave the helper and the test would run on.
#define REQUIRE_PYTHON_CRYPTOGRAPHY()                                                              \
  do {                                                                                             \
    if (RunTool(SystemPython(), {"-c", "import cryptography"}).ExitCode != 0)                      \
      GTEST_SKIP() << "python3-cryptography not installed";                                        \
  } while (0)

// The two last arguments select the form: compress without enc gives a .gz, both together a .gze,
// and enc alone a .enc. With coVerify set, a result of 0 also covers reading the copy back.
int WriteCopy(const QString &source, const QString &dest, TEncryption *enc, bool compress) {
  TCopyOptions options{coTimeStamp, coAttributes, coOverwrite, coVerify};
  if (compress)
    options.Include(coCompress);
  TWinCopyThread worker(source, dest, enc, options, SmallBuffer);
  EXPECT_TRUE(RunWorker(worker));
  return worker.ErrorCode();
}

// One unpacking worker serves both .gz and .gze, and enc is what tells them apart; a .gz is
// restored with a null enc.
int Restore(const QString &copy, const QString &dest, TEncryption *enc, bool gzip) {
  std::unique_ptr<TCopyThread> worker;
  if (gzip)
    worker = std::make_unique<TGUnZipThread>(copy, dest, enc, SmallBuffer);
  else
    worker = std::make_unique<TDecryptThread>(copy, dest, enc, SmallBuffer);
  // The callers restore to the same out.bin again and again, so from the second case on the target
  // exists already.
  worker->SetOverwrite(true);
  EXPECT_TRUE(RunWorker(*worker));
  return worker->ErrorCode();
}

// A file that cannot be opened gives an empty array, which callers notice as missing content and
// not as an error of its own.
QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(GzipCopyInterop, StandardToolsReadOurCopies) {
  KELBRIN_REQUIRE_TOOL("gzip");
  TTempTree tree;
  // An empty source, one a little over one buffer, and one of 3145729 bytes that takes many
  // buffers and ends one byte past a multiple of the buffer size.
  for (const qsizetype size : {0, 100003, 3 * 1024 * 1024 + 1}) {
    SCOPED_TRACE(size);
    const QByteArray data = TestData(size, quint32(size));
    const QString source = tree.WriteFile(QStringLiteral("R\u00e9sum\u00e9.txt"), data);
    SetMTimeNs(source, 1234567890LL * 1000000000LL);
    const QString copy = tree.Path("copy.gz");
    ASSERT_EQ(WriteCopy(source, copy, nullptr, true), 0);

    // The -t run checks the stream against its stored CRC and length without writing anything; the
    // -dc run below then gives the content itself for comparison.
    const TToolResult test = RunTool("gzip", {"-t", copy});
    EXPECT_EQ(test.ExitCode, 0) << test.Err;
    const TToolResult unpacked = RunTool("gzip", {"-dc", copy});
    EXPECT_EQ(unpacked.ExitCode, 0) << unpacked.Err;
    // Comparing inside EXPECT_TRUE keeps a failure from printing the contents of two arrays of up
    // to 3 MiB.
    EXPECT_TRUE(unpacked.Out == data);

    const TToolResult py = RunTool(
        SystemPython(),
        {"-c", "import gzip,sys; sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())", copy});
    EXPECT_EQ(py.ExitCode, 0) << py.Err;
    EXPECT_TRUE(py.Out == data);

    // The header as an independent reader sees it.
    const TToolResult info = RunTool(SystemPython(), {Script(), "gz-info"}, ReadAll(copy));
    // This has to stop the test: without valid JSON the lookups below give default values, and the
    // expected os of 0 would then pass by accident.
    ASSERT_EQ(info.ExitCode, 0) << info.Err;
    const QJsonObject h = QJsonDocument::fromJson(info.Out).object();
    EXPECT_EQ(h["name"].toString(), QStringLiteral("R\u00e9sum\u00e9.txt"));
    EXPECT_EQ(h["os"].toInt(), 0);
    EXPECT_EQ(h["mtime"].toInteger(), 1234567890);
    EXPECT_EQ(h["usize"].toInteger(), size);
    // The compressed data runs from the offset in "data" up to the 8-byte gzip trailer, which
    // holds the CRC and the length in four bytes each.
    EXPECT_EQ(h["csize"].toInteger(), QFile(copy).size() - h["data"].toInteger() - 8);
    // A key that is absent from the object would be undefined and not null in Qt, so the script
    // has to print an explicit null for a plain gzip file.
    EXPECT_TRUE(h["keymode"].isNull());
  }
}

// Every compression level of the task gives a copy that a reader sharing no
// code with the program unpacks.
TEST(GzipCopyInterop, EveryCompressionLevelReadsWithPython) {
  KELBRIN_REQUIRE_TOOL(SystemPython());
  TTempTree tree;
  // The 131075 bytes are two full buffers and a rest of three bytes, so each level also has to
  // finish a short last piece.
  const QByteArray data = TestData(2 * SmallBuffer + 3, 13);
  const QString source = tree.WriteFile("levels.txt", data);
  for (const TCompressionLevel level : {zcNone, zcFastest, zcDefault, zcMax}) {
    SCOPED_TRACE(int(level));
    const QString copy = tree.Path("levels.gz");
    TWinCopyThread worker(source, copy, nullptr, {coOverwrite, coCompress}, SmallBuffer);
    // The level is set between construction and the run, which is why this test builds its worker
    // itself and does not go through WriteCopy.
    worker.SetCompressionLevel(level);
    ASSERT_TRUE(RunWorker(worker));
    ASSERT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg();
    const TToolResult py = RunTool(
        SystemPython(),
        {"-c", "import gzip,sys; sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())", copy});
    ASSERT_EQ(py.ExitCode, 0) << py.Err;
    EXPECT_TRUE(py.Out == data);
  }
}

// The time in the header of a .gz and of an .enc copy is the source's
// modification time in whole seconds, cut as gzip cuts it, never rounded up.
TEST(GzipCopyInterop, HeaderTimeIsCutToWholeSecondsAsGzipCutsIt) {
  KELBRIN_REQUIRE_TOOL("gzip");
  TTempTree tree;
  const QString source = tree.WriteFile("a.txt", "alpha\n");
  TEncryption enc(PasswordToBytes(PasswordText), 1, SmallBuffer);
  // The time is a little-endian 32-bit number at bytes 4 to 7 in both kinds of header. A file too
  // short to hold it gives 0, which cannot equal the expected 1700000000.
  auto headerTime = [](const QByteArray &file) {
    return file.size() >= 8 ? qFromLittleEndian<quint32>(file.constData() + 4) : 0u;
  };
  // Rounding to the nearest second would turn the last three fractions, and the half as well, into
  // 1700000001; the fraction 0 is the plain case.
  for (const qint64 fraction : {0LL, 400000000LL, 500000000LL, 900000000LL, 999999999LL}) {
    SCOPED_TRACE(fraction);
    SetMTimeNs(source, 1700000000LL * 1000000000LL + fraction);
    const TToolResult gzip = RunTool("gzip", {"-c", source});
    ASSERT_EQ(gzip.ExitCode, 0) << gzip.Err;
    // The result of gzip is pinned to a fixed number first, so the two comparisons below cannot
    // succeed with two headers that are wrong in the same way.
    EXPECT_EQ(headerTime(gzip.Out), 1700000000u);
    ASSERT_EQ(WriteCopy(source, tree.Path("copy.gz"), nullptr, true), 0);
    EXPECT_EQ(headerTime(ReadAll(tree.Path("copy.gz"))), headerTime(gzip.Out));
    ASSERT_EQ(WriteCopy(source, tree.Path("copy.enc"), &enc, false), 0);
    EXPECT_EQ(headerTime(ReadAll(tree.Path("copy.enc"))), headerTime(gzip.Out));
  }
}

// Each case makes a gzip file with another tool, checks what GetGzFileInfo reads from its header,
// and then restores it to compare content and time.
TEST(GzipCopyInterop, ForeignGzipFilesRestore) {
  KELBRIN_REQUIRE_TOOL("gzip");
  TTempTree tree;
  const QByteArray a = TestData(150001, 1), b = TestData(7777, 2);
  const QString fileA = tree.WriteFile("doc.txt", a);
  SetMTimeNs(fileA, 1300000000LL * 1000000000LL);
  const QString fileB = tree.WriteFile("b.txt", b);
  const QString py = SystemPython();
  // The doubled backslashes hand the escapes on to Python, which stores the name as Latin-1. The
  // accented letters become the single bytes C9 and E9, which are not valid UTF-8 at these places,
  // so the reader has to handle them as Latin-1.
  const QString pyNamed = QStringLiteral("import gzip,sys\n"
                                         "with open(sys.argv[2],'wb') as raw:\n"
                                         "  with gzip.GzipFile(filename='\\u00c9t\\u00e9.txt', "
                                         "mode='wb', fileobj=raw, mtime=1000) as g:\n"
                                         "    g.write(open(sys.argv[1],'rb').read())\n");

  struct TCase {
    const char *What;
    // Make runs in the loop below and not while the table is built. The lambdas hold references to
    // locals of the test, which outlive the table.
    std::function<QByteArray()> Make;
    QByteArray Expect;
    QString Name;
    // A 0 means that the header carries no time; the loop then leaves out the check of the
    // restored file's time.
    quint32 Time;
  } cases[] = {
      {"gzip with name and time",
       [&] {
         return RunTool("gzip", {"-c", fileA}).Out;
       },
       a, "doc.txt", 1300000000u},
      {"gzip -n -9",
       [&] {
         return RunTool("gzip", {"-n", "-9", "-c", fileA}).Out;
       },
       a, "", 0},
      {"gzip from a pipe", [&] { return RunTool("gzip", {"-c"}, b).Out; }, b, "", 0},
      {"two members",
       [&] {
         // A gzip file may consist of several members, and their contents are joined: 150001 and
         // 7777 bytes restore to 157778. Name and time are expected from the first member, since
         // the second has neither.
         return RunTool("gzip", {"-c", fileA}).Out + RunTool("gzip", {"-n", "-c", fileB}).Out;
       },
       a + b, "doc.txt", 1300000000u},
      {"padded with zeros",
       [&] {
         // Zero bytes after the last trailer count as padding and must not fail the restore.
         return RunTool("gzip", {"-n", "-c", fileB}).Out + QByteArray(100, 0);
       },
       b, "", 0},
      {"Python, no name",
       [&] {
         // Data from a pipe has no name, but the time is given, so this case has a header with a
         // time and without a name.
         return RunTool(
                    py,
                    {"-c",
                     "import gzip,sys; "
                     "sys.stdout.buffer.write(gzip.compress(sys.stdin.buffer.read(), mtime=77))"},
                    b)
             .Out;
       },
       b, "", 77u},
      {"Python, Latin-1 name",
       [&] {
         // The exit code is not looked at here; if the script wrote no file, ReadAll gives an
         // empty array and the ASSERT_FALSE in the loop stops the test.
         RunTool(py, {"-c", pyNamed, fileA, tree.Path("py.gz")});
         return ReadAll(tree.Path("py.gz"));
       },
       a, QString::fromUtf16(u"\u00c9t\u00e9.txt"), 1000u},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    const QByteArray gz = c.Make();
    ASSERT_FALSE(gz.isEmpty());
    const QString path = tree.WriteFile("foreign.gz", gz);
    TGzFileInfo info;
    ASSERT_TRUE(GetGzFileInfo(path, info));
    EXPECT_EQ(info.Filename, c.Name);
    EXPECT_EQ(info.UnixTime, c.Time);
    EXPECT_FALSE(info.Encrypted);
    ASSERT_EQ(Restore(path, tree.Path("out.bin"), nullptr, true), 0);
    EXPECT_TRUE(tree.ReadFile("out.bin") == c.Expect);
    if (c.Time != 0) {
      EXPECT_EQ(MTimeNs(tree.Path("out.bin")) / 1000000000LL, c.Time);
    }
  }
}

// The copies go to the script through its standard input, and the script gets the password as
// text, so key derivation, encryption and authentication are all done a second time by other code.
TEST(EncryptedCopyInterop, ReferenceScriptReadsOurFiles) {
  REQUIRE_PYTHON_CRYPTOGRAPHY();
  TTempTree tree;
  const QString pw = QStringLiteral("text:") + PasswordText;
  // The large ".enc" is enciphered, authenticated and written by three threads.
  for (const qsizetype size : {qsizetype(300007), qsizetype(5 * 1024 * 1024 + 3)}) {
    const QByteArray data = TestData(size, 11);
    const QString source = tree.WriteFile("data.bin", data);
    SetMTimeNs(source, 1400000000LL * 1000000000LL);
    for (const int mode : {1, 2, 3}) {
      for (const bool gzip : {false, true}) {
        // The large size is used for .enc alone, which leaves nine combinations: six with 300007
        // bytes and three with the large file.
        if (gzip && size > 300007)
          continue;
        SCOPED_TRACE(testing::Message()
                     << "mode " << mode << (gzip ? " .gze" : " .enc") << " size " << size);
        TEncryption enc(PasswordToBytes(PasswordText), mode, SmallBuffer);
        const QString copy = tree.Path(gzip ? "copy.gze" : "copy.enc");
        ASSERT_EQ(WriteCopy(source, copy, &enc, gzip), 0);
        const QByteArray bytes = ReadAll(copy);
        const QString cmd = gzip ? "gze-decrypt" : "enc-decrypt";
        const TToolResult r = RunTool(SystemPython(), {Script(), cmd, pw}, bytes);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_TRUE(r.Out == data);
        // A wrong password must end with exit code 2 exactly. An uncaught Python exception ends
        // with 1, so a crash of the script does not pass for a refusal.
        EXPECT_EQ(RunTool(SystemPython(), {Script(), cmd, "text:wrong"}, bytes).ExitCode, 2);
        if (gzip) {
          const QJsonObject h =
              QJsonDocument::fromJson(RunTool(SystemPython(), {Script(), "gz-info"}, bytes).Out)
                  .object();
          EXPECT_EQ(h["keymode"].toInt(), mode);
          EXPECT_EQ(h["name"].toString(), "data.bin");
          EXPECT_EQ(h["mtime"].toInteger(), 1400000000);
          // The CRC field of a .gze trailer is 0 although the source is not empty, so a reader
          // cannot use it to check the decrypted data.
          EXPECT_EQ(h["trailer_crc"].toInteger(), 0);
        }
      }
    }
  }
}

// This is the opposite direction: the script encrypts and the program restores, so an error made
// alike in the program's writer and reader cannot hide.
TEST(EncryptedCopyInterop, ProgramReadsFilesOfTheReferenceScript) {
  REQUIRE_PYTHON_CRYPTOGRAPHY();
  TTempTree tree;
  const QString pw = QStringLiteral("text:") + PasswordText;
  for (const int mode : {1, 2, 3}) {
    for (const bool gzip : {false, true}) {
      for (const qsizetype size : {0, 99999}) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << mode << (gzip ? " .gze" : " .enc") << " size " << size);
        const QByteArray data = TestData(size, quint32(mode));
        // The two commands take their arguments in different orders: after the password,
        // gze-encrypt expects a name and then the time, while enc-encrypt expects the time at
        // once.
        const QStringList args = gzip ? QStringList{Script(), "gze-encrypt", QString::number(mode),
                                                    pw,       "n.txt",       "1500000000"}
                                      : QStringList{Script(), "enc-encrypt", QString::number(mode),
                                                    pw,       "1500000000",  "32"};
        const TToolResult made = RunTool(SystemPython(), args, data);
        ASSERT_EQ(made.ExitCode, 0) << made.Err;
        const QString copy = tree.WriteFile(gzip ? "s.gze" : "s.enc", made.Out);
        // The key mode comes from the file, not from the object.
        TEncryption enc(PasswordToBytes(PasswordText), mode == 1 ? 3 : 1, SmallBuffer);
        // The mode of the object differs from that of the file in all three cases: 3 for a file of
        // mode 1, and 1 for files of modes 2 and 3. A worker that used the object's mode would
        // fail here.
        ASSERT_EQ(Restore(copy, tree.Path("out.bin"), &enc, gzip), 0);
        EXPECT_TRUE(tree.ReadFile("out.bin") == data);
        EXPECT_EQ(MTimeNs(tree.Path("out.bin")) / 1000000000LL, 1500000000LL);
        TGzFileInfo info;
        if (gzip) {
          ASSERT_TRUE(GetGzFileInfo(copy, info));
          EXPECT_EQ(info.EncMode, mode);
        } else {
          ASSERT_TRUE(GetEncFileInfo(copy, info));
        }
        // Both readers fill the same field, so one check covers the stored size of .gze and the
        // size worked out for .enc, including 0 for an empty source.
        EXPECT_EQ(info.USize, size);
      }
    }
  }
}
