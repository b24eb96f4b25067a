#include "platform/ProcessLimits.h"

#include <algorithm>
#include <limits>
#include <thread>

#include <sched.h>
#include <sys/resource.h>

namespace kelbrin {

long RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return -1;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
      limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<long>::max()
                                         : static_cast<long>(limit.rlim_cur);
}

int UsableCores() {
  static const int cores = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
      return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(std::thread::hardware_concurrency()));
  }();
  return cores;
}

int ThreadsFor(TThreadUse Use, int Cores) {
  const int cores = std::max(1, Cores);
  switch (Use) {
  case TThreadUse::CopyBatches:
    // A small file's copy mostly waits in the file system's calls, not on a
    // core: on two cores eight batches keep the flat folder's first backup
    // as fast as before, where two were slower.
    return std::min(4 * cores, 8);
  case TThreadUse::DeflateThreads:
  case TThreadUse::ZipStageHelpers:
    return std::clamp(cores, 1, 8);
  case TThreadUse::AesKeyHelpers:
    return std::clamp(cores - 1, 1, 8);
  case TThreadUse::LookHelpers:
    return std::clamp(cores - 1, 0, 3);
  case TThreadUse::ReadAhead:
  case TThreadUse::CompareLanes:
    return std::clamp(cores - 1, 1, 2);
  }
  return 1;
}

} // namespace kelbrin
