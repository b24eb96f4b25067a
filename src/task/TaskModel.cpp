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

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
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

// Every folder below dir, hidden ones too, a parent before its children and
// siblings in name order. Links to folders are listed but not entered. Names
// go through the platform layer, so that folders whose names are not UTF-8
// are found and named right.
QStringList SubFoldersOf(const QString &dir) {
  QStringList found;
  QStringList names;
  if (ReadFolderNames(dir, names) != 0)
    return found;
  names.sort();
  const QString prefix = dir.endsWith(u'/') ? dir : dir + u'/';
  for (const QString &name : names) {
    const QString path = prefix + name;
    TFileMeta meta;
    if (ReadFileMeta(path, false, meta) != 0)
      continue;
    if (meta.Kind == fkDirectory) {
      found.append(path);
      found.append(SubFoldersOf(path));
    } else if (meta.Kind == fkSymLink && meta.LinkTargetIsDir) {
      found.append(path);
    }
  }
  return found;
}

} // namespace

void TTaskModel::ApplyDirMasks(TExtensionList &entry, bool add) {
  if (entry.DirMask.isEmpty() || entry.SPath.isEmpty())
    return;
  struct TMatcher {
    QString Mask;
    QRegularExpression Re;
    bool IsRe = false;
  };
  std::vector<TMatcher> matchers;
  for (const QString &m : entry.DirMask) {
    TMatcher t;
    if (m.startsWith(QStringLiteral("##"))) {
      t.Mask = m.mid(1);
    } else if (m.startsWith(u'#')) {
      t.IsRe = true;
      t.Re = QRegularExpression(m.mid(1), QRegularExpression::CaseInsensitiveOption);
      if (!t.Re.isValid())
        continue;
    } else {
      t.Mask = m;
    }
    matchers.push_back(t);
  }
  for (const QString &path : SubFoldersOf(entry.SPath)) {
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    bool hit = false;
    for (const TMatcher &t : matchers) {
      if (t.IsRe)
        hit = t.Re.match(name).hasMatch();
      else
        try {
          hit = MatchesFileMask(t.Mask, name);
        } catch (const EKlError &) {
          hit = false;
        }
      if (hit)
        break;
    }
    if (!hit)
      continue;
    if (add)
      entry.SubDirList.Add(path, true);
    else {
      const int i = entry.SubDirList.IndexOf(path);
      if (i >= 0 && entry.SubDirList.At(i).FromMask)
        entry.SubDirList.Remove(path);
    }
  }
}

QString TTaskModel::TaskLogFile(const QString &taskFile) const {
  if (Settings.TaskLogName.isEmpty())
    return ProgramContext().DefaultLogFile;
  return MakeLogFileName(Settings.TaskLogName, taskFile, Settings.Destination, true);
}

} // namespace kelbrin
