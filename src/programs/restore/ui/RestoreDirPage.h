#pragma once
// KlRestore's directory page: the folder tree ("Directories:") on the left;
// on the right the folder box ("Restore from") with the way to restore, one
// page per way (the folder's files in a list for "selected files", the name
// filter and the rule for the older copies the backup kept for "whole
// directory", the day and the folder masks for "files from schedule"), and
// below them the selection buttons, the unpack options, Open and the file
// types. What the controls mean for a restore is the window's (TMainForm):
// the page builds them, keeps what concerns only itself (the selection
// buttons, the defaults of the suffix and of the days, the options that have
// no meaning inside an archive) and hands the rest on as signals.
//
// Window thread only.

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QStackedWidget;
class QTreeView;

namespace kelbrin {

class TFolderTreeModel;
class TRestoreItemModel;

class TRestoreDirPage : public QWidget {
  Q_OBJECT
public:
  explicit TRestoreDirPage(QWidget *parent);

  // ---- The page's controls, which the window reads and sets
  QTreeView *fShellTreeView = nullptr, *fShellListView = nullptr;
  TFolderTreeModel *FFolderTree = nullptr;
  TRestoreItemModel *FShellFiles = nullptr;
  QComboBox *edFolder = nullptr;
  QRadioButton *rbFiles = nullptr, *rbDirs = nullptr, *rbSched = nullptr;
  QStackedWidget *pcSource = nullptr;
  QWidget *tsFiles = nullptr, *tsDir = nullptr, *tsSched = nullptr;
  QPushButton *btOpen = nullptr, *btAllFiles = nullptr, *btNoFiles = nullptr;
  QWidget *paUnpack = nullptr;
  QCheckBox *GzUnPackCB = nullptr, *ZipUnpackCB = nullptr, *cbDecrypt = nullptr;
  QCheckBox *cbSubDirs = nullptr, *cbEmptyDirs = nullptr;
  QLineEdit *edDFileFilter = nullptr, *edSFileFilter = nullptr, *edtBakSuffix = nullptr;
  QLabel *lbDRegular = nullptr, *lbSRegular = nullptr;
  QGroupBox *gbBak = nullptr;
  QRadioButton *rbBakIgnore = nullptr, *rbBakExclude = nullptr, *rbBakUse = nullptr;
  QDateEdit *dtpBakDate = nullptr, *dtpRest = nullptr;
  QPushButton *bbResetSuffix = nullptr, *bbBakToday = nullptr;
  QLineEdit *edDirFilter = nullptr, *edDriveId = nullptr;

  // Whether the folder box's path leads into a zip archive (where there are
  // no subfolders to leave out and no kept copies).
  bool FolderInArchive() const;

Q_SIGNALS:
  // A folder of the tree was chosen.
  void treeFolderChosen();
  // The box was left with its text (a dialog taking the focus too), or a
  // folder of its history was chosen.
  void folderBoxLeft(const QString &text);
  void folderBoxActivated(const QString &text);
  // One of the three ways was clicked.
  void modeClicked();
  void zipModeClicked();
  // "Open", or a double click on a file while "Open" can be used.
  void openClicked();
  void fileTypesClicked();
  // "zip files" of the unpack options was clicked.
  void unpackZipClicked();
  // "Settings" of a file filter (whole directory or schedule).
  void filterClicked();
  void previewDirClicked();
  void previewScheduleClicked();
  // One of the modes of the kept copies (bkIgnore, bkExclude, bkInclude).
  void bakModeClicked(int mode);

private:
  QWidget *BuildFolderTree(QSplitter *split);
  QWidget *BuildSourceTop(QWidget *right);
  QStackedWidget *BuildSourcePages(QWidget *right);
  QWidget *BuildBottomRow(QWidget *right);
  void BuildDirOptions(QWidget *page);
  QGroupBox *BuildBakGroup(QWidget *body);
  void BuildSchedOptions(QWidget *page);
};

} // namespace kelbrin
