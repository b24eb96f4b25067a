#pragma once
// The program file a process of the suite runs as, and the places of its
// installation found from it. The programs find each other and their bus
// module from the folder of this file by paths relative to it alone, never
// from a folder the build named: an installed program reads only its own
// installation (<prefix>/bin for the programs, <prefix>/libexec/kelbrin for
// helpers, the bus module in <prefix>/lib/<multiarch>/kelbrin). In the build
// tree the helpers lie beside the programs in bin/.
//
// A helper that runs in the place of a program (KelBackup's window program,
// installed in <prefix>/libexec/kelbrin, runs as <prefix>/bin/KelBackup) says
// so first thing in main() with RunAsProgram: from then on everything found
// beside "the program" (help, catalogues, the bus module, the settings of a
// portable start) and every launcher, scheduled task and restart it writes
// names that program.
//
// Threads: RunAsProgram in main() before any other thread starts; the rest
// from any thread.

#include <QString>

namespace kelbrin {

// The program file this process runs as: the one RunAsProgram named, else
// its own (/proc/self/exe); empty when it cannot be told.
QString RunningProgramFile();
// This process runs in the place of file from now on (an empty file: as
// itself again).
void RunAsProgram(const QString &file);

// The helper program name of this installation: in the helpers' folder
// (<prefix>/libexec/kelbrin beside <prefix>/bin), else beside the running
// program (the build tree); empty when neither holds an executable of that
// name.
QString HelperProgramFile(const QString &name);
// For a helper: the program name it runs in the place of, beside it (the
// build tree) or in the programs' folder of its installation; empty when
// neither holds it.
QString ProgramOfHelper(const QString &name);

// The folder of the installation's bus module, from the running program's
// folder.
QString BusModuleFolder();

} // namespace kelbrin
