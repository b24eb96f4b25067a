#pragma once
// KlRestore's zip page: the archive box with the kind of listing (one zip
// archive, or the archives of one name in every folder below a root), the
// folders of the listing as a tree (with their file counts) and the files of
// the chosen folder, each with its tick box, and the count of the ticked
// files. A folder's tick box ticks or clears its files and the folders below
// it; the tree follows the files' ticks. The listing itself is the window's
// (TMainForm::LoadZipArchive); the page shows what it listed and hands the
// buttons that need the window on as signals.
//
// Window thread only.

#include <QWidget>

class QComboBox;
class QLabel;
class QRadioButton;
class QSplitter;
class QStandardItemModel;
class QTreeView;

namespace kelbrin {

class TRestoreItemModel;

class TRestoreZipPage : public QWidget {
  Q_OBJECT
public:
  explicit TRestoreZipPage(QWidget *parent);

  // The archive box (with its history).
  QComboBox *ArchiveBox() const { return edZipArchive; }
  // "Zip archives per directory" rather than "Single zip archive".
  bool DirKind() const;
  void SetDirKind(bool dirMode);
  QSplitter *Splitter() const { return VSplitter; }
  // The list of the chosen folder's files, and the entries of the listing.
  QTreeView *List() const { return lvFiles; }
  TRestoreItemModel *Items() const { return FZipItems; }
  // The entries set into Items() were listed from archive: the tree of their
  // folders, the first one chosen, and the count.
  void ShowListing(const QString &archive);
  // What F11 tells of the focused control of the page: the tick state of the
  // chosen folder or file; empty for any other control.
  QString FocusHint(QWidget *focus) const;

Q_SIGNALS:
  void browseClicked();
  void directoryModeClicked();
  void archiveActivated(const QString &archive);
  void reloadClicked();
  void openClicked();
  // A file of the list was double-clicked.
  void entryActivated();
  // One of the kinds was clicked ("Zip archives per directory": dirMode).
  void kindClicked(bool dirMode);

private:
  void BuildArchiveRow();
  void BuildViews();
  void BuildButtonRow();
  void BuildZipTree(const QString &archive);
  void UpdateFolderTicks();
  void ShowZipSelection();

  QComboBox *edZipArchive = nullptr;
  QRadioButton *rbZipFile = nullptr, *rbZipDir = nullptr;
  QSplitter *VSplitter = nullptr;
  QTreeView *tvFiles = nullptr, *lvFiles = nullptr;
  QStandardItemModel *FZipFolders = nullptr;
  TRestoreItemModel *FZipItems = nullptr;
  QLabel *lbCount = nullptr;
  bool FTicking = false; // the tree's ticks are being set, not clicked
};

} // namespace kelbrin
