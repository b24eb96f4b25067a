#pragma once
// KlRestore's main window: a backup folder or zip archive on the left, its
// files (listed by the restore engine off the window's thread) on the right,
// the destination and the restore options below, and one Restore button that
// reads "Stop" while a restore runs. The work is done by TKlRestoreRunner
// (core/KlRestoreCore.h) in a thread of its own.

#include "programs/restore/core/KlRestoreCore.h"

#include <QWidget>

#include <memory>
#include <thread>

class QComboBox;
class QDateEdit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QStandardItemModel;
class QTimer;
class QTreeView;

namespace kelbrin {

class TRestoreItemModel;
class TStatusWindow;

class TMainForm : public QWidget {
  Q_OBJECT
public:
  TMainForm(const QString &iniName, const QString &logName, const TKlRestoreArgs &args,
            QWidget *parent = nullptr);
  ~TMainForm() override;

  // The settings as the window shows them.
  TKlRestoreSettings CurrentSettings() const;
  // Lists the folder or archive box's source (off the window's thread).
  void Reload();
  // The request the Restore button would start.
  TKlRestoreRequest MakeRequest() const;
  bool Busy() const { return FRunner != nullptr; }
  // The items a restore of the window would take (the selected rows for
  // "selected files", else every listed row).
  std::vector<TRestoreItem> RequestItems() const;
  // Asks for the password when the items need one and none is known; false
  // when the user declined (nothing is to be started then).
  bool EnsurePassword(const std::vector<TRestoreItem> &items, TKlRestoreRequest &request);
  void PreviewClick();
  // What F11 tells of the focused control: on the zip pages the tick state
  // of the chosen folder or file, elsewhere the control's hint.
  QString FocusHint(QWidget *focus) const;
  // "View Restore log" in the end dialog of the last run (kept for the next).
  bool ShowLog() const { return FShowLog; }

  // KelBackup's executable (the information box names its version).
  QString MainProgram;

protected:
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  void BuildUi();
  // The folder tree of the listed files.
  void BuildFolderTree();
  // One of the zip kinds is chosen.
  bool ZipPage() const;
  // The tree's tick boxes follow the ticked files: all, some or none of a
  // folder's files (with those below it).
  void UpdateFolderTicks();
  // The count line: the listed files, or on the zip page the ticked ones.
  void ShowCount();
  // The filter line: "All files", "only ...", "all except ...".
  void ShowFilterText();
  // The kept-copy mode and the controls it enables.
  void SetBakMode(int mode);
  // Which option rows the chosen restore kind shows.
  void ShowModeRows();
  void ApplySettings(const TKlRestoreSettings &s);
  void RestoreClick();
  void OpenClick();
  void LogClick();
  void RunFinished(const TKlRestoreResult &result, const QDateTime &start);
  void JoinWorker();
  // The scan of run folders shows a status window whose Cancel ends it.
  void ShowScanWindow(TKlRestoreRunner &runner);
  void CloseScanWindow();

  QString FIniName, FLogName, FTempDir;
  TKlRestoreArgs FArgs;
  TKlRestoreSettings FSettings;
  QComboBox *edFolder = nullptr;
  QComboBox *cbTarget = nullptr;
  QRadioButton *rbFiles = nullptr, *rbDirs = nullptr, *rbSched = nullptr, *rbZip = nullptr,
               *rbZipDir = nullptr;
  QRadioButton *rbAll = nullptr, *rbOlder = nullptr, *rbNone = nullptr;
  QDateEdit *dtpRest = nullptr;
  // "files from schedule": which run folders and drive folders are scanned.
  QWidget *pnSched = nullptr;
  QLineEdit *edDirFilter = nullptr, *edDriveId = nullptr;
  // Whole folder and schedule: the name filter; whole folder: the kept copies.
  QWidget *pnFilter = nullptr, *pnBak = nullptr;
  QLineEdit *edDFileFilter = nullptr, *edtBakSuffix = nullptr;
  QLabel *lbDRegular = nullptr;
  QRadioButton *rbBakIgnore = nullptr, *rbBakExclude = nullptr, *rbBakUse = nullptr;
  QDateEdit *dtpBakDate = nullptr;
  QPushButton *bbResetSuffix = nullptr, *bbBakToday = nullptr;
  QCheckBox *cbSubDirs = nullptr, *GzUnPackCB = nullptr, *cbDecrypt = nullptr,
            *cbCreationTime = nullptr, *cbEmptyDirs = nullptr;
  QSplitter *VSplitter = nullptr;
  QTreeView *lvFiles = nullptr, *tvFolders = nullptr;
  QStandardItemModel *FFolders = nullptr;
  TRestoreItemModel *FModel = nullptr;
  QLabel *laFile = nullptr, *lbCount = nullptr;
  QProgressBar *ProgressBar = nullptr;
  QPushButton *btPause = nullptr;
  QPushButton *btRestore = nullptr, *btOpen = nullptr, *btLog = nullptr, *btReload = nullptr,
              *bbPreviewDir = nullptr;
  std::shared_ptr<TKlRestoreRunner> FRunner, FPreview;
  std::thread FWorker;
  int FGeneration = 0;
  bool FListing = false; // a listing runs; its rows are not there yet
  bool FTicking = false; // the tree's ticks are being set from the files
  QString FListStatus;   // the listing's status when it found nothing
  QString FListedSource; // the folder box's text of the last listing
  bool FShowLog = false;
  bool FSplitShown = false; // the list's width from the settings was applied
  TStatusWindow *FScanWindow = nullptr;
  QTimer *FScanTimer = nullptr;
  bool FScanStopped = false; // the listing's scan was cancelled
};

} // namespace kelbrin
