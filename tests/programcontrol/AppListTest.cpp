/*
 * Checks how a list of outside tools is loaded from an ini section and saved back to it, and how
 * one such tool is started. Each test builds its own temporary tree with small shell scripts as
 * the tools, so an entry is judged against files that exist or are missing for real.
 */
#include "programcontrol/AppList.h"

#include "common/ProcessGate.h"
#include "common/TestSupport.h"
#include "foundation/IniFileUtils.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::TTempTree;

TEST(AppList, StoredEntriesThatCannotStartAreDropped) {
  TTempTree tree;
  const QString tool = tree.WriteFile("bin/tool.sh", "#!/bin/sh\n");
  // Count=5 covers App00 to App04. App01 is missing, App02 has no bar, App03 has no name and App04
  // points to a missing file, so one entry is left. App05 lies past the count.
  const QString file = tree.WriteFile(
      "k.ini", "[Utilities]\r\nCount=5\r\nApp00=Tool|" + tool.toUtf8() +
                   "\r\nApp02=No bar\r\nApp03=|" + tool.toUtf8() + "\r\nApp04=Gone|" +
                   tree.Path("bin/gone").toUtf8() + "\r\nApp05=Beyond|" + tool.toUtf8() + "\r\n");
  TAppList list;
  ASSERT_TRUE(list.LoadFromFile(file, "Utilities"));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items[0], (TAppDesc{"Tool", tool}));
  list.AddApp("Second", tool);
  ASSERT_TRUE(list.SaveToFile(file, "Utilities"));
  // A shorter list leaves the keys of the longer one behind "Count".
  EXPECT_EQ(ReadIniInteger(file, "Utilities", "Count", 0), 2);
  EXPECT_EQ(ReadIniString(file, "Utilities", "App01", ""), "Second|" + tool);
  EXPECT_EQ(ReadIniString(file, "Utilities", "App04", ""), "Gone|" + tree.Path("bin/gone"));
  // The whole file, byte for byte: the new key goes at the end of the section.
  const QByteArray t = tool.toUtf8();
  EXPECT_EQ(tree.ReadFile("k.ini"), "[Utilities]\r\nCount=2\r\nApp00=Tool|" + t +
                                        "\r\nApp02=No bar\r\nApp03=|" + t + "\r\nApp04=Gone|" +
                                        tree.Path("bin/gone").toUtf8() + "\r\nApp05=Beyond|" + t +
                                        "\r\nApp01=Second|" + t + "\r\n\r\n");
  // Two digits are the least width of the number, not its limit: App00, but App100.
  EXPECT_EQ(AppKey(100), "App100");
}

TEST(AppList, StartOfAUtility) {
  TTempTree tree;
  test::TProcessGate gate(tree.Path("gate"));
  ASSERT_TRUE(gate.Ok());
  // The blank in the file name checks that the path reaches the system as one piece.
  const QString tool = tree.WriteFile("bin/my tool.sh",
                                      "#!/bin/sh\necho started > " + gate.Quoted().toUtf8() + "\n");
  // Reading is needed besides executing, as the shell has to open the script itself.
  QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  QString error;
  EXPECT_FALSE(StartUtility(tree.Path("bin/gone"), error));
  EXPECT_EQ(error, "Program \"" + tree.Path("bin/gone") + "\" not found!");
  ASSERT_TRUE(StartUtility(tool, error)) << error.toStdString();
  // The utility runs on its own, and it did run.
  gate.AwaitChild();
}

} // namespace
} // namespace kelbrin
