/*
 * Tests texts against a wildcard mask list or a regular expression. TrySetFilter checks and stores
 * a filter text for the current kind, and SetFilter wraps it to raise an error instead.
 * MatchesFilter first lets everything pass when the filter is off or invalid, then asks the
 * expression or walks the mask list, and last applies include or exclude. The mask list and the
 * expression are kept side by side, so the kind has to be chosen before the text is set.
 */
#include "foundation/TextFilter.h"

#include "foundation/PathUtils.h"

#include <QCoreApplication>

namespace kelbrin {

namespace {

QString Tr(const char *text) {
  return QCoreApplication::translate("TextFilter", text);
}

const QString RegExpMatchAll = QStringLiteral(".");
const QString MaskMatchAll = QStringLiteral("*");

// Whether a name has an extension: a '.' after its last '/'. "*." has one
// (an empty one), "Thumbs" has none.
bool HasExtension(const QString &name) {
  // A leading dot counts, so ".profile" has an extension, while "a.b/c" has none because its dot
  // lies before the slash.
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot >= 0 && dot > name.lastIndexOf(u'/');
}

} // namespace

TTextFilter::TTextFilter(bool isFileFilter, bool ignoreCase)
    : FIsFileFilter(isFileFilter), FIgnoreCase(ignoreCase) {
  Reset();
}

void TTextFilter::Reset() {
  FRegExp = false;
  FMode = fmOff;
  FMask = MaskMatchAll;
  FValid = true;
  // Compiled with FIgnoreCase, which the constructor has set before it calls Reset. The separator
  // is not reset.
  CompileExpression(RegExpMatchAll);
}

void TTextFilter::Assign(const TTextFilter &filter) {
  FRegExp = filter.FRegExp;
  FMode = filter.FMode;
  FMask = filter.FMask;
  FSep = filter.FSep;
  FValid = filter.FValid;
  // Compiled anew from the pattern rather than copied, because the copy would bring the other
  // filter's case option along.
  CompileExpression(filter.FExpression.pattern());
}

QString TTextFilter::Filter() const {
  return FRegExp ? FExpression.pattern() : FMask;
}

QString TTextFilter::MatchAll() const {
  return FRegExp ? RegExpMatchAll : MaskMatchAll;
}

void TTextFilter::SetFilter(const QString &value) {
  QString message;
  if (!TrySetFilter(value, &message))
    throw EFilterError(message);
}

bool TTextFilter::TrySetFilter(const QString &value, QString *errorText) {
  const bool ok = FRegExp ? SetRegularExpression(value) : SetMaskList(value);
  FValid = ok;
  if (!ok && errorText)
    *errorText = FRegExp ? Tr("Illegal regular expression!") : Tr("Illegal mask!");
  return ok;
}

void TTextFilter::CompileExpression(const QString &pattern) {
  // Callers ask only whether there is a match, so plain groups need not capture.
  QRegularExpression::PatternOptions options = QRegularExpression::DontCaptureOption;
  if (FIgnoreCase)
    options |= QRegularExpression::CaseInsensitiveOption;
  FExpression = QRegularExpression(pattern, options);
}

bool TTextFilter::SetRegularExpression(const QString &value) {
  CompileExpression(value.isEmpty() ? RegExpMatchAll : value);
  if (FExpression.isValid())
    return true;
  // Puts a usable expression back, so Filter() returns "." after a refusal and not the broken
  // text.
  CompileExpression(RegExpMatchAll);
  return false;
}

// Turns "Thumbs|*.txt" into "Thumbs.*|*.txt". A leading "+" or "!" stays in front, as ".*" is
// added at the end of the element.
QString TTextFilter::CompleteFileMasks(const QString &value) const {
  QStringList elements = value.split(FSep);
  for (QString &element : elements) {
    if (!HasExtension(element))
      element += QStringLiteral(".*");
  }
  return elements.join(FSep);
}

bool TTextFilter::SetMaskList(const QString &value) {
  if (value.isEmpty()) {
    FMask = MaskMatchAll;
    return true;
  }
  FMask = FIsFileFilter ? CompleteFileMasks(value) : value;
  // Every element is compiled once, so that a malformed mask is refused here
  // and not found only while a backup walks its folders.
  QString list = FMask;
  // "+" and "!" are operators of the list and not part of a mask, so they come off before the
  // trial match.
  if (list.startsWith(u'+'))
    list.remove(0, 1);
  for (QString element : list.split(FSep)) {
    if (element.startsWith(u'!'))
      element.remove(0, 1);
    if (element.isEmpty())
      continue;
    // The text "xyz" is arbitrary and the result is ignored; what counts is whether the mask
    // raises an error.
    try {
      (void)MatchesFileMask(element, QStringLiteral("xyz"));
    } catch (const EKlError &) {
      FMask = MaskMatchAll;
      return false;
    }
  }
  return true;
}

bool TTextFilter::MatchesElement(QString element, const QString &text) const {
  const bool negate = element.startsWith(u'!');
  if (negate)
    element.remove(0, 1);
  QString subject = text;
  // Lets "*." match "README" as "README.", while "a.txt" is compared unchanged and does not match.
  if (FIsFileFilter && element.endsWith(u'.') && !HasExtension(text))
    subject += u'.';
  bool matches = false;
  try {
    // The comparison with negate flips the result for "!" elements: a hit on "!*.tmp" becomes
    // false, a miss true.
    matches = MatchesFileMask(element, subject) != negate;
  } catch (const EKlError &) {
    matches = false; // a mask that cannot be evaluated never matches, negated or not
  }
  return matches;
}

bool TTextFilter::MatchesMaskList(const QString &text) const {
  QString list = FMask;
  const bool all = list.startsWith(u'+');
  if (all)
    list.remove(0, 1);
  // Empty elements take no part: they neither match nor stop the walk, so a
  // list that begins with its separator does not let every text through.
  bool evaluated = false;
  for (const QString &element : list.split(FSep)) {
    if (element.isEmpty())
      continue;
    evaluated = true;
    const bool matches = MatchesElement(element, text);
    if (all && !matches)
      return false;
    if (!all && matches)
      return true;
  }
  // Reached when no element settled the matter: with "+" every element matched, without it none
  // did. A list without a usable element passes every text.
  return all || !evaluated;
}

bool TTextFilter::MatchesFilter(const QString &text) const {
  if (PassesEverything())
    return true;
  const bool matches = FRegExp ? FExpression.match(text).hasMatch() : MatchesMaskList(text);
  return FMode == fmExclude ? !matches : matches;
}

} // namespace kelbrin
