// Source folders and task files whose names are not valid UTF-8 (a Latin-1
// folder name from an old system): the task file keeps them byte for byte.

#include "TaskTestSupport.h"
#include "common/ByteNameFiles.h"
#include "common/ProgramGuard.h"
#include "common/TestSupport.h"
#include "platform/NativeNames.h"
#include "task/TaskModel.h"

#include <gtest/gtest.h>

using namespace kelbrin;
using namespace kelbrin::test;

TEST(TaskByteNames, SourceFoldersSurviveSaveAndLoadByteForByte) {
  TProgramGuard guard;
  TTempTree tree;
  const QByteArray root = NativePath(tree.Path());
  const TRawTreeCleanup cleanup(root);
  const QByteArray source = root + "/src\xe9";
  for (const QByteArray &dir : {source, source + "/keep\xff", source + "/old\xfe",
                                source + "/old\xfe/deep", source + "/ok"})
    ASSERT_TRUE(MakeRawDir(dir));

  TTaskModel m;
  m.Settings.Destination = FromNativePath(root + "/dest\xe9");
  TExtensionList e = FolderEntry(FromNativePath(source));
  e.SubDirList.Add(FromNativePath(source + "/keep\xff"));
  e.DirMask = QStringList{QStringLiteral("old*")};
  m.Dirs.push_back(e);
  // The task file's own name is not UTF-8 either.
  const QString task = FromNativePath(root + "/task\xe9.buj");
  ASSERT_TRUE(m.SaveTaskFile(task)) << m.LastError;
  EXPECT_EQ(RawNames(root).count("task\xe9.buj"), 1);
  // UTF-16 keeps the escape as the code unit it is; no 8-bit form would.
  const QByteArray stored = ReadRawFile(root + "/task\xe9.buj");
  EXPECT_TRUE(stored.startsWith("\xFF\xFE"));
  EXPECT_TRUE(stored.contains(QByteArray("c\0\xE9\xDC", 4))) << "src + U+DCE9, little-endian";

  TTaskModel r;
  ASSERT_TRUE(r.LoadTaskFile(task, true, iaNone)) << r.LastError;
  ASSERT_EQ(r.Dirs.size(), 1u);
  EXPECT_EQ(NativePath(r.Dirs[0].SPath), NativePath(e.SPath));
  EXPECT_EQ(NativePath(r.Settings.Destination), root + "/dest\xe9");
  // The saved sub-folder and those the mask finds below it, also inside a
  // folder whose name is not UTF-8.
  QList<QByteArray> subDirs;
  for (const QString &path : r.Dirs[0].SubDirList.Paths())
    subDirs.append(NativePath(path));
  EXPECT_EQ(subDirs, (QList<QByteArray>{source + "/keep\xff/", source + "/old\xfe/"}));
}
