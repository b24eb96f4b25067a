/*
 * Builds the restore and compare workers from the FTP client's thread classes but returns them as
 * plain TCopyThread, so RestoredModTime has to find the concrete type again by casts.
 */
#include "store/StoreReadWorkers.h"

#include "network/FtpThreads.h"

namespace kelbrin {

std::unique_ptr<TCopyThread> MakeReaderRestoreWorker(TStoreReader &reader, const QString &name,
                                                     const QString &target, TEncryption *encryption,
                                                     const TFormChoice &form) {
  return std::make_unique<TReadFtpThread>(reader, name, target, 0, encryption, form);
}

std::unique_ptr<TCopyThread> MakeReaderCompareWorker(TStoreReader &reader, const QString &name,
                                                     const QString &local, qint64 size,
                                                     TEncryption *encryption,
                                                     const TFormChoice &form) {
  return std::make_unique<TCompareFtpThread>(reader, name, local, size, encryption, form);
}

quint32 RestoredModTime(const TCopyThread &worker, bool coarseToo) {
  const auto *restore = dynamic_cast<const TReadFtpThread *>(&worker);
  // The second cast matters for a compare worker that also passes as a TReadFtpThread: it restores
  // nothing, so it answers 0.
  if (!restore || dynamic_cast<const TCompareFtpThread *>(&worker))
    return 0;
  // The condition groups as (exact or coarseToo): an inexact time with coarseToo false gives 0,
  // which the caller cannot tell from a copy without a time.
  return restore->ModTimeExact() || coarseToo ? restore->ModTime() : 0;
}

} // namespace kelbrin
