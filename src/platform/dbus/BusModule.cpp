// The bus module (libkelbrin_dbus.so): TBusClient on Qt's D-Bus library,
// loaded by BusClient() on first use. It holds no state of the program's own
// beyond its connections: everything else stays in the program.

#include "platform/BusClient.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

namespace kelbrin {

namespace {

// Finds the Qt connection for a bus name. A bnNamed connection must have been opened under that
// name before; otherwise Qt returns one that is not connected.
QDBusConnection Connection(const TBusName &bus) {
  switch (bus.Kind) {
  case TBusName::bnSession:
    return QDBusConnection::sessionBus();
  case TBusName::bnNamed:
    return QDBusConnection(bus.Name);
  case TBusName::bnSystem:
    break;
  }
  return QDBusConnection::systemBus();
}

// Declared ahead because Plain and PlainArgument call each other for nested values.
QVariant Plain(const QVariant &value, QList<int> &fds);

// Unpacks a marshalled value by recursion. Reading moves arg forward, so each container must be
// entered, read to its end and left in wire order. Arrays and structures both become lists: a
// structure of "a" and 1 gives a list of these two.
QVariant PlainArgument(const QDBusArgument &arg, QList<int> &fds) {
  switch (arg.currentType()) {
  case QDBusArgument::BasicType:
    return Plain(arg.asVariant(), fds);
  case QDBusArgument::VariantType: {
    QDBusVariant inner;
    arg >> inner;
    return Plain(inner.variant(), fds);
  }
  case QDBusArgument::ArrayType: {
    QVariantList list;
    arg.beginArray();
    while (!arg.atEnd())
      list.append(PlainArgument(arg, fds));
    arg.endArray();
    return list;
  }
  case QDBusArgument::StructureType: {
    QVariantList fields;
    arg.beginStructure();
    while (!arg.atEnd())
      fields.append(PlainArgument(arg, fds));
    arg.endStructure();
    return fields;
  }
  case QDBusArgument::MapType: {
    QVariantMap map;
    arg.beginMap();
    while (!arg.atEnd()) {
      arg.beginMapEntry();
      // The key comes before the value on the wire, so these two reads cannot change places.
      const QVariant key = PlainArgument(arg, fds);
      const QVariant value = PlainArgument(arg, fds);
      arg.endMapEntry();
      // Keys become text, so an integer key 5 is found under "5"; a repeated key keeps the last
      // value.
      map.insert(key.toString(), value);
    }
    arg.endMap();
    return map;
  }
  case QDBusArgument::MapEntryType:
  case QDBusArgument::UnknownType:
    break;
  }
  return QVariant();
}

QVariant Plain(const QVariant &value, QList<int> &fds) {
  const int type = value.userType();
  if (type == qMetaTypeId<QDBusArgument>())
    return PlainArgument(value.value<QDBusArgument>(), fds);
  if (type == qMetaTypeId<QDBusVariant>())
    return Plain(value.value<QDBusVariant>().variant(), fds);
  if (type == qMetaTypeId<QDBusObjectPath>())
    return value.value<QDBusObjectPath>().path();
  if (type == qMetaTypeId<QDBusSignature>())
    return value.value<QDBusSignature>().signature();
  if (type == qMetaTypeId<QDBusUnixFileDescriptor>()) {
    // The message's descriptor closes with the message: the caller gets a copy.
    const QDBusUnixFileDescriptor fd = value.value<QDBusUnixFileDescriptor>();
    // The copy gets a number of at least 3, clear of the standard streams, and closes on exec. An
    // invalid descriptor or a failed copy is stored as -1, so the slot exists either way.
    fds.append(fd.isValid() ? ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3) : -1);
    // The argument becomes an index into fds, not a descriptor number: with two entries already
    // there, the new one is at index 2.
    return int(fds.size() - 1);
  }
  // Types without a D-Bus wrapper, such as strings and numbers, pass unchanged.
  return value;
}

QVariantList PlainArguments(const QDBusMessage &message, QList<int> &fds) {
  QVariantList args;
  for (const QVariant &arg : message.arguments())
    args.append(Plain(arg, fds));
  return args;
}

// Receives one watched signal for its parent and passes the plain arguments on.
class TSignalRelay : public QObject {
  Q_OBJECT
public:
  TSignalRelay(std::function<void(const QVariantList &)> handler, QObject *owner)
      : QObject(owner), FHandler(std::move(handler)) {}

public Q_SLOTS:
  // Taking the whole message lets this one slot receive signals of whatever argument types.
  void Deliver(const QDBusMessage &message) {
    QList<int> fds;
    const QVariantList args = PlainArguments(message, fds);
    for (const int fd : fds) // signals hand over no descriptors the program keeps
      if (fd >= 0)
        ::close(fd);
    // The copies are closed by now, so a descriptor argument reaches the handler as a bare index
    // with no open file behind it.
    FHandler(args);
  }

private:
  std::function<void(const QVariantList &)> FHandler;
};

class TQtBusClient final : public TBusClient {
public:
  bool ConnectToBus(const QString &address, const QString &name) override {
    // Qt keeps the connection under name, which is how Connection() finds it again for bnNamed
    // until Disconnect drops it.
    return QDBusConnection::connectToBus(address, name).isConnected();
  }

  bool ConnectToPeer(const QString &address, const QString &name) override {
    return QDBusConnection::connectToPeer(address, name).isConnected();
  }

  void Disconnect(const QString &name) override {
    // A peer's connection and a bus's are dropped the same way; the one that
    // does not apply does nothing.
    QDBusConnection::disconnectFromBus(name);
    QDBusConnection::disconnectFromPeer(name);
  }

  bool Connected(const TBusName &bus) override { return Connection(bus).isConnected(); }

  bool PassesFds(const TBusName &bus) override {
    return (Connection(bus).connectionCapabilities() &
            QDBusConnection::UnixFileDescriptorPassing) != 0;
  }

  bool ServiceRegistered(const TBusName &bus, const QString &service) override {
    const QDBusConnection c = Connection(bus);
    // interface() is null on a peer connection, which has no bus daemon to ask, so the answer
    // there is false.
    return c.isConnected() && c.interface() && c.interface()->isServiceRegistered(service).value();
  }

  TBusReply Call(const TBusName &bus, const TBusCall &call) override {
    TBusReply result;
    const QDBusConnection c = Connection(bus);
    QDBusMessage message =
        QDBusMessage::createMethodCall(call.Service, call.Path, call.Interface, call.Method);
    message.setArguments(call.Args);
    // Blocks the calling thread until the reply, an error or the timeout; a timeout arrives as an
    // error message and so leaves Ok false.
    const QDBusMessage reply = c.call(message, QDBus::Block, call.TimeoutMs);
    result.Ok = reply.type() == QDBusMessage::ReplyMessage;
    if (result.Ok) {
      // Descriptor arguments in Args are indexes into Fds, so the two belong together. Unlike in
      // TSignalRelay, the copies stay open here.
      result.Args = PlainArguments(reply, result.Fds);
    } else {
      result.ErrorName = reply.errorName();
      result.ErrorMessage = reply.errorMessage();
    }
    return result;
  }

  bool Watch(const TBusName &bus, const TBusSignal &signal, QObject *owner,
             std::function<void(const QVariantList &)> handler) override {
    QDBusConnection c = Connection(bus);
    if (!c.isConnected())
      return false;
    // The relay is a child of owner, so the watch ends when owner is destroyed. Qt requires parent
    // and child to share a thread, so Watch has to run on the owner's.
    auto *relay = new TSignalRelay(std::move(handler), owner);
    if (c.connect(signal.Service, signal.Path, signal.Interface, signal.Name, relay,
                  SLOT(Deliver(QDBusMessage))))
      return true;
    delete relay;
    return false;
  }
};

} // namespace

} // namespace kelbrin

extern "C" Q_DECL_EXPORT kelbrin::TBusClient *KelbrinBusClient() {
  // Made on the first call and never deleted, so each call returns the same client and no
  // destructor runs at exit.
  static kelbrin::TQtBusClient *client = new kelbrin::TQtBusClient;
  return client;
}

#include "BusModule.moc"
