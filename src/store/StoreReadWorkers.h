#pragma once
// The copy workers that read one copy through a store's reader
// (TDestStore::OpenReader, copyengine/StoreReader.h), in every storage form:
// a restore's, which decodes the copy into a local file, and a verify's,
// which compares it with a local file as the data arrives. The jobs read a
// server's copies through them and never name the client's workers.
//
// Owner's side: as every copy worker (ExtFileTools.h): RunHere (or Start and
// WaitFor), CancelThread from any thread, ErrorCode once done; what failed is
// the reader's TakeError. The reader is not owned and must outlive the worker.

#include <QString>

#include <memory>

namespace kelbrin {

class TCopyThread;
class TEncryption;
class TStoreReader;
struct TFormChoice;

// Restores the copy name (the file's name as stored) that reader reads into
// the local file target (staged beside it, committed only when the whole
// copy was restored and checked). encryption, when given, is not owned.
std::unique_ptr<TCopyThread> MakeReaderRestoreWorker(TStoreReader &reader, const QString &name,
                                                     const QString &target, TEncryption *encryption,
                                                     const TFormChoice &form);
// Compares the copy name that reader reads with the local file local (size:
// its size as listed, 0 when not known).
std::unique_ptr<TCopyThread> MakeReaderCompareWorker(TStoreReader &reader, const QString &name,
                                                     const QString &local, qint64 size,
                                                     TEncryption *encryption,
                                                     const TFormChoice &form);
// The modification time the copy of a restore worker carried (Unix seconds)
// once it is done; 0 when it carried none, and for another worker. A time
// coarser than a second (a zip entry's, to 2 seconds) only where coarseToo.
quint32 RestoredModTime(const TCopyThread &worker, bool coarseToo);

} // namespace kelbrin
