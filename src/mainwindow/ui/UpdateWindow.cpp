/*
 * Runs the update check from the window thread and leads the user from its result to the download.
 * Check starts a TUpdateThread, whose end comes back as a queued call to Checked; that takes the
 * result out of the thread, shows a notice or message and may go on to Download. CheckIfDue is the
 * background way into the same path. FThread, FShowingResult and FDownloading together make up
 * Busy, which refuses a second check until the first one's windows are closed.
 */
#include "mainwindow/ui/UpdateWindow.h"

#include "foundation/ProcessInteraction.h"
#include "mainwindow/ui/MainMenu.h"

#include "mainwindow/ui/DownloadDlg.h"
#include "mainwindow/ui/UpdateDlg.h"

#include "controls/StatWind.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "network/UpdateCheck.h"
#include "network/WebUpdate.h"

#include <QDate>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

namespace kelbrin {

namespace {

THttpProxyParams ProxyOfPreferences() {
  const TProxyParams &p = ProgramContext().ProgSettings.StartSettings.ProxySettings;
  return {p.UseProxy, p.Server, p.Username, p.Password, p.Port};
}

THttpSSLParams SslParams() {
  THttpSSLParams ssl;
  MakeHttpSSLParams(ssl, ProgramContext().ProgramPath, QStringLiteral("kelbackroot.pem"), QString(),
                    QString(), QByteArray());
  return ssl;
}

} // namespace

QString PortableUpdateText(const QString &version) {
  return SafeFormat(_("There is an update available to\r\nKelbrin Backup Version %s"), {version}) +
         QStringLiteral("\r\n") + _("Download updated portable version as zip file?");
}

TUpdateNoticeGate::~TUpdateNoticeGate() = default;

// The initializers use the parameter cfgFile, not FCfgFile: the public members are declared first
// and so are initialised before the private ones.
TUpdateChecker::TUpdateChecker(const QString &cfgFile, const QString &version, QObject *parent)
    : QObject(parent), FolderUrl(UpdateFolderUrl(cfgFile)), Ssl(SslParams()),
      Portable(ProgramContext().Portable), FCfgFile(cfgFile), FVersion(version) {}

// Cancel comes first so that the wait is not for a whole network time-out; the thread's callback
// uses this object and must not outlive it.
TUpdateChecker::~TUpdateChecker() {
  if (FThread) {
    FThread->Cancel();
    FThread->WaitFor();
  }
}

bool TUpdateChecker::Busy() const {
  return bool(FThread) || FDownloading || FShowingResult;
}

// Only asks the thread to end. FThread stays set, and Busy true, until Checked has collected the
// result.
void TUpdateChecker::Stop() {
  if (FThread)
    FThread->Cancel();
}

bool TUpdateChecker::Check(bool interactive) {
  if (Busy())
    return false;
  FInteractive = interactive;
  if (interactive)
    ShowSearching();
  TUpdateSettings settings = LoadUpdateSettings(FCfgFile);
  // A check the user asked for counts as this week's: the weekly one does
  // not follow right after it.
  if (interactive)
    (void)SetLastUpdateCheck(FCfgFile, settings, QDate::currentDate());
  // A background check also takes the version stored by an earlier answer into account, so a
  // skipped version is not offered again; a check the user asked for compares with the running
  // version alone.
  const QString compare =
      interactive ? FVersion : VersionToCompare(FVersion, settings.LastCheckedVersion);
  FThread = std::make_unique<TUpdateThread>(
      FolderUrl, QString::fromLatin1(UpdateVersionFile), compare, ProxyOfPreferences(), Ssl,
      UpdateVersionLevels,
      [this](TUpdateThread &) {
        // The queued call moves the work to this object's thread. Checked waits for the update
        // thread, so calling it directly from that thread would make the thread wait for itself.
        QMetaObject::invokeMethod(
            this, [this] { Checked(); }, Qt::QueuedConnection);
      },
      interactive);
  return true;
}

void TUpdateChecker::CheckIfDue() {
  if (!ProgramContext().ProgSettings.StartSettings.CheckUpdates)
    return;
  TUpdateSettings settings = LoadUpdateSettings(FCfgFile);
  // Day 0 means that none is chosen yet; the random day is saved, so later starts keep to the same
  // one.
  if (settings.UpdateDay == 0) {
    settings.UpdateDay = RandomUpdateDay();
    (void)SaveUpdateDay(FCfgFile, settings.UpdateDay);
  }
  const QDate today = QDate::currentDate();
  if (!IsUpdateCheckDue(today, settings.UpdateDay, settings.LastUpdateCheck))
    return;
  (void)SetLastUpdateCheck(FCfgFile, settings, LastUpdateDay(today, settings.UpdateDay));
  (void)Check(false);
}

void TUpdateChecker::ShowSearching() {
  // A check the user asked for shows that it works, and can be cancelled.
  if (!FStatus) {
    FStatus = std::make_unique<TStatusWindow>();
    FStatus->setObjectName(QStringLiteral("UpdateStatus"));
    FStatusPoll = new QTimer(this);
    FStatusPoll->setInterval(100);
    connect(FStatusPoll, &QTimer::timeout, this, [this] {
      // FThread is empty once Checked has taken the result, so a late tick of the timer must test
      // it.
      if (FThread && FStatus->Stopped())
        FThread->Cancel();
    });
  }
  FStatus->ShowStatus(QPoint(-1, -1), _("Software update"), _("Searching for program update"), true,
                      50);
  FStatusPoll->start();
}

void TUpdateChecker::CloseSearching() {
  if (!FStatus)
    return;
  FStatusPoll->stop();
  FStatus->hide();
}

bool TUpdateChecker::Searching() const {
  // The window object is kept after the first search, so its existence alone does not say that a
  // search runs.
  return FStatus && FStatus->isVisible();
}

void TUpdateChecker::Checked() {
  if (!FThread)
    return;
  FThread->WaitFor();
  CloseSearching();
  // FThread stays set during this wait, so the result is kept and Busy refuses other checks.
  if (!FInteractive && FGate && !FGate->MayShowNotice()) {
    // A background check waits until no run shows its progress.
    QTimer::singleShot(1000, this, [this] { Checked(); });
    return;
  }
  const TUpdateStatus status = FThread->UpdateStatus();
  const QString version = FThread->UpdateVersion();
  const QString error = FThread->ErrorMessage();
  FThread.reset();
  // Busy while the result shows (the notice, the download).
  FShowingResult = true;
  // The dialogs below run their own event loops, in which a timer could start another check; the
  // flag holds it off on every way out of this function.
  const auto done = qScopeGuard([this] { FShowingResult = false; });
  switch (status) {
  case usAvail: {
    if (Portable) {
      // The program's download page (a web address, MainMenu.h).
      if (Interaction().ConfirmDialog(PortableUpdateText(version)))
        (void)Interaction().OpenUrl(QUrl(DownloadAddress()));
      break;
    }
    TUpdateSettings settings = LoadUpdateSettings(FCfgFile);
    const int answer =
        ExecuteUpdateDialog(nullptr, version, !FInteractive, AutoCloseNotice && !FInteractive,
                            settings.CleanUpDl, settings.CheckHash);
    // 6 downloads and leaves the stored version as it was; 7 stores the offered version as the one
    // to skip. Any other answer saves nothing, so the notice can come again.
    if (answer == 6) {
      (void)SaveUpdateSettings(FCfgFile, settings, settings.LastCheckedVersion);
      // Download loads the settings from the file again, so they must be saved before this call.
      Download(version);
    } else if (answer == 7) {
      (void)SaveUpdateSettings(FCfgFile, settings, version);
    }
    break;
  }
  case usNotAvail:
    if (FInteractive)
      Interaction().MessageDialog(NoUpdateText(), mtInformation);
    break;
  case usNoServer:
    if (FInteractive)
      Interaction().MessageDialog(NoServerText(error), mtError);
    break;
  default:
    break;
  }
}

void TUpdateChecker::Download(const QString &version) {
  TUpdateSettings settings = LoadUpdateSettings(FCfgFile);
  TDownloadRequest request;
  request.Title = _("Download file");
  request.FolderUrl = FolderUrl;
  request.VersionFile = QString::fromLatin1(UpdateVersionFile);
  // The running version goes into the request; the parameter version, the new one, is stored only
  // after a successful download.
  request.Version = FVersion;
  request.Folder = settings.DownloadDir.isEmpty() ? DefaultDownloadDir() : settings.DownloadDir;
  request.CleanUp = settings.CleanUpDl;
  request.Proxy = ProxyOfPreferences();
  request.Ssl = Ssl;
  TDownloadDialog dialog;
  FDownloading = true;
  const TDownloadResult result = dialog.Execute(request);
  FDownloading = false;
  if (result.Ok) {
    settings.DownloadDir = request.Folder;
    (void)SaveUpdateSettings(FCfgFile, settings, version);
  }
}

} // namespace kelbrin
