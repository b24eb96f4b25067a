#pragma once
// Network work started from a dialog: the connection test and the folder
// browser of the FTP settings, and the test mail. The work blocks (connect,
// TLS handshake, listings, SMTP dialogue), so it runs in a worker thread
// while the window thread keeps painting and shows the status window; the
// dialog waits for the worker before it goes on, and never destroys what
// the worker uses while it runs. The status window's "Cancel" ends the
// connection attempt or the waiting command at once ("Canceled by user");
// the connection is not used again.
//
// Certificates: a dialog's FTP client checks the server certificate before
// any user name or password is sent, exactly as the backup run's client
// does (TExtFtp). A certificate that neither the stored fingerprint nor the
// trusted roots accept is shown to the user (the certificate dialog, with
// its SHA-256 fingerprint); "Trust and store" puts the fingerprint into the
// settings being edited (CertVerify 2), which the task keeps only when the
// dialog is confirmed. "Trust once" lets this connection go on and stores
// nothing.
//
// Passwords: taken from the settings or asked with the suite's password
// dialog; they go to the server only (the protocol log masks them) and are
// never part of a message.
//
// Window thread only (except where said).

#include "network/ExtFtp.h"
#include "task/FtpParams.h"

#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace kelbrin {

// Runs work in a new thread and returns when it has ended; meanwhile the
// window thread processes its events (so the status window and a question
// asked from the worker through CallInWindowThread are shown).
void RunInBackground(const std::function<void()> &work);
// From any thread: runs fn in the window thread and waits for it (directly
// when called there).
void CallInWindowThread(const std::function<void()> &fn);

// Shows the status window (object name "NetStatusWindow", with "Cancel")
// while work runs in the background, with parent disabled (its buttons must
// not start a second piece of work). The window's "Cancel" calls cancel
// (from the window thread) once; true when it was pressed.
bool RunWithStatus(QWidget *parent, const QString &title, const QString &status,
                   const std::function<void()> &work, const std::function<void()> &cancel);

// The protocol log of a dialog's connection: KlFtp.log in the log folder
// when writeLog, else none.
QString DialogFtpLogName(bool writeLog);

// An FTP connection of a dialog, made from the settings being edited.
class TDialogFtp {
public:
  // logName: the protocol log, empty for none.
  TDialogFtp(const TFtpParams &params, const QString &logName);
  ~TDialogFtp();
  TDialogFtp(const TDialogFtp &) = delete;
  TDialogFtp &operator=(const TDialogFtp &) = delete;

  // Asks for a missing password (server, then proxy), then connects in the
  // background with the status window (title "FTP connection"). False with
  // Error() when the user cancelled a prompt or the connection failed. An
  // untrusted certificate is offered to the user (see above).
  bool Connect(QWidget *parent);
  // Runs op on the client in the background with the status text; its result.
  bool Run(const QString &status, const std::function<bool(TExtFtp &)> &op);
  void Disconnect();

  TExtFtp &Client() { return *FFtp; }
  // The settings as the connection used them: a certificate trusted and
  // stored by the user shows here (CertVerify 2 and Fingerprint).
  const TFtpParams &Params() const { return FParams; }
  bool CertificateStored() const { return FStored; }
  // The user trusted a certificate for this connection only.
  bool TrustedOnce() const { return FTrustedOnce; }
  // Why Connect or the last Run failed (no secret in it).
  QString Error() const { return FError; }

private:
  bool ConfirmCertificate(const TCerticateInfo &info);

  TFtpParams FParams;
  std::unique_ptr<TExtFtp> FFtp;
  QString FError;
  bool FStored = false;
  bool FTrustedOnce = false;
};

// The connection test of the FTP settings dialog: connects with params,
// reports the server's folder and whether the remote folder exists (a
// folder holding placeholders is not looked up). params takes a certificate
// the user trusted and stored. text receives the outcome to show.
bool TestFtpConnection(QWidget *parent, TFtpParams &params, const QString &logName, QString &text);

} // namespace kelbrin
