// The questions of the controls whose "Yes" deletes: Enter (the default
// button) answers "No", so that a key pressed by habit loses nothing.

#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "controls/MailTestDlg.h"
#include "controls/SelectFromListDlg.h"
#include "controls/ShowMemo.h"
#include "controls/WinUtils.h"
#include "foundation/Interaction.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <functional>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Presses Enter in the next message box; its text, or empty when none came.
class TEnterInNextBox {
public:
  TEnterInNextBox() {
    // The handler keeps a pointer to this object, so the object must be created before the action
    // that asks and must outlive the box.
    OnNextModal([this](QWidget *box) {
      // A box without this label is still answered, so that the test cannot hang on it; Asked then
      // stays empty.
      if (auto *info = box->findChild<QLabel *>(QStringLiteral("stInfo")))
        Asked = info->text();
      QTest::keyClick(box, Qt::Key_Return);
    });
  }
  QString Asked;
};

} // namespace

TEST(EnterAnswers, NoWhereYesDeletesTextFilesOrListEntries) {
  TTempTree tree;
  const QByteArray text = "first\nsecond\n";
  const QString file = tree.WriteFile(QStringLiteral("t.log"), text);
  TShowTextRequest request;
  request.Title = QStringLiteral("Log");
  request.FileName = file;
  request.Kind = stShow;
  request.Buttons = {sbErase};
  TShowTextDialog viewer(Nobody());
  viewer.Execute(request, MainFormCenterPos);
  // With true the first line and its line break are selected, with false the cursor stands there
  // without a selection. This decides what DeleteBtn asks about: the selected text or the whole
  // file.
  const auto select = [&](bool line) {
    QTextCursor cursor(viewer.Memo()->document()->findBlockByNumber(0));
    if (line)
      cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    viewer.Memo()->setTextCursor(cursor);
  };
  TMailTestDialog mail;
  const QString mailLog = tree.WriteFile(QStringLiteral("smtp.log"), "220 ready\n");
  mail.Fill(QString(), QStringLiteral("sent"), mailLog, 2);

  const struct {
    const char *Question;
    std::function<void()> Ask;
  } rows[] = {
      {"Delete selected text?",
       [&] {
         select(true);
         Click(&viewer, "DeleteBtn");
       }},
      {"Delete selected text?",
       [&] {
         select(true);
         QTest::keyClick(viewer.Memo(), Qt::Key_Delete);
       }},
      {"Delete file",
       [&] {
         select(false);
         Click(&viewer, "DeleteBtn");
       }},
      {"Delete log file", [&] { Click(&mail, "btDeleteLog"); }},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.Question);
    // A new object for each row, so that a question that never came shows as an empty text and not
    // as that of the row before.
    TEnterInNextBox enter;
    row.Ask();
    EXPECT_TRUE(enter.Asked.startsWith(QLatin1String(row.Question))) << enter.Asked.toStdString();
    // Both copies are checked, the file on disk and the text in the viewer, since a deletion could
    // reach either one alone.
    EXPECT_EQ(tree.ReadFile(QStringLiteral("t.log")), text);
    EXPECT_TRUE(viewer.Memo()->toPlainText().startsWith(QStringLiteral("first\nsecond")));
    EXPECT_TRUE(tree.Exists(QStringLiteral("smtp.log")));
  }
  viewer.close();

  // A list of the suite's list dialog: "Remove item" and "Clear whole list".
  QStringList list{QStringLiteral("*.tmp"), QStringLiteral("*.bak")};
  QString chosen;
  OnNextModal([](QWidget *d) {
    // "Remove item" needs a current row to have something to ask about.
    Child<QListWidget>(d, "lbItems")->setCurrentRow(0);
    for (const char *button : {"btnRemove", "btnRemoveAll"}) {
      // Set while the list dialog is still open: the next modal window is the question that the
      // click raises on top of it.
      TEnterInNextBox enter;
      Click(d, button);
      EXPECT_FALSE(enter.Asked.isEmpty()) << button;
      // Counted after each button, so that a failure names the one that deleted.
      EXPECT_EQ(Child<QListWidget>(d, "lbItems")->count(), 2) << button;
    }
    // Closed with OK and not cancelled, so that the list handed back is the one the dialog worked
    // on, and it must still hold both entries.
    Click(d, "OKBtn");
  });
  EXPECT_TRUE(ShowSelectFromListDialog(QPoint(5, 5), QString(), QString(), QString(),
                                       {soEdit, soDelAll}, 0, tcNone, QString(), list, chosen));
  EXPECT_EQ(list.size(), 2);
}
