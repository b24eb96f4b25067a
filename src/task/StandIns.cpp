/*
 * Finds the log and temporary folders from the program context, expands placeholders in paths and
 * log names, and implements a name filter. SetFilter checks a text and stores it, MatchesFilter
 * applies the mode to what the private Matches finds. The check follows the FRegExp setting of
 * that moment, so SetRegular has to come before SetFilter.
 */
#include "task/StandIns.h"

#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/WinShell.h"

#include <QDir>

namespace kelbrin::standin {

QString GetLogDir() {
  const TProgramContext &pc = ProgramContext();
  QString dir = pc.ProgSettings.Directories.LogDir;
  if (dir.isEmpty())
    dir = pc.SettingsFolder;
  if (dir.isEmpty())
    dir = JoinPath(GetAppDataFolder(), QStringLiteral("KelBackup6"));
  return AddPathDelimiter(dir);
}

QString GetProgramTempDir() {
  const QString dir = ProgramContext().ProgSettings.Directories.TempDir;
  // A configured folder counts only when it exists or can be created; otherwise the system's
  // temporary folder takes its place.
  if (!dir.isEmpty() && QDir().mkpath(dir))
    return AddPathDelimiter(dir);
  return AddPathDelimiter(QDir::tempPath());
}

QString ExpandPathPlaceholders(const QString &path) {
  return path.contains(u'%') ? ExpandEnvVars(path) : path;
}

QString ExpandLogPlaceholders(const QString &name, const QString &taskName) {
  QString result = name;
  result.replace(QStringLiteral("%taskname%"), taskName, Qt::CaseInsensitive);
  return result;
}

// ---- TTextFilter ----

TTextFilter::TTextFilter(bool isFileFilter, bool ignoreCase)
    : FIsFileFilter(isFileFilter), FIgnoreCase(ignoreCase) {}

void TTextFilter::SetFilter(const QString &text) {
  QString error;
  if (FRegExp) {
    const QRegularExpression re(text);
    if (!re.isValid())
      error = QStringLiteral("Illegal regular expression!");
  } else {
    try {
      // One leading "+" is dropped, then each mask is tried on the dummy name "x". The match
      // result is thrown away, since only an exception from MatchesFileMask matters here.
      for (const QString &mask : QString(text).remove(0, text.startsWith(u'+') ? 1 : 0).split(u'|'))
        if (!mask.isEmpty())
          (void)MatchesFileMask(mask, QStringLiteral("x"));
    } catch (const EKlError &) {
      error = QStringLiteral("Illegal mask!");
    }
  }
  if (!error.isEmpty()) {
    // The state is replaced before the throw, so a caller that catches the error holds a filter
    // that lets everything pass, not the previous text.
    FFilter = MatchAll();
    FValid = false;
    throw EFilterError(error);
  }
  FFilter = text.isEmpty() ? MatchAll() : text;
  FValid = true;
}

// FIsFileFilter and FIgnoreCase are not copied: the target keeps the values it was constructed
// with.
void TTextFilter::Assign(const TTextFilter &other) {
  FRegExp = other.FRegExp;
  FMode = other.FMode;
  FFilter = other.FFilter;
  FValid = other.FValid;
}

bool TTextFilter::Matches(const QString &name) const {
  if (FRegExp) {
    QRegularExpression re(FFilter, FIgnoreCase ? QRegularExpression::CaseInsensitiveOption
                                               : QRegularExpression::NoPatternOption);
    return re.isValid() && re.match(name).hasMatch();
  }
  const bool all = FFilter.startsWith(u'+');
  const QStringList masks = FFilter.mid(all ? 1 : 0).split(u'|', Qt::SkipEmptyParts);
  bool any = false;
  for (const QString &mask : masks) {
    bool hit = false;
    try {
      hit = MatchesFileMask(mask, name);
    } catch (const EKlError &) {
      hit = false;
    }
    if (all && !hit)
      return false;
    any = any || hit;
  }
  // With "+a*|*z" the name "abz" matches and "abc" does not; without the "+" both do. A text that
  // leaves no masks, such as "+" alone, matches nothing.
  return all ? !masks.isEmpty() : any;
}

bool TTextFilter::MatchesFilter(const QString &name) const {
  if (!FValid)
    return true;
  switch (FMode) {
  case fmInclude:
    return Matches(name);
  case fmExclude:
    return !Matches(name);
  default:
    return true;
  }
}

} // namespace kelbrin::standin
