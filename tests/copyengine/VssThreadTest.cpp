// The shadow-copy worker: the default provider's "not available" path, a
// snapshot through the fake provider with the exact shadow-copy log, failures
// that end with Success false, and the texts of codes and steps.

#include "common/TestSupport.h"
#include "copyengine/FakeVssProvider.h"
#include "copyengine/VssConsts.h"
#include "copyengine/VssUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "platform/SysErrors.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <chrono>
#include <mutex>

namespace kelbrin {
namespace {

using test::Component;
using test::TFakeVssProvider;
using test::TFakeVssWorld;
using test::TProviderScope;
using test::Writer;

const QString VolA = QStringLiteral(R"(\\?\Volume{0000000a-0000-0000-0000-00000000000a}\)");
const QString VolB = QStringLiteral(R"(\\?\Volume{0000000b-0000-0000-0000-00000000000b}\)");
constexpr int WaitMs = 20000;

// A file that cannot be opened gives the same result as an empty one, so a test that needs the
// file to be absent asks QFileInfo::exists instead.
QString ReadText(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs one worker for drive to its end, logging to logFile.
std::unique_ptr<TVssThread> RunWorker(const QString &drive, const QString &logFile,
                                      bool writeLog = true) {
  // The flag accepts process security that was already set up; with false, RPC_E_TOO_LATE from
  // that set-up would throw here.
  std::unique_ptr<TVssThread> thread = CreateVssThread(drive, true);
  thread->SetLogFileName(logFile);
  thread->SetWriteLog(writeLog);
  thread->Start();
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
  // compile in a function that returns one. After a timeout the caller gets a worker that is still
  // running.
  EXPECT_TRUE(thread->WaitFor(WaitMs));
  return thread;
}

// No provider scope is set up here, so the worker meets the default provider. The factory
// functions are asked directly first; then a whole worker has to end on the same lack with an
// error text, no device name and no status message.
TEST(VssDefaultProvider, ReportsShadowCopiesNotAvailable) {
  EXPECT_FALSE(IsVssAvailable());
  PVssBackupComponents components;
  EXPECT_EQ(CreateVssBackupComponents(components), E_UNEXPECTED);
  EXPECT_EQ(components, nullptr);

  // The run's path: the worker ends, without a shadow copy, saying why.
  struct TCase {
    const char *Name;
    const char *Existing; // content before the run, nullptr: no file
    bool WriteLog;
  };
  const char *lines = "Starting snapshot creation for \"/\"\n"
                      "\n"
                      "ERROR : Volume Shadow Copy could not be initialized on this system!\n";
  const std::vector<TCase> cases = {
      {"NewLog", nullptr, true},
      {"ExistingLogGetsEmptyLineFirst", "earlier run\n", true},
      {"LoggingOffWritesNothing", nullptr, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTempTree tree;
    const QString log = tree.Path(QStringLiteral("KlVss.log"));
    // For this case the file must hold "earlier run", an empty line and then the lines of the new
    // run, which shows that the worker appends and does not truncate.
    if (c.Existing)
      tree.WriteFile(QStringLiteral("KlVss.log"), c.Existing);
    std::vector<QString> status;
    std::unique_ptr<TVssThread> thread = CreateVssThread(QStringLiteral("/"), true);
    thread->SetLogFileName(log);
    thread->SetWriteLog(c.WriteLog);
    // The vector needs no lock, because it is read only after WaitFor has returned true. It is
    // declared before the worker and so outlives it, which the captured reference needs.
    thread->SetOnStatusMessage([&status](const QString &s) { status.push_back(s); });
    EXPECT_FALSE(thread->Done());
    thread->Start();
    ASSERT_TRUE(thread->WaitFor(WaitMs));
    EXPECT_TRUE(thread->Done());
    EXPECT_FALSE(thread->Success());
    EXPECT_TRUE(thread->ShadowDeviceName().isEmpty());
    EXPECT_EQ(thread->ErrorText(), VssStatusText(vssNotAvailable));
    EXPECT_EQ(thread->ErrorText(),
              QStringLiteral("Volume Shadow Copy could not be initialized on this system!"));
    EXPECT_TRUE(status.empty());
    // Nothing was begun, so there is nothing to end.
    EXPECT_NO_THROW(thread->DeleteShadowCopy());
    thread.reset();
    if (c.WriteLog) {
      const QString before =
          c.Existing ? QString::fromUtf8(c.Existing) + QLatin1Char('\n') : QString();
      EXPECT_EQ(ReadText(log), before + QString::fromUtf8(lines));
    } else {
      EXPECT_FALSE(QFileInfo::exists(log));
    }
  }
}

// Puts a fake world behind the provider. Test and provider share the same World, so tests change
// it before they start a worker and inspect it afterwards. A worker for /srv/a/ finds one
// component to select, "Db"; the writer "Idle" has none and is excluded.
class VssWorker : public ::testing::Test {
protected:
  VssWorker() {
    World->Volumes = {{QStringLiteral("/srv/a/"), VolA}, {QStringLiteral("/srv/b/"), VolB}};
    World->DeviceFolder = Tree.MakeDir(QStringLiteral("shadow"));
    World->Writers = {Writer("Files", 1, {Component("", "Db", {"/srv/a/db"})}),
                      Writer("Idle", 2, {})};
  }
  QString LogFile() const { return Tree.Path(QStringLiteral("KlVss.log")); }

  // The order of these members counts: Scope is built from World and so comes after it, and being
  // last it is destroyed first, while World and the folder tree still exist.
  test::TTempTree Tree;
  std::shared_ptr<TFakeVssWorld> World = std::make_shared<TFakeVssWorld>();
  TProviderScope Scope{std::make_shared<TFakeVssProvider>(World)};
};

TEST_F(VssWorker, SnapshotSucceedsAndLogsEveryStep) {
  std::mutex statusMutex;
  QStringList status;
  std::unique_ptr<TVssThread> thread = CreateVssThread(QStringLiteral("/srv/a/"), true);
  thread->SetLogFileName(LogFile());
  thread->SetWriteLog(true);
  thread->SetOnStatusMessage([&](const QString &s) {
    std::lock_guard lock(statusMutex);
    status << s;
  });
  thread->Start();
  ASSERT_TRUE(thread->WaitFor(WaitMs));
  ASSERT_TRUE(thread->Success()) << thread->ErrorText();
  EXPECT_EQ(thread->ShadowDeviceName(), World->DeviceFolder);
  EXPECT_TRUE(QFileInfo(thread->ShadowDeviceName()).isDir());

  const QString doc = Tree.Path(QStringLiteral("VssBackupDoc.xml"));
  thread->SaveBackupComponentsDocument(doc);
  // UTF-16 in little-endian order without a byte order mark: 19 characters of 2 bytes each make
  // 38. The length is passed explicitly, since QByteArray would otherwise stop at the first zero
  // byte, after one character.
  EXPECT_EQ(Tree.ReadFile(QStringLiteral("VssBackupDoc.xml")),
            QByteArray("<\0B\0a\0c\0k\0u\0p\0C\0o\0m\0p\0o\0n\0e\0n\0t\0s\0/\0>\0", 38));
  thread->DeleteShadowCopy();
  ASSERT_EQ(World->SucceededCalls.size(), 1u);
  EXPECT_EQ(World->SucceededCalls[0].Name, QStringLiteral("Db"));
  EXPECT_TRUE(World->SucceededCalls[0].Succeeded);

  const QString set = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
  // CreationTime counts steps of 100 ns, so the count at the start of 1970 is subtracted and the
  // rest divided by 10000 to get milliseconds: a value 20000 above that offset is 2 ms after the
  // epoch. The log shows local time, hence the last conversion.
  const QString created = DateTimeToStr(
      QDateTime::fromMSecsSinceEpoch((World->CreationTime - 116444736000000000LL) / 10000, Qt::UTC)
          .toLocalTime());
  const QString wait = QStringLiteral("  => Waiting for the asynchronous operation to finish ...");
  // The whole log in order. The wait line stands after each step that starts an asynchronous
  // operation, so its place shows which calls are waited for. Writer status is gathered three
  // times: after preparing, after creating the copy and after completing the backup.
  const QStringList expected = {
      R"(Starting snapshot creation for "/srv/a/")",
      "",
      "Initializing IVssBackupComponents Interface ...",
      "Gathering writer metadata ...",
      wait,
      "Initialize writer metadata ...",
      "Discover directly excluded components ...",
      R"(- Excluding writer "Idle" since it has no selected components for restore.)",
      "Discover components that reside outside the shadow set ...",
      R"( * Writer: "Files":)",
      R"(  * Component: "\Db":)",
      R"( * Writer: "Idle":)",
      "  - Excluded",
      "Discover all excluded components ...",
      "Discover excluded writes ...",
      "Discover explicitly included components ...",
      "Verifying explicitly specified writers/components ...",
      "Select explicitly included components ...",
      R"( * Writer "Files":)",
      R"(  - Add component \Db)",
      "Creating shadow set {" + set + "} ...",
      "Add volumes to snapshot set ...",
      "- Adding volume " + VolA + " [/srv/a/] to the shadow set...",
      "Preparing for backup ...",
      wait,
      "Gathering writer status ...",
      wait,
      "Creating the shadow copy ...",
      wait,
      "Gathering writer status ...",
      wait,
      "Shadow copy set successfully created",
      "",
      "\r\nList of created shadow copies:",
      "Querying all shadow copies with the SnapshotSetID " + set + " ...",
      "",
      "* SNAPSHOT ID = {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE} ...",
      "   - Shadow copy Set: " + set,
      "   - Original count of shadow copies = 1",
      "   - Original Volume name: " + VolA + " [/srv/a/]",
      "   - Creation Time: " + created,
      "   - Shadow copy device name: " + World->DeviceFolder,
      "   - Originating machine: host.example",
      "   - Service machine: host.example",
      "   - Provider id: {B5946137-7B9F-4925-AF80-51ABD60B20D5}",
      "   - Attributes:  Auto_Release Persistent Client_accessible",
      "",
      "Saving the backup components document ...",
      "- Mark all writers as successfully backed up ... ",
      "",
      "Completing the backup ...",
      wait,
      "Gathering writer status ...",
      wait,
  };
  EXPECT_EQ(ReadText(LogFile()), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));

  // With the worker destroyed no callback can run any more, so status is read below without the
  // mutex.
  thread.reset();
  // Shorter than the log: the waits, the details of writers and volumes and the verifying step go
  // to the log alone. The step for excluded writers is also worded differently here.
  const QStringList expectedStatus = {
      "Initializing IVssBackupComponents Interface ...",
      "Gathering writer metadata ...",
      "Initialize writer metadata ...",
      "Discover directly excluded components ...",
      "Discover components that reside outside the shadow set ...",
      "Discover all excluded components ...",
      "Discover excluded writers ...",
      "Discover explicitly included components ...",
      "Select explicitly included components ...",
      "Creating shadow set {" + set + "} ...",
      "Add volumes to snapshot set ...",
      "Preparing for backup ...",
      "Gathering writer status ...",
      "Creating the shadow copy ...",
      "Gathering writer status ...",
      "Shadow copy set successfully created",
      "Querying all shadow copies with the SnapshotSetID " + set + " ...",
      "Saving the backup components document ...",
      "Completing the backup ...",
      "Gathering writer status ...",
  };
  EXPECT_EQ(status, expectedStatus);
}

TEST_F(VssWorker, FailuresEndWithoutShadowCopy) {
  struct TCase {
    const char *Name;
    QString Drive;
    QString FailingCall;
    HRESULT Failure;
    int WriterState;      // state of "Files" after prepare, 0: stable
    QStringList LogParts; // each must appear in the log
    QString ErrorText;
  };
  // Each label joins the calling method and the provider call with a colon. It appears in the log
  // line of the failed call and, followed by the error text in parentheses, in ErrorText.
  const QString addLabel =
      QStringLiteral("TVolumeShadowCopy.AddToSnapshotSet:VssBackupComponents.AddToSnapshotSet");
  const QString doLabel =
      QStringLiteral("TVolumeShadowCopy.DoSnapshotSet:VssBackupComponents.DoSnapshotSet");
  const std::vector<TCase> cases = {
      {"DriveWithoutVolumeName",
       "/srv/none/",
       {},
       S_OK,
       0,
       {"\n- Adding volume  [??] to the shadow set...\n",
        "\nERROR : COM call \"" + addLabel + "\" failed.\n", "\n- Returned HRESULT = $80042308\n",
        "\n- Error text: VSS: specified object was not found\n",
        "\nERROR : " + addLabel + " (VSS: specified object was not found)\n"},
       addLabel + " (VSS: specified object was not found)"},
      {"ServiceTimeOut",
       "/srv/a/",
       "DoSnapshotSet",
       VSS_E_FLUSH_WRITES_TIMEOUT,
       0,
       {"\n- Returned HRESULT = $80042313\n",
        "\nERROR : " + doLabel + " (VSS: provider timed out while flushing data)\n"},
       doLabel + " (VSS: provider timed out while flushing data)"},
      {"SelectedWriterFailed",
       "/srv/a/",
       {},
       S_OK,
       VSS_WS_FAILED_AT_PREPARE_SNAPSHOT,
       {"\nERROR : Selected writer \"Files\" is in failed state!\r\nStatus: 8 (Writer state : "
        "failed at prepare snapshot)\r\nWriter Failure code : $80042313\r\nWriter ID : "
        "{{00000000-0000-0000-0001-000000000001}}\r\nInstance ID : "
        "{{00000000-0000-0000-0000-000000000001}}\n"},
       {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // The worker appends to an existing log, so lines left by the case before could satisfy the
    // contains checks of this one.
    QFile::remove(LogFile());
    World->Failures.clear();
    World->WriterStates.clear();
    World->Snapshots.clear();
    // Writer states count only after preparation, so a flag left true by the case before would
    // bring them in too early.
    World->Prepared = false;
    if (!c.FailingCall.isEmpty())
      World->Failures[c.FailingCall] = c.Failure;
    if (c.WriterState)
      World->WriterStates["Files"] = c.WriterState;
    std::unique_ptr<TVssThread> thread = RunWorker(c.Drive, LogFile());
    EXPECT_TRUE(thread->Done());
    EXPECT_FALSE(thread->Success());
    EXPECT_TRUE(thread->ShadowDeviceName().isEmpty());
    if (!c.ErrorText.isEmpty()) {
      EXPECT_EQ(thread->ErrorText(), c.ErrorText);
    }
    EXPECT_FALSE(thread->ErrorText().isEmpty());
    const QString log = ReadText(LogFile());
    // The parts begin and end with a line feed, so that a longer line containing the same words
    // does not match.
    for (const QString &part : c.LogParts)
      EXPECT_TRUE(log.contains(part)) << part << "\n--- log:\n" << log;
  }
}

// The only component lies under /srv/b/, outside the volume being copied, so nothing is selected.
// The snapshot still succeeds; DeleteShadowCopy then leaves a note in the log and calls neither
// SetBackupSucceeded nor BackupComplete.
TEST_F(VssWorker, BackupCompleteWithoutComponentsCallsNothingFurther) {
  World->Writers = {Writer("Far", 3, {Component("", "Far", {"/srv/b/far"})})};
  std::unique_ptr<TVssThread> thread = RunWorker(QStringLiteral("/srv/a/"), LogFile());
  ASSERT_TRUE(thread->Success()) << thread->ErrorText();
  thread->DeleteShadowCopy();
  EXPECT_TRUE(ReadText(LogFile()).endsWith(
      QStringLiteral("\n- There were no writer components in this backup\n")));
  EXPECT_FALSE(World->Calls.contains(QStringLiteral("BackupComplete")));
  EXPECT_FALSE(World->Calls.contains(QStringLiteral("SetBackupSucceeded")));
}

// Covers destruction as the way out of a wait that would never end: the pending operation has to
// be cancelled, or the reset below would hang. Until then DeleteShadowCopy is refused with an
// exception.
TEST_F(VssWorker, DestroyingAWaitingWorkerCancelsTheOperation) {
  World->AsyncNeverEnds = true;
  std::unique_ptr<TVssThread> thread = CreateVssThread(QStringLiteral("/srv/a/"), true);
  thread->Start();
  EXPECT_FALSE(thread->WaitFor(300));
  EXPECT_THROW(thread->DeleteShadowCopy(), EVssError);
  const auto start = std::chrono::steady_clock::now();
  thread.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(World->Cancelled);
}

TEST_F(VssWorker, SecuritySetUpThatCameTooLateCountsOnlyWhenAllowed) {
  World->SecurityResult = RPC_E_TOO_LATE;
  // With true the late result is tolerated and a worker is created. With false the factory itself
  // throws, before there is a thread to start.
  EXPECT_NE(CreateVssThread(QStringLiteral("/srv/a/"), true), nullptr);
  try {
    (void)CreateVssThread(QStringLiteral("/srv/a/"), false);
    ADD_FAILURE() << "no exception";
  } catch (const EOleSysError &e) {
    EXPECT_EQ(e.Code(), RPC_E_TOO_LATE);
    EXPECT_EQ(e.Message(), QStringLiteral("ERROR : COM call \"CoInitializeSecurity\" failed. "
                                          "(Security must be initialized before any interfaces "
                                          "are marshalled or unmarshalled. It cannot be changed "
                                          "once initialized.)"));
  }
}

// Runs real shell commands, without a snapshot or a fake provider. Exit code 0 is the
// counter-check: as it does not throw, the exception of the second command comes from its exit
// code 3 and not from launching the shell.
TEST(VssCommand, NonZeroExitCodeAbortsWithItsCode) {
  KELBRIN_REQUIRE_TOOL("sh");
  test::TTempTree tree;
  TVolumeShadowCopy copy;
  copy.SetLogFileName(tree.Path(QStringLiteral("KlVss.log")));
  copy.SetWriteLog(true);
  EXPECT_NO_THROW(copy.ExecuteCommand(QStringLiteral("sh"), QStringLiteral("-c 'exit 0'")));
  EXPECT_THROW(copy.ExecuteCommand(QStringLiteral("sh"), QStringLiteral("-c 'exit 3'")),
               EOleSysError);
  const QString log = QString::fromUtf8(tree.ReadFile(QStringLiteral("KlVss.log")));
  EXPECT_TRUE(log.contains(QStringLiteral("- Executing command \"sh -c 'exit 3'\" ...\n"
                                          "- Command completed.\n")));
  EXPECT_TRUE(log.contains(QStringLiteral("\n- Returned error code: 3\n")));
  // The total for both commands. The line feed ties each match to the end of a line, so a run of
  // more than 53 dashes would still count once.
  EXPECT_EQ(log.count(QString(53, QLatin1Char('-')) + QLatin1Char('\n')), 4);
}

TEST(VssDefaultProvider, VolumeOfAPathIsItsMountPoint) {
  test::TTempTree tree;
  const TNoVssProvider provider;
  QString mountPoint;
  ASSERT_TRUE(provider.GetVolumePathName(tree.Path(QStringLiteral("not/yet/there")), mountPoint));
  EXPECT_TRUE(mountPoint.endsWith(QLatin1Char('/')));
  // The canonical path resolves symbolic links, since a folder reached through one may lie on
  // another mount. The added delimiter lets the comparison hold even if the folder is itself the
  // mount point.
  EXPECT_TRUE(
      VssAddPathDelimiter(QFileInfo(tree.Path()).canonicalFilePath()).startsWith(mountPoint))
      << mountPoint;
  EXPECT_FALSE(provider.GetVolumePathName(QStringLiteral("relative/path"), mountPoint));
  EXPECT_TRUE(provider.GetVolumeGuidName(VssAddPathDelimiter(tree.Path())).isEmpty())
      << "a folder that is no mount point has no volume name";
  QStringList mountPoints;
  EXPECT_FALSE(provider.GetVolumePathNamesForVolumeName(QStringLiteral(R"(\\?\Volume{none}\)"),
                                                        mountPoints));
}

TEST(VssTexts, CodesStatesAndSteps) {
  // In 0x80070005 the low 16 bits are 5, ERROR_ACCESS_DENIED, so the system's own text is
  // expected. 0x80040005 has the same low bits but another facility and stays unknown. Spacing
  // counts too, as in the two blanks after "VSS:" for 0x8004230F.
  const std::vector<std::pair<quint32, QString>> codes = {
      {0x00000000, "Operation succeeded"},
      {0x00000001, "Operation succeeded but returned \"FALSE\""},
      {0x0004230B, "VSS: asynchronous operation has been cancelled"},
      {0x8000FFFF, "Catastrophic failure"},
      {0x8004230F, "VSS:  unexpected provider error"},
      {0x80042311, "VSS: XML document is invalid"},
      {0x8004240A, "critical dynamic disk is a Virtual Hard Disk"},
      {0x80042416, "active system partition is hidden"},
      {0x80070005, WinErrorText(ERROR_ACCESS_DENIED)},
      {0x80042305, "<Unknown error code>"},
      {0x80040005, "<Unknown error code>"},
  };
  for (const auto &[code, text] : codes) {
    SCOPED_TRACE(code);
    EXPECT_EQ(GetVssErrorText(MakeHResult(code)), text);
  }
  // Without this check the access-denied row above would also pass if both sides were empty.
  EXPECT_FALSE(WinErrorText(ERROR_ACCESS_DENIED).isEmpty());

  EXPECT_EQ(GetWriterStateText(1), QStringLiteral("Writer state : stable"));
  EXPECT_EQ(GetWriterStateText(6), QStringLiteral("Writer state : failed at identy"));
  EXPECT_EQ(GetWriterStateText(14), QStringLiteral("Writer state : failed at post restore"));
  EXPECT_EQ(GetWriterStateText(0), QStringLiteral("Unknown constant: 0"));
  EXPECT_EQ(GetWriterStateText(15), QStringLiteral("Unknown constant: 15"));
  EXPECT_FALSE(IsFailedWriterState(5));
  EXPECT_TRUE(IsFailedWriterState(6));
  EXPECT_TRUE(IsFailedWriterState(14));

  // Log text and status text agree for each status but one, whose two wordings are compared
  // separately below. VssStatusCount is one past the last index and gives an empty text.
  for (int i = 0; i < VssStatusCount; ++i)
    if (i != vssExcludedWriters) {
      EXPECT_EQ(VssStatusLogText(i), VssStatusText(i)) << i;
    }
  EXPECT_EQ(VssStatusLogText(vssExcludedWriters), QStringLiteral("Discover excluded writes ..."));
  EXPECT_EQ(VssStatusText(vssExcludedWriters), QStringLiteral("Discover excluded writers ..."));
  EXPECT_TRUE(VssStatusText(VssStatusCount).isEmpty());

  // A failed call: the message names the call and the code's text; an empty
  // message takes the system's text of the code.
  EXPECT_EQ(EOleSysError(QString(), E_INVALIDARG).Message(), WinErrorText(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(EOleSysError(QString(), MakeHResult(0x80042306u)).Message(),
            QStringLiteral("OLE error 80042306"));
  QStringList lines;
  try {
    // CheckCom hands over its three log lines before it throws, so they are complete once the
    // handler has run. The call name is empty, so a placeholder stands for it in both the log and
    // the message.
    CheckCom(VSS_E_PROVIDER_VETO, QString(), [&lines](const QString &s) { lines << s; });
    ADD_FAILURE() << "no exception";
  } catch (const EOleSysError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("<unknown> (VSS: provider had an error)"));
  }
  EXPECT_EQ(lines,
            (QStringList{"ERROR : COM call \"<unknown>\" failed.", "- Returned HRESULT = $80042306",
                         "- Error text: VSS: provider had an error"}));
  EXPECT_NO_THROW(CheckCom(S_FALSE, QStringLiteral("x"), {}));
}

} // namespace
} // namespace kelbrin
