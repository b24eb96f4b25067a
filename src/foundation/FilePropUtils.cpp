/*
 * Answers requests for document summaries on a system that stores none, using only a check that
 * the source can be read.
 */
#include "foundation/FilePropUtils.h"

#include "platform/FileMeta.h"

namespace kelbrin {

quint32 ReadFileSummary(const QString &fileName, TFileSummary &summary) {
  summary.clear();
  TFileMeta meta;
  // The metadata serves only as proof of existence; every failure to read it becomes
  // StgEFileNotFound.
  return ReadFileMeta(fileName, true, meta) == 0 ? 0 : StgEFileNotFound;
}

quint32 WriteFileSummary(const QString &fileName, const TFileSummary &summary) {
  Q_UNUSED(fileName);
  return summary.empty() ? 0 : StgEInvalidFunction;
}

quint32 CopyFileSummary(const QString &source, const QString &dest) {
  TFileSummary summary;
  if (const quint32 hr = ReadFileSummary(source, summary); hr != 0)
    return hr;
  return WriteFileSummary(dest, summary);
}

} // namespace kelbrin
