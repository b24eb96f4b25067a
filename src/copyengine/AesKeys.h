#pragma once
// Key derivation of the AES streams (AesLib.h) on spare cores, ahead of the
// thread that needs the keys.
//
// Every AES stream derives its keys with PBKDF2 (1000 iterations, about half
// a millisecond) from the password and its own salt, which dominates the cost
// of small encrypted entries and files. The salt of a new stream is random and
// owes nothing to the data, so a writer's keys can be made before the writer
// knows what it will encrypt: TAesKeyDeriver keeps a few sets of a fresh
// random salt and its keys ready. A reader knows the salts of the streams it
// will read next; it hands them in with Prefetch and takes the keys when it
// reaches the stream.
//
// Security: a salt drawn for a new stream is handed out once and never again
// (TakeFresh removes it); reusing a salt under one password would repeat the
// counter-mode keystream. Key material is wiped when it is handed out, when a
// prefetched set is dropped and when the deriver is destroyed.
//
// Threads: the deriver owns its threads (at most Threads, started on the
// first request and ended by the destructor, which joins them). Every public
// function is thread-safe; a caller that finds nothing ready derives the keys
// itself rather than wait for a busy helper, so the deriver never makes a
// stream slower than deriving in place. The threads touch only the deriver's
// own state.

#include <QByteArray>
#include <QtGlobal>

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace kelbrin {

// A salt and the key material PBKDF2 derives from it: AES key, HMAC key and
// the 2-byte password verifier, in this order. Wipes itself.
struct TAesKeySet {
  static constexpr int MaxSalt = 16;
  static constexpr int MaxMaterial = 2 * 32 + 2;

  unsigned char Salt[MaxSalt] = {};
  int SaltSize = 0;
  unsigned char Material[MaxMaterial] = {};
  int MaterialSize = 0;

  TAesKeySet() = default;
  TAesKeySet(const TAesKeySet &other) = default;
  TAesKeySet &operator=(const TAesKeySet &other) = default;
  ~TAesKeySet();
  void Wipe();
  QByteArray SaltBytes() const;
  bool HasSalt(const QByteArray &salt) const;
};

class TAesKeyDeriver {
public:
  // password: the bytes PBKDF2 takes (already cut to its maximum length);
  // keyMode 1..3 fixes the salt and key sizes. threads < 1: one fewer than
  // the processor's cores, at most 8.
  TAesKeyDeriver(const QByteArray &password, int keyMode, int threads = 0);
  ~TAesKeyDeriver();
  TAesKeyDeriver(const TAesKeyDeriver &) = delete;
  TAesKeyDeriver &operator=(const TAesKeyDeriver &) = delete;

  int KeyMode() const { return FKeyMode; }
  // The material's length: two keys and the verifier.
  int MaterialSize() const;

  // A fresh random salt and its keys, never handed out before. False only
  // when the random source or the derivation failed.
  [[nodiscard]] bool TakeFresh(TAesKeySet &out);
  // Asks for the keys of salt in the background (no effect for a salt of the
  // wrong length, or one asked for already). At most a bounded number of
  // prefetched sets is kept; the oldest go first.
  void Prefetch(const QByteArray &salt);
  // The keys of salt: prefetched ones when ready or being made (then waits
  // for them), else derived in place. False when the derivation failed.
  [[nodiscard]] bool Take(const QByteArray &salt, TAesKeySet &out);

private:
  struct TJob {
    TAesKeySet Keys;
    bool Fresh = false; // random salt drawn by the helper
    bool Busy = false;  // a helper is deriving it
    bool Ready = false;
    bool Failed = false;
  };

  bool Derive(TAesKeySet &keys) const;
  bool DrawFresh(TAesKeySet &keys) const;
  void StartThreads(std::unique_lock<std::mutex> &lock);
  void Loop();
  // The first job no helper took yet (fresh jobs are topped up to the
  // depth); nullptr when there is none.
  TJob *NextJob();
  size_t FreshCount() const;
  void DropOldPrefetches();

  QByteArray FPassword;
  const int FKeyMode;
  const int FMaxThreads;
  const size_t FFreshDepth;
  const size_t FPrefetchDepth;

  mutable std::mutex FLock;
  std::condition_variable FWork; // a job to do, or stop
  std::condition_variable FDone; // a job finished
  std::list<TJob> FJobs;         // in order of request; pointers stay valid
  bool FWantFresh = false;       // fresh sets are asked for
  bool FStop = false;
  std::vector<std::thread> FThreads;
};

} // namespace kelbrin
