#pragma once
// Hexadecimal digests of whole streams (MD5, SHA-1, SHA-256), read block by
// block with progress reports; the update download checks a downloaded file
// against the hash the server publishes with it.

#include "foundation/KlExceptions.h"

#include <QString>
#include <QtGlobal>
#include <functional>

class QIODevice;

namespace kelbrin {

// Hash types of GetStreamHash; every other value means MD5.
constexpr quint8 htMd5 = 0;
constexpr quint8 htSha1 = 1;
constexpr quint8 htSha256 = 2;

// Progress of GetStreamHash:
//   Status 0 before the first block, Value = stream size;
//   Status 3 after each block read, Value = bytes of that block;
//   Status 2 right after status 3, Value = stream position;
//   Status 1 after the last block, Value = stream size.
using THashProgressEvent = std::function<void(int Status, qint64 Value)>;

// Raised when the stream cannot be read; the message is the device's.
class EHashError : public EKlError {
public:
  using EKlError::EKlError;
};

// Lower-case hexadecimal digest of Stream from its current position to its
// end (callers hand it in at position 0), read in blocks of BlockSize bytes
// (64 KiB when below 1). The loop also ends when a read returns no bytes, so
// a stream that shrinks or stalls cannot hold it. A sequential device is read
// until its end; its positions are the bytes read so far. Raises EHashError
// on a read error or when the digest cannot be computed.
QString GetStreamHash(quint8 HashType, QIODevice &Stream, const THashProgressEvent &OnStatus,
                      int BlockSize);

} // namespace kelbrin
