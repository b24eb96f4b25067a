// The keys of the task window and its navigation menu (F12, or a right
// click on the window), which leads to every group of controls on its
// pages: each item shows the page it names and then does what its control
// would.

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

constexpr int spSubDir = TDirectoriesPage::spSubDir;
constexpr int spFiles = TDirectoriesPage::spFiles;
constexpr int spTypes = TDirectoriesPage::spTypes;
constexpr int tpDirs = TToolsPanel::tpDirs;
constexpr int tpTypes = TToolsPanel::tpTypes;

} // namespace

void TBackupForm::FocusControl(const char *name) {
  QWidget *w = findChild<QWidget *>(QLatin1String(name));
  if (!w || !w->isVisible() || !w->isEnabled())
    return;
  // A group takes the focus through its first control that takes it.
  if (w->focusPolicy() == Qt::NoFocus)
    for (QWidget *c : w->findChildren<QWidget *>())
      if (c->focusPolicy() != Qt::NoFocus && c->isVisible() && c->isEnabled()) {
        c->setFocus();
        return;
      }
  w->setFocus();
}

void TBackupForm::ClickControl(const char *name) {
  if (auto *b = findChild<QAbstractButton *>(QLatin1String(name)))
    b->click();
}

void TBackupForm::ShowSelection(int index) {
  FMain->setCurrentIndex(mpDirectories);
  QTabWidget *selection = FDirs->Selection();
  if (index == spTypes) {
    if (!selection->isTabVisible(spTypes))
      return;
    selection->setCurrentIndex(spTypes);
    FTools->Tabs()->setCurrentIndex(tpTypes);
    FTools->ShowTypeList();
    FocusControl("lvInclude");
    return;
  }
  FTools->Tabs()->setCurrentIndex(tpDirs);
  selection->setCurrentIndex(index);
  FocusControl(index == spSubDir ? "DirTreeView" : "FilterBtn");
}

QMenu *TBackupForm::MakeNavigationMenu() {
  auto *menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("pmHelper"));
  AddDestinationItems(menu->addMenu(_("Backup destination")));
  AddDirectoryItems(menu->addMenu(_("Directories to be backed up")));
  AddSelectionItems(menu->addMenu(_("Detailed selections")));
  AddSettingsItems(menu->addMenu(_("Task settings")));
  AddOptionsItems(menu->addMenu(_("Other options")));
  menu->addSeparator();
  menu->addAction(_("Show all files to be backed up ..."), this,
                  [this] { FDirs->ShowBackupInfo(); });
  menu->addAction(_("Show all excluded files ..."), this, [this] {
    FDirs->ShowPreview(true, false, false, _("Preview of excluded files"));
  });
  menu->addAction(_("Update view"), this, [this] { FDirs->UpdateView(); });
  menu->addSeparator();
  menu->addAction(_("Verify backup ..."), this, &TBackupForm::VerifyBackupClick)
      ->setObjectName(QStringLiteral("itmVerifyBackup"));
  QMenu *links = menu->addMenu(_("Create Desktop shortcut"));
  links->setObjectName(QStringLiteral("itmDesktop"));
  AddShortcutItems(links);
  QMenu *help = menu->addMenu(_("Help"));
  help->setObjectName(QStringLiteral("itmHelp"));
  AddHelpItems(help);
  return menu;
}

void TBackupForm::AddDestinationItems(QMenu *dest) {
  QMenu *local = dest->addMenu(_("Local or network"));
  local->addAction(_("Select"), this, [this] { FDestPanel->ClickKind(false); });
  local->addAction(_("Select backup destination directory"), this, [this] {
    if (!FDestPanel->DestIsFtp())
      FDestPanel->DestDirClick();
  });
  local->addAction(_("Edit backup destination directory"), this,
                   [this] { FDestPanel->EditFolderText(); });
  local->addAction(_("Connect to network resource using different credentials"), this,
                   [this] { (void)FDestPanel->EditNetworkAccount(); });
  local->addAction(_("Use volume label instead of mount point"), this,
                   [this] { FDestPanel->VolumeNameClick(); });
  local->addAction(_("Insert placeholder"), this, [this] { FDestPanel->InsertDestPlaceholder(); });
  QMenu *ftp = dest->addMenu(_("FTP server"));
  ftp->addAction(_("Select"), this, [this] { FDestPanel->ClickKind(true); });
  ftp->addAction(_("FTP connection"), this, [this] {
    if (FDestPanel->DestIsFtp())
      (void)FDestPanel->EditFtpDestination(0);
  });
}

void TBackupForm::AddDirectoryItems(QMenu *dirs) {
  const auto onDirs = [this](void (TDirectoriesPage::*action)()) {
    return [this, action] {
      ShowSelection(spSubDir);
      (FDirs->*action)();
    };
  };
  dirs->addAction(_("Select and add directory to task"), this,
                  onDirs(&TDirectoriesPage::AddDirClick));
  dirs->addAction(_("Select and add files to task"), this,
                  onDirs(&TDirectoriesPage::AddFilesClick));
  dirs->addAction(_("List of directories to be backed up"), this, [this] {
    ShowSelection(spSubDir);
    FDirs->FolderList()->setFocus();
  });
  dirs->addAction(_("Remove selected directory from task"), this,
                  onDirs(&TDirectoriesPage::RemoveSelectedDir));
}

void TBackupForm::AddSelectionItems(QMenu *detail) {
  QMenu *sub = detail->addMenu(_("Subdirectories"));
  const auto inSub = [this](const char *name) {
    return [this, name] {
      ShowSelection(spSubDir);
      if (name)
        ClickControl(name);
    };
  };
  sub->addAction(_("Select"), this, inSub(nullptr));
  sub->addAction(_("All except tagged"), this, inSub("rbExcludeDirs"));
  sub->addAction(_("Tagged only"), this, inSub("rbIncludeDirs"));
  QMenu *patterns = sub->addMenu(_("Directory filters"));
  patterns->addAction(_("Edit"), this, inSub("EditDirFilterBtn"));
  patterns->addAction(_("Apply"), this, inSub("ApplyDirFilterBtn"));
  patterns->addAction(_("Remove"), this, inSub("RemDirFilterBtn"));
  // "Update view" of the menus works whatever the size of the folder (the
  // pages offer their button only for a large one).
  sub->addAction(_("Update view"), this, [this] {
    ShowSelection(spSubDir);
    FDirs->UpdateView();
  });
  QMenu *files = detail->addMenu(_("Files"));
  files->addAction(_("Select"), this, [this] { ShowSelection(spFiles); });
  files->addAction(_("Edit filename filter"), this, [this] {
    ShowSelection(spFiles);
    FDirs->FilesPage()->EditNameFilter();
  });
  files->addAction(_("Time slot"), this, [this] {
    ShowSelection(spFiles);
    FocusControl("cbTimeSlot");
  });
  files->addAction(_("Update view"), this, [this] {
    ShowSelection(spFiles);
    FDirs->UpdateView();
  });
  QMenu *types = detail->addMenu(_("Types"));
  // The buttons of the types run even when the page is not offered.
  const auto inTypes = [this](const char *name) {
    return [this, name] {
      ShowSelection(spTypes);
      if (name)
        ClickControl(name);
    };
  };
  types->addAction(_("Select"), this, inTypes(nullptr));
  types->addAction(_("Apply a filter for file type selection"), this, inTypes("ExtFilterBtn"));
  types->addAction(_("Include all file types"), this, inTypes("AlleAnBtn"));
  types->addAction(_("Include selected file types"), this, inTypes("AnBtn"));
  types->addAction(_("Exclude all file types"), this, inTypes("AlleAusBtn"));
  types->addAction(_("Update view"), this, [this] {
    ShowSelection(spTypes);
    FDirs->UpdateView();
  });
  AddTypeListItems(detail->addMenu(_("Preconfigured file type lists")));
}

void TBackupForm::AddTypeListItems(QMenu *lists) {
  const auto inLists = [this](const char *name) {
    return [this, name] {
      ShowSelection(spTypes);
      FTools->Tabs()->setCurrentIndex(tpTypes);
      FTools->TypeListBox()->setFocus();
      if (name)
        ClickControl(name);
    };
  };
  lists->addAction(_("Select"), this, inLists(nullptr));
  lists->addAction(_("New"), this, inLists("NeuFilterBtn"));
  lists->addAction(_("Update"), this, inLists("UpdateFilterBtn"));
  lists->addAction(_("Apply"), this, inLists("UseFilterBtn"));
  lists->addAction(_("Remove"), this, inLists("DelFilterBtn"));
  lists->addAction(_("Load"), this, inLists("LoadFilterBtn"));
  lists->addAction(_("Save"), this, inLists("SaveFilterBtn"));
}

void TBackupForm::AddSettingsItems(QMenu *settings) {
  const auto onSettings = [this](const char *name) {
    return [this, name] {
      FMain->setCurrentIndex(mpSettings);
      FocusControl(name);
    };
  };
  settings->addAction(_("Select"), this, onSettings("gbDestMode"));
  QMenu *method = settings->addMenu(_("Backup method"));
  QMenu *single = method->addMenu(_("Separate files"));
  QMenu *zip = method->addMenu(_("Zip archive(s)"));
  static const char *const layouts[8] = {"rbDrives", "rbOrigin",  "rbOneDir", "rbRoot",
                                         "rbOneZip", "rbZipRoot", "rbZipDir", "rbZipOrg"};
  for (int i = 0; i < 8; ++i)
    (i < 4 ? single : zip)->addAction(DestModeCaption(i), this, [this, i] {
      FMain->setCurrentIndex(mpSettings);
      ClickControl(i < 4 ? "rbSingle" : "rbZip");
      ClickControl(layouts[i]);
    });
  zip->addAction(_("Name of zip archive"), this, onSettings("ZipNameEdit"));
  settings->addAction(_("Backup mode"), this, onSettings("BuModeCB"));
  settings->addAction(_("File processing"), this, onSettings("gbProcess"));
  settings->addAction(_("Miscellaneous"), this, onSettings("gbOther"));
}

void TBackupForm::AddOptionsItems(QMenu *options) {
  const auto onOptions = [this](const char *name) {
    return [this, name] {
      FMain->setCurrentIndex(mpOptions);
      FocusControl(name);
    };
  };
  options->addAction(_("Synchronize backup directory"), this, onOptions("cbSync"));
  options->addAction(_("Security backup of old file versions"), this, onOptions("KeepBakCB"));
  options->addAction(_("Settings for automatic E-Mail delivery after backup"), this,
                     onOptions("cbMail"));
  options->addAction(_("Apply external programs before and after backup"), this,
                     onOptions("cbPreC"));
  QMenu *misc = options->addMenu(_("Miscellaneous"));
  const QStringList subPages = OptionPageTexts();
  for (int i = 0; i < subPages.size(); ++i)
    misc->addAction(subPages.at(i), this, [this, i] {
      FMain->setCurrentIndex(mpOptions);
      if (auto *p = findChild<TOptionsPage *>())
        p->ShowOptionPage(i);
    });
}

void TBackupForm::keyPressEvent(QKeyEvent *event) {
  const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
  const int key = event->key();
  const auto focus = [this](const char *name) { FocusControl(name); };
  const bool ctrl = mods == Qt::ControlModifier;
  const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
  QTabWidget *tools = FTools->Tabs();
  if (mods == Qt::NoModifier && key == Qt::Key_F11) {
    const QString text = F11Text(QApplication::focusWidget());
    if (!text.isEmpty())
      MessageDialog(text, mdtCustom);
  } else if (mods == Qt::NoModifier && key == Qt::Key_F2) {
    ShowHelpTopic(QStringLiteral("kl-task.html"), Interaction());
  } else if (mods == Qt::NoModifier && key == Qt::Key_F5) {
    FDirs->UpdateView();
  } else if (mods == Qt::NoModifier && key == Qt::Key_F10) {
    FMenuBtn->click();
  } else if (mods == Qt::NoModifier && key == Qt::Key_F12) {
    findChild<QMenu *>(QStringLiteral("pmHelper"))->popup(mapToGlobal(rect().topRight()));
  } else if (ctrl && key == Qt::Key_B) {
    FDirs->ShowSelectionPage(spSubDir);
    FDirs->FolderList()->setFocus();
  } else if (ctrl && key == Qt::Key_D) {
    tools->setCurrentIndex(tpDirs);
    FDirs->ShowSelectionPage(spSubDir);
    FDirs->AddDirClick();
  } else if (ctrl && key == Qt::Key_F) {
    FDirs->ShowSelectionPage(spFiles);
  } else if (ctrl && key == Qt::Key_O) {
    FMain->setCurrentIndex(mpOptions);
    focus("cbSync");
  } else if (ctrl && key == Qt::Key_S) {
    FMain->setCurrentIndex(mpSettings);
    focus("gbDestMode");
  } else if (ctrl && key == Qt::Key_T) {
    tools->setCurrentIndex(tpDirs);
    FMain->setCurrentIndex(mpDirectories);
    FDestPanel->DestDirClick();
  } else if (ctrl && key == Qt::Key_U) {
    FDirs->ShowSelectionPage(spSubDir);
    focus("rbExcludeDirs");
  } else if (ctrl && key == Qt::Key_Y) {
    FMain->setCurrentIndex(mpDirectories);
    if (FDirs->Selection()->isTabVisible(spTypes)) {
      FDirs->ShowSelectionPage(spTypes);
      tools->setCurrentIndex(tpTypes);
      FTools->ShowTypeList();
    }
  } else if (ctrlShift && key == Qt::Key_F) {
    FDirs->ShowSelectionPage(spFiles);
    FDirs->FilesPage()->EditNameFilter();
  } else if (ctrlShift && key == Qt::Key_B) {
    FDirs->ShowSelectionPage(spSubDir);
    FDirs->ShowBackupInfo();
  } else if (ctrlShift && key == Qt::Key_A) {
    FDirs->ShowSelectionPage(spSubDir);
    FDirs->SubDirPage()->ApplyPatterns(true);
  } else if (ctrlShift && key == Qt::Key_D) {
    FDirs->ShowSelectionPage(spSubDir);
    FDirs->SubDirPage()->EditPatterns();
  } else if (ctrlShift && key == Qt::Key_Y) {
    FMain->setCurrentIndex(mpDirectories);
    if (FDirs->Selection()->isTabVisible(spTypes)) {
      FDirs->ShowSelectionPage(spTypes);
      ClickControl("ExtFilterBtn");
      tools->setCurrentIndex(tpTypes);
      focus("IncludeRB");
    }
  } else {
    QDialog::keyPressEvent(event);
    return;
  }
  event->accept();
}

} // namespace kelbrin
