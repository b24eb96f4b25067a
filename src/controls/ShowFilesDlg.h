#pragma once
// The files of a folder in a list, with a button to go back up, never above
// the starting folder.
//
// Window thread only.

#include "controls/DialogBase.h"

class QFileSystemModel;
class QLabel;
class QTreeView;

namespace kelbrin {

class TShowFilesDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TShowFilesDialog(QWidget *parent = nullptr);
  // False (and the error "Directory not found") when dir is no folder.
  bool Show(const QString &title, const QString &dir, bool modal = true);
  // Opens a sub-folder of the current one (what a double click does).
  void OpenFolder(const QString &path);
  void DirUp();
  QString CurrentFolder() const { return FCurrent; }
  QWidget *UpButton() const { return FUp; }
  QTreeView *FileList() const { return FFiles; }

private:
  void ShowFolder(const QString &path);

  QLabel *FTop;
  QTreeView *FFiles;
  QFileSystemModel *FModel;
  QWidget *FUp;
  QString FRootName;
  QString FCurrent;
};

void ShowDirectoryFiles(const QString &title, const QString &dir);

} // namespace kelbrin
