/*
 * Checks the path helpers against tables of inputs and expected results, where each loop traces
 * its row so that a failure names the text that caused it. The rules are those of POSIX paths:
 * case matters, a backslash or a colon is an ordinary character, and "//srv/share" acts as a root
 * of its own. Nearly all of it is pure text work; the search for an existing folder alone builds a
 * small tree on disk. The last test repeats many of the calls with degenerate and
 * million-character paths, where the run time is part of what is checked.
 */
#include "foundation/PathUtils.h"
#include "common/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>
#include <string>

using namespace kelbrin;

namespace {

// Decodes as UTF-8, which the rows with umlauts and emoji rely on. Q("") is empty but not null,
// unlike the QString() that other checks pass, so both kinds of empty text get exercised.
QString Q(const char *utf8) {
  return QString::fromUtf8(utf8);
}

} // namespace

TEST(PathUtils, SameAndSubPathsAreCaseSensitiveAndWholeComponents) {
  // The last flag asks whether b lies in a, so the order of the two paths matters. A folder counts
  // as below itself, and a shared prefix counts only if it ends at a delimiter: "/database/x" is
  // not in "/data". Two empty texts are the same path, yet not the same folder.
  struct Row {
    const char *a, *b;
    bool samePath, sameDir, bBelowA;
  } rows[] = {
      {"", "", true, false, false},
      {"/data", "/data/", true, true, true},
      {"/data", "/Data", false, false, false},
      {"/data", "/data/x/y.txt", false, false, true},
      {"/data", "/database/x", false, false, false},
      {"/", "/home", false, false, true},
      {"", "/home", false, false, false},
      {"/home", "", false, false, false},
      {"//srv/share", "//srv/share/a", false, false, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.a) + " | " + r.b);
    EXPECT_EQ(IsSamePath(Q(r.a), Q(r.b)), r.samePath);
    EXPECT_EQ(IsSameDir(Q(r.a), Q(r.b)), r.sameDir);
    EXPECT_EQ(IsSubPath(Q(r.a), Q(r.b)), r.bBelowA);
  }
  // An empty path stays empty; with a delimiter added it would turn into the root "/".
  EXPECT_EQ(AddPathDelimiter(QString()), "");
  EXPECT_EQ(AddPathDelimiter(Q("/a")), "/a/");
  EXPECT_EQ(AddPathDelimiter(Q("/a/")), "/a/");
}

TEST(PathUtils, RootsDrivesParentsAndLastComponents) {
  // A root is its own parent, and so is a single relative name: "/" gives "/" and "a" gives "a".
  // Code that climbs with GetParentDir must therefore stop once the result equals its input. An
  // empty path counts as a root although it is not absolute.
  struct Row {
    const char *path, *drive;
    bool root, absolute;
    const char *withoutDrive, *parent, *lastDir;
  } rows[] = {
      {"", "", true, false, "", "", ""},
      {"/", "", true, true, "", "/", ""},
      {"///", "", true, true, "", "/", ""},
      {"/a", "", false, true, "a", "/", "a"},
      {"/home/a", "", false, true, "home/a", "/home", "a"},
      {"/home//a//", "", false, true, "home//a//", "/home", "a"},
      {"a/b", "", false, false, "a/b", "a", "b"},
      {"a", "", false, false, "a", "a", "a"},
      {"//srv/share", "//srv/share", true, true, "", "//srv/share", "share"},
      {"//srv/share/", "//srv/share", true, true, "", "//srv/share", "share"},
      {"//srv/share/a/b", "//srv/share", false, true, "a/b", "//srv/share/a", "b"},
      // A colon or a backslash means nothing to a POSIX path.
      {"C:/a", "", false, false, "C:/a", "C:", "a"},
      {"C:", "", false, false, "C:", "C:", "C:"},
      {"\\\\srv\\share\\a", "", false, false, "\\\\srv\\share\\a", "\\\\srv\\share\\a",
       "\\\\srv\\share\\a"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.path);
    const QString p = Q(r.path);
    EXPECT_EQ(ExtractFileDrive(p), r.drive);
    EXPECT_EQ(IsDriveRoot(p), r.root);
    EXPECT_EQ(IsAbsolutePath(p), r.absolute);
    // RemoveDrive strips the share and the delimiters after it, so "//srv/share/a/b" leaves "a/b"
    // and "/home/a" leaves "home/a". Doubled delimiters further on stay in its result, while
    // GetParentDir and ExtractLastDir skip them: "/home//a//" has the parent "/home" and the last
    // part "a".
    EXPECT_EQ(RemoveDrive(p), r.withoutDrive);
    EXPECT_EQ(GetParentDir(p), r.parent);
    EXPECT_EQ(ExtractLastDir(p), r.lastDir);
  }
  // Drive letters exist only in foreign paths; a POSIX path is never rewritten.
  EXPECT_EQ(SetDriveLetter(Q("/home/a"), Q("D")), "/home/a");
  // The letter may come with or without its colon, and an empty letter leaves the path as it was.
  EXPECT_EQ(SetDriveLetter(Q("C:/x"), Q("D:")), "D:/x");
  EXPECT_EQ(SetDriveLetter(Q("C:/x"), QString()), "C:/x");
  EXPECT_EQ(SetDriveLetter(QString(), Q("D")), "");
}

TEST(PathUtils, ExtensionsAndSuffixes) {
  // The extension starts at the last dot of the last component, so the dot in "a.b/c" does not
  // count, but the one in "a.b\c" does because a backslash separates nothing. A lone final dot
  // gives no extension, yet DeleteExt removes it. In ".profile" the whole name is extension, which
  // puts a suffix in front of the dot: "_1.profile".
  struct Row {
    const char *name, *ext, *withoutExt, *replaced, *suffixed;
  } rows[] = {
      {"archive.tar.gz", "gz", "archive.tar", "archive.tar.log", "archive.tar_1.gz"},
      {"a.b/c", "", "a.b/c", "a.b/c.log", "a.b/c_1"},
      {"a.b\\c", "b\\c", "a", "a.log", "a_1.b\\c"},
      {"file.", "", "file", "file.log", "file_1"},
      {".profile", "profile", "", ".log", "_1.profile"},
      {"/u/.cfg/x", "", "/u/.cfg/x", "/u/.cfg/x.log", "/u/.cfg/x_1"},
      {"", "", "", "", "_1"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(ExtractExt(Q(r.name)), r.ext);
    EXPECT_EQ(DeleteExt(Q(r.name)), r.withoutExt);
    EXPECT_EQ(ReplaceExt(Q(r.name), Q("log")), r.replaced);
    EXPECT_EQ(AddNameSuffix(Q(r.name), Q("_1")), r.suffixed);
  }
  // The new extension may bring its own dot without doubling it. An empty one removes the old
  // extension together with its dot.
  EXPECT_EQ(ReplaceExt(Q("x.txt"), Q(".log")), "x.log");
  EXPECT_EQ(ReplaceExt(Q("x.txt"), QString()), "x");
  EXPECT_EQ(AddSuffixAndExt(Q("x.txt"), Q("_old"), Q("bak")), "x_old.bak");
  EXPECT_EQ(AddSuffixAndExt(Q("x.txt"), Q("_old"), Q(".bak")), "x_old.bak");
  EXPECT_EQ(AddSuffixAndExt(Q("x.txt"), Q("_old"), QString()), "x_old");

  // Mode 0 appends the extension unless the name already has it in either case: "a.GZ" stays,
  // "a.txt" becomes "a.txt.gz". Mode 1 replaces the old extension, and mode 2 appends even if it
  // is there, giving "a.gz.gz". An empty name stays empty instead of becoming a bare ".gz".
  struct SetRow {
    const char *name, *ext;
    int mode;
    const char *result;
  } setRows[] = {
      {"a.GZ", "gz", 0, "a.GZ"},
      {"a.", "gz", 0, "a.gz"},
      {"a.txt", "gz", 0, "a.txt.gz"},
      {"a.txt", "gz", 1, "a.gz"},
      {"a.gz", "gz", 2, "a.gz.gz"},
      {"a.txt", ".gz", 2, "a.txt.gz"},
      {"", "gz", 0, ""},
      {"a", "", 0, "a"},
  };
  for (const SetRow &r : setRows) {
    SCOPED_TRACE(std::string(r.name) + " " + r.ext + " " + std::to_string(r.mode));
    EXPECT_EQ(SetExt(Q(r.name), Q(r.ext), r.mode), r.result);
  }
}

TEST(PathUtils, FileMasksIgnoreCase) {
  // Brackets form a set even where they look like part of a name, so "data[1].txt" matches
  // "data1.txt". "*.*" demands a real dot. "?" takes a whole character, not a UTF-16 unit: the
  // emoji fills two units, yet four marks match it and "abc".
  struct Row {
    const char *mask, *name;
    bool match;
  } rows[] = {
      {"*.doc", "report.DOC", true},
      {"*.doc", "report.docx", false},
      {"*", "", true},
      {"", "a", false},
      {"a?c", "ABC", true},
      {"a?c", "ac", false},
      {"[a-c]*.txt", "B1.txt", true},
      {"[!a-c]*", "b", false},
      {"[!a-c]*", "d", true},
      {"data[1].txt", "data1.txt", true},
      {"*.*", "noext", false},
      {"*a*b*c", "xxaxxbxxc", true},
      {"*a*b*c", "xxaxxcxxb", false},
      {"*ä*", "xÄy", true},
      {"????", "😀abc", true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.mask) + " | " + r.name);
    EXPECT_EQ(MatchesFileMask(Q(r.mask), Q(r.name)), r.match);
  }
  // A set that is empty or never closed is an error of the mask and throws, rather than counting
  // as no match.
  for (const char *bad : {"[abc", "[]", "[!]", "x["}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW((void)MatchesFileMask(Q(bad), Q("x")), EMaskError);
  }
  // EXPECT_THROW checks the type only, so the exception is caught by hand to read its code; FAIL
  // covers the case where nothing is thrown.
  try {
    (void)MatchesFileMask(Q("ab[c"), Q("x"));
    FAIL() << "no mask error";
  } catch (const EMaskError &e) {
    EXPECT_EQ(e.Code(), 3);
  }
}

TEST(PathUtils, JoiningAndMakingFileNames) {
  // The join adds a delimiter unless the folder already ends in one, and an empty part adds none.
  // It does not trim the name, so "/a" and "/b" give "/a//b".
  struct Row {
    const char *dir, *name, *joined;
  } rows[] = {
      {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/a", "", "/a"},
      {"", "b", "b"},      {"/", "b", "/b"},     {"/a", "/b", "/a//b"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.dir) + " | " + r.name);
    EXPECT_EQ(JoinPath(Q(r.dir), Q(r.name)), r.joined);
    // What the join makes is recognised as it, with or without a trailing
    // delimiter (an empty part is never taken for a join).
    const bool both = *r.dir && *r.name;
    EXPECT_EQ(IsJoinedPath(Q(r.joined), Q(r.dir), Q(r.name), false), both);
    EXPECT_EQ(IsJoinedPath(Q(r.joined) + u'/', Q(r.dir), Q(r.name), true), both);
  }
  // Texts that differ from the join by a character, its delimiters or its
  // length.
  struct NotJoined {
    // The flag demands the trailing delimiter rather than merely allowing it: "/a/b" fails with it
    // and "/a/b/" fails without it. "/a//b" is no join of "/a/" and "b", because that folder
    // brings its own delimiter.
    const char *path, *dir, *name;
    bool trailing;
  } notJoined[] = {
      {"/a/b", "/a", "b", true},    {"/a/b/", "/a", "b", false}, {"/ab", "/a", "b", false},
      {"/a/bc", "/a", "b", false},  {"/a/c", "/a", "b", false},  {"/x/b", "/a", "b", false},
      {"/a//b", "/a/", "b", false}, {"/a/b", "/a", "bb", false}, {"/a/bx", "/a", "b", true},
  };
  for (const NotJoined &r : notJoined) {
    SCOPED_TRACE(std::string(r.path) + " | " + r.dir + " | " + r.name);
    EXPECT_FALSE(IsJoinedPath(Q(r.path), Q(r.dir), Q(r.name), r.trailing));
  }
  // A plain name stands for one entry directly inside a folder, which rules out ".", ".." and
  // anything with a delimiter. Three dots are an ordinary name.
  for (const char *name : {"a", ".a", "a.", "...", "a b"})
    EXPECT_TRUE(IsPlainName(Q(name))) << name;
  for (const char *name : {"", ".", "..", "a/b", "/a", "a/"})
    EXPECT_FALSE(IsPlainName(Q(name))) << name;

  // An absolute name ignores the folder but still gets the default extension. A dot anywhere in
  // the name keeps that extension off, even in a folder part as in "my.d/k". "C:k" is relative
  // here and is joined like any other name.
  struct FileRow {
    const char *dir, *name, *defExt, *result;
  } fileRows[] = {
      {"/opt/prog", "KelBackup", "ini", "/opt/prog/KelBackup.ini"},
      {"/opt/prog/", "KelBackup", ".ini", "/opt/prog/KelBackup.ini"},
      {"/opt/prog", "k.cfg", "ini", "/opt/prog/k.cfg"},
      {"/opt/prog", "my.d/k", "ini", "/opt/prog/my.d/k"},
      {"/opt/prog", "/etc/k", "ini", "/etc/k.ini"},
      {"/opt/prog", "C:k", "ini", "/opt/prog/C:k.ini"},
      {"", "k", "ini", "k.ini"},
      {"/opt/prog", "k", "", "/opt/prog/k"},
  };
  for (const FileRow &r : fileRows) {
    SCOPED_TRACE(std::string(r.dir) + " | " + r.name);
    EXPECT_EQ(MakeFileName(Q(r.dir), Q(r.name), Q(r.defExt)), r.result);
  }
}

TEST(PathUtils, ShortenPathReplacesFewestFoldersNextToTheName) {
  const char *path = "/c/Users/Anna/Documents/Backup/file.txt"; // 39 characters
  // A path is returned whole only if it is shorter than maxLen, so 39 already shortens the 39
  // characters to 36. For 25, keeping "Anna" would need 26 characters, so that folder goes too and
  // 21 remain. If no folder form fits, the dots are followed by the last maxLen - 2 characters:
  // for 10 these are the 8 of "file.txt". At 3 the path comes back unchanged.
  struct Row {
    const char *path;
    int maxLen;
    const char *result;
  } rows[] = {
      {path, 40, path},
      {path, 39, "/c/Users/Anna/Documents/.../file.txt"},
      {path, 30, "/c/Users/Anna/.../file.txt"},
      {path, 25, "/c/Users/.../file.txt"},
      {path, 20, "/c/.../file.txt"},
      {path, 14, "/.../file.txt"},
      {path, 10, "...file.txt"},
      {path, 3, path},
      {"/verylongfilename.txt", 10, "...name.txt"},
      {"abcdefghijklmnopqrstuvwxyz0123456789ABCD", 10, "...6789ABCD"},
      {"/a/b/c/", 5, ".../c/"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.path) + " " + std::to_string(r.maxLen));
    EXPECT_EQ(ShortenPath(Q(r.path), r.maxLen), r.result);
  }
  // The cut never leaves half of a character outside the Basic Multilingual Plane.
  const QString emoji = Q("😀😀😀😀😀😀");
  // Each emoji takes two UTF-16 units, so the last 5 - 2 = 3 units would begin with the second
  // half of one. That half is dropped and a single emoji remains.
  EXPECT_EQ(ShortenPath(emoji, 5), "...😀");
}

TEST(PathUtils, RelativeAbsoluteAndCommonPaths) {
  // A path outside the base comes back unchanged instead of being written with "..". The base
  // itself gives an empty text, and a trailing delimiter below the base is kept.
  struct RelRow {
    const char *base, *path, *relative;
  } relRows[] = {
      {"/data", "/data/", ""},
      {"/data", "/data/x/y.txt", "x/y.txt"},
      {"/data/", "/data/x/", "x/"},
      {"/data", "/database/x", "/database/x"},
      {"/data", "/Data/x", "/Data/x"},
      {"/", "/home/u", "home/u"},
      {"", "rel", "rel"},
  };
  for (const RelRow &r : relRows) {
    SCOPED_TRACE(std::string(r.base) + " | " + r.path);
    EXPECT_EQ(MakeRelativePath(Q(r.base), Q(r.path)), r.relative);
  }

  EXPECT_EQ(MakeAbsolutePath(Q("/base"), Q("rel")), "/base/rel");
  EXPECT_EQ(MakeAbsolutePath(Q("/base"), Q("/abs")), "/abs");
  EXPECT_EQ(MakeAbsolutePath(Q("/base/"), Q("C:x")), "/base/C:x");

  // ".." cannot climb above "/" or above a share: from "//srv/share/a" the first of three steps
  // removes "a" and the others have no effect. With a relative base the surplus steps stay, so
  // "rel" and "../../x" give "../x". An empty base acts as the root, and an absolute path is
  // returned without any cleaning.
  struct ResolveRow {
    const char *base, *path, *resolved;
  } resolveRows[] = {
      {"/a/b", "../c", "/a/c"},
      {"/a/b", "./c/./d/", "/a/b/c/d/"},
      {"/a//b/", "c", "/a/b/c"},
      {"/a", "../../..", "/"},
      {"", "x/../y", "/y"},
      {"/a", "/abs/../x", "/abs/../x"},
      {"//srv/share/a", "../../../b", "//srv/share/b"},
      {"rel", "../../x", "../x"},
      {"rel", "..", "."},
  };
  for (const ResolveRow &r : resolveRows) {
    SCOPED_TRACE(std::string(r.base) + " | " + r.path);
    EXPECT_EQ(ResolveRelativePath(Q(r.base), Q(r.path)), r.resolved);
  }

  // CleanPath cleans as QDir does, and hands a clean path back as it is.
  for (const char *p : {"", "/", "/a/b c/d.txt", "rel/x", ".hidden/..x/x..", "//", "//srv/a",
                        "/a//b", "/a/b/", "/a/./b", "/a/../b", "./a", "..", ".", "a/.", "/a/..",
                        // a trailing delimiter, alone or beside what needs cleaning
                        "a/", "/a/b c/", "//srv/a/", "a//", "/a/b//", "/a/./", "./", "../",
                        "/a/../", "a/b/..//", "/./"}) {
    SCOPED_TRACE(p);
    const QString path = Q(p);
    const QString cleaned = CleanPath(path);
    EXPECT_EQ(cleaned, QDir::cleanPath(path));
    // QString shares its data between copies, so equal data pointers prove that the clean path was
    // handed back without allocating a new text.
    if (cleaned == path && !path.isEmpty()) {
      EXPECT_EQ(cleaned.constData(), path.constData()) << "no copy of a clean path";
    }
  }

  // The result is a folder with its trailing delimiter, cut at whole components: "/data" and
  // "/database" share only "/". Relative paths with nothing in common give an empty text.
  struct CommonRow {
    const char *a, *b, *common;
  } commonRows[] = {
      {"/data/A/x", "/data/B", "/data/"},
      {"/data/A/x", "/Data/A", "/"},
      {"/data", "/database", "/"},
      {"/a", "/a", "/a/"},
      {"/a", "/a/b", "/a/"},
      {"/a/b/", "/a/b", "/a/b/"},
      {"a/x", "b/x", ""},
      {"", "/x", ""},
      {"//srv/share/a", "//srv/share/b", "//srv/share/"},
  };
  for (const CommonRow &r : commonRows) {
    SCOPED_TRACE(std::string(r.a) + " | " + r.b);
    EXPECT_EQ(GetCommonPath(Q(r.a), Q(r.b)), r.common);
  }
}

TEST(PathUtils, FindExistingDirWalksUpLocalPathsOnly) {
  test::TTempTree tree;
  tree.Build({{"Data/", {}}, {"Data/file.txt", "x"}});
  const QString data = tree.Path("Data");
  const QString def = Q("/default");
  // An existing folder is returned exactly as written, trailing delimiter included. A file on the
  // way does not count, so "file.txt/x" climbs on to the folder that holds it. Relative, empty and
  // share paths give the default. The last row climbs 200,000 missing levels.
  struct Row {
    QString dir, expected;
  } rows[] = {
      {data, data},
      {data + "/", data + "/"},
      {data + "/missing/deeper", data},
      {data + "/file.txt/x", data},
      {data + "//missing//", data},
      {Q("/nonexistent-kelbrin-test/a"), Q("/")},
      {Q("/"), Q("/")},
      {Q("relative/path"), def},
      {QString(), def},
      {Q("//srv/share/missing"), def},
      {data + "/" + QString(Q("x/")).repeated(200000), data},
  };
  for (const Row &r : rows) {
    // The trace is cut because the last path has more than 400,000 characters.
    SCOPED_TRACE(r.dir.left(200));
    EXPECT_EQ(FindExistingDir(r.dir, def), r.expected);
  }
}

TEST(PathUtils, DirectoryEntriesAndNameCharacters) {
  for (const char *n : {".", ".."})
    EXPECT_FALSE(IsRealDirEntry(Q(n))) << n;
  for (const char *n : {"...", ".git", "a", ""})
    EXPECT_TRUE(IsRealDirEntry(Q(n))) << n;
  // The second argument is a set of first characters to leave out, not a list of names: "~lock" is
  // skipped, but "x$" passes since its "$" is not in front. "." and ".." are refused even with an
  // empty set.
  EXPECT_FALSE(IsRealDirEntryExcept(Q("$RECYCLE.BIN"), Q("$~")));
  EXPECT_FALSE(IsRealDirEntryExcept(Q("~lock"), Q("$~")));
  EXPECT_FALSE(IsRealDirEntryExcept(Q(".."), QString()));
  EXPECT_TRUE(IsRealDirEntryExcept(Q("x$"), Q("$~")));

  for (const char *n : {"a:b", "a|b", "a\tb", "a/b", "a\\b", "a*b", "a?b", "a\"b", "<a>"})
    EXPECT_FALSE(HasValidNameChars(Q(n))) << n;
  for (const char *n : {"ä ö.txt", "", "日本.txt", "a.b-c_(1)"})
    EXPECT_TRUE(HasValidNameChars(Q(n))) << n;
  // A null character has to be built from QChar, since a C string would end at it.
  EXPECT_FALSE(HasValidNameChars(QString(QChar(0))));
  // Both delimiters are replaced too, so this is meant for one name; a whole path would collapse
  // into a single component.
  EXPECT_EQ(ReplaceInvalidChars(Q("a:b|c\td/e\\f"), u'_'), "a_b_c_d_e_f");
}

// Empty texts, texts of only delimiters and very long paths come back with a
// sensible answer, and quickly: every function here runs once per file.
TEST(PathUtils, BadInputGivesAnswersNotFailures) {
  const QString name = Q("file.txt");
  const QString huge = "/" + QString(Q("x/")).repeated(500000) + name; // one million characters
  const QString flat = QString(1000000, u'a');

  // The results are dropped on purpose. The loop asks only that every call returns, without an
  // exception or an endless climb from a root that is its own parent.
  for (const QString &p : {QString(), Q("/"), Q("//"), Q("////"), Q("."), Q("..")}) {
    SCOPED_TRACE(p);
    (void)GetParentDir(p);
    (void)ExtractLastDir(p);
    (void)RemoveDrive(p);
    (void)ShortenPath(p, 4);
    (void)ResolveRelativePath(p, p);
    (void)GetCommonPath(p, p);
    (void)MakeRelativePath(p, p);
    (void)DeleteExt(p);
    (void)MatchesFileMask(Q("*"), p);
  }

  // The 27 kept characters and the 12 of ".../file.txt" make 39; one more "x/" would make 41 and
  // exceed the limit of 40.
  EXPECT_EQ(ShortenPath(huge, 40), huge.left(27) + Q(".../file.txt"));
  EXPECT_EQ(ExtractLastDir(huge), name);
  EXPECT_EQ(GetParentDir(huge), huge.chopped(name.size() + 1));
  EXPECT_EQ(MakeRelativePath(huge.chopped(name.size()), huge), name);
  EXPECT_TRUE(IsSubPath(Q("/x"), huge));
  EXPECT_EQ(ResolveRelativePath(Q("/a"), QString(Q("../")).repeated(300000) + "b"), "/b");
  EXPECT_EQ(GetCommonPath(huge, huge), huge + "/");
  EXPECT_EQ(ShortenPath(flat, 10), Q("...") + flat.right(8));
  EXPECT_EQ(ExtractExt(huge), "txt");
  // Without a "b" in the text, a matcher that retried each star at each position would need a vast
  // number of steps before giving up.
  EXPECT_FALSE(MatchesFileMask(Q("*a*a*a*b"), flat.left(100000)));
  EXPECT_TRUE(MatchesFileMask(Q("*/file.???"), huge));
  // One delimiter in front and one in each of the 500,000 repeats.
  EXPECT_EQ(ReplaceInvalidChars(huge, u'_').count(u'_'), 500001);
  // A helper that turned quadratic on such input would not end within the
  // test's time-out.
}
