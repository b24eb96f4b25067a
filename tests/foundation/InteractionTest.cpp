/*
 * Checks what user dialogs return when nobody can answer them, how an interaction object is
 * swapped in for a scope, and which code belongs to an end box choice. A subclass collects the
 * headless output in a list, so the tests can compare both the answers and the trace they leave.
 * The scope test relies on one current object reached through Interaction().
 */
#include "foundation/Interaction.h"
#include "foundation/ProcessInteraction.h"

#include <gtest/gtest.h>

namespace kelbrin {
namespace {

// Only the output is replaced; the answers under test still come from THeadlessInteraction.
class TRecordingHeadless : public THeadlessInteraction {
public:
  QStringList Lines;

protected:
  void Write(const QString &line) override { Lines << line; }
};

TEST(HeadlessInteraction, AnswersWithDefaultsAndNeverGivesAPassword) {
  TRecordingHeadless headless;
  EXPECT_FALSE(headless.CanAsk());
  EXPECT_TRUE(headless.ConfirmDialog(QStringLiteral("Go on?"), true));
  EXPECT_FALSE(headless.ConfirmDialog(QStringLiteral("Delete?"), false));
  EXPECT_FALSE(headless.RetryDialog(QStringLiteral("Disk not ready")));
  // The second argument picks the preset answer: 0 gives Yes, 1 No and 3 Cancel.
  EXPECT_EQ(headless.YesNoCancelDialog(QStringLiteral("q"), 0), mrYes);
  EXPECT_EQ(headless.YesNoCancelDialog(QStringLiteral("q"), 1), mrNo);
  EXPECT_EQ(headless.YesNoCancelDialog(QStringLiteral("q"), 3), mrCancel);
  // The preset index 1 comes back as the choice. With an empty list even preset 0 yields a
  // negative value, so callers must check before indexing.
  EXPECT_EQ(headless.SelectDialog(QStringLiteral("t"), QStringLiteral("m"), mtWarning,
                                  {QStringLiteral("A"), QStringLiteral("B")}, 1),
            1);
  EXPECT_LT(headless.SelectDialog(QStringLiteral("t"), QStringLiteral("m"), mtWarning, {}, 0), 0);

  // A refused prompt must leave the caller's buffer alone, hence the recognisable starting value.
  QByteArray password("unchanged");
  EXPECT_EQ(
      headless.AskPassword(QStringLiteral("Task"), QStringLiteral("Password:"), true, password),
      mrCancel);
  EXPECT_EQ(password, QByteArray("unchanged"));
  QString user, pass;
  // CanAsk writes nothing; the ten lines are two confirmations, one retry, three yes/no/cancel,
  // two selections, one password and one logon.
  EXPECT_FALSE(headless.AskNetLogon(QStringLiteral("//server/share"), user, pass));
  // Every question leaves a trace for the unattended run.
  EXPECT_EQ(headless.Lines.size(), 10);
}

TEST(HeadlessInteraction, ErrorBoxesAndTextPasswordPromptsLeaveATrace) {
  TRecordingHeadless headless;
  headless.ShowErrorMessage(QStringLiteral("Error executing process"),
                            QStringLiteral("Stdout pipe creation failed"));
  QString password = QStringLiteral("unchanged");
  EXPECT_FALSE(
      headless.InputPassword(QStringLiteral("Task"), QStringLiteral("Password for x?"), password));
  EXPECT_EQ(password, QStringLiteral("unchanged"));
  EXPECT_EQ(
      headless.Lines,
      (QStringList{QStringLiteral("Error: Error executing process: Stdout pipe creation failed"),
                   QStringLiteral("Password prompt not shown: Task: Password for x?")}));
}

TEST(HeadlessInteraction, ScopedInstallRestoresThePrevious) {
  TRecordingHeadless outer, inner;
  // Addresses are compared because the identity of the installed object matters, not its content.
  TUserInteraction *before = &Interaction();
  {
    TScopedInteraction a(outer);
    EXPECT_EQ(&Interaction(), &outer);
    {
      TScopedInteraction b(inner);
      Interaction().MessageDialog(QStringLiteral("hello"), mtError);
    }
    EXPECT_EQ(&Interaction(), &outer);
  }
  EXPECT_EQ(&Interaction(), before);
  ASSERT_EQ(inner.Lines.size(), 1);
  EXPECT_EQ(inner.Lines.at(0), QStringLiteral("Error: hello"));
}

TEST(Interaction, ActionResultOfTheEndBoxChoice) {
  // Indexes 1 to 4 map to 9 to 12; index 0 and anything tried outside the range, such as 5 or -1,
  // give 1.
  const std::pair<int, int> cases[] = {{0, 1}, {1, 9}, {2, 10}, {3, 11}, {4, 12}, {5, 1}, {-1, 1}};
  for (const auto &[index, code] : cases)
    EXPECT_EQ(GetActionResult(index), code) << index;
}

} // namespace
} // namespace kelbrin
