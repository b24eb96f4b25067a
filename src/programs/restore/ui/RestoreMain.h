#pragma once
// KlRestore's main window: a backup folder or zip archive on the left, its
// files (listed by the restore engine off the window's thread) on the right,
// the destination and the restore options below, and one Restore button that
// reads "Stop" while a restore runs. The work is done by TKlRestoreRunner
// (core/KlRestoreCore.h) in a thread of its own, also when one file is
// restored into the temporary folder to be opened ("Open", a double click).
//
// Window thread only.

#include "programs/restore/core/KlRestoreCore.h"

#include <QWidget>

#include <functional>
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
  // Hands a restored file to the desktop's viewer (QDesktopServices when
  // unset); false when nothing opens it.
  std::function<bool(const QString &file)> OpenFile;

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
  // Restores the current row into the temporary folder in the worker and
  // hands the file to the desktop when it is there.
  void OpenClick();
  void OptionsClick();
  // Starts request in the worker (the runner in FRunner, Restore reading
  // "Stop"); finished runs in the window thread when it has ended.
  void StartRunner(TKlRestoreRequest request, bool skipButton,
                   std::function<void(const TKlRestoreResult &)> finished);
  void OpenFinished(const TKlRestoreResult &result, const QString &file);
  // The folder box offers the folders or the zip archives used before,
  // whichever the page restores from.
  void ShowSourceHistory();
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
  QCheckBox *cbSubDirs = nullptr, *GzUnPackCB = nullptr, *ZipUnpackCB = nullptr,
            *cbDecrypt = nullptr, *cbCreationTime = nullptr, *cbEmptyDirs = nullptr,
            *cbProtected = nullptr, *cbResArchive = nullptr;
  QSplitter *VSplitter = nullptr;
  QTreeView *lvFiles = nullptr, *tvFolders = nullptr;
  QStandardItemModel *FFolders = nullptr;
  TRestoreItemModel *FModel = nullptr;
  QLabel *laFile = nullptr, *lbCount = nullptr;
  QProgressBar *ProgressBar = nullptr;
  QPushButton *btPause = nullptr;
  QPushButton *btRestore = nullptr, *btOpen = nullptr, *btLog = nullptr, *btReload = nullptr,
              *bbPreviewDir = nullptr, *btOptions = nullptr;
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
  bool FScanStopped = false;     // the listing's scan was cancelled
  bool FZipHistoryShown = false; // the folder box holds the zip archives' history
};

} // namespace kelbrin
