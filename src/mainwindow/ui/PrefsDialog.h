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

#include <QFont>
#include <QStringList>
#include <functional>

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
  // The choice of the default task (the task editor's selection), and where
  // the folder context-menu entry is installed (tests replace them; the last
  // two before SetSettings).
  std::function<QString()> PickDefaultTask;
  std::function<bool()> IsUserFolderAction, IsMachineFolderAction;
  // The folder picker of the folders page (tests replace it).
  std::function<bool(const QString &title, QString &dir)> PickFolder;
  // The installed printers (tests replace them; set before SetSettings).
  std::function<QStringList()> AvailablePrinters;
  // The proxy password, asked for anew (starting empty); True with the new
  // password (tests replace it).
  std::function<bool(QString &password)> AskProxyPassword;
  // The printer font, preset to the edited one; True with the chosen font
  // (tests replace it).
  std::function<bool(QFont &font)> PickFont;
  // Whether the machine can go to hybrid sleep: only then is it offered
  // (tests replace it; set before SetSettings).
  std::function<bool()> CanHybridSleep;
  // The colour dialog, preset to colour, its custom colours taken from and
  // given back to customColours (values, red in the low byte, -1 empty);
  // True with the chosen colour (tests replace it).
  std::function<bool(const QString &title, int &colour, QList<int> &customColours)> PickColour;

private:
  QWidget *AddPage(const QString &name, const QString &caption, bool form = false);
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
