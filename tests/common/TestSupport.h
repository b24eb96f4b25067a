#pragma once
// Helpers shared by the test executables: temporary trees built from a
// declarative list, and independent tools run as child processes.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <utility>
#include <vector>

namespace kelbrin::test {

// A temporary folder removed with its content at the end of the test.
class TTempTree {
public:
  TTempTree();
  // Absolute path of rel inside the tree ("" gives the root, no trailing '/').
  QString Path(const QString &rel = QString()) const;
  // Writes a file, creating missing parent folders; returns its path.
  QString WriteFile(const QString &rel, const QByteArray &data) const;
  QString MakeDir(const QString &rel) const;
  // Builds a tree: names ending in '/' are folders, the rest files with the given content.
  void Build(const std::vector<std::pair<QString, QByteArray>> &entries) const;
  QByteArray ReadFile(const QString &rel) const;
  bool Exists(const QString &rel) const;

private:
  QTemporaryDir FDir;
};

struct TToolResult {
  int ExitCode = -1; // -1 when the tool could not be started or crashed
  QByteArray Out;    // standard output
  QByteArray Err;    // standard error
  bool Started = false;
};

// Runs program with args (no shell), feeding input to its standard input.
TToolResult RunTool(const QString &program, const QStringList &args,
                    const QByteArray &input = QByteArray(), int timeoutMs = 120000,
                    const QString &workDir = QString());
// True when program is found on PATH (or is an existing absolute path).
bool HaveTool(const QString &program);
// Debian's Python, which sees the python3-* packages.
QString SystemPython();
// Deterministic pseudo-random bytes (mixed compressible and random runs).
QByteArray TestData(qsizetype size, quint32 seed = 1);

} // namespace kelbrin::test

// Skips the current test when a tool cannot exist here; CI installs all of them.
#define KELBRIN_REQUIRE_TOOL(tool)                                                                 \
  do {                                                                                             \
    if (!kelbrin::test::HaveTool(tool))                                                            \
      GTEST_SKIP() << "tool not installed: " << qPrintable(QString(tool));                         \
  } while (0)
