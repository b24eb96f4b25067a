/*
 * Steers the task window by menu items and keys, which usually show a page first and then focus a
 * control, click a button or call a method of the page. The menu is built from nested submenus
 * whose lambdas run much later, at the click, and reach the window's parts through FWindow at that
 * moment. Many controls are found by object name, so renaming one makes its item do nothing
 * instead of breaking the build. KeyPressed acts directly on the same parts and helpers, and opens
 * the finished menu for F12.
 */
#include "editor/ui/TaskWindowKeys.h"

#include "editor/ui/TaskWindow.h"

#include "controls/HListBox.h"
#include "controls/HelpKey.h"
#include "controls/ShowMessageDlg.h"
#include "editor/SettingsRules.h"
#include "editor/ui/DestPanel.h"
#include "editor/ui/DirectoriesPage.h"
#include "editor/ui/OptionsPage.h"
#include "editor/ui/TaskPages.h"
#include "editor/ui/ToolsPanel.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/Translation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>

namespace kelbrin {

namespace {

// The sp values are positions among the tabs of the source folder pages, the tp values among those
// of the tools panel, so the two sets are not interchangeable.
constexpr int spSubDir = TDirectoriesPage::spSubDir;
constexpr int spFiles = TDirectoriesPage::spFiles;
constexpr int spTypes = TDirectoriesPage::spTypes;
constexpr int tpDirs = TToolsPanel::tpDirs;
constexpr int tpTypes = TToolsPanel::tpTypes;

} // namespace

void TTaskWindowKeys::FocusControl(const char *name) {
  // The search covers the whole window, and a name that matches nothing ends quietly. A control on
  // a page that is not in front is not visible either, so callers have to switch pages before they
  // come here.
  QWidget *w = FWindow.findChild<QWidget *>(QLatin1String(name));
  if (!w || !w->isVisible() || !w->isEnabled())
    return;
  // A group takes the focus through its first control that takes it.
  if (w->focusPolicy() == Qt::NoFocus)
    for (QWidget *c : w->findChildren<QWidget *>())
      if (c->focusPolicy() != Qt::NoFocus && c->isVisible() && c->isEnabled()) {
        c->setFocus();
        return;
      }
  // Reached by a control that takes the focus itself, and by a group in which no child could take
  // it.
  w->setFocus();
}

void TTaskWindowKeys::ClickControl(const char *name) {
  // click() does nothing on a disabled button but works on a hidden one, so an item can act on a
  // page that is not in front.
  if (auto *b = FWindow.findChild<QAbstractButton *>(QLatin1String(name)))
    b->click();
}

void TTaskWindowKeys::ShowSelection(int index) {
  // The main tab changes before anything else, because FocusControl below skips controls that are
  // not visible.
  FWindow.FMain->setCurrentIndex(TBackupForm::mpDirectories);
  QTabWidget *selection = FWindow.FDirs->Selection();
  if (index == spTypes) {
    // When the types tab is hidden, the main tab has already changed, but the tools panel, the
    // selected tab and the focus are left alone here.
    if (!selection->isTabVisible(spTypes))
      return;
    selection->setCurrentIndex(spTypes);
    FWindow.FTools->Tabs()->setCurrentIndex(tpTypes);
    FWindow.FTools->ShowTypeList();
    FocusControl("lvInclude");
    return;
  }
  FWindow.FTools->Tabs()->setCurrentIndex(tpDirs);
  selection->setCurrentIndex(index);
  // spSubDir leads to the folder tree; the other index that gets this far, spFiles, leads to the
  // button of the file filter.
  FocusControl(index == spSubDir ? "DirTreeView" : "FilterBtn");
}

QMenu *TTaskWindowKeys::MakeNavigationMenu() {
  // The window owns the menu as its parent. With &FWindow as context the connections end with the
  // window, but the lambdas hold this object, which therefore has to live as long as an item can
  // be triggered.
  auto *menu = new QMenu(&FWindow);
  // KeyPressed looks the menu up by this name for F12, so the two strings must stay the same.
  menu->setObjectName(QStringLiteral("pmHelper"));
  AddDestinationItems(menu->addMenu(_("Backup destination")));
  AddDirectoryItems(menu->addMenu(_("Directories to be backed up")));
  AddSelectionItems(menu->addMenu(_("Detailed selections")));
  AddSettingsItems(menu->addMenu(_("Task settings")));
  AddOptionsItems(menu->addMenu(_("Other options")));
  menu->addSeparator();
  menu->addAction(_("Show all files to be backed up ..."), &FWindow,
                  [this] { FWindow.FDirs->ShowBackupInfo(); });
  menu->addAction(_("Show all excluded files ..."), &FWindow, [this] {
    FWindow.FDirs->ShowPreview(true, false, false, _("Preview of excluded files"));
  });
  menu->addAction(_("Update view"), &FWindow, [this] { FWindow.FDirs->UpdateView(); });
  menu->addSeparator();
  menu->addAction(_("Verify backup ..."), &FWindow, &TBackupForm::VerifyBackupClick)
      ->setObjectName(QStringLiteral("itmVerifyBackup"));
  QMenu *links = menu->addMenu(_("Create Desktop shortcut"));
  links->setObjectName(QStringLiteral("itmDesktop"));
  FWindow.AddShortcutItems(links);
  QMenu *help = menu->addMenu(_("Help"));
  help->setObjectName(QStringLiteral("itmHelp"));
  FWindow.AddHelpItems(help);
  return menu;
}

void TTaskWindowKeys::AddDestinationItems(QMenu *dest) {
  QMenu *local = dest->addMenu(_("Local or network"));
  // false stands for the local or network kind, true in the FTP branch below for the server.
  local->addAction(_("Select"), &FWindow, [this] { FWindow.FDestPanel->ClickKind(false); });
  local->addAction(_("Select backup destination directory"), &FWindow, [this] {
    // Does nothing while the destination is an FTP server; the connection item below has the
    // opposite test. Both leave changing the kind to the two "Select" items.
    if (!FWindow.FDestPanel->DestIsFtp())
      FWindow.FDestPanel->DestDirClick();
  });
  local->addAction(_("Edit backup destination directory"), &FWindow,
                   [this] { FWindow.FDestPanel->EditFolderText(); });
  // The result is dropped, as a menu item has no caller to hand it to.
  local->addAction(_("Connect to network resource using different credentials"), &FWindow,
                   [this] { (void)FWindow.FDestPanel->EditNetworkAccount(); });
  local->addAction(_("Use volume label instead of mount point"), &FWindow,
                   [this] { FWindow.FDestPanel->VolumeNameClick(); });
  local->addAction(_("Insert placeholder"), &FWindow,
                   [this] { FWindow.FDestPanel->InsertDestPlaceholder(); });
  QMenu *ftp = dest->addMenu(_("FTP server"));
  ftp->addAction(_("Select"), &FWindow, [this] { FWindow.FDestPanel->ClickKind(true); });
  ftp->addAction(_("FTP connection"), &FWindow, [this] {
    if (FWindow.FDestPanel->DestIsFtp())
      (void)FWindow.FDestPanel->EditFtpDestination(0);
  });
}

void TTaskWindowKeys::AddDirectoryItems(QMenu *dirs) {
  // Builds the handler for one page method. action is captured by value, because onDirs has
  // returned long before the item is clicked. The page is shown first, so the method runs with its
  // page in view.
  const auto onDirs = [this](void (TDirectoriesPage::*action)()) {
    return [this, action] {
      ShowSelection(spSubDir);
      (FWindow.FDirs->*action)();
    };
  };
  dirs->addAction(_("Select and add directory to task"), &FWindow,
                  onDirs(&TDirectoriesPage::AddDirClick));
  dirs->addAction(_("Select and add files to task"), &FWindow,
                  onDirs(&TDirectoriesPage::AddFilesClick));
  dirs->addAction(_("List of directories to be backed up"), &FWindow, [this] {
    ShowSelection(spSubDir);
    // ShowSelection has just tried to focus the folder tree, so the list has to take the focus
    // afterwards.
    FWindow.FDirs->FolderList()->setFocus();
  });
  dirs->addAction(_("Remove selected directory from task"), &FWindow,
                  onDirs(&TDirectoriesPage::RemoveSelectedDir));
}

void TTaskWindowKeys::AddSelectionItems(QMenu *detail) {
  QMenu *sub = detail->addMenu(_("Subdirectories"));
  // Only the pointer is kept, so name must point to a string that lives as long as the menu, as
  // the literals below do. nullptr means show the page and click nothing.
  const auto inSub = [this](const char *name) {
    return [this, name] {
      ShowSelection(spSubDir);
      if (name)
        ClickControl(name);
    };
  };
  sub->addAction(_("Select"), &FWindow, inSub(nullptr));
  // The item presses the real button instead of setting a value, so whatever is connected to the
  // button's click runs as it does for the mouse.
  sub->addAction(_("All except tagged"), &FWindow, inSub("rbExcludeDirs"));
  sub->addAction(_("Tagged only"), &FWindow, inSub("rbIncludeDirs"));
  QMenu *patterns = sub->addMenu(_("Directory filters"));
  patterns->addAction(_("Edit"), &FWindow, inSub("EditDirFilterBtn"));
  patterns->addAction(_("Apply"), &FWindow, inSub("ApplyDirFilterBtn"));
  patterns->addAction(_("Remove"), &FWindow, inSub("RemDirFilterBtn"));
  // "Update view" of the menus works whatever the size of the folder (the
  // pages offer their button only for a large one).
  sub->addAction(_("Update view"), &FWindow, [this] {
    ShowSelection(spSubDir);
    FWindow.FDirs->UpdateView();
  });
  QMenu *files = detail->addMenu(_("Files"));
  files->addAction(_("Select"), &FWindow, [this] { ShowSelection(spFiles); });
  files->addAction(_("Edit filename filter"), &FWindow, [this] {
    ShowSelection(spFiles);
    FWindow.FDirs->FilesPage()->EditNameFilter();
  });
  files->addAction(_("Time slot"), &FWindow, [this] {
    ShowSelection(spFiles);
    // Moves the focus on from the filter button, which ShowSelection chose for this page.
    FocusControl("cbTimeSlot");
  });
  files->addAction(_("Update view"), &FWindow, [this] {
    ShowSelection(spFiles);
    FWindow.FDirs->UpdateView();
  });
  QMenu *types = detail->addMenu(_("Types"));
  // The buttons of the types run even when the page is not offered.
  const auto inTypes = [this](const char *name) {
    return [this, name] {
      // With the types tab hidden this returns early, and the click that follows still reaches its
      // button, since ClickControl does not ask whether it is visible.
      ShowSelection(spTypes);
      if (name)
        ClickControl(name);
    };
  };
  types->addAction(_("Select"), &FWindow, inTypes(nullptr));
  types->addAction(_("Apply a filter for file type selection"), &FWindow, inTypes("ExtFilterBtn"));
  types->addAction(_("Include all file types"), &FWindow, inTypes("AlleAnBtn"));
  types->addAction(_("Include selected file types"), &FWindow, inTypes("AnBtn"));
  types->addAction(_("Exclude all file types"), &FWindow, inTypes("AlleAusBtn"));
  types->addAction(_("Update view"), &FWindow, [this] {
    ShowSelection(spTypes);
    FWindow.FDirs->UpdateView();
  });
  AddTypeListItems(detail->addMenu(_("Preconfigured file type lists")));
}

void TTaskWindowKeys::AddTypeListItems(QMenu *lists) {
  const auto inLists = [this](const char *name) {
    return [this, name] {
      ShowSelection(spTypes);
      // ShowSelection skips the tools panel when the types tab is hidden, so the panel is switched
      // here in any case. The focus then goes to the box of type lists instead of lvInclude.
      FWindow.FTools->Tabs()->setCurrentIndex(tpTypes);
      FWindow.FTools->TypeListBox()->setFocus();
      if (name)
        ClickControl(name);
    };
  };
  lists->addAction(_("Select"), &FWindow, inLists(nullptr));
  lists->addAction(_("New"), &FWindow, inLists("NeuFilterBtn"));
  lists->addAction(_("Update"), &FWindow, inLists("UpdateFilterBtn"));
  lists->addAction(_("Apply"), &FWindow, inLists("UseFilterBtn"));
  lists->addAction(_("Remove"), &FWindow, inLists("DelFilterBtn"));
  lists->addAction(_("Load"), &FWindow, inLists("LoadFilterBtn"));
  lists->addAction(_("Save"), &FWindow, inLists("SaveFilterBtn"));
}

void TTaskWindowKeys::AddSettingsItems(QMenu *settings) {
  // Here name must not be nullptr, unlike in the branches above, because it goes to FocusControl
  // unchecked.
  const auto onSettings = [this](const char *name) {
    return [this, name] {
      FWindow.FMain->setCurrentIndex(TBackupForm::mpSettings);
      FocusControl(name);
    };
  };
  settings->addAction(_("Select"), &FWindow, onSettings("gbDestMode"));
  QMenu *method = settings->addMenu(_("Backup method"));
  QMenu *single = method->addMenu(_("Separate files"));
  QMenu *zip = method->addMenu(_("Zip archive(s)"));
  // The positions match the numbers given to DestModeCaption: 0 to 3 are separate files, 4 to 7
  // zip archives. The table is static, so the lambdas can read it after this function has
  // returned.
  static const char *const layouts[8] = {"rbDrives", "rbOrigin",  "rbOneDir", "rbRoot",
                                         "rbOneZip", "rbZipRoot", "rbZipDir", "rbZipOrg"};
  // For i = 5 the item goes into the zip submenu, and choosing it clicks rbZip and then rbZipRoot.
  for (int i = 0; i < 8; ++i)
    (i < 4 ? single : zip)->addAction(DestModeCaption(i), &FWindow, [this, i] {
      FWindow.FMain->setCurrentIndex(TBackupForm::mpSettings);
      // The method is clicked before its layout, since a layout button that is disabled at that
      // moment would ignore the click.
      ClickControl(i < 4 ? "rbSingle" : "rbZip");
      ClickControl(layouts[i]);
    });
  zip->addAction(_("Name of zip archive"), &FWindow, onSettings("ZipNameEdit"));
  settings->addAction(_("Backup mode"), &FWindow, onSettings("BuModeCB"));
  settings->addAction(_("File processing"), &FWindow, onSettings("gbProcess"));
  settings->addAction(_("Miscellaneous"), &FWindow, onSettings("gbOther"));
}

void TTaskWindowKeys::AddOptionsItems(QMenu *options) {
  const auto onOptions = [this](const char *name) {
    return [this, name] {
      FWindow.FMain->setCurrentIndex(TBackupForm::mpOptions);
      FocusControl(name);
    };
  };
  options->addAction(_("Synchronize backup directory"), &FWindow, onOptions("cbSync"));
  options->addAction(_("Security backup of old file versions"), &FWindow, onOptions("KeepBakCB"));
  options->addAction(_("Settings for automatic E-Mail delivery after backup"), &FWindow,
                     onOptions("cbMail"));
  options->addAction(_("Apply external programs before and after backup"), &FWindow,
                     onOptions("cbPreC"));
  QMenu *misc = options->addMenu(_("Miscellaneous"));
  // The position of a text in this list is the number given to ShowOptionPage, so the texts and
  // the option pages must keep the same order.
  const QStringList subPages = OptionPageTexts();
  for (int i = 0; i < subPages.size(); ++i)
    misc->addAction(subPages.at(i), &FWindow, [this, i] {
      FWindow.FMain->setCurrentIndex(TBackupForm::mpOptions);
      // Looked up at the click instead of being kept; where there is no such page, only the main
      // tab changes.
      if (auto *p = FWindow.findChild<TOptionsPage *>())
        p->ShowOptionPage(i);
    });
}

bool TTaskWindowKeys::KeyPressed(QKeyEvent *event) {
  // Only Ctrl and Shift count. Alt, Meta and the keypad flag are masked out, so Alt+F5 acts like
  // F5 if it arrives here, while Shift+F5 matches no branch and gives false.
  const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
  const int key = event->key();
  const auto focus = [this](const char *name) { FocusControl(name); };
  // Both tests compare the whole set of modifiers, so Ctrl+Shift+F never counts as Ctrl+F and the
  // order of the branches does not matter for such pairs.
  const bool ctrl = mods == Qt::ControlModifier;
  const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
  QTabWidget *tools = FWindow.FTools->Tabs();
  if (mods == Qt::NoModifier && key == Qt::Key_F11) {
    // focusWidget() is null when no widget of the application has the focus. An empty text opens
    // no box, yet the key counts as handled.
    const QString text = FWindow.F11Text(QApplication::focusWidget());
    if (!text.isEmpty())
      MessageDialog(text, mdtCustom);
  } else if (mods == Qt::NoModifier && key == Qt::Key_F2) {
    ShowHelpTopic(QStringLiteral("kl-task.html"), Interaction());
  } else if (mods == Qt::NoModifier && key == Qt::Key_F5) {
    FWindow.FDirs->UpdateView();
  } else if (mods == Qt::NoModifier && key == Qt::Key_F10) {
    // Going through the button makes the key do what a mouse click does, and nothing while the
    // button is disabled.
    FWindow.FMenuBtn->click();
  } else if (mods == Qt::NoModifier && key == Qt::Key_F12) {
    // The menu must have been built before this key arrives. rect() is in the window's own
    // coordinates, so its corner is mapped to the screen; popup() returns at once without waiting
    // for a choice.
    FWindow.findChild<QMenu *>(QStringLiteral("pmHelper"))
        ->popup(FWindow.mapToGlobal(FWindow.rect().topRight()));
  } else if (ctrl && key == Qt::Key_B) {
    FWindow.FDirs->ShowSelectionPage(spSubDir);
    FWindow.FDirs->FolderList()->setFocus();
  } else if (ctrl && key == Qt::Key_D) {
    tools->setCurrentIndex(tpDirs);
    FWindow.FDirs->ShowSelectionPage(spSubDir);
    FWindow.FDirs->AddDirClick();
  } else if (ctrl && key == Qt::Key_F) {
    FWindow.FDirs->ShowSelectionPage(spFiles);
  } else if (ctrl && key == Qt::Key_O) {
    // The tab has to change before the focus, or cbSync would still be hidden and FocusControl
    // would pass it over.
    FWindow.FMain->setCurrentIndex(TBackupForm::mpOptions);
    focus("cbSync");
  } else if (ctrl && key == Qt::Key_S) {
    FWindow.FMain->setCurrentIndex(TBackupForm::mpSettings);
    focus("gbDestMode");
  } else if (ctrl && key == Qt::Key_T) {
    tools->setCurrentIndex(tpDirs);
    FWindow.FMain->setCurrentIndex(TBackupForm::mpDirectories);
    FWindow.FDestPanel->DestDirClick();
  } else if (ctrl && key == Qt::Key_U) {
    FWindow.FDirs->ShowSelectionPage(spSubDir);
    focus("rbExcludeDirs");
  } else if (ctrl && key == Qt::Key_Y) {
    FWindow.FMain->setCurrentIndex(TBackupForm::mpDirectories);
    // Without the types tab only the main tab changes, and the key is still used up, because the
    // function ends with true.
    if (FWindow.FDirs->Selection()->isTabVisible(spTypes)) {
      FWindow.FDirs->ShowSelectionPage(spTypes);
      tools->setCurrentIndex(tpTypes);
      FWindow.FTools->ShowTypeList();
    }
  } else if (ctrlShift && key == Qt::Key_F) {
    FWindow.FDirs->ShowSelectionPage(spFiles);
    FWindow.FDirs->FilesPage()->EditNameFilter();
  } else if (ctrlShift && key == Qt::Key_B) {
    FWindow.FDirs->ShowSelectionPage(spSubDir);
    FWindow.FDirs->ShowBackupInfo();
  } else if (ctrlShift && key == Qt::Key_A) {
    FWindow.FDirs->ShowSelectionPage(spSubDir);
    FWindow.FDirs->SubDirPage()->ApplyPatterns(true);
  } else if (ctrlShift && key == Qt::Key_D) {
    FWindow.FDirs->ShowSelectionPage(spSubDir);
    FWindow.FDirs->SubDirPage()->EditPatterns();
  } else if (ctrlShift && key == Qt::Key_Y) {
    FWindow.FMain->setCurrentIndex(TBackupForm::mpDirectories);
    if (FWindow.FDirs->Selection()->isTabVisible(spTypes)) {
      FWindow.FDirs->ShowSelectionPage(spTypes);
      // This click depends on the types tab being offered, whereas the menu item for the same
      // button clicks in either case.
      ClickControl("ExtFilterBtn");
      tools->setCurrentIndex(tpTypes);
      focus("IncludeRB");
    }
  } else {
    // Reached only when no branch matches. A key that matched but found nothing to do still
    // returns true and is not passed on.
    return false;
  }
  return true;
}

} // namespace kelbrin
