#include "platform/Mounts.h"

#include "platform/NativeNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace kelbrin {

namespace {

struct TRootsState {
  std::mutex Lock;
  TMountRoots Roots;
  bool Set = false;
  // The default roots, made once for the runtime folder they were made with:
  // a start asks for the roots a hundred times.
  std::optional<TMountRoots> Default;
  QByteArray DefaultRuntime;
};

// Never destroyed: the network unit drops its connection at program end, after
// other static objects may already be gone.
TRootsState &RootsState() {
  static auto *state = new TRootsState;
  return *state;
}

// True when path equals dir or lies below it; both clean and absolute.
bool PathAtOrBelow(const QString &path, const QString &dir) {
  if (dir == QLatin1String("/"))
    return path.startsWith(QLatin1Char('/'));
  return path == dir || (path.startsWith(dir) && path.at(dir.size()) == QLatin1Char('/'));
}

bool PathStrictlyBelow(const QString &path, const QString &dir) {
  return path != dir && PathAtOrBelow(path, dir);
}

// The canonical form of the part of an absolute clean path that exists, with
// the missing rest appended as written. Whether a leading part resolves only
// gets less likely with its length (a part resolves only when the parts
// before it do), so the longest one is found by halving, and a path of many
// components costs a few look-ups, not one per component. Parts longer than
// the system's path limit never resolve.
QString ResolveExistingPart(const QString &path) {
  QString canon;
  if (!path.startsWith(QLatin1Char('/')))
    return CanonicalPath(path, canon) == 0 ? canon : path;
  // Mostly the whole path exists: one resolution instead of a search.
  if (path.size() <= PATH_MAX && CanonicalPath(path, canon) == 0)
    return canon;
  std::vector<qsizetype> ends; // where each leading part ends ("/a", "/a/b", ...)
  for (qsizetype i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == QLatin1Char('/'))
      ends.push_back(i);
  if (CanonicalPath(QStringLiteral("/"), canon) != 0)
    return path;
  // Leading parts 0 .. count; part 0 is "/", which always resolves.
  qsizetype good = 0;
  QString goodCanon = canon;
  qsizetype low = 1;
  qsizetype high = qsizetype(ends.size());
  while (high > 0 && ends[size_t(high - 1)] > PATH_MAX)
    --high;
  while (low <= high) {
    const qsizetype mid = (low + high) / 2;
    if (CanonicalPath(path.left(ends[size_t(mid - 1)]), canon) == 0) {
      good = mid;
      goodCanon = canon;
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  if (good == qsizetype(ends.size()))
    return goodCanon;
  const qsizetype restStart = good == 0 ? 1 : ends[size_t(good - 1)] + 1;
  const QString tail = path.mid(restStart);
  return goodCanon == QLatin1String("/") ? goodCanon + tail : goodCanon + QLatin1Char('/') + tail;
}

// A folder given in the roots, in the form the mount table uses.
QString CanonicalDir(const QString &dir) {
  if (dir.isEmpty())
    return dir;
  return ResolveExistingPart(QDir::cleanPath(dir));
}

QString ReadSmallFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  return QString::fromUtf8(file.read(4096)).trimmed();
}

// Index of the mount that a walk along path reaches, the way the kernel walks:
// from the root mount, component by component, entering a child mount where
// one sits on the prefix walked so far, and the top of a stack of mounts at
// one place. -1 when the table has no mount for "/".
int WalkMounts(const QString &path, const QList<TMountEntry> &table) {
  QHash<int, int> byId;
  for (int i = 0; i < table.size(); ++i)
    byId.insert(table[i].MountId, i);

  int current = -1;
  for (int i = 0; i < table.size(); ++i) {
    if (table[i].MountPoint == QLatin1String("/") && !byId.contains(table[i].ParentId)) {
      current = i;
      break;
    }
  }
  if (current < 0) {
    // A table without a recognisable tree: the longest mount point wins,
    // the later of equal ones.
    int best = -1;
    for (int i = 0; i < table.size(); ++i) {
      if (PathAtOrBelow(path, table[i].MountPoint) &&
          (best < 0 || table[i].MountPoint.size() >= table[best].MountPoint.size()))
        best = i;
    }
    return best;
  }

  auto childAt = [&](int parent, const QString &point) {
    int found = -1;
    for (int i = 0; i < table.size(); ++i) {
      if (i != parent && table[i].ParentId == table[parent].MountId && table[i].MountPoint == point)
        found = i;
    }
    return found;
  };
  auto climbStack = [&](int mount) {
    for (int guard = 0; guard < table.size(); ++guard) {
      const int top = childAt(mount, table[mount].MountPoint);
      if (top < 0)
        break;
      mount = top;
    }
    return mount;
  };

  current = climbStack(current);
  const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString prefix;
  for (const QString &part : parts) {
    prefix += QLatin1Char('/') + part;
    const int child = childAt(current, prefix);
    if (child >= 0)
      current = climbStack(child);
  }
  return current;
}

std::optional<TMountEntry> FindMountResolved(const QString &path, const QList<TMountEntry> &table,
                                             QString *resolved) {
  if (!path.startsWith(QLatin1Char('/')) || table.isEmpty())
    return std::nullopt;
  const QString lexical = QDir::cleanPath(path);
  // A path on a network mount is not resolved further: a server that does not
  // answer must not stall the lookup.
  const int first = WalkMounts(lexical, table);
  if (first >= 0 && IsNetworkMount(table[first])) {
    if (resolved)
      *resolved = lexical;
    return table[first];
  }
  const QString canon = ResolveExistingPart(lexical);
  if (resolved)
    *resolved = canon;
  const int found = canon == lexical ? first : WalkMounts(canon, table);
  if (found < 0)
    return std::nullopt;
  return table[found];
}

// The kind of a sysfs folder named a bus kind and its number ("usb2",
// "host0", "ata1"); empty for any other name.
QString NumberedBusKind(const QString &part) {
  static const QLatin1String kinds[] = {QLatin1String("usb"),    QLatin1String("nvme"),
                                        QLatin1String("ata"),    QLatin1String("mmc"),
                                        QLatin1String("virtio"), QLatin1String("host")};
  for (const QLatin1String kind : kinds) {
    if (part.size() <= kind.size() || !part.startsWith(kind))
      continue;
    const bool digits = std::all_of(part.begin() + kind.size(), part.end(), [](QChar c) {
      return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    return digits ? QString(kind) : QString();
  }
  return QString();
}

// The bus a sysfs device folder hangs on, from the names of its parents.
QString BusOfSysPath(const QString &devPath) {
  const int devices = devPath.indexOf(QLatin1String("/devices/"));
  const QString below = devices >= 0 ? devPath.mid(devices + 9) : devPath;
  const QStringList parts = below.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (!parts.isEmpty() && parts.first() == QLatin1String("virtual"))
    return QStringLiteral("virtual");
  static const QStringList priority = {QStringLiteral("usb"),    QStringLiteral("nvme"),
                                       QStringLiteral("ata"),    QStringLiteral("mmc"),
                                       QStringLiteral("virtio"), QStringLiteral("host")};
  int best = priority.size();
  for (const QString &part : parts) {
    QString kind = NumberedBusKind(part);
    if (kind.isEmpty() && part == QLatin1String("nvme"))
      kind = QStringLiteral("nvme");
    else if (kind.isEmpty() && part == QLatin1String("mmc_host"))
      kind = QStringLiteral("mmc");
    const int rank = priority.indexOf(kind);
    if (rank >= 0 && rank < best)
      best = rank;
  }
  if (best == priority.size())
    return QString();
  return best == priority.indexOf(QStringLiteral("host")) ? QStringLiteral("scsi") : priority[best];
}

TBlockDevice DeviceFromSysDir(const QString &dir, int depth);

TBlockDevice DeviceByKernelName(const QString &name, int depth) {
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
      name == QLatin1String(".."))
    return TBlockDevice();
  const QString sys = GetMountRoots().Sys;
  for (const QString &folder : {QStringLiteral("/class/block/"), QStringLiteral("/block/")}) {
    const QFileInfo info(sys + folder + name);
    if (info.exists())
      return DeviceFromSysDir(info.canonicalFilePath(), depth);
  }
  return TBlockDevice();
}

TBlockDevice DeviceFromSysDir(const QString &dir, int depth) {
  TBlockDevice device;
  device.Found = true;
  device.Name = QFileInfo(dir).fileName();
  const bool partition = QFileInfo::exists(dir + QLatin1String("/partition"));
  const QString disk = partition ? QFileInfo(dir).path() : dir;
  device.DiskName = QFileInfo(disk).fileName();
  device.Removable = ReadSmallFile(disk + QLatin1String("/removable")) == QLatin1String("1");
  device.Bus = BusOfSysPath(disk);
  device.Usb = device.Bus == QLatin1String("usb");
  device.Loop = device.DiskName.startsWith(QLatin1String("loop"));
  // SCSI peripheral type 5 is a CD/DVD drive; sr is the kernel's name for them.
  device.Optical = device.DiskName.startsWith(QLatin1String("sr")) ||
                   ReadSmallFile(disk + QLatin1String("/device/type")) == QLatin1String("5");
  device.Vendor = ReadSmallFile(disk + QLatin1String("/device/vendor"));
  device.Model = ReadSmallFile(disk + QLatin1String("/device/model"));

  // A mapped device (encrypted volume, LVM, RAID) takes the nature of the
  // disks below it: an encrypted partition on a USB disk is a USB volume.
  if (depth < 8) {
    const QStringList slaves =
        QDir(dir + QLatin1String("/slaves"))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &slaveName : slaves) {
      const TBlockDevice slave = DeviceByKernelName(slaveName, depth + 1);
      if (!slave.Found)
        continue;
      device.Removable = device.Removable || slave.Removable;
      if (slave.Usb) {
        device.Usb = true;
        device.Bus = slave.Bus;
      } else if (device.Bus.isEmpty() || device.Bus == QLatin1String("virtual")) {
        device.Bus = slave.Bus;
      }
      if (device.Vendor.isEmpty())
        device.Vendor = slave.Vendor;
      if (device.Model.isEmpty())
        device.Model = slave.Model;
    }
  }
  return device;
}

// Kernel names under which a mount's device may appear in /dev/disk.
QStringList DeviceNamesOfMount(const TMountEntry &mount) {
  QStringList names;
  const TBlockDevice device = DeviceOfMount(mount);
  if (device.Found)
    names << device.Name;
  if (mount.Source.startsWith(QLatin1String("/dev/"))) {
    const QFileInfo info(mount.Source);
    const QString real = info.exists() ? info.canonicalFilePath() : mount.Source;
    const QString name = QFileInfo(real).fileName();
    if (!name.isEmpty() && !names.contains(name))
      names << name;
  }
  return names;
}

// The entry of a /dev/disk/by-* folder whose link points at one of names.
QString DiskLinkFor(const QString &folder, const QStringList &names) {
  if (folder.isEmpty() || names.isEmpty())
    return QString();
  const QDir dir(folder);
  const QStringList entries =
      dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
  for (const QString &entry : entries) {
    const QString target = QFileInfo(dir.filePath(entry)).symLinkTarget();
    if (!target.isEmpty() && names.contains(QFileInfo(target).fileName()))
      return entry;
  }
  return QString();
}

bool IsBlockBacked(const TMountEntry &mount) {
  return mount.Major != 0 || mount.Source.startsWith(QLatin1String("/dev/"));
}

struct TShareMatch {
  TShareMount Mount;
  QString LocalPath;
};

// The mounted share that carries a share path, the one naming most of it.
std::optional<TShareMatch> MatchShare(const QString &sharePath) {
  QString server, share, rest;
  if (!SplitSharePath(sharePath, server, share, rest))
    return std::nullopt;
  QStringList wanted = {server, share};
  if (!rest.isEmpty())
    wanted += rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);

  std::optional<TShareMatch> best;
  int bestLen = 0;
  for (const TShareMount &mount : ListShareMounts()) {
    QString mServer, mShare, mRest;
    if (!SplitSharePath(mount.Share, mServer, mShare, mRest))
      continue;
    QStringList have = {mServer, mShare};
    if (!mRest.isEmpty())
      have += mRest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (have.size() > wanted.size() || have.size() <= bestLen)
      continue;
    bool same = have[0].compare(wanted[0], Qt::CaseInsensitive) == 0;
    const Qt::CaseSensitivity cs = mount.CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (int i = 1; same && i < have.size(); ++i)
      same = have[i].compare(wanted[i], cs) == 0;
    if (!same)
      continue;
    QString local = mount.LocalPath;
    for (int i = have.size(); i < wanted.size(); ++i)
      local += QLatin1Char('/') + wanted[i];
    best = TShareMatch{mount, local};
    bestLen = have.size();
  }
  return best;
}

} // namespace

TMountRoots DefaultMountRoots() {
  TMountRoots roots;
  roots.MountInfo = QStringLiteral("/proc/self/mountinfo");
  roots.Sys = QStringLiteral("/sys");
  roots.DiskByLabel = QStringLiteral("/dev/disk/by-label");
  roots.DiskByUuid = QStringLiteral("/dev/disk/by-uuid");
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  roots.Gvfs = runtime.isEmpty() ? QStringLiteral("/run/user/%1/gvfs").arg(getuid())
                                 : FromNativePath(runtime) + QLatin1String("/gvfs");
  roots.MediaBases = {QStringLiteral("/media"), QStringLiteral("/run/media")};
  roots.MountBases = {QStringLiteral("/mnt")};
  return roots;
}

TMountRoots GetMountRoots() {
  TRootsState &state = RootsState();
  std::lock_guard lock(state.Lock);
  if (state.Set)
    return state.Roots;
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!state.Default || runtime != state.DefaultRuntime) {
    state.Default = DefaultMountRoots();
    state.DefaultRuntime = runtime;
  }
  return *state.Default;
}

void SetMountRoots(const TMountRoots &roots) {
  TRootsState &state = RootsState();
  std::lock_guard lock(state.Lock);
  state.Roots = roots;
  state.Set = true;
}

TScopedMountRoots::TScopedMountRoots(const TMountRoots &roots) : FPrevious(GetMountRoots()) {
  SetMountRoots(roots);
}

TScopedMountRoots::~TScopedMountRoots() {
  SetMountRoots(FPrevious);
}

QString DecodeMountField(const QByteArray &field) {
  if (!field.contains('\\')) // most fields: nothing to decode
    return FromNativePath(field);
  QByteArray out;
  out.reserve(field.size());
  auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
  for (qsizetype i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) &&
        isOctal(field[i + 2]) && isOctal(field[i + 3])) {
      out += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return FromNativePath(out);
}

bool ParseMountInfoLine(const QByteArray &line, TMountEntry &entry) {
  QByteArray text = line;
  while (text.endsWith('\n') || text.endsWith('\r'))
    text.chop(1);
  const QList<QByteArray> fields = text.split(' ');
  // Six fixed fields, optional fields, "-", then file-system type and source.
  const qsizetype dash = fields.indexOf(QByteArray("-"), 6);
  if (dash < 0 || dash + 2 >= fields.size())
    return false;

  TMountEntry parsed;
  bool okId = false, okParent = false;
  parsed.MountId = fields[0].toInt(&okId);
  parsed.ParentId = fields[1].toInt(&okParent);
  const QList<QByteArray> device = fields[2].split(':');
  if (!okId || !okParent || device.size() != 2)
    return false;
  bool okMajor = false, okMinor = false;
  parsed.Major = device[0].toUInt(&okMajor);
  parsed.Minor = device[1].toUInt(&okMinor);
  if (!okMajor || !okMinor)
    return false;
  parsed.Root = DecodeMountField(fields[3]);
  parsed.MountPoint = DecodeMountField(fields[4]);
  parsed.MountOptions = DecodeMountField(fields[5]);
  parsed.FsType = DecodeMountField(fields[dash + 1]);
  parsed.Source = DecodeMountField(fields[dash + 2]);
  if (dash + 3 < fields.size())
    parsed.SuperOptions = DecodeMountField(fields[dash + 3]);
  if (!parsed.MountPoint.startsWith(QLatin1Char('/')))
    return false;
  entry = parsed;
  return true;
}

namespace {

QList<TMountEntry> ParseMountTable(const QByteArray &content) {
  QList<TMountEntry> table;
  for (const QByteArray &line : content.split('\n')) {
    TMountEntry entry;
    if (!line.isEmpty() && ParseMountInfoLine(line, entry))
      table.append(entry);
  }
  return table;
}

// The kernel's mount table, read again only when it has changed: the open
// table reports every mount and unmount since the last look as an
// exceptional condition (POLLPRI), so a disk plugged in a moment ago is
// still seen at once. A start of the program looks at it a dozen times.
class TKernelMountTable {
public:
  // The table, and a number that changes whenever the table is read anew
  // (a mount or unmount since the last look, or a table that cannot be kept).
  QList<TMountEntry> Read(const QString &path, quint64 *generation = nullptr) {
    const std::lock_guard lock(FLock);
    if (generation != nullptr)
      *generation = ++FGeneration; // what a look that reads the table anew gives
    const auto kept = [&] {
      if (generation != nullptr)
        *generation = FKeptGeneration;
      return FTable;
    };
    if (path != FPath) {
      if (FFd >= 0)
        ::close(FFd);
      FPath = path;
      FFd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
      FValid = false;
    }
    if (FFd < 0)
      return {};
    pollfd pfd{FFd, POLLPRI, 0};
    const int ready = ::poll(&pfd, 1, 0);
    if (FValid && ready == 0)
      return kept();
    // Files under /proc report no size: read to the end, not by size.
    QByteArray content;
    char buffer[16384];
    off_t offset = 0;
    for (;;) {
      const ssize_t got = ::pread(FFd, buffer, sizeof buffer, offset);
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0) {
        if (got < 0)
          return ParseMountTable(content); // not kept: read again next time
        break;
      }
      content.append(buffer, got);
      offset += got;
    }
    FTable = ParseMountTable(content);
    FValid = ready >= 0;
    FKeptGeneration = FGeneration;
    return FTable;
  }

private:
  std::mutex FLock;
  quint64 FGeneration = 0;
  quint64 FKeptGeneration = 0;
  QString FPath;
  int FFd = -1;
  bool FValid = false;
  QList<TMountEntry> FTable;
};

TKernelMountTable &KernelMountTable() {
  static auto *kernel = new TKernelMountTable; // never destroyed (see RootsState)
  return *kernel;
}

} // namespace

namespace {

// The mount table, and for the kernel's the number of its reading (see
// TKernelMountTable::Read); a test's table is a plain file, read every time.
QList<TMountEntry> ReadMountTableAt(const QString &path, quint64 *generation) {
  if (path.startsWith(QLatin1String("/proc/")))
    return KernelMountTable().Read(path, generation);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return ParseMountTable(file.readAll());
}

} // namespace

QList<TMountEntry> ReadMountTable() {
  return ReadMountTableAt(GetMountRoots().MountInfo, nullptr);
}

std::optional<TMountEntry> FindMountOf(const QString &path) {
  return FindMountResolved(path, ReadMountTable(), nullptr);
}

std::optional<TMountEntry> FindMountOf(const QString &path, const QList<TMountEntry> &table) {
  return FindMountResolved(path, table, nullptr);
}

bool IsNetworkFsType(const QString &fsType) {
  static const QStringList network = {
      QStringLiteral("cifs"),        QStringLiteral("smb3"),
      QStringLiteral("smbfs"),       QStringLiteral("nfs"),
      QStringLiteral("nfs4"),        QStringLiteral("ncpfs"),
      QStringLiteral("afs"),         QStringLiteral("ceph"),
      QStringLiteral("glusterfs"),   QStringLiteral("davfs"),
      QStringLiteral("fuse.sshfs"),  QStringLiteral("fuse.gvfsd-fuse"),
      QStringLiteral("fuse.rclone"), QStringLiteral("fuse.glusterfs"),
      QStringLiteral("fuse.s3fs")};
  return network.contains(fsType, Qt::CaseInsensitive);
}

bool IsNetworkMount(const TMountEntry &mount) {
  return IsNetworkFsType(mount.FsType);
}

namespace {

// The canonical form of one of the roots (the gvfs folder, the media and
// mount bases), kept while the kernel's mount table stays as it is: each
// look at a path's volume needs them, and each resolution of a folder that
// does not exist (no gvfs, no /run/media) costs a look-up per component.
// They change when something is mounted there, which changes the table.
// generation: that of the kernel's table just read by the caller (one look
// at a path's volume takes one reading of the table); none: read here.
QString CanonicalRoot(const TMountRoots &roots, const QString &dir,
                      std::optional<quint64> known = std::nullopt) {
  if (dir.isEmpty() || !roots.MountInfo.startsWith(QLatin1String("/proc/")))
    return CanonicalDir(dir);
  static std::mutex lock;
  static quint64 keptGeneration = 0;
  static auto *kept = new QHash<QString, QString>; // never destroyed, as the mount table
  quint64 generation = known.value_or(0);
  if (!known)
    (void)KernelMountTable().Read(roots.MountInfo, &generation);
  {
    const std::lock_guard guard(lock);
    if (generation != keptGeneration) {
      kept->clear();
      keptGeneration = generation;
    } else if (const auto found = kept->constFind(dir); found != kept->constEnd()) {
      return *found;
    }
  }
  const QString canonical = CanonicalDir(dir);
  const std::lock_guard guard(lock);
  if (generation == keptGeneration && kept->size() < 64)
    kept->insert(dir, canonical);
  return canonical;
}

bool IsInGvfsFolderOf(const TMountRoots &roots, const QString &path,
                      std::optional<quint64> generation = std::nullopt) {
  if (roots.Gvfs.isEmpty() || !path.startsWith(QLatin1Char('/')))
    return false;
  const QString clean = QDir::cleanPath(path);
  const QString root = QDir::cleanPath(roots.Gvfs);
  return PathAtOrBelow(clean, root) || PathAtOrBelow(clean, CanonicalRoot(roots, root, generation));
}

} // namespace

bool IsInGvfsFolder(const QString &path) {
  return IsInGvfsFolderOf(GetMountRoots(), path);
}

TPathVolume LocateVolume(const QString &path) {
  TPathVolume volume;
  if (path.isEmpty()) {
    volume.State = vsRelative;
    return volume;
  }
  if (IsSharePath(path)) {
    volume.IsShare = true;
    volume.Network = true;
    const std::optional<TShareMatch> match = MatchShare(path);
    if (!match) {
      volume.State = vsMissing;
      return volume;
    }
    volume.LocalPath = match->LocalPath;
    volume.VolumeRoot = match->Mount.LocalPath;
    volume.State = vsMounted;
    if (const auto mount = FindMountOf(match->Mount.LocalPath))
      volume.Mount = *mount;
    return volume;
  }
  if (!path.startsWith(QLatin1Char('/'))) {
    volume.State = vsRelative;
    return volume;
  }

  const TMountRoots roots = GetMountRoots();
  QString resolved;
  quint64 generation = 0;
  const std::optional<TMountEntry> mount =
      FindMountResolved(path, ReadMountTableAt(roots.MountInfo, &generation), &resolved);
  if (!mount) {
    volume.State = vsUnknown;
    return volume;
  }
  volume.Mount = *mount;
  volume.LocalPath = resolved;
  volume.VolumeRoot = mount->MountPoint;
  volume.Network = IsNetworkMount(*mount) || IsInGvfsFolderOf(roots, resolved, generation);
  if (volume.Network) {
    TShareMount share;
    if (FindShareOfLocalPath(resolved, share))
      volume.VolumeRoot = share.LocalPath;
    volume.State = vsMounted;
    return volume;
  }

  for (const QString &base : roots.MediaBases) {
    const QString dir = CanonicalRoot(roots, base, generation);
    if (!dir.isEmpty() && PathStrictlyBelow(resolved, dir) &&
        !PathStrictlyBelow(mount->MountPoint, dir)) {
      volume.State = vsMissing;
      volume.VolumeRoot.clear();
      return volume;
    }
  }
  for (const QString &base : roots.MountBases) {
    const QString dir = CanonicalRoot(roots, base, generation);
    if (dir.isEmpty() || !PathStrictlyBelow(resolved, dir))
      continue;
    const QString below = resolved.mid(dir == QLatin1String("/") ? 1 : dir.size() + 1);
    const QString first = below.section(QLatin1Char('/'), 0, 0);
    if (!QFileInfo::exists(dir + QLatin1Char('/') + first)) {
      volume.State = vsMissing;
      volume.VolumeRoot.clear();
      return volume;
    }
  }
  volume.State = vsMounted;
  return volume;
}

namespace {

QString SysBlockNode(const QString &sys, const TMountEntry &mount) {
  return sys + QStringLiteral("/dev/block/%1:%2").arg(mount.Major).arg(mount.Minor);
}

TBlockDevice ReadDeviceOfMount(const TMountEntry &mount, const QString &sys) {
  if (mount.Major != 0) {
    const QFileInfo info(SysBlockNode(sys, mount));
    if (info.exists())
      return DeviceFromSysDir(info.canonicalFilePath(), 0);
  }
  if (mount.Source.startsWith(QLatin1String("/dev/")))
    return BlockDeviceByName(mount.Source);
  return TBlockDevice();
}

// The devices of the kernel's mounts, described from sysfs (two dozen calls
// each) once while the mount table stays as it is: a start asks for the
// destination's and the sources' devices several times. A device whose
// node has gone from sysfs (unplugged while mounted) is described anew.
class TDeviceCache {
public:
  std::optional<TBlockDevice> Find(quint64 generation, const TMountEntry &mount) {
    const std::lock_guard lock(FLock);
    if (generation != FGeneration)
      return std::nullopt;
    for (const TEntry &entry : FEntries)
      if (entry.Major == mount.Major && entry.Minor == mount.Minor && entry.Source == mount.Source)
        return entry.Device;
    return std::nullopt;
  }
  void Keep(quint64 generation, const TMountEntry &mount, const TBlockDevice &device) {
    const std::lock_guard lock(FLock);
    if (generation != FGeneration) {
      FEntries.clear();
      FGeneration = generation;
    }
    if (FEntries.size() < 64)
      FEntries.push_back({mount.Major, mount.Minor, mount.Source, device});
  }

private:
  struct TEntry {
    quint32 Major;
    quint32 Minor;
    QString Source;
    TBlockDevice Device;
  };
  std::mutex FLock;
  quint64 FGeneration = 0;
  std::vector<TEntry> FEntries;
};

} // namespace

TBlockDevice DeviceOfMount(const TMountEntry &mount) {
  const TMountRoots roots = GetMountRoots();
  // Kept only for the machine's own sources, never for a test's tree.
  if (!roots.MountInfo.startsWith(QLatin1String("/proc/")) || roots.Sys != QLatin1String("/sys"))
    return ReadDeviceOfMount(mount, roots.Sys);
  static auto *cache = new TDeviceCache; // never destroyed, as the mount table
  quint64 generation = 0;
  (void)KernelMountTable().Read(roots.MountInfo, &generation);
  if (const std::optional<TBlockDevice> kept = cache->Find(generation, mount)) {
    const bool nodeGone =
        kept->Found && mount.Major != 0 &&
        ::access(QFile::encodeName(SysBlockNode(roots.Sys, mount)).constData(), F_OK) != 0;
    if (!nodeGone)
      return *kept;
  }
  const TBlockDevice device = ReadDeviceOfMount(mount, roots.Sys);
  cache->Keep(generation, mount, device);
  return device;
}

TBlockDevice BlockDeviceByName(const QString &name) {
  QString kernelName = name;
  if (name.startsWith(QLatin1String("/dev/"))) {
    const QFileInfo info(name);
    kernelName = QFileInfo(info.exists() ? info.canonicalFilePath() : name).fileName();
  }
  return DeviceByKernelName(kernelName, 0);
}

QString DecodeUdevName(const QString &name) {
  QByteArray out;
  const QByteArray in = name.toUtf8();
  for (qsizetype i = 0; i < in.size(); ++i) {
    if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
      bool ok = false;
      const int value = in.mid(i + 2, 2).toInt(&ok, 16);
      if (ok) {
        out += char(value);
        i += 3;
        continue;
      }
    }
    out += in[i];
  }
  return QString::fromUtf8(out);
}

QString LabelOfMount(const TMountEntry &mount) {
  if (!IsBlockBacked(mount))
    return QString();
  return DecodeUdevName(DiskLinkFor(GetMountRoots().DiskByLabel, DeviceNamesOfMount(mount)));
}

QString UuidOfMount(const TMountEntry &mount) {
  if (!IsBlockBacked(mount))
    return QString();
  return DecodeUdevName(DiskLinkFor(GetMountRoots().DiskByUuid, DeviceNamesOfMount(mount)));
}

QList<TMountEntry> MountsWithLabel(const QString &label, QList<int> *indexes) {
  QList<TMountEntry> removable, fixed;
  QList<int> removableIdx, fixedIdx;
  const QList<TMountEntry> table = ReadMountTable();
  for (int i = 0; i < table.size(); ++i) {
    const TMountEntry &mount = table[i];
    if (mount.Root != QLatin1String("/") || !IsBlockBacked(mount) || IsNetworkMount(mount))
      continue;
    if (LabelOfMount(mount).compare(label, Qt::CaseInsensitive) != 0)
      continue;
    const TBlockDevice device = DeviceOfMount(mount);
    if (device.Removable || device.Usb) {
      removable << mount;
      removableIdx << i;
    } else {
      fixed << mount;
      fixedIdx << i;
    }
  }
  if (indexes)
    *indexes = removableIdx + fixedIdx;
  return removable + fixed;
}

bool IsSharePath(const QString &path) {
  auto isDelim = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); };
  return path.size() >= 3 && isDelim(path[0]) && isDelim(path[1]) && !isDelim(path[2]);
}

QString NormalizeSharePath(const QString &path) {
  if (!IsSharePath(path))
    return path;
  QString text = path.mid(2);
  text.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return QLatin1String("//") +
         text.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

bool SplitSharePath(const QString &path, QString &server, QString &share, QString &rest) {
  if (!IsSharePath(path))
    return false;
  const QStringList parts =
      NormalizeSharePath(path).mid(2).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (parts.size() < 2)
    return false;
  server = parts[0];
  share = parts[1];
  rest = parts.mid(2).join(QLatin1Char('/'));
  return true;
}

QString ShareRootOf(const QString &path) {
  QString server, share, rest;
  if (!SplitSharePath(path, server, share, rest))
    return QString();
  return QLatin1String("//") + server + QLatin1Char('/') + share;
}

QString ShareOfMount(const TMountEntry &mount) {
  const QString type = mount.FsType.toLower();
  QString share;
  if (type == QLatin1String("cifs") || type == QLatin1String("smb3") ||
      type == QLatin1String("smbfs")) {
    if (!IsSharePath(mount.Source))
      return QString();
    share = NormalizeSharePath(mount.Source);
  } else if (type == QLatin1String("nfs") || type == QLatin1String("nfs4")) {
    // "server:/export/path", or "[v6 address]:/export/path".
    const QString &source = mount.Source;
    int colon = -1;
    if (source.startsWith(QLatin1Char('['))) {
      const int close = source.indexOf(QLatin1Char(']'));
      if (close > 0 && close + 1 < source.size() && source[close + 1] == QLatin1Char(':'))
        colon = close + 1;
    } else {
      colon = source.indexOf(QLatin1Char(':'));
    }
    if (colon <= 0)
      return QString();
    const QString server = source.left(colon);
    const QString exported = QDir::cleanPath(QLatin1Char('/') + source.mid(colon + 1));
    if (exported == QLatin1String("/"))
      return QString();
    share = QLatin1String("//") + server + exported;
  } else {
    return QString();
  }
  QString server, name, rest;
  if (!SplitSharePath(share, server, name, rest))
    return QString();
  // A bind mount of a folder of the share shows the share as source and the
  // folder as root.
  if (mount.Root != QLatin1String("/") && !mount.Root.isEmpty() && !share.endsWith(mount.Root))
    share += mount.Root;
  return NormalizeSharePath(share);
}

QString ShareOfGvfsName(const QString &name) {
  const int colon = name.indexOf(QLatin1Char(':'));
  if (colon <= 0 || name.left(colon) != QLatin1String("smb-share"))
    return QString();
  QString server, share;
  for (const QString &pair : name.mid(colon + 1).split(QLatin1Char(','))) {
    const int eq = pair.indexOf(QLatin1Char('='));
    if (eq <= 0)
      continue;
    const QString key = pair.left(eq);
    const QString value = QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8());
    if (key == QLatin1String("server"))
      server = value;
    else if (key == QLatin1String("share"))
      share = value;
  }
  if (server.isEmpty() || share.isEmpty() || server.contains(QLatin1Char('/')) ||
      share.contains(QLatin1Char('/')))
    return QString();
  return QLatin1String("//") + server + QLatin1Char('/') + share;
}

QList<TShareMount> ListShareMounts() {
  QList<TShareMount> shares;
  for (const TMountEntry &mount : ReadMountTable()) {
    const QString share = ShareOfMount(mount);
    if (share.isEmpty())
      continue;
    TShareMount item;
    item.Share = share;
    item.LocalPath = mount.MountPoint;
    item.CaseSensitive = mount.FsType.startsWith(QLatin1String("nfs"), Qt::CaseInsensitive);
    shares << item;
  }
  const QString gvfs = GetMountRoots().Gvfs;
  if (!gvfs.isEmpty()) {
    const QDir dir(gvfs);
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
      const QString share = ShareOfGvfsName(name);
      if (share.isEmpty())
        continue;
      TShareMount item;
      item.Share = share;
      item.LocalPath = QDir::cleanPath(dir.filePath(name));
      item.Gvfs = true;
      shares << item;
    }
  }
  return shares;
}

QString ShareToLocalPath(const QString &sharePath) {
  const std::optional<TShareMatch> match = MatchShare(sharePath);
  return match ? match->LocalPath : QString();
}

bool FindShareOfLocalPath(const QString &localPath, TShareMount &share) {
  if (!localPath.startsWith(QLatin1Char('/')))
    return false;
  const QString lexical = QDir::cleanPath(localPath);
  QString canon; // resolved only when the lexical form matches nothing
  int bestLen = -1;
  for (const TShareMount &mount : ListShareMounts()) {
    const QString root = QDir::cleanPath(mount.LocalPath);
    bool inside = PathAtOrBelow(lexical, root);
    if (!inside) {
      if (canon.isNull())
        canon = ResolveExistingPart(lexical);
      inside = PathAtOrBelow(canon, root);
    }
    if (inside && root.size() > bestLen) {
      share = mount;
      bestLen = int(root.size());
    }
  }
  return bestLen >= 0;
}

} // namespace kelbrin
