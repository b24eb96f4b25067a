// Uploads ahead of the walk on further connections (store/FtpUploadAhead.h),
// against vsftpd and the scripted server on the loopback interface: each
// further connection writes through its own FTP store's writer, straight
// under the walk's temporary name.

#include "store/FtpUploadAhead.h"
#include "LoopbackFtp.h"
#include "common/FtpTestClient.h"
#include "common/NetTestServers.h"
#include "common/TestSupport.h"
#include "network/ExtFtpFiles.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

class UploadsAhead : public ::testing::Test {
protected:
  // A client with the settings of the store tests, not yet connected.
  std::unique_ptr<TExtFtp> Client(quint16 port) {
    auto ftp = std::make_unique<TExtFtp>();
    const TFtpParams p = LoopbackParams(port);
    ftp->SetParams(p);
    ftp->SetPassword(p.Password);
    return ftp;
  }

  // A client of the vsftpd of the tests (anonymous, chrooted).
  std::unique_ptr<TExtFtp> VsftpdClient(const TVsftpdServer &vs) {
    auto ftp = Client(vs.Port());
    LoginToVsftpd(*ftp);
    return ftp;
  }

  TTempTree FTree;
  TScriptServer FServer;
};

} // namespace

// An upload ahead counts only when its source is still what was sent and the
// walk asks for it under the same name; the others are given back for
// deletion. A server that allows one connection per address refuses the
// further ones: every file is then the walk's, and nothing is written ahead.
TEST_F(UploadsAhead, UploadsAheadCountOnlyForTheSourceAsItIsAtItsTurn) {
  for (const int maxPerIp : {0, 1}) {
    SCOPED_TRACE(maxPerIp == 0 ? "further connections" : "one connection per address");
    TVsftpdServer vs;
    if (!vs.Start(FTree.MakeDir(QString("vs%1").arg(maxPerIp)), maxPerIp)) {
      GTEST_SKIP() << vs.Error();
    }
    auto ftp = VsftpdClient(vs);
    // The server may still count the probe of its start for a moment.
    ASSERT_TRUE(ftp->DoConnect(10, true)) << ftp->IndyError();
    ASSERT_TRUE(ftp->Files().ChangeToDir("/pub"));
    const QStringList names = {"a.txt", "b.txt", "c.txt", "d.txt"};
    std::vector<TFtpUploadAhead::TItem> items;
    for (const QString &name : names) {
      FTree.WriteFile(QString("src%1/%2").arg(maxPerIp).arg(name), name.toUtf8().repeated(100));
      items.push_back({FTree.Path(QString("src%1/%2").arg(maxPerIp).arg(name)), name + ".tmp"});
    }
    std::mutex lock;
    std::condition_variable ended;
    size_t uploads = 0;
    {
      TFtpUploadAhead ahead(*ftp, 2, 16);
      ahead.OnUploaded = [&](size_t) {
        std::lock_guard hold(lock);
        ++uploads;
        ended.notify_all();
      };
      ahead.Begin("/pub", items);
      qint64 written = 0;
      if (maxPerIp == 0) {
        // All four are sent before the walk comes to them; then b changes
        // and c goes.
        std::unique_lock hold(lock);
        ASSERT_TRUE(ended.wait_for(hold, std::chrono::seconds(60), [&] { return uploads == 4; }));
        hold.unlock();
        FTree.WriteFile(QString("src0/b.txt"), "changed");
        ASSERT_TRUE(QFile::remove(items[2].Source));
        // The walk takes a; b and c become its own again (it uploads them
        // itself under the same names); d it wants under another name, so
        // d's upload ahead is left over for deletion.
        bool touched = false;
        EXPECT_TRUE(ahead.Take(0, items[0].Source, "a.txt.tmp", written, touched, 10000, {}));
        EXPECT_EQ(written, 500);
        EXPECT_FALSE(ahead.Take(1, items[1].Source, "b.txt.tmp", written, touched, 10000, {}));
        EXPECT_TRUE(touched);
        EXPECT_FALSE(ahead.Take(2, items[2].Source, "c.txt.tmp", written, touched, 10000, {}));
        EXPECT_TRUE(touched);
        EXPECT_FALSE(ahead.Take(3, items[3].Source, "d.txt.~tmp", written, touched, 10000, {}));
        EXPECT_FALSE(touched);
        EXPECT_EQ(ahead.End(false), QStringList({"d.txt.tmp"}));
        EXPECT_EQ(ahead.TakenCount(), 1);
        QFile sent(vs.Root() + "/pub/a.txt.tmp");
        ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
        EXPECT_EQ(sent.readAll(), QByteArray("a.txt").repeated(100));
        // Straight under the walk's names: no staging name of the store's own.
        EXPECT_EQ(QDir(vs.Root() + "/pub").entryList(QDir::Files | QDir::Hidden),
                  QStringList({"a.txt.tmp", "b.txt.tmp", "c.txt.tmp", "d.txt.tmp"}));
      } else {
        bool touched = false;
        for (size_t i = 0; i < items.size(); ++i) {
          EXPECT_FALSE(
              ahead.Take(i, items[i].Source, names[int(i)] + ".tmp", written, touched, 10000, {}));
          EXPECT_FALSE(touched);
        }
        EXPECT_EQ(ahead.End(false), QStringList());
      }
    }
    if (maxPerIp == 1) {
      EXPECT_EQ(uploads, 0u);
      EXPECT_TRUE(QDir(vs.Root() + "/pub").entryList(QDir::Files).isEmpty());
    }
    // The walk's connection goes on as before.
    ASSERT_EQ(Upload(*ftp, "after.txt", "x"), 0) << ftp->IndyError();
  }
}

// A server that serves one session at a time leaves the further connections
// waiting for their greeting: the walk does not wait for them (every file is
// its own), and the end of the uploads ahead does not wait for their
// time-out either (the ctest time-out would catch a hang).
TEST_F(UploadsAhead, UploadsAheadDoNotWaitForConnectionsTheServerDoesNotAnswer) {
  ASSERT_TRUE(FServer.Start("scripted_ftp.py", {}));
  auto ftp = Client(FServer.Port());
  ftp->SetConnectTimeout(600000);
  ftp->SetReadTimeout(600000);
  ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->IndyError();
  std::vector<TFtpUploadAhead::TItem> items;
  for (const QString name : {"a.txt", "b.txt"})
    items.push_back({FTree.WriteFile("src/" + name, name.toUtf8()), name + ".tmp"});
  {
    TFtpUploadAhead ahead(*ftp, 2, 16);
    ahead.Begin("/", items);
    qint64 written = 0;
    bool touched = false;
    for (size_t i = 0; i < items.size(); ++i)
      EXPECT_FALSE(ahead.Take(i, items[i].Source, items[i].Temp, written, touched, 600000, {}));
    EXPECT_EQ(ahead.End(false), QStringList());
    EXPECT_EQ(ahead.TakenCount(), 0);
  }
  ASSERT_EQ(Upload(*ftp, "after.txt", "x"), 0) << ftp->IndyError();
}
