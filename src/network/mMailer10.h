#pragma once
// TmMailer: the suite's only way to send mail. It holds one message (sender,
// recipients, subject, plain-text and HTML body, attached files, extra header
// lines, priority), sends it to one SMTP server with optional TLS and SASL
// authentication (LOGIN, PLAIN, CRAM-MD5, CRAM-SHA1, in this order of
// preference), can write a protocol log of the dialogue, and collects every
// failure in ErrorList instead of raising.
//
// Message: written by our own MIME writer straight into the connection (dot
// stuffed) or a file; attachments are read block by block and sent in base64,
// so nothing is staged in a temporary file. Header texts (subject, names,
// extra headers) that are not plain printable ASCII are sent as RFC 2047
// encoded words; a CR or LF in them can never start a header of its own.
// Addresses holding CR, LF, NUL, blanks or angle brackets are refused.
//
// TLS (SecureTransfer): stNone plain; stExplicit STARTTLS when the server
// offers it, else plain with a warning in the protocol log; stExplicitRequire
// STARTTLS or nothing (a server without it gives seNoSecure and no credential
// is sent); stImplicit TLS from the first byte. The server certificate must
// pass the check of the connection layer (system CA store plus the root file
// given at construction); an unknown certificate fails the send, no question
// is asked. The user name and password are sent only after that check, or
// on a connection the user chose to run without TLS.
//
// Protocol log: the SMTP commands and replies, AUTH data masked, the message
// itself summarised as its size.
//
// Bounds (TSmtpLimits): a server that never stops talking ends the send with
// an error instead of filling memory or time. One reply may hold so many
// lines and bytes, each line so many bytes; the whole reply must come within
// the time-out (SetTimeout), however slowly its bytes drip; and the whole
// conversation within its limit (SetConversationLimit), which moves on as the
// message goes out at no less than MinMessageRate bytes a second, so a large
// attachment on a slow line is never cut. Only a bounded share of each reply
// goes into the protocol log.
//
// Threads: one thread at a time uses a mailer. Send blocks until the dialogue
// ends; Cancel() may be called from another thread and ends it at once, also
// while the server has not answered yet.

#include "network/NetConnection.h"
#include "task/MailData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace kelbrin {

enum TContentType : int { ctAscii, ctHtml, ctUtf8 };
enum TSendErrorType : int { seUnknown, seSmtp, seFailedRecipient, seNoSecure };
enum TIdMessagePriority : int { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };
enum TWorkMode : int { wmRead, wmWrite };

struct TSendError {
  TSendErrorType ErrType = seUnknown;
  QString ErrMsg; // for seFailedRecipient the address
  QString Reply;  // for seFailedRecipient the server's reply, else empty
};
using TSendErrors = std::vector<TSendError>;

struct TEmailAddress {
  QString Name;
  QString Address;
};

// A list of addresses, set from comma text ("a@b.c, Name <d@e.f>, \"Last,
// First\" <g@h.i>").
class TEmailAddressList {
public:
  void SetEMailAddresses(const QString &commaText);
  QString EMailAddresses() const;
  void Add(const TEmailAddress &address) { FItems.push_back(address); }
  void Clear() { FItems.clear(); }
  const std::vector<TEmailAddress> &Items() const { return FItems; }
  bool IsEmpty() const { return FItems.empty(); }

private:
  std::vector<TEmailAddress> FItems;
};

// The attached files: each line a path, optionally followed by "|" and a
// type word (a MIME type, or a word w giving "application/w").
struct TAttachement {
  QStringList AttachedFiles;
  void Clear() { AttachedFiles.clear(); }
};

// Far above what real servers send: an EHLO reply has some twenty lines of
// less than 100 bytes, and a line may have 512 bytes; a report's dialogue is
// a dozen replies that come within a second.
struct TSmtpLimits {
  int ReplyLines = 1000;
  qint64 ReplyBytes = 64 * 1024;
  int LineBytes = 4096;
  qint64 ReplyLogBytes = 16 * 1024;
  int ConversationMs = 10 * 60 * 1000;
  qint64 MinMessageRate = 16 * 1024;
};

class TmMailer {
public:
  using TWorkBeginEvent = std::function<void(TWorkMode mode, qint64 countMax)>;
  using TWorkEvent = std::function<void(TWorkMode mode, qint64 count)>;
  using TWorkEndEvent = std::function<void(TWorkMode mode)>;

  // No client certificate; the system CA store checks servers.
  TmMailer();
  // path: folder (with trailing "/") of root (further trusted roots), cert
  // and key (client certificate, used when both exist); pwd the key's
  // pass phrase.
  TmMailer(const QString &path, const QString &root, const QString &cert, const QString &key,
           const QByteArray &pwd);

  QString About() const;

  // ---- The message ----------------------------------------------------------
  QStringList Body;
  QStringList HTMLBody;
  TAttachement Attachments;
  TEmailAddress From;
  TEmailAddressList Recipients;
  TEmailAddressList CCList;
  TEmailAddressList BCCList;
  QString Subject;
  TContentType ContentType = ctAscii;
  TIdMessagePriority Priority = mpNormal;
  void ClearBody() { Body.clear(); }
  void AddToBody(const QString &text) { Body << text; }
  void ClearExtraHeaders() { FExtraHeaders.clear(); }
  // Sets the header (replacing one of the same name, compared without case).
  void AddExtraHeader(const QString &name, const QString &value);

  // ---- The server -----------------------------------------------------------
  QString Host;
  int Port = 25;
  QString UserId;
  QString Password;
  QString HeloName = QStringLiteral("Test");
  bool ContinueOnFailedRecipient = false;
  void SetSecureTransfer(TSecTransfer mode) { FSecure = mode; }
  // Milliseconds for the connection and for each whole reply.
  void SetTimeout(int milliseconds) { FTimeoutMs = milliseconds; }
  // Milliseconds for the whole conversation, apart from the time the
  // message itself may take (see the header comment).
  void SetConversationLimit(int milliseconds) { FLimits.ConversationMs = milliseconds; }

  // ---- Protocol log ---------------------------------------------------------
  QString Logname() const { return FLog.FileName(); }
  void SetLogname(const QString &fileName) { FLog.SetFileName(fileName); }
  void SetWriteLogFile(bool on) { FLog.SetActive(on); }

  // ---- Events (called in the sending thread) --------------------------------
  TWorkBeginEvent OnBeginSend; // countMax: bytes of the whole encoded message
  TWorkEvent OnSending;
  TWorkEndEvent OnEndSend;

  // Empties ErrorList, sends, and returns true when ErrorList stays empty.
  [[nodiscard]] bool Send();
  // Thread-safe: ends a running Send at once ("Canceled by user" in
  // ErrorList, no QUIT waited for), and a Send that has not reached the
  // server yet before it connects. The mailer stays cancelled (every Send
  // fails so) until ResetCancel.
  void Cancel();
  // Lets a cancelled mailer send again; never while a Send runs.
  void ResetCancel() { FCancelled = false; }
  const TSendErrors &ErrorList() const { return FErrors; }
  // The message in its wire form (before dot stuffing); false on failure.
  [[nodiscard]] bool SaveToFile(const QString &fileName);

private:
  struct TSession;
  class TMessageWriter;

  void AddError(TSendErrorType type, const QString &text, const QString &reply = QString());
  bool CheckMessage();
  // True, with the error entry, when Cancel was called.
  bool StoppedByCancel();
  bool Dialogue(TSession &session);
  bool Hello(TSession &session); // EHLO, else HELO
  bool Authenticate(TSession &session);
  bool SendEnvelope(TSession &session);
  bool SendData(TSession &session);

  TSecTransfer FSecure = stNone;
  TTlsSettings FTls;
  int FTimeoutMs = 30000;
  TSmtpLimits FLimits;
  std::vector<std::pair<QString, QString>> FExtraHeaders;
  TSendErrors FErrors;
  TProtocolLog FLog;
  std::mutex FCancelLock; // guards FActive against Cancel from another thread
  TNetConnection *FActive = nullptr;
  std::atomic<bool> FCancelled{false};
};

// Maps an SMTP server reply line to the text of an error entry: characters
// below code 32 removed.
QString CleanReplyText(const QString &reply);

} // namespace kelbrin
