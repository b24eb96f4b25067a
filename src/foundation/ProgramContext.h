#pragma once
// The program-wide values of a program of the suite: where it lives and what it
// is called, where its settings are, the language in use, the values the main
// program fixes at start (task folder, default log file, user name, wait time,
// instance number), the preferences record and the date and time formats.
//
// There is one instance per process (ProgramContext()). It is filled by the
// start-up code in the main thread before any worker thread starts, and changed
// afterwards only in the main thread (language change, preferences dialog) while
// no run reads it; worker threads read it without locking. Tests may set any
// field and restore it.

#include "foundation/BuConsts.h"
#include "foundation/WinApiUtils.h"

#include <QLocale>
#include <QString>

namespace kelbrin {

struct TProgramContext {
  // -- The program file (set when the context is first used) --
  QString ProgramPath; // folder of the running program file, with a trailing '/'
  QString ProgramName; // its file name without folder and extension ("KelBackup")
  // The version block of the program file (LoadProgramVersionInfo); Comments
  // holds the formatted version text.
  TFileVersionInfo ProgramVersionInfo;

  // -- Settings location and language (InitSettingsPlace, InitLanguage) --
  QString SettingsFolder; // with a trailing '/'; holds the settings and the lock file
  QString ProgramIniFile; // the program settings file (base name + ".ini" by default)
  QString CfgFileName;    // the shared language and style settings file
  TIniLoc IniLoc = ilNormal;
  bool Portable = false;   // the option "portable" was given
  QString CurrentLangCode; // as chosen; empty = the system's language
  quint32 CurrentLangId = 0;
  bool SaveLanguageChoice = true; // false when the language came from the command line

  // -- Values the main program fixes --
  QString TaskFolder;     // base of relative task file names
  QString DefaultLogFile; // log of tasks and jobs that name none
  QString CurrentUserName;
  int StatusWaitTime = 5;  // seconds the end-of-run status counts down
  int KlInstance = 0;      // number of this parallel job instance, 0 when alone
  bool IdleBackup = false; // end-of-session backups run from the idle handler
  bool SoundOn = true;     // sounds are allowed in this instance

  // -- Preferences and formats --
  TKlSettings ProgSettings;
  TFileDateFormat CurFileDateFormat = FileDateFormats[0];
  QLocale ProgFormatSettings = QLocale::system();
  QString DateFormat = QStringLiteral("yyyy-mm-dd");
  QString LongTimeFormat = QStringLiteral("hh:nn:ss");
  QString ShortTimeFormat = QStringLiteral("hh:nn");
  QString DatePattern = QStringLiteral("yyyy-MM-dd");
  QString TimePattern = QStringLiteral("HH:mm");

  // -- Facts about the system. The version flags answer as a current system does. --
  bool Win2000OrLater = true;
  bool VistaOrLater = true;
  bool Win7OrLater = true;
  bool Win8OrLater = true;
  bool Win10OrLater = true;
  bool Windows64 = false;          // a 64-bit machine
  bool NativeProcess64 = false;    // a 64-bit process on a 64-bit machine
  bool ScreenReaderActive = false; // DetectScreenReader
  QString YearsText;               // "2002-<current year> ", the years of the program
};

// The one instance of this process.
TProgramContext &ProgramContext();

// The full name of the program file this process runs as
// (RunningProgramFile: its own, or the program a helper runs in the place
// of); empty when it cannot be found.
QString GetProgramFileName();
// The name of the user the process runs as; empty when unknown.
QString GetCurrentUserName();
// ScreenReaderActive := whether the desktop's screen reader is on. Asks the
// accessibility bus (up to a second), so the program block calls it once at start.
void DetectScreenReader();

} // namespace kelbrin
