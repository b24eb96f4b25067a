#include "copyengine/Crypt.h"
#include "common/TestSupport.h"
#include <QFile>

#include "copyengine/AesLib.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace kelbrin;

namespace {

// Restores the key in force after a test changed it.
struct TKeyGuard {
  QByteArray Saved = SettingsKeyHex();
  ~TKeyGuard() { (void)SetSettingsKeyHex(Saved); }
};

} // namespace

TEST(Crypt, BuiltInKeyReadsTextsStoredByAnIndependentImplementation) {
  // Made from the format alone: key from the built-in digits, prefix, padding,
  // AES stream with a fixed salt, base-85 or hexadecimal text. Stored files
  // hold such texts, so they must keep reading back.
  const QByteArray pwdText =
      R"(&L'#!<G$H2pjq!s&&.%2b'#uc!#!)u8.<%unea3(@hZ#ud,Jq1;1SWac1Fh?`icS9FpRLgeOc08(S8TGPP1\SfL:bXrM@'5;QM^t*p*N_)";
  EXPECT_EQ(DecryptPassword(SettingsKey(), pwdText, false), "Secret#123");
  const QByteArray cmdText =
      "88776655443322112B0DD279315FB1CC8189BB9900A377B67C54956067C8BD5A747993D7F2F1ACD62C1A843FBC"
      "AA7DF52E22867FC0A9473E8702233A67ED202DEACED7E574A6593AEF86C813DCD1995623BBC2C00373886665C4"
      "25609DE99CB47538AEF362AD71008EFEBAD13EC2644DFC654C24BC509D2460107CF27C17510F3B407AE1380100"
      "6AD973E7064F81E211E337B9BA66AD11DB7AECCCB7DC5A8B9ED4DEA89C8855719C3A7CB2329C73173DA355F862"
      "366E840CB098BE706721F0EFEF580C201B67D5355463AB2D60197FF94A40B9D1372B5841D17A3C0D33D79B0D05"
      "AA2E82C3C57C3EE75A4A1728516C7B4CAD60C829CF1E8661EFBBA0D60B8BEB577DC5834005F1C8EBE29E699770"
      "633794755C403B053DFAD32EE54D765690B67C3385D86E7B7E17D2F3DAE732BCA045837CC83D4A629604C135F8"
      "52B8C28593BCE2";
  EXPECT_EQ(DecryptCommandLine(SettingsKey(), cmdText, true),
            "/usr/bin/backup-hook --mode full " + QByteArray(267, 'x'));
}

TEST(Crypt, SettingsKeyIsBuiltFromTheConfiguredDigits) {
  TKeyGuard guard;
  EXPECT_EQ(SettingsKeyHex(), QByteArray(DefaultSettingsKeyHex));
  const QByteArray key = SettingsKey();
  EXPECT_GE(key.size(), 1);
  EXPECT_LE(key.size(), 11);
  EXPECT_TRUE(IsValidSettingsKeyHex(DefaultSettingsKeyHex));
  EXPECT_TRUE(GetSettingsKey("").isEmpty());

  // The length of the key sits in the low nibbles of the first two bytes;
  // digit 1 is the low nibble of byte 0.
  QByteArray other = DefaultSettingsKeyHex;
  other[1] = 'A';                             // low nibble of byte 0: 0xA ^ 0x7 = 0xD
  ASSERT_FALSE(IsValidSettingsKeyHex(other)); // length 0x0D > 11
  EXPECT_FALSE(SetSettingsKeyHex(other));
  EXPECT_EQ(SettingsKey(), key); // refused: the key in force stays
  other[1] = '4';                // 0x4 ^ 0x7 = 0x3: a key of 3 bytes
  ASSERT_TRUE(IsValidSettingsKeyHex(other));
  const QByteArray stored = EncryptPassword(SettingsKey(), "pw", 64, false);
  ASSERT_TRUE(SetSettingsKeyHex("  " + other.toLower() + "\n"));
  EXPECT_EQ(SettingsKey().size(), 3);
  EXPECT_NE(SettingsKey(), key);
  // A text stored under another key reads back empty.
  EXPECT_TRUE(DecryptPassword(SettingsKey(), stored, false).isEmpty());
  // An empty setting means the built-in default again.
  ASSERT_TRUE(SetSettingsKeyHex(""));
  EXPECT_EQ(DecryptPassword(SettingsKey(), stored, false), QByteArray("pw"));

  for (const QByteArray &bad : {QByteArray("12"), QByteArray(DefaultSettingsKeyHex).left(46),
                                QByteArray(DefaultSettingsKeyHex).replace(5, 1, "G")}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(SetSettingsKeyHex(bad));
  }
}

TEST(Crypt, PasswordsRoundTripAndHideTheirLength) {
  const QByteArray key = SettingsKey();
  const QByteArray ten = "0123456789";
  const QByteArray a = EncryptPassword(key, ten, 64, false);
  const QByteArray b = EncryptPassword(key, ten, 64, false);
  // 1 prefix + 63 characters, + 8 salt, 2 verifier, 10 code = 84 bytes = 105 characters.
  EXPECT_EQ(a.size(), 105);
  EXPECT_NE(a, b);
  EXPECT_EQ(DecryptPassword(key, a, false), ten);
  EXPECT_EQ(DecryptPassword(key, b, false), ten);
  // A different length gives the same stored size.
  EXPECT_EQ(EncryptPassword(key, "x", 64, false).size(), 105);

  const struct {
    QByteArray Pwd, Expected;
    bool Hex;
  } cases[] = {
      {"", "", false},
      {"x", "x", true},
      {QByteArray(64, 'q'), QByteArray(64, 'q'), false}, // 85 bytes: a final partial group
      {QByteArray(70, 'r'), QByteArray(64, 'r'), false}, // cut to 64
      {QByteArray("\0\0\0\0\0\0\0\0\xff", 9), QByteArray("\0\0\0\0\0\0\0\0\xff", 9), false},
      {QString::fromUtf8("Grüße €").toLatin1(), QString::fromUtf8("Grüße €").toLatin1(), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Pwd.toHex());
    const QByteArray text = EncryptPassword(key, c.Pwd, 64, c.Hex);
    EXPECT_EQ(text.isEmpty(), c.Pwd.isEmpty());
    EXPECT_EQ(DecryptPassword(key, text, c.Hex).toHex(), c.Expected.toHex());
  }
  EXPECT_EQ(EncryptPassword(key, QByteArray(64, 'q'), 64, true).size(), 2 * 85);
}

TEST(Crypt, ChangedOrForeignTextsReadBackEmpty) {
  const QByteArray key = SettingsKey();
  const QByteArray text = EncryptPassword(key, "password", 64, false);
  for (qsizetype pos : {qsizetype(0), qsizetype(50), text.size() - 1}) {
    QByteArray bad = text;
    bad[pos] = bad[pos] == '!' ? '"' : char(bad[pos] - 1);
    SCOPED_TRACE(pos);
    EXPECT_TRUE(DecryptPassword(key, bad, false).isEmpty());
  }
  EXPECT_TRUE(DecryptPassword(key, text.left(text.size() - 5), false).isEmpty());
  EXPECT_TRUE(DecryptPassword(key, "not base85 ~~~~", false).isEmpty());
  EXPECT_TRUE(DecryptPassword(key, "ZZ", true).isEmpty());
  EXPECT_TRUE(DecryptPassword("other key", text, false).isEmpty());
  const QByteArray hex = EncryptCommandLine(key, "run.sh", true);
  QByteArray badHex = hex;
  badHex[40] = badHex[40] == '0' ? '1' : '0';
  EXPECT_TRUE(DecryptCommandLine(key, badHex, true).isEmpty());
}

TEST(Crypt, CommandLinesUseTheLongPrefixAbove222Bytes) {
  const QByteArray key = SettingsKey();
  const QByteArray cmd(300, 'c');
  // Without a key the text shows the plaintext layout.
  const QByteArray plain = QByteArray::fromHex(EncryptCommandLine("", cmd, true));
  ASSERT_GE(plain.size(), 2);
  EXPECT_EQ(quint8(plain[0]), 1);
  EXPECT_EQ(quint8(plain[1]), 44);
  EXPECT_EQ(plain.mid(2), cmd);
  const QByteArray shortPlain = QByteArray::fromHex(EncryptCommandLine("", "ls", true));
  EXPECT_EQ(shortPlain.size(), 1 + 32); // padded to 32
  EXPECT_EQ(quint8(shortPlain[0]), 2 + 33);

  for (int len : {1, 31, 32, 222, 223, 255, 256, 300, 8191}) {
    SCOPED_TRACE(len);
    const QByteArray c(len, char('a' + len % 26));
    const QByteArray text = EncryptCommandLine(key, c, true);
    EXPECT_EQ(DecryptCommandLine(key, text, true), c);
  }
  // The prefix cannot hold more: refused rather than stored cut.
  EXPECT_TRUE(EncryptCommandLine(key, QByteArray(8192, 'a'), true).isEmpty());
}

TEST(Crypt, Base85FormIsAscii85WithoutDelimiters) {
  // Without a key the text is the plaintext layout itself; expected texts
  // from Python's base64.a85encode.
  const struct {
    QByteArray Data;
    int Len;
    const char *Text;
  } cases[] = {
      {QByteArray(3, '\0'), 1, "+ohTC"},    // 22 00 00 00
      {QByteArray(7, '\0'), 1, "+ohTCz"},   // a zero group becomes "z"
      {QByteArray(8, '\0'), 2, ",6.]Dz!!"}, // a final zero group is not folded
      {"Man", 3, ",Y_]b"},
      {"hello", 5, "->6t,Ci9"}, // 6 bytes: a final group of 2
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(EncryptToText("", c.Data, c.Len, false), c.Text);
    EXPECT_EQ(DecryptFromText("", c.Text, false).toHex(), c.Data.left(c.Len).toHex());
  }
  EXPECT_TRUE(EncryptToText("", "", 1, false).isEmpty());
  // A prefix that promises more than the text holds is damage.
  EXPECT_TRUE(DecryptFromText("", ",Y_]", false).isEmpty());
}

TEST(Crypt, SettingsKeyIsLoadedFromTheLanguageSettingsFile) {
  TKeyGuard guard;
  kelbrin::test::TTempTree tree;
  const QString cfg = tree.Path(QStringLiteral("Kelbackup.cfg"));
  QByteArray other = DefaultSettingsKeyHex;
  other[1] = '4'; // a valid key of 3 bytes
  ASSERT_TRUE(IsValidSettingsKeyHex(other));
  struct Row {
    QByteArray content; // empty: no file at all
    bool ok;
    QByteArray inForce;
  } rows[] = {
      {QByteArray(), true, DefaultSettingsKeyHex},
      {"[Security]\nSettingsKey=" + other + "\n", true, other},
      {"[Security]\nSettingsKey=xyz\n", false, DefaultSettingsKeyHex},
      {"[Language]\nLangID=de\n", true, DefaultSettingsKeyHex},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.content.constData());
    QFile::remove(cfg);
    if (!r.content.isEmpty())
      tree.WriteFile(QStringLiteral("Kelbackup.cfg"), r.content);
    ASSERT_TRUE(SetSettingsKeyHex(QByteArray()));
    QString error;
    EXPECT_EQ(LoadSettingsKey(cfg, &error), r.ok);
    EXPECT_EQ(error.isEmpty(), r.ok);
    EXPECT_EQ(SettingsKeyHex(), r.inForce);
  }
}
