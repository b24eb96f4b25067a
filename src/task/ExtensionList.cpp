/*
 * Manages the type lists, sub-folder list and filter settings of a source folder entry, and
 * initialises, copies, resets and compares whole entries. New items enter both list classes
 * through Add, which refuses duplicates, so the comma text and the template copy pass the same
 * check. Init, Assign and operator== each name the entry's fields one by one, so a new field has
 * to be added to all three.
 */
#include "task/ExtensionList.h"

#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"

#include <algorithm>

namespace kelbrin {

// ---- TTypeList ----

int TTypeList::IndexOf(const QString &type) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Type.compare(type, Qt::CaseInsensitive) == 0)
      return static_cast<int>(i);
  return -1;
}

int TTypeList::Add(const QString &type) {
  const int found = IndexOf(type);
  if (found >= 0)
    return found;
  TItem item;
  item.Type = type;
  // Count() is read before push_back, so the first item gets Index 0 and the third gets 2, the
  // same position that Add returns.
  item.Data.Index = Count();
  FItems.push_back(item);
  return Count() - 1;
}

QStringList TTypeList::Types() const {
  QStringList list;
  for (const TItem &item : FItems)
    list << item.Type;
  return list;
}

QString TTypeList::CommaText() const {
  QStringList parts;
  for (const TItem &item : FItems)
    parts << QuoteIfContains(item.Type, {u' ', u',', u'"'});
  return parts.join(u',');
}

void TTypeList::SetCommaText(const QString &text) {
  Clear();
  QString rest = text;
  while (!rest.isEmpty()) {
    // Each call takes one item off the front of rest, which is what ends the loop. Empty items, as
    // in "TXT,,DOC", are skipped and repeated types are dropped by Add. The text carries no
    // counters, so they start at 0.
    const QString item = ReadNextQuotedItem(rest, u',', u'"');
    if (!item.isEmpty())
      Add(item);
  }
}

// ---- TSubDirList ----

namespace {
// Orders without regard to case first and uses the exact comparison only to break a tie. "Data/"
// and "data/" therefore have a fixed order, "Data/" first, and do not count as equal.
bool SubDirLess(const QString &a, const QString &b) {
  const int c = a.compare(b, Qt::CaseInsensitive);
  return c != 0 ? c < 0 : a < b;
}
} // namespace

// The match is exact in case, unlike TTypeList::IndexOf, so "Data/" and "data/" can both be in the
// list. The caller may leave out the trailing delimiter.
int TSubDirList::IndexOf(const QString &path) const {
  const QString p = AddPathDelimiter(path);
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Path == p)
      return static_cast<int>(i);
  return -1;
}

bool TSubDirList::Add(const QString &path, bool fromMask) {
  const QString p = AddPathDelimiter(path);
  // A path that is already present keeps its old FromMask marker, whatever fromMask says now.
  if (p.isEmpty() || IndexOf(p) >= 0)
    return false;
  // The binary search relies on the list being sorted by SubDirLess; inserting at the position
  // found keeps it so.
  const auto pos =
      std::lower_bound(FItems.begin(), FItems.end(), p, [](const TItem &item, const QString &v) {
        return SubDirLess(item.Path, v);
      });
  FItems.insert(pos, TItem{p, fromMask});
  return true;
}

bool TSubDirList::Remove(const QString &path) {
  const int i = IndexOf(path);
  if (i < 0)
    return false;
  FItems.erase(FItems.begin() + i);
  return true;
}

QStringList TSubDirList::Paths() const {
  QStringList list;
  for (const TItem &item : FItems)
    list << item.Path;
  return list;
}

// ---- TExtensionList ----

TExtensionList::TExtensionList(const TTimePeriod &newPeriod, TSubDirMode subDirMode) {
  // These two are set here because Init leaves them alone, which lets an existing entry be
  // initialised again without losing its selection and availability.
  Selected = true;
  IsAvailable = false;
  Init(newPeriod, subDirMode);
}

// The members first get their defaults from the class, then Assign overwrites them; a field that
// Assign omits would silently keep its default in the copy.
TExtensionList::TExtensionList(const TExtensionList &other) {
  Assign(other);
}

TExtensionList &TExtensionList::operator=(const TExtensionList &other) {
  if (this != &other)
    Assign(other);
  return *this;
}

void TExtensionList::Init(const TTimePeriod &newPeriod, TSubDirMode subDirMode) {
  Include.Clear();
  Exclude.Clear();
  InclMode = buExclude;
  SubDirMode = subDirMode;
  SCount = TCount = ICount = ECount = 0;
  SSyncCount = SyncCount = 0;
  SBytes = IBytes = EBytes = 0;
  SPath.clear();
  VPath.clear();
  VName.clear();
  DoUpdate = false;
  FFilter = TTextFilter(subDirMode == sdmNormal, true);
  // The text a file filter reads back for "everything" ("*.*"), so that a
  // new entry is written as it is read again.
  FFilter.SetFilter(FFilter.MatchAll());
  EFilter = TTextFilter(false, true);
  // Only the reference and the date values come from newPeriod. Its mode and day count are not
  // taken over, so a new entry starts without a time limit.
  TmPeriod.Mode = tmAll;
  TmPeriod.Days = 1;
  TmPeriod.TmRef = newPeriod.TmRef;
  TmPeriod.DayTime = newPeriod.DayTime;
  TmPeriod.Dat1 = newPeriod.Dat1;
  TmPeriod.Dat2 = newPeriod.Dat2;
  SizeLimits = TSizeLimits();
  Attributes = TAttributes();
  IncludeDirs = false;
  SubDirList.Clear();
  DirMask.clear();
}

void TExtensionList::Assign(const TExtensionList &other) {
  Include = other.Include;
  Exclude = other.Exclude;
  Selected = other.Selected;
  IsAvailable = other.IsAvailable;
  SubDirMode = other.SubDirMode;
  InclMode = other.InclMode;
  SCount = other.SCount;
  TCount = other.TCount;
  ICount = other.ICount;
  ECount = other.ECount;
  SBytes = other.SBytes;
  IBytes = other.IBytes;
  EBytes = other.EBytes;
  SSyncCount = other.SSyncCount;
  SyncCount = other.SyncCount;
  IncludeDirs = other.IncludeDirs;
  DoUpdate = other.DoUpdate;
  VName = other.VName;
  VPath = other.VPath;
  SPath = other.SPath;
  EFilter = other.EFilter;
  FFilter = other.FFilter;
  TmPeriod = other.TmPeriod;
  SizeLimits = other.SizeLimits;
  Attributes = other.Attributes;
  DirMask = other.DirMask;
  SubDirList = other.SubDirList;
}

void TExtensionList::Clear() {
  InclMode = buExclude;
  Include.Clear();
  Exclude.Clear();
  ICount = ECount = TCount = 0;
  IBytes = EBytes = 0;
}

// The Index of each type survives, since the counter's own Reset touches only the file count and
// size. InclMode stays as well.
void TExtensionList::Reset() {
  for (int i = 0; i < Include.Count(); ++i)
    Include.At(i).Data.Reset();
  for (int i = 0; i < Exclude.Count(); ++i)
    Exclude.At(i).Data.Reset();
  ICount = ECount = TCount = 0;
  IBytes = EBytes = 0;
}

// templ must be a different entry, because Clear empties this one before the source list is read.
// Adding the types one by one gives them fresh counters and positions instead of the template's
// scan results.
void TExtensionList::CopyFilter(const TExtensionList &templ) {
  Clear();
  InclMode = templ.InclMode;
  const TTypeList &source = InclMode == buInclude ? templ.Include : templ.Exclude;
  TTypeList &target = InclMode == buInclude ? Include : Exclude;
  for (int i = 0; i < source.Count(); ++i)
    target.Add(source.At(i).Type);
  FFilter.SetMode(fmOff);
}

namespace {
bool SameFilter(const TTextFilter &a, const TTextFilter &b) {
  return a.Regular() == b.Regular() && a.Mode() == b.Mode() && a.Filter() == b.Filter() &&
         a.IsFileFilter() == b.IsFileFilter() && a.Valid() == b.Valid();
}
} // namespace

// Scan results and run counters take part, so two entries with the same rules differ after
// different scans. Type names are compared exactly here, although look-ups in the lists ignore
// case.
bool TExtensionList::operator==(const TExtensionList &o) const {
  return Include == o.Include && Exclude == o.Exclude && InclMode == o.InclMode &&
         SubDirMode == o.SubDirMode && SCount == o.SCount && TCount == o.TCount &&
         ICount == o.ICount && ECount == o.ECount && SBytes == o.SBytes && IBytes == o.IBytes &&
         EBytes == o.EBytes && SSyncCount == o.SSyncCount && SyncCount == o.SyncCount &&
         IsAvailable == o.IsAvailable && Selected == o.Selected && IncludeDirs == o.IncludeDirs &&
         DoUpdate == o.DoUpdate && VName == o.VName && VPath == o.VPath && SPath == o.SPath &&
         SameFilter(EFilter, o.EFilter) && SameFilter(FFilter, o.FFilter) &&
         TmPeriod == o.TmPeriod && SizeLimits == o.SizeLimits && Attributes == o.Attributes &&
         DirMask == o.DirMask && SubDirList == o.SubDirList;
}

} // namespace kelbrin
