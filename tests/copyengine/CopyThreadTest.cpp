/*
 * Drives copy workers over temporary trees and in-memory buffers, then checks the error code, the
 * bytes at the destination and that no staging file is left. A failed or cancelled copy must leave
 * an older target as it was, which is why so many cases first write "old content" there. A report
 * log sees the worker's progress, and its hook lets a test cancel, hold or disturb the copy at a
 * known point in the middle. Probe workers run a test's own function in place of the normal work,
 * to reach single steps such as verification or inflating. An error code is one operation, one
 * severity and one cause joined by OR, so each test can compare it as a whole.
 */
#include "copyengine/AesLib.h"
#include "copyengine/CopyThreadTestSupport.h"
#include "copyengine/ExtFileTools.h"
#include "copyengine/WinCopyThread.h"
#include "copyengine/ZStreams.h"
#include "copyengine/ZipWrite.h"

#include "common/TestSupport.h"
#include "foundation/FileConsts.h"
#include "foundation/FileErrors.h"
#include "foundation/XlFileUtils.h"
#include "platform/FileIo.h"
#include "platform/FileMeta.h"
#include "platform/SysErrors.h"
#include "platform/Xattrs.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <unistd.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Many data sizes are multiples of this, 262144 bytes, so that a buffer loop runs several rounds:
// 4 * SmallBuffer is 1048576 bytes and leaves room for reports between the first and the last one.
constexpr int SmallBuffer = 256 * 1024;
// Larger than one kernel copy chunk, so that a kernel copy has a middle.
constexpr qsizetype KernelSized = 20 * 1024 * 1024;

// Leaves out coVerify on purpose. Tests that want the buffer loop instead of the kernel copy add
// it themselves.
const TCopyOptions TimesAndAttributes{coTimeStamp, coAttributes, coOverwrite};

// The first report of bytes that is not the last one of its step.
bool IsMidCopyReport(const TReport &r, qint64 total) {
  // The opening report carries the negated size and the closing one the full size, so both bounds
  // are needed. With a total of 1048576, the opening -1048576 and the final 1048576 are refused
  // and 262144 is accepted.
  return (r.Action == acCopy || r.Action == acPrepare) && r.Count > 0 && r.Count < total;
}

// Blocks the worker inside its first mid-copy report until the owner lets it go.
struct TMidCopyGate {
  // A promise can be fulfilled only once, so a gate serves a single copy and Fired keeps later
  // reports away from it.
  std::promise<void> Reached;
  std::promise<void> Go;
  std::atomic<bool> Fired{false};

  // The hook keeps a pointer to this gate, so the worker has to end before the gate goes out of
  // scope. The total must be the source size the worker will report.
  void Install(TReportLog &log, qint64 total) {
    log.Hook = [this, total](const TReport &r) {
      // The order matters: exchange runs only for a mid-copy report, so the opening report does
      // not use up the gate. Reports after the first match find Fired set and pass without
      // waiting.
      if (IsMidCopyReport(r, total) && !Fired.exchange(true)) {
        // Signalled before the wait below. The other way round, owner and worker would each wait
        // for the other.
        Reached.set_value();
        Go.get_future().wait();
      }
    };
  }
};

} // namespace

// --- Copies ------------------------------------------------------------------

TEST(CopyThread, CopiesContentTimesAndAttributes) {
  // The sizes sit on the edges of the buffer: nothing, one byte, exactly one buffer, one byte over
  // it, and 3 MiB + 7, which is 12 full buffers and a rest of 7 bytes.
  struct TCase {
    qsizetype Size;
    bool Verify;
    bool ReadOnly;
  } cases[] = {
      {0, false, false},
      {1, true, true},
      {SmallBuffer, false, false},
      {SmallBuffer + 1, true, false},
      {3 * 1024 * 1024 + 7, false, true},
      {3 * 1024 * 1024 + 7, true, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.Size << " verify " << c.Verify);
    TTempTree tree;
    const QByteArray data = TestData(c.Size, quint32(c.Size));
    const QString source = tree.WriteFile("src.bin", data);
    const qint64 mtime = 1614834367123456700LL; // 2021-03-04, in whole 100-ns ticks
    SetMTimeNs(source, mtime);
    if (c.ReadOnly)
      SetMode(source, 0444);
    // A target is already there, so each case also replaces a file; coOverwrite in the options
    // allows it.
    const QString dest = tree.WriteFile("out/dest.bin", "an older copy");
    TCopyOptions options = TimesAndAttributes;
    if (c.Verify)
      options.Include(coVerify);
    TWinCopyThread worker(source, dest, nullptr, options, SmallBuffer);
    TReportLog log;
    worker.SetOnProgress(log.Handler());
    ASSERT_TRUE(RunWorker(worker));

    EXPECT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg();
    // Also expected for the empty source, where dividing one size by the other would give no
    // result.
    EXPECT_EQ(worker.Ratio(), 1000);
    EXPECT_EQ(tree.ReadFile("out/dest.bin"), data);
    EXPECT_EQ(MTimeNs(dest), mtime);
    // Read-only means that no write bit is left for anyone: 0444 & 0222 is 0, while 0644 & 0222 is
    // 0200.
    EXPECT_EQ((ModeOf(dest) & 0222) == 0, c.ReadOnly);
    EXPECT_TRUE(StagingLeftovers(tree.Path("out")).isEmpty());
    // The copy step opens with the size and ends with all bytes.
    const auto reports = log.Reports();
    // Must stop the test when it fails, because front() and back() on an empty list are undefined.
    // Even the empty source has to give an opening and a closing report.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front().Action, acCopy);
    // The opening report gives the size as a negative count, -262145 for one byte over the buffer.
    // For the empty source it is simply 0.
    EXPECT_EQ(reports.front().Count, -qint64(c.Size));
    const TReport &last = reports.back();
    // With verification the read-back is the last step, and it counts up to the full size again
    // just as the copy did.
    EXPECT_EQ(last.Action, c.Verify ? acVerify : acCopy);
    EXPECT_EQ(last.Count, qint64(c.Size));
  }
}

// Each case asks for a different set of options and checks both what must arrive and what must
// stay away. The link case shows that content, attributes and mode come from the file the link
// points to, not from the link.
TEST(CopyThread, CopiesStreamsPermissionsAndArchiveStateAsAsked) {
  TTempTree tree;
  const QString source = tree.WriteFile("src.bin", TestData(5000, 2));
  SetMode(source, 0640);
  // Without user attributes on this file system the stream checks could not succeed, so the test
  // is skipped instead of failing.
  if (SetXattr(source, "user.comment", "kept with the file", true) != 0)
    GTEST_SKIP() << "the file system here has no user extended attributes";
  const QString link = tree.Path("link.bin");
  // The link text is relative and is resolved from the link's own folder, which is the root of the
  // tree where src.bin lies.
  ASSERT_EQ(::symlink("src.bin", QFile::encodeName(link).constData()), 0);
  struct TCase {
    const char *Name;
    QString Source;
    TCopyOptions Options;
    bool Streams;
    // A value of -1 means the mode is not compared, as in the case that does not ask for
    // coPermissions.
    int Mode;
    // Whether the copy must carry faArchive. Only the case with coResetArchive expects it to be
    // clear.
    bool Archive;
  } cases[] = {
      {"streams and permissions", source, TCopyOptions{coAltStreams, coPermissions, coAttributes},
       true, 0640, true},
      {"archive state reset", source, TCopyOptions{coAttributes, coResetArchive}, false, -1, false},
      {"through a link", link, TCopyOptions{coAltStreams, coPermissions, coTimeStamp}, true, 0640,
       true},
  };
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // The counter gives dest1.bin to dest3.bin, so no case meets an existing target and none needs
    // coOverwrite.
    const QString dest = tree.Path(QStringLiteral("dest%1.bin").arg(++n));
    TWinCopyThread worker(c.Source, dest, nullptr, c.Options);
    ASSERT_TRUE(RunWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg();
    EXPECT_EQ(tree.ReadFile(QFileInfo(dest).fileName()), tree.ReadFile("src.bin"));
    QByteArray value;
    // Both halves are needed: the attribute must be readable and hold the same text. In the case
    // without coAltStreams the whole expression has to be false.
    EXPECT_EQ(GetXattr(dest, "user.comment", true, value) == 0 && value == "kept with the file",
              c.Streams);
    if (c.Mode >= 0) {
      EXPECT_EQ(ModeOf(dest), c.Mode);
    }
    EXPECT_EQ((XlFileGetAttr(dest, true) & int(faArchive)) != 0, c.Archive);
  }
  EXPECT_TRUE(StagingLeftovers(tree.Path()).isEmpty());
}

TEST(CopyThread, ShellCopyStagesSetsTimesAndVerifies) {
  TTempTree tree;
  const QByteArray data = TestData(700000, 7);
  const QString source = tree.WriteFile("src.bin", data);
  // A time far in the past, so that a copy which merely got the time of its writing would fail the
  // comparison below.
  SetMTimeNs(source, 1500000000000000000LL);
  const QString dest = tree.WriteFile("dest.bin", "old");
  TWinCopyThread worker(source, dest, nullptr, TCopyOptions{coTimeStamp, coOverwrite, coVerify});
  // Chosen before the worker starts. The rest of the test asks the same of this way of copying as
  // of the others: replaced content, source time and no leftovers.
  worker.SetShellCopy({scmCopy});
  ASSERT_TRUE(RunWorker(worker));
  EXPECT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg();
  EXPECT_EQ(tree.ReadFile("dest.bin"), data);
  EXPECT_EQ(MTimeNs(dest), 1500000000000000000LL);
  EXPECT_TRUE(StagingLeftovers(tree.Path()).isEmpty());
}

TEST(CopyThread, ExistingTargetIsReplacedOnlyWhenAllowed) {
  TTempTree tree;
  const QString source = tree.WriteFile("src.bin", "new content");
  {
    const QString dest = tree.WriteFile("keep.bin", "old content");
    // Overwriting is off unless it is asked for, so the existing target makes this copy fail at
    // creating its destination, and the old content stays.
    TCopyThread worker(source, dest);
    ASSERT_TRUE(RunWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), feoCopy | fesError | fecCreate);
    EXPECT_TRUE(IsFileExistsError(worker.SysErrorMsg())) << worker.SysErrorMsg();
    EXPECT_EQ(tree.ReadFile("keep.bin"), "old content");
  }
  {
    const QString dest = tree.WriteFile("readonly.bin", "old content");
    // The old target being read-only must not stop an overwrite that was allowed.
    SetMode(dest, 0444);
    TCopyThread worker(source, dest);
    worker.SetOverwrite(true);
    ASSERT_TRUE(RunWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg();
    EXPECT_EQ(tree.ReadFile("readonly.bin"), "new content");
  }
  EXPECT_TRUE(StagingLeftovers(tree.Path()).isEmpty());
}

TEST(CopyThread, FailuresCarryCodeSeverityAndText) {
  TTempTree tree;
  // Lets everyone pass through the root of the tree, so that the denials below come from the modes
  // set on the file and the folder and not from a closed parent.
  SetMode(tree.Path(), 0755);
  const QString source = tree.WriteFile("src.bin", "data");
  const QString unreadable = tree.WriteFile("secret.bin", "data");
  SetMode(unreadable, 0);
  const QString lockedDir = tree.MakeDir("locked");
  SetMode(lockedDir, 0555);
  struct TCase {
    const char *Name;
    QString Source;
    QString Dest;
    int Code;
  } cases[] = {
      {"missing source", tree.Path("nothing.bin"), tree.Path("d1.bin"),
       feoCopy | fesError | fecFileNotFound},
      {"missing destination folder", source, tree.Path("no/such/folder/d.bin"),
       feoCopy | fesError | fecCreate},
      {"empty destination name", source, QString(), feoCopy | fesError | fecCreate},
      {"unreadable source", unreadable, tree.Path("d2.bin"), feoCopy | fesError | fecOpen},
      {"destination folder denied", source, lockedDir + "/d.bin", feoCopy | fesError | fecCreate},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TCopyThread worker(c.Source, c.Dest);
    {
      // Mode 0 and mode 0555 do not stop a process with root's rights, so the denied cases need
      // the overrides gone while the worker runs. The scope ends with the run, and the checks and
      // the cleaning up have them back.
      TWithoutFileOverrides withoutOverrides;
      ASSERT_TRUE(RunWorker(worker));
    }
    EXPECT_EQ(worker.ErrorCode(), c.Code) << worker.SysErrorMsg();
    EXPECT_TRUE(IsFileErrorOrStop(worker.ErrorCode()));
    // A text is demanded only for the unreadable source, the locked folder and the missing folder.
    // The slashes in "/no/" keep nothing.bin from matching.
    if (c.Source == unreadable || c.Dest.startsWith(lockedDir) || c.Dest.contains("/no/")) {
      EXPECT_FALSE(worker.SysErrorMsg().isEmpty());
    }
  }
  EXPECT_TRUE(StagingLeftovers(tree.Path()).isEmpty());
  EXPECT_TRUE(StagingLeftovers(lockedDir).isEmpty());
  // The folder gets its write permission back before the tree goes out of scope.
  SetMode(lockedDir, 0755);
}

// --- Cancel, pause, abandon --------------------------------------------------

TEST(CopyThread, CancelLeavesOldTargetAndNoStagingFile) {
  // The three moments reach different code: a worker that has not begun, a cancel from inside its
  // own report, and a cancel from the owner's thread while the copy is under way.
  enum TWhen { wBeforeStart, wInHandler, wFromOwner };
  struct TCase {
    const char *Name;
    TWhen When;
    bool Verify; // the buffer loop instead of the kernel copy
  } cases[] = {
      {"before start", wBeforeStart, false},
      {"in the handler, kernel copy", wInHandler, false},
      {"from the owner, buffer loop", wFromOwner, true},
      {"from the owner, kernel copy", wFromOwner, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    // Either way the copy needs a middle: the buffer loop gets four buffers, 1 MiB, and the kernel
    // copy gets 20 MiB because it moves larger chunks.
    const qsizetype size = c.Verify ? 4 * SmallBuffer : KernelSized;
    const QString source = tree.WriteFile("src.bin", TestData(size, 3));
    const QString dest = tree.WriteFile("dest.bin", "old content");
    TCopyOptions options = TimesAndAttributes;
    if (c.Verify)
      options.Include(coVerify);
    TWinCopyThread worker(source, dest, nullptr, options, SmallBuffer);
    TReportLog log;
    TMidCopyGate gate;
    // Here the worker's own report does the cancelling, so no gate is needed, and cancelling again
    // on a later report must do no harm.
    if (c.When == wInHandler)
      log.Hook = [&](const TReport &r) {
        if (IsMidCopyReport(r, size))
          worker.CancelThread();
      };
    if (c.When == wFromOwner)
      gate.Install(log, size);
    worker.SetOnProgress(log.Handler());
    if (c.When == wBeforeStart)
      worker.CancelThread();
    worker.Start();
    if (c.When == wFromOwner) {
      // The worker is held in its report while it is cancelled and only then let go. Without this
      // order a fast copy could finish before the cancel arrives.
      gate.Reached.get_future().wait();
      worker.CancelThread();
      gate.Go.set_value();
    }
    ASSERT_TRUE(worker.WaitFor(60000));
    // A user break carries no severity bits: it is neither fesError nor fesWarning.
    EXPECT_EQ(worker.ErrorCode(), feoCopy | fecUserBreak);
    // Shows that the copy really stopped early and was not completed and then thrown away.
    EXPECT_LT(worker.UncompressedTotal(), size);
    EXPECT_EQ(tree.ReadFile("dest.bin"), "old content");
    EXPECT_TRUE(StagingLeftovers(tree.Path()).isEmpty());
  }
}

TEST(CopyThread, PausedWorkerWaitsUntilResumed) {
  TTempTree tree;
  const qsizetype size = 4 * SmallBuffer;
  const QByteArray data = TestData(size, 4);
  const QString source = tree.WriteFile("src.bin", data);
  const QString dest = tree.Path("dest.bin");
  TWinCopyThread worker(source, dest, nullptr, TCopyOptions{coVerify}, SmallBuffer);
  TReportLog log;
  TMidCopyGate gate;
  gate.Install(log, size);
  worker.SetOnProgress(log.Handler());
  worker.Start();
  gate.Reached.get_future().wait();
  // Paused while the worker still stands at the gate, so it meets the pause as soon as it goes on
  // and cannot finish first.
  worker.SetPaused(true);
  gate.Go.set_value();
  // WaitFor returns false when its time runs out with the worker still alive. These 300 ms also
  // give the worker time to come to rest before its reports are counted.
  EXPECT_FALSE(worker.WaitFor(300));
  EXPECT_TRUE(worker.Paused());
  const size_t reportsWhilePaused = log.Reports().size();
  EXPECT_FALSE(worker.WaitFor(100));
  // An unchanged count after another 100 ms shows that the worker really waits and does not just
  // run slowly.
  EXPECT_EQ(log.Reports().size(), reportsWhilePaused);
  // The target name appears only when the copy is complete, so a half-written copy is not to be
  // seen under it.
  EXPECT_FALSE(QFile::exists(dest));
  worker.SetPaused(false);
  ASSERT_TRUE(worker.WaitFor(60000));
  EXPECT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg();
  EXPECT_EQ(tree.ReadFile("dest.bin"), data);
}

TEST(CopyThread, CancelReleasesAPausedWorker) {
  TTempTree tree;
  const QString source = tree.WriteFile("src.bin", TestData(1000, 5));
  TCopyThread worker(source, tree.Path("dest.bin"));
  // Paused before it starts, so that even a source of 1000 bytes is not copied before the cancel.
  // The pause is not lifted afterwards: the cancel alone has to end the wait.
  worker.SetPaused(true);
  worker.Start();
  EXPECT_FALSE(worker.WaitFor(200));
  worker.CancelThread();
  ASSERT_TRUE(worker.WaitFor(10000));
  EXPECT_EQ(worker.ErrorCode(), feoCopy | fecUserBreak);
  EXPECT_FALSE(tree.Exists("dest.bin"));
  EXPECT_TRUE(StagingLeftovers(tree.Path()).isEmpty());
}

// The owner gives up a worker that still runs. It must then end by itself, remove its staging
// file, leave the target alone and report nothing more.
TEST(CopyThread, AbandonedWorkerCleansUpByItself) {
  TTempTree tree;
  const QString source = tree.WriteFile("src.bin", TestData(4 * SmallBuffer, 6));
  const QString dest = tree.WriteFile("dest.bin", "old content");
  std::atomic<int> reportsAfterAbandon{0};
  std::atomic<bool> abandoned{false};
  auto worker = std::make_unique<TWinCopyThread>(source, dest, nullptr,
                                                 TCopyOptions{coOverwrite, coVerify}, SmallBuffer);
  worker->SetOnProgress([&](TFileAction, qint64, bool) {
    if (abandoned)
      ++reportsAfterAbandon;
  });
  // The pause makes sure that the worker is still unfinished when it is handed over.
  worker->SetPaused(true);
  worker->Start();
  EXPECT_FALSE(worker->WaitFor(100));
  // What the worker borrowed goes with it, after it: once that is freed,
  // the worker has ended and is gone.
  std::promise<void> borrowedFreed;
  // Taken before the hand-over, because the deleter may fulfil the promise on another thread at
  // any time after it.
  std::future<void> freed = borrowedFreed.get_future();
  // The int is only something to own. What counts is the deleter, which runs when the last owner
  // lets go and so tells the test that the worker is gone.
  std::shared_ptr<void> borrowed(new int(0), [&borrowedFreed](int *p) {
    delete p;
    borrowedFreed.set_value();
  });
  TWorkerThread::CancelAndHandOver(std::move(worker), std::move(borrowed));
  // Set only after the hand-over has returned, so a report made during it is not counted, while
  // any later one is.
  abandoned = true;
  // The handler and the deleter refer to locals of this test, so it has to wait for the worker's
  // end before it checks anything or returns.
  ASSERT_EQ(freed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(StagingLeftovers(tree.Path()).isEmpty());
  EXPECT_EQ(tree.ReadFile("dest.bin"), "old content");
  EXPECT_EQ(reportsAfterAbandon, 0);
}

// --- Faults ------------------------------------------------------------------

TEST(CopyThread, FullDiskLeavesOldTarget) {
  TTempTree tree;
  const QString small = tree.MakeDir("small");
  const TSmallTmpfs fs(small, "256k");
  // Written after the mount, so that the old target lies on the small file system. Its 20000 bytes
  // leave at most 242144 of the 262144 bytes free, too few for the source of 1048576.
  const QString dest = small + "/dest.bin";
  QFile old(dest);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write(QByteArray(20000, 'o'));
  old.close();
  const QString source = tree.WriteFile("src.bin", TestData(1024 * 1024, 8));
  // Large enough that an encrypted copy writes from a helper thread.
  const QString large = tree.WriteFile("large.bin", TestData(6 * 1024 * 1024, 9));
  TEncryption enc("pw", 3, 0);
  struct TCase {
    const char *Name;
    bool Verify;   // the buffer loop instead of the kernel copy
    bool Injected; // a fault of the file layer instead of a real full disk
    bool Encrypt;  // an encrypted copy of the large file
  } cases[] = {
      {"small file system, kernel copy", false, false, false},
      {"small file system, buffer loop", true, false, false},
      {"injected fault, buffer loop", true, true, false},
      {"small file system, encrypted, helper threads", false, false, true},
      {"injected fault, encrypted, helper threads", false, true, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // When the mount failed, the folder is an ordinary one with enough room, and only the injected
    // cases can run out of space there.
    if (!c.Injected && !fs.Ok())
      continue; // mounting needs root; the injected fault stands in
    TCopyOptions options = TimesAndAttributes;
    if (c.Verify)
      options.Include(coVerify);
    TWinCopyThread worker(c.Encrypt ? large : source, dest, c.Encrypt ? &enc : nullptr, options,
                          c.Encrypt ? 0 : 64 * 1024);
    if (c.Injected)
      InjectWriteFault(ENOSPC, 200000);
    ASSERT_TRUE(RunWorker(worker));
    // The fault is not tied to this worker, so it is taken away before the checks and before the
    // next case writes its files.
    ClearWriteFault();
    // The cause is the same in all cases, but an encrypted copy names feoEncrypt as its operation,
    // even when a helper thread met the fault.
    EXPECT_EQ(worker.ErrorCode(), (c.Encrypt ? feoEncrypt : feoCopy) | fesError | fecLowDiskSpace)
        << worker.SysErrorMsg();
    EXPECT_FALSE(worker.SysErrorMsg().isEmpty());
    QFile check(dest);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray(20000, 'o'));
    EXPECT_TRUE(StagingLeftovers(small).isEmpty());
  }
}

// The source changes its length between two reads of the same copy. Shrinking is an error and the
// old target stays; growing is only a warning and the copy is kept.
TEST(CopyThread, SourceChangingSizeIsReported) {
  struct TCase {
    const char *Name;
    bool Grow;
    bool Verify;
  } cases[] = {
      {"shrinks, kernel copy", false, false},
      {"shrinks, buffer loop", false, true},
      {"grows, kernel copy", true, false},
      {"grows, buffer loop", true, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    const qsizetype size = c.Verify ? 4 * SmallBuffer : KernelSized;
    const QByteArray data = TestData(size, 9);
    // Longer than one buffer, 262267 bytes, so a single extra read would not be enough to take in
    // the growth.
    const QByteArray tail = TestData(SmallBuffer + 123, 10);
    const QString source = tree.WriteFile("src.bin", data);
    const QString dest = tree.WriteFile("dest.bin", "old content");
    TCopyOptions options = TimesAndAttributes;
    if (c.Verify)
      options.Include(coVerify);
    TWinCopyThread worker(source, dest, nullptr, options, SmallBuffer);
    TReportLog log;
    std::atomic<bool> changed{false};
    log.Hook = [&](const TReport &r) {
      // Changes the source once only, at the first mid-copy report. The worker waits in the hook
      // meanwhile, so the change is complete before it reads on.
      if (!IsMidCopyReport(r, size) || changed.exchange(true))
        return;
      QFile f(source);
      if (c.Grow) {
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(tail);
      } else {
        // Just over half: 1048576 becomes 524289, so the buffer loop finds the end of the file one
        // byte into its third buffer.
        ASSERT_TRUE(f.resize(size / 2 + 1));
      }
    };
    worker.SetOnProgress(log.Handler());
    ASSERT_TRUE(RunWorker(worker));
    // Without a report in the middle the source would never have changed, and the checks below
    // would say nothing about it.
    ASSERT_TRUE(changed);
    if (c.Grow) {
      EXPECT_EQ(worker.ErrorCode(), feoCopy | fesWarning | fecSizeMismatch);
      EXPECT_FALSE(IsFileErrorOrStop(worker.ErrorCode()));
      EXPECT_EQ(worker.SysErrorMsg(), FileText(rsSourceGrew));
      // The bytes added during the copy belong to it: the target has to hold the old data and the
      // whole tail.
      EXPECT_EQ(tree.ReadFile("dest.bin"), data + tail);
    } else {
      // The promised bytes no longer exist, so this counts as a failed read and the copy is not
      // put in place.
      EXPECT_EQ(worker.ErrorCode(), feoCopy | fesError | fecRead);
      EXPECT_EQ(worker.SysErrorMsg(), FileText(rsSourceShrank));
      EXPECT_EQ(tree.ReadFile("dest.bin"), "old content");
    }
    EXPECT_TRUE(StagingLeftovers(tree.Path()).isEmpty());
  }
}

TEST(CopyThread, SourceRewrittenInPlaceWhileReadIsDiscarded) {
  // Rewritten at the same size while it is read, the copy would hold parts
  // of two versions: in every storage form it is discarded with an error,
  // and the old copy stays.
  struct TCase {
    const char *Name;
    TCopyOptions Options;
    bool Encrypt;
    const char *Ext;
    // The piped case takes 24 buffers, 6 MiB, where the plain encrypted one takes 4.
    qsizetype Size;
    const char *Text;
  } cases[] = {
      {"plain, kernel copy", {}, false, "", KernelSized, rsSourceChanged},
      {"plain, buffer loop", {coVerify}, false, "", 4 * SmallBuffer, rsSourceChanged},
      {"gzip", {coCompress}, false, ".gz", 4 * SmallBuffer, rsSourceChanged},
      {"encrypted gzip", {coCompress}, true, ".gze", 4 * SmallBuffer, rsSourceChanged},
      {"encrypted", {}, true, ".enc", 4 * SmallBuffer, rsSourceChanged},
      {"encrypted, piped", {}, true, ".enc", 24 * SmallBuffer, rsSourceChanged},
      {"single-file zip",
       {coZipCompress, coCompress},
       false,
       ".zip",
       4 * SmallBuffer,
       rsZipSourceChanged},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    const QString source = tree.WriteFile("src.bin", TestData(c.Size, 21));
    // An older time, so that the rewrite shows whatever the clock's grain.
    SetMTimeNs(source, MTimeNs(source) - 3600LL * 1000000000);
    const QString dest = tree.WriteFile(QString("dest/src.bin") + c.Ext, "old content");
    TCopyOptions options = c.Options;
    options.Include(coOverwrite).Include(coTimeStamp);
    TEncryption encryption("pw", 3, SmallBuffer);
    TWinCopyThread worker(source, dest, c.Encrypt ? &encryption : nullptr, options, SmallBuffer);
    TReportLog log;
    std::atomic<bool> changed{false};
    log.Hook = [&](const TReport &r) {
      // Any action but the read-back will do here, unlike in IsMidCopyReport, because the
      // compressed and encrypted forms need not report as a plain copy.
      if (r.Action == acVerify || r.Count <= 0 || r.Count >= c.Size || changed.exchange(true))
        return;
      QFile f(source);
      ASSERT_TRUE(f.open(QIODevice::ReadWrite)); // in place: no truncation
      // The file object closes when the hook returns, which flushes the new bytes before the
      // worker goes on reading.
      f.write(TestData(c.Size, 22));
    };
    worker.SetOnProgress(log.Handler());
    ASSERT_TRUE(RunWorker(worker));
    ASSERT_TRUE(changed);
    EXPECT_TRUE(IsFileErrorOrStop(worker.ErrorCode())) << Qt::hex << worker.ErrorCode();
    // Only the cause is compared, as the operation in the code depends on the storage form.
    EXPECT_EQ(FileErrorCause(worker.ErrorCode()), fecRead);
    EXPECT_EQ(worker.SysErrorMsg(), FileText(c.Text));
    EXPECT_EQ(tree.ReadFile(QString("dest/src.bin") + c.Ext), "old content");
    EXPECT_TRUE(StagingLeftovers(tree.Path("dest")).isEmpty());
  }
}

// Damages the staged copy between writing and reading back, and runs the same steps undamaged to
// show that the check does not fail by itself.
TEST(CopyThread, VerificationCatchesADifference) {
  for (const bool corrupt : {false, true}) {
    SCOPED_TRACE(corrupt ? "copy damaged before read-back" : "intact copy");
    TTempTree tree;
    const QByteArray data = TestData(3 * SmallBuffer + 5, 11);
    const QString source = tree.WriteFile("src.bin", data);
    const QString dest = tree.WriteFile("dest.bin", "old content");
    TProbeCopyThread worker(source, dest, SmallBuffer);
    worker.SetOverwrite(true);
    worker.SetNoWriteCache(true);
    worker.Work = [corrupt](TProbeCopyThread &w) {
      // Set by hand because this worker gets no copy options, and set before the copy so that both
      // steps see it.
      w.FVerify = true;
      int r = w.CopyByStream();
      if (r == 0 && corrupt) {
        // The copy still has its staging name here; the final name holds the old content until the
        // work has succeeded.
        QFile f(w.DestWorkName());
        // Byte 262161 lies in the second buffer, so a comparison of the first one alone would miss
        // the damage. The file closes at the end of this block, before VerifyCopy reads it.
        if (!f.open(QIODevice::ReadWrite) || !f.seek(SmallBuffer + 17) || f.write("\x5a", 1) != 1)
          return -1;
      }
      return r == 0 ? w.VerifyCopy() : r;
    };
    ASSERT_TRUE(RunWorker(worker));
    if (corrupt) {
      EXPECT_EQ(worker.ErrorCode(), feoCopy | fesError | fecVerify);
      EXPECT_EQ(tree.ReadFile("dest.bin"), "old content");
    } else {
      EXPECT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg();
      EXPECT_EQ(tree.ReadFile("dest.bin"), data);
    }
    EXPECT_TRUE(StagingLeftovers(tree.Path()).isEmpty());
  }
}

TEST(CopyThread, VerifyOpenGivesUpAfterItsDelay) {
  TTempTree tree;
  TProbeCopyThread worker(tree.Path("src.bin"), tree.Path("dest.bin"));
  // The delay is given in seconds: 1 here is shown as "(1000ms)" in the message. The file never
  // appears, so the whole delay has to run out.
  worker.SetVerifyDelay(1);
  worker.Work = [&](TProbeCopyThread &w) {
    return w.OpenVerifyStream(tree.Path("never-written.bin"));
  };
  ASSERT_TRUE(RunWorker(worker));
  EXPECT_EQ(worker.ErrorCode(), feoCopy | fesError | fecOpenVerify);
  EXPECT_TRUE(worker.SysErrorMsg().endsWith(" (1000ms)")) << worker.SysErrorMsg();
}

TEST(CopyThread, UnexpectedEndsAreErrors) {
  struct TCase {
    const char *Name;
    bool Throw;
  } cases[] = {{"exception in the work", true}, {"work that forgets to finish", false}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    const QString dest = tree.WriteFile("dest.bin", "old content");
    TProbeCopyThread worker(tree.WriteFile("src.bin", "x"), dest);
    worker.SetOverwrite(true);
    // The work ends without the finishing step, so its result of 0 must not pass for a completed
    // copy.
    worker.SkipFinish = true;
    worker.Work = [&c](TProbeCopyThread &w) -> int {
      // The destination is created first, so that there is a staging file to clean up when the
      // work ends badly.
      if (w.CreateDest() != 0)
        return -1;
      if (c.Throw)
        throw EKlError(QStringLiteral("stream gone"));
      return 0;
    };
    ASSERT_TRUE(RunWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), feoCopy | fesError | fecWrite);
    // An exception hands its own text to the worker; work that merely stops short gets the general
    // one. Both share the same error code.
    EXPECT_EQ(worker.SysErrorMsg(),
              c.Throw ? QStringLiteral("stream gone") : FileText(rsUnexpectedFailure));
    EXPECT_EQ(tree.ReadFile("dest.bin"), "old content");
    EXPECT_TRUE(StagingLeftovers(tree.Path()).isEmpty());
  }
}

// --- Staging -----------------------------------------------------------------

TEST(StagedDest, CommitWithoutOverwriteNeverReplacesAFileThatAppeared) {
  TTempTree tree;
  const QString target = tree.Path("target.bin");
  TStagedDest staged;
  std::unique_ptr<TWriteFileStream> stream;
  // Overwriting is refused and the name is still free here, so this succeeds. The conflict arises
  // only later, and Commit has to notice it.
  ASSERT_EQ(staged.Create(target, false, FILE_FLAG_SEQUENTIAL_SCAN, stream), 0);
  stream->Write("new", 3);
  // Closed before the commit, so that an error in the last writes shows up here.
  ASSERT_EQ(stream->CloseFile(), 0);
  tree.WriteFile("target.bin", "someone else's");
  EXPECT_EQ(staged.Commit(), ERROR_FILE_EXISTS);
  EXPECT_EQ(tree.ReadFile("target.bin"), "someone else's");
  // A failed commit also ends the staging: nothing stays pending and the staged file is gone.
  EXPECT_FALSE(staged.IsPending());
  EXPECT_TRUE(StagingLeftovers(tree.Path()).isEmpty());
}

// --- Buffer loops for the compressed forms ---------------------------------------

namespace {

// Raw deflate data of data as the copies write it (the stream every writer
// of compressed data pushes its input through).
QByteArray DeflatedAsCopied(const QByteArray &data) {
  QByteArray packed;
  TDeflater deflater(ZLevelDefault);
  std::vector<char> out(SmallBuffer);
  // The whole input is passed at once as the last piece, so this one call also ends the stream.
  // The output arrives in chunks of at most one buffer.
  const TZResult r = deflater.Deflate(data.constData(), data.size(), true, out.data(),
                                      qint64(out.size()), [&](char *chunk, qint64 len) {
                                        packed.append(chunk, len);
                                        return true;
                                      });
  EXPECT_EQ(r, zrOk);
  return packed;
}

} // namespace

TEST(CopyThreadLoops, InflateRoundTripsAndStopsAtTheEndOfItsData) {
  const QByteArray data = TestData(3 * SmallBuffer + 11, 12);
  const QByteArray trailer("TRAILER!");
  // The trailer stands for data that follows the stream. Inflating must leave it unread, as the
  // position check below shows.
  const QByteArray packed = DeflatedAsCopied(data) + trailer;
  const quint32 crcIn = UpdateCrc32(0, data.constData(), data.size());
  EXPECT_LT(packed.size(), data.size());
  struct TCase {
    const char *Name;
    QByteArray Input;
    // How many bytes of the input belong to the stream. For the whole stream that leaves out the 8
    // bytes of the trailer.
    qint64 Length;
    int Result;
  } cases[] = {
      {"whole stream", packed, packed.size() - trailer.size(), 0},
      {"cut off", packed.left(packed.size() / 2), packed.size() / 2, fesError | fecRead},
      {"damaged", QByteArray(packed).replace(0, 40, QByteArray(40, '\xff')), packed.size(),
       fesError | fecRead},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QByteArray unpacked;
    qint64 posAfter = -1;
    quint32 crcOut = 0;
    // Starts at a value no case expects, so work that never ran cannot pass.
    int result = -1;
    TProbeCopyThread worker(QString(), QString(), SmallBuffer);
    worker.Work = [&](TProbeCopyThread &w) {
      QBuffer in;
      in.setData(c.Input);
      in.open(QIODevice::ReadOnly);
      QBuffer out(&unpacked);
      out.open(QIODevice::WriteOnly);
      // Kept in a local and not returned, so the worker itself ends normally and only the result
      // of this one step is judged.
      result = w.InflateStream(&in, &out, c.Length, false);
      posAfter = in.pos();
      crcOut = w.FCrc;
      return 0;
    };
    ASSERT_TRUE(RunWorker(worker));
    EXPECT_EQ(result, c.Result);
    if (c.Result == 0) {
      EXPECT_EQ(unpacked, data);
      EXPECT_EQ(crcOut, crcIn);
      // The input buffer could hold bytes past the end of the stream, so the position has to be
      // exactly at the trailer, not just somewhere after the data.
      EXPECT_EQ(posAfter, c.Length);
    }
  }
}

TEST(CopyThreadLoops, CompareStreamsTellsSizeAndContent) {
  const QByteArray a = TestData(SmallBuffer + 100, 14);
  QByteArray changed = a;
  // Flips one bit at byte 262194, within the last 100 bytes, so the comparison has to go on past
  // its first full buffer to find it.
  changed[SmallBuffer + 50] = char(changed[SmallBuffer + 50] ^ 1);
  struct TCase {
    const char *Name;
    QByteArray Second;
    int Result;
  } cases[] = {
      {"equal", a, 0},
      {"other size", a.left(a.size() - 1), fesError | fecSizeMismatch},
      {"other content", changed, fesError | fecContentDiffers},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    int result = -1;
    // No names are needed, as the work touches only the two buffers in memory.
    TProbeCopyThread worker(QString(), QString(), SmallBuffer);
    worker.Work = [&](TProbeCopyThread &w) {
      QBuffer first, second;
      first.setData(a);
      second.setData(c.Second);
      first.open(QIODevice::ReadOnly);
      second.open(QIODevice::ReadOnly);
      result = w.CompareStreams(&first, &second, false);
      return 0;
    };
    ASSERT_TRUE(RunWorker(worker));
    EXPECT_EQ(result, c.Result);
  }
}

// --- The stream-to-stream worker -------------------------------------------------

TEST(CopyStreamThread, CopiesTheGivenLengthOrSaysWhy) {
  const QByteArray data = TestData(3 * SmallBuffer, 15);
  struct TCase {
    const char *Name;
    qint64 Length;
    bool CancelFirst;
    int Code;
  } cases[] = {
      {"part of the source", 2 * SmallBuffer + 9, false, 0},
      {"more than the source holds", data.size() + 1, false, feoCopy | fesError | fecRead},
      {"cancelled", data.size(), true, feoCopy | fecUserBreak},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QBuffer in;
    in.setData(data);
    in.open(QIODevice::ReadOnly);
    QByteArray copied;
    QBuffer out(&copied);
    out.open(QIODevice::WriteOnly);
    // The worker gets plain pointers to both streams, so they are declared before it and outlive
    // it.
    TCopyStreamThread worker(&in, &out, c.Length, false, SmallBuffer);
    if (c.CancelFirst)
      worker.CancelThread();
    ASSERT_TRUE(RunWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), c.Code);
    if (c.Code == 0) {
      EXPECT_EQ(copied, data.left(c.Length));
    }
  }
}

// The names are told apart by their whole last extension in any case of letters: ".gze" is not
// taken for ".gz", "x.tar.ZIP" is a zip, and a bare "zip" without a dot is not.
TEST(CopyThread, BackupNameTests) {
  EXPECT_TRUE(IsGzFile("a/b.GZ"));
  EXPECT_FALSE(IsGzFile("a/b.gze"));
  EXPECT_TRUE(IsGzeFile("x.gZe"));
  EXPECT_TRUE(IsEncFile("x.Enc"));
  EXPECT_TRUE(IsZipFile("x.tar.ZIP"));
  EXPECT_FALSE(IsZipFile("zip"));
}
