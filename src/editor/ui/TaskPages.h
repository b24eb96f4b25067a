#pragma once
// The selection pages of the task window for the source folder chosen in the
// folder list: "Subdirectories" (tagged sub-folders and directory patterns),
// "Files" (name filter, attributes, sizes, time slot) and "Types" (the file
// types found by the last scan, moved between "back up" and "never back up").
// Each page is a view over the entry in the editing model: it shows the
// entry (ShowEntry, which never marks the task changed) and writes each
// change straight into it, then reports it (EntryChanged) so that the window
// renews the folder's line and rescans.
//
// Window thread only; listing folders and applying patterns run in workers.

#include "editor/EditorJobs.h"
#include "editor/TaskEditModel.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QRadioButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelbrin {

class TSelectionPage : public QWidget {
  Q_OBJECT
public:
  TSelectionPage(TTaskEditModel &model, QWidget *parent);
  // Shows the entry at line (-1: none).
  virtual void ShowEntry(int line) = 0;
  int Line() const { return FLine; }
  // "Update view" of the page is offered while the shown folder is too
  // large to be rescanned on every change.
  void SetUpdateEnabled(bool on);

Q_SIGNALS:
  // The shown entry's selection changed; rescan: its counts are stale.
  void EntryChanged(bool rescan);
  // "Update view": the shown folder scanned again, the task not changed.
  void UpdateWanted();

protected:
  TExtensionList *Entry();
  // The page's "Update view" button.
  QAbstractButton *MakeUpdateButton(QWidget *parent, const char *name);
  TTaskEditModel &FModel;
  int FLine = -1;
  bool FFilling = false;

private:
  QAbstractButton *FUpdateBtn = nullptr;
};

// "Subdirectories".
class TSubDirPage : public TSelectionPage {
  Q_OBJECT
public:
  TSubDirPage(TTaskEditModel &model, QWidget *parent);
  ~TSubDirPage() override;
  void ShowEntry(int line) override;
  // The tree item of a folder (full path with "/"), loaded or not.
  QTreeWidgetItem *ItemOf(const QString &path) const { return FItems.value(path); }
  // Tags or untags the folder as a click on its box does.
  void ToggleFolder(const QString &path);
  // Listings still running.
  int PendingListings() const { return FPending; }
  bool Busy() const;
  void ApplyPatterns(bool apply);
  void EditPatterns();
  // "Show files of subdirectory ..." of the tree's popup menu (pmTree): the
  // files of the selected folder in the file list window. False without a
  // selected folder.
  bool ShowFilesOfSelected();
  QMenu *TreeMenu() const { return FTreeMenu; }
  QTreeWidget *Tree() const { return FTree; }
  // What F11 tells of the selected folder of the tree: its name and tag
  // state (the name alone without a tag); empty when none is selected.
  QString SelectedStateText() const;

Q_SIGNALS:
  // "Show files of subdirectory ...": the files of dir in the file list
  // window.
  void FilesRequested(const QString &dir);

private:
  void LoadTree();
  void ListChildren(QTreeWidgetItem *item);
  void FillChildren(const QString &path, const std::vector<TSubFolder> &children);
  void RefreshStates();
  void ShowPatterns();
  QStringList ChosenPatterns() const;

  QRadioButton *FExclude, *FInclude;
  QTreeWidget *FTree;
  QMenu *FTreeMenu;
  QListWidget *FPatterns;
  QHash<QString, QTreeWidgetItem *> FItems;
  int FGeneration = 0;
  int FPending = 0;
  TEditorJob *FJob;
};

// "Files".
class TFilesPage : public TSelectionPage {
  Q_OBJECT
public:
  TFilesPage(TTaskEditModel &model, QWidget *parent);
  void ShowEntry(int line) override;
  void EditNameFilter();
  void SetLastBackupText(const QString &text);

Q_SIGNALS:
  void PreviewRequested();

private:
  // The page's groups: the name filter, the attributes, the size and the
  // time slot.
  QGroupBox *MakeFilterGroup();
  QGroupBox *MakeAttributesGroup();
  QGroupBox *MakeSizeGroup();
  QGroupBox *MakeTimeGroup();
  void ShowNameFilter();
  void AttributeClicked(int row, bool onlyBox);
  void SizeModeChosen(TSizeMode mode);
  void SizeFieldLeft(int which);
  void TimeModeChosen(int index);
  void ApplyTimeSlot();
  void ShowSizeControls();
  void ShowTimeControls();

  QAbstractButton *FFilterBtn, *FCopyBtn, *FCopyTimeBtn, *FApplyTime;
  QLabel *FFilterText, *FRegular, *FAnd, *FLastBackup;
  QCheckBox *FOnly[4], *FNot[4];
  QRadioButton *FSize[4];
  QLineEdit *FMin, *FMax;
  QComboBox *FTimeSlot;
  class TTimeSlotFields *FFields;
  QRadioButton *FRef[3];
  QWidget *FRefGroup;
};

// "Types".
class TTypesPage : public TSelectionPage {
  Q_OBJECT
public:
  TTypesPage(TTaskEditModel &model, QWidget *parent);
  void ShowEntry(int line) override;
  // Moves the selected types (toInclude: from the exclude view) or all.
  void MoveSelected(bool toInclude);
  void MoveAll(bool toInclude);
  QTreeWidget *View(bool include) const { return include ? FIncludeView : FExcludeView; }

private:
  void FillView(QTreeWidget *view, const TTypeList &list);
  void EditTypeFilter();

  QTreeWidget *FIncludeView, *FExcludeView;
  QRadioButton *FIncludeRB, *FExcludeRB;
  QLabel *FIncludeSum, *FExcludeSum;
  QAbstractButton *FAn, *FAus, *FAlleAn, *FAlleAus;
};

} // namespace kelbrin
