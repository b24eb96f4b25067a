#pragma once
// What the end-to-end tests of the restore, verify and clean-up jobs share:
// a two-file source backed up by the built KelBackup in one storage form,
// and where the backup keeps its copy.

#include "e2e/E2ESupport.h"

#include <QDirIterator>

#include <functional>

#include <sys/stat.h>

namespace kelbrin::test {

// The storage forms the job tests go through (task keys of each).
struct TStorageForm {
  const char *Name;
  QByteArray TaskKeys;
};
inline const TStorageForm StorageForms[] = {{"plain", "Compress=0\n"},
                                            {"gzip", "Compress=1\n"},
                                            {"single-file zip", "Compress=1\nCompressAsZip=1\n"}};

struct TBackedUp {
  QString Source; // "home/docs": hello.txt and sub/data.bin
  QString Folder; // the backup folder that holds the copy of hello.txt
  QString Copy;   // that copy
};

// Backs the source up with KelBackup into "backup" (a test failure when the
// backup fails or leaves no copy).
inline TBackedUp BackUpDocs(TKelBackupWorld &w, const QByteArray &taskKeys) {
  TBackedUp b;
  b.Source = w.Tree.Path("home/docs");
  const QString task = w.WriteTask(
      "tasks/t.buj", {{b.Source, {{"hello.txt", "Hello\n"}, {"sub/data.bin", TestData(70000, 3)}}}},
      w.Tree.Path("backup"), taskKeys);
  const TRunResult r = w.Run({task, "/force"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString() << w.Log().toStdString();
  QDirIterator it(w.Tree.Path("backup"), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext() && b.Copy.isEmpty()) {
    const QString path = it.next();
    if (QFileInfo(path).fileName().startsWith(QLatin1String("hello.txt"))) {
      b.Copy = path;
      b.Folder = QFileInfo(path).path();
    }
  }
  EXPECT_FALSE(b.Folder.isEmpty()) << "no copy of hello.txt in the backup";
  return b;
}

// A source with read-only folders, as a module cache or a copied disc has
// them: "home/mod", itself read-only, with top.txt, ro/a.txt and
// ro/sub/b.bin, ro and ro/sub read-only too (0555). The task of taskKeys
// backs it up into "backup"; its path.
inline QString WriteReadOnlyTask(TKelBackupWorld &w, const QByteArray &taskKeys) {
  const QString source = w.Tree.Path("home/mod");
  const QString task = w.WriteTask(
      "tasks/ro.buj",
      {{source,
        {{"top.txt", "top\n"}, {"ro/a.txt", "alpha\n"}, {"ro/sub/b.bin", TestData(150000, 9)}}}},
      w.Tree.Path("backup"), taskKeys);
  for (const char *folder : {"home/mod/ro/sub", "home/mod/ro", "home/mod"})
    EXPECT_TRUE(QFile::setPermissions(w.Tree.Path(folder),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::ExeOther));
  return task;
}

// The permission bits of a path (-1 when it is missing).
inline int ModeOf(const QString &path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A change in a read-only folder, made as its user would: the folder opened
// for it and closed again.
inline void ChangeInFolder(const QString &folder, const std::function<void()> &change) {
  const int mode = ModeOf(folder);
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode_t(mode) | S_IRWXU), 0);
  change();
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
}

} // namespace kelbrin::test
