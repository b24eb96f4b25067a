#pragma once
// The stream a copy worker reads a source from when the source is no file of
// its own (a file on a portable device): an open stream shared with whoever
// handed it over, and the transfer size that suits it.

#include <QIODevice>
#include <QtGlobal>
#include <memory>

namespace kelbrin {

struct TFileStreamData {
  std::shared_ptr<QIODevice> FileStream; // none for a plain file source
  quint32 BufferSize = 0;                // preferred transfer size, 0 = the worker's own

  // Releases this reference to the stream.
  void Reset() {
    FileStream.reset();
    BufferSize = 0;
  }
};

} // namespace kelbrin
