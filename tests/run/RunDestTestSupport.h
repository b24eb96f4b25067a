#pragma once
// A run on a temporary tree for the tests of the destination operations (file
// operations, zip archives, synchronisation): program settings and log in the
// tree, a verbose log whose text the tests read, and a recorder in place of
// the pause between retries, so that no test sleeps.

#include "BackupRunParts.h"
#include "common/TestSupport.h"
#include "foundation/ProgramContext.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace kelbrin::test {

class TRunDestFixture {
public:
  TRunDestFixture();
  ~TRunDestFixture();
  TRunDestFixture(const TRunDestFixture &) = delete;
  TRunDestFixture &operator=(const TRunDestFixture &) = delete;

  TTempTree Tree;
  TTaskModel Model;
  TBackupLog Log;
  TRunHost Host;
  std::unique_ptr<TBackupRun> Backup;
  // The pauses the run asked for, in order; OnWait (when set) runs in each.
  std::vector<int> Waits;
  std::function<void(int ms)> OnWait;

  // The log written so far (verbose, written through).
  QString LogText() const;
  // Sets a file's last write time to days before now (fractions allowed).
  static void SetAge(const QString &path, double days);
  static void SetMTime(const QString &path, const QDateTime &when);
  // A source-folder entry for path, selected, with default filters.
  TExtensionList &AddEntry(const QString &path);

private:
  TProgramContext FSavedContext;
};

} // namespace kelbrin::test
