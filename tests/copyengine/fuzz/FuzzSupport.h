// What the fuzz targets of the copy engine share: a private folder for the
// files they read and write, and the password of the encrypted seeds.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace kelbrin::fuzz {

// The password of every encrypted seed (FuzzSeeds.cpp) and of the readers.
inline const QByteArray FuzzPassword = QByteArrayLiteral("fuzz-password");

inline QString WorkDir() {
  static QTemporaryDir dir;
  if (!dir.isValid())
    std::abort();
  return dir.path();
}

// Writes the input as a file of the work folder and returns its path.
inline QString WriteInput(const QString &name, const uint8_t *data, size_t size) {
  const QString path = WorkDir() + u'/' + name;
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    std::abort();
  if (f.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
    std::abort();
  return path;
}

inline QByteArray Bytes(const uint8_t *data, size_t size) {
  return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace kelbrin::fuzz
