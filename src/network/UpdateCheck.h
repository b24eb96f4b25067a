#pragma once
// When the program looks for an update, what it compares, where a download
// goes, and the settings of section "Updates" in the shared settings file
// "Kelbackup.cfg". The windows (status window, questions, save dialog) use
// these and TUpdateThread / DownloadChecked of WebUpdate.h.
//
// The program never starts a downloaded setup: the download's result tells
// where the checked file is, and the window shows that place.
//
// Dates are local calendar days; the caller passes today, so tests choose it.

#include "network/WebUpdate.h"

#include <QDate>
#include <QString>

namespace kelbrin {

// The update folder (an https address ending in "/kelback/download/"): the
// value "Server" of section "Updates" when set, else the built-in address.
QString UpdateFolderUrl(const QString &cfgFile);
inline constexpr char UpdateVersionFile[] = "kl-setup-x64-64.ver";
// The release notes beside the version file: the change log of the newest
// version, as the programs ship it.
inline constexpr char UpdateNotesFile[] = "changelog-e.txt";
inline constexpr int UpdateVersionLevels = 4;

struct TUpdateSettings {
  QString DownloadDir;   // "DownloadDir": folder of the last download
  bool CleanUpDl = true; // "DeleteOlderVersion"
  int CheckHash = 2;     // "UseHashCheck" (old key "UseMd5Checksum"); SHA-256 is always checked
  QString LastCheckedVersion; // "LastCheckedVersion": a version the user skipped
  int UpdateDay = 0;          // "WeekDay": 1 Monday .. 7 Sunday, 0 before the first check
  QDate LastUpdateCheck;      // "LastCheck": day number since 1899-12-30 + " ; yyyy-mm-dd"
};

// Missing file or keys give the defaults above. Writers do nothing for an
// empty file name and report a file that cannot be written with false.
TUpdateSettings LoadUpdateSettings(const QString &cfgFile);
[[nodiscard]] bool SaveUpdateSettings(const QString &cfgFile, const TUpdateSettings &settings,
                                      const QString &version);
[[nodiscard]] bool SaveUpdateDay(const QString &cfgFile, int day);
[[nodiscard]] bool SetLastUpdateCheck(const QString &cfgFile, TUpdateSettings &settings,
                                      const QDate &date);

// The weekly check: due on the update day when more than 6 days passed since
// the last one, or on any day when more than 7 passed.
bool IsUpdateCheckDue(const QDate &today, int updateDay, const QDate &lastCheck);
// The most recent update day up to today (what a due check stores).
QDate LastUpdateDay(const QDate &today, int updateDay);
// The version a background check compares with: a skipped version that is not
// older than the running one, else the running one.
QString VersionToCompare(const QString &running, const QString &lastChecked);
// A random week day 1 to 7.
int RandomUpdateDay();

// "KelBackup/Setup/" below the documents folder.
QString DefaultDownloadDir();

// Reads the location, downloads into folder (its name from the server,
// checked) and, with cleanUp, then deletes older setup files there: regular
// files named like the version file without extension followed by anything
// and the download's extension. url receives the download address;
// onLocation is told it and the file's name in folder before the transfer.
TDownloadResult DownloadUpdate(
    TUpdateThread &thread, const QString &folder, bool cleanUp, const THttpProxyParams &proxy,
    const THttpSSLParams &ssl, QString &url,
    const std::function<void(qint64, qint64)> &progress = {},
    const std::atomic<bool> *cancel = nullptr,
    const std::function<void(const QString &url, const QString &target)> &onLocation = {});
// The release notes (UpdateNotesFile) of the update folder folderUrl as text;
// false with error when they cannot be read.
[[nodiscard]] bool FetchReleaseNotes(const QString &folderUrl, const THttpProxyParams &proxy,
                                     const THttpSSLParams &ssl, QString &notes, QString &error);
// Deletes the older setup files of folder (never keep); returns the number deleted.
int DeleteOlderSetupFiles(const QString &folder, const QString &keep);

// Texts the window shows.
QString NoUpdateText();                     // "There is no new update available!"
QString NoServerText(const QString &error); // "Update server is not available!" ...
QString DownloadFailedText(const TDownloadResult &result, const QString &url,
                           const QString &target);       // "Error on downloading update ..."
QString DownloadDoneText(const TDownloadResult &result); // where the checked file is

} // namespace kelbrin
