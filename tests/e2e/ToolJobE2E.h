#pragma once
// What the end-to-end tests of the restore, verify and clean-up jobs share:
// a two-file source backed up by the built KelBackup in one storage form,
// and where the backup keeps its copy.

#include "e2e/E2ESupport.h"

#include <QDirIterator>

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

} // namespace kelbrin::test
