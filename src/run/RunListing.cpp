#include "run/RunListing.h"

#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"

#include <algorithm>

namespace kelbrin {

TFolderListing ReadFolderListing(const QString &Dir, bool ReadArchive) {
  TFolderListing listing;
  if (!ReadArchive) {
    // XlFindFirst's listing of "*" over every attribute, each entry read
    // without its archive state.
    const QString dir = AddPathDelimiter(MakeXlPath(Dir));
    QStringList names;
    if (const int err = ReadFolderNames(dir, names); err != 0) {
      listing.Err = err == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : err;
      return listing;
    }
    std::sort(names.begin(), names.end());
    for (const QString &name : names) {
      TFindData data;
      if (ReadFindData(dir + name, data, false) != 0)
        continue; // gone since the listing
      (data.Attr & faDirectory ? listing.Dirs : listing.Files).push_back(std::move(data));
    }
    if (listing.Dirs.empty() && listing.Files.empty())
      listing.Err = ERROR_FILE_NOT_FOUND;
    return listing;
  }
  TSearchRec rec;
  listing.Err = XlFindFirst(Dir + QStringLiteral("*"), faAnyFile, rec);
  if (listing.Err == 0) {
    do {
      if (rec.Attr & faDirectory)
        listing.Dirs.push_back(rec.FindData);
      else
        listing.Files.push_back(rec.FindData);
    } while (FindNext(rec) == 0);
    FindClose(rec);
  }
  return listing;
}

TFolderReadAhead::TFolderReadAhead(int threads, bool readArchive) : FReadArchive(readArchive) {
  for (int i = 0; i < std::max(1, threads); ++i)
    FThreads.emplace_back([this] { Loop(); });
}

TFolderReadAhead::~TFolderReadAhead() {
  {
    const std::lock_guard lock(FLock);
    FStop = true;
  }
  FChanged.notify_all();
  for (std::thread &thread : FThreads)
    thread.join();
}

void TFolderReadAhead::Request(const std::vector<QString> &Dirs) {
  if (Dirs.empty())
    return;
  {
    const std::lock_guard lock(FLock);
    FQueue.insert(FQueue.begin(), Dirs.begin(), Dirs.end());
    FQueued.insert(Dirs.begin(), Dirs.end());
  }
  FChanged.notify_all();
}

bool TFolderReadAhead::Take(const QString &Dir, TFolderListing &Listing) {
  std::unique_lock lock(FLock);
  FChanged.wait(lock, [&] { return !FReading.contains(Dir); });
  const auto held = FHeld.find(Dir);
  if (held == FHeld.end()) {
    // Not read (yet): the walk reads it, and the helper need not.
    FQueued.erase(Dir);
    return false;
  }
  Listing = std::move(held->second);
  FHeldEntries -= Listing.Dirs.size() + Listing.Files.size();
  FHeld.erase(held);
  lock.unlock();
  FChanged.notify_all();
  return true;
}

void TFolderReadAhead::Forget(const QString &Dir) {
  {
    const std::lock_guard lock(FLock);
    FQueued.erase(Dir);
    if (FReading.contains(Dir))
      FForgotten.insert(Dir);
    const auto held = FHeld.find(Dir);
    if (held == FHeld.end())
      return;
    FHeldEntries -= held->second.Dirs.size() + held->second.Files.size();
    FHeld.erase(held);
  }
  FChanged.notify_all();
}

void TFolderReadAhead::Loop() {
  std::unique_lock lock(FLock);
  for (;;) {
    FChanged.wait(lock, [this] {
      return FStop || (!FQueue.empty() && FHeld.size() < MaxHeld && FHeldEntries < MaxHeldEntries);
    });
    if (FStop)
      return;
    QString next = FQueue.front();
    FQueue.pop_front();
    if (FQueued.erase(next) == 0)
      continue; // taken or forgotten meanwhile
    FReading.insert(next);
    lock.unlock();
    TFolderListing listing = ReadFolderListing(next, FReadArchive);
    lock.lock();
    if (FForgotten.erase(next) == 0) {
      FHeldEntries += listing.Dirs.size() + listing.Files.size();
      FHeld.insert_or_assign(next, std::move(listing));
    }
    FReading.erase(next);
    FChanged.notify_all();
  }
}

} // namespace kelbrin
