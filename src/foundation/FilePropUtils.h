#pragma once
// Document summary property sets (title, author, keywords ... that Windows
// keeps with a file). Linux file systems have no such sets: reading a file
// finds none, and copying them therefore does nothing and succeeds. Results
// are HRESULT-like codes, 0 for success.

#include <QString>
#include <QUuid>
#include <QVariant>
#include <QtGlobal>
#include <vector>

namespace kelbrin {

struct TFileProperty {
  quint32 PropId = 0;
  QVariant PropVariant; // the value as read; invalid = empty
};
using TFilePropertyArray = std::vector<TFileProperty>;

struct TFilePropertySet {
  QUuid FormatId;
  TFilePropertyArray PropArray;
};
using TFileSummary = std::vector<TFilePropertySet>;

constexpr quint32 StgEFileNotFound = 0x80030002;    // the file does not exist
constexpr quint32 StgEInvalidFunction = 0x80030001; // no property storage here

// Empties summary; 0 for an existing file (which has no sets), else StgEFileNotFound.
[[nodiscard]] quint32 ReadFileSummary(const QString &fileName, TFileSummary &summary);
// 0 for an empty summary; property sets cannot be stored on Linux (StgEInvalidFunction).
[[nodiscard]] quint32 WriteFileSummary(const QString &fileName, const TFileSummary &summary);
// ReadFileSummary, then WriteFileSummary when that gave 0.
[[nodiscard]] quint32 CopyFileSummary(const QString &source, const QString &dest);

} // namespace kelbrin
