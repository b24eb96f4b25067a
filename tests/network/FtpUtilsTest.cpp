// Server paths, the two forms of names, the checks of names from a server,
// replies and the three listing forms, without a server.

#include "network/FtpUtils.h"
#include "foundation/ProgramContext.h"
#include "network/ExtFtp.h"
#include "platform/NativeNames.h"
#include "task/FtpParams.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

using namespace kelbrin;

// An empty path stays empty when a trailing slash is asked for but turns into "/" when a leading
// one is, so the two helpers can't be swapped for a missing folder.
TEST(FtpPaths, Helpers) {
  EXPECT_EQ(IncludeTrailingSlash(""), "");
  EXPECT_EQ(IncludeTrailingSlash("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingSlash("/a/"), "/a/");
  EXPECT_EQ(IncludeLeadingSlash(""), "/");
  EXPECT_EQ(IncludeLeadingSlash("a"), "/a");
  EXPECT_EQ(ExcludeTrailingSlash("/a/"), "/a");
  EXPECT_TRUE(StartsWithSlash("/a"));
  EXPECT_FALSE(StartsWithSlash(""));
  EXPECT_EQ(DosPathToUnix("a\\b\\c"), "a/b/c");
  EXPECT_EQ(ExtractLastItem("/", "/a/b/c.txt"), "c.txt");
  EXPECT_EQ(ExtractLastItem("/", "name"), "name");
  // The slash before the last item is dropped with it, so a file in the root gives the same empty
  // folder as the bare name below. A backslash delimits too: "a/b\c" splits into "a/b" and "c".
  EXPECT_EQ(ExtractFtpDir("/file"), "");
  EXPECT_EQ(ExtractFtpDir("a/b\\c"), "a/b");
  EXPECT_EQ(ExtractFtpDir("name"), "");
  EXPECT_EQ(MakeFtpPath("", "n"), "n");
  EXPECT_EQ(MakeFtpPath("/d", "n"), "/d/n");
}

// An empty relative path has two meanings: the path is the base itself (third row) or lies outside
// it (second row). Only FtpPathStartsWith tells them apart. "/home/user2/x" begins with the
// characters of "/home/u", but the next one is "s" and not a slash, so it is outside. Case and the
// kind of slash don't count, and an empty base contains nothing.
TEST(FtpPaths, RelativePathComparesWholeComponents) {
  struct Row {
    const char *base, *path, *rel;
    bool starts;
  } rows[] = {
      {"/Data", "/data/x/y", "/x/y", true},
      {"/home/u", "/home/user2/x", "", false},
      {"/home/u", "/home/u", "", true},
      {"/home/u/", "/home/u/x", "/x", true},
      {"\\home\\u", "/home/u/x", "/x", true},
      {"", "/x", "", false},
      {"/a", "/b/a", "", false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.base) + " | " + r.path);
    EXPECT_EQ(GetRelativeFtpPath(r.base, r.path), r.rel);
    // The arguments are in the opposite order to the call above: path first, then base.
    EXPECT_EQ(FtpPathStartsWith(r.path, r.base), r.starts);
  }
}

TEST(FtpNames, ServerFormAndBack) {
  // Each character of the set becomes "%" and four hex digits, ":" being 003A. The case mode also
  // covers those digits, so "%003A" arrives as "%003a" and RetrieveName has to accept both.
  EXPECT_EQ(ModifyName("A:b", ":", tcLower), "a%003ab");
  EXPECT_EQ(RetrieveName("a%003ab", ":"), "a:b");
  // The set is worked through in its own order. With ":%" the colon first gives "a%003A", then the
  // new "%" is itself replaced, giving "a%0025003A". With "%:" on the next line the percent sign
  // goes first and the colon's code stays intact.
  EXPECT_EQ(ModifyName("a:", ":%", tcNone), "a%0025003A");
  EXPECT_EQ(ModifyName("a:%", "%:", tcNone), "a%003A%0025");
  // A "%" without four hex digits after it is an ordinary character and stays.
  EXPECT_EQ(RetrieveName("100%.txt", ":"), "100%.txt");
  EXPECT_EQ(RetrieveName("a%zz12", ":"), "a%zz12");
  EXPECT_EQ(RetrieveName("a%003ab", ""), "a%003ab"); // no set: names stay as listed
  EXPECT_EQ(ModifyName("Über Ä", "", tcUpper), "ÜBER Ä");
  EXPECT_EQ(MakeQuotedPath("a b", true), "\"a b\"");
  // Quotes inside a quoted path are doubled. As the last two cases show, quoting needs both the
  // flag and a blank in the path.
  EXPECT_EQ(MakeQuotedPath("a \"b\"", true), "\"a \"\"b\"\"\"");
  EXPECT_EQ(MakeQuotedPath("a b", false), "a b");
  EXPECT_EQ(MakeQuotedPath("ab", true), "ab");
}

TEST(FtpNames, NamesFromServerThatWouldLeaveTheFolderAreRefused) {
  for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral(".."),
                             QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral("a\rb"),
                             QStringLiteral("a\nb"), QString(QStringLiteral("a")) + QChar(0),
                             // a local name that is not UTF-8 ("caf\xE9"): no byte for byte form
                             FromNativePath(QByteArray("caf\xe9"))}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(IsSafeServerName(bad));
  }
  // A decoding that makes a delimiter is caught by the same check.
  EXPECT_FALSE(IsSafeServerName(RetrieveName("a%002Fb", "/")));
  // Each "%002E" decodes to a dot, which makes "..". The encoded text looks harmless, so the check
  // has to run on the decoded name.
  EXPECT_FALSE(IsSafeServerName(RetrieveName("%002E%002E", ".")));
  // Dots are refused only when they make up the whole name as "." or "..", so "..." and "a..b"
  // pass, and so do outer blanks.
  for (const QString &good :
       {QStringLiteral("a..b"), QStringLiteral("..."), QStringLiteral(" x "), QStringLiteral("ü€")})
    EXPECT_TRUE(IsSafeServerName(good));
  // A line break would end the FTP command and make "DELE y" a second one. Slashes are fine here,
  // unlike in a single name, because commands carry whole paths.
  EXPECT_FALSE(IsSafeCommandText("x\r\nDELE y"));
  EXPECT_TRUE(IsSafeCommandText("a b/c"));
}

TEST(FtpReplies, SingleAndMultiLine) {
  TFtpReplyParser p;
  EXPECT_EQ(p.AddLine("220 ready"), TFtpReplyParser::rpDone);
  EXPECT_EQ(p.Reply().Code, 220);
  EXPECT_EQ(p.Reply().Summary(), "220 ready");
  p.Reset();
  // A "-" after the code opens a reply of several lines, which ends only at the same code followed
  // by a blank. Neither "211-UTF8" nor "200 inside" may end it, or the rest would be taken for the
  // reply to the next command.
  EXPECT_EQ(p.AddLine("211-Features:"), TFtpReplyParser::rpMore);
  EXPECT_EQ(p.AddLine(" MLST type*;size*;modify*;"), TFtpReplyParser::rpMore);
  // A line inside that starts with another code or the same code and "-".
  EXPECT_EQ(p.AddLine("211-UTF8"), TFtpReplyParser::rpMore);
  EXPECT_EQ(p.AddLine("200 inside"), TFtpReplyParser::rpMore);
  EXPECT_EQ(p.AddLine("211 End"), TFtpReplyParser::rpDone);
  // The code is cut from the first and last line only; lines between keep theirs and lose just a
  // leading blank.
  EXPECT_EQ(p.Reply().Lines, QStringList({"Features:", "MLST type*;size*;modify*;", "211-UTF8",
                                          "200 inside", "End"}));
  p.Reset();
  EXPECT_EQ(p.AddLine("hello"), TFtpReplyParser::rpError);
  p.Reset();
  // A bare code without text is a complete reply.
  EXPECT_EQ(p.AddLine("200"), TFtpReplyParser::rpDone);
}

TEST(FtpReplies, Parts) {
  EXPECT_EQ(ExtractQuotedPath("\"/a \"\"b\"\"\" is current directory."), "/a \"b\"");
  EXPECT_EQ(ExtractQuotedPath("no path"), "");
  QString host;
  quint16 port = 0;
  ASSERT_TRUE(ParsePasvReply("Entering Passive Mode (127,0,0,1,200,10).", host, port));
  EXPECT_EQ(host, "127.0.0.1");
  // The last two numbers are the high and low byte of the port: 200 * 256 + 10 = 51210. Each must
  // fit a byte, so 300 is refused below.
  EXPECT_EQ(port, 200 * 256 + 10);
  EXPECT_FALSE(ParsePasvReply("Entering Passive Mode (127,0,0,1,300,10).", host, port));
  // This form carries a port and no address, hence no host argument.
  ASSERT_TRUE(ParseEpsvReply("Entering extended passive mode (|||6446|)", port));
  EXPECT_EQ(port, 6446);
  EXPECT_FALSE(ParseEpsvReply("(|||x|)", port));
  EXPECT_EQ(ParseFtpTime("20260102030405"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
  // The digits after the point are a decimal fraction of a second: .25 is 250 ms, not 25.
  EXPECT_EQ(ParseFtpTime("20260102030405.25"),
            QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 250), Qt::UTC));
  EXPECT_FALSE(ParseFtpTime("2026010203").isValid());
  // Fourteen digits are not enough; month 13 makes the time invalid.
  EXPECT_FALSE(ParseFtpTime("20261302030405").isValid());
  EXPECT_EQ(FormatFtpTime(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC)), "20260102030405");
}

TEST(FtpListings, LinesOfEveryForm) {
  // List lines with a clock time carry no year, so the parser takes it from this fixed moment. Jan
  // 02 falls in 2026, while Dec 24 would lie months ahead and becomes 2025.
  const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
  // In the "type=" rows the name starts after the first blank, so it may hold ";" and blanks
  // itself. In the Unix rows one blank separates time and name, and a second belongs to the name
  // (" lead"). The group column may be absent, and a link's name ends before " -> ". In the DOS
  // rows 12:05AM is five past midnight.
  struct Row {
    const char *line;
    TFtpLineResult result;
    const char *name;
    TFtpItemType type;
    qint64 size;
    QDateTime modified;
  } rows[] = {
      {"type=file;size=1234;modify=20260102030405; a b;c.txt", flrItem, "a b;c.txt", fitFile, 1234,
       QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC)},
      {"type=dir;sizd=4096;modify=20250101000000; sub", flrItem, "sub", fitDir, 4096,
       QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC)},
      {"type=cdir;modify=20250101000000; .", flrSkip, "", fitFile, 0, {}},
      {"type=OS.unix=slink:/x;size=3; ln", flrItem, "ln", fitLink, 3, {}},
      {"Type=File;Size=5;Modify=20260102030405.123; Upper", flrItem, "Upper", fitFile, 5,
       QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 123), Qt::UTC)},
      {"-rw-r--r--    1 0        0            1234 Jan 02 03:04 a file.txt", flrItem, "a file.txt",
       fitFile, 1234, QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC)},
      // A date of this year more than a day ahead is last year's.
      {"-rw-r--r--    1 0        0               7 Dec 24 18:00 old", flrItem, "old", fitFile, 7,
       QDateTime(QDate(2025, 12, 24), QTime(18, 0), Qt::UTC)},
      {"drwxr-xr-x    2 user     group        4096 Feb  3  2019 dir", flrItem, "dir", fitDir, 4096,
       QDateTime(QDate(2019, 2, 3), QTime(0, 0), Qt::UTC)},
      {"lrwxrwxrwx 1 owner 9 Mar 01 10:00 link -> target", flrItem, "link", fitLink, 9,
       QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC)},
      {"-rw-r--r--+ 1 u g 3 Mar 01 10:00  lead", flrItem, " lead", fitFile, 3,
       QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC)},
      {"total 12", flrSkip, "", fitFile, 0, {}},
      {"drwxr-xr-x 2 u g 4096 Mar 01 10:00 ..", flrSkip, "", fitFile, 0, {}},
      {"12-24-25  06:55PM       <DIR>          Folder X", flrItem, "Folder X", fitDir, 0,
       QDateTime(QDate(2025, 12, 24), QTime(18, 55), Qt::UTC)},
      {"01-02-2026  12:05AM                 1234 file.bin", flrItem, "file.bin", fitFile, 1234,
       QDateTime(QDate(2026, 1, 2), QTime(0, 5), Qt::UTC)},
      {"garbage line", flrUnknown, "", fitFile, 0, {}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.line);
    TFtpListItem item;
    const QString line = QString::fromUtf8(r.line);
    // The test picks the parser by the look of the line: one with "=" goes to the MLSD parser, the
    // others to the list parser, which tells Unix and DOS forms apart itself.
    const TFtpLineResult got = line.contains(u'=') || line.startsWith(u"type")
                                   ? ParseMlsdLine(line, item)
                                   : ParseListLine(line, now, item);
    ASSERT_EQ(got, r.result);
    // For skipped and unknown lines the other columns of the row are only fillers.
    if (got != flrItem)
      continue;
    EXPECT_EQ(item.Name, QString::fromUtf8(r.name));
    EXPECT_EQ(item.Type, r.type);
    EXPECT_EQ(item.Size, r.size);
    // Rows with an empty date, such as the link without a "modify" fact, leave the time unchecked.
    if (r.modified.isValid()) {
      EXPECT_EQ(item.Modified, r.modified);
    }
  }
}

TEST(FtpListings, HostileNamesAreReadAsListedForTheCallerToRefuse) {
  TFtpListItem item;
  // The parser reports a normal item even for a name with a path in it, so a caller must pass
  // item.Name through IsSafeServerName before using it.
  ASSERT_EQ(ParseMlsdLine("type=file;size=1; ../escape", item), flrItem);
  EXPECT_FALSE(IsSafeServerName(item.Name));
  ASSERT_EQ(ParseMlsdLine("type=file;size=1; a/b", item), flrItem);
  EXPECT_FALSE(IsSafeServerName(item.Name));
}

TEST(FtpLists, LookupByServerOrLocalName) {
  TFileList l;
  TFtpFileInfo info;
  info.FFileName = "a%003ab";
  info.FSize = 3;
  // The list is keyed by the local name, while the info holds the name as the server spells it.
  // IndexOf finds either, IndexOfServerName only the second.
  l.Add("a:b", info);
  EXPECT_EQ(l.IndexOf("a%003ab"), 0);
  EXPECT_EQ(l.IndexOf("a:b"), 0);
  EXPECT_EQ(l.IndexOfServerName("a:b"), -1);
  EXPECT_EQ(l.Objects(0).FSize, 3);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

TEST(FtpParamsFile, ReplacementSetWithBlanksAndProxyRoundTrip) {
  kelbrin::test::TTempTree tree;
  TFtpParams w;
  InitFtpParams(w);
  w.Host = "h";
  // The leading blank is part of the set and must survive being written to and read from the ini
  // file.
  w.InvalidChars = " :*";
  w.TimeOffset = -300;
  w.UseTimeOffset = true;
  w.Proxy.Mode = 4;
  w.Proxy.Server = "proxy";
  w.Proxy.Password = "pp";
  TMemIniFile out(tree.Path("t.ini"));
  WriteFtpParams(out, "Ftp", w);
  // The second ini object reads the same path, so the values have to be on disk first.
  out.UpdateFile();
  TMemIniFile in(tree.Path("t.ini"));
  TFtpParams back;
  InitFtpParams(back);
  ReadFtpParams(in, "Ftp", back);
  // The caption is taken out of the comparison by copying it; all other compared fields must come
  // back from the file.
  back.Caption = w.Caption;
  EXPECT_EQ(back.InvalidChars, w.InvalidChars);
  EXPECT_EQ(back, w);
}

TEST(FtpErrors, FirstErrorWinsUntilItIsRead) {
  TExtFtp ftp;
  ftp.SetIndyError("550 first\r\nsecond line");
  ftp.SetIndyError("later");
  // Reading the response text doesn't use up the stored error, but IndyError does: the next call
  // to SetIndyError is accepted again, and with nothing stored the last response is reported,
  // empty here.
  EXPECT_EQ(ftp.LastResponseString(), " (550 first<EOL>second line)");
  EXPECT_EQ(ftp.IndyError(), "Reported error: 550 first<EOL>second line");
  ftp.SetIndyError("a\rb\nc");
  EXPECT_EQ(ftp.IndyError(), "Reported error: a<CR>b<LF>c");
  EXPECT_EQ(ftp.IndyError(), "Last FTP response: ");
}

TEST(FtpCertificates, TheProgramsSetTakesTheKeyPassPhraseFromTheSettings) {
  kelbrin::test::TTempTree tree;
  const QString cfg = tree.WriteFile("Kelbackup.cfg", "[Security]\r\nClientKeyPassword=p w\r\n");
  const QString before = ProgramContext().CfgFileName;
  ProgramContext().CfgFileName = cfg;
  const TCertInfos infos = GetCertInfos();
  // Put back straight after the call, since other tests in the process share this context.
  ProgramContext().CfgFileName = before;
  EXPECT_EQ(infos.Password, "p w");
  EXPECT_EQ(infos.CertDir, ProgramContext().ProgramPath);
  EXPECT_EQ(infos.RootCertFile, "kelbackroot.pem");
  EXPECT_EQ(infos.KeyFile, "kelback.key");
}
