/*
 * Converts between the text of the FTP protocol and the program's values, without touching a
 * connection. Reply lines gather in a parser object until one reply is complete, and its text then
 * goes to the extractors for a path, an address, a port or a time. Listing lines become a
 * TFtpListItem, which MakeFtpFileInfo turns into the local and UTC times that TFtpNameList stores
 * under both forms of a name. Malformed server text is reported through the result (false, an
 * invalid time, flrUnknown), so callers must test it before using the outputs.
 */
#include "network/FtpUtils.h"

#include "foundation/IniFileUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/ProgramContext.h"
#include "platform/FileMeta.h"
#include "platform/NativeNames.h"

#include <QRegularExpression>

#include <cmath>

namespace kelbrin {

// ---- Server paths ----------------------------------------------------------

QString IncludeTrailingSlash(const QString &S) {
  // An empty path stays empty, since a slash added to it would turn "no folder" into the root.
  return S.isEmpty() || S.endsWith(u'/') ? S : S + u'/';
}

QString IncludeLeadingSlash(const QString &S) {
  return S.startsWith(u'/') ? S : u'/' + S;
}

QString ExcludeTrailingSlash(const QString &S) {
  // Takes off one slash at most: "a//" becomes "a/", and the root "/" becomes empty.
  return S.endsWith(u'/') ? S.left(S.size() - 1) : S;
}

bool StartsWithSlash(const QString &S) {
  return S.startsWith(u'/');
}

QString DosPathToUnix(const QString &S) {
  QString r = S;
  return r.replace(u'\\', u'/');
}

QString ExtractLastItem(const QString &Delimiters, const QString &S) {
  for (qsizetype i = S.size() - 1; i >= 0; --i)
    if (Delimiters.contains(S[i]))
      return S.mid(i + 1);
  return S;
}

QString ExtractFtpDir(const QString &S) {
  const qsizetype i = std::max(S.lastIndexOf(u'/'), S.lastIndexOf(u'\\'));
  // Index 0 counts as no folder, so "/file" and "file" both give an empty result, while "/a/file"
  // gives "/a".
  return i <= 0 ? QString() : S.left(i);
}

QString MakeFtpPath(const QString &Dir, const QString &Name) {
  return Dir.isEmpty() ? Name : Dir + u'/' + Name;
}

bool FtpPathStartsWith(const QString &Path, const QString &Base) {
  const QString p = DosPathToUnix(Path);
  const QString b = DosPathToUnix(Base);
  if (b.isEmpty() || !p.startsWith(b, Qt::CaseInsensitive))
    return false;
  // A match must end at a component boundary: Base supplies the slash itself, Path ends there, or
  // Path's next character is one. The size test has to come before the index, because p[b.size()]
  // is past the end when both are equally long.
  return b.endsWith(u'/') || p.size() == b.size() || p[b.size()] == u'/';
}

QString GetRelativeFtpPath(const QString &Base, const QString &Path) {
  if (!FtpPathStartsWith(Path, Base))
    return QString();
  const QString b = DosPathToUnix(Base);
  // A base with a trailing "/" keeps that "/" in the rest, as the folder
  // walk joins the rest to a folder that ends in one.
  return DosPathToUnix(Path).mid(b.endsWith(u'/') ? b.size() - 1 : b.size());
}

// ---- Names -----------------------------------------------------------------

bool IsSafeServerName(const QString &Name) {
  if (Name.isEmpty() || Name == u"." || Name == u"..")
    return false;
  for (const QChar c : Name)
    if (c == u'/' || c == u'\\' || c == u'\0' || c == u'\r' || c == u'\n')
      return false;
  return !HasEscapedBytes(Name);
}

// Unlike IsSafeServerName this lets separators through, because whole paths are sent too. CR and
// LF matter because a line end finishes a command on the control connection.
bool IsSafeCommandText(const QString &Text) {
  for (const QChar c : Text)
    if (c == u'\0' || c == u'\r' || c == u'\n')
      return false;
  return true;
}

QString ModifyName(const QString &Name, const QString &Repl, TTextChange Mode) {
  QString s = Name;
  // The code is padded to four digits because RetrieveName reads exactly four: ":" becomes
  // "%003A". A case change applied afterwards may lower the hex digits, which RetrieveName also
  // accepts.
  for (const QChar c : Repl)
    s.replace(c, u'%' + QStringLiteral("%1").arg(c.unicode(), 4, 16, QChar(u'0')).toUpper());
  return ApplyTextChange(s, Mode);
}

QString RetrieveName(const QString &Name, const QString &Repl) {
  if (Repl.isEmpty())
    return Name;
  QString r;
  r.reserve(Name.size());
  for (qsizetype i = 0; i < Name.size(); ++i) {
    if (Name[i] == u'%' && i + 4 < Name.size()) {
      bool ok = false;
      const QString hex = Name.mid(i + 1, 4);
      // The digits are checked one by one because toUInt with base 16 also takes a "0x" prefix:
      // "%0x41" would otherwise decode to "A" instead of staying as it is.
      const bool allHex = std::all_of(hex.begin(), hex.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c.toLower() >= u'a' && c.toLower() <= u'f');
      });
      const uint code = allHex ? hex.toUInt(&ok, 16) : 0;
      if (ok) {
        r += QChar(char16_t(code));
        // Together with the loop's own step this passes all five characters. Decoded text is not
        // scanned again, so "%00250041" gives "%0041" and not "A".
        i += 4;
        continue;
      }
    }
    r += Name[i];
  }
  return r;
}

QString MakeQuotedPath(const QString &Name, bool Quotes) {
  if (!Quotes || !Name.contains(u' '))
    return Name;
  QString inner = Name;
  inner.replace(u'"', QStringLiteral("\"\""));
  return u'"' + inner + u'"';
}

// ---- Replies ---------------------------------------------------------------

QString TFtpReply::Summary() const {
  return QString::number(Code) + u' ' + FirstLine();
}

namespace {
// The code of a line "ddd text" or "ddd-text"; 0 when it has none. sep gets the
// fourth character (blank when the line is only the code).
int LineCode(const QString &line, QChar &sep) {
  if (line.size() < 3)
    return 0;
  for (int i = 0; i < 3; ++i)
    if (!IsDigitChar(line[i]))
      return 0;
  // A bare "226" counts as a final line with a blank separator; Line.mid(4) in AddLine then yields
  // an empty text for it.
  sep = line.size() > 3 ? line[3] : QChar(u' ');
  if (sep != u' ' && sep != u'-')
    return 0;
  return line.left(3).toInt();
}
} // namespace

// Code 0 marks a parser that still waits for its first line. Once a reply is done the code stays
// set, so Reset must come before the next reply, or its first line would be taken as a
// continuation of the old one.
TFtpReplyParser::TState TFtpReplyParser::AddLine(const QString &Line) {
  QChar sep;
  const int code = LineCode(Line, sep);
  if (FReply.Code == 0) {
    if (code == 0)
      return rpError;
    FReply.Code = code;
    FReply.Lines.append(Line.mid(4));
    FMulti = sep == u'-';
    return FMulti ? rpMore : rpDone;
  }
  // Only the opening code followed by a blank ends the reply. After "211-Features", a line "200 x"
  // or "211-more" is still content, and "211 End" closes it.
  if (code == FReply.Code && sep == u' ') {
    FReply.Lines.append(Line.mid(4));
    return rpDone;
  }
  // Lines inside a multi-line reply; a leading blank is padding some servers add.
  FReply.Lines.append(Line.startsWith(u' ') ? Line.mid(1) : Line);
  return rpMore;
}

void TFtpReplyParser::Reset() {
  FReply = TFtpReply();
  FMulti = false;
}

QString ExtractQuotedPath(const QString &Line) {
  const qsizetype start = Line.indexOf(u'"');
  if (start < 0)
    return QString();
  QString r;
  for (qsizetype i = start + 1; i < Line.size(); ++i) {
    if (Line[i] == u'"') {
      // A doubled quote is data, a single one ends the path: "/a""b" in quotes gives /a"b.
      if (i + 1 < Line.size() && Line[i + 1] == u'"') {
        r += u'"';
        ++i;
        continue;
      }
      return r;
    }
    r += Line[i];
  }
  return r; // no closing quote: what follows the opening one
}

bool ParsePasvReply(const QString &Line, QString &Host, quint16 &Port) {
  // The parentheses are not required, so the six numbers are found wherever they stand in the
  // line.
  static const QRegularExpression re(
      QStringLiteral(R"((\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}))"));
  const QRegularExpressionMatch m = re.match(Line);
  if (!m.hasMatch())
    return false;
  int v[6];
  for (int i = 0; i < 6; ++i) {
    v[i] = m.captured(i + 1).toInt();
    // Three digits can reach 999, so each number is checked to fit a byte before it goes into the
    // address or port.
    if (v[i] > 255)
      return false;
  }
  Host = QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
  // High byte first: 19,137 gives 19 * 256 + 137 = 5001. Host and Port are already written when
  // port 0 makes the result false.
  Port = quint16(v[4] * 256 + v[5]);
  return Port != 0;
}

bool ParseEpsvReply(const QString &Line, quint16 &Port) {
  // The delimiter may be any character, but the same one must appear three times before the port
  // and once after it, as in "(|||6446|)". Five digits can reach 99999, hence the range check
  // below.
  static const QRegularExpression re(QStringLiteral(R"(\((.)\1\1(\d{1,5})\1\))"));
  const QRegularExpressionMatch m = re.match(Line);
  if (!m.hasMatch())
    return false;
  const int p = m.captured(2).toInt();
  if (p <= 0 || p > 65535)
    return false;
  Port = quint16(p);
  return true;
}

QDateTime ParseFtpTime(const QString &Text) {
  const QString t = Text.trimmed();
  if (t.size() < 14)
    return QDateTime();
  for (int i = 0; i < 14; ++i)
    if (!IsDigitChar(t[i]))
      return QDateTime();
  const QDate d(t.mid(0, 4).toInt(), t.mid(4, 2).toInt(), t.mid(6, 2).toInt());
  int ms = 0;
  if (t.size() > 15 && t[14] == u'.') {
    // Pads the fraction on the right and cuts it to milliseconds: ".5" becomes "500" and ".123456"
    // becomes "123". A fraction that is no number counts as 0 and the time remains valid.
    const QString frac = (t.mid(15) + QStringLiteral("000")).left(3);
    bool ok = false;
    ms = frac.toInt(&ok);
    if (!ok)
      ms = 0;
  } else if (t.size() > 14) {
    return QDateTime();
  }
  const QTime tm(t.mid(8, 2).toInt(), t.mid(10, 2).toInt(), t.mid(12, 2).toInt(), ms);
  if (!d.isValid() || !tm.isValid())
    return QDateTime();
  return QDateTime(d, tm, Qt::UTC);
}

QString FormatFtpTime(const QDateTime &Utc) {
  return Utc.toUTC().toString(QStringLiteral("yyyyMMddHHmmss"));
}

int CompareServerTime(TDateTime Server, TDateTime Source, int Delta) {
  if (Server <= 1.0)
    return 0;
  // Both times are in days, so the difference is scaled by the milliseconds of a day and rounded
  // to drop floating-point noise. A difference of exactly Delta seconds still counts as the same
  // time: with Delta 2, 2000 ms gives 2 and 2001 ms gives 3.
  const qint64 diffMs = std::llround((Server - Source) * 86400000.0);
  if (diffMs < -qint64(Delta) * 1000)
    return 1;
  if (diffMs > qint64(Delta) * 1000)
    return 3;
  return 2;
}

// ---- Listings --------------------------------------------------------------

TFtpLineResult ParseMlsdLine(const QString &Line, TFtpListItem &Item) {
  // The facts end at the first "; " (a value never holds ";"); a line of no
  // facts starts with the blank.
  qsizetype end = Line.startsWith(u' ') ? 0 : Line.indexOf(QStringLiteral("; "));
  if (end < 0)
    return Line.trimmed().isEmpty() ? flrSkip : flrUnknown;
  const QString facts = Line.left(end);
  Item = TFtpListItem();
  // Only the first "; " separates, so a name may hold one itself: "type=file;size=12; a; b.txt"
  // gives the name "a; b.txt".
  Item.Name = Line.mid(end == 0 ? 1 : end + 2);
  bool sawType = false;
  for (const QString &fact : facts.split(u';', Qt::SkipEmptyParts)) {
    // Splits at the first "=" only, because a value can hold more: "type=OS.unix=slink:/x" has the
    // key "type" and the value "OS.unix=slink:/x".
    const qsizetype eq = fact.indexOf(u'=');
    if (eq <= 0)
      continue;
    const QString key = fact.left(eq).toLower();
    const QString value = fact.mid(eq + 1);
    if (key == u"type") {
      sawType = true;
      const QString v = value.toLower();
      if (v == u"cdir" || v == u"pdir")
        return flrSkip;
      if (v == u"dir")
        Item.Type = fitDir;
      else if (v == u"file")
        Item.Type = fitFile;
      else if (v.startsWith(u"os.unix=slink") || v.startsWith(u"os.unix=symlink"))
        Item.Type = fitLink;
      else
        Item.Type = fitOther;
    } else if (key == u"size" || key == u"sizd") {
      bool ok = false;
      const qint64 size = value.toLongLong(&ok);
      // "size" wins over "sizd" in either order: it overwrites what is there, while "sizd" only
      // fills a size that is still 0.
      if (ok && size >= 0 && (key == u"size" || Item.Size == 0))
        Item.Size = size;
    } else if (key == u"modify") {
      Item.Modified = ParseFtpTime(value);
      Item.ExactTime = Item.Modified.isValid();
    }
  }
  if (Item.Name == u"." || Item.Name == u"..")
    return flrSkip;
  return sawType || !facts.isEmpty() ? flrItem : flrUnknown;
}

namespace {
// English abbreviations in any case, independent of the program's locale; 0 makes the caller treat
// the line as unknown.
int MonthOf(const QString &s) {
  static const char *const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                      "jul", "aug", "sep", "oct", "nov", "dec"};
  const QString l = s.toLower();
  for (int i = 0; i < 12; ++i)
    if (l == QLatin1String(names[i]))
      return i + 1;
  return 0;
}
} // namespace

TFtpLineResult ParseUnixListLine(const QString &Line, const QDateTime &Now, TFtpListItem &Item) {
  // The lazy group takes one or two columns before the size, so listings with or without a group
  // column fit. Exactly one blank is matched before the name, which keeps any further leading
  // blanks as part of it.
  static const QRegularExpression re(QStringLiteral(
      R"(^([-dlcbps])[-rwxsStTlL]{9}[+@.]?\s+\d+\s+(?:\S+\s+){1,2}?(\d+)\s+([A-Za-z]{3})\s+(\d{1,2})\s+(\d{1,2}:\d{2}|\d{4}) (.*)$)"));
  if (Line.startsWith(QStringLiteral("total ")) || Line.trimmed().isEmpty())
    return flrSkip;
  const QRegularExpressionMatch m = re.match(Line);
  if (!m.hasMatch())
    return flrUnknown;
  const int month = MonthOf(m.captured(3));
  if (month == 0)
    return flrUnknown;
  Item = TFtpListItem();
  const QChar kind = m.captured(1)[0];
  Item.Type = kind == u'd' ? fitDir : kind == u'l' ? fitLink : kind == u'-' ? fitFile : fitOther;
  Item.Size = m.captured(2).toLongLong();
  QString name = m.captured(6);
  if (Item.Type == fitLink) {
    // A link is listed as "cur -> /srv/v2"; only "cur" is the entry's name.
    const qsizetype arrow = name.indexOf(QStringLiteral(" -> "));
    if (arrow >= 0)
      name.truncate(arrow);
  }
  Item.Name = name;
  const int day = m.captured(4).toInt();
  const QString yt = m.captured(5);
  QDateTime when;
  if (yt.contains(u':')) {
    const QDate today = Now.toUTC().date();
    const QTime tm(yt.section(u':', 0, 0).toInt(), yt.section(u':', 1, 1).toInt());
    // Tries the current UTC year first. With Now at 10 January 2025, "Dec 20 08:00" would lie in
    // December 2025, so it becomes 2024. The day of tolerance leaves room for a server clock
    // running ahead of UTC.
    when = QDateTime(QDate(today.year(), month, day), tm, Qt::UTC);
    // "ls" gives the time instead of the year for the last six months.
    if (when.isValid() && when > Now.toUTC().addDays(1))
      when = QDateTime(QDate(today.year() - 1, month, day), tm, Qt::UTC);
  } else {
    when = QDateTime(QDate(yt.toInt(), month, day), QTime(0, 0), Qt::UTC);
  }
  Item.Modified = when.isValid() ? when : QDateTime();
  if (Item.Name == u"." || Item.Name == u"..")
    return flrSkip;
  return flrItem;
}

TFtpLineResult ParseDosListLine(const QString &Line, TFtpListItem &Item) {
  static const QRegularExpression re(QStringLiteral(
      R"(^(\d{2})-(\d{2})-(\d{2}|\d{4})\s+(\d{1,2}):(\d{2})\s*([AaPp][Mm])?\s+(<DIR>|\d+)\s+(.*)$)"));
  const QRegularExpressionMatch m = re.match(Line);
  if (!m.hasMatch())
    return Line.trimmed().isEmpty() ? flrSkip : flrUnknown;
  Item = TFtpListItem();
  int year = m.captured(3).toInt();
  // Two-digit years pivot at 70: 69 becomes 2069 and 70 becomes 1970.
  if (m.captured(3).size() == 2)
    year += year < 70 ? 2000 : 1900;
  int hour = m.captured(4).toInt();
  const QString ampm = m.captured(6).toUpper();
  // 12 is the odd hour: 12 PM stays 12 and 12 AM becomes 0, while 1 PM becomes 13. Without a
  // marker the hour is taken as 24-hour time.
  if (ampm == u"PM" && hour < 12)
    hour += 12;
  else if (ampm == u"AM" && hour == 12)
    hour = 0;
  const QDateTime when(QDate(year, m.captured(1).toInt(), m.captured(2).toInt()),
                       QTime(hour, m.captured(5).toInt()), Qt::UTC);
  Item.Modified = when.isValid() ? when : QDateTime();
  if (m.captured(7) == u"<DIR>") {
    Item.Type = fitDir;
  } else {
    Item.Type = fitFile;
    Item.Size = m.captured(7).toLongLong();
  }
  Item.Name = m.captured(8);
  if (Item.Name == u"." || Item.Name == u"..")
    return flrSkip;
  return flrItem;
}

TFtpLineResult ParseListLine(const QString &Line, const QDateTime &Now, TFtpListItem &Item) {
  // The forms cannot both match, as one starts with a letter or "-" and the other with a digit.
  // Skipped lines return here as well; only flrUnknown goes on to the DOS form.
  const TFtpLineResult r = ParseUnixListLine(Line, Now, Item);
  if (r != flrUnknown)
    return r;
  return ParseDosListLine(Line, Item);
}

TDateTime UtcToDateTime(const QDateTime &Utc, bool AsLocal) {
  if (!Utc.isValid())
    return 0;
  qint64 ms = Utc.toMSecsSinceEpoch();
  if (AsLocal) {
    // Through the platform's conversion, which reads the zone once: a listing
    // converts the time of every entry.
    constexpr qint64 unixEpochTicks = 116444736000000000LL; // 1970 as FILETIME
    const qint64 ft = ms * 10000 + unixEpochTicks;
    // Adds just the zone offset, turned from 100 ns ticks into milliseconds: one hour ahead of UTC
    // adds 3600000.
    ms += (UtcToLocalFileTime(ft) - ft) / 10000;
  }
  // Day 25569 is 1 January 1970 in TDateTime, so noon of that day gives 25569.5.
  return 25569.0 + double(ms) / 86400000.0;
}

TDateTime LocalFieldsToUtc(const QDateTime &Fields) {
  if (!Fields.isValid())
    return 0;
  constexpr qint64 unixEpochTicks = 116444736000000000LL; // 1970 as FILETIME
  const qint64 local = Fields.toMSecsSinceEpoch() * 10000 + unixEpochTicks;
  // The opposite direction to UtcToDateTime: in a zone two hours ahead of UTC, fields reading
  // 12:00 give 10:00.
  return 25569.0 + double((LocalToUtcFileTime(local) - unixEpochTicks) / 10000) / 86400000.0;
}

TFtpFileInfo MakeFtpFileInfo(const TFtpListItem &Item, bool WallClock) {
  TFtpFileInfo info;
  info.FFileName = Item.Name;
  info.FSize = Item.Size;
  // Two hours ahead of UTC, a listed 12:00 becomes local 12:00 and UTC 10:00 here, but UTC 12:00
  // and local 14:00 in the other branch. Exact times take that branch whatever WallClock says.
  if (WallClock && !Item.ExactTime) {
    info.FModifiedDate = UtcToDateTime(Item.Modified, false);
    info.FModifiedDateGMT = LocalFieldsToUtc(Item.Modified);
  } else {
    info.FModifiedDateGMT = UtcToDateTime(Item.Modified, false);
    info.FModifiedDate = UtcToDateTime(Item.Modified, true);
  }
  info.FExactTime = Item.ExactTime;
  return info;
}

// ---- Lists -----------------------------------------------------------------

int TFtpNameList::IndexOf(const QString &Name) const {
  const int a = FByServerName.value(Name, -1);
  const int b = FByName.value(Name, -1);
  // A name can match one entry's server form and another's local form; the earlier entry in the
  // listing wins.
  return a < 0 ? b : b < 0 ? a : std::min(a, b);
}

int TFtpNameList::IndexOfServerName(const QString &ServerName) const {
  return FByServerName.value(ServerName, -1);
}

void TFtpNameList::Add(const QString &LocalName, const TFtpFileInfo &Info) {
  const int index = int(FItems.size());
  FItems.push_back({LocalName, Info});
  // Looking up the old value first keeps the index of the first entry when a name repeats. The
  // duplicate is still stored and can be reached by its index.
  FByName.insert(LocalName, FByName.value(LocalName, index));
  FByServerName.insert(Info.FFileName, FByServerName.value(Info.FFileName, index));
}

void TFtpNameList::Clear() {
  // The list and both hashes must be emptied together, since the hashes hold positions in the
  // list.
  FItems.clear();
  FByName.clear();
  FByServerName.clear();
}

// ---- Certificates ----------------------------------------------------------

void ResetCertInfo(TCerticateInfo &Info) {
  Info = TCerticateInfo();
  // A default QDateTime is invalid; the current time gives the reset record a valid date.
  Info.ValidUntil = QDateTime::currentDateTimeUtc();
}

TCertificateQuestion CertificateQuestionOf(const TCerticateInfo &Info) {
  TCertificateQuestion question;
  question.Server = Info.Server;
  // TCerticateInfo has no subject field, so the server name fills both places.
  question.Subject = Info.Server;
  question.Issuer = Info.Issuer;
  question.ValidUntil = DateTimeToStr(Info.ValidUntil.toLocalTime());
  question.Sha256Fingerprint = Info.Sha256Fingerprint;
  return question;
}

TCertInfos GetCertInfos() {
  TCertInfos infos;
  infos.CertDir = ProgramContext().ProgramPath;
  infos.RootCertFile = QStringLiteral("kelbackroot.pem");
  infos.CertFile = QStringLiteral("kelback.crt");
  infos.KeyFile = QStringLiteral("kelback.key");
  try {
    const TMemIniFile cfg(ProgramContext().CfgFileName);
    infos.Password =
        cfg.ReadString(QStringLiteral("Security"), QStringLiteral("ClientKeyPassword"), QString())
            .toUtf8();
  } catch (const std::exception &) {
    // An unreadable settings file costs only the pass phrase; the folder and file names set above
    // are still returned.
    infos.Password.clear();
  }
  return infos;
}

} // namespace kelbrin
