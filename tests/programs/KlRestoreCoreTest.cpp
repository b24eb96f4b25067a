// KlRestore's core: the command line, its settings file, the temporary
// folder, and restores over the restore engine from hand-made backup folders
// and archives (hostile ones included).

#include "programs/restore/core/KlRestoreCore.h"
#include "common/TestSupport.h"
#include "copyengine/AesLib.h"
#include "copyengine/WinCopyThread.h"
#include "copyengine/ZipArchiveBuilder.h"
#include "foundation/WinShell.h"
#include "platform/ArchiveBit.h"
#include "platform/DesktopEntry.h"
#include "programs/restore/core/FileAssociations.h"
#include "programs/restore/core/RestoreItemModel.h"
#include "run/SelectionScan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Sets just the three values that every restore needs and leaves the remaining fields at the
// defaults of TKlRestoreRequest. A test then sets the options it is about, so a changed default
// also changes what the tests that leave that field alone are checking.
TKlRestoreRequest Request(int kind, const QString &source, const QString &dest) {
  TKlRestoreRequest r;
  r.Kind = kind;
  r.Source = source;
  r.Dest = dest;
  return r;
}

// A zip archive made by Python's zipfile with the given entries.
bool MakeZip(const QString &zip, const std::vector<std::pair<QString, QByteArray>> &entries) {
  // The script is put together as Python source and handed to the interpreter with -c, so
  // sys.argv[1] is the archive path. zipfile's writestr stores a name as it is given, which is how
  // names such as "../evil.txt" get into an archive without being cleaned up on the way.
  QString script = QStringLiteral("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n");
  // The data travels as hex digits, so it may hold any bytes: "X" becomes bytes.fromhex('58'). The
  // name, however, is placed between single quotes unescaped and must hold neither a quote nor a
  // backslash.
  for (const auto &[name, data] : entries)
    script += QStringLiteral("z.writestr(%1,%2)\n")
                  .arg(QStringLiteral("'") + name + u'\'', QStringLiteral("bytes.fromhex('") +
                                                               QString::fromLatin1(data.toHex()) +
                                                               QStringLiteral("')"));
  script += QStringLiteral("z.close()\n");
  return RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, zip})
             .ExitCode == 0;
}

// A gzip copy of random data cut off in the middle, as a broken medium
// leaves it; false when it could not be written.
bool WriteBrokenGzip(const QString &file, int size) {
  // The folder is made first, because Python's open() does not create it, and the && leaves the
  // tool out when that fails. Random bytes hardly shrink, so half of the compressed data still
  // unpacks to a long piece: with a size of 200000 the error shows only after roughly 100000 bytes
  // have come out, not at the header.
  return QDir().mkpath(QFileInfo(file).path()) &&
         RunTool(
             QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import gzip,os,sys\nd=gzip.compress(os.urandom(int(sys.argv[2])))\n"
                             "open(sys.argv[1],'wb').write(d[:len(d)//2])"),
              file, QString::number(size)})
                 .ExitCode == 0;
}

// A file of t written with the given modification time.
bool WriteFileAt(const TTempTree &t, const QString &rel, const QByteArray &data,
                 const QDateTime &time) {
  // The content is written first and the file then opened again for its time, since setFileTime
  // works on an open file. ReadWrite keeps the content, where WriteOnly alone would truncate it.
  QFile file(t.WriteFile(rel, data));
  return file.open(QIODevice::ReadWrite) &&
         file.setFileTime(time, QFileDevice::FileModificationTime);
}

// Encrypted copies (".enc") of the given files under folder.
void WriteEncrypted(const TTempTree &t, const QString &folder,
                    const std::vector<std::pair<QString, QByteArray>> &files,
                    const QByteArray &password) {
  // The worker gets this object by pointer, so it has to outlive the copies made in the loop
  // below.
  TEncryption enc(password, 1, 64 * 1024);
  // ASSERT_TRUE needs a function that returns void, and on failure it leaves just this helper. The
  // calling test records the failure but goes on.
  ASSERT_TRUE(QDir().mkpath(t.Path(folder)));
  for (const auto &[name, data] : files) {
    // The unencrypted originals go to "plain/", beside the backup folder. With the folder "bk",
    // a.txt is written to plain/a.txt and bk/a.txt.enc, so a restore of "bk" meets encrypted files
    // and nothing else.
    const QString plain = t.WriteFile(QStringLiteral("plain/") + name, data);
    TCopyOptions o{coTimeStamp, coOverwrite};
    TWinCopyThread w(plain, t.Path(folder + u'/' + name + QStringLiteral(".enc")), &enc, o);
    w.Start();
    // WaitFor returns false while the copy still runs, so the loop ends only with the thread. The
    // error code is read after that, when it is final.
    while (!w.WaitFor(1000)) {
    }
    ASSERT_EQ(w.ErrorCode(), 0);
  }
}

} // namespace

// Starts each run with a wrong password and lets OnPasswordAgain decide how it goes on. The
// callback has three answers: true with a new password tries again, false leaves the file out, and
// Cancel() before returning false ends the whole run.
TEST(KlRestoreRuns, AWrongPasswordIsAskedForAgainSkippedOrEndsTheRun) {
  TTempTree t;
  const QByteArray password = "right one";
  WriteEncrypted(t, QStringLiteral("bk"),
                 {{QStringLiteral("a.txt"), "alpha"}, {QStringLiteral("b.txt"), "beta"}}, password);
  struct TCase {
    const char *Name;
    std::vector<QByteArray> Answers; // empty answer: skip; none left: cancel
    TExitCode ExitCode;
    int Restored, Asked;
  };
  // With two files, the number of questions shows how far an answer reaches. The right password is
  // asked for once and then also serves b.txt (2 restored, 1 asked); a skip covers one file, so
  // both are asked for (0 and 2); a cancel stops at the first question (0 and 1).
  const TCase cases[] = {
      {"the right one on the second try", {password}, TExitCode::Ok, 2, 1},
      {"skipped each time", {"", ""}, TExitCode::Errors, 0, 2},
      {"cancelled", {}, TExitCode::Aborted, 0, 1},
  };
  // Gives each case a destination of its own (d1, d2, d3), so files restored by the first case
  // cannot be taken for results of the later ones.
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString dest = QStringLiteral("d%1").arg(++n);
    TKlRestoreRequest r = Request(krDirectory, t.Path(QStringLiteral("bk")), t.Path(dest));
    r.Password = "wrong guess";
    TKlRestoreRunner runner(r);
    // A copy of the answers, because the callback uses them up from the front while the table of
    // cases is const.
    std::deque<QByteArray> answers(c.Answers.begin(), c.Answers.end());
    QStringList asked;
    runner.OnPasswordAgain = [&](const QString &name, QByteArray &given) {
      asked << name;
      // This check has to come before front(), which must not be called on an empty deque. Running
      // out of answers is also what the "cancelled" case relies on: it starts with none.
      if (answers.empty()) {
        runner.Cancel();
        return false;
      }
      given = answers.front();
      answers.pop_front();
      // An empty answer turns into false here, so the runner is told to skip the file instead of
      // trying an empty password.
      return !given.isEmpty();
    };
    const TKlRestoreResult res = runner.Execute();
    EXPECT_EQ(res.ExitCode, c.ExitCode) << res.Status.toStdString();
    EXPECT_EQ(res.Restored, c.Restored);
    EXPECT_EQ(asked.size(), c.Asked) << asked.join(u'\n').toStdString();
    // first() must not be called on an empty list, so the test stops here if nothing was asked.
    // The next check also fixes the order: a.txt.enc is dealt with before b.txt.enc.
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_TRUE(asked.first().endsWith(QStringLiteral("a.txt.enc")));
    EXPECT_EQ(t.Exists(dest + QStringLiteral("/a.txt")), c.Restored > 0);
    if (c.Restored > 0) {
      EXPECT_EQ(t.ReadFile(dest + QStringLiteral("/b.txt")), "beta");
    }
    // Nothing half-written or wrongly decrypted is left.
    if (c.Restored == 0) {
      EXPECT_TRUE(QDir(t.Path(dest)).entryList(QDir::Files).isEmpty());
    }
  }
}

TEST(KlRestoreCommandLine, OptionsAndFiles) {
  // Switches are matched as whole words, not by their beginning: "/d" selects the folder mode,
  // "/da" the dark look, and "-directory" neither. A leading slash does not make a switch either,
  // as "/home/u/bk/f.enc" is split into the source folder /home/u/bk and the file f.enc.
  struct TCase {
    QStringList args;
    int mode;
    bool zip, dark;
    // With "/path:/b" a relative name is looked up below /b. The first file sets the source, so
    // sub/a.txt.gz gives the source /b/sub and the plain name a.txt.gz, while the file after it is
    // listed with a full path. A name ending in .zip, in whatever case, goes to the archive field
    // and switches to zip mode.
    QString source, archive;
    QStringList files;
  } cases[] = {
      {{QStringLiteral("-")}, kmDirectory, false, false, {}, {}, {}},
      {{QStringLiteral("/d")}, kmDirectory, false, false, {}, {}, {}},
      {{QStringLiteral("/da")}, kmFiles, false, true, {}, {}, {}},
      {{QStringLiteral("-directory")}, kmFiles, false, false, {}, {}, {}},
      {{QStringLiteral("/s")}, kmSchedule, false, false, {}, {}, {}},
      {{QStringLiteral("/path:/b"), QStringLiteral("sub/a.txt.gz"), QStringLiteral("x/b.txt")},
       kmFiles,
       false,
       false,
       QStringLiteral("/b/sub"),
       {},
       {QStringLiteral("a.txt.gz"), QStringLiteral("/b/b.txt")}},
      {{QStringLiteral("/path:/b"), QStringLiteral("arch.ZIP")},
       kmFiles,
       true,
       false,
       {},
       QStringLiteral("/b/arch.ZIP"),
       {}},
      {{QStringLiteral("/home/u/bk/f.enc")},
       kmFiles,
       false,
       false,
       QStringLiteral("/home/u/bk"),
       {},
       {QStringLiteral("f.enc")}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const TKlRestoreArgs a = ParseKlRestoreArgs(c.args);
    EXPECT_EQ(a.RMode, c.mode);
    EXPECT_EQ(a.ZipMode, c.zip);
    EXPECT_EQ(a.Dark, c.dark);
    EXPECT_EQ(a.Source, c.source);
    EXPECT_EQ(a.ZipArchive, c.archive);
    EXPECT_EQ(a.FileList, c.files);
  }
  TTempTree t;
  // A folder together with "/zip" names no single archive, so the parser is expected to make a
  // mask from it that takes in the zip files of that folder.
  const TKlRestoreArgs z =
      ParseKlRestoreArgs({QStringLiteral("/zip"), QStringLiteral("/path:") + t.Path()});
  EXPECT_TRUE(z.ZipMode);
  EXPECT_EQ(z.ZipArchive, t.Path() + QStringLiteral("/*.zip"));
  // A folder named opens itself, not the folder above it.
  const TKlRestoreArgs d =
      ParseKlRestoreArgs({QStringLiteral("/dir"), t.MakeDir(QStringLiteral("bk"))});
  EXPECT_EQ(d.Source, t.Path(QStringLiteral("bk")));
  EXPECT_TRUE(d.FileList.isEmpty());
  // Without a source nothing is listed or restored (never the working folder).
  const TKlRestoreResult none =
      TKlRestoreRunner(Request(krDirectory, QString(), t.Path())).Execute();
  EXPECT_EQ(none.ExitCode, TExitCode::SourceNotFound);
  EXPECT_EQ(none.Restored, 0);
}

TEST(KlRestoreSettings, RoundTripAndDefaults) {
  TTempTree t;
  const QString ini = t.Path(QStringLiteral("KlRestore.ini"));
  // The settings file does not exist yet, so this load shows the defaults: the target is the
  // folder passed as second argument and the mode is the whole folder.
  TKlRestoreSettings d = LoadKlRestoreSettings(ini, QStringLiteral("/docs"));
  EXPECT_EQ(d.Target, QStringLiteral("/docs"));
  EXPECT_EQ(d.Mode, kmDirectory);
  TKlRestoreSettings s = d;
  s.Mode = kmSchedule;
  // The umlaut and the leap day are values that a narrow character set or a careless date
  // conversion would lose on the way through the file.
  s.Source = QStringLiteral("/bk/ä");
  s.RestoreDate = QDate(2024, 2, 29);
  s.Unpack = 13;
  s.TargetHistory = {QStringLiteral("/t1"), QStringLiteral("/t2")};
  QString error;
  ASSERT_TRUE(
      SaveKlRestoreSettings(ini, s, QStringLiteral("KlRestore"), QStringLiteral("6.4"), error))
      << error.toStdString();
  // These two bytes are the byte order mark of UTF-16 in little-endian order. The loop below skips
  // them with the + 2 and halves the remaining byte count to get the number of 16-bit units.
  EXPECT_TRUE(t.ReadFile(QStringLiteral("KlRestore.ini")).startsWith("\xff\xfe"));
  // The keys of [Config] in the order every earlier version wrote them.
  QStringList keys;
  bool config = false;
  const QByteArray bytes = t.ReadFile(QStringLiteral("KlRestore.ini"));
  for (const QString &line :
       QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                          (bytes.size() - 2) / 2)
           .split(QStringLiteral("\r\n"))) {
    // A section header switches collecting on or off, so keys of other sections do not count. The
    // order matters here as well as the names, hence the comparison as one joined string.
    if (line.startsWith(u'['))
      config = line == QStringLiteral("[Config]");
    else if (config && line.contains(u'='))
      keys << line.section(u'=', 0, 0);
  }
  EXPECT_EQ(
      keys.join(u' '),
      QStringLiteral("Top Left Height Width Split Source Target Mode ReadProtected ArchiveBit "
                     "Unpack SubDirs EmptyDirs Timespan IgnoreDst BakCopies BakSuffix BakDate "
                     "RestoreDate SubDirMask DriveID FilterMode Filter ZipDir LastZipArchive"));
  const TKlRestoreSettings r = LoadKlRestoreSettings(ini, QStringLiteral("/docs"));
  EXPECT_EQ(r.Mode, kmSchedule);
  EXPECT_EQ(r.Source, s.Source);
  EXPECT_EQ(r.RestoreDate, s.RestoreDate);
  EXPECT_EQ(r.Unpack, 13);
  EXPECT_EQ(r.TargetHistory, s.TargetHistory);
  // Dates are stored as a count of days. With 31 December 1899 as day 1, day 0 is 30 December
  // 1899, so the count must not be started at the first day of 1900.
  EXPECT_EQ(DateToDays(QDate(1899, 12, 31)), 1);
}

// "Overwrite write-protected files" and "Reset archive mark" act on the
// restore; "zip files" unpacks single-file zip copies or keeps them.
TEST(KlRestoreRuns, WriteProtectedFilesArchiveBitAndZipCopiesFollowTheOptions) {
  TTempTree t;
  t.Build({{QStringLiteral("bk/a.txt"), "new"}, {QStringLiteral("bk/c.txt"), "C"}});
  TZipArchiveBuilder zipCopy; // a single-file zip copy as a backup writes it
  zipCopy.ExtraFlags = zfSingleFile;
  zipCopy.AddFile("b.txt", "B");
  t.WriteFile(QStringLiteral("bk/b.txt.zip"), zipCopy.Finish());
  // One flag drives two independent options to save a run. With true, a.txt is replaced and
  // b.txt.zip is unpacked to b.txt without an error; with false, a.txt keeps "old", which counts
  // as the single error, and b.txt.zip is copied as it is.
  for (const bool overwrite : {true, false}) {
    SCOPED_TRACE(overwrite);
    const QString out = t.MakeDir(overwrite ? QStringLiteral("out1") : QStringLiteral("out2"));
    t.WriteFile(QFileInfo(out).fileName() + QStringLiteral("/a.txt"), "old");
    // The old file becomes write-protected only after its content has been written. The other
    // order would stop the test's own write.
    ASSERT_TRUE(QFile::setPermissions(out + QStringLiteral("/a.txt"), QFileDevice::ReadOwner));
    TKlRestoreRequest r = Request(krDirectory, t.Path(QStringLiteral("bk")), out);
    // Existing files may be replaced in both runs, so the write protection alone decides whether
    // a.txt changes.
    r.Overwrite = owAll;
    r.OverwriteReadOnly = overwrite;
    r.ResetArchive = true;
    r.UnpackZip = overwrite; // one run unpacks the zip copy, the other keeps it
    const TKlRestoreResult result = TKlRestoreRunner(r).Execute();
    EXPECT_EQ(t.ReadFile(QFileInfo(out).fileName() + QStringLiteral("/a.txt")),
              overwrite ? QByteArray("new") : QByteArray("old"));
    // A refused file is an error and not a skip: it raises the count, changes the exit code and
    // adds a line to the error list. The run still goes on to the other files, as the checks of b
    // and c show.
    EXPECT_EQ(result.Errors, overwrite ? 0 : 1);
    EXPECT_EQ(result.ExitCode, overwrite ? TExitCode::Ok : TExitCode::Errors);
    EXPECT_EQ(result.ErrorLines.filter(QStringLiteral("Write-protected")).size(), overwrite ? 0 : 1)
        << result.ErrorLines.join(u'\n').toStdString();
    EXPECT_EQ(QFileInfo::exists(out + QStringLiteral("/b.txt")), overwrite);
    EXPECT_EQ(QFileInfo::exists(out + QStringLiteral("/b.txt.zip")), !overwrite);
    // Restored files count as backed up.
    EXPECT_FALSE(IsArchiveBitSet(out + QStringLiteral("/c.txt"), false));
  }
  // Without the option the archive bit stays set.
  TKlRestoreRequest plain = Request(krDirectory, t.Path(QStringLiteral("bk")), t.Path("out3"));
  ASSERT_EQ(TKlRestoreRunner(plain).Execute().ExitCode, TExitCode::Ok);
  EXPECT_TRUE(IsArchiveBitSet(t.Path(QStringLiteral("out3/c.txt")), false));
}

TEST(KlRestoreSettings, UnpackBitsAndZipHistoryAreKept) {
  TTempTree t;
  const QString ini = t.Path(QStringLiteral("KlRestore.ini"));
  // The two flags get opposite values, so that reading one in place of the other would show. The
  // load below passes no default target, since the target is not under test.
  TKlRestoreSettings s;
  s.Unpack = 2;
  s.ReadProtected = false;
  s.ArchiveBit = true;
  s.ZipHistory = {QStringLiteral("/z/one.zip"), QStringLiteral("/z/two.zip")};
  QString error;
  ASSERT_TRUE(
      SaveKlRestoreSettings(ini, s, QStringLiteral("KlRestore"), QStringLiteral("6.4"), error));
  const TKlRestoreSettings r = LoadKlRestoreSettings(ini, QString());
  EXPECT_EQ(r.Unpack, 2);
  EXPECT_FALSE(r.ReadProtected);
  EXPECT_TRUE(r.ArchiveBit);
  EXPECT_EQ(r.ZipHistory, s.ZipHistory);
}

// "Set file associations": this user's MIME types, desktop entry and
// default choices, taken back by the same switch without touching what
// names another program.
TEST(KlRestoreFileTypes, TheSwitchRegistersAndTakesBackOnlyItsOwnEntries) {
  TTempTree t;
  TEnvGuard env;
  // Both folders have to point into the test's tree before SetFileAssociations is called.
  // Otherwise it would change the MIME settings of the person running the tests.
  env.Set("XDG_DATA_HOME", t.Path(QStringLiteral("data")).toUtf8());
  env.Set("XDG_CONFIG_HOME", t.Path(QStringLiteral("config")).toUtf8());
  t.WriteFile(QStringLiteral("config/mimeapps.list"),
              "[Default Applications]\ntext/plain=editor.desktop\n\n"
              "[Added Associations]\napplication/gzip=archiver.desktop;\n");
  // A program in a folder with a blank and a backslash (the desktop's
  // tools want it there).
  const QString program = t.WriteFile(QStringLiteral("opt\\dir x/KlRestore"), "#!/bin/sh\n");
  ASSERT_TRUE(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner));
  QString error;
  ASSERT_TRUE(SetFileAssociations(program, error)) << error.toStdString();
  EXPECT_TRUE(FileAssociationsSet());
  const QString entry =
      t.Path(QStringLiteral("data/applications/")) + QLatin1String(FileAssociationEntry);
  // ReadFile takes a path relative to the tree, while entry is a full path, so it is converted
  // first.
  const QByteArray text = t.ReadFile(QDir(t.Path()).relativeFilePath(entry));
  const QStringList exec =
      QString::fromUtf8(text).split(u'\n').filter(QRegularExpression(QStringLiteral("^Exec=")));
  ASSERT_EQ(exec.size(), 1);
  // The entry is compared after decoding, not as text, because a blank and a backslash need
  // quoting in an Exec line. Decoding must give back exactly one argument; a missing quote would
  // split the path at the blank in "dir x".
  EXPECT_EQ(ParseDesktopExecLine(
                DesktopEntryValue(text, QStringLiteral("Desktop Entry"), QStringLiteral("Exec"))),
            QStringList{program});
  if (HaveTool("desktop-file-validate")) {
    const TToolResult valid = RunTool(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_EQ(valid.ExitCode, 0) << valid.Out.toStdString();
  }
  const QString list = QString::fromUtf8(t.ReadFile(QStringLiteral("config/mimeapps.list")));
  EXPECT_TRUE(list.contains(QStringLiteral("text/plain=editor.desktop\n")));
  EXPECT_TRUE(list.contains(QStringLiteral("application/x-kelbrin-enc=") +
                            QLatin1String(FileAssociationEntry) + u'\n'));
  // For a type that already has a handler, the program is put in front and the earlier one stays
  // behind it, so "archiver.desktop;" becomes the new entry followed by "archiver.desktop;".
  EXPECT_TRUE(list.contains(QStringLiteral("application/gzip=") +
                            QLatin1String(FileAssociationEntry) +
                            QStringLiteral(";archiver.desktop;")));
  // The desktop's own tools find the program as the default.
  if (HaveTool("gio")) {
    const TToolResult gio =
        RunTool(QStringLiteral("gio"),
                {QStringLiteral("mime"), QStringLiteral("application/x-kelbrin-gze")});
    EXPECT_TRUE(gio.Out.contains(QLatin1String(FileAssociationEntry))) << gio.Out.toStdString();
  }

  // The user chose another program for ".gz" meanwhile: that choice stays.
  QString changed = list;
  // The line break at the end of the pattern picks the right line. The name is followed by a line
  // break under the default choices but by ";archiver.desktop;" under the added associations, so
  // that second line keeps the program's entry and its removal can be checked too.
  changed.replace(QStringLiteral("application/gzip=") + QLatin1String(FileAssociationEntry) + u'\n',
                  QStringLiteral("application/gzip=viewer.desktop\n"));
  t.WriteFile(QStringLiteral("config/mimeapps.list"), changed.toUtf8());
  ASSERT_TRUE(RemoveFileAssociations(error)) << error.toStdString();
  EXPECT_FALSE(FileAssociationsSet());
  EXPECT_FALSE(QFileInfo::exists(entry));
  EXPECT_FALSE(t.Exists(QStringLiteral("data/mime/packages/kelbrin-klrestore.xml")));
  // The whole file is compared, so leftovers show as well as losses. The program's own types are
  // gone and its name is cut out of the gzip list, while the editor, the viewer chosen in between
  // and the archiver remain.
  EXPECT_EQ(t.ReadFile(QStringLiteral("config/mimeapps.list")),
            "[Default Applications]\ntext/plain=editor.desktop\napplication/gzip=viewer.desktop\n\n"
            "[Added Associations]\napplication/gzip=archiver.desktop;\n");
}

TEST(KlRestoreTempFolder, PrivateEmptiedAndNeverRunsPrograms) {
  TTempTree t;
  const QString dir = t.Path(QStringLiteral("KlRest"));
  ASSERT_TRUE(PrepareKlTempDir(dir));
  // In Qt's permission flags the two lowest hex digits stand for the group and for others. The
  // mask 0x0077 therefore demands that nobody but the owner can read, write or enter the folder
  // that holds decrypted files.
  EXPECT_EQ(QFileInfo(dir).permissions() & 0x0077, 0);
  // Left by a killed run: removed at the next start.
  t.WriteFile(QStringLiteral("KlRest/decrypted.txt"), "secret");
  ASSERT_TRUE(PrepareKlTempDir(dir));
  EXPECT_TRUE(QDir(dir).isEmpty());
  // One sign of a program is enough to refuse a file: the ELF header without an extension, "#!"
  // behind a harmless .txt name, a desktop entry, or the execute bit on a picture. The ELF text is
  // written as two literals because the E would otherwise be read as a further hex digit of \x7f.
  struct TCase {
    const char *name;
    QByteArray data;
    bool exec;
    bool safe;
  } cases[] = {{"notes.txt", "hello", false, true},
               {"tool",
                "\x7f"
                "ELFxxxx",
                false, false},
               {"run.txt", "#!/bin/sh\nrm -rf ~\n", false, false},
               {"x.desktop", "[Desktop Entry]\nExec=rm\n", false, false},
               {"image.png", "png", true, false}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    const QString f = t.WriteFile(QStringLiteral("KlRest/") + QString::fromLatin1(c.name), c.data);
    // The bit is added to the present permissions, so the file stays readable and a refusal is due
    // to the execute bit and not to a failed read.
    if (c.exec)
      QFile::setPermissions(f, QFile::permissions(f) | QFileDevice::ExeUser);
    QString reason;
    EXPECT_EQ(SafeToOpen(f, reason), c.safe) << reason.toStdString();
  }
  // Clearing empties the folder but keeps it, so it can be used again without being prepared once
  // more.
  ClearKlTempDir(dir);
  EXPECT_TRUE(QFileInfo(dir).isDir());
  EXPECT_TRUE(QDir(dir).isEmpty());
}

TEST(KlRestoreRuns, SelectionWholeFolderAndMissingFiles) {
  TTempTree t;
  t.Build({{QStringLiteral("bk/a.txt"), "A"},
           {QStringLiteral("bk/b.txt"), "B"},
           {QStringLiteral("bk/sub/c.txt"), "C"}});
  {
    SCOPED_TRACE("selection with a missing file");
    TKlRestoreRequest r =
        Request(krSelected, t.Path(QStringLiteral("bk")), t.Path(QStringLiteral("d1")));
    // A selected file that the backup lacks is counted as missing and makes the exit code an
    // error, but it does not stop the run: a.txt is still restored. b.txt exists in the backup but
    // was not chosen, so it must not appear.
    r.Selection = {QStringLiteral("a.txt"), QStringLiteral("gone.txt")};
    const TKlRestoreResult res = TKlRestoreRunner(r).Execute();
    EXPECT_EQ(res.ExitCode, TExitCode::Errors);
    EXPECT_EQ(res.Missing, 1);
    EXPECT_NE(res.Status, QStringLiteral("OK"));
    EXPECT_TRUE(res.ErrorLines.join(u'\n').contains(QStringLiteral("gone.txt")));
    EXPECT_EQ(t.ReadFile(QStringLiteral("d1/a.txt")), "A");
    EXPECT_FALSE(t.Exists(QStringLiteral("d1/b.txt")));
  }
  {
    SCOPED_TRACE("whole folder without subfolders");
    TKlRestoreRequest r =
        Request(krDirectory, t.Path(QStringLiteral("bk")), t.Path(QStringLiteral("d2")));
    r.SubDirs = false;
    const TKlRestoreResult res = TKlRestoreRunner(r).Execute();
    EXPECT_EQ(res.ExitCode, TExitCode::Ok) << res.Status.toStdString();
    EXPECT_EQ(res.Restored, 2);
    EXPECT_FALSE(t.Exists(QStringLiteral("d2/sub/c.txt")));
  }
  {
    SCOPED_TRACE("overwrite rules");
    t.WriteFile(QStringLiteral("d3/a.txt"), "mine");
    TKlRestoreRequest r =
        Request(krDirectory, t.Path(QStringLiteral("bk")), t.Path(QStringLiteral("d3")));
    // Of the three files in the backup only a.txt exists at the destination, so exactly one is
    // skipped. The same request is then run again with owAll to show that the rule alone makes the
    // difference.
    r.Overwrite = owNone;
    TKlRestoreResult res = TKlRestoreRunner(r).Execute();
    EXPECT_EQ(t.ReadFile(QStringLiteral("d3/a.txt")), "mine");
    EXPECT_EQ(res.Skipped, 1);
    r.Overwrite = owAll;
    res = TKlRestoreRunner(r).Execute();
    EXPECT_EQ(res.ExitCode, TExitCode::Ok);
    EXPECT_EQ(t.ReadFile(QStringLiteral("d3/a.txt")), "A");
  }
  {
    SCOPED_TRACE("one broken copy among good ones");
    t.WriteFile(QStringLiteral("bk2/good.txt"), "good");
    ASSERT_TRUE(WriteBrokenGzip(t.Path(QStringLiteral("bk2/bad.txt.gz")), 200000));
    // bad.txt is the name that bad.txt.gz unpacks to. The copy breaks off halfway through
    // unpacking, so writing straight to the final name would have destroyed this text.
    t.WriteFile(QStringLiteral("d5/bad.txt"), "keep me");
    TKlRestoreRequest r =
        Request(krDirectory, t.Path(QStringLiteral("bk2")), t.Path(QStringLiteral("d5")));
    r.Overwrite = owAll;
    const TKlRestoreResult res = TKlRestoreRunner(r).Execute();
    EXPECT_EQ(res.ExitCode, TExitCode::Errors);
    EXPECT_GE(res.Errors, 1);
    EXPECT_NE(res.Status, QStringLiteral("OK"));
    EXPECT_EQ(t.ReadFile(QStringLiteral("d5/good.txt")), "good");
    EXPECT_EQ(t.ReadFile(QStringLiteral("d5/bad.txt")), "keep me");
    // The log tells each file and the error below it, then the counts and
    // where the files went (its start and end lines are the window's); the
    // detail list names the failed file and its error.
    const QString bad = t.Path(QStringLiteral("bk2/bad.txt.gz"));
    const qsizetype at = res.LogLines.indexOf(QStringLiteral("  Restore: ") + bad +
                                              QStringLiteral(" to ") + t.Path("d5"));
    // The checks below read the line at + 1. Without this stop, a result of -1 would make them
    // look at the first line of the log and report something misleading.
    ASSERT_GE(at, 0) << res.LogLines.join(u'\n').toStdString();
    EXPECT_TRUE(res.LogLines.value(at + 1).startsWith(QStringLiteral("    *** Error - ")));
    EXPECT_EQ(res.LogLines.value(res.LogLines.size() - 2),
              QStringLiteral("  1 of 2 files restored (1 error)"));
    EXPECT_EQ(res.LogLines.last(), QStringLiteral("  Restored to: ") + t.Path("d5"));
    EXPECT_TRUE(res.LogLines.filter(QStringLiteral("==>")).isEmpty());
    EXPECT_TRUE(res.LogLines.filter(QStringLiteral("Status:")).isEmpty());
    ASSERT_EQ(res.ErrorLines.size(), 2) << res.ErrorLines.join(u'\n').toStdString();
    EXPECT_EQ(res.ErrorLines[0], QStringLiteral("Error restoring file: ") + bad);
    // The log line starts with four blanks and "*** ", eight characters together. Cutting them
    // leaves "Error - ..." and the detail list shows that same text behind three blanks, so a
    // changed prefix in the log also needs a changed number here.
    EXPECT_EQ(res.ErrorLines[1], QStringLiteral("   ") + res.LogLines.value(at + 1).mid(8));
    EXPECT_EQ(EndText(krDirectory, res), QStringLiteral("1 files copied - 1 errors"));
  }
  {
    SCOPED_TRACE("a missing backup folder");
    const TKlRestoreResult res =
        TKlRestoreRunner(
            Request(krDirectory, t.Path(QStringLiteral("nope")), t.Path(QStringLiteral("d4"))))
            .Execute();
    EXPECT_EQ(res.ExitCode, TExitCode::SourceNotFound);
  }
}

TEST(KlRestoreRuns, FoldersLeftEmptyByTheRunGoButEarlierOnesAndTheDestinationStay) {
  TTempTree t;
  t.WriteFile(QStringLiteral("bk/keep/ok.txt"), "ok");
  // The broken copy is the only file below sub/deeper. When it fails, that folder has been made
  // for nothing, which is the situation under test.
  ASSERT_TRUE(WriteBrokenGzip(t.Path(QStringLiteral("bk/sub/deeper/bad.txt.gz")), 100000));
  ASSERT_TRUE(QDir().mkpath(t.Path(QStringLiteral("d/old-empty"))));
  ASSERT_TRUE(QDir().mkpath(t.Path(QStringLiteral("d/sub"))));
  // Both runs share the destination "d", so the order counts. The run with true leaves
  // d/sub/deeper behind; if it came first, the run with false would find that folder already there
  // and would have to keep it.
  for (const bool emptyDirs : {false, true}) {
    SCOPED_TRACE(emptyDirs ? "empty folders restored" : "empty folders not restored");
    TKlRestoreRequest r = Request(krDirectory, t.Path(QStringLiteral("bk")), t.Path("d"));
    r.EmptyDirs = emptyDirs;
    r.Overwrite = owAll;
    const TKlRestoreResult res = TKlRestoreRunner(r).Execute();
    EXPECT_EQ(res.ExitCode, TExitCode::Errors);
    EXPECT_EQ(t.ReadFile(QStringLiteral("d/keep/ok.txt")), "ok");
    EXPECT_TRUE(t.Exists(QStringLiteral("d/old-empty")));
    EXPECT_TRUE(t.Exists(QStringLiteral("d/sub"))); // there before the run
    EXPECT_EQ(t.Exists(QStringLiteral("d/sub/deeper")), emptyDirs);
  }
  // A destination that the run made and left empty stays: it was asked for.
  TKlRestoreRequest r = Request(krSelected, t.Path(QStringLiteral("bk")), t.Path("new"));
  r.Selection = {QStringLiteral("sub/deeper/bad.txt.gz")};
  (void)TKlRestoreRunner(r).Execute();
  EXPECT_FALSE(t.Exists(QStringLiteral("new/sub")));
}

TEST(KlRestoreRuns, ArchivesPerFolderRestoreTheTreeWithTheNewestVersion) {
  TTempTree t;
  // Archives "bk*.zip" in a root folder and a subfolder; the subfolder holds
  // c.txt in an older and a newer archive, and an empty archive.
  const QString script =
      QStringLiteral("import zipfile,sys,os\n"
                     "def z(path, entries):\n"
                     "  os.makedirs(os.path.dirname(path), exist_ok=True)\n"
                     "  with zipfile.ZipFile(path,'w') as f:\n"
                     "    for name,data,year in entries:\n"
                     "      f.writestr(zipfile.ZipInfo(name,(year,1,2,3,4,6)),data)\n"
                     "r=sys.argv[1]\n"
                     "z(r+'/bk1.zip',[('a.txt',b'A',2020)])\n"
                     "z(r+'/sub/bk1.zip',[('c.txt',b'old',2019)])\n"
                     "z(r+'/sub/bk2.zip',[('c.txt',b'new',2021),('d.txt',b'D',2021)])\n"
                     "z(r+'/sub/bk3.zip',[])\n");
  ASSERT_EQ(
      RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, t.Path("bk")})
          .ExitCode,
      0);
  // The source is a folder with a file mask. The mask is applied in the root folder and again in
  // the subfolder, and the entries of sub/bk1.zip are restored below "sub".
  TKlRestoreRequest r = Request(krZipPerFolder, t.Path("bk/bk*.zip"), t.Path("out"));
  TKlRestoreRunner preview(r);
  QStringList listed;
  for (const TRestoreItem &i : preview.Preview())
    listed << i.Dest;
  // The order of the preview is not under test, so the names are sorted before the comparison.
  // c.txt is in two archives but is expected once; the restore must then take the entry dated 2021
  // and not the one from 2019. The empty archive adds nothing and is no error.
  listed.sort();
  EXPECT_EQ(listed, (QStringList{"a.txt", "sub/c.txt", "sub/d.txt"}));
  const TKlRestoreResult res = TKlRestoreRunner(r).Execute();
  EXPECT_EQ(res.ExitCode, TExitCode::Ok) << res.Status.toStdString();
  EXPECT_EQ(t.ReadFile("out/a.txt"), "A");
  EXPECT_EQ(t.ReadFile("out/sub/c.txt"), "new");
  EXPECT_EQ(t.ReadFile("out/sub/d.txt"), "D");
  // One file chosen by its path below the root.
  r.Dest = t.Path("one");
  r.Selection = {"sub/c.txt"};
  EXPECT_EQ(TKlRestoreRunner(r).Execute().ExitCode, TExitCode::Ok);
  EXPECT_EQ(t.ReadFile("one/sub/c.txt"), "new");
  EXPECT_FALSE(t.Exists("one/a.txt"));
}

TEST(KlRestorePreview, LinesGroupFilesByFolder) {
  auto item = [](const char *dest, qint64 size, bool selected = true) {
    TRestoreItem i;
    i.Dest = QString::fromUtf8(dest);
    i.USize = size;
    i.UTime = 1600000000;
    i.Selected = selected;
    return i;
  };
  // A folder entry and an unselected file are mixed in to show that neither gets a line nor adds
  // to the totals.
  TRestoreItem folder = item("sub", 0);
  folder.Type = ftEmpty;
  const std::vector<TRestoreItem> items = {
      item("a.txt", 10),     item("sub/b.txt", 20),           item("sub/x/c.txt", 30),
      item("sub/d.txt", 40), item("left-out.txt", 99, false), folder};
  int count = 0;
  qint64 total = 0;
  const std::vector<TSelectionLine> lines = PreviewLines(items, count, total);
  QStringList shown;
  // Group lines start with an asterisk and are shown with their file count; file lines are cut at
  // the first separator, which leaves the name. c.txt comes before d.txt in the input, yet all
  // files of ./sub are listed before the group ./sub/x begins.
  for (const TSelectionLine &l : lines)
    shown << (l.Text.startsWith(u'*') ? l.Text + u'=' + QString::number(l.FileCount)
                                      : l.Text.section(u'|', 0, 0));
  EXPECT_EQ(shown, (QStringList{"*./=1", " a.txt", "*./sub=2", " b.txt", " d.txt", "*./sub/x=1",
                                " c.txt"}));
  // Four files are selected, with 10 + 20 + 30 + 40 = 100 bytes. The 99 bytes of left-out.txt
  // would show at once if it were counted.
  EXPECT_EQ(count, 4);
  EXPECT_EQ(total, 100);
  EXPECT_EQ(lines[1].Text.count(u'|'), 2);
}

TEST(KlRestoreRuns, PointInTimeTakesTheNewestVersionWrittenBeforeTheEndOfTheDay) {
  TTempTree t;
  // Run folders by their files' own times (local time).
  struct TFile {
    const char *Path, *Data;
    QDateTime Time;
  };
  const auto at = [](int month, int day, int h, int m) {
    return QDateTime(QDate(2024, month, day), QTime(h, m));
  };
  const TFile files[] = {
      {"bk/R1/a.txt", "a1", at(3, 1, 10, 0)},      {"bk/R2/a.txt", "a2", at(3, 5, 10, 0)},
      {"bk/R3/a.txt", "a3", at(3, 9, 10, 0)},      {"bk/R2/b.txt", "b-late", at(3, 6, 23, 59)},
      {"bk/R3/c.txt", "c-next", at(3, 7, 0, 0)},   {"bk/R1/sub/d.txt", "d1", at(3, 1, 8, 0)},
      {"bk2/R1/DrvE/x.txt", "x1", at(3, 1, 8, 0)}, {"bk2/R1/DrvC/y.txt", "y1", at(3, 1, 8, 0)},
      {"bk2/R2/DrvE/x.txt", "x2", at(3, 2, 8, 0)},
  };
  for (const TFile &f : files)
    ASSERT_TRUE(WriteFileAt(t, QString::fromLatin1(f.Path), f.Data, f.Time));
  // The drive mask is written in lower case and still finds DrvE, so it is compared without regard
  // to case. R1/DrvC does not match and is left out.
  EXPECT_EQ(ListScheduleFolders(t.Path(QStringLiteral("bk2")), QStringLiteral("*.*"),
                                QStringLiteral("drve")),
            (QStringList{QStringLiteral("R1/DrvE"), QStringLiteral("R2/DrvE")}));

  struct TCase {
    const char *Name, *Source;
    QDate Day;
    const char *FolderMask, *DriveMask;
    std::vector<std::pair<const char *, const char *>> Expected; // file, data ("" absent)
    TExitCode ExitCode;
  };
  // For 6 March the limit is midnight at the end of that day. a2 of 5 March wins over a1, and a3
  // of 9 March is too late; the b.txt written at 23:59 on the 6th still counts, while the c.txt
  // written at 0:00 on the 7th does not. sub/d.txt exists only in R1 and is taken from there, so
  // each file is looked up across the runs separately.
  const TCase cases[] = {
      {"day between the runs",
       "bk",
       QDate(2024, 3, 6),
       "*.*",
       "",
       {{"a.txt", "a2"}, {"b.txt", "b-late"}, {"c.txt", ""}, {"sub/d.txt", "d1"}},
       TExitCode::Ok},
      {"last day",
       "bk",
       QDate(2024, 3, 9),
       "*",
       "",
       {{"a.txt", "a3"}, {"c.txt", "c-next"}},
       TExitCode::Ok},
      {"only matching run folders",
       "bk",
       QDate(2024, 3, 9),
       "R1",
       "",
       {{"a.txt", "a1"}, {"b.txt", ""}},
       TExitCode::Ok},
      {"one drive of each run",
       "bk2",
       QDate(2024, 3, 9),
       "*.*",
       "DrvE",
       {{"x.txt", "x2"}, {"y.txt", ""}},
       TExitCode::Ok},
      {"before every file", "bk", QDate(2024, 2, 1), "*.*", "", {{"a.txt", ""}}, TExitCode::Errors},
      {"no matching folder",
       "bk",
       QDate(2024, 3, 9),
       "BD*",
       "",
       {{"a.txt", ""}},
       TExitCode::Errors},
  };
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString dest = t.Path(QStringLiteral("d%1").arg(++n));
    TKlRestoreRequest r = Request(krPointInTime, t.Path(QString::fromLatin1(c.Source)), dest);
    r.RestoreDate = c.Day;
    r.FolderMask = QString::fromLatin1(c.FolderMask);
    r.DriveMask = QString::fromLatin1(c.DriveMask);
    // The preview lists what the restore takes and writes nothing.
    const std::vector<TRestoreItem> listed = TKlRestoreRunner(r).Preview();
    // Checked between the preview and the restore, because afterwards the folder may exist for
    // good reason.
    EXPECT_FALSE(QFileInfo::exists(dest));
    const TKlRestoreResult res = TKlRestoreRunner(r).Execute();
    EXPECT_EQ(res.ExitCode, c.ExitCode) << res.Status.toStdString();
    size_t present = 0;
    for (const auto &[file, data] : c.Expected) {
      const QString rel = QStringLiteral("d%1/").arg(n) + QString::fromLatin1(file);
      // Tests the first character of the expected text, so an empty text stands for a file that
      // must not be there.
      if (*data) {
        ++present;
        EXPECT_EQ(t.ReadFile(rel), QByteArray(data)) << file;
      } else {
        EXPECT_FALSE(t.Exists(rel)) << file;
      }
    }
    // A run that finds nothing ends with a message of its own instead of a plain success. When it
    // does find files, the preview has to promise exactly as many as are restored.
    if (c.ExitCode == TExitCode::Ok)
      EXPECT_EQ(size_t(res.Restored), listed.size());
    else
      EXPECT_EQ(res.Status, QStringLiteral("No matching files for Restore found!"));
    // This is a lower bound because a case need not name all its files: the one for 9 March leaves
    // out b.txt and sub/d.txt, which are listed too.
    EXPECT_GE(listed.size(), present);
  }
  const TKlRestoreResult missing =
      TKlRestoreRunner(
          Request(krPointInTime, t.Path(QStringLiteral("none")), t.Path(QStringLiteral("dx"))))
          .Execute();
  EXPECT_EQ(missing.ExitCode, TExitCode::SourceNotFound);

  // Cancelled while scanning the run folders: nothing is restored.
  {
    TKlRestoreRequest r = Request(krPointInTime, t.Path(QStringLiteral("bk")), t.Path("dc"));
    r.RestoreDate = QDate(2024, 3, 9);
    TKlRestoreRunner runner(r);
    // The callback cancels when the second run folder is announced, so the scan has already seen
    // files by then. Not even the destination folder may be made from that half-finished result.
    int scanned = 0;
    runner.OnScanFolder = [&](const QString &, int) {
      if (++scanned == 2)
        runner.Cancel();
    };
    const TKlRestoreResult res = runner.Execute();
    EXPECT_EQ(res.ExitCode, TExitCode::Aborted);
    EXPECT_EQ(res.Restored, 0);
    EXPECT_FALSE(t.Exists(QStringLiteral("dc")));
  }
  // A zip archive, or a path inside one, holds no run folders.
  t.WriteFile(QStringLiteral("arch.zip"), "PK");
  // The file holds just two letters and is no readable archive, so the refusal cannot depend on
  // opening it. Preview and Execute must report the same text, one through its argument and the
  // other in the result.
  for (const char *source : {"arch.zip", "arch.zip/R1"}) {
    SCOPED_TRACE(source);
    const TKlRestoreRequest r =
        Request(krPointInTime, t.Path(QString::fromLatin1(source)), t.Path("dz"));
    const QString refused =
        QStringLiteral("Zip archives are not supported to restore files from schedule!");
    QString status;
    EXPECT_TRUE(TKlRestoreRunner(r).Preview(&status).empty());
    EXPECT_EQ(status, refused);
    EXPECT_EQ(TKlRestoreRunner(r).Execute().Status, refused);
  }
}

TEST(KlRestorePaths, ArchivesInPathsAndTheListWidth) {
  TTempTree t;
  // This is a real folder with an archive-like name. The /bak paths in the table are judged by
  // their names alone, so the case of folderZip shows that an existing folder overrules the
  // ending.
  ASSERT_TRUE(QDir().mkpath(t.Path(QStringLiteral("d.zip/sub"))));
  struct TCase {
    QString Path;
    bool Found;
    QString Archive, Inner;
  };
  const QString folderZip = t.Path(QStringLiteral("d.zip/sub"));
  const TCase cases[] = {
      {QStringLiteral("/bak/x.zip/sub/a.txt"), true, QStringLiteral("/bak/x.zip"),
       QStringLiteral("sub/a.txt")},
      {QStringLiteral("/bak/x.zip"), true, QStringLiteral("/bak/x.zip"), QString()},
      {QStringLiteral("/bak/A.ZIP/b/"), true, QStringLiteral("/bak/A.ZIP"), QStringLiteral("b")},
      {QStringLiteral("/bak/sub"), false, QStringLiteral("/bak/sub"), QString()},
      {QStringLiteral("/bak/x.zipped/a"), false, QStringLiteral("/bak/x.zipped/a"), QString()},
      {folderZip, false, folderZip, QString()}, // a folder named like an archive
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Path.toStdString());
    // FindArchiveInPath changes its first argument: it is cut down to the archive and the rest
    // goes to inner, without a closing slash. When no archive is found, the path must come back
    // unchanged and inner empty. A copy is passed so that c.Path stays available for
    // IsArchivePath.
    QString path = c.Path, inner;
    EXPECT_EQ(FindArchiveInPath(path, inner), c.Found);
    EXPECT_EQ(path, c.Archive);
    EXPECT_EQ(inner, c.Inner);
    EXPECT_EQ(IsArchivePath(c.Path), c.Found);
  }

  // "Split": per mille of the centre, pixels, or 800 per mille when out of
  // the range of half to four fifths of the centre.
  const struct {
    // Worked from the table: 500 per mille of 833 is 416.5 and rounds to 417. 900 per mille is
    // above four fifths, so 800 per mille applies and 666.4 becomes 666. A number without the sign
    // is in pixels: 700 of 1000 is within 500 to 800 and stays, while 300 is below half and gives
    // 800.
    const char16_t *Split;
    int Centre, Width;
  } widths[] = {
      {u"500\u2030", 833, 417},
      {u"900\u2030", 833, 666},
      {u"abc", 833, 666},
      {u"", 833, 666},
      {u"", 1200, 800},
      {u"700", 1000, 700},
      {u" 750 \u2030", 1000, 750},
      {u"300", 1000, 800},
  };
  for (const auto &w : widths)
    EXPECT_EQ(SplitToListWidth(QString::fromUtf16(w.Split), w.Centre), w.Width)
        << QString::fromUtf16(w.Split).toStdString() << " of " << w.Centre;
  EXPECT_EQ(ListWidthToSplit(600, 1000), QStringLiteral("600\u2030"));
  // Saving and loading must not shift the splitter. 417 of 833 is about 500.6 per mille, and both
  // 500 and 501 per mille lead back to 417 after rounding.
  EXPECT_EQ(SplitToListWidth(ListWidthToSplit(417, 833), 833), 417);
}

TEST(KlRestoreRuns, KeptCopiesAreIgnoredLeftOutOrRestoredAsTheVersionOfADay) {
  TTempTree t;
  // All files are dated at noon of a day in May 2024, so a chosen day clearly includes its own
  // files and the table can be read by day numbers.
  const auto day = [](int d) { return QDateTime(QDate(2024, 5, d), QTime(12, 0)); };
  const struct {
    const char *Path, *Data;
    int Day;
  } files[] = {{"bk/report.txt", "r10", 10},
               {"bk/report.bak-1.txt", "r5", 5},
               {"bk/report.txt.bak-2", "r8", 8},
               {"bk/sub/other.txt", "o", 3}};
  for (const auto &f : files)
    ASSERT_TRUE(WriteFileAt(t, QString::fromLatin1(f.Path), f.Data, day(f.Day)));
  struct TCase {
    const char *Name;
    int Mode;
    int Day;
    const char *Existing; // a report.txt at the destination before ("" none)
    std::vector<std::pair<const char *, const char *>> Expected;
    int Skipped;
  };
  // Three files stand for report.txt, in two ways of naming kept copies: the mark before the
  // extension or after it. For day 9, r10 is too new and r8 beats r5, so r8 is restored as
  // report.txt; for day 6 only r5 is old enough; for day 10 the current file wins. other.txt has
  // no kept copies and is restored as usual.
  const TCase cases[] = {
      {"ignored: restored as named",
       bkIgnore,
       0,
       "",
       {{"report.txt", "r10"}, {"report.bak-1.txt", "r5"}, {"report.txt.bak-2", "r8"}},
       0},
      {"excluded",
       bkExclude,
       0,
       "",
       {{"report.txt", "r10"},
        {"report.bak-1.txt", ""},
        {"report.txt.bak-2", ""},
        {"sub/other.txt", "o"}},
       0},
      {"the version of day 9",
       bkInclude,
       9,
       "",
       {{"report.txt", "r8"}, {"report.bak-1.txt", ""}, {"sub/other.txt", "o"}},
       0},
      {"the version of day 6", bkInclude, 6, "", {{"report.txt", "r5"}}, 0},
      {"the last day", bkInclude, 10, "", {{"report.txt", "r10"}}, 0},
      {"never overwrite holds for the file a kept copy stands for",
       bkInclude,
       9,
       "mine",
       {{"report.txt", "mine"}, {"sub/other.txt", "o"}},
       1},
  };
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString dest = QStringLiteral("d%1").arg(++n);
    if (*c.Existing)
      t.WriteFile(dest + QStringLiteral("/report.txt"), c.Existing);
    TKlRestoreRequest r = Request(krDirectory, t.Path(QStringLiteral("bk")), t.Path(dest));
    r.BakMode = c.Mode;
    // Day 0 in the table means that the case has no day, but QDate would be invalid with it, so 1
    // is used. The first two modes still restore r10 of 10 May, which shows that they do not look
    // at this date.
    r.BakDate = QDate(2024, 5, c.Day ? c.Day : 1);
    // No file may be overwritten in these runs. The destinations start out empty except in the
    // last case, where r8 would be written to report.txt, so the existing "mine" must stop it
    // although the copy has another name in the backup.
    r.Overwrite = owNone;
    const std::vector<TRestoreItem> listed = TKlRestoreRunner(r).Preview();
    const TKlRestoreResult res = TKlRestoreRunner(r).Execute();
    EXPECT_EQ(res.ExitCode, TExitCode::Ok) << res.Status.toStdString();
    if (c.Skipped == 0)
      EXPECT_EQ(res.Skipped, 0);
    else
      EXPECT_GE(res.Skipped, c.Skipped);
    for (const auto &[file, data] : c.Expected) {
      const QString rel = dest + u'/' + QString::fromLatin1(file);
      if (*data)
        EXPECT_EQ(t.ReadFile(rel), QByteArray(data)) << file;
      else
        EXPECT_FALSE(t.Exists(rel)) << file;
    }
    // The listing shows one line per restored name.
    QSet<QString> names;
    for (const TRestoreItem &i : listed)
      names.insert(i.Dest);
    // A set drops repeated names, so equal sizes mean that no name is listed twice. Without the
    // choice between versions, report.txt could appear up to three times for day 10.
    EXPECT_EQ(names.size(), qsizetype(listed.size()));
  }
}

TEST(KlRestoreRuns, ZipEntriesAndHostileNamesStayInTheDestination) {
  if (!HaveTool("/usr/bin/python3"))
    GTEST_SKIP() << "python3 missing";
  TTempTree t;
  t.MakeDir(QStringLiteral("d"));
  const QString zip = t.Path(QStringLiteral("a.zip"));
  ASSERT_TRUE(MakeZip(zip, {{QStringLiteral("ok.txt"), "fine"},
                            {QStringLiteral("dir/in.txt"), "inner"},
                            {QStringLiteral("../evil.txt"), "evil"},
                            {QStringLiteral("/abs.txt"), "abs"}}));
  TKlRestoreRequest r = Request(krZip, zip, t.Path(QStringLiteral("d")));
  const std::vector<TRestoreItem> listed = TKlRestoreRunner(r).Preview();
  // Four entries are in the archive, but the two whose names lead out of the destination are not
  // offered at all. The restore below still reports them, so a user learns that something was left
  // out.
  EXPECT_EQ(listed.size(), 2u);
  const TKlRestoreResult all = TKlRestoreRunner(r).Execute();
  EXPECT_EQ(all.ExitCode, TExitCode::Errors); // the refused names are errors of the run
  EXPECT_EQ(t.ReadFile(QStringLiteral("d/ok.txt")), "fine");
  EXPECT_EQ(t.ReadFile(QStringLiteral("d/dir/in.txt")), "inner");
  // Seen from "d", "../evil.txt" would land in the root of the test's tree, and "/abs.txt" in the
  // root of the file system. These are the two places looked at.
  EXPECT_FALSE(t.Exists(QStringLiteral("evil.txt")));
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/abs.txt")));

  // One entry of an archive.
  const QString good = t.Path(QStringLiteral("b.zip"));
  // A second archive with ordinary names is needed here, because a.zip ends with errors on account
  // of its refused names and could not show a plain Ok.
  ASSERT_TRUE(MakeZip(good, {{QStringLiteral("x.txt"), "X"}, {QStringLiteral("y.txt"), "Y"}}));
  TKlRestoreRequest one = Request(krZip, good, t.Path(QStringLiteral("e")));
  one.Selection = {QStringLiteral("y.txt")};
  const TKlRestoreResult res = TKlRestoreRunner(one).Execute();
  EXPECT_EQ(res.ExitCode, TExitCode::Ok) << res.Status.toStdString();
  EXPECT_EQ(t.ReadFile(QStringLiteral("e/y.txt")), "Y");
  EXPECT_FALSE(t.Exists(QStringLiteral("e/x.txt")));

  // A folder inside an archive: its entries only, with their paths.
  TKlRestoreRequest folder = Request(krZip, zip, t.Path(QStringLiteral("f")));
  // Narrows the archive to one folder but does not shorten the names: the file is still restored
  // as dir/in.txt and not as in.txt.
  folder.ZipFolder = QStringLiteral("dir");
  const std::vector<TRestoreItem> inDir = TKlRestoreRunner(folder).Preview();
  ASSERT_EQ(inDir.size(), 1u);
  EXPECT_EQ(inDir[0].Dest, QStringLiteral("dir/in.txt"));
  (void)TKlRestoreRunner(folder).Execute(); // the refused names count as errors
  EXPECT_EQ(t.ReadFile(QStringLiteral("f/dir/in.txt")), "inner");
  EXPECT_FALSE(t.Exists(QStringLiteral("f/ok.txt")));
}

TEST(KlRestoreRuns, CancelMidRestoreLeavesExistingFilesWhole) {
  TTempTree t;
  t.Build({{QStringLiteral("bk/1.bin"), TestData(100000, 1)},
           {QStringLiteral("bk/2.bin"), TestData(100000, 2)}});
  // Both destination files exist beforehand with short texts, so a half-written file can be told
  // apart from an old one and from a finished one by its content and size.
  t.WriteFile(QStringLiteral("d/1.bin"), "old one");
  t.WriteFile(QStringLiteral("d/2.bin"), "old two");
  TKlRestoreRequest r =
      Request(krDirectory, t.Path(QStringLiteral("bk")), t.Path(QStringLiteral("d")));
  r.Overwrite = owAll;
  TKlRestoreRunner runner(r);
  std::mutex m;
  std::condition_variable cv;
  bool atFirst = false, release = false;
  // Called from within Execute, so it blocks the worker's thread. The wait gives the mutex back,
  // which lets the test's thread in to cancel while the first file is being started. release stays
  // true afterwards, so a further call would pass straight through.
  runner.OnFileStart = [&](const TRestoreItem &) {
    std::unique_lock lock(m);
    atFirst = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  };
  TKlRestoreResult res;
  std::thread worker([&] { res = runner.Execute(); });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return atFirst; });
    // Cancel comes before release, and both under the lock. The worker therefore cannot go on
    // until the cancel has been made, which keeps the outcome independent of timing.
    runner.Cancel();
    release = true;
    cv.notify_all();
  }
  // res is written by the worker without a lock, so it may be read only after the join.
  worker.join();
  EXPECT_EQ(res.ExitCode, TExitCode::Aborted);
  for (const char *name : {"d/1.bin", "d/2.bin"}) {
    const QByteArray data = t.ReadFile(QString::fromLatin1(name));
    // The test leaves open whether a file was replaced or not, but not a state in between: either
    // the old text or the full 100000 bytes.
    EXPECT_TRUE(data == "old one" || data == "old two" || data.size() == 100000) << name;
  }
  // No staging file is left behind.
  EXPECT_EQ(QDir(t.Path(QStringLiteral("d"))).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(KlRestoreRuns, APausedRestoreWritesNothingUntilItGoesOnOrIsStopped) {
  TTempTree t;
  t.Build({{QStringLiteral("bk/1.txt"), "one"}, {QStringLiteral("bk/2.txt"), "two"}});
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped while held" : "held and let go on");
    const QString dest = stop ? QStringLiteral("stopped") : QStringLiteral("resumed");
    TKlRestoreRunner runner(Request(krDirectory, t.Path(QStringLiteral("bk")), t.Path(dest)));
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    // The first file holds the run before it is written.
    runner.OnFileStart = [&](const TRestoreItem &) {
      std::lock_guard lock(m);
      // Pauses at the first file only. Without the flag the second file would pause the run again
      // after it was let go on, and the join below would wait forever. The pause is set before
      // held is announced, so the test cannot lift it too early.
      if (!held) {
        runner.SetPaused(true);
        held = true;
        cv.notify_all();
      }
    };
    TKlRestoreResult res;
    std::thread worker([&] { res = runner.Execute(); });
    {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return held; });
    }
    // Held: nothing is written while the pause lasts.
    EXPECT_TRUE(QDir(t.Path(dest)).entryList(QDir::Files).isEmpty());
    // Cancel has to wake a run that is held, without the pause being lifted first; otherwise the
    // join would not return. The file whose start was already announced is then not written
    // either, hence 0 restored files.
    if (stop)
      runner.Cancel();
    else
      runner.SetPaused(false);
    worker.join();
    EXPECT_EQ(res.ExitCode, stop ? TExitCode::Aborted : TExitCode::Ok) << res.Status.toStdString();
    EXPECT_EQ(t.Exists(dest + QStringLiteral("/2.txt")), !stop);
    EXPECT_EQ(res.Restored, stop ? 0 : 2);
  }
}

TEST(KlRestoreModel, HandsOutRowsInSlices) {
  std::vector<TRestoreItem> items(100000);
  for (size_t i = 0; i < items.size(); ++i)
    items[i].Dest = QStringLiteral("f%1").arg(i);
  TRestoreItemModel model;
  model.SetItems(std::move(items));
  // The model holds 100000 items but hands them to the view in slices, so rowCount is what has
  // been fetched so far and TotalCount is the full number. A caller that needs the number of files
  // must not take rowCount.
  EXPECT_EQ(model.rowCount(), TRestoreItemModel::Slice);
  ASSERT_TRUE(model.canFetchMore({}));
  model.fetchMore({});
  EXPECT_EQ(model.rowCount(), 2 * TRestoreItemModel::Slice);
  EXPECT_EQ(model.TotalCount(), 100000);
  // Row 1500 has to lie within the two slices fetched so far, so this line also depends on the
  // size of Slice.
  EXPECT_EQ(model.data(model.index(1500, 0), Qt::DisplayRole).toString(), QStringLiteral("f1500"));
  // Sorting reorders the rows only; the slices start again.
  model.sort(0, Qt::DescendingOrder);
  EXPECT_EQ(model.rowCount(), TRestoreItemModel::Slice);
  // The greatest name comes from the far end of the list, so sorting covers all items and not just
  // the rows handed out. f99999 as last and f1 as second hold both for sorting by text and by
  // number; the test leaves open which of the two is used.
  EXPECT_EQ(model.Item(0).Dest, QStringLiteral("f99999"));
  model.sort(0, Qt::AscendingOrder);
  EXPECT_EQ(model.Item(1).Dest, QStringLiteral("f1"));

  // Sizes in the suite's units: one byte is "1 B" (never "1 bytes").
  std::vector<TRestoreItem> sized(2);
  sized[0].USize = 1;
  sized[1].USize = 2048;
  // Replaces the earlier 100000 items. Column 1 shows the size, and 2048 bytes divided by 1024
  // give the 2.00 KiB expected below.
  model.SetItems(std::move(sized));
  EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("1 B"));
  EXPECT_EQ(model.data(model.index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("2.00 KiB"));
}

TEST(KlRestoreModel, FolderTreeCountsAndNarrowsTheRows) {
  std::vector<TRestoreItem> items;
  for (const char *dest : {"a.txt", "x/b.txt", "x/y/c.txt", "x/y/d.txt", "z/e.txt"}) {
    TRestoreItem i;
    i.Dest = QString::fromUtf8(dest);
    items.push_back(i);
  }
  // Own counts the files directly in a folder and Below those in its subfolders at any depth,
  // without the own ones. For x that is b.txt against c.txt and d.txt, so 1 and 2; the top folder
  // has a.txt as its own and the other four below.
  const QMap<QString, TFolderCount> counts = FolderCounts(items);
  EXPECT_EQ(counts.keys(), (QStringList{"", "x", "x/y", "z"}));
  EXPECT_EQ(counts.value("").Own, 1);
  EXPECT_EQ(counts.value("").Below, 4);
  EXPECT_EQ(counts.value("x").Own, 1);
  EXPECT_EQ(counts.value("x").Below, 2);
  EXPECT_EQ(counts.value("x/y").Own, 2);
  TRestoreItemModel model;
  model.SetItems(items);
  // The second argument tells whether files of subfolders are shown too. The top folder has 1 row
  // without them and 5 with them. The last step goes from one row back to five, so narrowing must
  // hide items and not drop them.
  model.ShowFolder("x/y", false);
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.Item(1).Dest, "x/y/d.txt");
  model.ShowFolder(QString(), false);
  EXPECT_EQ(model.rowCount(), 1);
  model.ShowFolder(QString(), true);
  EXPECT_EQ(model.rowCount(), 5);
}
