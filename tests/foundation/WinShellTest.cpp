/*
 * Checks desktop launchers, the quoting of their arguments, file operations with the Trash, the
 * detection of program kinds and the lookup of standard folders, all against real files in
 * temporary trees. The rows of LinkRows go through two readers: the suite's own ReadShellLinkEx,
 * and GLib run from Python, which shows what a desktop would start. Arguments are mostly compared
 * after SplitShortcutArguments, because the quoting may change on the way while the words may not.
 * The file operation tests share a fixture that points HOME and XDG_DATA_HOME into the tree before
 * any test body runs, so that the Trash they fill is a temporary one.
 */
#include "foundation/WinShell.h"

#include "common/ByteNameFiles.h"
#include "common/TestSupport.h"
#include "platform/NativeNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kelbrin {
namespace {

using test::TEnvGuard;
using test::TTempTree;

// Windows error numbers in HRESULT form: 0x8007 in the upper half and the error in the lower, here
// 0x57 (87, invalid parameter) and 2 (file not found). As qint32 they are negative, which is why
// some tests below only ask for a result under 0.
constexpr qint32 KHrInvalidArg = qint32(0x80070057);
constexpr qint32 KHrFileNotFound = qint32(0x80070002);

struct TLinkRow {
  const char *Case;
  QString Target;
  // One text in Windows-style quoting, where a quote inside a quoted piece is doubled: "say
  // ""hi""" stands for the single argument say "hi".
  QString Arguments;
  QString WorkDir;
  QString Description;
  bool RunAsAdmin;
};

// Paths and arguments with blanks, shell syntax, quotes, percent signs,
// backslashes and non-ASCII text, each of which must stay one argument.
std::vector<TLinkRow> LinkRows() {
  // Both the round trip and the GLib test walk these rows, so a new row is checked by both. The
  // values are matched to the fields of TLinkRow by position.
  return {
      {"blanks", "/opt/Kelbrin Backup/kelbackup", "\"/home/u/My Tasks/Daily.buj\" /auto /stay",
       "/home/u/My Tasks", "Daily backup; \"quoted\"", false},
      {"shell syntax", "/usr/bin/kel$HOME`id`", "\"$(rm -rf ~)\" ; && a|b x>y *.txt #c ~", "", "",
       false},
      {"quotes, percent, backslash", "/tmp/back\\slash/prog",
       "C:\\Path\\file \"100%\" %f \"say \"\"hi\"\"\" it's", "", "", false},
      {"run as administrator", "/usr/bin/kelbackup", "/restore \"x y\"", "", "", true},
      {"empty argument", "/usr/bin/kelbackup", "\"\" /force", "", "", false},
      {"non-ASCII", QString::fromUtf8("/home/jürgen/prog ✓"), QString::fromUtf8("Grüße"), "",
       QString::fromUtf8("Sicherung für Jürgen"), false},
  };
}

TEST(ShellLink, WrittenAndReadBackUnchanged) {
  TTempTree tree;
  for (const TLinkRow &row : LinkRows()) {
    SCOPED_TRACE(row.Case);
    // The folder does not exist for the first row and has to be made by the call. Later rows write
    // over the same launcher.
    const QString link = tree.Path("Desktop/New Folder/Task.lnk");
    ASSERT_EQ(CreateShellLinkEx(link, row.Target, "/usr/share/icons/k.svg", row.Arguments,
                                row.WorkDir, row.Description, 3, row.RunAsAdmin),
              0);
    const QString written = tree.Path("Desktop/New Folder/Task.desktop");
    ASSERT_TRUE(QFileInfo(written).isFile()) << "a .lnk name is kept as .desktop";
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(written).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "desktops start only executable launchers";

    QString target, args, dir, desc;
    // Starts as the opposite of the expected value, so a reader that leaves it unset fails the
    // check.
    bool admin = !row.RunAsAdmin;
    // Reading uses the .lnk name too, so it must map to the .desktop file in the same way as
    // writing did.
    ASSERT_EQ(ReadShellLinkEx(link, target, args, dir, desc, admin), 0);
    EXPECT_EQ(target, row.Target);
    // The words are compared, not the text, since the arguments may come back with other quotes
    // around them.
    EXPECT_EQ(SplitShortcutArguments(args), SplitShortcutArguments(row.Arguments));
    EXPECT_EQ(dir, row.WorkDir);
    EXPECT_EQ(desc, row.Description);
    EXPECT_EQ(admin, row.RunAsAdmin);
  }
  // Hidden files are listed as well, so a leftover whose name begins with a dot would show.
  EXPECT_EQ(QDir(tree.Path("Desktop/New Folder")).entryList(QDir::Files | QDir::Hidden),
            QStringList{"Task.desktop"})
      << "no temporary files are left behind";
}

TEST(ShellLinkInterop, DesktopLaunchersRunExactlyTheArgumentsGiven) {
  const QString python = test::SystemPython();
  // Tries the import on its own first, so a machine without the GLib bindings skips the test
  // instead of failing it.
  const auto probe = test::RunTool(python, {"-c", "import gi"});
  if (probe.ExitCode != 0)
    GTEST_SKIP() << "python3-gi is not installed";
  // GLib reads the entry as desktops do: string escapes, then field codes,
  // then shell-style splitting of the Exec line.
  const QString script = QStringLiteral(R"(
import json, sys
import gi
gi.require_version('GLib', '2.0')
from gi.repository import GLib
kf = GLib.KeyFile()
kf.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)
exec_ = kf.get_string('Desktop Entry', 'Exec')
expanded, i = '', 0
while i < len(exec_):
    if exec_[i] == '%' and i + 1 < len(exec_):
        if exec_[i + 1] == '%':
            expanded += '%'
        i += 2
        continue
    expanded += exec_[i]
    i += 1
ok, argv = GLib.shell_parse_argv(expanded)
print(json.dumps({'argv': argv, 'name': kf.get_string('Desktop Entry', 'Name'),
                  'type': kf.get_string('Desktop Entry', 'Type')}))
)");
  TTempTree tree;
  for (const TLinkRow &row : LinkRows()) {
    SCOPED_TRACE(row.Case);
    const QString link = tree.Path("Daily Task.desktop");
    ASSERT_EQ(CreateShellLink(link, row.Target, row.Arguments, row.WorkDir, row.Description,
                              row.RunAsAdmin),
              0);
    // The script turns %% into % and drops any other field code with its letter. An argument such
    // as 100% or %f must therefore be written as 100%% or %%f, or it would be missing from argv.
    const auto result = test::RunTool(python, {"-c", script, link});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const QJsonObject out = QJsonDocument::fromJson(result.Out).object();
    QStringList argv;
    for (const QJsonValue &v : out.value("argv").toArray())
      argv.append(v.toString());
    QStringList expected;
    // Such a launcher starts pkexec with the program as its first argument. For the administrator
    // row this gives pkexec, /usr/bin/kelbackup, /restore, x y.
    if (row.RunAsAdmin)
      expected.append("pkexec");
    expected.append(row.Target);
    expected.append(SplitShortcutArguments(row.Arguments));
    EXPECT_EQ(argv, expected);
    // No name is passed to CreateShellLink; it is taken from the file name without its ending.
    EXPECT_EQ(out.value("name").toString(), "Daily Task");
    EXPECT_EQ(out.value("type").toString(), "Application");
  }
}

// A launcher shows the icon the suite installs for its program (a name of
// the icon theme), never the program file.
TEST(ShellLink, LaunchersShowTheSuitesInstalledIcon) {
  TTempTree tree;
  // Icon is the name expected in the launcher, Installed the picture's path below the source
  // folder. Several programs can share an icon, and the folder a program lies in makes no
  // difference.
  const struct {
    const char *Target, *Icon, *Installed;
  } rows[] = {
      {"/usr/bin/KelBackup", "kelbackup", "icons/src/kelbackup.svg"},
      {"/opt/kb/bin/KelBackupWindows", "kelbackup", "icons/src/kelbackup.svg"},
      {"/usr/bin/KlPlaner", "kelbrin-backup", "src/programs/companion/kelbrin-backup.svg"},
      {"/usr/bin/KlMailBackup", "kelbrin-backup", "src/programs/companion/kelbrin-backup.svg"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.Target);
    const QString link = tree.Path("Task.desktop");
    ASSERT_EQ(CreateShellLink(link, row.Target, "/auto", "", "", false), 0);
    // The line breaks on both sides make this match the whole line, so a longer icon name or a
    // path ending in that name does not pass.
    EXPECT_TRUE(tree.ReadFile("Task.desktop").contains("\nIcon=" + QByteArray(row.Icon) + "\n"));
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral(KELBRIN_SOURCE_DIR "/") + row.Installed))
        << "the icon the build installs under that name";
  }
}

TEST(ShellLink, MissingForeignAndHandWrittenFiles) {
  TTempTree tree;
  // All outputs begin with a value, so the check after the missing file proves that they are
  // cleared and not just left alone.
  QString target = "x", args = "x", dir = "x", desc = "x";
  bool admin = true;
  // A missing file gives the plain error number 2, while a file without a desktop entry, as below,
  // gives a negative result.
  EXPECT_EQ(ReadShellLinkEx(tree.Path("none.desktop"), target, args, dir, desc, admin), 2);
  EXPECT_TRUE(target.isEmpty() && args.isEmpty() && dir.isEmpty() && desc.isEmpty() && !admin);

  tree.WriteFile("text.desktop", "just text\n");
  EXPECT_LT(ReadShellLinkEx(tree.Path("text.desktop"), target, args, dir, desc, admin), 0);

  struct TRow {
    QByteArray Exec;
    QString Target;
    QString Arguments;
  };
  // In the second row the file holds four backslashes between f and g. The string escapes of the
  // entry halve them to two and the shell-style quoting to one, so f\g remains. In the third row
  // %f disappears and %% becomes a single %.
  const TRow rows[] = {
      {"/usr/bin/foo --x %U", "/usr/bin/foo", "--x"},
      {"'/opt/a b/c' 'd e' \"f\\\\\\\\g\"", "/opt/a b/c", "\"d e\" f\\g"},
      {"env A=1 prog %f%%", "env", "A=1 prog %"},
  };
  for (const TRow &row : rows) {
    // The second group has an Exec line of its own, which must not replace the one of the main
    // entry.
    tree.WriteFile("hand.desktop", "# comment\n[Desktop Entry]\nName=x\nExec=" + row.Exec +
                                       "\n[Desktop Action a]\nExec=/bin/other\n");
    ASSERT_TRUE(ReadShellLink(tree.Path("hand.desktop"), target, args, dir, desc))
        << row.Exec.data();
    EXPECT_EQ(target, row.Target);
    EXPECT_EQ(args, row.Arguments);
  }
}

TEST(ShellLink, ControlCharactersAreRefused) {
  TTempTree tree;
  const QString link = tree.Path("x.desktop");
  // Written as it is, the line break would end the Exec line and begin a second one with another
  // program.
  EXPECT_EQ(CreateShellLink(link, "/bin/prog\nExec=/bin/evil", "", "", "", false), KHrInvalidArg);
  EXPECT_EQ(CreateShellLink(link, "/bin/prog", "a\nExec=/bin/evil", "", "", false), KHrInvalidArg);
  EXPECT_EQ(CreateShellLink(link, "", "", "", "", false), KHrInvalidArg);
  // Covers the three refusals above: they must fail before a launcher is created.
  EXPECT_FALSE(QFile::exists(link));
  // The parent "file" is a regular file, so no folder can be made in it. The mask keeps the upper
  // half and leaves the exact error open: 0x80070003, for example, becomes 0x80070000.
  EXPECT_EQ(
      CreateShellLink(tree.WriteFile("file", "x") + "/sub/x.desktop", "/bin/p", "", "", "", false) &
          0xFFFF0000,
      qint32(0x80070000))
      << "a folder that cannot be made is a Windows error";
}

TEST(ShortcutArguments, SplitAndJoinAreInverse) {
  struct TRow {
    QString Text;
    QStringList Items;
  };
  const TRow rows[] = {
      {"", {}},
      {"/auto  /stay", {"/auto", "/stay"}},
      {"\"a b\" c", {"a b", "c"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"\"", {""}},
      {"pre\"mid dle\"post", {"premid dlepost"}},
      {"C:\\dir\\ \\\\srv", {"C:\\dir\\", "\\\\srv"}},
  };
  for (const TRow &row : rows) {
    SCOPED_TRACE(row.Text);
    EXPECT_EQ(SplitShortcutArguments(row.Text), row.Items);
    // Joining need not give the first text back: for pre"mid dle"post the place of the quotes is
    // lost after splitting. What must hold is that splitting the joined text yields the same
    // items.
    EXPECT_EQ(SplitShortcutArguments(JoinShortcutArguments(row.Items)), row.Items);
  }
}

// ---------------------------------------------------------------------------

class ShellFiles : public ::testing::Test {
protected:
  // Must stay the first member: the guards below build their values from it, and members are
  // initialised in the order they are declared. They are also destroyed in reverse, so the guards
  // go before the tree.
  TTempTree FTree;
  // The Trash of the home folder's file system is the one under XDG_DATA_HOME.
  TEnvGuard FHome{"HOME", QFile::encodeName(FTree.MakeDir("home"))};
  TEnvGuard FData{"XDG_DATA_HOME", QFile::encodeName(FTree.Path("home/.local/share"))};

  // The Trash keeps the item itself under files/ and a record of the same name, ending in
  // .trashinfo, under info/.
  QString TrashPath(const QString &name) const {
    return FTree.Path("home/.local/share/Trash/" + name);
  }
};

TEST_F(ShellFiles, RecycleMovesToTheTrash) {
  const QString file = FTree.WriteFile("home/work/report.txt", "data");
  FTree.WriteFile("home/work/dir/inner.txt", "inner");
  // The third argument chooses between the Trash (true) and deleting for good (false).
  ASSERT_EQ(ShellDeleteFile(0, file, true, true), 0);
  EXPECT_FALSE(QFile::exists(file));
  QFile trashed(TrashPath("files/report.txt"));
  ASSERT_TRUE(trashed.open(QIODevice::ReadOnly));
  EXPECT_EQ(trashed.readAll(), "data");
  QFile info(TrashPath("info/report.txt.trashinfo"));
  ASSERT_TRUE(info.open(QIODevice::ReadOnly));
  EXPECT_TRUE(info.readAll().contains("Path="));

  // The slash at the end must not count as part of the name: the folder has to arrive in the Trash
  // as "dir", together with its content.
  ASSERT_EQ(ShellDeleteDir(0, FTree.Path("home/work/dir/"), true, false), 0);
  EXPECT_FALSE(QFileInfo::exists(FTree.Path("home/work/dir")));
  EXPECT_TRUE(QFile::exists(TrashPath("files/dir/inner.txt")));

  EXPECT_EQ(ShellDeleteFile(0, FTree.Path("home/work/missing"), true, true), KHrFileNotFound);
}

TEST_F(ShellFiles, NoTrashMeansNothingMoved) {
  const QString file = FTree.WriteFile("home/work/report.txt", "data");
  const QString blocker = FTree.WriteFile("blocker", "a file where a folder should be");
  // The data folder would lie below a regular file, so no Trash can be created there.
  TEnvGuard data("XDG_DATA_HOME", QFile::encodeName(blocker + "/share"));
  const QString cwd = QDir::currentPath();
  // The test works from an empty folder, so anything wrongly created relative to the current
  // folder is noticed by the last check.
  ASSERT_TRUE(QDir::setCurrent(FTree.MakeDir("cwd")));
  const qint32 hr = ShellDeleteFile(0, file, true, true);
  // Put back before the checks, because the current folder belongs to the whole process and later
  // tests would inherit it.
  QDir::setCurrent(cwd);
  EXPECT_LT(hr, 0);
  EXPECT_EQ(FTree.ReadFile("home/work/report.txt"), "data") << "left where it was";
  EXPECT_TRUE(QDir(FTree.Path("cwd")).isEmpty());
}

TEST_F(ShellFiles, DeleteForGoodNeverFollowsLinks) {
  const QString outside = FTree.WriteFile("keep/precious.txt", "keep");
  FTree.WriteFile("home/old/a/b.txt", "b");
  // One link lies inside the folder to be deleted, the other is itself the thing to delete. Both
  // lead to "keep", whose file must survive.
  ASSERT_TRUE(QFile::link(FTree.Path("keep"), FTree.Path("home/old/a/link")));
  ASSERT_TRUE(QFile::link(FTree.Path("keep"), FTree.Path("home/dirlink")));

  ASSERT_EQ(ShellDeleteDir(0, FTree.Path("home/old"), false, true), 0);
  EXPECT_FALSE(QFileInfo::exists(FTree.Path("home/old")));
  ASSERT_EQ(ShellDeleteFile(0, FTree.Path("home/dirlink"), false, true), 0);
  // Asks for the link itself; an exists() check would follow it to its target.
  EXPECT_FALSE(QFileInfo(FTree.Path("home/dirlink")).isSymLink());
  EXPECT_TRUE(QFile::exists(outside));
  // Deleting for good must not pass through the Trash, so its folder was never made.
  EXPECT_FALSE(QFileInfo::exists(TrashPath("files")));
}

TEST_F(ShellFiles, CopyAndMoveKeepContentTimesAndLinks) {
  const QString source = FTree.WriteFile("src/a.txt", "new content");
  QFile f(source);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // A fixed time in the past, so a copy that merely got the current time cannot match it.
  const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1600000000);
  ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
  f.close();
  // Longer than the new text, 26 characters against 11, so a copy that overwrites without cutting
  // the file would leave a tail of old text.
  FTree.WriteFile("dst/sub/a.txt", "old content that is longer");

  ASSERT_EQ(ShellCopyFile(0, source, FTree.Path("dst/sub/a.txt"), true), 0);
  EXPECT_EQ(FTree.ReadFile("dst/sub/a.txt"), "new content");
  EXPECT_EQ(QFileInfo(FTree.Path("dst/sub/a.txt")).lastModified(), stamp);
  ASSERT_EQ(ShellCopyFile(0, source, FTree.Path("dst/new/deeper/a.txt"), false), 0);
  EXPECT_EQ(FTree.ReadFile("dst/new/deeper/a.txt"), "new content");

  FTree.WriteFile("src/tree/x/y.txt", "y");
  ASSERT_TRUE(QFile::link("x/y.txt", FTree.Path("src/tree/rel-link")));
  // The fourth argument selects the operation: 2 copies and 1, used further down, moves.
  ASSERT_EQ(ShellFileOperation(0, FTree.Path("src/tree"), FTree.Path("dst/tree"), 2, 0), 0);
  EXPECT_EQ(FTree.ReadFile("dst/tree/x/y.txt"), "y");
  // symLinkTarget() resolves a relative link from the link's own folder. The copied link must keep
  // its text x/y.txt to lead into the copy; rewritten as an absolute path it would still lead to
  // src.
  EXPECT_EQ(QFileInfo(FTree.Path("dst/tree/rel-link")).symLinkTarget(),
            FTree.Path("dst/tree/x/y.txt"));
  EXPECT_TRUE(QFileInfo(FTree.Path("dst/tree/rel-link")).isSymLink());

  ASSERT_EQ(ShellFileOperation(0, FTree.Path("src/tree"), FTree.Path("moved/tree"), 1, 0), 0);
  EXPECT_FALSE(QFileInfo::exists(FTree.Path("src/tree")));
  EXPECT_EQ(FTree.ReadFile("moved/tree/x/y.txt"), "y");

  // The destination lies inside the source, so a copy would keep meeting the files it has just
  // made.
  EXPECT_EQ(ShellFileOperation(0, FTree.Path("moved"), FTree.Path("moved/tree/inner"), 2, 0),
            KHrInvalidArg)
      << "a folder is never copied into itself";
  EXPECT_FALSE(QFileInfo::exists(FTree.Path("moved/tree/inner")));
  EXPECT_EQ(ShellCopyFile(0, FTree.Path("src/missing"), FTree.Path("dst/m"), true),
            KHrFileNotFound);
  EXPECT_EQ(QDir(FTree.Path("dst/sub")).entryList(QDir::Files | QDir::Hidden),
            QStringList{"a.txt"});
}

TEST_F(ShellFiles, FoldersWithNamesThatAreNotUtf8AreCopiedAndDeletedWhole) {
  const QByteArray root = QFile::encodeName(FTree.Path());
  const test::TRawTreeCleanup cleanup(root);
  // The single byte e9 is é in Latin-1 but not valid UTF-8. The raw helpers take the bytes, and
  // FromNativePath makes the QString that the tested functions expect.
  const QByteArray folder = root + "/t\xe9";
  ASSERT_TRUE(test::MakeRawDir(folder));
  // Each file holds its own name as content, so a copy that mixes up two names is found when the
  // contents are read.
  for (const QByteArray &name : test::ByteNames())
    ASSERT_TRUE(test::WriteRawFile(folder + '/' + name, name));
  const QString source = FromNativePath(folder);
  const QString dest = FromNativePath(root + "/copy\xff");

  ASSERT_EQ(ShellFileOperation(0, source, dest, 2, 0), 0);
  EXPECT_EQ(test::RawNames(root + "/copy\xff"), test::RawNames(folder));
  for (const QByteArray &name : test::ByteNames())
    EXPECT_EQ(test::ReadRawFile(root + "/copy\xff/" + name), name);

  // The Trash takes such a name by its bytes; its record names it percent-encoded.
  const QString latin1 = source + QStringLiteral("/") + FromNativePath(QByteArray("caf\xe9"));
  // Relies on ByteNames() containing caf\xe9, which the loop above wrote into this folder.
  EXPECT_EQ(ShellDeleteFile(0, latin1, true, true), 0);
  EXPECT_EQ(test::ReadRawFile(NativePath(TrashPath("files/")) + "caf\xe9"), "caf\xe9");
  EXPECT_TRUE(test::ReadRawFile(NativePath(TrashPath("info/")) + "caf\xe9.trashinfo")
                  .contains("/caf%E9\n"));

  ASSERT_EQ(ShellDeleteDir(0, dest, false, true), 0);
  ASSERT_EQ(ShellDeleteDir(0, source, false, true), 0);
  // Only the fixture's home folder is left, so both folders went whole, including the names that
  // are not UTF-8.
  EXPECT_EQ(test::RawNames(root), QList<QByteArray>({"home"}));
}

// ---------------------------------------------------------------------------

QByteArray PeFile(quint16 subsystem) {
  // Builds the least of a PE file that names its subsystem. The byte at 0x3C points to the PE
  // header at 0x80; 4 bytes of signature and 20 of file header follow, and the subsystem is 68
  // bytes into the optional header, at offset 220 of 248. Only its low byte is set, so the value
  // must be below 256.
  QByteArray data(0x80 + 24 + 96, '\0');
  data[0] = 'M';
  data[1] = 'Z';
  data[0x3C] = char(0x80);
  // The length is given because the signature contains zero bytes, at which a plain C string would
  // end.
  data.replace(0x80, 4, QByteArray("PE\0\0", 4));
  data[0x80 + 24 + 68] = char(subsystem);
  return data;
}

TEST(ExeType, KindsOfFiles) {
  TTempTree tree;
  QByteArray ne(0x80 + 4, '\0');
  ne.replace(0, 2, "MZ");
  ne[0x3C] = char(0x80);
  ne.replace(0x80, 2, "NE");
  struct TRow {
    const char *Name;
    QByteArray Content;
    QFile::Permissions Perms;
    int Type;
  };
  const QFile::Permissions rw = QFile::ReadOwner | QFile::WriteOwner;
  const QFile::Permissions rwx = rw | QFile::ExeOwner;
  // Scripts and ELF files count as programs only with the execute bit, while the Windows files are
  // known by their content without it. PE subsystem 2 gives type 4 and subsystem 3 gives type 5.
  // The content of dos.exe ends at its zero byte, so it is just three bytes long and has no
  // further header to point to.
  const TRow rows[] = {
      {"script.sh", "#!/bin/sh\necho hi\n", rwx, 5},
      {"script-not-executable.sh", "#!/bin/sh\n", rw, 0},
      {"elf",
       "\x7f"
       "ELF\x02\x01\x01",
       rwx, 5},
      {"elf-library.so",
       "\x7f"
       "ELF\x02\x01\x01",
       rw, 0},
      {"executable-text", "hello", rwx, 0},
      {"notes.txt", "hello", rw, 0},
      {"launcher.desktop", "[Desktop Entry]\n", rw, 1},
      {"dos.exe", "MZ\x90\x00", rw, 2},
      {"win16.exe", ne, rw, 3},
      {"gui.exe", PeFile(2), rw, 4},
      {"console.exe", PeFile(3), rw, 5},
  };
  for (const TRow &row : rows) {
    SCOPED_TRACE(row.Name);
    const QString path = tree.WriteFile(row.Name, row.Content);
    ASSERT_TRUE(QFile::setPermissions(path, row.Perms));
    EXPECT_EQ(GetExeType(path), row.Type);
    EXPECT_EQ(IsConsoleApp(path), row.Type == 5);
  }
  EXPECT_EQ(GetExeType(tree.Path("missing")), 0);
  // An empty name gives the tree's own folder, which has execute bits but is no program.
  EXPECT_EQ(GetExeType(tree.Path("")), 0) << "a folder";
  EXPECT_EQ(GetExeType("sh"), 5) << "found on PATH";
  EXPECT_EQ(GetExeType(QCoreApplication::applicationFilePath()), 5);
}

// ---------------------------------------------------------------------------

TEST(ShellFolders, FollowTheXdgFolders) {
  TTempTree tree;
  TEnvGuard config("XDG_CONFIG_HOME", QFile::encodeName(tree.Path("cfg")));
  TEnvGuard data("XDG_DATA_HOME", QFile::encodeName(tree.Path("data")));
  TEnvGuard home("HOME", QFile::encodeName(tree.Path("home")));
  struct TRow {
    const char *Case;
    QString Path;
    QString Expected;
  };
  // The functions are called while this table is built, so the guards above must already be in
  // place.
  const TRow rows[] = {
      {"application data", GetAppDataFolder(), tree.Path("cfg")},
      {"startup", GetStartupFolder(), tree.Path("cfg/autostart")},
      {"local application data", GetShellFolderPath(28), tree.Path("data")},
      {"profile", GetShellFolderPath(40), tree.Path("home")},
      {"favourites", GetFavoritesFolder(), ""},
      {"saved games", GetKnownFolderPath(TKnownFolder::kfSavedGames), ""},
      {"unknown number", GetShellFolderPath(9999), ""},
      {"common application data", GetCommonAppDataFolder(), "/etc/xdg"},
  };
  for (const TRow &row : rows)
    EXPECT_EQ(row.Path, row.Expected) << row.Case;
  // The exact path depends on the user's own folder settings, so it is only checked for being set.
  EXPECT_FALSE(GetDesktopFolder().isEmpty());
  EXPECT_FALSE(GetPersonalFolder().isEmpty());
}

TEST(ShellFolders, ProgramFilesKindsTryTheirVariableFirst) {
  // Removes the variable, so that kind 2 first shows its fallback /usr. It is set further down for
  // the second check.
  TEnvGuard x86("ProgramFiles(x86)", std::nullopt);
  TEnvGuard w6432("ProgramW6432", QByteArray("/opt/programs64"));
  struct TRow {
    int Kind;
    QString Expected;
  };
  // Kind 4 takes its folder from ProgramW6432, set above. An unknown kind such as 77 gets the same
  // folder as kind 0.
  const TRow rows[] = {{0, "/usr"},       {1, "/usr/share"},      {2, "/usr"},
                       {3, "/usr/share"}, {4, "/opt/programs64"}, {5, "/usr/share"},
                       {77, "/usr"}};
  for (const TRow &row : rows)
    EXPECT_EQ(GetProgramFilesFolder(row.Kind), row.Expected) << row.Kind;
  TEnvGuard set("ProgramFiles(x86)", QByteArray("/opt/x86"));
  EXPECT_EQ(GetProgramFilesFolder(2), "/opt/x86");
}

} // namespace
} // namespace kelbrin
