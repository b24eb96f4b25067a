/*
 * Downloads an update in a worker thread while a dialog shows the source, the target, the progress
 * and finally the release notes. Start fills the fields and launches the worker, which first runs
 * the version check, then the transfer, then fetches the notes. The worker touches no widget: it
 * posts Located, Progress and Done to the window's thread as queued calls, so they arrive in that
 * order of posting. FLock guards the pointer to the running check, so that a cancel can reach it.
 * Execute wraps all this in a modal call and returns the result.
 */
#include "mainwindow/ui/DownloadDlg.h"

#include "controls/HelpKey.h"
#include "controls/Prgrss.h"
#include "controls/WinUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/Translation.h"
#include "network/UpdateCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kelbrin {

TDownloadDialog::TDownloadDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("Download"));
  SetHelpTopic(this, QStringLiteral("kl-panel.html#menu"));
  setWindowTitle(_("Download file"));
  auto *layout = new QVBoxLayout(this);
  auto *form = new QFormLayout;
  edURL = new QLineEdit(this);
  edURL->setObjectName(QStringLiteral("edURL"));
  edURL->setReadOnly(true);
  edURL->setToolTip(_("Where the file comes from (only secure HTTPS addresses are used)"));
  edFilename = new QLineEdit(this);
  edFilename->setObjectName(QStringLiteral("edFilename"));
  edFilename->setReadOnly(true);
  edFilename->setToolTip(_("Where the checked file is kept"));
  edURL->setMinimumWidth(fontMetrics().averageCharWidth() * 80);
  form->addRow(_("Download from URL:"), edURL);
  form->addRow(_("Save as:"), edFilename);
  layout->addLayout(form);
  ProgressBar = new TNewProgressBar(this);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->SetBorder(0);
  ProgressBar->SetMin(0);
  // A maximum of 100 lets Progress pass its percentage on as the position.
  ProgressBar->SetMax(100);
  ProgressBar->setMinimumHeight(fontMetrics().height());
  layout->addWidget(ProgressBar);
  laStatus = new QLabel(this);
  laStatus->setObjectName(QStringLiteral("laStatus"));
  laStatus->setWordWrap(true);
  laStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(laStatus);
  laNotes = new QLabel(_("Release notes:"), this);
  laNotes->setObjectName(QStringLiteral("laNotes"));
  laNotes->hide();
  layout->addWidget(laNotes);
  meNotes = new QPlainTextEdit(this);
  meNotes->setObjectName(QStringLiteral("meNotes"));
  meNotes->setReadOnly(true);
  meNotes->setToolTip(_("Release notes"));
  meNotes->setMinimumHeight(fontMetrics().height() * 12);
  meNotes->hide();
  layout->addWidget(meNotes, 1);
  auto *buttons = new QHBoxLayout;
  btShowFile = new QPushButton(_("Show file"), this);
  btShowFile->setObjectName(QStringLiteral("btShowFile"));
  btShowFile->setToolTip(_("Opens the folder of the downloaded file"));
  btShowFile->hide();
  btCancel = new QPushButton(DlgText("Cancel"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  buttons->addWidget(btShowFile);
  buttons->addStretch(1);
  buttons->addWidget(btCancel);
  layout->addLayout(buttons);
  connect(btCancel, &QPushButton::clicked, this, &TDownloadDialog::reject);
  // The folder is worked out at the click, from the FResult that Done stored; the button stays
  // hidden until a download has succeeded.
  connect(btShowFile, &QPushButton::clicked, this, [this] {
    const QString folder = QFileInfo(FResult.FileName).absolutePath();
    if (!ShowFolder(folder))
      Interaction().MessageDialog(SafeFormat(_("The folder \"%s\" could not be opened."), {folder}),
                                  mtError);
  });
}

bool TDownloadDialog::ShowFolder(const QString &folder) {
  return Interaction().OpenUrl(QUrl::fromLocalFile(folder));
}

// A std::thread destroyed while still joinable ends the program, so the worker is cancelled and
// waited for here. Calls it had queued are dropped by Qt together with the dialog.
TDownloadDialog::~TDownloadDialog() {
  CancelWork();
  if (FWorker.joinable())
    FWorker.join();
}

// Ignored while a transfer runs. Otherwise everything left by an earlier run is reset, so one
// dialog can serve several downloads.
void TDownloadDialog::Start(const TDownloadRequest &request) {
  if (Running())
    return;
  setWindowTitle(request.Title.isEmpty() ? _("Download file") : request.Title);
  FResult = {};
  FCancel = false;
  FCloseWhenDone = false;
  // Folder address and folder stand in until Located brings the file's own address and target.
  edURL->setText(request.FolderUrl);
  edFilename->setText(QDir::toNativeSeparators(request.Folder));
  ProgressBar->SetPosition(0);
  laStatus->setText(_("Reading the location of the update ..."));
  laNotes->hide();
  meNotes->hide();
  meNotes->clear();
  btShowFile->hide();
  btCancel->setText(DlgText("Cancel"));
  btCancel->setEnabled(true);
  // The request is copied into the worker, since the caller's object may be gone before the thread
  // ends.
  FWorker = std::thread([this, request] {
    int shown = -1;
    qint64 shownBytes = 0;
    const auto progress = [this, &shown, &shownBytes](qint64 received, qint64 total) {
      // Handed on when the percentage changes (or each MiB of an unknown size).
      const int percent = total > 0 ? int(received * 100 / total) : -1;
      // With 4,000,000 bytes in total, 1,500,000 and 1,510,000 both give 37, so the second is
      // dropped. With an unknown size percent stays -1, equal to the initial shown, and the first
      // report comes once 1 MiB has arrived.
      if (percent == shown && (percent >= 0 || received - shownBytes < (1 << 20)))
        return;
      shown = percent;
      shownBytes = received;
      QMetaObject::invokeMethod(
          this, [this, received, total] { Progress(received, total); }, Qt::QueuedConnection);
    };
    const auto located = [this](const QString &url, const QString &target) {
      QMetaObject::invokeMethod(
          this, [this, url, target] { Located(url, target); }, Qt::QueuedConnection);
    };
    TUpdateThread thread(request.FolderUrl, request.VersionFile, request.Version, request.Proxy,
                         request.Ssl, UpdateVersionLevels, {}, false);
    {
      // Publishing the check and testing FCancel under one lock leaves no gap: a cancel came
      // either before, and is seen here, or later, and finds FCheck set.
      std::lock_guard lock(FLock);
      FCheck = &thread;
      if (FCancel)
        thread.Cancel();
    }
    thread.WaitFor();
    QString url;
    TDownloadResult result;
    if (FCancel)
      result.ErrorMsg = _("The transfer was cancelled.");
    else
      result = DownloadUpdate(thread, request.Folder, request.CleanUp, request.Proxy, request.Ssl,
                              url, progress, &FCancel, located);
    {
      // The check is a local of this worker; the pointer must go before it does, or CancelWork
      // would call a destroyed object.
      std::lock_guard lock(FLock);
      FCheck = nullptr;
    }
    // Failing to get the notes leaves the download a success; Done then shows notesError in their
    // place.
    QString notes, notesError;
    if (result.Ok &&
        !FetchReleaseNotes(request.FolderUrl, request.Proxy, request.Ssl, notes, notesError))
      notes.clear();
    QMetaObject::invokeMethod(
        this,
        [this, result, url, notes, notesError, folder = request.Folder] {
          // Without a file address, as after a cancel during the check, the folder's address is
          // reported.
          Done(result, url.isEmpty() ? folder : url, notes, notesError);
        },
        Qt::QueuedConnection);
  });
}

TDownloadResult TDownloadDialog::Execute(const TDownloadRequest &request) {
  Start(request);
  PlaceAt(MainFormCenterPos);
  exec();
  // Still joinable means that Done has not run; the worker must end before the caller goes on.
  if (FWorker.joinable()) {
    CancelWork();
    FWorker.join();
  }
  return FResult;
}

void TDownloadDialog::CancelWork() {
  std::lock_guard lock(FLock);
  FCancel = true;
  if (FCheck)
    FCheck->Cancel();
}

// While the worker runs this only asks it to stop and leaves the window open; Done closes it
// through FCloseWhenDone.
void TDownloadDialog::reject() {
  if (Running()) {
    // Stops the transfer; the window closes when the thread has ended.
    CancelWork();
    FCloseWhenDone = true;
    btCancel->setEnabled(false);
    laStatus->setText(_("Cancelling the download ..."));
    return;
  }
  TKlDialog::reject();
}

void TDownloadDialog::Located(const QString &url, const QString &target) {
  edURL->setText(url);
  edURL->setCursorPosition(0);
  edFilename->setText(QDir::toNativeSeparators(target));
  edFilename->setCursorPosition(0);
  laStatus->setText(_("Downloading update ..."));
}

void TDownloadDialog::Progress(qint64 received, qint64 total) {
  if (total > 0) {
    ProgressBar->SetPosition(int(received * 100 / total));
    laStatus->setText(
        SafeFormat(_("%s of %s received"), {SizeToText(received), SizeToText(total)}));
  } else {
    laStatus->setText(SafeFormat(_("%s received"), {SizeToText(received)}));
  }
}

void TDownloadDialog::Done(const TDownloadResult &result, const QString &url, const QString &notes,
                           const QString &notesError) {
  // Posting Done was the worker's last step, so this wait is short. It also frees FWorker for the
  // next Start, as assigning to a joinable thread would end the program.
  if (FWorker.joinable())
    FWorker.join();
  FResult = result;
  btCancel->setText(_("Close"));
  btCancel->setEnabled(true);
  if (FCloseWhenDone) {
    // The base class is called directly, past the cancelling branch of the dialog's own reject.
    // FResult is already stored, so listeners to Finished can read it.
    TKlDialog::reject();
    Q_EMIT Finished();
    return;
  }
  if (result.Ok) {
    ProgressBar->SetPosition(100);
    laStatus->setText(DownloadDoneText(result));
    meNotes->setPlainText(notes.isEmpty()
                              ? SafeFormat(_("The release notes could not be read: %s"),
                                           {notesError.isEmpty() ? _("none found") : notesError})
                              : notes);
    laNotes->show();
    meNotes->show();
    btShowFile->show();
  } else {
    // Whatever arrived was not kept.
    ProgressBar->SetPosition(0);
    // The file name field holds the target if Located ran, else still the folder.
    laStatus->setText(DownloadFailedText(result, url, edFilename->text()));
  }
  adjustSize();
  Q_EMIT Finished();
}

} // namespace kelbrin
