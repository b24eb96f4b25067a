/*
 * Derives key sets in helper threads through one job list, FJobs, guarded by FLock. TakeFresh and
 * Prefetch create demand and wake helpers through FWork; Loop claims a job, derives without the
 * lock and announces the result through FDone. TakeFresh and Take remove the job they use and
 * derive in the calling thread if it gives no keys.
 */
#include "copyengine/AesKeys.h"

#include "copyengine/AesLib.h"
#include "platform/ProcessLimits.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace kelbrin {

namespace {

// Fresh sets kept ready per helper thread: enough to cover the writer's
// bursts of small entries, few enough that little work is thrown away when
// the stream ends.
constexpr size_t FreshPerThread = 2;
// Prefetched sets kept for a reader at most.
constexpr size_t PrefetchLimit = 256;
constexpr int MaxHelperThreads = 8;

int DefaultThreads() {
  return ThreadsFor(TThreadUse::AesKeyHelpers);
}

} // namespace

TAesKeySet::~TAesKeySet() {
  Wipe();
}

void TAesKeySet::Wipe() {
  // OPENSSL_cleanse is used because a plain memset on memory about to be released may be optimised
  // away. The salt is left in place.
  OPENSSL_cleanse(Material, sizeof Material);
  MaterialSize = 0;
}

QByteArray TAesKeySet::SaltBytes() const {
  return QByteArray(reinterpret_cast<const char *>(Salt), SaltSize);
}

bool TAesKeySet::HasSalt(const QByteArray &salt) const {
  return salt.size() == SaltSize && std::memcmp(salt.constData(), Salt, size_t(SaltSize)) == 0;
}

TAesKeyDeriver::TAesKeyDeriver(const QByteArray &password, int keyMode, int threads)
    : FPassword(password), FKeyMode(keyMode),
      FMaxThreads(threads < 1 ? DefaultThreads() : std::min(threads, MaxHelperThreads)),
      FFreshDepth(size_t(FMaxThreads) * FreshPerThread), FPrefetchDepth(PrefetchLimit) {
  // A copy of its own (not shared with the caller's), which the destructor
  // can wipe.
  FPassword = QByteArray(FPassword.constData(), FPassword.size());
}

TAesKeyDeriver::~TAesKeyDeriver() {
  {
    // Setting FStop under the lock keeps a helper from missing the wake-up between testing its
    // condition and going to sleep. A helper in mid-derivation finishes that job first.
    std::lock_guard lock(FLock);
    FStop = true;
  }
  FWork.notify_all();
  for (std::thread &t : FThreads)
    t.join();
  FJobs.clear(); // the sets wipe themselves
  if (!FPassword.isEmpty())
    OPENSSL_cleanse(FPassword.data(), size_t(FPassword.size()));
}

// With 32-byte keys this gives 2 * 32 + 2 = 66 bytes, exactly MaxMaterial.
int TAesKeyDeriver::MaterialSize() const {
  return 2 * AesKeySize(FKeyMode) + AesVerifierSize;
}

bool TAesKeyDeriver::Derive(TAesKeySet &keys) const {
  const int length = MaterialSize();
  if (keys.SaltSize != AesSaltSize(FKeyMode) || length > TAesKeySet::MaxMaterial)
    return false;
  QByteArray material = Pbkdf2HmacSha1(FPassword, keys.SaltBytes(), AesPbkdf2Iterations, length);
  if (material.size() != length)
    return false;
  std::memcpy(keys.Material, material.constData(), size_t(length));
  keys.MaterialSize = length;
  OPENSSL_cleanse(material.data(), size_t(material.size()));
  return true;
}

bool TAesKeyDeriver::DrawFresh(TAesKeySet &keys) const {
  keys.SaltSize = AesSaltSize(FKeyMode);
  return keys.SaltSize > 0 && RAND_bytes(keys.Salt, keys.SaltSize) == 1 && Derive(keys);
}

size_t TAesKeyDeriver::FreshCount() const {
  return size_t(std::count_if(FJobs.begin(), FJobs.end(), [](const TJob &j) { return j.Fresh; }));
}

// Call with FLock held. Waiting prefetches come before fresh sets. Failed fresh jobs still count
// towards the depth, so a failing random source does not make helpers retry endlessly.
TAesKeyDeriver::TJob *TAesKeyDeriver::NextJob() {
  for (TJob &j : FJobs)
    if (!j.Fresh && !j.Busy && !j.Ready && !j.Failed)
      return &j;
  if (FWantFresh && FreshCount() < FFreshDepth) {
    FJobs.emplace_back();
    FJobs.back().Fresh = true;
    return &FJobs.back();
  }
  return nullptr;
}

// The unused parameter shows that the caller holds FLock, which guards FThreads. New helpers block
// on it until the caller lets go.
void TAesKeyDeriver::StartThreads(std::unique_lock<std::mutex> &) {
  while (int(FThreads.size()) < FMaxThreads)
    FThreads.emplace_back([this] { Loop(); });
}

void TAesKeyDeriver::Loop() {
  std::unique_lock lock(FLock);
  for (;;) {
    TJob *job = nullptr;
    // The condition may itself add a fresh job. The job is marked Busy under the same lock, so no
    // two helpers get it.
    FWork.wait(lock, [&] { return FStop || (job = NextJob()) != nullptr; });
    if (FStop)
      return;
    job->Busy = true;
    // Work is done on a copy because the lock is released meanwhile. The job pointer stays valid:
    // list nodes do not move, and jobs marked Busy are not erased.
    TAesKeySet keys = job->Keys;
    const bool fresh = job->Fresh;
    lock.unlock();
    const bool ok = fresh ? DrawFresh(keys) : Derive(keys);
    lock.lock();
    job->Keys = keys;
    job->Busy = false;
    job->Ready = ok;
    job->Failed = !ok;
    FDone.notify_all();
  }
}

bool TAesKeyDeriver::TakeFresh(TAesKeySet &out) {
  {
    std::unique_lock lock(FLock);
    if (!FWantFresh) {
      FWantFresh = true;
      StartThreads(lock);
      FWork.notify_all();
    }
    for (auto it = FJobs.begin(); it != FJobs.end(); ++it) {
      // Copying and erasing happen under one lock, so two callers cannot receive the same salt. A
      // failed job is removed too, and the caller then draws its own set below.
      if (it->Fresh && (it->Ready || it->Failed)) {
        const bool ok = it->Ready;
        if (ok)
          out = it->Keys;
        FJobs.erase(it);
        FWork.notify_one(); // top the fresh sets up again
        if (ok)
          return true;
        break;
      }
    }
  }
  out = TAesKeySet();
  return DrawFresh(out);
}

// Jobs in progress are passed over because a helper still points to them. With 257 prefetches, the
// oldest idle one goes.
void TAesKeyDeriver::DropOldPrefetches() {
  size_t count = FJobs.size() - FreshCount();
  for (auto it = FJobs.begin(); count > FPrefetchDepth && it != FJobs.end();) {
    if (!it->Fresh && !it->Busy) {
      it = FJobs.erase(it);
      --count;
    } else {
      ++it;
    }
  }
}

void TAesKeyDeriver::Prefetch(const QByteArray &salt) {
  if (salt.size() != AesSaltSize(FKeyMode))
    return;
  std::unique_lock lock(FLock);
  for (const TJob &j : FJobs)
    if (!j.Fresh && j.Keys.HasSalt(salt))
      return;
  TJob job;
  job.Keys.SaltSize = int(salt.size());
  std::memcpy(job.Keys.Salt, salt.constData(), size_t(salt.size()));
  FJobs.push_back(job);
  DropOldPrefetches();
  StartThreads(lock);
  FWork.notify_one();
}

// A job not yet started passes the wait at once, is erased and derived here instead. Each prefetch
// therefore serves one Take.
bool TAesKeyDeriver::Take(const QByteArray &salt, TAesKeySet &out) {
  {
    std::unique_lock lock(FLock);
    auto it = std::find_if(FJobs.begin(), FJobs.end(),
                           [&](const TJob &j) { return !j.Fresh && j.Keys.HasSalt(salt); });
    if (it != FJobs.end()) {
      // A helper at work on it is nearly done; one that has not begun would
      // only make this thread wait.
      FDone.wait(lock, [&] { return !it->Busy; });
      const bool ok = it->Ready;
      if (ok)
        out = it->Keys;
      FJobs.erase(it);
      if (ok)
        return true;
    }
  }
  out = TAesKeySet();
  out.SaltSize = int(salt.size());
  if (out.SaltSize != AesSaltSize(FKeyMode))
    return false;
  std::memcpy(out.Salt, salt.constData(), size_t(salt.size()));
  return Derive(out);
}

} // namespace kelbrin
