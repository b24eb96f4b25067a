#pragma once
// The window implementation of the interaction interface
// (foundation/Interaction.h): a run's questions, password prompts, message
// boxes, text and list windows and the status window appear as the suite's
// dialogs. Unattended runs keep the headless implementation; a window
// program installs this one (SetInteraction) for its window runs.
//
// Threads: every call may come from any thread. A call from another thread
// is handed to the window thread (the thread of the QApplication) with a
// blocking queued invocation and waits there for the answer; a call in the
// window thread shows its dialog directly. The window thread must never wait
// for a run thread while that run may ask something.

#include "foundation/Interaction.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QPagedPaintDevice;

namespace kelbrin {

class TStatusWindow;

class TWindowInteraction : public QObject, public TUserInteraction {
  Q_OBJECT
public:
  // Lives in the thread that makes it (the window thread).
  explicit TWindowInteraction(QObject *parent = nullptr);
  ~TWindowInteraction() override;

  bool CanAsk() const override { return true; }
  void MessageDialog(const QString &text, TMsgDlgType type, int delay = 0) override;
  void ShowErrorMessage(const QString &caption, const QString &text) override;
  bool ConfirmDialog(const QString &text, bool defaultYes = true) override;
  void MessageDialogAt(QPoint pos, const QString &text, TMsgDlgType type) override;
  bool ConfirmDialogAt(QPoint pos, const QString &text, bool defaultYes = true) override;
  bool RetryDialog(const QString &text) override;
  int YesNoCancelDialog(const QString &text, int defaultButton = 0) override;
  int SelectDialog(const QString &title, const QString &text, TMsgDlgType type,
                   const QStringList &buttons, int defaultButton = 0) override;
  int AskPassword(const QString &title, const QString &prompt, bool skip,
                  QByteArray &password) override;
  bool InputPassword(const QString &title, const QString &prompt, QString &password) override;
  bool InputNewPassword(const QString &title, QByteArray &password, int minLength) override;
  bool InputCryptPassword(const QString &title, const QString &prompt, QByteArray &password,
                          int minLength) override;
  bool InputText(const QString &title, const QString &label, QString &text) override;
  bool AskNetLogon(const QString &share, QString &userName, QString &password) override;
  void ShowTextFile(const TShowTextRequest &request) override;
  void ShowText(const QString &title, const QString &text) override;
  void OpenStringListWindow(TStatusListPos pos, const QString &title,
                            const QString &description) override;
  void AddStringListItem(const QString &text) override;
  void CloseStringListWindow() override;
  void ShowStatusWindow(const QString &title, const QString &status, bool allowCancel) override;
  void SetStatusInfo(const QString &text) override;
  void SetStatusText(const QString &text) override;
  void SetStatusProgress(int percent) override;
  bool StatusCancelled() const override;
  void CloseStatusWindow() override;
  QString PickLogFile() override;
  bool OpenUrl(const QUrl &url) override;
  bool PrintTextFile(const QString &fileName, const TPrinterSettings &settings,
                     QString &why) override;
  TCertificateAnswer AskCertificate(const TCertificateQuestion &question) override;
  // The file confirmation window (ConfirmFilesDlg.h).
  bool ConfirmFiles(const TConfirmFilesRequest &request, TFileTransferList &list) override;

  // The status window (made on first use; window thread only).
  TStatusWindow *StatusWindow();

  // The printer a text file is printed on: the named one of the settings,
  // else the system's default; nullptr with why when there is none.
  // Replaced in tests by a file device.
  std::function<std::unique_ptr<QPagedPaintDevice>(const TPrinterSettings &settings, QString &why)>
      OpenPrinter;

private:
  void InWindowThread(const std::function<void()> &fn) const;

  // Made on first use; it may belong to a modal window that took it
  // (TStatusWindow::ShowStatus) and go with it.
  QPointer<TStatusWindow> FStatus;
};

} // namespace kelbrin
