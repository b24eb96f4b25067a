/*
 * Walks a source folder depth first and appends one line for each folder entered and for each file
 * shown. ScanSelectedFiles sets up a TSelectionScan that writes straight into the caller's list,
 * count and size, and starts it at the base folder. Each call of Scan passes the link check, reads
 * its folder, adds its own lines and then calls itself for the sub-folders, handing down whether
 * the folder counts as selected and the real path used to judge links.
 */
#include "run/SelectionScan.h"

#include "foundation/ExtFileUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/XlFileUtils.h"

namespace kelbrin {

namespace {

class TSelectionScan {
public:
  TSelectionScan(const TTaskSettings &settings, const TExtensionList &entry, const QString &base,
                 const TSelectionScanOptions &options, const TSelectionContext &context, int &count,
                 qint64 &size, std::vector<TSelectionLine> &list)
      : FSettings(settings), FEntry(entry), FBase(base), FOptions(options), FContext(context),
        FTypes(entry), FCount(count), FSize(size), FList(list) {}

  void Scan(const QString &subDir, QString realParent, bool inclInherited, quint32 attr);

private:
  QString FolderText(const QString &subDir) const;
  QString FileLine(const TFindData &found, const TFileInfo &info) const;
  bool Shown(const TFileInfo &info, const QString &name) const;

  const TTaskSettings &FSettings;
  const TExtensionList &FEntry;
  QString FBase;
  const TSelectionScanOptions &FOptions;
  const TSelectionContext &FContext;
  TTypeSelector FTypes;
  int &FCount;
  qint64 &FSize;
  std::vector<TSelectionLine> &FList;
  TWalkChain FChain;
};

QString TSelectionScan::FolderText(const QString &subDir) const {
  return FOptions.FullPaths ? JoinPath(FBase, subDir) : QStringLiteral("./") + subDir;
}

QString TSelectionScan::FileLine(const TFindData &found, const TFileInfo &info) const {
  // The context's period replaces the entry's unless its mode is tmOff, the same choice
  // IsFileSelected makes, so the date shown is of the kind the selection looks at.
  const TTimePeriod &period =
      FContext.CmdTmPeriod.Mode == tmOff ? FEntry.TmPeriod : FContext.CmdTmPeriod;
  const QDateTime when =
      DateTimeFromDays(period.TmRef == trCreate ? info.CreationTime : info.DateTime);
  return u' ' + found.Name + u'|' + DateTimeToStr(when) + u'|' + SizeToText(found.Size);
}

bool TSelectionScan::Shown(const TFileInfo &info, const QString &name) const {
  // The name's type and the other conditions are separate tests, and IsFileSelected does not look
  // at the type, so both are needed.
  const bool selected = FTypes.Selected(name) && IsFileSelected(info, FEntry, FContext);
  const bool archiveRule =
      FOptions.ArchiveCheck && FSettings.UseArchiv &&
      (FSettings.ArchFile || FSettings.ClearDest || IsZipDestMode(FSettings.DestMode));
  // With the archive rule on, the normal listing takes a selected file only while its archive bit
  // is set.
  if (archiveRule)
    return selected && ((info.Attr & faArchive) != 0) != FOptions.Inverse;
  return selected != FOptions.Inverse;
}

void TSelectionScan::Scan(const QString &subDir, QString realParent, bool inclInherited,
                          quint32 attr) {
  const QString folder = AddPathDelimiter(AddPathDelimiter(FBase) + subDir);
  // Refused folders, such as links that are not followed or a folder already being walked, leave
  // no line at all. The guard below is made only after a successful entry, since a refused one has
  // nothing to leave.
  if (!FChain.EnterScanned(folder, attr, subDir.isEmpty(), FSettings.UseJunctions, realParent))
    return;
  const TWalkChainLeave leave(FChain);

  // S: with a list of folders to back up, the folder or an ancestor is in
  // it; in the inverse listing of an exclusion list, the folder or an
  // ancestor is excluded; else the folder is not excluded.
  const bool inList = FEntry.SubDirList.IndexOf(folder) >= 0;
  const bool s = (FEntry.IncludeDirs || FOptions.Inverse) ? (inclInherited || inList) : !inList;
  const bool listed = s != FOptions.Inverse;

  std::vector<TFindData> dirs;
  std::vector<TFindData> files;
  TSearchRec rec;
  // The folder is read to its end and the search closed before any sub-folder is entered, so a
  // deep tree does not hold one open search per level. Files are collected only for a listed
  // folder, and a followed link carries its target's size and dates.
  if (XlFindFirst(folder + QStringLiteral("*"), faAnyFile, rec) == 0) {
    do {
      if (rec.Attr & faDirectory) {
        dirs.push_back(rec.FindData);
      } else if (listed &&
                 rec.Name.compare(QLatin1String(LockFileName), Qt::CaseInsensitive) != 0 &&
                 (rec.FindData.Kind == fkRegular ||
                  (rec.FindData.Kind == fkSymLink &&
                   FollowFileLink(folder + rec.Name, rec.FindData)))) {
        files.push_back(rec.FindData);
      }
    } while (FindNext(rec) == 0);
    FindClose(rec);
  }

  if (listed) {
    // The header's index is kept, not a reference, because adding file lines can move the vector's
    // contents. The count is filled in once the files are known.
    const size_t header = FList.size();
    FList.push_back({u'*' + FolderText(subDir), 0});
    int shown = 0;
    for (const TFindData &f : files) {
      TFileInfo info;
      FindDataToFileInfo(info, f);
      if (!Shown(info, f.Name))
        continue;
      FList.push_back({FileLine(f, info), 0});
      ++shown;
      ++FCount;
      FSize += f.Size;
    }
    FList[header].FileCount = shown;
  } else {
    FList.push_back({u'#' + FolderText(subDir), 0});
  }

  // Only a source with its sub-folders lists them.
  if ((FEntry.IncludeDirs != FOptions.Inverse || listed) && FEntry.SubDirMode == sdmNormal) {
    for (const TFindData &d : dirs)
      Scan(JoinPath(subDir, d.Name), realParent, s, d.Attr);
  }
}

} // namespace

void ScanSelectedFiles(const TTaskSettings &Settings, const TExtensionList &Entry,
                       const QString &Base, const TSelectionScanOptions &Options,
                       const TSelectionContext &Context, int &Count, qint64 &Size,
                       std::vector<TSelectionLine> &List) {
  TSelectionScan scan(Settings, Entry, Base, Options, Context, Count, Size, List);
  scan.Scan(QString(), QString(), false, faDirectory);
}

} // namespace kelbrin
