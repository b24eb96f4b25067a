#include "foundation/TextFilter.h"

#include <gtest/gtest.h>

namespace kelbrin {
namespace {

struct TFilterCase {
  bool fileFilter;
  bool regular;
  TFilterMode mode;
  QString filter;
  QString text;
  bool passes;
};

TEST(TextFilter, DecidesByMaskListOrExpression) {
  const TFilterCase cases[] = {
      // Off lets everything pass, whatever the filter says.
      {true, false, fmOff, "*.tmp", "a.tmp", true},
      // Exclude list of file types.
      {true, false, fmExclude, "*.tmp|*.bak", "a.tmp", false},
      {true, false, fmExclude, "*.tmp|*.bak", "b.BAK", false},
      {true, false, fmExclude, "*.tmp|*.bak", "a.txt", true},
      // A file mask without extension gets ".*"; masks ignore case.
      {true, false, fmInclude, "Thumbs", "thumbs.db", true},
      {true, false, fmInclude, "Thumbs", "Thumbs", false},
      // "*." selects names without extension.
      {true, false, fmInclude, "*.", "README", true},
      {true, false, fmInclude, "*.", "readme.txt", false},
      // AND list with a negated element.
      {false, false, fmInclude, "+a*|!*.txt", "abc.doc", true},
      {false, false, fmInclude, "+a*|!*.txt", "abc.txt", false},
      {false, false, fmInclude, "+a*|!*.txt", "xyz.doc", false},
      {true, false, fmInclude, "+a*|!*.txt", "abc.doc", true},
      // Negated element in OR mode.
      {false, false, fmInclude, "!*.txt", "a.doc", true},
      {false, false, fmInclude, "!*.txt", "a.txt", false},
      // Sets of characters.
      {false, false, fmInclude, "[a-c]?.log", "B1.LOG", true},
      {false, false, fmInclude, "[!a-c]?.log", "b1.log", false},
      // A mask covers the whole text, an expression any part of it.
      {false, false, fmInclude, "a*", "ba", false},
      {false, true, fmInclude, "a", "ba", true},
      {false, true, fmInclude, "^a", "ba", false},
      {false, true, fmExclude, "\\.(tmp|bak)$", "x.bak", false},
      {false, true, fmExclude, "\\.(tmp|bak)$", "x.bak.txt", true},
      // The expression ignores case unless told otherwise (see below).
      {false, true, fmInclude, "TEMP", "my temp dir", true},
      // Empty elements take no part: a list that begins with the separator
      // neither matches every folder nor drops every folder.
      {false, false, fmInclude, "|Temp", "Temp", true},
      {false, false, fmInclude, "|Temp", "Docs", false},
      {false, false, fmExclude, "|Temp", "Docs", true},
      {false, false, fmExclude, "Temp||Cache|", "Cache", false},
      {false, false, fmInclude, "|", "anything", true},
      // Empty filter texts let everything through.
      {false, false, fmInclude, "", "x", true},
      {false, true, fmInclude, "", "x", true},
  };
  for (const TFilterCase &c : cases) {
    SCOPED_TRACE(QString("%1 %2 mode %3 '%4' on '%5'")
                     .arg(c.fileFilter ? "file" : "text", c.regular ? "regexp" : "masks")
                     .arg(c.mode)
                     .arg(c.filter, c.text));
    TTextFilter filter(c.fileFilter, true);
    filter.SetRegular(c.regular);
    filter.SetFilter(c.filter);
    filter.SetMode(c.mode);
    EXPECT_EQ(filter.MatchesFilter(c.text), c.passes);
  }
}

TEST(TextFilter, StoredTextAndMatchAll) {
  TTextFilter files(true, true);
  EXPECT_EQ(files.Filter(), "*");
  EXPECT_EQ(files.MatchAll(), "*");
  files.SetFilter("Thumbs|*.tmp|");
  EXPECT_EQ(files.Filter(), "Thumbs.*|*.tmp|.*");
  files.SetRegular(true);
  EXPECT_EQ(files.MatchAll(), ".");
  files.SetFilter("");
  EXPECT_EQ(files.Filter(), ".");

  TTextFilter folders(false, true);
  folders.SetSeparator(u';');
  folders.SetFilter("Temp;Cache");
  EXPECT_EQ(folders.Filter(), "Temp;Cache");
  folders.SetMode(fmInclude);
  EXPECT_TRUE(folders.MatchesFilter("cache"));
}

TEST(TextFilter, CaseOfRegularExpression) {
  TTextFilter exact(false, false);
  exact.SetRegular(true);
  exact.SetFilter("Temp");
  exact.SetMode(fmInclude);
  EXPECT_TRUE(exact.MatchesFilter("Temp"));
  EXPECT_FALSE(exact.MatchesFilter("temp"));
}

// A refused filter is reported, and afterwards lets everything pass in either
// mode: a broken exclude filter must never drop every file of a backup.
TEST(TextFilter, RefusedFilterIsReportedAndPassesEverything) {
  struct {
    bool regular;
    QString filter;
    QString message;
    QString storedAfter;
  } cases[] = {
      {true, "[unclosed", "Illegal regular expression!", "."},
      {true, "(a", "Illegal regular expression!", "."},
      {false, "*.doc|[abc", "Illegal mask!", "*"},
      {false, "!*.doc|+[]", "Illegal mask!", "*"},
  };
  for (const auto &c : cases) {
    for (TFilterMode mode : {fmInclude, fmExclude}) {
      SCOPED_TRACE(c.filter + " mode " + QString::number(mode));
      TTextFilter filter(false, true);
      filter.SetRegular(c.regular);
      filter.SetMode(mode);
      try {
        filter.SetFilter(c.filter);
        ADD_FAILURE() << "no EFilterError";
      } catch (const EFilterError &e) {
        EXPECT_EQ(e.Message(), c.message);
      }
      EXPECT_FALSE(filter.Valid());
      EXPECT_EQ(filter.Filter(), c.storedAfter);
      EXPECT_TRUE(filter.MatchesFilter("letter.doc"));
      EXPECT_TRUE(filter.MatchesFilter("x"));

      // A usable filter makes it valid again.
      QString error;
      EXPECT_TRUE(filter.TrySetFilter(c.regular ? "doc$" : "*.doc", &error));
      EXPECT_TRUE(filter.Valid());
      EXPECT_EQ(filter.MatchesFilter("letter.doc"), mode == fmInclude);
    }
  }
  TTextFilter quiet(false, true);
  QString error;
  EXPECT_FALSE(quiet.TrySetFilter("[", &error));
  EXPECT_EQ(error, "Illegal mask!");
}

TEST(TextFilter, AssignCopiesFilterButNotKind) {
  TTextFilter source(false, true);
  source.SetRegular(true);
  source.SetFilter("^tmp");
  source.SetMode(fmExclude);
  source.SetSeparator(u',');

  TTextFilter copy(true, true);
  copy.Assign(source);
  EXPECT_TRUE(copy.Regular());
  EXPECT_EQ(copy.Mode(), fmExclude);
  EXPECT_EQ(copy.Separator(), u',');
  EXPECT_EQ(copy.Filter(), "^tmp");
  EXPECT_TRUE(copy.IsFileFilter());
  EXPECT_FALSE(copy.MatchesFilter("tmpfile"));
  EXPECT_TRUE(copy.MatchesFilter("file.tmp"));

  copy.Reset();
  EXPECT_FALSE(copy.Regular());
  EXPECT_EQ(copy.Mode(), fmOff);
  EXPECT_EQ(copy.Filter(), "*");
}

} // namespace
} // namespace kelbrin
