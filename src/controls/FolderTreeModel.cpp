/*
 * Builds a folder tree whose levels are read from disk or from an archive only when needed. Reload
 * makes the places the top rows; each row carries its path in PathRole and a flag in FetchedRole.
 * A view reaches Fill through canFetchMore and fetchMore, Find calls it for each folder on its way
 * down, and Refresh clears the flag to make it read again. Changing the hidden or archive setting
 * rebuilds the whole tree, so indexes held from before become invalid.
 */
#include "controls/FolderTreeModel.h"

#include "controls/ImageLoader.h"
#include "foundation/PathUtils.h"
#include "foundation/Translation.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QSet>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

namespace kelbrin {

namespace {

// True once Fill has handled the item, even if the folder turned out empty. It must differ from
// PathRole, which is Qt::UserRole + 1.
constexpr int FetchedRole = Qt::UserRole + 2;

// Paths are compared as strings throughout, so "/home/" has to become "/home". The size test keeps
// "/" itself.
QString WithoutSlash(QString path) {
  while (path.size() > 1 && path.endsWith(u'/'))
    path.chop(1);
  return path;
}

// The added slash keeps "/data2" from counting as below "/data". The root needs its own case,
// since "/" plus a slash is the start of no clean path.
bool IsBelowOrSame(const QString &path, const QString &folder) {
  return path == folder || folder == QLatin1String("/") || path.startsWith(folder + u'/');
}

// File systems reached over the network.
bool IsNetworkFileSystem(const QString &type) {
  // Types must match exactly. A network type not listed here is treated as local, and its mount
  // then shows only below the removable prefixes.
  static const QSet<QString> types = {
      QStringLiteral("cifs"),        QStringLiteral("smb3"),  QStringLiteral("smbfs"),
      QStringLiteral("nfs"),         QStringLiteral("nfs4"),  QStringLiteral("fuse.sshfs"),
      QStringLiteral("fuse.rclone"), QStringLiteral("davfs"), QStringLiteral("fuse.davfs2")};
  return types.contains(type);
}

} // namespace

QList<TMountedVolume> MountedVolumes() {
  QList<TMountedVolume> list;
  for (const QStorageInfo &info : QStorageInfo::mountedVolumes())
    if (info.isValid())
      list.append({info.rootPath(), info.name(), QString::fromLatin1(info.fileSystemType())});
  return list;
}

QList<TFolderPlace> FolderPlaces(const QList<TMountedVolume> &mounts) {
  QList<TFolderPlace> places;
  QSet<QString> seen;
  // A mounted volume is there; a user folder may be named but not made.
  const auto add = [&](const QString &label, const QString &path, const char *icon,
                       bool mounted = false) {
    const QString clean = WithoutSlash(QDir::cleanPath(path));
    // The first place added for a path keeps its label and icon, and later ones are dropped, so
    // the order of the calls below matters. A mounted volume skips the isDir test, which might
    // have to wait for a network server.
    if (clean.isEmpty() || seen.contains(clean) || (!mounted && !QFileInfo(clean).isDir()))
      return;
    seen.insert(clean);
    places.append({label, clean, QLatin1String(icon)});
  };
  const QString home = WithoutSlash(QDir::homePath());
  add(_("Home folder"), home, "folder-home");
  const std::pair<QStandardPaths::StandardLocation, const char *> folders[] = {
      {QStandardPaths::DesktopLocation, "desktop"},
      {QStandardPaths::DocumentsLocation, "documents"},
      {QStandardPaths::DownloadLocation, "documents"},
      {QStandardPaths::MusicLocation, "documents"},
      {QStandardPaths::PicturesLocation, "documents"},
      {QStandardPaths::MoviesLocation, "documents"}};
  for (const auto &[location, icon] : folders) {
    const QString path = QStandardPaths::writableLocation(location);
    // An unset user folder falls back to home, which is listed already.
    if (!path.isEmpty() && WithoutSlash(path) != home)
      add(QFileInfo(path).fileName(), path, icon);
  }
  for (const TMountedVolume &m : mounts) {
    const QString path = WithoutSlash(m.Path);
    // The prefixes end in a slash, so "/mnt/usb" matches but a local volume mounted at "/mnt"
    // itself does not.
    const bool removable = path.startsWith(QLatin1String("/media/")) ||
                           path.startsWith(QLatin1String("/run/media/")) ||
                           path.startsWith(QLatin1String("/mnt/"));
    const bool network = IsNetworkFileSystem(m.FileSystem);
    if (!removable && !network)
      continue;
    // The name falls back in steps: the volume's label, the last part of the path ("usb" for
    // "/mnt/usb"), then the whole path, as the last part of "/" is empty.
    const QString label = m.Label.isEmpty() ? QFileInfo(path).fileName() : m.Label;
    add(label.isEmpty() ? path : label, path, network ? "net" : "computer", true);
  }
  // The shares the desktop mounted for the user.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) {
    const QString gvfs = runtime + QStringLiteral("/gvfs");
    // A missing folder gives an empty list too, so it needs no separate test.
    if (!QDir(gvfs).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
      add(_("Network"), gvfs, "net");
  }
  add(_("File system"), QStringLiteral("/"), "computer");
  return places;
}

TFolderTreeModel::TFolderTreeModel(QObject *parent) : QStandardItemModel(parent) {
  Reload();
}

// Clearing deletes every item with its FetchedRole flag, so all folders start unread again.
void TFolderTreeModel::Reload() {
  clear();
  for (const TFolderPlace &place : FolderPlaces(MountedVolumes())) {
    QStandardItem *item = FolderItem(place.Label, place.Path);
    item->setIcon(DialogIcon(place.Icon));
    item->setToolTip(place.Path);
    appendRow(item);
  }
}

void TFolderTreeModel::SetArchiveFolders(TArchiveFolders reader) {
  FArchiveFolders = std::move(reader);
  Reload();
}

bool TFolderTreeModel::SplitArchive(const QString &path, QString &archive, QString &inner) const {
  // A folder named "*.zip" is a folder: only a file is an archive.
  return FArchiveFolders &&
         SplitArchivePath(
             path, [](const QString &p) { return QFileInfo(p).isFile(); }, archive, inner);
}

// Returning early for an unchanged setting keeps the folders already read.
void TFolderTreeModel::SetShowHidden(bool show) {
  if (show == FShowHidden)
    return;
  FShowHidden = show;
  Reload();
}

QStandardItem *TFolderTreeModel::FolderItem(const QString &name, const QString &path) const {
  // The icon is looked up once, at the first call and not at program start, when there is no
  // application object for icons yet.
  static const QIcon folder = QFileIconProvider().icon(QFileIconProvider::Folder);
  auto *item = new QStandardItem(folder, name);
  item->setData(path, PathRole);
  item->setData(false, FetchedRole);
  item->setEditable(false);
  item->setDragEnabled(true);
  item->setDropEnabled(false);
  return item;
}

QString TFolderTreeModel::FilePath(const QModelIndex &index) const {
  return index.isValid() ? index.data(PathRole).toString() : QString();
}

bool TFolderTreeModel::hasChildren(const QModelIndex &parent) const {
  if (!parent.isValid())
    return rowCount() > 0;
  // Not read yet: offered as openable; reading tells.
  return !parent.data(FetchedRole).toBool() || rowCount(parent) > 0;
}

// The invisible root is never fetched; its rows come from Reload.
bool TFolderTreeModel::canFetchMore(const QModelIndex &parent) const {
  return parent.isValid() && !parent.data(FetchedRole).toBool();
}

void TFolderTreeModel::fetchMore(const QModelIndex &parent) {
  if (QStandardItem *item = itemFromIndex(parent))
    Fill(item);
}

void TFolderTreeModel::Fill(QStandardItem *item) {
  if (item->data(FetchedRole).toBool())
    return;
  // Set before rows are added, because adding them signals the views, and a view that asks for
  // more at that moment must not start a second read.
  item->setData(true, FetchedRole);
  const QString path = item->data(PathRole).toString();
  QList<QStandardItem *> rows;
  QString archive, inner;
  // This comes first because a folder inside an archive does not exist on disk and QDir would find
  // nothing.
  if (SplitArchive(path, archive, inner)) {
    for (const QString &name : FArchiveFolders(archive, inner))
      rows.append(FolderItem(name, path + u'/' + name));
  } else {
    QDir::Filters filter = QDir::Dirs | QDir::NoDotAndDotDot;
    if (FShowHidden)
      filter |= QDir::Hidden;
    // Files pass the filter only when archives count as folders; the suffix test below then drops
    // all but the zip files.
    if (FArchiveFolders)
      filter |= QDir::Files;
    const QFileInfoList entries =
        QDir(path).entryInfoList(filter, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    // A place's own folders that are places themselves (the home folder's
    // Documents, Music, ...) show once, as places.
    QSet<QString> places;
    // Only the children of a top row are compared with the places. The home folder therefore still
    // appears below "/home" when the tree is opened from the root.
    if (!item->parent())
      for (int row = 0; row < rowCount(); ++row)
        places.insert(this->item(row)->data(PathRole).toString());
    for (const QFileInfo &entry : entries)
      if ((entry.isDir() ||
           entry.suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0) &&
          !places.contains(WithoutSlash(entry.absoluteFilePath())))
        rows.append(FolderItem(entry.fileName(), entry.absoluteFilePath()));
  }
  if (!rows.isEmpty())
    item->appendRows(rows);
  else
    Q_EMIT dataChanged(item->index(), item->index()); // no longer openable
}

void TFolderTreeModel::Refresh(const QString &path) {
  const QString wanted = WithoutSlash(QDir::cleanPath(path));
  if (rowCount() == 0)
    return;
  // All matches are wanted, because one folder can appear twice, for example as a place and again
  // below the root. The search covers only rows already in the model and reads no folder.
  const QModelIndexList shown =
      match(index(0, 0), PathRole, wanted, -1, Qt::MatchExactly | Qt::MatchRecursive);
  for (const QModelIndex &found : shown) {
    QStandardItem *item = itemFromIndex(found);
    // An unread folder needs nothing, as it is read fresh when opened.
    if (!item || !item->data(FetchedRole).toBool())
      continue;
    // Old rows go first, or they would appear twice, and the flag must be cleared or Fill returns
    // at once. Folders opened further down are lost and read again on opening.
    item->removeRows(0, item->rowCount());
    item->setData(false, FetchedRole);
    Fill(item);
  }
}

QModelIndex TFolderTreeModel::PlaceIndex(const QString &path) const {
  const QString wanted = WithoutSlash(path);
  for (int row = 0; row < rowCount(); ++row)
    if (item(row)->data(PathRole).toString() == wanted)
      return index(row, 0);
  return {};
}

// Picks the place with the longest matching path, then walks down one name at a time, reading each
// folder on the way. It can therefore add rows to the model even though it only looks for one.
QModelIndex TFolderTreeModel::Find(const QString &path) {
  const QString wanted = WithoutSlash(QDir::cleanPath(path));
  QString archive, inner;
  if (wanted.isEmpty() || (!QFileInfo(wanted).isDir() && !SplitArchive(wanted, archive, inner)))
    return {};
  // The place that holds it most closely: ~/Documents/x below "Documents".
  QStandardItem *best = nullptr;
  for (int row = 0; row < rowCount(); ++row) {
    const QString place = item(row)->data(PathRole).toString();
    if (IsBelowOrSame(wanted, place) &&
        (!best || place.size() > best->data(PathRole).toString().size()))
      best = item(row);
  }
  if (!best)
    return {};
  const QString base = best->data(PathRole).toString();
  // For the place "/data" and the path "/data/a/b" the rest is "/a/b"; for the place "/" it has no
  // leading slash. Skipping empty parts makes both split into plain names.
  QString rest = wanted.mid(base.size());
  const QStringList parts = rest.split(u'/', Qt::SkipEmptyParts);
  QStandardItem *current = best;
  for (const QString &part : parts) {
    Fill(current);
    QStandardItem *next = nullptr;
    for (int row = 0; row < current->rowCount() && !next; ++row)
      if (current->child(row)->text() == part)
        next = current->child(row);
    if (!next) {
      // Hidden or made since the folder was read.
      const QString folder = current->data(PathRole).toString();
      // The root already ends in a slash; without the special case the path would become "//name"
      // and later comparisons would miss it. The new row goes to the end, out of name order, until
      // the folder is refreshed.
      next = FolderItem(part, folder == QLatin1String("/") ? u'/' + part : folder + u'/' + part);
      current->appendRow(next);
    }
    current = next;
  }
  return current->index();
}

// FolderItem already sets this for its items; the override also covers the empty area of a view,
// whose flags come from the invisible root item and would allow drops.
Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex &index) const {
  Qt::ItemFlags f = QStandardItemModel::flags(index);
  f &= ~(Qt::ItemIsEditable | Qt::ItemIsDropEnabled);
  return f;
}

// Must name the format that setUrls produces in mimeData.
QStringList TFolderTreeModel::mimeTypes() const {
  return {QStringLiteral("text/uri-list")};
}

QMimeData *TFolderTreeModel::mimeData(const QModelIndexList &indexes) const {
  QList<QUrl> urls;
  // Views pass one index per selected cell, so only column 0 counts and each row gives one URL.
  for (const QModelIndex &index : indexes)
    if (index.isValid() && index.column() == 0)
      urls.append(QUrl::fromLocalFile(FilePath(index)));
  auto *data = new QMimeData;
  data->setUrls(urls);
  return data;
}

} // namespace kelbrin
