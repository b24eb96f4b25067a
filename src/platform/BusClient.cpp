#include "platform/BusClient.h"

#include <QByteArray>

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

// The folder of this program's file.
QByteArray ProgramFolder() {
  std::vector<char> path(4096);
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0)
    return QByteArray();
  QByteArray text(path.data(), n);
  return text.left(text.lastIndexOf('/'));
}

TLoadedModule LoadModule() {
  // Installed: lib/kelbrin beside the programs' bin folder; in the build
  // tree: where the build put the module.
  const QByteArray name = "libkelbrin_dbus.so";
  std::vector<QByteArray> candidates;
  if (const QByteArray folder = ProgramFolder(); !folder.isEmpty())
    candidates.push_back(folder + "/../lib/kelbrin/" + name);
#ifdef KELBRIN_BUS_MODULE_BUILT
  candidates.push_back(QByteArray(KELBRIN_BUS_MODULE_BUILT));
#endif
  TLoadedModule loaded;
  for (const QByteArray &path : candidates) {
    if (::access(path.constData(), R_OK) != 0)
      continue;
    void *handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      loaded.Why = QString::fromLocal8Bit(::dlerror());
      continue;
    }
    const auto entry = reinterpret_cast<TModuleEntry>(::dlsym(handle, "KelbrinBusClient"));
    loaded.Client = entry ? entry() : nullptr;
    if (loaded.Client) {
      GBusLoaded.store(true, std::memory_order_release);
      return loaded;
    }
    loaded.Why =
        QStringLiteral("The bus module %1 has no client").arg(QString::fromLocal8Bit(path));
  }
  if (loaded.Why.isEmpty())
    loaded.Why =
        QStringLiteral("The bus module (%1) is not installed").arg(QString::fromLatin1(name));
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
