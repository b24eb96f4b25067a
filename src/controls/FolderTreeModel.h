#pragma once
// The folder tree of the suite's windows, as a Linux file chooser starts:
// the home folder and the user's folders (Desktop, Documents, Downloads,
// Music, Pictures, Videos), the mounted volumes (removable drives under
// /media, /run/media and /mnt, network mounts and the desktop's network
// shares), then the file-system root. Below each place the sub-folders,
// read when a folder is opened.
//
// Window thread only.

#include <QList>
#include <QStandardItemModel>
#include <QString>

#include <functional>

namespace kelbrin {

struct TFolderPlace {
  QString Label, Path, Icon; // Icon: a name of the dialogs' icon group
};

// One mounted file system, as the volume list reports it.
struct TMountedVolume {
  QString Path, Label, FileSystem;
};

// The places of the tree, in order: home, the user folders that exist and
// differ from home, the mounted volumes among mounts that a user keeps files
// on (each once), the desktop's network shares folder when it holds any,
// and "/". mounts are the file systems of the machine (MountedVolumes()).
QList<TFolderPlace> FolderPlaces(const QList<TMountedVolume> &mounts);
QList<TMountedVolume> MountedVolumes();

class TFolderTreeModel : public QStandardItemModel {
  Q_OBJECT
public:
  // The path of a folder item.
  static constexpr int PathRole = Qt::UserRole + 1;

  explicit TFolderTreeModel(QObject *parent = nullptr);

  // Reads the places again; opened folders are read again when opened.
  void Reload();
  // Shows folders whose names begin with '.' too.
  void SetShowHidden(bool show);
  // Zip archives as folders: the archives (files named "*.zip") are listed
  // among the folders, and below each the folders it holds, which reader
  // gives for a folder inside it ('/'-separated, "" its top; names only).
  // An item inside an archive has the path archive + "/" + folder. Without a
  // reader (the default) archives are files and not shown. Reads the places
  // again.
  using TArchiveFolders = std::function<QStringList(const QString &archive, const QString &inner)>;
  void SetArchiveFolders(TArchiveFolders reader);
  bool ArchivesAsFolders() const { return bool(FArchiveFolders); }
  QString FilePath(const QModelIndex &index) const;
  // The item of the folder path below the place that holds it most closely
  // (reading the folders on the way); invalid when path is no folder (nor,
  // with archives as folders, an archive or a folder inside one).
  QModelIndex Find(const QString &path);
  // Reads the folder path again wherever the tree shows it (after a folder
  // below it was made or deleted).
  void Refresh(const QString &path);
  // The item of a place, by its path; invalid when there is none.
  QModelIndex PlaceIndex(const QString &path) const;

  bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
  bool canFetchMore(const QModelIndex &parent) const override;
  void fetchMore(const QModelIndex &parent) override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  QStringList mimeTypes() const override;
  QMimeData *mimeData(const QModelIndexList &indexes) const override;

private:
  QStandardItem *FolderItem(const QString &name, const QString &path) const;
  void Fill(QStandardItem *item);

  // The archive that path is or lies in (its folder inside in inner); false
  // without archives as folders.
  bool SplitArchive(const QString &path, QString &archive, QString &inner) const;

  bool FShowHidden = false;
  TArchiveFolders FArchiveFolders;
};

} // namespace kelbrin
