// The stored name of a backup copy and the source file it stands for.

#include "task/StoredNames.h"

#include <gtest/gtest.h>

using namespace kelbrin;

// The storage ending is taken off first, whatever its case, and then the suffix of a kept copy:
// report.sync.doc.enc loses .enc, then .sync. Without sync settings no name counts as a
// synchronisation copy.
TEST(StoredNames, StoredNamesMapBackToTheirSourceFiles) {
  TSecSettings bak;
  // The fixed text "bak" is enough to recognise a copy; REPORT.BAK.DOC.gz has no date and other
  // case, yet it is one.
  bak.FileSuffix = "bak%bdate%";
  TSecSettings sync;
  sync.FileSuffix = "sync";
  TSecSettings syncAppended;
  syncAppended.FileSuffix = "+del";
  struct TCase {
    const char *stored;
    const TSecSettings *sync;
    const char *source;
    TStoredForm form;
    bool bakCopy, syncCopy;
  } cases[] = {
      {"report.doc", nullptr, "report.doc", sfPlain, false, false},
      {"report.doc.gz", nullptr, "report.doc", sfGz, false, false},
      {"report.doc.GZE", nullptr, "report.doc", sfGze, false, false},
      {"report.doc.enc", nullptr, "report.doc", sfEnc, false, false},
      {"report.doc.zip", nullptr, "report.doc", sfZip, false, false},
      {"docs.kllink", nullptr, "docs", sfLink, false, false},
      {"archive.zip", nullptr, "archive", sfZip, false, false}, // a candidate: look inside
      {".gz", nullptr, ".gz", sfPlain, false, false},           // an extension alone is a name
      {"with blanks .txt.gz", nullptr, "with blanks .txt", sfGz, false, false},
      {"report.bak2024-05-01.doc", nullptr, "report.doc", sfPlain, true, false},
      {"report.bak2024-05-01.doc.gze", nullptr, "report.doc", sfGze, true, false},
      {"REPORT.BAK.DOC.gz", nullptr, "REPORT.DOC", sfGz, true, false},
      {"report.sync.doc", &sync, "report.doc", sfPlain, false, true},
      {"report.sync.doc.enc", &sync, "report.doc", sfEnc, false, true},
      {"report.doc", &sync, "report.doc", sfPlain, false, false},
      {"report.doc.del", &syncAppended, "report.doc", sfPlain, false, true},
      {"report.doc.del.zip", &syncAppended, "report.doc", sfZip, false, true},
      {"makefile", &sync, "makefile", sfPlain, false, false},
  };
  for (const TCase &c : cases) {
    // The backup settings are passed for each row, so the sync rows also show that a sync copy is
    // not taken for a backup copy.
    const TStoredName s = ParseStoredName(c.stored, &bak, c.sync);
    EXPECT_EQ(s.SourceName, c.source) << c.stored;
    EXPECT_EQ(s.Form, c.form) << c.stored;
    EXPECT_EQ(s.BakCopy, c.bakCopy) << c.stored;
    EXPECT_EQ(s.SyncCopy, c.syncCopy) << c.stored;
  }
}

TEST(StoredNames, EveryFormRoundTrips) {
  for (TStoredForm f : {sfPlain, sfGz, sfGze, sfEnc, sfZip, sfLink}) {
    // The name has a blank and an extension of its own, and .tar must not be mistaken for a
    // storage ending.
    const QString stored = MakeStoredName("a b.tar", f);
    EXPECT_EQ(StoredFormOf(stored), f) << stored;
    EXPECT_EQ(ParseStoredName(stored, nullptr, nullptr).SourceName, "a b.tar");
  }
}
