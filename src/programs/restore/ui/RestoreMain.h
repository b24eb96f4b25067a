#pragma once
// KlRestore's main window, two pages switched by a button on each:
//
// The directory page: the folder tree ("Directories:") and, for the folder
// chosen in it (or typed into "Restore from"), one of three ways to restore:
// "selected files" (the folder's files in a list, restored as they are
// chosen), "whole directory" (everything below it, with a name filter and a
// rule for the older copies the backup kept), "files from schedule" (of a
// folder holding one folder per backup run, the newest version of every file
// of a given day). Zip archives appear in the tree as folders where the
// chosen way can restore from a folder inside one.
//
// The zip page: the entries of one zip archive, or of the archives of one
// name in every folder below a root, as a folder tree and a list with tick
// boxes; the ticked entries are restored.
//
// Below both pages: where to restore to, the overwrite rule and its options,
// the file being restored with its progress, the counter, Pause, and one
// Restore button that reads "Stop" while a restore runs.
//
// The two pages and the panel are objects of their own (RestoreDirPage.h,
// RestoreZipPage.h, RestorePanel.h) that build their controls; this window
// ties them to the restores.
//
// The work is done by TKlRestoreRunner (core/KlRestoreCore.h) in a thread of
// its own: restores, the listing of a zip archive and of a preview, and the
// file restored into the temporary folder to be opened. Listings show a
// status window whose Cancel ends them; nothing is written while listing.
//
// Window thread only.

#include "programs/restore/core/KlRestoreCore.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <thread>

class QStackedWidget;

namespace kelbrin {

class TRestoreDirPage;
class TRestorePanel;
class TRestoreZipPage;
class TStatusWindow;

class TMainForm : public QWidget {
  Q_OBJECT
public:
  TMainForm(const QString &iniName, const QString &logName, const TKlRestoreArgs &args,
            QWidget *parent = nullptr);
  ~TMainForm() override;

  // The settings as the window shows them.
  TKlRestoreSettings CurrentSettings() const;
  // The request the Restore button would start on the page shown.
  TKlRestoreRequest MakeRequest() const;
  // A restore, an opened file or a listing is under way.
  bool Busy() const { return FRunner != nullptr || FListing; }
  bool ZipPage() const;
  // "View Restore log" in the end dialog of the last run (kept for the next).
  bool ShowLog() const { return FShowLog; }
  // What F11 tells of the focused control: on the zip page the tick state
  // of the chosen folder or file, elsewhere the control's hint.
  QString FocusHint(QWidget *focus) const;

  // The folder views go to path: the tree to it (to its nearest existing
  // folder, or the home folder, when it is none), the folder box and the
  // file list follow. Zip archives are folders of the tree when
  // zipAsFolders, else files of the list; force reads the tree again.
  void RefreshShellViews(const QString &path, bool zipAsFolders, bool force);
  // The zip page: lists the archive fileName (a name with wildcards: the
  // first archive it matches; with "Zip archives per directory" the archives
  // of its name below its folder). Asks for the password of encrypted names
  // first. False when nothing was listed (the reason told).
  bool LoadZipArchive(const QString &fileName);
  // Asks for an archive (per directory: the archive in the root folder) and
  // lists it; false when none was chosen.
  bool SelectZipArchive(bool dirMode);

  // KelBackup's executable (the information box names its version).
  QString MainProgram;
  // Hands a restored file to the desktop's viewer (QDesktopServices when
  // unset); false when nothing opens it.
  std::function<bool(const QString &file)> OpenFile;
  // Asks for a zip archive, starting at start (a folder or a file): the file
  // chosen, empty for Cancel. The file dialog when unset.
  std::function<QString(const QString &title, const QString &start)> ChooseArchive;

protected:
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  // The two pages and the panel below them, and what their controls do.
  void BuildUi();
  void ConnectDirPage();
  void ConnectZipPage();
  void ConnectPanel();
  void ConnectKeys();
  void ApplySettings(const TKlRestoreSettings &s);
  // The first showing: the restore way, the folder views, the files named
  // on the command line, the zip page.
  void FormShow();
  void SetCaption();
  // The zip list's width from the settings, the first time the page shows.
  void ApplySplit();

  // ---- Directory page
  // A folder of the tree was chosen: the folder box, the file list and the
  // unpack options follow.
  void TreeFolderChosen();
  // Lists the files of the folder (or of the folder inside an archive).
  void FillShellList(const QString &folder);
  QString ShellFolder() const;
  void ModeChosen();
  void ShowUnpackPanel();
  void FolderBoxChosen(const QString &text);
  // Shows the zip page or the directory page.
  void SetPage(bool zip);
  void ShowDirPage();
  void ShowZipPage();
  void SelectAllOrNone(bool all);
  void ShowFilterText();
  void SetBakMode(int mode);
  void FilterClick();

  // ---- Zip page
  void ZipModeClicked(bool dirMode);

  // ---- Restores
  void RestoreClick();
  void RestoreSelectedFiles();
  void RestoreDirectory();
  void RestoreFromSchedule(bool previewOnly);
  void RestoreFromZip();
  void PreviewDirClick();
  // Whether the restore may begin: the destination (asked to be made when
  // missing, and, when askNotEmpty, confirmed when it holds files).
  bool CheckDestination(bool askNotEmpty);
  // Whether the source of the directory page is there (else the error).
  bool CheckDirSource();
  // The password for encrypted copies when encrypted is true and none is
  // known: false when the user declined; an empty one keeps the copies
  // encrypted.
  bool AskRunPassword(bool encrypted, const QString &first, TKlRestoreRequest &request);
  // An archive whose names are encrypted is read only with its password,
  // asked for before the run; false when none was given.
  bool AskNamesPassword(TKlRestoreRequest &request);
  // Whether restoring the directory page's request meets an encrypted copy
  // (first: the first one).
  bool DirectoryHoldsEncrypted(const TKlRestoreRequest &request, QString &first) const;
  // Starts runner's restore in the worker; the end steps follow in the
  // window thread.
  void StartRestore(std::shared_ptr<TKlRestoreRunner> runner, int kind);
  void RestoreFinished(const TKlRestoreResult &result, int kind, const QDateTime &start);
  // Where the files of the request shown go (the panel's line below the
  // destination).
  void ShowRestorePlace();
  void SetRestoring(bool running);
  void ShowFileName(const QString &name);
  // Runs runner's listing in the worker while a status window titled title
  // (with Cancel) shows; the window stays live. stopped: Cancel was pressed.
  std::vector<TRestoreItem> ListInWorker(const std::shared_ptr<TKlRestoreRunner> &runner,
                                         const QString &title, QString &status, TExitCode &code,
                                         bool &stopped);

  // ---- Open, file types, log
  void OpenClick();
  void ZipOpenClick();
  void OpenRequest(TKlRestoreRequest request);
  void OpenFinished(const TKlRestoreResult &result);
  void OptionsClick();
  void LogClick();
  void DestClick();
  void JoinWorker();

  QString FIniName, FLogName, FTempDir;
  TKlRestoreArgs FArgs;
  TKlRestoreSettings FSettings;
  bool FShown = false;

  QStackedWidget *pcMain = nullptr;
  TRestoreDirPage *FDir = nullptr;
  TRestoreZipPage *FZip = nullptr;
  TRestorePanel *FPanel = nullptr;
  // Directory page
  QString FShownFolder;       // the folder the file list shows
  bool FZipAsFolders = false; // the tree shows zip archives as folders
  // Zip page
  QString FLoadedArchive; // the archive (or root and name) the zip page lists
  bool FZipDirMode = false;
  QByteArray FCryptPwd; // the password of the listed archives; never shown or logged
  bool FSplitShown = false;

  std::shared_ptr<TKlRestoreRunner> FRunner;
  std::thread FWorker;
  bool FListing = false;
  bool FShowLog = false;
  QString FFileName; // the file laFile shows (shortened to fit)
  std::unique_ptr<TStatusWindow> FStatus;
};

} // namespace kelbrin
