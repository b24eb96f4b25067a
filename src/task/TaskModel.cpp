#include "task/TaskModel.h"

#include "copyengine/Crypt.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlTaskNames.h"
#include "foundation/KlUtils.h"
#include "foundation/NumberUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/StringUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/FileMeta.h"
#include "task/BackupLog.h"
#include "task/KeptCopyNames.h"
#include "task/TaskFileKeys.h"
#include "task/TaskFileValues.h"

#include "KelbrinVersion.h"

#include <QFile>
#include <climits>
#include <optional>
#include <sys/stat.h>

namespace kelbrin {

using namespace taskfile;

QString ProgramVersionText() {
  const QString v = ProgramContext().ProgramVersionInfo.Version;
  return v.isEmpty() ? QStringLiteral(KELBRIN_VERSION_TEXT) : v;
}

QString RootDirZipCaption() {
  return _("<root directory>");
}

// ---- The model ----------------------------------------------------------------

TTaskModel::TTaskModel() : NewPeriod(DefaultNewPeriod()) {
  SetTaskDefaults();
}

void TTaskModel::SetTaskDefaults() {
  const TKlSettings &p = Prefs();
  TTaskSettings &s = Settings;
  const QString keptZipName = s.UserZipName;
  s = TTaskSettings();
  InitFtpParams(s.FtpPar);
  InitMailData(s.MailData);
  s.Compress = p.CopySettings.CompMode != 0;
  s.ZipCompress = p.CopySettings.CompMode == 1;
  s.TaskBufferSize = p.CopySettings.BufferSize;
  s.AktNoComp = CommaTextToList(p.CopySettings.NoCompress);
  s.TaskProtMode = p.LogSettings.LogMode & 0x47;
  s.TaskLogName =
      (p.LogSettings.LogMode & lmTaskLogName) ? QStringLiteral("%taskname%.log") : QString();
  s.DriveId = p.OtherSettings.DefDriveId;
  s.UserZipName = keptZipName.isEmpty() ? QStringLiteral("KL-Zip-%date%") : keptZipName;
  s.ZipName = s.UserZipName;
  InitBakSecSettings(s.BakSec);
  InitSyncSecSettings(s.SyncSec);
  InitExternalProg(s.BuPreCmd, 1);
  InitExternalProg(s.BuPostCmd, 1);
  s.UserAccount = CmdAltUser.Username;
  s.UserPwd = CmdAltUser.Password;
  MaskExprs.clear();
  EditStatus = esNew;
}

bool TTaskModel::HasFatalLoadProblems() const {
  for (const TLoadProblem &p : LoadProblems)
    if (p.Fatal)
      return true;
  return false;
}

QStringList TTaskModel::LoadProblemTexts(bool fatalOnly) const {
  QStringList list;
  for (const TLoadProblem &p : LoadProblems)
    if (p.Fatal || !fatalOnly)
      list << p.Text;
  return list;
}

void TTaskModel::SaveDirCounts() {
  for (TExtensionList &e : Dirs) {
    e.SCount = e.ICount;
    e.SBytes = e.IBytes;
    e.SSyncCount = e.SyncCount;
  }
}

void TTaskModel::RestoreDirCounts() {
  for (TExtensionList &e : Dirs) {
    e.ICount = e.SCount;
    e.IBytes = e.SBytes;
    e.SyncCount = e.SSyncCount;
  }
}

namespace {

// Tags (add) or untags the folders below relDir of base that match filter;
// a matched folder is not searched further, links are neither matched nor
// entered. byPath: the pattern is matched against the full path with a
// trailing delimiter, else against the folder name.
void FindMaskedDirs(const QString &base, const QString &relDir, bool add, const TTextFilter &filter,
                    bool byPath, TSubDirList &list) {
  const QString folder = AddPathDelimiter(JoinPath(base, relDir));
  TSearchRec rec;
  if (XlFindFirst(folder + QStringLiteral("*"), faAnyFile, rec) != 0)
    return;
  std::vector<QString> descend;
  do {
    if ((rec.Attr & faDirectory) == 0 || (rec.Attr & faSymLink) != 0)
      continue;
    const QString path = folder + rec.Name + u'/';
    if (!filter.MatchesFilter(byPath ? path : rec.Name)) {
      descend.push_back(rec.Name);
    } else if (add) {
      list.Add(path, true);
    } else {
      const int i = list.IndexOf(path);
      if (i >= 0 && list.At(i).FromMask)
        list.Remove(path);
    }
  } while (FindNext(rec) == 0);
  FindClose(rec);
  for (const QString &name : descend)
    FindMaskedDirs(base, JoinPath(relDir, name), add, filter, byPath, list);
}

} // namespace

void TTaskModel::ApplyDirMasks(TExtensionList &entry, bool add) {
  if (entry.SPath.isEmpty() || IsReparsePoint(entry.SPath))
    return;
  TTextFilter filter(false, true);
  for (const QString &mask : entry.DirMask) {
    if (mask.isEmpty())
      continue;
    // "#" starts a regular expression, "##" a wildcard pattern with a literal "#".
    const bool regular = mask.startsWith(u'#') && !mask.startsWith(QStringLiteral("##"));
    const QString text = mask.startsWith(u'#') ? mask.mid(1) : mask;
    if (text.isEmpty())
      continue;
    filter.SetMode(fmInclude);
    filter.SetRegular(regular);
    if (!filter.TrySetFilter(text))
      continue;
    FindMaskedDirs(entry.SPath, QString(), add, filter, text.contains(u'/'), entry.SubDirList);
  }
}

QString TTaskModel::TaskLogFile(const QString &taskFile) const {
  if (Settings.TaskLogName.isEmpty())
    return ProgramContext().DefaultLogFile;
  return MakeLogFileName(Settings.TaskLogName, taskFile, Settings.Destination, true);
}

} // namespace kelbrin
