#pragma once
// Temporary stand-ins for foundation units that are being written elsewhere:
// the shared enumerations and records with the program-wide values, the
// translation function, the text filter and the path placeholders. They keep
// the names and meanings of the real units so that the task code switches to
// them by replacing this header; they live in their own namespace so that the
// libraries never clash at link time.
//
// Only what the task model needs is here. Nothing in this header is meant to
// be used outside src/task/ and its tests.

#include <QChar>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <array>
#include <initializer_list>
#include <stdexcept>

#include "foundation/KlExceptions.h"

namespace kelbrin {
namespace standin {

// ---- Shared enumerations ------------------------------------------------------

template <typename E> class TSmallSet {
public:
  constexpr TSmallSet() = default;
  constexpr TSmallSet(std::initializer_list<E> items) {
    for (E item : items)
      Include(item);
  }
  constexpr bool Contains(E item) const { return (FBits & Bit(item)) != 0; }
  constexpr void Include(E item) { FBits |= Bit(item); }
  constexpr void Exclude(E item) { FBits &= ~Bit(item); }
  constexpr bool IsEmpty() const { return FBits == 0; }
  constexpr quint32 ToInt() const { return FBits; }
  static constexpr TSmallSet FromInt(quint32 bits) {
    TSmallSet set;
    set.FBits = bits;
    return set;
  }
  constexpr bool operator==(const TSmallSet &) const = default;

private:
  static constexpr quint32 Bit(E item) { return 1u << static_cast<int>(item); }
  quint32 FBits = 0;
};

enum TSecDirMode : int { sdNone, sdSubDir, sdSepDir, sdRootDir, sdRootDate, sdRootDrive };
enum TSecSelection : int { ssDirs, ssFiles };
using TSecSelections = TSmallSet<TSecSelection>;
enum TInteraction : int { iaPrompt, iaDelay, iaQuiet, iaErrorPrompt, iaQuietError, iaNone };
enum TIncludeMode : int { buInclude, buExclude };
enum TEditStatus : int { esNew, esChanged, esSaved };
enum TSizeMode : int { szAll, szSmaller, szLarger, szBetween };
enum TCharRepl : int { cpNot, cpSimple };
enum TFileSystem : int {
  fsNotAvail,
  fsNtfs,
  fsExtFat,
  fsLtfs,
  fsRemote,
  fsReFS,
  fsBTRFS,
  fsCryptomat,
  fsExt4,
  fsFat
};

// Naming and keeping of older versions of files.
struct TSecSettings {
  TSecDirMode DirMode = sdNone;
  QString DirPrefix;
  QString DirSuffix;
  QString FileSuffix;
  int MaxHist = 0;
  int MinHist = 0;
  int AgeInWeeks = 0;
  TSecSelections Selection;
  QChar BDateSeparator;

  // The character after "%bdate%" in FileSuffix (any case) when at least one
  // more character follows it, else U+0000; stored and returned.
  QChar GetBDateSeparator();
};

struct TFileDateFormat {
  QString Fmt;
  QString Mask;
};

inline const std::array<TFileDateFormat, 3> FileDateFormats = {{
    {QStringLiteral("yyyy-mm-dd-hh-nn"), QStringLiteral("???\?-?\?-?\?-?\?-??")},
    {QStringLiteral("yyyy-mm-dd_hh-nn"), QStringLiteral("???\?-?\?-??_?\?-??")},
    {QStringLiteral("yyyymmdd_hhnn"), QStringLiteral("????????_????")},
}};

inline constexpr char DefaultNoCompress[] =
    "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,"
    "odt,otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx";

struct TKlCopySettings {
  QString NoCompress = QString::fromLatin1(DefaultNoCompress);
  int CompMode = 1;
  int BufferSize = 4194304;
  int FTPBufferSize = 262144;
};

struct TKlSecCopySettings {
  QString BakPrefix = QStringLiteral("~");
  QString SyncPrefix = QStringLiteral("_");
  QString BakSuffix = QStringLiteral("bak");
  QString SyncSuffix = QStringLiteral("sync");
  int FileDateFormat = 0;
};

struct TKlLogSettings {
  int LogMode = 57;
  int LogSize = 1000;
  bool DecimalSizes = false;
  QString MailLogPrefix = QStringLiteral("KL");
};

struct TKlOtherSettings {
  QString DefDriveId = QStringLiteral("Drv?");
  int MinPwdLength = 8;
  int MaxWaitTime = 2;
};

struct TKlDirectories {
  QString TaskDir;
  QString LogDir;
  QString TempDir;
};

struct TKlSettings {
  TKlCopySettings CopySettings;
  TKlSecCopySettings SecCopySettings;
  TKlLogSettings LogSettings;
  TKlOtherSettings OtherSettings;
  TKlDirectories Directories;
};

// The program-wide values the task model reads. One instance per process,
// filled at start in the main thread; tests set fields and restore them.
struct TProgramContext {
  QString ProgramVersion = QStringLiteral(KELBRIN_VERSION_TEXT);
  QString SettingsFolder; // with a trailing '/'
  bool Portable = false;
  QString TaskFolder;
  QString DefaultLogFile;
  TKlSettings ProgSettings;
  TFileDateFormat CurFileDateFormat = FileDateFormats[0];
};

TProgramContext &ProgramContext();

// Index 0 to 2: the settings' FileDateFormat and the program's current format
// become that row; any other index changes nothing.
void SetFileDateFormat(TKlSecCopySettings &settings, int index);

// ---- Translation --------------------------------------------------------------

// The text in the interface language (the source text while no catalogue is loaded).
QString _(const char *text);

// ---- Folders and placeholders --------------------------------------------------

// The log folder with a trailing '/': the preference when set, else the
// settings folder, else the program's folder below the application-data folder.
QString GetLogDir();
// The program's folder for temporary files with a trailing '/'.
QString GetProgramTempDir();
// Folder placeholders and environment references of a path expanded.
QString ExpandPathPlaceholders(const QString &path);
// A log-file name with "%taskname%" (any case) replaced by taskName.
QString ExpandLogPlaceholders(const QString &name, const QString &taskName);

// ---- Text filter ----------------------------------------------------------------

enum TFilterMode : int { fmOff, fmInclude, fmExclude };

class EFilterError : public EKlError {
public:
  using EKlError::EKlError;
};

// A name filter: masks separated by "|" (all must match when the text begins
// with "+") or one regular expression; case-insensitive when asked.
class TTextFilter {
public:
  TTextFilter(bool isFileFilter, bool ignoreCase);

  bool FRegExp = false;
  TFilterMode FMode = fmOff;

  QString Filter() const { return FFilter; }
  // Checks the text; a regular expression that does not compile leaves "."
  // and throws EFilterError, a malformed mask leaves "*" and throws.
  void SetFilter(const QString &text);
  QString MatchAll() const { return FRegExp ? QStringLiteral(".") : QStringLiteral("*"); }
  bool IsFileFilter() const { return FIsFileFilter; }
  void Assign(const TTextFilter &other);
  // True when the name passes the filter in its mode (always with fmOff).
  bool MatchesFilter(const QString &name) const;

  bool operator==(const TTextFilter &other) const;

private:
  bool Matches(const QString &name) const;

  bool FIsFileFilter;
  bool FIgnoreCase;
  QString FFilter = QStringLiteral("*");
};

} // namespace standin

using namespace standin;

} // namespace kelbrin
