/*
 * Checks how a task model is written to a task file and read back, covering exact layout, older
 * key forms, damaged input and the statistics update after a run. Most tests build a TTaskModel or
 * a hand-written ini text, pass it through SaveTaskFile or LoadTaskFile in a temporary folder, and
 * compare the model, the stored text or the list of load problems. FullModel is the shared sample,
 * and the round-trip, layout and stored-file tests depend on its exact values. Inputs such as
 * CmdAltUser, ReplSourceDir and CheckVolume have to be set on the model before it loads, because
 * the load acts on them. Later tests cover the selection of subfolders by mask and the defaults
 * taken from the program's preferences.
 */
#include "TaskTestSupport.h"
#include "common/ProgramGuard.h"
#include "common/TestSupport.h"
#include "copyengine/Crypt.h"
#include "foundation/IniFileUtils.h"
#include "platform/SysErrors.h"
#include "task/BackupLog.h"
#include "task/TaskChecks.h"
#include "task/TaskFileKeys.h"
#include "task/TaskFileSummary.h"
#include "task/TaskFileValues.h"
#include "task/TaskModel.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelbrin;
using kelbrin::test::FolderEntry;
using kelbrin::test::OneFolderTask;
using kelbrin::test::TTempTree;

namespace {

// Gives a date as the count of days since 30 December 1899, the form in which TmPeriod holds its
// dates. 2 January 2023 becomes 44928 and 29 February 2024 becomes 45351; a time of day would be
// the fraction, which stays zero here.
double Day(int y, int m, int d) {
  return static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

// Fixture shared by the tests. GoogleTest builds a new object for each test, so no test sees the
// files of another. FGuard is declared before FTree and is therefore set up first and torn down
// last.
class TaskFile : public ::testing::Test {
protected:
  kelbrin::test::TProgramGuard FGuard;
  TTempTree FTree;

  // Builds a path and creates nothing. Both helpers default to the same name, so a test can call
  // WriteTask and then load Task() without passing a name around.
  QString Task(const QString &name = "t.buj") const { return FTree.Path(name); }
  // Takes the ini text with plain line feeds and passes it through Utf16TaskText before writing.
  // Tests that need exact raw bytes call FTree.WriteFile directly instead. A second call with the
  // same name replaces the text of the first, which the table tests rely on.
  QString WriteTask(const QString &text, const QString &name = "t.buj") const {
    return FTree.WriteFile(name, kelbrin::test::Utf16TaskText(text));
  }

  // A task that sets every setting away from its default.
  TTaskModel FullModel() const {
    // The folders are made on disk as well as named in the model, so a test that loads a file
    // describing this model has to call FullModel first. A folder that is absent is marked as not
    // available by the load.
    FTree.MakeDir("src/a b/sub one");
    FTree.MakeDir("src/a b/sub2");
    FTree.MakeDir("other/place");
    TTaskModel m;
    TTaskSettings &s = m.Settings;
    s.Medium = TDestMedium::Server;
    s.Destination = "/backup/%date%/data";
    s.TaskNote = "A \"quoted\" note # with hash ## and  blanks ";
    s.TaskPwd = "task secret";
    s.DriveId = "Disk?";
    s.MaxRate = 250;
    s.FullSpeed = false;
    s.TaskPriority = 2;
    s.MailMode = mmError;
    s.SourceDelete = true;
    s.DelSourceDelDir = 3;
    s.Verify = true;
    s.ResetArcBit = true;
    s.UseVss = true;
    s.Compress = true;
    s.ZipCompress = true;
    s.AktNoComp = {"jpg", "my type", "zip"};
    s.Encrypt = 3;
    s.LastCrypt = 3;
    s.EncNames = true;
    s.FixPwd = true;
    s.CryptPwd = "crypt secret";
    s.FnMode = tcUpper;
    s.TaskBufferSize = 65536;
    s.CopyTimeout = 120;
    s.TimeOutMax = 9;
    // 0x83 is 131 and the error flag adds 1024, so the layout test expects LogFile=1155.
    // ShowErrors is set to match, because the writer takes that bit from ShowErrors.
    s.TaskProtMode = 0x83 | lmShowErrors;
    s.ShowErrors = true;
    s.TaskLogName = "%taskname%-log.log";
    s.DeltaTime = 4;
    s.DstIgnore = 1;
    s.CompareMode = 3;
    s.IgnoreJunctions = false;
    s.UseJunctions = true;
    s.FollowJunctions = true;
    s.ScanDirs = true;
    s.NoWriteCache = true;
    s.WriteTsFile = true;
    s.SkipDir = true;
    s.DisplayOff = true;
    s.NoVolCheck = true;
    s.ReplMode = cpSimple;
    s.ReplChar = u'-';
    s.DestMode = dsmZipDir;
    s.UserZipName = "Zip-%date%";
    s.ZipName = "Name with blank";
    // Larger than 4294967295, so a size cut to 32 bits anywhere on the way to the file and back
    // would show up as a different number.
    s.MaxZipSize = 5000000000LL;
    s.SyncMode = syRetainOther;
    s.SyncBefore = true;
    s.SyncRecycle = true;
    s.KeepBak = true;
    s.BakSec.DirMode = sdSepDir;
    s.BakSec.DirPrefix = "~~";
    // These four values share one stored text: suffix, MaxHist, AgeInWeeks and MinHist give
    // "bak-#3/4/2". The order in the file differs from the order of the fields, so three different
    // numbers are used to reveal a swap.
    s.BakSec.FileSuffix = "bak-#";
    s.BakSec.MaxHist = 3;
    s.BakSec.MinHist = 2;
    s.BakSec.AgeInWeeks = 4;
    s.KeepSync = true;
    s.SyncSec.DirMode = sdSubDir;
    s.SyncSec.DirPrefix = "__";
    s.SyncSec.DirSuffix = "%bdate%";
    s.SyncSec.FileSuffix = "+old";
    s.CopySummary = true;
    s.AltStreams = true;
    s.CopyPerms = true;
    s.CreationTime = false;
    s.NoAttributes = true;
    s.DelDir = true;
    s.CmdEnc = 0;
    s.BuPreCmd = {"\"/opt/my tool/run\" --tag #1", 5, epEnabled | 30};
    s.BuPostCmd = {"/usr/bin/true", 3, epEnabled | epConsole};
    s.BackupCount = 17;
    s.LastBuTime = "2024-03-09 14:05:30";
    // LastBackupTime is derived from the text so that the two agree. EXPECT is needed here because
    // the ASSERT macros return without a value and do not compile in a function that returns a
    // model.
    EXPECT_TRUE(TaskTextToDateTime(s.LastBuTime, s.LastBackupTime));
    s.FtpPar.Host = "ftp.example.org";
    s.FtpPar.Username = "user";
    s.FtpPar.Password = "ftp secret";
    s.FtpPar.Port = 2100;
    s.FtpPar.SecureMode = 2;
    s.FtpPar.TimeOffset = 60;
    s.FtpPar.UseTimeOffset = true;
    s.FtpPar.InvalidChars = " :";
    s.FtpPar.CaseMode = tcNone;
    s.FtpPar.Proxy.Server = "proxy";
    s.FtpPar.Proxy.Password = "proxy secret";
    s.FtpPar.Proxy.Mode = 3;
    s.MailData.SMTP = "smtp.example.org";
    s.MailData.Password = "mail secret";
    s.MailData.Recipients = "a@x,#b@x,*c@x";
    s.MailData.Attachments = "/tmp/a,\"/tmp/b, c\"";
    s.MailData.CryptKey = "zip secret";
    s.MailData.ZipMode = zmEncrypt;
    s.MailData.LogMode = mmAlways;
    s.UserAccount = "netuser";
    s.UserPwd = "net secret";
    m.MaskExprs = {"*cache*", "my mask"};

    TExtensionList a(m.NewPeriod, sdmNormal);
    a.VPath = a.SPath = FTree.Path("src/a b");
    a.Selected = false;
    a.InclMode = buInclude;
    a.Include.SetCommaText("DOC,\"MY TYPE\"");
    a.FFilter.SetRegular(true);
    a.FFilter.SetMode(fmExclude);
    a.FFilter.SetFilter("^\"x\"$");
    a.EFilter.SetMode(fmInclude);
    a.EFilter.SetFilter("*.txt|*.md");
    // The time of day is a fraction of a day: 0.75 times 24 hours is 18:00, the value the layout
    // test looks for under DayTime.
    a.TmPeriod = {tmSpan, trBoth, 7, 0.75, Day(2023, 1, 2), Day(2024, 2, 29)};
    a.SizeLimits = {szBetween, 10, 1LL << 40};
    // Stored as one number with two bits for each attribute. The alternating pattern gives 10 01
    // 10 01 in binary, which is 153, so a shift by one attribute would change the result.
    a.Attributes = {amInclude, amExclude, amInclude, amExclude};
    a.ICount = 12;
    // The value is 8589934591, chosen to fill the whole lower half. It is stored as two signed
    // 32-bit numbers: the high part is 1 and the low part, with all its bits set, is written as
    // -1. Reading has to take the low part as unsigned: 1 * 4294967296 + 4294967295.
    a.IBytes = (qint64(1) << 33) - 1;
    a.SyncCount = 7;
    a.DirMask = {"*cache*"};
    a.IncludeDirs = true;
    // Subfolders inside the source are stored relative to it, such as "sub one/", while the one
    // outside keeps its full path. The list is kept sorted, so "other/place", though added last,
    // becomes SubDir000.
    a.SubDirList.Add(FTree.Path("src/a b/sub one"));
    a.SubDirList.Add(FTree.Path("src/a b/sub2"));
    a.SubDirList.Add(FTree.Path("other/place")); // outside the source folder
    m.Dirs.push_back(a);

    // The second entry takes the opposite choices from the first: another folder mode, an exclude
    // list in place of an include list, and counters of zero. A value that leaks from one folder
    // section into the next would then be noticed.
    TExtensionList b(m.NewPeriod, sdmFiles);
    b.VPath = b.SPath = FTree.Path("other");
    b.InclMode = buExclude;
    b.Exclude.SetCommaText("TMP,BAK");
    b.FFilter.SetMode(fmInclude);
    b.FFilter.SetFilter("a.txt|b.txt");
    b.TmPeriod = {tmToday, trModify, 1, 0.5, Day(2020, 5, 6), Day(2021, 7, 8)};
    b.ICount = 0;
    b.IBytes = 0;
    m.Dirs.push_back(b);
    return m;
  }
};

TEST_F(TaskFile, WrittenTaskReadsBackToTheSameModel) {
  TTaskModel m = FullModel();
  ASSERT_TRUE(m.SaveTaskFile(Task())) << m.LastError;
  TTaskModel r;
  ASSERT_TRUE(r.LoadTaskFile(Task(), true, iaNone));
  EXPECT_TRUE(r.LoadProblems.empty()) << r.LoadProblemTexts(false).join("\n");
  ASSERT_EQ(r.Dirs.size(), 2u);
  kelbrin::test::ExpectSameTask(m, r);
  EXPECT_EQ(r.EditStatus, esSaved);
  // Loading into a fresh model leaves ActTaskName empty, whereas saving records the path. A caller
  // that needs the name after a load cannot take it from here.
  EXPECT_EQ(r.ActTaskName, QString());
  EXPECT_EQ(m.ActTaskName, Task());

  // Saving what was loaded keeps every value again.
  ASSERT_TRUE(r.SaveTaskFile(Task("u.buj")));
  // The second file is written from the loaded model, so a value that reads correctly but is left
  // in a state the writer cannot store again is caught as well.
  TTaskModel r2;
  ASSERT_TRUE(r2.LoadTaskFile(Task("u.buj"), true, iaNone));
  kelbrin::test::ExpectSameTask(r, r2);
}

// The main window's lists read a written task as the run does: a task on a
// server is shown as one, with its server, and a folder task with its folder.
TEST_F(TaskFile, TheListsSummaryReadsWhatTheWriterWrote) {
  for (const TDestMedium medium : {TDestMedium::Folder, TDestMedium::Server}) {
    TTaskModel m = FullModel();
    m.Settings.Medium = medium;
    m.Settings.FtpPar.Host = QStringLiteral("ftp.example.org");
    ASSERT_TRUE(m.SaveTaskFile(Task())) << m.LastError;
    const TTaskFileSummary s = ReadTaskFileSummary(Task());
    EXPECT_EQ(s.Medium, medium);
    // The comparison covers both directions: the host has to be in FtpUrl for a server task and
    // absent for a folder task, although the host is stored in the model in both cases.
    EXPECT_EQ(s.FtpUrl.contains(QStringLiteral("ftp.example.org")), medium == TDestMedium::Server)
        << s.FtpUrl.toStdString();
    EXPECT_EQ(s.Destination, m.Settings.Destination);
  }
}

// About one stored password text in 7,000 starts and ends with a double
// quote, which the ini reader takes away: such a password was lost at the
// next load. Passwords are stored until one of them is met.
TEST_F(TaskFile, EveryStoredPasswordReadsBack) {
  TMemIniFile ini(QString{});
  int enclosed = 0, tries = 0;
  // At about one case in 7,000, 200,000 tries would meet some 28 of them, so the limit merely
  // keeps the loop from running on if the enclosing were dropped. The loop ends at the first case,
  // after that password has been checked too.
  for (; enclosed < 1 && tries < 200000; ++tries) {
    const QByteArray pwd = "secret " + QByteArray::number(tries);
    const QString text = StoredPasswordText(pwd);
    ini.WriteString(QStringLiteral("User"), QStringLiteral("Password"), text);
    const QString read = ini.ReadString(QStringLiteral("User"), QStringLiteral("Password"), {});
    ASSERT_EQ(DecryptPassword(SettingsKey(), read.toLatin1(), false), pwd) << text.toStdString();
    // A stored text that begins with two quotes is one that carries an extra enclosing pair around
    // its own quotes. The reader takes away the outer pair and leaves the text that
    // DecryptPassword needs.
    enclosed += text.startsWith(u"\"\"") ? 1 : 0;
  }
  EXPECT_EQ(enclosed, 1) << "after " << tries << " passwords";
}

// A file written by this version keeps loading to the same model in every
// later one. It spells out every section and key as stored, which the
// writer's and reader's shared names must keep producing; "@TREE@" stands
// for the test's folder.
TEST_F(TaskFile, FileOfThisVersionLoadsToTheSameModel) {
  // Called before the load because it also creates the folders the stored file names. A changed
  // value in FullModel needs the same change in FullTask.txt, otherwise this comparison fails
  // while the round trip still passes.
  const TTaskModel expected = FullModel();
  QFile stored(QStringLiteral(KELBRIN_SOURCE_DIR "/tests/task/data/FullTask.txt"));
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  WriteTask(QString::fromUtf8(stored.readAll()).replace("@TREE@", FTree.Path()));
  TTaskModel r;
  ASSERT_TRUE(r.LoadTaskFile(Task(), true, iaNone));
  EXPECT_TRUE(r.LoadProblems.empty()) << r.LoadProblemTexts(false).join("\n");
  ASSERT_EQ(r.Dirs.size(), 2u);
  kelbrin::test::ExpectSameTask(expected, r);
}

TEST_F(TaskFile, ByteLayoutOfAWrittenTask) {
  TTaskModel m = FullModel();
  ASSERT_TRUE(m.SaveTaskFile(Task()));
  const QByteArray bytes = FTree.ReadFile("t.buj");
  // FF FE is the byte order mark of UTF-16 in little-endian order. The length is passed so that
  // exactly these two bytes are compared.
  ASSERT_TRUE(bytes.startsWith(QByteArray("\xFF\xFE", 2)));
  const QString text = kelbrin::test::ReadUtf16File(Task());
  EXPECT_FALSE(text.contains(QRegularExpression("[^\r]\n"))) << "every line ends with CR LF";

  // Collects the section headers in file order. The list is compared as a whole, so a new, missing
  // or moved section fails, and folder sections are numbered from 000 with three digits.
  QStringList sections;
  for (const QString &line : text.split("\r\n"))
    if (line.startsWith('['))
      sections << line;
  EXPECT_EQ(sections, QStringList({"[Unicode]", "[Global]", "[Ftp]", "[Proxy]", "[Mail]", "[User]",
                                   "[DirFilter]", "[Dir000]", "[Dir001]"}));
  EXPECT_TRUE(text.startsWith("[Unicode]\r\nEncoding=UTF-16LE\r\nProgram=Kelbrin Backup\r\n"));

  // Keys of "Global" in their order (the two extra keys of the kept-copy
  // settings appear only where the short form cannot hold them).
  const int g = text.indexOf("[Global]\r\n"), f = text.indexOf("[Ftp]");
  // The text between the two headers is split into lines, and mid(1) drops the "[Global]" header
  // itself. Each key ends at the first equals sign, so further equals signs in a value do no harm.
  QStringList keys;
  for (const QString &line : text.mid(g, f - g).split("\r\n").mid(1))
    if (line.contains('='))
      keys << line.left(line.indexOf('='));
  using namespace taskfile::GlobalKey;
  // The names come from the constants shared with the program, so this list guards presence and
  // order but not spelling. The spelling is held by the literal lines below and by the stored file
  // of the previous test.
  const QStringList expected = {FtpBackup,        Destination,     Note,
                                TaskPwd,          DriveId,         Speed,
                                MaxLoad,          Priority,        SendMail,
                                DeleteFile,       DeleteDirs,      Verify,
                                NoArchive,        UseVss,          Compress,
                                CompressAsZip,    NoCompTypes,     Encrypt,
                                EncryptFilenames, ChangedEnc,      FixPassword,
                                Password,         ChangeNames,     BufferSize,
                                Timeout,          TimeoutMax,      LogFile,
                                LogName,          Timespan,        IgnoreDst,
                                CompareMode,      IgnoreJunctions, AllowJunctions,
                                FollowJunctions,  ScanDirectories, NoWriteCache,
                                TimestampFile,    SkipUnavailDir,  AllowDisplayOff,
                                NoVolumeCheck,    ReplMode,        ReplChar,
                                DestMode,         ZipDefault,      ZipName,
                                ZipSize,          SyncMode,        SyncBefore,
                                UseRecycler,      BakFiles,        BakSecMode,
                                BakPrefix,        BakSuffix,       SyncFiles,
                                SyncSecMode,      SyncPrefix,      DirSuffix,
                                SyncSuffix,       CopySummary,     CopyAltStreams,
                                CopyPermissions,  CreationTime,    CopyNoAttributes,
                                EmptyDirs,        EncryptCommands, PreCommand,
                                PreWait,          PreErrorLevel,   PostCommand,
                                PostWait,         PostConditions,  ClearDest,
                                ArchBit,          UseArch,         OnlyArch,
                                BackupCount,      LastBackup,      DirCount};
  EXPECT_EQ(keys, expected);

  // Shows how values are encoded. In the note a double quote is stored as # and a # as ##, and the
  // whole is enclosed in quotes, which keeps the blank at its end. ReplChar is the character code,
  // 45 for the minus sign. A list item with a blank gets quotes, while "jpg" and "zip" stay bare.
  for (const char *line : {"BakSuffix=bak-#3/4/2\r\n",
                           "ReplChar=45\r\n",
                           "ZipSize=5000000000\r\n",
                           "LogFile=1155\r\n",
                           "NoCompTypes=jpg,\"my type\",zip\r\n",
                           "Note=\"A #quoted# note ## with hash #### and  blanks \"\r\n",
                           "Mask000=*cache*\r\n",
                           "Mask001=\"my mask\"\r\n",
                           "Count=2\r\n",
                           "DirCount=2\r\n",
                           "SubDir001=\"sub one/\"\r\n",
                           "SubDir002=sub2/\r\n",
                           "SubCount=3\r\n",
                           "ByteCountH=1\r\n",
                           "ByteCountL=-1\r\n",
                           "Attributes=153\r\n",
                           "Include=DOC,\"MY TYPE\"\r\n",
                           "DateFrom=2023-01-02\r\n",
                           "DayTime=18:00\r\n",
                           "TimeOffset=4876\r\n",
                           "ProxyType=3\r\n",
                           "AttachLog=1\r\n"})
    EXPECT_TRUE(text.contains(line)) << line;
  EXPECT_TRUE(text.contains("SubDir000=" + FTree.Path("other/place") + "/\r\n"));
  // Cuts out the first folder section, because the second folder does write an Exclude list and a
  // search of the whole text would find that one. The first folder uses buInclude, so just its
  // Include list is stored.
  const QString dir0 =
      text.mid(text.indexOf("[Dir000]"), text.indexOf("[Dir001]") - text.indexOf("[Dir000]"));
  EXPECT_FALSE(dir0.contains("Exclude=")) << "the unused type list is not written";
  EXPECT_TRUE(text.contains("[Dir001]\r\nEnabled=1\r\nSource=" + FTree.Path("other")));

  // One entry for each password or key that FullModel sets. A newly added secret setting belongs
  // both in FullModel and in this list, since the check finds plain text for the names listed here
  // alone.
  for (const char *secret : {"task secret", "crypt secret", "ftp secret", "proxy secret",
                             "mail secret", "zip secret", "net secret"})
    EXPECT_FALSE(text.contains(secret)) << secret;
}

// A model without folders is stored with a handful of keys in "Global", and the other settings are
// left out. Verify is switched on to show this: it is absent from the text and comes back as
// false. The caption in front of ZipName is cut off on writing and put back on reading, so just
// "-part" is stored.
TEST_F(TaskFile, TaskWithoutFoldersIsWrittenShort) {
  TTaskModel m;
  m.Settings.Destination = "/backup";
  m.Settings.AktNoComp.clear();
  m.Settings.DestMode = dsmZipRoot;
  m.Settings.ZipName = RootDirZipCaption() + "-part";
  m.Settings.LastBuTime = "2024-01-02 03:04:05";
  m.Settings.Verify = true; // not part of the short form
  ASSERT_TRUE(m.SaveTaskFile(Task()));
  const QString text = kelbrin::test::ReadUtf16File(Task());
  EXPECT_TRUE(text.contains("[Global]\r\nDestination=/backup\r\nCompress=1\r\nCompressAsZip=1\r\n"
                            "NoCompTypes=\r\nDestMode=5\r\nZipDefault=KL-Zip-%date%\r\n"
                            "ZipName=-part\r\nLastBackup=2024-01-02 03:04:05\r\nDirCount=0\r\n"));
  TTaskModel r;
  ASSERT_TRUE(r.LoadTaskFile(Task(), true, iaNone));
  EXPECT_EQ(r.Settings.Destination, "/backup");
  EXPECT_EQ(r.Settings.ZipName, RootDirZipCaption() + "-part");
  EXPECT_EQ(r.Settings.LastBuTime, "2024-01-02 03:04:05");
  EXPECT_FALSE(r.Settings.Verify);
  // An empty value takes the program's list.
  EXPECT_EQ(r.Settings.AktNoComp, TTaskModel().Settings.AktNoComp);
}

// Loads a file with older spellings and combinations that the loader has to translate. Encrypt=5
// becomes method 1 with 5 kept in LastCrypt, LogFile=1025 is 1024 + 1 and switches ShowErrors on,
// and a speed of 0 in "Global" gives way to the 200 in "Ftp". The two compare keys together give
// mode 2.
TEST_F(TaskFile, HandMadeFileWithLegacyKeysLoadsAsStored) {
  FTree.MakeDir("data/sub");
  const QString src = FTree.Path("data");
  WriteTask("[Global]\n"
            "Program=Old\nVersion=5\n"
            "Note=say #hi#\n"
            "NoCompTypes=#\n"
            "Encrypt=5\nEncrypFilenames=1\nEncryptFilenames=0\nFixPassword=1\n"
            "LogFile=1025\n"
            "CompareSize=1\nCompareExact=1\n"
            "IgnoreJunctions=0\nAllowJunctions=1\n"
            "ReplChar=45\n"
            "DestMode=5\nZipName=-x\n"
            "ClearDest=1\nUseArch=0\nOnlyArch=1\nArchBit=1\n"
            "Speed=0\nSendMail=1\n"
            "DirCount=2\n"
            "[Ftp]\nSpeed=200\n"
            "[Mail]\nSMTP=\nSendLog=1\nAsZip=2\n"
            "[DirFilter]\nCount=3\nMask000=Caches|*cache*\nMask001=\"Old stuff|\"\nMask002=plain\n"
            "[Dir000]\nSource=" +
            src +
            "\nFileCount=3\nByteCountH=1\nByteCountL=-1\n"
            "Filter=*.*\nTimeMode=4\nSubCount=2\nSubDir000=\"sub\"\nSubDir001=C:\\\\Win\\\n"
            "[Dir001]\nSource=" +
            src + "\nByteCountH=0\nByteCountL=5\n");
  TTaskModel m;
  ASSERT_TRUE(m.LoadTaskFile(Task(), true, iaNone));
  const TTaskSettings &s = m.Settings;
  EXPECT_EQ(s.TaskNote, "say \"hi\"");
  // A lone # stands for a list that is really empty. An empty value means something else, namely
  // the program's own list, as the short form test shows, so the writer has to keep the two apart.
  EXPECT_TRUE(s.AktNoComp.isEmpty());
  EXPECT_EQ(s.Encrypt, 1);
  EXPECT_EQ(s.LastCrypt, 5);
  EXPECT_FALSE(s.FixPwd) << "no stored password: the run asks for it";
  EXPECT_EQ(s.ShowErrors, true);
  EXPECT_EQ(s.CompareMode, 2);
  EXPECT_TRUE(s.UseJunctions);
  EXPECT_EQ(s.ReplChar, u'-');
  EXPECT_EQ(s.ZipName, RootDirZipCaption() + "-x");
  EXPECT_TRUE(s.EncNames) << "the old key wins over the new one";
  EXPECT_FALSE(s.ClearDest) << "zip methods never empty the destination";
  EXPECT_FALSE(s.ArchFile);
  EXPECT_TRUE(s.ResArchiv) << "kept with a zip method";
  EXPECT_EQ(s.MaxRate, 200);
  EXPECT_EQ(s.MailMode, mmNone) << "no SMTP server";
  EXPECT_EQ(s.MailData.LogMode, mmAlways);
  EXPECT_EQ(s.MailData.ZipMode, zmYes);
  // A mask may carry a label before a bar: "Caches|*cache*" gives the part after the bar. With
  // nothing after the bar, as in "Old stuff|", the label itself serves as the mask, and a text
  // without a bar is taken whole.
  EXPECT_EQ(m.MaskExprs, QStringList({"*cache*", "Old stuff", "plain"}));
  ASSERT_EQ(m.Dirs.size(), 2u);
  const TExtensionList &d = m.Dirs[0];
  EXPECT_EQ(d.IBytes, (qint64(1) << 33) - 1);
  EXPECT_TRUE(d.FFilter.Filter() == "*" || d.FFilter.Filter() == "*.*");
  EXPECT_EQ(d.FFilter.Mode(), fmOff);
  EXPECT_EQ(d.TmPeriod.Mode, tmToday);
  // The doubled backslash in the file is read as a single one, and the backslash is an ordinary
  // character of a folder name here. The entry is therefore placed below the source folder and
  // gets a closing slash. The result is sorted, so it comes before "sub" although the file lists
  // it second.
  EXPECT_EQ(d.SubDirList.Paths(), QStringList({src + "/C:\\Win\\/", src + "/sub/"}));
  EXPECT_FALSE(d.DoUpdate);
  EXPECT_TRUE(m.Dirs[1].DoUpdate) << "FileCount missing marks the folder for an update";
  EXPECT_TRUE(m.LoadProblems.empty()) << m.LoadProblemTexts(false).join("\n");

  // Saving drops the old key and the program keys of "Global".
  ASSERT_TRUE(m.SaveTaskFile(Task("new.buj")));
  const QString text = kelbrin::test::ReadUtf16File(Task("new.buj"));
  EXPECT_FALSE(text.contains("EncrypFilenames"));
  EXPECT_TRUE(text.contains("LogFile=1025\r\n"));
  EXPECT_TRUE(text.contains("NoCompTypes=#\r\n"));
  // ShowErrors decides about the bit of value 1024 on saving, so the stored 1025 falls to 1 while
  // the rest of the log mode stays.
  m.Settings.ShowErrors = false;
  ASSERT_TRUE(m.SaveTaskFile(Task("new.buj")));
  EXPECT_TRUE(kelbrin::test::ReadUtf16File(Task("new.buj")).contains("LogFile=1\r\n"));
}

TEST_F(TaskFile, SingleKeysLoadAsTheFileSays) {
  // The text is placed right after the "[Global]" header and may open further sections itself, as
  // the speed row does. The check looks at the loaded settings, and the last field names the row
  // in a failure message.
  struct Row {
    const char *global;
    std::function<bool(const TTaskSettings &)> check;
    const char *what;
  };
  // Several rows fix which key wins. CompareExact=0 makes CompareMode 0 despite CompareSize=1, a
  // nonzero speed in "Global" beats the one in "Ftp", IgnoreJunctions=1 switches AllowJunctions
  // off, and zip format needs Compress to be on. An empty SyncSuffix turns into "sync" with
  // SyncSecMode=0 but stays empty with SyncSecMode=1.
  const std::vector<Row> rows = {
      {"Encrypt=2", [](auto &s) { return s.Encrypt == 2; }, "AES-128"},
      {"Encrypt=0\nFixPassword=1", [](auto &s) { return !s.FixPwd; }, "fixed off"},
      {"CompareExact=0\nCompareSize=1", [](auto &s) { return s.CompareMode == 0; }, "compare 0"},
      {"Speed=50\n[Ftp]\nSpeed=200", [](auto &s) { return s.MaxRate == 50; }, "speed 50"},
      {"DestMode=2\nClearDest=1\nDirCount=0", [](auto &s) { return s.ClearDest; }, "cleardest"},
      {"ChangedEnc=1", [](auto &s) { return s.EncChg; }, "changed"},
      {"IgnoreJunctions=1\nAllowJunctions=1", [](auto &s) { return !s.UseJunctions; }, "junct"},
      {"CompressAsZip=1\nCompress=0", [](auto &s) { return !s.ZipCompress; }, "zip needs gzip"},
      {"DestMode=1\nZipName=", [](auto &s) { return s.ZipName == "KL-Zip-%date%"; }, "zip"},
      {"SyncSecMode=0\nSyncSuffix=", [](auto &s) { return s.SyncSec.FileSuffix == "sync"; },
       "sync suffix"},
      {"SyncSecMode=1\nSyncSuffix=", [](auto &s) { return s.SyncSec.FileSuffix.isEmpty(); },
       "sync suffix in folder"},
      {"", [](auto &s) { return s.SyncSec.DirSuffix.isEmpty() && s.ReplChar == u'~'; },
       "defaults: kept folders get no suffix"},
  };
  for (const Row &r : rows) {
    WriteTask(QStringLiteral("[Global]\n") + r.global + "\n");
    TTaskModel m;
    ASSERT_TRUE(m.LoadTaskFile(Task(), true, iaNone));
    EXPECT_TRUE(r.check(m.Settings)) << r.what;
  }
}

TEST_F(TaskFile, EncipheredCommandsAndTheAccountOfTheCommandLine) {
  TTaskModel m = OneFolderTask(FTree.MakeDir("s"));
  // With CmdEnc set, the command is stored enciphered as a whole, which matters for commands that
  // carry a password among their arguments. Reading returns the original text.
  m.Settings.CmdEnc = 1;
  m.Settings.BuPreCmd.Command = "mount-share --password=topsecret";
  m.Settings.UserAccount = "fileuser";
  m.Settings.UserPwd = "filepwd";
  ASSERT_TRUE(m.SaveTaskFile(Task()));
  const QString text = kelbrin::test::ReadUtf16File(Task());
  EXPECT_FALSE(text.contains("topsecret"));
  EXPECT_FALSE(text.contains("filepwd"));
  TTaskModel r;
  ASSERT_TRUE(r.LoadTaskFile(Task(), true, iaNone));
  EXPECT_EQ(r.Settings.BuPreCmd.Command, m.Settings.BuPreCmd.Command);
  EXPECT_EQ(r.Settings.UserPwd, "filepwd");

  // An account given on the command line replaces the file's and is not saved.
  TTaskModel c;
  // Has to be set before the load, which then uses this account in place of the stored one. On
  // saving, the "[User]" section is left out entirely, so neither the given account nor the one
  // from the original file reaches the new file.
  c.CmdAltUser = {"cmduser", "cmdpwd"};
  ASSERT_TRUE(c.LoadTaskFile(Task(), true, iaNone));
  EXPECT_EQ(c.Settings.UserAccount, "cmduser");
  EXPECT_EQ(c.Settings.UserPwd, "cmdpwd");
  ASSERT_TRUE(c.SaveTaskFile(Task("c.buj")));
  EXPECT_FALSE(kelbrin::test::ReadUtf16File(Task("c.buj")).contains("[User]"));

  // A password read under another settings key is reported, never guessed.
  WriteTask("[Global]\nTaskPwd=0123456789abcdef\n");
  TTaskModel bad;
  ASSERT_TRUE(bad.LoadTaskFile(Task(), true, iaNone));
  // The password stays empty and one problem is recorded, while the load itself still succeeds.
  // The problem text must leave out the stored value, since it can end up in messages and logs.
  EXPECT_TRUE(bad.Settings.TaskPwd.isEmpty());
  ASSERT_EQ(bad.LoadProblems.size(), 1u);
  EXPECT_FALSE(bad.LoadProblems[0].Text.contains("0123456789abcdef"));
}

TEST_F(TaskFile, KeptCopySettingsReadBackExactly) {
  FTree.MakeDir("s");
  struct Row {
    const char *suffix;
    int maxHist, minHist, age;
    const char *stored;
  };
  // The stored form is the suffix, then MaxHist if above 1, then the age and MinHist if an age is
  // set. So suffix "bak#" with 1, 1 and 2 weeks gives "bak#/2/1", and an empty suffix with 3
  // copies gives "3". The slash in "a/b" must not be taken for a separator. In the fifth row
  // MinHist is 2 without an age, which "bak-#3" has no room for, yet it has to read back.
  const Row rows[] = {{"bak#", 1, 1, 2, "bak#/2/1"}, {"", 3, 1, 0, "3"},
                      {"bak", 5, 1, 0, "bak5"},      {"a/b", 1, 1, 0, "a/b"},
                      {"bak-#", 3, 2, 0, "bak-#3"},  {"bak-#", 3, 2, 4, "bak-#3/4/2"}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.stored);
    TTaskModel m = OneFolderTask(FTree.Path("s"));
    m.Settings.BakSec.FileSuffix = r.suffix;
    m.Settings.BakSec.MaxHist = r.maxHist;
    m.Settings.BakSec.MinHist = r.minHist;
    m.Settings.BakSec.AgeInWeeks = r.age;
    ASSERT_TRUE(m.SaveTaskFile(Task()));
    const QString text = kelbrin::test::ReadUtf16File(Task());
    EXPECT_TRUE(text.contains(QString("BakSuffix=%1\r\n").arg(r.stored))) << r.stored;
    TTaskModel back;
    ASSERT_TRUE(back.LoadTaskFile(Task(), true, iaNone));
    kelbrin::test::ExpectSameSecSettings(back.Settings.BakSec, m.Settings.BakSec);
  }
}

// A change of encryption is kept until a run has worked with it: saving the
// task again in between must not lose it (the run would leave compressed
// copies of the old kind).
TEST_F(TaskFile, EncryptionChangeStaysUntilARun) {
  // A new model has no earlier encryption, so choosing method 1 counts as a change and ChangedEnc
  // is written as 1. Loading and saving again must give the identical text.
  TTaskModel m = OneFolderTask(FTree.MakeDir("s"));
  m.Settings.Encrypt = 1;
  ASSERT_TRUE(m.SaveTaskFile(Task()));
  const QString first = kelbrin::test::ReadUtf16File(Task());
  EXPECT_TRUE(first.contains("ChangedEnc=1\r\n"));
  TTaskModel r;
  ASSERT_TRUE(r.LoadTaskFile(Task(), true, iaNone));
  ASSERT_TRUE(r.SaveTaskFile(Task()));
  EXPECT_EQ(kelbrin::test::ReadUtf16File(Task()), first);
  // The statistics update stands for the finished run: it alone clears the mark here. Setting
  // another method afterwards and saving raises the mark again.
  ASSERT_TRUE(r.UpdateTaskStatistics(Task(), QDateTime::currentDateTime()));
  EXPECT_TRUE(kelbrin::test::ReadUtf16File(Task()).contains("ChangedEnc=0\r\n"));
  TTaskModel after;
  ASSERT_TRUE(after.LoadTaskFile(Task(), true, iaNone));
  after.Settings.Encrypt = 0;
  ASSERT_TRUE(after.SaveTaskFile(Task()));
  EXPECT_TRUE(kelbrin::test::ReadUtf16File(Task()).contains("ChangedEnc=1\r\n"));
}

TEST_F(TaskFile, FoldersOnlyLoadAppendsAndSavingDropsRemovedFolders) {
  for (const char *d : {"a", "b", "c"})
    FTree.MakeDir(d);
  TTaskModel m;
  for (const char *d : {"a", "b", "c"})
    m.Dirs.push_back(FolderEntry(FTree.Path(d)));
  ASSERT_TRUE(m.SaveTaskFile(Task()));
  // The file still holds three folder sections from the first save. The second save has to remove
  // the last one, otherwise an old section would stay behind in the file.
  m.Dirs.pop_back();
  ASSERT_TRUE(m.SaveTaskFile(Task()));
  EXPECT_FALSE(kelbrin::test::ReadUtf16File(Task()).contains("[Dir002]"));

  TTaskModel other = OneFolderTask(FTree.Path("c"));
  other.Settings.Destination = "/keep";
  // With false as second argument the load adds the file's folders behind those already present
  // and leaves the settings alone. The list is then c, a, b, and the destination stays "/keep".
  ASSERT_TRUE(other.LoadTaskFile(Task(), false, iaNone));
  ASSERT_EQ(other.Dirs.size(), 3u);
  EXPECT_EQ(other.Dirs[1].VPath, FTree.Path("a"));
  EXPECT_EQ(other.Settings.Destination, "/keep");

  // Export of chosen lines in a chosen order.
  const std::vector<int> lines{2, 0};
  ASSERT_TRUE(other.SaveTaskFile(Task("x.buj"), &lines));
  TTaskModel x;
  ASSERT_TRUE(x.LoadTaskFile(Task("x.buj"), true, iaNone));
  ASSERT_EQ(x.Dirs.size(), 2u);
  EXPECT_EQ(x.Dirs[0].VPath, FTree.Path("b"));
  EXPECT_EQ(x.Dirs[1].VPath, FTree.Path("c"));
}

TEST_F(TaskFile, SubFoldersOfAMissingSourceSurviveASave) {
  TTaskModel m;
  // The folder "gone" is never created. The load must keep its tagged subfolders and mark the
  // entry as not available, so that saving a task while a drive is absent does not lose the
  // selection.
  TExtensionList e = FolderEntry(FTree.Path("gone"));
  e.SubDirList.Add(FTree.Path("gone/x"));
  e.IncludeDirs = true;
  m.Dirs.push_back(e);
  ASSERT_TRUE(m.SaveTaskFile(Task()));
  TTaskModel r;
  ASSERT_TRUE(r.LoadTaskFile(Task(), true, iaNone));
  EXPECT_EQ(r.Dirs[0].SubDirList.Paths(), QStringList({FTree.Path("gone/x/")}));
  EXPECT_TRUE(r.Dirs[0].IncludeDirs);
  EXPECT_FALSE(r.Dirs[0].IsAvailable);
}

TEST_F(TaskFile, ReplacedSourceFolderReadsOneFolder) {
  FTree.MakeDir("a");
  FTree.MakeDir("b");
  WriteTask("[Global]\nDirCount=2\n[Dir000]\nSource=/x\nVolume=V\nFileCount=1\nByteCountH=0\n"
            "ByteCountL=1\n[Dir001]\nSource=/y\n");
  TTaskModel m;
  // Set before the load, this path takes the place of the first folder, and the second entry of
  // the file is not read. The volume name belonged to the old folder and is dropped, and DoUpdate
  // is set although the file has all its counters, since those describe the old folder.
  m.ReplSourceDir = FTree.Path("b");
  ASSERT_TRUE(m.LoadTaskFile(Task(), true, iaNone));
  ASSERT_EQ(m.Dirs.size(), 1u);
  EXPECT_EQ(m.Dirs[0].VPath, FTree.Path("b"));
  EXPECT_TRUE(m.Dirs[0].VName.isEmpty());
  EXPECT_TRUE(m.Dirs[0].DoUpdate);
  EXPECT_TRUE(m.Dirs[0].IsAvailable);
}

TEST_F(TaskFile, RefusedOrSkippedVolumeEndsTheFolders) {
  WriteTask(
      "[Global]\nDirCount=3\n[Dir000]\nSource=/a\n[Dir001]\nSource=/b\n[Dir002]\nSource=/c\n");
  for (const int answer : {ERROR_CANCELLED, ERROR_CONTINUE}) {
    SCOPED_TRACE(answer);
    TTaskModel m;
    int calls = 0;
    // The callback is asked once for each folder entry and accepts the first with 0. At the second
    // it returns the tested answer: the load then returns false, the third entry is never reached,
    // and both answers have the same effect.
    m.CheckVolume = [&](TExtensionList &, bool) { return ++calls == 2 ? answer : 0; };
    EXPECT_FALSE(m.LoadTaskFile(Task(), true, iaPrompt));
    EXPECT_EQ(m.Dirs.size(), 2u) << "the refused entry stays in the list";
    EXPECT_EQ(calls, 2);
  }
}

TEST_F(TaskFile, UnreadableValuesAreReportedNotWidened) {
  FTree.MakeDir("s");
  const QString head = "[Global]\nDirCount=1\n[Dir000]\nSource=" + FTree.Path("s") + "\n";
  // The fatal flag separates values that decide which files are selected from values that do not.
  // An unreadable filter, size or needed date could let a backup take in other files than
  // intended, so it stops the task. An unreadable counter, or a date the time mode does not use,
  // is merely reported.
  struct Row {
    const char *keys;
    bool fatal;
  };
  const Row rows[] = {
      {"TimeMode=1\nDateFrom=31.31.2024", true},                  // date of no locale
      {"TimeMode=3\nDateFrom=2024-01-01", true},                  // DateTo missing
      {"TimeMode=2\nDateFrom=garbage\nDateTo=2024-01-01", false}, // unused date
      {"TimeMode=9", true},
      {"TimeMode=abc", true},
      {"SizeMode=1\nMaxSize=12x", true},
      {"Regular=1\nFilterMode=1\nFilter=(unclosed", true},
      {"Attributes=255", true},
      {"FilterMode=7", true},
      {"FileCount=many", false},
  };
  for (const Row &r : rows) {
    WriteTask(head + r.keys + "\n");
    TTaskModel m;
    m.Settings.Destination = "/elsewhere";
    ASSERT_TRUE(m.LoadTaskFile(Task(), true, iaNone)) << r.keys;
    EXPECT_FALSE(m.LoadProblems.empty()) << r.keys;
    EXPECT_EQ(m.HasFatalLoadProblems(), r.fatal) << r.keys;
    // Set again because the load takes the settings from a file that names no destination. Without
    // it the check could fail for that reason, and the rows that are not fatal would not pass.
    m.Settings.Destination = "/elsewhere";
    const TCheckResult check = CheckTaskSettings(m);
    EXPECT_EQ(check.Ok(), !r.fatal) << r.keys;
    if (r.fatal) {
      EXPECT_TRUE(check.Message.startsWith("Invalid task configuration")) << r.keys;
    }
  }
}

TEST_F(TaskFile, LoadProblemsGoToTheLog) {
  FTree.MakeDir("s");
  WriteTask("[Global]\nDirCount=1\nLastBackup=someday\n[Dir000]\nSource=" + FTree.Path("s") +
            "\nTimeMode=1\nDateFrom=13/13/13\n");
  TTaskModel m;
  ASSERT_TRUE(m.LoadTaskFile(Task(), true, iaNone));
  // One problem comes from the general settings and one from the folder. In the log the folder's
  // message carries its position counted from 1, so section Dir000 appears as (1), while the
  // general message has no number.
  ASSERT_EQ(m.LoadProblems.size(), 2u);
  TBackupLog log;
  ASSERT_EQ(log.OpenLogFile(0x82, FTree.Path("run.log"), false), 0);
  m.LogLoadProblems(log);
  log.CloseLogFile(false);
  const QString text = QString::fromUtf8(FTree.ReadFile("run.log"));
  EXPECT_TRUE(text.contains(
      "  *** Value \"someday\" of \"LastBackup\" in section [Global] cannot be read\r\n"));
  EXPECT_TRUE(text.contains(
      "  *** (1) B: Value \"13/13/13\" of \"DateFrom\" in section [Dir000] cannot be read\r\n"));
}

// Files of earlier versions hold dates in the locale form of the system that
// wrote them; the locale of this system decides where day and month are open.
TEST_F(TaskFile, DatesOfLocaleFormsAndIsoFormRead) {
  FTree.MakeDir("s");
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
  const QLocale german(QLocale::German, QLocale::Germany);
  const QDate leapDay(2024, 2, 29);
  struct Row {
    QLocale locale;
    QString text;
    QDate date;
  };
  // The locale matters where both readings are possible: "5/12/2024" is 12 May in the United
  // States, and "05/12/2024" is 5 December in Britain. "12/31/2024" has one possible reading even
  // under the German locale, since there is no month 31. A year of two digits, as in "29.2.24", is
  // read as 2024.
  const Row rows[] = {
      {us, "2024-02-29", leapDay},
      {us, us.toString(leapDay, QLocale::ShortFormat), leapDay},
      {us, us.toString(leapDay, QLocale::LongFormat), leapDay},
      {german, german.toString(leapDay, QLocale::ShortFormat), leapDay},
      {us, QLocale::system().toString(leapDay, QLocale::ShortFormat), leapDay},
      // A four-digit year in a short form, and the forms of other systems.
      {us, "5/12/2024", QDate(2024, 5, 12)},
      {uk, "05/12/2024", QDate(2024, 12, 5)},
      {german, "12/31/2024", QDate(2024, 12, 31)},
      {german, "29.02.2024", leapDay},
      {us, "29.2.24", leapDay},
      {us, "2024/02/29", leapDay},
      {german, "29/02/2024", leapDay},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.locale.name() + " " + r.text);
    // Holds the row's locale for the rest of this pass and has to be in place before the load,
    // which is where the date text is interpreted. The texts in the table were already formed
    // before any locale was switched.
    const kelbrin::test::TLocaleGuard locale(r.locale);
    WriteTask("[Global]\nDirCount=1\n[Dir000]\nSource=" + FTree.Path("s") +
              "\nTimeMode=1\nDateFrom=" + r.text + "\n");
    TTaskModel m;
    ASSERT_TRUE(m.LoadTaskFile(Task(), true, iaNone));
    EXPECT_TRUE(m.LoadProblems.empty()) << m.LoadProblemTexts(false).join("\n");
    EXPECT_EQ(m.Dirs[0].TmPeriod.Dat1, Day(r.date.year(), r.date.month(), r.date.day()));
    EXPECT_EQ(m.Dirs[0].TmPeriod.Mode, tmNewer);
  }
}

// Damaged files found by fuzzing the loader and made by hand: each loads
// without crashing and fails the task check.
TEST_F(TaskFile, DamagedFilesFailTheCheck) {
  // The rows cover empty input, a lone byte order mark, binary bytes, a file that breaks off
  // inside a header, and counts at the limits of 32-bit numbers. 2147483648 is one more than a
  // signed 32-bit number can hold. The third row passes its length of 13 because it begins with a
  // zero byte, which would otherwise end the text at once.
  const QByteArray rows[] = {
      QByteArray(),
      QByteArray("\xFF\xFE", 2),
      QByteArray("\x00\x01\x02\xFF\x7F\x80garbage\x00", 13),
      QByteArray("[Global]\r\nDirCount=2147483647\r\n"),
      QByteArray("[Global]\r\nDirCount=3\r\n[Dir000]\r\nSource=/a\r\n[Dir0"),
      QByteArray("[Global]\r\nDirCount=-5\r\n"),
      QByteArray("[DirFilter]\r\nCount=2147483647\r\n[Global]\r\nDirCount=1\r\n[Dir000]\r\n"
                 "Source=/a\r\nSubCount=2147483647\r\nSubDir000=\"\r\n"),
      QByteArray("[Global]\r\nDirCount=1\r\n[Dir000]\r\nSource=/a\r\nMinSize=|\r\nMaxSize=-1\r\n"
                 "SizeMode=3\r\nDays=-2147483648\r\nDateFrom=9999-99-99\r\nTimeMode=1\r\n"),
      QByteArray("[Global]\r\nDirCount=1\r\nReplChar=0\r\nBakSuffix=#9/2147483648/x\r\n"
                 "[Dir000]\r\nSource=/a\r\nRegular=1\r\nFilter=[\r\nFilterMode=1\r\n"),
  };
  int n = 0;
  for (const QByteArray &bytes : rows) {
    // Written as raw bytes, without the conversion in WriteTask, so that the damage reaches the
    // loader unchanged. The counter is raised here, so a failure message that shows 1 refers to
    // d0.buj.
    const QString file = FTree.WriteFile(QString("d%1.buj").arg(n++), bytes);
    TTaskModel m;
    // The result is ignored on purpose, since a damaged file may be refused or loaded with
    // problems. What counts is that the check afterwards fails, and the destination is filled in
    // so that a missing one is not the reason.
    m.LoadTaskFile(file, true, iaNone);
    m.Settings.Destination = "/elsewhere";
    EXPECT_FALSE(CheckTaskSettings(m).Ok()) << n;
  }
}

TEST_F(TaskFile, StatisticsChangeOnlyTheirKeys) {
  TTaskModel m = OneFolderTask(FTree.MakeDir("s"));
  m.Settings.Encrypt = 1;
  m.Settings.BackupCount = 4;
  ASSERT_TRUE(m.SaveTaskFile(Task()));
  // The file is made read-only to show that the update still writes to it and afterwards leaves
  // the owner without write permission, as before.
  QFile::setPermissions(Task(), QFile::ReadOwner);
  const QString before = kelbrin::test::ReadUtf16File(Task());

  m.Dirs[0].ICount = 99;
  // 12884901893 in all, stored as a high part of 3 and a low part of 5. Both stored numbers
  // change, so both halves are seen to be updated.
  m.Dirs[0].IBytes = (qint64(3) << 32) + 5;
  m.Dirs[0].SyncCount = 8;
  m.Settings.Verify = true; // not written by the update
  ASSERT_TRUE(m.UpdateTaskStatistics(Task(), QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5))));
  EXPECT_FALSE(QFile::permissions(Task()) & QFile::WriteOwner)
      << "permissions come back " << std::hex << QFile::permissions(Task()).toInt();
  EXPECT_EQ(m.Settings.LastCrypt, 1);
  QString after = kelbrin::test::ReadUtf16File(Task());
  // Turns each expected change back in the new text and then compares the whole file with the old
  // one. Any other difference fails, including a written Verify. The plain text replacement works
  // because the task has a single folder, so each counter key occurs once.
  for (auto [from, to] :
       std::vector<std::pair<const char *, const char *>>{{"ChangedEnc=1", "ChangedEnc=0"},
                                                          {"BackupCount=4", "BackupCount=5"},
                                                          {"FileCount=0", "FileCount=99"},
                                                          {"ByteCountH=0", "ByteCountH=3"},
                                                          {"ByteCountL=0", "ByteCountL=5"},
                                                          {"SyncCount=0", "SyncCount=8"}})
    after.replace(to, from);
  after.replace(QRegularExpression("LastBackup=2025-01-02 03:04:05"), "LastBackup=");
  EXPECT_EQ(after, before);

  TBackupLog log;
  ASSERT_EQ(log.OpenLogFile(1, FTree.Path("run.log"), false), 0);
  // A missing file is not created: the update returns false and, since a log is passed, writes an
  // error line with the file's name there.
  EXPECT_FALSE(m.UpdateTaskStatistics(Task("missing.buj"), QDateTime::currentDateTime(), &log));
  log.CloseLogFile(false);
  EXPECT_TRUE(QString::fromUtf8(FTree.ReadFile("run.log"))
                  .contains("  *** Could not update task file: \"" + Task("missing.buj") + "\""));
}

TEST_F(TaskFile, AStatisticsUpdateLeavesTheTaskFileToItsOwner) {
  TTaskModel m = OneFolderTask(FTree.MakeDir("s"));
  ASSERT_TRUE(m.SaveTaskFile(Task()));
  ASSERT_TRUE(QFile::setPermissions(Task(), QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther));
  ASSERT_TRUE(m.UpdateTaskStatistics(Task(), QDateTime::currentDateTime()));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(Task()).constData(), &st), 0);
  // The file started as 0644 and ends as 0600, so the read permission of group and others is not
  // carried over by the update. The mask 0777 removes the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << (st.st_mode & 0777);
}

TEST_F(TaskFile, CountersAroundARun) {
  TTaskModel m;
  TExtensionList e = FolderEntry(QString());
  e.ICount = 5;
  e.IBytes = 50;
  e.SyncCount = 2;
  m.Dirs.push_back(e);
  // SaveDirCounts remembers the three counters of each folder and RestoreDirCounts puts them back,
  // here undoing the changes made between the two calls, 9, 90 and 3.
  m.SaveDirCounts();
  m.Dirs[0].ICount = 9;
  m.Dirs[0].IBytes = 90;
  m.Dirs[0].SyncCount = 3;
  m.RestoreDirCounts();
  EXPECT_EQ(m.Dirs[0].ICount, 5);
  EXPECT_EQ(m.Dirs[0].IBytes, 50);
  EXPECT_EQ(m.Dirs[0].SyncCount, 2u);
}

TEST_F(TaskFile, DefaultsOfANewTaskFollowThePreferences) {
  // A reference to the program-wide settings, not a copy, so the changes below are what
  // SetTaskDefaults reads. They have to be made before that call.
  TKlSettings &p = ProgramContext().ProgSettings;
  p.CopySettings.CompMode = 0;
  p.LogSettings.LogMode = 0x3FF;
  p.OtherSettings.DefDriveId = "D?";
  TTaskModel m;
  m.CmdAltUser = {"cmduser", "cmdpwd"};
  m.SetTaskDefaults();
  EXPECT_FALSE(m.Settings.Compress);
  EXPECT_FALSE(m.Settings.ZipCompress);
  // Ten bits are set in the preference, 0x3FF, but the new task receives 0x47, which is 0x40 +
  // 0x07. The other bits of the preference do not reach the task.
  EXPECT_EQ(m.Settings.TaskProtMode, 0x47);
  EXPECT_EQ(m.Settings.TaskLogName, "%taskname%.log");
  EXPECT_EQ(m.Settings.DriveId, "D?");
  EXPECT_EQ(m.Settings.UserAccount, "cmduser");
  EXPECT_EQ(m.Settings.BakSec.FileSuffix, "bak");
  EXPECT_EQ(m.Settings.SyncSec.DirPrefix, "_");
  EXPECT_EQ(m.Settings.FtpPar.Port, 21);
  EXPECT_EQ(m.Settings.MailData.Port, 25);
  EXPECT_EQ(m.EditStatus, esNew);
}

TEST_F(TaskFile, MasksAddMatchingSubFolders) {
  FTree.Build({{"s/a/cache/", ""}, {"s/Cache2/", ""}, {"s/#lit/", ""}, {"s/keep/", ""}});
  TExtensionList e(DefaultNewPeriod(), sdmNormal);
  e.SPath = FTree.Path("s");
  // Masks ignore case, so "*cache*" also finds "Cache2". A single leading # would mark a regular
  // expression, so a doubled one stands for a real # and "##lit" finds the folder "#lit". The
  // result is sorted without regard to case, which puts "a/cache" before "Cache2".
  e.DirMask = {"*cache*", "##lit"};
  TTaskModel::ApplyDirMasks(e, true);
  EXPECT_EQ(e.SubDirList.Paths(), QStringList({FTree.Path("s/#lit/"), FTree.Path("s/a/cache/"),
                                               FTree.Path("s/Cache2/")}));
  TTaskModel::ApplyDirMasks(e, false);
  EXPECT_TRUE(e.SubDirList.IsEmpty());
}

TEST_F(TaskFile, MasksStopAtAMatchSkipLinksAndKeepHandTags) {
  // Below "cache" lies another folder that matches, but the search does not go into a folder it
  // has already matched, so just the upper one is listed. The link to "doc" also has a matching
  // name and is expected to be passed over.
  FTree.Build({{"s/cache/inner/cache/", ""},
               {"s/doc/cache.old/", ""},
               {"s/build-1/", ""},
               {"s/hand/", ""}});
  ASSERT_EQ(::symlink(QFile::encodeName(FTree.Path("s/doc")).constData(),
                      QFile::encodeName(FTree.Path("s/cache-link")).constData()),
            0);
  TExtensionList e(DefaultNewPeriod(), sdmNormal);
  e.SPath = FTree.Path("s");
  // Tagged before the masks are applied, so the list has to remember which entries came from a
  // mask and which did not.
  e.SubDirList.Add(FTree.Path("s/hand/"));
  // A regular expression on names, a mask on full paths, one that cannot be used.
  e.DirMask = {"#^cache", "*/doc/*.old/", "#(unclosed", "build-?"};
  TTaskModel::ApplyDirMasks(e, true);
  EXPECT_EQ(e.SubDirList.Paths(),
            QStringList({FTree.Path("s/build-1/"), FTree.Path("s/cache/"),
                         FTree.Path("s/doc/cache.old/"), FTree.Path("s/hand/")}));
  // Taking the masks back leaves the folder tagged by hand.
  e.DirMask.append("hand");
  TTaskModel::ApplyDirMasks(e, false);
  EXPECT_EQ(e.SubDirList.Paths(), QStringList({FTree.Path("s/hand/")}));
}

} // namespace
