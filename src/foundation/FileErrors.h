#pragma once
// Log texts of file-operation error codes (FileConsts.h).

#include <QString>

namespace kelbrin {

// The text of a cause (bits 0-7) in the current language; empty for a number that
// has no text (0 or outside the table).
QString FileErrorCauseText(int cause);
// The name of an operation field (bits 12-15 of the code) in the current language,
// empty for none (0) and for 8-15.
QString FileOperationName(int code);

// One log line for a file-operation error code:
//   severity prefix ("Error - ", "Warning - ", "Error(2) - " or none) + cause text,
//   then, with a file name: ": "name"", " (extra)" when extra is not empty, and
//   " (-> operation)" when the code names one; without a file name only
//   " (-> operation)" is added (extra is not shown).
// Code 0 gives the system's text for "no error". A cause without a text, and a code
// whose cause is 0 but that carries severity or operation bits, give
// "Unknown error code ($XXXXXXXX)" with the whole code, so no failure reads as success.
// Example: FileErrorMessage(0x120F, "x") = Warning - Timestamp could not be set: "x" (-> Copy)
QString FileErrorMessage(int code, const QString &fileName = QString(),
                         const QString &extra = QString());

// FileErrorMessage naming destName for failures at the destination (causes create,
// write, attributes, path too long, time stamp, file exists, create directory, FTP
// write, rename temporary file) and sourceName for all others.
QString CopyErrorMessage(int code, const QString &sourceName, const QString &destName);

// True when the first "0x" in msg is followed by eight hexadecimal digits that read
// as 80 (file exists), as in the texts of GetSystemErrorText and SystemErrorMsg.
[[nodiscard]] bool IsFileExistsError(const QString &msg);

} // namespace kelbrin
