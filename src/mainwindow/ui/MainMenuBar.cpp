/*
 * Builds the menu bar of the main window, the two popup buttons at its right end and the commands
 * behind the items that need more than one call to the window. The items are created without
 * captions; their object names are the keys by which Retranslate finds them and sets the texts, so
 * it has to run after the constructor and after each change of language. The utilities menu is the
 * exception: it is cleared and filled again, captions included, each time it is about to show.
 * Commands read the current task and settings when clicked, not when the menus are built.
 */
#include "mainwindow/ui/MainMenuBar.h"

#include "controls/HelpKey.h"
#include "controls/LanguageList.h"
#include "controls/LogCommands.h"
#include "controls/SelectDlg.h"
#include "controls/ShellDirDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/ShowStringList.h"
#include "controls/TextViewUtils.h"
#include "controls/WinUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlTaskNames.h"
#include "foundation/KlUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "foundation/WinShell.h"
#include "mainwindow/SettingsExport.h"
#include "mainwindow/ui/BackupPage.h"
#include "mainwindow/ui/BuMainForm.h"
#include "mainwindow/ui/MainMenu.h"
#include "mainwindow/ui/MainWindowLinks.h"
#include "mainwindow/ui/TaskInfo.h"
#include "mainwindow/ui/UpdateDlg.h"
#include "programcontrol/MainProgram.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>

namespace kelbrin {

// The order of the calls is the order of the menus in the bar. BuildPopupMenus comes last because
// it collects the menus the bar holds by then, and it needs the utilities menu to leave that one
// out.
TMainMenuBar::TMainMenuBar(TBuMainForm &form, TMainProgram &program,
                           const std::vector<TAutoTask> &schedules)
    : QObject(&form), FForm(form), P(program), FSchedules(schedules) {
  BuildTasksMenu();
  BuildActionsMenu();
  BuildLogsMenu();
  BuildViewMenu();
  BuildPrefsMenu();
  QMenu *utils = BuildUtilitiesMenu();
  BuildHelpMenu();
  BuildPopupMenus(utils);
}

// At this place TLanguageList is a complete type, as deleting the object held by FLanguages
// requires.
TMainMenuBar::~TMainMenuBar() = default;

// Makes an item with an empty caption. The name must match an entry in the list of Retranslate,
// otherwise the item stays without text. With this object as the context of the connection, Qt
// drops the connection when the object is destroyed.
QAction *TMainMenuBar::AddItem(QMenu *menu, const char *name, std::function<void()> action) {
  QAction *a = menu->addAction(QString());
  a->setObjectName(QLatin1String(name));
  connect(a, &QAction::triggered, this, [action] { action(); });
  return a;
}

// ---- The menus of the bar ------------------------------------------------------------

void TMainMenuBar::BuildTasksMenu() {
  auto *file = FForm.menuBar()->addMenu(QString());
  file->setObjectName(QStringLiteral("pmiTasks"));
  AddItem(file, "pmiCreateNew", [this] { FForm.NewTask(); });
  AddItem(file, "pmiTbNewTask", [this] { NewMailProfileTask(); });
  AddItem(file, "pmiOpenTask", [this] { FForm.BackupPage()->ChooseTasksToOpen(); });
  AddItem(file, "pmiCopyTask", [this] { CopyTaskCommand(); });
  AddItem(file, "pmiRenameTask", [this] { RenameTaskCommand(); });
  AddItem(file, "pmiDelete", [this] { DeleteTaskFilesCommand(); });
  AddItem(file, "pmiPrintList", [this] { PrintTaskListCommand(); });
  file->addSeparator();
  AddItem(file, "pmiExportSettings", [this] { ExportSettingsCommand(); });
  AddItem(file, "pmiImportSettings", [this] { ImportSettingsCommand(); });
  file->addSeparator();
  AddItem(file, "pmiQuit", [this] { FForm.EndProgram(); });
}

void TMainMenuBar::BuildActionsMenu() {
  QMenu *actions = FForm.menuBar()->addMenu(QString());
  actions->setObjectName(QStringLiteral("pmiActions"));
  AddItem(actions, "pmiBackupTasks", [this] {
    FForm.Pages()->setCurrentIndex(0);
    FForm.BackupPage()->SelectCurrentTask();
  });
  AddItem(actions, "pmiTimeSchedules", [this] {
    // A negative index means that there is no such page, and the click then does nothing.
    if (FForm.SchedulesPage >= 0)
      FForm.ShowPage(FForm.SchedulesPage);
  });
  // The page of the system's scheduler, or why it cannot be reached (the
  // item is greyed with that reason as its hint once it is known).
  actions->setToolTipsVisible(true);
  AddItem(actions, "pmiTaskScheduler", [this] {
    // The reason is asked for at each click, because it may become known only after the menu was
    // built. It goes before the page: with a reason present the page is not shown even if it
    // exists.
    if (!FForm.SchedulerUnavailable().isEmpty())
      Interaction().MessageDialog(FForm.SchedulerUnavailable(), mtError);
    else if (FForm.SchedulerPage >= 0)
      FForm.ShowPage(FForm.SchedulerPage);
  });
  AddItem(actions, "pmiBuRun", [this] { FForm.StartSelected(); });
  AddItem(actions, "pmiBuEdit", [this] { FForm.EditCurrentTask(0); });
  for (const TAction kind : {taRestore, taVerify, taCleanup}) {
    // The names are picked by the enum value, so taRestore, taVerify and taCleanup have to be 0, 1
    // and 2 in the order of this list.
    static const char *const names[] = {"pmiRestore", "pmiVerify", "pmiClean"};
    AddItem(actions, names[kind],
            [this, kind] { FForm.Pages()->setCurrentWidget(FForm.ToolPage(kind)); });
  }
  actions->addSeparator();
}

void TMainMenuBar::BuildLogsMenu() {
  auto *logs = FForm.menuBar()->addMenu(QString());
  logs->setObjectName(QStringLiteral("pmiLogs"));
  AddItem(logs, "pmiShowCurrentLog",
          [this] { (void)FForm.ShowLog(FForm.CurrentLogFile(), false); });
  AddItem(logs, "pmiDelCurrentLog", [this] { (void)FForm.DeleteCurrentLog(); });
  AddItem(logs, "pmiEditCurrentLog", [this] { FForm.BackupPage()->EditLogSettings(); });
  AddItem(logs, "pmiSelectLog", [this] {
    const QString file = QFileDialog::getOpenFileName(
        &FForm, _("Load log"), GetLogDir(),
        _("Log files") + QStringLiteral(" (*.log);;") + _("all") + QStringLiteral(" (*)"));
    // The file dialog returns an empty name when it is cancelled.
    if (!file.isEmpty())
      (void)FForm.ShowLog(file, false);
  });
  // The log names are fixed texts that live as long as the program, so the handlers may keep a
  // QLatin1String that merely points to them.
  static const struct {
    const char *Item, *Log;
  } shownLogs[] = {{"pmiErrorLog", "KlErrors.log"},
                   {"pmiShowFtpLog", "KlFtp.log"},
                   {"pmiShowMailLog", "KlSmtp.log"}};
  for (const auto &log : shownLogs)
    AddItem(logs, log.Item, [this, file = QLatin1String(log.Log)] {
      // The log folder is asked for at the click, so a folder changed in the meantime is
      // respected. The message covers the case that ShowLog had nothing to show.
      if (!FForm.ShowLog(AddPathDelimiter(GetLogDir()) + file, false))
        Interaction().MessageDialog(_("No log available!"), mtInformation);
    });
  AddProtocolLogItems(logs);
  AddItem(logs, "pmiDeleteLogs", [this] { DeleteOldLogsCommand(); });
}

// The FTP and mail protocol logs, deleted after asking.
void TMainMenuBar::AddProtocolLogItems(QMenu *logs) {
  // The questions are kept untranslated and pass through the translation only at the click, so
  // they appear in the language in use at that moment.
  static const struct {
    const char *Item, *Log, *Question;
  } protocolLogs[] = {{"pmiDelFtpLog", "KlFtp.log", "Delete FTP communication log file?"},
                      {"pmiDelMailLog", "KlSmtp.log", "Delete mail delivery log file?"}};
  for (const auto &log : protocolLogs)
    AddItem(logs, log.Item, [file = QLatin1String(log.Log), question = log.Question] {
      const QString path = AddPathDelimiter(GetLogDir()) + file;
      if (!QFileInfo(path).isFile()) {
        Interaction().MessageDialog(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {path}), mtError);
        return;
      }
      // The order of the conditions matters: the file is removed only after a yes, and the error
      // appears only when that removal failed, not when the user declined.
      if (Interaction().ConfirmDialog(_(question), false) && !QFile::remove(path))
        Interaction().MessageDialog(SafeFormat(_("Could not delete \"%s\"!"), {path}), mtError);
    });
}

void TMainMenuBar::DeleteOldLogsCommand() {
  // A copy of the preference, preset from its unit; the choice is not stored.
  TDateSelection selection = ProgramContext().ProgSettings.LogSettings.LogDelSettings;
  static const int presetUnit[] = {3, 1, 2, 3, 4};
  // A mode outside 1 to 4 becomes 0, whose entry in presetUnit is the same as that of mode 3.
  const int mode = selection.Mode >= 1 && selection.Mode <= 4 ? selection.Mode : 0;
  // Each mode has its own preset amount, given with its unit to RelativeDate: mode 1 uses 7 of
  // unit 1, mode 2 uses 4 of unit 2, mode 4 uses 1 of unit 4. Mode 3 and the fallback 0 use 6 of
  // unit 3, so a stored mode of 9 starts the dialog like mode 3.
  selection.Date = DaysFromDateTime(RelativeDate(QDateTime::currentDateTime(), presetUnit[mode],
                                                 mode == 1   ? 7
                                                 : mode == 2 ? 4
                                                 : mode == 4 ? 1
                                                             : 6));
  // The dialog changes the local copy. When it is cancelled, nothing is deleted.
  if (!ExecuteSelectDateDialog(&FForm, FForm.BackupPage()->PanelCorner(), _("Delete old logs"),
                               _("Delete log files older than:"), selection))
    return;
  // The limit is worked out from the selection as the user left it, relative to the time after the
  // dialog closed rather than the time it opened.
  const int n =
      FForm.DeleteOldLogs(GetLogDir(), DateSelectionLimit(selection, QDateTime::currentDateTime()));
  Interaction().MessageDialog(GetLogDir() + QStringLiteral("\r\n") +
                                  (n == 0   ? _("No files deleted")
                                   : n == 1 ? _("1 file deleted")
                                            : SafeFormat(_("%u files deleted"), {n})),
                              mtInformation);
}

void TMainMenuBar::BuildViewMenu() {
  auto *windows = FForm.menuBar()->addMenu(QString());
  windows->setObjectName(QStringLiteral("pmiWindows"));
  AddItem(windows, "pmiDefPos", [this] { FForm.ResetWindowLayout(1); });
  AddItem(windows, "pmiDefSize", [this] { FForm.ResetWindowLayout(2); });
}

void TMainMenuBar::BuildPrefsMenu() {
  auto *prefs = FForm.menuBar()->addMenu(QString());
  prefs->setObjectName(QStringLiteral("pmiPrefs"));
  // The position in this list is the page number handed to EditSettings: "pmiView" opens page 0,
  // "pmiLog" page 5 and "pmiOther" page 8. A new or moved entry must keep in step with the pages
  // of that dialog, and the loop below with the length of the list.
  static const char *const pageItems[] = {"pmiView",        "pmiStart",       "pmiShutdown",
                                          "pmiCopyOptions", "pmiSecCopies",   "pmiLog",
                                          "pmiPrinter",     "pmiDirectories", "pmiOther"};
  for (int i = 0; i < 9; ++i)
    AddItem(prefs, pageItems[i], [this, i] { (void)FForm.EditSettings(i); });
  prefs->addSeparator();
  BuildLanguageMenu(prefs);
}

void TMainMenuBar::BuildLanguageMenu(QMenu *prefs) {
  QMenu *languageMenu = prefs->addMenu(QString());
  languageMenu->setObjectName(QStringLiteral("pmiLanguage"));
  // The list the program carries; the names in the language in use.
  FLanguages = std::make_unique<TLanguageList>(ProgramContext().ProgramPath, QString());
  // The menu works on the list by reference, so FLanguages has to exist before it and must not be
  // replaced while the menu is in use.
  FLanguageItems = new TLanguageMenu(*FLanguages, &FForm);
  FLanguageItems->SetMenu(languageMenu);
  (void)FLanguages->LoadLanguageNames(ProgramContext().CurrentLangCode);
  // The items are built only after the language names have been loaded, since they show those
  // names.
  FLanguageItems->Rebuild();
  connect(FLanguageItems, &TLanguageMenu::languageItemClicked, this,
          [this](QMenu *, const QString &code) { SetLanguageClick(code); });
}

// Switches the program to the language of the clicked item and brings the check marks in line with
// the outcome. The menu is rebuilt on both paths, because the click itself may already have moved
// the mark.
void TMainMenuBar::SetLanguageClick(const QString &code) {
  if (code == ProgramContext().CurrentLangCode) {
    // The language in use stays checked.
    FLanguageItems->Rebuild();
    return;
  }
  QString error;
  // The windows translate themselves again (language change handlers).
  const QString inUse = ChangeLanguage(code, &error);
  // The names are loaded for the language that ChangeLanguage reports as in use, which may differ
  // from the clicked one. Only if that load fails and no language was reported is the clicked code
  // marked as selected.
  if (!FLanguages->LoadLanguageNames(inUse) && inUse.isEmpty())
    FLanguages->SetSelectedLanguageCode(code);
  // Rebuilt before the error is shown, so that the menu already shows the real state while the
  // message is open.
  FLanguageItems->Rebuild();
  if (!error.isEmpty())
    Interaction().MessageDialog(error, mtError);
}

QMenu *TMainMenuBar::BuildUtilitiesMenu() {
  auto *utils = FForm.menuBar()->addMenu(QString());
  utils->setObjectName(QStringLiteral("pmUtils"));
  // Filling anew before each showing brings in the captions of the current language and the
  // current list of utility programs.
  connect(utils, &QMenu::aboutToShow, this, [this, utils] { FillUtilitiesMenu(utils); });
  // The first fill cannot wait for aboutToShow: PopupAt reads the size of the menu before it opens
  // it, and an empty menu would be placed by the wrong width.
  FillUtilitiesMenu(utils);
  return utils;
}

void TMainMenuBar::BuildHelpMenu() {
  auto *help = FForm.menuBar()->addMenu(QString());
  help->setObjectName(QStringLiteral("pmiHelp"));
  AddItem(help, "pmiHelpContext",
          [] { ShowHelpTopic(QStringLiteral("kl-panel.html"), Interaction()); });
  AddItem(help, "pmiHelpOverview",
          [] { ShowHelpTopic(QStringLiteral("index.html"), Interaction()); });
  AddItem(help, "pmiLicense",
          [] { ShowHelpTopic(QStringLiteral("kl-info.html#license"), Interaction()); });
  AddItem(help, "pmiCheckUpdate", [this] { FForm.CheckForUpdate(); });
  AddItem(help, "pmiVersion", [this] { FForm.ShowVersionInfo(); });
  AddItem(help, "pmiRefs", [] {
    Interaction().MessageDialog(
        _("Kelbrin Backup is built with Qt (windows, network, D-Bus and the regular "
          "expressions of the filters), zlib (compression), OpenSSL (AES encryption, TLS, "
          "hashes) and libcurl (update downloads)."),
        mtInformation);
  });
  AddItem(help, "pmiChangelog", [this] { (void)ShowChangeLog(); });
  // The program's web pages, in the desktop's browser.
  AddItem(help, "pmiHomepage", [] { (void)Interaction().OpenUrl(QUrl(HomepageAddress())); });
  AddItem(help, "pmiDownload", [] { (void)Interaction().OpenUrl(QUrl(DownloadAddress())); });
  // The item is created but hidden. It keeps its name, so Retranslate finds it like the others.
  AddItem(help, "pmiDonate", [] {
    (void)Interaction().OpenUrl(QUrl(DonateAddress()));
  })->setVisible(false);
}

// The main menu as one popup (the button "Open menu" and F10), and the
// utilities menu of the button "Run utility program", both at the right
// end of the menu bar.
void TMainMenuBar::BuildPopupMenus(QMenu *utils) {
  QMenuBar *bar = FForm.menuBar();
  FMainMenu = new QMenu(&FForm);
  FMainMenu->setObjectName(QStringLiteral("pmMain"));
  // The popup takes the same QAction objects as the bar, not copies, so submenus, captions and
  // states agree in both without further work. The utilities menu is left out because it has a
  // button of its own.
  for (QAction *item : bar->actions())
    if (item->menu() != utils)
      FMainMenu->addAction(item);
  FUtilsMenu = utils;
  auto *corner = new QWidget(bar);
  auto *cornerLayout = new QHBoxLayout(corner);
  cornerLayout->setContentsMargins(0, 0, 2, 0);
  cornerLayout->setSpacing(2);
  // Makes one button of the corner. The click handler outlives this function and therefore holds
  // the button and the menu by value as pointers; the buttons belong to the corner widget and go
  // with it.
  const auto popupButton = [this, corner, cornerLayout](const char *name, QMenu *menu,
                                                        QStyle::StandardPixmap icon) {
    auto *button = new QToolButton(corner);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setIcon(FForm.style()->standardIcon(icon));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    cornerLayout->addWidget(button);
    connect(button, &QToolButton::clicked, this, [this, button, menu] { PopupAt(button, menu); });
  };
  popupButton("sbUtils", FUtilsMenu, QStyle::SP_ComputerIcon);
  popupButton("sbMenu", FMainMenu, QStyle::SP_FileDialogDetailedView);
  bar->setCornerWidget(corner, Qt::TopRightCorner);
}

void TMainMenuBar::PopupAt(QWidget *button, QMenu *menu) {
  // Right-aligned below the button, kept on its screen.
  const QPoint bottomRight = button->mapToGlobal(QPoint(button->width(), button->height()));
  // With the button's right edge at 1900 and a menu 300 wide, the menu starts at 1600. With the
  // edge at 200 it would start at -100 and is moved to the left border of the screen's usable
  // area.
  QPoint pos(bottomRight.x() - menu->sizeHint().width(), bottomRight.y());
  if (const QScreen *screen = button->screen())
    pos.setX(qMax(pos.x(), screen->availableGeometry().left()));
  menu->popup(pos);
}

// Sets the texts of the two buttons and of the items made by AddItem, in the language in use. It
// may run any number of times, since it finds the objects by name and only replaces their texts.
void TMainMenuBar::Retranslate() {
  const auto button = [this](const char *name, const QString &caption, const QString &hint) {
    if (auto *b = FForm.findChild<QToolButton *>(QLatin1String(name))) {
      b->setText(caption);
      b->setToolTip(hint);
    }
  };
  button("sbMenu", _("Menu"), _("Open menu"));
  button("sbUtils", _("Utilities"), _("Run utility program"));
  // Pairs of object name and untranslated caption; the order is of no importance. A name without
  // an object is passed over silently, whereas an item missing from the list keeps an empty
  // caption. The "&" marks the letter that opens a menu with Alt.
  const auto menuTexts = std::initializer_list<std::pair<const char *, const char *>>{
      {"pmiTasks", "&Tasks and preferences"},
      {"pmiCreateNew", "Create new backup task"},
      {"pmiTbNewTask", "Create new Thunderbird backup"},
      {"pmiChangelog", "Changelog"},
      {"pmiHomepage", "Homepage"},
      {"pmiDonate", "Donate"},
      {"pmiOpenTask", "Open backup task ..."},
      {"pmiCopyTask", "Copy task file ..."},
      {"pmiRenameTask", "Rename task file ..."},
      {"pmiDelete", "Delete task files ..."},
      {"pmiPrintList", "Print task list ..."},
      {"pmiExportSettings", "Export preferences and tasks ..."},
      {"pmiImportSettings", "Import preferences and tasks ..."},
      {"pmiQuit", "Close Kelbrin Backup"},
      {"pmiActions", "&Actions"},
      {"pmiBackupTasks", "Manage backup tasks"},
      {"pmiTimeSchedules", "Configure backup time schedules"},
      {"pmiTaskScheduler", "Use the system's scheduler"},
      {"pmiBuRun", "Start selected backup tasks"},
      {"pmiBuEdit", "Edit selected backup task"},
      {"pmiRestore", "Restore files from backup"},
      {"pmiVerify", "Verify backed-up files"},
      {"pmiClean", "Clean up backup directory"},
      {"pmiLogs", "&Logs"},
      {"pmiShowCurrentLog", "Show log ..."},
      {"pmiDelCurrentLog", "Delete log ..."},
      {"pmiSelectLog", "Show other log ..."},
      {"pmiErrorLog", "Show error log ..."},
      {"pmiShowFtpLog", "Show FTP communication log ..."},
      {"pmiShowMailLog", "Show mail delivery log ..."},
      {"pmiDeleteLogs", "Delete old log files ..."},
      {"pmiPrefs", "&Preferences"},
      {"pmiView", "View ..."},
      {"pmiStart", "Program start ..."},
      {"pmiShutdown", "Log-out and power-off ..."},
      {"pmiCopyOptions", "Copy options ..."},
      {"pmiSecCopies", "Security copies ..."},
      {"pmiLog", "Log file ..."},
      {"pmiPrinter", "Printer ..."},
      {"pmiDirectories", "Directories ..."},
      {"pmiOther", "Other ..."},
      {"pmiLanguage", "Language"},
      {"pmUtils", "&Utilities"},
      {"pmiHelp", "&Help"},
      {"pmiHelpContext", "Data backups"},
      {"pmiHelpOverview", "Overview"},
      {"pmiLicense", "License"},
      {"pmiWindows", "&View"},
      {"pmiDefPos", "Set to default position"},
      {"pmiDefSize", "Set to default size"},
      {"pmiCheckUpdate", "Check for update ..."},
      {"pmiVersion", "Version"},
      {"pmiRefs", "References"},
      {"pmiDownload", "Download"},
      {"pmiEditCurrentLog", "Edit log settings ..."},
      {"pmiDelFtpLog", "Delete FTP communication log ..."},
      {"pmiDelMailLog", "Delete mail delivery log ..."}};
  for (const auto &[name, caption] : menuTexts) {
    // Menus are looked up first because a submenu takes its caption through setTitle. Only a name
    // that belongs to no menu is searched among the actions.
    if (auto *menu = FForm.findChild<QMenu *>(QLatin1String(name)))
      menu->setTitle(_(caption));
    else if (auto *action = FForm.findChild<QAction *>(QLatin1String(name)))
      action->setText(_(caption));
  }
}

// ---- Utilities -----------------------------------------------------------------------

void TMainMenuBar::FillUtilitiesMenu(QMenu *menu) {
  // Removes the old items so that repeated fills do not pile up. clear() leaves submenu objects
  // alive, which is why they are removed separately below.
  menu->clear();
  // The submenu of the last fill goes with its items.
  for (QMenu *old : menu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly)) {
    // Taking the old submenu out of the menu at once keeps it from being found again by name or by
    // the next fill. Its deletion waits for the event loop, so a handler still running in it is
    // not cut off.
    old->setParent(nullptr);
    old->deleteLater();
  }
  // The utilities button's menu ("pmi" items) names itself; the tray's
  // submenu ("it" items) has its caption.
  const bool button = menu->objectName() == QLatin1String("pmUtils");
  // The same entry gets a different name in each menu: "pmiSched" below the button and "itSched"
  // in the tray.
  const QString prefix = button ? QStringLiteral("pmi") : QStringLiteral("it");
  // This helper holds the prefix by reference and is used only during the fill. The handler it
  // connects stays with the item and therefore holds its own copy of the action.
  const auto item = [this, &prefix](QMenu *in, const char *name, const QString &caption,
                                    std::function<void()> action) {
    QAction *a = in->addAction(caption);
    a->setObjectName(prefix + QLatin1String(name));
    connect(a, &QAction::triggered, this, [action] { action(); });
    return a;
  };
  if (button)
    menu->addSection(_("Utilities"))->setObjectName(QStringLiteral("pmiUtilitiesHeader"));
  // The suite's companion programs; the restore program opens at the
  // selected backup task's destination.
  item(menu, "Sched", _("Configure backup schedules"),
       [this] { StartSuiteProgram(QStringLiteral("KlPlaner"), {}); });
  QMenu *restore = menu->addMenu(_("External Restore program"));
  restore->setObjectName(prefix + QStringLiteral("ExtRestore"));
  item(restore, "RestoreSingleFiles", _("Restore files"), [this] {
    // The task is read at the click, so the current selection counts. A task whose medium has a
    // server address is passed on as an FTP task, for which RestoreFilesArgs gives no folder
    // option; a task file that does not exist is not treated as one.
    const TTaskInfo info = ReadTaskInfo(FForm.BackupPage()->CurrentTask(), FSchedules, false);
    StartSuiteProgram(QStringLiteral("KlRestore"),
                      RestoreFilesArgs(FForm.BackupPage()->ShownDestination(),
                                       info.Exists && MediumTraits(info.Medium).ServerAddress));
  });
  item(restore, "RestoreFromZip", _("Restore from zip archive"), [this] {
    StartSuiteProgram(QStringLiteral("KlRestore"),
                      RestoreFromZipArgs(FForm.BackupPage()->CurrentTask()));
  });
  // Programs of the suite that this system has no counterpart of: their
  // items stay out of sight (a menu offers only what it can do).
  const auto missingHere = [&item](QMenu *in, const char *name, const QString &caption) {
    // The item is still created under its name, only invisible and without any effect.
    item(in, name, caption, [] {})->setVisible(false);
  };
  missingHere(menu, "KlPlaner", _("Start Backup under different account"));
  item(menu, "KlMailBackup", _("Thunderbird mail backup"),
       [this] { StartSuiteProgram(QStringLiteral("KlMailBackup"), {}); });
  item(menu, "KlMobi", _("Portable device backup"),
       [this] { StartSuiteProgram(QStringLiteral("KlMobile"), {}); });
  const QString monitor =
      button ? _("Real time backup with KlWatchdog") : _("Real time backup monitoring");
  missingHere(menu, "KlMon", monitor);
  menu->addSeparator();
  QAction *edit = menu->addAction(_("Utility programs ..."));
  edit->setObjectName(QStringLiteral("pmiUtilities"));
  connect(edit, &QAction::triggered, this, [this] { (void)FForm.EditUtilities(); });
  // The separator is added only when entries follow it.
  if (!P.Settings.Utilities.Items.empty())
    menu->addSeparator();
  for (int i = 0; i < P.Settings.Utilities.Count(); ++i) {
    // The handler keeps its own copy of the path instead of the index, because the list may be
    // edited while this item still exists and the index could then mean another program.
    const QString path = P.Settings.Utilities.Items[i].AppPath;
    QAction *a = menu->addAction(P.Settings.Utilities.Items[i].Caption);
    // The name is "miApp" followed by what AppKey(i) holds after its first three characters, which
    // ties the item to the key of its entry.
    a->setObjectName(QStringLiteral("miApp") + AppKey(i).mid(3));
    connect(a, &QAction::triggered, this, [path] {
      QString error;
      if (!StartUtility(path, error))
        Interaction().MessageDialog(error, mtError);
    });
  }
}

// Finds the program first and reports a missing one by name; only a program that was found is
// started. The arguments are passed as a list, so a path with spaces remains one argument.
void TMainMenuBar::StartSuiteProgram(const QString &name, const QStringList &args) {
  const QString program = FindCompanionProgram(name);
  if (program.isEmpty()) {
    Interaction().MessageDialog(SafeFormat(_("Program \"%s\" not found!"), {name}), mtError);
    return;
  }
  // The program runs on its own; the window does not wait for it.
  (void)FForm.Desktop().StartDetached(program, args);
}

QString TMainMenuBar::FindCompanionProgram(const QString &name) {
  // A program in the folder of this one wins over one of the same name in PATH, so that programs
  // installed together work together. The result is empty if neither place has an executable,
  // which StartSuiteProgram tests.
  const QString beside = AddPathDelimiter(QFileInfo(GetProgramFileName()).absolutePath()) + name;
  if (QFileInfo(beside).isExecutable())
    return beside;
  return QStandardPaths::findExecutable(name);
}

bool TMainMenuBar::ShowChangeLog() {
  // The file name itself passes through the translation, so a language can name a change log of
  // its own.
  const QString file = GetProgramDataFile(_("changelog-e.txt"));
  if (!QFileInfo(file).isFile()) {
    Interaction().MessageDialogAt(FForm.BackupPage()->PanelCorner(),
                                  SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {file}), mtError);
    return false;
  }
  TShowTextRequest request;
  request.Title = GetWindowCaption(_("Show log file"), QString());
  request.FileName = file;
  request.FirstLine = 1;
  request.Kind = stShow;
  request.Buttons = {sbOpen, sbPrint};
  Interaction().ShowTextFile(request);
  return true;
}

// ---- Tasks, export and import --------------------------------------------------------

void TMainMenuBar::NewMailProfileTask() {
  // The editor can be absent, in which case the user is told so and no task is created.
  TEditorLink *editor = FForm.EditorLink();
  if (!editor) {
    Interaction().MessageDialog(EditorNotAvailableText(), mtInformation);
    return;
  }
  const QString file = editor->NewMailProfileTask(&FForm, QStringLiteral("KlMail-Backup"));
  // Without a file name there is no new task, and the list stays as it was.
  if (file.isEmpty())
    return;
  // The new task (the editor has shown it) goes to the top of the list,
  // selected.
  (void)FForm.BackupPage()->SetCurrentTaskFile(file);
}

void TMainMenuBar::CopyTaskCommand() {
  const QString current = FForm.BackupPage()->CurrentTask();
  if (current.isEmpty())
    return;
  // The dialog is told not to ask about an existing file, so such a name reaches CopyTaskFile
  // without a question from here.
  const QString to = QFileDialog::getSaveFileName(
      &FForm, _("Copy task file"), QFileInfo(current).path(),
      _("Backup tasks") + QStringLiteral(" (*.buj)"), nullptr, QFileDialog::DontConfirmOverwrite);
  if (to.isEmpty())
    return;
  // The name typed is completed with "buj" as the task file extension before the copy. An empty
  // result means success, any other text is the error to show.
  const QString error = FForm.CopyTaskFile(current, ExpandTaskFileName(to, QStringLiteral("buj")));
  if (!error.isEmpty())
    Interaction().MessageDialog(error, mtError);
}

void TMainMenuBar::RenameTaskCommand() {
  const QString current = FForm.BackupPage()->CurrentTask();
  if (current.isEmpty())
    return;
  // Only the last extension is cut off: "home.daily.buj" is offered as "home.daily".
  QString name = QFileInfo(current).completeBaseName();
  if (!Interaction().InputText(_("Rename task file"), _("New name:"), name) || name.isEmpty())
    return;
  // A "/" would turn the rest of the name into a path and move the task to another folder.
  // Renaming is meant to stay within the folder of the task.
  if (name.contains(u'/')) {
    Interaction().MessageDialog(_("A file name must not contain \"/\"!"), mtError);
    return;
  }
  // Folder and extension are fixed and only the name changes: "daily" for /tasks/old.buj gives
  // /tasks/daily.buj.
  const QString to = QFileInfo(current).path() + u'/' + name + QStringLiteral(".buj");
  const QString error = FForm.RenameTaskFile(current, to);
  if (!error.isEmpty())
    Interaction().MessageDialog(error, mtError);
}

void TMainMenuBar::DeleteTaskFilesCommand() {
  // Either sign of a running backup is enough: the lock file in the settings folder or a run of
  // this window. The test comes before the file dialog, so the user does not choose files in vain.
  if (LockFileExists(ProgramContext().SettingsFolder) || FForm.RunActive()) {
    Interaction().MessageDialog(
        _("A backup is currently running.\r\nDeleting a task is not possible!"), mtError);
    return;
  }
  const QString current = FForm.BackupPage()->CurrentTask();
  // The dialog starts in the folder of the current task if that file exists, else in the task
  // folder. Cancelling gives an empty list, and the loop below does nothing.
  const QStringList files = QFileDialog::getOpenFileNames(
      &FForm, _("Delete selected tasks"),
      QFileInfo(current).exists() ? QFileInfo(current).path() : ProgramContext().TaskFolder,
      _("Backup tasks") + QStringLiteral(" (*.buj);;") + _("Restore tasks") +
          QStringLiteral(" (*.rsj);;") + _("Verify tasks") + QStringLiteral(" (*.vfj);;") +
          _("Clean-up tasks") + QStringLiteral(" (*.cuj)"));
  for (const QString &file : files) {
    // Each file is confirmed separately. A no skips just this file, and an error is reported
    // without ending the loop, so the remaining files still get their turn.
    if (!Interaction().ConfirmDialog(
            SafeFormat(_("Move task file \"%s\" to the Trash?\r\nIts backups are kept."), {file}),
            false))
      continue;
    const QString error = FForm.DeleteTaskFile(file);
    if (!error.isEmpty())
      Interaction().MessageDialog(error, mtError);
  }
}

void TMainMenuBar::PrintTaskListCommand() {
  QPrinter printer;
  const TPrinterSettings &settings = ProgramContext().ProgSettings.PrinterSettings;
  // An empty name in the preferences leaves the printer that QPrinter chose by itself. The dialog
  // starts with this preset and may change it for this print; the preference is not written back.
  if (!settings.PrtName.isEmpty())
    printer.setPrinterName(settings.PrtName);
  printer.setDocName(_("My backup tasks"));
  QPrintDialog dialog(&printer, &FForm);
  if (dialog.exec() != QDialog::Accepted)
    return;
  (void)FForm.PrintTaskList(printer);
}

void TMainMenuBar::ExportSettingsCommand() {
  const QString title = _("Export program preferences and task files");
  // Only 0, the button "Continue", goes on; any other answer ends the command before something is
  // changed.
  if (ShowSelectDialog(FForm.BackupPage()->PanelCorner(), title,
                       _("Export the program preferences and all configured tasks (backups, "
                         "restores, etc.),\r\npreferably to a USB stick, so that you can import "
                         "them later if necessary,\r\ne.g. in the event of problems or for use on "
                         "another computer?"),
                       mtConfirmation, false, {_("Continue")}) != 0)
    return;
  // The folder of the last export is offered again, the personal folder the first time.
  QString dir = P.Settings.LastExpDir.isEmpty() ? GetPersonalFolder() : P.Settings.LastExpDir;
  if (!SelectShellDirectory(
          _("Select folder to which the program preferences and task files are to be exported"),
          true, true, GetPersonalFolder(), dir))
    return;
  // Remembered as soon as the folder is chosen, so it is offered next time even if the user
  // declines to replace an existing archive.
  P.Settings.LastExpDir = dir;
  const QString zip = AddPathDelimiter(dir) + QString::fromLatin1(DefaultExportName);
  if (QFileInfo::exists(zip) &&
      !Interaction().ConfirmDialog(
          SafeFormat(_("Archive \"%s\" already exists.\r\nDo you want to replace it?"), {zip}),
          false))
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The lists and settings must be stored before the export: ExportSettings gets the name of the
  // ini file, not the settings in memory, and would otherwise miss the latest changes.
  FForm.StoreLists();
  (void)P.SaveToIni();
  const TExportResult result = ExportSettings(zip, P.IniName, ProgramContext().TaskFolder);
  // Qt stacks override cursors, so the one set above needs exactly one restore. It happens before
  // the dialogs below, which would otherwise appear under the wait cursor.
  QApplication::restoreOverrideCursor();
  // Task files that could not be added are listed; the archive holds the rest.
  if (result.ErrorText.isEmpty() && !result.Errors.isEmpty())
    ExecuteStringListDialog(
        FForm.BackupPage()->PanelCorner(), title, _("These tasks could not be exported:"),
        SafeFormat(_("%u tasks successfully exported to \"%s\""), {result.Count, zip}),
        result.Errors);
  else
    Interaction().MessageDialogAt(FForm.BackupPage()->PanelCorner(),
                                  result.Report(zip, ProgramContext().TaskFolder),
                                  result.Written && result.Count > 0 ? mtInformation : mtError);
}

void TMainMenuBar::ImportSettingsCommand() {
  const int answer = ShowSelectDialog(
      FForm.BackupPage()->PanelCorner(), _("Import program preferences and task files"),
      _("Do you want to import the formerly exported program preferences and task "
        "files?\r\nThe current preferences (if selected) and all existing tasks of same name will "
        "be overwritten!"),
      mtConfirmation, false, {_("Continue")}, _("Import program preferences"));
  // The answer carries two values: the low byte is the button and the bit 256 the check box. Thus
  // 0 imports the tasks alone and 256 the preferences as well, while 257 has the button value 1
  // and ends the command. A negative answer is sorted out first because masking its bits would say
  // nothing about a button.
  if (answer < 0 || (answer & 0xFF) != 0)
    return;
  (void)FForm.ImportSettings((answer & 256) != 0);
}

} // namespace kelbrin
