// The file confirmation window: its modes and texts, ticking through the
// views, "Yes" without a choice, search, a list of 100,000 files, the
// external programs started from an argument vector (a gzip copy unpacked
// for viewing and removed afterwards), and a run asking from its own thread
// through the interaction interface.

#include "WindowTestSupport.h"
#include "common/ProgramGuard.h"
#include "common/TestSupport.h"
#include "controls/ConfirmFilesDlg.h"
#include "controls/ExtViewDlg.h"
#include "controls/WindowInteraction.h"
#include "foundation/ProgramContext.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTreeView>
#include <thread>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Entries are numbered from 0 in the order added, and the tests use these numbers: 2 is notes.txt,
// 3 the folder letters, 4 anna.doc, 5 bert.doc. The files follow their folder in the list and
// start ticked. Changing the order or the sizes changes the counts and totals expected below.
void FillRestoreList(TFileTransferList &list) {
  list.AddAndSelectItem("Documents", ftRoot, "/src", "/dst", 0, 0);
  list.AddAndSelectItem("src", ftDir, "/src", "/dst", 0, 0);
  list.AddItem("notes.txt", ftFile, "/src/notes.txt", "/dst/notes.txt", 45000.25, 0, 0, 2048, 900,
               false, false, false, true);
  list.AddAndSelectItem("letters", ftDir, "/src/letters", "/dst/letters", 0, 0);
  list.AddItem("anna.doc", ftFile, "/src/letters/anna.doc", "/dst/letters/anna.doc", 45000, 0, 0,
               1000, 500, false, false, false, true);
  list.AddItem("bert.doc", ftFile, "/src/letters/bert.doc", "/dst/letters/bert.doc", 45001, 0, 0,
               3000, 700, false, false, false, true);
}

// The count must fit the list it goes with: 3 for the files of FillRestoreList, 2 for its folders.
// The window shows Source without its trailing slash, and Text1 and Text3 as two lines of one
// label.
TConfirmFilesRequest Request(TConfMode mode, int count) {
  TConfirmFilesRequest r;
  r.Mode = mode;
  r.Context = cmAll;
  r.TaskName = "Daily";
  r.Source = "/backup/Daily/";
  r.Dest = "to: /home/anna";
  r.Text1 = "Mode: all files";
  r.Text3 = "Filter: *.*";
  r.Count = count;
  return r;
}

TEST(ConfirmFilesWindow, NothingFoundOnlySaysSo) {
  TFileTransferList list;
  TConfirmFiles window;
  // Set up first, since Execute does not return until the message box is closed. With nothing to
  // confirm, its answer is false.
  OnNextModal([](QWidget *box) {
    EXPECT_EQ(Child<QLabel>(box, "stInfo")->text(), "No matching files found!");
    Click(box, "btClose");
  });
  EXPECT_FALSE(window.Execute(Request(cmRestore, 0), list));
}

TEST(ConfirmFilesWindow, RestoreModeTextsTickingAndYes) {
  TFileTransferList list;
  FillRestoreList(list);
  TConfirmFiles window;
  // Prepare fills the window and returns without a modal loop, so the test can read and operate it
  // step by step; Finish ends the round.
  ASSERT_TRUE(window.Prepare(Request(cmRestore, 3), list));
  EXPECT_EQ(window.windowTitle(), "Restore files [Daily]");
  EXPECT_EQ(Child<QLabel>(&window, "lblDir")->text(), "From directory:");
  EXPECT_EQ(Child<QLabel>(&window, "lblBase")->text(), "/backup/Daily");
  EXPECT_EQ(Child<QLabel>(&window, "lblHinweis")->text(), "Mode: all files\nFilter: *.*");
  EXPECT_EQ(Child<QLabel>(&window, "lbCount")->text(), "3 files selected");
  // 2048 + 1000 + 3000 = 6048 bytes, and 6048 / 1024 = 5.906, shown with two decimals.
  EXPECT_EQ(Child<QLabel>(&window, "lbSize")->text(), "Total: 5.91 KiB");
  EXPECT_EQ(window.RowModel()->rowCount(), 1) << "the root folder's own file";

  // The folder "letters": untick one file; the folders follow.
  const QModelIndex letters = window.TreeModel()->index(0, 0, window.TreeModel()->index(0, 0));
  EXPECT_EQ(letters.data().toString(), "letters (2)");
  window.ShowNode(window.TreeModel()->NodeOf(letters));
  ASSERT_EQ(window.RowModel()->rowCount(), 2);
  // The restore target shows as the hint of a file row.
  EXPECT_TRUE(window.RowModel()
                  ->index(0, 0)
                  .data(Qt::ToolTipRole)
                  .toString()
                  .startsWith("Restore to: /dst/letters/"));
  // Row 0 is anna.doc, entry 4. With bert.doc still ticked the folder is neither on nor off, and
  // one of the three files drops out of the count.
  ASSERT_TRUE(window.ToggleRow(0));
  EXPECT_EQ(letters.data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
  EXPECT_EQ(Child<QLabel>(&window, "lbCount")->text(), "2 files selected");
  // The tree's check box: a partly ticked folder is ticked whole, then unticked.
  ASSERT_TRUE(window.TreeModel()->setData(letters, Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(letters.data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_TRUE(list.GetSelected(4));
  // The same value as in the call before, yet the folder ends unticked: the model flips the
  // folder's present state and does not simply store the value passed.
  ASSERT_TRUE(window.TreeModel()->setData(letters, Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(letters.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_FALSE(list.GetSelected(5));

  // "Yes" without a file: the window stays.
  window.SelectAllEntries(false);
  window.show();
  // Set up after show(): should the window be modal itself, it is then the dialog already open and
  // is not taken for the message box.
  OnNextModal([](QWidget *box) {
    EXPECT_EQ(Child<QLabel>(box, "stInfo")->text(), "No files selected!");
    Click(box, "btClose");
  });
  Click(&window, "OKBtn");
  EXPECT_TRUE(window.isVisible());
  window.SelectAllEntries(true);
  Click(&window, "OKBtn");
  EXPECT_EQ(window.result(), QDialog::Accepted);
  window.Finish();
}

TEST(ConfirmFilesWindow, DirectoryModeShowsAFlatListOfFolders) {
  TFileTransferList list;
  FillRestoreList(list);
  TConfirmFiles window;
  ASSERT_TRUE(window.Prepare(Request(cmCleanUpDirs, 2), list));
  EXPECT_EQ(window.windowTitle(), "Delete directories [Daily]");
  // The window has not been shown, so isVisible() would be false for each child whatever the mode;
  // isVisibleTo() tells which ones are hidden themselves.
  EXPECT_FALSE(Child<QWidget>(&window, "tvFiles")->isVisibleTo(&window));
  EXPECT_FALSE(Child<QWidget>(&window, "gbSearch")->isVisibleTo(&window));
  // Only the two ftDir entries, src and letters, are rows; the root and the files are not.
  EXPECT_EQ(window.RowModel()->rowCount(), 2);
  EXPECT_EQ(window.RowModel()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
            QString());
  EXPECT_EQ(Child<QLabel>(&window, "lbCount")->text(), "2 directories selected");
  ASSERT_TRUE(window.ToggleRow(1));
  EXPECT_EQ(Child<QLabel>(&window, "lbCount")->text(), "1 directory selected");
  EXPECT_EQ(Child<QLabel>(&window, "lblConfirm")->text(),
            "Should all selected directories be deleted?");
  window.Finish();
}

TEST(ConfirmFilesWindow, SearchSelectsTheFolderAndRowAndSortingFollowsHeaders) {
  TFileTransferList list;
  FillRestoreList(list);
  TConfirmFiles window;
  ASSERT_TRUE(window.Prepare(Request(cmRestore, 3), list));
  window.SetSearch("bert", true);
  ASSERT_TRUE(window.Search(true));
  // The root folder shows one row, so two rows mean that the search has moved to letters; the
  // current row there is entry 5, bert.doc.
  EXPECT_EQ(window.RowModel()->rowCount(), 2);
  auto *view = Child<QTableView>(&window, "lvFiles");
  EXPECT_EQ(window.RowModel()->EntryAt(view->currentIndex().row()), 5);
  // anna.doc has 1000 bytes and bert.doc 3000, so the name in the first row tells the direction.
  window.SortByColumn(2); // size, ascending
  EXPECT_EQ(window.RowModel()->data(window.RowModel()->index(0, 0), Qt::DisplayRole), "anna.doc");
  window.SortByColumn(2); // the same column again: descending
  EXPECT_EQ(window.RowModel()->data(window.RowModel()->index(0, 0), Qt::DisplayRole), "bert.doc");
  window.SetSearch("nothing-like-it", true);
  // A search without a hit opens a box and waits for it, so without this the next line would not
  // return.
  OnNextModal([](QWidget *box) { Click(box, "btClose"); });
  EXPECT_FALSE(window.Search(true));
  window.SetSearch("lett", false);
  ASSERT_TRUE(window.Search(true));
  EXPECT_EQ(window.TreeModel()->NodeOf(Child<QTreeView>(&window, "tvFiles")->currentIndex()),
            window.Tree()->NodeOfEntry(3));
  window.Finish();
}

TEST(ConfirmFilesWindow, AHundredThousandFilesShowAtOnce) {
  TFileTransferList list;
  list.AddAndSelectItem("R", ftRoot, "/r", "/d", 0, 0);
  list.AddAndSelectItem("r", ftDir, "/r", "/d", 0, 0);
  for (int f = 0; f < 100000; ++f)
    list.AddItem(QString("file%1.dat").arg(f), ftFile, "/r/f", "/d/f", 45000, 0, 0, 10, 10, false,
                 false, false, true);
  TConfirmFiles window;
  ASSERT_TRUE(window.Prepare(Request(cmRestore, 100000), list));
  EXPECT_EQ(window.RowModel()->rowCount(), 100000);
  EXPECT_EQ(Child<QLabel>(&window, "lbCount")->text(), "100000 files selected");
  window.show();
  Pump();
  window.SortByColumn(0); // the list is in name order: the first click sorts descending
  // The last name both by number and character by character: '9' sorts after the '.' of
  // "file9999.dat".
  EXPECT_EQ(window.RowModel()->data(window.RowModel()->index(0, 0), Qt::DisplayRole).toString(),
            "file99999.dat");
  window.hide();
  window.Finish();
}

TEST(ExternalPrograms, CallsAreArgumentVectors) {
  TViewerSettings s{"/usr/bin/viewer", "/usr/bin/cmp-tool", "-a \"b c\" $HOME"};
  const TProgramCall view = ViewerCall(s, "/tmp/a file; rm -rf x.txt");
  EXPECT_EQ(view.Program, "/usr/bin/viewer");
  EXPECT_EQ(view.Arguments, QStringList({"/tmp/a file; rm -rf x.txt"}));
  const TProgramCall cmp = CompareCall(s, "/home/anna/cur file.txt", "/tmp/copy.txt");
  // The two files come first, then the options split at blanks: quotes hold "b c" together and are
  // dropped, and $HOME stays as written, since no shell expands it.
  EXPECT_EQ(cmp.Arguments,
            QStringList({"/home/anna/cur file.txt", "/tmp/copy.txt", "-a", "b c", "$HOME"}));
  EXPECT_EQ(cmp.WorkDir, "/tmp");
  EXPECT_EQ(DefaultCompareOptions("C:/Tools/WinMerge/WINMERGEU.EXE"), "/e /x /s /u /wl /wr");
  EXPECT_EQ(DefaultCompareOptions("/usr/bin/meld"), QString());
  // No viewer set still counts as able to view, while one that is set has to exist. Comparing
  // depends on the context as well: the same existing program is refused under cmView and allowed
  // under cmAll.
  EXPECT_TRUE(CanView({}));
  EXPECT_FALSE(CanView(s)) << "a viewer that does not exist";
  EXPECT_FALSE(CanCompare({"", "/bin/sh", ""}, cmView));
  EXPECT_TRUE(CanCompare({"", "/bin/sh", ""}, cmAll));
}

TEST(ExternalPrograms, DialogKeepsOrDropsTheChoice) {
  TExternalViewerDialog dialog;
  TViewerSettings s{"/usr/bin/less", "", ""};
  OnNextModal([](QWidget *w) {
    // A choice is made and the dialog then cancelled: s must come back unchanged, so the dialog
    // may write to it only on OK.
    static_cast<TExternalViewerDialog *>(w)->CompareChosen("/opt/WinMerge/winmerge");
    static_cast<QDialog *>(w)->reject();
  });
  EXPECT_FALSE(dialog.Execute(s));
  EXPECT_EQ(s, (TViewerSettings{"/usr/bin/less", "", ""}));
  OnNextModal([](QWidget *w) {
    static_cast<TExternalViewerDialog *>(w)->CompareChosen("/usr/bin/meld");
    Click(w, "OKBtn");
  });
  EXPECT_TRUE(dialog.Execute(s));
  EXPECT_EQ(s, (TViewerSettings{"/usr/bin/less", "/usr/bin/meld", ""}));
}

// A viewer that writes its arguments and the first file's content to out.
QString MakeViewer(const TTempTree &tree, const QString &out) {
  // The script writes to a ".tmp" file and renames it at the end, so out exists only when complete
  // and a test may simply wait for it to exist. Each argument goes on a line of its own, which
  // would show a file name split at a blank.
  const QString viewer =
      tree.WriteFile("viewer.sh", ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out +
                                   ".tmp'\n"
                                   "cat \"$1\" >> '" +
                                   out + ".tmp'\nmv '" + out + ".tmp' '" + out + "'\n")
                                      .toUtf8());
  EXPECT_TRUE(QFile::setPermissions(viewer, QFile::ReadOwner | QFile::ExeOwner));
  return viewer;
}

TEST(ConfirmFilesWindow, AGzipCopyIsUnpackedForTheViewerAndRemovedAfterwards) {
  TProgramGuard guard;
  TTempTree tree;
  ProgramContext().SettingsFolder = tree.MakeDir("settings") + '/';
  const QString copy = tree.WriteFile("backup/my report.txt", "line one\n");
  // gzip replaces the file by "my report.txt.gz", so only the packed copy is left; the list entry
  // below points to it.
  ASSERT_EQ(QProcess::execute("gzip", {copy}), 0);
  const QString out = tree.Path("viewer-args");
  const QString viewer = MakeViewer(tree, out);

  TFileTransferList list;
  list.AddAndSelectItem("Backup", ftRoot, tree.Path("backup"), "/dst", 0, 0);
  list.AddAndSelectItem("backup", ftDir, tree.Path("backup"), "/dst", 0, 0);
  list.AddItem("my report.txt", ftFile, copy + ".gz", "/dst/my report.txt", 45000, 0, 0, 9, 40,
               true, false, false, true);
  TConfirmFiles window;
  ASSERT_TRUE(window.Prepare(Request(cmRestore, 1), list));
  window.ViewerSettings() = {viewer, "", ""};
  Child<QTableView>(&window, "lvFiles")->setCurrentIndex(window.RowModel()->index(0, 0));
  ASSERT_TRUE(window.ViewFile());
  ASSERT_EQ(window.TempFiles().size(), 1);
  const QString temp = window.TempFiles().front();
  EXPECT_TRUE(temp.endsWith("/my report.txt")) << temp;
  // The viewer is a process of its own and may still be running when ViewFile returns.
  ASSERT_TRUE(PumpUntil([&] { return QFile::exists(out); }));
  EXPECT_EQ(tree.ReadFile("viewer-args"), (temp + "\nline one\n").toUtf8())
      << "one argument, blanks and all";
  // Comparing needs the current file at the restore target.
  window.ViewerSettings() = {viewer, "/bin/true", ""};
  OnNextModal([](QWidget *box) {
    EXPECT_EQ(Child<QLabel>(box, "stInfo")->text(),
              "Original file not found: \"/dst/my report.txt\"");
    Click(box, "btClose");
  });
  EXPECT_FALSE(window.CompareFile());
  window.Finish();
  // The unpacked copy has to last until Finish, as the viewer reads it after ViewFile has
  // returned.
  EXPECT_FALSE(QFile::exists(temp));
}

TEST(ConfirmFilesWindow, AMemberOfAZipArchiveIsExtractedForTheViewer) {
  TProgramGuard guard;
  TTempTree tree;
  const QString zip = tree.Path("Daily.zip");
  // Two members with different contents, so the viewer's output shows which one was extracted.
  ASSERT_EQ(QProcess::execute("/usr/bin/python3", {"-c",
                                                   "import sys, zipfile\n"
                                                   "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                                   "  z.writestr('docs/a.txt', 'first\\n')\n"
                                                   "  z.writestr('docs/b.txt', 'second\\n')\n",
                                                   zip}),
            0);
  const QString out = tree.Path("viewer-args");
  const QString viewer = MakeViewer(tree, out);
  TFileTransferList list;
  list.AddAndSelectItem("Daily", ftRoot, "/", "/dst", 0, 0);
  list.AddItem("Daily.zip", ftZipName, zip, "", 0, 0);
  list.AddAndSelectItem("docs", ftDir, "/docs", "/dst/docs", 0, 0);
  // The source is the path inside the archive, whose own path stands in the ftZipName entry; 7
  // bytes is "second" with its line end.
  list.AddItem("b.txt", ftZipFile, "docs/b.txt", "/dst/docs/b.txt", 45000, 0, 1, 7, 7, false, false,
               false, true);
  TConfirmFiles window;
  ASSERT_TRUE(window.Prepare(Request(cmRestoreZip, 1), list));
  window.ViewerSettings() = {viewer, "", ""};
  const QModelIndex docs = window.TreeModel()->index(0, 0, window.TreeModel()->index(0, 0));
  // b.txt is in docs, not in the root, so that folder must be shown before row 0 is this file.
  window.ShowNode(window.TreeModel()->NodeOf(docs));
  Child<QTableView>(&window, "lvFiles")->setCurrentIndex(window.RowModel()->index(0, 0));
  ASSERT_TRUE(window.ViewFile());
  ASSERT_TRUE(PumpUntil([&] { return QFile::exists(out); }));
  // Only the end is compared, since the temporary folder is not known beforehand.
  EXPECT_TRUE(tree.ReadFile("viewer-args").endsWith("/b.txt\nsecond\n"))
      << tree.ReadFile("viewer-args").constData();
  window.Finish();
  EXPECT_TRUE(window.TempFiles().isEmpty());
}

TEST(ConfirmFilesWindow, ARunAsksFromItsOwnThreadThroughTheInteraction) {
  TWindowInteraction interaction;
  TFileTransferList list;
  FillRestoreList(list);
  bool confirmed = false;
  // Set up before the run starts; it acts in the main thread, where the window opens while
  // PumpUntil processes events.
  OnNextModal([](QWidget *w) {
    auto *window = static_cast<TConfirmFiles *>(w);
    window->ShowNode(window->TreeModel()->NodeOf(
        window->TreeModel()->index(0, 0, window->TreeModel()->index(0, 0))));
    // Row 1 of letters is bert.doc, entry 5, which the list must show as unticked afterwards.
    window->ToggleRow(1);
    Click(w, "OKBtn");
  });
  std::thread run([&] { confirmed = interaction.ConfirmFiles(Request(cmRestore, 3), list); });
  // The run blocks inside ConfirmFiles until the window is answered, and the window needs this
  // thread's events; a plain join() here would wait for ever.
  ASSERT_TRUE(PumpUntil([&] { return confirmed; }));
  run.join();
  EXPECT_TRUE(list.GetSelected(4));
  EXPECT_FALSE(list.GetSelected(5)) << "the user's choice is in the list";

  // The headless answer never waits; files to be deleted are kept where
  // no one can say yes.
  THeadlessInteraction headless;
  EXPECT_TRUE(headless.ConfirmFiles(Request(cmRestore, 3), list));
  EXPECT_FALSE(headless.ConfirmFiles(Request(cmCleanupFiles, 3), list));
  EXPECT_FALSE(headless.ConfirmFiles(Request(cmCleanUpDirs, 3), list));
}

} // namespace
