#pragma once
// The backup task as the task window edits it: a TTaskModel plus the state
// of the editing (caption kind, whether the folder list is sorted) and the
// operations of the pages on the source-folder list. The pages are views over
// this object and never hold task data themselves; the model alone loads and
// saves the task file, through the task model's loader and writer, so a task
// saved here is the file the task model writes.
//
// Contract:
// - Load falls back to a new task with defaults when the file is missing or
//   cannot be read (LastError says why); Save writes the file atomically and
//   on failure keeps the edits and says why, the old file untouched.
// - Every change made through the model marks the task changed; filling the
//   window (Load, NewTask) does not.
// - Checks that want an answer of the user (overlapping folders) report what
//   to ask; the window asks and then calls the next step.
// - Used from the window thread only; scans of entries run on copies
//   (EditorJobs.h) and come back through TakeScan.

#include "editor/EditorRules.h"
#include "run/TaskDirs.h"
#include "task/TaskChecks.h"
#include "task/TaskModel.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace kelbrin {

class TUserInteraction;

class TTaskEditModel {
public:
  TTaskEditModel();

  TTaskModel Task;
  bool SortDirs = false;

  // ---- The task file ----
  // A new task with defaults; taskFile may be empty (not named yet).
  void NewTask(const QString &taskFile = QString());
  // Loads a whole task without questions; false (and a new task under that
  // name) when it cannot be loaded. While the masks of sub-folders are
  // applied asker's status window says so (also for ImportDirs).
  bool Load(const QString &taskFile, TUserInteraction &asker);
  // Saves under taskFile (the current name when empty). False with
  // LastError when the task may not be saved or the file cannot be written.
  bool Save(const QString &taskFile = QString());
  // Saves under a new name: a task saved so has no task password and its
  // run count starts at 1 again.
  bool SaveAsNew(const QString &taskFile);
  // Appends the source folders of another task file; every other setting
  // stays. False (LastError says why) when that file cannot be read.
  bool ImportDirs(const QString &taskFile, TUserInteraction &asker);
  // Writes the task with only the folders at lines (in that order) to
  // taskFile, which becomes the current file; every other setting goes
  // along unchanged, the folders of the window and the edit status stay.
  bool ExportDirs(const QString &taskFile, const std::vector<int> &lines);
  // Whether overwriting the task file asks for the task password.
  bool HasTaskPassword() const { return !Task.Settings.TaskPwd.isEmpty(); }
  // The log file of the task as its settings name it (the default log file
  // when it names none).
  QString LogFile() const;
  QString TaskFile() const { return Task.ActTaskName; }
  const QString &LastError() const { return FLastError; }
  TACaptionType CaptionType() const { return FCaptionType; }
  QString CaptionText() const;
  QString CaptionHint() const;
  bool IsChanged() const { return Task.EditStatus == esChanged; }
  void SetChanged() { Task.EditStatus = esChanged; }
  // What the scans and previews compare times with (today, last backup).
  TSelectionContext Context() const;

  // ---- Source folders ----
  int Count() const { return static_cast<int>(Task.Dirs.size()); }
  TExtensionList &Dir(int i) { return Task.Dirs.at(static_cast<size_t>(i)); }
  const TExtensionList &Dir(int i) const { return Task.Dirs.at(static_cast<size_t>(i)); }

  // What adding (or replacing, with skipLine) a folder would meet.
  struct TSourceCheck {
    QString Dir;      // as given, "\" turned into "/"
    QString Expanded; // placeholders expanded
    QString Label;    // volume label of a removable drive
    bool Available = false;
    TCheckResult Method; // the destination method refuses it
    int Overlap = -1;    // an entry that holds it, or that it holds
  };
  TSourceCheck CheckSource(const QString &dir, bool files, int skipLine) const;
  // The overlap question for a check with Overlap >= 0.
  QString OverlapQuestion(const TSourceCheck &check) const;
  // A new entry for a checked folder (with the task's period for new folders).
  TExtensionList NewEntry(const TSourceCheck &check, bool files) const;
  // Inserts behind line selected (at 0 when none); returns its position.
  int Insert(const TExtensionList &entry, int selected);
  // The scan of the entry at line is back: its counts and lists replace the
  // entry's, marked up to date. Whether the entry is ticked stays as it is
  // now: the folder list lets a person tick or untick it while it is being
  // scanned (the scan worked on a copy taken at its start).
  void TakeScan(int line, const TExtensionList &scanned);
  // Makes the entry at line a single-file entry of names: its sub-folders
  // are tagged by the pattern "*" and its name filter lists the names.
  void SetSingleFiles(int line, const QStringList &names);
  // Moves the entry one up or down; false when it cannot move. Sorting ends.
  bool Move(int line, bool up);
  // Sorting on puts the entries in the order of their folders; returns the
  // new position of the entry that was at line.
  int SetSortDirs(bool on, int line);
  void Remove(int line);
  void SetSelected(int line, bool on);
  // Unavailable entries: removed, or switched off. False when there was none.
  bool RemoveUnavailable();
  bool DisableUnavailable();
  std::vector<int> UnavailableLines() const;
  // Availability of every folder read again; true when any changed.
  bool UpdateAvailability();
  int FirstAvailable() const;
  // Which folder menu items are enabled.
  struct TDirMenu {
    bool Replace = false;            // an available entry exists
    bool ReplaceUnavailable = false; // an unavailable one exists
    bool RemoveUnavailable = false;
  };
  TDirMenu DirMenu() const;
  // The selected files of all checked entries.
  QString TotalsText() const;
  // The volume label shared by all source folders, or empty.
  QString CommonSourceVolume() const;

private:
  TACaptionType FCaptionType = ctNew;
  QString FLastError;
};

} // namespace kelbrin
