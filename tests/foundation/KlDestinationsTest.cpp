/*
 * Exercises how backup destinations are found, described and connected: label paths such as
 * ":Backup:/Data", drive mappings, file system kinds, network logons and folder names built from
 * sources. The Destinations fixture sets up a simulated set of disks and mounts, records log lines
 * through a process-wide hook and answers dialogs through a recording object. Its tests pass paths
 * by reference, since resolving or connecting rewrites them in place. The later suites need no
 * such world: one checks pure name rules, the other a background space query whose result is
 * delivered by the event loop.
 */
#include "foundation/KlDestinations.h"

#include "common/TestSupport.h"
#include "foundation/ProgramContext.h"
#include "foundation/RecordingInteraction.h"
#include "foundation/Translation.h"
#include "foundation/WinNet.h"
#include "platform/FakeMountWorld.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStorageInfo>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::TFakeMountWorld;

// A machine with a USB disk and an internal disk that carry the same label,
// an unlabelled RAM disk, a card reader, an NTFS and an xfs partition, a cifs
// share, a share mounted by gvfs and a media folder whose medium is gone.
class Destinations : public ::testing::Test {
protected:
  // The USB disk sdb1 gets the same two flags as the internal disks and differs in its device path
  // through usb2. The removable checks further down therefore cover a case that those flags alone
  // cannot decide.
  Destinations() {
    const QString pci = "devices/pci0000:00/";
    W.AddDisk("259:2", pci + "0000:00:1d.0/nvme/nvme0/nvme0n1/nvme0n1p2", false, true);
    Data = W.Mount("data", "259:2", "ext4", "/dev/nvme0n1p2");
    W.AddDisk("8:17",
              pci + "0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1", false,
              true);
    Usb = W.Mount("media/u/BACKUP", "8:17", "vfat", "/dev/sdb1");
    W.AddDisk("8:33",
              pci + "0000:00:14.0/usb1/1-3/1-3:1.0/host7/target7:0:0/7:0:0:0/block/sdc/sdc1", true,
              true);
    Card = W.Mount("media/u/CARD", "8:33", "exfat", "/dev/sdc1");
    W.AddDisk("8:1", pci + "0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1", false,
              true);
    Win = W.Mount("win", "8:1", "ntfs3", "/dev/sda1");
    W.AddDisk("8:2", pci + "0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda2", false,
              true);
    Xfs = W.Mount("srv", "8:2", "xfs", "/dev/sda2");
    Ram = W.Mount("ram", "0:40", "tmpfs", "tmpfs");
    Nas = W.Mount("nas", "0:50", "cifs", "//nas/data");
    Gvfs = W.AddGvfsShare("smb-share:server=files,share=public");
    W.AddLabel("Backup", "nvme0n1p2");
    W.AddLabel("BACKUP", "sdb1");
    W.AddLabel("Photos", "sdc1");
    // Only a path is formed; no disk, mount or label is registered for it.
    Gone = W.Path("media/u/GONE");

    // The hook captures this fixture, so it must not stay installed after the fixture is gone; the
    // destructor puts empty hooks back.
    TDestinationHooks hooks;
    hooks.Log = [this](const QString &line) { LogLines << line; };
    SetDestinationHooks(hooks);
  }
  // Also drops the connection that a test may have left behind, so the next test does not find its
  // user. The result is ignored because often there is none.
  ~Destinations() override {
    SetDestinationHooks(TDestinationHooks());
    (void)DropLastNetConnection();
  }
  // The handler stands for the Retry/Cancel box: true means Retry, false means Cancel.
  void SetInsertMedium(std::function<bool(const QString &)> handler) {
    User.OnRetry = std::move(handler);
  }
  // The error boxes shown.
  QStringList Errors() const {
    QStringList texts;
    for (const auto &call : User.Calls)
      if (call.Kind == "Error")
        texts << call.Text;
    return texts;
  }

  // Declared ahead of the other members, so the locale is fixed before they are built and restored
  // only after they are destroyed.
  test::TLocaleGuard FLocale{QLocale(QLocale::English, QLocale::UnitedStates)};
  TFakeMountWorld W;
  QString Data, Usb, Card, Win, Xfs, Ram, Nas, Gvfs, Gone;
  QStringList LogLines;
  test::TRecordingInteraction User;
};

// Labels match without regard to case, and a removable volume wins over an internal one.
// ":Backup:" is spelled exactly like the label of the internal disk, yet it resolves to the USB
// disk labelled "BACKUP".
TEST_F(Destinations, LabelPathResolvesToRemovableVolumeAndLogsTheChoice) {
  const struct {
    QString path;
    int result;
    QString resolved;
    // The label comes back as the path spells it, not as the volume does: ":PHOTOS:" gives
    // "PHOTOS" although the card is called "Photos".
    QString label;
  } cases[] = {
      {":backup:/Data/Mail", vpResolved, Usb + "/Data/Mail", "backup"},
      {":Backup:", vpResolved, Usb + "/", "Backup"},           // no rest: the root
      {":Backup:\\Data", vpResolved, Usb + "/Data", "Backup"}, // as old task files write it
      {":PHOTOS:/2024", vpResolved, Card + "/2024", "PHOTOS"},
      {":Missing:/Data", vpNotAvailable, ":Missing:/Data", ""},
      {"", vpNotAvailable, "", ""},
      {Data + "/x", vpOrdinary, Data + "/x", ""},
      {"//nas/data/x", vpOrdinary, "//nas/data/x", ""},
      {"relative/x", vpOrdinary, "relative/x", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    // The label starts with a stale value to prove that it is cleared when the path is ordinary or
    // cannot be resolved.
    QString path = c.path, label = "stale";
    EXPECT_EQ(ResolveVolumePath(path, label, false, User), c.result);
    EXPECT_EQ(path, c.resolved);
    EXPECT_EQ(label, c.label);
    // An ordinary path counts as available, even a relative one; the empty path does not.
    EXPECT_EQ(IsPathAvailable(c.path), c.result != vpNotAvailable);
  }
  EXPECT_EQ(ExtractVolumeLabel(":Backup:/Data"), "Backup");
  EXPECT_EQ(ExtractVolumeLabel(Usb), "");
  // Without a matching volume the input comes back unchanged, so this result alone does not tell
  // success from failure.
  EXPECT_EQ(GetResolvedPath(":Missing:/x", false, User), ":Missing:/x");
  EXPECT_EQ(GetResolvedPath(":Photos:/x", false, User), Card + "/x");

  // Two volumes carry "Backup": the choice is logged with both mount points.
  ASSERT_FALSE(LogLines.isEmpty());
  EXPECT_TRUE(LogLines.first().contains(Usb));
  EXPECT_TRUE(LogLines.first().contains(Data));
  const qsizetype logged = LogLines.size();
  QString path = ":Photos:/x", label;
  (void)ResolveVolumePath(path, label, false, User);
  EXPECT_EQ(LogLines.size(), logged); // one volume: nothing to report
}

TEST_F(Destinations, InteractiveResolveAsksUntilMediumIsInserted) {
  QString path = ":Travel:/Data", label;
  // The headless answer to the question is Cancel.
  EXPECT_EQ(ResolveVolumePath(path, label, true, User), vpNotAvailable);
  // On a terminal the box's two lines become one.
  EXPECT_EQ(User.Lines.last(),
            "Error (not retried): Volume \"Travel\" not found! Please insert medium!");

  // The first Retry finds nothing new, so the question must come again; the disk appears during
  // the second call and the next lookup succeeds. This shows a loop rather than a single retry,
  // with asked ending at 2.
  int asked = 0;
  QString question;
  SetInsertMedium([&](const QString &message) {
    question = message;
    if (++asked == 2) { // the user plugs the disk in and presses Retry
      W.AddDisk("8:49", "devices/pci0000:00/0000:00:14.0/usb3/3-1/block/sdd/sdd1", true, true);
      W.Mount("media/u/TRAVEL", "8:49", "vfat", "/dev/sdd1");
      W.AddLabel("Travel", "sdd1");
    }
    return true;
  });
  EXPECT_EQ(ResolveVolumePath(path, label, true, User), vpResolved);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(question, "Volume \"Travel\" not found!\r\nPlease insert medium!");
  EXPECT_EQ(path, W.Path("media/u/TRAVEL/Data"));

  // The path was rewritten to the mounted folder, and Travel is present by now, so a fresh label
  // is needed to reach the question again.
  SetInsertMedium([&](const QString &) { return false; }); // Cancel
  path = ":Other:/x";
  EXPECT_EQ(ResolveVolumePath(path, label, true, User), vpNotAvailable);
}

// Runs against the real mount table instead of the simulated one, to check label reading on an
// actual system.
TEST_F(Destinations, MachineVolumeByItsOwnLabel) {
  TScopedMountRoots real(DefaultMountRoots());
  for (const TMountEntry &mount : ReadMountTable()) {
    const QString label = LabelOfMount(mount);
    // A colon inside a label would end the ":label:" prefix too early, so such volumes are passed
    // over.
    if (label.isEmpty() || label.contains(':'))
      continue;
    // Several mounts may carry the label; the resolver is expected to take the first carrier in
    // this list.
    const QList<TMountEntry> carriers = MountsWithLabel(label);
    ASSERT_FALSE(carriers.isEmpty());
    QString path = ":" + label + ":/sub", found;
    ASSERT_EQ(ResolveVolumePath(path, found, false, User), vpResolved);
    // A root of "/" already ends in a slash and gives "/sub", while "/mnt/x" needs one added and
    // gives "/mnt/x/sub".
    const QString root = carriers.first().MountPoint;
    EXPECT_EQ(path, (root.endsWith('/') ? root : root + "/") + "sub");
    // One labelled volume is enough; the skip below is reached only when the loop found none.
    return;
  }
  GTEST_SKIP() << "no mounted file system of this machine has a label";
}

// MakeVolumePath goes the other way, from a mounted folder to its label form, using the label as
// the volume spells it. It returns an empty string when no form can be made.
TEST_F(Destinations, VolumeLabelForms) {
  EXPECT_EQ(MakeVolumePath(Usb + "/Data/x", User), ":BACKUP:/Data/x");
  EXPECT_EQ(MakeVolumePath(Usb, User), ":BACKUP:/");
  EXPECT_EQ(MakeVolumePath(":Photos:/y", User), Card + "/y"); // a label path is resolved
  EXPECT_TRUE(Errors().isEmpty());
  // No label: the box says that the folder stays and why, naming the mount.
  EXPECT_EQ(MakeVolumePath(Ram + "/x", User), "");
  // The explanation is recorded as a box of another kind than "Error", which is why the error list
  // stays empty.
  ASSERT_FALSE(User.Calls.isEmpty());
  EXPECT_EQ(User.Calls.last().Text,
            "The folder stays as it is: \"" + Ram + "/x\" lies on the file system mounted at \"" +
                Ram +
                "\", which has no volume name (label).\r\nA volume name stands for a drive with "
                "a label (a USB disk, a memory card), so that the backup finds it wherever it "
                "is mounted.");
  EXPECT_TRUE(Errors().isEmpty());
  EXPECT_EQ(MakeVolumePath(":Missing:/x", User), "");
  EXPECT_TRUE(Errors().isEmpty());

  // Here the caller supplies the label and the volume's own is not consulted: the RAM disk has
  // none, yet "Scratch" is used. An empty label, a network share or a folder that is not mounted
  // leaves the path as it was.
  EXPECT_EQ(SetVolumeLabelPath(Ram + "/a", "Scratch"), ":Scratch:/a");
  EXPECT_EQ(SetVolumeLabelPath(Usb + "/a", ""), Usb + "/a");
  EXPECT_EQ(SetVolumeLabelPath(Nas + "/a", "Nas"), Nas + "/a"); // network: no label form
  EXPECT_EQ(SetVolumeLabelPath(Gone + "/a", "Gone"), Gone + "/a");
}

// A mapping has the form "from=to". A drive letter matches in either case, with or without its
// colon, and a folder matches only up to a whole path component, so "/media/u/OLD" does not touch
// "/media/u/OLDER/a". If either side is empty, the path stays unchanged.
TEST_F(Destinations, DriveMappings) {
  // In the first row "E:" is cut off and the rest is appended with its backslashes kept. The
  // "\\srv\share" row matches a source written with forward slashes, and its rest comes out with
  // forward slashes too.
  const struct {
    QString path, mapping, result;
  } cases[] = {
      {"E:\\Backup\\Data", "E=//nas/data", "//nas/data\\Backup\\Data"},
      {"e:/Backup", "E:=/mnt/x", "/mnt/x/Backup"},
      {"F:/Backup", "E=//nas/data", "F:/Backup"},
      {"/media/u/OLD/Backup/a", "/media/u/OLD=/media/u/NEW", "/media/u/NEW/Backup/a"},
      {"/media/u/OLD", "/media/u/OLD/=/media/u/NEW", "/media/u/NEW"},
      {"/media/u/OLDER/a", "/media/u/OLD=/media/u/NEW", "/media/u/OLDER/a"},
      {"\\\\srv\\share\\a", "//srv/share=/mnt/share", "/mnt/share/a"},
      {"/x/a", "", "/x/a"},
      {"/x/a", "/x=", "/x/a"},
      {"/x/a", "=/y", "/x/a"},
      {"/x/a", "x=/y", "/x/a"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path + " " + c.mapping);
    EXPECT_EQ(ReplaceDriveMapping(c.path, c.mapping), c.result);
  }
}

TEST_F(Destinations, DestinationInfoAndFileSystems) {
  // Starts outside the expected states, so the first check proves that the call sets it.
  int state = -1;
  QString text = GetDestinationInfo(Data + "/Backup", state);
  EXPECT_EQ(state, dsLocal);
  EXPECT_TRUE(text.startsWith("Backup destination on a local disk (")) << text;
  EXPECT_TRUE(text.contains(" free of ")) << text;
  // For a label path the text also names the mount point, since the path itself does not show
  // where the volume is.
  text = GetDestinationInfo(":Photos:/Backup", state);
  EXPECT_EQ(state, dsLocal);
  EXPECT_TRUE(text.startsWith("Backup destination on a local disk " + Card + " (")) << text;
  EXPECT_EQ(GetDestinationInfo("//nas/data/x", state), "Backup destination on server");
  EXPECT_EQ(state, dsNetwork);
  EXPECT_EQ(GetDestinationInfo(":Missing:/x", state), "Backup destination not available");
  EXPECT_EQ(state, dsNotAvailable);
  // This path has no label form, yet it is unavailable because its medium is not mounted.
  EXPECT_EQ(GetDestinationInfo(Gone + "/x", state), "Backup destination not available");
  EXPECT_EQ(state, dsNotAvailable);
  EXPECT_EQ(GetDestinationText(Nas), "Backup destination on server");

  // xfs and tmpfs are reported as fsExt4 as well, so that value does not prove that the volume
  // really is ext4.
  const struct {
    QString path;
    TFileSystem fs;
  } cases[] = {
      {Usb + "/x", fsFat},
      {Card, fsExtFat},
      {Win, fsNtfs},
      {Data, fsExt4},
      {Xfs + "/x", fsExt4},
      {Ram, fsExt4},
      {Nas, fsRemote},
      {"//nas/data", fsRemote},
      {":Photos:/x", fsExtFat},
      {":Missing:/x", fsNotAvail},
      {Gone + "/x", fsNotAvail},
      {"", fsNotAvail},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetFileSystem(c.path), c.fs);
  }
  EXPECT_EQ(GetFileSystemName(fsFat), "FAT/FAT32");
  EXPECT_EQ(GetFileSystemName(fsExt4), "Ext4");
  EXPECT_EQ(GetFileSystemName(fsNotAvail), "n/a");
  // A value outside the enumeration gets the FAT name, not "n/a".
  EXPECT_EQ(GetFileSystemName(TFileSystem(42)), "FAT/FAT32");

  EXPECT_TRUE(IsRemovableDrive(Usb));
  EXPECT_TRUE(IsRemovableDrive(Card + "/x"));
  // Nothing is mounted here, so the answer cannot come from a mount entry of its own.
  EXPECT_TRUE(IsRemovableDrive(Gone));
  EXPECT_FALSE(IsRemovableDrive(Data));
  EXPECT_FALSE(IsRemovableDrive(Nas));
}

// The path is an in-out argument: a label path is replaced by the folder on the mounted volume, as
// the card case shows.
TEST_F(Destinations, ConnectingDestinations) {
  QString path = Data + "/Backup";
  EXPECT_TRUE(ConnectDestination("Task", path, true, User));
  path = ":Photos:/Backup";
  EXPECT_TRUE(ConnectDestination("Task", path, true, User));
  EXPECT_EQ(path, Card + "/Backup");
  path = Gone + "/Backup";
  EXPECT_FALSE(ConnectDestination("Task", path, true, User));
  path = ":Missing:/x";
  EXPECT_FALSE(ConnectDestination("Task", path, true, User));
  // A share that is mounted already is used as it is.
  path = "//files/public/Backup";
  EXPECT_TRUE(ConnectDestination("Task", path, true, User));

  // A user without password: asked for unless quiet; cancel gives False.
  int asked = 0;
  // Fills in a password but reports Cancel; the False must win over the text. The counter shows
  // that the quiet call never opens the prompt, while the other opens it once.
  User.OnInputPassword = [&](const QString &title, const QString &message, QString &password) {
    ++asked;
    EXPECT_EQ(title, "Task");
    EXPECT_EQ(message,
              "Network connection to \"//srv/data/x\" for user \"bob\" requires a password!");
    password = "secret";
    return false;
  };
  path = "//srv/data/x";
  EXPECT_FALSE(ConnectDestinationAs("Task", "bob", "", path, true, User));
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(ConnectDestinationAs("Task", "bob", "", path, false, User));
  EXPECT_EQ(asked, 1);

  // On OK the account connects the share (gio stands in for the desktop).
  const QString share = W.GvfsDir() + "/smb-share:server=srv,share=data";
  // The script creates the share's folder only when the expected password arrives on its standard
  // input. The connection therefore succeeds only if the password typed in the prompt was really
  // handed on.
  W.WriteGio("#!/bin/sh\n"
             "printf 'Password: '; read -r pw || exit 2\n"
             "[ \"$pw\" = secret ] && mkdir '" +
             share.toUtf8() + "'\n");
  User.OnInputPassword = [&](const QString &, const QString &, QString &password) {
    password = "secret";
    return true;
  };
  EXPECT_TRUE(ConnectDestinationAs("Task", "bob", "", path, false, User));
  QString user;
  // The account of the last connection is remembered; the fixture's destructor clears it.
  ASSERT_TRUE(GetLastNetUser(user));
  EXPECT_EQ(user, "bob");
}

TEST(DestinationFolders, PerDriveFoldersAndDestinationOfSources) {
  // The translator is shared by the whole process, so the language is saved and put back before
  // the remaining checks.
  const QString language = Translator().LanguageCode();
  Translator().UseLanguage("de-AT");
  EXPECT_EQ(GetDriveDirPattern(), "Lw?");
  Translator().UseLanguage("fr");
  EXPECT_EQ(GetDriveDirPattern(), "Drv?");
  Translator().UseLanguage(language);

  // The drive letter replaces "?" in upper case, or is appended when the pattern has none. Network
  // paths ignore the pattern and keep server and share as folders.
  EXPECT_EQ(GetDriveDirName("Drv?", "c:"), "DrvC/");
  EXPECT_EQ(GetDriveDirName("Lw", "e:"), "LwE/");
  EXPECT_EQ(GetDriveDirName("?-Disk", "d:"), "D-Disk/");
  EXPECT_EQ(GetDriveDirName("Drv?", "//server/share"), "server/share/");
  EXPECT_EQ(GetDriveDirName("Drv?", "\\\\server\\share"), "server/share/");
  EXPECT_EQ(GetDriveDirName("Drv?", ""), "");
  EXPECT_EQ(GetDriveDirName("Drv?", "/"), "");
  // Reading the letter back needs a "?" in the pattern and a character at its place; otherwise the
  // result is a null QChar.
  EXPECT_EQ(DriveLetterFromDirName("DrvC", "Drv?"), u'C');
  EXPECT_EQ(DriveLetterFromDirName("Drv", "Drv?"), QChar());
  EXPECT_EQ(DriveLetterFromDirName("DrvC", "Drv"), QChar());

  // Mode 2 puts the content straight into the destination and mode 3 keeps only the last folder,
  // ignoring a trailing slash. Mode 1 depends on the source: a local path is kept in full, but
  // "//srv/share/Docs" shrinks to "Docs". The other modes tried keep the full path.
  const struct {
    int mode;
    QString source, result;
  } cases[] = {
      {0, "/home/u/Docs", "/dest/home/u/Docs"},
      {1, "/home/u/Docs", "/dest/home/u/Docs"},
      {7, "/home/u/Docs", "/dest/home/u/Docs"},
      {2, "/home/u/Docs", "/dest/"},
      {3, "/home/u/Docs", "/dest/Docs"},
      {3, "/home/u/Docs/", "/dest/Docs"},
      {0, "/", "/dest/"},
      {0, "//srv/share/Docs", "/dest/srv/share/Docs"},
      {5, "\\\\srv\\share\\Docs", "/dest/srv/share/Docs"},
      {1, "//srv/share/Docs", "/dest/Docs"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(QString::number(c.mode) + " " + c.source);
    EXPECT_EQ(GetDestDirOfSource(c.mode, "Drv?", "/dest", c.source), c.result);
  }

  // The names are compared without regard to case and count only when the first argument is true;
  // the ending ".klu" alone is not enough.
  EXPECT_TRUE(IsDestInfoFile(true, "$timestamp.KLU"));
  EXPECT_TRUE(IsDestInfoFile(true, "VssBackupDoc.xml"));
  EXPECT_FALSE(IsDestInfoFile(false, "$TimeStamp.klu"));
  EXPECT_FALSE(IsDestInfoFile(true, "data.klu"));
  // The ending must include the dot, so a file called just "kllink" is no link file.
  EXPECT_TRUE(IsLinkInfoFile("folder.KLLINK"));
  EXPECT_FALSE(IsLinkInfoFile("kllink"));
}

// The free space of a destination arrives through the event loop of the
// thread that asked; an object destroyed before that gets no call.
TEST(NetGetVolThread, ReportsSpaceThroughTheEventLoop) {
  test::TTempTree tree;
  test::TFakeMonoClock clock; // the query's pause before it looks passes at once
  int calls = 0;
  // The callback runs in this thread while events are processed, so the plain counter needs no
  // lock.
  auto query = std::make_unique<TNetGetVolThread>(tree.Path(), [&](TNetGetVolThread &t) {
    ++calls;
    EXPECT_TRUE(t.Success());
  });
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return query->Done(); }));
  EXPECT_EQ(calls, 1);
  // The total is fixed and can be compared exactly; free space may change between two readings, so
  // it only has to be positive.
  EXPECT_EQ(query->TotalSpace(), QStorageInfo(tree.Path()).bytesTotal());
  EXPECT_GT(query->FreeSpace(), 0);

  // A failed query still calls back once, with Success false and zero space, so a waiting caller
  // is not left hanging.
  auto missing = std::make_unique<TNetGetVolThread>("//nowhere/share", [&](TNetGetVolThread &t) {
    ++calls;
    EXPECT_FALSE(t.Success());
    EXPECT_EQ(t.TotalSpace(), 0);
  });
  EXPECT_TRUE(test::ProcessEventsUntil([&] { return missing->Done(); }));
  EXPECT_EQ(calls, 2);

  // Destroyed while its thread is held in the pause before it looks.
  clock.Hold();
  // The earlier queries may have paused already, so the wait below counts from here.
  const size_t pauses = clock.Pauses().size();
  auto dropped =
      std::make_unique<TNetGetVolThread>(tree.Path(), [&](TNetGetVolThread &) { ++calls; });
  // Makes sure the thread has reached its pause before the object goes away; otherwise the order
  // under test would be left to chance.
  ASSERT_TRUE(clock.WaitForPauses(pauses + 1));
  // Destruction has to return while the thread is still held, so it must not wait for that thread.
  // Releasing the clock first would let the result race with the reset.
  dropped.reset();
  clock.Release();
  // Its thread was held until the object was gone, so it finds no owner; a
  // later query shows that the event loop still delivers.
  auto probe = std::make_unique<TNetGetVolThread>(tree.Path(), [](TNetGetVolThread &) {});
  EXPECT_TRUE(test::ProcessEventsUntil([&] { return probe->Done(); }));
  // Still 2, from the first query and the failed one; the callback of the probe does not count.
  EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace kelbrin
