/*
 * Composes a MIME message from a TmMailer's fields and either sends it through an SMTP
 * conversation or saves it to a file. Send checks the message, publishes its connection for
 * Cancel, and runs Dialogue: connect, TLS as configured, EHLO, login, envelope, data.
 * TMessageWriter produces the message as a stream of blocks into a sink, so counting, sending and
 * saving share one writer. TSession holds the connection, the last reply and the end time of the
 * whole conversation, which moves on as message bytes go out. Steps report failure by returning
 * false, and the reasons gather in FErrors through AddError.
 */
#include "network/mMailer10.h"

#include "foundation/KlDisplayTexts.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>

namespace kelbrin {

namespace {

using TSink = std::function<bool(const char *data, qint64 size)>;

const QByteArray CrLf("\r\n");

// A text that passes holds no control character, so no CR or LF either, and can stand in a header
// line as it is. An empty text passes.
bool IsPrintableAscii(const QString &text) {
  for (const QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() > 0x7e)
      return false;
  return true;
}

// Texts that pass survive toLatin1() without loss; TextEntity relies on this when it picks the
// charset.
bool IsLatin1(const QString &text) {
  for (const QChar c : text)
    if (c.unicode() > 0xff)
      return false;
  return true;
}

// RFC 2047 encoded words ("=?UTF-8?B?...?="), each at most 45 bytes of UTF-8
// so that a word stays within 76 characters; characters are never split.
QByteArray EncodedWords(const QString &text) {
  QByteArrayList words;
  QByteArray chunk;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A surrogate pair is taken as one unit of two UTF-16 code units, since either half alone has
    // no valid UTF-8 form. An emoji therefore adds its four bytes to one word.
    const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QByteArray bytes = text.mid(i, n).toUtf8();
    i += n - 1;
    // 45 bytes become 60 base64 characters, and the 12 characters of the word's frame make 72. The
    // chunk is closed before a character that would pass the limit: with 44 bytes gathered, a
    // two-byte letter opens the next word.
    if (chunk.size() + bytes.size() > 45) {
      words << "=?UTF-8?B?" + chunk.toBase64() + "?=";
      chunk.clear();
    }
    chunk += bytes;
  }
  // An empty text still yields one word, with nothing between its marks, so the result is never
  // empty.
  if (!chunk.isEmpty() || words.isEmpty())
    words << "=?UTF-8?B?" + chunk.toBase64() + "?=";
  // The line break and blank fold the header. Readers drop white space between neighbouring
  // encoded words, so the text joins up again without added blanks.
  return words.join("\r\n ");
}

// An unstructured header value (subject, user agent): as it is when it is
// short printable ASCII that cannot be mistaken for an encoded word, else
// encoded words. Either way it holds no line break of its own.
QByteArray UnstructuredValue(const QString &text) {
  // The length bound leaves room for an ordinary field name within the 998 characters a mail line
  // may have. Encoded words fold by themselves, so longer texts take that way.
  if (IsPrintableAscii(text) && text.size() <= 900 && !text.contains(QStringLiteral("=?")))
    return text.toLatin1();
  return EncodedWords(text);
}

// A display name: atoms as they are, other ASCII as a quoted string, the
// rest as encoded words.
QByteArray Phrase(const QString &name) {
  if (!IsPrintableAscii(name) || name.contains(QStringLiteral("=?")))
    return EncodedWords(name);
  // These characters have a meaning of their own in an address header. One of them is enough to
  // quote the whole name, so "J. Smith" is quoted for its dot and "J Smith" is not.
  static const QString specials = QStringLiteral("()<>[]:;@\\,.\"");
  bool plain = true;
  for (const QChar c : name)
    plain = plain && !specials.contains(c);
  if (plain)
    return name.toLatin1();
  QByteArray quoted = name.toLatin1();
  // Backslashes are doubled first; in the other order the ones just placed before the quotes would
  // be doubled too. The name a"b becomes a\"b within the outer quotes.
  quoted.replace('\\', "\\\\").replace('"', "\\\"");
  return '"' + quoted + '"';
}

// Checks the characters, not the structure of an address. Blanks, control characters and angle
// brackets would break the MAIL FROM and RCPT TO lines, commas and quotes the address headers.
bool IsValidAddress(const QString &address) {
  if (address.isEmpty())
    return false;
  for (const QChar c : address)
    if (c.unicode() <= 0x20 || c == u'<' || c == u'>' || c == u',' || c == u'"' ||
        c.unicode() == 0x7f)
      return false;
  return true;
}

QByteArray FormatAddress(const TEmailAddress &a) {
  if (a.Name.trimmed().isEmpty())
    return a.Address.toUtf8();
  return Phrase(a.Name.trimmed()) + " <" + a.Address.toUtf8() + '>';
}

// Each address after the first goes on a folded line of its own, which keeps long recipient lists
// within the line length. An empty list gives an empty value.
QByteArray FormatAddressList(const std::vector<TEmailAddress> &items) {
  QByteArrayList parts;
  for (const TEmailAddress &a : items)
    parts << FormatAddress(a);
  return parts.join(",\r\n ");
}

// Selects the extra headers whose value is parsed as addresses. Encoding such a value as one text
// would hide the addresses from mail readers.
bool IsAddressHeader(const QString &name) {
  for (const char *h : {"From", "Sender", "Reply-To", "To", "Cc", "Bcc"})
    if (name.compare(QLatin1String(h), Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

// A colon would end the name early, and a blank or line break would spoil the header block. Names
// that pass are plain ASCII, so the toLatin1() in Headers loses nothing.
bool IsFieldName(const QString &name) {
  if (name.isEmpty())
    return false;
  for (const QChar c : name)
    if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || c == u':')
      return false;
  return true;
}

// A quoted MIME parameter value (RFC 2045), or for a name that is not
// printable ASCII the encoded-word form that mail readers accept for "name".
QByteArray ParamValue(const QString &value) {
  // The folds between the encoded words are taken out because the value stands inside quotes on
  // one line.
  if (!IsPrintableAscii(value))
    return '"' + EncodedWords(value).replace("\r\n ", "") + '"';
  QByteArray quoted = value.toLatin1();
  quoted.replace('\\', "\\\\").replace('"', "\\\"");
  return '"' + quoted + '"';
}

// filename= for ASCII names, RFC 2231 filename*= for the others.
QByteArray FilenameParam(const QString &name) {
  if (IsPrintableAscii(name))
    return "filename=" + ParamValue(name);
  return "filename*=UTF-8''" + name.toUtf8().toPercentEncoding();
}

// The text as lines ended by CR LF, whatever line ends it held.
QByteArray CrLfText(const QString &text, const QByteArray &charset) {
  QString normal = text;
  // CR LF pairs must be turned into LF before lone CRs are; the other way round each pair would
  // become two line breaks.
  normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  // A missing last line end is added, so that a following boundary or the final dot of the SMTP
  // data starts on a new line. An empty text stays empty.
  if (!normal.isEmpty() && !normal.endsWith(u'\n'))
    normal += u'\n';
  QByteArray bytes = charset == "utf-8" ? normal.toUtf8() : normal.toLatin1();
  return bytes.replace("\n", "\r\n");
}

// Base64 in lines of 76 characters.
QByteArray Base64Lines(const QByteArray &data) {
  const QByteArray b64 = data.toBase64();
  QByteArray out;
  out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
  // The last line may be shorter, as mid() stops at the end of the data; it gets its CR LF as
  // well.
  for (qsizetype i = 0; i < b64.size(); i += 76)
    out += b64.mid(i, 76) + CrLf;
  return out;
}

// Quoted-printable (RFC 2045) of CR LF text: line breaks stay line breaks,
// long lines get soft breaks.
QByteArray QuotedPrintable(const QByteArray &crlfText) {
  QByteArray out;
  const QList<QByteArray> lines = crlfText.split('\n');
  for (qsizetype l = 0; l < lines.size(); ++l) {
    QByteArray line = lines[l];
    if (line.endsWith('\r'))
      line.chop(1);
    // Text that ends with a line break leaves an empty item after the split. It is not a line, and
    // writing it would add a blank line to the body.
    if (l == lines.size() - 1 && line.isEmpty())
      break;
    qsizetype width = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      const bool last = i == line.size() - 1;
      QByteArray piece;
      // A blank or tab at the end of a line is written as =20 or =09, since mail transports may
      // strip trailing white space. The equals sign is escaped because it introduces the escapes.
      if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))
        piece = QByteArray(1, static_cast<char>(c));
      else
        piece = '=' + QByteArray(1, static_cast<char>(c)).toHex().toUpper();
      // 75 characters and the "=" of the soft break make the permitted 76. A piece is tested as a
      // whole, so an escape is never split: at width 73 a three-character escape moves to the next
      // line.
      if (width + piece.size() > 75) {
        out += "=\r\n";
        width = 0;
      }
      out += piece;
      width += piece.size();
    }
    out += CrLf;
  }
  return out;
}

// Tells whether the text may go out as 8bit: no line over 998 bytes, not counting its CR LF, and
// no NUL byte. A single line of 999 bytes switches the whole entity to quoted-printable.
bool LinesFitEightBit(const QByteArray &crlfText) {
  qsizetype start = 0;
  while (start < crlfText.size()) {
    qsizetype end = crlfText.indexOf("\r\n", start);
    if (end < 0)
      end = crlfText.size();
    if (end - start > 998)
      return false;
    start = end + 2;
  }
  return !crlfText.contains('\0');
}

// The count must be a multiple of 4, because the array is filled in 32-bit steps and starts
// uninitialized. The result has two hexadecimal digits per byte: 12 bytes give 24 digits.
QByteArray RandomToken(int bytes) {
  QByteArray raw(bytes, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), bytes / 4);
  return raw.toHex();
}

QByteArray Base64(const QByteArray &data) {
  return data.toBase64();
}

} // namespace

// Drops control characters, line breaks included, so that foreign text stays on one line in error
// messages.
QString CleanReplyText(const QString &reply) {
  QString out;
  for (const QChar c : reply)
    if (c.unicode() >= 32)
      out += c;
  return out;
}

// ---- TEmailAddressList ------------------------------------------------------------

void TEmailAddressList::SetEMailAddresses(const QString &commaText) {
  // Replaces the list. The text is first cut at commas and semicolons outside quotes and angle
  // brackets, then each piece is split into name and address. For example, "Sales, East" <s>; b
  // gives two entries, because the first comma stands inside quotes.
  FItems.clear();
  QStringList items;
  QString current;
  bool quoted = false, angle = false;
  for (const QChar c : commaText) {
    // Quotes count only outside angle brackets, and brackets only outside quotes, so neither can
    // open or close the other by accident.
    if (c == u'"' && !angle)
      quoted = !quoted;
    else if (c == u'<' && !quoted)
      angle = true;
    else if (c == u'>' && !quoted)
      angle = false;
    if ((c == u',' || c == u';') && !quoted && !angle) {
      items << current;
      current.clear();
    } else {
      current += c;
    }
  }
  items << current;
  for (QString item : items) {
    item = item.trimmed();
    if (item.isEmpty())
      continue;
    TEmailAddress a;
    // The last "<" is taken, so one within the name does no harm. For B <x> the bracket is at 2
    // and the size 5, so mid(3, 1) yields x. A piece without a closing ">" at its end is taken as
    // an address whole.
    const qsizetype open = item.lastIndexOf(u'<');
    if (open >= 0 && item.endsWith(u'>')) {
      a.Address = item.mid(open + 1, item.size() - open - 2).trimmed();
      a.Name = item.left(open).trimmed();
      if (a.Name.size() >= 2 && a.Name.startsWith(u'"') && a.Name.endsWith(u'"'))
        a.Name =
            a.Name.mid(1, a.Name.size() - 2).replace(QStringLiteral("\\\""), QStringLiteral("\""));
    } else {
      a.Address = item;
    }
    FItems.push_back(a);
  }
}

QString TEmailAddressList::EMailAddresses() const {
  QStringList parts;
  for (const TEmailAddress &a : FItems)
    parts << (a.Name.isEmpty() ? a.Address : a.Name + QStringLiteral(" <") + a.Address + u'>');
  return parts.join(QStringLiteral(", "));
}

// ---- Message writer ----------------------------------------------------------------

// Writes the message to a sink. Everything that varies between two writes
// (boundaries, date, message id) is fixed at construction, so the size
// counted by one pass is the size sent by the next.
class TmMailer::TMessageWriter {
public:
  // Keeps a reference: the mailer must outlive the writer and stay unchanged between two passes.
  // The "=_" in the boundaries cannot occur in the base64 or quoted-printable text written here,
  // as "=" is followed there by a hexadecimal digit, a line break or more padding.
  explicit TMessageWriter(const TmMailer &mailer) : FMailer(mailer) {
    FMixed = "=_kl_mixed_" + RandomToken(12);
    FAlternative = "=_kl_alt_" + RandomToken(12);
    // The C locale gives the English day and month names that mail dates need, whatever the user's
    // language is.
    FDate =
        QLocale::c()
            .toString(QDateTime::currentDateTime(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss "))
            .toLatin1() +
        Offset();
    const QString domain = mailer.From.Address.section(u'@', 1);
    // The part after the sender's "@" serves as the domain of the id. When it is empty or holds
    // unfit characters, a fixed name takes its place.
    FMessageId = '<' + RandomToken(16) + '@' +
                 (IsValidAddress(domain) && !domain.isEmpty() ? domain.toLatin1()
                                                              : QByteArray("kelbrin.invalid")) +
                 '>';
  }

  // False with error when an attachment cannot be read or the sink fails.
  bool Write(const TSink &sink, QString &error) const {
    // The header block goes out without its closing blank line, because the Content-Type lines of
    // whatever comes next still belong to it. Those end with the blank line.
    if (!Put(sink, Headers()))
      return SinkFailed(error);
    const QStringList &files = FMailer.Attachments.AttachedFiles;
    if (files.isEmpty())
      return WriteBody(sink) || SinkFailed(error);
    if (!Put(sink, "Content-Type: multipart/mixed; boundary=\"" + FMixed + "\"\r\n\r\n" +
                       "This is a multi-part message in MIME format.\r\n"))
      return SinkFailed(error);
    // The CR LF before "--" belongs to the boundary, not to the part before it, so each boundary
    // starts a line even after a part with an empty body.
    if (!Put(sink, "\r\n--" + FMixed + CrLf) || !WriteBody(sink))
      return SinkFailed(error);
    for (const QString &line : files) {
      // WriteAttachment sets error when the file is at fault and leaves it empty when the sink
      // refused the data; the latter gets the general text here.
      if (!Put(sink, "\r\n--" + FMixed + CrLf) || !WriteAttachment(sink, line, error))
        return error.isEmpty() ? SinkFailed(error) : false;
    }
    return Put(sink, "\r\n--" + FMixed + "--\r\n") || SinkFailed(error);
  }

  // Type of an attachment line: the word after "|", or the file's extension.
  static QByteArray AttachmentType(const QString &line, QString &path) {
    // A line such as "data.bin|pdf" gives the path data.bin and the type application/pdf, while a
    // word with a slash is taken as the full type. Without a word the extension alone decides, so
    // the file is not opened for it.
    const qsizetype bar = line.indexOf(u'|');
    path = bar >= 0 ? line.left(bar) : line;
    QString word = bar >= 0 ? line.mid(bar + 1).trimmed() : QString();
    // A type word comes from settings: no control character may reach the header.
    if (!IsPrintableAscii(word))
      word.clear();
    if (word.isEmpty()) {
      const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
      return type.isValid() && !type.isDefault() ? type.name().toLatin1()
                                                 : QByteArray("application/octet-stream");
    }
    if (word.contains(u'/'))
      return word.toLatin1();
    return "application/" + word.toLatin1();
  }

private:
  // Keeps a more exact error that is already set. It returns false so that it can close a chain of
  // "||" as the failing result.
  static bool SinkFailed(QString &error) {
    if (error.isEmpty())
      error = _("The message could not be written.");
    return false;
  }
  static bool Put(const TSink &sink, const QByteArray &data) {
    return sink(data.constData(), data.size());
  }

  // The sign is taken from the seconds and the digits from their absolute value, so half-hour
  // zones come out right: -12600 seconds are 210 minutes, giving "-0330".
  static QByteArray Offset() {
    const int seconds = QDateTime::currentDateTime().offsetFromUtc();
    const int minutes = std::abs(seconds) / 60;
    return (seconds < 0 ? "-" : "+") + QByteArray::number(minutes / 60).rightJustified(2, '0') +
           QByteArray::number(minutes % 60).rightJustified(2, '0');
  }

  // BCCList is left out here, so those recipients appear in the envelope but not in the message.
  // The block ends without a blank line, since Write adds the body's header lines to it.
  QByteArray Headers() const {
    QByteArray h;
    h += "From: " + FormatAddress(FMailer.From) + CrLf;
    for (const auto &[name, value] : FMailer.FExtraHeaders) {
      if (IsAddressHeader(name)) {
        TEmailAddressList list;
        list.SetEMailAddresses(value);
        h += name.toLatin1() + ": " + FormatAddressList(list.Items()) + CrLf;
      } else {
        h += name.toLatin1() + ": " + UnstructuredValue(value) + CrLf;
      }
    }
    if (!FMailer.Recipients.IsEmpty())
      h += "To: " + FormatAddressList(FMailer.Recipients.Items()) + CrLf;
    if (!FMailer.CCList.IsEmpty())
      h += "Cc: " + FormatAddressList(FMailer.CCList.Items()) + CrLf;
    h += "Subject: " + UnstructuredValue(FMailer.Subject) + CrLf;
    h += "Date: " + FDate + CrLf;
    h += "Message-ID: " + FMessageId + CrLf;
    if (FMailer.Priority != mpNormal) {
      static const char *const names[] = {"1 (Highest)", "2 (High)", "3 (Normal)", "4 (Low)",
                                          "5 (Lowest)"};
      // The priority is used as an index, so its values must run from 0 to 4, the most urgent
      // first. Normal priority writes neither of the two headers.
      h += QByteArray("X-Priority: ") + names[FMailer.Priority] + CrLf;
      h += FMailer.Priority < mpNormal ? "Importance: high\r\n" : "Importance: low\r\n";
    }
    h += "MIME-Version: 1.0\r\n";
    return h;
  }

  // One text entity: a Latin-1 charset only where the text fits it (and the
  // mailer asked for it), UTF-8 otherwise, so no character is lost; 8bit
  // unless a line is too long for SMTP, then quoted-printable.
  static QByteArray TextEntity(const QStringList &lines, const char *subtype, bool utf8) {
    // The charset is chosen per entity from its own text: a euro sign lies above 0xff and forces
    // utf-8 even when utf8 is false. The transfer encoding is then decided on the encoded bytes,
    // as the line limit counts bytes.
    const QString text = lines.join(u'\n');
    const QByteArray charset = utf8 || !IsLatin1(text) ? "utf-8" : "iso-8859-1";
    const QByteArray body = CrLfText(text, charset);
    const bool eightBit = LinesFitEightBit(body);
    return QByteArray("Content-Type: text/") + subtype + "; charset=" + charset + CrLf +
           "Content-Transfer-Encoding: " + (eightBit ? "8bit" : "quoted-printable") + "\r\n\r\n" +
           (eightBit ? body : QuotedPrintable(body));
  }

  // Anything but ctHtml is sent as plain text from Body. HTML with an empty Body goes out alone;
  // otherwise both forms are sent, the HTML last, because readers show the last alternative they
  // can handle.
  bool WriteBody(const TSink &sink) const {
    const TmMailer &m = FMailer;
    if (m.ContentType != ctHtml)
      return Put(sink, TextEntity(m.Body, "plain", m.ContentType == ctUtf8));
    if (m.Body.isEmpty())
      return Put(sink, TextEntity(m.HTMLBody, "html", false));
    return Put(sink, "Content-Type: multipart/alternative; boundary=\"" + FAlternative +
                         "\"\r\n\r\n--" + FAlternative + CrLf + TextEntity(m.Body, "plain", false) +
                         "\r\n--" + FAlternative + CrLf + TextEntity(m.HTMLBody, "html", false) +
                         "\r\n--" + FAlternative + "--\r\n");
  }

  static bool WriteAttachment(const TSink &sink, const QString &line, QString &error) {
    QString path;
    const QByteArray type = AttachmentType(line, path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      error = _("The attachment \"%1\" could not be read: %2").arg(path, file.errorString());
      return false;
    }
    const QString name = QFileInfo(path).fileName();
    if (!Put(sink, "Content-Type: " + type + "; name=" + ParamValue(name) + CrLf +
                       "Content-Transfer-Encoding: base64\r\n" +
                       "Content-Disposition: attachment; " + FilenameParam(name) + "\r\n\r\n"))
      return false;
    // 57 input bytes make one base64 line of 76 characters.
    constexpr qint64 block = 57 * 1024;
    for (;;) {
      // The file is read block by block, so its size does not matter for memory. A full block also
      // divides by 3, so it ends without base64 padding.
      const QByteArray data = file.read(block);
      if (data.isEmpty())
        break;
      if (!Put(sink, Base64Lines(data)))
        return false;
    }
    // An empty read means the end of the file or a failure. Without this check a file that broke
    // off midway would pass as a complete attachment.
    if (file.error() != QFileDevice::NoError) {
      error = _("The attachment \"%1\" could not be read: %2").arg(path, file.errorString());
      return false;
    }
    return true;
  }

  const TmMailer &FMailer;
  QByteArray FMixed, FAlternative, FDate, FMessageId;
};

// ---- SMTP session ------------------------------------------------------------------

struct TmMailer::TSession {
  // The limits are held by reference and must outlive the session.
  TSession(const TSmtpLimits &limits, int timeoutMs) : Limits(limits), TimeoutMs(timeoutMs) {}

  TNetConnection Conn;
  const TSmtpLimits &Limits;
  const int TimeoutMs;
  QStringList Extensions; // EHLO keywords with their arguments
  QStringList Lines;      // the text lines of the last reply
  // 0 stands for no well-formed reply yet; Failure uses it to choose between the server's words
  // and the connection's error.
  int Code = 0;
  QString Reply; // the last reply's lines joined by a blank, code included
  std::chrono::steady_clock::time_point ConversationEnd;

  // The conversation's time begins; every step of the connection ends by
  // its end from now on.
  void BeginConversation() {
    ConversationEnd =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(Limits.ConversationMs);
    Conn.SetDeadline(Limits.ConversationMs);
  }
  int ConversationLeftMs() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        ConversationEnd - std::chrono::steady_clock::now());
    // A time already over gives 0 rather than a negative number, and a very long one is cut to
    // what an int holds.
    return int(std::clamp<qint64>(left.count(), 0, std::numeric_limits<int>::max()));
  }
  // The message moved bytes on: the conversation may take as much longer as
  // they take at the least rate.
  void MessageMoved(qint64 bytes) {
    // The rate counts bytes per second and must not be 0. At 1000 bytes per second, a block of
    // 65536 bytes extends the conversation by 65536 ms.
    ConversationEnd += std::chrono::milliseconds(bytes * 1000 / Limits.MinMessageRate);
    Conn.SetDeadline(ConversationLeftMs());
  }

  bool ReadReply() {
    // The old reply is cleared first, so that after a lost connection Failure does not report the
    // answer to an earlier command.
    Code = 0;
    Reply.clear();
    // The whole reply within the time-out and the conversation's end, and
    // a bounded share of it in the protocol log.
    Conn.SetDeadline(std::min(TimeoutMs, ConversationLeftMs()));
    Conn.SetReceivedLogBudget(Limits.ReplyLogBytes);
    const bool read = ReadReplyLines();
    Conn.SetReceivedLogBudget(-1);
    // The short deadline applied to this reply alone; what is left of the conversation's time
    // applies again to the next step.
    if (Conn.IsOpen())
      Conn.SetDeadline(ConversationLeftMs());
    return read;
  }
  // Collects lines until one has no "-" after its code: "250-SIZE" is followed by more, "250 HELP"
  // ends the reply. True means a complete reply in Code, Reply and Lines, whether it is a success
  // or a refusal.
  bool ReadReplyLines() {
    QStringList lines;
    qint64 bytes = 0;
    for (;;) {
      QByteArray line;
      if (!Conn.ReadLine(line, Limits.LineBytes))
        return false;
      bytes += line.size();
      if (lines.size() >= Limits.ReplyLines || bytes > Limits.ReplyBytes) {
        Reply = _("The server's reply is longer than %1 lines or %2 bytes.")
                    .arg(Limits.ReplyLines)
                    .arg(Limits.ReplyBytes);
        // The rest of the reply may still be on its way and would be read as the answer to the
        // next command, so the connection cannot be used further.
        Conn.Close();
        return false;
      }
      // A line without a three-digit code is no SMTP reply. Code stays 0, and the raw line is kept
      // in Reply for the error text.
      if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
          !std::isdigit(static_cast<unsigned char>(line[1])) ||
          !std::isdigit(static_cast<unsigned char>(line[2]))) {
        Reply = QString::fromUtf8(line);
        return false;
      }
      lines << QString::fromUtf8(line.mid(4));
      if (line.size() == 3 || line[3] != '-') {
        Code = line.left(3).toInt();
        Reply = QString::fromLatin1(line.left(3)) + u' ' + lines.join(u' ');
        Lines = lines;
        return true;
      }
    }
  }
  // True says that a reply arrived, not that the server agreed; callers must look at Code.
  bool Command(const QByteArray &line) { return Conn.WriteLine(line) && ReadReply(); }
  // Compares the first word of each line, so "SIZE 1000" counts as an offer of SIZE.
  bool Offers(const QString &keyword) const {
    for (const QString &e : Extensions)
      if (e.section(u' ', 0, 0).compare(keyword, Qt::CaseInsensitive) == 0)
        return true;
    return false;
  }
  // Takes both "AUTH PLAIN LOGIN" and the form "AUTH=PLAIN LOGIN"; each gives PLAIN and LOGIN. The
  // names are in upper case, which the exact comparison in Authenticate needs.
  QStringList AuthMechanisms() const {
    QStringList mechs;
    for (const QString &e : Extensions) {
      const QString upper = e.toUpper();
      if (upper.startsWith(QStringLiteral("AUTH ")) || upper.startsWith(QStringLiteral("AUTH=")))
        mechs << upper.mid(5).split(u' ', Qt::SkipEmptyParts);
    }
    return mechs;
  }
  // The error text of a failed step: the server's reply, else the connection's.
  QString Failure() const { return Code != 0 || !Reply.isEmpty() ? Reply : Conn.ErrorText(); }
};

// ---- TmMailer -----------------------------------------------------------------------

TmMailer::TmMailer() : TmMailer(QString(), QString(), QString(), QString(), QByteArray()) {}

// Files that do not exist are passed over and the TLS settings stay at their defaults. Certificate
// and key are taken as a pair or not at all. The path is put before the names as it is, so it must
// end with its separator.
TmMailer::TmMailer(const QString &path, const QString &root, const QString &cert,
                   const QString &key, const QByteArray &pwd) {
  if (!root.isEmpty() && QFileInfo::exists(path + root))
    FTls.CaFile = path + root;
  if (!cert.isEmpty() && !key.isEmpty() && QFileInfo::exists(path + cert) &&
      QFileInfo::exists(path + key)) {
    FTls.CertFile = path + cert;
    FTls.KeyFile = path + key;
    FTls.KeyPassword = pwd;
  }
  const QString temp = GetTempDir();
  FLog.SetFileName((temp.isEmpty() ? QStringLiteral("/tmp/") : temp) +
                   QStringLiteral("SmtpLog.txt"));
}

QString TmMailer::About() const {
  return QStringLiteral("Kelbrin SMTP mailer (ESMTP, STARTTLS, SASL; MIME of its own)");
}

// A name occurs once, whatever its case: a second call replaces the value and keeps the first
// spelling and position.
void TmMailer::AddExtraHeader(const QString &name, const QString &value) {
  for (auto &header : FExtraHeaders)
    if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
      header.second = value;
      return;
    }
  FExtraHeaders.emplace_back(name, value);
}

// Each recorded error makes Send return false, even one after which sending goes on.
void TmMailer::AddError(TSendErrorType type, const QString &text, const QString &reply) {
  FErrors.push_back({type, text, reply});
  FLog.Write(TProtocolLog::ldError,
             _("Error %1: %2").arg(DateTimeToStr(QDateTime::currentDateTime()), text) +
                 (reply.isEmpty() ? QString() : QStringLiteral(" (") + reply + u')'));
}

void TmMailer::Cancel() {
  // The flag is set before the lock is taken. A Send that has not yet published its connection
  // then finds the flag in StoppedByCancel, while one that has is interrupted through FActive.
  // Send clears that pointer under the same lock before the connection is destroyed.
  FCancelled = true;
  std::lock_guard lock(FCancelLock);
  if (FActive)
    FActive->Cancel();
}

// Records the cancellation as an error when it finds one, so it is asked once at each point where
// the caller then gives up.
bool TmMailer::StoppedByCancel() {
  if (!FCancelled)
    return false;
  AddError(seSmtp, _("Canceled by user"));
  return true;
}

// Everything that can be refused before a connection is made.
bool TmMailer::CheckMessage() {
  if (Host.isEmpty() || Host.contains(u'\r') || Host.contains(u'\n')) {
    AddError(seSmtp, _("No valid SMTP server was given."));
    return false;
  }
  if (!IsValidAddress(From.Address)) {
    AddError(seSmtp,
             _("The sender address \"%1\" is not valid.").arg(CleanReplyText(From.Address)));
    return false;
  }
  for (const auto &[name, value] : FExtraHeaders)
    if (!IsFieldName(name)) {
      AddError(seSmtp, _("The header name \"%1\" is not valid.").arg(CleanReplyText(name)));
      return false;
    }
  bool any = false;
  for (const TEmailAddressList *list : {&Recipients, &CCList, &BCCList})
    for (const TEmailAddress &a : list->Items()) {
      any = true;
      // With ContinueOnFailedRecipient a bad address is noted and the check goes on; SendEnvelope
      // later skips that address. The error stays, so Send still returns false.
      if (!IsValidAddress(a.Address)) {
        AddError(seFailedRecipient, CleanReplyText(a.Address), _("The address is not valid."));
        if (!ContinueOnFailedRecipient)
          return false;
      }
    }
  if (!any) {
    AddError(seSmtp, _("No recipient was given."));
    return false;
  }
  for (const QString &line : Attachments.AttachedFiles) {
    QString path;
    TMessageWriter::AttachmentType(line, path);
    // Opened just to learn early whether it can be read. The writer opens it again, and reports an
    // error of its own if the file has gone by then.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      AddError(seUnknown,
               _("The attachment \"%1\" could not be read: %2").arg(path, file.errorString()));
      return false;
    }
  }
  return true;
}

// Dialogue calls this again after STARTTLS, because what the server offered before encryption no
// longer counts. The first reply line is the greeting, so the extensions start with the second.
bool TmMailer::Hello(TSession &s) {
  const QByteArray helo = HeloName.isEmpty() ? QByteArray("localhost") : HeloName.toUtf8();
  if (!s.Command("EHLO " + helo))
    return false;
  if (s.Code == 250) {
    s.Extensions = s.Lines.mid(1);
    return true;
  }
  s.Extensions.clear(); // HELO: a server without extensions
  return s.Command("HELO " + helo) && s.Code == 250;
}

bool TmMailer::Authenticate(TSession &s) {
  const QByteArray user = UserId.toUtf8();
  const QByteArray pass = Password.toUtf8();
  const QStringList offered = s.AuthMechanisms();
  const QString mech = [&] {
    // The first name of this list that the server offers is used, whatever order the server names
    // them in.
    for (const char *m : {"LOGIN", "PLAIN", "CRAM-MD5", "CRAM-SHA1"})
      if (offered.contains(QLatin1String(m)))
        return QString::fromLatin1(m);
    return QString();
  }();
  const QByteArray masked("****");
  bool ok = false;
  if (mech.isEmpty()) {
    // No command was sent, so the previous reply is overwritten; otherwise Failure would report
    // the server's EHLO answer as the reason.
    s.Code = 0;
    s.Reply = _("The server offers no supported authentication method.");
  } else if (mech == QLatin1String("PLAIN")) {
    // The PLAIN form is authorization identity, user and password parted by NUL bytes; the first
    // is left empty. The second argument is what stands in for the secret line.
    ok = s.Conn.WriteSecretLine("AUTH PLAIN " + Base64('\0' + user + '\0' + pass),
                                "AUTH PLAIN " + masked) &&
         s.ReadReply() && s.Code == 235;
  } else if (mech == QLatin1String("LOGIN")) {
    // Each 334 asks for the next item. The prompts themselves are not read: user first, then
    // password.
    ok = s.Command("AUTH LOGIN") && s.Code == 334 && s.Conn.WriteSecretLine(Base64(user), masked) &&
         s.ReadReply() && s.Code == 334 && s.Conn.WriteSecretLine(Base64(pass), masked) &&
         s.ReadReply() && s.Code == 235;
  } else {
    const auto hash =
        mech == QLatin1String("CRAM-MD5") ? QCryptographicHash::Md5 : QCryptographicHash::Sha1;
    if (s.Command("AUTH " + mech.toLatin1()) && s.Code == 334) {
      // Reply starts with "334 ", so the challenge begins at position 4. The answer is the user
      // name, a blank and the HMAC of the challenge in hexadecimal digits, with the password as
      // key, so the password itself is not sent.
      const QByteArray challenge = QByteArray::fromBase64(s.Reply.mid(4).toLatin1());
      const QByteArray digest = QMessageAuthenticationCode::hash(challenge, pass, hash).toHex();
      ok = s.Conn.WriteSecretLine(Base64(user + ' ' + digest), masked) && s.ReadReply() &&
           s.Code == 235;
    }
  }
  if (!ok)
    AddError(seSmtp, QStringLiteral("Authentication Failed"), s.Failure());
  return ok;
}

bool TmMailer::SendEnvelope(TSession &s) {
  QByteArray mailFrom = "MAIL FROM:<" + From.Address.toUtf8() + '>';
  if (s.Offers(QStringLiteral("8BITMIME")))
    mailFrom += " BODY=8BITMIME";
  if (!s.Command(mailFrom) || s.Code != 250) {
    AddError(seSmtp, s.Failure());
    return false;
  }
  QStringList done;
  int accepted = 0;
  for (const TEmailAddressList *list : {&Recipients, &CCList, &BCCList})
    for (const TEmailAddress &a : list->Items()) {
      // An address in both To and Cc gets one RCPT command; upper and lower case count as equal.
      // Invalid addresses were already reported by CheckMessage.
      if (!IsValidAddress(a.Address) || done.contains(a.Address, Qt::CaseInsensitive))
        continue;
      done << a.Address;
      if (!s.Command("RCPT TO:<" + a.Address.toUtf8() + '>')) {
        AddError(seSmtp, s.Failure());
        return false;
      }
      // 251 means that the server will forward the mail to another place, which counts as
      // accepted.
      if (s.Code == 250 || s.Code == 251) {
        ++accepted;
        continue;
      }
      AddError(seFailedRecipient, a.Address, CleanReplyText(s.Reply));
      if (!ContinueOnFailedRecipient)
        return false;
    }
  // Without one accepted recipient there is nobody to send to, and DATA is not started; the
  // refusals are already in FErrors.
  return accepted > 0;
}

bool TmMailer::SendData(TSession &s) {
  // One writer serves both passes, so boundaries, date and id are the same in the counted and the
  // sent message.
  const TMessageWriter writer(*this);
  QString error;
  qint64 total = 0;
  if (OnBeginSend) {
    // The size is counted by writing the message once into nothing.
    writer.Write(
        [&total](const char *, qint64 size) {
          total += size;
          return true;
        },
        error);
    OnBeginSend(wmWrite, total);
  }
  if (!s.Command("DATA") || s.Code != 354) {
    AddError(seSmtp, s.Failure());
    return false;
  }
  // Dot stuffing: a line that begins with "." gets a second one.
  QByteArray buffer;
  // Kept from one block to the next, so a dot that opens a block after a line end in the previous
  // one is doubled as well. It starts as true because the message begins a line.
  bool lineStart = true;
  qint64 sent = 0;
  const auto flush = [&] {
    // The deadline is extended before the write, so that the time granted for this block covers
    // its own transfer.
    s.MessageMoved(buffer.size());
    const bool ok = s.Conn.Write(buffer);
    sent += buffer.size();
    buffer.clear();
    if (ok && OnSending)
      OnSending(wmWrite, sent);
    return ok;
  };
  const bool written = writer.Write(
      [&](const char *data, qint64 size) {
        for (qint64 i = 0; i < size; ++i) {
          if (lineStart && data[i] == '.')
            buffer += '.';
          buffer += data[i];
          lineStart = data[i] == '\n';
        }
        // Small pieces gather until 64 KiB are reached, which saves many tiny writes; the flush
        // after the writer sends the remainder.
        return buffer.size() < 65536 || flush();
      },
      error);
  if (!written || !flush()) {
    // When the connection failed, its error says more than the writer's general text, so it goes
    // first.
    AddError(seSmtp, s.Conn.LastError() != neNone ? s.Conn.ErrorText() : error);
    s.Conn.Close(); // a message without its end is dropped by the server
    return false;
  }
  FLog.Write(TProtocolLog::ldSent, _("(message of %1 bytes)").arg(sent));
  // The message ends with CR LF, so this dot stands alone on its line and ends the data. It is
  // written past the dot stuffing, which would double it. Only the 250 that follows means the
  // server has taken the message.
  if (!s.Conn.Write(QByteArrayLiteral(".\r\n")) || !s.ReadReply() || s.Code != 250) {
    AddError(seSmtp, s.Failure());
    return false;
  }
  if (OnEndSend)
    OnEndSend(wmWrite);
  return true;
}

bool TmMailer::Dialogue(TSession &s) {
  TNetConnection &c = s.Conn;
  c.SetLog(&FLog);
  c.SetTimeout(FTimeoutMs);
  s.BeginConversation();
  FLog.Write(TProtocolLog::ldStatus, _("Connecting to SMTP server %1:%2 (Security: %3)")
                                         .arg(Host)
                                         .arg(Port)
                                         .arg(GetSecureModeName(FSecure)));
  if (!c.Connect(Host, static_cast<quint16>(Port), FTimeoutMs)) {
    if (!StoppedByCancel())
      AddError(seSmtp, c.ErrorText());
    return false;
  }
  // Connecting readies the connection afresh: a cancel that came meanwhile
  // is seen here.
  if (StoppedByCancel())
    return false;
  // With implicit TLS the handshake comes before the server's greeting, so it must be done before
  // the first reply is read.
  if (FSecure == stImplicit && !c.StartTls(FTls)) {
    AddError(seSmtp, c.ErrorText());
    return false;
  }
  if (!s.ReadReply() || s.Code != 220 || !Hello(s)) {
    AddError(seSmtp, s.Failure());
    return false;
  }
  if ((FSecure == stExplicit || FSecure == stExplicitRequire) && !c.IsTls()) {
    if (s.Offers(QStringLiteral("STARTTLS"))) {
      if (!s.Command("STARTTLS")) {
        AddError(seSmtp, s.Failure());
        return false;
      }
      // A refusal of STARTTLS is not an error yet: it falls through to the test below, which stops
      // for stExplicitRequire and goes on unencrypted with a warning otherwise.
      if (s.Code == 220) {
        if (!c.StartTls(FTls)) {
          AddError(seSmtp, c.ErrorText());
          return false;
        }
        if (!Hello(s)) {
          AddError(seSmtp, s.Failure());
          return false;
        }
      }
    }
    if (!c.IsTls()) {
      if (FSecure == stExplicitRequire) {
        AddError(seNoSecure, _("The server does not offer TLS (STARTTLS); the mail was not sent."),
                 s.Reply);
        return false;
      }
      FLog.Write(TProtocolLog::ldError,
                 _("Warning: the server does not offer TLS (STARTTLS); continuing without it."));
    }
  }
  // Without TLS here the user chose (or allowed) a connection without it.
  if (!c.IsTls())
    c.AllowPlainSecrets();
  // Login is tried when both user and password are given; with either one empty the mail is
  // offered without it.
  if (!UserId.isEmpty() && !Password.isEmpty() && !Authenticate(s))
    return false;
  return SendEnvelope(s) && SendData(s);
}

bool TmMailer::Send() {
  FErrors.clear();
  if (!CheckMessage())
    return false;
  TSession session(FLimits, FTimeoutMs);
  {
    std::lock_guard lock(FCancelLock);
    FActive = &session.Conn;
  }
  // The connection is published before the flag is tested, so a cancel at any moment reaches one
  // or the other.
  const bool ok = !StoppedByCancel() && Dialogue(session);
  // QUIT is a courtesy on a connection that still works; after a cancel or time-out it would only
  // cause more waiting. Its reply does not change the result, as the message was already accepted
  // or refused.
  if (session.Conn.IsOpen() && !FCancelled && session.Conn.LastError() != neCancelled &&
      session.Conn.LastError() != neTimeout && session.Conn.WriteLine("QUIT"))
    (void)session.ReadReply();
  {
    // The session is a local object, so Cancel must lose its pointer before this method returns.
    std::lock_guard lock(FCancelLock);
    FActive = nullptr;
  }
  session.Conn.Close();
  // With ContinueOnFailedRecipient the mail may have reached the other recipients although false
  // is returned; FErrors tells which ones failed.
  return ok && FErrors.empty();
}

// Saves the message as the writer produces it, without the doubled dots of SMTP. QSaveFile
// replaces the target on commit(), so a failed write leaves an existing file as it was.
bool TmMailer::SaveToFile(const QString &fileName) {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  QString error;
  const bool ok = TMessageWriter(*this).Write(
      [&file](const char *data, qint64 size) { return file.write(data, size) == size; }, error);
  return ok && file.commit();
}

} // namespace kelbrin
