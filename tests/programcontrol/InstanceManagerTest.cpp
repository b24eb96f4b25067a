/*
 * Checks that one running program per user takes the messages of later starts. A message is
 * encoded, sent over a local socket in the user's runtime folder and passed by TInstanceServer to
 * its handler while the event loop is served. Sending therefore runs in a second thread while the
 * test thread processes events. The sandbox supplies the folders, so it has to exist before a
 * server starts.
 */
#include "programcontrol/InstanceManager.h"

#include "platform/Permissions.h"
#include "programcontrol/ProgramTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QtEndian>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kelbrin {
namespace {

using test::TProgramSandbox;

// Serves the event loop until done() holds, within the tests' wait budget.
bool ServeUntil(const std::function<bool()> &done) {
  return test::ProcessEventsUntil(done);
}

TEST(InstanceManager, MessagesRoundTripAndMalformedOnesAreRefused) {
  const QString path = QStringLiteral("/home/u/Tâches/Daily.buj");
  const QByteArray message = EncodeInstanceMessage(imOpenTask, path);
  // The first four bytes hold, in little-endian order, the length of what follows them.
  // DecodeInstanceMessage expects the part behind them, hence mid(4) below.
  EXPECT_EQ(qFromLittleEndian<quint32>(message.constData()), quint32(message.size() - 4));
  TInstanceMessageKind kind = imShow;
  QString decoded;
  ASSERT_TRUE(DecodeInstanceMessage(message.mid(4), kind, decoded));
  EXPECT_EQ(kind, imOpenTask);
  EXPECT_EQ(decoded, path);
  EXPECT_FALSE(DecodeInstanceMessage(QByteArray(), kind, decoded));
  EXPECT_FALSE(DecodeInstanceMessage(QByteArray("\x07", 1), kind, decoded));     // no such kind
  EXPECT_FALSE(DecodeInstanceMessage(QByteArray("\x00\x41", 2), kind, decoded)); // half a character
  EXPECT_FALSE(DecodeInstanceMessage(QByteArray(MaxInstanceMessage + 1, '\0'), kind, decoded));
}

TEST(InstanceManager, OneInstancePerUserAndHandOver) {
  TProgramSandbox sandbox;
  TInstanceServer first;
  QString errorText;
  ASSERT_TRUE(first.Start(errorText)) << errorText.toStdString();
  EXPECT_TRUE(InstanceRunning());
  const QFileInfo socket(InstanceFolder() + InstanceName());
  EXPECT_TRUE(socket.exists());
  EXPECT_EQ(InstanceFolder(), sandbox.Tree.Path("runtime") + "/");

  TInstanceServer second;
  // Refused because the first server is still running; the messages sent further down reach that
  // one.
  EXPECT_FALSE(second.Start(errorText));

  struct THandler : TInstanceHandler {
    int Shows = 0;
    QList<QPair<int, QString>> Tasks;
    void ShowInstance() override { ++Shows; }
    void HandOverTask(TInstanceMessageKind kind, const QString &path) override {
      Tasks.append({int(kind), path});
    }
  } handler;
  const int &shows = handler.Shows;
  const QList<QPair<int, QString>> &tasks = handler.Tasks;
  first.SetHandler(&handler);
  // A start that sends returns once the instance has taken its message:
  // the message has been handed on by then.
  std::atomic<int> sent{0};
  // SendToInstance waits until the instance has taken the message, and the instance works in this
  // thread's event loop. Called from here, it would wait for itself.
  std::thread later([&] {
    if (SendToInstance(imShow, QString()))
      ++sent;
    if (SendToInstance(imSelectTask, QStringLiteral("/tasks/Weekly.rsj")))
      ++sent;
  });
  ASSERT_TRUE(ServeUntil([&] { return sent.load() == 2; }));
  later.join();
  EXPECT_EQ(shows, 1);
  ASSERT_EQ(tasks.size(), 1);
  EXPECT_EQ(tasks[0], qMakePair(int(imSelectTask), QStringLiteral("/tasks/Weekly.rsj")));

  // A message that claims more than the limit is dropped with its connection.
  QLocalSocket raw;
  raw.connectToServer(InstanceFolder() + InstanceName());
  ASSERT_TRUE(raw.waitForConnected(5000));
  QByteArray huge(4, '\0');
  // The header claims one byte more than the limit but just 16 bytes follow, so the connection
  // must be dropped on the claimed length, without waiting for the rest.
  qToLittleEndian<quint32>(quint32(MaxInstanceMessage + 1), huge.data());
  raw.write(huge + QByteArray(16, 'x'));
  ASSERT_TRUE(raw.waitForBytesWritten(5000));
  ASSERT_TRUE(ServeUntil([&] { return raw.state() == QLocalSocket::UnconnectedState; }));
  EXPECT_EQ(tasks.size(), 1);
}

TEST(InstanceManager, AFolderOthersCanEnterIsNotUsed) {
  TProgramSandbox sandbox;
  const QString runtime = sandbox.Tree.Path("runtime");
  // The execute bit for others is enough to rule the folder out, though it lets them neither list
  // nor write it.
  ASSERT_TRUE(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ExeOther));
  // The runtime folder is refused; the private folder in the temporary folder is taken.
  EXPECT_EQ(InstanceFolder(),
            sandbox.Tree.Path("tmp") + "/kelbrin-" + QString::number(EffectiveUserId()) + "/");
}

} // namespace
} // namespace kelbrin
