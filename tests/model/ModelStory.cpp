/*
 * Draws a random story from a seed, plays it against the program and turns the failures found into
 * text. DrawStory fixes the tree, the jobs, the changes and a seed for later draws; RunStory hands
 * them to a TStoryRun, whose Go runs the backups, then the restores, a verify and a clean-up in
 * one case folder. A step takes snapshots of that folder around the program's run and lets a
 * TChecker judge them. TBackupState carries what the last backup selected and stored to the steps
 * after it, so their order matters, and so does the order of the random draws: one more draw gives
 * the same seed another story.
 */
#include "model/ModelStory.h"

#include "model/ModelCase.h"
#include "model/ModelChecks.h"

#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin::model {

namespace {

// The changes that leave the task's source folders standing.
std::vector<TChange> KeepSources(std::vector<TChange> changes, const TBackupDraw &backup) {
  const QList<QByteArray> kept = KeptFolders(backup);
  // Edit, Touch and NewDir take nothing away and pass at once. Another change is dropped when it
  // hits a kept folder or a parent of one: with "src/a/b" kept, a change of "src/a" goes, one of
  // "src/a/b/x" stays.
  std::erase_if(changes, [&](const TChange &change) {
    if (change.What == TChange::Edit || change.What == TChange::Touch ||
        change.What == TChange::NewDir)
      return false;
    for (const QByteArray &folder : kept)
      if (folder == change.Rel || IsBelow(folder, change.Rel))
        return true;
    return false;
  });
  return changes;
}

// Flips one byte in the middle of a copy's data, keeping its size and time.
bool Damage(const QByteArray &path) {
  // The times are read before the write, as they are put back after it.
  struct stat st {};
  const auto [start, length] = DataRange(path);
  if (::stat(path.constData(), &st) != 0 || length < 2)
    return false;
  const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return false;
  // Counted from the start of the data, not of the file, so that a packed copy is hit in its
  // stream and not in its header: start 20 and length 100 give offset 70.
  const off_t at = off_t(start + length / 2);
  char c = 0;
  bool ok = ::pread(fd, &c, 1, at) == 1;
  // XOR with a value other than 0 changes the byte whatever it was, so the damage is never without
  // effect.
  c = char(c ^ 0x5a);
  ok = ok && ::pwrite(fd, &c, 1, at) == 1;
  ::close(fd);
  // With the old times and the same size, only a look at the content can find the damage.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  return ::utimensat(AT_FDCWD, path.constData(), times, 0) == 0 && ok;
}

// The folder an archive of the backup restores into (below the restore's
// folder): its source's last name for an archive per source.
QByteArray ArchiveTop(const TBackupDraw &drawn, qsizetype index) {
  // In mode 5 archives and sources run in parallel, so index must be that of a source; in the
  // other modes it is not used.
  return drawn.DestMode == 5 ? NameOf(drawn.Sources[size_t(index)].Rel) : QByteArray();
}

// The entries of the backup's archives (archives: relative to "backup/",
// one for each of ArchiveNames, "" for none) as one snapshot: those of the
// task's one archive as they are, those of an archive per source below the
// source's last name (where the task by last folders puts its copies).
TSnapshot ArchivesSnap(const TCase &c, const TBackupDraw &drawn,
                       const QList<QByteArray> &archives) {
  TSnapshot out;
  for (qsizetype i = 0; i < archives.size(); ++i) {
    // An empty name only holds its place: dropping it from the list would shift the later archives
    // to the wrong source.
    if (archives[i].isEmpty())
      continue;
    const QByteArray path = c.Path("backup/" + archives[i]);
    const TSnapshot entries = ArchiveRead(drawn, path);
    if (drawn.DestMode != 5) {
      out = entries;
      continue;
    }
    const QByteArray top = ArchiveTop(drawn, i);
    // The source's own folder is added by hand, so that an archive without entries still counts as
    // an empty folder, while an archive that is not there adds nothing.
    if (::access(path.constData(), F_OK) == 0)
      out[top].Kind = 'd';
    for (const auto &[rel, seen] : entries)
      out[top + '/' + rel] = seen;
  }
  return out;
}

// The files a third backup finds changed: some taken files with new content
// and a time days after every earlier one, some deleted, one new. Nothing
// else changes, so that the second backup's state lies before a point in
// time and the third's after it.
TTree ThirdTree(const TTree &tree, const TSelection &selection, TRandom &random) {
  TTree out = tree;
  for (const auto &[place, taken] : selection.Files) {
    // Looked up in the changed copy, so a file that is already removed from it is passed over.
    TNode *node = out.Find(taken.Source);
    if (taken.Take != TTake::Yes || !node || node->Kind != TKind::File)
      continue;
    // The draw for a deletion is made only where the one for a change fails, so a file is never
    // both. The size grows too, and the time falls within one day from ThirdTimes (at most 86399
    // seconds after it).
    if (Chance(random, 35)) {
      node->Seed = quint32(random());
      node->Size += 5;
      node->Mtime = ThirdTimes + qint64(random() % 86400);
    } else if (Chance(random, 8)) {
      out.Remove(taken.Source);
    }
  }
  // Needs at least one source; with several, the one whose backup place sorts first gets the new
  // file.
  const QByteArray top = selection.SourceTops.begin()->second;
  if (!out.Find(top + "/late.txt"))
    out.Nodes.push_back(FileNode(top + "/late.txt", 0644, 33, quint32(random()), ThirdTimes));
  // The new node was put at the end, so the order has to be restored.
  out.Sort();
  return out;
}

// One story in play. The steps share the case folder, the result their checkers write to, and one
// random generator. Story is only a reference: the caller's story must outlive the run.
struct TStoryRun {
  const TStory &Story;
  TCase Case;
  TStoryResult Result;
  TRandom Random;

  // A seed of its own lets the draws made during the steps repeat whenever the same story is run
  // again.
  explicit TStoryRun(const TStory &story) : Story(story), Random(story.StepSeed) {}

  TChecker Checker(const QByteArray &step) { return TChecker(Case, Result, step); }

  TProgramRun Backup(const QByteArray &step, const TTree &tree, const TTree *before,
                     TBackupState &state);
  void RestoreElsewhere(const TBackupState &state);
  // Each archive of archives (relative to "backup/", "" for none) into a
  // folder of its own, as one run: the first exit code that is not 0 of an
  // archive that holds files (in backup, the snapshot of its entries).
  TProgramRun RestoreEach(const TRestoreDraw &restore, const QList<QByteArray> &archives,
                          const TSnapshot &backup);
  void RestoreKeptArchives(const TBackupState &state);
  void RestorePointInTime(const TBackupState &second);
  // Set by RestoreElsewhere and read by both verifies, which must therefore come after it; while
  // it is false, a verify that fails on an unchanged backup is not held against the program.
  bool RestoreWhole = false;    // the restore elsewhere holds the whole backup
  // Null during the first two backups; Go points it at a tree of its own before the third.
  const TTree *Older = nullptr; // the first tree, at the third backup
  void RestoreOrigin(TTree &tree, const TBackupState &state);
  void Verify(const TBackupState &state);
  void VerifyArchives(const TBackupState &state);
  void Cleanup(const TBackupState &state);
  void Go();
};

// before is the tree of the preceding backup, null at the first. state comes in as that backup's
// and goes out as this one's.
TProgramRun TStoryRun::Backup(const QByteArray &step, const TTree &tree, const TTree *before,
                              TBackupState &state) {
  TChecker check = Checker(step);
  const TBackupDraw &drawn = Story.Jobs.Backup;
  const TSnapshot caseBefore = check.CaseSnap();
  const QString task = Case.WriteJob("task.buj", TaskText(drawn, Case.Root(), Case.FtpPort()));
  const TProgramRun run = Case.Run({task, "/force"});
  const TSnapshot caseAfter = check.CaseSnap();
  check.Outside(caseBefore, caseAfter, {"backup"});
  // Built beside state, not in it, because the checks below still compare with the earlier backup.
  TBackupState next;
  next.Selection = Select(drawn, tree, Case.RootPath());
  next.Disk = check.Below(caseAfter, "backup");
  next.Archive = drawn.Form == TForm::Archive;
  // Disk is what lies in the folder, Backup what it holds as content: for archives the entries
  // inside them, otherwise the same files.
  next.Backup = next.Archive ? ArchivesSnap(Case, drawn, ArchiveNames(drawn)) : next.Disk;
  // The map grows from backup to backup, so a copy left from an earlier run can still be traced to
  // its source after that file is gone.
  next.Sources = state.Sources;
  for (const auto &[place, taken] : next.Selection.Files)
    next.Sources[place] = taken.Source;
  // A run into an archive makes it anew: nothing of the earlier one is
  // left, but for a run that takes no file for sure (names a rule reads two
  // ways aside, and names an archive cannot hold: the run fails on each),
  // which may leave it as it was (of archives per source, each source's run).
  bool anew = next.Archive, any = false;
  for (const auto &[top, source] : next.Selection.SourceTops) {
    bool takes = false;
    // An empty top means the source lies at the backup's root, where every place is its own. The
    // last test turns the name to text and back: bytes that are no UTF-8 do not survive this, so
    // such a name does not count as surely taken.
    for (const auto &[place, taken] : next.Selection.Files)
      takes = takes || (taken.Take == TTake::Yes && (top.isEmpty() || IsBelow(place, top)) &&
                        QString::fromUtf8(place).toUtf8() == place);
    // With two sources of which one takes nothing, a common archive is still made anew, but
    // archives per source are not all so, and the earlier state stays in play.
    anew = anew && (takes || drawn.DestMode != 5);
    any = any || takes;
  }
  anew = anew && any;
  // The earlier state is passed only where something of it may remain: not at the first backup,
  // and not for an archive made anew.
  check.BackupHolds(drawn, tree, before, next, before && !anew ? &state : nullptr, run, Older);
  if (next.Archive) {
    check.ArchivesPass7z(drawn);
    check.ArchivesAlone(drawn, next);
  }
  if (Keeps(drawn) && next.Archive)
    check.KeptArchives(drawn, next, before ? &state : nullptr);
  else if (Keeps(drawn))
    check.KeptCopies(drawn, next, before ? &state : nullptr);
  check.Keep(run);
  // Only now, as the kept copies above are judged against the preceding backup.
  state = next;
  return run;
}

void TStoryRun::RestoreElsewhere(const TBackupState &state) {
  TChecker check = Checker("restore elsewhere");
  const TBackupDraw &drawn = Story.Jobs.Backup;
  // One restore per archive goes into a folder named after its source; these folders are made
  // before the first snapshot, so they do not count as the run's work.
  if (drawn.DestMode == 5) {
    for (const TSourceDraw &source : drawn.Sources)
      ::mkdir(Case.Path("restore/" + NameOf(source.Rel)).constData(), 0755);
    Case.HandOver();
  }
  const TSnapshot caseBefore = check.CaseSnap();
  TProgramRun run;
  if (drawn.DestMode != 5) {
    const QString job =
        Case.WriteJob("elsewhere.rsj", RestoreText(Story.Jobs.Elsewhere, drawn, Case.Root(), {}, {},
                                                   Case.FtpPort()));
    run = Case.Run({job, "/restore", "/prompt:quiet"});
  } else {
    run = RestoreEach(Story.Jobs.Elsewhere, ArchiveNames(drawn), state.Backup);
  }
  const TSnapshot caseAfter = check.CaseSnap();
  check.Outside(caseBefore, caseAfter, {"restore"});
  // Kept for the verifies, which need to know whether the restored files match the whole backup.
  RestoreWhole = check.RestoredElsewhere(state, check.Below(caseAfter, "restore"), run);
  check.Keep(run);
}

TProgramRun TStoryRun::RestoreEach(const TRestoreDraw &restore, const QList<QByteArray> &archives,
                                   const TSnapshot &backup) {
  const TBackupDraw &drawn = Story.Jobs.Backup;
  // Starts as a finished success, which the single runs can only make worse.
  TProgramRun run;
  run.Finished = true;
  run.ExitCode = 0;
  for (qsizetype i = 0; i < archives.size(); ++i) {
    if (archives[i].isEmpty())
      continue;
    const QByteArray top = ArchiveTop(drawn, i);
    const QString job =
        Case.WriteJob("elsewhere.rsj", RestoreText(restore, drawn, Case.Root(), archives[i], top));
    const TProgramRun one = Case.Run({job, "/restore", "/prompt:quiet"});
    // An archive without files may end with any exit code, since there was nothing to restore; its
    // output and log are still collected.
    bool holds = false;
    for (const auto &[rel, seen] : backup)
      holds = holds || (seen.Kind == 'f' && (top.isEmpty() || IsBelow(rel, top)));
    run.Finished = run.Finished && one.Finished;
    // The first failure stays: codes 0, 3 and 5 of archives that hold files give 3.
    if (run.ExitCode == 0 && holds)
      run.ExitCode = one.ExitCode;
    run.Output += one.Output;
    run.Log += one.Log;
  }
  return run;
}

void TStoryRun::RestoreKeptArchives(const TBackupState &state) {
  // The newest kept archive of each archive, where it holds files, into
  // "past": it gives back what it holds, as the archive it was did.
  TChecker check = Checker("restore of a kept archive");
  const TBackupDraw &drawn = Story.Jobs.Backup;
  const QList<QByteArray> archives = ArchiveNames(drawn);
  QList<QByteArray> kept;
  for (const QByteArray &archive : archives) {
    // Generation 0 stands for the copy in the kept folder, 1 for the newest numbered one.
    const QByteArray name = KeptArchiveName(archive, drawn.KeepFolder ? 0 : 1);
    bool holds = false;
    for (const auto &[rel, seen] : ArchiveRead(drawn, Case.Path("backup/" + name)))
      holds = holds || seen.Kind == 'f';
    // An empty name keeps the list in step with the archives, and so with the sources whose
    // folders ArchiveTop looks up by index.
    kept << (holds ? name : QByteArray());
  }
  TBackupState past;
  past.Archive = true;
  past.Disk = state.Disk;
  past.Backup = ArchivesSnap(Case, drawn, kept);
  // Nothing was kept that holds files, so there is nothing to restore.
  if (past.Backup.empty())
    return;
  ::mkdir(Case.Path("past").constData(), 0755);
  for (qsizetype i = 0; i < kept.size(); ++i)
    if (!kept[i].isEmpty() && !ArchiveTop(drawn, i).isEmpty())
      ::mkdir(Case.Path("past/" + ArchiveTop(drawn, i)).constData(), 0755);
  Case.HandOver();
  const TSnapshot caseBefore = check.CaseSnap();
  // A copy of the drawn restore, so that its other options apply here too and the story itself
  // stays as it is.
  TRestoreDraw restore = Story.Jobs.Elsewhere;
  restore.Past = true;
  const TProgramRun run = RestoreEach(restore, kept, past.Backup);
  const TSnapshot caseAfter = check.CaseSnap();
  check.Outside(caseBefore, caseAfter, {"past"});
  check.RestoredElsewhere(past, check.Below(caseAfter, "past"), run);
  check.Keep(run);
}

// Runs after the third backup but is judged by the second's state: what the third changed, deleted
// or added must not show in "past".
void TStoryRun::RestorePointInTime(const TBackupState &second) {
  TChecker check = Checker("restore of a point in time");
  ::mkdir(Case.Path("past").constData(), 0755);
  Case.HandOver();
  const TSnapshot caseBefore = check.CaseSnap();
  // Everything but the date stays at its default, whatever the story drew for its other restores.
  TRestoreDraw past;
  past.Before = PointInTimeDate();
  const QString job = Case.WriteJob("past.rsj", RestoreText(past, Story.Jobs.Backup, Case.Root()));
  const TProgramRun run = Case.Run({job, "/restore", "/prompt:quiet"});
  const TSnapshot caseAfter = check.CaseSnap();
  check.Outside(caseBefore, caseAfter, {"past"});
  check.RestoredPointInTime(Story.Jobs.Backup, second, check.Below(caseAfter, "past"), run);
  check.Keep(run);
}

// Changes the sources first and then restores over them. tree comes in as what is on disk and goes
// out with these changes made, but not with what the restore did.
void TStoryRun::RestoreOrigin(TTree &tree, const TBackupState &state) {
  TChecker check = Checker("restore to the original places");
  // What a person does before such a restore: files lost, files changed,
  // and new files beside them.
  Case.HandOver();
  // MakeChanges needs both the old and the new tree, so the changes are gathered in a copy.
  TTree changed = tree;
  std::vector<TChange> changes;
  for (const auto &[place, taken] : state.Selection.Files) {
    // A file the model is unsure of is left alone, as nobody could say whether the restore should
    // bring it back.
    if (taken.Take != TTake::Yes)
      continue;
    if (Chance(Random, 25))
      changes.push_back({TChange::Delete, taken.Source, {}});
    else if (Chance(Random, 20))
      changes.push_back({TChange::Touch, taken.Source, {}, 0, quint32(Random())});
  }
  ApplyChanges(changed, changes);
  // Walks the old tree while adding to the changed one, so the growing list is not the one being
  // walked. A folder deeper inside a "chain" folder gets no new file.
  for (const TNode &node : tree.Nodes)
    if (node.Kind == TKind::Dir && IsBelow(node.Rel, "src") && !node.Rel.contains("/chain/") &&
        Chance(Random, 30))
      changed.Nodes.push_back(
          FileNode(node.Rel + "/planted.txt", 0644, 21, quint32(Random()), 1700000000));
  changed.Sort();
  QByteArray why;
  if (!MakeChanges(Case.Root(), tree, changed, why)) {
    check.Fail("the test could not change the source", why);
    return;
  }
  Case.HandOver();
  // Set only after the disk was really changed; on the failure above the caller's tree stays.
  tree = changed;
  const TSnapshot caseBefore = check.CaseSnap();
  const QString job = Case.WriteJob("origin.rsj", RestoreText(Story.Jobs.Origin, Story.Jobs.Backup,
                                                              Case.Root(), {}, {}, Case.FtpPort()));
  const TProgramRun run = Case.Run({job, "/restore", "/prompt:quiet"});
  const TSnapshot caseAfter = check.CaseSnap();
  // Takes both whole snapshots, as this restore writes among the sources and not into one folder
  // set aside for it.
  check.RestoredOrigin(Story.Jobs, state, caseBefore, caseAfter, run);
  check.Keep(run);
}

void TStoryRun::Verify(const TBackupState &state) {
  TChecker check = Checker("verify");
  const QString job = Case.WriteJob(
      "check.vfj", VerifyText(Story.Jobs.Backup, Case.Root(), {}, {}, Case.FtpPort()));
  // Taken after the job file is written, so that the file does not show up as a change; a verify
  // may change nothing at all.
  TSnapshot caseBefore = check.CaseSnap();
  TProgramRun run = Case.Run({job, "/verify", "/prompt:quiet"});
  check.Outside(caseBefore, check.CaseSnap(), {});
  if (run.ExitCode != 0 && RestoreWhole)
    check.Fail("a verify of an unchanged backup fails",
               "exit code " + QByteArray::number(run.ExitCode));
  check.Keep(run);
  // A damaged copy is named.
  QList<QByteArray> copies;
  // Only copies whose damage must be noticed are candidates: neither the ".klu" and ".kllink"
  // files nor kept versions, and none with fewer than 8 bytes of data.
  for (const auto &[rel, seen] : state.Backup)
    if (seen.Kind == 'f' && !rel.endsWith(".klu") && !rel.endsWith(".kllink") &&
        !IsKeptName(SourceName(Story.Jobs.Backup, rel)) &&
        KeptCopyOf(Story.Jobs.Backup, rel).isEmpty() &&
        DataRange(Case.Path("backup/" + rel)).second >= 8)
      copies << rel;
  if (copies.isEmpty())
    return;
  // The same story damages the same copy: a seed of 10 with 4 copies picks index 2.
  const QByteArray copy = copies[int(Story.Jobs.DamageSeed % quint32(copies.size()))];
  TChecker damaged = Checker("verify of a damaged copy");
  if (!Damage(Case.Path("backup/" + copy))) {
    damaged.Fail("the test could not damage a copy", copy);
    return;
  }
  caseBefore = damaged.CaseSnap();
  run = Case.Run({job, "/verify", "/prompt:quiet"});
  damaged.Outside(caseBefore, damaged.CaseSnap(), {});
  // The log is searched for the file's own name, without the suffix of the packed form: "a.txt"
  // for "d/a.txt.gz".
  const QByteArray name = NameOf(SourceName(Story.Jobs.Backup, copy));
  // Both are needed: an exit code other than 0 and the name, as a failure that names no file does
  // not tell which copy is bad.
  if (run.ExitCode == 0 || !LogNames(run.Log, name))
    damaged.Fail("a verify of a damaged copy does not name it",
                 Printable(copy) + ": exit code " + QByteArray::number(run.ExitCode));
  damaged.Keep(run);
  // The copy stays damaged: the clean-up after it must not care.
}

void TStoryRun::VerifyArchives(const TBackupState &state) {
  // Each archive that holds files against what its restore gave, with the
  // task's password.
  TChecker check = Checker("verify of an archive");
  const TBackupDraw &drawn = Story.Jobs.Backup;
  const QList<QByteArray> archives = ArchiveNames(drawn);
  for (qsizetype i = 0; i < archives.size(); ++i) {
    const QByteArray top = drawn.DestMode == 5 ? NameOf(drawn.Sources[size_t(i)].Rel) : "";
    bool holds = false;
    for (const auto &[rel, seen] : state.Backup)
      holds = holds || (seen.Kind == 'f' && (top.isEmpty() || IsBelow(rel, top)));
    // Without files there is nothing to compare, and the exit code would say nothing.
    if (!holds)
      continue;
    const QString job =
        Case.WriteJob("check.vfj", VerifyText(drawn, Case.Root(), archives[i], top));
    const TSnapshot caseBefore = check.CaseSnap();
    const TProgramRun run = Case.Run({job, "/verify", "/prompt:quiet"});
    check.Outside(caseBefore, check.CaseSnap(), {});
    // If the restore was not whole, differences are to be expected and the exit code is not
    // judged.
    if (run.ExitCode != 0 && RestoreWhole)
      check.Fail("a verify of an unchanged archive fails",
                 archives[i] + ": exit code " + QByteArray::number(run.ExitCode));
    check.Keep(run);
  }
}

void TStoryRun::Cleanup(const TBackupState &state) {
  TChecker check = Checker("clean-up");
  QList<QByteArray> places, parents;
  for (const auto &[rel, seen] : state.Disk)
    if (seen.Kind == 'd' && QString::fromUtf8(rel).toUtf8() == rel) { // a job file is UTF-8 text
      places << rel;
      // Many folders share a parent, which goes in once so that it is not drawn more often than
      // others. A folder at the top has an empty parent, which stands for "backup" itself.
      if (!parents.contains(ParentOf(rel)))
        parents << ParentOf(rel);
    }
  TCleanupDraw drawn = DrawCleanup(Random, places);
  if (TCase::Ftp())
    OnServer(drawn);
  // Replaces the drawn folder by one that is sure to have a sub-folder: "a/b" on disk offers "a",
  // so the clean-up works in "backup/a".
  if (drawn.Subject == 1 && !parents.isEmpty()) {
    const QByteArray pick = parents[Draw(Random, int(parents.size()))];
    drawn.Directory = pick.isEmpty() ? QByteArray("backup") : "backup/" + pick;
  }
  check.SetOptions(Describe(drawn));
  const TSnapshot caseBefore = check.CaseSnap();
  // The selection is worked out from the state before the run, as the run removes the very files
  // it is about.
  const TCleanupPick pick = CleanupSelect(drawn, caseBefore, Case.Root());
  const QString job = Case.WriteJob("clean.cuj", CleanupText(drawn, Case.Root(), Case.FtpPort()));
  const TProgramRun run = Case.Run({job, "/clean", "/prompt:quiet"});
  const TSnapshot caseAfter = check.CaseSnap();
  check.CleanedUp(drawn, pick, caseBefore, caseAfter, run);
  check.Keep(run);
}

// Plays the whole story. Where the test itself cannot prepare the disk, it records a "set-up"
// failure and stops, since the later steps would blame the program for it.
void TStoryRun::Go() {
  TChecker setup = Checker("set-up");
  if (!Case.Ready()) {
    setup.Fail("the test could not make its case folder", "");
    return;
  }
  QByteArray why;
  if (!MakeTree(Case.Root(), Story.Tree, why)) {
    setup.Fail("the test could not make the tree", why);
    return;
  }
  Case.HandOver();
  // Follows what is on disk from step to step; Story.Tree stays as drawn.
  TTree tree = Story.Tree;
  TBackupState state;
  Backup("backup 1", tree, nullptr, state);
  TTree changed = tree;
  ApplyChanges(changed, Story.Changes);
  if (!MakeChanges(Case.Root(), tree, changed, why)) {
    setup.Fail("the test could not change the tree", why);
    return;
  }
  Case.HandOver();
  // The second backup is judged against both trees, so the old one is copied before tree moves on.
  const TTree before = tree;
  tree = changed;
  Backup("backup 2", tree, &before, state);
  // The third backup overwrites state, but the restore of a point in time needs the second's.
  const TBackupState second = state;
  if (Keeps(Story.Jobs.Backup)) {
    const TTree third = ThirdTree(tree, state.Selection, Random);
    if (!MakeChanges(Case.Root(), tree, third, why)) {
      setup.Fail("the test could not change the tree", why);
      return;
    }
    Case.HandOver();
    // The pointer stays good because before lives until Go returns.
    Older = &before;
    Backup("backup 3", third, &tree, state);
    tree = third;
  }
  // Comes before the verifies, which compare with the files it restores and read RestoreWhole.
  RestoreElsewhere(state);
  if (state.Archive && Keeps(Story.Jobs.Backup))
    RestoreKeptArchives(state);
  if (Story.Jobs.PointInTime)
    RestorePointInTime(second);
  // Comes after the other restores, as it alters the sources.
  if (Story.Jobs.RunOrigin)
    RestoreOrigin(tree, state);
  if (!state.Archive)
    Verify(state);
  else
    VerifyArchives(state);
  // Last, because it deletes from the backup that the other steps read.
  Cleanup(state);
}

} // namespace

// The same seed gives the same story as long as the draws keep their number and order.
TStory DrawStory(quint32 seed) {
  TRandom random(seed);
  TStory story;
  story.Seed = seed;
  story.Tree = GenerateTree(random);
  // A second generator from the same seed: what DrawJobs takes from it does not shift the draws of
  // the first, on which the changes and the step seed depend.
  TRandom more(seed ^ 0x5bd1e995u);
  story.Jobs = DrawJobs(random, more, story.Tree);
  if (TCase::Ftp())
    OnServer(story.Jobs);
  // The filter runs after all changes are drawn and draws nothing itself, so dropping some leaves
  // StepSeed as it is.
  story.Changes = KeepSources(DrawChanges(random, story.Tree), story.Jobs.Backup);
  story.StepSeed = random();
  return story;
}

TStoryResult RunStory(const TStory &story) {
  TStoryRun run(story);
  run.Go();
  return run.Result;
}

// One line for each different pair of step and check, in the order first met and without the
// details, so that two stories failing alike give the same text. Empty when nothing failed.
QByteArray Signature(const TStoryResult &result) {
  QList<QByteArray> lines;
  for (const TFailure &failure : result.Failures)
    if (!lines.contains(failure.Step + ": " + failure.Check))
      lines << failure.Step + ": " + failure.Check;
  return lines.join('\n');
}

QByteArray Report(const TStory &story, const TStoryResult &result) {
  QByteArray out = "seed " + QByteArray::number(story.Seed) +
                   " (KELBRIN_MODEL_SEED=" + QByteArray::number(story.Seed) +
                   (TCase::Ftp() ? " KELBRIN_MODEL_FTP=1: on the FTP server" : "") + ")\n" +
                   Describe(story.Jobs);
  out += "changes between the backups:";
  for (const TChange &change : story.Changes)
    out += QByteArray(" ") + char(change.What) + ":" + Printable(change.Rel) +
           (change.To.isEmpty() ? QByteArray() : "->" + Printable(change.To));
  out += "\ntree (path, kind, mode, bytes or link target):\n" + Describe(story.Tree);
  out += result.Notes + "failures:\n";
  // Unlike in Signature, repeated failures stay, each with its detail.
  for (const TFailure &failure : result.Failures)
    out += "  " + failure.Step + ": " + failure.Check + ": " + failure.Detail + "\n";
  return out;
}

} // namespace kelbrin::model
