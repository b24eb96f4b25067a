#pragma once
// The window half of the update check: the check runs in its thread
// (TUpdateThread of the network library) and its result comes back to the
// window thread; a newer version is offered in the update notice
// (UpdateDlg.h: "Yes", "Later", and "No" to skip this version), the download runs in its own
// window (DownloadDlg.h: address, "Save as:", progress, Cancel), is checked against its hash and
// is never started: the window shows where the checked file lies and the release notes. A
// background check (at start, once a week) says nothing unless a new version is there; a check the
// user asked for reports every outcome. A portable installation (settings beside the program) is
// not replaced by a download: it is asked whether the download page opens in the browser.
//
// Window thread only.

#include "network/WebUpdate.h"

#include <QObject>
#include <QString>

#include <memory>
#include <thread>

class QTimer;

namespace kelbrin {

class TStatusWindow;
class TUpdateThread;

// The question of a portable installation when version is available.
QString PortableUpdateText(const QString &version);

// What decides whether the result of a background check may show now (the
// main window: not while a run shows its progress).
class TUpdateNoticeGate {
public:
  virtual ~TUpdateNoticeGate();
  virtual bool MayShowNotice() const = 0;
};

class TUpdateChecker : public QObject {
  Q_OBJECT
public:
  // cfgFile: the shared settings file (section "Updates"); version: the
  // running version.
  TUpdateChecker(const QString &cfgFile, const QString &version, QObject *parent = nullptr);
  ~TUpdateChecker() override;

  // Starts a check; false while one works. interactive: the user asked; the
  // status window "Software update" then says that the check works, and its
  // Cancel ends the check (which then says nothing more).
  bool Check(bool interactive);
  // The status window of a check the user asked for shows.
  bool Searching() const;
  // A background check when one is due this week (and the preferences allow it).
  void CheckIfDue();
  // A check works, or its result shows (the notice, the download window).
  bool Busy() const;
  // Ends a check that works (its result is then none); a result that shows
  // stays.
  void Stop();
  // Where the update files are asked for (tests point it at a local server).
  QString FolderUrl;
  // The certificates the update server is checked with: the system's and
  // the program's root file "kelbackroot.pem" (tests add their own CA).
  THttpSSLParams Ssl;
  // The notice of a background check closes by itself after ten seconds
  // ("Later"); a check the user asked for waits for the answer.
  bool AutoCloseNotice = false;
  // A portable installation (the option "portable"): a new version only
  // offers the download page.
  bool Portable = false;
  // What says whether the result of a background check may show now; asked
  // again every second until it may (none: always). It outlives the checker.
  void SetNoticeGate(const TUpdateNoticeGate *gate) { FGate = gate; }

private:
  void ShowSearching();
  void CloseSearching();
  void Checked();
  void Download(const QString &version);
  QString FCfgFile, FVersion;
  const TUpdateNoticeGate *FGate = nullptr;
  std::unique_ptr<TUpdateThread> FThread;
  std::unique_ptr<TStatusWindow> FStatus; // of a check the user asked for
  QTimer *FStatusPoll = nullptr;          // passes its Cancel on to the check
  bool FDownloading = false;              // the download window is open
  bool FShowingResult = false;            // the result of a check shows
  bool FInteractive = false;
};

} // namespace kelbrin
