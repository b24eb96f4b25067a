/*
 * Removes the backup folder of one source from a task's destination, on a local path or an FTP
 * server. PlanBackupRemoval works out the folder without touching the disk or the server and sets
 * Offer only if that folder belongs to the chosen source alone. The plan then goes to
 * DeleteLocalBackup or DeleteFtpBackup, depending on its Ftp flag; each refuses a plan that is not
 * offered or is meant for the other. Both report the outcome in a TBackupDeletion.
 */
#include "editor/BackupRemoval.h"

#include "foundation/DeleteGuard.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/StringUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/SysErrors.h"
#include "store/FtpConnection.h"
#include "store/GuardedStore.h"
#include "store/LocalStore.h"
#include "task/FtpParams.h"

#include <memory>

namespace kelbrin {

namespace {

// Yields one spelling for the path comparisons: backslashes become slashes and one trailing slash
// goes, so "D:\bak\docs\" ends as "D:/bak/docs". The size check keeps a lone "/" from becoming
// empty.
QString BackupFolderOf(const TTaskSettings &s, const QString &base, const QString &source) {
  QString d = GetDestDirOfSource(s.DestMode, s.DriveId, base, source);
  d.replace(u'\\', u'/');
  if (d.size() > 1 && d.endsWith(u'/'))
    d.chop(1);
  return d;
}

bool StrictlyBelow(const QString &base, const QString &path) {
  return IsSubPath(base, path) && !IsSamePath(base, path);
}

// Tests both directions, because deleting a folder harms a path inside it just as it does when the
// folder lies inside that path.
bool Overlap(const QString &a, const QString &b) {
  return IsSubPath(a, b) || IsSubPath(b, a);
}

QString DeletedText(const QString &folder, int deleted) {
  return SafeFormat(_("Directory was deleted: \"%s\""), {folder}) + u'\n' +
         CountToText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), deleted,
                     true);
}

} // namespace

// Offer is set only after the last check; an early return hands back a partly filled plan. The
// line is an index into model.Dirs.
TBackupRemovalPlan PlanBackupRemoval(const TTaskModel &model, int line, const QString &buDir) {
  TBackupRemovalPlan plan;
  // A line that passes also proves that Dirs is not empty, which front() below relies on.
  if (line < 0 || line >= static_cast<int>(model.Dirs.size()))
    return plan;
  const TTaskSettings &s = model.Settings;
  plan.Source = model.Dirs[static_cast<size_t>(line)].SPath;
  for (const TExtensionList &entry : model.Dirs)
    plan.Sources.append(entry.SPath);
  plan.Ftp = MediumTraits(s.Medium).ServerAddress;
  if (IsZipDestMode(s.DestMode) || s.ClearDest)
    return plan;
  const QString label = model.Dirs.front().VName;
  if (MediumTraits(s.Medium).ServerAddress) {
    plan.Base = ExpandDestPlaceholders(s.FtpPar.Directory, label, s.BackupCount);
    plan.Base.replace(u'\\', u'/');
  } else {
    plan.Base = ExpandDestPlaceholders(s.Destination, label, s.BackupCount);
    // An absolute buDir replaces the expanded destination, a relative one is appended to it.
    // Server destinations ignore buDir.
    if (!buDir.isEmpty())
      plan.Base = IsAbsolutePath(buDir) ? buDir : JoinPath(plan.Base, buDir);
    if (IsSubPath(plan.Source, plan.Base))
      return plan; // the destination lies inside the source
  }
  if (plan.Base.isEmpty())
    return plan;
  plan.Folder = BackupFolderOf(s, plan.Base, plan.Source);
  // Only a folder of this source alone, strictly inside the destination.
  if (!StrictlyBelow(plan.Base, plan.Folder) ||
      (MediumTraits(s.Medium).FilePaths && Overlap(plan.Folder, plan.Source)))
    return plan;
  // With "D:/bak/a" as the folder, another source backed up to "D:/bak/a/sub" or to "D:/bak" rules
  // out the offer, since deleting the tree would take that source's files or part of its folder.
  for (int i = 0; i < static_cast<int>(model.Dirs.size()); ++i) {
    if (i == line)
      continue;
    const QString other = BackupFolderOf(s, plan.Base, model.Dirs[static_cast<size_t>(i)].SPath);
    if (Overlap(other, plan.Folder))
      return plan;
  }
  plan.Offer = true;
  return plan;
}

TBackupDeletion DeleteLocalBackup(const TBackupRemovalPlan &plan) {
  TBackupDeletion result;
  if (!plan.Offer || plan.Ftp) {
    result.Message = SafeFormat(_("Error deleting directory: \"%s\""), {plan.Folder});
    return result;
  }
  // Checked first because a path that is not found counts as success further down; a destination
  // that is absent would otherwise be reported as a finished deletion.
  if (!XlDirectoryExists(plan.Base, true)) {
    result.Message = SafeFormat(_("Directory \"%s\" not found!"), {plan.Base});
    return result;
  }
  // The one guard of deleting steps, with the task's sources.
  TDeleteGuard guard;
  for (const QString &source : plan.Sources)
    guard.AddReadFolder(source);
  if (const TGuardVerdict v = guard.Permit(plan.Folder); !v.Ok()) {
    result.Message = v.Text();
    return result;
  }
  const int before = XlDirectoryExists(plan.Folder, false) ? CountFiles(plan.Folder, true, {}) : 0;
  // Through the guard's layer on a store of the folder above it: no link
  // below it followed (a link as the folder goes as a link).
  const TStoreResult r = AtLocalPath(plan.Folder, [&](TLocalStore &parent, const QString &name) {
    int files = 0;
    return TGuardedStore(parent, guard).DeleteTree(name, false, files);
  });
  // Nothing there is nothing to delete.
  const bool ok = r.Ok() || r.Code == ERROR_FILE_NOT_FOUND || r.Code == ERROR_PATH_NOT_FOUND;
  const int after = XlDirectoryExists(plan.Folder, false) ? CountFiles(plan.Folder, true, {}) : 0;
  // Counted from the disk, so a deletion that stops halfway is still reported: 12 files before and
  // 3 after give 9, even when Ok is false.
  result.Deleted = before - after;
  result.Ok = ok;
  result.Message = ok ? DeletedText(plan.Folder, result.Deleted)
                      : SafeFormat(_("Error deleting directory: \"%s\""), {plan.Folder});
  return result;
}

TBackupDeletion DeleteFtpBackup(const TBackupRemovalPlan &plan, const TTaskSettings &settings,
                                TUserInteraction &asker) {
  TBackupDeletion result;
  if (!plan.Offer || !plan.Ftp)
    return result;
  TFtpParams params = settings.FtpPar;
  // Changes only the local copy; Base already has its placeholders expanded.
  params.Directory = plan.Base;
  std::unique_ptr<TFtpConnection> ftp;
  if (!TFtpConnection::ConnectJob(params, asker, ftp) || !ftp) {
    result.Message = _("Connection to FTP server failed");
    return result;
  }
  if (!ftp->ChangeToDir(plan.Folder)) {
    result.Message = SafeFormat(_("Could not change to directory: \"%s\""), {plan.Folder});
  } else if (int count = 0; ftp->DeleteTree(plan.Folder, true, count)) {
    result.Ok = true;
    result.Deleted = count;
    result.Message = DeletedText(plan.Folder, count);
  } else {
    result.Message = SafeFormat(_("Error deleting directory: \"%s\""), {plan.Folder});
  }
  ftp->Disconnect();
  return result;
}

} // namespace kelbrin
