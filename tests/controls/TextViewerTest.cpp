// The text and log viewer: decoding, navigation by sections and error lines,
// search, large files, export as zip (checked with unzip), deleting text,
// printing with wrapped lines.

#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "controls/ShowMemo.h"
#include "foundation/IniFileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/ProgramContext.h"

#include <QDialog>
#include <QLabel>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWindow>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Drives the viewer dialog and its decoding and wrapping functions, then checks caret, status
// panels, window geometry or the bytes left on disk. The dialog tests write a log into a temporary
// folder, describe it with Request and hand that to a TShowTextDialog of their own or, through
// ShowTextFile, to the one TextViewer returns. The latter outlives the call, so those tests delete
// it, and those that loaded printer settings reset them too. Answers to modal boxes have to be
// queued before the call that opens the box.
const QByteArray Bom = QByteArray("\xEF\xBB\xBF");

QString LogText() {
  QString text;
  for (int run = 1; run <= 3; ++run) {
    text += QStringLiteral("Kelbrin Backup - run %1\n").arg(run);
    for (int i = 0; i < 20; ++i)
      text += QStringLiteral("  copied file %1.%2\n").arg(run).arg(i);
    if (run == 2)
      text += QStringLiteral("  *** error in run 2\n");
  }
  return text;
}

// Both markers must match the text LogText writes, or section and error navigation finds nothing.
// The default line of -1 puts the caret at the end of the text.
TShowTextRequest Request(const QString &file, int line = -1) {
  TShowTextRequest r;
  r.Title = QStringLiteral("Log");
  r.FileName = file;
  r.SectionMarker = QStringLiteral("Kelbrin Backup -");
  r.ErrorMarker = QStringLiteral("  *** ");
  r.FirstLine = line;
  r.Kind = stShow;
  r.Buttons = {sbOpen, sbSearch, sbSection, sbError, sbExport, sbErase, sbCodepage};
  return r;
}

// Qt counts blocks from 0, while requests and the status panel count lines from 1.
int CaretLine(const TShowTextDialog &viewer) {
  return viewer.Memo()->textCursor().blockNumber() + 1;
}

} // namespace

TEST(TextViewer, DecodesByMarkOrChosenCodePage) {
  struct TRow {
    QByteArray Bytes;
    // 0 leaves the choice to the decoder, which judges by the bytes; other values name a code
    // page.
    int CodePage;
    QString Text;
    // Expected CodePageFailed: the chosen page did not fit, yet Text still holds a readable
    // fallback.
    bool Failed;
  };
  // A chosen page outranks the mark: under 1252 the three mark bytes turn into visible characters,
  // while 65001 drops them. Zero bytes need an explicit length, since QByteArray would otherwise
  // stop at the first one. The FF FE literal is split because a hex escape takes in every hex
  // digit that follows, and "A" is one. Byte 80 tells 1252 from Latin-1, where it would be a
  // control character.
  const TRow rows[] = {
      {Bom + "Grüße", 0, QStringLiteral("Grüße"), false},
      {Bom + "A", 1252, QStringLiteral("ï»¿A"), false},
      {Bom + "A", 65001, QStringLiteral("A"), false},
      {QByteArray("A\0B\0", 4), 0, QStringLiteral("AB"), false},
      {QByteArray("caf\xE9"), 0, QStringLiteral("café"), false},
      {QByteArray("\xFF\xFE"
                  "A\0B\0",
                  6),
       0, QStringLiteral("AB"), false},
      {QByteArray("caf\xE9"), 65001, QStringLiteral("café"), true},
      {QByteArray("x"), 99999, QStringLiteral("x"), true},
      {QByteArray("\x80"), 1252, QStringLiteral("€"), false},
  };
  for (const TRow &r : rows) {
    // The bytes are traced in hex because several rows are not printable text.
    SCOPED_TRACE(r.Bytes.toHex().toStdString() + " cp " + std::to_string(r.CodePage));
    const TDecodedText d = DecodeTextBytes(r.Bytes, r.CodePage);
    EXPECT_EQ(d.Text, r.Text);
    EXPECT_EQ(d.CodePageFailed, r.Failed);
  }
}

TEST(TextViewer, WrapsLongLinesForPrint) {
  // Measures one unit per character, so the limits below are plain character counts instead of
  // font widths.
  const auto width = [](const QString &s) { return int(s.size()); };
  // Continuation lines spend two characters on "* ", which leaves 78 for text: 80 + 78 + 78 + 64 =
  // 300, hence four lines.
  const QStringList plain = WrapPrintLine(QString(300, u'x'), 80, width);
  ASSERT_EQ(plain.size(), 4);
  EXPECT_EQ(plain[0], QString(80, u'x'));
  EXPECT_EQ(plain[1], QStringLiteral("* ") + QString(78, u'x'));
  // With the prefixes taken out, no character may be lost or doubled.
  EXPECT_EQ(plain.join(QString()).remove(QStringLiteral("* ")).size(), 300);
  // Breaks fall behind a slash or a space, and that character stays on the upper line. "aaaa
  // bbbb/" fills exactly 10; "* cccc dddd" would need 11, so "dddd" moves down.
  const QStringList words = WrapPrintLine(QStringLiteral("aaaa bbbb/cccc dddd"), 10, width);
  EXPECT_EQ(words, (QStringList{QStringLiteral("aaaa bbbb/"), QStringLiteral("* cccc "),
                                QStringLiteral("* dddd")}));
  EXPECT_EQ(WrapPrintLine(QStringLiteral("short"), 10, width),
            QStringList{QStringLiteral("short")});
}

TEST(TextViewer, NavigatesSectionsErrorsAndLines) {
  TTempTree tree;
  const QString log = tree.WriteFile(QStringLiteral("run.log"), LogText().toUtf8());
  TShowTextDialog viewer(Nobody());
  // The viewer is not modal: Execute returns mrNone at once and leaves the window open.
  EXPECT_EQ(viewer.Execute(Request(log, 1), MainFormCenterPos), mrNone);
  EXPECT_TRUE(viewer.isVisible());
  EXPECT_EQ(CaretLine(viewer), 1);
  EXPECT_EQ(viewer.PanelText(0), QStringLiteral(" Line: 1 of 65"));

  viewer.GotoSection(true);
  EXPECT_EQ(viewer.Memo()->textCursor().selectedText(), QStringLiteral("Kelbrin Backup -"));
  EXPECT_EQ(CaretLine(viewer), 1) << "the search begins at the caret";
  // The caret now stands behind the first header's match, so the same call moves on to run 2.
  viewer.GotoSection(true);
  EXPECT_EQ(CaretLine(viewer), 22);
  viewer.GotoError(true);
  EXPECT_EQ(CaretLine(viewer), 43);
  viewer.GotoError(true);
  EXPECT_EQ(viewer.PanelText(1), QStringLiteral("No further errors!"));
  EXPECT_EQ(CaretLine(viewer), 65) << "after the last line";
  viewer.GotoSection(false);
  EXPECT_EQ(CaretLine(viewer), 44);
  // A successful search clears the earlier message.
  EXPECT_TRUE(viewer.PanelText(1).isEmpty());

  EXPECT_TRUE(viewer.SearchText(QStringLiteral("FILE 1.5"), false, false, false));
  EXPECT_FALSE(viewer.SearchText(QStringLiteral("FILE 1.5"), false, true, false));
  EXPECT_FALSE(viewer.SearchText(QString(), true, false, false));

  // A second call while it is visible only loads the file again.
  tree.WriteFile(QStringLiteral("run.log"), "one line\n");
  viewer.Execute(Request(log, 1), QPoint(0, 0));
  // One line plus the empty block behind its line feed.
  EXPECT_EQ(viewer.Memo()->document()->blockCount(), 2);
  viewer.close();

  // Zero, negative and too large line numbers share one rule. The log is written anew because the
  // step above left a single line in it.
  for (const int line : {0, -1, 1000}) {
    TShowTextDialog other(Nobody());
    tree.WriteFile(QStringLiteral("run.log"), LogText().toUtf8());
    other.Execute(Request(log, line), MainFormCenterPos);
    EXPECT_EQ(CaretLine(other), 65) << "line " << line << " goes to the end";
    other.close();
  }
}

TEST(TextViewer, MissingFileShowsTheErrorAndNoViewer) {
  TTempTree tree;
  // Queued before Execute, because the error box is modal and would otherwise wait with nobody to
  // close it.
  OnNextModal([](QWidget *box) {
    EXPECT_TRUE(Child<QLabel>(box, "stInfo")->text().startsWith(QStringLiteral("File: \"")));
    Click(box, "btClose");
  });
  TShowTextDialog viewer(Nobody());
  viewer.Execute(Request(tree.Path(QStringLiteral("gone.log"))), MainFormCenterPos);
  EXPECT_FALSE(viewer.isVisible());
}

TEST(TextViewer, LargeLogLoadsAndGoesToItsLine) {
  TTempTree tree;
  QByteArray big;
  // Roughly 47 bytes a line make about 4.7 million bytes, so the buffer need not grow while it is
  // filled.
  big.reserve(6 * 1024 * 1024);
  for (int i = 1; i <= 100000; ++i)
    big += "line " + QByteArray::number(i) + " of a long log with some words in it\n";
  const QString log = tree.WriteFile(QStringLiteral("big.log"), big);
  TShowTextDialog viewer(Nobody());
  viewer.Execute(Request(log, 50000), MainFormCenterPos);
  // 100000 lines and the empty block after the last line feed.
  EXPECT_EQ(viewer.Memo()->document()->blockCount(), 100001);
  EXPECT_EQ(CaretLine(viewer), 50000);
  EXPECT_TRUE(viewer.SearchText(QStringLiteral("line 99999 "), true, true, false));
  viewer.close();
}

TEST(TextViewerInterop, ExportsTheFileAsZip) {
  KELBRIN_REQUIRE_TOOL("unzip");
  TTempTree tree;
  const QString log = tree.WriteFile(QStringLiteral("logs/run.log"), LogText().toUtf8());
  TShowTextDialog viewer(Nobody());
  viewer.Execute(Request(log), MainFormCenterPos);
  const QString zip = tree.Path(QStringLiteral("out/run.zip"));
  // The target folder has to exist before the export writes into it.
  tree.MakeDir(QStringLiteral("out"));
  QString error;
  ASSERT_TRUE(viewer.ExportToZip(zip, &error)) << qPrintable(error);
  const TToolResult test = RunTool(QStringLiteral("unzip"), {QStringLiteral("-t"), zip});
  EXPECT_EQ(test.ExitCode, 0) << test.Out.constData();
  // Asking for "run.log" shows that the entry is stored without its "logs" folder; -p writes the
  // bare content to standard output, so it can be compared byte for byte.
  const TToolResult content =
      RunTool(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, QStringLiteral("run.log")});
  EXPECT_EQ(content.Out, LogText().toUtf8());
  // The viewer remembers the folder of the last export.
  EXPECT_EQ(viewer.ExportPath(), tree.Path(QStringLiteral("out")));
  viewer.close();
}

// "Save as zip archive" writes the name it asked about: "Cleanup" typed
// where "Cleanup.zip" holds other files is replaced only after "Yes" ("No"
// offers the dialog again).
TEST(TextViewer, SaveAsZipNeverReplacesAnArchiveUnasked) {
  // Stands in for a user who says "No" first and "Yes" second. Asked keeps each question, so the
  // test can tell how often and about which file it was asked.
  class TAnswering : public THeadlessInteraction {
  public:
    bool CanAsk() const override { return true; }
    bool ConfirmDialog(const QString &text, bool) override {
      Asked << text;
      // Once the prepared answers are used up, the reply is "No", so an unexpected extra question
      // replaces nothing.
      return !Answers.isEmpty() && Answers.takeFirst();
    }
    QStringList Asked;
    QList<bool> Answers{false, true};

  protected:
    void Write(const QString &) override {}
  } user;
  TTempTree tree;
  const QString log = tree.WriteFile(QStringLiteral("logs/Cleanup.log"), LogText().toUtf8());
  tree.WriteFile(QStringLiteral("logs/Cleanup.zip"), "other files");
  TShowTextDialog viewer(user);
  viewer.Execute(Request(log), MainFormCenterPos);
  const QString typed = tree.Path(QStringLiteral("logs/Cleanup"));
  // The "No" brings up a second save dialog inside the same click. Its empty entry is therefore
  // armed from the callback of the first, before Click returns.
  TypeIntoNextSaveDialog(typed, [] { TypeIntoNextSaveDialog(QString()); });
  Click(&viewer, "ExportBtn");
  EXPECT_EQ(tree.ReadFile(QStringLiteral("logs/Cleanup.zip")), "other files");
  ASSERT_EQ(user.Asked.size(), 1);
  // The question must name the file with its suffix, although "Cleanup" was typed.
  EXPECT_TRUE(user.Asked[0].contains(QStringLiteral("Cleanup.zip"))) << user.Asked[0].toStdString();
  TypeIntoNextSaveDialog(typed);
  Click(&viewer, "ExportBtn");
  // Zip archives begin with "PK", which the old content "other files" does not.
  EXPECT_TRUE(tree.ReadFile(QStringLiteral("logs/Cleanup.zip")).startsWith("PK"));
  EXPECT_FALSE(tree.Exists(QStringLiteral("logs/Cleanup"))) << "no archive without its suffix";
  viewer.close();
}

// The program's viewer keeps its place, size and font in section "View" of
// the settings file the program's printer settings came from, and prints
// with the printer of the preferences.
TEST(TextViewer, KeepsItsViewSettingsAndPrintsWithThePreferencesPrinter) {
  TTempTree tree;
  const QString ini = tree.WriteFile(QStringLiteral("settings/KelBackup.ini"),
                                     "[Printer]\r\nLeftMargin=321\r\n[View]\r\nLeft=120\r\n"
                                     "Top=80\r\nWidth=700\r\nHeight=400\r\nFontSize=13\r\n");
  const QString log = tree.WriteFile(QStringLiteral("run.log"), LogText().toUtf8());
  // The settings are shared by the whole program, so they are kept here and put back at the end
  // for the tests that follow.
  const TPrinterSettings saved = ProgramContext().ProgSettings.PrinterSettings;
  ProgramContext().ProgSettings.PrinterSettings =
      LoadPrinterSettings(ini, QStringLiteral("Printer"));
  (void)ShowTextFile(Request(log), MainFormCenterPos, Nobody());
  TShowTextDialog *viewer = TextViewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->PrinterSettings.Margins.Left, 321);
  EXPECT_EQ(viewer->size(), QSize(700, 400));
  EXPECT_EQ(viewer->Memo()->font().pointSize(), 13);
  // Closing writes the current size back: 760 replaces the 700 read at the start, and the
  // untouched font size stays 13.
  viewer->resize(760, 420);
  Click(viewer, "EndeBtn");
  EXPECT_EQ(ReadIniInteger(ini, QStringLiteral("View"), QStringLiteral("Width"), 0), 760);
  EXPECT_EQ(ReadIniInteger(ini, QStringLiteral("View"), QStringLiteral("FontSize"), 0), 13);
  // The viewer is only closed so far; deleting it makes the next test start with a new one.
  delete viewer;
  (void)LoadPrinterSettings(QString(), QString());
  ProgramContext().ProgSettings.PrinterSettings = saved;
}

// Settings without a saved place (no section "View" yet): the first viewer
// opens where its caller asks, not in the screen's corner.
TEST(TextViewer, SettingsWithoutAPlaceLeaveTheViewerWhereItIsAsked) {
  TTempTree tree;
  const QString ini =
      tree.WriteFile(QStringLiteral("settings/KelBackup.ini"), "[Printer]\r\nLeftMargin=321\r\n");
  const QString log = tree.WriteFile(QStringLiteral("run.log"), LogText().toUtf8());
  (void)LoadPrinterSettings(ini, QStringLiteral("Printer"));
  (void)ShowTextFile(Request(log), QPoint(40, 30), Nobody());
  TShowTextDialog *viewer = TextViewer();
  ASSERT_NE(viewer, nullptr);
  // The file has a "Printer" section but no "View", so the position comes from the caller's point.
  EXPECT_EQ(viewer->pos(), QPoint(40, 30));
  delete viewer;
  (void)LoadPrinterSettings(QString(), QString());
}

TEST(TextViewer, DeletesSelectedTextOrTheFile) {
  TTempTree tree;
  // A lone E9 byte is not valid UTF-8, which makes the two ways of saving differ on disk.
  const QByteArray latin = "first\nsecond caf\xE9\nthird\n";
  const QString file = tree.WriteFile(QStringLiteral("t.log"), latin);
  TShowTextDialog viewer(Nobody());
  viewer.Execute(Request(file, 1), MainFormCenterPos);
  QTextCursor cursor(viewer.Memo()->document()->findBlockByNumber(0));
  // Selecting up to the next block takes the line feed along, so the whole line goes.
  cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
  viewer.Memo()->setTextCursor(cursor);
  ASSERT_TRUE(viewer.DeleteSelectedText(true));
  EXPECT_EQ(tree.ReadFile(QStringLiteral("t.log")), "second caf\xE9\nthird\n")
      << "saved in the text's own encoding";
  cursor = QTextCursor(viewer.Memo()->document()->findBlockByNumber(1));
  // Stopping at the end of the block leaves the line feed behind. "third" goes, but an empty line
  // remains in the file.
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  viewer.Memo()->setTextCursor(cursor);
  ASSERT_TRUE(viewer.DeleteSelectedText(false));
  EXPECT_EQ(tree.ReadFile(QStringLiteral("t.log")), "second caf\xC3\xA9\n\n") << "as UTF-8";
  ASSERT_TRUE(viewer.DeleteShownFile());
  EXPECT_FALSE(tree.Exists(QStringLiteral("t.log")));
  EXPECT_TRUE(viewer.Memo()->toPlainText().isEmpty());
  viewer.close();
}

TEST(TextViewer, PrintsSelectedLinesWithPageHeaders) {
  TTempTree tree;
  QString text;
  for (int i = 1; i <= 400; ++i)
    text += QStringLiteral("line %1 %2\n").arg(i).arg(i == 5 ? QString(300, u'w') : QString());
  const QString file = tree.WriteFile(QStringLiteral("p.log"), text.toUtf8());
  TShowTextDialog viewer(Nobody());
  viewer.Execute(Request(file, 1), MainFormCenterPos);
  QTextCursor cursor(viewer.Memo()->document()->findBlockByNumber(9));
  cursor.setPosition(viewer.Memo()->document()->findBlockByNumber(11).position() + 2,
                     QTextCursor::KeepAnchor);
  viewer.Memo()->setTextCursor(cursor);
  QPdfWriter selection(tree.Path(QStringLiteral("sel.pdf")));
  // Print returns the number of pages; the few selected lines fit on one.
  EXPECT_EQ(viewer.Print(selection, true), 1);
  QPdfWriter all(tree.Path(QStringLiteral("all.pdf")));
  EXPECT_GT(viewer.Print(all, false), 3) << "every page gets its header";
  EXPECT_GT(tree.ReadFile(QStringLiteral("all.pdf")).size(), 1000);
  viewer.close();
}

// A log opened while a modal window shows (the task window's "Show log", the
// "Log" of an end box over it) is that window's child: in front of it and
// taking keys, also when the viewer was open before the modal window came.
TEST(TextViewer, ALogOpenedFromAModalWindowTakesKeys) {
  TTempTree tree;
  const QString file = tree.WriteFile(QStringLiteral("task.log"), LogText().toUtf8());
  // Covers both ways to the modal window: a viewer created under it, and one already open on its
  // own that has to become its child.
  for (const bool openBefore : {false, true}) {
    SCOPED_TRACE(openBefore ? "a viewer open before" : "a new viewer");
    if (openBefore)
      (void)ShowTextFile(Request(file), QPoint(0, -1), Nobody());
    QDialog modal;
    modal.setWindowTitle(QStringLiteral("Configure backup task"));
    // Turns null by itself if the viewer is deleted, which the wait below allows for.
    QPointer<TShowTextDialog> viewer;
    bool closedByKey = false;
    // exec() does not return until the dialog ends, so the steps are queued to run inside its
    // event loop.
    QTimer::singleShot(0, &modal, [&] {
      (void)ShowTextFile(Request(file), QPoint(0, -1), Nobody());
      viewer = TextViewer();
      ASSERT_TRUE(viewer && viewer->isVisible());
      EXPECT_TRUE(viewer->windowHandle() &&
                  viewer->windowHandle()->transientParent() == modal.windowHandle());
      // Escape through the window system, which holds back what a modal
      // window blocks.
      QTest::keyClick(viewer->windowHandle(), Qt::Key_Escape);
      // Noted in a variable and checked after exec(), once the dialog has been ended by reject().
      closedByKey = PumpUntil([&] { return !viewer || !viewer->isVisible(); }, 3000);
      modal.reject();
    });
    modal.exec();
    EXPECT_TRUE(closedByKey) << "the viewer took no keys";
    // Done while the modal window, the viewer's parent, still exists. If no viewer is left,
    // deleting null does nothing.
    delete TextViewer();
  }
}
