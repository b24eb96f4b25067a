#pragma once
// The right side of the task window: the folder tree ("Directories": home
// and the user's folders first, then mounted volumes and the root) from
// which folders are added to the task or dragged onto the window, and the
// predefined file type lists ("File types"), which are made from, applied to
// and kept apart from the folder selected on the page of the source folders,
// loaded from and saved to type list files (.but) and kept in the program
// settings file.
//
// Window thread only.

#include "editor/EditorRules.h"
#include "editor/TaskEditModel.h"

#include <QWidget>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QTreeView;

namespace kelbrin {

class TDirectoriesPage;
class TFolderTreeModel;

class TToolsPanel : public QWidget {
  Q_OBJECT
public:
  // The tool pages in their order.
  enum TToolPageIndex { tpDirs, tpTypes };

  // sources: the page of the source folders, whose selected folder the type
  // lists work on and to which the tree adds folders.
  TToolsPanel(TTaskEditModel &model, TDirectoriesPage &sources, QWidget *parent);
  QTabWidget *Tabs() const { return FTools; }
  // The folder field below the tree (a folder typed or chosen there).
  QLineEdit *FolderField() const { return FFolder; }
  // The folder where type list files are offered (the task folder given to
  // the window).
  void SetTaskFolder(const QString &folder) { FTaskFolder = folder; }

  // ---- Type lists ----
  const std::vector<TTypeListPreset> &TypeLists() const { return FTypeLists; }
  void SetTypeLists(std::vector<TTypeListPreset> lists);
  QComboBox *TypeListBox() const { return FTypeListCombo; }
  // The types of the list chosen in the box.
  void ShowTypeList();

private:
  QWidget *MakeTypeListsPage();
  void AddFromTree();
  void NewTypeList();
  void UseTypeList();
  void DeleteTypeList();
  void LoadTypeList();
  void SaveTypeList();

  TTaskEditModel &FModel;
  TDirectoriesPage &FDirs;
  QString FTaskFolder;
  std::vector<TTypeListPreset> FTypeLists;
  QTabWidget *FTools;
  QTreeView *FShellTree;
  TFolderTreeModel *FShellModel;
  QLineEdit *FFolder;
  QComboBox *FTypeListCombo;
  QLabel *FTypeListMode;
  QListWidget *FTypeListView;
};

} // namespace kelbrin
