#pragma once
// Root of the program's exception classes (EZipError, ECopyError, EProcessError, ...):
// a message for the user plus an error code whose meaning the subclass states
// (a file-operation error code, a Windows-style error number, ...).

#include <QString>
#include <stdexcept>

namespace kelbrin {

class EKlError : public std::runtime_error {
public:
  explicit EKlError(const QString &message, int code = 0)
      : std::runtime_error(message.toStdString()), FMessage(message), FCode(code) {}

  const QString &Message() const noexcept { return FMessage; }
  int Code() const noexcept { return FCode; }

private:
  QString FMessage;
  int FCode;
};

} // namespace kelbrin
