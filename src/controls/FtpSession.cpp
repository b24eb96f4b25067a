/*
 * Runs blocking FTP work in a worker thread while the dialog's window keeps responding. Connect
 * and Run hand a lambda to RunWithStatus, which shows the status window, polls its Cancel button
 * and waits in RunInBackground's nested event loop until the worker has ended. A certificate
 * question travels the other way, from the worker through CallInWindowThread, and can be answered
 * because that loop still processes events. Results come back in captured locals, which the window
 * thread reads after the join. TestFtpConnection strings the steps together: connect, look up the
 * folder, disconnect, compose the text.
 */
#include "controls/FtpSession.h"

#include "controls/CertificateDlg.h"
#include "controls/PwdDlg.h"
#include "controls/StatWind.h"
#include "controls/WinUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/KlUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

namespace kelbrin {

void RunInBackground(const std::function<void()> &work) {
  QEventLoop loop;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      // The work reports its own failures; nothing may leave the thread.
    }
    done = true;
    QMetaObject::invokeMethod(
        &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  // The worker may have ended already, and then no loop is needed. If it ends between this test
  // and exec(), its queued quit call waits as an event and ends the loop once it starts.
  if (!done)
    loop.exec();
  // The join also keeps loop and done alive until the worker has finished using them.
  worker.join();
}

void CallInWindowThread(const std::function<void()> &fn) {
  // A blocking queued call to the thread it is made from would deadlock, so the window thread
  // calls fn directly.
  if (!qApp || QThread::currentThread() == qApp->thread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(qApp, fn, Qt::BlockingQueuedConnection);
}

QString DialogFtpLogName(bool writeLog) {
  return writeLog ? IncludeTrailingSlash(GetLogDir()) + QStringLiteral("KlFtp.log") : QString();
}

bool RunWithStatus(QWidget *parent, const QString &title, const QString &status,
                   const std::function<void()> &work, const std::function<void()> &cancel) {
  TStatusWindow window(parent);
  window.setObjectName(QStringLiteral("NetStatusWindow"));
  window.ShowStatus(parent ? GetTopLeftPos(parent) : MainFormCenterPos, title, status, true, 10);
  // Events are processed while the work runs, so parent may be destroyed meanwhile; the guard is
  // then null and parent is not touched again.
  QPointer<QWidget> guard(parent);
  if (guard)
    guard->setEnabled(false);
  // Disabling a widget disables its children too; without this line a status window belonging to
  // parent could not take the click on Cancel.
  window.setEnabled(true);
  bool stopped = false;
  QTimer watch;
  watch.setInterval(50);
  QObject::connect(&watch, &QTimer::timeout, &window, [&] {
    // stopped lets cancel run once although the timer fires every 50 ms. Cancelling only asks the
    // work to end: RunInBackground still waits until work itself has returned.
    if (!stopped && window.Stopped()) {
      stopped = true;
      window.SetStatus(_("Canceled by user"));
      cancel();
    }
  });
  watch.start();
  RunInBackground(work);
  watch.stop();
  if (guard)
    guard->setEnabled(true);
  window.hide();
  return stopped;
}

TDialogFtp::TDialogFtp(const TFtpParams &params, const QString &logName) : FParams(params) {
  const TCertInfos certs = GetCertInfos();
  FFtp = std::make_unique<TExtFtp>(certs.CertDir, certs.RootCertFile, certs.CertFile, certs.KeyFile,
                                   certs.Password);
  FFtp->SetTempDir(GetProgramTempDir());
  FFtp->SetParams(FParams);
  FFtp->SetLogname(logName);
  FFtp->SetWriteLogFile(!logName.isEmpty());
  // A certificate that fails the check is shown to the user, also when the
  // settings do not ask for it (a pinned fingerprint alone decides).
  if (FParams.CertVerify != 2)
    FFtp->SetVerifyPeerMode(1);
  FFtp->OnConfirmCert = [this](const TCerticateInfo &info) { return ConfirmCertificate(info); };
}

TDialogFtp::~TDialogFtp() {
  Disconnect();
}

bool TDialogFtp::ConfirmCertificate(const TCerticateInfo &info) {
  const TCertificateQuestion question = CertificateQuestionOf(info);
  TCertificateAnswer answer = caRefuse;
  CallInWindowThread([&] { answer = ExecuteCertificateDialog(question); });
  if (answer == caTrustAndStore) {
    // Only this object's copy changes; TestFtpConnection carries both values over to its caller's
    // params.
    FParams.Fingerprint = info.Sha256Fingerprint;
    FParams.CertVerify = 2;
    FStored = true;
  } else if (answer == caTrustOnce) {
    FTrustedOnce = true;
  }
  return answer != caRefuse;
}

bool TDialogFtp::Connect(QWidget *parent) {
  FError.clear();
  // A typed password stays in this local copy and goes to the client; FParams, which Params()
  // hands out, keeps the empty one.
  QByteArray password = FParams.Password;
  if (password.isEmpty()) {
    const QString prompt =
        SafeFormat(_(rsFtpNeedsPassword), {FParams.Host, quint32(FParams.Port), FParams.Username});
    if (AskPassword(_(rsFtpConnection), prompt, false, password) != mrOk) {
      FError = _("Canceled by user");
      return false;
    }
  }
  TFtpProxyParams proxy = FParams.Proxy;
  if (proxy.Mode > 0 && !proxy.Username.isEmpty() && proxy.Password.isEmpty()) {
    const QString prompt =
        SafeFormat(_(rsFtpProxyNeedsPassword), {proxy.Server, quint32(proxy.Port), proxy.Username});
    if (AskPassword(_(rsFtpConnection), prompt, false, proxy.Password) != mrOk) {
      FError = _("Canceled by user");
      return false;
    }
  }
  FFtp->SetPassword(password);
  if (proxy.Mode > 0)
    FFtp->SetProxy(proxy);
  bool ok = false;
  const bool stopped = RunWithStatus(
      parent, _(rsFtpConnection), _(rsFtpTryConnect) + QStringLiteral(": ") + FParams.Host,
      [&] { ok = FFtp->DoConnect(std::max(1, FParams.ConnAttempts), true); },
      [this] { FFtp->CancelConnection(); });
  // A noticed cancel counts even when the attempt succeeded after all, so ok is not looked at.
  if (stopped) {
    FError = _("Canceled by user");
    return false;
  }
  if (!ok)
    FError = FFtp->IndyError();
  return ok;
}

bool TDialogFtp::Run(const QString &status, const std::function<bool(TExtFtp &)> &op) {
  bool ok = false;
  const bool stopped = RunWithStatus(
      QApplication::activeWindow(), _(rsFtpConnection), status, [&] { ok = op(*FFtp); },
      [this] { FFtp->CancelConnection(); });
  if (stopped) {
    FError = _("Canceled by user");
    return false;
  }
  FError = ok ? QString() : FFtp->IndyError();
  return ok;
}

void TDialogFtp::Disconnect() {
  if (FFtp && FFtp->Connected())
    FFtp->Disconnect();
}

bool TestFtpConnection(QWidget *parent, TFtpParams &params, const QString &logName, QString &text) {
  TDialogFtp ftp(params, logName);
  const bool connected = ftp.Connect(parent);
  // Copied before the result is tested: a certificate the user chose to store is kept even when
  // the connection then fails.
  if (ftp.CertificateStored()) {
    params.Fingerprint = ftp.Params().Fingerprint;
    params.CertVerify = 2;
  }
  if (!connected) {
    text = _(rsFtpConnectFailed);
    if (!ftp.Error().isEmpty())
      text += QStringLiteral("\n") + ftp.Error();
    return false;
  }
  QStringList lines{_(rsFtpConnected)};
  QString current;
  const QString dir = params.Directory;
  int exists = -1; // -1 not looked up, 0 missing, 1 there
  (void)ftp.Run(_("Searching for directories"), [&](TExtFtp &client) {
    // Read before FtpChangeDir, so that the text reports the folder the server started in.
    current = client.GetCurrentDir();
    // A folder such as "/backup/%x" leaves exists at -1, and then neither folder line is added.
    if (!dir.isEmpty() && !dir.contains(u'%'))
      exists = client.FtpChangeDir(dir) ? 1 : 0;
    (void)client.IndyError();
    return true;
  });
  lines << SafeFormat(_(rsFtpCurrentDir), {current});
  if (exists == 1)
    lines << SafeFormat(_("The remote directory \"%s\" exists."), {dir});
  else if (exists == 0)
    lines << SafeFormat(_("The remote directory \"%s\" does not exist yet; the first backup "
                          "creates it."),
                        {dir});
  if (ftp.CertificateStored())
    lines << _("The fingerprint of the server certificate is stored with these settings.");
  else if (ftp.TrustedOnce() && params.CertVerify != 1)
    lines << _("The certificate was trusted for this test only: a backup refuses it unless its "
               "fingerprint is stored.");
  ftp.Disconnect();
  text = lines.join(u'\n');
  return true;
}

} // namespace kelbrin
