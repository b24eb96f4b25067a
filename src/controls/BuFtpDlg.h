#pragma once
// The FTP connection settings of a backup destination or of a job's source
// (TFtpParams): server, account, remote folder, TLS mode and certificate
// check, options, name conversion, time offset, time-outs, proxy and the
// protocol log, on three pages ("General", "Advanced", "Certificate")
// switched by buttons. The record changes only on OK.
//
// "Test connection" connects with the settings shown (the certificate is
// checked before the login, as in a backup; an untrusted one is shown with
// its SHA-256 fingerprint and stored only when the user says so) and reports
// the outcome; the folder button opens the FTP folder browser. Neither
// changes the server.
//
// The time offset is edited in hours with quarter-hour steps, so offsets of
// half and quarter hours (330 minutes) come back as they were; an offset the
// user does not touch is written back unchanged.
//
// Passwords are entered in the suite's password dialog and shown as bullets;
// the proxy password stays masked.
//
// Window thread only.

#include "controls/DialogBase.h"
#include "task/FtpParams.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;

namespace kelbrin {

class THistoryCombo;

class TFtpDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TFtpDialog(QWidget *parent = nullptr);
  // Loads the histories of server, user and folder boxes from iniName (the
  // program settings file when empty); only the first call counts.
  void Init(const QString &iniName);
  // backup: the server is a backup destination (placeholders and case
  // conversion offered); page: 0 general, 1 advanced, 2 certificate.
  // True on OK with params rewritten.
  bool Execute(TFtpParams &params, bool backup, int page);

  // Fills the controls (what Execute does before showing).
  void Fill(const TFtpParams &params, bool backup, int page);
  // The settings the controls hold.
  TFtpParams CurrentParams() const;
  // The connection test; text receives the outcome shown.
  bool TestConnection(QString &text);
  // The folder button.
  void SelectRemoteDir();
  void ShowPage(int page);

protected:
  void accept() override;

private:
  // The three pages ("tsGeneral", "tsAdvanced", "tsCertificate"), the tabs
  // of options on the first, and the rules between the controls.
  QWidget *MakeGeneralPage();
  QTabWidget *MakeOptionTabs(QWidget *general);
  QWidget *MakeAdvancedPage();
  QWidget *MakeCertificatePage();
  void ConnectRules();
  void SetSecureMode(int mode);
  void UpdateCertControls();
  void UpdateProxyControls();
  void ProxyClicked(bool fromBox);
  void AskPassword();
  void FillCertificate(const TFtpParams &params);
  bool CheckServerAndUser(bool both);

  TFtpParams FParams;
  QByteArray FFtpPwd;
  TFtpProxyParams FProxy;
  QString FIniName;
  bool FBackup = true;
  bool FFilling = false;
  int FSecureMode = 0;
  int FOffsetMinutes = 0;  // as read, written back when the hours stay
  double FOffsetShown = 0; // the hours shown for it

  QStackedWidget *FPages;
  THistoryCombo *FServer, *FUser, *FDir;
  QSpinBox *FPort;
  QLineEdit *FPwdText;
  QComboBox *FSecure;
  QTabWidget *FOptions;
  QCheckBox *FPassive, *FIPv6, *FUtf8, *FHostCmd, *FOpts, *FExts, *FUseOffset;
  QDoubleSpinBox *FOffset;
  QLabel *FOffsetLabel;
  QWidget *FPlaceholderBtn, *FCertBtn, *FGeneral1;
  QCheckBox *FQuotes, *FLower, *FUpper, *FProxyBox, *FKeepAlive, *FVerify, *FWriteLog;
  QLineEdit *FInvalidChars, *FProxyText, *FFingerprint;
  QLabel *FCaseLabel;
  QWidget *FProxyBtn, *FPasteFp;
  QSpinBox *FConnTimeout, *FAttempts, *FRespTimeout;
  QRadioButton *FInteractive, *FAutomatic;
};

// "Edit list ..." in the context menu of a history box's edit field: the
// list dialog below the box (the box's hint as its text) on what get gives;
// set takes the edited list. The box keeps its text.
void AddEditListMenu(QComboBox *combo, const std::function<QStringList()> &get,
                     const std::function<void(const QStringList &)> &set);
// The same on the box's own history.
void AddEditListMenu(THistoryCombo *combo);

// Creates the dialog, loads its histories from the program settings file,
// runs it and frees it.
bool ShowFtpDialog(TFtpParams &params, bool backup, int page, QWidget *parent = nullptr);

} // namespace kelbrin
