#pragma once
// The file confirmation window: what a restore or a clean-up is about to do,
// for the user to confirm. File modes show the folders of the list as a tree
// with check boxes (ticked, partly ticked, unticked) beside the files of the
// chosen folder; whole-folder clean-ups show a flat list of folders. The
// user ticks and unticks, searches, views a backup copy and compares it with
// the current file; "Yes" (with at least one file or folder chosen) confirms.
// The choice stays in the entries' selection, which the caller acts on.
//
// The rules of the tree are TConfirmTree's (task/ConfirmTree.h); the views
// are item models over it, so a list of 100,000 files shows without delay.
//
// Viewing: a plain backup copy is handed to the viewer as it is; a
// compressed, encrypted or single-file zip copy, or a member of a zip
// archive, is unpacked into the program's temporary folder first (in a
// worker, with a password asked when none is known), and the copies made
// are deleted when the window closes.
//
// One window object per program (ExecuteConfirmFiles makes it on first use);
// the viewer settings are read once from the program settings file and
// written back when changed in their dialog.
//
// Window thread only; runs ask through the interaction interface
// (TUserInteraction::ConfirmFiles), which hands the call to this thread.

#include "controls/DialogBase.h"
#include "controls/ExtViewDlg.h"
#include "task/ConfirmTree.h"

#include <QAbstractItemModel>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QSplitter;
class QTableView;
class QTreeView;

namespace kelbrin {

class TEncryption;

// The folder tree as an item model: one column, check state per node.
class TConfirmTreeModel : public QAbstractItemModel {
  Q_OBJECT
public:
  explicit TConfirmTreeModel(QObject *parent = nullptr);
  void SetTree(TConfirmTree *tree);
  int NodeOf(const QModelIndex &index) const;
  QModelIndex IndexOf(int node) const;
  // Every node's check state and text changed (after ticking).
  void StatesChanged();

  QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
  QModelIndex parent(const QModelIndex &child) const override;
  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  bool setData(const QModelIndex &index, const QVariant &value, int role) override;

Q_SIGNALS:
  // A tick was refused (counts are off and the folder has sub-folders).
  void tickRefused();
  void ticked(int node);

private:
  TConfirmTree *FTree = nullptr;
  std::vector<int> FRowInParent;
};

// The rows of the file list (or the folders in directory mode).
class TConfirmRowModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit TConfirmRowModel(QObject *parent = nullptr);
  void SetRows(TConfirmTree *tree, int node, TIndexArray rows);
  const TIndexArray &Rows() const { return FRows; }
  int EntryAt(int row) const;
  int RowOfEntry(int entry) const;
  void Sort(int column, bool reverse);
  void RowsChanged();

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  bool setData(const QModelIndex &index, const QVariant &value, int role) override;

Q_SIGNALS:
  void toggled(int entry);

private:
  TConfirmTree *FTree = nullptr;
  int FNode = -1;
  TIndexArray FRows, FListOrder;
};

class TConfirmFiles : public TKlDialog {
  Q_OBJECT
public:
  explicit TConfirmFiles(QWidget *parent = nullptr);
  ~TConfirmFiles() override;
  // Reads the viewer settings from iniName; only the first call with a name.
  void Init(const QString &iniName);
  // True when confirmed with "Yes".
  bool Execute(const TConfirmFilesRequest &request, TFileTransferList &list);

  // Prepare (what Execute does before showing) and clean up after.
  bool Prepare(const TConfirmFilesRequest &request, TFileTransferList &list);
  void Finish();

  TConfirmTree *Tree() const { return FTree.get(); }
  TConfirmTreeModel *TreeModel() const { return FTreeModel; }
  TConfirmRowModel *RowModel() const { return FRowModel; }
  // The folder whose files the list shows.
  void ShowNode(int node);
  int CurrentNode() const { return FNode; }
  void SelectAllEntries(bool value);
  // Toggles the entry of a list row.
  bool ToggleRow(int row);
  void SortByColumn(int column);
  // "Find" and "Find next"; false (message shown) when nothing matched.
  bool Search(bool fromStart);
  void SetSearch(const QString &text, bool files);
  // The viewer commands on the first selected row; false when nothing started.
  bool ViewFile();
  bool CompareFile();
  TViewerSettings &ViewerSettings() { return FViewer; }
  // Temporary copies made for viewing (deleted by Finish).
  const QStringList &TempFiles() const { return FTempFiles; }
  void UpdateSelectionInfo();

protected:
  void accept() override;

private:
  // The parts of the window: the tree and the list side by side, below them
  // the tree's buttons with the search ("pnLeft") and the counts, hints and
  // answers ("pnRight"); the list's context menu.
  QSplitter *MakeViews();
  QWidget *MakeTreePanel();
  QWidget *MakeSearchGroup();
  QWidget *MakeAnswerPanel();
  void MakeMenu();
  // The file the viewer opens for the chosen row (origFile: the file it is
  // compared with): the copy itself, or an unpacked or decrypted copy in
  // the temporary folder (a member of a zip archive extracted).
  bool PrepareFileForView(QString &viewFile, QString &origFile);
  bool ExtractZipMember(int entry, QString &viewFile);
  bool UnpackCopy(const TFileTransferInfo &info, QString &viewFile);
  // The password of encrypted copies, asked for source when none is known
  // yet; false when the user declined.
  bool AskViewPassword(const QString &source);
  // The box that the password proved wrong for source; it is asked again.
  void ViewPasswordInvalid(const QString &source);
  void UpdateCommands();
  void ShowContextMenu(const QPoint &pos);

  QString FIniName;
  TViewerSettings FViewer;
  std::unique_ptr<TConfirmTree> FTree;
  TConfirmFilesRequest FRequest;
  QByteArray FCryptPwd;
  QStringList FTempFiles;
  int FNode = -1;
  int FColumn = 0;
  bool FReverse = false;
  int FFindIndex = 0;

  QLabel *FDirLabel, *FBase, *FDest, *FHint, *FConfirm, *FCount, *FSize;
  QTreeView *FTreeView;
  QTableView *FListView;
  QSplitter *FSplitter;
  QWidget *FLeft, *FSearchGroup;
  QRadioButton *FFindDir, *FFindFile;
  QLineEdit *FSearchText;
  QMenu *FMenu;
  QAction *FView, *FCompare;
  TConfirmTreeModel *FTreeModel;
  TConfirmRowModel *FRowModel;
};

// The program's confirmation window (made on first use, settings read from
// the program settings file).
bool ExecuteConfirmFiles(const TConfirmFilesRequest &request, TFileTransferList &list);
TConfirmFiles *ConfirmFilesWindow();

} // namespace kelbrin
