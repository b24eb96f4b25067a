/*
 * Decides which files of a source folder belong to a backup, counts them and describes the choice
 * as text. ScanSourceDirs runs ScanSourceDir for the entries due; that walks the tree with
 * TFolderScan, which asks TWalkChain whether a folder may be entered and IsFileSelected whether a
 * file counts, and adds the results to the entry's type lists and totals. The selection and link
 * rules are separate functions, so other walks can share them. Path helpers work out a source's
 * place on its volume and its folder below the destination.
 */
#include "run/TaskDirs.h"

#include "run/RunListing.h"
#include "run/RunUtils.h"

#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "foundation/XlFileUtils.h"
#include "platform/ArchiveBit.h"

#include <QDate>
#include <QHash>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <utility>

namespace kelbrin {

// ---- Places -----------------------------------------------------------------

void PlaceOnVolume(const QString &APath, const QString &Root, const QString &VolName, bool ByLabel,
                   QString &Path, QString &Drive, QString &RelPath) {
  Path = APath;
  // Without a volume root, the drive and the relative path come from the path alone, and leading
  // slashes go so that the rest can be joined below another folder.
  if (Root.isEmpty()) {
    Drive = ExtractFileDrive(APath);
    RelPath = RemoveDrive(APath);
    while (RelPath.startsWith(u'/'))
      RelPath.remove(0, 1);
    return;
  }
  // The path was noted under another mount point, so it is moved to the present one by the
  // volume's name. With Root "/media/x/Data/" and VolName "Data", "/mnt/Data/docs" becomes
  // "/media/x/Data/docs/". The search runs from the end, so the last folder of that name counts.
  // If none matches, Path stays as given and RelPath ends up empty.
  if (!APath.startsWith(Root)) {
    const QStringList parts = APath.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = parts.size() - 1; i >= 0; --i)
      if (parts[i].compare(VolName, Qt::CaseInsensitive) == 0) {
        Path = AddPathDelimiter(Root + parts.mid(i + 1).join(u'/'));
        break;
      }
  }
  // Root must end with a slash: it is cut off here for the drive, and the relative path below
  // starts right after it.
  Drive = ByLabel ? VolName : Root.chopped(1);
  RelPath = Path.startsWith(Root) ? Path.mid(Root.size()) : QString();
}

QString DestSubPath(const TTaskSettings &Settings, const QString &Drive, const QString &RelPath) {
  // The folders made below the base folder get the task's case change of names.
  const TTextChange change = Settings.FnMode;
  QString sub;
  // The mode sets how much of the source path is repeated below the base folder: all of it, none,
  // the last folder only, or all of it behind the drive's folder name. For dsmOneDir the result is
  // empty, which places the files in the base folder itself.
  switch (Settings.DestMode) {
  case dsmOrigin:
  case dsmZipOrg:
    sub = ApplyTextChange(RelPath, change);
    break;
  case dsmOneDir:
    break;
  case dsmRoot:
    sub = ApplyTextChange(ExtractLastDir(RelPath), change);
    break;
  default: // 0 and 6: the drive's own folder, empty for local paths
    sub = ApplyTextChange(GetDriveDirName(Settings.DriveId, Drive) + RelPath, change);
    break;
  }
  // Slashes at both ends go, so the result is a plain relative path or empty, whatever form
  // RelPath had.
  while (sub.endsWith(u'/'))
    sub.chop(1);
  while (sub.startsWith(u'/'))
    sub.remove(0, 1);
  return sub;
}

// ---- Selection --------------------------------------------------------------

QString FileTypeKey(const QString &fileName) {
  // A name without an extension gets the key NoExtType, so such files can be listed and chosen
  // like a type. "a.Txt" and "b.TXT" both give "TXT".
  QString ext = ExtractExt(fileName);
  // Upper-cased in place (the extension is a copy of its own): once or twice per file.
  return ext.isEmpty() ? QString::fromLatin1(NoExtType) : std::move(ext).toUpper();
}

// Works on the raw bytes and changes only the letters a to z; bytes of other characters stay as
// they are. TTypeSelector therefore compares these keys with its ASCII types only.
std::string FileTypeKey(std::string_view fileName) {
  const std::string_view ext = ExtractExt(fileName);
  std::string key(ext.empty() ? std::string_view(NoExtType) : ext);
  if (!ext.empty())
    for (char &c : key)
      if (c >= 'a' && c <= 'z')
        c = char(c - ('a' - 'A')); // as the text's upper case of a plain ASCII letter
  return key;
}

// In include mode a type must be in the list, so an unknown type is refused; in exclude mode an
// unknown type passes. FileType is set in both cases.
bool IsFileTypeSelected(const QString &FileName, const TExtensionList &Entry, QString &FileType) {
  FileType = FileTypeKey(FileName);
  if (Entry.InclMode == buInclude)
    return Entry.Include.IndexOf(FileType) >= 0;
  return Entry.Exclude.IndexOf(FileType) < 0;
}

// Takes a copy of the types in upper case, so that a walk can test many names by hash. Later
// changes to the entry's lists are not seen.
TTypeSelector::TTypeSelector(const TExtensionList &Entry) : FInclude(Entry.InclMode == buInclude) {
  const TTypeList &list = FInclude ? Entry.Include : Entry.Exclude;
  FTypes.reserve(list.Count());
  for (int i = 0; i < list.Count(); ++i)
    FTypes.insert(list.At(i).Type.toUpper());
  for (const QString &type : std::as_const(FTypes)) {
    const QStringView units(type);
    if (std::all_of(units.begin(), units.end(), [](QChar c) { return c.unicode() < 0x80; }))
      FAsciiTypes.insert(type.toStdString());
  }
  // An empty exclusion list refuses nothing, so the names need not be looked at. An empty
  // inclusion list is no such case: it selects nothing.
  FAll = !FInclude && FTypes.isEmpty();
}

bool TTypeSelector::Selected(const QString &FileName) const {
  // Being in the set must agree with the mode: in include mode a member is selected, in exclude
  // mode a non-member.
  return FAll || FTypes.contains(FileTypeKey(FileName)) == FInclude;
}

bool TTypeSelector::Selected(std::string_view FileName) const {
  return FAll || FAsciiTypes.contains(FileTypeKey(FileName)) == FInclude;
}

namespace {

bool AttributeAllowed(TAttrMode mode, quint32 attr, quint32 bit) {
  switch (mode) {
  case amInclude:
    return (attr & bit) != 0;
  case amExclude:
    return (attr & bit) == 0;
  default:
    return true;
  }
}

// The one-sided limits are strict, while the range includes both ends: with MaxSize 1000, a file
// of 1000 bytes fails szSmaller but passes szBetween.
bool SizeAllowed(const TSizeLimits &limits, qint64 size) {
  switch (limits.Mode) {
  case szSmaller:
    return size < limits.MaxSize;
  case szLarger:
    return size > limits.MinSize;
  case szBetween:
    return size >= limits.MinSize && size <= limits.MaxSize;
  default:
    return true;
  }
}

// Dates are numbers of days, with the time of day as the fraction. With Dat2 45000, tmSpan still
// takes 45000.9, as the last day counts in full, while tmOlder stops before 45000.0. With Today
// 45000 and Days 3, tmLastDays takes 44997.2 and tmPrevDays takes 44996.9; both compare whole
// days, so no file falls in both or in neither.
bool DateAllowed(const TTimePeriod &period, double date, const TSelectionContext &context) {
  switch (period.Mode) {
  case tmAll:
    return true;
  case tmNewer:
    return date >= period.Dat1;
  case tmOlder:
    return date < period.Dat2;
  case tmSpan:
    return date >= period.Dat1 && date < period.Dat2 + 1;
  case tmToday:
    return date >= context.Today + period.DayTime;
  case tmLastDays:
    return std::floor(date) >= context.Today - period.Days;
  case tmPrevDays:
    return std::floor(date) < context.Today - period.Days;
  case tmUpdate:
    return date > context.LastBackupTime;
  default: // tmOff, tmError, tmPrompt
    return false;
  }
}

} // namespace

bool SelectsByDate(const TExtensionList &Entry, const TSelectionContext &Context) {
  const TTimeMode mode =
      Context.CmdTmPeriod.Mode == tmOff ? Entry.TmPeriod.Mode : Context.CmdTmPeriod.Mode;
  // Also true for tmOff and tmError, which let no file pass, so false means exactly that dates do
  // not matter.
  return mode != tmAll;
}

bool SelectsByCreationTime(const TExtensionList &Entry, const TSelectionContext &Context) {
  const TTimePeriod &period =
      Context.CmdTmPeriod.Mode == tmOff ? Entry.TmPeriod : Context.CmdTmPeriod;
  // True for trBoth too, since that choice needs the creation time as well as the write time.
  return period.TmRef != trModify;
}

// All conditions must hold: name filter, attributes, size and period. The file's type is not
// tested here, so callers that need it check it separately.
bool IsFileSelected(const TFileInfo &Info, const TExtensionList &Entry,
                    const TSelectionContext &Context) {
  if (!Entry.FFilter.MatchesFilter(Info.Name))
    return false;
  const TAttributes &a = Entry.Attributes;
  if (!AttributeAllowed(a.Archive, Info.Attr, faArchive) ||
      !AttributeAllowed(a.ReadOnly, Info.Attr, faReadOnly) ||
      !AttributeAllowed(a.Hidden, Info.Attr, faHidden) ||
      !AttributeAllowed(a.System, Info.Attr, faSysFile))
    return false;
  if (!SizeAllowed(Entry.SizeLimits, Info.Size))
    return false;
  if (Context.CmdTmPeriod.Mode == tmError)
    return false;
  const TTimePeriod &period =
      Context.CmdTmPeriod.Mode == tmOff ? Entry.TmPeriod : Context.CmdTmPeriod;
  switch (period.TmRef) {
  case trCreate:
    return DateAllowed(period, Info.CreationTime, Context);
  case trBoth:
    // With trBoth one matching date is enough, so an old file copied in recently can pass by its
    // creation time.
    return DateAllowed(period, Info.DateTime, Context) ||
           DateAllowed(period, Info.CreationTime, Context);
  default:
    return DateAllowed(period, Info.DateTime, Context);
  }
}

// True only when no condition of IsFileSelected can refuse a file. The type lists are not
// considered.
bool SelectsEveryFile(const TExtensionList &Entry, const TSelectionContext &Context) {
  const TAttributes &a = Entry.Attributes;
  return Entry.FFilter.PassesEverything() && a.Archive == amIgnore && a.ReadOnly == amIgnore &&
         a.Hidden == amIgnore && a.System == amIgnore && Entry.SizeLimits.Mode == szAll &&
         !SelectsByDate(Entry, Context);
}

// ---- Walk chain -------------------------------------------------------------

bool TWalkChain::Enter(const QString &dir, TFileId known) {
  TFileMeta meta;
  // Stays {0, 0} when the folder's data cannot be read. The folder is then entered without loop
  // protection, but its id is still put on the stack, so that each successful Enter has its
  // matching Leave.
  std::pair<quint64, quint64> id{0, 0};
  if (known != TFileId{} || ReadFileMeta(dir, true, meta) == 0) {
    id = known != TFileId{} ? std::pair{known.Dev, known.Ino} : std::pair{meta.Dev, meta.Ino};
    // The same folder is already open further up the walk, so going in would loop. Nothing was put
    // on the stack, so the caller must not call Leave.
    if (!FEntered.insert(id).second)
      return false;
  }
  FIds.push_back(id);
  return true;
}

void TWalkChain::Leave() {
  if (FIds.empty())
    return;
  // Only folders on the present path stay in the set, so one folder reached by two separate
  // branches is walked both times. For an id of {0, 0}, which was not added, this removes nothing.
  FEntered.erase(FIds.back());
  FIds.pop_back();
}

bool TWalkChain::EnterScanned(const QString &folder, quint32 attr, bool isTop, bool followLinks,
                              QString &realParent) {
  QString target;
  // The top folder is taken even when it is a link. Below it, a link is refused if its target lies
  // inside the real parent, whose walk covers it anyway, or contains it, which would lead back
  // here: from "/a/b", links to "/a/b/c" and to "/a" are both refused.
  if (!isTop && GetLinkTarget(folder, int(attr), target)) {
    if (!followLinks || IsSubPath(realParent, target) || IsSubPath(target, realParent))
      return false;
    // After a link, the folders below are judged by where they really are. The value is changed
    // for the caller, which hands it down to its sub-folders.
    realParent = target;
  } else {
    realParent = folder;
  }
  return Enter(folder);
}

// Replaces a link's data by that of the regular file it leads to; the name stays the link's. On a
// broken link or one to something else it returns false and leaves the data untouched.
bool FollowFileLink(const QString &path, TFindData &data) {
  TFileMeta meta;
  if (ReadFileMeta(path, true, meta) != 0 || meta.Kind != fkRegular)
    return false;
  data.Kind = fkRegular;
  data.Mode = meta.Mode;
  data.Size = meta.Size;
  data.LastWriteTime = UnixTimeToFileTime(meta.MTime);
  data.LastAccessTime = UnixTimeToFileTime(meta.ATime);
  data.CreationTime = UnixTimeToFileTime(CreationTimeOf(meta));
  data.ReparseTag = 0;
  // Only a state known to be clear counts as clear, so a file whose archive state is unknown is
  // treated as changed.
  data.Attr = AttributesFromMeta(meta, path, ReadArchiveState(path, meta, true) != asClear);
  return true;
}

// ---- Scan of a source folder ----------------------------------------------

namespace {

class TFolderScan {
public:
  TFolderScan(TExtensionList &entry, TUserInteraction *status, bool useJunctions,
              const TSelectionContext &context, const TScanHooks *hooks)
      : FEntry(entry), FStatus(status), FUseJunctions(useJunctions), FContext(context),
        FHooks(hooks), FLocalTimes(SelectsByDate(entry, context)),
        // The archive state counts only for an entry that selects by it.
        FReadArchive(entry.Attributes.Archive != amIgnore), FKeep(hooks ? hooks->Keep : nullptr),
        FReadAhead(3, FReadArchive, FKeep != nullptr) {}

  // False when the user cancelled.
  bool Scan(const QString &base, const QString &subDir, QString root, bool parentTagged,
            quint32 attr);

private:
  void CountFile(const TFindData &found);
  // The list a file of this name's type counts in, and its place there.
  std::pair<bool, int> TypePlace(const QString &name);
  bool Cancelled() const {
    return (FHooks && FHooks->Cancelled && FHooks->Cancelled()) ||
           (FStatus && FStatus->StatusCancelled());
  }

  TExtensionList &FEntry;
  TUserInteraction *FStatus; // the status window's, when it shows one
  bool FUseJunctions;
  const TSelectionContext &FContext;
  const TScanHooks *FHooks;
  // Each file's local times (a time-zone look-up each) only for a selection
  // by date.
  const bool FLocalTimes;
  TWalkChain FChain;
  // The listings of the next folders, read by helper threads meanwhile.
  bool FReadArchive;
  TSharedListings *FKeep; // folders' archive states are read for it
  // Must stay declared after FReadArchive and FKeep, because its constructor arguments read them
  // and members are set up in the order of declaration.
  TFolderReadAhead FReadAhead;
  // Each extension's list (true: the included) and place once found, by the
  // extension as the names spell it: the lists only grow while the scan runs,
  // and which one a type counts in depends on the type alone (the lists are
  // not searched, nor the type's key made, again for every file).
  struct TViewHash {
    using is_transparent = void;
    size_t operator()(QStringView text) const { return qHash(text); }
  };
  std::unordered_map<QString, std::pair<bool, int>, TViewHash, std::equal_to<>> FTypePlaces;
};

bool TFolderScan::Scan(const QString &base, const QString &subDir, QString root, bool parentTagged,
                       quint32 attr) {
  const QString folder = AddPathDelimiter(base) + AddPathDelimiter(subDir);
  // A refused folder counts as done, not as cancelled, so the walk goes on with its siblings.
  if (!FChain.EnterScanned(folder, attr, subDir.isEmpty(), FUseJunctions, root))
    return true;
  const TWalkChainLeave leave(FChain);
  if (FStatus)
    FStatus->SetStatusText(folder);
  if (FHooks && FHooks->Folder)
    FHooks->Folder(folder);

  const bool tagged = FEntry.SubDirList.IndexOf(folder) >= 0;
  // With a list of folders to back up, a listed folder brings in all below it through childTagged.
  // With an exclusion list nothing is handed down, as an excluded folder's sub-folders are not
  // visited at all.
  const bool filesCount = FEntry.IncludeDirs ? (parentTagged || tagged) : !tagged;
  const bool childTagged = FEntry.IncludeDirs && filesCount;

  // One listing serves both passes: sub-folders first, then the files.
  TFolderListing listing;
  // If the helper threads have no listing for this folder, as for the top one, it is read here.
  if (!FReadAhead.Take(folder, listing))
    listing = ReadFolderListing(folder, FReadArchive, FKeep != nullptr);
  // The listing must be offered before the loop below, which moves file entries out of it.
  if (FKeep)
    FKeep->Offer(folder, listing, FReadArchive, true);
  const std::vector<TFindData> &dirs = listing.Dirs;
  std::vector<TFindData> files;
  if (filesCount) {
    files.reserve(listing.Files.size()); // grown once: a folder may hold 100,000s
    for (TFindData &f : listing.Files)
      if (f.Kind == fkRegular || (f.Kind == fkSymLink && FollowFileLink(folder + f.Name, f)))
        files.push_back(std::move(f));
  }
  if (FEntry.SubDirMode == sdmNormal && (filesCount || FEntry.IncludeDirs)) {
    const auto folderOf = [&](const TFindData &d) {
      return AddPathDelimiter(base) + AddPathDelimiter(JoinPath(subDir, d.Name));
    };
    std::vector<QString> below;
    // Linked folders are not read ahead, since only EnterScanned decides whether they are
    // followed.
    for (const TFindData &d : dirs)
      if (d.Kind != fkSymLink)
        below.push_back(folderOf(d));
    FReadAhead.Request(below);
    for (const TFindData &d : dirs) {
      const bool goOn = Scan(base, JoinPath(subDir, d.Name), root, childTagged, d.Attr);
      // Drops a listing that was not taken, as when the folder was refused. On cancelling, the
      // same is done for the siblings still waiting.
      FReadAhead.Forget(folderOf(d));
      if (!goOn || Cancelled()) {
        for (const QString &dir : below)
          FReadAhead.Forget(dir);
        return false;
      }
    }
  }
  for (const TFindData &f : files) {
    if (Cancelled())
      return false;
    CountFile(f);
  }
  return true;
}

std::pair<bool, int> TFolderScan::TypePlace(const QString &name) {
  // The extension as FileTypeKey takes it (a listed name holds no folder).
  const qsizetype dot = name.lastIndexOf(u'.');
  const QStringView ext = dot < 0 ? QStringView() : QStringView(name).mid(dot + 1);
  // The view is looked up without making a string. "txt" and "TXT" get an entry each, both leading
  // to the same type's place.
  if (const auto it = FTypePlaces.find(ext); it != FTypePlaces.end())
    return it->second;
  const QString key = FileTypeKey(name);
  bool toInclude;
  // An active EFilter decides alone and the existing lists are ignored. Otherwise the list of the
  // current mode decides: with "TMP" excluded, "a.tmp" counts in Exclude, while "b.txt" goes to
  // Include.
  if (FEntry.EFilter.Mode() != fmOff)
    toInclude = FEntry.EFilter.MatchesFilter(key);
  else if (FEntry.InclMode == buInclude)
    toInclude = FEntry.Include.IndexOf(key) >= 0;
  else
    toInclude = FEntry.Exclude.IndexOf(key) < 0;
  const int i = (toInclude ? FEntry.Include : FEntry.Exclude).Add(key);
  FTypePlaces.emplace(ext.toString(), std::pair{toInclude, i});
  return {toInclude, i};
}

void TFolderScan::CountFile(const TFindData &found) {
  // Counts each file met, chosen or not, while the other totals take only chosen ones.
  ++FEntry.TCount;
  TFileInfo info;
  WalkFileInfo(info, found, FLocalTimes);
  const bool chosen = IsFileSelected(info, FEntry, FContext);
  // Called before the test of chosen, so a type found in the folder enters its list even if none
  // of its files passes the conditions.
  const auto [toInclude, i] = TypePlace(found.Name);
  TTypeList &list = toInclude ? FEntry.Include : FEntry.Exclude;
  if (!chosen)
    return;
  TExtListData &data = list.At(i).Data;
  ++data.FileCount;
  data.SizeCount += info.Size;
  if (toInclude) {
    ++FEntry.ICount;
    FEntry.IBytes += info.Size;
  } else {
    ++FEntry.ECount;
    FEntry.EBytes += info.Size;
  }
}

} // namespace

bool ScanSourceDir(TExtensionList &Entry, TUserInteraction *Status, bool UseJunctions,
                   const TSelectionContext &Context, const TScanHooks *Hooks) {
  // A copy of the entry from before the scan. It is put back when the user cancels or the folder
  // is missing, so no half-finished counts remain.
  const TExtensionList kept(Entry);
  if (Status)
    Status->ShowStatusWindow(_("Kelbrin Backup - ") + _("Scanning directories"), QString(), true);
  // With a type filter the lists are built anew from what is found. Without one, TypePlace sorts
  // by the types already listed.
  if (Entry.EFilter.Mode() != fmOff)
    Entry.Clear();
  else
    Entry.Reset();
  bool ok = false;
  if (XlDirectoryExists(Entry.SPath, true)) {
    TFolderScan scan(Entry, Status, UseJunctions, Context, Hooks);
    ok = scan.Scan(Entry.SPath, QString(), QString(), false, faDirectory);
    if (ok && Status)
      Status->SetStatusInfo(_("Found: ") + CountToTextStr(_("No files"), _("1 file totaling %s"),
                                                          _("%u files totaling %s"), Entry.ICount,
                                                          SizeToText(Entry.IBytes), true));
  }
  if (!ok)
    Entry.Assign(kept);
  if (Status)
    Status->CloseStatusWindow();
  return ok;
}

bool ScanSourceDirs(TTaskModel &Model, bool All, TUserInteraction *Status,
                    const TSelectionContext &Context, TSharedListings *Keep) {
  TScanHooks hooks;
  hooks.Keep = Keep;
  for (TExtensionList &entry : Model.Dirs) {
    // An entry is scanned if it is marked for update, or, with All, if it is selected. The first
    // failure stops the loop: entries already done keep their new counts and lose the mark, while
    // the later ones stay marked for another call.
    if (!entry.DoUpdate && !(All && entry.Selected))
      continue;
    if (!ScanSourceDir(entry, Status, Model.Settings.UseJunctions, Context,
                       Keep ? &hooks : nullptr))
      return false;
    entry.SyncCount = 0;
    entry.DoUpdate = false;
  }
  return true;
}

// ---- Settings text -----------------------------------------------------------

namespace {

QString ShortDate(double day) {
  return DateToStr(DateTimeFromDays(day).date());
}

QString ShortTime(double dayTime) {
  // Rounds to the minute and wraps at midnight: 0.5 gives 720, shown as noon, and 0.99999 rounds
  // to 1440, which becomes 0 instead of an invalid hour 24.
  const int minutes = int(std::lround(dayTime * 24 * 60)) % (24 * 60);
  return QTime(minutes / 60, minutes % 60).toString(TimePickerFormat());
}

QString TimePart(const TExtensionList &e) {
  const TTimePeriod &p = e.TmPeriod;
  QString t;
  // "all" is written only if no name filter is set either. With a filter and no period the text
  // stays empty, so that the filter's text stands alone.
  if (e.FFilter.Mode() == fmOff && p.Mode == tmAll) {
    t = _("all");
  } else {
    switch (p.Mode) {
    case tmNewer:
      t = SafeFormat(_("from %s"), {ShortDate(p.Dat1)});
      break;
    case tmOlder:
      t = SafeFormat(_("to %s"), {ShortDate(p.Dat2)});
      break;
    case tmSpan:
      t = SafeFormat(_("from %s to %s"), {ShortDate(p.Dat1), ShortDate(p.Dat2)});
      break;
    case tmToday:
      t = SafeFormat(_("today from %s"), {ShortTime(p.DayTime)});
      break;
    case tmLastDays:
      t = SafeFormat(_("not older than %s"), {NumberWithNoun(_("day"), _("days"), p.Days, false)});
      break;
    case tmPrevDays:
      t = SafeFormat(_("older than %s"), {NumberWithNoun(_("day"), _("days"), p.Days, false)});
      break;
    case tmUpdate:
      t = QStringLiteral("U");
      break;
    default:
      break;
    }
  }
  if (p.TmRef == trCreate)
    t += QStringLiteral("[C]");
  else if (p.TmRef == trBoth)
    t += QStringLiteral("[B]");
  return t;
}

QString AttributeAndSizePart(const TExtensionList &e) {
  QString a;
  const std::pair<TAttrMode, char> modes[] = {{e.Attributes.Archive, 'a'},
                                              {e.Attributes.ReadOnly, 'r'},
                                              {e.Attributes.Hidden, 'h'},
                                              {e.Attributes.System, 's'}};
  bool any = false;
  for (const auto &m : modes)
    any = any || m.first != amIgnore;
  // The bracket appears only if some attribute matters: archive required and hidden refused give
  // "[+a-h]". The space after it separates a size limit and is trimmed at the end if none follows.
  if (any) {
    a = QStringLiteral("[");
    for (const auto &m : modes) {
      if (m.first == amInclude)
        a += u'+' + QChar::fromLatin1(m.second);
      else if (m.first == amExclude)
        a += u'-' + QChar::fromLatin1(m.second);
    }
    a += QStringLiteral("] ");
  }
  switch (e.SizeLimits.Mode) {
  case szSmaller:
    a += u'<' + SizeToText(e.SizeLimits.MaxSize);
    break;
  case szLarger:
    a += u'>' + SizeToText(e.SizeLimits.MinSize);
    break;
  case szBetween:
    a += SizeToText(e.SizeLimits.MinSize) + QStringLiteral("..") + SizeToText(e.SizeLimits.MaxSize);
    break;
  default:
    break;
  }
  return TrimRightChar(a, u' ');
}

} // namespace

QString GetDirSettingsText(const TExtensionList &Entry, bool Short) {
  QString r = QStringLiteral(" [") + TimePart(Entry);
  const TTextFilter &filter = Entry.FFilter;
  if (filter.Mode() != fmOff) {
    // The text starts with two characters, so a greater length means that a time part was written
    // and needs a comma.
    if (r.size() > 2)
      r += QStringLiteral(", ");
    QString f = filter.Filter();
    if (Short) {
      // A filter of up to 27 characters is shown whole; a longer one is cut to 25 plus two dots,
      // which again makes 27.
      if (f.size() > 27)
        f = f.left(25) + QStringLiteral("..");
    } else if (Entry.SubDirMode == sdmFiles) {
      f = f.left(75) + QStringLiteral("..");
    }
    if (filter.Regular())
      f = QStringLiteral("R:") + f;
    r += SafeFormat(filter.Mode() == fmInclude ? _("only %s") : _("all except %s"), {f});
  }
  const QString a = AttributeAndSizePart(Entry);
  if (!a.isEmpty())
    r += u' ' + a;
  r += u']';
  // One marker at most, and the sub-folder mode goes before the folder list. Three excluded
  // folders give " [-3]"; an empty list of folders to back up gives " [+0]", as then no folder is
  // chosen.
  QString marker;
  if (Entry.SubDirMode == sdmFiles)
    marker = QStringLiteral(" [F]");
  else if (Entry.SubDirMode == sdmPortable)
    marker = QStringLiteral(" [P]");
  else if (!Entry.SubDirList.IsEmpty())
    marker = (Entry.IncludeDirs ? QStringLiteral(" [+") : QStringLiteral(" [-")) +
             QString::number(Entry.SubDirList.Count()) + u']';
  else if (Entry.IncludeDirs)
    marker = QStringLiteral(" [+0]");
  // The marker goes in front of the conditions: two listed folders, no conditions and include mode
  // give " [+2] [all] [I]".
  r = marker + r;
  // An empty exclusion list has no effect and gets no mark, while include mode is always marked,
  // as even an empty list limits the files.
  if (Entry.InclMode == buExclude) {
    if (!Entry.Exclude.IsEmpty())
      r += QStringLiteral(" [E]");
  } else {
    r += QStringLiteral(" [I]");
  }
  return r;
}

} // namespace kelbrin
