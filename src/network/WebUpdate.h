#pragma once
// Update check and download: the HTTPS client (TExtHttp, libcurl), the
// background check of the version file (TUpdateThread), the version
// comparison, the reading of the download location and the checked download.
//
// Files on the update server, text with lines ended by CR LF, CR or LF:
//   version file   base address + version file name: line 1 the newest
//                  version ("6.3.2.1", up to four dotted numbers)
//   location file  the version file name with extension "loc" (or an
//                  alternative address with that extension): one line, the
//                  setup file name, or two lines, a download folder address
//                  and the file name
//   hash file      the download address with extension "sha256": the
//                  SHA-256 digest in 64 hexadecimal digits
//
// Security: only https addresses are fetched, with peer and host name
// verification (system CA store plus the client set's root file), TLS 1.2
// or newer; redirects stay on https. The version, location and hash files
// must come from the origin (scheme, host, port) of the base address, also
// after redirects; the download itself may be redirected (its hash decides).
// A file name from the server must be a plain name (no "/", "\", "..",
// control character, leading "."), so the download stays in its folder. The
// hash must be SHA-256; MD5 hash files are not accepted. The download goes to
// a private temporary file in the target folder, hashed while it arrives, and
// replaces the target only when complete and matching; otherwise it is
// deleted and an existing file of that name stays as it was. Nothing here
// runs a downloaded file.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace kelbrin {

struct THttpProxyParams {
  bool UseProxy = false;
  QString Server;
  QString Username;
  QString Password;
  int Port = 0;
};

// Certificate folder (with trailing "/"), root certificates (added to the
// system store), client certificate and key, and the key's pass phrase.
struct THttpSSLParams {
  QString Path;
  QString Root;
  QString Cert;
  QString Key;
  QByteArray CertPwd;
};

void MakeHttpSSLParams(THttpSSLParams &params, const QString &path, const QString &root,
                       const QString &cert, const QString &key, const QByteArray &certPwd);

enum TUpdateStatus : int { usNotAvail, usAvail, usCancel, usNoServer };

// True when version1 is older than version2, comparing the first levels
// dotted numbers (each level counts 100, missing levels 0).
bool IsOlderVersion(const QString &version1, const QString &version2, int levels);

// Up to four dotted numbers, nothing else.
bool IsValidVersionText(const QString &version);
// A setup file name from the server that may be used in the download folder.
bool IsSafeDownloadName(const QString &name);
// The address with the extension of its last path item replaced.
QString ChangeUrlExt(const QString &url, const QString &ext);
// Lines of a server text file (CR LF, CR or LF; other control characters
// dropped).
QStringList ServerTextLines(const QByteArray &content);

// HTTPS client. One thread at a time; Cancel from any thread.
class TExtHttp {
public:
  TExtHttp(const THttpSSLParams &ssl, const THttpProxyParams &proxy);
  // Milliseconds to connect and the longest silence of a transfer.
  void SetTimeout(int milliseconds) { FTimeoutMs = milliseconds; }
  // A small text file (at most 64 KiB) from origin's server; false with
  // error otherwise.
  [[nodiscard]] bool GetText(const QString &url, const QString &origin, QByteArray &content,
                             QString &error);
  // Streams url to sink; progress (received, total or 0) after each block.
  [[nodiscard]] bool Download(const QString &url,
                              const std::function<bool(const char *, size_t)> &sink,
                              const std::function<void(qint64, qint64)> &progress, QString &error);
  void Cancel() { FCancelled = true; }

private:
  bool Perform(const QString &url, const QString &origin,
               const std::function<bool(const char *, size_t)> &sink,
               const std::function<void(qint64, qint64)> &progress, QString &error);

  THttpSSLParams FSsl;
  THttpProxyParams FProxy;
  int FTimeoutMs = 10000;
  std::atomic<bool> FCancelled{false};
};

// The version check in a thread of its own, started by the constructor.
// onTerminate is called in that thread when the check has ended (the window
// code hands it to its own thread); the results are then readable from any
// thread. The destructor cancels and joins.
class TUpdateThread {
public:
  TUpdateThread(const QString &url, const QString &verName, const QString &version,
                const THttpProxyParams &proxy, const THttpSSLParams &ssl, int level,
                std::function<void(TUpdateThread &)> onTerminate, bool showFault);
  ~TUpdateThread();
  TUpdateThread(const TUpdateThread &) = delete;
  TUpdateThread &operator=(const TUpdateThread &) = delete;

  void Cancel();
  void WaitFor();
  bool Terminated() const { return FTerminated; }
  TUpdateStatus UpdateStatus() const;
  QString UpdateVersion() const; // the newer version when usAvail, else the given one
  QString ErrorMessage() const;
  bool ShowFault() const { return FShowFault; }
  // Reads the location file (from altUrl with extension "loc" when given):
  // url the download address, name the setup file name; false with
  // ErrorMessage() when it cannot be read or holds an unsafe name or address.
  [[nodiscard]] bool GetDownloadInfo(QString &url, QString &name, const QString &altUrl);

private:
  void Execute();

  QString FUrl, FVerName, FVersion;
  int FLevel;
  bool FShowFault;
  TExtHttp FHttp;
  std::function<void(TUpdateThread &)> FOnTerminate;
  mutable std::mutex FLock;
  TUpdateStatus FStatus = usNoServer;
  QString FErrorMsg;
  std::atomic<bool> FCancelled{false};
  std::atomic<bool> FTerminated{false};
  std::thread FThread;
};

struct TDownloadResult {
  bool Ok = false;
  QString FileName; // where the checked file is (when Ok)
  QString ErrorMsg;
};

// Downloads url into fileName (replacing it only after the SHA-256 from the
// hash file on origin's server matched) and tells where the file is. cancel,
// when set, is polled while the data arrives.
TDownloadResult DownloadChecked(const QString &url, const QString &origin, const QString &fileName,
                                const THttpProxyParams &proxy, const THttpSSLParams &ssl,
                                const std::function<void(qint64, qint64)> &progress = {},
                                const std::atomic<bool> *cancel = nullptr);

} // namespace kelbrin
