/*
 * Builds and edits an in-memory list of entries, each pairing a display text with a
 * TFileTransferInfo. The adders all go through Append, which returns the new line's index, and
 * callers use that index for later changes. An index outside the list reads as an empty text or a
 * neutral ftNone entry, and writes through it change no line. Sorting and RemoveEntry move lines,
 * so indexes taken before them have to be looked up again.
 */
#include "task/KlFileList.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <algorithm>

namespace kelbrin {

namespace {
// Whole days since 1899-12-30 plus the elapsed part of the local day, 86400000 being the
// milliseconds of a day: 1900-01-01 06:00 gives 2.25.
double NowDays() {
  const QDateTime now = QDateTime::currentDateTime();
  return static_cast<double>(QDate(1899, 12, 30).daysTo(now.date())) +
         now.time().msecsSinceStartOfDay() / 86400000.0;
}
} // namespace

// ftZipFile gives false here; the constructor has already turned it into ftFile, so zip members
// pass this test once they are stored.
bool IsFileItem(TFileType type) {
  return type == ftFile || type == ftLink;
}

bool IsDirItem(TFileType type, bool withEmpty) {
  return type == ftDir || (withEmpty && type == ftEmpty);
}

// Folds ftZipFile into ftFile with FromZip set, so later code tests one file type only. FName is
// cut from dest: "/a/b.txt" gives "b.txt", while an empty dest or one ending in '/' gives an empty
// name.
TFileTransferInfo::TFileTransferInfo(TFileType type, const QString &source, const QString &dest,
                                     double timeStamp, int attr, int index, qint64 uSize,
                                     qint64 fSize, bool comp, bool zip, bool enc, bool selected)
    : FType(type == ftZipFile ? ftFile : type), IsSelected(selected), Compressed(comp),
      ZipCompressed(zip), Encrypted(enc), FromZip(type == ftZipFile),
      FName(QFileInfo(dest).fileName()), FSource(source), FDest(dest), FTimeStamp(timeStamp),
      DirIndex(index), FAttr(attr), USize(uSize), FSize(fSize) {}

// Here fSize comes before attr, whereas the full constructor takes attr first. Both are integers
// and convert silently, so a swapped call would still compile.
TFileTransferInfo::TFileTransferInfo(TFileType type, const QString &source, const QString &dest,
                                     double timeStamp, qint64 fSize, int attr)
    : TFileTransferInfo(type, source, dest, timeStamp, attr, 0, 0, fSize, false, false, false,
                        false) {}

TFileTransferInfo TFileTransferInfo::CreateAndSelect(TFileType type, const QString &source,
                                                     const QString &dest, double timeStamp,
                                                     int attr, bool comp) {
  return TFileTransferInfo(type, source, dest, timeStamp, attr, 0, 0, 0, comp, false, false, true);
}

// FScratch copies FNoItem, which works because FNoItem is declared first in the class and so is
// constructed first. The neutral entry carries the time of the list's creation, not 0.
TFileTransferList::TFileTransferList()
    : FNoItem(ftNone, QString(), QString(), NowDays(), 0, 0), FScratch(FNoItem) {}

QString TFileTransferList::Text(int index) const {
  return Valid(index) ? FItems[static_cast<size_t>(index)].Text : QString();
}

// Growing the vector may move its lines, so a reference obtained from GetFileTransferInfo must not
// be used after another entry has been added.
int TFileTransferList::Append(const QString &name, const TFileTransferInfo &info) {
  FItems.push_back({name, info});
  return Count() - 1;
}

int TFileTransferList::AddItem(const QString &name, TFileType type, const QString &source,
                               const QString &dest, double timeStamp, int attr, int index,
                               qint64 uSize, qint64 fSize, bool comp, bool zip, bool enc,
                               bool selected) {
  return Append(name, TFileTransferInfo(type, source, dest, timeStamp, attr, index, uSize, fSize,
                                        comp, zip, enc, selected));
}

// Leaves both sizes and DirIndex at 0 and the entry unselected; UpdateItem can fill in the sizes
// and DirIndex later.
int TFileTransferList::AddItem(const QString &name, TFileType type, const QString &source,
                               const QString &dest, double timeStamp, int attr) {
  return Append(name, TFileTransferInfo(type, source, dest, timeStamp, attr, 0, 0, 0, false, false,
                                        false, false));
}

int TFileTransferList::AddItem(const QString &name, TFileType type, const QString &source,
                               double timeStamp, qint64 fSize, int attr) {
  return Append(name, TFileTransferInfo(type, source, QString(), timeStamp, fSize, attr));
}

// Time stamp and size are 0, so SortByDate puts an error line ahead of entries with a positive
// stamp, and SortBySize puts it behind those with a stored size.
int TFileTransferList::AddError(const QString &message) {
  return Append(message, TFileTransferInfo(ftError, QString(), QString(), 0, 0, 0));
}

int TFileTransferList::AddAndSelectItem(const QString &name, TFileType type, const QString &source,
                                        const QString &dest, double timeStamp, int attr,
                                        bool comp) {
  return Append(name,
                TFileTransferInfo::CreateAndSelect(type, source, dest, timeStamp, attr, comp));
}

// Lets a caller keep just the newest version found for one destination. Text, type, FDest, FName,
// FromZip and the selection stay as they were added.
void TFileTransferList::UpdateItem(int index, const QString &source, double timeStamp, int attr,
                                   int dirIndex, qint64 uSize, qint64 fSize, bool comp, bool zip,
                                   bool enc) {
  if (!Valid(index))
    return;
  TFileTransferInfo &info = FItems[static_cast<size_t>(index)].Info;
  // An equal stamp keeps the version stored first: against 45000.5, a second 45000.5 is ignored
  // and 45000.75 replaces it.
  if (!(timeStamp > info.FTimeStamp))
    return;
  info.FSource = source;
  info.FTimeStamp = timeStamp;
  info.FAttr = attr;
  info.DirIndex = dirIndex;
  info.USize = uSize;
  info.FSize = fSize;
  info.Compressed = comp;
  info.ZipCompressed = zip;
  info.Encrypted = enc;
}

// Turns the line into an error in place, so the indexes of the other lines stay valid. The message
// replaces the display text, while paths, sizes and selection remain.
void TFileTransferList::SetError(int index, const QString &message) {
  if (!Valid(index))
    return;
  FItems[static_cast<size_t>(index)].Info.FType = ftError;
  FItems[static_cast<size_t>(index)].Text = message;
}

void TFileTransferList::UpdateIndex(int index, int dirIndex) {
  if (Valid(index))
    FItems[static_cast<size_t>(index)].Info.DirIndex = dirIndex;
}

int TFileTransferList::IndexOfDestFile(const QString &fileName) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[static_cast<size_t>(i)].Info.FDest == fileName)
      return i;
  return -1;
}

// With 5 entries, maxCount 3 searches indexes 0 to 2, 8 is cut to 5, and 0 finds nothing.
int TFileTransferList::IndexOfSourceFile(const QString &fileName, int maxCount) const {
  const int n = maxCount < 0 ? Count() : std::min(maxCount, Count());
  for (int i = 0; i < n; ++i)
    if (FItems[static_cast<size_t>(i)].Info.FSource == fileName)
      return i;
  return -1;
}

// The stable sort keeps entries with equal stamps in their previous order. Files no longer follow
// their folder entry afterwards, so code that relies on that grouping must run before.
void TFileTransferList::SortByDate() {
  std::stable_sort(FItems.begin(), FItems.end(), [](const TLine &a, const TLine &b) {
    return a.Info.FTimeStamp < b.Info.FTimeStamp;
  });
}

void TFileTransferList::SortBySize() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const TLine &a, const TLine &b) { return a.Info.FSize > b.Info.FSize; });
}

// Later lines move down by one; a loop that removes several entries should run from the last index
// to the first.
void TFileTransferList::RemoveEntry(int index) {
  if (Valid(index))
    FItems.erase(FItems.begin() + index);
}

const TFileTransferInfo &TFileTransferList::GetFileTransferInfo(int index) const {
  return Valid(index) ? FItems[static_cast<size_t>(index)].Info : FNoItem;
}

// The reference for an invalid index points to one shared object that is reset on each such call,
// so values written there do not last.
TFileTransferInfo &TFileTransferList::GetFileTransferInfo(int index) {
  if (Valid(index))
    return FItems[static_cast<size_t>(index)].Info;
  FScratch = FNoItem; // writes outside the list change nothing that is kept
  return FScratch;
}

TFileType TFileTransferList::GetFileType(int index) const {
  return Valid(index) ? FItems[static_cast<size_t>(index)].Info.FType : ftNone;
}

void TFileTransferList::SetFileType(int index, TFileType type) {
  if (Valid(index))
    FItems[static_cast<size_t>(index)].Info.FType = type;
}

bool TFileTransferList::GetSelected(int index) const {
  return Valid(index) && FItems[static_cast<size_t>(index)].Info.IsSelected;
}

void TFileTransferList::SetSelected(int index, bool selected) {
  if (Valid(index))
    FItems[static_cast<size_t>(index)].Info.IsSelected = selected;
}

} // namespace kelbrin
