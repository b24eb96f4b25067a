// Gzip copies, encrypted gzip copies and encrypted single files, written and
// restored by their workers: round trips, header fields, and failures that
// must leave an existing target alone.

#include "copyengine/GzipThreads.h"
#include "copyengine/AesLib.h"
#include "copyengine/CopyStreams.h"
#include "copyengine/CopyThreadTestSupport.h"
#include "copyengine/EncFormat.h"
#include "copyengine/ExtFileTools.h"
#include "copyengine/WinCopyThread.h"

#include "common/TestSupport.h"
#include "foundation/FileConsts.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <random>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

constexpr int SmallBuffer = 64 * 1024;
// The fraction of a second is lost in the headers, so restored times are divided down to whole
// seconds and compared with SourceUnixTime.
constexpr qint64 SourceMTimeNs = 1600000000LL * 1000000000LL + 123456700; // 2020-09-13
constexpr quint32 SourceUnixTime = 1600000000u;
const QByteArray Password = "correct horse";

enum TForm { fmGz, fmGze, fmEnc };

// For fmGz the key mode is a placeholder: WriteCopy creates no encryption object for that form and
// so does not use it to write the file.
struct TFormCase {
  TForm Form;
  int KeyMode; // for the encrypted forms
  const char *Ext;
};

// Some tests pick entries 0, 1 and 3 by index to get one case of each form, so a change of the
// order here changes what they cover.
const TFormCase AllForms[] = {{fmGz, 0, ".gz"},
                              {fmGze, 1, ".gze"},
                              {fmGze, 3, ".gze"},
                              {fmEnc, 1, ".enc"},
                              {fmEnc, 2, ".enc"}};

// fmGz and fmGze get the same options; what makes the second one encrypted is the encryption
// object passed to the worker.
TCopyOptions OptionsFor(TForm form, bool verify) {
  TCopyOptions o{coTimeStamp, coAttributes, coOverwrite};
  if (form != fmEnc)
    o.Include(coCompress);
  if (verify)
    o.Include(coVerify);
  return o;
}

// Writes the backup copy of source in the given form; returns ErrorCode.
int WriteCopy(const TFormCase &c, const QString &source, const QString &dest, bool verify = false,
              TEncryption *enc = nullptr) {
  // Declared before the worker and so destroyed after it, which keeps the object alive for as long
  // as the worker holds a pointer to it.
  std::unique_ptr<TEncryption> own;
  // An object passed by the caller is used as it is, and c.KeyMode then has no effect.
  if (c.Form != fmGz && !enc) {
    own = std::make_unique<TEncryption>(Password, c.KeyMode, SmallBuffer);
    enc = own.get();
  }
  TWinCopyThread worker(source, dest, c.Form == fmGz ? nullptr : enc, OptionsFor(c.Form, verify),
                        SmallBuffer);
  EXPECT_TRUE(RunWorker(worker));
  return worker.ErrorCode();
}

// Restores a backup copy with the worker of its form; returns ErrorCode.
int Restore(TForm form, const QString &copy, const QString &dest,
            const QByteArray &password = Password,
            std::function<void(TCopyThread &)> configure = {}) {
  std::unique_ptr<TEncryption> enc;
  // The test is for null and not for empty: a null password means that the worker gets no
  // encryption object at all. Mode 1 serves for files of each mode, because the worker takes the
  // mode from the file.
  if (form != fmGz && !password.isNull())
    enc = std::make_unique<TEncryption>(password, 1, SmallBuffer);
  std::unique_ptr<TCopyThread> worker;
  if (form == fmEnc)
    worker = std::make_unique<TDecryptThread>(copy, dest, enc.get(), SmallBuffer);
  else
    worker = std::make_unique<TGUnZipThread>(copy, dest, enc.get(), SmallBuffer);
  worker->SetOverwrite(true);
  // The hook runs after construction and before the run, the one moment when a caller can attach a
  // progress handler to a worker that it does not own.
  if (configure)
    configure(*worker);
  EXPECT_TRUE(RunWorker(*worker));
  return worker->ErrorCode();
}

// An error code joins the operation with severity and cause. Tests combine these bits with an
// expected cause; .gz and .gze share the same operation.
int OpBits(TForm form) {
  return form == fmEnc ? feoDecrypt : feoGunzip;
}

// Bytes that do not compress.
QByteArray RandomBytes(qsizetype size, quint32 seed) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 gen(seed);
  QByteArray out(size, Qt::Uninitialized);
  for (char &c : out)
    c = char(gen() & 0xFF);
  return out;
}

} // namespace

// Each form is written, restored and compared, with source, copy and restored file in separate
// directories, so that staging files left by either worker can be told apart.
TEST(GzipCopy, RoundTripsOfEveryForm) {
  // 65537 is one byte more than the buffer, so the last piece holds a single byte; 0 and 1 are the
  // smallest inputs.
  const qsizetype sizes[] = {0, 1, 65537, 3 * 1024 * 1024 + 7};
  for (const TFormCase &c : AllForms) {
    for (const qsizetype size : sizes) {
      for (const bool verify : {false, true}) {
        // Verification is tried with one size only, which makes five runs for each form: four
        // sizes without it and 65537 with it.
        if (verify && size != 65537)
          continue;
        SCOPED_TRACE(testing::Message()
                     << c.Ext << " mode " << c.KeyMode << " size " << size << " verify " << verify);
        TTempTree tree;
        const QByteArray data = TestData(size, quint32(size) + c.KeyMode);
        const QString source = tree.WriteFile("src/Résumé 1.txt", data);
        SetMTimeNs(source, SourceMTimeNs);
        tree.MakeDir("copy");
        tree.MakeDir("back");
        const QString copy = tree.Path(QStringLiteral("copy/Résumé 1.txt") + c.Ext);
        ASSERT_EQ(WriteCopy(c, source, copy, verify), 0);
        ASSERT_EQ(Restore(c.Form, copy, tree.Path("back/restored.txt")), 0);
        EXPECT_TRUE(tree.ReadFile("back/restored.txt") == data);
        // The restored file gets the time of the source (in whole seconds).
        EXPECT_EQ(MTimeNs(tree.Path("back/restored.txt")) / 1000000000LL, SourceUnixTime);
        EXPECT_TRUE(StagingLeftovers(tree.Path("copy")).isEmpty());
        EXPECT_TRUE(StagingLeftovers(tree.Path("back")).isEmpty());
      }
    }
  }
}

TEST(GzipCopy, HeaderFieldsReadBack) {
  TTempTree tree;
  const QByteArray data = TestData(200001, 5);
  // The characters of this name are outside Latin-1, so the name comes back unchanged only if the
  // header stores it in an encoding that can hold them.
  const QString source = tree.WriteFile(QString::fromUtf16(u"src/\u65e5\u672c.txt"), data);
  SetMTimeNs(source, SourceMTimeNs);
  for (const TFormCase &c : AllForms) {
    SCOPED_TRACE(testing::Message() << c.Ext << " mode " << c.KeyMode);
    const QString copy = tree.Path(QStringLiteral("copy") + c.Ext);
    ASSERT_EQ(WriteCopy(c, source, copy), 0);
    const qint64 fileSize = QFileInfo(copy).size();
    TGzFileInfo info;
    if (c.Form == fmEnc) {
      ASSERT_TRUE(GetEncFileInfo(copy, info));
      EXPECT_EQ(info.USize, data.size());
      EXPECT_EQ(info.UnixTime, SourceUnixTime);
      // Only the salt varies with the key mode. A file of mode 1 has 8 bytes of salt, so these
      // 200001 bytes of data give 10 + 8 + 2 + 200001 + 10 = 200031.
      EXPECT_EQ(fileSize, 10 + AesSaltSize(c.KeyMode) + 2 + data.size() + 10);
      // Each of the two readers must refuse the files of the other; the check at the end of the
      // loop is the reverse of this one.
      EXPECT_FALSE(GetGzFileInfo(copy, info));
      continue;
    }
    ASSERT_TRUE(GetGzFileInfo(copy, info));
    EXPECT_EQ(info.Filename, QString::fromUtf16(u"\u65e5\u672c.txt"));
    EXPECT_EQ(info.UnixTime, SourceUnixTime);
    EXPECT_EQ(info.Count, 1);
    EXPECT_EQ(info.USize, data.size());
    // The data lies between the header and the 8-byte trailer.
    const int headerSize =
        10 + 2 + (c.Form == fmGze ? 26 : 20) + int(info.Filename.toUtf8().size()) + 1;
    // The name takes 3 + 3 + 4 = 10 bytes in UTF-8 and one closing zero. That gives a header of 10
    // + 2 + 20 + 11 = 43 bytes for .gz and 49 for .gze, whose extra field is 6 bytes longer.
    EXPECT_EQ(info.CSize, fileSize - headerSize - 8);
    EXPECT_EQ(info.Encrypted, c.Form == fmGze);
    // EncMode is -1 for a plain gzip file, not 0.
    EXPECT_EQ(info.EncMode, c.Form == fmGze ? c.KeyMode : -1);
    EXPECT_NE(info.Attr, 0xFFFF);
    EXPECT_FALSE(GetEncFileInfo(copy, info));
  }
}

TEST(GzipCopy, EmptySourcesGiveTheSmallestFiles) {
  TTempTree tree;
  const QString source = tree.WriteFile("empty", QByteArray());
  ASSERT_EQ(WriteCopy({fmGz, 0, ".gz"}, source, tree.Path("e.gz")), 0);
  // Of the 48 bytes expected below, 32 are the fixed header with its extra field, 6 the name with
  // its closing zero, 2 the deflate data and 8 the trailer.
  const QByteArray gz = tree.ReadFile("e.gz");
  // Header with name "empty", raw deflate of nothing, CRC 0 and ISIZE 0.
  EXPECT_EQ(gz.size(), 32 + 6 + 2 + 8);
  // These bytes end the extra field and hold two little-endian 64-bit numbers: 2, which matches
  // the length of the deflate data, and 0, which matches the length of the source.
  EXPECT_EQ(gz.mid(16, 16).toHex(), QByteArray("0200000000000000"
                                               "0000000000000000"));
  // The bytes 03 00 are a final deflate block that holds nothing but its end mark; the eight zero
  // bytes of the trailer follow.
  EXPECT_EQ(gz.right(10).toHex(), QByteArray("0300"
                                             "00000000"
                                             "00000000"));
  for (const int mode : {1, 3}) {
    ASSERT_EQ(WriteCopy({fmEnc, mode, ".enc"}, source, tree.Path("e.enc")), 0);
    // With no data the size is 10 + salt + 2 + 10, so 30 means a salt of 8 bytes for mode 1 and 38
    // a salt of 16 for mode 3.
    EXPECT_EQ(QFileInfo(tree.Path("e.enc")).size(), mode == 1 ? 30 : 38);
    TGzFileInfo info;
    ASSERT_TRUE(GetEncFileInfo(tree.Path("e.enc"), info));
    EXPECT_EQ(info.USize, 0);
  }
}

// Each case writes a good copy, damages it or changes the password, and restores over an existing
// file. The restore must report the expected code, keep the old content and leave no staging file.
TEST(GzipCopy, FailedRestoresLeaveTheTargetAlone) {
  TTempTree tree;
  const QByteArray data = TestData(300000, 9);
  const QString source = tree.WriteFile("src.bin", data);
  struct TFault {
    const char *What;
    TFormCase Form;
    // An empty function leaves the copy as written; the password cases use this. The offsets
    // choose what is hit: the middle of the file lies in the data, the last byte of an .enc in its
    // authentication code, and the eighth byte from the end of a .gz in its CRC.
    std::function<void(QByteArray &)> Damage;
    QByteArray Password; // empty: the right one; "-": none
    int Expected;        // cause and severity; the operation bits come from the form
    // A second code that is also accepted, or -1 for none. A flipped bit in a plain deflate stream
    // may make it undecodable, or let it decode to wrong data that the CRC then finds, so that
    // case has two valid results.
    int Alternative = -1;
  } faults[] = {
      {"wrong password", {fmGze, 2, ".gze"}, {}, "wrong", 0x10B},
      {"wrong password", {fmEnc, 3, ".enc"}, {}, "wrong", 0x10B},
      {"no password", {fmGze, 1, ".gze"}, {}, "-", 0x10B},
      {"changed data byte",
       {fmGz, 0, ".gz"},
       [](QByteArray &f) { f[f.size() / 2] = char(f[f.size() / 2] ^ 0x10); },
       {},
       0x104,
       0x109},
      {"changed data byte",
       {fmGze, 1, ".gze"},
       [](QByteArray &f) { f[f.size() / 2] = char(f[f.size() / 2] ^ 0x10); },
       {},
       0x10B},
      {"changed data byte",
       {fmEnc, 1, ".enc"},
       [](QByteArray &f) { f[f.size() / 2] = char(f[f.size() / 2] ^ 0x10); },
       {},
       0x10B},
      {"changed code",
       {fmEnc, 1, ".enc"},
       [](QByteArray &f) { f[f.size() - 1] = char(f[f.size() - 1] ^ 1); },
       {},
       0x10B},
      {"changed CRC",
       {fmGz, 0, ".gz"},
       [](QByteArray &f) { f[f.size() - 8] = char(f[f.size() - 8] ^ 1); },
       {},
       0x109},
      {"cut off", {fmGz, 0, ".gz"}, [](QByteArray &f) { f.chop(5000); }, {}, 0x104},
      {"cut off", {fmGze, 3, ".gze"}, [](QByteArray &f) { f.chop(5000); }, {}, 0x10B},
      {"cut off", {fmEnc, 2, ".enc"}, [](QByteArray &f) { f.chop(5000); }, {}, 0x10B},
      {"cut inside the header", {fmGz, 0, ".gz"}, [](QByteArray &f) { f.truncate(20); }, {}, 0x104},
      {"not gzip", {fmGz, 0, ".gz"}, [](QByteArray &f) { f[0] = 'P'; }, {}, 0x108},
      {"bytes after the data",
       {fmGz, 0, ".gz"},
       [](QByteArray &f) { f.append("garbage"); },
       {},
       0x109},
  };
  for (const TFault &f : faults) {
    SCOPED_TRACE(testing::Message() << f.What << " " << f.Form.Ext);
    const QString copy = tree.Path(QStringLiteral("copy") + f.Form.Ext);
    // The copy is written anew for each case, so the damage of one case does not carry over into
    // the next.
    ASSERT_EQ(WriteCopy(f.Form, source, copy), 0);
    QByteArray bytes = tree.ReadFile(QStringLiteral("copy") + f.Form.Ext);
    if (f.Damage)
      f.Damage(bytes);
    tree.WriteFile(QStringLiteral("copy") + f.Form.Ext, bytes);
    tree.WriteFile("out/target.bin", "the old file");
    // The mark "-" becomes a null array, for which Restore creates no encryption object; an empty
    // entry stands for the right password.
    const QByteArray pw = f.Password == "-"      ? QByteArray()
                          : f.Password.isEmpty() ? Password
                                                 : f.Password;
    const int code = Restore(f.Form.Form, copy, tree.Path("out/target.bin"), pw);
    // The strict comparison is left out only when the code equals the alternative; in all other
    // cases the expected code has to match in full.
    if (f.Alternative < 0 || code != (OpBits(f.Form.Form) | f.Alternative)) {
      EXPECT_EQ(code, OpBits(f.Form.Form) | f.Expected);
    }
    EXPECT_EQ(tree.ReadFile("out/target.bin"), "the old file");
    EXPECT_TRUE(StagingLeftovers(tree.Path("out")).isEmpty());
  }
}

// Both directions are cancelled while the target exists: first a new copy over a good one, then a
// restore over an old file.
TEST(GzipCopy, CancelLeavesTheTargetAlone) {
  TTempTree tree;
  const QString source = tree.WriteFile("src.bin", TestData(2 * 1024 * 1024, 4));
  tree.MakeDir("out");
  for (const TFormCase &c : AllForms) {
    SCOPED_TRACE(testing::Message() << c.Ext << " mode " << c.KeyMode);
    const QString copy = tree.Path(QStringLiteral("out/copy") + c.Ext);
    ASSERT_EQ(WriteCopy(c, source, copy), 0);
    const QByteArray good = tree.ReadFile(QStringLiteral("out/copy") + c.Ext);

    // Writing a new copy over the old one, cancelled in the middle.
    {
      std::unique_ptr<TEncryption> enc;
      if (c.Form != fmGz)
        enc = std::make_unique<TEncryption>(Password, c.KeyMode, SmallBuffer);
      TWinCopyThread worker(source, copy, enc.get(), OptionsFor(c.Form, false), SmallBuffer);
      TReportLog log;
      // The source has 2097152 bytes, so a report above 200000 comes when a good part is done and
      // much is still to do.
      log.Hook = [&worker](const TReport &r) {
        if (r.Count > 200000)
          worker.CancelThread();
      };
      worker.SetOnProgress(log.Handler());
      ASSERT_TRUE(RunWorker(worker));
      // The mask keeps the cause and drops the operation and severity bits. The restore below is
      // compared in full, which shows that a cancel carries no severity.
      EXPECT_EQ(worker.ErrorCode() & 0xFF, fecUserBreak);
      EXPECT_TRUE(tree.ReadFile(QStringLiteral("out/copy") + c.Ext) == good);
    }
    // Restoring over an existing file, cancelled in the middle.
    tree.WriteFile("out/target.bin", "the old file");
    // The log is declared outside Restore so that it outlives the worker created in there, which
    // calls its handler during the run.
    TReportLog log;
    const int code =
        Restore(c.Form, copy, tree.Path("out/target.bin"), Password, [&log](TCopyThread &w) {
          // The worker to cancel exists only inside Restore, so the hook is set from the configure
          // callback, which gets a reference to it.
          log.Hook = [&w](const TReport &r) {
            if (r.Count > 200000)
              w.CancelThread();
          };
          w.SetOnProgress(log.Handler());
        });
    EXPECT_EQ(code, OpBits(c.Form) | fecUserBreak);
    EXPECT_EQ(tree.ReadFile("out/target.bin"), "the old file");
    EXPECT_TRUE(StagingLeftovers(tree.Path("out")).isEmpty());
  }
}

TEST(GzipCopy, FullDiskLeavesTheOldCopy) {
  TTempTree tree;
  const QString small = tree.MakeDir("small");
  // Declared after tree and so destroyed before it: the mount object goes before the directory
  // that contains it.
  const TSmallTmpfs fs(small, "256k");
  KELBRIN_REQUIRE_MOUNT(fs);
  // 1 MiB of random bytes stays about that size even as a .gz, so none of the three forms fits
  // into the 256 KiB.
  const QString source = tree.WriteFile("src.bin", RandomBytes(1024 * 1024, 99));
  for (const TFormCase &c : {AllForms[0], AllForms[1], AllForms[3]}) {
    SCOPED_TRACE(c.Ext);
    const QString copy = small + "/copy" + c.Ext;
    // The old copy of 20000 bytes fits on the disk. It must still have its content after the
    // failure, which rules out writing the new copy straight over it.
    QFile old(copy);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(20000, 'o'));
    old.close();
    const int code = WriteCopy(c, source, copy);
    // The mask keeps severity and cause and drops the operation bits, so one expectation serves
    // all three forms.
    EXPECT_EQ(code & 0xFFF, fesError | fecLowDiskSpace);
    QFile check(copy);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray(20000, 'o'));
    EXPECT_TRUE(StagingLeftovers(small).isEmpty());
  }
}

TEST(GzipCopy, EncryptedHeaderKeepsTimeAndAttributes) {
  TTempTree tree;
  const QString source = tree.WriteFile("src.txt", "read-only text");
  SetMTimeNs(source, SourceMTimeNs);
  SetMode(source, 0444);
  TEncryption enc(Password, 1, SmallBuffer);
  TCopyOptions options = OptionsFor(fmEnc, true);
  options.Include(coResetArchive);
  TWinCopyThread worker(source, tree.Path("c.enc"), &enc, options, SmallBuffer);
  ASSERT_TRUE(RunWorker(worker));
  ASSERT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg();
  const QByteArray enc1 = tree.ReadFile("c.enc");
  // The first ten bytes are compared with a header built from mode 1, the source time and the
  // attribute value 0x0001; hex text makes a mismatch readable.
  EXPECT_EQ(enc1.left(10).toHex(), MakeEncHeader(1, SourceUnixTime, 0x0001).toHex());

  ASSERT_EQ(Restore(fmEnc, tree.Path("c.enc"), tree.Path("r.txt")), 0);
  EXPECT_EQ(tree.ReadFile("r.txt"), "read-only text");
  // The mask covers the write bits of owner, group and others; none of them may be set after the
  // restore.
  EXPECT_EQ(ModeOf(tree.Path("r.txt")) & 0222, 0); // read-only again

  // A short header: the restored file takes the times of the ".enc" file.
  QByteArray shortForm = enc1;
  // This takes out the four bytes of the time and the two of the attributes, which shortens the
  // header from ten bytes to four.
  shortForm.remove(4, 6);
  // Bit 0 of byte 3 says that time and attributes are present. It has to be cleared along with
  // their removal, or the reader would take the following salt bytes for them.
  shortForm[3] = char(shortForm[3] & ~0x01);
  tree.WriteFile("s.enc", shortForm);
  // The time is set after the file is written, since writing would replace it. It differs from the
  // source time, so the last check shows which of the two was used.
  SetMTimeNs(tree.Path("s.enc"), 1500000000LL * 1000000000LL);
  ASSERT_EQ(Restore(fmEnc, tree.Path("s.enc"), tree.Path("s.txt")), 0);
  EXPECT_EQ(tree.ReadFile("s.txt"), "read-only text");
  EXPECT_EQ(MTimeNs(tree.Path("s.txt")) / 1000000000LL, 1500000000LL);
}

TEST(GzipCopy, DecryptWithoutEncryptionCopiesUnchanged) {
  TTempTree tree;
  const QString source = tree.WriteFile("plain.enc", "not encrypted at all");
  TDecryptThread worker(source, tree.Path("out.bin"), nullptr, SmallBuffer);
  // The type is known before the run: with a null encryption object the worker counts as a copy
  // and not as a decryption.
  EXPECT_EQ(worker.ErrorType(), feoCopy);
  ASSERT_TRUE(RunWorker(worker));
  EXPECT_EQ(worker.ErrorCode(), 0);
  EXPECT_EQ(tree.ReadFile("out.bin"), "not encrypted at all");
}

TEST(GzipCopy, VerificationFindsAChangedCopy) {
  // The verification reads what was written; a copy changed between writing
  // and reading back is caught by the CRC or the authentication code. The
  // copies are staged under hidden names here, so that the test finds them.
  TStagedDest::SetUnnamedStaging(false);
  // The setting is static and would affect later tests; the guard puts it back even when an ASSERT
  // leaves this test early.
  const auto restore = qScopeGuard([] { TStagedDest::SetUnnamedStaging(true); });
  TTempTree tree;
  const QString source = tree.WriteFile("src.bin", TestData(100000, 12));
  for (const TFormCase &c : {AllForms[0], AllForms[1], AllForms[3]}) {
    SCOPED_TRACE(c.Ext);
    std::unique_ptr<TEncryption> enc;
    if (c.Form != fmGz)
      enc = std::make_unique<TEncryption>(Password, c.KeyMode, SmallBuffer);
    TWinCopyThread worker(source, tree.Path(QStringLiteral("v") + c.Ext), enc.get(),
                          OptionsFor(c.Form, true), SmallBuffer);
    TReportLog log;
    // The first report of the verification: change a byte of the data.
    log.Hook = [&](const TReport &r) {
      // A negative count marks the first report of the verification, when the copy is written but
      // not yet read back. The change must happen once, because a second XOR with the same value
      // would undo it.
      if (r.Action == acVerify && r.Count < 0) {
        for (const QString &name : StagingLeftovers(tree.Path())) {
          QFile f(tree.Path(name));
          ASSERT_TRUE(f.open(QIODevice::ReadWrite));
          // 100 bytes before the end lies ahead of the 8-byte gzip trailer and the 10-byte
          // authentication code, so the change hits the data and not the check value itself.
          f.seek(f.size() - 100);
          const char b = f.read(1)[0];
          // Reading the byte moved the position on by one, so it is set back; otherwise the next
          // byte would be overwritten.
          f.seek(f.size() - 100);
          f.write(QByteArray(1, char(b ^ 0x40)));
        }
      }
    };
    worker.SetOnProgress(log.Handler());
    ASSERT_TRUE(RunWorker(worker));
    EXPECT_EQ(worker.ErrorCode() & 0xFFF, fesError | fecVerify) << worker.SysErrorMsg();
    // A copy that fails its verification must not appear under its final name.
    EXPECT_FALSE(tree.Exists(QStringLiteral("v") + c.Ext));
  }
}
