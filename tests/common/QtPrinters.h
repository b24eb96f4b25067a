#pragma once
// Readable test output for Qt's text types. Failed assertions print QString,
// QByteArray, QStringList and QChar values as quoted text instead of a dump of
// object bytes, and test messages (`<<`, SCOPED_TRACE) take them directly.
//
// The header is put in front of every test source by the build (see
// tests/CMakeLists.txt), so that every translation unit prints these types the
// same way; a printer seen by only some of them would be an ODR violation.

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <ostream>

// Values in failures: text in double quotes; quotes, backslashes and control
// characters escaped (\n, \t, \xHH); a byte array that is not UTF-8 shows its
// other bytes as \xHH. Very long values are cut, with their size added.
void PrintTo(const QString &text, std::ostream *os);
void PrintTo(const QByteArray &bytes, std::ostream *os);
void PrintTo(const QStringList &list, std::ostream *os);
void PrintTo(QChar c, std::ostream *os);

// Text in messages, as it is (UTF-8); a list as "a, b, c".
std::ostream &operator<<(std::ostream &os, const QString &text);
std::ostream &operator<<(std::ostream &os, const QByteArray &bytes);
std::ostream &operator<<(std::ostream &os, const QStringList &list);
