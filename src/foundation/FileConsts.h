#pragma once
// The file-operation error code and the texts of its causes.
//
// A file-operation error code is one int made by OR-ing three fields:
//   bits 0-7   cause (fec...; 0 = none; 128 = terminated by the user)
//   bits 8-11  severity (fesError, fesWarning, fesError2; 0 = none)
//   bits 12-15 operation during which it happened (feo...; 0 = not said)
// e.g. fesError | fecWrite = 0x105, feoCopy | fesWarning | fecTimeStamp = 0x120F.
// Producers give every failure a severity: fesError for failures of the copy itself,
// fesWarning for failures after the data was copied (time stamps, attributes, document
// summary, permissions, alternate data streams). A full disk (Windows error 112) or a
// short write while writing is fecLowDiskSpace, not fecWrite.
// Callers test for an error or a stop by the user with IsFileErrorOrStop (mask 0x180).
//
// The rs... texts are English source texts; FileText() gives them in the program's
// current language. They are formats for SafeFormat (ExtSysUtils.h) where they hold
// placeholders.

#include <QString>

namespace kelbrin {

// Field masks.
inline constexpr int FileCauseMask = 0xFF;
inline constexpr int FileSeverityMask = 0xF00;
inline constexpr int FileOperationMask = 0xF000;
inline constexpr int FileErrorOrStopMask = 0x180;

// Severities (bits 8-11).
inline constexpr int fesError = 0x100;
inline constexpr int fesWarning = 0x200;
inline constexpr int fesError2 = 0x300; // second-class error, shown as "Error(2)"

// Operations (bits 12-15).
inline constexpr int feoCopy = 0x1000;
inline constexpr int feoGzip = 0x2000;
inline constexpr int feoGunzip = 0x3000;
inline constexpr int feoZip = 0x4000;
inline constexpr int feoEncrypt = 0x5000;
inline constexpr int feoDecrypt = 0x6000;
inline constexpr int feoUnzip = 0x7000;

// Causes (bits 0-7).
inline constexpr int fecNone = 0;
inline constexpr int fecCreate = 1;
inline constexpr int fecOpen = 2;
inline constexpr int fecClose = 3;
inline constexpr int fecRead = 4;
inline constexpr int fecWrite = 5;
inline constexpr int fecAttributes = 6;
inline constexpr int fecLowDiskSpace = 7;
inline constexpr int fecIllegalHeader = 8;
inline constexpr int fecCorruptFile = 9;
inline constexpr int fecEncrypt = 10;
inline constexpr int fecDecrypt = 11;
inline constexpr int fecVerify = 12;
inline constexpr int fecPathTooLong = 13;
inline constexpr int fecFileNotFound = 14;
inline constexpr int fecTimeStamp = 15;
inline constexpr int fecDocSummary = 16;
inline constexpr int fecTimeout = 17;
inline constexpr int fecUndefinedStream = 18;
inline constexpr int fecPermissions = 19;
inline constexpr int fecFileExists = 20;
inline constexpr int fecSizeMismatch = 21;
inline constexpr int fecOpenVerify = 22;
inline constexpr int fecCreateDir = 23;
inline constexpr int fecFtpRead = 24;
inline constexpr int fecFtpWrite = 25;
inline constexpr int fecFtpConnect = 26;
inline constexpr int fecFtpClosed = 27;
inline constexpr int fecFtpDataConnection = 28;
inline constexpr int fecFtpTimeout = 29;
inline constexpr int fecContentDiffers = 30;
inline constexpr int fecNewSegment = 31;
inline constexpr int fecZipSignature = 32;
inline constexpr int fecExtract = 33;
inline constexpr int fecUnsupportedFormat = 34;
inline constexpr int fecRenameTemp = 35;
inline constexpr int fecNextSegment = 36;
inline constexpr int fecAltStreams = 37;
inline constexpr int fecDelete = 38;
inline constexpr int fecRename = 39;
inline constexpr int fecZipFormat = 40;
inline constexpr int fecUserBreak = 128;

constexpr int FileErrorCause(int code) noexcept {
  return code & FileCauseMask;
}
constexpr int FileErrorSeverity(int code) noexcept {
  return code & FileSeverityMask;
}
constexpr int FileErrorOperation(int code) noexcept {
  return code & FileOperationMask;
}
// An error (also a second-class one) or a stop by the user; warnings are not.
constexpr bool IsFileErrorOrStop(int code) noexcept {
  return (code & FileErrorOrStopMask) != 0;
}
constexpr bool IsFileWarning(int code) noexcept {
  return FileErrorSeverity(code) == fesWarning && FileErrorCause(code) != fecUserBreak;
}
// A code with its severity: MakeFileError(fecRead) = 0x104,
// MakeFileError(fecTimeStamp, fesWarning, feoCopy) = 0x120F.
constexpr int MakeFileError(int cause, int severity = fesError, int operation = 0) noexcept {
  return (cause & FileCauseMask) | (severity & FileSeverityMask) | (operation & FileOperationMask);
}

// Texts of the causes.
inline constexpr char rsFecCreate[] = "Could not create file";
inline constexpr char rsFecOpen[] = "Could not open file";
inline constexpr char rsFecClose[] = "Could not close file";
inline constexpr char rsFecRead[] = "Could not read from file";
inline constexpr char rsFecWrite[] = "Could not write to file";
inline constexpr char rsFecAttributes[] = "Attributes could not be set";
inline constexpr char rsFecLowDiskSpace[] = "Low disk space";
inline constexpr char rsFecIllegalHeader[] = "Illegal file header";
inline constexpr char rsFecCorruptFile[] = "Corrupt file";
inline constexpr char rsFecEncrypt[] = "Encryption failed";
inline constexpr char rsFecDecrypt[] = "Decryption failed";
inline constexpr char rsFecVerify[] = "Verification failed";
inline constexpr char rsFecPathTooLong[] = "Path too long";
inline constexpr char rsFecFileNotFound[] = "File not found";
inline constexpr char rsFecTimeStamp[] = "Timestamp could not be set";
inline constexpr char rsFecDocSummary[] = "Error copying document summary";
inline constexpr char rsFecTimeout[] = "Timeout error on copying file";
inline constexpr char rsFecUndefinedStream[] = "Undefined stream";
inline constexpr char rsFecPermissions[] = "Permissions could not be copied";
inline constexpr char rsFecFileExists[] = "File already exists";
inline constexpr char rsFecSizeMismatch[] = "Size mismatch";
inline constexpr char rsFecOpenVerify[] = "Could not open destination file for verification";
inline constexpr char rsFecCreateDir[] = "Could not create directory";
inline constexpr char rsFecFtpRead[] = "Could not read from FTP";
inline constexpr char rsFecFtpWrite[] = "Could not write to FTP";
inline constexpr char rsFecFtpConnect[] = "Could not connect to FTP server";
inline constexpr char rsFecFtpClosed[] = "FTP connection was closed by server";
inline constexpr char rsFecFtpDataConnection[] = "Could not open FTP data connection";
inline constexpr char rsFecFtpTimeout[] = "Timeout error on copying file via FTP";
inline constexpr char rsFecContentDiffers[] = "Different content";
inline constexpr char rsFecNewSegment[] = "Error creating new zip segment";
inline constexpr char rsFecZipSignature[] = "Illegal zip signature";
inline constexpr char rsFecExtract[] = "Could not extract file";
inline constexpr char rsFecUnsupportedFormat[] = "Unsupported file format";
inline constexpr char rsFecRenameTemp[] = "Could not rename temporary file";
inline constexpr char rsFecNextSegment[] = "Error reading next zip segment";
inline constexpr char rsFecAltStreams[] = "Error copying alternate data streams";
inline constexpr char rsFecDelete[] = "Error deleting file";
inline constexpr char rsFecRename[] = "Error renaming file";
inline constexpr char rsFecZipFormat[] = "Invalid zip format";
inline constexpr char rsFecUserBreak[] = "Terminated by user";
inline constexpr char rsFecUnknown[] = "Unknown error code ($%.8x)"; // the whole code

// Severity prefixes and operation names.
inline constexpr char rsFesError[] = "Error - ";
inline constexpr char rsFesWarning[] = "Warning - ";
inline constexpr char rsFesError2[] = "Error(2) - ";
inline constexpr char rsFeoCopy[] = "Copy";
inline constexpr char rsFeoGzip[] = "gzip";
inline constexpr char rsFeoGunzip[] = "gunzip";
inline constexpr char rsFeoZip[] = "Zip";
inline constexpr char rsFeoEncrypt[] = "Encrypt";
inline constexpr char rsFeoDecrypt[] = "Decrypt";
inline constexpr char rsFeoUnzip[] = "Unzip";

// Texts of the whole-file copy (one file name argument each).
inline constexpr char rsCopyFileNotFound[] = "File not found: \"%s\"";
inline constexpr char rsCopyOpenError[] = "Error opening \"%s\"";
inline constexpr char rsCopyCreateError[] = "Error creating \"%s\"";
inline constexpr char rsCopyReadError[] = "Error reading from \"%s\"";
inline constexpr char rsCopyWriteError[] = "Error writing to \"%s\"";
inline constexpr char rsCopyTimeError[] = "Error setting timestamps of \"%s\"";
inline constexpr char rsCopyAttrError[] = "Error setting attributes of \"%s\"";

// Texts of system error codes and of the safe format.
inline constexpr char rsFormatError[] = "Format error: ";
inline constexpr char rsSystemError[] = "System error: %s";
inline constexpr char rsErrorCode[] = "Error code";
inline constexpr char rsUnknownSystemError[] = "Unknown system error code";
inline constexpr char rsFacilityRpc[] = "Remote procedure call error";
inline constexpr char rsFacilityDispatch[] = "Dispatch error";
inline constexpr char rsFacilityStorage[] = "Storage error";
inline constexpr char rsFacilityWindows[] = "Windows error";
inline constexpr char rsFacilityFileOp[] = "Error in SHFileOperation";
inline constexpr char rsFacilityShellExecute[] = "ShellExecute error";

// One of the texts above in the program's current language (the source text when
// no translation is loaded). Translations are looked up in the context "FileConsts"
// of the application's installed translators.
QString FileText(const char *sourceText);

} // namespace kelbrin
