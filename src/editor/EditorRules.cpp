/*
 * Turns task data into display text and user input into changes of that data, keeping no state
 * between calls. Program settings and single list files go through the same two section helpers,
 * so both hold presets under the same keys. The filter, size and list-file readers fill a local
 * value first and hand it over only once it is accepted. The sub-folder functions compare paths as
 * text and therefore bring folders to a trailing slash first; ToggleSubDir uses SubDirTagState to
 * choose between setting, clearing and splitting a tag.
 */
#include "editor/EditorRules.h"

#include "editor/TypeListKeys.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/NumberUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/StringUtils.h"
#include "run/TaskDirs.h"
#include "task/TaskModel.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace kelbrin {

namespace {

QString TaskBaseName(const QString &taskFile) {
  // Only the last extension is cut: "docs.home.ini" gives "docs.home".
  return QFileInfo(taskFile).completeBaseName();
}

QString WithSlash(const QString &path) {
  return AddPathDelimiter(path);
}

} // namespace

// ---- Caption and texts ------------------------------------------------------

QString TaskCaptionText(TACaptionType type, const QString &taskFile, bool sync) {
  QString text;
  switch (type) {
  case ctNew:
    text = _("New backup task");
    break;
  case ctNewTask:
    text = _("New task: ") + TaskBaseName(taskFile);
    break;
  case ctBuTask:
    text = _("Backup task") + QStringLiteral(": ") + TaskBaseName(taskFile);
    break;
  }
  if (sync)
    text += QStringLiteral(" (S)");
  return text;
}

// Both kinds of new task return from the switch, so the note is appended only for ctBuTask.
QString TaskCaptionHint(TACaptionType type, const QString &taskFile, const QString &note) {
  switch (type) {
  case ctNew:
    return _("New backup task");
  case ctNewTask:
    return _("New task: ") + taskFile;
  case ctBuTask:
    break;
  }
  QString hint = _("Backup task") + QStringLiteral(": ") + taskFile;
  // The decoded note may hold CRLF line ends; they are cut to a plain line feed to match the one
  // that joins note and path.
  if (!note.isEmpty())
    hint += u'\n' + CommaTextToText(note).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return hint;
}

QString FilesTotalText(qint64 count, qint64 bytes) {
  return CountToTextStr(_("No files"), _("1 file totaling %s"), _("%u files totaling %s"), count,
                        SizeToText(bytes), true);
}

QString DirItemText(const TExtensionList &entry, bool noVolCheck, bool withCounts) {
  const QString settings = entry.IsAvailable ? GetDirSettingsText(entry, true)
                                             : QStringLiteral(" (") + _("not available") + u')';
  QString path = entry.VPath;
  if (!noVolCheck && !entry.VName.isEmpty())
    path = SetVolumeLabelPath(path, entry.VName);
  QString text = path + settings;
  if (withCounts)
    text += QStringLiteral("\n   ") + FilesTotalText(entry.ICount, entry.IBytes);
  return text;
}

QString TypeCaption(const QString &type) {
  return type == QLatin1String(NoExtType) ? _("<none>") : type;
}

// ---- File types ---------------------------------------------------------------

namespace {

// The list without the items at the given positions; Index values dense.
TTypeList Without(const TTypeList &list, const std::vector<int> &positions) {
  TTypeList rest;
  for (int i = 0; i < list.Count(); ++i) {
    if (std::find(positions.begin(), positions.end(), i) != positions.end())
      continue;
    const int at = rest.Add(list.At(i).Type);
    rest.At(at).Data = list.At(i).Data;
    // Copying Data brings the old Index along, so it is overwritten with the new position.
    // Dropping position 1 of three items leaves the former item 2 with Index 1.
    rest.At(at).Data.Index = at;
  }
  return rest;
}

} // namespace

// Works in two passes: the loop adds the chosen items to the other side and shifts the entry's
// totals, then the source list is rebuilt without them. Moving a type with 3 files to Include
// raises ICount by 3 and lowers ECount by 3, so the sum of both stays the same.
void MoveTypes(TExtensionList &entry, bool toInclude, std::vector<int> positions) {
  TTypeList &from = toInclude ? entry.Exclude : entry.Include;
  TTypeList &to = toInclude ? entry.Include : entry.Exclude;
  std::sort(positions.begin(), positions.end());
  // A position given twice would have its files counted twice; unique only finds neighbours, hence
  // the sort before it.
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  // Positions outside the list are dropped silently, so At is never asked for an item that is not
  // there.
  std::erase_if(positions, [&](int p) { return p < 0 || p >= from.Count(); });
  for (const int p : positions) {
    const TTypeList::TItem item = from.At(p);
    const int at = to.Add(item.Type);
    // Counts are added rather than assigned, so figures the target item already holds are kept.
    to.At(at).Data.FileCount += item.Data.FileCount;
    to.At(at).Data.SizeCount += item.Data.SizeCount;
    const int files = item.Data.FileCount;
    const qint64 bytes = item.Data.SizeCount;
    if (toInclude) {
      entry.ICount += files;
      entry.IBytes += bytes;
      entry.ECount -= files;
      entry.EBytes -= bytes;
    } else {
      entry.ECount += files;
      entry.EBytes += bytes;
      entry.ICount -= files;
      entry.IBytes -= bytes;
    }
  }
  // Removal waits until the loop is done, because taking items out earlier would shift the
  // positions still to come.
  from = Without(from, positions);
}

void MoveAllTypes(TExtensionList &entry, bool toInclude) {
  const TTypeList &from = toInclude ? entry.Exclude : entry.Include;
  std::vector<int> all(static_cast<size_t>(from.Count()));
  for (int i = 0; i < from.Count(); ++i)
    all[static_cast<size_t>(i)] = i;
  MoveTypes(entry, toInclude, all);
  // The emptied side must end at exactly 0, even if its totals differed from the sum of its types.
  if (toInclude) {
    entry.ECount = 0;
    entry.EBytes = 0;
  } else {
    entry.ICount = 0;
    entry.IBytes = 0;
  }
}

TTypeListPreset PresetFromEntry(const QString &name, const TExtensionList &entry) {
  TTypeListPreset preset;
  preset.Name = name;
  preset.InclMode = entry.InclMode;
  // Only the list of the active mode is taken; types on the other side do not get into the preset.
  preset.Types = (entry.InclMode == buInclude ? entry.Include : entry.Exclude).Types();
  return preset;
}

// Both lists are emptied, including the side the preset does not use, so no type of the earlier
// selection survives. DoUpdate is set last, after Reset, so that it holds whatever Reset leaves
// behind.
void ApplyPreset(const TTypeListPreset &preset, TExtensionList &entry) {
  entry.Include.Clear();
  entry.Exclude.Clear();
  entry.InclMode = preset.InclMode;
  TTypeList &target = preset.InclMode == buInclude ? entry.Include : entry.Exclude;
  for (const QString &type : preset.Types)
    target.Add(type);
  entry.Reset();
  entry.DoUpdate = true;
}

namespace {

// Used as it stands for the one section of a list file, and with a number from 0 to 99 appended
// for the program settings.
const QString FilterKey = typelistkey::Filter;

// Mode 0 means include and any other number exclude; defMode applies when the key is missing. The
// mode must be known before the types are read, since it decides which key holds them.
TTypeListPreset ReadPresetSection(const TMemIniFile &ini, const QString &section, int defMode) {
  TTypeListPreset preset;
  preset.Name = ini.ReadString(section, typelistkey::Name, QString());
  preset.InclMode =
      ini.ReadInteger(section, typelistkey::Mode, defMode) == 0 ? buInclude : buExclude;
  TTypeList types;
  types.SetCommaText(ini.ReadString(
      section, preset.InclMode == buInclude ? typelistkey::Include : typelistkey::Exclude,
      QString()));
  preset.Types = types.Types();
  return preset;
}

void WritePresetSection(TMemIniFile &ini, const QString &section, const TTypeListPreset &preset) {
  ini.WriteString(section, typelistkey::Name, preset.Name);
  ini.WriteInteger(section, typelistkey::Mode, preset.InclMode == buInclude ? 0 : 1);
  TTypeList types;
  for (const QString &t : preset.Types)
    types.Add(t);
  ini.WriteString(section,
                  preset.InclMode == buInclude ? typelistkey::Include : typelistkey::Exclude,
                  types.CommaText());
}

} // namespace

std::vector<TTypeListPreset> ReadTypeListPresets(const TMemIniFile &ini) {
  const int count =
      std::clamp(ini.ReadInteger(typelistkey::Backup, typelistkey::FilterCount, 0), 0, 100);
  std::vector<TTypeListPreset> presets;
  for (int i = 0; i < count; ++i) {
    // Unnamed sections are skipped but still use up a number. With a count of 3 and no name in
    // section 1, two presets come back, and writing them again stores them under 0 and 1.
    TTypeListPreset p = ReadPresetSection(ini, FilterKey + QString::number(i), 1);
    if (!p.Name.isEmpty())
      presets.push_back(std::move(p));
  }
  return presets;
}

void WriteTypeListPresets(TMemIniFile &ini, const std::vector<TTypeListPreset> &presets) {
  // Presets beyond the first 100 are not written, which matches the limit used for reading.
  const int count = std::min(static_cast<int>(presets.size()), 100);
  ini.WriteInteger(typelistkey::Backup, typelistkey::FilterCount, count);
  for (int i = 0; i < 100; ++i) {
    // All 100 numbers are erased, not just those in use; otherwise sections of a longer list
    // written earlier would stay in the settings.
    ini.EraseSection(FilterKey + QString::number(i));
    if (i < count)
      WritePresetSection(ini, FilterKey + QString::number(i), presets[static_cast<size_t>(i)]);
  }
}

bool ReadTypeListFile(const QString &fileName, TTypeListPreset &preset, QString &error) {
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fileName);
    // Read into a local preset, so the caller's one is untouched when the name is missing or an
    // EKlError is thrown.
    TTypeListPreset read = ReadPresetSection(ini, FilterKey, 1);
    if (read.Name.isEmpty()) {
      error = SafeFormat(_("No type list in \"%s\""), {fileName});
      return false;
    }
    preset = std::move(read);
    return true;
  } catch (const EKlError &e) {
    error = e.Message();
    return false;
  }
}

bool WriteTypeListFile(const QString &fileName, const TTypeListPreset &preset, QString &error) {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(fileName, true);
    ini.WriteProgramInfo(typelistkey::Program, QString(typelistkey::ProductName));
    ini.WriteProgramInfo(typelistkey::Version, ProgramVersionText());
    WritePresetSection(ini, FilterKey, preset);
    // Stays inside the try block, so an EKlError raised while saving also reaches the user as the
    // error text.
    ini.UpdateFile();
    return true;
  } catch (const EKlError &e) {
    error = e.Message();
    return false;
  }
}

// ---- Name filter dialog ---------------------------------------------------------

TFilterChoice FilterChoiceOf(const TTextFilter &filter) {
  return {filter.Mode(), filter.Regular(), filter.Filter()};
}

// All changes go to trial, which starts as a copy of filter; filter itself is assigned only at the
// end, so every refusal leaves it alone.
bool AcceptFilterChoice(const TFilterChoice &choice, TTextFilter &filter, QString &error) {
  TTextFilter trial(filter.IsFileFilter(), filter.IgnoreCase());
  trial.Assign(filter);
  // An empty text drops the regular kind even if it was ticked. SetRegular runs before MatchAll is
  // asked, so the replacement text is requested for the plain kind.
  const bool regular = !choice.Text.isEmpty() && choice.Regular;
  trial.SetMode(choice.Mode);
  if (choice.Mode != fmOff) {
    trial.SetRegular(regular);
    const QString text = choice.Text.isEmpty() ? trial.MatchAll() : choice.Text;
    if (!trial.TrySetFilter(text)) {
      error = SafeFormat(_("Invalid filter mask!\r\nShould resemble %s or %s"),
                         {regular ? QStringLiteral("\\D") : QStringLiteral("*"),
                          regular ? QStringLiteral("A+[bc].") : QStringLiteral("[ab]*")});
      return false;
    }
  } else {
    // With fmOff the typed text is neither checked nor stored, so a bad mask cannot block the
    // dialog.
    trial.SetRegular(false);
  }
  filter.Assign(trial);
  return true;
}

QString WithAndOperation(const QString &text, bool andOperation) {
  // At most one "+" is added or removed: "a" becomes "+a", and "+a" stays as it is when AND is
  // chosen again.
  const bool has = text.startsWith(u'+');
  if (andOperation && !has)
    return u'+' + text;
  if (!andOperation && has)
    return text.mid(1);
  return text;
}

QString WithRegularChoice(const QString &text, bool regular) {
  // Just the two texts that match everything are translated; any other text is left for the user
  // to adapt.
  if (regular && text == QLatin1String("*"))
    return QStringLiteral(".");
  if (!regular && text == QLatin1String("."))
    return QStringLiteral("*");
  return text;
}

// ---- Time slot ------------------------------------------------------------------

TTimePeriod TimeSlotResult(int choice, TTimeRef ref, double from, double to, int days) {
  TTimePeriod p;
  // The range check comes before the cast, so a choice outside tmNewer to tmPrevDays becomes tmAll
  // and never an undefined mode.
  p.Mode = choice >= tmNewer && choice <= tmPrevDays ? static_cast<TTimeMode>(choice) : tmAll;
  p.TmRef = ref;
  p.Dat1 = std::floor(from);
  p.Dat2 = std::floor(to);
  // The fraction of a day is cut to whole minutes, 1440 to a day. 08:30 is 510 minutes, but as a
  // fraction it may come out as 509.9999999; the small addend keeps floor from making that 509.
  p.DayTime = std::floor((from - std::floor(from)) * 1440 + 1e-6) / 1440;
  p.Days = std::clamp(days, 1, 9999);
  return p;
}

void KeepDateOrder(double &from, double &to, bool fromChanged) {
  // Only the days are compared, so from may have a later time of day than to on the same date.
  if (std::floor(from) <= std::floor(to))
    return;
  if (fromChanged)
    to = std::floor(from);
  else
    from = std::floor(to) + (from - std::floor(from));
}

// ---- Size filter -------------------------------------------------------------------

int ReadSizeLimits(int which, const QString &minText, const QString &maxText, TSizeLimits &limits) {
  const auto read = [](const QString &text, qint64 &size) {
    // A blank field is accepted as 0; the comma expression sets size and yields true. Other text
    // must pass TryStrToByteSize.
    return text.trimmed().isEmpty() ? (size = 0, true) : TryStrToByteSize(text.trimmed(), size);
  };
  qint64 value = 0;
  if ((which & 2) && (limits.Mode == szSmaller || limits.Mode == szBetween)) {
    if (!read(maxText, value))
      return 2;
    // Stored only after the text was accepted, so a refused field keeps its old limit.
    limits.MaxSize = value;
  } else if ((which & 1) && (limits.Mode == szLarger || limits.Mode == szBetween)) {
    if (!read(minText, value))
      return 1;
    limits.MinSize = value;
  }
  return 0;
}

TAttrMode AttrModeOf(bool onlyTicked, bool notTicked) {
  return onlyTicked ? amInclude : notTicked ? amExclude : amIgnore;
}

// ---- Sub-folder tags -------------------------------------------------------------

TTagState SubDirTagState(const TSubDirList &list, const QString &root, const QString &folder) {
  // Without the closing slash, a tag "/d/a" would also match "/d/ab". With "/d/a/b/" tagged below
  // root "/d/", the folder "/d/a" is partial, "/d/a/b/c" is tagged and "/d/ab" has no tag.
  const QString f = WithSlash(folder);
  const QString r = WithSlash(root);
  bool partial = false;
  for (int i = 0; i < list.Count(); ++i) {
    const QString &tag = list.At(i).Path;
    // A tag no longer than the root is ignored here, so the root itself can only be tgNone or
    // tgPartial.
    if (f != r && f.startsWith(tag, Qt::CaseInsensitive) && tag.size() > r.size())
      return tgTagged;
    // Only noted, not returned, because a later item may still show that the folder is tagged.
    if (tag.size() > f.size() && tag.startsWith(f, Qt::CaseInsensitive))
      partial = true;
  }
  return partial ? tgPartial : tgNone;
}

int SubDirIcon(TTagState state, bool includeDirs, bool isLink) {
  int icon = 0;
  if (state == tgTagged)
    icon = includeDirs ? 3 : 1;
  else if (state == tgPartial)
    icon = includeDirs ? 4 : 2;
  // The state uses 0 to 4, so adding 8 never mixes the two: a tagged link with includeDirs gives 3
  // + 8 = 11.
  return icon + (isLink ? 8 : 0);
}

namespace {

void DropMaskMarks(TExtensionList &entry) {
  // Rebuilding the list from the bare paths drops whatever else the items carry, while the set of
  // tagged folders stays the same.
  TSubDirList plain;
  for (int i = 0; i < entry.SubDirList.Count(); ++i)
    plain.Add(entry.SubDirList.At(i).Path);
  entry.SubDirList = plain;
  entry.DirMask.clear();
}

void RemoveAtOrBelow(TSubDirList &list, const QString &folder) {
  // The folder must end with a slash, or folders that merely begin with the same name would lose
  // their tags too.
  for (const QString &p : list.Paths())
    if (p.startsWith(folder, Qt::CaseInsensitive))
      list.Remove(p);
}

// The folder of the list that carries the tag of folder (itself or above).
QString TagCarrier(const TSubDirList &list, const QString &folder) {
  QString best;
  for (int i = 0; i < list.Count(); ++i) {
    const QString &tag = list.At(i).Path;
    // The longest match wins, which is the tag nearest to the folder; the result is empty when no
    // tag covers it.
    if (folder.startsWith(tag, Qt::CaseInsensitive) && tag.size() > best.size())
      best = tag;
  }
  return best;
}

} // namespace

void ToggleSubDir(TExtensionList &entry, const QString &folder, const TChildLister &children) {
  const QString root = WithSlash(entry.SPath);
  const QString f = WithSlash(folder);
  TSubDirList &list = entry.SubDirList;
  DropMaskMarks(entry);
  const TTagState state = SubDirTagState(list, root, f);
  // The root is handled apart: its own tag does not count in SubDirTagState, so tagging it means
  // tagging each direct child.
  if (f.compare(root, Qt::CaseInsensitive) == 0) {
    if (state == tgNone) {
      for (const QString &child : children(root))
        list.Add(WithSlash(child));
    } else {
      list.Clear();
    }
    return;
  }
  switch (state) {
  case tgNone:
    list.Add(f);
    break;
  case tgPartial:
    RemoveAtOrBelow(list, f);
    break;
  case tgTagged: {
    // The carrier loses its tag; on the way down to folder every other
    // child keeps the tag on its own.
    QString carrier = TagCarrier(list, f);
    list.Remove(carrier);
    // Goes down one level per round. If "/d/a/" is tagged and "/d/a/b/c/" is toggled, the first
    // round tags the children of a except b, the second those of b except c, and then the carrier
    // equals the folder.
    while (carrier.compare(f, Qt::CaseInsensitive) != 0) {
      QString next;
      for (const QString &c : children(carrier)) {
        const QString child = WithSlash(c);
        if (f.startsWith(child, Qt::CaseInsensitive))
          next = child;
        else
          list.Add(child);
      }
      if (next.isEmpty())
        break; // the folder is gone from disk
      carrier = next;
    }
    // Folders below may have tags of their own; left in place, they would make the folder partial
    // instead of untagged.
    RemoveAtOrBelow(list, f);
    break;
  }
  }
}

std::vector<TSubFolder> ListSubFolders(const QString &folder, const QString &root,
                                       bool followLinks) {
  std::vector<TSubFolder> result;
  // Resolved once and compared with resolved link targets, so links within either path cannot hide
  // a loop. It is empty when root does not exist, and then every link is left out.
  const QString rootReal = QFileInfo(root).canonicalFilePath();
  QDir dir(folder);
  const QFileInfoList infos =
      dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  for (const QFileInfo &info : infos) {
    TSubFolder sub;
    sub.Name = info.fileName();
    // Built from the folder as shown, not from a link's target, so the path stays below the root
    // and can be compared with tags.
    sub.Path = WithSlash(JoinPath(folder, sub.Name));
    sub.IsLink = info.isSymLink();
    if (sub.IsLink) {
      if (!followLinks)
        continue;
      const QString target = info.canonicalFilePath();
      // A link into the tree or to a folder above it would make a loop.
      if (target.isEmpty() || rootReal.isEmpty() || IsSubPath(rootReal, target) ||
          IsSubPath(target, rootReal))
        continue;
    }
    result.push_back(std::move(sub));
  }
  std::sort(result.begin(), result.end(), [](const TSubFolder &a, const TSubFolder &b) {
    // Names that differ only in case compare as equal, and std::sort gives these no fixed order.
    return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
  });
  return result;
}

// ---- Dropped files ----------------------------------------------------------------

std::vector<TFileGroup> GroupFilesByFolder(const QStringList &files) {
  std::vector<TFileGroup> groups;
  for (const QString &file : files) {
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    // A linear search keeps the groups in the order met. "/a/x", "/b/y", "/a/z", "/a/x" give "/a"
    // with x and z, then "/b" with y.
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const TFileGroup &g) { return g.Folder == folder; });
    if (it == groups.end()) {
      groups.push_back({folder, {}});
      // Taken anew because push_back may have moved the elements and made the old iterator
      // invalid.
      it = groups.end() - 1;
    }
    if (!it->Names.contains(info.fileName()))
      it->Names.append(info.fileName());
  }
  return groups;
}

} // namespace kelbrin
