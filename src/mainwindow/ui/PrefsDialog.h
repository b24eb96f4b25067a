#pragma once
// The program preferences dialog: nine pages in a list on the left (view,
// program start, shutdown, copy, security copies, log, printer, folders,
// other), each editing its part of the preferences record. SetSettings fills
// the controls, Settings reads them back (the round trip keeps every value
// the dialog does not show). What it asks of the desktop (printers, the
// pickers of a folder, a font and a colour, the password question, hybrid
// sleep) goes through a TPrefsDesktop (MainDesktop.h).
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

#include <QFont>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QRadioButton;
class QPushButton;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QStackedWidget;
class QLabel;
class QFormLayout;

namespace kelbrin {

class TPrefsDesktop;

class TPrefsDialog : public TKlDialog {
  Q_OBJECT
public:
  // desktop: what the dialog asks of the desktop (none: the system's); it
  // outlives the dialog.
  explicit TPrefsDialog(QWidget *parent = nullptr, TPrefsDesktop *desktop = nullptr);

  // settingsFile: the program settings file in use (its folder is the
  // settings folder shown on the folders page).
  void SetSettings(const TKlSettings &settings, const QString &settingsFile);
  TKlSettings Settings() const;
  void ShowPage(int page);
  int PageCount() const;
  // The default folders the folders page shows for "Default" and starts its
  // pickers in (set before SetSettings).
  struct TFolderDefaults {
    QString Task;        // the default task folder
    QString Temp;        // the program's temporary folder
    QString Ini;         // the default settings folder
    QString CurrentTask; // the task folder in use
    QString Documents;   // the user's documents folder
  };
  void SetFolderDefaults(const TFolderDefaults &folders) { FFolders = folders; }
  // Whether the settings folder is to move: "Selected" with another folder
  // than at opening, or "Default" after a chosen one.
  bool SettingsFolderChanged() const;
  // Where it moves: the chosen folder (no trailing separator), empty for
  // the default place; empty too when it does not move.
  QString NewSettingsFolder() const;

private:
  // The frame (the list of pages, the title, the version, OK and Cancel),
  // then the pages in their order, each made by its own function.
  void BuildFrame();
  QWidget *AddPage(const QString &name, const QString &caption, bool form = false);
  void BuildViewPage();
  void AddIconRow(QWidget *page);
  void AddCommentColourRow(QWidget *page);
  void BuildStartPage();
  void BuildShutdownPage();
  void BuildCopyPage();
  void BuildSecCopyPage();
  void BuildLogPage();
  void AddLogFileRows(QWidget *page, QFormLayout *form);
  void AddLogDeleteRow(QWidget *page, QFormLayout *form);
  void BuildPrinterPage();
  void BuildFoldersPage();
  void BuildOtherPage();
  // The default task chosen with the task editor's selection (empty: none).
  QString PickDefaultTask();
  void PickCommentColour(QPushButton *button);
  void AskProxyPassword();
  void PickPrinterFont();
  // The pages of the logs, the printer and the folders shown from and read
  // into their part of the preferences (SetSettings, Settings).
  void ShowLogSettings(const TKlLogSettings &l);
  void ShowPrinterSettings(const TPrinterSettings &p);
  void ShowFolderSettings(const TKlDirectories &f);
  void ReadLogSettings(TKlLogSettings &l) const;
  void ReadPrinterSettings(TPrinterSettings &p) const;
  // A row of the folders page: "Default" or "Selected", the folder, browse.
  struct TFolderRow {
    QRadioButton *Default = nullptr, *Selected = nullptr;
    QLineEdit *Edit = nullptr;
    QPushButton *Browse = nullptr;
    QString Title, DefaultFolder, Remembered;
    bool Fixed = false;
  };
  static constexpr int FolderRows = 4; // tasks, logs, temporary files, settings
  void MakeFolderRow(QWidget *page, int row, const char *name, const QString &label);
  void ShowFolderRow(int row, const QString &stored, bool fixed);
  void ChooseDefaultFolder(int row);
  void ChooseSelectedFolder(int row);
  void BrowseFolder(int row);
  QString StartFolder(int row) const;
  QString PickStart(int row, const QString &from) const;
  QString RowFolder(int row) const;
  QListWidget *MakeNoCompressList(QWidget *page);
  void ShowColours();
  void ShowIconSample();
  void ShowProxyPassword();
  void ShowFont();
  void ShowLogLevel(int level);

  TPrefsDesktop &FDesktop;
  TKlSettings FSettings;
  int FOldPage = -1;
  QString FSettingsFolder;
  QListWidget *FPageList;
  QStackedWidget *FPages;
  QLabel *FTitle;
  // View
  QRadioButton *FSizeProgress, *FCountProgress;
  QCheckBox *FStatusOnTop, *FPlaySound, *FShowToolTips, *FDarkMode, *FNotifications;
  QSpinBox *FWaitTime;
  QComboBox *FIconStyle;
  QPushButton *FComBg, *FComFg;
  QLabel *FComSample, *FIconSample;
  int FComBgCol = 0, FComFgCol = 0;
  QStringList FCustomCols;
  // Program start
  QCheckBox *FNoSplash, *FFailNotification, *FScanOnStart, *FCheckUpdates;
  QSpinBox *FStartupDelay;
  QCheckBox *FUseProxy;
  QLineEdit *FProxyServer, *FProxyUser, *FProxyPassword;
  QString FProxyPwd; // shown only as bullets
  QSpinBox *FProxyPort;
  // Shutdown
  QComboBox *FDownMode;
  QCheckBox *FLock;
  QSpinBox *FShutdownDelay;
  // Copy
  QComboBox *FCompMode;
  QSpinBox *FBufferSize, *FFtpBufferSize;
  QListWidget *FNoCompress;
  // Security copies
  QLineEdit *FBakPrefix, *FBakSuffix, *FSyncPrefix, *FSyncSuffix;
  QComboBox *FDateFormat;
  // Log
  QComboBox *FLogLevel;
  QSpinBox *FLogSize;
  QRadioButton *FBinarySizes, *FDecimalSizes;
  QLineEdit *FMailLogPrefix;
  QCheckBox *FLogExtended, *FLogVerify, *FLogRestore, *FLogCleanup, *FLogPrint, *FLogDelete;
  QRadioButton *FLogDefaultFile, *FLogTaskFile;
  QSpinBox *FLogDelCount;
  QComboBox *FLogDelUnit;
  QRadioButton *FLogDelDemand, *FLogDelAuto;
  // Printer
  QComboBox *FPrinter;
  QDoubleSpinBox *FMargins[4];
  QLineEdit *FFont;
  QString FFontName;
  int FFontSize = 10;
  TFontStyles FFontStyle;
  QComboBox *FOrientation;
  // Folders
  TFolderDefaults FFolders;
  TFolderRow FRows[FolderRows];
  QString FOldIniFolder;
  QLabel *FIniNote;
  // Other
  QLineEdit *FDefaultTask, *FDriveId;
  QSpinBox *FMinPwd, *FMaxWait;
  QCheckBox *FUseWizard, *FVssLog, *FSmtpLog, *FContextMenu;
};

// Moves the program's settings to folder: creates it, checks that a file can
// be written there, copies the program settings file (its file name kept)
// and the shared language settings file next to it, and records the folder
// (registry value "IniPath"). An empty folder returns to the default place
// (the value is removed). False with errorText, and nothing changed, when a
// step fails. folder may end with a separator or not.
bool SwitchSettingsFolder(const QString &folder, const QString &settingsFile, QString &errorText);

} // namespace kelbrin
