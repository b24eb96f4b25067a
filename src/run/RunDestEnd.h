#pragma once
// The end of a run at its destination (TDestEnd): the time-stamp marker of
// the base folder, the shadow-copy document beside the backup, the base
// folder's time, a run folder left with nothing but a marker, and old dated
// kept-copy folders. One implementation for a local folder, whose steps are
// judged by the run's guard (a run whose step it refused claims no backup
// it did not make), and one for a server's folder, reached through the
// connection; each destination has its own (TRunDestination::End).
// Threads: the run's thread.

#include <QString>

#include <memory>

namespace kelbrin {

class TDestServer;
class TRunDestination;
struct TDestInputs;

class TDestEnd {
public:
  TDestEnd(TRunDestination &Dest, const TDestInputs &In) : D(Dest), F(In) {}
  virtual ~TDestEnd();
  TDestEnd(const TDestEnd &) = delete;
  TDestEnd &operator=(const TDestEnd &) = delete;

  // After the folder loop: the marker, the shadow-copy document and the
  // time of the base folder; a run folder left with nothing but a marker is
  // removed (unless it is the task's own destination). Nothing when the run
  // simulates.
  virtual void Finish() = 0;
  // The start time in the marker of the base folder; 0 when there is none.
  double ReadMarker();
  // Writes the run's start as that marker, in one step (an old one stays
  // when this fails), with the start as its last write time; false when the
  // marker could not be written.
  [[nodiscard]] virtual bool WriteMarker();
  // Deletes dated kept-copy folders older than the task allows in Dir (the
  // drive folder of a source folder); nothing for an empty Dir.
  void DeleteOldDatedFolders(const QString &Dir);

protected:
  // The run keeps a marker: a schedule step, a clearing run or the task's wish.
  bool KeepsMarker() const;
  // A shadow copy's document goes beside the backup.
  bool HasShadowDocument() const;

  TRunDestination &D;
  const TDestInputs &F;
};

std::unique_ptr<TDestEnd> MakeLocalDestEnd(TRunDestination &Dest, const TDestInputs &In);
std::unique_ptr<TDestEnd> MakeServerDestEnd(TRunDestination &Dest, TDestServer &Server,
                                            const TDestInputs &In);

} // namespace kelbrin
