#pragma once
// The main window's menus: the menu bar ("Tasks and preferences",
// "Actions", "Logs", "View", "Preferences" with the languages, "Utilities",
// "Help"), the same menus as one popup (the button "Open menu" and F10) and
// the utilities menu of the button "Run utility program", both buttons at
// the right end of the menu bar. The utilities menu is filled anew each
// time it opens, the tray's submenu of the same name likewise
// (FillUtilitiesMenu).
//
// The menus are one of the main window's parts: their commands are the
// window's (its pages, its runs, its logs and preferences); the commands
// that only a menu gives (copying, renaming, deleting and printing task
// files, the export and the import, the protocol logs, the programs of the
// suite) are here.
//
// Window thread only.

#include "foundation/BuConsts.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace kelbrin {

class TBuMainForm;
class TLanguageList;
class TLanguageMenu;
class TMainProgram;

class TMainMenuBar : public QObject {
  Q_OBJECT
public:
  // Builds the menus on form's menu bar. program: settings and lists;
  // schedules: the 16 schedules. All outlive the menus.
  TMainMenuBar(TBuMainForm &form, TMainProgram &program, const std::vector<TAutoTask> &schedules);
  ~TMainMenuBar() override;
  TMainMenuBar(const TMainMenuBar &) = delete;
  TMainMenuBar &operator=(const TMainMenuBar &) = delete;

  // The main menu (button "Open menu", F10) and the utilities menu (button
  // "Run utility program").
  QMenu *MainMenu() const { return FMainMenu; }
  QMenu *UtilitiesMenu() const { return FUtilsMenu; }
  // Fills a utilities menu: the button's ("pmi" items, with its headline) or
  // the tray's submenu ("it" items).
  void FillUtilitiesMenu(QMenu *menu);
  // The change log of the program in the text viewer; false (and told)
  // when it is missing.
  bool ShowChangeLog();
  // A program of the suite beside this one (else on the search path).
  static QString FindCompanionProgram(const QString &name);
  // The menus' texts in the current language.
  void Retranslate();

private:
  // The menus of the bar, in their order.
  QAction *AddItem(QMenu *menu, const char *name, std::function<void()> action);
  void BuildTasksMenu();
  void BuildActionsMenu();
  void BuildLogsMenu();
  void AddProtocolLogItems(QMenu *logs);
  void BuildViewMenu();
  void BuildPrefsMenu();
  void BuildLanguageMenu(QMenu *prefs);
  // A language item was clicked (code empty: "System default"): the
  // program switches to it, the names follow and the item in use is checked.
  void SetLanguageClick(const QString &code);
  QMenu *BuildUtilitiesMenu();
  void BuildHelpMenu();
  void BuildPopupMenus(QMenu *utils);
  void PopupAt(QWidget *button, QMenu *menu);
  // The commands that only the menus give.
  void NewMailProfileTask();
  void CopyTaskCommand();
  void RenameTaskCommand();
  void DeleteTaskFilesCommand();
  void PrintTaskListCommand();
  void ExportSettingsCommand();
  void ImportSettingsCommand();
  void DeleteOldLogsCommand();
  void StartSuiteProgram(const QString &name, const QStringList &args);

  TBuMainForm &FForm;
  TMainProgram &P;
  const std::vector<TAutoTask> &FSchedules;
  QMenu *FMainMenu = nullptr, *FUtilsMenu = nullptr;
  std::unique_ptr<TLanguageList> FLanguages;
  TLanguageMenu *FLanguageItems = nullptr;
};

} // namespace kelbrin
