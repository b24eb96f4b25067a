// Writer metadata and the selection of writer components, against the fake
// provider: which components are added to the backup, which writers are left
// out, and the log lines that say why.

#include "common/TestSupport.h"
#include "copyengine/FakeVssProvider.h"
#include "copyengine/VssUtils.h"

#include <gtest/gtest.h>

#include <QFile>

namespace kelbrin {
namespace {

using test::Component;
using test::TFakeVssProvider;
using test::TFakeVssWorld;
using test::TProviderScope;
using test::Writer;

// Volume names end in a backslash, and the comparisons below are on the whole string. VolA and
// VolB must differ, since the tests tell components inside the shadow set from those outside it by
// volume alone.
const QString VolA = QStringLiteral(R"(\\?\Volume{0000000a-0000-0000-0000-00000000000a}\)");
const QString VolB = QStringLiteral(R"(\\?\Volume{0000000b-0000-0000-0000-00000000000b}\)");

// Googletest builds a new fixture for each test, so tests share nothing. The cases looped over
// inside one test do share World and the log file, and have to reset both themselves.
class VssSelection : public ::testing::Test {
protected:
  // Runs after the members are initialized, so World exists here. Paths under /srv/a/ belong to
  // VolA and those under /srv/b/ to VolB; a path such as /nowhere/x lies on neither, which is how
  // the tests get a component without a valid volume.
  VssSelection() {
    World->Volumes = {{QStringLiteral("/srv/a/"), VolA}, {QStringLiteral("/srv/b/"), VolB}};
  }

  // Gathers the writers and runs the selection for volume A, logging to a file.
  void Select(TVolumeShadowCopy &copy, const QStringList *excluded = nullptr,
              const QStringList *included = nullptr) {
    // Logging is set up before anything else so that the lines of all later steps reach the file
    // that Log() reads.
    copy.SetLogFileName(Tree.Path(QStringLiteral("KlVss.log")));
    copy.SetWriteLog(true);
    copy.Initialize(0, QString(), false);
    // Must come before the selection, which decides on the components gathered here.
    copy.GatherWriterMetadata();
    // Only VolA is in the shadow set, so a component with any path under /srv/b/ cannot be backed
    // up. A null list means that nothing is excluded, or included, by name.
    copy.SelectComponentsForBackup({VolA}, excluded, included);
  }

  QString Log() const { return QString::fromUtf8(Tree.ReadFile(QStringLiteral("KlVss.log"))); }

  // The components passed to AddComponent as "writer:logical path|name".
  QStringList Added() const {
    // The provider records ids, not names, so each added component is matched to its writer by
    // instance and writer id together. Entries keep the order of the AddComponent calls, and the
    // tests compare that order too. Name "Db" with an empty logical path in writer "Files" becomes
    // "Files:|Db". A component that matches no writer in World is dropped from the list.
    QStringList added;
    for (const test::TFakeAddedComponent &c : World->Added)
      for (const TVssWriterMetadata &w : World->Writers)
        if (w.InstanceId == c.InstanceId && w.WriterId == c.WriterId)
          added << w.WriterName + QLatin1Char(':') + c.LogicalPath + QLatin1Char('|') + c.Name;
    return added;
  }

  test::TTempTree Tree;
  // Declared before Scope, whose initializer passes it to the provider; members are initialized in
  // declaration order, so swapping the two would hand over a null world.
  std::shared_ptr<TFakeVssWorld> World = std::make_shared<TFakeVssWorld>();
  TProviderScope Scope{std::make_shared<TFakeVssProvider>(World)};
};

// Names come in the order of the writer list, so an expected list with several writers must follow
// the order in which the case defines them.
QStringList ExcludedWriters(const TVolumeShadowCopy &copy) {
  QStringList names;
  for (const auto &writer : copy.WriterList())
    if (writer->IsExcluded)
      names << writer->WriterName;
  return names;
}

// One run of the selection: the writers offered, the exclusions asked for, and what must come out.
// Lines need not be the whole log; other lines may stand between or around them.
struct TSelectionCase {
  const char *Name;
  std::vector<TVssWriterMetadata> Writers;
  QStringList ExcludedList; // empty: no list
  QStringList Added;
  QStringList ExcludedWriters;
  QStringList Lines; // each a whole line of the log
};

// The ancestors case shows the rules together. App\Data needs /srv/b/ and is left out, which also
// takes out its ancestor App, though App's own path is on volume A. Logs below Data is not dragged
// along: with no included ancestor to cover it, it is added on its own. Lost has no volume, and
// Other is untouched, so the result is Logs and Other.
TEST_F(VssSelection, DecidesWhatGoesIntoTheBackup) {
  const std::vector<TSelectionCase> cases = {
      {"EmptyLogicalPathGivesBackslashAndName",
       {Writer("Files", 1,
               {Component("", "Db", {"/srv/a/db"}), Component(R"(Sys\Conf)", "Reg", {"/srv/a/reg"}),
                Component(R"(\Top)", "X", {"/srv/a/x"})})},
       {},
       {"Files:|Db", R"(Files:Sys\Conf|Reg)", R"(Files:\Top|X)"},
       {},
       {R"(  * Component: "\Db":)", R"(  * Component: "\Sys\Conf\Reg":)",
        R"(  * Component: "\Top\X":)", R"(  - Add component \Db)"}},
      {"WriterWithoutComponentsIsExcluded",
       {Writer("Idle", 2, {}), Writer("Files", 1, {Component("", "Db", {"/srv/a/db"})})},
       {},
       {"Files:|Db"},
       {"Idle"},
       {R"(- Excluding writer "Idle" since it has no selected components for restore.)",
        R"( * Writer: "Idle":)", "  - Excluded"}},
      {"ComponentOutsideShadowSetIsExcludedWithItsAncestors",
       {Writer("Apps", 3,
               {Component("", "App", {"/srv/a/app"}),
                Component("App", "Data", {"/srv/a/data", "/srv/b/data"}),
                Component(R"(App\Data)", "Logs", {"/srv/a/logs"}),
                Component("", "Lost", {"/nowhere/x"}), Component("", "Other", {"/srv/a/other"})})},
       {},
       {R"(Apps:App\Data|Logs)", "Apps:|Other"},
       {},
       {R"(    Component "\App\Data" from writer "Apps" is excluded from backup (it requires "/srv/b/" in the shadow set))",
        R"(    Component "\Lost" from writer "Apps" is excluded from backup)",
        R"(- Component "\App" from writer "Apps" is excluded from backup (it has an excluded descendent: Data))"}},
      {"ExcludedNonSelectableTopLevelComponentExcludesWriter",
       {Writer("Sys", 4,
               {Component("", "Root", {"/srv/b/root"}, false),
                Component("Root", "Part", {"/srv/a/part"})})},
       {},
       {},
       {"Sys"},
       {R"(- The writer "Sys" is now entirely excluded from the backup:)",
        R"(  (the top-level non-selectable component "\Root" is an excluded component))"}},
      {"WriterWithNothingIncludableIsExcluded",
       {Writer("Gone", 5, {Component("", "Only", {"/srv/b/only"})})},
       {},
       {},
       {"Gone"},
       {R"(- The writer "Gone" is now entirely excluded from the backup:)",
        "  (it does not contain any components that can be potentially included in the backup)"}},
      {"SubComponentOfIncludedAncestorIsNotAddedSeparately",
       {Writer("Db", 6,
               {Component("", "Db", {"/srv/a/db"}), Component("Db", "Part", {"/srv/a/db/p"})})},
       {},
       {"Db:|Db"},
       {},
       {R"(  - Add component \Db)"}},
      {"ExplicitlyExcludedComponentAndWriter",
       {Writer("Db", 6,
               {Component("", "Db", {"/srv/a/db"}), Component("Db", "Part", {"/srv/a/db/p"})}),
        Writer("Other", 7, {Component("", "Z", {"/srv/a/z"})})},
       {R"(Db:\Db\Part)", "{00000000-0000-0000-0001-000000000007}"},
       {},
       {"Db", "Other"},
       {R"(- Component "\Db\Part" from writer "Db" is explicitly excluded from backup)",
        R"(- Component "\Db" from writer "Db" is excluded from backup (it has an excluded descendent: Part))",
        R"(- The writer "Db" is now entirely excluded from the backup:)",
        R"( * Writer: "Other":)"}},
  };
  for (const TSelectionCase &c : cases) {
    SCOPED_TRACE(c.Name);
    World->Writers = c.Writers;
    // The world outlives a case, so components added by the previous one would otherwise count for
    // this one.
    World->Added.clear();
    // Without this a line logged by an earlier case could satisfy the check of a later one.
    QFile::remove(Tree.Path(QStringLiteral("KlVss.log")));
    TVolumeShadowCopy copy;
    // An exclusion names either a component, as "Db:\Db\Part", or a whole writer, here by its id;
    // the id ending in 7 is that of the writer made with number 7.
    Select(copy, c.ExcludedList.isEmpty() ? nullptr : &c.ExcludedList);
    EXPECT_EQ(Added(), c.Added);
    EXPECT_EQ(ExcludedWriters(copy), c.ExcludedWriters);
    // Whole lines are compared, so leading spaces and the closing punctuation of an expected line
    // matter.
    const QStringList lines = Log().split(QLatin1Char('\n'));
    for (const QString &line : c.Lines)
      EXPECT_TRUE(lines.contains(line)) << line << "\n--- log:\n" << Log();
  }
}

// Each writer is shaped for one outcome. Db lies wholly on volume A. Sys is lost through its
// non-selectable Root on volume B. Mixed has one component on each volume. In Nest, Top is outside
// the set and Kid cannot be selected on its own, while Other gives the writer something to
// include, so that the complaint is about the component.
TEST_F(VssSelection, IncludedListIsVerified) {
  World->Writers = {
      Writer("Db", 6,
             {Component("", "Db", {"/srv/a/db"}), Component("Db", "Part", {"/srv/a/db/p"})}),
      Writer(
          "Sys", 4,
          {Component("", "Root", {"/srv/b/root"}, false), Component("Root", "Part", {"/srv/a/p"})}),
      Writer("Mixed", 8,
             {Component("", "In", {"/srv/a/in"}), Component("", "Out", {"/srv/b/out"})}),
      Writer("Nest", 9,
             {Component("", "Top", {"/srv/b/t"}), Component("Top", "Kid", {"/srv/a/k"}, false),
              Component("", "Other", {"/srv/a/o"})}),
  };
  struct TCase {
    const char *Entry;
    bool Fails;
    QStringList Lines;
  };
  // An entry with a colon names one component, one without names a whole writer. The raw strings
  // match the log character by character: the line for "Nobody" begins with a quote and has
  // backslashes before its inner quotes.
  const std::vector<TCase> cases = {
      {R"(Db:\Db\Part)", false, {R"( - The component "Db:\Db\Part" is selected)"}},
      {"Db", false, {R"(  - All components from writer "Db" are selected)"}},
      {R"(Db:\Missing)",
       true,
       {R"(ERROR : The component "Db:\Missing" was not found in the writer components list! Aborting backup ...)",
        "- Please check the syntax of the component name."}},
      {R"(Nest:\Top\Kid)",
       true,
       {R"(ERROR : The component "Nest:\Top\Kid" was not included in the backup! Aborting backup ...)",
        "- Please reveiw the component/subcomponent definitions",
        "- Also, please verify list of volumes to be shadow copied."}},
      {"Sys",
       true,
       {R"(ERROR : The writer "Sys" was not included in the backup! Aborting backup ...)",
        "- Please review the component/subcomponent definitions"}},
      {"Mixed",
       true,
       {R"(ERROR : The writer "Mixed" has components not included in the backup! Aborting backup ...)",
        R"(- The component "\Out" was not included in the backup.)"}},
      {"Nobody",
       true,
       {R"("ERROR : The writer \"Nobody\" was not found! Aborting backup ...)",
        "- Please check the syntax of the writer name/id."}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Entry);
    QFile::remove(Tree.Path(QStringLiteral("KlVss.log")));
    World->Added.clear();
    const QStringList included{QString::fromUtf8(c.Entry)};
    // Lives outside the try block, so the object still exists while the log is checked after an
    // exception.
    TVolumeShadowCopy copy;
    if (c.Fails) {
      try {
        Select(copy, nullptr, &included);
        // Reached only when Select returns normally, which for these entries is the failure.
        ADD_FAILURE() << "no exception";
      } catch (const EOleSysError &e) {
        EXPECT_EQ(e.Code(), E_INVALIDARG);
      }
      // The included list has to be verified before the first AddComponent call; a check made
      // while adding would leave components behind here.
      EXPECT_TRUE(World->Added.empty()) << "nothing is added after a failed verification";
    } else {
      Select(copy, nullptr, &included);
    }
    const QStringList lines = Log().split(QLatin1Char('\n'));
    for (const QString &line : c.Lines)
      EXPECT_TRUE(lines.contains(line)) << line << "\n--- log:\n" << Log();
  }
}

TEST_F(VssSelection, ListsWritersAndTheirStatus) {
  World->Writers = {Writer("Apps", 3,
                           {Component("", "App", {"/srv/a/app"}),
                            Component("App", "Data", {"/srv/a/data", "/nowhere/x"})})};
  TVolumeShadowCopy copy;
  // Fills the writer list that the listing below prints. Data also has a path on no volume, to
  // bring out the "Not valid" line.
  Select(copy);
  copy.ListWriterMetadata(true);
  // The status is gathered separately from the metadata and must be fetched before it can be
  // listed.
  copy.GatherWriterStatus();
  copy.ListWriterStatus();
  const QString log = Log();
  EXPECT_FALSE(log.contains(QStringLiteral("Format error"))) << log;
  // Searched as substrings rather than split lines, because the parts span several lines and mix
  // "\r\n" with "\n" endings, both of which are checked exactly.
  for (const QString &part : {
           QStringLiteral("\n\r\n* WRITER \"Apps\"\r\n    - WriterId   = "
                          "{00000000-0000-0000-0001-000000000003}\r\n"),
           QStringLiteral(
               "    - Restore method = VSS_RME_UNDEFINED\r\n"
               "    - Requires reboot after restore = No\r\n\n    - Excluded files (0):\n"),
           QStringLiteral("\n    - Component: \"Apps:\\App\\Data\"\r\n      - Name: \"Data\"\r\n"
                          "      - Logical Path: \"App\"\r\n"),
           QStringLiteral("      - Type: VSS_CT_FILEGROUP [2]\r\n      - Is Selectable: Yes\r\n"
                          "      - Is top level: No\r\n"),
           QStringLiteral("\n      - File List : Path = /srv/a/data, Filespec = *\n"),
           QStringLiteral("\n          - ") + VolA + QStringLiteral(" [/srv/a/]\n"),
           QStringLiteral("\n          - /nowhere/x/ [Not valid for local machine]\n"),
           QStringLiteral("\nListing writer status ...\n- Number of writers that responded: 1\n"
                          "\r\n* WRITER \"Apps\"\r\n   - Status: 1 (Writer state : stable)\r\n"
                          "   - Writer Failure code: $00000000 (Operation succeeded)\r\n"),
       })
    EXPECT_TRUE(log.contains(part)) << part << "\n--- log:\n" << log;
}

TEST_F(VssSelection, TopLevelAndAncestorRelations) {
  // The writer is initialized directly, without a selection, as the relations depend only on
  // logical paths and names. No component has a file path.
  TVssWriter writer{TOutputString()};
  writer.Initialize(Writer("W", 1,
                           {Component("", "A", {}), Component("A", "B", {}),
                            Component("", "AB", {}), Component("a\\b", "C", {})}));
  const auto &c = writer.Components;
  // Stops the test here on a wrong count, since the lines below index up to c[3].
  ASSERT_EQ(c.size(), 4u);
  // \A\B lies directly below \A. C's logical path a\b puts it below B, two levels under A, and
  // differs from it in case.
  EXPECT_TRUE(c[0]->IsAncestorOf(*c[1]));
  EXPECT_TRUE(c[0]->IsAncestorOf(*c[3])) << "ancestry ignores case and skips levels";
  EXPECT_FALSE(c[0]->IsAncestorOf(*c[2])) << R"(\A is no ancestor of \AB)";
  EXPECT_FALSE(c[1]->IsAncestorOf(*c[0]));
  EXPECT_FALSE(c[0]->IsAncestorOf(*c[0]));
  // B and C have ancestors in the list and are not top level. AB is, although its name starts with
  // A: only a whole path part counts.
  EXPECT_EQ(
      (std::vector<bool>{c[0]->IsTopLevel, c[1]->IsTopLevel, c[2]->IsTopLevel, c[3]->IsTopLevel}),
      (std::vector<bool>{true, false, true, false}));
}

TEST_F(VssSelection, DescriptorPathsAreExpandedInFull) {
  // Longer than any fixed buffer the expansion might use.
  const QString longFolder = QStringLiteral("/srv/a/") + QString(300, QLatin1Char('x'));
  TVssComponent component{TOutputString()};
  {
    // Set for this block only, while the results are read after it, so Initialize has to expand
    // and store the paths itself rather than leave that to the reader.
    const test::TEnvGuard env("KLVSS_TEST_LONG", longFolder.toUtf8());
    TVssComponentInfo info =
        Component("", "Long", {"%KLVSS_TEST_LONG%/data", "/srv/b/y", "/srv/b/y/"});
    component.Initialize(QStringLiteral("W"), info);
  }

  // Descriptors are kept one for one, even though the last two name the same folder.
  ASSERT_EQ(component.Descriptors.size(), 3u);
  // 307 characters of folder plus "/data/" make 313, none of which may be cut; the closing slash
  // is added by the expansion.
  EXPECT_EQ(component.Descriptors[0]->ExpandedPath, longFolder + QStringLiteral("/data/"));
  EXPECT_EQ(component.Descriptors[0]->AffectedVolume, VolA);
  // "/srv/b/y" and "/srv/b/y/" become equal once the slash is added, so three descriptors give two
  // affected paths.
  EXPECT_EQ(component.AffectedPaths,
            (QStringList{longFolder + QStringLiteral("/data/"), QStringLiteral("/srv/b/y/")}));
  // Each volume is listed once, VolB too, although two descriptors lie on it.
  EXPECT_EQ(component.AffectedVolumes, (QStringList{VolA, VolB}));
}

} // namespace
} // namespace kelbrin
