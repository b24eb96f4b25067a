// What the fuzz targets of the copy engine share: a private folder for the
// files they read and write, and the password of the encrypted seeds.
#pragma once

#include "copyengine/AesLib.h"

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

// Restores the input, written as a file of the given name, with the worker
// class TRestore (constructed as (source, dest, encryption, buffer size)); a
// worker that does not end is a finding.
template <class TRestore> void RestoreInput(const QString &name, const uint8_t *data, size_t size) {
  const QString copy = WriteInput(name, data, size);
  const QString dest = WorkDir() + QStringLiteral("/restored");
  TEncryption enc(FuzzPassword, 1, 4096);
  TRestore worker(copy, dest, &enc, 4096);
  worker.SetOverwrite(true);
  worker.Start();
  if (!worker.WaitFor(60000))
    std::abort();
  QFile::remove(dest);
}

inline QByteArray Bytes(const uint8_t *data, size_t size) {
  return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace kelbrin::fuzz
