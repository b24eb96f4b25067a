// The folder tree of the suite's windows: the places in the order a Linux
// file chooser shows them, and folders found below the place that holds
// them most closely.

#include "controls/FolderTreeModel.h"
#include "common/TestSupport.h"

#include <QDir>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

using namespace kelbrin;
using namespace kelbrin::test;

TEST(FolderTree, PlacesStartAtHomeThenVolumesThenTheRoot) {
  const QString home = QDir::homePath();
  // Two user folders made, the others named but missing.
  ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Documents")));
  ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Music")));
  const QList<TMountedVolume> mounts = {
      {QStringLiteral("/"), QString(), QStringLiteral("ext4")},
      {QStringLiteral("/boot"), QString(), QStringLiteral("ext4")},
      {QStringLiteral("/proc"), QString(), QStringLiteral("proc")},
      {QStringLiteral("/media/u/STICK"), QStringLiteral("STICK"), QStringLiteral("vfat")},
      {QStringLiteral("/run/media/u/Backup disk/"), QString(), QStringLiteral("ext4")},
      {QStringLiteral("/srv/share"), QStringLiteral("share"), QStringLiteral("cifs")},
      {QStringLiteral("/media/u/STICK"), QStringLiteral("STICK"), QStringLiteral("vfat")},
  };
  QStringList shown;
  for (const TFolderPlace &p : FolderPlaces(mounts))
    shown << p.Label + u'=' + p.Path;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  ASSERT_EQ(documents, home + QStringLiteral("/Documents"));
  EXPECT_EQ(
      shown,
      (QStringList{QStringLiteral("Home folder=") + home, QStringLiteral("Documents=") + documents,
                   QStringLiteral("Music=") + music, QStringLiteral("STICK=/media/u/STICK"),
                   QStringLiteral("Backup disk=/run/media/u/Backup disk"),
                   QStringLiteral("share=/srv/share"), QStringLiteral("File system=/")}));
}

TEST(FolderTree, FindsAFolderBelowItsClosestPlaceAndReadsChanges) {
  const QString home = QDir::homePath();
  ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Documents/Taxes/2024")));
  TTempTree tree;
  tree.MakeDir(QStringLiteral("outside/deep"));
  TFolderTreeModel model;
  ASSERT_GT(model.rowCount(), 1);
  EXPECT_EQ(model.FilePath(model.index(0, 0)), home) << "home comes first";
  EXPECT_EQ(model.FilePath(model.index(model.rowCount() - 1, 0)), QStringLiteral("/"));
  // The home folder lists its Documents once: as a place, not again inside.
  model.fetchMore(model.index(0, 0));
  for (int row = 0; row < model.rowCount(model.index(0, 0)); ++row)
    EXPECT_NE(model.FilePath(model.index(row, 0, model.index(0, 0))),
              home + QStringLiteral("/Documents"));

  // Below the Documents place, not below home.
  const QModelIndex taxes = model.Find(home + QStringLiteral("/Documents/Taxes/2024/"));
  ASSERT_TRUE(taxes.isValid());
  EXPECT_EQ(model.FilePath(taxes), home + QStringLiteral("/Documents/Taxes/2024"));
  QModelIndex top = taxes;
  while (top.parent().isValid())
    top = top.parent();
  EXPECT_EQ(model.FilePath(top), home + QStringLiteral("/Documents"));
  EXPECT_EQ(model.data(taxes).toString(), QStringLiteral("2024"));

  // Elsewhere: below the root.
  const QModelIndex deep = model.Find(tree.Path(QStringLiteral("outside/deep")));
  ASSERT_TRUE(deep.isValid());
  EXPECT_EQ(model.FilePath(deep), tree.Path(QStringLiteral("outside/deep")));
  EXPECT_FALSE(model.Find(tree.Path(QStringLiteral("missing"))).isValid());

  // A folder read once shows what was made and removed since after a refresh.
  const QModelIndex outside = deep.parent();
  tree.MakeDir(QStringLiteral("outside/added"));
  ASSERT_TRUE(QDir(tree.Path(QStringLiteral("outside/deep"))).removeRecursively());
  model.Refresh(tree.Path(QStringLiteral("outside")));
  QStringList children;
  for (int row = 0; row < model.rowCount(outside); ++row)
    children << model.data(model.index(row, 0, outside)).toString();
  EXPECT_EQ(children, QStringList{QStringLiteral("added")});

  // Dragged out of the tree, a folder is a file URL.
  const std::unique_ptr<QMimeData> data(model.mimeData({taxes}));
  ASSERT_EQ(data->urls().size(), 1);
  EXPECT_EQ(data->urls().first().toLocalFile(), home + QStringLiteral("/Documents/Taxes/2024"));
}
