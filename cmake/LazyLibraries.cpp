// The other half of cmake/LazyLibraries.cmake: fills the slot of a function
// of a library loaded on first use. Called by the stubs' trampoline, on the
// thread that first calls the function; two threads that call it at once
// both look it up and store the same address.

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

struct TLazyLibrary {
  unsigned First; // index of the library's first stub
  const char *SoName;
};

#include "LazyLibraryList.inc"

std::atomic<void *> LazyHandles[std::size(LazyLibraryList)];

} // namespace

extern "C" {
extern void *kelbrin_lazy_slots[];
extern const unsigned kelbrin_lazy_name_offsets[];
extern const char kelbrin_lazy_names[];

__attribute__((visibility("hidden"))) void *kelbrin_lazy_resolve(unsigned index);

void *kelbrin_lazy_resolve(unsigned index) {
  size_t lib = 0;
  while (lib + 1 < std::size(LazyLibraryList) && LazyLibraryList[lib + 1].First <= index)
    ++lib;
  const char *name = kelbrin_lazy_names + kelbrin_lazy_name_offsets[index];
  void *handle = LazyHandles[lib].load(std::memory_order_acquire);
  if (handle == nullptr) {
    // Never closed: the functions' addresses stay in the slots.
    handle = ::dlopen(LazyLibraryList[lib].SoName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char *error = ::dlerror();
      std::fprintf(stderr, "%s\n", error != nullptr ? error : LazyLibraryList[lib].SoName);
      std::abort();
    }
    LazyHandles[lib].store(handle, std::memory_order_release);
  }
  void *function = ::dlsym(handle, name);
  if (function == nullptr) {
    std::fprintf(stderr, "%s: no function %s\n", LazyLibraryList[lib].SoName, name);
    std::abort();
  }
  __atomic_store_n(&kelbrin_lazy_slots[index], function, __ATOMIC_RELEASE);
  return function;
}
}
