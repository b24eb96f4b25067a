/*
 * Checks how the system description is put together from os-release text, the running kernel and
 * the product type. The table tests write sample content to a temporary tree, point the shared
 * os-release path at it and then compare the structure, the display version and the one-line text
 * read back through that path. Formatting and edition texts are tested on values filled in by
 * hand, so they don't depend on the host. The last test compares the live values with the output
 * of uname.
 */
#include "foundation/SystemInfo.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::TTempTree;

// Points the description at a sample os-release file for one scope.
class TOsReleaseSample {
public:
  // Null and empty content differ here: null points at a path that is not written, to stand for a
  // system without the file, while an empty non-null array would still create one.
  explicit TOsReleaseSample(const QByteArray &content) {
    SetOsReleaseFile(content.isNull() ? FTree.Path("missing")
                                      : FTree.WriteFile("os-release", content));
  }
  // The body runs before FTree is destroyed, so the override is reset while the tree still exists.
  ~TOsReleaseSample() { SetOsReleaseFile(QString()); }

private:
  TTempTree FTree;
};

TEST(OsRelease, ShellQuotingRules) {
  // The C++ literal adds its own layer of escaping: SINGLE holds a backslash and an n, which
  // single quotes keep as two characters, while in DOUBLE the backslash escapes are resolved.
  const auto values = ParseOsRelease("# comment\n"
                                     "NAME=\"Debian GNU/Linux\"\n"
                                     "VERSION_ID=12\n"
                                     "SINGLE='Single $quoted \\n'\n"
                                     "DOUBLE=\"say \\\"hi\\\" \\$x \\\\ end\"\n"
                                     "  INDENTED = no\n"
                                     "BAD KEY=x\n"
                                     "1X=y\n"
                                     "EMPTY=\r\n"
                                     "noequals\n");
  EXPECT_EQ(values.value("NAME"), "Debian GNU/Linux");
  EXPECT_EQ(values.value("VERSION_ID"), "12");
  EXPECT_EQ(values.value("SINGLE"), "Single $quoted \\n");
  EXPECT_EQ(values.value("DOUBLE"), "say \"hi\" $x \\ end");
  // value() also gives an empty string for an absent key, so only contains() proves that EMPTY was
  // stored. Its line ends in \r\n, and the \r must not end up in the value.
  EXPECT_TRUE(values.contains("EMPTY"));
  EXPECT_EQ(values.value("EMPTY"), "");
  // The exact list also proves that the comment, the indented line, the two malformed names and
  // the line without "=" were dropped.
  EXPECT_EQ(values.keys(), (QStringList{"DOUBLE", "EMPTY", "NAME", "SINGLE", "VERSION_ID"}));
}

TEST(SystemInfo, DescribesTheDistributionFromOsRelease) {
  struct TRow {
    const char *Case;
    QByteArray OsRelease; // null: no file
    QString Name;
    QString SubVersion;
    // Taken from VERSION_ID, with absent parts as 0: "22.04" gives 22, 4, 0, although VERSION says
    // 22.04.3.
    int Major, Minor, Build;
  };
  // SubVersion comes from VERSION, or from VERSION_ID where that is absent (Alpine), and is empty
  // when both are (Arch).
  const TRow rows[] = {
      {"Debian 12",
       "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
       "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nVERSION_CODENAME=bookworm\nID=debian\n",
       "Debian GNU/Linux", "12 (bookworm)", 12, 0, 0},
      {"Ubuntu 22.04",
       "PRETTY_NAME=\"Ubuntu 22.04.3 LTS\"\nNAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\n"
       "VERSION=\"22.04.3 LTS (Jammy Jellyfish)\"\nID=ubuntu\nID_LIKE=debian\n",
       "Ubuntu", "22.04.3 LTS (Jammy Jellyfish)", 22, 4, 0},
      {"Fedora Workstation",
       "NAME=\"Fedora Linux\"\nVERSION=\"39 (Workstation Edition)\"\nID=fedora\nVERSION_ID=39\n"
       "VARIANT=\"Workstation Edition\"\nVARIANT_ID=workstation\n",
       "Fedora Linux", "39 (Workstation Edition)", 39, 0, 0},
      {"Alpine, version id only", "NAME=\"Alpine Linux\"\nID=alpine\nVERSION_ID=3.19.0\n",
       "Alpine Linux", "3.19.0", 3, 19, 0},
      {"Arch, rolling",
       "NAME=\"Arch Linux\"\nPRETTY_NAME=\"Arch Linux\"\nID=arch\nBUILD_ID=rolling\n", "Arch Linux",
       "", 0, 0, 0},
      {"no os-release", QByteArray(), "Linux", "", 0, 0, 0},
  };
  for (const TRow &row : rows) {
    SCOPED_TRACE(row.Case);
    // Lives for one pass of the loop, so each row's override is undone before the next is set.
    TOsReleaseSample sample(row.OsRelease);
    TSysVersionInfo info;
    ASSERT_TRUE(GetSysVersionInfo(info));
    EXPECT_EQ(info.SystemName, row.Name);
    EXPECT_EQ(info.SubVersion, row.SubVersion);
    EXPECT_EQ(info.MajorVersion, row.Major);
    EXPECT_EQ(info.MinorVersion, row.Minor);
    EXPECT_EQ(info.Build, row.Build);
    EXPECT_EQ(info.ProductType, 0u);
    EXPECT_EQ(ReadDisplayVersion(), row.SubVersion);
    const QString bits = info.Is64Bit ? "64-bit Edition" : "32-bit Edition";
    // Kernel release and bitness depend on the host, so they are taken from info; only the name,
    // the version and the layout are fixed here.
    const QString expected =
        row.SubVersion.isEmpty()
            ? QString("%1 (Kernel %2, %3)").arg(row.Name, info.KernelRelease, bits)
            : QString("%1 (Version %2, Kernel %3, %4)")
                  .arg(row.Name, row.SubVersion, info.KernelRelease, bits);
    EXPECT_EQ(GetSystemVersionText(), expected);
    TSysVersionInfo fromRegistry;
    // Success depends on the file being there, not on a version in it: Arch returns true with
    // major version 0.
    EXPECT_EQ(ReadRegistryVersion(fromRegistry), !row.OsRelease.isNull());
    EXPECT_EQ(fromRegistry.MajorVersion, row.Major);
  }
}

TEST(SystemInfo, FormatOfTheOneLineDescription) {
  struct TRow {
    const char *Case;
    quint32 ProductType;
    QString SubVersion;
    bool Is64Bit;
    QString Expected;
  };
  // The edition text follows the name without a separator, so it must bring its own leading space:
  // 48 adds " Professional", whereas 77 adds nothing and leaves just the space before the bracket.
  const TRow rows[] = {
      {"64-bit with version", 0, "12 (bookworm)", true,
       "Debian GNU/Linux (Version 12 (bookworm), Kernel 6.1.0-13-amd64, 64-bit Edition)"},
      {"32-bit without version", 0, "", false,
       "Debian GNU/Linux (Kernel 6.1.0-13-amd64, 32-bit Edition)"},
      {"known edition", 48, "12", true,
       "Debian GNU/Linux Professional (Version 12, Kernel 6.1.0-13-amd64, 64-bit Edition)"},
      {"unknown edition: name directly followed by \" (\"", 77, "12", true,
       "Debian GNU/Linux (Version 12, Kernel 6.1.0-13-amd64, 64-bit Edition)"},
  };
  for (const TRow &row : rows) {
    TSysVersionInfo info;
    info.SystemName = "Debian GNU/Linux";
    info.KernelRelease = "6.1.0-13-amd64";
    info.ProductType = row.ProductType;
    info.SubVersion = row.SubVersion;
    info.Is64Bit = row.Is64Bit;
    EXPECT_EQ(FormatSystemVersionText(info), row.Expected) << row.Case;
  }
}

TEST(SystemInfo, EditionTexts) {
  struct TRow {
    quint32 Type;
    QString Text;
  };
  // Different codes may share a text, as 1 and 28 do, and codes without one give an empty string.
  const TRow rows[] = {{1, " Ultimate Edition"},
                       {28, " Ultimate Edition"},
                       {7, " Server Standard Edition (full)"},
                       {42, " Hyper-V Server"},
                       {49, " Professional"},
                       {103, " Professional with Media Center"},
                       {0xABCDABCD, " Unlicensed product"},
                       {0, ""},
                       {36, ""},
                       {104, ""}};
  for (const TRow &row : rows)
    EXPECT_EQ(GetEditionText(row.Type), row.Text) << row.Type;
}

TEST(SystemInfoInterop, KernelAndMachineMatchUname) {
  TSysVersionInfo info;
  ASSERT_TRUE(GetSysVersionInfo(info));
  const auto release = test::RunTool("uname", {"-r"});
  const auto machine = test::RunTool("uname", {"-m"});
  ASSERT_EQ(release.ExitCode, 0);
  // uname ends its output with a newline, which trimmed() removes before the comparison.
  EXPECT_EQ(info.KernelRelease, QString::fromLocal8Bit(release.Out).trimmed());
  EXPECT_EQ(info.Machine, QString::fromLocal8Bit(machine.Out).trimmed());
  EXPECT_EQ(info.IsX64, info.Machine == "x86_64");
  EXPECT_FALSE(IsWindowsServer());
  EXPECT_EQ(AddWow64Flag(0x20019), 0x20019u);
}

} // namespace
} // namespace kelbrin
