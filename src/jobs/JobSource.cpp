#include "jobs/JobSource.h"

#include "copyengine/EncFormat.h"
#include "copyengine/GzipFormat.h"
#include "copyengine/ZipNames.h"
#include "copyengine/ZipUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlExceptions.h"
#include "foundation/PathUtils.h"
#include "foundation/Translation.h"
#include "jobs/RestoreRules.h"
#include "platform/FileIo.h"
#include "platform/FileMeta.h"
#include "platform/Mounts.h"
#include "platform/NativeNames.h"
#include "platform/PathIdentity.h"
#include "store/FtpStore.h"
#include "store/LocalStore.h"

#include <QDir>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>

namespace kelbrin {

bool ConnectJobServer(const TFtpParams &params, TUserInteraction &asker, TJobStore &store,
                      QString &reason) {
  std::unique_ptr<TFtpStore> ftp;
  const TStoreResult r = TFtpStore::Connect(params, QString(), asker, ftp);
  if (!r.Ok()) {
    reason = _("Connection to FTP server failed") + QStringLiteral(": ") + r.Message;
    return false;
  }
  store.Ftp = ftp.get();
  store.Local = nullptr;
  store.Location = ftp->Location();
  store.Store = std::move(ftp);
  return true;
}

void OpenJobFolder(const QString &folder, TJobStore &store) {
  OpenJobFolder(folder, store, TFileHandle());
}

void OpenJobFolder(const QString &folder, TJobStore &store, TFileHandle opened) {
  auto local = opened.IsValid() ? std::make_unique<TLocalStore>(folder, std::move(opened))
                                : std::make_unique<TLocalStore>(folder);
  store.Local = local.get();
  store.Ftp = nullptr;
  store.Location = folder;
  store.Store = std::move(local);
}

QString ResolveJobPath(const QString &path, const TJobTail &account, bool interactive) {
  QString resolved = GetResolvedPath(path, interactive);
  if (IsSharePath(resolved)) {
    QString share = NormalizeSharePath(resolved);
    QString password = QString::fromUtf8(account.UserPassword);
    (void)ConnectDestinationAs(_("Restore files"), account.UserName, password, share, !interactive);
    password.fill(u'\0');
    resolved = ShareToLocalPath(NormalizeSharePath(resolved));
  }
  return resolved;
}

std::vector<TOriginRoot> FindOriginRoots(TDestStore &store, const QString &location,
                                         const QString &drivePattern, bool fullPaths) {
  const QStringList parts = location.split(u'/', Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < parts.size(); ++i)
    if (MatchesFileMask(drivePattern, parts[i]))
      return {{QString(), u'/' + parts.mid(i + 1).join(u'/')}};
  // A folder of the backup followed down while it holds one folder only:
  // the folder a source was, with the path below its top (or drive folder)
  // as the source.
  const auto followed = [&store](const QString &top, const QString &below) {
    QString rel = below.isEmpty() ? top : JoinStorePath(top, below);
    QString path = below;
    for (;;) {
      TStoreListing listing;
      if (!store.List(rel, listing).Ok() || listing.Entries.size() != 1 ||
          listing.Entries.front().Kind != skFolder || listing.Entries.front().IsLink)
        break;
      rel = JoinStorePath(rel, listing.Entries.front().Name);
      path = JoinStorePath(path, listing.Entries.front().Name);
    }
    return TOriginRoot{rel, u'/' + path};
  };
  std::vector<TOriginRoot> roots;
  TStoreListing top;
  if (!store.List(QString(), top).Ok())
    return roots;
  std::vector<std::pair<QString, bool>> entries;
  for (const TStoreEntry &e : top.Entries) {
    const bool folder = e.Kind == skFolder && !e.IsLink;
    entries.emplace_back(e.Name, folder);
    if (folder && MatchesFileMask(drivePattern, e.Name))
      roots.push_back(followed(e.Name, QString()));
  }
  if (!roots.empty() || !fullPaths || !IsFullPathBackupTop(entries))
    return roots;
  for (const auto &[name, folder] : entries)
    if (folder)
      roots.push_back(followed(QString(), name));
  return roots;
}

bool IsJobPathAbsolute(const QString &path) {
  const QString p = path.trimmed();
  return p.startsWith(u'/') || IsSharePath(p) || !ExtractVolumeLabel(p).isEmpty();
}

QString SafeEntryPath(const QString &entryName) {
  if (!IsSafeZipName(entryName))
    return QString();
  QStringList parts;
  for (const QString &p : entryName.split(u'/', Qt::SkipEmptyParts)) {
    if (p == QLatin1String("."))
      continue;
    if (!IsSafeStoreName(p))
      return QString();
    parts.append(p);
  }
  return parts.join(u'/');
}

QString CopyNameOf(const QString &storedName, TStoredForm form) {
  const QString ext = StoredFormExt(form);
  if (ext.isEmpty() || !storedName.endsWith(ext, Qt::CaseInsensitive) ||
      storedName.size() == ext.size())
    return storedName;
  return storedName.left(storedName.size() - ext.size());
}

bool ReadCopyInfo(int folderFd, const QString &name, TStoredForm form, TGzFileInfo &info) {
  if (form == sfZip) {
    try {
      return GetZipFileInfo(TLocalStore::HandlePath(folderFd, name), info) == 0;
    } catch (const EKlError &) {
      return false;
    }
  }
  if (form != sfGz && form != sfGze && form != sfEnc)
    return false;
  const int fd = ::openat(folderFd, NativePath(name).constData(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return false;
  TFileDevice file;
  file.Attach(TFileHandle(fd), QIODevice::ReadOnly);
  return form == sfEnc ? ReadEncFileInfo(file, info) : ReadGzFileInfo(file, info);
}

bool ReadCopyInfo(TDestStore &store, const QString &path, TStoredForm form, TGzFileInfo &info) {
  if (auto *local = dynamic_cast<TLocalStore *>(&store)) {
    TFileHandle folder;
    return local->OpenFolder(StoreParent(path), false, folder).Ok() &&
           ReadCopyInfo(folder.Get(), StoreName(path), form, info);
  }
  if (form != sfGz && form != sfGze && form != sfEnc)
    return false;
  std::unique_ptr<QIODevice> in;
  if (!store.OpenRead(path, in).Ok())
    return false;
  return form == sfEnc ? ReadEncFileInfo(*in, info) : ReadGzFileInfo(*in, info);
}

TTextFilter MakeJobNameFilter(bool regular, const QString &filter, TFilterMode mode) {
  TTextFilter f(true);
  f.SetRegular(regular);
  (void)f.TrySetFilter(filter);
  f.SetMode(mode);
  return f;
}

QString RefusedNameText(const QString &name) {
  return SafeFormat(_("The backup holds a name that is not allowed: \"%s\""), {DisplayPath(name)});
}

QString RefusedEntryText(const QString &entryName) {
  return SafeFormat(_("The zip archive holds a name that is not allowed: \"%s\""),
                    {DisplayPath(entryName)});
}

void ForEachFile(const TBackupFolder &folder, const std::function<bool(const TBackupFile &)> &take,
                 TLinkFiles links) {
  const bool withLinks = links == TLinkFiles::Taken;
  for (const TStoreEntry &e : folder.Listing.Entries)
    if (e.Kind == skFile && (withLinks || !e.IsLink) &&
        !take(TBackupFile{folder, e, StoredFormOf(e.Name)}))
      return;
}

namespace {

// The depth down to which the walk holds the folders above it open: a deep
// tree stays within the descriptors a process has.
constexpr int HeldFolderDepth = 64;

} // namespace

TBackupWalk::TBackupWalk(TDestStore &store)
    : FStore(store), FLocal(dynamic_cast<TLocalStore *>(&store)) {}

TStoreResult TBackupWalk::Read(const QString &rel, TBackupFolder &folder, int parentFd) {
  folder.Rel = rel;
  folder.Open.reset();
  if (!FLocal)
    return FStore.List(rel, folder.Listing);
  auto open = std::make_shared<TFileHandle>();
  const TStoreResult r = FLocal->List(rel, folder.Listing, *open, parentFd);
  if (open->IsValid())
    folder.Open = std::move(open);
  return r;
}

void TBackupWalk::Walk(const QString &rel, int mark, const QString &target) {
  TBackupFolder folder;
  folder.Rel = rel;
  folder.Mark = mark;
  folder.Target = target;
  WalkFolder(folder, -1);
}

void TBackupWalk::WalkFolder(TBackupFolder &folder, int parentFd) {
  if (OnListing)
    OnListing(folder.Rel);
  if (Stopped && Stopped())
    return;
  if (const TStoreResult r = Read(folder.Rel, folder, parentFd); !r.Ok()) {
    if (OnFailed)
      OnFailed(folder, r);
    return;
  }
  if (OnRefused)
    for (const QString &name : folder.Listing.Refused)
      OnRefused(folder.Rel, name);
  if (OnFolder)
    OnFolder(folder);
  if (folder.Depth >= HeldFolderDepth)
    folder.Open.reset();
  for (const TStoreEntry &e : folder.Listing.Entries) {
    if (e.Kind != skFolder || e.IsLink)
      continue;
    TBackupFolder sub;
    sub.Rel = JoinStorePath(folder.Rel, e.Name);
    sub.Depth = folder.Depth + 1;
    sub.Mark = folder.Mark;
    sub.Target = JoinStorePath(folder.Target, e.Name);
    if (Enter && !Enter(folder, e, sub.Mark, sub.Target))
      continue;
    WalkFolder(sub, folder.Open ? folder.Open->Get() : -1);
  }
}

} // namespace kelbrin
