#pragma once
// What the FTP client needs that talks to no server: server paths
// ("/"-separated), the two forms of a name (local form and the server form
// with "%XXXX" replacements and a case change), the checks that names from a
// server must pass, replies and their parts, the lines of directory listings
// (MLSD, Unix "ls -l" and DOS/IIS LIST) and the lists that hold a server
// folder's contents.
//
// Names from a server never leave the folder they are used in: a listed name,
// a "%XXXX" decoding or a folder named in a reply that is empty, "." or "..",
// or that holds "/", "\", NUL, CR or LF is refused (IsSafeServerName); so is
// a local name the connection cannot carry byte for byte (one that is not
// valid UTF-8 on disk: its escaped bytes would reach the server as "?"). No
// command is ever built from a text that holds CR, LF or NUL
// (IsSafeCommandText); the client refuses to send one.
//
// Path comparisons look at whole components: "/home/u" is not the start of
// "/home/user2", but it is the start of "/home/u" and "/home/u/x". They ignore
// case, as the program always has for server paths.
//
// Thread-safety: pure functions and value types; a list is used by one thread.

#include "foundation/FileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/StringUtils.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kelbrin {

// ---- Server paths ----------------------------------------------------------

// S with "/" appended unless S is empty or already ends with "/".
QString IncludeTrailingSlash(const QString &S);
// S with "/" in front unless it starts with one; an empty S gives "/".
QString IncludeLeadingSlash(const QString &S);
// S without its last character when that is "/".
QString ExcludeTrailingSlash(const QString &S);
// True when S is not empty and starts with "/".
[[nodiscard]] bool StartsWithSlash(const QString &S);
// Every "\" replaced by "/".
QString DosPathToUnix(const QString &S);
// The part of S after the last of the delimiter characters; all of S when none occurs.
QString ExtractLastItem(const QString &Delimiters, const QString &S);
// The part of S before its last "\" or "/"; empty when there is none or when
// it is the first character.
QString ExtractFtpDir(const QString &S);
// Dir + "/" + Name, or Name when Dir is empty.
QString MakeFtpPath(const QString &Dir, const QString &Name);
// True when Path is Base or lies below it, compared by whole components and
// without regard to case ("\" counts as "/"). An empty Base starts nothing.
[[nodiscard]] bool FtpPathStartsWith(const QString &Path, const QString &Base);
// The rest of Path after Base (starting with "/", or empty when they are the
// same folder) when FtpPathStartsWith(Path, Base); else empty. Both with "\"
// turned to "/" first.
QString GetRelativeFtpPath(const QString &Base, const QString &Path);

// ---- Names -----------------------------------------------------------------

// A name that may stand for one entry of a server's folder: not empty, not
// "." or "..", without "/", "\", NUL, CR or LF, and without escaped bytes
// (NativeNames.h: a local name that is not valid UTF-8, which the client
// could only send with "?" in their place).
[[nodiscard]] bool IsSafeServerName(const QString &Name);
// A path from a server or a caller that may be sent: no CR, LF or NUL.
[[nodiscard]] bool IsSafeCommandText(const QString &Text);
// The server form of a local name: every character of Repl becomes "%" and the
// four upper-case hex digits of its UTF-16 code (the characters one after the
// other, each over the whole result so far), then the case change of Mode.
QString ModifyName(const QString &Name, const QString &Repl, TTextChange Mode);
// The way back, only when Repl is not empty: every "%" followed by four hex
// digits becomes that character; any other "%" stays. Case is not restored.
QString RetrieveName(const QString &Name, const QString &Repl);
// The name in double quotes (a quote inside doubled) when Quotes is set and it
// holds a blank; else unchanged.
QString MakeQuotedPath(const QString &Name, bool Quotes);

// ---- Replies ---------------------------------------------------------------

// One reply of the control connection: the three-digit code and its lines
// without the code prefixes and line ends (a multi-line reply's lines in
// order; the text of the last line included).
struct TFtpReply {
  int Code = 0;
  QStringList Lines;
  // The first line, or empty.
  QString FirstLine() const { return Lines.isEmpty() ? QString() : Lines.first(); }
  // Code, a blank and the first line.
  QString Summary() const;
};

// Collects the lines of one reply. Feed it the lines as they arrive (without
// CR LF); it is done after the single line "ddd text", or after "ddd-text"
// ... "ddd text" with the same code (lines in between, whatever they start
// with, belong to the reply). A first line that does not start with three
// digits and a blank or "-" is a protocol error.
class TFtpReplyParser {
public:
  enum TState { rpMore, rpDone, rpError };
  TState AddLine(const QString &Line);
  const TFtpReply &Reply() const { return FReply; }
  void Reset();

private:
  TFtpReply FReply;
  bool FMulti = false;
};

// The path of a 257 reply (PWD, MKD) or of a 250 reply to CWD that names one:
// the text between the first double quote and its closing quote, a doubled
// quote standing for one. Empty when the line holds no quoted text.
QString ExtractQuotedPath(const QString &Line);
// The host and port of a 227 reply "(h1,h2,h3,h4,p1,p2)"; false when it holds none.
[[nodiscard]] bool ParsePasvReply(const QString &Line, QString &Host, quint16 &Port);
// The port of a 229 reply "(|||port|)"; false when it holds none.
[[nodiscard]] bool ParseEpsvReply(const QString &Line, quint16 &Port);
// "YYYYMMDDHHMMSS[.fff]" as UTC; invalid when it does not parse.
QDateTime ParseFtpTime(const QString &Text);
// The same form from a UTC time (no fraction).
QString FormatFtpTime(const QDateTime &Utc);
// The time of a file on a server (Server, days; 1 or less: unknown) against
// the source's (Source) within Delta seconds: 0 unknown, 1 older, 2 the same
// time, 3 newer.
[[nodiscard]] int CompareServerTime(TDateTime Server, TDateTime Source, int Delta);

// ---- Listings --------------------------------------------------------------

enum TFtpItemType : int { fitFile, fitDir, fitLink, fitOther };

// One entry of a directory listing.
struct TFtpListItem {
  QString Name; // as listed (server form)
  TFtpItemType Type = fitFile;
  qint64 Size = 0;
  // Modification time in UTC as far as the listing tells it (MLSD: exact; LIST:
  // the server's wall-clock time read as UTC); invalid when none.
  QDateTime Modified;
  bool ExactTime = false; // the time came from a machine listing
};

enum TFtpLineResult : int {
  flrItem,    // an entry
  flrSkip,    // a line without an entry ("total 12", ".", "..", cdir, pdir, blank)
  flrUnknown, // a line that none of the forms reads
};

// One line of an MLSD reply ("fact=value;...; name").
TFtpLineResult ParseMlsdLine(const QString &Line, TFtpListItem &Item);
// One line of a Unix "ls -l" listing. Now gives the year of dates without one
// (a date more than a day ahead of Now belongs to the year before).
TFtpLineResult ParseUnixListLine(const QString &Line, const QDateTime &Now, TFtpListItem &Item);
// One line of a DOS or IIS listing ("MM-DD-YY  HH:MMPM  <DIR>|size  name").
TFtpLineResult ParseDosListLine(const QString &Line, TFtpListItem &Item);
// The line in whichever LIST form reads it.
TFtpLineResult ParseListLine(const QString &Line, const QDateTime &Now, TFtpListItem &Item);

// ---- Lists of a server folder ----------------------------------------------

// A listed file: the name as listed (server form), size and modification
// times (local and UTC; invalid when the listing gave none).
struct TFtpFileInfo {
  QString FFileName;
  qint64 FSize = 0;
  TDateTime FModifiedDate = 0;    // local time; 0 when unknown
  TDateTime FModifiedDateGMT = 0; // UTC; 0 when unknown
  bool FExactTime = false;        // from a machine listing
};
// The information of a listed entry. A machine listing's time is UTC; a
// plain listing's too, unless WallClock: the server keeps its own wall clock,
// taken as the local time (TFtpFiles::ServerTimesInUtc).
TFtpFileInfo MakeFtpFileInfo(const TFtpListItem &Item, bool WallClock);
// A UTC time as TDateTime in UTC or in local time; 0 for an invalid time.
TDateTime UtcToDateTime(const QDateTime &Utc, bool AsLocal);
// The date and time fields of Fields (held as UTC) taken as the local time,
// as TDateTime in UTC: a server's wall clock; 0 for an invalid time.
TDateTime LocalFieldsToUtc(const QDateTime &Fields);

// The entries of one listing: the local form of each name (RetrieveName) with
// its information, in listing order, case-sensitive. TFileList holds what is
// not a folder (files, links and the like), TDirectoryList the folders.
class TFtpNameList {
public:
  int Count() const { return int(FItems.size()); }
  bool IsEmpty() const { return FItems.empty(); }
  const QString &Strings(int i) const { return FItems[size_t(i)].Name; }
  const TFtpFileInfo &Objects(int i) const { return FItems[size_t(i)].Info; }
  // Index of the entry whose listed (server) name or local name is Name; -1 when none.
  int IndexOf(const QString &Name) const;
  // Index of the entry whose listed (server) name is ServerName; -1 when none.
  int IndexOfServerName(const QString &ServerName) const;
  void Add(const QString &LocalName, const TFtpFileInfo &Info);
  void Clear();

private:
  struct TItem {
    QString Name;
    TFtpFileInfo Info;
  };
  std::vector<TItem> FItems;
  // First index of each local and each server name (folders hold thousands).
  QHash<QString, int> FByName, FByServerName;
};
class TFileList : public TFtpNameList {};
class TDirectoryList : public TFtpNameList {};

// ---- Certificates and events -----------------------------------------------

enum TFtpEncoding : int { feASCII, fe8Bit, feUtf8 };

// The server certificate as shown for confirmation.
struct TCerticateInfo {
  int Version = 0;
  int SerialNumber = 0;
  QString Server;
  QString Issuer;
  QString Fingerprint;       // MD5, "AA:BB:..."
  QDateTime ValidUntil;      // UTC
  QString Sha256Fingerprint; // "AA:BB:..." (32 pairs)
};
void ResetCertInfo(TCerticateInfo &Info);

// The client certificate set of the FTP, mail and update clients.
struct TCertInfos {
  QString CertDir;
  QString RootCertFile;
  QString CertFile;
  QString KeyFile;
  QByteArray Password;
};

// The program's set: its folder (ProgramContext().ProgramPath),
// "kelbackroot.pem", "kelback.crt", "kelback.key", and the key's pass phrase
// from [Security] ClientKeyPassword of the shared settings file (empty when
// it is not set or the file cannot be read).
TCertInfos GetCertInfos();

// A server certificate as the user is asked about it (the certificate
// dialog): server, issuer, end of validity in local time, SHA-256 fingerprint.
TCertificateQuestion CertificateQuestionOf(const TCerticateInfo &Info);

// True accepts the certificate.
using TConfirmPeerCert = std::function<bool(const TCerticateInfo &ACertInfo)>;
using TGetPassword = std::function<void(QByteArray &APassword)>;

} // namespace kelbrin
