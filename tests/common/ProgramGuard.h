#pragma once
// Puts back the program-wide state a test changes: the program context
// (settings, paths, names) and the program translator's catalogue roots and
// language. For test executables that link the foundation library. Also a
// home folder of a test's own, with the settings folder in it.

#include "common/TestSupport.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"

#include <QFile>
#include <QLocale>

#include <QString>
#include <QStringList>

namespace kelbrin::test {

class TProgramGuard {
public:
  TProgramGuard()
      : FContext(ProgramContext()), FRoots(Translator().LocaleRoots()),
        FLanguage(Translator().LanguageCode()) {}
  ~TProgramGuard() {
    ProgramContext() = FContext;
    // Changing either loads the catalogues again: only when the test did.
    if (Translator().LocaleRoots() != FRoots)
      Translator().SetLocaleRoots(FRoots);
    if (Translator().LanguageCode() != FLanguage)
      Translator().UseLanguage(FLanguage);
  }
  TProgramGuard(const TProgramGuard &) = delete;
  TProgramGuard &operator=(const TProgramGuard &) = delete;

private:
  TProgramContext FContext;
  QStringList FRoots;
  QString FLanguage;
};

// A home folder of its own ("home" in a tree of its own, apart from the
// test's other trees), holding a file of the user's and the settings folder
// with a settings file: HOME and the program's settings folder point there
// while it lives. For tests of what a job must never touch.
class TPrivateHome {
public:
  TPrivateHome() : FHome("HOME", QFile::encodeName(FTree.MakeDir("home"))) {
    FTree.WriteFile("home/.profile", "mine");
    FTree.WriteFile("home/.config/KelBackup6/Kelbackup.cfg", "settings");
    ProgramContext().SettingsFolder = Path(".config/KelBackup6/");
  }
  // The home folder, or rel inside it.
  QString Path(const QString &rel = QString()) const {
    return rel.isEmpty() ? FTree.Path("home") : FTree.Path("home/" + rel);
  }
  // Whether the user's file and the settings file are there, unchanged.
  bool Intact() const {
    return FTree.ReadFile("home/.profile") == "mine" &&
           FTree.ReadFile("home/.config/KelBackup6/Kelbackup.cfg") == "settings";
  }

private:
  TProgramGuard FProgram;
  TTempTree FTree;
  TEnvGuard FHome;
};

// A task folder ("tasks"), a log folder ("logs") and the default log file
// in a temporary tree, set in the program context with English number forms
// while it lives; the context and the locale are put back at the end.
class TTaskFolders {
public:
  TTaskFolders() {
    TProgramContext &context = ProgramContext();
    context.TaskFolder = Tree.MakeDir("tasks");
    context.ProgSettings.Directories.LogDir = Tree.MakeDir("logs");
    context.DefaultLogFile = Tree.Path("logs/KelBackup.log");
    context.ProgSettings.LogSettings.DecimalSizes = false;
  }
  QString LogDir() const { return Tree.Path("logs") + "/"; }

private:
  TProgramGuard FProgram;
  TLocaleGuard FLocale{QLocale(QLocale::English, QLocale::UnitedStates)};

public:
  TTempTree Tree;
};

} // namespace kelbrin::test
