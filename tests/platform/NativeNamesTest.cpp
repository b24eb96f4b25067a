// Names between QString and the kernel's bytes: the lossless escape, and the
// system calls that take and give names, on real files whose names are not
// valid UTF-8.

#include "platform/NativeNames.h"
#include "common/ByteNameFiles.h"
#include "common/TestSupport.h"
#include "platform/FileIo.h"
#include "platform/FileMeta.h"
#include "platform/SysErrors.h"

#include <QFile>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::ByteNames;
using test::MakeRawDir;
using test::RawNames;
using test::ReadRawFile;
using test::TTempTree;
using test::WriteRawFile;

// The length comes from the view, so no terminator is searched for.
QString U16(std::u16string_view s) {
  return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

TEST(NativeNames, DecodeUtf8AndEscapeEveryOtherByteBothWays) {
  const struct {
    const char *what;
    QByteArray bytes;
    QString text;
    bool escaped;
  } rows[] = {
      {"ascii", "plain name.txt", U16(u"plain name.txt"), false},
      {"valid utf-8", "caf\xc3\xa9", U16(u"caf\u00e9"), false},
      {"latin-1", "caf\xe9", U16(u"caf\xdce9"), true},
      {"no utf-8 at all", "\xff\xfe", U16(u"\xdcff\xdcfe"), true},
      {"utf-8 of a lone surrogate", "\xed\xb3\xa9", U16(u"\xdced\xdcb3\xdca9"), true},
      {"overlong slash", "a\xc0\xaf", U16(u"a\xdcc0\xdcaf"), true},
      {"cut-off sequence", "x\xe2\x82", U16(u"x\xdce2\xdc82"), true},
      {"above U+10FFFF", "\xf4\x90\x80\x80", U16(u"\xdcf4\xdc90\xdc80\xdc80"), true},
      {"lone continuation byte", "a\x80z", U16(u"a\xdc80z"), true},
      {"four-byte character", "\xf0\x9f\x98\x80", U16(u"\U0001F600"), false},
      // Its low surrogate lies in the escape range, yet it is one character.
      {"U+10080", "\xf0\x90\x82\x80", U16(u"\U00010080"), false},
      {"escape beside a pair", "\xf0\x90\x82\x80\xe9", U16(u"\U00010080\xdce9"), true},
      {"text that spells an escape", "caf\\xE9", U16(u"caf\\xE9"), false},
  };
  // A byte that is not part of valid UTF-8 becomes U+DC00 plus its value: E9 turns into U+DCE9.
  // The bytes ED B3 A9 would decode to that same U+DCE9 if surrogates were let through, and two
  // names would share one text; each of the three is escaped instead. For U+10080 the low
  // surrogate DC80 belongs to a pair and must not be taken for an escape.
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(FromNativePath(row.bytes), row.text);
    EXPECT_EQ(FromNativePath(row.bytes.constData()), row.text);
    EXPECT_EQ(NativePath(row.text), row.bytes);
    // The name part of a longer path, without a copy of it.
    const QString inFolder = QStringLiteral("/x/") + row.text;
    EXPECT_EQ(NativePath(QStringView(inFolder).mid(3)), row.bytes);
    EXPECT_EQ(HasEscapedBytes(row.text), row.escaped);
  }
}

TEST(NativeNames, SurrogatesTheDecoderNeverMakesBecomeTheReplacementCharacter) {
  // EF BF BD is U+FFFD. Escapes cover only U+DC80 to U+DCFF, since lower bytes are plain ASCII.
  // This direction loses information: different stray surrogates give the same bytes.
  EXPECT_EQ(NativePath(U16(u"a\xd800z")), QByteArray("a\xef\xbf\xbdz"));
  EXPECT_EQ(NativePath(U16(u"\xdc10")), QByteArray("\xef\xbf\xbd")); // below the escapes
  EXPECT_EQ(NativePath(U16(u"\xdbff")), QByteArray("\xef\xbf\xbd")); // high at the end
  EXPECT_FALSE(HasEscapedBytes(U16(u"a\xd800z\xdc10")));
}

TEST(NativeNames, DisplayPathShowsEscapedBytesAndControlCharactersAsHex) {
  // U+DCE9 is shown as the byte it stands for, \xE9, and the control character 1 as \x01.
  EXPECT_EQ(DisplayPath(FromNativePath(QByteArray("/d/caf\xe9/\xff\x01"))),
            QStringLiteral("/d/caf\\xE9/\\xFF\\x01"));
  EXPECT_EQ(DisplayPath(U16(u"caf\u00e9 \U0001F600")), U16(u"caf\u00e9 \U0001F600"));
  // A name can never break or forge a line of a log.
  EXPECT_EQ(DisplayPath("new\nline\r.txt\t\x7f"), "new\\x0Aline\\x0D.txt\\x09\\x7F");
  // The test for control characters alone leaves backslashes and characters beyond ASCII unmarked.
  EXPECT_TRUE(HasControlChars(u"a\rb"));
  EXPECT_FALSE(HasControlChars(u"caf\u00e9 \\ \U0001F600"));
}

// Every character that steers a terminal or turns text around is shown as
// its code; the characters beside those ranges and text made by the
// escaping pass as they are.
TEST(NativeNames, DisplayPathShowsWhatSteersTheTerminalOrTheTextDirection) {
  // A null Out means that the text passes unchanged.
  const struct {
    std::u16string_view In;
    const char *Out;
  } cases[] = {
      {u"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},     // the terminal's title
      {u"\x1b[2J\x1b[31mred", "\\x1B[2J\\x1B[31mred"}, // clear screen, colour
      {u"a\nb\rc\x7f", "a\\x0Ab\\x0Dc\\x7F"},
      {u"\u0080\u009b2J\u009f", "\\u0080\\u009B2J\\u009F"}, // C1, the one-byte CSI
      {u"\u202atxt\u202e.exe", "\\u202Atxt\\u202E.exe"},
      {u"\u2066a\u2069", "\\u2066a\\u2069"},
      {u"\u00a0\u2029\u202f\u2065\u206a~", nullptr}, // just beside the ranges
      {u"\\u202E \\x1B", nullptr},
  };
  for (const auto &c : cases) {
    const QString in = U16(c.In);
    SCOPED_TRACE(in.toStdString());
    const QString out = c.Out ? QString::fromLatin1(c.Out) : in;
    EXPECT_EQ(DisplayPath(in), out);
    EXPECT_EQ(NeedsDisplayEscape(in), c.Out != nullptr);
    EXPECT_EQ(DisplayPath(out), out);
  }
}

TEST(NativeNames, EveryNameOnDiskIsListedAndNamesItsFileAgain) {
  TTempTree tree;
  // The files are made through raw bytes, so a fault in the conversion cannot hide itself by
  // acting on both sides.
  const QByteArray root = NativePath(tree.Path());
  // Declared after the tree, so it is destroyed before it.
  const test::TRawTreeCleanup cleanup(root);
  QList<QByteArray> names = ByteNames();
  for (const QByteArray &name : names)
    ASSERT_TRUE(WriteRawFile(root + '/' + name, "data of " + name));
  const QByteArray folder = "dir\xe9";
  ASSERT_TRUE(MakeRawDir(root + '/' + folder));
  ASSERT_TRUE(WriteRawFile(root + '/' + folder + "/in\xff", "inner"));
  names.append(folder);

  QStringList listed;
  ASSERT_EQ(ReadFolderNames(tree.Path(), listed), 0);
  QList<QByteArray> listedBytes;
  for (const QString &name : listed)
    listedBytes.append(NativePath(name));
  // A folder is listed in no fixed order, so the names are sorted before the comparison.
  std::sort(listedBytes.begin(), listedBytes.end());
  EXPECT_EQ(listedBytes, RawNames(root));

  for (const QString &name : listed) {
    SCOPED_TRACE(DisplayPath(name));
    const QString path = tree.Path() + u'/' + name;
    const bool isDir = NativePath(name) == folder;
    EXPECT_TRUE(PathExists(path));
    EXPECT_EQ(PathIsDirectory(path), isDir);
    EXPECT_EQ(PathIsFile(path), !isDir);
    QString canonical;
    // The detour leads into the folder with the escaped name and out again, so that name has to
    // reach the kernel as its original bytes for the path to resolve.
    ASSERT_EQ(
        CanonicalPath(tree.Path() + u'/' + FromNativePath(folder) + QStringLiteral("/../") + name,
                      canonical),
        0);
    EXPECT_EQ(NativePath(canonical), NativePath(tree.Path() + u'/' + name));
    if (isDir)
      continue;
    TFileMeta meta;
    ASSERT_EQ(ReadFileMeta(path, false, meta), 0);
    // "data of " has 8 bytes, and the name counts in bytes, not characters: caf\xe9 would give 8 +
    // 4 = 12.
    EXPECT_EQ(meta.Size, 8 + NativePath(name).size());
    QFile file;
    ASSERT_EQ(OpenFileDevice(file, path, QIODevice::ReadOnly), 0);
    // The content holds the name, which proves that this very file was opened and not a neighbour.
    EXPECT_EQ(file.readAll(), "data of " + NativePath(name));
  }

  // A file made under an escaped name lands under the original bytes.
  const QString inner = tree.Path() + u'/' + FromNativePath(folder) + QStringLiteral("/new");
  QFile created;
  ASSERT_EQ(OpenFileDevice(created, inner, QIODevice::WriteOnly), 0);
  ASSERT_EQ(created.write("made"), 4);
  // Closing writes out what QFile still buffers; the raw read below needs it on disk.
  created.close();
  EXPECT_EQ(ReadRawFile(root + '/' + folder + "/new"), "made");
}

TEST(NativeNames, MissingFoldersAndPaths) {
  TTempTree tree;
  // The list starts filled to show that a failed call empties it and leaves no old names behind.
  QStringList names{QStringLiteral("stale")};
  EXPECT_EQ(ReadFolderNames(tree.Path("gone"), names), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(names.isEmpty());
  // A missing last part and a missing folder above it give different errors.
  EXPECT_EQ(ReadFolderNames(tree.Path("gone/deeper"), names), ERROR_PATH_NOT_FOUND);
  QString canonical = QStringLiteral("stale");
  EXPECT_EQ(CanonicalPath(tree.Path("gone"), canonical), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(canonical.isEmpty());
  EXPECT_FALSE(PathExists(tree.Path("gone")));
  EXPECT_FALSE(PathIsDirectory(tree.Path("gone")));
  EXPECT_FALSE(PathIsFile(tree.Path("gone")));
}

TEST(NativeNames, OpenFileDeviceFollowsQFileOpenModes) {
  TTempTree tree;
  const QString path = tree.WriteFile("f", "old content");
  const QString missing = tree.Path("missing");
  const struct {
    const char *what;
    QString path;
    QIODevice::OpenMode mode;
    int error;
    QByteArray after; // content once "new" was written (when writable)
  } rows[] = {
      {"read", path, QIODevice::ReadOnly, 0, "old content"},
      {"write truncates", path, QIODevice::WriteOnly, 0, "new"},
      {"read-write keeps", path, QIODevice::ReadWrite, 0, "new content"},
      {"append", path, QIODevice::Append, 0, "old contentnew"},
      {"new only refuses", path, QIODevice::WriteOnly | QIODevice::NewOnly, ERROR_FILE_EXISTS, {}},
      {"new only creates", missing, QIODevice::WriteOnly | QIODevice::NewOnly, 0, "new"},
      {"existing only",
       missing,
       QIODevice::WriteOnly | QIODevice::ExistingOnly,
       ERROR_FILE_NOT_FOUND,
       {}},
      {"read missing", missing, QIODevice::ReadOnly, ERROR_FILE_NOT_FOUND, {}},
      {"a folder", tree.Path(), QIODevice::ReadOnly, ERROR_ACCESS_DENIED, {}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    (void)tree.WriteFile("f", "old content");
    // A row before may have created this file; left in place, it would let the "existing only" row
    // succeed.
    QFile::remove(missing);
    QFile file;
    ASSERT_EQ(OpenFileDevice(file, row.path, row.mode), row.error);
    // After a failure the device must be closed, so the other checks are skipped.
    EXPECT_EQ(file.isOpen(), row.error == 0);
    if (row.error != 0)
      continue;
    // Writable rows write three bytes from where the mode puts them. ReadWrite starts at 0 without
    // truncating, so "old content" becomes "new content"; Append gives "old contentnew".
    if (file.isWritable())
      ASSERT_EQ(file.write("new"), 3);
    else
      EXPECT_EQ(file.readAll(), row.after);
    file.close();
    // The result is read through a second device, after the first was closed, so it shows the file
    // and not a buffer.
    QFile check(row.path);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), row.after);
  }
}

} // namespace
} // namespace kelbrin
