/*
 * Checks a registry kept in an INI-style text file: values written through one object are read
 * back through another or compared with the raw bytes of the file. Keys are sections in brackets,
 * and values are name=value lines below them. Each test works in a temporary folder of its own, so
 * the tests share nothing but the two hive paths, which the hive test redirects and must put back.
 * The last test lets several writers loose on one file at once.
 */
#include "platform/RegistryFile.h"

#include "common/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace kelbrin {
namespace {

using test::TTempTree;

const QString KKey = QStringLiteral("Software\\KelbrinBackup6");

// Each row holds something the line format itself gives a meaning to: blanks at the ends, line
// breaks, quotes, equals signs, or names that look like a section or a comment. An empty name
// stands for the key's default value.
TEST(RegistryFile, ValuesAndNamesSurviveTheFile) {
  TTempTree tree;
  const QString path = tree.Path(QStringLiteral("reg/registry.ini"));
  struct TRow {
    QString Name;
    QString Value;
  };
  const std::vector<TRow> rows = {
      {"IniPath", "/home/u/.config/KelBackup6"},
      {"Blanks", "  leading and trailing  "},
      {"Backslashes", "C:\\new\\table\\x41"},
      {"Controls", "line1\nline2\r\ttab\x01"},
      {"Quoted", "\"quoted\""},
      {"Empty", ""},
      {"Equals", "a=b=c"},
      {"Unicode", QString::fromUtf8("Grüße ✓")},
      {"name=with=equals", "v1"},
      {"[bracket", "v2"},
      {";semicolon", "v3"},
      {"@", "at sign name"},
      {"", "default value"},
  };
  TRegistryFile writer(path, false);
  for (const TRow &row : rows)
    ASSERT_TRUE(writer.WriteString(KKey, row.Name, row.Value)) << writer.ErrorText();

  // A second object on the same path has nothing of the writer's memory, so what it returns must
  // have come through the file.
  const TRegistryFile reader(path, true);
  for (const TRow &row : rows) {
    SCOPED_TRACE(row.Name);
    QString value;
    // The row with an empty value must also return true: an empty value exists, unlike a missing
    // one.
    ASSERT_TRUE(reader.ReadString(KKey, row.Name, value));
    EXPECT_EQ(value, row.Value);
  }
  // Thirteen rows must give thirteen names. A line break that got through unescaped, or two names
  // that fell together, would change the count even if the single reads passed.
  EXPECT_EQ(reader.ValueNames(KKey).size(), qsizetype(rows.size()));
  // The plain case is plain text an administrator can read and write.
  EXPECT_TRUE(tree.ReadFile("reg/registry.ini")
                  .startsWith("[Software\\KelbrinBackup6]\nIniPath=/home/u/.config/KelBackup6\n"));
}

TEST(RegistryFile, KeysAndNamesIgnoreCaseAndSeparatorForm) {
  TTempTree tree;
  TRegistryFile reg(tree.Path("registry.ini"), false);
  ASSERT_TRUE(reg.WriteString(KKey, "IniPath", "/a"));
  // Slashes for backslashes, a separator at the end and other case all lead to the same key.
  EXPECT_EQ(reg.StringValue("software/KELBRINBACKUP6/", "inipath"), "/a");
  ASSERT_TRUE(reg.WriteString("\\SOFTWARE\\kelbrinbackup6", "INIPATH", "/b"));
  // The first spelling of the name stays when a later write uses another one; only the value
  // changes.
  EXPECT_EQ(reg.ValueNames(KKey), QStringList{"IniPath"}) << "updated in place, not added";
  EXPECT_EQ(reg.StringValue(KKey, "IniPath"), "/b");
  EXPECT_EQ(reg.StringValue(KKey, "Missing", "def"), "def");
  QString v = "stale";
  // A failed read empties the string it was given, so a caller never goes on with an old value.
  EXPECT_FALSE(reg.ReadString("Software\\Other", "IniPath", v));
  EXPECT_TRUE(v.isEmpty());
}

TEST(RegistryFile, ChangesKeepCommentsAndOtherSections) {
  TTempTree tree;
  tree.WriteFile("registry.ini", "; written by the administrator\n"
                                 "[Software\\Other]\n"
                                 "# keep me\n"
                                 "Keep=1\n"
                                 "\n"
                                 "[Software\\KelbrinBackup6]\n"
                                 "Program=/usr/bin/kelbackup\n"
                                 "Old=x\n");
  TRegistryFile reg(tree.Path("registry.ini"), false);
  // A new value goes after the last value of its section. Added therefore lands before the blank
  // line that parts the sections, not after it.
  ASSERT_TRUE(reg.WriteString(KKey, "IniPath", "/p"));
  ASSERT_TRUE(reg.WriteString("Software\\Other", "Added", "2"));
  ASSERT_TRUE(reg.DeleteValue(KKey, "Old"));
  // Deleting a value that is not there counts as success and leaves the file's text as it was.
  ASSERT_TRUE(reg.DeleteValue(KKey, "NeverThere"));
  EXPECT_EQ(tree.ReadFile("registry.ini"), QByteArray("; written by the administrator\n"
                                                      "[Software\\Other]\n"
                                                      "# keep me\n"
                                                      "Keep=1\n"
                                                      "Added=2\n"
                                                      "\n"
                                                      "[Software\\KelbrinBackup6]\n"
                                                      "Program=/usr/bin/kelbackup\n"
                                                      "IniPath=/p\n"));
}

TEST(RegistryFile, KeyTreeAndIntegers) {
  TTempTree tree;
  TRegistryFile reg(tree.Path("registry.ini"), false);
  ASSERT_TRUE(reg.WriteInteger("Software\\KelbrinBackup6\\Tasks\\A", "Count", 42));
  ASSERT_TRUE(reg.WriteString("Software\\KelbrinBackup6\\Tasks\\B", "Hex", "0x1F"));
  ASSERT_TRUE(reg.WriteString("Software\\KelbrinBackup6\\Tasks\\B", "Text", "12abc"));
  ASSERT_TRUE(reg.WriteString("Software\\KelbrinBackup6", "IniPath", "/x"));

  // Only deeper keys were written, so Software exists merely as the parent of others.
  EXPECT_TRUE(reg.KeyExists("Software"));
  EXPECT_TRUE(reg.KeyExists("software\\kelbrinbackup6\\tasks"));
  // The start of a key's name is not a key: the match goes by whole parts between separators.
  EXPECT_FALSE(reg.KeyExists("Software\\KelbrinBackup"));
  // Only the direct children are listed, each by its last part and not by its full path.
  EXPECT_EQ(reg.SubKeyNames("Software\\KelbrinBackup6\\Tasks"), (QStringList{"A", "B"}));
  EXPECT_EQ(reg.SubKeyNames("Software"), QStringList{"KelbrinBackup6"});

  qint64 n = -1;
  ASSERT_TRUE(reg.ReadInteger("Software\\KelbrinBackup6\\Tasks\\A", "Count", n));
  EXPECT_EQ(n, 42);
  ASSERT_TRUE(reg.ReadInteger("Software\\KelbrinBackup6\\Tasks\\B", "Hex", n));
  // Text with 0x in front is read as hexadecimal: 0x1F is 16 + 15 = 31.
  EXPECT_EQ(n, 31);
  EXPECT_FALSE(reg.ReadInteger("Software\\KelbrinBackup6\\Tasks\\B", "Text", n));
  EXPECT_EQ(n, 31) << "a failed read leaves the number alone";

  ASSERT_TRUE(reg.DeleteKey("Software\\KelbrinBackup6\\Tasks"));
  EXPECT_FALSE(reg.KeyExists("Software\\KelbrinBackup6\\Tasks"));
  EXPECT_EQ(reg.StringValue(KKey, "IniPath"), "/x") << "the parent key stays";
  // An empty key would name the whole tree, so deleting it is refused.
  EXPECT_FALSE(reg.DeleteKey(""));
}

TEST(RegistryFile, HivesFollowTheirPathsAndTheMachineHiveIsReadOnly) {
  TTempTree tree;
  const QString machine = tree.WriteFile("etc/registry.ini", "[Software\\KelbrinBackup6]\n"
                                                             "Program=/opt/kelbrin/kelbackup\n");
  const QString user = tree.Path("config/KelbrinBackup6/registry.ini");
  EXPECT_TRUE(
      RegistryFilePath(TRegistryHive::rhCurrentUser).endsWith("/KelbrinBackup6/registry.ini"));
  EXPECT_EQ(RegistryFilePath(TRegistryHive::rhLocalMachine),
            "/etc/xdg/KelbrinBackup6/registry.ini");
  // The paths must be redirected before the hive objects are made below, as those are given only
  // the hive and no path.
  SetRegistryFilePath(TRegistryHive::rhLocalMachine, machine);
  SetRegistryFilePath(TRegistryHive::rhCurrentUser, user);

  TRegistryFile lm(TRegistryHive::rhLocalMachine);
  EXPECT_TRUE(lm.ReadOnly());
  EXPECT_EQ(lm.StringValue(KKey, "Program"), "/opt/kelbrin/kelbackup");
  // A refused write has to leave both an error text and the old value behind.
  EXPECT_FALSE(lm.WriteString(KKey, "Program", "/evil"));
  EXPECT_FALSE(lm.ErrorText().isEmpty());
  EXPECT_EQ(lm.StringValue(KKey, "Program"), "/opt/kelbrin/kelbackup");

  TRegistryFile cu(TRegistryHive::rhCurrentUser);
  EXPECT_FALSE(cu.ReadOnly());
  ASSERT_TRUE(cu.WriteString(KKey, "IniPath", "/u")) << "missing folders are made";
  EXPECT_TRUE(QFile::exists(user));

  // An empty path brings the default back. Without this, later tests in the same process would
  // still get paths in this test's folder.
  SetRegistryFilePath(TRegistryHive::rhLocalMachine, QString());
  SetRegistryFilePath(TRegistryHive::rhCurrentUser, QString());
  EXPECT_EQ(RegistryFilePath(TRegistryHive::rhLocalMachine),
            "/etc/xdg/KelbrinBackup6/registry.ini");
}

TEST(RegistryFile, ConcurrentWritersLoseNoValue) {
  TTempTree tree;
  const QString path = tree.Path("registry.ini");
  constexpr int KThreads = 4;
  constexpr int KValues = 20;
  std::vector<std::thread> threads;
  // Every thread has an object of its own, so only the file connects them. The thread number is
  // captured by value because the loop goes on changing it.
  for (int t = 0; t < KThreads; ++t)
    threads.emplace_back([&, t] {
      TRegistryFile reg(path, false);
      for (int i = 0; i < KValues; ++i)
        EXPECT_TRUE(reg.WriteInteger(KKey, QStringLiteral("T%1V%2").arg(t).arg(i), i));
    });
  for (std::thread &t : threads)
    t.join();
  // The names T0V0 to T3V19 are all different, so 4 * 20 = 80 must remain; a writer that saved an
  // outdated copy of the file would drop some of them.
  EXPECT_EQ(TRegistryFile(path, true).ValueNames(KKey).size(), KThreads * KValues);
}

} // namespace
} // namespace kelbrin
