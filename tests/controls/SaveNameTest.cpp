// The one save dialog of the suite: the file type's suffix is the dialog's
// default, and the question whether to replace a file is asked for the name
// that is really written, "No" showing the dialog again.

#include "controls/SaveName.h"
#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "foundation/Interaction.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QStringList>

#include <functional>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// A person who answers the replace question with the next of Answers.
class TReplaceUser : public THeadlessInteraction {
public:
  bool CanAsk() const override { return true; }
  bool ConfirmDialog(const QString &text, bool defaultYes = true) override {
    Asked << text;
    DefaultYes = defaultYes;
    return Answers.isEmpty() ? false : Answers.takeFirst();
  }
  QStringList Asked;
  QList<bool> Answers;
  bool DefaultYes = true;

protected:
  void Write(const QString &) override {}
};

// Types name into the next save dialog and accepts it (an empty name
// cancels); what the dialog offered is kept. then (when given) is made
// ready for the dialog after it.
void TypeIntoNextDialog(const QString &name, QString *offeredDir = nullptr,
                        QString *suffix = nullptr, std::function<void()> then = {}) {
  OnNextModal([=](QWidget *w) {
    if (then)
      then();
    auto *dialog = qobject_cast<QFileDialog *>(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), QStringLiteral("SaveFileDialog"));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    if (offeredDir)
      *offeredDir = dialog->directory().absolutePath();
    if (suffix)
      *suffix = dialog->defaultSuffix();
    if (name.isEmpty()) {
      static_cast<QDialog *>(dialog)->reject();
      return;
    }
    dialog->selectFile(name);
    static_cast<QDialog *>(dialog)->accept();
  });
}

} // namespace

TEST(SaveName, TheSuffixIsAddedAndAnExistingFileIsReplacedOnlyWhenAgreed) {
  TTempTree tree;
  tree.WriteFile(QStringLiteral("existing.buj"), "[Global]\r\nNote=mine\r\n");
  TReplaceUser user;
  const QString filter = QStringLiteral("Backup tasks (*.buj)");
  const auto ask = [&] {
    return AskSaveFileName(nullptr, QStringLiteral("Save current task"), tree.Path(), filter,
                           QStringLiteral("buj"), user);
  };

  // A new name gets the suffix and no question; the dialog proposed the
  // suffix itself.
  QString offered, suffix;
  TypeIntoNextDialog(tree.Path(QStringLiteral("fresh")), &offered, &suffix);
  EXPECT_EQ(ask(), tree.Path(QStringLiteral("fresh.buj")));
  EXPECT_EQ(offered, tree.Path());
  EXPECT_EQ(suffix, QStringLiteral("buj"));
  EXPECT_TRUE(user.Asked.isEmpty());

  // "existing" stands for existing.buj: asked (No by default); "No" shows
  // the dialog again, cancelled there nothing is chosen.
  QString offeredAgain;
  TypeIntoNextDialog(tree.Path(QStringLiteral("existing")), nullptr, nullptr,
                     [&] { TypeIntoNextDialog(QString(), &offeredAgain); });
  user.Answers = {false};
  EXPECT_EQ(ask(), QString());
  EXPECT_EQ(offeredAgain, tree.Path());
  ASSERT_EQ(user.Asked.size(), 1);
  EXPECT_TRUE(user.Asked.first().contains(tree.Path(QStringLiteral("existing.buj"))))
      << user.Asked.first().toStdString();
  EXPECT_TRUE(user.Asked.first().contains(QStringLiteral("Do you want to replace it?")));
  EXPECT_FALSE(user.DefaultYes);
  EXPECT_EQ(tree.ReadFile(QStringLiteral("existing.buj")), "[Global]\r\nNote=mine\r\n");

  // "Yes" takes the name that is written.
  TypeIntoNextDialog(tree.Path(QStringLiteral("existing")));
  user.Answers = {true};
  EXPECT_EQ(ask(), tree.Path(QStringLiteral("existing.buj")));
}

// The rule of the suffix, also for names that pickers other than the dialog
// give (the windows' own pickers in tests, a desktop's file chooser).
TEST(SaveName, ChoosingWithAnyPicker) {
  TTempTree tree;
  tree.WriteFile(QStringLiteral("Phone.dbj"), "x");
  TReplaceUser user;
  const struct {
    const char *Picked;
    const char *Written; // nullptr: nothing
    QList<bool> Answers;
    int Questions;
  } cases[] = {
      {"Phone", "Phone.dbj", {true}, 1},     {"Phone.", "Phone.dbj", {true}, 1},
      {"Phone.dbj", "Phone.dbj", {true}, 1}, {"Tablet", "Tablet.dbj", {}, 0},
      {"notes.txt", "notes.txt", {}, 0},     {"", nullptr, {}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Picked);
    user.Asked.clear();
    user.Answers = c.Answers;
    const QString picked = *c.Picked ? tree.Path(QLatin1String(c.Picked)) : QString();
    QStringList offers;
    const QString written = ChooseSaveName(
        [&](const QString &offer) {
          offers << offer;
          return offers.size() == 1 ? picked : QString();
        },
        tree.Path(), QStringLiteral("dbj"), user);
    EXPECT_EQ(written, c.Written ? tree.Path(QLatin1String(c.Written)) : QString());
    EXPECT_EQ(user.Asked.size(), c.Questions);
  }
  // Declined: the picker is asked again with the name it gave.
  user.Answers = {false};
  QStringList offers;
  EXPECT_EQ(ChooseSaveName(
                [&](const QString &offer) {
                  offers << offer;
                  return offers.size() == 1 ? tree.Path(QStringLiteral("Phone")) : QString();
                },
                tree.Path(), QStringLiteral("dbj"), user),
            QString());
  EXPECT_EQ(offers, (QStringList{tree.Path(), tree.Path(QStringLiteral("Phone.dbj"))}));
}

// Where the proposed folder is missing (a log viewer's export without a
// documents folder) the dialog starts in the home folder with the name
// proposed, never in the folder the process runs in.
TEST(SaveName, AMissingFolderStartsInTheHomeFolder) {
  TTempTree tree;
  ASSERT_TRUE(QDir().mkpath(QDir::homePath()));
  ASSERT_NE(QDir::currentPath(), QDir::homePath());
  QString offered;
  TypeIntoNextDialog(QString(), &offered);
  EXPECT_EQ(ShowSaveFileDialog(nullptr, QStringLiteral("Export"),
                               tree.Path(QStringLiteral("Documents/run.zip")),
                               QStringLiteral("Zip archives (*.zip)"), QStringLiteral("zip")),
            QString());
  EXPECT_EQ(offered, QDir::homePath());
}
