// What the walk asks of its destination instead of its medium: what the
// medium offers, how it joins and splits its folders, and whether its store
// is there. A server's answers hold before its connection is made, and then
// no store is made on the server's address as if it were a local folder.

#include "RunTestSupport.h"

#include "store/MemoryStore.h"

#include <gtest/gtest.h>

namespace kelbrin::test {
namespace {

TEST(RunDestMedium, TheWalkAsksWhatTheMediumOffersAndHowItNamesFolders) {
  struct TCase {
    TDestMedium Medium;
    const char *Base;
    // Traits
    bool LocalFiles, WorksAhead, Connection;
    // JoinFolder(Folder, Rel)
    const char *Folder, *Rel, *Joined;
    // SplitFolder of Joined, and of a folder just below the root
    const char *Parent, *Name, *TopParent;
    bool HasStore;
  };
  const TCase cases[] = {
      {TDestMedium::Folder, "dest", true, true, false, "/d/x", "a/b/", "/d/x/a/b", "/d/x/a", "b",
       "/", true},
      {TDestMedium::Server, "ftp://127.0.0.1:2121/backup", false, false, true, "/srv/x/", "/a/b/",
       "/srv/x/a/b", "/srv/x/a", "b", "/", false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Base);
    TRunFixture f;
    TBackupRun &run = f.StepRun();
    Parts(run).ChooseMedium(c.Medium);
    Parts(run).SetBaseDir(c.Medium == TDestMedium::Folder ? f.Dest() : QString(c.Base));
    TRunDestination &d = Parts(run).Destination;
    const TStoreTraits t = d.Traits();
    EXPECT_EQ(t.LocalFiles, c.LocalFiles);
    EXPECT_EQ(t.WorksAhead, c.WorksAhead);
    EXPECT_EQ(t.Connection, c.Connection);
    EXPECT_EQ(d.Places().JoinFolder(c.Folder, c.Rel), c.Joined);
    EXPECT_EQ(d.Places().JoinFolder(c.Joined, QString()), c.Joined);
    QString parent, name;
    d.Places().SplitFolder(c.Joined, parent, name);
    EXPECT_EQ(parent, c.Parent);
    EXPECT_EQ(name, c.Name);
    d.Places().SplitFolder(QStringLiteral("/top"), parent, name);
    EXPECT_EQ(parent, c.TopParent);
    EXPECT_EQ(name, "top");
    // A server without its connection has no store (Store() would make
    // none of the server's), and nothing below it is reachable.
    EXPECT_EQ(d.HasStore(), c.HasStore);
    EXPECT_EQ(d.Reachable(), c.HasStore);

    // A test's store answers for itself, on either medium.
    TMemoryStore store;
    d.SetOverride(&store);
    EXPECT_TRUE(d.Traits().LocalFiles);
    EXPECT_TRUE(d.Traits().WorksAhead);
    EXPECT_TRUE(d.HasStore());
    d.SetOverride(nullptr);
  }
}

// A local destination's store path of a path below its base folder, with
// the base or the path given with a trailing delimiter or uncleaned, and of
// paths that are not below it.
TEST(RunDestMedium, AFolderNamesPathsBelowItsBaseAsCleanedPathsDo) {
  struct TCase {
    const char *Base, *Path, *Stored;
  };
  const TCase cases[] = {
      {"/d/x", "/d/x/a/b", "a/b"},
      {"/d/x/", "/d/x/a", "a"},
      {"/d/x", "/d/x", ""},
      {"/d/x/", "/d/x", ""},
      {"/d/x", "/d/x/a/", "a"},
      {"/d/x", "/d/x//a/./b", "a/b"},
      {"/d//x", "/d/x/a", "a"},
      {"/d/./x/", "/d/x/a", "a"},
      {"/d/x/..", "/d/a", "a"},
      {"/d/.", "/d/.a/b", ".a/b"},
      {"/", "/a/b", "a/b"},
      {"/d/x", "/d/xy/a", ".."},
      {"/d/x", "/d/x/../y", ".."},
      {"/d/x", "/e/a", ".."},
      {"", "/a", ".."},
      {"/", "/", ""},
      {"/d/x", "/d/x/a/..", ""},
      {"/d/x", "/d/x/a/../..", ".."},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Base) + " | " + c.Path);
    TRunFixture f;
    TBackupRun &run = f.StepRun();
    Parts(run).ChooseMedium(TDestMedium::Folder);
    Parts(run).SetBaseDir(QString(c.Base));
    TRunDestination &d = Parts(run).Destination;
    EXPECT_EQ(d.StorePath(QString(c.Path)), QString(c.Stored));
    // A sub-folder's store path made from its folder's is the one made
    // from its whole path, whatever the name (not one name: made again).
    for (const char *name : {"n", ".n", "n..", "...", ".", "..", "n/m"}) {
      SCOPED_TRACE(name);
      const QString path = JoinPath(QString(c.Path), QString(name));
      EXPECT_EQ(d.StorePathBelow(path, QString(c.Stored), QString(name)), d.StorePath(path));
    }
  }
}

} // namespace
} // namespace kelbrin::test
