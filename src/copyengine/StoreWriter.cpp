/*
 * Writes a local file through a staged destination. Open makes stage and stream together, Close
 * ends the data, and PutInPlace commits the stage; Commit runs the last two in that order. A
 * writer destroyed earlier discards its stage.
 */
#include "copyengine/StoreWriter.h"

namespace kelbrin {

TStoreWriter::~TStoreWriter() = default;

TCopiesOpener::~TCopiesOpener() = default;

int TStagedWriter::Open(const QString &finalName, const TStagedWriteOptions &options,
                        std::unique_ptr<TStagedWriter> &writer) {
  writer.reset(new TStagedWriter);
  // Offered before Create, which makes the stream.
  writer->FStaged.OfferStream(options.Spare);
  if (const int err = writer->FStaged.Create(
          finalName, options.Overwrite, options.WriteMode, writer->FStream, options.AllowUnnamed,
          options.LookFirst, options.Folders, options.StageDir, options.Mode);
      err != 0) {
    writer.reset();
    return err;
  }
  return 0;
}

TStagedWriter::~TStagedWriter() {
  Discard();
}

int TStagedWriter::Close() {
  if (!FStream)
    return 0; // closed and freed (DropStream)
  // A failed close must stop the commit, or incomplete data could replace the target.
  if (const int err = FStream->CloseFile(); err != 0) {
    FStaged.Discard();
    return err;
  }
  return 0;
}

int TStagedWriter::PutInPlace() {
  return FStaged.Commit();
}

TStoreResult TStagedWriter::Commit() {
  TStoreResult r;
  r.Code = Close();
  if (r.Code == 0)
    r.Code = PutInPlace();
  return r;
}

void TStagedWriter::Discard() {
  if (FStream)
    FStream->close();
  FStaged.Discard();
}

} // namespace kelbrin
