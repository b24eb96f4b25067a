#include "foundation/WinNet.h"
#include "common/TestSupport.h"
#include "foundation/RecordingInteraction.h"
#include "foundation/WinDevUtils.h"
#include "platform/FakeMountWorld.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <unistd.h>

namespace kelbrin {
namespace {

using test::TFakeMountWorld;

// The share //srv/data is mounted on demand by a gio stand-in, which creates
// its folder in the fake gvfs folder as gvfs does; each start of gio is
// written to calls.log (its arguments only). Pauses between tries and the
// wait for a mount to show pass at once on a fake clock.
class NetShares : public ::testing::Test {
protected:
  ~NetShares() override {
    (void)DropLastNetConnection();
    RememberNetAccount(QString(), QString());
  }

  QString ShareFolder() const { return W.GvfsDir() + "/smb-share:server=srv,share=data"; }
  QStringList Calls() const {
    return QString::fromUtf8(W.Tree.ReadFile("calls.log")).split('\n', Qt::SkipEmptyParts);
  }

  // Common part: log the call, unmount on -u.
  QByteArray Head() const {
    const QByteArray log = W.Path("calls.log").toUtf8();
    const QByteArray folder = ShareFolder().toUtf8();
    return "#!/bin/sh\n"
           "echo \"$*\" >> '" +
           log +
           "'\n"
           "if [ \"$2\" = -u ]; then rmdir '" +
           folder + "' || exit 2; exit 0; fi\n";
  }
  // Asks for domain and password; mounts when the password is secret.
  void GioAcceptingPassword(const QByteArray &secret) {
    W.WriteGio(Head() +
               "printf 'Authentication Required\\nEnter password for share on srv:\\n'\n"
               "printf 'Domain [WORKGROUP]: '; read -r domain || exit 3\n"
               "printf 'Password: '; read -r pw || { echo 'gio: Password dialog cancelled' >&2; "
               "exit 2; }\n"
               "if [ \"$pw\" = '" +
               secret + "' ]; then mkdir '" + ShareFolder().toUtf8() +
               "'; exit 0; fi\n"
               "printf 'Authentication Required\\nDomain [WORKGROUP]: '\n"
               "read -r again || { echo 'gio: Password dialog cancelled' >&2; exit 2; }\n"
               "exit 2\n");
  }
  // Mounts without a question, as with stored credentials.
  void GioWithStoredCredentials() {
    W.WriteGio(Head() + "mkdir '" + ShareFolder().toUtf8() + "'\n");
  }
  void GioFailing(const QByteArray &message) {
    W.WriteGio(Head() + "echo '" + message + "' >&2\nexit 2\n");
  }

  test::TFakeMonoClock FClock;
  TFakeMountWorld W;
};

TEST_F(NetShares, ResourceOfPaths) {
  const QString cifs = W.Mount("mnt/nas", "0:50", "cifs", "//srv/data");
  const struct {
    QString path;
    int result;
    QString local;
    QString remote;
  } cases[] = {
      {"\\\\srv\\data\\x", NetErrorNotConnected, "", "//srv/data"},
      {"//other/share", NetErrorNotConnected, "", "//other/share"},
      {"//srv", NetErrorBadNetName, "", ""},
      {cifs + "/backup", 0, cifs, "//srv/data"},
      {W.Path("elsewhere"), NetErrorNotConnected, "", ""},
      {"relative", NetErrorNotConnected, "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    TNetResource resource;
    EXPECT_EQ(GetNetResource(c.path, resource), c.result);
    EXPECT_EQ(resource.LocalName, c.local);
    EXPECT_EQ(resource.RemoteName, c.remote);
    EXPECT_EQ(resource.Type, 1);
    FreeNetResource(resource);
    EXPECT_TRUE(resource.RemoteName.isEmpty());
  }
}

TEST_F(NetShares, GioLocations) {
  EXPECT_EQ(ShareUri("\\\\srv\\data\\x", ""), "smb://srv/data");
  EXPECT_EQ(ShareUri("//srv/data", "WG\\bob"), "smb://WG;bob@srv/data");
  EXPECT_EQ(ShareUri("//srv/my files", "a@b;c:d"), "smb://a%40b%3Bc%3Ad@srv/my%20files");
  EXPECT_EQ(ShareUri("//srv", "bob"), "");
}

TEST_F(NetShares, MountedShareIsUsedAsItIsAndNeverUnmounted) {
  GioFailing("must not be called");
  const QString cifs = W.Mount("mnt/nas", "0:50", "cifs", "//SRV/Data");
  for (const QString &path : {QString("\\\\srv\\data\\backup"), cifs + "/backup"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ConnectNetworkPath(path, "me", MakeUserAccount("bob", "pw"), false, true, Nobody()),
              0);
    QString user;
    EXPECT_FALSE(GetLastNetUser(user));
    EXPECT_EQ(GetLastNetShare().toLower(), "//srv/data");
    QString share;
    EXPECT_EQ(CancelLastNetConnection(share, user), -1);
    EXPECT_EQ(share.toLower(), "//srv/data");
    EXPECT_TRUE(GetLastNetShare().isEmpty());
  }
  EXPECT_TRUE(Calls().isEmpty());
}

TEST_F(NetShares, AccountMountsThroughGioAndCancelUnmounts) {
  GioAcceptingPassword("s3cret pass");
  ASSERT_EQ(ConnectNetworkPath("\\\\srv\\data\\backup", "me",
                               MakeUserAccount("WG\\bob", "s3cret pass"), false, false, Nobody()),
            0);
  EXPECT_TRUE(QFileInfo(ShareFolder()).isDir());
  EXPECT_EQ(Calls(), QStringList{"mount smb://WG;bob@srv/data"});
  EXPECT_FALSE(W.Tree.ReadFile("calls.log").contains("s3cret"));
  QString user;
  ASSERT_TRUE(GetLastNetUser(user));
  EXPECT_EQ(user, "WG\\bob");
  EXPECT_EQ(GetLastNetShare(), "//srv/data");
  EXPECT_EQ(GetDriveCategory("//srv/data/backup"), dcNetwork);
  EXPECT_TRUE(CheckDiskAccess("//srv/data"));

  QString share;
  EXPECT_EQ(CancelLastNetConnection(share, user), 0);
  EXPECT_EQ(share, "//srv/data");
  EXPECT_EQ(user, "WG\\bob");
  EXPECT_EQ(Calls().value(1), "mount -u smb://WG;bob@srv/data");
  EXPECT_FALSE(QFileInfo::exists(ShareFolder()));
  EXPECT_FALSE(GetLastNetUser(user));
  EXPECT_FALSE(CheckDiskAccess("//srv/data"));
}

TEST_F(NetShares, RefusedPasswordAndTheLogonQuestion) {
  GioAcceptingPassword("right");
  EXPECT_EQ(ConnectNetworkPath("//srv/data", "me", MakeUserAccount("bob", "wrong"), true, false,
                               Nobody()),
            NetErrorLogonFailure);
  EXPECT_EQ(Calls().size(), 1); // a refused logon is not tried again
  // A password that does not fit on gio's answer line is never sent.
  EXPECT_EQ(ConnectNetworkPath("//srv/data", "me", MakeUserAccount("bob", "right\nrest"), true,
                               false, Nobody()),
            NetErrorLogonFailure);
  EXPECT_EQ(Calls().size(), 1);

  // Interactive: the user is asked until the account fits or the user cancels.
  test::TRecordingInteraction person;
  QStringList asked;
  int answers = 0;
  person.OnNetLogon = [&](const QString &share, QString &userName, QString &password) {
    asked << share + " " + userName;
    password = ++answers == 1 ? "still wrong" : "right";
    return true;
  };
  EXPECT_EQ(ConnectNetworkPath("//srv/data/x", "me", MakeUserAccount("bob", "wrong"), false, true,
                               person),
            0);
  EXPECT_EQ(asked, (QStringList{"//srv/data bob", "//srv/data bob"}));
  EXPECT_EQ(GetLastNetShare(), "//srv/data");
  // A connection the user made at the logon question stays after the run.
  QString share, user;
  EXPECT_EQ(CancelLastNetConnection(share, user), -1);
  EXPECT_TRUE(QFileInfo(ShareFolder()).isDir());

  ASSERT_TRUE(QDir().rmdir(ShareFolder()));
  person.OnNetLogon = [](const QString &, QString &, QString &) { return false; };
  EXPECT_EQ(
      ConnectNetworkPath("//srv/data", "me", MakeUserAccount("bob", "wrong"), false, true, person),
      NetErrorCancelled);

  // Nobody to ask (the headless interaction): the question leaves a trace and
  // the refused logon stands.
  person.OnNetLogon = nullptr;
  person.Asks = false;
  EXPECT_EQ(
      ConnectNetworkPath("//srv/data", "me", MakeUserAccount("bob", "wrong"), false, true, person),
      NetErrorLogonFailure);
  EXPECT_EQ(person.Lines.last(), "Logon prompt not shown: //srv/data");
}

TEST_F(NetShares, MissingServerOrShareAsksNobody) {
  test::TRecordingInteraction user;
  const struct {
    QByteArray message;
    int result;
  } cases[] = {
      {"gio: smb://srv/data/: Failed to retrieve share list from server: No route to host",
       NetErrorBadNetPath},
      {"gio: smb://srv/data/: Failed to mount Windows share: No such file or directory",
       NetErrorBadNetName},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message.constData());
    GioFailing(c.message);
    EXPECT_EQ(
        ConnectNetworkPath("//srv/data", "me", MakeUserAccount("bob", "pw"), false, true, user),
        c.result);
  }
  EXPECT_TRUE(user.Calls.isEmpty());
  EXPECT_EQ(Calls().size(), 2);
}

TEST_F(NetShares, BrokenConnectionIsTriedThreeTimes) {
  GioFailing("gio: smb://srv/data/: Connection reset by peer");
  EXPECT_EQ(
      ConnectNetworkPath("//srv/data", "me", MakeUserAccount("bob", "pw"), false, false, Nobody()),
      NetErrorNetNameDeleted);
  EXPECT_EQ(FClock.Pauses(), (std::vector<qint64>{1000, 1000})); // two pauses of one second
  EXPECT_EQ(Calls().size(), 3);
}

TEST_F(NetShares, WithoutAccountOrGio) {
  // No gio on this machine: the share cannot be reached.
  EXPECT_EQ(
      ConnectNetworkPath("//srv/data", "me", MakeUserAccount("bob", "pw"), false, false, Nobody()),
      NetErrorBadNetPath);

  GioWithStoredCredentials();
  EXPECT_EQ(ConnectNetworkPath("//srv/data", "", TUserAccount(), false, false, Nobody()),
            NetErrorLogonFailure);
  EXPECT_TRUE(Calls().isEmpty());

  // The default user's stored credentials: connected, but not this run's to drop.
  EXPECT_EQ(ConnectNetworkPath("//srv/data", "me", TUserAccount(), false, false, Nobody()), 0);
  EXPECT_EQ(Calls(), QStringList{"mount smb://me@srv/data"});
  QString share, user;
  EXPECT_EQ(CancelLastNetConnection(share, user), -1);
  EXPECT_TRUE(QFileInfo(ShareFolder()).isDir());
}

TEST_F(NetShares, MountThatDoesNotShowIsUndone) {
  W.WriteGio(Head() + "exit 0\n"); // "mounted", but nothing appears in the gvfs folder
  EXPECT_EQ(
      ConnectNetworkPath("//srv/data", "me", MakeUserAccount("bob", "pw"), false, false, Nobody()),
      NetErrorBadNetPath);
  EXPECT_EQ(Calls(), (QStringList{"mount smb://bob@srv/data", "mount -u smb://bob@srv/data"}));
}

TEST_F(NetShares, ReconnectUsesRememberedAccount) {
  GioAcceptingPassword("pw");
  EXPECT_FALSE(ReconnectNetPath("//srv/data/x")); // no account: the password question ends it
  RememberNetAccount("bob", "pw");
  EXPECT_EQ(ConnectNetResource("\\\\srv\\data\\x"), 0);
  EXPECT_EQ(Calls().value(1), "mount smb://bob@srv/data");
  EXPECT_TRUE(ReconnectNetPath("//srv/data")); // mounted: nothing to do
  EXPECT_EQ(Calls().size(), 2);
  EXPECT_EQ(ConnectNetResource(W.Path("local")), NetErrorNotConnected);
}

TEST_F(NetShares, DriveAvailability) {
  const QString stick = W.Mount("media/u/STICK", "8:17", "vfat", "/dev/sdb1");
  EXPECT_TRUE(CheckDriveAvailable(stick + "/backup"));
  EXPECT_FALSE(CheckDriveAvailable(W.Path("media/u/GONE/backup")));
  EXPECT_TRUE(CheckDriveAvailable("//srv/data")); // a share path is network by its form
  EXPECT_TRUE(CheckDiskAccess(stick));
  EXPECT_FALSE(CheckDiskAccess(W.Path("no/such/folder")));
}

TEST(DirectoryWriteTest, LeavesNoTrace) {
  test::TTempTree tree;
  tree.Build({{"keep/a.txt", "a"}, {"keep/test-001.tmp", "user data"}, {"file", "x"}});

  EXPECT_TRUE(TestDirectoryWrite(tree.Path("new/deeper/level")));
  EXPECT_FALSE(tree.Exists("new"));

  EXPECT_TRUE(TestDirectoryWrite(tree.Path("keep")));
  EXPECT_EQ(QDir(tree.Path("keep")).entryList(QDir::Files), (QStringList{"a.txt", "test-001.tmp"}));
  EXPECT_EQ(tree.ReadFile("keep/test-001.tmp"), "user data");

  EXPECT_FALSE(TestDirectoryWrite(tree.Path("file")));
  EXPECT_FALSE(TestDirectoryWrite(tree.Path("file/sub")));
  EXPECT_FALSE(tree.Exists("file/sub"));
  EXPECT_FALSE(TestDirectoryWrite("//unmounted/share/x"));
}

// The write test works in the folder it opened: a folder swapped for a link
// to a victim's folder between its opening and the test file gets nothing in
// the victim's folder (made there and deleted, a name of the victim's would
// be deleted with it), and a link of another user is not followed at all.
TEST(DirectoryWriteTest, WritesOnlyInTheFolderItOpened) {
  test::TTempTree tree;
  tree.Build({{"shared/bk/keep.txt", "k"}, {"victim/own.txt", "v"}});
  const QString bk = tree.Path("shared/bk");
  bool swapped = false;
  SetWriteTestHook(
      [&] { swapped = QDir().rename(bk, bk + ".away") && QFile::link(tree.Path("victim"), bk); });
  EXPECT_TRUE(TestDirectoryWrite(bk));
  SetWriteTestHook({});
  EXPECT_TRUE(swapped);
  EXPECT_EQ(QDir(tree.Path("victim")).entryList(QDir::Files | QDir::Hidden),
            QStringList{"own.txt"});
  EXPECT_EQ(QDir(bk + ".away").entryList(QDir::Files | QDir::Hidden), QStringList{"keep.txt"});

  // A link of another user where the folder should be.
  const QByteArray link = QFile::encodeName(tree.Path("other"));
  ASSERT_EQ(::symlink(QFile::encodeName(tree.Path("victim")).constData(), link.constData()), 0);
  if (::geteuid() == 0)
    ASSERT_EQ(::lchown(link.constData(), 12345, 12345), 0);
  else
    GTEST_SKIP() << "a link of another user needs root";
  EXPECT_FALSE(TestDirectoryWrite(tree.Path("other/sub")));
  EXPECT_EQ(
      QDir(tree.Path("victim")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
      QStringList{"own.txt"});
}

} // namespace
} // namespace kelbrin
