#pragma once
// Helpers of the zip writer tests: file trees, independent readers (unzip,
// 7-Zip, Python's zipfile) and a look at the records an archive holds.

#include "copyengine/ZipFormat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace kelbrin::test {

// Bytes that do not compress.
QByteArray RandomBytes(qsizetype size, quint32 seed);

// Empty when Python's zipfile reads every entry of zip to the bytes of the
// file of the same name below base (directory entries: a folder there), and,
// when expected is not empty, the archive holds exactly those names; else
// what went wrong.
QString PythonZipCheck(const QString &zip, const QString &base, const QStringList &expected = {});
// Empty when the tool accepts the archive, else its output.
QString UnzipTest(const QString &zip);
QString SevenZipTest(const QString &zip, const QByteArray &password = QByteArray());
// Extracts with 7-Zip into dir; empty on success, else its output.
QString SevenZipExtract(const QString &zip, const QByteArray &password, const QString &dir);
// Empty when both folders hold the same names, kinds and contents.
QString CompareTrees(const QString &a, const QString &b);
// Names in a folder (hidden ones too), sorted.
QStringList FilesIn(const QString &dir);

// The end values and central records of an archive (also of a split one,
// whose directory may begin in an earlier segment).
struct TArchiveRecords {
  TZipDirectoryEnd End;
  std::vector<TZipCentralRecord> Records;
};
TArchiveRecords ReadArchiveRecords(const QString &zip);

} // namespace kelbrin::test
