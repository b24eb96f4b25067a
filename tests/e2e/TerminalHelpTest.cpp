// The programs asked about themselves from a terminal: "--help", "-h" and
// "--version" answer on standard output with exit code 0, with no display,
// and start no job; messages of a headless start stay one per line.

#include "e2e/E2ESupport.h"

#include "KelbrinVersion.h"
#include "common/ProgramGuard.h"
#include "foundation/KlUtils.h"
#include "foundation/ProgramContext.h"

namespace kelbrin {
namespace {

using test::TKelBackupWorld;
using test::TRunResult;

TEST(TerminalHelp, EachProgramAnswersHelpAndVersionWithoutADisplay) {
  struct TProgram {
    QString Path;
    QString UsageStart;
    QString Title; // the start of "--version"
  };
  const std::vector<TProgram> programs = {
      {test::KelBackup, "Usage: KelBackup", "Kelbrin Backup - 64-bit ("},
#ifdef KLRESTORE_PROGRAM
      {KLRESTORE_PROGRAM, "Usage: KlRestore", "KlRestore - 64-bit ("},
#endif
#ifdef KLPLANER_PROGRAM
      {KLPLANER_PROGRAM, "Usage: KlPlaner", "KlPlaner - 64-bit ("},
#endif
#ifdef KLMAILBACKUP_PROGRAM
      {KLMAILBACKUP_PROGRAM, "Usage: KlMailBackup", "KlMailBackup - 64-bit ("},
#endif
#ifdef KLMOBILE_PROGRAM
      {KLMOBILE_PROGRAM, "Usage: KlMobile", "KlMobile - 64-bit ("},
#endif
  };
  for (const TProgram &program : programs) {
    for (const QStringList &args : {QStringList{"--help"}, QStringList{"-h"},
                                    QStringList{"/force", "--help"}, QStringList{"--version"}}) {
      SCOPED_TRACE((program.Path + " " + args.join(' ')).toStdString());
      TKelBackupWorld w;
      w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}}, w.Tree.Path("dest"));
      const TRunResult r = w.RunProgram(program.Path, args, 60000);
      ASSERT_TRUE(r.Finished);
      EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
      if (args.contains("--version")) {
        EXPECT_TRUE(r.Out.startsWith(program.Title)) << r.Out.toStdString();
      } else {
        EXPECT_TRUE(r.Out.startsWith(program.UsageStart)) << r.Out.toStdString();
        EXPECT_TRUE(r.Out.contains("Exit codes:"));
        EXPECT_TRUE(r.Out.contains("kle-help/index.html"));
      }
      // No job and no instance: nothing written, nothing backed up.
      EXPECT_FALSE(QFileInfo::exists(w.Tree.Path("dest")));
      EXPECT_TRUE(r.Err.isEmpty()) << r.Err.toStdString();
    }
  }
}

TEST(TerminalHelp, AMissingArgumentFileIsOneLineOnTheTerminal) {
  TKelBackupWorld w;
  const TRunResult r = w.Run({"@" + w.Tree.Path("nowhere.txt"), "/force"}, 60000);
  ASSERT_TRUE(r.Finished);
  const QStringList lines = r.Err.split('\n', Qt::SkipEmptyParts);
  const auto line = std::find_if(lines.begin(), lines.end(),
                                 [](const QString &l) { return l.contains("nowhere.txt"); });
  ASSERT_NE(line, lines.end()) << r.Err.toStdString();
  EXPECT_EQ(*line, "Error: File \"" + w.Tree.Path("nowhere.txt") + "\" not found!");
}

TEST(ShippedFiles, TheChangeLogBesideTheBuiltProgramIsTheOneItFinds) {
  // Help > Changes of the task window shows it; installed, it lies in
  // <prefix>/share/kelbrin-backup/ (the lookup's own test covers that).
  test::TProgramGuard guard;
  const QString folder = QFileInfo(test::KelBackup).absolutePath();
  ProgramContext().ProgramPath = folder;
  const QString file = GetProgramDataFile("changelog-e.txt");
  EXPECT_EQ(file, folder + "/changelog-e.txt");
  QFile log(file);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << file.toStdString();
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.startsWith("Kelbrin Backup - Changes"));
  EXPECT_TRUE(text.contains("Version " KELBRIN_VERSION_TEXT))
      << "the change log names this version";
}

} // namespace
} // namespace kelbrin
