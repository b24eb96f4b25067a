// Files whose names are not valid UTF-8 (a Latin-1 name from an old system)
// in every storage form: backed up and restored under their own bytes, and
// reported where a format cannot hold the name, never stored under another.

#include "common/ByteNameFiles.h"
#include "common/TestSupport.h"
#include "copyengine/AesLib.h"
#include "copyengine/CopyThreadTestSupport.h"
#include "copyengine/GzipThreads.h"
#include "copyengine/SingleZip.h"
#include "copyengine/WinCopyThread.h"
#include "copyengine/ZipRead.h"
#include "copyengine/ZipWrite.h"
#include "platform/NativeNames.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// The test data of 100000 bytes does not fit into one buffer of 65536: 34464 bytes are left over,
// so a copy cannot be done with a single full buffer.
constexpr int SmallBuffer = 64 * 1024;
const QByteArray Password = "correct horse";

// The values also serve as numbers: they go into the seed of the test data, and a failure trace
// prints them, from 0 for fmPlain to 4 for fmZip.
enum TForm { fmPlain, fmGz, fmGze, fmEnc, fmZip };

struct TFormCase {
  TForm Form;
  const char *Ext;
  int CodeForEscapedName; // what writing a copy of a name that is not UTF-8 gives
};

const TFormCase Forms[] = {
    {fmPlain, "", 0},
    // The copy is whole and named right; only its header lacks the name.
    {fmGz, ".gz", feoGzip | fesWarning | fecIllegalHeader},
    {fmGze, ".gze", feoGzip | fesWarning | fecIllegalHeader},
    {fmEnc, ".enc", 0},
    // A zip entry must carry the name: no copy is made.
    {fmZip, ".zip", feoZip | fesError | fecCreate},
};

// fmGz and fmGze get the same options, as do fmPlain and fmEnc: what sets them apart is the
// TEncryption handed to the writer. A zip copy needs coCompress and coZipCompress together.
TCopyOptions OptionsFor(TForm form) {
  TCopyOptions o{coTimeStamp, coAttributes, coOverwrite, coVerify};
  if (form == fmGz || form == fmGze || form == fmZip)
    o.Include(coCompress);
  if (form == fmZip)
    o.Include(coZipCompress);
  return o;
}

// enc is null for the forms that are not encrypted. The worker gets the bare pointer, so the
// caller must keep the object alive until the restore has ended.
std::unique_ptr<TCopyThread> Restorer(TForm form, const QString &copy, const QString &dest,
                                      TEncryption *enc) {
  switch (form) {
  case fmPlain:
    return std::make_unique<TWinCopyThread>(copy, dest, nullptr, OptionsFor(fmPlain), SmallBuffer);
  case fmGz:
  case fmGze:
    return std::make_unique<TGUnZipThread>(copy, dest, enc, SmallBuffer);
  case fmEnc:
    return std::make_unique<TDecryptThread>(copy, dest, enc, SmallBuffer);
  // Leaves the switch for the return below it, which keeps a return on every path without a
  // default label.
  case fmZip:
    break;
  }
  return std::make_unique<TUnZipThread>(copy, dest, enc, SmallBuffer);
}

// The names a zip archive holds, as Python's zipfile reads them (UTF-8, one a
// line) after it has checked every entry's data; empty without Python.
QByteArray PythonZipNames(const QString &zip) {
  if (!HaveTool(SystemPython()))
    return {};
  // A damaged entry makes the assert fail and so the exit code nonzero. The names go out through
  // stdout.buffer as bytes, so the locale's encoding cannot change them.
  const TToolResult r =
      RunTool(SystemPython(), {"-c",
                               "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1])\n"
                               "assert z.testzip() is None\n"
                               "sys.stdout.buffer.write('\\n'.join(z.namelist()).encode())\n",
                               zip});
  // EXPECT, since the fatal ASSERT macros work only in functions that return void.
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  return r.Out;
}

} // namespace

TEST(ByteNames, EveryFormCopiesAndRestoresUnderTheOwnBytesOrReports) {
  for (const TFormCase &c : Forms) {
    for (const QByteArray &name : ByteNames()) {
      const bool escaped = HasEscapedBytes(FromNativePath(name));
      SCOPED_TRACE(testing::Message()
                   << "form " << c.Form << " name " << DisplayPath(FromNativePath(name)));
      // A fresh tree for each form and name: the folder listings below are compared whole and must
      // show this round's files alone.
      TTempTree tree;
      const QByteArray root = NativePath(tree.Path());
      // Declared after tree, so it is destroyed first, while the tree object still exists.
      const TRawTreeCleanup cleanup(root);
      for (const char *dir : {"/src", "/copy", "/back"})
        ASSERT_TRUE(MakeRawDir(root + dir));
      // The seed depends on form and name length, for example 3 * 7 + 4 = 25 for fmEnc and a name
      // of 4 bytes.
      const QByteArray data = TestData(100000, quint32(c.Form) * 7 + quint32(name.size()));
      ASSERT_TRUE(WriteRawFile(root + "/src/" + name, data));
      const QByteArray copyName = name + c.Ext;
      const QString source = FromNativePath(root + "/src/" + name);
      const QString copy = FromNativePath(root + "/copy/" + copyName);

      // Declared before writer and reader, so it outlives both; the same object encrypts the copy
      // and decrypts it again.
      std::unique_ptr<TEncryption> enc;
      if (c.Form == fmGze || c.Form == fmEnc)
        enc = std::make_unique<TEncryption>(Password, 1, SmallBuffer);
      TWinCopyThread writer(source, copy, enc.get(), OptionsFor(c.Form), SmallBuffer);
      ASSERT_TRUE(RunWorker(writer));
      // The byte E9 alone after "caf" is not valid UTF-8, so as a zip it must give the table's
      // error; "caf" with C3 A9 is valid and gives 0 in every form.
      const int expected = escaped ? c.CodeForEscapedName : 0;
      ASSERT_EQ(writer.ErrorCode(), expected) << writer.SysErrorMsg();
      if (expected != 0) {
        EXPECT_TRUE(writer.SysErrorMsg().contains(DisplayPath(FromNativePath(name))))
            << writer.SysErrorMsg();
        EXPECT_TRUE(writer.SysErrorMsg().contains(QLatin1String("not valid UTF-8")));
      }
      // Only the zip error ends the round here. A gzip warning leaves a whole copy, which must
      // still pass the restore below.
      if (IsFileErrorOrStop(expected)) {
        EXPECT_TRUE(RawNames(root + "/copy").isEmpty()) << "no copy, no staging file";
        continue;
      }
      EXPECT_EQ(RawNames(root + "/copy"), QList<QByteArray>{copyName});

      if (c.Form == fmGz || c.Form == fmGze) {
        TGzFileInfo info;
        ASSERT_TRUE(GetGzFileInfo(copy, info));
        EXPECT_EQ(info.Filename, escaped ? QString() : FromNativePath(name))
            << "no name rather than another one";
      }
      // Only the unencrypted form, as gzip cannot decrypt. The copy goes in through standard
      // input, so the tool never has to handle the raw name.
      if (c.Form == fmGz && HaveTool("gzip")) {
        const TToolResult r = RunTool("gzip", {"-dc"}, ReadRawFile(root + "/copy/" + copyName));
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        // Compared inside EXPECT_TRUE so that a failure does not print 100000 bytes.
        EXPECT_TRUE(r.Out == data) << "gzip reads the header without a name";
      }
      if (c.Form == fmZip) {
        const QByteArray names = PythonZipNames(copy);
        // Names that are not UTF-8 have left the round above, so this one must be in the archive
        // unchanged. An empty result is what a machine without Python gives.
        EXPECT_TRUE(names.isEmpty() || names == name) << names;
      }

      const QString restored = FromNativePath(root + "/back/" + name);
      const std::unique_ptr<TCopyThread> reader = Restorer(c.Form, copy, restored, enc.get());
      ASSERT_TRUE(RunWorker(*reader));
      ASSERT_EQ(reader->ErrorCode(), 0) << reader->SysErrorMsg();
      // The restored name comes from the destination path, so it is right even where the gzip
      // header holds none.
      EXPECT_EQ(RawNames(root + "/back"), QList<QByteArray>{name});
      EXPECT_TRUE(ReadRawFile(root + "/back/" + name) == data);
    }
  }
}

TEST(ByteNames, ZipArchiveReportsEntriesItCannotNameAndKeepsTheRest) {
  TTempTree tree;
  const QByteArray root = NativePath(tree.Path());
  const TRawTreeCleanup cleanup(root);
  // The base folder's own name may be anything: entry names are relative.
  const QByteArray base = root + "/base\xe9";
  ASSERT_TRUE(MakeRawDir(base));
  // Each file's content includes its own name, so the check after extraction shows which file an
  // entry came from.
  for (const QByteArray &name : ByteNames())
    ASSERT_TRUE(WriteRawFile(base + '/' + name, "content of " + name));
  ASSERT_TRUE(MakeRawDir(base + "/sub\xff"));
  const QString baseDir = FromNativePath(base);
  const QString zipName = tree.Path("a.zip");

  // Turns a thrown EZipError into its code and text, and a call that does not throw into 0 and an
  // empty text. Other exceptions pass through and fail the test.
  auto codeAndText = [](const std::function<void()> &f) {
    try {
      f();
    } catch (const EZipError &e) {
      return std::make_pair(e.ZipError(), e.SysErrorMsg());
    }
    return std::make_pair(0, QString());
  };
  {
    TZipWrite zip(zipName, baseDir);
    int count = 0;
    QStringList errors;
    // With a list to fill, the names that cannot be held are collected and the walk goes on; the
    // single adds below throw instead.
    zip.AddFiles(baseDir, QStringLiteral("*"), QString(), count, &errors);
    EXPECT_EQ(count, 1) << "the one valid UTF-8 name";
    ASSERT_EQ(errors.size(), 3);
    for (const QString &e : errors)
      EXPECT_TRUE(e.contains(QLatin1String("is not valid UTF-8; a zip archive cannot hold it")))
          << e;

    const auto file = codeAndText([&] { zip.AddFile(FromNativePath(base + "/caf\xe9"), true); });
    EXPECT_EQ(file.first, feoZip | fesError | fecCreate);
    // The byte is shown as the four characters \xE9, and the quote right before "caf" shows that
    // the message gives the name without its folder.
    EXPECT_TRUE(file.second.contains(QLatin1String("\"caf\\xE9\""))) << file.second;
    EXPECT_EQ(codeAndText([&] { zip.AddDir(FromNativePath(base + "/sub\xff")); }).first,
              feoZip | fesError | fecCreate);
    auto stream = std::make_unique<QBuffer>();
    stream->setData("streamed");
    stream->open(QIODevice::ReadOnly);
    EXPECT_EQ(codeAndText([&] {
                zip.AddStream(std::move(stream), FromNativePath("s\xe9.txt"), true);
              }).first,
              feoZip | fesError | fecCreate);
    // Written after the three refused adds: the archive must still be readable and, as Python's
    // list shows, hold nothing of them.
    zip.WriteDirectory();
    zip.Close();
  }
  const QByteArray names = PythonZipNames(zipName);
  EXPECT_TRUE(names.isEmpty() || names == "caf\xc3\xa9") << names;

  // Extraction and comparison below a folder whose name is not UTF-8.
  TZipRead zip(zipName);
  zip.ReadDirectory();
  // Fatal, because the comparison below needs entry 0 to exist.
  ASSERT_EQ(zip.Count(), 1);
  // The test does not make this folder; the extraction has to create it under these bytes.
  const QByteArray out = root + "/out\xfe";
  EXPECT_EQ(zip.ExtractAll(FromNativePath(out), false), 0);
  EXPECT_EQ(RawNames(out), QList<QByteArray>{"caf\xc3\xa9"});
  EXPECT_EQ(ReadRawFile(out + "/caf\xc3\xa9"), "content of caf\xc3\xa9");
  EXPECT_NO_THROW(zip.CompareToFile(0, FromNativePath(base + "/caf\xc3\xa9")));
}
