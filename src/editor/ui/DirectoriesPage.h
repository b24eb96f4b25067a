#pragma once
// The page "Directories to be backed up" of the task window: the list of
// source folders (each ticked or not, a folder missing now shown disabled)
// with its buttons and the folder menu (replace, remove or disable missing
// folders, a folder with placeholders, rescans and previews), and above it
// the selection pages of the folder chosen in the list ("Subdirectories",
// "Files", "Types"). A view over the editing model: every change goes
// straight into the task.
//
// Scanning a folder (its counts by file type) and the previews run in
// workers: while they run, the scan panel (which the window places below
// its pages) shows the folder being read and a cancel button, and the
// selection pages wait. A new or changed folder is scanned at once, one
// after the other; a failed or cancelled scan stops the rest, and a folder
// whose count is large is rescanned on request only.
//
// Window thread only.

#include "editor/EditorJobs.h"
#include "editor/TaskEditModel.h"

#include <QStringList>
#include <QWidget>
#include <vector>

class QAbstractButton;
class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QTabWidget;
class QToolButton;

namespace kelbrin {

class TFilesPage;
class TSubDirPage;
class TTaskWindowDialogs;
class TTypesPage;

class TDirectoriesPage : public QWidget {
  Q_OBJECT
public:
  // The selection pages in their order.
  enum TSelectionPageIndex { spSubDir, spFiles, spTypes };

  TDirectoriesPage(TTaskEditModel &model, QWidget *parent);
  // The dialogs the page asks with (the task window's).
  void SetDialogs(TTaskWindowDialogs *dialogs) { FDialogs = dialogs; }
  // The folder field of the tree beside the page: where "Select and add
  // directory" and "Select and add files" start, and what the first shows
  // after a folder was added.
  void SetFolderField(QLineEdit *folder) { FFolder = folder; }
  // The scan panel with its cancel button (the window places it).
  QWidget *MakeScanPanel(QWidget *parent);
  // The folder the running scan reads, in the scan panel (the window calls
  // it on its timer).
  void ShowScanFolder();

  // ---- The source folders ----
  // The task's folders shown anew (a task opened): those whose counts were
  // not stored are marked for a scan.
  void ShowEntries();
  void FillDirList();
  // Adds a folder (files: a single-file entry) with its checks and questions
  // and starts its scan; returns the new line or -1.
  int AddSourceDir(const QString &dir, bool files);
  // Adds single files; files of several folders become one entry per folder.
  void AddSourceFiles(const QStringList &files);
  // Adds what a drop or a picker names: folders and files.
  void AddPaths(const QStringList &paths);
  // "Select and add directory to task" and "Select and add files to task".
  void AddDirClick();
  void AddFilesClick();
  void RemoveSelectedDir();
  void MoveSelected(bool up);
  void ToggleSorted();
  int SelectedLine() const;
  void SelectLine(int line);
  QString LineText(int line) const;
  // The hover hint of a source-folder line: folder, settings, availability.
  QString LineHint(int line) const;
  // The selection of the entry at line was changed from outside the pages
  // (a type list applied): its line is renewed and it is scanned again.
  void EntryEdited(int line);
  // "Replace directories no longer available ...": every missing folder is
  // offered (one alone is replaced at once); each ticked one gets a folder.
  void ReplaceUnavailable();
  // A new folder for the entry at line (title: of the picker; empty names
  // the entry's folder); false when cancelled or refused.
  bool ReplaceSourceDir(const QString &title, int line);

  // ---- Scans and previews ----
  // Rescans the entries marked for an update (All: every checked one).
  void ScanSourceDirs(bool all);
  // "Update view": availability of every folder read again, then the shown
  // folder (when checked) and those marked for an update rescanned and its
  // tree read again; the task is not changed by it.
  void UpdateView();
  // Scans queued and running stop (previews go on).
  void StopScans();
  // Every scan and preview stops.
  void CancelScan();
  bool Busy() const;
  void ShowPreview(bool excluded, bool backupRules, bool notEmpty, const QString &title);
  // "Show all files to be backed up ...": every ticked folder.
  void ShowBackupInfo();

  // ---- The selection pages ----
  // Shows a selection page (that of the types only where it is offered).
  void ShowSelectionPage(int page);
  QTabWidget *Selection() const { return FSelection; }
  TSubDirPage *SubDirPage() const { return FSubDirPage; }
  TFilesPage *FilesPage() const { return FFilesPage; }
  TTypesPage *TypesPage() const { return FTypesPage; }
  QListWidget *FolderList() const { return FDirList; }
  TEditorJob *ScanJob() const { return FScanJob; }

Q_SIGNALS:
  // The page is to be shown (a selection page was asked for).
  void PageWanted();
  // The totals of the task may differ (the window shows them).
  void TotalsChanged();

private:
  QTabWidget *MakeSelectionTabs(QWidget *parent);
  QWidget *MakeListPanel(QWidget *parent);
  QToolButton *MakeFolderMenuButton(QWidget *parent);
  void ConnectList(QAbstractButton *addDir, QAbstractButton *addFile, QAbstractButton *up,
                   QAbstractButton *down, QAbstractButton *remove);
  // The center of the window, where its questions open.
  QPoint WindowCenter() const;
  void RefreshLine(int line);
  void ShowDirSettings(int line);
  void EntryChanged(bool rescan);
  void UpdateDirMenu();
  // The pages' "Update view" buttons follow the size of the shown folder.
  void ShowUpdateButtons();
  void StartScan(int line);
  void ScanNext();
  void SetScanning(bool on);
  void ReplaceSelected();

  TTaskEditModel &FModel;
  TTaskWindowDialogs *FDialogs;
  QLineEdit *FFolder = nullptr;
  bool FFilling = false;
  int FShownLine = -1;
  std::vector<int> FScanQueue;
  QTabWidget *FSelection;
  TSubDirPage *FSubDirPage;
  TFilesPage *FFilesPage;
  TTypesPage *FTypesPage;
  QListWidget *FDirList;
  QAbstractButton *FSortBtn;
  QMenu *FFolderMenu;
  QAction *FReplace, *FReplUnavail, *FRemoveUnavail, *FDisableUnavail;
  QWidget *FScanPanel = nullptr;
  QLabel *FScanFolder = nullptr;
  QProgressBar *FScanBar = nullptr;
  TEditorJob *FScanJob;
  TEditorJob *FPreviewJob;
};

} // namespace kelbrin
