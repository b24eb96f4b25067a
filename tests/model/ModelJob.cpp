/*
 * Draws the settings of a backup, its restores and a clean-up from random generators, and writes
 * them as job texts for the program and as a description for a reader. Drawing and writing are
 * apart: the draw functions fill plain structs and the text functions only read them, so the
 * checks can judge a run by the same structs. For a run on a server, OnServer has to adjust the
 * structs before a text or description is made from them. The order and number of draws matter:
 * one added or moved shifts what every later draw from that generator yields.
 */
#include "model/ModelJob.h"

#include "task/TaskFileValues.h"

#include <QSet>
#include <QString>

namespace kelbrin::model {

namespace {

const char *const Masks[] = {"*.txt", "*.doc", "n*.*",  "*.bin", "r*.doc", "*e*.txt",
                             "*.",    "*.jpg", "x.tmp", "*.gz",  "*.csv",  "d?ta.*"};
const char *const TypeNames[] = {"TXT", "DOC", "BIN", "JPG", "GZ", "TMP", "BAK", "CSV", "MD"};
const char *const FolderMasks[] = {"keep*", "old*", "proj*", "*A", "sub", "k*|o*"};

// Joins one to three masks with '|', such as "+*.txt|!*.bin". The same mask may come up twice, as
// nothing filters repeats.
QByteArray DrawMasks(TRandom &random) {
  QByteArray out;
  const int count = 1 + Draw(random, 3);
  for (int i = 0; i < count; ++i) {
    if (i)
      out += '|';
    if (Chance(random, 15))
      out += '!';
    out += Masks[Draw(random, int(std::size(Masks)))];
  }
  // The '+' stands once before the whole list, not before a single mask, and is drawn only where
  // there are several masks.
  if (count > 1 && Chance(random, 15))
    out.prepend('+');
  return out;
}

// Adds 0 to 1699 days, so the dates run from 2019-06-01 to 2024-01-25.
QDate DrawDate(TRandom &random) {
  return QDate(2019, 6, 1).addDays(Draw(random, 1700));
}

// Admits names that can stand in a job text without quoting, for example in a list joined by
// commas. The cast matters: where char is signed, the bytes of a non-ASCII name are negative and
// would pass the comparison with 0x7f.
bool PlainName(const QByteArray &name) {
  for (const char c : name)
    if (static_cast<unsigned char>(c) >= 0x7f || c == '\\' || c == ',' || c == '"' || c == ' ')
      return false;
  return !name.startsWith('-') && !name.startsWith('.');
}

// Lists the folders that may become a source: below "src" and at most three '/' deep, so
// "src/a/b/c" still counts and "src/a/b/c/d" does not.
QList<QByteArray> SourceFolders(const TTree &tree) {
  QList<QByteArray> out;
  for (const TNode &node : tree.Nodes)
    if (node.Kind == TKind::Dir && IsBelow(node.Rel, "src") && node.Rel.count('/') <= 3) {
      // Each part of the path is tested, not only the last, because SourceSection writes the whole
      // path into the job.
      bool plain = true;
      for (const QByteArray &part : node.Rel.split('/'))
        plain = plain && PlainName(part);
      // This leaves out every folder with a part below the top whose name begins with "chain", and
      // what lies in it.
      if (plain && !node.Rel.contains("/chain"))
        out << node.Rel;
    }
  return out;
}

// Draws each kind of restriction independently of the others, so a source may have none or several
// at once. A kind that is not drawn keeps the struct's default.
void DrawSelection(TRandom &random, const TTree &tree, TSourceDraw &source) {
  if (Chance(random, 35)) {
    source.FilterMode = 1 + Draw(random, 2);
    source.Filter = DrawMasks(random);
  }
  if (Chance(random, 25)) {
    // 0 makes the types a list to include, 1 a list to exclude; SourceSection and Describe read it
    // so.
    source.TypeMode = Draw(random, 2);
    const int count = 1 + Draw(random, 3);
    for (int i = 0; i < count; ++i) {
      const QByteArray type = TypeNames[Draw(random, int(std::size(TypeNames)))];
      // A type drawn twice is taken once, so the list may be shorter than count but is never
      // empty.
      if (!source.Types.contains(type))
        source.Types << type;
    }
  }
  if (Chance(random, 20)) {
    const qint64 limits[] = {100, 10000, 500000};
    source.SizeMode = 1 + Draw(random, 3);
    source.MinSize = limits[Draw(random, 2)];
    // Mode 3 uses both limits, so its upper one is drawn from 10000 and 500000 and cannot fall
    // below the lower one. The other modes may draw 10000 and 100, which the swap below puts in
    // order.
    source.MaxSize = source.SizeMode == 3 ? limits[1 + Draw(random, 2)] : limits[Draw(random, 3)];
    if (source.MaxSize < source.MinSize)
      std::swap(source.MinSize, source.MaxSize);
  }
  if (Chance(random, 15)) {
    source.TimeMode = 1 + Draw(random, 2);
    source.Date = DrawDate(random);
  }
  // Only direct subfolders with plain names can be left out, each with an even chance. A name that
  // is not plain costs no draw.
  if (Chance(random, 25)) {
    const QList<QByteArray> subs = tree.Children(source.Rel, TKind::Dir);
    for (const QByteArray &sub : subs)
      if (PlainName(NameOf(sub)) && Chance(random, 50))
        source.LeftOut << NameOf(sub);
  }
}

// A source of chosen files: some files of the folder by their names.
bool DrawChosen(TRandom &random, const TTree &tree, TSourceDraw &source) {
  // Names with '|' are passed over because the chosen names are joined by it into one filter.
  // Names that are not valid UTF-8 change on the way through QString, so the comparison drops them
  // too.
  QList<QByteArray> files;
  for (const QByteArray &file : tree.Children(source.Rel, TKind::File))
    if (!NameOf(file).contains('|') && QString::fromUtf8(NameOf(file)).toUtf8() == NameOf(file))
      files << NameOf(file);
  // Returns before source is changed, so the caller can still draw an ordinary selection for it.
  if (files.isEmpty())
    return false;
  source.ChosenFiles = true;
  // Draws one or two names; the same name drawn twice leaves a single chosen file.
  const int count = 1 + Draw(random, std::min<int>(2, int(files.size())));
  for (int i = 0; i < count; ++i) {
    const QByteArray &name = files[Draw(random, int(files.size()))];
    if (!source.Chosen.contains(name))
      source.Chosen << name;
  }
  return true;
}

QByteArray Bool(bool value) {
  return value ? "1" : "0";
}

// A job's text whose backup lies on the case's server in the folder dir:
// the switch "FtpBackup" in its first section and the section "Ftp"; as it
// is for a local one. Names as they are (no case change, no characters
// replaced).
QByteArray OnServerText(QByteArray text, quint16 ftp, const QByteArray &dir) {
  // Port 0 stands for a local backup, whose text stays as it is.
  if (!ftp)
    return text;
  // The switch goes right behind the first line, the header of the first section. Appended at the
  // end it would land in the last section, for a task that of its last source.
  text.insert(text.indexOf('\n') + 1, "FtpBackup=1\n");
  return text + "[Ftp]\nHost=127.0.0.1\nPort=" + QByteArray::number(ftp) +
         "\nUsername=user\nPassword=" + StoredPasswordText(QByteArrayLiteral("secret")).toUtf8() +
         "\nSubDir=" + dir +
         "\nUseFTPS=0\nPassive=1\nChangeNames=0\nReplChar=\nRetry=1\nConnTimeout=30000\n"
         "Timeout=30000\n";
}

// The password as task and job files store it.
QByteArray PasswordText() {
  return StoredPasswordText(ModelPassword).toUtf8();
}

// Writes the section of one source; index 0 gives "[Dir000]". TaskText numbers the sections
// without gaps and states their number in DirCount.
QByteArray SourceSection(const TSourceDraw &source, int index, const QByteArray &root) {
  QByteArray text = "[Dir" + QByteArray::number(index).rightJustified(3, '0') + "]\n";
  text += "Enabled=1\nSource=" + root + '/' + source.Rel + "\n";
  // Chosen files are expressed as a filter of their names with nothing excluded. The early return
  // leaves out size, date and subfolder keys, which DrawChosen never draws.
  if (source.ChosenFiles) {
    text += "FileMode=1\nRegular=0\nFilterMode=1\nFilter=" + source.Chosen.join('|') + "\n";
    return text + "BackupMode=1\nExclude=\nIncludeDirs=0\nSubCount=0\n";
  }
  text += "FileMode=0\nRegular=0\nFilterMode=" + QByteArray::number(source.FilterMode) + "\n";
  if (source.FilterMode)
    text += "Filter=" + source.Filter + "\n";
  // Where no types were drawn TypeMode is neither 0 nor 1, and the else branch writes an empty
  // list of exclusions, which restricts nothing.
  if (source.TypeMode == 0)
    text += "BackupMode=0\nInclude=" + source.Types.join(',') + "\n";
  else
    text += "BackupMode=1\nExclude=" + (source.TypeMode == 1 ? source.Types.join(',') : "") + "\n";
  text += "SizeMode=" + QByteArray::number(source.SizeMode) +
          "\nMinSize=" + QByteArray::number(source.MinSize) +
          "\nMaxSize=" + QByteArray::number(source.MaxSize) + "\n";
  if (source.TimeMode) {
    // A source has one drawn date, written as both ends; TimeMode decides which of them counts.
    const QByteArray date = source.Date.toString(Qt::ISODate).toLatin1();
    text += "TimeMode=" + QByteArray::number(source.TimeMode) + "\nDateFrom=" + date +
            "\nDateTo=" + date + "\n";
  }
  // SubCount has to match the SubDir lines below. A left-out folder "sub" becomes
  // "SubDir000=sub/".
  text += "IncludeDirs=0\nSubCount=" + QByteArray::number(source.LeftOut.size()) + "\n";
  for (int i = 0; i < source.LeftOut.size(); ++i)
    text +=
        "SubDir" + QByteArray::number(i).rightJustified(3, '0') + "=" + source.LeftOut[i] + "/\n";
  return text;
}

// Tells whether the sources' last path parts are all different. "src/a/x" and "src/b/x" give one
// name for two sources, hence false; destinations named after the last part would then collide.
bool LastNamesDiffer(const TBackupDraw &backup) {
  QSet<QByteArray> names;
  for (const TSourceDraw &source : backup.Sources)
    names << NameOf(source.Rel);
  return names.size() == qsizetype(backup.Sources.size());
}

// The options drawn apart: the encrypted forms in place of a form of
// separate files, and the destination emptied before each source's walk;
// then an archive per source, split and AES archives, and kept copies
// (without synchronisation or emptying, whose rules for them the model
// does not hold); last kept archives.
void DrawMore(TRandom &more, TJobDraw &jobs) {
  // Runs last in DrawJobs because it builds on the form, destination and synchronisation already
  // settled there. It draws from its own generator, so a further draw here does not shift those of
  // random.
  TBackupDraw &backup = jobs.Backup;
  const bool separate = backup.Form != TForm::Archive;
  if (separate && Chance(more, 20))
    backup.Form = Chance(more, 50) ? TForm::Enc : TForm::Gze;
  backup.ClearDest = separate && Chance(more, 15);
  if (!separate) {
    // Each archive gets its source's last name, so two sources with the same one would share a
    // file.
    if (Chance(more, 40) && LastNamesDiffer(backup))
      backup.DestMode = 5;
    // Gives 100000, 200000 or 300000.
    if (Chance(more, 30))
      backup.ZipSize = 100000 + 100000 * Draw(more, 3);
    backup.ArchiveAes = Chance(more, 30);
    if (Chance(more, 35)) {
      // Either 2 to 4 generations are kept or the kept folder is used, never both.
      if (Chance(more, 60))
        backup.KeepGenerations = 2 + Draw(more, 3);
      else
        backup.KeepFolder = true;
    }
  } else if (!backup.SyncMode && !backup.ClearDest && Chance(more, 25)) {
    // Only separate files kept in the folder get a restore to a point in time; numbered
    // generations and kept archives do not.
    if (Chance(more, 60))
      backup.KeepGenerations = 2 + Draw(more, 3);
    else
      backup.KeepFolder = jobs.PointInTime = true;
  }
}

} // namespace

// Needs a tree with at least one folder that SourceFolders accepts and one folder directly below
// "src", as both lists are indexed without a check.
TJobDraw DrawJobs(TRandom &random, TRandom &more, const TTree &tree) {
  TJobDraw jobs;
  TBackupDraw &backup = jobs.Backup;
  const QList<QByteArray> folders = SourceFolders(tree);
  const QList<QByteArray> tops = tree.Children("src", TKind::Dir);
  // One source, siblings, a source and a folder inside it, or chosen files.
  const int shape = Draw(random, 4);
  // Every shape starts from this one folder. Siblings replace it, a nested source is added to it,
  // and where the tree offers neither it stays the only source.
  QList<QByteArray> picked{folders[Draw(random, int(folders.size()))]};
  if (shape == 1 && tops.size() > 1)
    picked = {tops[0], tops[1]};
  if (shape == 2)
    for (const QByteArray &folder : folders)
      if (IsBelow(folder, picked[0])) {
        picked << folder;
        // One nested folder is enough; without the break every folder below the first would become
        // a source.
        break;
      }
  for (const QByteArray &rel : picked) {
    TSourceDraw source;
    source.Rel = rel;
    // A folder without usable files cannot give chosen files, so it falls back to an ordinary
    // selection.
    if (!(shape == 3 && DrawChosen(random, tree, source)))
      DrawSelection(random, tree, source);
    backup.Sources.push_back(source);
  }
  // Sometimes sets an ordinary source beside the chosen files, unless it would be the same folder
  // twice. Within the block the name "more" means this source and hides the generator, so the
  // draws come from random.
  if (shape == 3 && Chance(random, 50) && picked[0] != tops[0]) {
    TSourceDraw more;
    more.Rel = tops[0];
    DrawSelection(random, tree, more);
    backup.Sources.push_back(more);
  }
  // Plain stands twice and so comes up in two draws of five.
  const TForm forms[] = {TForm::Plain, TForm::Plain, TForm::Gzip, TForm::SingleZip, TForm::Archive};
  backup.Form = forms[Draw(random, 5)];
  backup.DefaultNoCompTypes = Chance(random, 30);
  const int modes[] = {0, 0, 3, 2};
  // With several sources the range stops before the last entry, so mode 2 is drawn for a single
  // source only.
  backup.DestMode = modes[Draw(random, backup.Sources.size() == 1 ? 4 : 3)];
  if (backup.DestMode == 3 && !LastNamesDiffer(backup)) // the last names must differ
    backup.DestMode = 0;
  // Must come before SyncMode is drawn: mode 4 forces that to 0, so an archive never synchronises.
  if (backup.Form == TForm::Archive)
    backup.DestMode = 4;
  backup.SyncMode = Chance(random, 50) || backup.DestMode == 4 ? 0 : 1 + Draw(random, 3);
  backup.EmptyDirs = Chance(random, 30);
  jobs.Elsewhere.Overwrite = Draw(random, 3);
  // DrawMore changes DestMode only from 4 to 5, so this stays right after it.
  jobs.RunOrigin = backup.DestMode == 0;
  // A braced list is evaluated from left to right, which fixes the order of these two draws.
  jobs.Origin = {true, Draw(random, 3), Chance(random, 60), QDate()};
  jobs.DamageSeed = random();
  DrawMore(more, jobs);
  return jobs;
}

// Chooses the folder to clean among the given places and the backup folder itself, which the empty
// entry stands for; so the list is never empty.
TCleanupDraw DrawCleanup(TRandom &random, const QList<QByteArray> &places) {
  TCleanupDraw cleanup;
  QList<QByteArray> folders{""};
  for (const QByteArray &place : places)
    if (place.count('/') < 12)
      folders << place;
  cleanup.Directory = "backup";
  const QByteArray pick = folders[Draw(random, int(folders.size()))];
  if (!pick.isEmpty())
    cleanup.Directory += '/' + pick;
  cleanup.Subject = Chance(random, 40) ? 1 : 0;
  // Only a clean-up of files gets a date; for Subject 1, folders, Mode and Date keep their
  // defaults.
  if (cleanup.Subject == 0 && Chance(random, 50)) {
    cleanup.Mode = Chance(random, 50) ? 5 : 6;
    cleanup.Date = DrawDate(random);
  }
  if (Chance(random, 60)) {
    cleanup.FilterMode = 1 + Draw(random, 2);
    cleanup.Filter =
        cleanup.Subject == 1 ? QByteArray(FolderMasks[Draw(random, 6)]) : DrawMasks(random);
  }
  cleanup.Compressed = Chance(random, 70);
  cleanup.EmptyDirs = Chance(random, 70);
  cleanup.EmptyRoot = Chance(random, 30);
  cleanup.Trash = Chance(random, 25);
  return cleanup;
}

// Turns an archive backup into one of separate plain files. Any kept copies stay drawn, which fits
// DrawMore's rule for separate files, since an archive draw has neither synchronisation nor
// emptying.
void OnServer(TJobDraw &jobs) {
  TBackupDraw &backup = jobs.Backup;
  if (backup.Form == TForm::Archive) {
    backup.Form = TForm::Plain;
    backup.DestMode = 0;
    backup.ZipSize = 0;
    backup.ArchiveAes = false;
  }
  // Computed anew after the block above, because a former archive now has DestMode 0 and can be
  // restored to its original places.
  jobs.RunOrigin = backup.DestMode == 0;
  jobs.PointInTime = false;
  jobs.Origin.Sync = false;
}

void OnServer(TCleanupDraw &cleanup) {
  cleanup.Trash = false;
}

// Names the archives relative to the backup folder; other forms have none. With DestMode 5 the
// source "src/a/docs" gives "docs-kl.zip". The names must agree with ZipName in TaskText and with
// those TChecker::BackupHolds builds.
QList<QByteArray> ArchiveNames(const TBackupDraw &backup) {
  if (backup.Form != TForm::Archive)
    return {};
  if (backup.DestMode != 5)
    return {"backup.zip"};
  QList<QByteArray> out;
  for (const TSourceDraw &source : backup.Sources)
    out << NameOf(source.Rel) + "-kl.zip";
  return out;
}

QDate PointInTimeDate() {
  return QDate(2024, 6, 5);
}

// Lists each source with all folders above it: "src/a/b" gives "src/a/b", "src/a" and "src".
// Sources with a common parent repeat it.
QList<QByteArray> KeptFolders(const TBackupDraw &backup) {
  QList<QByteArray> out;
  for (const TSourceDraw &source : backup.Sources)
    for (QByteArray rel = source.Rel; !rel.isEmpty(); rel = ParentOf(rel))
      out << rel;
  return out;
}

QByteArray TaskText(const TBackupDraw &backup, const QByteArray &root, quint16 ftp) {
  QByteArray text = "[Global]\nDestination=" + root + "/backup\n";
  // Plain and Enc are the two forms whose copies are not compressed.
  text += "Compress=" + Bool(backup.Form != TForm::Plain && backup.Form != TForm::Enc) + "\n";
  if (Encrypted(backup))
    text += "Encrypt=3\nFixPassword=1\nPassword=" + PasswordText() + "\n";
  if (backup.ClearDest)
    text += "ClearDest=1\n";
  // An archive per source is named after its folder and the zip name's
  // part from its first "-" on.
  if (backup.Form == TForm::Archive)
    text += backup.DestMode == 5 ? "ZipName=-kl\n" : "ZipName=backup.zip\n";
  if (backup.ZipSize)
    text += "ZipSize=" + QByteArray::number(backup.ZipSize) + "\n";
  if (backup.KeepGenerations)
    text += "BakFiles=1\nBakSecMode=0\nBakSuffix=bak-#" +
            QByteArray::number(backup.KeepGenerations) + "\n";
  // RestoreText repeats this prefix and suffix for a point in time, so the two have to change
  // together.
  if (backup.KeepFolder)
    text += "BakFiles=1\nBakSecMode=1\nBakPrefix=~\nBakSuffix=\n";
  if (backup.Form == TForm::SingleZip)
    text += "CompressAsZip=1\n";
  if (!backup.DefaultNoCompTypes)
    text += "NoCompTypes=#\n";
  text += "DestMode=" + QByteArray::number(backup.DestMode) + "\n";
  text += "SyncMode=" + QByteArray::number(backup.SyncMode) + "\n";
  text += "EmptyDirs=" + Bool(backup.EmptyDirs) + "\nLogFile=3\n";
  text += "DirCount=" + QByteArray::number(int(backup.Sources.size())) + "\n";
  for (int i = 0; i < int(backup.Sources.size()); ++i)
    text += SourceSection(backup.Sources[size_t(i)], i, root);
  return OnServerText(text, ftp, "/backup");
}

// An empty archive name means the first archive of the backup; a name given restores that one,
// such as a kept archive. For separate files the argument has no effect.
QByteArray RestoreText(const TRestoreDraw &restore, const TBackupDraw &backup,
                       const QByteArray &root, const QByteArray &archive, const QByteArray &into,
                       quint16 ftp) {
  QByteArray text = "[Restore]\nSource=" + root + "/backup\n";
  if (backup.Form == TForm::Archive)
    text = "[Restore]\nSource=" + root + "/backup/" +
           (archive.isEmpty() ? ArchiveNames(backup).value(0) : archive) + "\nRestoreMode=2\n";
  // A restore of an earlier state goes to "/past", apart from the ordinary one in "/restore". With
  // into "a" and a date, the files land in "/past/a" below root.
  const QByteArray dest = root + (restore.Before.isValid() || restore.Past ? "/past" : "/restore") +
                          (into.isEmpty() ? QByteArray() : '/' + into);
  text += restore.ToOrigin ? QByteArray("Origin=1\n") : "DestDir=" + dest + "\nOrigin=0\n";
  text += "Overwrite=" + QByteArray::number(restore.Overwrite) + "\nUnCompress=3\nLogFile=3\n";
  text += "SyncMode=" + Bool(restore.Sync) + "\n";
  if (restore.Before.isValid())
    text += "Mode=1\nDate=" + restore.Before.toString(Qt::ISODate).toLatin1() +
            "\nSecurityCopies=1\nBakDirs=0\nBakFiles=1\nBakPrefix=~\nBakSuffix=\n";
  if (Encrypted(backup))
    text += "Password=" + PasswordText() + "\n";
  return OnServerText(text, ftp, "/backup");
}

// Compares with "/restore", where RestoreText puts an ordinary restore, so into must be the same
// in both. Unlike there, an empty archive name means the whole backup folder, so for an archive
// the caller has to name it.
QByteArray VerifyText(const TBackupDraw &backup, const QByteArray &root, const QByteArray &archive,
                      const QByteArray &into, quint16 ftp) {
  const QByteArray source =
      archive.isEmpty() ? QByteArray("/backup\n") : "/backup/" + archive + "\nVerifyMode=2\n";
  return OnServerText("[Verify]\nSource=" + root + source + "DestDir=" + root + "/restore" +
                          (into.isEmpty() ? QByteArray() : '/' + into) +
                          "\nOrigin=0\nUnCompress=3\nLogFile=3\n" +
                          (Encrypted(backup) ? "Password=" + PasswordText() + "\n" : QByteArray()),
                      ftp, "/backup");
}

QByteArray CleanupText(const TCleanupDraw &cleanup, const QByteArray &root, quint16 ftp) {
  QByteArray text = "[Cleanup]\nDirectory=" + root + '/' + cleanup.Directory + "\n";
  text += "Mode=" + QByteArray::number(cleanup.Mode) + "\nTimeCount=1\n";
  // Without a drawn date the key is left out and Mode alone is written.
  if (cleanup.Date.isValid())
    text += "Date=" + cleanup.Date.toString(Qt::ISODate).toLatin1() + "\n";
  text += "Subject=" + QByteArray::number(cleanup.Subject) + "\nTypes=0\nSync=0\n";
  text += "Compressed=" + Bool(cleanup.Compressed) + "\nIgnoreEnc=1\n";
  text += "Regular=0\nFilterMode=" + QByteArray::number(cleanup.FilterMode) + "\n";
  if (cleanup.FilterMode)
    text += "Filter=" + cleanup.Filter + "\n";
  text += "EmptyDirs=" + Bool(cleanup.EmptyDirs) + "\nEmptyRoot=" + Bool(cleanup.EmptyRoot) +
          "\nUseRecycler=" + Bool(cleanup.Trash) + "\nLogFile=3\n";
  // The server's folder is the one to clean, "/backup/a" for instance, not the "/backup" of the
  // other jobs.
  return OnServerText(text, ftp, '/' + cleanup.Directory);
}

QByteArray Describe(const TJobDraw &jobs) {
  // Indexed by the value of TForm, so the order must follow that enumeration and a new form needs
  // an entry here.
  const char *forms[] = {"plain", "gz", "zip per file", "zip archive", "enc", "gze"};
  const TBackupDraw &b = jobs.Backup;
  QByteArray out = "backup: " + QByteArray(forms[int(b.Form)]) +
                   (b.DefaultNoCompTypes ? " (default types not packed)" : "") +
                   " DestMode=" + QByteArray::number(b.DestMode) +
                   " SyncMode=" + QByteArray::number(b.SyncMode) +
                   " EmptyDirs=" + Bool(b.EmptyDirs) + (b.ClearDest ? " ClearDest=1" : "") +
                   (b.ZipSize ? " ZipSize=" + QByteArray::number(b.ZipSize) : QByteArray()) +
                   (b.ArchiveAes ? " AES archive" : "") +
                   (b.KeepGenerations ? " BakSuffix=bak-#" + QByteArray::number(b.KeepGenerations)
                                      : QByteArray()) +
                   (b.KeepFolder ? " BakSecMode=1 (one kept copy in ~bak)" : "") + "\n";
  for (const TSourceDraw &s : b.Sources) {
    out += "  source " + Printable(s.Rel);
    if (s.ChosenFiles)
      out += " FileMode=1 Filter=" + Printable(s.Chosen.join('|'));
    if (s.FilterMode)
      out += " FilterMode=" + QByteArray::number(s.FilterMode) + " Filter=" + s.Filter;
    if (s.TypeMode >= 0)
      out += (s.TypeMode ? " Exclude=" : " Include=") + s.Types.join(',');
    if (s.SizeMode)
      out += " SizeMode=" + QByteArray::number(s.SizeMode) + " " + QByteArray::number(s.MinSize) +
             ".." + QByteArray::number(s.MaxSize);
    if (s.TimeMode)
      out += " TimeMode=" + QByteArray::number(s.TimeMode) + " " +
             s.Date.toString(Qt::ISODate).toLatin1();
    if (!s.LeftOut.isEmpty())
      out += " left out: " + Printable(s.LeftOut.join(','));
    out += "\n";
  }
  out += "restore elsewhere: Overwrite=" + QByteArray::number(jobs.Elsewhere.Overwrite) + "\n";
  // These steps are not fields of their own but follow from the kept copies, so the description
  // derives them from the backup's settings.
  if (Keeps(b))
    out += "a third backup after changes of its own\n";
  if (Keeps(b) && b.Form == TForm::Archive)
    out += "restore of the newest kept archive\n";
  if (jobs.PointInTime)
    out += "restore of the point in time " + PointInTimeDate().toString(Qt::ISODate).toLatin1() +
           " (the second backup)\n";
  if (jobs.RunOrigin)
    out +=
        "restore to the original places: Overwrite=" + QByteArray::number(jobs.Origin.Overwrite) +
        " SyncMode=" + Bool(jobs.Origin.Sync) + "\n";
  return out;
}

QByteArray Describe(const TCleanupDraw &c) {
  return "clean-up of " + Printable(c.Directory) + ": Subject=" + QByteArray::number(c.Subject) +
         " Mode=" + QByteArray::number(c.Mode) +
         (c.Date.isValid() ? " Date=" + c.Date.toString(Qt::ISODate).toLatin1() : QByteArray()) +
         " FilterMode=" + QByteArray::number(c.FilterMode) + " Filter=" + c.Filter +
         " Compressed=" + Bool(c.Compressed) + " EmptyDirs=" + Bool(c.EmptyDirs) +
         " EmptyRoot=" + Bool(c.EmptyRoot) + " UseRecycler=" + Bool(c.Trash) + "\n";
}

} // namespace kelbrin::model
