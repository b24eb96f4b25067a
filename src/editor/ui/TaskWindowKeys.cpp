// The keys of the task window and its navigation menu (F12, or a right
// click on the window), which leads to every group of controls on its
// pages: each item shows the page it names and then does what its control
// would.

#include "editor/ui/TaskWindow.h"

#include "controls/HListBox.h"
#include "controls/HelpKey.h"
#include "controls/ShowMessageDlg.h"
#include "editor/SettingsRules.h"
#include "editor/ui/OptionsPage.h"
#include "editor/ui/TaskPages.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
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

enum TSelectionPageIndex { spSubDir, spFiles, spTypes };
enum TMainPageIndex { mpDirectories, mpSettings, mpOptions };
enum TToolPageIndex { tpDirs, tpTypes };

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

QMenu *TBackupForm::MakeNavigationMenu() {
  auto *menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("pmHelper"));
  const auto click = [this](const char *name) {
    if (auto *b = findChild<QAbstractButton *>(QLatin1String(name)))
      b->click();
  };
  const auto focus = [this](const char *name) { FocusControl(name); };
  const auto page = [this](int index) { FMain->setCurrentIndex(index); };
  // The selection pages of the source folders, with the tools beside them.
  const auto selection = [this, page, focus](int index) {
    page(mpDirectories);
    if (index == spTypes) {
      if (!FSelection->isTabVisible(spTypes))
        return;
      FSelection->setCurrentIndex(spTypes);
      FTools->setCurrentIndex(tpTypes);
      ShowTypeList();
      focus("lvInclude");
      return;
    }
    FTools->setCurrentIndex(tpDirs);
    FSelection->setCurrentIndex(index);
    focus(index == spSubDir ? "DirTreeView" : "FilterBtn");
  };

  QMenu *dest = menu->addMenu(_("Backup destination"));
  QMenu *local = dest->addMenu(_("Local or network"));
  local->addAction(_("Select"), this, [this] { FRbWin->click(); });
  local->addAction(_("Select backup destination directory"), this, [this] {
    if (!DestIsFtp())
      DestDirClick();
  });
  local->addAction(_("Edit backup destination directory"), this, [this] {
    FRbWin->click();
    FDest->setFocus();
  });
  local->addAction(_("Connect to network resource using different credentials"), this,
                   [this] { (void)EditNetworkAccount(); });
  local->addAction(_("Use volume label instead of mount point"), this,
                   &TBackupForm::VolumeNameClick);
  local->addAction(_("Insert placeholder"), this, &TBackupForm::InsertDestPlaceholder);
  QMenu *ftp = dest->addMenu(_("FTP server"));
  ftp->addAction(_("Select"), this, [this] { FRbFtp->click(); });
  ftp->addAction(_("FTP connection"), this, [this] {
    if (DestIsFtp())
      (void)EditFtpDestination(0);
  });

  QMenu *dirs = menu->addMenu(_("Directories to be backed up"));
  const auto onDirs = [this, selection](void (TBackupForm::*action)()) {
    return [this, selection, action] {
      selection(spSubDir);
      (this->*action)();
    };
  };
  dirs->addAction(_("Select and add directory to task"), this, onDirs(&TBackupForm::AddDirClick));
  dirs->addAction(_("Select and add files to task"), this, onDirs(&TBackupForm::AddFilesClick));
  dirs->addAction(_("List of directories to be backed up"), this, [this, selection] {
    selection(spSubDir);
    FDirList->setFocus();
  });
  dirs->addAction(_("Remove selected directory from task"), this,
                  onDirs(&TBackupForm::RemoveSelectedDir));

  QMenu *detail = menu->addMenu(_("Detailed selections"));
  QMenu *sub = detail->addMenu(_("Subdirectories"));
  const auto inSub = [selection, click](const char *name) {
    return [selection, click, name] {
      selection(spSubDir);
      if (name)
        click(name);
    };
  };
  sub->addAction(_("Select"), this, inSub(nullptr));
  sub->addAction(_("All except tagged"), this, inSub("rbExcludeDirs"));
  sub->addAction(_("Tagged only"), this, inSub("rbIncludeDirs"));
  QMenu *patterns = sub->addMenu(_("Directory filters"));
  patterns->addAction(_("Edit"), this, inSub("EditDirFilterBtn"));
  patterns->addAction(_("Apply"), this, inSub("ApplyDirFilterBtn"));
  patterns->addAction(_("Remove"), this, inSub("RemDirFilterBtn"));
  sub->addAction(_("Update view"), this, inSub("btnUpdate"));
  QMenu *files = detail->addMenu(_("Files"));
  files->addAction(_("Select"), this, [selection] { selection(spFiles); });
  files->addAction(_("Edit filename filter"), this, [this, selection] {
    selection(spFiles);
    FFilesPage->EditNameFilter();
  });
  files->addAction(_("Time slot"), this, [selection, focus] {
    selection(spFiles);
    focus("cbTimeSlot");
  });
  files->addAction(_("Update view"), this, [this, selection] {
    selection(spFiles);
    UpdateView();
  });
  QMenu *types = detail->addMenu(_("Types"));
  // The buttons of the types run even when the page is not offered.
  const auto inTypes = [selection, click](const char *name) {
    return [selection, click, name] {
      selection(spTypes);
      if (name)
        click(name);
    };
  };
  types->addAction(_("Select"), this, inTypes(nullptr));
  types->addAction(_("Apply a filter for file type selection"), this, inTypes("ExtFilterBtn"));
  types->addAction(_("Include all file types"), this, inTypes("AlleAnBtn"));
  types->addAction(_("Include selected file types"), this, inTypes("AnBtn"));
  types->addAction(_("Exclude all file types"), this, inTypes("AlleAusBtn"));
  types->addAction(_("Update view"), this, inTypes("btnTypesUpdate"));
  QMenu *lists = detail->addMenu(_("Preconfigured file type lists"));
  const auto inLists = [this, selection, click](const char *name) {
    return [this, selection, click, name] {
      selection(spTypes);
      FTools->setCurrentIndex(tpTypes);
      FTypeListCombo->setFocus();
      if (name)
        click(name);
    };
  };
  lists->addAction(_("Select"), this, inLists(nullptr));
  lists->addAction(_("New"), this, inLists("NeuFilterBtn"));
  lists->addAction(_("Update"), this, inLists("UpdateFilterBtn"));
  lists->addAction(_("Apply"), this, inLists("UseFilterBtn"));
  lists->addAction(_("Remove"), this, inLists("DelFilterBtn"));
  lists->addAction(_("Load"), this, inLists("LoadFilterBtn"));
  lists->addAction(_("Save"), this, inLists("SaveFilterBtn"));

  QMenu *settings = menu->addMenu(_("Task settings"));
  const auto onSettings = [page, focus](const char *name) {
    return [page, focus, name] {
      page(mpSettings);
      focus(name);
    };
  };
  settings->addAction(_("Select"), this, onSettings("gbDestMode"));
  QMenu *method = settings->addMenu(_("Backup method"));
  QMenu *single = method->addMenu(_("Separate files"));
  QMenu *zip = method->addMenu(_("Zip archive(s)"));
  static const char *const layouts[8] = {"rbDrives", "rbOrigin",  "rbOneDir", "rbRoot",
                                         "rbOneZip", "rbZipRoot", "rbZipDir", "rbZipOrg"};
  for (int i = 0; i < 8; ++i)
    (i < 4 ? single : zip)->addAction(DestModeCaption(i), this, [page, click, i] {
      page(mpSettings);
      click(i < 4 ? "rbSingle" : "rbZip");
      click(layouts[i]);
    });
  zip->addAction(_("Name of zip archive"), this, onSettings("ZipNameEdit"));
  settings->addAction(_("Backup mode"), this, onSettings("BuModeCB"));
  settings->addAction(_("File processing"), this, onSettings("gbProcess"));
  settings->addAction(_("Miscellaneous"), this, onSettings("gbOther"));

  QMenu *options = menu->addMenu(_("Other options"));
  const auto onOptions = [page, focus](const char *name) {
    return [page, focus, name] {
      page(mpOptions);
      focus(name);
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
    misc->addAction(subPages.at(i), this, [this, page, i] {
      page(mpOptions);
      if (auto *p = findChild<TOptionsPage *>())
        p->ShowOptionPage(i);
    });

  menu->addSeparator();
  menu->addAction(_("Show all files to be backed up ..."), this, &TBackupForm::ShowBackupInfo);
  menu->addAction(_("Show all excluded files ..."), this,
                  [this] { ShowPreview(true, false, false, _("Preview of excluded files")); });
  menu->addAction(_("Update view"), this, &TBackupForm::UpdateView);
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

void TBackupForm::keyPressEvent(QKeyEvent *event) {
  const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
  const int key = event->key();
  const auto focus = [this](const char *name) { FocusControl(name); };
  const bool ctrl = mods == Qt::ControlModifier;
  const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
  if (mods == Qt::NoModifier && key == Qt::Key_F11) {
    const QString text = F11Text(QApplication::focusWidget());
    if (!text.isEmpty())
      MessageDialog(text, mdtCustom);
  } else if (mods == Qt::NoModifier && key == Qt::Key_F2) {
    ShowHelpTopic(QStringLiteral("kl-task.html"));
  } else if (mods == Qt::NoModifier && key == Qt::Key_F5) {
    UpdateView();
  } else if (mods == Qt::NoModifier && key == Qt::Key_F10) {
    FMenuBtn->click();
  } else if (mods == Qt::NoModifier && key == Qt::Key_F12) {
    findChild<QMenu *>(QStringLiteral("pmHelper"))->popup(mapToGlobal(rect().topRight()));
  } else if (ctrl && key == Qt::Key_B) {
    ShowSelectionPage(spSubDir);
    FDirList->setFocus();
  } else if (ctrl && key == Qt::Key_D) {
    FTools->setCurrentIndex(tpDirs);
    ShowSelectionPage(spSubDir);
    AddDirClick();
  } else if (ctrl && key == Qt::Key_F) {
    ShowSelectionPage(spFiles);
  } else if (ctrl && key == Qt::Key_O) {
    FMain->setCurrentIndex(mpOptions);
    focus("cbSync");
  } else if (ctrl && key == Qt::Key_S) {
    FMain->setCurrentIndex(mpSettings);
    focus("gbDestMode");
  } else if (ctrl && key == Qt::Key_T) {
    FTools->setCurrentIndex(tpDirs);
    FMain->setCurrentIndex(mpDirectories);
    DestDirClick();
  } else if (ctrl && key == Qt::Key_U) {
    ShowSelectionPage(spSubDir);
    focus("rbExcludeDirs");
  } else if (ctrl && key == Qt::Key_Y) {
    FMain->setCurrentIndex(mpDirectories);
    if (FSelection->isTabVisible(spTypes)) {
      ShowSelectionPage(spTypes);
      FTools->setCurrentIndex(tpTypes);
      ShowTypeList();
    }
  } else if (ctrlShift && key == Qt::Key_F) {
    ShowSelectionPage(spFiles);
    FFilesPage->EditNameFilter();
  } else if (ctrlShift && key == Qt::Key_B) {
    ShowSelectionPage(spSubDir);
    ShowBackupInfo();
  } else if (ctrlShift && key == Qt::Key_A) {
    ShowSelectionPage(spSubDir);
    FSubDirPage->ApplyPatterns(true);
  } else if (ctrlShift && key == Qt::Key_D) {
    ShowSelectionPage(spSubDir);
    FSubDirPage->EditPatterns();
  } else if (ctrlShift && key == Qt::Key_Y) {
    FMain->setCurrentIndex(mpDirectories);
    if (FSelection->isTabVisible(spTypes)) {
      ShowSelectionPage(spTypes);
      if (auto *b = findChild<QAbstractButton *>(QStringLiteral("ExtFilterBtn")))
        b->click();
      FTools->setCurrentIndex(tpTypes);
      focus("IncludeRB");
    }
  } else {
    QDialog::keyPressEvent(event);
    return;
  }
  event->accept();
}

} // namespace kelbrin
