#pragma once
// Decides whether a file name, a folder name or any other text passes a user's
// filter: either a list of wildcard masks or one regular expression, used to
// include (only matching texts pass) or exclude (matching texts are dropped),
// or switched off (everything passes).
//
// Mask list syntax (wildcard mode):
// - elements are separated by Separator() ("|" by default); empty elements are
//   passed over;
// - a "+" as the very first character makes every element have to match (AND);
//   without it one matching element is enough (OR);
// - an element beginning with "!" matches a text that the rest does not match;
// - an element is a file mask of MatchesFileMask ("*", "?", "[a-z]", "[!a-z]"),
//   compared without regard to case and against the whole text;
// - in a file filter every element without an extension gets ".*" when it is
//   set ("Thumbs" is stored as "Thumbs.*"), and an element ending in "." is
//   matched against a text without extension with a "." appended, so "*."
//   selects names without extension.
// A regular expression (PCRE2 syntax) matches when it is found anywhere in the
// text, unless it anchors itself.
//
// A filter text that cannot be used (an expression that does not compile, a
// malformed mask) is refused: SetFilter raises EFilterError, TrySetFilter
// returns False, and until a usable filter is set the filter is invalid and
// lets every text pass in every mode, so that a refused exclude filter never
// drops everything.
//
// MatchesFilter is const and may be called from several threads at once;
// changing the filter is not thread-safe.

#include "foundation/KlExceptions.h"

#include <QChar>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace kelbrin {

enum TFilterMode : int { fmOff, fmInclude, fmExclude };

// Raised by SetFilter with "Illegal regular expression!" or "Illegal mask!"
// (translated); Code() is 0.
class EFilterError : public EKlError {
public:
  using EKlError::EKlError;
};

class TTextFilter {
public:
  // isFileFilter: the texts are file names (see above). ignoreCase: the regular
  // expression ignores case; masks always do. Starts as Reset leaves it.
  explicit TTextFilter(bool isFileFilter = false, bool ignoreCase = true);

  // Wildcard mode, fmOff, mask list "*", valid.
  void Reset();
  // Copies the mode, the kind (Regular), the filter text (mask list or
  // expression, compiled with this filter's case option), the separator and
  // whether the filter is valid. The file-filter flag and the case option
  // stay this filter's own.
  void Assign(const TTextFilter &filter);

  // The regular expression when Regular(), else the stored mask list.
  QString Filter() const;
  // Sets the filter text for the current kind (set Regular first). Regular
  // mode: an empty value sets ".". Wildcard mode: an empty value sets "*"; in
  // a file filter, elements without extension get ".*". A value that cannot be
  // used leaves the filter at MatchAll(), marks it invalid and raises
  // EFilterError.
  void SetFilter(const QString &value);
  // SetFilter without raising: False (and the message in errorText) when the
  // value was refused.
  [[nodiscard]] bool TrySetFilter(const QString &value, QString *errorText = nullptr);

  TFilterMode Mode() const { return FMode; }
  void SetMode(TFilterMode mode) { FMode = mode; }
  bool Regular() const { return FRegExp; }
  void SetRegular(bool regular) { FRegExp = regular; }
  QChar Separator() const { return FSep; }
  void SetSeparator(QChar separator) { FSep = separator; }
  bool IsFileFilter() const { return FIsFileFilter; }
  bool IgnoreCase() const { return FIgnoreCase; }
  // The filter text that lets everything pass: "." in regular mode, else "*".
  QString MatchAll() const;
  // False after a refused filter text, until a usable one is set or Reset.
  bool Valid() const { return FValid; }

  // True when the text passes: always in mode fmOff and while the filter is
  // invalid; else whether it matches (fmInclude) or does not match
  // (fmExclude). Never raises.
  bool MatchesFilter(const QString &text) const;
  // Whether MatchesFilter passes every text (off or invalid).
  bool PassesEverything() const { return FMode == fmOff || !FValid; }

private:
  bool SetRegularExpression(const QString &value);
  bool SetMaskList(const QString &value);
  QString CompleteFileMasks(const QString &value) const;
  bool MatchesMaskList(const QString &text) const;
  bool MatchesElement(QString element, const QString &text) const;
  void CompileExpression(const QString &pattern);

  bool FRegExp = false;
  bool FIsFileFilter;
  bool FIgnoreCase;
  bool FValid = true;
  TFilterMode FMode = fmOff;
  QString FMask;
  QChar FSep = u'|';
  QRegularExpression FExpression;
};

} // namespace kelbrin
