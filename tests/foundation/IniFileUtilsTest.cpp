/*
 * Checks how INI files are read, written and protected on failure, mostly by comparing the exact
 * bytes on disk. A test puts a file into a fresh TTempTree, opens it with CreateForRead,
 * CreateForWrite or TMemIniFile, and saves through UpdateFile or the end of the instance's scope.
 * The inner braces are therefore part of a test, since the file has its final content only after
 * them. Writing instances produce UTF-16LE with a Unicode section, while the one-shot functions
 * keep the file's encoding if it can hold the text. Instances report failures by exception,
 * one-shot writes by returning false with an error text.
 */
#include "foundation/IniFileUtils.h"

#include "common/TestSupport.h"
#include "platform/NativeNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelbrin;
using kelbrin::test::TTempTree;

namespace {

// Builds the bytes by hand, so that the expectation does not depend on an encoder. The mark FF FE
// comes first, then the low byte of each code unit: € (0x20AC) becomes AC 20. A character outside
// the 16-bit range is two units and needs no special case.
QByteArray Utf16LE(const QString &text) {
  QByteArray out("\xFF\xFE", 2);
  for (const QChar ch : text) {
    out.append(char(ch.unicode() & 0xFF));
    out.append(char(ch.unicode() >> 8));
  }
  return out;
}

// The mark is FE FF and the high byte leads, so € becomes 20 AC.
QByteArray Utf16BE(const QString &text) {
  QByteArray out("\xFE\xFF", 2);
  for (const QChar ch : text) {
    out.append(char(ch.unicode() >> 8));
    out.append(char(ch.unicode() & 0xFF));
  }
  return out;
}

// Names of the files in a folder, so tests can see that no temporary file stays.
QStringList FolderEntries(const QString &dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Tells a file that was left alone from one that was replaced by a new file under the same name,
// which has another inode. The result is 0 if the file cannot be examined.
ino_t Inode(const QString &file) {
  struct stat st {};
  return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : 0;
}

// Permission checks follow the effective user id, not the real one.
bool RunningAsRoot() {
  return ::geteuid() == 0;
}

} // namespace

// --- What a writing instance puts on disk ------------------------------------

TEST(IniFileFormat, NewWritingInstanceWritesOnlyTheUnicodeSection) {
  TTempTree tree;
  const QString file = tree.Path("new.ini");
  { auto ini = TUnicodeIniFile::CreateForWrite(file, false); }
  // Nothing was written through the instance, yet the file exists: opening for writing adds the
  // Unicode section, and that alone is a change to save.
  EXPECT_EQ(tree.ReadFile("new.ini"), Utf16LE("[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"));
  EXPECT_EQ(FolderEntries(tree.Path()), QStringList{"new.ini"});
}

TEST(IniFileFormat, TaskFileKeepsSectionAndKeyOrder) {
  TTempTree tree;
  const QString file = tree.Path("Daily.buj");
  // DirCount and Dir008 must be gone afterwards, because the second argument of CreateForWrite
  // below is true and drops the old content.
  tree.WriteFile("Daily.buj", Utf16LE("[Global]\r\nDirCount=9\r\n[Dir008]\r\nSource=/old\r\n"));
  {
    auto ini = TUnicodeIniFile::CreateForWrite(file, true);
    ini.WriteProgramInfo("Program", "Kelbrin Backup");
    ini.WriteProgramInfo("Version", "6.0.0");
    ini.WriteBool("Global", "FtpBackup", false);
    ini.WriteString("Global", "Destination", "/media/Backup/%date%");
    // This is 2 to the power of 32, one more than 32 bits can hold, so any narrowing on the way
    // would show.
    ini.WriteInt64("Global", "ZipSize", 4294967296LL);
    // The lower-case section name must find [Global] and not start a second section.
    ini.WriteInteger("global", "Destination", 7); // a changed value keeps its place
    // The quotes belong to the value and reach the disk as given; a later read strips the outer
    // pair.
    ini.WriteString("DirFilter", "Mask000", "\"Temp files|*.tmp *.bak\"");
    ini.WriteInteger("DirFilter", "Count", 1);
    ini.WriteString("Dir000", "Source", "/home/u/Docs");
    ini.WriteString("Dir1000", "Source", "/srv");
    // Saves at once and resets Modified, without waiting for the end of the scope.
    ini.UpdateFile();
    EXPECT_FALSE(ini.Modified());
  }
  EXPECT_EQ(
      tree.ReadFile("Daily.buj"),
      Utf16LE("[Unicode]\r\nEncoding=UTF-16LE\r\nProgram=Kelbrin Backup\r\nVersion=6.0.0\r\n\r\n"
              "[Global]\r\nFtpBackup=0\r\nDestination=7\r\nZipSize=4294967296\r\n\r\n"
              "[DirFilter]\r\nMask000=\"Temp files|*.tmp *.bak\"\r\nCount=1\r\n\r\n"
              "[Dir000]\r\nSource=/home/u/Docs\r\n\r\n"
              "[Dir1000]\r\nSource=/srv\r\n\r\n"));
}

TEST(IniFileFormat, AnsiFileIsRewrittenAsUtf16WithUnicodeSectionAtTheEnd) {
  TTempTree tree;
  // The byte FC followed by a plain letter is not valid UTF-8, so the file is taken as
  // Windows-1252. There 80 is the euro sign, whereas in Latin-1 it would be a control character,
  // so the expected text tells the two apart.
  tree.WriteFile("old.ini", "[Config]\r\nName=M\xfcller \x80\r\n");
  { auto ini = TUnicodeIniFile::CreateForWrite(tree.Path("old.ini"), false); }
  EXPECT_EQ(tree.ReadFile("old.ini"),
            Utf16LE(QString::fromUtf8(
                "[Config]\r\nName=Müller €\r\n\r\n[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n")));
}

// Opening for writing ensures a Unicode section with an Encoding key but leaves an existing value
// alone. In the first row the value remains UTF-8 although the bytes are UTF-16LE, so the key does
// not prove how a file is encoded. If only the key is missing, it goes to the end of the existing
// section, wherever that stands.
TEST(IniFileFormat, UnicodeSectionRules) {
  struct TCase {
    const char *Name;
    QString Before;
    bool Clear;
    QString After;
  } cases[] = {
      {"existing Encoding keeps its value", "[Unicode]\r\nEncoding=UTF-8\r\n[A]\r\nK=1\r\n", false,
       "[Unicode]\r\nEncoding=UTF-8\r\n\r\n[A]\r\nK=1\r\n\r\n"},
      {"missing key goes into the existing section", "[A]\r\nK=1\r\n[Unicode]\r\nProgram=X\r\n",
       false, "[A]\r\nK=1\r\n\r\n[Unicode]\r\nProgram=X\r\nEncoding=UTF-16LE\r\n\r\n"},
      {"clearing drops every section",
       "[S0]\r\na=1\r\n[S1]\r\n[S2]\r\n[S3]\r\n[S4]\r\n[S5]\r\n[S6]\r\n"
       "[S7]\r\n[S8]\r\n[Unicode]\r\nEncoding=UTF-8\r\n",
       true, "[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    tree.WriteFile("f.ini", Utf16LE(c.Before));
    { auto ini = TUnicodeIniFile::CreateForWrite(tree.Path("f.ini"), c.Clear); }
    EXPECT_EQ(tree.ReadFile("f.ini"), Utf16LE(c.After));
  }
}

TEST(IniFileFormat, EraseSectionValuesKeepsTheSectionLine) {
  TTempTree tree;
  tree.WriteFile("f.ini",
                 Utf16LE("[A]\r\nx=1\r\n[History]\r\nH0=a\r\nH1=b\r\nH2=c\r\n[B]\r\ny=2\r\n"));
  {
    auto ini = TUnicodeIniFile::CreateForWrite(tree.Path("f.ini"), false);
    ini.EraseSectionValues("history");
    ini.EraseSection("B");
    // Erasing in a section that does not exist must not create it; the expected bytes contain no
    // such header.
    ini.EraseSectionValues("NoSuchSection");
    EXPECT_TRUE(ini.SectionExists("History"));
    EXPECT_TRUE(ini.ReadSection("History").isEmpty());
  }
  EXPECT_EQ(tree.ReadFile("f.ini"),
            Utf16LE("[A]\r\nx=1\r\n\r\n[History]\r\n\r\n[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"));
}

TEST(IniFileFormat, ReadOnlyInstanceNeverWrites) {
  TTempTree tree;
  const QByteArray original("[Global]\nNote=caf\xe9\n"); // Windows-1252, LF line ends
  const QString file = tree.WriteFile("t.buj", original);
  // Rewriting the same bytes would pass the comparison of content, so the time of the last change
  // is compared too.
  const QDateTime before = QFileInfo(file).lastModified();
  {
    auto ini = TUnicodeIniFile::CreateForRead(file);
    EXPECT_TRUE(ini.ReadOnly());
    EXPECT_EQ(ini.ReadString("Global", "Note", ""), QString::fromUtf8("café"));
    // Changes to a read-only instance are not an error: neither these calls nor UpdateFile may
    // throw, and the file stays as it was.
    ini.WriteString("Global", "Note", "changed");
    ini.EraseSection("Global");
    ini.UpdateFile();
  }
  EXPECT_EQ(tree.ReadFile("t.buj"), original);
  EXPECT_EQ(QFileInfo(file).lastModified(), before);
  EXPECT_EQ(FolderEntries(tree.Path()), QStringList{"t.buj"});
  // A read-only instance on a missing file creates nothing.
  { auto ini = TUnicodeIniFile::CreateForRead(tree.Path("missing.ini")); }
  EXPECT_FALSE(tree.Exists("missing.ini"));
}

TEST(IniFileFormat, ReplacingKeepsModeAndSymbolicLink) {
  TTempTree tree;
  // The target has a folder of its own, so a temporary file left beside it would show in the
  // listing at the end.
  const QString real = tree.WriteFile("real/secret.ini", Utf16LE("[A]\r\nk=1\r\n"));
  ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0600), 0);
  const QString link = tree.Path("link.ini");
  ASSERT_TRUE(QFile::link(real, link));
  {
    auto ini = TUnicodeIniFile::CreateForWrite(link, false);
    ini.WriteString("A", "k", "2");
  }
  // Saving through the link must replace the file it points to. Replacing the path as given would
  // turn the link into a regular file and leave the old value in the target.
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
  // The mask takes in the set-user-ID, set-group-ID and sticky bits as well as the nine permission
  // bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(real).ReadString("A", "k", ""), "2");
  EXPECT_EQ(FolderEntries(tree.Path("real")), QStringList{"secret.ini"});
}

// Settings, task and job files may hold stored passwords: whatever mode they
// had, no other user may read them after a save; stricter modes stay.
TEST(IniFileFormat, SavedFilesAreNeverReadableByOtherUsers) {
  // 0644, 0666 and 0640 lose the bits for group and others and end as 0600, which is also the mode
  // of a new file.
  struct {
    int Before; // -1: a new file
    mode_t After;
  } const cases[] = {{-1, 0600},   {0644, 0600}, {0666, 0600},
                     {0640, 0600}, {0600, 0600}, {0200, 0200}};
  // With this mask a file created in the ordinary way would get 0644, so a new file with 0600
  // shows that the save itself restricts the mode. The mask belongs to the whole process and is
  // therefore put back after the loop.
  const mode_t oldMask = ::umask(022);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Before);
    TTempTree tree;
    const QString file = tree.Path("task.buj");
    if (c.Before >= 0) {
      tree.WriteFile("task.buj", Utf16LE("[A]\r\nk=1\r\n"));
      ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode_t(c.Before)), 0);
    }
    {
      auto ini = TUnicodeIniFile::CreateForWrite(file, false);
      ini.WriteString("Ftp", "Password", "enciphered");
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.After);
  }
  ::umask(oldMask);
}

// A save that breaks off with an exception must not replace the good file with
// the half-made content (here: a cleared task with none of its folders).
TEST(IniFileFormat, InstanceAbandonedByAnExceptionWritesNothing) {
  TTempTree tree;
  const QByteArray original = Utf16LE("[Global]\r\nDirCount=1\r\n[Dir000]\r\nSource=/a\r\n");
  const QString file = tree.WriteFile("t.buj", original);
  try {
    auto ini = TUnicodeIniFile::CreateForWrite(file, true);
    ini.WriteString("Global", "Destination", "/x");
    // Unwinding destroys ini while it holds unsaved changes, just as a normal end of scope would.
    // The destructor has to tell the two apart, because it saves in the normal case.
    throw std::runtime_error("failed halfway");
  } catch (const std::runtime_error &) {
  }
  EXPECT_EQ(tree.ReadFile("t.buj"), original);
}

// --- Reading -----------------------------------------------------------------

TEST(IniFileReading, EncodingsAndMalformedText) {
  // A byte order mark decides the encoding. Without one, bytes that are valid UTF-8 count as
  // UTF-8, which includes plain ASCII and the empty file, and anything else as Windows-1252. A
  // single C3 cut off at the end therefore makes the whole file ieAnsi, though K can still be
  // read.
  struct TCase {
    const char *Name;
    QByteArray Bytes;
    QString Expected; // value of [S] K; "<default>" when it must be missing
    TIniEncoding Encoding;
  } cases[] = {
      {"UTF-16LE", Utf16LE(QString::fromUtf8("[S]\r\nK=Grüße €\r\n")), QString::fromUtf8("Grüße €"),
       TIniEncoding::ieUtf16LE},
      {"UTF-16BE", Utf16BE(QString::fromUtf8("[S]\r\nK=Grüße €\r\n")), QString::fromUtf8("Grüße €"),
       TIniEncoding::ieUtf16BE},
      {"UTF-8 with BOM",
       "\xEF\xBB\xBF[S]\r\nK=Gr\xC3\xBC\xC3\x9F"
       "e\r\n",
       QString::fromUtf8("Grüße"), TIniEncoding::ieUtf8Bom},
      {"UTF-8 without BOM",
       "[S]\nK=Gr\xC3\xBC\xC3\x9F"
       "e\n",
       QString::fromUtf8("Grüße"), TIniEncoding::ieUtf8},
      {"Windows-1252",
       "[S]\r\nK=Gr\xFC\xDF"
       "e \x80\r\n",
       QString::fromUtf8("Grüße €"), TIniEncoding::ieAnsi},
      {"lone 0xFF", "\xFF\r\n[S]\r\nK=v\r\n", "v", TIniEncoding::ieAnsi},
      {"0xFF before the section line", "\xFF[S]\r\nK=v\r\n", "<default>", TIniEncoding::ieAnsi},
      {"UTF-16LE cut in the middle of a character", Utf16LE("[S]\r\nK=v\r\nL=w").chopped(1), "v",
       TIniEncoding::ieUtf16LE},
      {"UTF-8 cut in the middle of a character", "[S]\r\nK=v\r\nL=\xC3", "v", TIniEncoding::ieAnsi},
      {"UTF-16 mark alone", "\xFF\xFE", "<default>", TIniEncoding::ieUtf16LE},
      {"empty file", "", "<default>", TIniEncoding::ieUtf8},
      {"CR only, blanks and tabs", "\t[ S ]\r K \t=  v w \r", "v w", TIniEncoding::ieUtf8},
      {"comments and lines before any section", "K=x\r\n;[S]\r\n[S]\r\n;K=y\r\nK=v\r\n", "v",
       TIniEncoding::ieUtf8},
      {"repeated section continues the first", "[S]\r\na=1\r\n[T]\r\n[s]\r\nK=v\r\n", "v",
       TIniEncoding::ieUtf8},
      {"repeated key: the first counts", "[S]\r\nK=v\r\nk=w\r\n", "v", TIniEncoding::ieUtf8},
      {"quotes around the value are removed", "[S]\r\nK=\" v \"\r\n", " v ", TIniEncoding::ieUtf8},
      {"one quote alone stays", "[S]\r\nK=\"\r\n", "\"", TIniEncoding::ieUtf8},
      {"empty value is not the default", "[S]\r\nK=\r\n", "", TIniEncoding::ieUtf8},
      {"unclosed section line is no section", "[S\r\nK=v\r\n", "<default>", TIniEncoding::ieUtf8},
      {"NUL bytes", QByteArray("[S]\r\nK=v\0w\r\n", 12), QString::fromUtf16(u"v\0w", 3),
       TIniEncoding::ieUtf8},
  };
  // The place of a stray byte matters: FF on a line of its own does no harm, but directly before
  // [S] it spoils the header, so K stands before any section and is not found. A UTF-16 file that
  // ends in half a code unit still gives up its earlier lines.
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    const TMemIniFile ini(tree.WriteFile("f.ini", c.Bytes));
    // The names are asked for in lower case although the files mostly use capitals, so the rows
    // also test matching without regard to case. The unusual default keeps a missing key apart
    // from an empty value.
    EXPECT_EQ(ini.ReadString("s", "k", "<default>"), c.Expected);
    EXPECT_EQ(ini.Encoding(), c.Encoding);
  }
}

TEST(IniFileReading, BinaryGarbageReadsWithoutHarm) {
  TTempTree tree;
  for (quint32 seed = 1; seed <= 20; ++seed) {
    // The lengths run from 4193 to 6036 bytes before the mark that even seeds get, so both the
    // unmarked and the UTF-16 decoding meet random input.
    QByteArray bytes = kelbrin::test::TestData(4096 + seed * 97, seed);
    if (seed % 2 == 0)
      bytes.prepend("\xFF\xFE"); // as if it were UTF-16, with unpaired surrogates
    const QString file = tree.WriteFile("garbage.ini", bytes);
    auto ini = TUnicodeIniFile::CreateForWrite(file, false);
    // The garbage holds no such key, so the default must come back and not some number.
    EXPECT_EQ(ini.ReadInt64("Global", "ZipSize", -3), -3);
    for (const QString &section : ini.ReadSections())
      (void)ini.ReadSectionValues(section);
    ini.UpdateFile(); // and what was read can be written back and read again
    EXPECT_EQ(TUnicodeIniFile::CreateForRead(file).ReadString("Unicode", "Encoding", ""),
              "UTF-16LE");
  }
}

TEST(IniFileReading, NamesIgnoreCaseAndListsKeepOrder) {
  TTempTree tree;
  const TMemIniFile ini(
      tree.WriteFile("f.ini", QString::fromUtf8("[ÄRGER]\nb=2\nA=1\nnoequals\n[x]\n").toUtf8()));
  EXPECT_EQ(ini.ReadSections(), (QStringList{QString::fromUtf8("ÄRGER"), "x"}));
  // The name differs in the case of Ä, so folding only the ASCII letters would not find the
  // section.
  EXPECT_EQ(ini.ReadSection(QString::fromUtf8("ärger")), (QStringList{"b", "A"}));
  // Gives the lines as they stand, with those that have no equals sign, whereas ReadSection lists
  // keys only. The two lists can therefore differ in length.
  EXPECT_EQ(ini.ReadSectionValues(QString::fromUtf8("Ärger")),
            (QStringList{"b=2", "A=1", "noequals"}));
  EXPECT_TRUE(ini.ValueExists(QString::fromUtf8("ärger"), "a"));
  EXPECT_FALSE(ini.ValueExists(QString::fromUtf8("ärger"), "noequals"));
  EXPECT_TRUE(ini.SectionExists("X"));
  EXPECT_FALSE(ini.SectionExists("y"));
}

TEST(IniFileReading, NumbersAndBooleans) {
  // The whole text must be a number, so 12abc gives the default. Decimal values beyond the range
  // give the default and do not wrap: 9223372036854775808 is one too many and reads as -7.
  // Hexadecimal is taken as a bit pattern, so sixteen F digits read as -1, while a seventeenth
  // digit is too many.
  struct TCase {
    const char *Value; // nullptr: key missing
    qint64 Int64;      // ReadInt64 with default -7
    // Hexadecimal up to 32 bits is a bit pattern here too, so 0xFFFFFFFF is -1. Wider values give
    // the default even if the 64-bit result would fit: sixteen F digits are -1 for ReadInt64 but
    // -7 here.
    int Integer;       // ReadInteger with default -7
    // Of these rows only 0 reads as false. The word yes is not understood; it gives true because
    // that is the default.
    bool Bool;         // ReadBool with default true
  } cases[] = {
      {"0x1F", 31, 31, true},
      {"0X1f", 31, 31, true},
      {"0x", -7, -7, true},
      {"-5", -5, -5, true},
      {"+5", 5, 5, true},
      {"12abc", -7, -7, true},
      {"", -7, -7, true},
      {nullptr, -7, -7, true},
      {"0", 0, 0, false},
      {"1", 1, 1, true},
      {"2", 2, 2, true},
      {"yes", -7, -7, true},
      {"\"42\"", 42, 42, true},
      {"0x0g", -7, -7, true},
      {"0xFFFFFFFF", 0xFFFFFFFFLL, -1, true},
      {"0x100000000", 0x100000000LL, -7, true},
      {"0xFFFFFFFFFFFFFFFF", -1, -7, true},
      {"0x10000000000000000", -7, -7, true},
      {"2147483647", 2147483647LL, 2147483647, true},
      {"2147483648", 2147483648LL, -7, true},
      {"-2147483648", -2147483648LL, INT_MIN, true},
      {"9223372036854775807", LLONG_MAX, -7, true},
      {"9223372036854775808", -7, -7, true},
      {"-9223372036854775808", LLONG_MIN, -7, true},
      {"99999999999999999999999999", -7, -7, true},
  };
  TTempTree tree;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Value ? c.Value : "(missing)");
    const QString file = tree.Path("n.ini");
    // Otherwise the row without a value would read the file of the row before. That row runs with
    // no file at all.
    QFile::remove(file);
    if (c.Value)
      tree.WriteFile("n.ini", QByteArray("[N]\r\nv=") + c.Value + "\r\n");
    const auto ini = TUnicodeIniFile::CreateForRead(file);
    EXPECT_EQ(ini.ReadInt64("N", "v", -7), c.Int64);
    EXPECT_EQ(ini.ReadInteger("N", "v", -7), c.Integer);
    EXPECT_EQ(ini.ReadBool("N", "v", true), c.Bool);
  }
}

// --- Values that must survive a round trip ----------------------------------

TEST(IniFileValues, HugeValuesAndLineBreaksRoundTrip) {
  TTempTree tree;
  const QString file = tree.Path("big.ini");
  QString huge;
  huge.reserve(4 * 1024 * 1024);
  // The running number makes the pieces differ, so a lost or repeated part would be noticed. The
  // last character takes two code units, which may fall on both sides of a buffer's edge. The
  // result has at least 4194304 units, or 8 MiB in UTF-16.
  for (int i = 0; huge.size() < 4 * 1024 * 1024; ++i)
    huge += QString::number(i) + QString::fromUtf8("ä€𝄞,");
  {
    auto ini = TUnicodeIniFile::CreateForWrite(file, true);
    ini.WriteString("Big", "Value", huge);
    // A line break in a value would start new lines in the file and so forge a section and a key.
    // Each CR and each LF becomes one blank, which is why the expected text has two blanks before
    // and after [Global] and one before b.
    ini.WriteString("Big", "Inject", "a\r\n[Global]\r\nPassword=x\nb");
    // Section and key names get the same treatment, and the value is then found under the names
    // with blanks.
    ini.WriteString("Bad\nSection", "Key\rName", "v");
    ini.WriteInt64("Big", "Max", LLONG_MAX);
    ini.WriteInt64("Big", "Min", LLONG_MIN);
  }
  const auto ini = TUnicodeIniFile::CreateForRead(file);
  EXPECT_EQ(ini.ReadString("Big", "Value", ""), huge);
  EXPECT_EQ(ini.ReadString("Big", "Inject", ""), "a  [Global]  Password=x b");
  EXPECT_FALSE(ini.SectionExists("Global"));
  EXPECT_EQ(ini.ReadString("Bad Section", "Key Name", ""), "v");
  EXPECT_EQ(ini.ReadInt64("Big", "Max", 0), LLONG_MAX);
  EXPECT_EQ(ini.ReadInt64("Big", "Min", 0), LLONG_MIN);
  EXPECT_EQ(ini.ReadSections(), (QStringList{"Unicode", "Big", "Bad Section"}));
}

TEST(IniFileValues, DeleteKeyRemovesRepeatedLinesToo) {
  TTempTree tree;
  TMemIniFile ini(tree.WriteFile("f.ini", "[S]\nK=1\nL=2\nk=3\n"));
  // If only the first line went, k=3 would surface as the value of K.
  ini.DeleteKey("s", "K");
  EXPECT_EQ(ini.ReadString("S", "K", "gone"), "gone");
  EXPECT_EQ(ini.ReadSectionValues("S"), QStringList{"L=2"});
  // A key that was deleted and is written again goes to the end of the section, not to its old
  // place.
  ini.WriteString("S", "K", "4");
  EXPECT_EQ(ini.ReadSectionValues("S"), (QStringList{"L=2", "K=4"}));
}

// A small section is searched line by line and a large one through its
// index: lookups, repeated keys and deletes give the same answers on both
// sides of the step, also while writes and deletes move a section across it.
TEST(IniFileValues, SmallAndLargeSectionsFindTheSameKeys) {
  TTempTree tree;
  for (const int lines : {3, 8, 9, 20}) {
    SCOPED_TRACE(lines);
    QByteArray text = "[S]\nDup=first\nplain line\n";
    // The section has three fixed lines, so lines - 3 keys are added to reach the wanted count.
    // With 3 there are none, and Key0 must be missing.
    for (int i = 0; i < lines - 3; ++i)
      text += "Key" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
    text += "dup=second\n";
    TMemIniFile ini(tree.WriteFile("f.ini", text));
    EXPECT_EQ(ini.ReadString("s", "DUP", "-"), "first");
    EXPECT_EQ(ini.ReadString("S", "key0", "-"), lines > 3 ? "0" : "-");
    EXPECT_FALSE(ini.ValueExists("S", "plain line"));
    // Twelve more lines take the sections of 3 and 8 lines to 15 and 20, and the deletes below
    // bring them down again.
    for (int i = 0; i < 12; ++i)
      ini.WriteString("S", "New" + QString::number(i), QString::number(i));
    // The write must change the line that reads find, the first Dup. Changing dup=second would
    // leave the old value visible.
    ini.WriteString("S", "dup", "third");
    EXPECT_EQ(ini.ReadString("S", "Dup", "-"), "third");
    EXPECT_EQ(ini.ReadString("S", "new11", "-"), "11");
    for (int i = 0; i < 12; ++i)
      ini.DeleteKey("S", "new" + QString::number(i));
    ini.DeleteKey("S", "DUP");
    EXPECT_EQ(ini.ReadString("S", "dup", "gone"), "gone");
    // Both Dup lines are deleted and the plain line is not a key, so only the numbered keys are
    // left: six of them for nine lines.
    EXPECT_EQ(ini.ReadSection("S").size(), lines - 3);
    ini.WriteString("S", "dup", "back");
    EXPECT_EQ(ini.ReadSectionValues("S").last(), "dup=back");
  }
}

// A file of a few sections is searched in place, a larger one through its
// index: both find a section in any case, with the lines of a repeated
// section header (in other case) in the first one, before and after writes.
TEST(IniFileValues, FewAndManySectionsFindTheSameSections) {
  TTempTree tree;
  for (const int sections : {1, 8, 9, 20}) {
    SCOPED_TRACE(sections);
    QByteArray text;
    for (int i = 0; i < sections; ++i)
      text += "[Sec" + QByteArray::number(i) + "]\nK=" + QByteArray::number(i) + "\n";
    text += "[SEC0]\nLate=yes\n";
    TMemIniFile ini(tree.WriteFile("f.ini", text));
    // The repeated header [SEC0] must not count as a section of its own.
    EXPECT_EQ(ini.ReadSections().size(), sections);
    EXPECT_EQ(ini.ReadString("sec0", "late", "-"), "yes");
    EXPECT_EQ(ini.ReadString(QString("SEC%1").arg(sections - 1), "k", "-"),
              QString::number(sections - 1));
    EXPECT_FALSE(ini.SectionExists(QString("sec%1").arg(sections)));
    ini.WriteString(QString("sEc%1").arg(sections), "New", "1");
    EXPECT_EQ(ini.ReadString(QString("SEC%1").arg(sections), "new", "-"), "1");
    // Erasing the first section moves all later ones forward, so positions remembered from before
    // would be wrong.
    ini.EraseSection("SEC0");
    EXPECT_FALSE(ini.SectionExists("sec0"));
    // With a single section in the file, Sec1 is the one created by the write above. It holds only
    // New, so K gives the default.
    EXPECT_EQ(ini.ReadString("Sec1", "K", "-"), sections > 1 ? "1" : "-");
  }
}

// The memory a file of tiny sections keeps while it is read is bounded by
// a small multiple of its size (a hash per section once cost some 150
// times the size), so the size limit bounds what any file can cost.
TEST(IniFileValues, ManySmallSectionsCostASmallMultipleOfTheirSize) {
  TTempTree tree;
  QByteArray text;
  for (int i = 0; text.size() < 2 * 1024 * 1024; ++i)
    text += "[s" + QByteArray::number(i) + "]\nk=v\n";
  const QString file = tree.WriteFile("many.ini", text);
  // The second field of statm is the number of resident pages, which the page size turns into
  // bytes.
  const auto resident = [] {
    QFile statm(QStringLiteral("/proc/self/statm"));
    EXPECT_TRUE(statm.open(QIODevice::ReadOnly));
    return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
  };
  // The text and the file were made earlier, so they are not part of the difference. The instance
  // must still be alive at the second measurement, or its memory might already have been given
  // back.
  const qint64 before = resident();
  const TMemIniFile ini(file);
  const qint64 kept = resident() - before;
  EXPECT_TRUE(ini.SectionExists("s1000"));
  // A section with a six-digit number takes 14 bytes in the file, so the bound allows about 560
  // bytes of memory for it.
  EXPECT_LT(kept, 40 * text.size()) << kept / text.size() << " times the file's size";
}

// A NUL byte inside a value is named by its key (a path would be cut there).
TEST(IniFileValues, AValueHoldingNulIsNamed) {
  TTempTree tree;
  // Another control character in a value is no problem; only NUL is reported.
  const TMemIniFile clean(tree.WriteFile("c.ini", "[A]\nk=v\x01\n"));
  EXPECT_EQ(NulValueProblem(clean), QString());
  // The length has to be given, because QByteArray would otherwise end the literal at the NUL. It
  // is 29 bytes with the final line feed.
  const TMemIniFile held(tree.WriteFile("n.ini", QByteArray("[A]\nk=v\n[B\x1b"
                                                            "C]\nSource=/a\0/etc\n",
                                                            29)));
  // The key comes back with its raw escape character, while the message below shows it as \x1B and
  // is thus printable.
  EXPECT_EQ(held.KeyHoldingNul(), QStringLiteral("[B\x1b"
                                                 "C] Source"));
  EXPECT_EQ(NulValueProblem(held),
            QStringLiteral("The value of [B\\x1BC] Source holds a NUL character."));
}

// --- Files that cannot be read or written -------------------------------------

TEST(IniFileFailures, FilesThatCannotBeRead) {
  TTempTree tree;
  const QByteArray content = Utf16LE("[A]\r\nk=1\r\n");
  // Make creates the file only when its row runs, so a row that is left out creates nothing. Code
  // is the number expected in the EIniOpenError.
  struct TCase {
    const char *Name;
    std::function<QString()> Make;
    int Code;
  } cases[] = {
      {"no permission",
       [&] {
         const QString f = tree.WriteFile("locked.ini", content);
         ::chmod(QFile::encodeName(f).constData(), 0);
         return f;
       },
       5},
      {"a folder", [&] { return tree.MakeDir("folder.ini"); }, 5},
      {"a FIFO (must not hang)",
       [&] {
         // Opening a FIFO for reading normally waits for a writer. None comes here, so code that
         // opened it like a regular file would block the whole test run.
         const QString f = tree.Path("fifo.ini");
         ::mkfifo(QFile::encodeName(f).constData(), 0600);
         return f;
       },
       87},
      {"too large",
       [&] {
         const QString f = tree.WriteFile("sparse.ini", "[A]\r\nk=1\r\n");
         // Lengthening the file this way leaves a hole that takes up hardly any disk space. The
         // size is one byte over the limit and the start is valid INI text, so only the size can
         // be the reason for the refusal.
         EXPECT_EQ(::truncate(QFile::encodeName(f).constData(), MaxIniFileSize + 1), 0);
         return f;
       },
       223},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    if (QLatin1String(c.Name) == QLatin1String("no permission") && RunningAsRoot()) {
      // Only this row: root reads a file whatever its permission bits say.
      std::cout << "row \"no permission\" left out: running as root\n";
      continue;
    }
    const QString file = c.Make();
    // Size and time are kept to show that none of the failed calls below touched the file.
    const QFileInfo before(file);
    try {
      (void)TUnicodeIniFile::CreateForRead(file);
      ADD_FAILURE() << "no exception";
    } catch (const EIniOpenError &e) {
      EXPECT_EQ(e.Code(), c.Code);
      EXPECT_TRUE(e.Message().startsWith("Cannot open file \"" + file + "\". ")) << e.Message();
    }
    // The old content would be dropped anyway, but a file that cannot be read is still refused and
    // not overwritten.
    EXPECT_THROW((void)TUnicodeIniFile::CreateForWrite(file, true), EIniOpenError);
    // One-shot reads do not throw: a file that cannot be opened gives the default, just like a
    // missing key.
    EXPECT_EQ(ReadIniString(file, "A", "k", "default"), "default");
    EXPECT_EQ(ReadIniInteger(file, "A", "k", 9), 9);
    QString error;
    EXPECT_FALSE(WriteIniString(file, "A", "k", "2", &error));
    EXPECT_TRUE(error.startsWith("Cannot open file")) << error;
    const QFileInfo after(file);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.lastModified(), before.lastModified());
  }
}

TEST(IniFileFailures, FailedWriteKeepsTheOldFile) {
  TTempTree tree;
  const QByteArray original = Utf16LE("[Global]\r\nDirCount=3\r\n");
  struct TCase {
    const char *Name;
    QString File;
    int Code;
  } cases[] = {
      {"read-only attribute", tree.WriteFile("ro/task.buj", original), 5},
      {"missing folder", tree.Path("no/such/folder/task.buj"), 2},
  };
  ::chmod(QFile::encodeName(cases[0].File).constData(), 0444);
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString folder = QFileInfo(c.File).path();
    // A failed save must not leave its temporary file behind, so the listing is compared again
    // after both attempts.
    const QStringList entriesBefore = FolderEntries(folder);
    const bool existed = QFileInfo(c.File).isFile();
    try {
      auto ini = TUnicodeIniFile::CreateForWrite(c.File, true);
      ini.WriteInteger("Global", "DirCount", 0);
      // An explicit call lets the failure leave as an exception. During the unwinding ini is
      // destroyed with its changes still unsaved, and a second exception out of the destructor
      // would end the program.
      ini.UpdateFile();
      ADD_FAILURE() << "no exception";
    } catch (const EWriteError &e) {
      // The message names only the file; the reason given by the system is kept apart in
      // SystemText.
      EXPECT_EQ(e.Message(), "Error writing to \"" + c.File + "\"");
      EXPECT_EQ(e.Code(), c.Code);
      EXPECT_FALSE(e.SystemText().isEmpty());
    }
    QString error;
    // The one-shot function meets the same failure, but turns it into false and an error text.
    EXPECT_FALSE(WriteIniInteger(c.File, "Global", "DirCount", 0, &error));
    EXPECT_TRUE(error.startsWith("Error writing to")) << error;
    if (existed) {
      EXPECT_EQ(tree.ReadFile(QDir(tree.Path()).relativeFilePath(c.File)), original);
    }
    EXPECT_EQ(FolderEntries(folder), entriesBefore);
  }
}

// A tiny tmpfs stands for a full disk.
TEST(IniFileFailures, FullDiskKeepsTheOldFile) {
  TTempTree tree;
  const QString mountPoint = tree.MakeDir("small");
  // Declared after tree and so destroyed before it, while the folder it is mounted on still
  // exists.
  const test::TSmallTmpfs small(mountPoint);
  KELBRIN_REQUIRE_MOUNT(small);

  const QString file = mountPoint + "/Settings.ini";
  {
    auto ini = TUnicodeIniFile::CreateForWrite(file, false);
    ini.WriteString("Config", "JobDir", "/home/u/Tasks");
    // This small save has to succeed, because its result is the old content that the failed saves
    // must preserve.
    ini.UpdateFile();
  }
  const QByteArray before = tree.ReadFile("small/Settings.ini");
  try {
    auto ini = TUnicodeIniFile::CreateForWrite(file, false);
    // In UTF-16LE the 200000 characters take 400000 bytes.
    ini.WriteString("History", "H0", QString(200000, QLatin1Char('x')));
    ini.UpdateFile();
    ADD_FAILURE() << "no exception";
  } catch (const EWriteError &e) {
    EXPECT_EQ(e.Code(), 112);
  }
  // The one-shot write keeps the UTF-16LE of the file, so it needs just as much space and must
  // fail in the same way.
  EXPECT_FALSE(WriteIniString(file, "History", "H0", QString(200000, QLatin1Char('y'))));
  EXPECT_EQ(tree.ReadFile("small/Settings.ini"), before);
  // A partly written temporary file would show here, and would go on using the space of the full
  // disk.
  EXPECT_EQ(FolderEntries(mountPoint), QStringList{"Settings.ini"});
}

// --- One-shot functions ----------------------------------------------------------

TEST(IniFileOneShot, ReadsGiveDefaultsWhenNothingIsThere) {
  TTempTree tree;
  const QString file =
      tree.WriteFile("f.ini", "[Config]\r\nBufferSize=8192\r\nDark=1\r\nName=x\r\n");
  EXPECT_EQ(ReadIniInteger(file, "config", "buffersize", 4), 8192);
  EXPECT_TRUE(ReadIniBool(file, "Config", "Dark", false));
  EXPECT_EQ(ReadIniString(file, "Config", "Name", "d"), "x");
  EXPECT_EQ(ReadIniString(file, "Config", "Other", "d"), "d");
  EXPECT_EQ(ReadIniString("", "Config", "Name", "d"), "d");
  EXPECT_EQ(ReadIniInteger(tree.Path("missing.ini"), "Config", "BufferSize", 4), 4);
  EXPECT_FALSE(ReadIniBool(tree.Path("missing.ini"), "Config", "Dark", false));
}

TEST(IniFileOneShot, WritesKeepTheFilesEncoding) {
  // The encoding changes only if the value does not fit. Ω is not in Windows-1252, so that file
  // becomes UTF-8 and its é is converted from E9 to C3 A9. Unlike a writing instance, the one-shot
  // write adds no Unicode section, even to a file it turns into UTF-16LE.
  struct TCase {
    const char *Name;
    QByteArray Before; // empty: no file
    QString Value;
    QByteArray After;
  } cases[] = {
      {"new file: UTF-8 without mark, no Unicode section",
       {},
       QString::fromUtf8("Grüße"),
       "[S]\r\nK=Gr\xC3\xBC\xC3\x9F"
       "e\r\n\r\n"},
      {"UTF-16 stays UTF-16", Utf16LE("[Unicode]\r\nEncoding=UTF-16LE\r\n"), "1",
       Utf16LE("[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n[S]\r\nK=1\r\n\r\n")},
      {"UTF-16BE stays UTF-16BE", Utf16BE("[S]\r\nK=0\r\n"), "1", Utf16BE("[S]\r\nK=1\r\n\r\n")},
      {"UTF-8 mark stays", "\xEF\xBB\xBF[S]\r\nK=0\r\n", QString::fromUtf8("€"),
       "\xEF\xBB\xBF[S]\r\nK=\xE2\x82\xAC\r\n\r\n"},
      {"Windows-1252 stays when the text fits", "[A]\r\nN=caf\xE9\r\n", QString::fromUtf8("€"),
       "[A]\r\nN=caf\xE9\r\n\r\n[S]\r\nK=\x80\r\n\r\n"},
      {"Windows-1252 becomes UTF-8 rather than lose a character", "[A]\r\nN=caf\xE9\r\n",
       QString::fromUtf8("Ω"), "[A]\r\nN=caf\xC3\xA9\r\n\r\n[S]\r\nK=\xCE\xA9\r\n\r\n"},
      // No 8-bit form keeps the escaped byte of a name that is not UTF-8 on disk.
      {"a path that is not UTF-8 on disk makes the file UTF-16LE",
       {},
       FromNativePath(QByteArray("/d/caf\xE9")),
       Utf16LE(QStringLiteral("[S]\r\nK=/d/caf") + QChar(0xDCE9) + QStringLiteral("\r\n\r\n"))},
      {"also a UTF-8 file", "\xEF\xBB\xBF[A]\r\nN=1\r\n", FromNativePath(QByteArray("\xFF")),
       Utf16LE(QStringLiteral("[A]\r\nN=1\r\n\r\n[S]\r\nK=") + QChar(0xDCFF) +
               QStringLiteral("\r\n\r\n"))},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    const QString file =
        c.Before.isEmpty() ? tree.Path("f.ini") : tree.WriteFile("f.ini", c.Before);
    ASSERT_TRUE(WriteIniString(file, "S", "K", c.Value));
    EXPECT_EQ(tree.ReadFile("f.ini"), c.After);
    // Reading back shows that the chosen encoding is recognised again. In the last two rows the
    // value holds a lone surrogate, 0xDC00 plus the undecodable byte: E9 becomes 0xDCE9 and FF
    // becomes 0xDCFF.
    EXPECT_EQ(ReadIniString(file, "S", "K", ""), c.Value);
  }
}

TEST(IniFileOneShot, IntegersBooleansAndDeletes) {
  TTempTree tree;
  const QString file = tree.Path("f.ini");
  ASSERT_TRUE(WriteIniInteger(file, "S", "Count", -12));
  ASSERT_TRUE(WriteIniBool(file, "S", "On", true));
  ASSERT_TRUE(WriteIniBool(file, "S", "Off", false));
  // Booleans are stored as 1 and 0, and the three separate writes append to one section in the
  // order of the calls.
  EXPECT_EQ(tree.ReadFile("f.ini"), "[S]\r\nCount=-12\r\nOn=1\r\nOff=0\r\n\r\n");
  EXPECT_EQ(ReadIniInteger(file, "S", "Count", 0), -12);

  ASSERT_TRUE(DeleteIniKey(file, "s", "on"));
  EXPECT_EQ(tree.ReadFile("f.ini"), "[S]\r\nCount=-12\r\nOff=0\r\n\r\n");

  // Deleting what is not there writes nothing and creates no file.
  const QString missing = tree.Path("missing.ini");
  // The key is absent afterwards, which was the aim, so this counts as success.
  EXPECT_TRUE(DeleteIniKey(missing, "S", "K"));
  EXPECT_FALSE(QFileInfo::exists(missing));
  const QDateTime before = QFileInfo(file).lastModified();
  // The time alone may be too coarse to show a rewrite that follows at once. A file replaced by a
  // new one would have another inode.
  const auto inode = Inode(file);
  EXPECT_TRUE(DeleteIniKey(file, "S", "NoSuchKey"));
  EXPECT_EQ(QFileInfo(file).lastModified(), before);
  EXPECT_EQ(Inode(file), inode);
}

// --- Another reader of what we write ------------------------------------------------

TEST(IniFileUtilsInterop, PythonReadsTheUtf16File) {
  KELBRIN_REQUIRE_TOOL(kelbrin::test::SystemPython());
  TTempTree tree;
  const QString file = tree.Path("t.buj");
  {
    auto ini = TUnicodeIniFile::CreateForWrite(file, true);
    ini.WriteProgramInfo("Program", "Kelbrin Backup");
    ini.WriteString("Global", "Destination", QString::fromUtf8("/media/Süß €/𝄞"));
    // More than 32 bits can hold, so the value also checks the number as another program sees it.
    ini.WriteInt64("Global", "ZipSize", 5000000000LL);
  }
  // The script first checks the raw bytes, the mark at the start and the blank line at the end,
  // and then lets the utf-16 codec choose the byte order from the mark. Interpolation is off so
  // that percent signs would have no special meaning. The path is written out as UTF-8 bytes,
  // which keeps it independent of the locale's encoding.
  const auto result = kelbrin::test::RunTool(
      kelbrin::test::SystemPython(),
      {"-c",
       "import configparser,sys\n"
       "raw=open(sys.argv[1],'rb').read()\n"
       "assert raw[:2]==b'\\xff\\xfe' and raw.endswith('\\r\\n\\r\\n'.encode('utf-16-le'))\n"
       "c=configparser.ConfigParser(interpolation=None)\n"
       "c.read(sys.argv[1],encoding='utf-16')\n"
       "print(c.sections())\n"
       "print(c['Unicode']['Encoding'],c['Unicode']['Program'],c['Global']['ZipSize'])\n"
       "sys.stdout.buffer.write(c['Global']['Destination'].encode('utf-8'))\n",
       file});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(QString::fromUtf8(result.Out),
            QString::fromUtf8(
                "['Unicode', 'Global']\nUTF-16LE Kelbrin Backup 5000000000\n/media/Süß €/𝄞"));
}
