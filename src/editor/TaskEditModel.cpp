/*
 * Loads, edits and saves one backup task together with its list of source folders, all held in
 * Task. Adding a folder runs in steps: CheckSource gathers what the folder would meet,
 * OverlapQuestion words a question from it, NewEntry builds the entry and Insert places it. The
 * editing methods report through SetChanged, while a successful Load or Save sets the status to
 * saved. The file operations clear FLastError at their start and fill it from the task or the
 * destination check when those refuse. IsAvailable is a stored answer that UpdateAvailability
 * refreshes; the menu, removal and disabling methods read it without touching the disk.
 */
#include "editor/TaskEditModel.h"
#include "foundation/ExtSysUtils.h"

#include "foundation/ExtFileUtils.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlTaskNames.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/ProgramContext.h"
#include "foundation/WinDevUtils.h"
#include "foundation/XlFileUtils.h"

#include <QDate>
#include <QFileInfo>
#include <algorithm>

namespace kelbrin {

namespace {

const QString AllSubDirs = QStringLiteral("*");

} // namespace

TTaskEditModel::TTaskEditModel() {
  NewTask();
}

// ---- The task file ----

void TTaskEditModel::NewTask(const QString &taskFile) {
  // The folder list, name and edit status are set explicitly after the defaults. FLastError is
  // left alone, so the reason Load stored before falling back to a new task is still there for the
  // caller.
  Task.SetTaskDefaults();
  Task.Dirs.clear();
  Task.ActTaskName = taskFile;
  Task.EditStatus = esNew;
  SortDirs = false;
  FCaptionType = taskFile.isEmpty() ? ctNew : ctNewTask;
}

bool TTaskEditModel::Load(const QString &taskFile, TUserInteraction &asker) {
  FLastError.clear();
  if (!taskFile.isEmpty() && QFileInfo(taskFile).isFile()) {
    // Reading into a separate model keeps a half-read file out of Task: it is moved over only
    // after the loader reports success.
    TTaskModel loaded;
    loaded.MaskStatus = &asker;
    const bool ok = loaded.LoadTaskFile(taskFile, true, iaNone);
    // The pointer is only borrowed for the load. It is cleared before the move, so Task never
    // keeps a pointer to an asker that may be gone later.
    loaded.MaskStatus = nullptr;
    if (ok) {
      Task = std::move(loaded);
      Task.ActTaskName = taskFile;
      Task.EditStatus = esSaved;
      SortDirs = false;
      FCaptionType = ctBuTask;
      // The return value is ignored on purpose: refreshing availability after a load is not an
      // edit, so the status stays esSaved.
      UpdateAvailability();
      return true;
    }
    FLastError = loaded.LastError;
  }
  NewTask(taskFile);
  return false;
}

bool TTaskEditModel::Save(const QString &taskFile) {
  FLastError.clear();
  const QString file = taskFile.isEmpty() ? Task.ActTaskName : taskFile;
  if (file.isEmpty()) {
    FLastError = _("No file name was given for the task.");
    return false;
  }
  // The destination is checked before anything is written, so a refused task leaves the file as it
  // was. Every kind other than ckOk refuses the save; the kinds other than ckError get a standard
  // text when they bring no message.
  const TCheckResult check = CheckDestination(Task);
  if (check.Kind == ckError) {
    FLastError = check.Message;
    return false;
  }
  if (check.Kind != ckOk) {
    FLastError =
        check.Message.isEmpty() ? _("Please select a backup destination first.") : check.Message;
    return false;
  }
  if (!Task.SaveTaskFile(file)) {
    FLastError = Task.LastError;
    return false;
  }
  // Name, status and caption change only after the write succeeded. After a failure the model
  // still counts as edited under its old name.
  Task.ActTaskName = file;
  Task.EditStatus = esSaved;
  FCaptionType = ctBuTask;
  return true;
}

bool TTaskEditModel::SaveAsNew(const QString &taskFile) {
  const QByteArray password = Task.Settings.TaskPwd;
  const int count = Task.Settings.BackupCount;
  // Save writes whatever Task holds, so password and count must be reset before the call. Both old
  // values are put back if it fails, leaving the open task as it was.
  Task.Settings.TaskPwd.clear();
  Task.Settings.BackupCount = 1;
  if (Save(taskFile))
    return true;
  Task.Settings.TaskPwd = password;
  Task.Settings.BackupCount = count;
  return false;
}

bool TTaskEditModel::ImportDirs(const QString &taskFile, TUserInteraction &asker) {
  FLastError.clear();
  const QString current = Task.ActTaskName;
  // The old length marks where imported entries begin. If the loader fails after appending some,
  // everything from this index on is erased: with 3 folders before and 5 after, entries 3 and 4
  // go.
  const size_t before = Task.Dirs.size();
  Task.MaskStatus = &asker;
  const bool loaded = Task.LoadTaskFile(taskFile, false, iaNone);
  Task.MaskStatus = nullptr;
  // The open task keeps its own name, whatever the loader did to it, on success and on failure
  // alike.
  Task.ActTaskName = current;
  if (!loaded) {
    FLastError = Task.LastError;
    Task.Dirs.erase(Task.Dirs.begin() + static_cast<std::ptrdiff_t>(before), Task.Dirs.end());
    return false;
  }
  UpdateAvailability();
  SetChanged();
  return true;
}

bool TTaskEditModel::ExportDirs(const QString &taskFile, const std::vector<int> &lines) {
  FLastError.clear();
  // Taken before the write and put back after it: writing a subset of the folders must not make
  // the whole list count as saved.
  const TEditStatus status = Task.EditStatus;
  if (!Task.SaveTaskFile(taskFile, &lines)) {
    FLastError = Task.LastError;
    return false;
  }
  Task.ActTaskName = taskFile;
  Task.EditStatus = status;
  return true;
}

QString TTaskEditModel::LogFile() const {
  const QString name =
      MakeLogFileName(Task.Settings.TaskLogName, Task.ActTaskName, Task.Settings.Destination, true);
  return name.isEmpty() ? ProgramContext().DefaultLogFile : name;
}

QString TTaskEditModel::CaptionText() const {
  return TaskCaptionText(FCaptionType, Task.ActTaskName, Task.Settings.SyncMode != syOff);
}

QString TTaskEditModel::CaptionHint() const {
  return TaskCaptionHint(FCaptionType, Task.ActTaskName, Task.Settings.TaskNote);
}

TSelectionContext TTaskEditModel::Context() const {
  TSelectionContext context;
  // Days are counted from 30 December 1899 as day 0, so 1 January 1900 gives 2. The value is a
  // whole number without a time of day.
  context.Today = double(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
  context.LastBackupTime = Task.Settings.LastBackupTime;
  return context;
}

// ---- Source folders ----

TTaskEditModel::TSourceCheck TTaskEditModel::CheckSource(const QString &dir, bool files,
                                                         int skipLine) const {
  TSourceCheck check;
  check.Dir = dir;
  check.Dir.replace(u'\\', u'/');
  // One trailing slash is dropped, so "/data/" becomes "/data". The size test keeps a lone "/"
  // from becoming empty.
  if (check.Dir.size() > 1 && check.Dir.endsWith(u'/'))
    check.Dir.chop(1);
  check.Expanded = ExpandPathPlaceholders(check.Dir);
  const int category = GetDriveCategory(check.Expanded);
  QString label;
  if (category == 3 && GetDriveVolumeLabel(check.Expanded, label))
    check.Label = label;
  // Category 0 settles the answer at once, and the folder is then not looked up at all.
  check.Available = category != 0 && XlDirectoryExists(check.Expanded, true);
  check.Method = CheckSourceForMethod(Task, check.Expanded, check.Label, skipLine);
  // When replacing, the entry at skipLine is left out of the search, as a folder would otherwise
  // collide with the entry it replaces. The files flag counts only when adding.
  check.Overlap = skipLine >= 0 ? FindOverlappingDir(Task, check.Expanded, skipLine)
                                : IndexOfOverlappingDir(Task, check.Expanded, !files, -1);
  return check;
}

QString TTaskEditModel::OverlapQuestion(const TSourceCheck &check) const {
  const QString other =
      check.Overlap >= 0 && check.Overlap < Count() ? Dir(check.Overlap).SPath : QString();
  return _("Overlapping directories:") + u'\n' + check.Expanded + u'\n' +
         SafeFormat(_("overlaps existing entry %u:"), {check.Overlap + 1}) + u'\n' + other + u'\n' +
         _("=> Add directory anyway?");
}

TExtensionList TTaskEditModel::NewEntry(const TSourceCheck &check, bool files) const {
  TExtensionList entry(Task.NewPeriod, files ? sdmFiles : sdmNormal);
  entry.VPath = check.Dir;
  entry.SPath = check.Expanded;
  entry.VName = check.Label;
  entry.IsAvailable = check.Available;
  entry.Selected = true;
  return entry;
}

int TTaskEditModel::Insert(const TExtensionList &entry, int selected) {
  // The clamp accepts any selection: -1 gives 0, and with 3 entries a stale 5 gives 3, the end.
  // With sorting on, the entry may move again, so the position returned is the one after sorting.
  const int at = std::clamp(selected + 1, 0, Count());
  Task.Dirs.insert(Task.Dirs.begin() + at, entry);
  SetChanged();
  if (SortDirs)
    return SetSortDirs(true, at);
  return at;
}

void TTaskEditModel::TakeScan(int line, const TExtensionList &scanned) {
  // The tick is read before the assignment overwrites the whole entry.
  const bool selected = Dir(line).Selected;
  Dir(line) = scanned;
  Dir(line).Selected = selected;
  Dir(line).DoUpdate = false;
  Dir(line).SyncCount = 0;
}

void TTaskEditModel::SetSingleFiles(int line, const QStringList &names) {
  TExtensionList &entry = Dir(line);
  if (!Task.MaskExprs.contains(AllSubDirs))
    Task.MaskExprs.append(AllSubDirs);
  // The first call runs while DirMask still holds the old patterns, the second after it was
  // replaced by "*". Keep this order, since both work from the entry's current masks.
  TTaskModel::ApplyDirMasks(entry, false);
  entry.DirMask = QStringList{AllSubDirs};
  TTaskModel::ApplyDirMasks(entry, true);
  entry.FFilter.SetRegular(false);
  entry.FFilter.SetMode(fmInclude);
  // The names form one pattern list, "a.txt|b.txt" for two files. If the filter does not accept
  // it, filtering is switched off.
  if (!entry.FFilter.TrySetFilter(names.join(u'|')))
    entry.FFilter.SetMode(fmOff);
  entry.DoUpdate = true;
  SetChanged();
}

bool TTaskEditModel::Move(int line, bool up) {
  SortDirs = false;
  const int other = up ? line - 1 : line + 1;
  if (Count() < 2 || line < 0 || line >= Count() || other < 0 || other >= Count())
    return false;
  std::swap(Task.Dirs[static_cast<size_t>(line)], Task.Dirs[static_cast<size_t>(other)]);
  SetChanged();
  return true;
}

int TTaskEditModel::SetSortDirs(bool on, int line) {
  SortDirs = on;
  if (!on || Count() == 0)
    return line;
  std::vector<int> order(Task.Dirs.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return Dir(a).VPath.compare(Dir(b).VPath, Qt::CaseInsensitive) < 0;
  });
  std::vector<TExtensionList> sorted;
  sorted.reserve(order.size());
  int newLine = -1;
  for (size_t i = 0; i < order.size(); ++i) {
    sorted.push_back(Dir(order[i]));
    if (order[i] == line)
      newLine = static_cast<int>(i);
  }
  // A list already in order is left alone, so switching sorting on does not by itself mark the
  // task changed.
  if (sorted != Task.Dirs) {
    Task.Dirs = std::move(sorted);
    SetChanged();
  }
  return newLine;
}

void TTaskEditModel::Remove(int line) {
  if (line < 0 || line >= Count())
    return;
  Task.Dirs.erase(Task.Dirs.begin() + line);
  SetChanged();
}

void TTaskEditModel::SetSelected(int line, bool on) {
  if (Dir(line).Selected == on)
    return;
  Dir(line).Selected = on;
  SetChanged();
}

std::vector<int> TTaskEditModel::UnavailableLines() const {
  std::vector<int> lines;
  for (int i = 0; i < Count(); ++i)
    if (!Dir(i).IsAvailable)
      lines.push_back(i);
  return lines;
}

bool TTaskEditModel::RemoveUnavailable() {
  const auto removed =
      std::erase_if(Task.Dirs, [](const TExtensionList &e) { return !e.IsAvailable; });
  if (removed > 0)
    SetChanged();
  return removed > 0;
}

bool TTaskEditModel::DisableUnavailable() {
  bool any = false;
  for (TExtensionList &e : Task.Dirs)
    if (!e.IsAvailable && e.Selected) {
      e.Selected = false;
      any = true;
    }
  if (any)
    SetChanged();
  return any;
}

bool TTaskEditModel::UpdateAvailability() {
  bool changed = false;
  for (TExtensionList &e : Task.Dirs) {
    // The folder is read before the results are combined, so each entry is refreshed even after a
    // first change was found.
    const bool available = IsDirectoryAccessible(e.SPath);
    changed = changed || available != e.IsAvailable;
    e.IsAvailable = available;
  }
  return changed;
}

int TTaskEditModel::FirstAvailable() const {
  for (int i = 0; i < Count(); ++i)
    if (Dir(i).IsAvailable)
      return i;
  return -1;
}

TTaskEditModel::TDirMenu TTaskEditModel::DirMenu() const {
  TDirMenu menu;
  for (const TExtensionList &e : Task.Dirs) {
    menu.Replace = menu.Replace || e.IsAvailable;
    menu.ReplaceUnavailable = menu.ReplaceUnavailable || !e.IsAvailable;
  }
  menu.RemoveUnavailable = menu.ReplaceUnavailable;
  return menu;
}

QString TTaskEditModel::TotalsText() const {
  qint64 count = 0;
  qint64 bytes = 0;
  for (const TExtensionList &e : Task.Dirs)
    if (e.Selected) {
      count += e.ICount;
      bytes += e.IBytes;
    }
  return FilesTotalText(count, bytes);
}

QString TTaskEditModel::CommonSourceVolume() const {
  if (Task.Dirs.empty())
    return QString();
  const QString drive = SourceDrive(Dir(0).SPath);
  // One entry on another drive is enough for an empty result. The label is read once, after all
  // entries agreed.
  for (const TExtensionList &e : Task.Dirs)
    if (SourceDrive(e.SPath) != drive)
      return QString();
  QString label;
  return drive.isEmpty() || !GetDriveVolumeLabel(drive, label) ? QString() : label;
}

} // namespace kelbrin
