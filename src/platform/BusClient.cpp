#include "platform/BusClient.h"

#include "platform/ProgramFile.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>
#include <vector>

namespace kelbrin {

namespace {

using TModuleEntry = TBusClient *(*)();

std::atomic<bool> GBusLoaded{false};

struct TLoadedModule {
  TBusClient *Client = nullptr;
  QString Why;
};

QString &ModuleFolderOfTests() {
  static QString folder;
  return folder;
}

TLoadedModule LoadModule() {
  // Only the installation's own module: a path found from the program's file
  // (never one of the build), or the build's for a test program.
  const QString name = QStringLiteral("libkelbrin_dbus.so");
  const QString folder =
      ModuleFolderOfTests().isEmpty() ? BusModuleFolder() : ModuleFolderOfTests();
  const QByteArray path = QFile::encodeName(folder + u'/' + name);
  TLoadedModule loaded;
  if (folder.isEmpty() || ::access(path.constData(), R_OK) != 0) {
    loaded.Why = QStringLiteral("The bus module (%1) is not installed").arg(name);
    return loaded;
  }
  void *handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    loaded.Why = QString::fromLocal8Bit(::dlerror());
    return loaded;
  }
  const auto entry = reinterpret_cast<TModuleEntry>(::dlsym(handle, "KelbrinBusClient"));
  loaded.Client = entry ? entry() : nullptr;
  if (loaded.Client)
    GBusLoaded.store(true, std::memory_order_release);
  else
    loaded.Why =
        QStringLiteral("The bus module %1 has no client").arg(QString::fromLocal8Bit(path));
  return loaded;
}

// The system bus is plainly not there: its address is one local socket, and
// no file of that name exists. Asked before the module is loaded, so that a
// machine (or a test) without a system bus loads no bus code for it.
bool SystemBusSocketMissing() {
  QByteArray address = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
  if (address.isEmpty())
    address = "unix:path=/run/dbus/system_bus_socket";
  const QByteArray prefix = "unix:path=";
  if (!address.startsWith(prefix) || address.contains(';') || address.contains(',') ||
      address.contains('%'))
    return false; // more than one address, options or escapes: the library decides
  const QByteArray path = address.mid(prefix.size());
  return ::access(path.constData(), F_OK) != 0 && errno == ENOENT;
}

} // namespace

TBusClient *BusClient(QString *why) {
  static const TLoadedModule module = LoadModule();
  if (!module.Client && why)
    *why = module.Why;
  return module.Client;
}

void UseBusModuleFolder(const QString &folder) {
  ModuleFolderOfTests() = folder;
}

bool BusModuleLoaded() {
  return GBusLoaded.load(std::memory_order_acquire);
}

bool SystemBusPlainlyMissing() {
  return !BusModuleLoaded() && SystemBusSocketMissing();
}

QString BusUnavailable(const TBusName &bus, const QString &notConnected) {
  if (bus.Kind == TBusName::bnSystem && !BusModuleLoaded() && SystemBusSocketMissing())
    return notConnected;
  QString why;
  TBusClient *client = BusClient(&why);
  if (!client)
    return why;
  return client->Connected(bus) ? QString() : notConnected;
}

void CloseReplyFds(TBusReply &reply) {
  for (const int fd : reply.Fds)
    if (fd >= 0)
      ::close(fd);
  reply.Fds.clear();
}

} // namespace kelbrin
