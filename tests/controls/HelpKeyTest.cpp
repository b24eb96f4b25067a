// F1 opens the help topic of the nearest widget that names one: a dialog's
// own before its window's; a window without a topic keeps the key.

#include "controls/HelpKey.h"
#include "foundation/RecordingInteraction.h"

#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

TEST(HelpKey, F1OpensTheTopicOfTheNearestWindowOrPageThatNamesOne) {
  static test::TRecordingInteraction user; // the key filter keeps it
  QList<QUrl> opened;
  user.OnOpenUrl = [&](const QUrl &url) {
    opened.append(url);
    return true;
  };
  InstallHelpKey(user);

  QWidget window;
  SetHelpTopic(&window, QStringLiteral("kl-panel.html"));
  auto *page = new QWidget(&window);
  SetHelpTopic(page, QStringLiteral("kl-panel.html#rest"));
  auto *inPage = new QLineEdit(page);
  auto *onWindow = new QLineEdit(&window);
  QDialog dialog(&window);
  SetHelpTopic(&dialog, QStringLiteral("kl-prefs.html"));
  auto *inDialog = new QLineEdit(&dialog);
  QWidget plain;
  auto *unnamed = new QLineEdit(&plain);

  const struct {
    QWidget *Focus;
    const char *Topic; // nullptr: the key is not taken
  } cases[] = {{inPage, "kl-panel.html#rest"},
               {onWindow, "kl-panel.html"},
               {inDialog, "kl-prefs.html"},
               {unnamed, nullptr}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Topic ? c.Topic : "none");
    EXPECT_EQ(HelpTopicOf(c.Focus), c.Topic ? QString::fromLatin1(c.Topic) : QString());
    opened.clear();
    QTest::keyClick(c.Focus, Qt::Key_F1);
    if (c.Topic) {
      ASSERT_EQ(opened.size(), 1);
      const QStringList parts = QString::fromLatin1(c.Topic).split(u'#');
      EXPECT_EQ(opened.first().fileName(), parts.first());
      EXPECT_EQ(opened.first().fragment(), parts.value(1));
    } else {
      EXPECT_TRUE(opened.isEmpty());
    }
  }
}

} // namespace
} // namespace kelbrin
