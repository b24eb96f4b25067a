#pragma once
// Temporary stand-ins for foundation units that are being written elsewhere:
// the text filter, the log folder and the path and log-name placeholders.
// They keep the names and meanings of the real units so that the task code
// switches to them by replacing this header; they live in their own namespace
// so that the libraries never clash at link time. The shared types, the
// program-wide values and the translation function come from the foundation.
//
// Only what the task model needs is here. Nothing in this header is meant to
// be used outside src/task/ and its tests.

#include <QChar>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "foundation/BuConsts.h"
#include "foundation/KlExceptions.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"

namespace kelbrin {
namespace standin {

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
// with "+") or one regular expression; case-insensitive when asked. A text
// that cannot be used is refused and leaves the filter letting everything pass.
class TTextFilter {
public:
  explicit TTextFilter(bool isFileFilter = false, bool ignoreCase = true);

  QString Filter() const { return FFilter; }
  // Checks the text; one that cannot be used leaves MatchAll(), marks the
  // filter invalid and throws EFilterError.
  void SetFilter(const QString &text);
  TFilterMode Mode() const { return FMode; }
  void SetMode(TFilterMode mode) { FMode = mode; }
  bool Regular() const { return FRegExp; }
  void SetRegular(bool regular) { FRegExp = regular; }
  QString MatchAll() const { return FRegExp ? QStringLiteral(".") : QStringLiteral("*"); }
  bool IsFileFilter() const { return FIsFileFilter; }
  bool Valid() const { return FValid; }
  void Assign(const TTextFilter &other);
  // True when the name passes the filter in its mode (always with fmOff and
  // while the filter is invalid).
  bool MatchesFilter(const QString &name) const;

private:
  bool Matches(const QString &name) const;

  bool FRegExp = false;
  TFilterMode FMode = fmOff;
  bool FIsFileFilter;
  bool FIgnoreCase;
  bool FValid = true;
  QString FFilter = QStringLiteral("*");
};

} // namespace standin

using namespace standin;

} // namespace kelbrin
