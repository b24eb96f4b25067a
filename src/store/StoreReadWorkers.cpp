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

quint32 RestoredModTime(const TCopyThread &worker) {
  const auto *restore = dynamic_cast<const TReadFtpThread *>(&worker);
  return restore && !dynamic_cast<const TCompareFtpThread *>(&worker) ? restore->ModTime() : 0;
}

} // namespace kelbrin
