#pragma once
// Shared helpers of the main program: the backup lock file, where the settings
// and other program folders are, online help, window captions and version
// texts, builders of command-line options for starting the suite's programs,
// tests of the interaction mode, the key mode of a password, and waiting.
//
// The helpers for destinations, placeholders, task and log file names and
// display texts live in their own headers, included at the end, so that one
// include gives all of them.
//
// They read program-wide values fixed at start (ProgramContext.h): the
// program folder and name, the settings folder, the preferences.

#include "foundation/BuConsts.h"
#include "foundation/InitProg.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <atomic>

namespace kelbrin {

class TUserInteraction;

inline constexpr char LockFileName[] = "Kelbackup.lock";
// Settings folders below the application-data folder: this version's and the
// previous version's.
inline constexpr char PreviousSettingsSubFolder[] = "KelBackup5/";
// The registry value (below SuiteRegistryKey) of a settings folder chosen by the user.
inline constexpr char IniPathValueName[] = "IniPath";
// The default name of the help, and the page opened without a topic.
inline constexpr char DefaultHelpFileName[] = "kle-help.chm";
inline constexpr char HelpStartPage[] = "index.html";

// ---- Lock file --------------------------------------------------------------
// A running backup marks itself with folder + "Kelbackup.lock", holding the
// task file path (UTF-16LE code units, no byte-order mark). The file is held
// with an advisory lock (flock) for as long as the backup runs, so the lock
// cannot outlive its process: a lock file that nobody holds was left by a
// backup that ended abnormally, and is reported once by ReadLockFile.
// The state (one lock file per process) is guarded; the functions may be
// called from any thread.

// False when a lock file exists already (held or left over; it is not
// touched) or when it cannot be created. The file appears under its name only
// complete and locked.
[[nodiscard]] bool CreateLockFile(const QString &folder, const QString &content);
// Deletes the lock file this process holds and releases it; does nothing
// when this process holds none (so a lock file of another backup is never
// removed). Failures are ignored.
void RemoveLockFile();
// A lock file that no running backup holds: content (the task path) and its
// last-write time (an invalid QDateTime when unknown) are returned, the file
// is deleted, and the result is True. False, with an empty content and the
// current time, when there is no lock file, when a running backup holds it
// (it is then left alone) or when it cannot be read (a readable one is
// deleted all the same).
[[nodiscard]] bool ReadLockFile(const QString &folder, QString &content, QDateTime &startTime);
// A running backup (of this or another process) holds folder's lock file.
bool LockFileExists(const QString &folder);
// The content (the task path) of folder's lock file while a running backup
// holds it; empty when none holds it or it cannot be read. Nothing is changed.
QString HeldLockFileContent(const QString &folder);

// ---- Settings location and folders --------------------------------------------

// dataFolder: the application-data folder + "KelBackup6/" (the program
// folder when there is none; not created); documentsFolder and
// programFilesFolder with a trailing "/" (empty when unknown).
void GetStandardPaths(QString &dataFolder, QString &documentsFolder, QString &programFilesFolder);
// The registry value "IniPath" of the current user, else defaultFolder.
QString GetSettingsSubFolder(const QString &defaultFolder);
// Copies the previous version's settings file (appData + "/KelBackup5/" +
// its name) to iniFile, with its permissions and last-write time, when
// iniFile does not exist yet; failures are ignored.
void MigrateOldIniFile(const QString &appData, const QString &iniFile);
// wanted (defaultFolder when wanted is empty), created with its parents;
// defaultFolder when it cannot be created.
QString GetUsableDir(const QString &wanted, const QString &defaultFolder);
// The program's own temporary folder "Kl/" in the private temporary folder,
// created (mode 0700) when missing; the private folder itself when it cannot
// be made. With a trailing "/".
QString GetProgramTempDir();
// The log folder of the preferences, else the settings folder, else the
// application-data folder; with a trailing "/".
QString GetLogDir();

// A file shipped with the programs (the change log "changelog-e.txt"):
// beside the program first (a build tree, or a folder with everything in
// it), then where an installation keeps shared files,
// <prefix>/share/kelbrin-backup/ beside <prefix>/bin/. The name beside the
// program when neither exists.
QString GetProgramDataFile(const QString &name);

// ---- Help ---------------------------------------------------------------------
// The help is a folder of HTML pages in the program folder, named as the help
// file without its extension ("kle-help/"); the translated name of the help
// file ("kle-help.chm" in English) lets each language ship its own. Topics are
// page names ("kl-task.html", "kl-options.html#mail").

// The help folder (with a trailing "/"): the translated one when it exists,
// else the default "kle-help/".
QString GetHelpFileName();
// The address of a topic (the start page for an empty topic); a topic that
// is not a plain page name (holds "/" or "\") gives the start page.
QUrl GetHelpUrl(const QString &topic);
// Opens the topic through asker (OpenUrl: the desktop's browser); when that
// fails, an error box "Help is not available on this system!" through the
// same asker.
void ShowHelpTopic(const QString &topic, TUserInteraction &asker);

// ---- Titles and captions ------------------------------------------------------

// The program's title ("Kelbrin Backup"): the internal name of the version
// block loaded at start (LoadProgramVersionInfo), else the program file's
// base name. Every title, caption, log header and mail report starts with it.
QString GetProgramTitleText();
// Program title, " - " + text (when not empty), " [" + the file name of file
// without folder + "]" (when not empty): the title of every window.
QString GetWindowCaption(const QString &text, const QString &file);
// " - 64-bit" for a 64-bit process on a 64-bit machine, else " - 32-bit".
QString GetBitnessText();
// Program title + GetBitnessText() + " (" + version text with n components +
// ")"; without the parentheses for n <= 0.
QString GetTitleWithVersion(int components);
// The program's version as numbers only, padded with ".0" or cut to exactly
// n components ("6.0.0.0" for 4); "0" components while no version is known.
QString GetVersionNumber(int components);
// Program title + GetBitnessText() + " (" + GetVersionNumber(n) + ")": the
// start of log headers and mail reports, and the mailer's User-Agent.
QString GetTitleWithVersionNumber(int components);
// "User name: " + the current user's name.
QString GetUserNameText();

// ---- Command-line options -------------------------------------------------------
// The options the suite writes into the command lines it builds (further
// program starts, desktop shortcuts, scheduled tasks).

// " /" + name.
QString MakeCmdSwitch(const QString &name);
// " " + "/" + name + ":" + value; the option is put in double quotes (inner
// double quotes doubled) when it holds a blank, a tab, a single quote or a
// backslash, so that the program's command-line splitters keep it one
// argument with its text unchanged.
QString MakeCmdOption(const QString &name, const QString &value);
QString MakeCmdOptionInt(const QString &name, int value);

// ---- Modes ----------------------------------------------------------------------

// iaQuiet and iaQuietError: no progress window, no questions.
bool IsQuietMode(TInteraction mode);
// iaPrompt, iaErrorPrompt and iaQuietError: errors are shown in message boxes.
bool IsErrorPromptMode(TInteraction mode);
// The log preference LogMode AND 0x47 when it has any of jobBits set, else 0.
int GetJobLogMode(int jobBits);
// 0 for an empty password, 3 for more than 15 bytes, else 1.
int GetPasswordKeyMode(const QByteArray &password);

// Waits seconds (at least 1) in steps of 100 ms in the calling thread (never
// the window thread: runs have their own); stops early when cancel is set.
void DelaySeconds(int seconds, const std::atomic<bool> *cancel = nullptr);

} // namespace kelbrin

#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlTaskNames.h"
#include "foundation/PlaceHolders.h"
