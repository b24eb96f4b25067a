#include "model/ModelChecks.h"

#include <QSet>
#include <QString>

namespace kelbrin::model {

namespace {

bool IsMarker(const QByteArray &rel) {
  const QByteArray name = NameOf(rel);
  return name == "$TimeStamp.klu" || name.endsWith(".kllink");
}

bool Same(const TSeen &a, const TSeen &b) {
  return a.Kind == b.Kind && a.Mode == b.Mode && a.Size == b.Size && a.Hash == b.Hash &&
         (a.Kind == 'd' || a.Mtime == b.Mtime);
}

// The source of the backup place a copy belongs to, when exactly one does.
const TSourceDraw *SourceOf(const TBackupDraw &drawn, const TSelection &selection,
                            const QByteArray &place) {
  const TSourceDraw *found = nullptr;
  for (const auto &[top, rel] : selection.SourceTops)
    if (top.isEmpty() || IsBelow(place, top)) {
      if (found)
        return nullptr;
      for (const TSourceDraw &source : drawn.Sources)
        if (source.Rel == rel)
          found = &source;
    }
  return found;
}

// Whether the run empties the destination folder of source index before
// its walk: with ClearDest, unless the source lies in an earlier one or
// holds one.
bool Cleared(const TBackupDraw &drawn, size_t index) {
  if (!drawn.ClearDest)
    return false;
  for (size_t j = 0; j < index; ++j)
    if (InOrBelow(drawn.Sources[index].Rel, drawn.Sources[j].Rel) ||
        InOrBelow(drawn.Sources[j].Rel, drawn.Sources[index].Rel))
      return false;
  return true;
}

// Whether a copy lies in a destination folder the run emptied.
bool InClearedFolder(const TBackupDraw &drawn, const TSelection &selection, const QByteArray &rel) {
  for (const auto &[top, source] : selection.SourceTops)
    for (size_t i = 0; i < drawn.Sources.size(); ++i)
      if (drawn.Sources[i].Rel == source && Cleared(drawn, i) && IsBelow(rel, top))
        return true;
  return false;
}

} // namespace

void TChecker::Fail(const QByteArray &check, const QByteArray &detail) {
  FResult.Failures.push_back({FStep, check, detail});
}

void TChecker::Keep(const TProgramRun &run) {
  if (FResult.Failures.size() == FFirst)
    return;
  FResult.Logs += "---- " + FStep + ": exit code " + QByteArray::number(run.ExitCode) + "\n" +
                  run.Output.right(3000) + "\n---- its log:\n" + run.Log.right(12000) + "\n";
}

TSnapshot TChecker::CaseSnap() const {
  const QList<QByteArray> skip = TCase::Private();
  TSnapshot snap = Snap(FCase.Root(), skip);
  std::erase_if(snap, [&](const auto &entry) {
    for (const QByteArray &folder : skip)
      if (InOrBelow(entry.first, folder))
        return true;
    return false;
  });
  return snap;
}

TSnapshot TChecker::Below(const TSnapshot &snap, const QByteArray &folder) {
  TSnapshot out;
  for (const auto &[rel, seen] : snap)
    if (IsBelow(rel, folder))
      out[rel.mid(folder.size() + 1)] = seen;
  return out;
}

void TChecker::Outside(const TSnapshot &before, const TSnapshot &after,
                       const QList<QByteArray> &allowed) {
  QList<QByteArray> created, deleted, changed;
  auto free = [&](const QByteArray &rel) {
    for (const QByteArray &folder : allowed)
      if (InOrBelow(rel, folder))
        return true;
    return false;
  };
  for (const auto &[rel, seen] : before) {
    if (free(rel))
      continue;
    const auto it = after.find(rel);
    if (it == after.end())
      deleted << rel;
    else if (!Same(seen, it->second) || (seen.Kind == 'd' && seen.Mtime != it->second.Mtime))
      changed << rel;
  }
  for (const auto &[rel, seen] : after)
    if (!free(rel) && !before.count(rel))
      created << rel;
  if (!created.isEmpty())
    Fail("something was made outside what the job names", List(created));
  if (!deleted.isEmpty())
    Fail("something was deleted outside what the job names", List(deleted));
  if (!changed.isEmpty())
    Fail("something was changed outside what the job names", List(changed));
}

bool TChecker::Excused(const TProgramRun &run, const QByteArray &place, const TSnapshot &where) {
  // Every source is readable and every destination writable for the
  // program's user: only a file or folder in the way (a file that became a
  // folder, or the other way round) excuses a failure, and the log names the
  // file or what stands in its way.
  QByteArray way;
  if (where.count(place) && where.at(place).Kind == 'd')
    way = place;
  for (QByteArray at = ParentOf(place); !at.isEmpty() && way.isEmpty(); at = ParentOf(at))
    if (where.count(at) && where.at(at).Kind != 'd')
      way = at;
  if (way.isEmpty() || run.ExitCode == 0)
    return false;
  for (const QByteArray &name : {NameOf(place), NameOf(way)})
    if (LogNames(run.Log, name) || LogNames(run.Output, name))
      return true;
  return false;
}

bool TChecker::RefusedOnServer(const TProgramRun &run, const QByteArray &place) {
  // A server's path has no backslash within a name, and its connection
  // carries names of UTF-8 only: the run refuses such a name and names it.
  for (QByteArray at = place; TCase::Ftp() && !at.isEmpty(); at = ParentOf(at))
    if ((NameOf(at).contains('\\') || QString::fromUtf8(NameOf(at)).toUtf8() != NameOf(at)) &&
        run.ExitCode != 0 && LogNames(run.Log, NameOf(at)))
      return true;
  return false;
}

void TChecker::ExitTells(const TProgramRun &run, bool failed) {
  if (!run.Finished)
    Fail("the run did not end", "killed after its time");
  else if (run.ExitCode != 0 && !failed && FResult.Failures.size() == FFirst)
    Fail("the exit code is not 0 though nothing failed",
         "exit code " + QByteArray::number(run.ExitCode));
}

void TChecker::BackupHolds(const TBackupDraw &drawn, const TTree &tree, const TTree *before,
                           const TBackupState &now, const TBackupState *earlier,
                           const TProgramRun &run, const TTree *older) {
  const TSelection &selection = now.Selection;
  ReadEncrypted(FCase.Path("backup"), now.Disk);
  bool failed = false;
  QList<QByteArray> missing, differ, modes, times, looser, strays, kept, uncleared;
  std::set<QByteArray> found;
  for (const auto &[place, taken] : selection.Files) {
    const TNode *node = tree.Find(taken.Source);
    if (taken.Take != TTake::Yes || IsOpen(selection, place) || !node)
      continue;
    const TNode &data = tree.Data(*node);
    QSet<QByteArray> hashes{Sha(ContentOf(data))};
    for (const TTree *earlierTree : {before, older})
      if (const TNode *old = earlierTree ? earlierTree->Find(taken.Source) : nullptr) {
        const TNode &was = earlierTree->Data(*old);
        if (was.Kind == TKind::File && was.Size == data.Size && was.Mtime == data.Mtime)
          hashes << Sha(ContentOf(was));
      }
    QByteArray copy;
    for (const QByteArray &name : CopyNames(drawn, place))
      if (now.Backup.count(name) && now.Backup.at(name).Kind == 'f')
        copy = name;
    if (copy.isEmpty()) {
      // A zip archive holds names of UTF-8 only (the whole path in the
      // task's archive): the run refuses others and names them.
      bool unzippable = false;
      if (drawn.Form == TForm::SingleZip || drawn.Form == TForm::Archive)
        for (QByteArray at = place; !at.isEmpty() && !unzippable;
             at = drawn.Form == TForm::Archive ? ParentOf(at) : QByteArray())
          unzippable = QString::fromUtf8(NameOf(at)).toUtf8() != NameOf(at) && run.ExitCode != 0 &&
                       LogNames(run.Log, NameOf(at));
      // What stood in the way may have stood there only as the run began:
      // a synchronisation after the failed copy removes the old copy of a
      // file that became a folder (the next run then makes the folder).
      if (unzippable || RefusedOnServer(run, place) || Excused(run, place, now.Backup) ||
          (earlier && Excused(run, place, earlier->Backup)))
        failed = true;
      else
        missing << place;
      continue;
    }
    found.insert(copy);
    const TSeen &seen = now.Backup.at(copy);
    const bool archive = drawn.Form == TForm::Archive;
    if (!hashes.contains(archive ? seen.Hash : UnpackedSha(FCase.Path("backup/" + copy)))) {
      (Excused(run, place, now.Backup) ? failed = true : (differ << place, false));
      continue;
    }
    // Every copy has its source's mode, also one not copied again after a
    // change of mode alone: a copy file its own, an archive's entry as it
    // stores it (where it stores one). A server gives the files it writes
    // modes of its own.
    const mode_t mode = seen.Mode & 07777;
    if (mode != data.Mode && !(archive && mode == 0) && !TCase::Ftp())
      (mode & ~data.Mode ? looser : modes) << place + " (" + QByteArray::number(uint(mode), 8) +
                                                  " for " + QByteArray::number(uint(data.Mode), 8) +
                                                  ")";
    // The task's archive is no more open to others than any file it holds.
    const QByteArray zip =
        drawn.DestMode == 5 ? place.split('/').value(0) + "-kl.zip" : QByteArray("backup.zip");
    if (archive && now.Disk.count(zip) && (now.Disk.at(zip).Mode & 077 & ~data.Mode))
      looser << zip + " (" + QByteArray::number(uint(now.Disk.at(zip).Mode), 8) + " holding " +
                    place + ")";
    if (copy != place || archive)
      continue; // a packed copy keeps its time inside
    if (seen.Mtime != data.Mtime)
      times << place;
  }
  for (const auto &[rel, seen] : now.Backup) {
    if (seen.Kind != 'f' || IsMarker(rel) || found.count(rel))
      continue;
    const QByteArray place = SourceName(drawn, rel);
    if (selection.Files.count(place) || selection.Files.count(rel) || IsOpen(selection, place))
      continue;
    if (!KeptCopyOf(drawn, rel).isEmpty())
      continue; // judged by KeptCopies
    if (!earlier || !earlier->Backup.count(rel)) {
      strays << rel;
      continue;
    }
    if (InClearedFolder(drawn, selection, rel)) {
      uncleared << rel;
      continue;
    }
    // A copy an earlier run made: kept unless the synchronisation must go
    // (a run that empties its folders first does not synchronise).
    const auto source = now.Sources.find(place);
    const TSourceDraw *spec1 = SourceOf(drawn, selection, place);
    if (!drawn.SyncMode || drawn.ClearDest || source == now.Sources.end() || !spec1 ||
        spec1->ChosenFiles)
      continue;
    const TNode *node = tree.Find(source->second);
    const TNode *folder = tree.Find(ParentOf(source->second));
    bool must = !folder || folder->Kind != TKind::Dir;
    if (!node && !must)
      must = drawn.SyncMode != 2 || NameTaken(*spec1, NameOf(place)) == TTake::Yes;
    if (node && node->Kind != TKind::Dir && drawn.SyncMode == 3)
      must = true;
    if (must)
      kept << rel;
  }
  // A folder to walk where an earlier run left a copy of a file of that
  // name, or whose name the task's archive cannot hold: the run fails and
  // names it.
  for (const QByteArray &place : selection.Folders) {
    const bool inTheWay =
        earlier && earlier->Backup.count(place) && earlier->Backup.at(place).Kind == 'f';
    const bool unzippable =
        drawn.Form == TForm::Archive && QString::fromUtf8(NameOf(place)).toUtf8() != NameOf(place);
    if ((inTheWay || unzippable) && run.ExitCode != 0 && LogNames(run.Log, NameOf(place)))
      failed = true;
  }
  if (!missing.isEmpty())
    Fail("a taken file is missing from the backup", List(missing));
  if (!differ.isEmpty())
    Fail("a copy differs from its source", List(differ));
  if (!looser.isEmpty())
    Fail("a copy is more readable than its source", List(looser));
  if (!modes.isEmpty())
    Fail("a copy has another mode than its source", List(modes));
  if (!times.isEmpty())
    Fail("a copy has another time than its source", List(times));
  if (!strays.isEmpty())
    Fail("the backup holds a copy of nothing the task takes", List(strays));
  if (!kept.isEmpty())
    Fail("the synchronisation keeps a copy it must remove", List(kept));
  if (!uncleared.isEmpty())
    Fail("the destination emptied before the walk keeps a copy of an earlier run", List(uncleared));
  // A source in an earlier one, or holding one, is not emptied: the run
  // says so as an error.
  bool overlap = false;
  for (size_t i = 0; i < drawn.Sources.size(); ++i)
    overlap = overlap || (drawn.ClearDest && !Cleared(drawn, i));
  if (overlap && run.ExitCode != 0 && run.Log.contains("Overlapping directory was not deleted"))
    failed = true;
  // A server refuses such a name wherever the walk meets it, also a folder
  // that holds no file the task takes and a file the task leaves.
  for (const auto &[place, taken] : selection.Files)
    failed = failed || RefusedOnServer(run, place);
  for (const QByteArray &place : selection.Folders)
    failed = failed || RefusedOnServer(run, place);
  if ((!earlier || (drawn.ClearDest && !overlap)) && drawn.Form != TForm::Archive)
    CheckFolders(drawn, now, failed);
  ExitTells(run, failed);
}

void TChecker::ArchivesAlone(const TBackupDraw &drawn, const TBackupState &now) {
  const QByteArray folder = FCase.Path("backup");
  std::set<QByteArray> allowed;
  for (const QByteArray &archive : ArchiveNames(drawn)) {
    QList<QByteArray> names{archive};
    for (int generation = 1; generation <= 99 && drawn.KeepGenerations; ++generation)
      names << KeptArchiveName(archive, generation);
    if (drawn.KeepFolder)
      names << KeptArchiveName(archive, 0);
    for (const QByteArray &name : names)
      if (now.Disk.count(name)) {
        allowed.insert(name);
        for (const QByteArray &segment : ArchiveSegments(folder + '/' + name))
          allowed.insert(segment.mid(folder.size() + 1));
      }
  }
  QList<QByteArray> strays;
  for (const auto &[rel, seen] : now.Disk)
    if (!allowed.count(rel) && !IsMarker(rel) &&
        !(seen.Kind == 'd' && drawn.KeepFolder && rel == "~bak"))
      strays << rel;
  if (!strays.isEmpty())
    Fail("the backup folder holds what is neither an archive nor a kept one", List(strays));
}

void TChecker::CheckFolders(const TBackupDraw &drawn, const TBackupState &now, bool failed) {
  const TSelection &selection = now.Selection;
  QList<QByteArray> absent, made;
  for (const QByteArray &place : selection.Folders) {
    if (place.isEmpty() || IsOpen(selection, place))
      continue;
    const bool exists = now.Backup.count(place) && now.Backup.at(place).Kind == 'd';
    bool needed = selection.SourceTops.count(place) > 0;
    for (const auto &[file, taken] : selection.Files)
      needed = needed || (IsBelow(file, place) && taken.Take != TTake::No);
    for (const QByteArray &open : selection.Open)
      needed = needed || IsBelow(open, place);
    if (!drawn.EmptyDirs && !exists && !failed)
      absent << place;
    if (drawn.EmptyDirs && exists && !needed)
      made << place;
  }
  // The backup makes no folder but the sources' and what lies on the way to them.
  QList<QByteArray> strays;
  for (const auto &[rel, seen] : now.Backup) {
    if (seen.Kind != 'd' || selection.Folders.count(rel) || IsOpen(selection, rel) ||
        (drawn.KeepFolder && NameOf(rel) == "~bak"))
      continue;
    bool onTheWay = false;
    for (const QByteArray &folder : selection.Folders)
      onTheWay = onTheWay || IsBelow(folder, rel);
    if (!onTheWay)
      strays << rel;
  }
  if (!strays.isEmpty())
    Fail("the backup made a folder the task does not walk", List(strays));
  if (!absent.isEmpty())
    Fail("a folder the task walks is missing from the backup", List(absent));
  if (!made.isEmpty())
    Fail("an empty folder was made though empty folders are not kept", List(made));
}

bool TChecker::RestoredElsewhere(const TBackupState &state, const TSnapshot &restored,
                                 const TProgramRun &run) {
  // An archive's snapshot holds its entries, with the hashes of their content.
  const bool archive = state.Archive;
  ReadEncrypted(FCase.Path("backup"), state.Disk);
  const auto restoredName = [&](const QByteArray &rel) {
    return archive ? rel : RestoredName(FCase.Path("backup"), rel);
  };
  bool failed = false;
  std::set<QByteArray> targets;
  for (const auto &[rel, seen] : state.Backup)
    if (seen.Kind == 'f' && !IsMarker(rel))
      targets.insert(restoredName(rel));
  // A copy of a file beside a folder of the same name (the file became a
  // folder between two runs): one of them cannot come back.
  auto inTheWay = [&](const QByteArray &target) {
    for (QByteArray at = target; !at.isEmpty(); at = ParentOf(at))
      if ((at != target && targets.count(at)) ||
          (state.Backup.count(at) && state.Backup.at(at).Kind == 'd' && targets.count(at)))
        return true;
    return false;
  };
  QList<QByteArray> missing, differ, modes, times, strays;
  for (const auto &[rel, seen] : state.Backup) {
    if (IsMarker(rel))
      continue;
    if (seen.Kind == 'd') {
      const auto it = restored.find(rel);
      if (it != restored.end() && !archive && it->second.Mode != seen.Mode && !inTheWay(rel + "/x"))
        modes << rel + " (folder)";
      continue;
    }
    if (seen.Kind != 'f')
      continue;
    const QByteArray target = restoredName(rel);
    if (inTheWay(target)) {
      failed = true;
      continue;
    }
    const auto it = restored.find(target);
    if (it == restored.end() || it->second.Kind != 'f') {
      missing << target;
      continue;
    }
    // A restored file has its copy's mode (a copy file's own, or what its
    // archive entry stores).
    if (it->second.Hash != (archive ? seen.Hash : UnpackedSha(FCase.Path("backup/" + rel))))
      differ << target;
    else if (it->second.Mode != seen.Mode && !(archive && seen.Mode == 0))
      modes << target + " (" + QByteArray::number(uint(it->second.Mode), 8) + " for " +
                   QByteArray::number(uint(seen.Mode), 8) + ")";
    if (!archive && it->second.Mtime != seen.Mtime)
      times << target;
  }
  for (const auto &[rel, seen] : restored)
    if (!targets.count(rel) && seen.Kind != 'd')
      strays << rel;
  if (!missing.isEmpty())
    Fail("a file of the backup was not restored", List(missing));
  if (!differ.isEmpty())
    Fail("a restored file differs from its copy", List(differ));
  if (!modes.isEmpty())
    Fail("a restored entry has another mode than its copy", List(modes));
  if (!times.isEmpty())
    Fail("a restored file has another time than its copy", List(times));
  if (!strays.isEmpty())
    Fail("the restore made what the backup does not hold", List(strays));
  // A backup without files has nothing to restore: the run says so with an
  // exit code of its own.
  ExitTells(run, failed || targets.empty());
  return !failed && FResult.Failures.size() == FFirst;
}

} // namespace kelbrin::model
