#pragma once
// Deleting a tree of the run's destination through a store (TDestTree): the
// clearing of a destination folder for a full new copy, the removal of a
// folder by the synchronisation and a kept-copy folder's tree, with the same
// rule, counts, progress and log lines on a local folder and on a server.
// Links below the base folder are never followed (on a server the same
// rule); a run that simulates changes nothing and counts and logs what would
// go.
// Threads: the run's thread.

#include <QString>

namespace kelbrin {

class TDestStore;
class TRunDestination;
struct TDestInputs;

class TDestTree {
public:
  TDestTree(TRunDestination &Dest, const TDestInputs &In) : D(Dest), F(In) {}

  // The tree at the store path Path (StorePath()) of the destination's
  // store with Path itself unless KeepRoot: sub-folders before the files of
  // their folder, each file counted in Deleted (Offset: removals before it,
  // for the progress; Total: the expected count) and with DoLog its log
  // line, each failure an error entry of group Prefix counted in Errors.
  // Detail gets the cause of a failure of the whole (a server's answer).
  [[nodiscard]] bool DeleteTree(const QString &Path, const QString &Prefix, bool KeepRoot,
                                bool DoLog, int Total, int Offset, int &Deleted, int &Errors,
                                QString *Detail = nullptr);
  // The same on any store; the log names a deleted file by its path from
  // character RelFrom on.
  [[nodiscard]] bool DeleteStoreTree(TDestStore &Store, const QString &Path, int RelFrom,
                                     const QString &Prefix, bool KeepRoot, bool DoLog, int Total,
                                     int Offset, int &Deleted, int &Errors, QString *Detail);

private:
  // One file gone (Rel: relative to the tree): the count, the progress and
  // with DoLog its log line.
  void FileDeleted(const QString &Rel, bool DoLog, int Total, int Offset, int &Deleted);

  TRunDestination &D;
  const TDestInputs &F;
};

} // namespace kelbrin
