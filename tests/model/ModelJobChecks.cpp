// The checks of the restore to the original places, of the kept copies, of
// the restore of a point in time, of the archives by 7-Zip and of the
// clean-up.

#include "model/ModelChecks.h"

#include <algorithm>
#include <functional>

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

namespace {

// The kept places that break the order of the generations.
struct TKeptOrder {
  QList<QByteArray> Foreign, Beyond, Gaps;
};

// The kept versions of one copy or archive, the kept folder's one or
// generation by generation: each an earlier version (versions: those of the
// earlier runs, the oldest first) than the generation before it, without
// gaps and none beyond those kept. NameOf gives the place of a generation,
// ShaOf the content of a kept place (empty: not there); Matched is told of
// each kept place that holds its version.
void JudgeGenerations(
    const TBackupDraw &drawn, const QList<QByteArray> &versions,
    const std::function<QByteArray(int)> &NameOf,
    const std::function<QByteArray(const QByteArray &)> &ShaOf, TKeptOrder &out,
    const std::function<void(const QByteArray &, const QByteArray &)> &Matched = {}) {
  qsizetype before = versions.size();
  bool gap = false;
  for (int generation = drawn.KeepFolder ? 0 : 1; generation <= (drawn.KeepFolder ? 0 : 9);
       ++generation) {
    const QByteArray kept = NameOf(generation);
    const QByteArray sha = ShaOf(kept);
    if (sha.isEmpty()) {
      gap = true;
      continue;
    }
    if (generation > drawn.KeepGenerations && !drawn.KeepFolder) {
      out.Beyond << kept;
      continue;
    }
    if (gap)
      out.Gaps << kept;
    const qsizetype at = versions.mid(0, before).lastIndexOf(sha);
    if (at < 0) {
      out.Foreign << kept;
      continue;
    }
    before = at;
    if (Matched)
      Matched(kept, sha);
  }
}

// The copies of a backup that keeps copies, without the kept ones and the
// markers.
QList<QByteArray> CurrentCopies(const TBackupDraw &drawn, const TSnapshot &backup) {
  QList<QByteArray> out;
  for (const auto &[rel, seen] : backup)
    if (seen.Kind == 'f' && NameOf(rel) != "$TimeStamp.klu" && !rel.endsWith(".kllink") &&
        KeptCopyOf(drawn, rel).isEmpty())
      out << rel;
  return out;
}

} // namespace

void TChecker::KeptCopies(const TBackupDraw &drawn, TBackupState &now,
                          const TBackupState *earlier) {
  const QByteArray folder = FCase.Path("backup");
  ReadEncrypted(folder, now.Disk);
  const auto held = [&](const QByteArray &rel) {
    return now.Backup.count(rel) && now.Backup.at(rel).Kind == 'f';
  };
  QList<QByteArray> notKept;
  TKeptOrder order;
  for (const QByteArray &copy : CurrentCopies(drawn, now.Backup)) {
    const QList<QByteArray> versions =
        earlier && earlier->Versions.count(copy) ? earlier->Versions.at(copy) : QList<QByteArray>();
    const QByteArray current = UnpackedSha(folder + '/' + copy);
    now.Versions[copy] = versions + QList<QByteArray>{current};
    // Replaced by other content: the version it held is kept, the newest.
    const bool replaced = !versions.isEmpty() && versions.last() != current;
    const bool packed = RestoredName(folder, copy) != copy;
    const QByteArray newest = KeptCopyName(drawn, copy, drawn.KeepFolder ? 0 : 1, packed);
    if (replaced && (!held(newest) || UnpackedSha(folder + '/' + newest) != versions.last()))
      notKept << newest;
    JudgeGenerations(
        drawn, versions, [&](int g) { return KeptCopyName(drawn, copy, g, packed); },
        [&](const QByteArray &kept) {
          return held(kept) ? UnpackedSha(folder + '/' + kept) : QByteArray();
        },
        order);
  }
  if (!notKept.isEmpty())
    Fail("a replaced copy was not kept as the newest generation", List(notKept));
  if (!order.Foreign.isEmpty())
    Fail("a kept copy holds no earlier version of its copy (in the order of the generations)",
         List(order.Foreign));
  if (!order.Beyond.isEmpty())
    Fail("a kept copy beyond the generations kept", List(order.Beyond));
  if (!order.Gaps.isEmpty())
    Fail("the kept generations have a gap", List(order.Gaps));
}

namespace {

// Two readings of an archive: the same entries, kinds, modes and contents.
bool SameEntries(const TSnapshot &a, const TSnapshot &b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto &x, const auto &y) {
    return x.first == y.first && x.second.Kind == y.second.Kind && x.second.Mode == y.second.Mode &&
           x.second.Size == y.second.Size && x.second.Hash == y.second.Hash;
  });
}

// Whether 7-Zip can be asked about an archive: one without entries is passed
// over, since 7-Zip takes a split one (the spanning signature and the end
// record) for no archive.
bool HoldsEntries(const QByteArray &path) {
  return ReadAll(path).contains(QByteArray("PK\x01\x02", 4));
}

} // namespace

void TChecker::KeptArchives(const TBackupDraw &drawn, TBackupState &now,
                            const TBackupState *earlier) {
  const QByteArray folder = FCase.Path("backup");
  if (earlier)
    now.ArchiveReads.insert(earlier->ArchiveReads.begin(), earlier->ArchiveReads.end());
  QList<QByteArray> notKept, unread, failed;
  TKeptOrder order;
  for (const QByteArray &archive : ArchiveNames(drawn)) {
    const QList<QByteArray> versions = earlier && earlier->Versions.count(archive)
                                           ? earlier->Versions.at(archive)
                                           : QList<QByteArray>();
    const QByteArray current = ArchiveSetSha(folder + '/' + archive);
    now.Versions[archive] = versions;
    if (!current.isEmpty()) {
      now.Versions[archive] << current;
      if (!now.ArchiveReads.count(current))
        now.ArchiveReads[current] = ArchiveRead(drawn, folder + '/' + archive);
    }
    // Replaced by another archive: the one it was is kept, the newest.
    const QByteArray newest = KeptArchiveName(archive, drawn.KeepFolder ? 0 : 1);
    if (!current.isEmpty() && !versions.isEmpty() && versions.last() != current &&
        ArchiveSetSha(folder + '/' + newest) != versions.last())
      notKept << newest;
    JudgeGenerations(
        drawn, versions, [&](int g) { return KeptArchiveName(archive, g); },
        [&](const QByteArray &kept) { return ArchiveSetSha(folder + '/' + kept); }, order,
        [&](const QByteArray &kept, const QByteArray &sha) {
          // Read under its kept name, its segments found beside it by that name.
          const QByteArray path = folder + '/' + kept;
          if (!SameEntries(ArchiveRead(drawn, path), now.ArchiveReads.at(sha)))
            unread << kept;
          else if (HoldsEntries(path))
            if (const QByteArray said = SevenZipTest(path); !said.isEmpty())
              failed << kept + ": " + said.simplified();
        });
  }
  if (!notKept.isEmpty())
    Fail("a replaced archive was not kept as the newest generation", List(notKept));
  if (!order.Foreign.isEmpty())
    Fail("a kept archive is no earlier archive of its name (in the order of the generations)",
         List(order.Foreign));
  if (!order.Beyond.isEmpty())
    Fail("a kept archive beyond the generations kept", List(order.Beyond));
  if (!order.Gaps.isEmpty())
    Fail("the kept archives have a gap", List(order.Gaps));
  if (!unread.isEmpty())
    Fail("a kept archive does not read as it did when it was made", List(unread));
  if (!failed.isEmpty())
    Fail("7z does not pass a kept archive", failed.join("; "));
}

void TChecker::RestoredPointInTime(const TBackupDraw &drawn, const TBackupState &second,
                                   const TSnapshot &restored, const TProgramRun &run) {
  const QByteArray folder = FCase.Path("backup");
  std::map<QByteArray, QByteArray> expected; // target -> content
  for (const QByteArray &copy : CurrentCopies(drawn, second.Backup))
    if (second.Versions.count(copy))
      expected[RestoredName(folder, copy)] = second.Versions.at(copy).last();
  // A copy of a file beside a folder of that name (the file became a
  // folder): one of them cannot come back.
  std::set<QByteArray> inTheWay;
  for (const auto &[target, sha] : expected)
    for (QByteArray at = ParentOf(target); !at.isEmpty(); at = ParentOf(at))
      if (expected.count(at))
        inTheWay.insert({at, target});
  QList<QByteArray> missing, differ, strays;
  for (const auto &[target, sha] : expected) {
    if (inTheWay.count(target))
      continue;
    const auto it = restored.find(target);
    if (it == restored.end() || it->second.Kind != 'f')
      missing << target;
    else if (it->second.Hash != sha)
      differ << target;
  }
  for (const auto &[rel, seen] : restored)
    if (seen.Kind != 'd' && !expected.count(rel) && !inTheWay.count(rel))
      strays << rel;
  if (!missing.isEmpty())
    Fail("a file of the second backup did not come back at its point in time", List(missing));
  if (!differ.isEmpty())
    Fail("a file came back in another version than the second backup's", List(differ));
  if (!strays.isEmpty())
    Fail("the restore of a point in time made what the second backup did not hold", List(strays));
  ExitTells(run, expected.empty() || !inTheWay.empty());
}

void TChecker::ArchivesPass7z(const TBackupDraw &drawn) {
  QList<QByteArray> failed;
  for (const QByteArray &archive : ArchiveNames(drawn))
    if (HoldsEntries(FCase.Path("backup/" + archive)))
      if (const QByteArray said = SevenZipTest(FCase.Path("backup/" + archive)); !said.isEmpty())
        failed << archive + ": " + said.simplified();
  if (!failed.isEmpty())
    Fail("7z does not pass an archive the backup wrote", failed.join("; "));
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
