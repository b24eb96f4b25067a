#pragma once
// One interactive instance of KelBackup per user, and the hand-over of a
// later start to it.
//
// The first instance holds a lock file and listens on a local socket, both
// named "Kelbrin Backup-" + the user id, in the user's runtime folder
// ($XDG_RUNTIME_DIR; without one a folder "kelbrin-<uid>" of mode 0700 in
// the temporary folder, refused when another user owns it or others can
// enter it). Job starts (scJob, scEdit, scEnd, scIni) never take part: they
// run beside any instance.
//
// A later start sends one message, waits until the instance has read it,
// and ends: "show yourself", or a task file to open (mode 0) or to select
// (mode 1). A message is a 4-byte little-endian
// length and that many bytes: one kind byte and the path as UTF-16LE; the
// server refuses messages above MaxInstanceMessage bytes and connections
// from another user (the peer's credentials), and closes a connection that
// does not complete its message in time.
//
// The socket is a plain Unix stream socket served through the event loop
// (Qt Core alone), so that a start of the program loads no network module.
//
// Threads: the main thread (the server works through the event loop).

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QLockFile;
class QSocketNotifier;

namespace kelbrin {

inline constexpr int MaxInstanceMessage = 8192;

enum TInstanceMessageKind : quint8 { imOpenTask = 0, imSelectTask = 1, imShow = 3 };

// The folder of the lock and the socket, with '/'; empty when no private
// folder can be had.
QString InstanceFolder();
// "Kelbrin Backup-" + the user id.
QString InstanceName();

// The message bytes of kind and path; the parsing of received ones (false
// for a malformed or oversized message).
QByteArray EncodeInstanceMessage(TInstanceMessageKind kind, const QString &path);
[[nodiscard]] bool DecodeInstanceMessage(const QByteArray &payload, TInstanceMessageKind &kind,
                                         QString &path);

// What the instance does with what a later start hands over.
class TInstanceHandler {
public:
  virtual ~TInstanceHandler();
  // "Show yourself".
  virtual void ShowInstance() = 0;
  // A task file to open (imOpenTask) or to select (imSelectTask).
  virtual void HandOverTask(TInstanceMessageKind kind, const QString &path) = 0;
};

class TInstanceServer : public QObject {
  Q_OBJECT
public:
  explicit TInstanceServer(QObject *parent = nullptr);
  ~TInstanceServer() override;

  // Becomes the user's instance: false when another instance holds it
  // (running) or the folder cannot be used; errorText says which.
  [[nodiscard]] bool Start(QString &errorText);
  bool Listening() const;

  // Who takes the messages (none: they are read and dropped); it outlives
  // its use.
  void SetHandler(TInstanceHandler *handler) { FHandler = handler; }

private:
  struct TConnection;
  void Accept();
  // Reads what the connection has: 0 while its message is incomplete, 1
  // when it is done with without one (malformed, too long, closed), 2 with
  // the message's payload.
  int Read(TConnection &connection, QByteArray &payload);
  void Drop(TConnection *connection);
  void Deliver(const QByteArray &payload);

  TInstanceHandler *FHandler = nullptr;
  std::unique_ptr<QLockFile> FLock;
  int FListenFd = -1;
  QSocketNotifier *FNotifier = nullptr;
  QString FSocketPath;
  std::vector<TConnection *> FConnections;
};

// Sends one message to the running instance and waits until the instance
// has taken it (it closes the connection once the message is read and
// handed on); false when none took it within the time.
[[nodiscard]] bool SendToInstance(TInstanceMessageKind kind, const QString &path,
                                  int timeoutMs = 10000);
// Another instance of the user runs (holds the lock).
bool InstanceRunning();

} // namespace kelbrin
