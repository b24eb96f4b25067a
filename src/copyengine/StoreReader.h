#pragma once
// TStoreReader: a file of a destination store read from its start as a
// stream, for a copy worker that restores or compares it (a download from a
// server). Read hands the data to the worker's Consume; when the connection
// is lost on the way and made again, the data comes again from its start,
// after Restart has made the worker's output new. The stores give them out
// (TDestStore::OpenReader): a worker never talks to a server itself.
//
// Results are the codes of the store's transfers (a server's: FtpTexts.h);
// TakeError tells what made the last one fail, as the store saw it.
//
// Threads: Read and Size run in the worker's thread (the store's connection
// is the worker's while it reads); Abort may be called from any thread.

#include <QIODevice>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace kelbrin {

class TStoreReader {
public:
  // Reads the data from the device until its end; 0 or its own code.
  using TConsume = std::function<int(QIODevice &data)>;

  virtual ~TStoreReader();
  // The file's size as the store tells it (a server asked); -1 unknown.
  virtual qint64 Size() = 0;
  // The whole file through consume; restart (may be empty) before a further
  // attempt, false from it ends the read. 0 or the code; a failure of the
  // store's side wins over the code consume made of it.
  virtual int Read(const TConsume &consume, const std::function<bool()> &restart) = 0;
  // The file's start through consume, which reads what it needs (a header)
  // and returns; the rest is not fetched (a server's transfer is cut off).
  // Once, without a further attempt; whatever came is what consume saw.
  virtual void ReadHead(const TConsume &consume) { (void)Read(consume, {}); }
  // Ends a running Read and its further attempts.
  virtual void Abort() = 0;
  // The store's text of the first failure since it was last asked.
  virtual QString TakeError() = 0;

  // The bytes of the running attempt so far, called in the reading thread.
  std::function<void(qint64 count)> OnRead;
};

} // namespace kelbrin
