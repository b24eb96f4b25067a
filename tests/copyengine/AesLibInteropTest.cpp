// The encrypted stream checked against implementations that share no code with
// the program: a Python script written from the format, and the AES zip
// entries of 7-Zip.

#include "copyengine/AesLib.h"

#include "common/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

QString Script() {
  return QStringLiteral(KELBRIN_SOURCE_DIR "/tests/copyengine/aes_stream.py");
}

bool HavePythonCryptography() {
  return RunTool(SystemPython(), {"-c", "import cryptography"}).ExitCode == 0;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave only the helper, and the test would run on. The do-while makes it a single
// statement.
#define REQUIRE_PYTHON_CRYPTOGRAPHY()                                                              \
  do {                                                                                             \
    if (!HavePythonCryptography())                                                                 \
      GTEST_SKIP() << "python3-cryptography not installed";                                        \
  } while (0)

QByteArray Encrypt(const QByteArray &password, int mode, const QByteArray &plain, int bufSize) {
  TEncryption enc(password, mode, bufSize);
  QByteArray src = plain, out;
  QBuffer in(&src), dest(&out);
  in.open(QIODevice::ReadOnly);
  dest.open(QIODevice::WriteOnly);
  EXPECT_EQ(enc.EncryptStreamEx(in, dest, false), orOk);
  return out;
}

// Takes the stream by value because QBuffer works on an array it can change. The result is
// returned unchecked, since some callers expect orError.
TOpResult Decrypt(const QByteArray &password, int mode, QByteArray stream, QByteArray &plain) {
  TEncryption dec(password, mode, 4099);
  QBuffer in(&stream), dest(&plain);
  in.open(QIODevice::ReadOnly);
  dest.open(QIODevice::WriteOnly);
  return dec.DecryptStreamEx(in, &dest, stream.size(), false);
}

// Little-endian number of n bytes at off; 0 beyond the end.
quint32 LittleEndianAt(const QByteArray &data, qsizetype off, int n) {
  // Starts at the highest byte and shifts the lower ones in after it: the bytes 50 4b 03 04 give
  // 0x04034b50.
  quint32 v = 0;
  for (int i = n - 1; i >= 0; --i)
    v = (v << 8) | (off + i < data.size() ? quint8(data[off + i]) : 0u);
  return v;
}

} // namespace

TEST(AesStreamInterop, ReferenceScriptDecryptsWhatTheProgramWrites) {
  REQUIRE_PYTHON_CRYPTOGRAPHY();
  const QByteArray password = "Interop \x01\xff pw";
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    // 100003 bytes are 6250 blocks of 16 and 3 bytes more, so the last block is a partial one; the
    // 4099-byte buffers end inside blocks too.
    const QByteArray plain = TestData(100003, quint32(mode));
    const QByteArray stream = Encrypt(password, mode, plain, 4099);
    // The password goes over as hex digits because its byte ff is not valid UTF-8 and could change
    // on the way through a text argument.
    const TToolResult r =
        RunTool(SystemPython(),
                {Script(), "decrypt", QString::number(mode), QString::fromLatin1(password.toHex())},
                stream);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(r.Out == plain);

    // The script sees a changed byte as the program does.
    QByteArray bad = stream;
    // Byte 100 lies behind the longest header (16 bytes of salt and 2 of verifier), so the
    // password still passes and only the code can show the damage.
    bad[100] = char(bad[100] ^ 0x20);
    // Asks for exactly 3 and not just for a failure: a Python script that dies of an uncaught
    // exception ends with 1, which must not count as damage found.
    EXPECT_EQ(
        RunTool(SystemPython(),
                {Script(), "decrypt", QString::number(mode), QString::fromLatin1(password.toHex())},
                bad)
            .ExitCode,
        3);
  }
}

TEST(AesStreamInterop, ProgramDecryptsWhatTheReferenceScriptWrites) {
  REQUIRE_PYTHON_CRYPTOGRAPHY();
  for (int mode : {1, 2, 3}) {
    for (qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(77777)}) {
      SCOPED_TRACE(QString("mode %1 size %2").arg(mode).arg(size));
      const QByteArray plain = TestData(size, quint32(size + 11));
      const TToolResult r =
          RunTool(SystemPython(), {Script(), "encrypt", QString::number(mode), "73656372657421"},
                  plain); // "secret!"
      ASSERT_EQ(r.ExitCode, 0) << r.Err;
      QByteArray out;
      EXPECT_EQ(Decrypt("secret!", mode, r.Out, out), orOk);
      EXPECT_TRUE(out == plain);
      QByteArray wrong;
      // The plaintext is not compared here. If the verifier happened to match, data would be
      // written before the code at the end refuses the stream.
      EXPECT_EQ(Decrypt("secret?", mode, r.Out, wrong), orError);
    }
  }
}

TEST(AesStreamInterop, TypedPasswordsGiveTheSameBytesAsTheReference) {
  REQUIRE_PYTHON_CRYPTOGRAPHY();
  // Windows-1252 text, and text that needs UTF-8.
  for (const char *text : {"Grüße €uro", "пароль ключ"}) {
    SCOPED_TRACE(text);
    const QString typed = QString::fromUtf8(text);
    const QByteArray plain = TestData(3000, 5);
    // The program turns the text into bytes with PasswordToBytes, while the script gets the text
    // itself and does its own conversion. Decryption succeeds only if both arrive at the same
    // bytes.
    const QByteArray stream = Encrypt(PasswordToBytes(typed), 1, plain, 1000);
    const TToolResult r =
        RunTool(SystemPython(), {Script(), "decrypt", "1", "text:" + typed}, stream);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(r.Out == plain);
  }
}

TEST(AesStreamInterop, DecryptsTheDataOfAesZipEntriesOf7Zip) {
  KELBRIN_REQUIRE_TOOL("7z");
  TTempTree tree;
  const QByteArray plain = TestData(54321, 21);
  tree.WriteFile("data.bin", plain);
  for (const auto &[method, mode] : {std::pair{"AES128", 1}, {"AES192", 2}, {"AES256", 3}}) {
    SCOPED_TRACE(method);
    const QString zip = tree.Path(QString("%1.zip").arg(method));
    // Copy stores the data without compression, so that decrypting the entry gives the file itself
    // and not a deflate stream. The switch -p is followed directly by the password, "zip pass",
    // and data.bin is found through the working directory.
    const TToolResult r = RunTool(
        "7z",
        {"a", "-tzip", "-mm=Copy", QString("-mem=%1").arg(method), "-pzip pass", zip, "data.bin"},
        {}, 120000, tree.Path());
    ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    QFile f(zip);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray z = f.readAll();
    // Local header: sizes at 18, name and extra lengths at 26 and 28.
    ASSERT_EQ(LittleEndianAt(z, 0, 4), 0x04034b50u);
    ASSERT_EQ(LittleEndianAt(z, 8, 2), 99u); // AES marker method
    const quint32 csize = LittleEndianAt(z, 18, 4);
    const int nameLen = int(LittleEndianAt(z, 26, 2));
    const int extraLen = int(LittleEndianAt(z, 28, 2));
    const QByteArray extra = z.mid(30 + nameLen, extraLen);
    // The id of the AES extra field is 0x9901, stored with the low byte first. A missing field
    // gives -1, which must stop the test before the index below is used.
    const qsizetype aes = extra.indexOf(QByteArray::fromHex("0199"));
    ASSERT_GE(aes, 0);
    // The id, the size, the version and the vendor take two bytes each, which puts the strength at
    // offset 8.
    EXPECT_EQ(int(quint8(extra[aes + 8])), mode); // strength byte
    // The data starts after the 30 fixed bytes of the local header, the name and the extra field.
    // Its stored size includes the salt, the verifier and the code, so the entry is a complete
    // stream as the program reads it.
    const QByteArray entry = z.mid(30 + nameLen + extraLen, csize);
    ASSERT_EQ(entry.size(), qsizetype(plain.size()) + AesSaltSize(mode) + 12);

    QByteArray out;
    EXPECT_EQ(Decrypt("zip pass", mode, entry, out), orOk);
    EXPECT_TRUE(out == plain);
  }
}
