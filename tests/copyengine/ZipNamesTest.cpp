/*
 * Checks how names go into a ZIP archive and come back: the choice between cp437 and UTF-8, the
 * DOS backslash, the refusal of names that lead out of a folder, the padded name block, and
 * counter and segment names. Tables pair inputs with expected results, and SCOPED_TRACE shows the
 * failing row. The flags word ties encoding to decoding: EncodeZipName sets or clears zfUtf8 in
 * it, and DecodeZipName gets the same word with the stored bytes.
 */
#include "copyengine/ZipNames.h"
#include "copyengine/ZipFormat.h"

#include <gtest/gtest.h>

using namespace kelbrin;

TEST(ZipNames, EncodingTableCp437OrUtf8) {
  struct TCase {
    QString Name;
    QByteArray Stored;
    bool Utf8;
  };
  // A hex escape runs on over further hex digits, so "\x81\xe1" must end before the "e" that
  // follows it in the name.
  const TCase cases[] = {
      {"", "", false},
      {"docs/readme.txt", "docs/readme.txt", false},
      {QString::fromUtf8("caf\u00e9.txt"), "caf\x82.txt", false}, // é -> 0x82
      {QString::fromUtf8("Gr\u00fc\u00dfe \u00c4\u00d6\u00dc"),
       "Gr\x81\xe1"
       "e \x8e\x99\x9a",
       false},
      {QString::fromUtf8("\u00bd \u00b0 \u00a3 \u00ff"), "\xab \xf8 \x9c \x98", false},
      {QString::fromUtf8("\u00e1"), "\xc3\xa1", true},             // á has no entry
      {QString::fromUtf8("\u00a7 1"), "\xc2\xa7 1", true},         // § (entry 0x15)
      {QString::fromUtf8("\u00b6"), "\xc2\xb6", true},             // ¶ (entry 0x14)
      {QString::fromUtf8("\u0080"), "\xc2\x80", true},             // C1 control
      {QString::fromUtf8("\u20ac.txt"), "\xe2\x82\xac.txt", true}, // €
      {QString::fromUtf8("\u0100"), "\xc4\x80", true},             // U+0100
      {QString::fromUtf8("\u65e5\u672c/\U0001F600"), "\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x98\x80",
       true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(IsOemCompatible(c.Name), !c.Utf8);
    // The start value is the opposite of the expected result, so a call that leaves zfUtf8 alone
    // fails for both kinds of name. zfEncrypted rides along in the cp437 rows to show that
    // clearing one bit keeps the other.
    quint16 flags = c.Utf8 ? 0 : zfUtf8 | zfEncrypted; // the flag is set or cleared
    const QByteArray stored = EncodeZipName(c.Name, flags);
    EXPECT_EQ(stored, c.Stored);
    EXPECT_EQ((flags & zfUtf8) != 0, c.Utf8);
    if (!c.Utf8) {
      EXPECT_EQ(flags & zfEncrypted, zfEncrypted);
    }
    EXPECT_EQ(DecodeZipName(stored, flags, false), c.Name);
  }
}

TEST(ZipNames, ConvertFromOemMapsMissingCharactersToMultiplicationSign) {
  EXPECT_EQ(ConvertFromOemName("\x82\x15"), QByteArray("\xe9\xa7"));
  EXPECT_EQ(ConvertFromOemName("\x14"), QByteArray("\xb6"));
  // 0xB0 and 0xC4 have no Latin-1 counterpart and give 0xD7, while 0xFF has one, 0xA0.
  EXPECT_EQ(ConvertFromOemName("\xb0\xc4\xff"), QByteArray("\xd7\xd7\xa0"));
  EXPECT_EQ(ConvertFromOemName("a\x01z"), QByteArray("a\x01z"));
  // In this direction the substitute is a space: 0xE1 gives 0x20, while 0xA7 finds its entry 0x15.
  EXPECT_EQ(ConvertToOemName("\xe1\xa7"), QByteArray("\x20\x15"));
}

TEST(ZipNames, TablesAreInversesWhereBothHaveACounterpart) {
  // A transcription slip in one of the tables shows here.
  int mapped = 0;
  for (int c = 0x80; c <= 0xFF; ++c) {
    const QByteArray latin(1, char(c));
    const quint8 oem = quint8(ConvertToOemName(latin)[0]);
    // 0x20 stands for a missing entry, so there is no way back to test.
    if (oem == 0x20)
      continue;
    ++mapped;
    SCOPED_TRACE(c);
    EXPECT_EQ(ConvertFromOemName(QByteArray(1, char(oem))), latin);
  }
  // Pins the count at 50 of the 128 bytes; without it, a table of blanks would skip every round
  // and pass.
  EXPECT_EQ(mapped, 50);
}

TEST(ZipNames, BackslashSeparatesOnlyInEntriesOfDosAndWindowsHosts) {
  // "version made by": host byte, then the version.
  struct TCase {
    quint16 MadeBy;
    bool Separates;
  };
  // Only the high byte may decide: 0x0014 and 0x0114 share the version byte 0x14 and differ in the
  // result.
  const TCase hosts[] = {{0x0014, true},  {0x0614, true},  {0x0A3F, true},
                         {0x0B14, true},  {0x0E14, true},  {0x031E, false},
                         {0x1314, false}, {0x0714, false}, {0x0114, false}};
  for (const TCase &c : hosts) {
    SCOPED_TRACE(c.MadeBy);
    EXPECT_EQ(ZipHostUsesBackslashes(c.MadeBy), c.Separates);
    EXPECT_EQ(DecodeZipName("dir\\sub\\file.txt", 0, ZipHostUsesBackslashes(c.MadeBy)),
              c.Separates ? "dir/sub/file.txt" : "dir\\sub\\file.txt");
  }
  EXPECT_EQ(DecodeZipName("dir/sub/file.txt", zfUtf8, false), "dir/sub/file.txt");
  EXPECT_EQ(DecodeZipName("bad\xff\xfe", zfUtf8, false), QString::fromUtf8("bad\ufffd\ufffd"));
}

TEST(ZipNames, UnsafeNamesAreRecognised) {
  struct TCase {
    QString Name;
    bool Safe;
  };
  // Dots matter only as a whole component: "a..b" and "d.." pass, ".." does not. "a/.." is refused
  // although it would only lead back to the start.
  const TCase cases[] = {
      {"file.txt", true},
      {"dir/sub/file.txt", true},
      {"dir/", true},
      {"./a/./b", true},
      {"a..b/..c/d..", true},
      {"", false},
      {"/etc/passwd", false},
      {"//server/share/f", false},
      {"\\\\server\\share\\f", false},
      {"C:/Windows/f", false},
      {"c:file", false},
      {"..", false},
      {"../f", false},
      {"a/../../f", false},
      {"a/..", false},
      {QString("a") + QChar(u'\0') + "b", false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(IsSafeZipName(c.Name), c.Safe);
  }
  // A name written on Windows with '\' is judged after decoding; on Unix the
  // same bytes are one harmless name.
  EXPECT_FALSE(IsSafeZipName(DecodeZipName("..\\..\\f", 0, true)));
  EXPECT_TRUE(IsSafeZipName(DecodeZipName("..\\..\\f", 0, false)));
}

TEST(ZipNames, NameBlockSizesFillerAndParsing) {
  for (const int len : {0, 1, 5, 31, 32, 40, 300}) {
    SCOPED_TRACE(len);
    const QByteArray name(len, 'n');
    const QByteArray block = BuildZipNameBlock(name);
    // Two length bytes and the name are padded to 33 bytes: length 5 leaves 26 bytes of filler, 31
    // fits exactly, and 32 gives 34 bytes without filler.
    EXPECT_EQ(block.size(), len < 32 ? 33 : 2 + len);
    EXPECT_EQ(quint8(block[0]) | (quint8(block[1]) << 8), len);
    for (qsizetype i = 2 + len; i < block.size(); ++i) {
      EXPECT_GE(quint8(block[i]), 33);
      EXPECT_LE(quint8(block[i]), 96);
    }
    QByteArray back;
    ASSERT_TRUE(ParseZipNameBlock(block, back));
    EXPECT_EQ(back, name);
  }
  QByteArray untouched = "keep";
  // The prefix promises five bytes but three follow. The size is passed explicitly because the
  // literal holds a zero byte.
  EXPECT_FALSE(ParseZipNameBlock(QByteArray("\x05\x00"
                                            "abc",
                                            5),
                                 untouched));
  EXPECT_FALSE(ParseZipNameBlock(QByteArray("\x05"), untouched));
  EXPECT_EQ(untouched, "keep");
  // 0x10000 is one more than the 16-bit length can express.
  EXPECT_TRUE(BuildZipNameBlock(QByteArray(0x10000, 'x')).isEmpty());
}

TEST(ZipNames, CounterNamesAndSegmentNames) {
  EXPECT_EQ(ZipCounterName(1), "00000001");
  EXPECT_EQ(ZipCounterName(10), "0000000A");
  EXPECT_EQ(ZipCounterName(0xABCDEF12), "ABCDEF12");

  // The index counts from zero and the number from one, with at least two digits: 98 gives z99, 99
  // gives z100.
  EXPECT_EQ(GetZipSegmentName("/b/Set.zip", 0), "/b/Set.z01");
  EXPECT_EQ(GetZipSegmentName("/b/Set.zip", 8), "/b/Set.z09");
  EXPECT_EQ(GetZipSegmentName("/b/Set.zip", 98), "/b/Set.z99");
  EXPECT_EQ(GetZipSegmentName("/b/Set.zip", 99), "/b/Set.z100");
  // The dot in the folder name is not taken for the start of an extension.
  EXPECT_EQ(GetZipSegmentName("/b.d/Set", 0), "/b.d/Set.z01");
  EXPECT_EQ(GetZipSegmentName("/b/Set.v2.ZIP", 1), "/b/Set.v2.z02");
}
