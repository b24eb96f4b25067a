// Under ThreadSanitizer only: child processes of the tests start as copies of
// the test program, never in its memory.
//
// QProcess starts a child with clone(CLONE_VM | CLONE_VFORK): until exec the
// child runs in the parent's memory, and the sanitizer's hooks of the calls it
// makes there (close, dup2, ...) overwrite what the sanitizer knows of the
// parent's threads. Every report after the first child started would be
// false. Without those two flags the child is a plain fork, which the
// sanitizer understands; QProcess reports the start through its pipe, not
// through shared memory, so nothing else changes.
#if defined(__SANITIZE_THREAD__)

#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...) {
  va_list ap;
  va_start(ap, arg);
  pid_t *parentTid = va_arg(ap, pid_t *);
  void *tls = va_arg(ap, void *);
  pid_t *childTid = va_arg(ap, pid_t *);
  va_end(ap);
  using TClone = int (*)(int (*)(void *), void *, int, void *, ...);
  static const auto next = reinterpret_cast<TClone>(::dlsym(RTLD_NEXT, "clone"));
  if ((flags & (CLONE_VM | CLONE_VFORK)) == (CLONE_VM | CLONE_VFORK) && !(flags & CLONE_THREAD))
    flags &= ~(CLONE_VM | CLONE_VFORK);
  return next(fn, stack, flags, arg, parentTid, tls, childTid);
}

#endif
