// The folder tree, rows, ticking rules, sorting and search of the file
// confirmation window, without the window.
#include "task/ConfirmTree.h"

#include <gtest/gtest.h>

using namespace kelbrin;

namespace {

// root /src
//   /src            1 file  (the root folder's own entry)
//   /src/a          3 files
//   /src/a/b        2 files
//   /src/a/c        3 files (the second one unselected by the caller)
//   /src/x/y        1 file  (x itself is not listed)
//   /src/bad        an archive that failed (error entry)
struct TSample {
  TFileTransferList List;
  int A = -1, B = -1, C = -1, Y = -1, Bad = -1, CFile = -1;
  TSample() {
    List.AddAndSelectItem("Source", ftRoot, "/src", "/dst", 0, 0);
    List.AddAndSelectItem("src", ftDir, "/src", "/dst", 0, 0);
    // The sizes at the end of the numbers are the original size (10) and the stored size (100);
    // the last flag is the initial tick.
    List.AddItem("top.txt", ftFile, "/src/top.txt", "/dst/top.txt", 45000.5, 0, 0, 10, 100, false,
                 false, false, true);
    A = List.AddAndSelectItem("a", ftDir, "/src/a", "/dst/a", 0, 0);
    // The original size is the length of the name, so beta.doc has 8 while Alpha.txt and gamma.txt
    // tie at 9. The sorting test needs that tie, and the mixed order and case of the names.
    for (const char *n : {"beta.doc", "Alpha.txt", "gamma.txt"})
      List.AddItem(n, ftFile, QString("/src/a/") + n, QString("/dst/a/") + n, 45000, 0, 0,
                   qint64(strlen(n)), 7, false, false, false, true);
    B = List.AddAndSelectItem("b", ftDir, "/src/a/b", "/dst/a/b", 0, 0);
    List.AddItem("b1", ftFile, "/src/a/b/b1", "/dst/a/b/b1", 44000, 0, 0, 1, 1, false, false, false,
                 true);
    List.AddItem("b2", ftLink, "/src/a/b/b2", "/dst/a/b/b2", 44000, 0, 0, 1, 1, false, false, false,
                 true);
    C = List.AddAndSelectItem("c", ftDir, "/src/a/c", "/dst/a/c", 0, 0);
    List.AddItem("c1", ftFile, "/src/a/c/c1", "", 1, 0, 0, 5, 50, false, false, false, true);
    CFile =
        List.AddItem("c2", ftFile, "/src/a/c/c2", "", 2, 0, 0, 6, 60, false, false, false, false);
    List.AddItem("c3", ftFile, "/src/a/c/c3", "", 3, 0, 0, 7, 70, false, false, false, true);
    Y = List.AddAndSelectItem("y", ftDir, "/src/x/y", "/dst/x/y", 0, 0);
    List.AddItem("y1", ftFile, "/src/x/y/y1", "", 0, 0, 0, 1, 1, false, false, false, true);
    Bad = List.AddAndSelectItem("bad", ftDir, "/src/bad", "/dst/bad", 0, 0);
    // The error takes no path: it belongs to the folder added last, which is why /src/bad must be
    // the last folder here.
    List.AddError("Archive /src/bad.zip is damaged");
  }
};

// Finds a direct child by its exact name, case included, and gives -1 if there is none. Deeper
// folders are reached by chaining calls from node 0.
int Child(const TConfirmTree &t, int node, const QString &name) {
  for (const int c : t.Node(node).Children)
    if (t.Node(c).Name == name)
      return c;
  return -1;
}

TEST(ConfirmTree, BuildsFoldersWithCountsAndStatesFromTheSelection) {
  TSample s;
  TConfirmTree t(s.List, cmRestore, false);
  t.Build();
  ASSERT_EQ(t.Root(), 0);
  const int a = Child(t, 0, "a"), b = Child(t, a, "b"), c = Child(t, a, "c");
  const int x = Child(t, 0, "x"), y = Child(t, x, "y");
  ASSERT_GE(b, 0);
  ASSERT_GE(y, 0);
  // A folder entry equal to the root folder is the root node itself.
  EXPECT_EQ(t.Node(0).Entries, std::vector<int>{1});
  // The first number counts the folder's own files, the second those below it: 3 in a, 2 in b, 3
  // in c and 1 in y make 9. The error entry in bad is not counted.
  EXPECT_EQ(t.NodeText(0), "Source (1+9)");
  EXPECT_EQ(t.NodeText(a), "a (3+5)");
  EXPECT_EQ(t.NodeText(b), "b (2)");
  EXPECT_EQ(t.NodeText(x), "x (0+1)") << "a folder the list does not name";
  EXPECT_TRUE(t.Node(x).Entries.empty());
  // Maps a list entry back to its node, here through the unlisted folder x in between.
  EXPECT_EQ(t.NodeOfEntry(s.Y), y);
  // c has one unselected file: some; its parents follow.
  EXPECT_EQ(t.Node(c).State, csSome);
  EXPECT_EQ(t.Node(a).State, csSome);
  EXPECT_EQ(t.Node(0).State, csSome);
  EXPECT_EQ(t.Node(b).State, csAll);
}

TEST(ConfirmTree, RowsAreTheFilesOrTheErrorAlone) {
  TSample s;
  TConfirmTree t(s.List, cmRestore, false);
  t.Build();
  const int a = Child(t, 0, "a"), b = Child(t, a, "b"), bad = Child(t, 0, "bad");
  // The result holds list entry numbers, not positions within the folder. The sub-folders b and c
  // do not appear among the rows of a.
  EXPECT_EQ(t.Rows(a), (TIndexArray{s.A + 1, s.A + 2, s.A + 3}));
  EXPECT_EQ(t.Rows(b).size(), 2u) << "links are rows like files";
  EXPECT_EQ(t.Rows(bad), TIndexArray{s.Bad + 1});
  EXPECT_FALSE(t.ToggleRow(bad, s.Bad + 1)) << "an error entry is never ticked";
  EXPECT_TRUE(t.Rows(Child(t, 0, "x")).empty());
}

TEST(ConfirmTree, TickingAFolderTicksAllBelowAndUpdatesTheParents) {
  TSample s;
  TConfirmTree t(s.List, cmRestore, false);
  t.Build();
  const int a = Child(t, 0, "a"), b = Child(t, a, "b"), c = Child(t, a, "c");
  ASSERT_TRUE(t.ToggleNode(a)); // some -> all
  // c2 was the one unticked file below a, so a partly ticked folder is completed first and cleared
  // by the next toggle.
  EXPECT_TRUE(s.List.GetSelected(s.CFile));
  EXPECT_EQ(t.Node(c).State, csAll);
  EXPECT_EQ(t.Node(0).State, csAll);
  ASSERT_TRUE(t.ToggleNode(a)); // all -> none
  for (int e : t.Rows(b))
    EXPECT_FALSE(s.List.GetSelected(e));
  EXPECT_FALSE(s.List.GetSelected(s.A)) << "the folder entry follows its node";
  EXPECT_EQ(t.Node(a).State, csNone);
  EXPECT_EQ(t.Node(0).State, csSome) << "the root still has its own file";
  EXPECT_EQ(t.SelectedCount(), 2); // top.txt and y1
}

TEST(ConfirmTree, TickingRowsSetsTheFolderState) {
  // Unticks the first files of b one by one and compares the state of b and the tick of its folder
  // entry. With empty folders shown, b stays at "some" even with both files unticked, because the
  // folder itself is still chosen.
  struct TCase {
    const char *Name;
    bool EmptyDirs;
    int Unticked; // files of b unticked
    int Expected;
  };
  const TCase cases[] = {{"all", false, 0, csAll},
                         {"some", false, 1, csSome},
                         {"none", false, 2, csNone},
                         {"none with empty folders shown", true, 2, csSome}};
  for (const TCase &k : cases) {
    SCOPED_TRACE(k.Name);
    TSample s;
    TConfirmTree t(s.List, cmRestore, k.EmptyDirs);
    t.Build();
    const int a = Child(t, 0, "a"), b = Child(t, a, "b");
    // The rows are fetched again in each round, which works because unticking a file does not
    // remove it from the rows.
    for (int i = 0; i < k.Unticked; ++i)
      ASSERT_TRUE(t.ToggleRow(b, t.Rows(b)[size_t(i)]));
    EXPECT_EQ(t.Node(b).State, k.Expected);
    // The folder entry in the list stays selected until its node reaches csNone, so one ticked
    // file out of two is enough to keep it.
    EXPECT_EQ(s.List.GetSelected(s.B), k.Expected != csNone);
  }
  // A folder with sub-folders whose own files are all unticked shows "some".
  TSample s;
  TConfirmTree t(s.List, cmRestore, false);
  t.Build();
  const int a = Child(t, 0, "a");
  // The files of b and c are left alone, so a has nothing chosen of its own but still ticked files
  // below.
  for (int e : t.Rows(a))
    ASSERT_TRUE(t.ToggleRow(a, e));
  EXPECT_EQ(t.Node(a).State, csSome);
}

TEST(ConfirmTree, AFolderWithoutOwnFilesAndNothingBelowShowsSome) {
  TSample s;
  TConfirmTree t(s.List, cmRestore, false);
  t.Build();
  const int x = Child(t, 0, "x"), y = Child(t, x, "y");
  // y starts fully ticked, so this toggle clears it, and with it the one file below x.
  ASSERT_TRUE(t.ToggleNode(y));
  EXPECT_EQ(t.Node(y).State, csNone);
  EXPECT_EQ(t.Node(x).State, csSome) << "own part counts as fully chosen";
}

TEST(ConfirmTree, WithoutCountsOnlyTheLowestFoldersCanBeTicked) {
  // Runs exactly at the limit and one above it, since the switch to names without counts happens
  // between these two values.
  for (const int dirs : {MaxCountedDirs, MaxCountedDirs + 1}) {
    SCOPED_TRACE(dirs);
    TFileTransferList list;
    list.AddAndSelectItem("R", ftRoot, "/r", "", 0, 0);
    list.AddAndSelectItem("p", ftDir, "/r/p", "", 0, 0);
    // p is itself a listed folder, so the loop starts at 1 and adds dirs - 1 more. Each gets one
    // file, which gives p the text "p (0+N)" with N = dirs - 1.
    for (int i = 1; i < dirs; ++i) {
      list.AddAndSelectItem("d", ftDir, QString("/r/p/d%1").arg(i), "", 0, 0);
      list.AddAndSelectItem("f", ftFile, QString("/r/p/d%1/f").arg(i), "", 0, 0);
    }
    TConfirmTree t(list, cmCleanupFiles, false);
    t.Build();
    const bool counts = dirs <= MaxCountedDirs;
    EXPECT_EQ(t.ShowCounts(), counts);
    const int p = Child(t, 0, "p");
    EXPECT_EQ(t.NodeText(p), counts ? QString("p (0+%1)").arg(dirs - 1) : QString("p"));
    // Above the limit a folder with sub-folders refuses the toggle and returns false, while a
    // folder without any still accepts it.
    EXPECT_EQ(t.ToggleNode(p), counts);
    EXPECT_TRUE(t.ToggleNode(t.Node(p).Children.front())) << "a lowest folder";
  }
}

TEST(ConfirmTree, FolderNamesKeepTheirCaseAndSeparatorsMayBeEither) {
  TFileTransferList list;
  // The root path ends in a separator here and must still match the folders below it.
  list.AddAndSelectItem("R", ftRoot, "/r/", "", 0, 0);
  list.AddAndSelectItem("A", ftDir, "/r/A", "", 0, 0);
  list.AddAndSelectItem("a", ftDir, "/r/a", "", 0, 0);
  // The node is named after the last part of the path, "two", and not after the caption "a2".
  // Written with backslashes it still lands under /r/a, so the root keeps two children instead of
  // three.
  list.AddAndSelectItem("a2", ftDir, "\\r\\a\\two", "", 0, 0);
  TConfirmTree t(list, cmRestore, false);
  t.Build();
  EXPECT_EQ(t.Node(0).Children.size(), 2u) << "A and a are two folders here";
  EXPECT_GE(Child(t, Child(t, 0, "a"), "two"), 0);
}

TEST(ConfirmTree, DirectoryModeListsFoldersOnly) {
  TSample s;
  TConfirmTree t(s.List, cmCleanUpDirs, false);
  t.Build();
  // No nodes are built in this mode; the rows come from DirRows, which leaves out the root entry
  // 0.
  EXPECT_EQ(t.NodeCount(), 0);
  EXPECT_EQ(t.DirRows(), (TIndexArray{1, s.A, s.B, s.C, s.Y, s.Bad}));
  EXPECT_EQ(t.SelectedCount(), 6);
  // There is no node to name in this mode, so -1 is passed with the row.
  EXPECT_TRUE(t.ToggleRow(-1, s.B));
  EXPECT_EQ(t.SelectedCount(), 5);
  EXPECT_EQ(t.SelectedSize(), 0);
  t.SelectAll(false);
  EXPECT_EQ(t.SelectedCount(), 0);
  EXPECT_TRUE(s.List.GetSelected(s.A + 1)) << "files are not touched in directory mode";
}

TEST(ConfirmTree, SortingUsesTheShownColumn) {
  TSample s;
  TConfirmTree restore(s.List, cmRestore, false);
  restore.Build();
  const int a = Child(restore, 0, "a");
  TIndexArray rows = restore.Rows(a);
  restore.SortRows(rows, 0, false);
  EXPECT_EQ(s.List.Text(rows[0]), "Alpha.txt") << "names without regard to case";
  restore.SortRows(rows, 0, true);
  EXPECT_EQ(s.List.Text(rows[0]), "gamma.txt");
  // Fetched anew because the descending sort changed the order, and the tie between Alpha.txt and
  // gamma.txt is to be checked from list order.
  rows = restore.Rows(a);
  restore.SortRows(rows, 2, false); // original sizes 8, 9, 9
  EXPECT_EQ(s.List.Text(rows[0]), "beta.doc");
  EXPECT_EQ(s.List.Text(rows[1]), "Alpha.txt") << "equal keys keep list order";

  TConfirmTree clean(s.List, cmCleanupFiles, false);
  clean.Build();
  const int c = Child(clean, Child(clean, 0, "a"), "c");
  rows = clean.Rows(c);
  clean.SortRows(rows, 2, true); // stored sizes 50, 60, 70
  EXPECT_EQ(s.List.Text(rows[0]), "c3");
  // Adds up stored sizes of ticked files: 100 for top.txt, 21 for the files of a, 2 for b, 50 + 70
  // for c and 1 for y1, together 244. The 60 of c2 is missing because it is unticked.
  EXPECT_EQ(clean.SelectedSize(), 100 + 7 * 3 + 1 + 1 + 50 + 70 + 1);
}

// A mask without wildcards matches anywhere in the name, as "port" does in report.txt, and case is
// ignored.
TEST(ConfirmTree, SearchMasks) {
  const std::tuple<const char *, const char *, bool> cases[] = {
      {"report.txt", "port", true},    {"report.txt", "*.TXT", true},
      {"report.txt", "r?port*", true}, {"report.txt", "*.doc", false},
      {"report.txt", "q", false},      {"a.txt", "[ab].txt", true}};
  for (const auto &[text, mask, match] : cases)
    EXPECT_EQ(TConfirmTree::MatchesMask(text, mask), match) << text << " " << mask;

  TSample s;
  TConfirmTree t(s.List, cmRestore, false);
  t.Build();
  const int first = t.FindFile("*.txt", 0);
  EXPECT_EQ(s.List.Text(first), "top.txt");
  // The start index is included in the search, so continuing needs first + 1; otherwise top.txt
  // would be found again.
  const int second = t.FindFile("*.txt", first + 1);
  EXPECT_EQ(s.List.Text(second), "Alpha.txt");
  EXPECT_EQ(t.NodeOfFile(second), Child(t, 0, "a"));
  EXPECT_EQ(t.FindFile("nothing", 0), -1);
  // The search runs over the shown text with its counts, "c (3)", as the bracket is not part of
  // the name. The result is a position in NodesInOrder, not a node number.
  const int pos = t.FindDir("c (", 0);
  ASSERT_GE(pos, 0);
  EXPECT_EQ(t.Node(t.NodesInOrder()[size_t(pos)]).Name, "c");
}

TEST(ConfirmTreeSlow, AHundredThousandFilesBuildAtOnce) {
  TFileTransferList list;
  list.AddAndSelectItem("R", ftRoot, "/r", "", 0, 0);
  for (int d = 0; d < 1000; ++d) {
    // Spreads 1000 listed folders over 50 parents that the list does not name: d = 51 gives
    // /r/d1/e51. The tree has to create the parents itself.
    const QString dir = QString("/r/d%1/e%2").arg(d % 50).arg(d);
    list.AddAndSelectItem("d", ftDir, dir, "", 0, 0);
    for (int f = 0; f < 100; ++f)
      list.AddAndSelectItem(QString("f%1").arg(f), ftFile, dir + "/f", "", 0, 0);
  }
  TConfirmTree t(list, cmCleanupFiles, false);
  t.Build();
  EXPECT_EQ(t.Node(0).BelowFiles, 100000);
  EXPECT_EQ(t.SelectedCount(), 100000);
  // Sets the given state directly, where ToggleNode would derive it from the present one.
  t.SetNodeSelected(0, false);
  EXPECT_EQ(t.SelectedCount(), 0);
}

} // namespace
