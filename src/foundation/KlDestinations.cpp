/*
 * Turns a backup destination as a task writes it into a usable folder, connects to it and
 * describes it. A path may start with a volume label, as in ":USB:/docs"; ResolveVolumePath
 * replaces the label with the current mount point, and the functions that connect or describe a
 * destination resolve first and then look at the drive category. The reverse direction, from a
 * mounted folder to a label path, splits the path at its volume root. Further functions map old
 * drives to new folders, name the folder a source gets below the destination, and classify file
 * systems. The free space of a folder can also be queried on a worker thread, which hands its
 * result back through the owner's event loop. The installed hooks are process-wide state behind
 * one mutex.
 */
#include "foundation/KlDestinations.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgSettings.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinDevUtils.h"
#include "foundation/WinNet.h"
#include "platform/Clock.h"
#include "platform/Mounts.h"
#include "platform/NativeNames.h"
#include "platform/ThreadSet.h"

#include <QDebug>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <mutex>
#include <thread>

namespace kelbrin {

namespace {

// Guards the object returned by Hooks(). Access goes through SetDestinationHooks and
// GetDestinationHooks, which copy the whole struct under the lock.
std::mutex HooksLock;
TDestinationHooks &Hooks() {
  static TDestinationHooks hooks;
  return hooks;
}

// Works on a copy of the hooks, so the lock is already released when the log function runs. That
// function may therefore call GetDestinationHooks itself without blocking on the non-recursive
// mutex.
void LogLine(const QString &line) {
  const TDestinationHooks hooks = GetDestinationHooks();
  if (hooks.Log)
    hooks.Log(line);
  else
    qInfo().noquote() << line;
}

bool IsDelimiter(QChar c) {
  return c == u'/' || c == u'\\';
}

// Splits ":label:/rest"; False for any other text. One delimiter after the
// label's closing ":" is dropped (also "\", as old task files write it).
bool SplitVolumePath(const QString &path, QString &label, QString &rest) {
  if (!path.startsWith(u':'))
    return false;
  const qsizetype close = path.indexOf(u':', 1);
  // A label that is never closed, such as ":USB", still counts as a volume path: the label is
  // "USB" and the rest is empty, which means the root of the volume.
  if (close < 0) {
    label = path.mid(1).trimmed();
    rest.clear();
    return true;
  }
  // For ":USB:/docs/a" the closing colon is at index 4, so the label is the 3 characters from
  // index 1 and the rest starts at index 5 as "/docs/a". Dropping the delimiter leaves "docs/a",
  // which can be appended directly to a root that ends in "/".
  label = path.mid(1, close - 1).trimmed();
  rest = path.mid(close + 1);
  if (!rest.isEmpty() && IsDelimiter(rest.at(0)))
    rest.remove(0, 1);
  return true;
}

// The mount point of the first mounted file system carrying label (removable
// ones first), with a trailing "/"; empty when none. A choice among several
// is logged.
QString FindLabelRoot(const QString &label) {
  // A text such as "::/docs" gives an empty label. It is answered here as not found, without
  // searching the mounts.
  if (label.isEmpty())
    return QString();
  const QString root = FindDriveByLabel(label);
  if (root.isEmpty())
    return root;
  // The mounts are listed again just for the log line. The choice has already been made by
  // FindDriveByLabel and does not change here.
  const QList<TMountEntry> mounts = MountsWithLabel(label);
  if (mounts.size() > 1) {
    QStringList points;
    for (const TMountEntry &mount : mounts)
      points << mount.MountPoint;
    LogLine(SafeFormat(_("Volume label \"%s\" is carried by %d mounted file systems (%s); "
                         "using %s"),
                       {label, int(mounts.size()), points.join(QStringLiteral(", ")), root}));
  }
  return root;
}

// The mount point of the path's volume without trailing delimiter ("/" for
// the root), and the path below it; False when the path lies on no mounted
// volume. Symbolic links in the path are resolved when the text does not lie
// below the mount point.
bool SplitAtVolumeRoot(const QString &path, QString &root, QString &below) {
  QString volumeRoot = GetPathVolumeRoot(path);
  // Shares are excluded because a label path can stand only for a mounted volume, not for a
  // network address.
  if (volumeRoot.isEmpty() || IsSharePath(volumeRoot))
    return false;
  if (volumeRoot.size() > 1 && volumeRoot.endsWith(u'/'))
    volumeRoot.chop(1);
  QString text = path;
  // A path that goes through a symbolic link need not start with the mount point. If
  // "/home/u/link" leads to "/mnt/usb", the path "/home/u/link/x" is first resolved to
  // "/mnt/usb/x", and the part below becomes "x". If resolving fails or the result still lies
  // elsewhere, both outputs stay untouched.
  if (!IsSubPath(volumeRoot, text)) {
    if (CanonicalPath(path, text) != 0 || !IsSubPath(volumeRoot, text))
      return false;
  }
  root = volumeRoot;
  below = MakeRelativePath(volumeRoot, text);
  while (below.startsWith(u'/'))
    below.remove(0, 1);
  return true;
}

// A colon inside the label would end it too early when the path is read back: ":a:b:/x" splits
// into the label "a" and the rest "b:/x".
bool IsUsableLabel(const QString &label) {
  return !label.isEmpty() && !label.contains(u':');
}

// Builds the form that SplitVolumePath takes apart. The part below must come without a leading
// "/", because the separator is added here.
QString LabelPath(const QString &label, const QString &below) {
  return u':' + label + QStringLiteral(":/") + below;
}

// Begins with a space, so callers append it directly to their text.
QString SpaceText(const QString &path) {
  return SafeFormat(_(" (%s free of %s)"),
                    {SizeToText(GetFreeDiskSpace(path)), SizeToText(GetTotalDiskSpace(path))});
}

// Drops the trailing "/" for display, but keeps the root "/" whole, which would otherwise become
// an empty text.
QString DriveText(const QString &root) {
  if (root.size() > 1 && root.endsWith(u'/'))
    return root.left(root.size() - 1);
  return root;
}

// The category of the path's drive, after one attempt to reconnect it when it
// is not there.
int CategoryAfterReconnect(const QString &path) {
  int category = GetDriveCategory(path);
  // The category is asked for a second time only after a successful reconnect; otherwise
  // dcNotAvailable stands.
  if (category == dcNotAvailable && ReconnectNetPath(path))
    category = GetDriveCategory(path);
  return category;
}

// The user name set in the program context takes precedence over the name of the logged-on user.
QString DefaultNetUser() {
  const QString user = ProgramContext().CurrentUserName;
  return user.isEmpty() ? GetLogonUserName() : user;
}

} // namespace

void SetDestinationHooks(const TDestinationHooks &hooks) {
  std::lock_guard lock(HooksLock);
  Hooks() = hooks;
}

TDestinationHooks GetDestinationHooks() {
  std::lock_guard lock(HooksLock);
  return Hooks();
}

QString ExtractVolumeLabel(const QString &path) {
  QString label, rest;
  return SplitVolumePath(path, label, rest) ? label : QString();
}

// Sorts a path into three cases: vpOrdinary for text without a leading colon, vpResolved when a
// mounted volume carries the label, and vpNotAvailable for an empty path or a label not found. The
// path and label are written only for vpResolved, apart from the label being cleared at the start,
// so callers can still use the original path after a failure.
int ResolveVolumePath(QString &path, QString &label, bool interactive, TUserInteraction &asker) {
  label.clear();
  if (path.isEmpty())
    return vpNotAvailable;
  QString wanted, rest;
  if (!SplitVolumePath(path, wanted, rest))
    return vpOrdinary;
  QString root = FindLabelRoot(wanted);
  // An empty label is never asked for, since no medium could satisfy it.
  if (root.isEmpty() && interactive && !wanted.isEmpty()) {
    const QString message =
        SafeFormat(_("Volume %s not found!\r\nPlease insert medium!"), {u'"' + wanted + u'"'});
    // Each Retry searches the mounts again, and the loop ends when the volume appears or the user
    // declines. The wait for the medium happens inside the dialog.
    while (root.isEmpty() && asker.RetryDialog(message))
      root = FindLabelRoot(wanted);
  }
  if (root.isEmpty())
    return vpNotAvailable;
  path = root + rest;
  label = wanted;
  return vpResolved;
}

// Falls back to the text as given when the volume is not there, so the result can still start with
// a label. Callers that must know whether it was found need ResolveVolumePath.
QString GetResolvedPath(const QString &path, bool interactive, TUserInteraction &asker) {
  QString resolved = path, label;
  return ResolveVolumePath(resolved, label, interactive, asker) == vpNotAvailable ? path : resolved;
}

// Checks only that a label can be resolved, without asking anyone. An ordinary path gives true
// without a look at the disk, an empty one gives false.
bool IsPathAvailable(const QString &path) {
  QString resolved = path, label;
  return ResolveVolumePath(resolved, label, false, Nobody()) != vpNotAvailable;
}

// Works in both directions: a label path comes back as the real folder, an ordinary path as a
// label path. An empty result means that no conversion was possible.
QString MakeVolumePath(const QString &path, TUserInteraction &asker) {
  QString resolved = path, label;
  switch (ResolveVolumePath(resolved, label, true, asker)) {
  case vpResolved:
    return resolved;
  case vpNotAvailable:
    return QString();
  default:
    break;
  }
  QString root, below;
  const bool onVolume = SplitAtVolumeRoot(path, root, below);
  // The order matters: the label is read only for a local or removable drive, and it is tested
  // only after it was read. ResolveVolumePath has left it empty for an ordinary path.
  if (onVolume && IsLocalOrRemovableDrive(path) && GetDriveVolumeLabel(path, label) &&
      IsUsableLabel(label))
    return LabelPath(label, below);
  const QString drive = onVolume ? root : GetPathVolumeRoot(path);
  // Said as what happened and why, not as a bare refusal: the root file
  // system of a desktop has no label, and the form is for labelled drives.
  asker.MessageDialog(
      SafeFormat(_("The folder stays as it is: \"%s\" lies on the file system mounted at "
                   "\"%s\", which has no volume name (label).\r\nA volume name stands for a "
                   "drive with a label (a USB disk, a memory card), so that the backup finds it "
                   "wherever it is mounted."),
                 {path, DriveText(drive.isEmpty() ? path : drive)}),
      mtInformation);
  return QString();
}

// Uses the label the caller gives and does not compare it with the label the drive carries. If any
// condition fails, the path comes back unchanged.
QString SetVolumeLabelPath(const QString &path, const QString &label) {
  if (!IsUsableLabel(label) || !IsLocalOrRemovableDrive(path))
    return path;
  QString root, below;
  if (!SplitAtVolumeRoot(path, root, below))
    return path;
  return LabelPath(label, below);
}

// The mapping has the form "old=new" and is divided at the first "=", so the old side cannot
// contain one. An incomplete mapping or a path outside the old side returns the path unchanged.
QString ReplaceDriveMapping(const QString &path, const QString &mapping) {
  const qsizetype eq = mapping.indexOf(u'=');
  if (eq <= 0 || eq == mapping.size() - 1)
    return path;
  const QString from = mapping.left(eq).trimmed();
  const QString to = mapping.mid(eq + 1).trimmed();
  if (from.isEmpty() || to.isEmpty())
    return path;
  // An old drive letter: "E" (or "E:") maps "E:..." onto the replacement.
  if ((from.size() == 1 || (from.size() == 2 && from.at(1) == u':')) && from.at(0).isLetter()) {
    // With "E=/mnt/usb", the path "e:/data" becomes "/mnt/usb" plus "/data". The letter is
    // compared without regard to case, and whatever follows the colon is kept as it is.
    if (path.size() >= 2 && path.at(1) == u':' && path.at(0).toUpper() == from.at(0).toUpper())
      return to + path.mid(2);
    return path;
  }
  // A drive of this system: a share or a folder (a mount point).
  QString base = IsSharePath(from) ? NormalizeSharePath(from) : from;
  while (base.size() > 1 && base.endsWith(u'/'))
    base.chop(1);
  const QString source = IsSharePath(path) ? NormalizeSharePath(path) : path;
  // Comparing by path components through IsSubPath requires both sides in the same form, which is
  // why shares are normalized on both. With "/mnt/a=/mnt/b", the path "/mnt/a/x" gives "/mnt/b/x",
  // and "/mnt/a" itself gives just the target.
  if (!IsAbsolutePath(base) || !IsSubPath(base, source))
    return path;
  QString target = to;
  while (target.size() > 1 && target.endsWith(u'/'))
    target.chop(1);
  const QString below = MakeRelativePath(base, source);
  return below.isEmpty() ? target : JoinPath(target, below);
}

bool ConnectDestinationAs(const QString &title, const QString &userName, const QString &password,
                          QString &path, bool quiet, TUserInteraction &asker) {
  QString label;
  // The path is an in/out argument: a label is replaced by its mount point here, and stays
  // replaced even if connecting fails afterwards.
  if (ResolveVolumePath(path, label, !quiet, asker) == vpNotAvailable)
    return false;
  const int category = CategoryAfterReconnect(path);
  switch (category) {
  case dcNotAvailable:
    return false;
  case dcNetwork: {
    TUserAccount account;
    // Without a user name the account stays empty and the password argument is not used.
    if (!userName.isEmpty()) {
      QString secret = password;
      if (secret.isEmpty()) {
        const QString message =
            SafeFormat(_("Network connection to \"%s\" for user \"%s\" requires a password!"),
                       {path, userName});
        // A quiet run fails here instead of asking. A password typed in is remembered before the
        // connection is tried, so it is kept whether or not the connection succeeds.
        if (quiet || !asker.InputPassword(title, message, secret))
          return false;
        RememberNetAccount(userName, secret);
      }
      account = MakeUserAccount(userName, secret);
    }
    return ConnectNetworkPath(path, DefaultNetUser(), account, true, !quiet, asker) == 0;
  }
  case dcRemovable: {
    QString volumeLabel;
    // The label itself is not needed; being able to read it decides whether the removable drive
    // counts as connected.
    return GetDriveVolumeLabel(path, volumeLabel);
  }
  default:
    return true;
  }
}

bool ConnectDestination(const QString &title, QString &path, bool quiet, TUserInteraction &asker) {
  return ConnectDestinationAs(title, QString(), QString(), path, quiet, asker);
}

// Sets the state on every way out, together with the matching text. It never asks the user, but an
// ordinary path may trigger one reconnect attempt.
QString GetDestinationInfo(const QString &path, int &state) {
  const QString notAvailable = _("Backup destination not available");
  const QString onLocalDrive = _("Backup destination on a local disk");
  QString resolved = path, label;
  switch (ResolveVolumePath(resolved, label, false, Nobody())) {
  case vpNotAvailable:
    if (!path.isEmpty()) {
      state = dsNotAvailable;
      return notAvailable;
    }
    break; // an empty path: the current folder
  case vpResolved:
    // A label resolves only to a mounted file system, so this case is reported as local without
    // asking for the drive category. It also names the mount point, which the label path does not
    // show.
    state = dsLocal;
    return onLocalDrive + u' ' + DriveText(GetPathVolumeRoot(resolved)) + SpaceText(resolved);
  default:
    break;
  }
  switch (CategoryAfterReconnect(resolved)) {
  case dcNetwork:
    state = dsNetwork;
    return _("Backup destination on server");
  case dcNotAvailable:
    state = dsNotAvailable;
    return notAvailable;
  default:
    state = dsLocal;
    return onLocalDrive + SpaceText(resolved);
  }
}

QString GetDestinationText(const QString &path) {
  int state = dsLocal;
  return GetDestinationInfo(path, state);
}

TFileSystem GetFileSystem(const QString &path) {
  QString drive = path;
  QString label, rest;
  // A label that no mounted volume carries leaves the drive empty, so it ends as fsNotAvail, just
  // like an empty path.
  if (SplitVolumePath(path, label, rest))
    drive = FindLabelRoot(label);
  if (drive.isEmpty())
    return fsNotAvail;
  // The category is checked before the file system's name, so a network drive gives fsRemote
  // whatever type it is mounted with.
  switch (GetDriveCategory(drive)) {
  case dcNetwork:
    return fsRemote;
  case dcNotAvailable:
    return fsNotAvail;
  default:
    break;
  }
  const QString root =
      GetPathVolumeRoot(IsAbsolutePath(drive) ? drive : QFileInfo(drive).absoluteFilePath());
  // Lower case is needed because the comparisons below are case-sensitive against lower-case
  // names.
  const QString name = GetVolumeFileSystem(root).trimmed().toLower();
  if (name == QLatin1String("ntfs"))
    return fsNtfs;
  if (name == QLatin1String("exfat"))
    return fsExtFat;
  if (name.contains(QLatin1String("cryptomator")))
    return fsCryptomat;
  if (name == QLatin1String("ext4"))
    return fsExt4;
  if (name == QLatin1String("refs"))
    return fsReFS;
  if (name == QLatin1String("btrfs"))
    return fsBTRFS;
  if (name == QLatin1String("ltfs") || name.isEmpty())
    return fsLtfs;
  // File systems of this system that keep POSIX names, times and sizes as
  // ext4 does; everything else is treated with the limits of FAT.
  static const QStringList posixLike = {
      QStringLiteral("ext2"),     QStringLiteral("ext3"),   QStringLiteral("xfs"),
      QStringLiteral("f2fs"),     QStringLiteral("zfs"),    QStringLiteral("jfs"),
      QStringLiteral("reiserfs"), QStringLiteral("nilfs2"), QStringLiteral("bcachefs"),
      QStringLiteral("tmpfs"),    QStringLiteral("ramfs"),  QStringLiteral("overlay")};
  return posixLike.contains(name) ? fsExt4 : fsFat;
}

QString GetFileSystemName(TFileSystem fileSystem) {
  switch (fileSystem) {
  case fsNotAvail:
    return _("n/a");
  case fsNtfs:
    return QStringLiteral("NTFS");
  case fsExtFat:
    return QStringLiteral("exFAT");
  case fsLtfs:
    return QStringLiteral("LTFS");
  case fsRemote:
    return _("Remote");
  case fsReFS:
    return QStringLiteral("ReFS");
  case fsBTRFS:
    return QStringLiteral("BTRFS");
  case fsCryptomat:
    return QStringLiteral("CryptomatorFS");
  case fsExt4:
    return QStringLiteral("Ext4");
  default:
    return QStringLiteral("FAT/FAT32");
  }
}

// A path without a root directory counts as removable too, so a drive that is absent at the moment
// is treated like one whose medium is out.
bool IsRemovableDrive(const QString &path) {
  const int type = GetPathDriveType(path);
  return type == dtNoRootDir || type == dtRemovable;
}

QString GetDriveDirPattern() {
  return DefaultDriveIdPattern(Translator().EffectiveLanguage());
}

// Gives the folder that stands for a source's drive below the destination. The share
// "//server/share" becomes "server/share/", and the root "/" gives an empty text and so adds no
// level. With the pattern "Disk_?" the drive "e:" becomes "Disk_E/"; a pattern without "?" gets
// the letter appended.
QString GetDriveDirName(const QString &pattern, const QString &drive) {
  if (IsSharePath(drive))
    return AddPathDelimiter(NormalizeSharePath(drive).mid(2));
  if (drive.isEmpty() || drive == QLatin1String("/"))
    return QString();
  QString name;
  if (!drive.contains(u':')) {
    name = drive;
  } else {
    QChar letter = drive.at(0);
    if (letter >= u'a' && letter <= u'z')
      letter = letter.toUpper();
    if (!pattern.contains(u'?'))
      name = pattern + letter;
    else
      name = QString(pattern).replace(u'?', letter);
  }
  return AddPathDelimiter(name);
}

// Reverses the "?" replacement of GetDriveDirName by position alone: for "Disk_?" it returns the
// character at index 5 of the name. The rest of the name is not compared with the pattern, so
// callers must know that it fits. A null character means no "?" or too short a name.
QChar DriveLetterFromDirName(const QString &name, const QString &pattern) {
  const qsizetype pos = pattern.indexOf(u'?');
  if (pos < 0 || pos >= name.size())
    return QChar();
  return name.at(pos);
}

// For the source "/home/u/docs" and the destination "/backup", mode 2 gives "/backup/", mode 3
// adds just the last folder, and modes 1 and 7 add the whole path below the drive. Other modes put
// the drive's folder name in between, which keeps equal paths from different drives apart.
QString GetDestDirOfSource(int destMode, const QString &pattern, const QString &dest,
                           const QString &source) {
  const QString normalized = IsSharePath(source) ? NormalizeSharePath(source) : source;
  const QString drive = ExtractFileDrive(normalized);
  QString below = RemoveDrive(normalized);
  while (below.startsWith(u'/'))
    below.remove(0, 1);
  const QString base = AddPathDelimiter(dest);
  switch (destMode) {
  case 2:
    return base;
  case 3:
    return base + ExtractLastDir(below);
  case 1:
  case 7:
    return base + below;
  default:
    return base + GetDriveDirName(pattern, drive) + below;
  }
}

// With check false no name matches, so callers can pass their condition along instead of testing
// it first.
bool IsDestInfoFile(bool check, const QString &name) {
  return check && (name.compare(QLatin1String(TimeStampFileName), Qt::CaseInsensitive) == 0 ||
                   name.compare(QLatin1String(VssBackupDocName), Qt::CaseInsensitive) == 0);
}

// The extension is lowered before the comparison, so LinkInfoExtension itself has to be lower
// case.
bool IsLinkInfoFile(const QString &name) {
  return ExtractExt(name).toLower() == QLatin1String(LinkInfoExtension);
}

// ---- TNetGetVolThread ----------------------------------------------------------

// What the query thread and the object share. The thread posts its result to
// Owner while holding the lock; the destructor clears Owner under the lock, so
// a result never reaches a destroyed object.
struct TNetGetVolThread::TShared {
  std::mutex Lock;
  TNetGetVolThread *Owner = nullptr;
};

// Reads the sizes only once the folder has proved accessible. This is the query TNetGetVolThread
// runs when its caller supplies none.
TVolumeSpace QueryVolumeSpace(const QString &path) {
  TVolumeSpace space;
  space.Success = CheckDiskAccess(path);
  if (space.Success) {
    space.Free = GetFreeDiskSpace(path);
    space.Total = GetTotalDiskSpace(path);
  }
  return space;
}

TNetGetVolThread::TNetGetVolThread(const QString &path, THandler onTerminate, QObject *parent,
                                   TVolumeSpaceQuery query)
    : QObject(parent), FPath(path), FOnTerminate(std::move(onTerminate)),
      FShared(std::make_shared<TShared>()) {
  FShared->Owner = this;
  if (!query)
    query = &QueryVolumeSpace;
  // The worker captures the shared block, the folder and the query, but not this object, which may
  // be destroyed while the query is still running. The shared pointer keeps the lock alive until
  // both sides are done with it.
  TThreadSet::Process().Start([shared = FShared, folder = AddPathDelimiter(path),
                               query = std::move(query)](const std::atomic<bool> &stop) {
    // The short wait lets a stop request end the worker before it starts a query that may block on
    // a slow drive.
    MonoSleep(std::chrono::milliseconds(200));
    if (stop.load())
      return;
    // The query runs without the lock, so the destructor does not have to wait for a slow drive.
    const TVolumeSpace space = query(folder);
    std::lock_guard lock(shared->Lock);
    if (TNetGetVolThread *owner = shared->Owner)
      QMetaObject::invokeMethod(
          owner, [owner, space] { owner->Finish(space.Free, space.Total, space.Success); },
          Qt::QueuedConnection);
  });
}

// Waits at most for a result being posted at this moment, not for the worker to end. A worker that
// finishes later finds no owner and drops its result.
TNetGetVolThread::~TNetGetVolThread() {
  std::lock_guard lock(FShared->Lock);
  FShared->Owner = nullptr;
}

void TNetGetVolThread::Finish(qint64 freeSpace, qint64 totalSpace, bool success) {
  FFree = freeSpace;
  FTotal = totalSpace;
  FSuccess = success;
  // All results are stored before the handler is called, because it receives this object and reads
  // them from it. No member is touched after the handler returns.
  FDone = true;
  if (FOnTerminate)
    FOnTerminate(*this);
}

} // namespace kelbrin
