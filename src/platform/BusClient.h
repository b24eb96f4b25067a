#pragma once
// The message bus (D-Bus) as the rest of the program uses it: method calls,
// signals and a few questions about a connection, in plain Qt values.
//
// The bus library lives in a module of its own (libkelbrin_dbus.so in the
// private library folder of the installation), loaded the first time anything asks for the bus: the
// login manager's sessions, an inhibitor lock, an end action, the session
// end, the user's service manager, the desktop's accessibility state. A run
// that needs none of them loads no bus code at all, and so starts sooner.
//
// Values: call arguments are Qt's plain types (QString, bool, quint32,
// QStringList ...). Replies and signals come back plain as well: arrays and
// structures as QVariantList, dictionaries as QVariantMap (keys as text),
// object paths and signatures as QString, variants unwrapped. A file
// descriptor in a reply is copied into TBusReply::Fds (the caller owns and
// closes it) and stands in Args as its index there.
//
// Without the module (not installed, not loadable) every bus counts as not
// reachable: calls fail with the reason, signals are never delivered.
// Threads: calls from any thread; a watch delivers in its owner's thread.

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

namespace kelbrin {

// Which connection: the system bus, the session bus, or a connection that
// its owner made under a name of its own (ConnectToBus, ConnectToPeer).
struct TBusName {
  enum TKind { bnSystem, bnSession, bnNamed };
  TKind Kind = bnSystem;
  QString Name; // bnNamed only

  static TBusName System() { return {bnSystem, QString()}; }
  static TBusName Session() { return {bnSession, QString()}; }
  // An empty name stands for the system bus (a service asked to use the default).
  static TBusName Named(const QString &name) {
    return name.isEmpty() ? System() : TBusName{bnNamed, name};
  }
};

struct TBusCall {
  QString Service;
  QString Path;
  QString Interface;
  QString Method;
  QVariantList Args;
  int TimeoutMs = 5000;
};

struct TBusReply {
  bool Ok = false;   // a reply, not an error, came
  QVariantList Args; // plain values (see above)
  QList<int> Fds;    // descriptors handed over; the caller closes them
  QString ErrorName; // "org.freedesktop.DBus.Error.ServiceUnknown", ...
  QString ErrorMessage;
};

struct TBusSignal {
  QString Service;
  QString Path;
  QString Interface;
  QString Name;
};

// The interface the module implements. Loaded and kept for the life of the
// process; never destroyed.
class TBusClient {
public:
  virtual ~TBusClient() = default;
  // A connection of its own to the bus at address (a test's), or to a single
  // peer there (the user's service manager on its private socket), under
  // name; false when it cannot be made (the name stays taken until
  // Disconnect).
  virtual bool ConnectToBus(const QString &address, const QString &name) = 0;
  virtual bool ConnectToPeer(const QString &address, const QString &name) = 0;
  virtual void Disconnect(const QString &name) = 0;
  virtual bool Connected(const TBusName &bus) = 0;
  // The connection can hand over file descriptors (inhibitor locks need it).
  virtual bool PassesFds(const TBusName &bus) = 0;
  virtual bool ServiceRegistered(const TBusName &bus, const QString &service) = 0;
  // A blocking call that waits at most call.TimeoutMs for the answer.
  virtual TBusReply Call(const TBusName &bus, const TBusCall &call) = 0;
  // Delivers the signal's plain arguments to handler in owner's thread for as
  // long as owner lives; false when the bus is not there.
  virtual bool Watch(const TBusName &bus, const TBusSignal &signal, QObject *owner,
                     std::function<void(const QVariantList &)> handler) = 0;
};

// The module's client, loaded on first use (once per process; thread-safe)
// from the installation's module folder (BusModuleFolder), and from nowhere
// else; nullptr with why set when the module cannot be loaded.
TBusClient *BusClient(QString *why = nullptr);
// For test programs, which lie outside the installation's layout: the folder
// the module is loaded from instead. Called before the first BusClient().
void UseBusModuleFolder(const QString &folder);
// The module has been loaded by this process.
bool BusModuleLoaded();
// The system bus is plainly not there (its address is one local socket that
// does not exist) and no module is loaded: a call on it fails at once, so it
// needs no helper thread to keep the caller going.
bool SystemBusPlainlyMissing();

// The reason a call on bus cannot be made, or an empty text when it can: the
// module is missing, or the bus is not connected (then notConnected).
QString BusUnavailable(const TBusName &bus, const QString &notConnected);

// Closes the descriptors of a reply that the caller does not keep.
void CloseReplyFds(TBusReply &reply);

} // namespace kelbrin
