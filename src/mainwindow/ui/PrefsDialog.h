#pragma once
// The program preferences dialog: nine pages in a list on the left (view,
// program start, shutdown, copy, security copies, log, printer, folders,
// other), each editing its part of the preferences record. SetSettings fills
// the controls, Settings reads them back (the round trip keeps every value
// the dialog does not show).
//
// The settings folder: choosing another folder on the folders page does not
// switch at once. The caller switches with SwitchSettingsFolder, which
// creates the folder, checks that files can be written there, copies the
// settings files and only then records the new place (the registry value
// "IniPath"); a failure leaves everything as it was. A folder given with or
// without a trailing separator names the same place.
//
// Window thread only.

#include "controls/DialogBase.h"
#include "foundation/BuConsts.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QRadioButton;
class QPushButton;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QStackedWidget;
class QLabel;

namespace kelbrin {

class TPrefsDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TPrefsDialog(QWidget *parent = nullptr);

  // settingsFile: the program settings file in use (its folder is the
  // settings folder shown on the folders page).
  void SetSettings(const TKlSettings &settings, const QString &settingsFile);
  TKlSettings Settings() const;
  void ShowPage(int page);
  int PageCount() const;
  // The settings folder the user chose when it differs from the one in use;
  // empty otherwise (no trailing separator).
  QString NewSettingsFolder() const;

private:
  QWidget *AddPage(const QString &name, const QString &caption, bool form = false);
  QLineEdit *FolderRow(QWidget *page, const char *name, const QString &label);
  void ShowColours();

  TKlSettings FSettings;
  QString FSettingsFolder;
  QListWidget *FPageList;
  QStackedWidget *FPages;
  QLabel *FTitle;
  // View
  QCheckBox *FSizeProgress, *FStatusOnTop, *FPlaySound, *FShowToolTips, *FDarkMode, *FNotifications;
  QSpinBox *FWaitTime;
  QComboBox *FIconStyle;
  QPushButton *FComBg, *FComFg;
  int FComBgCol = 0, FComFgCol = 0;
  // Program start
  QCheckBox *FNoSplash, *FFailNotification, *FScanOnStart, *FCheckUpdates;
  QSpinBox *FStartupDelay;
  QCheckBox *FUseProxy;
  QLineEdit *FProxyServer, *FProxyUser, *FProxyPassword;
  QSpinBox *FProxyPort;
  // Shutdown
  QComboBox *FDownMode;
  QCheckBox *FLock;
  QSpinBox *FShutdownDelay;
  // Copy
  QComboBox *FCompMode;
  QSpinBox *FBufferSize, *FFtpBufferSize;
  QLineEdit *FNoCompress;
  // Security copies
  QLineEdit *FBakPrefix, *FBakSuffix, *FSyncPrefix, *FSyncSuffix;
  QComboBox *FDateFormat;
  // Log
  QComboBox *FLogLevel;
  QSpinBox *FLogSize;
  QCheckBox *FDecimalSizes;
  QLineEdit *FMailLogPrefix;
  QCheckBox *FLogExtended, *FLogVerify, *FLogRestore, *FLogCleanup, *FLogPrint, *FLogDelete,
      *FLogTaskFile;
  QSpinBox *FLogDelCount;
  QComboBox *FLogDelUnit;
  QRadioButton *FLogDelDemand, *FLogDelAuto;
  // Printer
  QLineEdit *FPrinter;
  QDoubleSpinBox *FMargins[4];
  QFontComboBox *FFont;
  QString FShownFont;
  QSpinBox *FFontSize;
  QComboBox *FOrientation;
  // Folders
  QLineEdit *FTaskDir, *FLogDir, *FTempDir, *FIniDir;
  // Other
  QLineEdit *FDefaultTask, *FDriveId;
  QSpinBox *FMinPwd, *FMaxWait;
  QCheckBox *FUseWizard, *FVssLog, *FSmtpLog;
};

// Moves the program's settings to folder: creates it, checks that a file can
// be written there, copies the program settings file (its file name kept)
// and the shared language settings file next to it, and records the folder
// (registry value "IniPath"). An empty folder returns to the default place
// (the value is removed). False with errorText, and nothing changed, when a
// step fails. folder may end with a separator or not.
bool SwitchSettingsFolder(const QString &folder, const QString &settingsFile, QString &errorText);

} // namespace kelbrin
