// The editing model: a task edited through it is saved byte for byte as the
// task model writes it; failed saves keep the edits; folder list operations;
// removing a folder together with only its own backup.

#include "editor/TaskEditModel.h"
#include "common/NetTestServers.h"
#include "common/TestSupport.h"
#include "editor/BackupRemoval.h"
#include "foundation/Interaction.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Edits every key of a source entry that the selection pages edit.
void EditEntry(TExtensionList &e) {
  e.Selected = false;
  e.InclMode = buInclude;
  e.Include.Add(QStringLiteral("DOC"));
  e.Exclude.Add(QStringLiteral("TMP"));
  e.IncludeDirs = true;
  // Subfolders are listed with their full path and a closing delimiter, so the entry's own SPath
  // has to be set before this runs.
  e.SubDirList.Add(AddPathDelimiter(JoinPath(e.SPath, QStringLiteral("sub"))));
  e.DirMask = QStringList{QStringLiteral("cache")};
  e.FFilter.SetMode(fmExclude);
  // ASSERT_TRUE returns from the enclosing function, which is why this helper has to be void.
  ASSERT_TRUE(e.FFilter.TrySetFilter(QStringLiteral("*.bak|*.old")));
  e.EFilter.SetMode(fmInclude);
  e.EFilter.SetRegular(true);
  ASSERT_TRUE(e.EFilter.TrySetFilter(QStringLiteral("^D")));
  e.Attributes.Archive = amInclude;
  e.Attributes.Hidden = amExclude;
  e.SizeLimits = {szBetween, 1024, 1 << 20};
  e.TmPeriod.Mode = tmSpan;
  e.TmPeriod.TmRef = trBoth;
  e.TmPeriod.Dat1 = 45000;
  e.TmPeriod.Dat2 = 45100;
  e.TmPeriod.Days = 9;
  e.TmPeriod.DayTime = 0.75;
}

// A task file as text, so that a difference shows as lines.
QString Text(const QByteArray &utf16) {
  // The size counts bytes, while fromUtf16 wants 16-bit units, hence the division by two.
  return QString::fromUtf16(reinterpret_cast<const char16_t *>(utf16.constData()),
                            utf16.size() / 2);
}

// Tmp has to stay the first member: the initialisers below create their folders through it, and
// members are initialised in the order of declaration.
struct TFixture {
  TTempTree Tmp;
  QString Dest = Tmp.MakeDir(QStringLiteral("dest"));
  QString SrcA = Tmp.MakeDir(QStringLiteral("src/A"));
  QString SrcB = Tmp.MakeDir(QStringLiteral("src/B"));
  // Gives the "sub" path that EditEntry lists a real folder when it edits the entry for B.
  QString SubB = Tmp.MakeDir(QStringLiteral("src/B/sub"));

  // Checks the folder, builds an entry from the result and inserts it behind the last one. Insert
  // places an entry after the given index, so an empty list passes -1 and the new entry gets index
  // 0, which is returned.
  int Add(TTaskEditModel &m, const QString &dir, bool files = false) {
    const auto check = m.CheckSource(dir, files, -1);
    EXPECT_TRUE(check.Method.Ok()) << qPrintable(check.Method.Message);
    return m.Insert(m.NewEntry(check, files), m.Count() - 1);
  }
};

} // namespace

// One edited task is saved by two routes, through the editing model and through a plain
// TTaskModel, and the files are compared. The second half repeats this for a task that was loaded
// first, then edited and reordered.
TEST(TaskEditModel, SavedTaskIsWhatTheTaskModelWrites) {
  TFixture f;
  TTaskEditModel m;
  m.Task.Settings.Destination = f.Dest;
  f.Add(m, f.SrcA);
  f.Add(m, f.SrcB);
  m.Task.MaskExprs = QStringList{QStringLiteral("cache"), QStringLiteral("#^tmp")};
  EditEntry(m.Dir(1));
  const QString edited = f.Tmp.Path(QStringLiteral("edited.buj"));
  ASSERT_TRUE(m.Save(edited)) << qPrintable(m.LastError());
  // A successful save clears the changed mark; the failed one in the next test must leave it set.
  EXPECT_FALSE(m.IsChanged());
  EXPECT_EQ(m.CaptionType(), ctBuTask);

  // The task model's writer gives the same bytes for the same task.
  TTaskModel plain = m.Task;
  // The second file is written from a copy of the task, under another name, so that both files
  // exist for the comparison at the end.
  const QString rewritten = f.Tmp.Path(QStringLiteral("rewritten.buj"));
  ASSERT_TRUE(plain.SaveTaskFile(rewritten));
  // And it reads back what was edited.
  TTaskModel read;
  ASSERT_TRUE(read.LoadTaskFile(edited, true, iaNone));
  // Stops the test when the count is wrong, because the checks below index Dirs[1] directly.
  ASSERT_EQ(read.Dirs.size(), 2u);
  EXPECT_EQ(read.Dirs[1].FFilter.Filter(), QStringLiteral("*.bak|*.old"));
  EXPECT_EQ(read.Dirs[1].TmPeriod, m.Dir(1).TmPeriod);
  EXPECT_EQ(read.Dirs[1].SizeLimits, m.Dir(1).SizeLimits);
  EXPECT_EQ(read.Dirs[1].Attributes, m.Dir(1).Attributes);
  EXPECT_EQ(read.Dirs[1].SubDirList.Paths(), m.Dir(1).SubDirList.Paths());
  EXPECT_EQ(read.Dirs[1].IncludeDirs, true);
  EXPECT_FALSE(read.Dirs[1].Selected);
  EXPECT_EQ(read.MaskExprs, m.Task.MaskExprs);
  EXPECT_EQ(Text(f.Tmp.ReadFile(QStringLiteral("edited.buj"))),
            Text(f.Tmp.ReadFile(QStringLiteral("rewritten.buj"))));

  // Load, edit through the model, save: as the task model with the same edit.
  TTaskEditModel again;
  ASSERT_TRUE(again.Load(edited, Nobody()));
  // The edit comes before the move, so it hits folder A while that is still at index 0. The
  // reference below keeps the same order; otherwise the two files would differ in which folder was
  // edited.
  EditEntry(again.Dir(0));
  // False moves the entry down. With two entries this equals the std::swap used for the reference.
  again.Move(0, false);
  ASSERT_TRUE(again.Save(f.Tmp.Path(QStringLiteral("again.buj"))));
  TTaskModel reference;
  ASSERT_TRUE(reference.LoadTaskFile(edited, true, iaNone));
  EditEntry(reference.Dirs[0]);
  std::swap(reference.Dirs[0], reference.Dirs[1]);
  ASSERT_TRUE(reference.SaveTaskFile(f.Tmp.Path(QStringLiteral("reference.buj"))));
  EXPECT_EQ(Text(f.Tmp.ReadFile(QStringLiteral("again.buj"))),
            Text(f.Tmp.ReadFile(QStringLiteral("reference.buj"))));
}

TEST(TaskEditModel, FailedSaveKeepsEditsAndOldFile) {
  TFixture f;
  TTaskEditModel m;
  m.Task.Settings.Destination = f.Dest;
  f.Add(m, f.SrcA);
  const QString file = f.Tmp.Path(QStringLiteral("t.buj"));
  ASSERT_TRUE(m.Save(file));
  // The bytes of the good save, held for the comparison after the failed one.
  const QByteArray before = f.Tmp.ReadFile(QStringLiteral("t.buj"));
  f.Add(m, f.SrcB);
  // The parent folders do not exist, so the file cannot be created. The error text, the changed
  // mark and both entries must then still be there, so that the user can save again elsewhere.
  EXPECT_FALSE(m.Save(f.Tmp.Path(QStringLiteral("missing/folder/t.buj"))));
  EXPECT_FALSE(m.LastError().isEmpty());
  EXPECT_TRUE(m.IsChanged());
  EXPECT_EQ(m.Count(), 2);
  EXPECT_EQ(f.Tmp.ReadFile(QStringLiteral("t.buj")), before);

  // No destination is set here. Save has to refuse such a task and leave no file behind.
  TTaskEditModel noDest;
  f.Add(noDest, f.SrcA);
  EXPECT_FALSE(noDest.Save(f.Tmp.Path(QStringLiteral("n.buj"))));
  EXPECT_FALSE(f.Tmp.Exists(QStringLiteral("n.buj")));

  TTaskEditModel broken;
  // Two outcomes pass for a file of just two bytes: Load refuses it, or it loads without any
  // folder.
  EXPECT_FALSE(broken.Load(f.Tmp.WriteFile(QStringLiteral("bad.buj"), QByteArray("\xff\xfe", 2)),
                           Nobody()) &&
               broken.Count() > 0);
}

TEST(TaskEditModel, FolderListOperations) {
  TFixture f;
  TTaskEditModel m;
  EXPECT_EQ(f.Add(m, f.SrcB), 0);
  // Index -1 puts the entry in front of the first one, so the list is now A, B.
  EXPECT_EQ(m.Insert(m.NewEntry(m.CheckSource(f.SrcA, false, -1), false), -1), 0);
  EXPECT_TRUE(m.IsChanged());
  // Overlaps: a folder inside a listed one, and a file entry inside a folder.
  const QString sub = f.Tmp.MakeDir(QStringLiteral("src/A/sub"));
  EXPECT_EQ(m.CheckSource(sub, false, -1).Overlap, 0);
  EXPECT_EQ(m.CheckSource(sub, true, -1).Overlap, 0);
  // The parent folder contains both listed sources; the first of them, index 0, is reported.
  EXPECT_EQ(m.CheckSource(f.Tmp.Path(QStringLiteral("src")), false, -1).Overlap, 0);
  EXPECT_FALSE(m.CheckSource(f.Tmp.Path(QStringLiteral("nothing")), false, -1).Available);

  // True moves up, which the first entry cannot do, so nothing changes. The move down that follows
  // gives B, A.
  EXPECT_FALSE(m.Move(0, true));
  EXPECT_TRUE(m.Move(0, false));
  EXPECT_EQ(m.Dir(0).SPath, f.SrcB);
  // Sorting turns B, A into A, B. The call is given the index of the current entry, B at 0, and
  // returns where that entry went, which is 1.
  EXPECT_EQ(m.SetSortDirs(true, 0), 1);
  EXPECT_EQ(m.Dir(0).SPath, f.SrcA);

  // The folder does exist on disk; the flag is set by hand to stand for a drive that is gone.
  m.Dir(1).IsAvailable = false;
  EXPECT_EQ(m.DirMenu().RemoveUnavailable, true);
  // Unavailable entries are only unticked here and stay in the list.
  EXPECT_TRUE(m.DisableUnavailable());
  EXPECT_FALSE(m.Dir(1).Selected);
  // Looks at the disk again, finds B and returns true because a flag changed. With no unavailable
  // entry left, RemoveUnavailable then has nothing to do and returns false.
  EXPECT_TRUE(m.UpdateAvailability());
  EXPECT_TRUE(m.Dir(1).IsAvailable);
  EXPECT_FALSE(m.RemoveUnavailable());

  // The names become an including filter joined with "|", so the blank in "b c.txt" does not split
  // it.
  m.SetSingleFiles(0, {QStringLiteral("a.txt"), QStringLiteral("b c.txt")});
  EXPECT_EQ(m.Dir(0).FFilter.Mode(), fmInclude);
  EXPECT_EQ(m.Dir(0).FFilter.Filter(), QStringLiteral("a.txt|b c.txt"));
  EXPECT_TRUE(m.Task.MaskExprs.contains(QStringLiteral("*")));
  EXPECT_EQ(m.Dir(0).SubDirList.Count(), 1); // "sub" tagged, so left out
}

// Which backup folder may go when a source is removed, by destination method.
TEST(BackupRemoval, OfferedOnlyForThatSourcesOwnFolder) {
  TFixture f;
  struct TCase {
    const char *Name;
    int DestMode;
    bool ClearDest;
    QStringList Sources;
    bool Offer;
  } cases[] = {
      {"full paths, two sources", dsmOrigin, false, {f.SrcA, f.SrcB}, true},
      {"one folder for all", dsmOneDir, false, {f.SrcA, f.SrcB}, false},
      {"last folder, distinct", dsmRoot, false, {f.SrcA, f.SrcB}, true},
      {"last folder, same name",
       dsmRoot,
       false,
       {f.SrcA, f.Tmp.MakeDir(QStringLiteral("other/A"))},
       false},
      {"nested sources",
       dsmOrigin,
       false,
       {f.SrcA, f.Tmp.MakeDir(QStringLiteral("src/A/in"))},
       false},
      {"zip", dsmOneZip, false, {f.SrcA, f.SrcB}, false},
      {"destination emptied", dsmOrigin, true, {f.SrcA, f.SrcB}, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTaskModel task;
    task.Settings.Destination = f.Dest;
    task.Settings.DestMode = TDestMode(c.DestMode);
    task.Settings.ClearDest = c.ClearDest;
    for (const QString &s : c.Sources) {
      TExtensionList e(DefaultNewPeriod(), sdmNormal);
      // The entries are filled in directly, without CheckSource, so the table can also hold nested
      // sources.
      e.VPath = e.SPath = s;
      task.Dirs.push_back(e);
    }
    // The plan is always made for the first source; the others only decide whether its backup
    // folder is shared.
    const TBackupRemovalPlan plan = PlanBackupRemoval(task, 0);
    EXPECT_EQ(plan.Offer, c.Offer) << qPrintable(plan.Folder);
    if (plan.Offer) {
      EXPECT_TRUE(IsSubPath(f.Dest, plan.Folder));
      // The destination itself must never be offered, as that would delete the backups of all
      // sources. Both sides get a closing delimiter so that a trailing slash makes no difference.
      EXPECT_NE(AddPathDelimiter(plan.Folder), AddPathDelimiter(f.Dest));
    }
  }
  TTaskModel inside;
  // Here the destination lies inside the source. Even as the only source it gets no offer.
  inside.Settings.Destination = JoinPath(f.SrcA, QStringLiteral("backup"));
  inside.Settings.DestMode = dsmOrigin;
  TExtensionList e(DefaultNewPeriod(), sdmNormal);
  e.VPath = e.SPath = f.SrcA;
  inside.Dirs.push_back(e);
  EXPECT_FALSE(PlanBackupRemoval(inside, 0).Offer);
}

TEST(BackupRemoval, DeletesOnlyThatSourcesBackupAndFollowsNoLink) {
  TFixture f;
  TTaskModel task;
  task.Settings.Destination = f.Dest;
  task.Settings.DestMode = dsmOrigin;
  for (const QString &s : {f.SrcA, f.SrcB}) {
    TExtensionList e(DefaultNewPeriod(), sdmNormal);
    e.VPath = e.SPath = s;
    task.Dirs.push_back(e);
  }
  // The plans are made before any backup exists; the files below are then written into the folders
  // they name.
  const TBackupRemovalPlan a = PlanBackupRemoval(task, 0);
  const TBackupRemovalPlan b = PlanBackupRemoval(task, 1);
  ASSERT_TRUE(a.Offer);
  const QString keep = f.Tmp.WriteFile(QStringLiteral("keep/precious.txt"), "x");
  // WriteFile takes a path relative to the temporary tree, while the plan's folder is a full path.
  f.Tmp.WriteFile(MakeRelativePath(f.Tmp.Path(), JoinPath(a.Folder, QStringLiteral("one.txt"))),
                  "1");
  const QString readOnly = f.Tmp.WriteFile(
      MakeRelativePath(f.Tmp.Path(), JoinPath(a.Folder, QStringLiteral("deep/two.txt"))), "2");
  // A write-protected file in the backup must not stop the deletion.
  QFile::setPermissions(readOnly, QFile::ReadOwner);
  // This link leads out of the backup to the folder with precious.txt. Deletion has to remove the
  // link itself; following it would destroy that file.
  ASSERT_TRUE(
      QFile::link(f.Tmp.Path(QStringLiteral("keep")), JoinPath(a.Folder, QStringLiteral("link"))));
  const QString other = f.Tmp.WriteFile(
      MakeRelativePath(f.Tmp.Path(), JoinPath(b.Folder, QStringLiteral("b.txt"))), "b");

  const TBackupDeletion done = DeleteLocalBackup(a);
  EXPECT_TRUE(done.Ok) << qPrintable(done.Message);
  // Counts one.txt and deep/two.txt; the link and the folders are not included.
  EXPECT_EQ(done.Deleted, 2);
  EXPECT_TRUE(done.Message.contains(a.Folder));
  EXPECT_FALSE(QFileInfo::exists(a.Folder));
  EXPECT_TRUE(QFileInfo::exists(other));
  EXPECT_TRUE(QFileInfo::exists(keep));
  EXPECT_TRUE(QFileInfo(f.Dest).isDir());

  // A backup folder that is, by identity, another source: the guard refuses it.
  const QString theirs = f.Tmp.WriteFile(QStringLiteral("src/B/b.txt"), "b");
  // The parent has to exist before the link can be created in place of the deleted backup folder.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(a.Folder).path()));
  // By its path the planned folder still lies under the destination, but it now leads to source B.
  // A check of the path text alone would let the deletion through.
  ASSERT_TRUE(QFile::link(f.SrcB, a.Folder));
  const TBackupDeletion refused = DeleteLocalBackup(a);
  EXPECT_FALSE(refused.Ok);
  EXPECT_TRUE(refused.Message.contains("that the job reads")) << qPrintable(refused.Message);
  EXPECT_TRUE(QFileInfo::exists(theirs));
}

// On an FTP destination the same rule: only that source's server folder goes.
TEST(BackupRemoval, DeletesOnlyThatSourcesFolderOnTheServer) {
  TFixture f;
  // The server's root is a folder of the temporary tree, so what the server deletes can be checked
  // directly on disk.
  const QString root = f.Tmp.MakeDir(QStringLiteral("ftp"));
  TScriptServer server;
  ASSERT_TRUE(StartFtpServer(server, root)) << qPrintable(server.Error());
  f.Tmp.WriteFile(QStringLiteral("ftp/backup/A/one.txt"), "1");
  f.Tmp.WriteFile(QStringLiteral("ftp/backup/A/deep/two.txt"), "2");
  f.Tmp.WriteFile(QStringLiteral("ftp/backup/B/other.txt"), "b");
  TTaskModel task;
  TTaskSettings &s = task.Settings;
  s.Medium = TDestMedium::Server;
  // With this method the folder on the server is the base directory plus the last part of the
  // source path, so src/A gives /backup/A.
  s.DestMode = dsmRoot;
  s.FtpPar.Host = QStringLiteral("127.0.0.1");
  s.FtpPar.Port = server.Port();
  s.FtpPar.Username = QStringLiteral("user");
  s.FtpPar.Password = "secret";
  s.FtpPar.Directory = QStringLiteral("/backup");
  s.FtpPar.ConnTimeout = s.FtpPar.ResponseTimeOut = 15000;
  for (const QString &src : {f.SrcA, f.SrcB}) {
    TExtensionList e(DefaultNewPeriod(), sdmNormal);
    e.VPath = e.SPath = src;
    task.Dirs.push_back(e);
  }
  const TBackupRemovalPlan plan = PlanBackupRemoval(task, 0);
  ASSERT_TRUE(plan.Offer);
  EXPECT_EQ(plan.Folder, QStringLiteral("/backup/A"));
  // The plan holds only the folder; host, login and timeouts come from the task's settings.
  const TBackupDeletion done = DeleteFtpBackup(plan, s, Nobody());
  EXPECT_TRUE(done.Ok) << qPrintable(done.Message);
  EXPECT_EQ(done.Deleted, 2);
  EXPECT_FALSE(f.Tmp.Exists(QStringLiteral("ftp/backup/A")));
  EXPECT_TRUE(f.Tmp.Exists(QStringLiteral("ftp/backup/B/other.txt")));
  // Deletion ends at the source's own folder: the shared base directory stays, as does B's backup
  // beside A.
  EXPECT_TRUE(f.Tmp.Exists(QStringLiteral("ftp/backup")));
}

TEST(TaskEditModel, UntouchedTaskIsSavedAgainByteForByte) {
  TFixture f;
  // Runs with encryption off and on, since the stored settings differ and both kinds have to
  // survive loading and saving.
  for (const int encrypt : {0, 1}) {
    TTaskEditModel m;
    m.Task.Settings.Destination = f.Dest;
    m.Task.Settings.Encrypt = encrypt;
    f.Add(m, f.SrcA);
    f.Add(m, f.SrcB);
    const QString first = QStringLiteral("first%1.buj").arg(encrypt);
    const QString second = QStringLiteral("second%1.buj").arg(encrypt);
    ASSERT_TRUE(m.Save(f.Tmp.Path(first))) << qPrintable(m.LastError());
    // A fresh model, so the second file can contain only what Load took from the first.
    TTaskEditModel loaded;
    ASSERT_TRUE(loaded.Load(f.Tmp.Path(first), Nobody()));
    ASSERT_TRUE(loaded.Save(f.Tmp.Path(second))) << qPrintable(loaded.LastError());
    EXPECT_EQ(Text(f.Tmp.ReadFile(first)), Text(f.Tmp.ReadFile(second))) << encrypt;
  }
}

namespace {

// What the status window showed while a task was loaded.
class TStatusWatcher : public THeadlessInteraction {
public:
  // Each call is recorded with its own prefix in one list, so a single comparison checks the
  // texts, the number of calls and their order.
  void ShowStatusWindow(const QString &title, const QString &status, bool) override {
    Shown << QStringLiteral("show ") + title + u'|' + status;
  }
  void SetStatusInfo(const QString &text) override { Shown << QStringLiteral("info ") + text; }
  void SetStatusText(const QString &text) override { Shown << QStringLiteral("text ") + text; }
  void CloseStatusWindow() override { Shown << QStringLiteral("close"); }
  QStringList Shown;

protected:
  // Other output is dropped, so that Shown holds nothing but the status window calls.
  void Write(const QString &) override {}
};

} // namespace

// Loading a task whose checked folders have directory masks shows the
// status window while the masks are applied (one line per such folder);
// a task without masks, and the run's own loading, show nothing.
TEST(TaskEditModel, LoadingAppliesTheMasksUnderTheStatusWindow) {
  TFixture f;
  // The mask works on folders that exist, so src/A/cache has to be there before the task is
  // loaded.
  f.Tmp.MakeDir(QStringLiteral("src/A/cache"));
  TTaskEditModel m;
  m.Task.Settings.Destination = f.Dest;
  f.Add(m, f.SrcA);
  f.Add(m, f.SrcB);
  // Only A gets a mask. B stays without one and must not add a line to the status window.
  m.Dir(0).DirMask = QStringList{QStringLiteral("cache")};
  const QString file = f.Tmp.Path(QStringLiteral("masked.buj"));
  ASSERT_TRUE(m.Save(file)) << qPrintable(m.LastError());

  TStatusWatcher user;
  TTaskEditModel loaded;
  ASSERT_TRUE(loaded.Load(file, user));
  // The exact list proves that the window is opened once, shows one text line for A and none for
  // B, and is closed again. The title takes the task's name from the file, without its extension.
  EXPECT_EQ(user.Shown, (QStringList{QStringLiteral("show ") + GetProgramTitleText() +
                                         QStringLiteral(" - Backup task: masked|"),
                                     QStringLiteral("info Applying directory filters"),
                                     QStringLiteral("text ") + f.SrcA, QStringLiteral("close")}));
  EXPECT_FALSE(loaded.Dir(0).SubDirList.Paths().isEmpty()) << "the mask tagged A/cache";

  user.Shown.clear();
  TTaskModel run;
  ASSERT_TRUE(run.LoadTaskFile(file, true, iaNone));
  EXPECT_TRUE(user.Shown.isEmpty());
}
