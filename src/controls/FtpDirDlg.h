#pragma once
// The FTP folder browser ("Select FTP subdirectory"): connects with the FTP
// settings being edited (the certificate is checked before the login, as in
// a backup), makes the remote folder the root (creating it when missing,
// as the first backup would), and shows the folders below it as a tree that
// is read from the server when the user opens a node (again on every
// opening). "One directory up" makes the parent folder the root. OK returns
// the chosen folder.
//
// A listed name that could lead out of its folder ("/", "\", "..", ".", NUL,
// CR or LF in it) is never shown and never entered.
//
// Window thread only; the server is asked in a worker while the status
// window shows.

#include "controls/DialogBase.h"
#include "task/FtpParams.h"

#include <memory>

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelbrin {

class TDialogFtp;

class TFtpDirDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TFtpDirDialog(QWidget *parent = nullptr);
  ~TFtpDirDialog() override;
  // Connects and builds the tree; false (with the error box shown) when the
  // password prompt was cancelled or the connection or the root folder
  // failed. params takes a certificate the user trusted and stored.
  bool Open(TFtpParams &params, const QString &logName);
  // Open, then shows the dialog; true on OK with subDir set.
  bool Execute(TFtpParams &params, const QString &logName, QString &subDir);

  // The root folder on the server and the chosen folder.
  QString Root() const { return FRoot; }
  QString Selected() const;
  // "One directory up"; false when the parent cannot be set.
  bool OneDirUp();
  // The server folder a node stands for.
  QString FullPath(const QTreeWidgetItem *item) const;
  QTreeWidget *Tree() const { return FTree; }

private:
  void BuildTree();
  void ListFolders(QTreeWidgetItem *item);
  void ShowRoot();

  std::unique_ptr<TDialogFtp> FFtp;
  TFtpParams FParams;
  QString FRoot;
  bool FBuilding = false;
  QTreeWidget *FTree;
  QLineEdit *FRootText, *FSelected;
};

bool ShowFtpDirDialog(TFtpParams &params, const QString &logName, QString &subDir,
                      QWidget *parent = nullptr);

} // namespace kelbrin
