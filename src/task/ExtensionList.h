#pragma once
// One source folder of a backup task (TExtensionList): its path and volume,
// the rules that select its files, its availability and selection, and the
// counters of its last scan and run. The same class holds the predefined type
// lists that are copied into folder entries (CopyFilter).
//
// Entries are values: copy construction and assignment copy everything
// (Assign). All of an entry is used from one thread.

#include "foundation/BuConsts.h"
#include "foundation/ProgramContext.h"
#include "foundation/TextFilter.h"
#include "foundation/Translation.h"
#include "task/TaskTypes.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace kelbrin {

// The counter attached to one file type of an entry.
struct TExtListData {
  int Index = 0;        // position of the type in its list when it was added
  int FileCount = 0;    // files of this type counted by the last scan
  qint64 SizeCount = 0; // their total size in bytes
  void Reset() {
    FileCount = 0;
    SizeCount = 0;
  }
  bool operator==(const TExtListData &) const = default;
};

// The type of a file without extension.
inline constexpr char NoExtType[] = "<ohne>";

// A list of file types (extension without dot, upper case), in insertion
// order, each with its counter. Duplicates are ignored; types compare without
// regard to case.
class TTypeList {
public:
  struct TItem {
    QString Type;
    TExtListData Data;
    bool operator==(const TItem &) const = default;
  };

  int Count() const { return static_cast<int>(FItems.size()); }
  bool IsEmpty() const { return FItems.empty(); }
  int IndexOf(const QString &type) const;
  // Adds the type with a counter whose Index is its position; returns the
  // position (of the existing item for a duplicate).
  int Add(const QString &type);
  void Clear() { FItems.clear(); }
  const TItem &At(int i) const { return FItems.at(static_cast<size_t>(i)); }
  TItem &At(int i) { return FItems.at(static_cast<size_t>(i)); }
  QStringList Types() const;
  // Comma text of the types (items holding a blank, comma or quote quoted).
  QString CommaText() const;
  // Replaces the content by the items of a comma text.
  void SetCommaText(const QString &text);
  bool operator==(const TTypeList &) const = default;

private:
  std::vector<TItem> FItems;
};

// Sub-folders of a source folder: full paths with a trailing delimiter, kept
// sorted, duplicates ignored. An entry added by a folder mask carries the
// marker and is not saved.
class TSubDirList {
public:
  struct TItem {
    QString Path;
    bool FromMask = false;
    bool operator==(const TItem &) const = default;
  };
  int Count() const { return static_cast<int>(FItems.size()); }
  bool IsEmpty() const { return FItems.empty(); }
  int IndexOf(const QString &path) const;
  // Adds the path (a trailing delimiter added); false when it was there.
  bool Add(const QString &path, bool fromMask = false);
  bool Remove(const QString &path);
  void Clear() { FItems.clear(); }
  const TItem &At(int i) const { return FItems.at(static_cast<size_t>(i)); }
  QStringList Paths() const;
  bool operator==(const TSubDirList &) const = default;

private:
  std::vector<TItem> FItems;
};

class TExtensionList {
public:
  TExtensionList(const TTimePeriod &newPeriod, TSubDirMode subDirMode);
  TExtensionList(const TExtensionList &other);
  TExtensionList &operator=(const TExtensionList &other);

  // Sets every field to the value of a new entry except Selected and IsAvailable.
  void Init(const TTimePeriod &newPeriod, TSubDirMode subDirMode);
  void Assign(const TExtensionList &other);
  // Include mode buExclude with both type lists empty, counters of the last
  // scan 0; the copies taken at the start of a run and SyncCount stay.
  void Clear();
  // Counters of the types and of the entry 0; the types stay.
  void Reset();
  // Takes over the type selection of a template: its mode and the list that
  // mode uses; the file-name filter is switched off. Nothing else is copied.
  void CopyFilter(const TExtensionList &templ);

  bool operator==(const TExtensionList &other) const;

  TTypeList Include;
  TTypeList Exclude;
  TIncludeMode InclMode = buExclude;
  TSubDirMode SubDirMode = sdmNormal;
  int SCount = 0;
  int TCount = 0;
  int ICount = 0;
  int ECount = 0;
  qint64 SBytes = 0;
  qint64 IBytes = 0;
  qint64 EBytes = 0;
  quint32 SSyncCount = 0;
  quint32 SyncCount = 0;
  bool IsAvailable = false;
  bool Selected = true;
  bool IncludeDirs = false;
  bool DoUpdate = false;
  QString VName;
  QString VPath;
  QString SPath;
  TTextFilter EFilter{false, true};
  TTextFilter FFilter{true, true};
  TTimePeriod TmPeriod;
  TSizeLimits SizeLimits;
  TAttributes Attributes;
  QStringList DirMask;
  TSubDirList SubDirList;
};

} // namespace kelbrin
