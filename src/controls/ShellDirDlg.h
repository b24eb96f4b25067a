#pragma once
// The folder picker of the suite: a folder tree beside four root buttons
// (Desktop, Documents, Computer, Network), optionally the files of the
// selected folder, the typed or chosen path with its history, the free space
// of its volume, and buttons to go up, go to a default folder and create a
// folder; the tree's menu also deletes a folder (to the Trash unless the user
// asks for a final deletion; links inside are removed as links, what they
// point to is never touched).
//
// The program keeps one dialog (ShowShellDirDialog), so history and layout
// persist between calls; they are saved in a section of a settings file
// whenever the dialog closes.
//
// Window thread only.

#include "controls/DialogBase.h"
#include "controls/KvButtons.h"

#include <QStringList>

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QMenu;
class QSplitter;
class QTreeView;

namespace kelbrin {

class TFolderTreeModel;

class TShellDirDialog : public TKlDialog {
  Q_OBJECT
public:
  enum TRoot { rfDesktop, rfPersonal, rfMyComputer, rfNetwork };
  static constexpr int MaxHistory = 15;

  explicit TShellDirDialog(QWidget *parent = nullptr);

  // True and dir = the chosen folder with a trailing "/" on OK.
  bool Execute(const QString &title, bool hidden, bool fileView, bool zipAsFiles,
               const QString &homeDir, QString &dir);
  void LoadFromIni(const QString &iniName, const QString &section);
  void SaveToIni();
  void ResetPosition();

  // Goes to path (see the rules of the folder picker): the home folder for
  // an empty path, the Desktop root when that is empty too, the documents
  // folder (the user's home folder when there is none) for a path that does
  // not exist.
  void GoToFolder(const QString &path);
  void SetRoot(TRoot root);
  TRoot Root() const { return FRoot; }
  // The folder selected in the tree; empty when none.
  QString SelectedFolder() const;
  QString ComboText() const;
  bool OkEnabled() const;
  // The free space text of the volume holding path: "x free of y".
  static QString FreeSpaceText(const QString &path);
  QStringList History() const { return FHistory; }
  void SetHistory(const QStringList &history);
  // Adds text to the history as OK does.
  void AddToDirHistory(const QString &text);
  // Creates name below the selected folder and selects it; False (and the
  // error box) when it cannot be made.
  bool CreateFolder(const QString &name);
  // Deletes path, to the Trash or for good; the message of the outcome in
  // message. The tree goes one folder up first.
  bool DeleteFolder(const QString &path, bool toTrash, QString *message = nullptr);
  // The menu's "Delete folder": asks, preferring the Trash, then deletes.
  void DeleteFolderClick();
  void UpClick();
  void HomeClick();
  QTreeView *Tree() const { return FTree; }
  QTreeView *FileList() const { return FList; }

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void accept() override;
  void done(int result) override;
  void showEvent(QShowEvent *event) override;

private:
  // The tree with the buttons of its roots ("panRoot") and its menu, below
  // them the folder box, its tools and OK ("Panel1"); the file list beside
  // them.
  void BuildForm();
  QWidget *MakeRootButtons(QWidget *left);
  void MakeTreeMenu();
  QWidget *MakeChoicePanel(QWidget *left);
  void TreeSelectionChanged();
  void ComboEdited(const QString &text);
  void SetFileView(bool on);
  void SelectPath(const QString &path);
  void UpdateCombo();
  QString RootPath(TRoot root) const;

  QSplitter *FSplitter;
  QWidget *FRightPanel;
  QTreeView *FTree;
  QTreeView *FList;
  TFolderTreeModel *FDirs;
  QFileSystemModel *FFiles;
  QComboBox *FCombo;
  QCheckBox *FShowFiles;
  QLabel *FVolHint;
  TKvSpeedButton *FRootButtons[4];
  TKvButton *FHome;
  TKvButton *FOk;
  QMenu *FMenu;
  TRoot FRoot = rfMyComputer;
  QString FDefaultDir;
  QString FIniName;
  QString FIniSection;
  QStringList FHistory;
  bool FFileView = false;
  bool FSyncing = false;
};

// Settings file and section of the program's folder picker (empty: none):
// the picker made on first use reads its history and layout there, and one
// that exists already reads them now; both keep them there.
void SetShellDirSettings(const QString &iniName, const QString &section);
bool ShowShellDirDialog(const QString &title, bool hidden, bool fileView, bool zipAsFiles,
                        const QString &homeDir, QString &dir);
bool SelectShellDirectory(const QString &title, bool hidden, bool fileView, const QString &homeDir,
                          QString &dir);
// The program's folder picker, nullptr before its first use.
TShellDirDialog *ShellDirDialog();

} // namespace kelbrin
