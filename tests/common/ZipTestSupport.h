#pragma once
// Helpers of the zip tests. For test executables that link the copy engine.

#include "copyengine/ZipFormat.h"

#include <utility>

namespace kelbrin::test {

// The code (ZipError) of the EZipError that fn raises; 0 when it raises none.
template <typename F> int ZipErrorOf(F &&fn) {
  try {
    std::forward<F>(fn)();
  } catch (const EZipError &e) {
    return e.ZipError();
  }
  return 0;
}

} // namespace kelbrin::test
