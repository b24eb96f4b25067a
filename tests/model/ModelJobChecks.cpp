// The checks of the restore to the original places and of the clean-up.

#include "model/ModelChecks.h"

namespace kelbrin::model {

namespace {

// A copy of the backup as the restore to the original places sees it.
struct TBack {
  QByteArray Hash;
  mode_t Mode = 0;
  qint64 Mtime = 0;
  bool Plain = true;
};

// The copies of a backup by full paths, by the place they restore to.
std::map<QByteArray, TBack> BackedUp(const TCase &c, const TBackupState &state) {
  std::map<QByteArray, TBack> out;
  ReadEncrypted(c.Path("backup"), state.Disk);
  const QByteArray prefix = c.RootPath() + '/';
  for (const auto &[rel, seen] : state.Backup) {
    if (seen.Kind != 'f' || !rel.startsWith(prefix) || NameOf(rel).endsWith(".kllink"))
      continue;
    const QByteArray target = RestoredName(c.Path("backup"), rel);
    const bool plain = target == rel;
    out[target.mid(prefix.size())] = {UnpackedSha(c.Path("backup/" + rel)), seen.Mode, seen.Mtime,
                                      plain};
  }
  return out;
}

// Where the synchronisation may delete: the folders the sources took, a
// source of chosen files only at its own level.
bool MayDelete(const TBackupDraw &drawn, const QByteArray &rel) {
  const QByteArray parent = ParentOf(rel);
  for (const TSourceDraw &source : drawn.Sources)
    if (source.ChosenFiles ? parent == source.Rel : InOrBelow(parent, source.Rel))
      return true;
  return false;
}

} // namespace

void TChecker::RestoredOrigin(const TJobDraw &jobs, const TBackupState &state,
                              const TSnapshot &before, const TSnapshot &after,
                              const TProgramRun &run) {
  const std::map<QByteArray, TBack> back = BackedUp(FCase, state);
  const int overwrite = jobs.Origin.Overwrite;
  const bool sync = jobs.Origin.Sync;
  bool failed = false;
  QList<QByteArray> notBack, replaced, kept, deleted, made, changed, left;
  std::set<QByteArray> paths;
  for (const auto &entry : before)
    paths.insert(entry.first);
  for (const auto &entry : after)
    paths.insert(entry.first);
  for (const QByteArray &path : paths) {
    const auto b = before.find(path), a = after.find(path);
    const TSeen *was = b == before.end() ? nullptr : &b->second;
    const TSeen *now = a == after.end() ? nullptr : &a->second;
    if (const auto copy = back.find(path); copy != back.end()) {
      if (was && was->Kind != 'f') {
        failed = true; // a folder or link stands there now: it may fail
        continue;
      }
      const bool older = was && was->Mtime + 2 < copy->second.Mtime;
      const bool newer = was && was->Mtime > copy->second.Mtime + 2;
      const bool mustBack = !was || overwrite == 0 || (overwrite == 1 && older);
      const bool mustStay = was && (overwrite == 2 || (overwrite == 1 && newer));
      const bool isBack = now && now->Kind == 'f' && now->Hash == copy->second.Hash;
      if (mustBack && !isBack)
        (Excused(run, path, before) ? failed = true : (notBack << path, false));
      if (mustStay && (!now || now->Hash != was->Hash))
        replaced << path;
      continue;
    }
    if (was && !now) {
      const bool folder = was->Kind == 'd';
      if (!sync || !MayDelete(jobs.Backup, folder ? path + "/x" : path))
        deleted << path;
      continue;
    }
    if (!was && now) {
      bool onTheWay = false;
      for (auto it = back.lower_bound(path); it != back.end() && !onTheWay; ++it)
        onTheWay = IsBelow(it->first, path);
      if (!(now->Kind == 'd' && onTheWay))
        made << path;
      continue;
    }
    if (was->Kind == 'd' && now->Kind == 'd') {
      bool held = false;
      for (auto it = back.lower_bound(path); it != back.end() && !held; ++it)
        held = IsBelow(it->first, path);
      if (was->Mode != now->Mode && !held)
        changed << path + " (mode of a folder)";
      continue;
    }
    if (was->Kind != now->Kind || was->Hash != now->Hash || was->Mode != now->Mode ||
        was->Mtime != now->Mtime)
      changed << path;
  }
  // A file beside the backed-up files of a folder the backup took goes.
  if (sync && run.ExitCode == 0)
    for (const auto &[path, seen] : after) {
      if (seen.Kind != 'f' || NameOf(path) != "planted.txt" || back.count(path))
        continue;
      bool normal = false, beside = false;
      for (const TSourceDraw &source : jobs.Backup.Sources)
        normal = normal || (!source.ChosenFiles && InOrBelow(ParentOf(path), source.Rel));
      for (const auto &entry : back)
        beside = beside || ParentOf(entry.first) == ParentOf(path);
      if (normal && beside)
        left << path;
    }
  if (!notBack.isEmpty())
    Fail("a backed-up file did not come back", List(notBack));
  if (!replaced.isEmpty())
    Fail("a file the overwrite rule keeps was replaced", List(replaced));
  if (!deleted.isEmpty())
    Fail("the restore deleted what is not in the folders the backup took", List(deleted));
  if (!made.isEmpty())
    Fail("the restore made what the backup does not hold", List(made));
  if (!changed.isEmpty())
    Fail("the restore changed what the backup does not hold", List(changed));
  if (!left.isEmpty())
    Fail("the synchronisation kept a file the backup lacks in a folder it took", List(left));
  // A backup without files tells that it has nothing to restore.
  ExitTells(run, failed || back.empty());
}

void TChecker::CleanedUp(const TCleanupDraw &drawn, const TCleanupPick &pick,
                         const TSnapshot &before, const TSnapshot &after, const TProgramRun &run) {
  const QByteArray &dir = drawn.Directory;
  QList<QByteArray> outside, keptFiles, lostFiles, changed, lostFolders, emptyLeft, keptFolders;
  // Whether the run deleted anything, which starts the removal of emptied
  // folders.
  bool deleting = false;
  for (const auto &[path, was] : before)
    deleting = deleting || (was.Kind == 'f' && InOrBelow(path, dir) && !after.count(path));
  auto emptyAfter = [&](const QByteArray &folder) {
    for (auto it = after.upper_bound(folder); it != after.end(); ++it)
      if (IsBelow(it->first, folder))
        return false;
    return true;
  };
  auto pickedRoot = [&](const QByteArray &path) -> const QByteArray * {
    for (const QByteArray &root : pick.Folders)
      if (InOrBelow(path, root))
        return &root;
    return nullptr;
  };
  auto openRoot = [&](const QByteArray &path) {
    for (const QByteArray &root : pick.Open)
      if (InOrBelow(path, root))
        return true;
    return false;
  };
  for (const auto &[path, was] : before) {
    const auto a = after.find(path);
    const TSeen *now = a == after.end() ? nullptr : &a->second;
    if (!InOrBelow(path, dir)) {
      if (!now || now->Hash != was.Hash || now->Mode != was.Mode)
        outside << path;
      continue;
    }
    if (drawn.Subject == 1) {
      if (openRoot(path))
        continue;
      if (const QByteArray *root = pickedRoot(path)) {
        if (now && (path != *root || drawn.EmptyRoot))
          keptFolders << path;
        continue;
      }
      if (!now)
        (was.Kind == 'd' ? lostFolders : lostFiles) << path;
      continue;
    }
    if (was.Kind == 'f') {
      if (pick.Open.count(path))
        continue;
      if (pick.Files.count(path) && now)
        keptFiles << path;
      else if (!pick.Files.count(path) && !now)
        lostFiles << path;
      else if (now && (now->Hash != was.Hash || now->Mtime != was.Mtime))
        changed << path;
    } else if (was.Kind == 'd') {
      const bool mayGo = drawn.EmptyDirs && deleting && (path != dir || drawn.EmptyRoot);
      if (!now && !mayGo)
        lostFolders << path;
      // The folder the job names may stay though emptied (the program keeps
      // it always, as its help says).
      else if (now && mayGo && path != dir && run.ExitCode == 0 && emptyAfter(path))
        emptyLeft << path;
    }
  }
  for (const auto &[path, now] : after)
    if (!before.count(path))
      outside << path;
  if (!outside.isEmpty())
    Fail("the clean-up changed what lies outside its folder", List(outside));
  if (!keptFiles.isEmpty())
    Fail("the clean-up kept a file its rules select", List(keptFiles));
  if (!keptFolders.isEmpty())
    Fail("the clean-up kept what a selected root folder holds", List(keptFolders));
  if (!lostFiles.isEmpty())
    Fail("the clean-up deleted a file its rules do not select", List(lostFiles));
  if (!lostFolders.isEmpty())
    Fail("the clean-up deleted a folder its rules keep", List(lostFolders));
  if (!changed.isEmpty())
    Fail("the clean-up changed a file it keeps", List(changed));
  if (!emptyLeft.isEmpty())
    Fail("the clean-up left an emptied folder", List(emptyLeft));
  ExitTells(run, false);
}

} // namespace kelbrin::model
