#pragma once
// The rules of the task window's pages, without widgets: what a caption, a
// folder line or a count says, which side a file type moves to, how the name
// filter and time slot dialogs turn their controls into a filter or period,
// how size fields are read, and how tagging a sub-folder changes the entry's
// list of tagged folders. The pages call these and show the result, so every
// rule is tested here without a window.
//
// Contract:
// - Nothing here touches a widget; ListSubFolders and the type-list files
//   are the only functions that look at the file system.
// - A refused input never changes what it was meant to change: the filter,
//   size limits and period stay as they were.

#include "foundation/IniFileUtils.h"
#include "foundation/TextFilter.h"
#include "task/ExtensionList.h"
#include "task/TaskTypes.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace kelbrin {

// ---- Caption and texts ------------------------------------------------------

// Caption kinds (TACaptionType): ctNew a new task without a name, ctNewTask
// a new task with a file name, ctBuTask a task loaded from its file.
// The caption label: "New backup task", "New task: name", "Backup task: name",
// with " (S)" when the task synchronises.
QString TaskCaptionText(TACaptionType type, const QString &taskFile, bool sync);
// The caption's hint: the same with the full path, and the task description
// (comma text) below it.
QString TaskCaptionHint(TACaptionType type, const QString &taskFile, const QString &note);

// "No files", "1 file totaling %s" or "%u files totaling %s".
QString FilesTotalText(qint64 count, qint64 bytes);
// The text of a folder line: the folder (volume-label form unless noVolCheck)
// and its settings, or " (not available)"; withCounts adds a second line with
// the selected files.
QString DirItemText(const TExtensionList &entry, bool noVolCheck, bool withCounts);
// "<none>" for files without extension, else the type itself.
QString TypeCaption(const QString &type);

// ---- File types ---------------------------------------------------------------

// Moves the types at the given positions of one list to the other side
// (toInclude: from Exclude to Include), with their counts; both lists keep
// dense Index values in list order.
void MoveTypes(TExtensionList &entry, bool toInclude, std::vector<int> positions);
// Moves every type of one side to the other.
void MoveAllTypes(TExtensionList &entry, bool toInclude);

// A named, predefined list of file types ("Preconfigured file type lists").
struct TTypeListPreset {
  QString Name;
  TIncludeMode InclMode = buExclude;
  QStringList Types; // of the side the mode uses
  bool operator==(const TTypeListPreset &) const = default;
};
// The preset taken from an entry's type selection.
TTypeListPreset PresetFromEntry(const QString &name, const TExtensionList &entry);
// Applies a preset to an entry: its mode and types; counters reset, the rest
// of the selection (name filter, folders) stays.
void ApplyPreset(const TTypeListPreset &preset, TExtensionList &entry);
// Sections "Filter0".."Filter99" and "FilterCount" of section "Backup" of the
// program settings: at most 100 lists, unnamed ones skipped.
std::vector<TTypeListPreset> ReadTypeListPresets(const TMemIniFile &ini);
void WriteTypeListPresets(TMemIniFile &ini, const std::vector<TTypeListPreset> &presets);
// A type-list file (".but"). Read: false when it cannot be read or holds no name.
bool ReadTypeListFile(const QString &fileName, TTypeListPreset &preset, QString &error);
bool WriteTypeListFile(const QString &fileName, const TTypeListPreset &preset, QString &error);

// ---- Name filter dialog ---------------------------------------------------------

// What the filter dialog's controls say.
struct TFilterChoice {
  TFilterMode Mode = fmOff;
  bool Regular = false;
  QString Text;
};
TFilterChoice FilterChoiceOf(const TTextFilter &filter);
// OK of the dialog: an empty text becomes the "match all" text; with a mode
// other than "All" the text must be accepted. On success the filter takes
// the choice; on refusal it stays exactly as it was and error says
// "Invalid filter mask!..." with the examples of the kind.
bool AcceptFilterChoice(const TFilterChoice &choice, TTextFilter &filter, QString &error);
// "AND operation" puts "+" before the text, "OR operation" removes it.
QString WithAndOperation(const QString &text, bool andOperation);
// Ticking "Use regular expressions" turns "*" into ".", unticking "." into "*".
QString WithRegularChoice(const QString &text, bool regular);

// ---- Time slot ------------------------------------------------------------------

// The period a time-slot dialog gives on OK: dates cut to whole days, the time
// of day to whole minutes; mode 1..6 or tmAll.
TTimePeriod TimeSlotResult(int choice, TTimeRef ref, double from, double to, int days);
// Keeps from <= to: the field not changed follows the one the user changed.
void KeepDateOrder(double &from, double &to, bool fromChanged);

// ---- Size filter -------------------------------------------------------------------

// Reads the size fields for the current size mode: which bit 2 the upper
// field (for szSmaller and szBetween), else bit 1 the lower one (szLarger,
// szBetween). 0 when fine, 2 or 1 for the field refused; a refused field
// leaves the limits as they were.
int ReadSizeLimits(int which, const QString &minText, const QString &maxText, TSizeLimits &limits);
// "Only" ticked: amInclude; else "Not": amExclude; else amIgnore.
TAttrMode AttrModeOf(bool onlyTicked, bool notTicked);

// ---- Sub-folder tags -------------------------------------------------------------

enum TTagState : int { tgNone, tgTagged, tgPartial };
// A folder (full path with trailing "/") is tagged when it or a folder above
// it (below root) is in the list, partially tagged when a tagged folder lies
// below it.
TTagState SubDirTagState(const TSubDirList &list, const QString &root, const QString &folder);
// The node icon: 0 none, 1 excluded, 2 partially excluded, 3 included,
// 4 partially included; + 8 for a link.
int SubDirIcon(TTagState state, bool includeDirs, bool isLink);
// Lists the sub-folders of a folder (full paths with "/").
using TChildLister = std::function<QStringList(const QString &folder)>;
// Toggles one folder of the tree below root: an untagged folder is tagged; a
// tagged one is untagged, and when its tag came from a folder above, that
// folder loses the tag and the other folders on the way keep theirs one by
// one; a partially tagged one loses every tag at or below it. The root
// itself tags all its children, or (partially tagged) loses every tag. Hand
// changes turn pattern tags into hand tags (marks dropped, DirMask emptied).
void ToggleSubDir(TExtensionList &entry, const QString &folder, const TChildLister &children);

// One sub-folder shown in the tree.
struct TSubFolder {
  QString Name;
  QString Path; // full path with trailing "/"
  bool IsLink = false;
};
// The sub-folders of folder for the tree of the source folder root. A link is
// listed only with followLinks, and never when it leads back into the tree
// of root or to a folder above it (a loop). Sorted by name without case.
std::vector<TSubFolder> ListSubFolders(const QString &folder, const QString &root,
                                       bool followLinks);

// ---- Dropped files ----------------------------------------------------------------

// Files dropped or picked together, grouped by their folder in the order met:
// each group becomes one single-file entry of its own folder.
struct TFileGroup {
  QString Folder;
  QStringList Names;
};
std::vector<TFileGroup> GroupFilesByFolder(const QStringList &files);

} // namespace kelbrin
