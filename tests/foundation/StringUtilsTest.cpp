/*
 * Pins down the text helpers through tables of input and expected result, so the odd cases of each
 * helper are written out as rows. The reading helpers take their text by reference and cut off
 * what they have read; their rows therefore check the item and the rest together. Helpers whose
 * result depends on separators run under a TLocaleGuard with a fixed locale, and those that read
 * the environment under a TEnvGuard. The sorting tests use small records with a payload to show
 * that records are only moved, not lost or mixed.
 */
#include "foundation/StringUtils.h"
#include "common/TestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

using namespace kelbrin;

namespace {

using test::TLocaleGuard;

// Fixed locales keep the expected texts independent of the machine: English writes 12,345.5 and
// German 12.345,5.
const QLocale English(QLocale::English, QLocale::UnitedStates);
const QLocale German(QLocale::German, QLocale::Germany);

} // namespace

// ---- Command-line options ----

TEST(StringUtilsOptions, MatchesAnyPrefixOfTheOptionWordInAnyCase) {
  // The argument may be any beginning of the keyword, and an empty argument is a beginning of
  // every word. A caller therefore has to sort out empty arguments itself. One letter too many, as
  // in "langs", is no match.
  struct Row {
    const char *Arg, *Keyword;
    bool Match;
  } rows[] = {
      {"LANG", "lang", true},   {"l", "lang", true},   {"", "lang", true},  {"La", "lang", true},
      {"langs", "lang", false}, {"lx", "lang", false}, {"lang", "", false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.Arg);
    EXPECT_EQ(MatchesOption(QString::fromUtf8(r.Arg), QString::fromUtf8(r.Keyword)), r.Match);
  }
}

TEST(StringUtilsOptions, ReadOptionValueCutsTheArgumentDownToItsValue) {
  // Only the first colon separates the word from its value, so the colon of "C:" survives.
  QString arg = QStringLiteral("ini:C:\\a\\b.ini");
  EXPECT_TRUE(ReadOptionValue(arg, QStringLiteral("ini")));
  EXPECT_EQ(arg, QStringLiteral("C:\\a\\b.ini"));

  // A shortened word in another case is accepted here as well: "I" stands for "ini".
  arg = QStringLiteral("I:/home/u/k.ini");
  EXPECT_TRUE(ReadOptionValue(arg, QStringLiteral("ini")));
  EXPECT_EQ(arg, QStringLiteral("/home/u/k.ini"));

  // On failure the argument must stay whole, because the caller goes on to try it with the next
  // word. The rows fail for a missing colon, another word, and a word longer than "ini".
  for (const char *unchanged : {"lang", "lang:de", "inix:x"}) {
    SCOPED_TRACE(unchanged);
    arg = QString::fromUtf8(unchanged);
    EXPECT_FALSE(ReadOptionValue(arg, QStringLiteral("ini")));
    EXPECT_EQ(arg, QString::fromUtf8(unchanged));
  }
}

// Rebuilds the loop of a command-line parser from the three helpers. "/l:de" is stripped to
// "l:de", fits "lang" and gives "lang=de"; "/x" is an option by its form but fits no word.
TEST(StringUtilsOptions, ParserOrderDecidesAbbreviations) {
  // The first word that fits wins, so where two words begin alike this order decides what their
  // common abbreviation means.
  const QStringList order = {QStringLiteral("lang"), QStringLiteral("ini"),
                             QStringLiteral("portable")};
  // The argument is taken by value because StripCmdOption cuts the prefix off in place.
  auto parse = [&](QString arg) -> QString {
    if (!StripCmdOption(arg))
      return QStringLiteral("<argument>");
    for (const QString &word : order) {
      // A fresh copy for each word, since ReadOptionValue replaces the text with the value when it
      // fits. The uncut argument is still needed for MatchesOption.
      QString value = arg;
      if (ReadOptionValue(value, word))
        return word + u'=' + value;
      // Reached only when there was no value for this word; this finds options without one, such
      // as "-p".
      if (MatchesOption(arg, word))
        return word;
    }
    return QStringLiteral("<unknown>");
  };
  EXPECT_EQ(parse(QStringLiteral("/l:de")), QStringLiteral("lang=de"));
  EXPECT_EQ(parse(QStringLiteral("/i:/home/u/k.ini")), QStringLiteral("ini=/home/u/k.ini"));
  EXPECT_EQ(parse(QStringLiteral("-p")), QStringLiteral("portable"));
  EXPECT_EQ(parse(QStringLiteral("--PORT")), QStringLiteral("portable"));
  EXPECT_EQ(parse(QStringLiteral("/home/u/Daily.buj")), QStringLiteral("<argument>"));
  EXPECT_EQ(parse(QStringLiteral("/")), QStringLiteral("<argument>"));
  EXPECT_EQ(parse(QStringLiteral("/x")), QStringLiteral("<unknown>"));
}

// With a leading "/", a further slash or a dot before the first colon marks a path.
// "/ini:/home/u/k.ini" is an option because its slashes and its dot come after the colon;
// "/home/u:x/Daily.buj" and "/x.y:z" are not. A prefix with nothing behind it is an argument too.
TEST(StringUtilsOptions, AbsolutePathsAreArgumentsNotOptions) {
  struct Row {
    const char *Arg;
    bool Option;
    const char *Stripped;
  } rows[] = {
      {"/force", true, "force"},
      {"/f", true, "f"},
      {"/ini:/home/u/k.ini", true, "ini:/home/u/k.ini"},
      {"-ini:/home/u/k.ini", true, "ini:/home/u/k.ini"},
      {"--force", true, "force"},
      {"/home/u/Daily.buj", false, nullptr},
      {"/home/u:x/Daily.buj", false, nullptr},
      {"/Daily.buj", false, nullptr}, // a task file in the root folder
      {"/x.y:z", false, nullptr},
      {"/", false, nullptr},
      {"-", false, nullptr},
      {"--", false, nullptr},
      {"", false, nullptr},
      {"Daily.buj", false, nullptr},
      {"@args.txt", false, nullptr},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.Arg);
    const QString arg = QString::fromUtf8(r.Arg);
    EXPECT_EQ(IsCmdOption(arg), r.Option);
    QString stripped = arg;
    EXPECT_EQ(StripCmdOption(stripped), r.Option);
    // Text that is no option must come back untouched. Stripped is null in those rows and is not
    // read.
    EXPECT_EQ(stripped, r.Option ? QString::fromUtf8(r.Stripped) : arg);
  }
}

// ---- Items ----

TEST(StringUtilsItems, ReadNextItemKeepsBlanksAndCutsTheDelimiter) {
  // An input that ends with the delimiter looks like one without it afterwards: "a," and "a" both
  // give "a" and an empty rest. A caller that loops until the rest is empty does not see the last
  // empty item.
  struct Row {
    const char *In, *Item, *Rest;
  } rows[] = {
      {"a,b", "a", "b"},     {"abc", "abc", ""}, {",x", "", "x"},
      {" a ,b", " a ", "b"}, {"", "", ""},       {"a,", "a", ""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.In);
    QString s = QString::fromUtf8(r.In);
    EXPECT_EQ(ReadNextItem(s, u','), QString::fromUtf8(r.Item));
    EXPECT_EQ(s, QString::fromUtf8(r.Rest));
  }
}

// A delimiter inside quotes does not cut, and a doubled quote inside stands for one. In the first
// row the item is a,b; the blank between the closing quote and the comma is dropped, but the one
// after the comma stays in the rest.
TEST(StringUtilsItems, ReadNextQuotedItemHandlesQuotesAndDelimitersInside) {
  // Without quotes, blanks in front are skipped and those behind are kept, so "  plain ,x" gives
  // "plain ". Text between the closing quote and the delimiter is thrown away, as "junk" is.
  struct Row {
    const char *In, *Item, *Rest;
  } rows[] = {
      {R"("a,b" , c)", "a,b", " c"},
      {" c", "c", ""},
      {R"("",x)", "", "x"},
      {R"("a""b",c)", R"(a"b)", "c"},
      {R"("x)", "", ""},
      {R"("abc)", R"("abc)", ""},
      {R"("a"junk,x)", "a", "x"},
      {"  plain ,x", "plain ", "x"},
      {"\t\r\n", "", ""},
      {"", "", ""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.In);
    QString s = QString::fromUtf8(r.In);
    EXPECT_EQ(ReadNextQuotedItem(s, u',', u'"'), QString::fromUtf8(r.Item));
    EXPECT_EQ(s, QString::fromUtf8(r.Rest));
  }
  // A volume-label path read with ":" as the quote and "/" as delimiter.
  QString s = QStringLiteral(":My Disk:/backup/x");
  EXPECT_EQ(ReadNextQuotedItem(s, u'/', u':'), QStringLiteral("My Disk"));
  EXPECT_EQ(s, QStringLiteral("backup/x"));
}

// The item is cut off even when it is no number: "abc,5" gives the default and leaves "5", so a
// reader stays in step with the fields. Hexadecimal is accepted with "$" or "0x", thus $1F gives
// 31. Values that do not fit 64 signed bits give the default instead of wrapping around.
TEST(StringUtilsItems, ReadNextIntGivesTheDefaultForAnythingButANumber) {
  struct Row {
    const char *In;
    qint64 Value;
    const char *Rest;
  } rows[] = {
      {" 12,x", 12, "x"},
      {"-5", -5, ""},
      {"$1F,2", 31, "2"},
      {"0x10|", 16, ""},
      {"+7", 7, ""},
      {"abc,5", -1, "5"},
      {"12 ,x", -1, "x"}, // trailing blanks are not part of a number
      {",5", -1, "5"},
      {"", -1, ""},
      {"99999999999999999999", -1, ""},
      {"9223372036854775807", LLONG_MAX, ""},
      {"-9223372036854775808", LLONG_MIN, ""},
      {"$FFFFFFFFFFFFFFFF", -1, ""},
      {"-", -1, ""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.In);
    QString s = QString::fromUtf8(r.In);
    // One row uses "|" to show that the delimiter is free; the others use the comma.
    const QChar delim = s.contains(u'|') ? u'|' : u',';
    EXPECT_EQ(ReadNextInt(s, delim, -1), r.Value);
    EXPECT_EQ(s, QString::fromUtf8(r.Rest));
  }
  // This helper accepts a blank behind the number, unlike ReadNextInt, where "12 " gives the
  // default. It works on a constant text and cuts nothing off.
  EXPECT_EQ(CopyToCharInt(QStringLiteral(" 42 |rest"), u'|', 0), 42);
  EXPECT_EQ(CopyToCharInt(QStringLiteral("4x2|rest"), u'|', 7), 7);
}

// The blank before d in the first row disappears, while the comma inside the quotes stays in its
// item. The empty item at the start of ",x" makes a line but is not counted.
TEST(StringUtilsItems, DelimitedToLinesCountsItems) {
  struct Row {
    const char *In, *Lines;
    int Count;
  } rows[] = {
      {R"(a,"b,c", d)", "a\r\nb,c\r\nd", 3},
      {",x", "\r\nx", 1},
      {"", "", 0},
      {"a", "a", 1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.In);
    // Starts at a value that no row expects, so a call that leaves the count alone fails even in
    // the row with 0.
    int count = -1;
    EXPECT_EQ(CommaTextToLines(QString::fromUtf8(r.In), count), QString::fromUtf8(r.Lines));
    EXPECT_EQ(count, r.Count);
    EXPECT_EQ(CommaTextToText(QString::fromUtf8(r.In)), QString::fromUtf8(r.Lines));
  }
}

// ---- Environment references ----

TEST(StringUtilsEnv, ExpandsSetVariablesAndLeavesOthers) {
  test::TEnvGuard env;
  env.Set("KELBRIN_TEST_DIR", "/srv/data");
  // Names in the environment are case-sensitive on Linux, so finding this variable through
  // "%kelbrin_mixed_case%" needs a search that ignores case.
  env.Set("KELBRIN_Mixed_Case", "mixed");
  env.Unset("KELBRIN_TEST_UNSET");
  // A variable that is set but empty is treated like an unset one, and its reference stays in the
  // text.
  env.Set("KELBRIN_TEST_EMPTY", "");

  EXPECT_EQ(ExpandEnvVars(QStringLiteral("%KELBRIN_TEST_DIR%/x and %kelbrin_test_dir%")),
            QStringLiteral("/srv/data/x and /srv/data"));
  EXPECT_EQ(ExpandEnvVars(QStringLiteral("a %KELBRIN_TEST_UNSET% b %KELBRIN_TEST_EMPTY%")),
            QStringLiteral("a %KELBRIN_TEST_UNSET% b %KELBRIN_TEST_EMPTY%"));
  EXPECT_EQ(ExpandEnvVars(QStringLiteral("%kelbrin_mixed_case%")), QStringLiteral("mixed"));
  // Neither "%%" nor a single sign is a reference. The text between two far-apart signs, such as "
  // sure, ", names no variable and stays as well.
  EXPECT_EQ(ExpandEnvVars(QStringLiteral("100% sure, %% and % alone")),
            QStringLiteral("100% sure, %% and % alone"));
  // Replaces just the one reference that is named, and the name is passed with its percent signs.
  // Case is ignored in the text and in the name.
  EXPECT_EQ(
      ExpandEnvVar(QStringLiteral("x%Kelbrin_Test_Dir%"), QStringLiteral("%KELBRIN_TEST_DIR%")),
      QStringLiteral("x/srv/data"));
  EXPECT_EQ(ExpandEnvVar(QStringLiteral("x"), QStringLiteral("KELBRIN_TEST_DIR")),
            QStringLiteral("x"));
}

// Positions count from 1. The search from 1 finds "%b%" at 2 to 4 and sets from to 5. The closing
// sign is not used again as an opening one, so the next item is "%d%" at 6 to 8 and not "%c%", and
// from becomes 9.
TEST(StringUtilsEnv, FindEnclosedItemAdvancesPastTheClosingChar) {
  const QString s = QStringLiteral("a%b%c%d%");
  int from = 1;
  EXPECT_EQ(FindEnclosedItem(s, u'%', from), QStringLiteral("%b%"));
  EXPECT_EQ(from, 5);
  EXPECT_EQ(FindEnclosedItem(s, u'%', from), QStringLiteral("%d%"));
  EXPECT_EQ(from, 9);
  EXPECT_EQ(FindEnclosedItem(s, u'%', from), QString());
  EXPECT_EQ(from, 9);
  // An opening sign without a closing one finds nothing, and from stays where it was, as it does
  // after the last item above.
  from = 0;
  EXPECT_EQ(FindEnclosedItem(QStringLiteral("%x"), u'%', from), QString());
  EXPECT_EQ(from, 0);
}

// ---- Formatting and count texts ----

TEST(StringUtilsFormat, FormatsOrReportsFormatError) {
  // The expected texts hold English separators, which the float formats take from the program's
  // locale.
  TLocaleGuard locale(English);
  // For whole numbers the precision pads with zeros: "%.3u" turns 7 into 007. An index also moves
  // the running position: "%1:s %0:s %s" takes b, then a, and the plain %s goes on behind a, with
  // b. In "%*d" the width is itself an argument, 4 in that row.
  struct Row {
    const char *Fmt;
    // The type inside the variant matters. An int of -1 prints as 32 bits, FFFFFFFF, and a qint64
    // of -1 as 64 bits. Nothing is converted to suit the format: a number for %s or a bool for %d
    // is an error.
    QVariantList Args;
    const char *Expected;
  } rows[] = {
      {"%d items", {42}, "42 items"},
      {"%s copied to %s", {"a", QStringLiteral("b")}, "a copied to b"},
      {"test-%.3u.tmp", {7}, "test-007.tmp"},
      {"%.4d", {-42}, "-0042"},
      {"%u", {-1}, "4294967295"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%x", {qint64(-1)}, "FFFFFFFFFFFFFFFF"},
      {"$%.8x", {0xBEEF}, "$0000BEEF"},
      {"%d", {LLONG_MIN}, "-9223372036854775808"},
      {"[%5d|%-5d]", {42, 42}, "[   42|42   ]"},
      {"%1:s %0:s %s", {"a", "b", "c"}, "b a b"},
      {"%*d", {4, 7}, "   7"},
      {"%.3s", {"abcdef"}, "abc"},
      {"%s", {QChar(u'x')}, "x"},
      {"%.2f", {3.14159}, "3.14"},
      {"%f", {-0.001}, "0.00"},
      {"%f", {1}, "1.00"},
      {"%.0n", {1234567.0}, "1,234,567"},
      {"%n", {-1234.5}, "-1,234.50"},
      {"%e", {1234.5}, "1.23450000000000E+003"},
      {"%g", {0.5}, "0.5"},
      {"%g", {1e20}, "1E20"},
      {"%f", {qQNaN()}, "NAN"},
      {"100%%", {}, "100%"},
      {"no args", {1, 2}, "no args"},
      // Formats that do not fit their arguments.
      {"%d", {"x"}, "Format error: %d"},
      {"%s", {42}, "Format error: %s"},
      {"%d", {1.5}, "Format error: %d"},
      {"%d", {true}, "Format error: %d"},
      {"%s and %s", {"a"}, "Format error: %s and %s"},
      {"100%", {}, "Format error: 100%"},
      {"%q", {1}, "Format error: %q"},
      {"%5:s", {"a"}, "Format error: %5:s"},
      {"%99999999d", {1}, "Format error: %99999999d"},
      {"%.99999999f", {1.0}, "Format error: %.99999999f"},
      {"%*d", {INT_MAX, 1}, "Format error: %*d"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.Fmt);
    // A format that fails is shown as "Format error: " and the format itself, so a bad translation
    // gives a readable text. Absurd widths and precisions fail in the same way and are not padded
    // out, also when the width comes from an argument.
    EXPECT_EQ(SafeFormatStr(QString::fromUtf8(r.Fmt), r.Args), QString::fromUtf8(r.Expected));
  }
  // Filled beforehand to show that a failed call empties the result and leaves no old text behind.
  QString out = QStringLiteral("stale");
  EXPECT_FALSE(TryFormatStr(QStringLiteral("%d"), {}, out));
  EXPECT_TRUE(out.isEmpty());
}

TEST(StringUtilsFormat, FloatsUseTheProgramsSeparators) {
  TLocaleGuard locale(German);
  EXPECT_EQ(SafeFormatStr(QStringLiteral("%.0n"), {12345.0}), QStringLiteral("12.345"));
  EXPECT_EQ(SafeFormatStr(QStringLiteral("%.2f"), {2.5}), QStringLiteral("2,50"));
}

// Grouping starts above 9999: 12345 becomes 12,345 but 9999 stays plain. An empty text for zero
// means the plural form is used, "0 files". The count goes in as a number, so a plural text with
// %s instead of %u is a format error.
TEST(StringUtilsFormat, CountTexts) {
  TLocaleGuard locale(English);
  const QString files = QStringLiteral("%u files");
  const QString one = QStringLiteral("1 file (%u)"); // shows that OneText is not formatted
  EXPECT_EQ(CountToText(QString(), one, files, 12345, true), QStringLiteral("12,345 files"));
  EXPECT_EQ(CountToText(QString(), one, files, 12345, false), QStringLiteral("12345 files"));
  EXPECT_EQ(CountToText(QString(), one, files, 9999, true), QStringLiteral("9999 files"));
  EXPECT_EQ(CountToText(QString(), one, files, 0, true), QStringLiteral("0 files"));
  EXPECT_EQ(CountToText(QStringLiteral("No files"), one, files, 0, true),
            QStringLiteral("No files"));
  EXPECT_EQ(CountToText(QString(), one, files, 1, true), one);
  EXPECT_EQ(CountToText(QString(), one, QStringLiteral("%s files"), 2, false),
            QStringLiteral("Format error: %s files"));

  // The singular text takes only the size, while the plural takes the count first and the size
  // second. A translation must keep that order or number its arguments.
  const QString oneFmt = QStringLiteral("1 file totaling %s");
  const QString plural = QStringLiteral("%u files totaling %s");
  EXPECT_EQ(
      CountToTextStr(QStringLiteral("No files"), oneFmt, plural, 1, QStringLiteral("5 kB"), true),
      QStringLiteral("1 file totaling 5 kB"));
  EXPECT_EQ(CountToTextStr(QStringLiteral("No files"), oneFmt, plural, 20000,
                           QStringLiteral("5 MB"), true),
            QStringLiteral("20,000 files totaling 5 MB"));
  EXPECT_EQ(
      CountToTextStr(QStringLiteral("No files"), oneFmt, plural, 0, QStringLiteral("0 B"), true),
      QStringLiteral("No files"));

  // Only exactly 1 takes the singular. A negative number is not grouped, even when grouping is
  // asked for and its size is above 9999.
  EXPECT_EQ(NumberWithNoun(QStringLiteral("file"), QStringLiteral("files"), 1, true),
            QStringLiteral("1 file"));
  EXPECT_EQ(NumberWithNoun(QStringLiteral("file"), QStringLiteral("files"), 1234567, true),
            QStringLiteral("1,234,567 files"));
  EXPECT_EQ(NumberWithNoun(QStringLiteral("file"), QStringLiteral("files"), 9999, true),
            QStringLiteral("9999 files"));
  EXPECT_EQ(NumberWithNoun(QStringLiteral("file"), QStringLiteral("files"), -20000, true),
            QStringLiteral("-20000 files"));

  // The second guard works on top of the first. Guards end in reverse order, so English comes back
  // first and then the locale from before the test.
  TLocaleGuard german(German);
  EXPECT_EQ(CountToText(QString(), one, files, 12345, true), QStringLiteral("12.345 files"));
}

// ---- Searching and changing characters ----

TEST(StringUtilsSearch, PositionsCountFromOne) {
  // 0 means not found, which leaves no room for a position 0; searching for an empty text also
  // gives 0.
  EXPECT_EQ(PosIgnoreCase(QStringLiteral("B"), QStringLiteral("abc")), 2);
  EXPECT_EQ(PosIgnoreCase(QStringLiteral("Ä"), QStringLiteral("xä")), 2);
  EXPECT_EQ(PosIgnoreCase(QString(), QStringLiteral("abc")), 0);
  EXPECT_EQ(PosIgnoreCase(QStringLiteral("x"), QStringLiteral("abc")), 0);
  // The result counts from the start of the whole text, not from the start position: the search
  // from 2 in "abca" skips the first a and gives 4. A start below 1 is taken as 1, and one behind
  // the end finds nothing.
  EXPECT_EQ(PosIgnoreCaseEx(QStringLiteral("A"), QStringLiteral("abca"), 2), 4);
  EXPECT_EQ(PosIgnoreCaseEx(QStringLiteral("A"), QStringLiteral("abca"), 0), 1);
  EXPECT_EQ(PosIgnoreCaseEx(QStringLiteral("A"), QStringLiteral("abca"), 9), 0);
  // Positions stay where they are even for a character whose upper case is two.
  EXPECT_EQ(PosIgnoreCase(QStringLiteral("x"), QStringLiteral("ßx")), 2);

  // Case is ignored here, so L finds the l in "Hello"; an empty set finds nothing.
  EXPECT_TRUE(ContainsAnyCharOf(QStringLiteral("Hello"), {u'L', u'z'}));
  EXPECT_FALSE(ContainsAnyCharOf(QStringLiteral("Hello"), {}));

  // Returns the position of the first character that is no digit, or 0 when only digits follow.
  // The search in "a123" starts at 2, behind the letter, and so gives 0.
  EXPECT_EQ(FindNonDigit(QStringLiteral("123a"), 1), 4);
  EXPECT_EQ(FindNonDigit(QStringLiteral("a123"), 2), 0);
  EXPECT_EQ(FindNonDigit(QStringLiteral("12"), 5), 0);
  EXPECT_EQ(FindNonDigit(QStringLiteral("x"), -3), 1);
  EXPECT_FALSE(IsDigitChar(QChar(0x0663))); // Arabic-Indic three

  struct Row {
    const char *Sub, *S;
    int Count;
  } counts[] = {{"aa", "aaaa", 2}, {"/", "/a/b", 1}, {"/", "a/b", 1}, {"", "abc", 0}, {"x", "", 0}};
  for (const Row &r : counts) {
    SCOPED_TRACE(r.S);
    EXPECT_EQ(CountSubStr(QString::fromUtf8(r.Sub), QString::fromUtf8(r.S)), r.Count);
  }

  // The character found stays in the result of CopyFromChar but not in that of CopyToChar. Without
  // it the first gives nothing and the second the whole text, so "name" alone reads as a name
  // without a value.
  EXPECT_EQ(CopyFromChar(QStringLiteral("name=value"), u'='), QStringLiteral("=value"));
  EXPECT_EQ(CopyFromChar(QStringLiteral("name"), u'='), QString());
  EXPECT_EQ(CopyToChar(QStringLiteral("name=value"), u'='), QStringLiteral("name"));
  EXPECT_EQ(CopyToChar(QStringLiteral("name"), u'='), QStringLiteral("name"));
  EXPECT_EQ(CopyToCharTrim(QStringLiteral("\t name \r=v"), u'='), QStringLiteral("name"));
}

TEST(StringUtilsChars, SingleTextChanges) {
  // UpperFirstChar leaves "ä" alone, whereas ApplyTextChange changes it as well. ReplaceLineBreaks
  // puts the new character in place of the carriage return and drops the line feed, so a lone line
  // feed just disappears: "a\r\nb\nc" gives "a|bc". With a tab as the new character nothing is put
  // in.
  struct Row {
    // The sets of DeleteCharsOf and QuoteIfContains are case-sensitive, unlike that of
    // ContainsAnyCharOf. An empty set makes QuoteIfContains quote any text that is not empty.
    // SortCommaText drops repeated items without regard to case and keeps the spelling that came
    // first, A before a and b before B; blanks separate items too.
    QString Got, Expected;
  } rows[] = {
      {UpperFirstChar(QStringLiteral("abc")), QStringLiteral("Abc")},
      {UpperFirstChar(QStringLiteral("äbc")), QStringLiteral("äbc")},
      {UpperFirstChar(QString()), QString()},
      {ApplyTextChange(QStringLiteral("AbÄ"), tcLower), QStringLiteral("abä")},
      {ApplyTextChange(QStringLiteral("AbÄ"), tcUpper), QStringLiteral("ABÄ")},
      {ApplyTextChange(QStringLiteral("AbÄ"), tcNone), QStringLiteral("AbÄ")},
      {BlankStr(3), QStringLiteral("   ")},
      {BlankStr(-1), QString()},
      {RepeatChar(u'x', 3), QStringLiteral("xxx")},
      {RepeatChar(u'x', -3), QString()},
      {PadRightBlanks(QStringLiteral("ab"), 4), QStringLiteral("ab  ")},
      {PadRightBlanks(QStringLiteral("abcdef"), 4), QStringLiteral("abcdef")},
      {RemoveBlanks(QStringLiteral(" a b\t")), QStringLiteral("ab\t")},
      {RemoveControlChars(QStringLiteral("a\tb\r\n c")), QStringLiteral("ab c")},
      {ReplaceLineBreaks(QStringLiteral("a\r\nb\nc"), u'|'), QStringLiteral("a|bc")},
      {ReplaceLineBreaks(QStringLiteral("a\r\nb"), u'\t'), QStringLiteral("ab")},
      {ReplaceChar(QStringLiteral("a\\b\\c"), u'\\', u'/'), QStringLiteral("a/b/c")},
      {TrimLeftChar(QStringLiteral("00120"), u'0'), QStringLiteral("120")},
      {TrimRightChar(QStringLiteral("/a//"), u'/'), QStringLiteral("/a")},
      {DeleteChar(QStringLiteral("a-b-c"), u'-'), QStringLiteral("abc")},
      {DeleteCharsOf(QStringLiteral("a:b*C?c"), {u':', u'*', u'c'}), QStringLiteral("abC?")},
      {QuoteIfContains(QStringLiteral("a b"), {u' '}), QStringLiteral("\"a b\"")},
      {QuoteIfContains(QStringLiteral("a\"b c"), {u' '}), QStringLiteral("\"a\"\"b c\"")},
      {QuoteIfContains(QStringLiteral("ab"), {}), QStringLiteral("\"ab\"")},
      {QuoteIfContains(QString(), {}), QString()},
      {QuoteIfContains(QStringLiteral("A,b"), {u'a'}), QStringLiteral("A,b")},
      {QuoteIfBlank(QStringLiteral("a b")), QStringLiteral("\"a b\"")},
      {QuoteIfBlank(QStringLiteral("ab")), QStringLiteral("ab")},
      {QuoteIfBlank(QString()), QString()},
      {SortCommaText(QStringLiteral("b,A,a,\"c d\",B")), QStringLiteral("A,b,\"c d\"")},
      {SortCommaText(QStringLiteral("y x")), QStringLiteral("x,y")},
      {SortCommaText(QString()), QString()},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    // The rows hold only results, which are worked out when the table is built, so the index is
    // what leads back to the failing call.
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].Got, rows[i].Expected);
  }
  // Huge requests are cut, not allocated.
  EXPECT_EQ(BlankStr(INT_MAX).size(), MaxPadWidth);
  // RepeatChar has its own limit of 255 characters, apart from the MaxPadWidth of the two others.
  EXPECT_EQ(RepeatChar(u'x', 300).size(), 255);
  EXPECT_EQ(PadRightBlanks(QStringLiteral("a"), INT_MAX).size(), MaxPadWidth);
  // A stray NUL or control character in a comma text ends an item, never the loop.
  EXPECT_EQ(SortCommaText(QStringLiteral("b") + QChar(0) + QStringLiteral("a")),
            QStringLiteral("a,b"));
}

TEST(StringUtilsChars, GroupSeparators) {
  // The decimal sign comes from the program's locale, so it must be fixed before the dots in the
  // rows count as one.
  TLocaleGuard locale(English);
  // Groups of three run outward from the decimal sign: whole numbers are grouped from the right,
  // fractions from the left, so "0.1234567" becomes "0.123 456 7". FracOnly leaves the whole part
  // alone. The digits end at the first other character, so " kB" stays, and a null separator only
  // trims the text.
  struct Row {
    const char *In;
    QChar Sep;
    bool FracOnly;
    const char *Out;
  } rows[] = {
      {"-1234567", u' ', false, "-1 234 567"},
      {"-1234", u' ', true, "-1234"},
      {"0.1234567", u' ', true, "0.123 456 7"},
      {"0.123", u' ', false, "0.123"},
      {"1234567.5", u' ', false, "1 234 567.5"},
      {"1234567.123456", u' ', true, "1234567.123 456"},
      {"12345 kB", u' ', false, "12 345 kB"},
      {"123", u' ', false, "123"},
      {"  1234 ", QChar(), false, "1234"},
      {"", u' ', false, ""},
      {"-", u' ', false, "-"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.In);
    EXPECT_EQ(InsertGroupSeparators(QString::fromUtf8(r.In), r.Sep, r.FracOnly),
              QString::fromUtf8(r.Out));
  }
  // With a comma as the decimal sign the dot is free for grouping, and it is used in the fraction
  // as well: 8912 becomes 891.2.
  TLocaleGuard german(German);
  EXPECT_EQ(InsertGroupSeparators(QStringLiteral("1234567,8912"), u'.', false),
            QStringLiteral("1.234.567,891.2"));
}

TEST(StringUtilsChars, HexEscapes) {
  // An escape is "%" and four hexadecimal digits, the UTF-16 code of the character; ":" is 003A.
  EXPECT_EQ(EncodeCharsHex(QStringLiteral("a:b"), QStringLiteral(":")), QStringLiteral("a%003Ab"));
  // The text has no "%" of its own, so the list can leave it out and the way back still gives the
  // same text.
  EXPECT_EQ(DecodeCharsHex(EncodeCharsHex(QStringLiteral("a:b*?"), QStringLiteral(":*?"))),
            QStringLiteral("a:b*?"));
  // "%" listed last also escapes the escapes made before it.
  EXPECT_EQ(EncodeCharsHex(QStringLiteral(":%"), QStringLiteral(":%")),
            QStringLiteral("%0025003A%0025"));
  EXPECT_EQ(EncodeCharsHex(QStringLiteral("ä"), QStringLiteral("ä")), QStringLiteral("%00E4"));
  // Decoding takes either case of the digits and leaves anything that is not a full escape as it
  // is. In "%%0041" the first sign has no four digits behind it and stays, and the second one
  // starts the escape for A.
  struct Row {
    const char *In, *Out;
  } rows[] = {
      {"100%", "100%"},   {"%003a", ":"},   {"%00E4x", "äx"},   {"%003", "%003"},
      {"%zz41", "%zz41"}, {"%%0041", "%A"}, {"a%002Fb", "a/b"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.In);
    EXPECT_EQ(DecodeCharsHex(QString::fromUtf8(r.In)), QString::fromUtf8(r.Out));
  }
}

// ---- Sorting ----

namespace {
// Sorting looks at Key only. Payload holds the starting index, which is different for each record
// and so shows whether one was lost, doubled or torn apart.
struct TRec {
  int Key;
  int Payload;
};
} // namespace

TEST(StringUtilsSort, SortsRecordsInPlace) {
  // A fixed seed gives the same records in every run. With 2000 records and only 300 possible keys
  // there are many equal ones, which is where a partition can easily go wrong.
  std::mt19937 rng(7);
  std::vector<TRec> recs(2000);
  for (int i = 0; i < 2000; ++i)
    recs[i] = {static_cast<int>(rng() % 300), i};
  std::vector<TRec> expected = recs;
  std::sort(expected.begin(), expected.end(),
            [](const TRec &a, const TRec &b) { return a.Key < b.Key; });
  QuickSortRecords(recs.data(), static_cast<int>(recs.size()),
                   [](const TRec &a, const TRec &b) { return a.Key < b.Key; });
  // Only the keys are compared: std::sort promises no order among equal records, so the payloads
  // of the two results may differ.
  for (size_t i = 0; i < recs.size(); ++i)
    ASSERT_EQ(recs[i].Key, expected[i].Key) << i;
  // Every record moved whole: the payloads are still a permutation.
  std::vector<int> payloads;
  for (const TRec &r : recs)
    payloads.push_back(r.Payload);
  std::sort(payloads.begin(), payloads.end());
  // After sorting, payload i must stand at place i; a lost or doubled record would shift the row
  // or break it.
  for (int i = 0; i < 2000; ++i)
    ASSERT_EQ(payloads[i], i);
}

TEST(StringUtilsSort, FewRecordsOrBadInputNeverCallLess) {
  int calls = 0;
  // This is the form without a type: it gets the address, the count and the size of a record, and
  // passes plain pointers to the comparison.
  const TRecordLess less = [&](const void *, const void *) {
    ++calls;
    return false;
  };
  TRec one{1, 1};
  QuickSortRecords(&one, 0, sizeof(TRec), less);
  QuickSortRecords(&one, 1, sizeof(TRec), less);
  // The count says five but only one record exists, so a size of 0 and, in the next call, a null
  // address must end the call before any record is read.
  QuickSortRecords(&one, 5, 0, less);
  QuickSortRecords(nullptr, 5, sizeof(TRec), less);
  EXPECT_EQ(calls, 0);
}

TEST(StringUtilsSort, InconsistentComparatorStaysInsideTheArray) {
  // A comparator that answers True to everything would run past the ends of an
  // unguarded partition; here the records must only be reordered.
  std::vector<TRec> recs;
  for (int i = 0; i < 500; ++i)
    recs.push_back({i % 7, i});
  // The order of the keys afterwards is not checked, since this comparison defines none. What
  // counts is that the payloads 0 to 499 are all still there once.
  QuickSortRecords(recs.data(), static_cast<int>(recs.size()),
                   [](const TRec &, const TRec &) { return true; });
  std::vector<int> payloads;
  for (const TRec &r : recs)
    payloads.push_back(r.Payload);
  std::sort(payloads.begin(), payloads.end());
  for (int i = 0; i < 500; ++i)
    ASSERT_EQ(payloads[i], i);
}

TEST(StringUtilsSort, ExceptionsOfTheComparatorPassOn) {
  std::vector<TRec> recs = {{3, 0}, {1, 1}, {2, 2}};
  // The explicit bool is needed because a body that only throws would give the lambda the return
  // type void. The order of the records after the exception is left open.
  EXPECT_THROW(
      QuickSortRecords(recs.data(), 3, [](const TRec &, const TRec &) -> bool { throw 42; }), int);
}
