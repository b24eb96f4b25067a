/*
 * Transfers files over HTTPS through libcurl, finds out whether the server has a newer version,
 * and stores a download only after its SHA-256 digest matches. TExtHttp::Perform does the
 * transfers: GetText collects a short file in memory, Download streams to a sink. TUpdateThread
 * runs Execute on its own thread and stores the outcome under FLock; GetDownloadInfo works on the
 * caller's thread with the same TExtHttp, while DownloadChecked creates its own. Cancelling works
 * through flags that the progress callback reads during a transfer.
 */
#include "network/WebUpdate.h"

#include "foundation/Translation.h"
#include "platform/AtomicFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <type_traits>

#include <dlfcn.h>

namespace kelbrin {

namespace {

constexpr qsizetype MaxTextFileSize = 64 * 1024;

// libcurl is loaded by the first transfer: a program run that never checks
// for updates does not load it and the libraries it brings along.
struct TCurl {
  CURLcode (*GlobalInit)(long) = nullptr;
  CURL *(*EasyInit)() = nullptr;
  CURLcode (*SetOpt)(CURL *, CURLoption, ...) = nullptr;
  CURLcode (*Perform)(CURL *) = nullptr;
  void (*Cleanup)(CURL *) = nullptr;
  const char *(*StrError)(CURLcode) = nullptr;
  CURLcode (*GetInfo)(CURL *, CURLINFO, ...) = nullptr;
  QString LoadError; // empty when loaded
};

// The static is initialized once, also when several threads arrive together, and a failed load is
// kept for the rest of the run. The library is not closed again, so the pointers stay valid.
const TCurl &Curl() {
  static const TCurl curl = [] {
    TCurl c;
    void *lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      c.LoadError = QString::fromLocal8Bit(::dlerror());
      return c;
    }
    bool found = true;
    const auto take = [&](auto &function, const char *name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(lib, name));
      found = found && function != nullptr;
    };
    take(c.GlobalInit, "curl_global_init");
    take(c.EasyInit, "curl_easy_init");
    take(c.SetOpt, "curl_easy_setopt");
    take(c.Perform, "curl_easy_perform");
    take(c.Cleanup, "curl_easy_cleanup");
    take(c.StrError, "curl_easy_strerror");
    take(c.GetInfo, "curl_easy_getinfo");
    if (!found || c.GlobalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      c.LoadError = QStringLiteral("libcurl.so.4");
    return c;
  }();
  return curl;
}

QString Origin(const QString &url) {
  const QUrl u(url);
  return u.scheme().toLower() + QStringLiteral("://") + u.host().toLower() + u':' +
         QString::number(u.port(443));
}

bool IsHttps(const QString &url) {
  const QUrl u(url, QUrl::StrictMode);
  return u.isValid() && u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
         !u.host().isEmpty() && !url.contains(QRegularExpression(QStringLiteral("[\\x00-\\x20]")));
}

// Adds the client set's root certificates to the store that libcurl made
// from the system's.
CURLcode AddRootFile(CURL *, void *sslCtx, void *user) {
  const QByteArray *file = static_cast<const QByteArray *>(user);
  X509_STORE *store = SSL_CTX_get_cert_store(static_cast<SSL_CTX *>(sslCtx));
  // A result other than CURLE_OK ends the transfer, so a root file that exists but cannot be
  // loaded is an error and is not skipped. The store belongs to the SSL context and is not freed
  // here.
  return X509_STORE_load_file(store, file->constData()) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

struct TTransfer {
  const std::function<bool(const char *, size_t)> *Sink;
  const std::function<void(qint64, qint64)> *Progress;
  const std::atomic<bool> *Cancelled;
};

// libcurl takes a return value other than size * count as a write error and stops; this is how a
// sink ends a transfer.
size_t WriteCallback(char *data, size_t size, size_t count, void *user) {
  const TTransfer *t = static_cast<TTransfer *>(user);
  return (*t->Sink)(data, size * count) ? size * count : 0;
}

int ProgressCallback(void *user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  const TTransfer *t = static_cast<TTransfer *>(user);
  // Progress runs before the flag is read, so a cancel made inside it, as in DownloadChecked,
  // takes effect in the same call.
  if (*t->Progress)
    (*t->Progress)(now, total);
  return *t->Cancelled ? 1 : 0;
}

} // namespace

// Perform puts path directly before the file names, so a folder has to end with its separator.
void MakeHttpSSLParams(THttpSSLParams &params, const QString &path, const QString &root,
                       const QString &cert, const QString &key, const QByteArray &certPwd) {
  params = {path, root, cert, key, certPwd};
}

bool IsOlderVersion(const QString &version1, const QString &version2, int levels) {
  const auto number = [levels](const QString &version) {
    const QStringList items = version.split(u'.');
    qint32 n = 0;
    for (int i = 0; i < levels; ++i) {
      // 32 bits as stored; an item of 100 or more spills into the next level.
      n = static_cast<qint32>(static_cast<quint32>(n) * 100u);
      if (i < items.size())
        n = static_cast<qint32>(static_cast<quint32>(n) + items.at(i).trimmed().toUInt());
    }
    return n;
  };
  return number(version1) < number(version2);
}

bool IsValidVersionText(const QString &version) {
  static const QRegularExpression re(QStringLiteral("^\\d{1,5}(\\.\\d{1,5}){0,3}$"));
  return re.match(version).hasMatch();
}

// The name becomes a file in the download folder, so separators, colons and control characters are
// refused; the ban on a leading dot also covers "..".
bool IsSafeDownloadName(const QString &name) {
  if (name.isEmpty() || name.startsWith(u'.') || name.size() > 255)
    return false;
  for (const QChar c : name)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'/' || c == u'\\' || c == u':')
      return false;
  return true;
}

QString ChangeUrlExt(const QString &url, const QString &ext) {
  const qsizetype slash = url.lastIndexOf(u'/');
  const qsizetype dot = url.lastIndexOf(u'.');
  return (dot > slash ? url.left(dot) : url) + u'.' + ext;
}

QStringList ServerTextLines(const QByteArray &content) {
  QString text;
  for (const char c : content)
    if (static_cast<unsigned char>(c) >= 0x20 || c == '\r' || c == '\n')
      text += QChar::fromLatin1(c);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  QStringList lines = text.split(u'\n');
  // Blank lines at the end go because GetDownloadInfo tells its two formats apart by the number of
  // lines. Empty content gives an empty list.
  while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
    lines.removeLast();
  return lines;
}

// ---- TExtHttp ----------------------------------------------------------------------

TExtHttp::TExtHttp(const THttpSSLParams &ssl, const THttpProxyParams &proxy)
    : FSsl(ssl), FProxy(proxy) {}

// Checks the address, sets up a new libcurl handle, runs the transfer and then compares the final
// address with origin; an empty origin skips that comparison. The sink may have received data
// before a false return, so callers have to drop it.
bool TExtHttp::Perform(const QString &url, const QString &origin,
                       const std::function<bool(const char *, size_t)> &sink,
                       const std::function<void(qint64, qint64)> &progress, QString &error) {
  if (!IsHttps(url)) {
    error = _("Only HTTPS addresses are used for updates: \"%1\"").arg(url);
    return false;
  }
  const TCurl &api = Curl();
  if (!api.LoadError.isEmpty()) {
    error = _("The library for transfers could not be loaded: %1").arg(api.LoadError);
    return false;
  }
  std::unique_ptr<CURL, void (*)(CURL *)> curl(api.EasyInit(), api.Cleanup);
  if (!curl) {
    error = _("Unknown error");
    return false;
  }
  CURL *c = curl.get();
  const QByteArray urlText = QUrl(url).toEncoded();
  char errorBuffer[CURL_ERROR_SIZE] = {};
  // libcurl copies string options but keeps only the pointers to transfer, errorBuffer and
  // rootFile, so these must live until Perform returns.
  TTransfer transfer{&sink, &progress, &FCancelled};
  api.SetOpt(c, CURLOPT_URL, urlText.constData());
  api.SetOpt(c, CURLOPT_PROTOCOLS_STR, "https");
  api.SetOpt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  api.SetOpt(c, CURLOPT_FOLLOWLOCATION, 1L);
  api.SetOpt(c, CURLOPT_MAXREDIRS, 5L);
  api.SetOpt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  api.SetOpt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  api.SetOpt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  api.SetOpt(c, CURLOPT_NOSIGNAL, 1L);
  // A status of 400 or more fails the transfer, so an error page is not taken for a version or a
  // hash.
  api.SetOpt(c, CURLOPT_FAILONERROR, 1L);
  api.SetOpt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FTimeoutMs));
  // The whole time is not limited: a transfer ends when it stays below 1 byte per second for the
  // timeout. max keeps a timeout under 1000 ms from becoming 0, which would switch the check off.
  api.SetOpt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api.SetOpt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(1, FTimeoutMs / 1000)));
  api.SetOpt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  api.SetOpt(c, CURLOPT_WRITEFUNCTION, WriteCallback);
  api.SetOpt(c, CURLOPT_WRITEDATA, &transfer);
  api.SetOpt(c, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
  api.SetOpt(c, CURLOPT_XFERINFODATA, &transfer);
  // Without this libcurl does not call the progress callback, and cancelling depends on it.
  api.SetOpt(c, CURLOPT_NOPROGRESS, 0L);
  const QByteArray rootFile = QFile::encodeName(FSsl.Path + FSsl.Root);
  if (!FSsl.Root.isEmpty() && QFileInfo::exists(FSsl.Path + FSsl.Root)) {
    api.SetOpt(c, CURLOPT_SSL_CTX_FUNCTION, AddRootFile);
    api.SetOpt(c, CURLOPT_SSL_CTX_DATA, &rootFile);
  }
  const QByteArray certFile = QFile::encodeName(FSsl.Path + FSsl.Cert);
  const QByteArray keyFile = QFile::encodeName(FSsl.Path + FSsl.Key);
  // The client certificate is offered only together with its key; if either file is absent, the
  // transfer goes on without it.
  if (!FSsl.Cert.isEmpty() && !FSsl.Key.isEmpty() && QFileInfo::exists(FSsl.Path + FSsl.Cert) &&
      QFileInfo::exists(FSsl.Path + FSsl.Key)) {
    api.SetOpt(c, CURLOPT_SSLCERT, certFile.constData());
    api.SetOpt(c, CURLOPT_SSLKEY, keyFile.constData());
    api.SetOpt(c, CURLOPT_KEYPASSWD, FSsl.CertPwd.constData());
  }
  const QByteArray proxy = FProxy.Server.toUtf8() + ':' + QByteArray::number(FProxy.Port);
  const QByteArray proxyUser = FProxy.Username.toUtf8();
  const QByteArray proxyPassword = FProxy.Password.toUtf8();
  api.SetOpt(c, CURLOPT_PROXY, FProxy.UseProxy ? proxy.constData() : "");
  if (FProxy.UseProxy && !proxyUser.isEmpty() && !proxyPassword.isEmpty()) {
    api.SetOpt(c, CURLOPT_PROXYUSERNAME, proxyUser.constData());
    api.SetOpt(c, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
    api.SetOpt(c, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
  }
  const CURLcode rc = api.Perform(c);
  if (rc != CURLE_OK) {
    error = rc == CURLE_ABORTED_BY_CALLBACK && FCancelled
                ? _("The transfer was cancelled.")
                : QString::fromUtf8(*errorBuffer ? errorBuffer : api.StrError(rc));
    return false;
  }
  // The string belongs to the handle and is not freed. After redirects it holds the last address,
  // so the comparison covers where the data really came from.
  char *effective = nullptr;
  api.GetInfo(c, CURLINFO_EFFECTIVE_URL, &effective);
  if (!origin.isEmpty() && Origin(QString::fromUtf8(effective)) != Origin(origin)) {
    error = _("\"%1\" does not come from the update server %2.").arg(url, Origin(origin));
    return false;
  }
  return true;
}

bool TExtHttp::GetText(const QString &url, const QString &origin, QByteArray &content,
                       QString &error) {
  content.clear();
  bool tooLarge = false;
  const bool ok = Perform(
      url, origin,
      [&](const char *data, size_t size) {
        // With 65000 bytes held, a block of 1000 exceeds 65536 and is refused, which stops the
        // transfer; exactly 65536 bytes still pass.
        tooLarge = content.size() + static_cast<qsizetype>(size) > MaxTextFileSize;
        if (!tooLarge)
          content.append(data, static_cast<qsizetype>(size));
        return !tooLarge;
      },
      {}, error);
  // Replaces the write error that Perform reports when the sink refuses data.
  if (tooLarge)
    error = _("The file \"%1\" is too large.").arg(url);
  if (!ok)
    content.clear();
  return ok;
}

// No origin is given, so a redirect to another https host passes; DownloadChecked relies on the
// digest instead.
bool TExtHttp::Download(const QString &url, const std::function<bool(const char *, size_t)> &sink,
                        const std::function<void(qint64, qint64)> &progress, QString &error) {
  return Perform(url, QString(), sink, progress, error);
}

// ---- TUpdateThread -------------------------------------------------------------------

TUpdateThread::TUpdateThread(const QString &url, const QString &verName, const QString &version,
                             const THttpProxyParams &proxy, const THttpSSLParams &ssl, int level,
                             std::function<void(TUpdateThread &)> onTerminate, bool showFault)
    : FUrl(url), FVerName(verName), FVersion(version), FLevel(level), FShowFault(showFault),
      FHttp(ssl, proxy), FOnTerminate(std::move(onTerminate)) {
  FThread = std::thread([this] { Execute(); });
}

// A std::thread destroyed while joinable ends the program, so the wait is needed; the cancel keeps
// it short.
TUpdateThread::~TUpdateThread() {
  Cancel();
  WaitFor();
}

void TUpdateThread::Cancel() {
  // The first flag makes Execute report usCancel, the second is for a transfer in progress.
  FCancelled = true;
  FHttp.Cancel();
}

void TUpdateThread::WaitFor() {
  // The worker itself can get here through FOnTerminate, and joining its own thread would be a
  // deadlock.
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
    FThread.join();
}

TUpdateStatus TUpdateThread::UpdateStatus() const {
  std::lock_guard lock(FLock);
  return FStatus;
}

QString TUpdateThread::UpdateVersion() const {
  std::lock_guard lock(FLock);
  return FVersion;
}

QString TUpdateThread::ErrorMessage() const {
  std::lock_guard lock(FLock);
  return FErrorMsg;
}

void TUpdateThread::Execute() {
  // Stays in force for an empty address, a failed transfer and an invalid version text.
  TUpdateStatus status = usNoServer;
  QString error, newer;
  if (FUrl.isEmpty()) {
    error = _("Invalid IP Address");
  } else {
    QByteArray content;
    if (FHttp.GetText(FUrl + FVerName, FUrl, content, error)) {
      const QStringList lines = ServerTextLines(content);
      const QString version = lines.isEmpty() ? QString() : lines.first().trimmed();
      if (!IsValidVersionText(version)) {
        error = _("The update server sent no valid version.");
      } else if (IsOlderVersion(FVersion, version, FLevel)) {
        status = usAvail;
        newer = version;
      } else {
        status = usNotAvail;
      }
    }
  }
  // A cancel outweighs the other results, and a newer version found meanwhile is then not stored.
  if (FCancelled)
    status = usCancel;
  {
    std::lock_guard lock(FLock);
    FStatus = status;
    FErrorMsg = error;
    if (status == usAvail)
      FVersion = newer;
  }
  // Set after the results are stored, so whoever sees it finds them complete. The callback then
  // runs on this worker thread.
  FTerminated = true;
  if (FOnTerminate)
    FOnTerminate(*this);
}

// Reads the ".loc" file beside the version file, or beside altUrl when given. A single line names
// a file in the update folder; with more lines the first is the folder address and the second the
// name. On failure both outputs are empty.
bool TUpdateThread::GetDownloadInfo(QString &url, QString &name, const QString &altUrl) {
  name.clear();
  url.clear();
  QString error;
  QString base = FUrl;
  QStringList lines;
  if (base.isEmpty()) {
    error = _("Invalid IP Address");
  } else {
    const QString location = altUrl.isEmpty() ? ChangeUrlExt(FUrl + FVerName, QStringLiteral("loc"))
                                              : ChangeUrlExt(altUrl, QStringLiteral("loc"));
    QByteArray content;
    if (FHttp.GetText(location, FUrl, content, error))
      lines = ServerTextLines(content);
  }
  if (!lines.isEmpty()) {
    name = lines.at(0).trimmed();
    if (lines.size() > 1) {
      base = lines.at(0).trimmed();
      name = lines.at(1).trimmed();
    }
    // The name is one item of the address (a blank in it is "%20").
    const QString address = base + QString::fromLatin1(QUrl::toPercentEncoding(name));
    if (!IsSafeDownloadName(name)) {
      error = _("The update server named an unsafe file: \"%1\"").arg(name);
      name.clear();
    } else if (!IsHttps(address) || Origin(address) != Origin(FUrl)) {
      error = _("The update server named an address that is not its own: \"%1\"").arg(address);
      name.clear();
    } else {
      url = address;
    }
  }
  std::lock_guard lock(FLock);
  FErrorMsg = error;
  return !name.isEmpty();
}

// ---- Download ------------------------------------------------------------------------

TDownloadResult DownloadChecked(const QString &url, const QString &origin, const QString &fileName,
                                const THttpProxyParams &proxy, const THttpSSLParams &ssl,
                                const std::function<void(qint64, qint64)> &progress,
                                const std::atomic<bool> *cancel) {
  // The hash file comes first, so nothing is written without a digest to compare with. The data
  // then goes to a temporary file, which becomes fileName only with Commit.
  TDownloadResult result;
  TExtHttp http(ssl, proxy);
  const QString failed = _("%1 verification failed!").arg(QStringLiteral("SHA256"));
  QByteArray hashText;
  QString error;
  if (!http.GetText(ChangeUrlExt(url, QStringLiteral("sha256")), origin, hashText, error) ||
      hashText.trimmed().isEmpty()) {
    result.ErrorMsg = _("%1 hash file not found!").arg(QStringLiteral("SHA256"));
    return result;
  }
  const QByteArray wanted = hashText.trimmed().toLower();
  static const QRegularExpression sha256(QStringLiteral("^[0-9a-f]{64}$"));
  if (!sha256.match(QString::fromLatin1(wanted)).hasMatch()) {
    result.ErrorMsg = failed; // another digest (MD5) or more than the digest
    return result;
  }
  TAtomicFile file;
  if (const int rc = file.Open(fileName); rc != 0) {
    result.ErrorMsg = QString::fromLocal8Bit(std::strerror(rc));
    return result;
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // Kept outside the sink, because the transfer reports just a failed write and not the system
  // error behind it.
  int writeError = 0;
  const bool ok = http.Download(
      url,
      [&](const char *data, size_t size) {
        if (cancel && *cancel)
          return false;
        hash.addData(QByteArrayView(data, static_cast<qsizetype>(size)));
        writeError = file.Write(data, static_cast<qint64>(size));
        return writeError == 0;
      },
      // Also while no data arrives (a slow connect), a cancel stops at once.
      [&](qint64 now, qint64 total) {
        if (cancel && *cancel)
          http.Cancel();
        if (progress)
          progress(now, total);
      },
      error);
  if (!ok) {
    // The most exact cause goes first. A cancel seen by the sink reaches Perform as a write error
    // and not as an abort, so its text is chosen here.
    result.ErrorMsg = writeError != 0     ? QString::fromLocal8Bit(std::strerror(writeError))
                      : cancel && *cancel ? _("The transfer was cancelled.")
                                          : error;
    return result; // the temporary file goes with `file`
  }
  // Has to stay ahead of Commit, so that a file with another digest never gets the final name.
  if (hash.result().toHex() != wanted) {
    result.ErrorMsg = failed;
    return result;
  }
  if (const int rc = file.Commit(); rc != 0) {
    result.ErrorMsg = QString::fromLocal8Bit(std::strerror(rc));
    return result;
  }
  result.Ok = true;
  result.FileName = fileName;
  return result;
}

} // namespace kelbrin
