#pragma once
// Helpers of the program tests: a private set of user folders for one test
// (home, settings, runtime and temporary folders) with the program context
// put back afterwards, and a start of the main program on it.

#include "programcontrol/MainProgram.h"

#include "common/TestSupport.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/StartupTestSupport.h"

#include <QDir>
#include <QString>
#include <QStringList>

namespace kelbrin::test {

class TProgramSandbox {
public:
  TProgramSandbox() {
    for (const char *dir : {"home", "config", "runtime", "tmp"})
      Tree.MakeDir(QString::fromLatin1(dir));
    QFile::setPermissions(Tree.Path(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    FEnv.Set("HOME", Tree.Path(QStringLiteral("home")).toLocal8Bit());
    FEnv.Set("XDG_CONFIG_HOME", Tree.Path(QStringLiteral("config")).toLocal8Bit());
    FEnv.Set("XDG_RUNTIME_DIR", Tree.Path(QStringLiteral("runtime")).toLocal8Bit());
    FEnv.Set("TMPDIR", Tree.Path(QStringLiteral("tmp")).toLocal8Bit());
    FEnv.Set("XDG_DATA_HOME", Tree.Path(QStringLiteral("home/.local/share")).toLocal8Bit());
    FEnv.Unset("XDG_DOCUMENTS_DIR");
  }
  TProgramSandbox(const TProgramSandbox &) = delete;
  TProgramSandbox &operator=(const TProgramSandbox &) = delete;

  // The settings folder of a start without options.
  QString SettingsFolder() const { return Tree.Path(QStringLiteral("config/KelBackup6")); }
  QString Home() const { return Tree.Path(QStringLiteral("home")); }

  TTempTree Tree;

private:
  TEnvGuard FEnv;
  TProgramGuard FGuard;
};

// StartFromCommandLine and InitProgram of a program on the command line args. The program
// asks the interaction the test installed, as KelBackup hands its own in.
inline void StartProgram(TMainProgram &program, const QStringList &args) {
  program.SetAsker(Interaction());
  program.StartFromCommandLine(ReadStartCommandLine(args));
  program.InitProgram();
}

} // namespace kelbrin::test
