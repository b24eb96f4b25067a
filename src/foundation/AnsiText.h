#pragma once
// The program's 8-bit code page. It is Windows-1252 on every machine, so that
// byte names in gzip headers, ini files without byte-order mark and 8-bit
// passwords read the same wherever a backup was made.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace kelbrin {

// Every byte has a character: the five bytes the code page leaves undefined
// stand for the C1 controls of the same number, as the Windows conversion does.
QString DecodeAnsi(QByteArrayView bytes);
// False (out unspecified) when a character has no Windows-1252 byte.
[[nodiscard]] bool EncodeAnsi(QStringView text, QByteArray &out);
// Windows-1252 when every character has a byte there, else UTF-8.
QByteArray AnsiOrUtf8(QStringView text);
// UTF-8 when bytes are valid UTF-8, else Windows-1252.
QString Utf8OrAnsi(QByteArrayView bytes);

} // namespace kelbrin
