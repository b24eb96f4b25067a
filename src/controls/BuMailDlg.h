#pragma once
// The mail report settings of a task or job (TMailData) with the mail mode
// (when a report is sent): server, account, sender and reply address,
// recipients (ticked: every report, partly ticked: only after errors,
// unticked: none), TLS mode and port, the attached log and its packing,
// subject and further attachments. "Test" sends a test mail to every
// recipient with the settings shown and reports the outcome with the SMTP
// protocol log. The record changes only on OK.
//
// Passwords (SMTP account, zip encryption) are entered in the suite's
// password dialogs and shown as bullets.
//
// Window thread only; the test mail goes out in a worker while the status
// window shows.

#include "controls/DialogBase.h"
#include "task/MailData.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QSpinBox;

namespace kelbrin {

class THistoryCombo;
class TmMailer;

class TMailDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TMailDialog(QWidget *parent = nullptr);
  ~TMailDialog() override;
  // Loads the histories from iniName (the program settings file when
  // empty); the first call with a name counts. The address history is
  // written back when the dialog goes.
  void Init(const QString &iniName);
  // task: "<kind>: <name>", shown at the top; mailer: the program's mailer
  // for the test mail (a mailer of the dialog's own when null).
  bool Execute(TmMailer *mailer, const QString &task, TMailData &data, TMailMode &mode);

  void Fill(const QString &task, const TMailData &data, TMailMode mode);
  TMailData CurrentData() const;
  TMailMode CurrentMode() const;
  // The first failing check (message shown, focus moved); true when fine.
  bool CheckSettings();
  // The test mail, with the status window whose "Cancel" ends it at once
  // (text "Canceled by user"); text and log file of the outcome.
  bool SendTest(QString &text, QString &logFile);
  // Recipient and attachment commands (the buttons).
  void AddRecipient();
  void EditRecipient();
  void RemoveRecipient();
  void AddAttachments(const QStringList &files);

protected:
  void accept() override;

private:
  // The groups of the window ("gbServer", "gbSender", "gbMessage",
  // "gbRecipients", "gbAttachments") with their buttons, and the history
  // menus of the boxes.
  QWidget *MakeServerGroup();
  QWidget *MakeSenderGroup();
  QWidget *MakeMessageGroup();
  QWidget *MakeRecipientGroup();
  QWidget *MakeAttachmentGroup();
  void AddHistoryMenus();
  // The attachment buttons: "Add" (the file dialog), "Edit" (the path of the
  // current one, or a new one typed), "Remove" (the selected ones, asked).
  void AddAttachmentClick();
  void EditAttachment();
  void RemoveAttachments();
  void SetSecureMode(int mode);
  void ZipChanged(int mode);
  void UpdateZipGroup();
  QListWidgetItem *AppendRecipient(const QString &address, Qt::CheckState state);

  TmMailer *FMailer = nullptr;
  std::unique_ptr<TmMailer> FOwnMailer;
  QString FIniName;
  QString FAction;
  QString FMailPwd;
  QByteArray FCryptPwd;
  QStringList FAddresses; // the address history of sender and reply-to
  int FSecureMode = 0;
  int FZipMode = 0;
  bool FFilling = false;

  QLineEdit *FTaskText;
  QButtonGroup *FMode, *FLog, *FZip;
  THistoryCombo *FServer, *FUser, *FSubject;
  QLineEdit *FPwdText;
  QComboBox *FSender, *FReplyTo, *FSecure;
  QSpinBox *FPort;
  QListWidget *FRecipients, *FAttachments;
  QWidget *FZipGroup;
};

bool ShowMailDialog(TmMailer *mailer, const QString &task, TMailData &data, TMailMode &mode,
                    QWidget *parent = nullptr);

} // namespace kelbrin
