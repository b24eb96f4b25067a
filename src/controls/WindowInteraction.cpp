/*
 * Puts a run's questions, messages and status on screen by passing a lambda to InWindowThread,
 * which runs it in this object's thread and returns only when it has finished. That wait is what
 * lets the lambdas capture arguments and result variables by reference. Methods that return an
 * answer preset it, and the lambda overwrites it with what the dialog gave. The status methods
 * share one window, held in FStatus and made when first needed. OpenUrl and PrintTextFile go
 * beyond dialogs: one starts the desktop's opener, the other draws on a print device.
 */
#include "controls/WindowInteraction.h"

#include "controls/CertificateDlg.h"
#include "controls/ConfirmFilesDlg.h"
#include "controls/HelpViewer.h"

#include "controls/InputString.h"
#include "controls/LogCommands.h"
#include "controls/LogonDlg.h"
#include "controls/NewPwdDlg.h"
#include "controls/Prgrss.h"
#include "controls/PwdDlg.h"
#include "controls/SelectDlg.h"
#include "controls/Show.h"
#include "controls/ShowMemo.h"
#include "controls/ShowMessageDlg.h"
#include "controls/ShowStringList.h"
#include "controls/StatWind.h"
#include "controls/WindowThread.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/Translation.h"

#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>

namespace kelbrin {

namespace {

// Maps the message type of the interface to the dialog's own. A type without a case here appears
// as an information box.
TMsgDialogType BoxOf(TMsgDlgType type) {
  switch (type) {
  case mtWarning:
    return mdtWarning;
  case mtError:
    return mdtError;
  case mtConfirmation:
    return mdtConfirm;
  case mtCustom:
    return mdtCustom;
  default:
    return mdtInformation;
  }
}

// Each failing path fills why before returning nullptr, because PrintTextFile hands that text on
// unchanged.
std::unique_ptr<QPagedPaintDevice> OpenSystemPrinter(const TPrinterSettings &settings,
                                                     QString &why) {
  const QStringList printers = QPrinterInfo::availablePrinterNames();
  if (printers.isEmpty()) {
    why = _("no printer is set up on this computer");
    return nullptr;
  }
  // An empty PrtName selects the system's default printer. If no default is set either, the name
  // stays empty, is not in the list, and the call is refused like one for an unknown printer.
  const QString name =
      settings.PrtName.isEmpty() ? QPrinterInfo::defaultPrinterName() : settings.PrtName;
  if (!printers.contains(name)) {
    why = SafeFormat(_("the printer \"%s\" is not available"), {name});
    return nullptr;
  }
  auto printer = std::make_unique<QPrinter>(QPrinterInfo::printerInfo(name));
  printer->setPageOrientation(settings.Orientation == poLandscape ? QPageLayout::Landscape
                                                                  : QPageLayout::Portrait);
  return printer;
}

} // namespace

TWindowInteraction::TWindowInteraction(QObject *parent)
    : QObject(parent), OpenPrinter(OpenSystemPrinter) {}

TWindowInteraction::~TWindowInteraction() {
  // The window may already have gone with a modal window that owned it. The QPointer is then null,
  // and deleting null does nothing.
  delete FStatus.data();
}

// The cast is needed because RunInWindowThread takes a non-const context, while const methods such
// as StatusCancelled come through here too. The object serves only to name the thread.
void TWindowInteraction::InWindowThread(const std::function<void()> &fn) const {
  RunInWindowThread(const_cast<TWindowInteraction *>(this), fn);
}

void TWindowInteraction::MessageDialog(const QString &text, TMsgDlgType type, int delay) {
  InWindowThread(
      [&] { ShowMsgDialogEx(MainFormCenterPos, text, delay, BoxOf(type), mbYes, dmActiveForm); });
}

// Caption and text travel as one string with a bar between them: "Copy" and "Disk full" become
// "Copy|Disk full".
void TWindowInteraction::ShowErrorMessage(const QString &caption, const QString &text) {
  InWindowThread([&] { ErrorDialog(caption + u'|' + text); });
}

// defaultYes chooses the preselected button and also presets the result. The kelbrin:: prefix
// matters: without it the call would name the member function ConfirmDialogAt instead of the free
// function that shows the dialog.
bool TWindowInteraction::ConfirmDialog(const QString &text, bool defaultYes) {
  bool yes = defaultYes;
  InWindowThread(
      [&] { yes = kelbrin::ConfirmDialogAt(MainFormCenterPos, text, defaultYes ? mbYes : mbNo); });
  return yes;
}

void TWindowInteraction::MessageDialogAt(QPoint pos, const QString &text, TMsgDlgType type) {
  InWindowThread([&] { ShowMsgDialogEx(pos, text, 0, BoxOf(type), mbYes, dmActiveForm); });
}

bool TWindowInteraction::ConfirmDialogAt(QPoint pos, const QString &text, bool defaultYes) {
  bool yes = defaultYes;
  InWindowThread([&] { yes = kelbrin::ConfirmDialogAt(pos, text, defaultYes ? mbYes : mbNo); });
  return yes;
}

bool TWindowInteraction::RetryDialog(const QString &text) {
  bool retry = false;
  InWindowThread([&] { retry = RetryDialogAt(MainFormCenterPos, text, mbRetry); });
  return retry;
}

// defaultButton counts from 0: 0 preselects Yes, 1 No, and any other value Cancel. The return
// value is the dialog's mr code, not a button index.
int TWindowInteraction::YesNoCancelDialog(const QString &text, int defaultButton) {
  int result = mrCancel;
  const TMsgDlgBtn def = defaultButton == 0 ? mbYes : defaultButton == 1 ? mbNo : mbCancel;
  InWindowThread([&] { result = YesNoCancelDialogAt(MainFormCenterPos, text, def); });
  return result;
}

int TWindowInteraction::SelectDialog(const QString &title, const QString &text, TMsgDlgType type,
                                     const QStringList &buttons, int defaultButton) {
  int result = -1;
  InWindowThread([&] {
    result =
        ShowSelectDialogCentered(title, text, type, false, buttons, QString(), 0, defaultButton);
    // Only the low byte of a non-negative answer is returned, so 0x102 becomes 2. Negative answers
    // skip the mask, since -1 & 0xFF would turn into 255 and look like a choice.
    if (result >= 0)
      result &= 0xFF;
  });
  return result;
}

int TWindowInteraction::AskPassword(const QString &title, const QString &prompt, bool skip,
                                    QByteArray &password) {
  int result = mrCancel;
  InWindowThread([&] {
    // The dialog writes to a local array that is copied out on mrOk alone, so the caller's
    // password stays as it was after a cancel or a skip.
    QByteArray entered;
    result = kelbrin::AskPassword(title, prompt, skip, entered);
    if (result == mrOk)
      password = entered;
  });
  // "Skip" is mrYes in the dialog and mrIgnore for the run.
  return result == mrYes ? mrIgnore : result;
}

// Unlike AskPassword, this hands the caller's string straight to the dialog. Callers should use it
// only when the result is true.
bool TWindowInteraction::InputPassword(const QString &title, const QString &prompt,
                                       QString &password) {
  bool ok = false;
  InWindowThread([&] { ok = InputPasswordAt(MainFormCenterPos, title, prompt, password); });
  return ok;
}

bool TWindowInteraction::InputNewPassword(const QString &title, QByteArray &password,
                                          int minLength) {
  bool ok = false;
  InWindowThread([&] { ok = InputNewPasswordA(title, password, true, minLength); });
  return ok;
}

bool TWindowInteraction::InputCryptPassword(const QString &title, const QString &prompt,
                                            QByteArray &password, int minLength) {
  bool ok = false;
  InWindowThread([&] { ok = ExecuteCryptPwdDialog(title, prompt, password, minLength); });
  return ok;
}

bool TWindowInteraction::InputText(const QString &title, const QString &label, QString &text) {
  bool ok = false;
  InWindowThread([&] { ok = ShowInputStringDialog(MainFormCenterPos, title, label, text); });
  return ok;
}

// The share name becomes part of the dialog title, after the translated "Connect to". Only mrOk
// counts as an answer; any other result returns false.
bool TWindowInteraction::AskNetLogon(const QString &share, QString &userName, QString &password) {
  int result = mrCancel;
  InWindowThread([&] {
    result =
        ShowLogonDialog(DlgText("Connect to") + u' ' + share, QString(), false, userName, password);
  });
  return result == mrOk;
}

// The viewer receives this object as well. Calls it makes on it from the window thread run
// directly, without queuing.
void TWindowInteraction::ShowTextFile(const TShowTextRequest &request) {
  InWindowThread([&] { kelbrin::ShowTextFile(request, MainFormCenterPos, *this); });
}

void TWindowInteraction::ShowText(const QString &title, const QString &text) {
  InWindowThread([&] { ShowTextForDelay(title, text, 0); });
}

void TWindowInteraction::OpenStringListWindow(TStatusListPos pos, const QString &title,
                                              const QString &description) {
  InWindowThread([&] { kelbrin::OpenStringListWindow(pos, title, description); });
}

void TWindowInteraction::AddStringListItem(const QString &text) {
  InWindowThread([&] { kelbrin::AddStringListItem(text); });
}

void TWindowInteraction::CloseStringListWindow() {
  InWindowThread([] { kelbrin::CloseStringListWindow(); });
}

// Must run in the window thread, since it may create a widget; the methods here call it only
// inside their lambdas. After an owner has destroyed the window, FStatus is null again and the
// next call makes a new one.
TStatusWindow *TWindowInteraction::StatusWindow() {
  if (!FStatus)
    FStatus = new TStatusWindow;
  return FStatus;
}

void TWindowInteraction::ShowStatusWindow(const QString &title, const QString &status,
                                          bool allowCancel) {
  InWindowThread(
      [&] { StatusWindow()->ShowStatus(MainFormCenterPos, title, status, allowCancel, 20); });
}

// Goes through StatusWindow(), so setting a text before ShowStatusWindow creates the window object
// rather than failing.
void TWindowInteraction::SetStatusInfo(const QString &text) {
  InWindowThread([&] { StatusWindow()->SetInfo(text); });
}

void TWindowInteraction::SetStatusText(const QString &text) {
  InWindowThread([&] { StatusWindow()->SetStatus(text); });
}

// Puts the bar into npsNormal style on each call before passing the value on. The percentage is
// not range-checked here.
void TWindowInteraction::SetStatusProgress(int percent) {
  InWindowThread([&] {
    TStatusWindow *window = StatusWindow();
    window->Bar()->SetStyle(npsNormal);
    window->SetProgress(percent);
  });
}

// Reads FStatus directly instead of calling StatusWindow(), so that polling for a cancel never
// creates a window. No window means not cancelled.
bool TWindowInteraction::StatusCancelled() const {
  bool stopped = false;
  InWindowThread([&] { stopped = FStatus && FStatus->Stopped(); });
  return stopped;
}

// Hides the window but keeps the object, so a later ShowStatusWindow can use it again.
void TWindowInteraction::CloseStatusWindow() {
  InWindowThread([&] {
    if (FStatus)
      FStatus->hide();
  });
}

QString TWindowInteraction::PickLogFile() {
  QString file;
  InWindowThread([&] { file = ChooseLogFile(nullptr); });
  return file;
}

namespace {

QString DesktopOpener() {
  return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
}

// Hands url to the desktop's opener (xdg-open); failed() runs later in the
// window thread when it ends having opened nothing (its exit code says so;
// it may end only when a browser it ran ends, so the window thread does not
// wait for it). False when there is no opener.
bool StartOpener(const QUrl &url, const std::function<void()> &failed) {
  const QString opener = DesktopOpener();
  if (opener.isEmpty())
    return false;
  // The process outlives this call, so it belongs to the application object and deletes itself in
  // one of the two handlers below.
  auto *process = new QProcess(qApp);
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::finished, process,
                   [process, failed](int code, QProcess::ExitStatus status) {
                     // A crash counts as a failure whatever the exit code says.
                     if (status != QProcess::NormalExit || code != 0)
                       failed();
                     // Deletion is deferred because this handler runs inside a signal of the very
                     // process being deleted.
                     process->deleteLater();
                   });
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [process, failed](QProcess::ProcessError error) {
                     // A process that fails to start never emits finished, so that case is
                     // reported and cleaned up here. After a crash finished does follow; without
                     // this return the failure would be reported twice.
                     if (error != QProcess::FailedToStart)
                       return;
                     failed();
                     process->deleteLater();
                   });
  process->start(opener, {url.toString(QUrl::FullyEncoded)});
  return true;
}

} // namespace

// True from the opener means only that it was found and told to start. Later failures arrive
// through the callback, which holds its own copy of url because this call may have returned by
// then.
bool TWindowInteraction::OpenUrl(const QUrl &url) {
  bool ok = false;
  InWindowThread([&] {
    const bool local = url.isLocalFile() && url.path().endsWith(QLatin1String(".html"));
    if (!local) {
      // A web page the desktop cannot open is said, with its address to
      // copy, never dropped without a word.
      const auto failed = [url] {
        kelbrin::MessageDialog(SafeFormat(_("No program could open the address:\r\n%s"),
                                          {url.toString(QUrl::RemovePassword)}),
                               mdtError);
      };
      ok = StartOpener(url, failed);
      // Without an opener no process exists to call failed() later, so the message is shown at
      // once and the result is false.
      if (!ok)
        failed();
      return;
    }
    // The suite's help pages: the desktop's browser, and the program's own
    // viewer where there is no opener or it opens nothing.
    if (DesktopOpener().isEmpty() || !QFileInfo(url.toLocalFile()).isFile()) {
      ok = ShowHelpInViewer(url);
      return;
    }
    ok = StartOpener(url, [url] { (void)ShowHelpInViewer(url); });
  });
  return ok;
}

// The result is true only when at least one page count above zero comes back from the free
// PrintTextFile. On each failure why carries the reason, either set here or by OpenPrinter.
bool TWindowInteraction::PrintTextFile(const QString &fileName, const TPrinterSettings &settings,
                                       QString &why) {
  bool printed = false;
  InWindowThread([&] {
    if (!QFileInfo(fileName).isFile()) {
      why = SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {fileName});
      return;
    }
    const std::unique_ptr<QPagedPaintDevice> device = OpenPrinter(settings, why);
    if (!device)
      return;
    // OpenPrinter can be replaced and may return a device that is not a QPrinter; only a QPrinter
    // has a document name to set.
    if (auto *printer = dynamic_cast<QPrinter *>(device.get()))
      printer->setDocName(QFileInfo(fileName).fileName());
    printed = kelbrin::PrintTextFile(fileName, settings, 0, *device) > 0;
    if (!printed)
      why = _("the printer did not take the pages");
  });
  return printed;
}

// Starts from caRefuse, so a certificate is accepted only through an explicit answer of the
// dialog.
TCertificateAnswer TWindowInteraction::AskCertificate(const TCertificateQuestion &question) {
  TCertificateAnswer answer = caRefuse;
  InWindowThread([&] { answer = ExecuteCertificateDialog(question); });
  return answer;
}

// The dialog works on the caller's list itself. This needs no lock against the calling thread,
// which is blocked until the dialog closes.
bool TWindowInteraction::ConfirmFiles(const TConfirmFilesRequest &request,
                                      TFileTransferList &list) {
  bool confirmed = false;
  InWindowThread([&] { confirmed = ExecuteConfirmFiles(request, list); });
  return confirmed;
}

} // namespace kelbrin
