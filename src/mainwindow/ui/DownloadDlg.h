#pragma once
// The download window of an update ("Download file"): the address the file
// comes from, where it is saved ("Save as:"), a progress bar and Cancel.
//
// The transfer runs in a thread of its own (DownloadUpdate of
// network/UpdateCheck.h: the location file, the download over HTTPS only,
// its SHA-256 sum from the update server, the older setups cleaned up), so
// the window stays live and Cancel stops the transfer at once. The
// downloaded file is never started. At the end the window tells what became
// of it: where the checked file lies ("Show file" opens its folder) with the
// release notes of the new version, or why nothing was kept (a failed check
// leaves no file and an older file of that name as it was).
//
// Window thread only.

#include "controls/DialogBase.h"
#include "network/WebUpdate.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kelbrin {

class TNewProgressBar;
class TUpdateThread;

struct TDownloadRequest {
  QString Title;       // the window's caption
  QString FolderUrl;   // the update folder (an https address ending in "/")
  QString VersionFile; // the version file's name in it
  QString Version;     // the running version
  QString Folder;      // where the file is saved
  bool CleanUp = true; // older setup files in Folder go after a checked download
  THttpProxyParams Proxy;
  THttpSSLParams Ssl;
};

class TDownloadDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TDownloadDialog(QWidget *parent = nullptr);
  ~TDownloadDialog() override;

  // Shows the window, downloads and waits until the user closes it; the
  // download's result.
  TDownloadResult Execute(const TDownloadRequest &request);
  // Starts the download with the window shown, without waiting (Execute and
  // the tests); Finished is emitted when it has ended.
  void Start(const TDownloadRequest &request);
  bool Running() const { return FWorker.joinable(); }
  const TDownloadResult &Result() const { return FResult; }

Q_SIGNALS:
  void Finished();

protected:
  void reject() override;
  // Opens a folder in the desktop's file manager ("Show file"): the
  // interaction's OpenUrl; false when it could not.
  virtual bool ShowFolder(const QString &folder);

private:
  void Located(const QString &url, const QString &target);
  void Progress(qint64 received, qint64 total);
  void Done(const TDownloadResult &result, const QString &url, const QString &notes,
            const QString &notesError);
  // Stops the worker's transfers (any thread).
  void CancelWork();

  QLineEdit *edURL;
  QLineEdit *edFilename;
  TNewProgressBar *ProgressBar;
  QLabel *laStatus;
  QLabel *laNotes;
  QPlainTextEdit *meNotes;
  QPushButton *btShowFile;
  QPushButton *btCancel;
  std::thread FWorker;
  std::atomic<bool> FCancel{false};
  std::mutex FLock;
  TUpdateThread *FCheck = nullptr; // the worker's reader of the server files; guarded by FLock
  bool FCloseWhenDone = false;
  TDownloadResult FResult;
};

} // namespace kelbrin
