#pragma once
// The destination line of the task window: a folder (local, a mount point,
// a volume label ":Label:/path", or a network share where it is mounted) or
// an FTP server, the options menu of a folder destination (network account,
// volume label, placeholders), the context menu of its field with the list
// of recent destinations, and the button "Start backup". A view over the
// editing model: every change by the user goes straight into the task.
//
// Window thread only.

#include "editor/TaskEditModel.h"

#include <QWidget>

class QAbstractButton;
class QLineEdit;
class QMenu;
class QRadioButton;
class QStackedWidget;

namespace kelbrin {

class THistoryCombo;
class TTaskWindowDialogs;
class TUnicodeIniFile;

class TDestPanel : public QWidget {
  Q_OBJECT
public:
  TDestPanel(TTaskEditModel &model, QWidget *parent);
  // The dialogs the line asks with (the task window's).
  void SetDialogs(TTaskWindowDialogs *dialogs) { FDialogs = dialogs; }

  // Shows the destination of the task.
  void ShowDestination();
  // The task backs up to the folder destination (a new task from a folder).
  void SetDestination(const QString &destination);
  // Switches the destination kind: ftp the server, else a folder. A server
  // without host or user, or askFtp, opens the FTP settings first; False
  // when they were cancelled (the destination stays a folder). A task that
  // still uses the default copy buffer of the old kind gets the other's.
  bool SelectDestPage(bool ftp, bool askFtp);
  bool DestIsFtp() const;
  // The kind of the destination chosen as the user's click does (ftp: the
  // server).
  void ClickKind(bool ftp);
  // "Edit backup destination directory": a folder destination, with the
  // focus in its field.
  void EditFolderText();
  // The FTP settings of the destination (page 0 general, 1 advanced, 2
  // certificate); on OK the task backs up to that server. True on OK.
  bool EditFtpDestination(int page = 0);
  // "Select backup destination directory": the folder picker for a folder
  // (a destination given by volume label keeps that form when the folder
  // lies on the same volume), the FTP settings for a server.
  void DestDirClick();
  // "Use volume label instead of mount point": the destination turned into
  // its volume-label form (":Label:/path") or back.
  void VolumeNameClick();
  // "Insert placeholder": at the caret kept when the field was left, else
  // at the end.
  void InsertDestPlaceholder();
  // "Connect to network resource using different credentials": the
  // account of the destination (section "User" of the task file).
  bool EditNetworkAccount();
  // The pop-up menu of the destination options (pmDest).
  QMenu *DestOptionsMenu() const { return FDestMenu; }
  // The context menu of the destination line (cut, copy, paste, delete,
  // clearing and editing the list of recent destinations); deletes itself.
  QMenu *DestinationMenu();
  // "Start backup" (its click is the window's to handle).
  QAbstractButton *StartButton() const { return FStartBtn; }
  // The list of recent destinations in the program settings file.
  void LoadHistory(const TUnicodeIniFile &ini);
  void SaveHistory(TUnicodeIniFile &ini) const;

Q_SIGNALS:
  // The user chose the kind of the destination or set out to pick its
  // folder: the page of the source folders is to be shown.
  void SourcesPageWanted();
  // A choice of the destination's kind ended (the task's caption may
  // differ).
  void KindChanged();

protected:
  // The caret of the destination field, kept when the field is left.
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // The pages of a folder and of a server; returns the button of the
  // folder's options.
  QAbstractButton *MakeDestPages();
  void MakeOptionsMenu(QAbstractButton *tools);
  void ConnectControls();
  void SetDestinationText(const QString &text);

  TTaskEditModel &FModel;
  TTaskWindowDialogs *FDialogs;
  bool FFilling = false;
  THistoryCombo *FDest;
  QStackedWidget *FDestPages;
  QLineEdit *FFtpField;
  QRadioButton *FRbWin, *FRbFtp;
  QAbstractButton *FDestDirBtn, *FStartBtn;
  QMenu *FDestMenu;
  int FDestCaret = 0; // caret of the destination when it was left (0: at the end)
};

} // namespace kelbrin
