#pragma once
// The process's own limits, set once at a program's start.
//
// A run holds a folder open for each level it stands in (the source's and the
// destination's trails), so a tree some thousand levels deep needs some
// thousand descriptors at once; a desktop session's soft limit is often 1,024
// while its hard limit is far higher. The programs wait on descriptors with
// poll(), never select(), so no descriptor number is too high for them.

namespace kelbrin {

// Raises the soft limit of open descriptors to the hard limit. Returns the
// soft limit in force afterwards (unchanged when the system refuses; the
// largest long for no limit, -1 when it cannot be read).
long RaiseOpenFileLimit();

// The cores this process may run on: the count of its affinity mask (a
// container, `taskset` or a unit's CPUAffinity= may pin it to a few of the
// machine's), at least one; all the machine's cores only where the mask
// cannot be read. Read once, at the first call.
int UsableCores();

// The threads that each user sizes by the cores: more threads than cores
// only add context switches and processor time for the same work, but for
// the copy batches, whose small copies mostly wait on the file system.
enum class TThreadUse {
  CopyBatches,     // copy batches side by side at most (four times the cores, 4..8)
  DeflateThreads,  // a large file's block deflate (the cores, 1..8)
  ZipStageHelpers, // an archive's entries staged ahead of its writer (the cores, 1..8)
  AesKeyHelpers,   // AES key sets made ahead (the cores but one, 1..8)
  LookHelpers,     // a large folder's looks beside the caller (the cores but one, 0..3)
  ReadAhead,       // a walk's folder read-ahead, each side (the cores but one, 1..2)
  CompareLanes,    // a verify's comparisons of large files (the cores but one, 1..2)
};

// The threads Use gets on Cores usable cores (a pure function, for tests);
// the other form takes UsableCores().
int ThreadsFor(TThreadUse Use, int Cores);
inline int ThreadsFor(TThreadUse Use) {
  return ThreadsFor(Use, UsableCores());
}

} // namespace kelbrin
