/*
 * Checks the functions that offer Windows-style system services on top of Linux ones: alternate
 * streams from extended attributes, a private temporary folder, version blocks inside program
 * files, the event log in syslog, and logon sessions, sleep and shutdown blocks through logind.
 * Files and attributes are real ones in a temporary tree, while syslog and logind are replaced by
 * a recorder and a fake for as long as a scope object lives. The session tests share one fixture
 * and change its fake step by step, so the order of the checks within a test matters.
 */
#include "foundation/WinApiUtils.h"

#include "common/TestSupport.h"
#include "foundation/VersionBlock.h"
#include "platform/Logind.h"
#include "platform/NativeNames.h"
#include "platform/Syslog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// This test program carries a program block, as each program of the suite does.
KELBRIN_PROGRAM_VERSION_INFO("foundation_tests", "Tests of the foundation library");

namespace kelbrin {
namespace {

using test::TTempTree;

using test::TEnvGuard;

// Uses lstat, so a link at the end of the path shows its own mode and not that of its target. The
// mask keeps the permission bits together with setuid, setgid and sticky, and drops the file type.
// When lstat fails, the failure is recorded and the result is 0.
mode_t ModeOf(const QString &path) {
  struct stat st {};
  EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0) << path;
  return st.st_mode & 07777;
}

// ---------------------------------------------------------------------------

TEST(AltStreams, UserAttributesAreTheStreamsExceptOurOwn) {
  TTempTree tree;
  const QString file = tree.WriteFile("f.txt", "12345");
  const QByteArray path = QFile::encodeName(file);
  // The first attribute doubles as the probe: if the file system refuses it, the test is skipped.
  // Once it is accepted, the later ones have to work too.
  if (setxattr(path.constData(), "user.comment", "hello", 5, 0) != 0)
    GTEST_SKIP() << "the temporary folder's file system has no user attributes";
  // An attribute may have an empty value and must still be listed, with size 0.
  ASSERT_EQ(setxattr(path.constData(), "user.b", "", 0, 0), 0);
  // An attribute of the program itself; it has to be missing from the expected list below.
  ASSERT_EQ(setxattr(path.constData(), "user.kelbrin.archive", "x", 1, 0), 0);
  // A name that is not UTF-8 is listed and read under its own bytes.
  ASSERT_EQ(setxattr(path.constData(), "user.caf\xe9", "abc", 3, 0), 0);

  // The enumeration begins with the content of the file, the nameless stream "::$DATA" with the 5
  // bytes of "12345". The attributes follow, each as ":name:$DATA" with the length of its value.
  TWin32FindStream data;
  ASSERT_EQ(FindFirstAltStream(file, data), 0);
  EXPECT_NE(data.FindHandle, KInvalidFindHandle);
  EXPECT_EQ(data.Name, "::$DATA");
  EXPECT_EQ(data.Size, 5);
  // Collected in a map because the file system promises no order of attributes.
  QMap<QString, qint64> streams;
  int rc = 0;
  while ((rc = FindNextAltStream(data)) == 0)
    streams.insert(data.Name, data.Size);
  // The loop ends on any code but 0; 38 is the one that means the list is finished rather than
  // broken.
  EXPECT_EQ(rc, 38);
  EXPECT_EQ(streams, (QMap<QString, qint64>{{":user.comment:$DATA", 5},
                                            {":user.b:$DATA", 0},
                                            {FromNativePath(":user.caf\xe9:$DATA"), 3}}));
  FindCloseAltStream(data);
  EXPECT_EQ(data.FindHandle, KInvalidFindHandle);
  // A closed enumeration answers like one that was never started, with 6.
  EXPECT_EQ(FindNextAltStream(data), 6);
}

// After a failed start the handle is invalid and the name empty, so the caller has nothing to
// close.
TEST(AltStreams, FailuresLeaveNoOpenEnumeration) {
  TWin32FindStream data;
  EXPECT_EQ(FindNextAltStream(data), 6) << "not started";
  EXPECT_EQ(FindFirstAltStream("/nonexistent/kelbrin/file", data), 2);
  EXPECT_EQ(data.FindHandle, KInvalidFindHandle);
  EXPECT_TRUE(data.Name.isEmpty());
}

// ---------------------------------------------------------------------------

TEST(TempDir, RuntimeFolderIsPrivate) {
  TTempTree tree;
  const QString runtime = tree.MakeDir("run");
  // Points the runtime folder into the temporary tree, so the test leaves the real one of the user
  // alone.
  TEnvGuard env("XDG_RUNTIME_DIR", QFile::encodeName(runtime));

  EXPECT_EQ(GetTempDir(), runtime + "/kelbrin/");
  EXPECT_EQ(ModeOf(runtime + "/kelbrin"), 0700u);

  // The folder exists by now. The next call must check its mode again and not only set it on
  // creation.
  chmod(QFile::encodeName(runtime + "/kelbrin").constData(), 0755);
  EXPECT_EQ(GetTempDir(), runtime + "/kelbrin/");
  EXPECT_EQ(ModeOf(runtime + "/kelbrin"), 0700u) << "a widened folder is narrowed again";
}

// Three unusable runtime folders lead to the same fallback, a folder "kelbrin-..." under TMPDIR
// that is private to the user and ends with a slash. The fallback is remembered for the process,
// so a second call returns the same path; the last part shows that the remembered folder is still
// checked for existence.
TEST(TempDir, FallsBackToAFreshFolderUnderTmpdir) {
  TTempTree tree;
  const QString tmp = tree.MakeDir("tmp");
  const QString runtime = tree.MakeDir("run");
  const QString elsewhere = tree.MakeDir("elsewhere");
  struct TRow {
    const char *Case;
    std::optional<QByteArray> Runtime;
  };
  // A planted link in the runtime folder is not followed.
  ASSERT_TRUE(QFile::link(elsewhere, runtime + "/kelbrin"));
  // nullopt stands for a variable that is not set. A relative path is refused, as it would mean
  // another place after each change of the working folder.
  const TRow rows[] = {
      {"no runtime folder", std::nullopt},
      {"relative runtime folder", QByteArray("run")},
      {"runtime entry is a link", QFile::encodeName(runtime)},
  };
  TEnvGuard tmpEnv("TMPDIR", QFile::encodeName(tmp));
  for (const TRow &row : rows) {
    SCOPED_TRACE(row.Case);
    TEnvGuard env("XDG_RUNTIME_DIR", row.Runtime);
    const QString dir = GetTempDir();
    ASSERT_TRUE(dir.startsWith(tmp + "/kelbrin-")) << dir;
    ASSERT_TRUE(dir.endsWith('/'));
    EXPECT_EQ(ModeOf(dir), 0700u);
    EXPECT_EQ(GetTempDir(), dir) << "kept for the process";
  }
  // Nothing was created through the link, so its target is still empty.
  EXPECT_TRUE(QDir(elsewhere).isEmpty());

  TEnvGuard env("XDG_RUNTIME_DIR", std::nullopt);
  const QString first = GetTempDir();
  // Removes the folder behind the function's back. Handing out the remembered path without a look
  // at the disk would give the caller a folder that is gone.
  ASSERT_TRUE(QDir(first).removeRecursively());
  const QString second = GetTempDir();
  EXPECT_TRUE(QFileInfo(second).isDir()) << "made again after it was removed";
}

// ---------------------------------------------------------------------------

TEST(VersionInfo, ReadFromTheBlockInAFile) {
  TTempTree tree;
  // Each field gets a value of its own, so that two swapped fields would show. The generic block
  // below has only a version and, above all, no internal name.
  TFileVersionInfo full;
  full.Company = "Kelbrin";
  full.Description = "Backup program";
  full.Version = "6.4.11.0";
  full.InternalName = "KelBackup";
  full.Copyright = QString::fromUtf8("© 2024");
  full.Comments = "c";
  full.ProductName = "Kelbrin Backup";
  full.ProductVersion = "6.4.11";
  TFileVersionInfo generic;
  generic.Version = "6.4.10.0";
  // The beginning of a real block. In the second row it is followed by other text, so the reader
  // has to go on searching after a false start instead of giving up.
  QByteArray magic = EncodeVersionBlock(generic).left(21);

  // Short is the expected result of GetShortFileVersion, which gets "default" as its fallback
  // text.
  struct TRow {
    const char *Case;
    QByteArray Content;
    bool Found;
    QString Version;
    QString InternalName;
    QString Short;
  };
  const TRow rows[] = {
      {"block inside other bytes",
       "\x7f"
       "ELF junk" +
           EncodeVersionBlock(full) + "tail",
       true, "6.4.11.0", "KelBackup", "6.4.11"},
      {"a chance match before the real block",
       "x" + magic + "garbage without end" + QByteArray(10, '\0') + EncodeVersionBlock(full), true,
       "6.4.11.0", "KelBackup", "6.4.11"},
      {"the block with an internal name wins",
       EncodeVersionBlock(generic) + "pad" + EncodeVersionBlock(full), true, "6.4.11.0",
       "KelBackup", "6.4.11"},
      {"only a generic block", EncodeVersionBlock(generic), true, "6.4.10.0", "", "6.4.10"},
      {"no block", "just some text", false, "", "", "default"},
      {"empty file", "", false, "", "", "default"},
  };
  for (const TRow &row : rows) {
    SCOPED_TRACE(row.Case);
    const QString file = tree.WriteFile("prog", row.Content);
    TFileVersionInfo info;
    // A value left from an earlier use. It has to be gone even when no block is found, so callers
    // can pass the same structure again.
    info.Comments = "stale";
    EXPECT_EQ(ReadFileVersionInfo(file, info), row.Found);
    EXPECT_EQ(info.Version, row.Version);
    EXPECT_EQ(info.InternalName, row.InternalName);
    if (!row.Found) {
      EXPECT_TRUE(info.Comments.isEmpty());
    }
    EXPECT_EQ(GetShortFileVersion(file, "default"), row.Short);
  }
  // The table looked at few fields; this part checks that the others survive encoding and reading.
  const QString file = tree.WriteFile("prog", EncodeVersionBlock(full));
  TFileVersionInfo info;
  ASSERT_TRUE(ReadFileVersionInfo(file, info));
  EXPECT_EQ(info.Company, full.Company);
  EXPECT_EQ(info.Description, full.Description);
  EXPECT_EQ(info.Copyright, full.Copyright);
  EXPECT_EQ(info.Comments, full.Comments);
  EXPECT_EQ(info.ProductName, full.ProductName);
  EXPECT_EQ(info.ProductVersion, full.ProductVersion);
  // A missing file gives the fallback text, just like a file without a block.
  EXPECT_EQ(GetShortFileVersion(tree.Path("missing"), "d"), "d");
}

// Checks the block that the macro at the top puts into this test program. The library brings a
// generic block as well, so the program file holds two, and the rule tested above, that an
// internal name wins, decides which one is read.
TEST(VersionInfo, EveryProgramCarriesTheBuildVersion) {
  const TFileVersionInfo build = BuildVersionInfo();
  // The file version has four parts and the product version three; the fourth is a fixed 0.
  EXPECT_EQ(build.Version, QStringLiteral(KELBRIN_VERSION_TEXT ".0"));
  EXPECT_EQ(build.ProductVersion, QStringLiteral(KELBRIN_VERSION_TEXT));
  EXPECT_EQ(build.ProductName, "Kelbrin Backup");
  EXPECT_EQ(build.Version.section('.', 0, 0).toInt(), KELBRIN_VERSION_MAJOR);

  TFileVersionInfo own;
  ASSERT_TRUE(ReadFileVersionInfo(QCoreApplication::applicationFilePath(), own));
  EXPECT_EQ(own.InternalName, "foundation_tests") << "the program's block wins over the library's";
  EXPECT_EQ(own.Description, "Tests of the foundation library");
  EXPECT_EQ(own.Version, build.Version);
  EXPECT_EQ(own.Copyright, build.Copyright);
  EXPECT_EQ(GetShortFileVersion(QCoreApplication::applicationFilePath(), "?"),
            QStringLiteral(KELBRIN_VERSION_TEXT));

  // The start reads the same block from memory, not from the file.
  TFileVersionInfo memory;
  ASSERT_TRUE(ReadOwnVersionInfo(memory));
  // Compares the fields through member pointers. A field added to TFileVersionInfo is not compared
  // until it is named in this list.
  for (const auto field :
       {&TFileVersionInfo::Company, &TFileVersionInfo::Description, &TFileVersionInfo::Version,
        &TFileVersionInfo::InternalName, &TFileVersionInfo::Copyright, &TFileVersionInfo::Comments,
        &TFileVersionInfo::ProductName, &TFileVersionInfo::ProductVersion})
    EXPECT_EQ(memory.*field, own.*field);
}

// ---------------------------------------------------------------------------

TEST(EventLog, EntriesGoToTheSystemLogWithIdAndType) {
  auto recorder = std::make_shared<TSyslogRecorder>();
  // While this object lives, log entries go to the recorder, so the test writes nothing to the log
  // of the machine.
  TScopedSyslogSink scope(recorder);
  struct TRow {
    QString Source;
    quint16 Type;
    quint32 Id;
    QStringList Strings;
    QString Ident;
    TSyslogLevel Level;
    QString Message;
  };
  // The message starts with the id in hexadecimal, the type as a word and the category. The
  // strings follow after a colon, joined with "; ", and without strings the colon is missing too.
  // A line break inside a string is written as a backslash and an "n", which keeps the entry on
  // one line. An empty source is logged under the program's name.
  const TRow rows[] = {
      {"Kelbrin Backup",
       evtError,
       0xC0000011,
       {"Canceled by user"},
       "Kelbrin Backup",
       TSyslogLevel::slError,
       "Event 0xC0000011 (error, category 1): Canceled by user"},
      {"Kelbrin Backup",
       evtInformation,
       0x4000000A,
       {},
       "Kelbrin Backup",
       TSyslogLevel::slInfo,
       "Event 0x4000000A (information, category 1)"},
      {"",
       evtWarning,
       0x8000000B,
       {"a", "b\nc"},
       "Kelbrin Backup",
       TSyslogLevel::slWarning,
       "Event 0x8000000B (warning, category 1): a; b\\nc"},
  };
  for (const TRow &row : rows) {
    // Emptied for each row, so that the count below proves one entry for one call.
    recorder->Clear();
    EXPECT_EQ(WriteEventLog(row.Source, row.Type, 1, row.Id, row.Strings), 0);
    const auto entries = recorder->Entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].Ident, row.Ident);
    EXPECT_EQ(entries[0].Level, row.Level);
    EXPECT_EQ(entries[0].Message, row.Message);
  }
  EXPECT_TRUE(IsEventSourceRegistered("Kelbrin Backup"));
}

// ---------------------------------------------------------------------------

class Sessions : public ::testing::Test {
protected:
  // Gives the fake four sessions: a local graphical and a remote one of the user running the test,
  // a login screen, and a background session of another user. Tests refer to them by id and by
  // position, so new ones belong at the end.
  void SetUp() override {
    const quint32 uid = geteuid();
    FFake->Sessions = {
        Session("2", uid, GetLogonUserName(), "wayland", "user", false, 1700000000000000),
        Session("3", uid, GetLogonUserName(), "tty", "user", true, 1700000100000000),
        Session("c1", 120, "gdm", "wayland", "greeter", false, 0),
        Session("7", 1001, "bob", "unspecified", "background", false, 0),
    };
    // Maps process ids to session ids. Session 2 owns two processes, and process 105 belongs to no
    // session.
    FFake->ProcessSessions = {{100, "2"},  {101, "2"}, {102, "3"},
                              {103, "c1"}, {104, "7"}, {105, ""}};
  }

  // Fills what the tests do not vary with fixed values: each session is active. The time is in
  // microseconds since 1970, the unit logind uses.
  static TLogindSession Session(const QString &id, quint32 uid, const QString &user,
                                const QString &type, const QString &cls, bool remote, qint64 usec) {
    TLogindSession s;
    s.Id = id;
    s.Uid = uid;
    s.UserName = user;
    s.Type = type;
    s.Class = cls;
    s.Remote = remote;
    s.Active = true;
    s.State = "active";
    s.TimestampUsec = usec;
    return s;
  }

  // Must be declared before FScope, whose initialiser takes it. Tests change the fake through this
  // pointer while the functions under test are using it.
  std::shared_ptr<TLogindFake> FFake = std::make_shared<TLogindFake>();
  TScopedLogindService FScope{FFake};
};

TEST_F(Sessions, ActiveSessionsAreInteractiveOnesThatOwnProcesses) {
  TLuidArray ids;
  ASSERT_EQ(GetProcessLogonIds(101, ids), 0);
  // One number for each session, not for each process: session 2 appears once in spite of its two
  // processes, and process 105 adds nothing. "c1" is no number, so it appears as its hash.
  EXPECT_EQ(ids, (TLuidArray{2, 3, SessionLuid("c1"), 7}));
  EXPECT_EQ(CountActiveSessions(), 2) << "greeter and background sessions do not count";

  TSessionList list;
  ASSERT_TRUE(GetActiveSessions(list));
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].LogonType, TSecurityLogonType::Interactive);
  EXPECT_EQ(list[1].LogonType, TSecurityLogonType::RemoteInteractive);
  EXPECT_EQ(list[1].Domain, GetLocalComputerName());

  // Nobody logged on: 0, so an idle shut-down can go ahead.
  FFake->ProcessSessions = {{104, "7"}, {qint64(getpid()), "2"}};
  // Session 7 is a background one, and session 2 now owns just this test process, which does not
  // count as somebody being logged on.
  EXPECT_EQ(CountActiveSessions(), 0);
  list.clear();
  EXPECT_FALSE(GetActiveSessions(list));

  FFake->Reachable = false;
  // -1 means that the login manager gave no answer. It must stay distinct from 0, which would
  // allow a shut-down.
  EXPECT_EQ(CountActiveSessions(), -1);
}

TEST_F(Sessions, CurrentSessionIsTheProcessOwnOrTheUsersDesktop) {
  // This process is not in the fake's process list. Of the user's two sessions, the graphical "2"
  // is then chosen over the terminal "3".
  TSessionData data;
  ASSERT_TRUE(GetCurrentSessionData(data)) << "outside any scope: the user's graphical session";
  EXPECT_EQ(data.SessionId, "2");
  EXPECT_EQ(data.UserLuid, 2u);
  // The session began at 1700000000000000 microseconds, which is 1700000000000 milliseconds.
  EXPECT_EQ(data.LogonTime, QDateTime::fromMSecsSinceEpoch(1700000000000));
  EXPECT_EQ(GetLogonTime(), data.LogonTime);

  // Once the process itself belongs to a session, that one goes before the graphical session.
  FFake->ProcessSessions.insert(qint64(getpid()), "3");
  ASSERT_TRUE(GetCurrentSessionData(data));
  EXPECT_EQ(data.SessionId, "3");
  EXPECT_EQ(data.LogonType, TSecurityLogonType::RemoteInteractive);

  FFake->Reachable = false;
  EXPECT_FALSE(GetCurrentSessionData(data));
  // Without a login manager the logon time falls back to about now; the 5 seconds leave room for a
  // slow run.
  EXPECT_LE(qAbs(GetLogonTime().secsTo(QDateTime::currentDateTime())), 5);
}

TEST_F(Sessions, BatchLogonMeansNoLoginOfTheUser) {
  const QString me = GetLogonUserName();
  // The user has a local and a remote session, and the local one decides.
  EXPECT_EQ(GetUserLogonType(me), TSecurityLogonType::Interactive);
  EXPECT_FALSE(IsBatchLogon(me));
  // The name matches regardless of case. Bob has only a background session, which counts as batch,
  // while a name unknown to the system gives an error.
  EXPECT_EQ(GetUserLogonType("BOB"), TSecurityLogonType::Batch);
  EXPECT_EQ(GetUserLogonType("nobody-here"), TSecurityLogonType::seltError);

  // Takes away the first two sessions, which are both of this user.
  FFake->Sessions.erase(FFake->Sessions.begin(), FFake->Sessions.begin() + 2);
  EXPECT_TRUE(IsBatchLogon(me)) << "started by a timer while the user is not logged on";

  FFake->Reachable = false;
  // No answer from the login manager is an error, not a batch logon.
  EXPECT_EQ(GetUserLogonType(me), TSecurityLogonType::seltError);
}

TEST_F(Sessions, SleepGoesThroughTheLoginManager) {
  TPowerCapabilities caps;
  // logind answers "challenge" when the user would have to authenticate first. Sleep is then still
  // possible, so both states are reported as available.
  FFake->SleepAnswer = "challenge";
  ASSERT_TRUE(GetPowerCapabilities(caps));
  EXPECT_TRUE(caps.SystemS3);
  EXPECT_TRUE(caps.SystemS4);
  // The first argument chooses between hibernating and suspending, as the recorded requests show
  // in the order of the calls.
  EXPECT_TRUE(SuspendSystem(true, false, false));
  EXPECT_TRUE(SuspendSystem(false, true, true));
  EXPECT_EQ(FFake->SleepRequests,
            (QList<TSleepKind>{TSleepKind::skHibernate, TSleepKind::skSuspend}));

  // The question itself was answered, so the call succeeds and only the state is reported as
  // missing. With the login manager out of reach, the call fails.
  FFake->SleepAnswer = "na";
  ASSERT_TRUE(GetPowerCapabilities(caps));
  EXPECT_FALSE(caps.SystemS3);
  FFake->Reachable = false;
  EXPECT_FALSE(GetPowerCapabilities(caps));
  EXPECT_FALSE(SuspendSystem(false, false, false));
}

// Locks are kept for each window, here 1 and 2. The fake numbers its requests from 0, so
// InhibitHeld(0) asks about the first lock ever taken, whichever window it was for.
TEST_F(Sessions, ShutdownBlockIsAnInhibitorLockOfTheWindow) {
  const QString reason = "is interrupting shutdown process to perform backups!";
  ASSERT_TRUE(SetShutdownBlockReason(1, reason));
  ASSERT_EQ(FFake->InhibitRequests.size(), 1);
  EXPECT_EQ(FFake->InhibitRequests[0].What, "shutdown");
  EXPECT_EQ(FFake->InhibitRequests[0].Who, "Kelbrin Backup");
  EXPECT_EQ(FFake->InhibitRequests[0].Why, reason);
  EXPECT_EQ(FFake->InhibitRequests[0].Mode, TInhibitMode::imBlock);
  EXPECT_TRUE(FFake->InhibitHeld(0));

  // A new reason takes a new lock before the old one goes.
  ASSERT_TRUE(SetShutdownBlockReason(1, "restart"));
  // Taking the new lock first leaves no moment in which a shutdown could slip through.
  EXPECT_FALSE(FFake->InhibitHeld(0));
  EXPECT_TRUE(FFake->InhibitHeld(1));
  EXPECT_TRUE(ClearShutdownBlockReason(1));
  EXPECT_FALSE(FFake->InhibitHeld(1));
  EXPECT_FALSE(ClearShutdownBlockReason(1)) << "nothing held";

  // A refused lock must leave no entry for the window, so there is nothing to clear afterwards.
  FFake->InhibitGranted = false;
  EXPECT_FALSE(SetShutdownBlockReason(2, reason));
  EXPECT_FALSE(ClearShutdownBlockReason(2));
}

TEST(SessionLuid, NumbersStayAndOtherIdsHashStably) {
  EXPECT_EQ(SessionLuid("12"), 12u);
  EXPECT_EQ(SessionLuid("c1"), SessionLuid("c1"));
  EXPECT_NE(SessionLuid("c1"), SessionLuid("c2"));
  // Other ids have the highest bit set. This keeps them apart from numeric session ids, which stay
  // far below 2^63.
  EXPECT_NE(SessionLuid("c1") & (quint64(1) << 63), 0u);
}

// ---------------------------------------------------------------------------

TEST(AccountNamesInterop, MatchTheSystemTools) {
  // Compares with the output of the system's own tools, so the expected values do not depend on
  // the functions under test. The output ends with a line break, which trimmed() removes.
  const auto user = test::RunTool("id", {"-un"});
  ASSERT_EQ(user.ExitCode, 0);
  EXPECT_EQ(GetLogonUserName(), QString::fromLocal8Bit(user.Out).trimmed());
  const auto host = test::RunTool("uname", {"-n"});
  ASSERT_EQ(host.ExitCode, 0);
  // Only the part before the first dot counts: a host "pc1.lan" is expected as "pc1".
  EXPECT_EQ(GetLocalComputerName(), QString::fromLocal8Bit(host.Out).trimmed().section('.', 0, 0));
  EXPECT_EQ(GetDomainUserName(), GetLocalComputerName() + "\\" + GetLogonUserName());
  EXPECT_EQ(IsProcessElevated(), geteuid() == 0);
  // S-1-22-1 is the prefix Samba uses for Unix users; user id 1000 gives S-1-22-1-1000.
  EXPECT_EQ(GetUserSidText(), QStringLiteral("S-1-22-1-%1").arg(geteuid()));
}

} // namespace
} // namespace kelbrin
