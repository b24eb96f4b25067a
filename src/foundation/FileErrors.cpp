/*
 * Turns file-operation error codes into log lines in the current language, and recognises the
 * file-exists error in a finished text. FileErrorMessage splits the code into severity, cause and
 * operation, looks each up and joins the pieces with the file name; CopyErrorMessage first chooses
 * which of two names to show. The text tables are indexed by the field values themselves, so their
 * order must follow the numbers in FileConsts.h. Texts are translated on each call and not kept,
 * so a change of language shows in the next message.
 */
#include "foundation/FileErrors.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "platform/SysErrors.h"

#include <QCoreApplication>
#include <iterator>

namespace kelbrin {

// The context string is part of the lookup key, so it must match the context in the translation
// files.
QString FileText(const char *sourceText) {
  return QCoreApplication::translate("FileConsts", sourceText);
}

namespace {

// Indexed by cause number 1..40.
constexpr const char *CauseTexts[] = {
    nullptr,
    rsFecCreate,
    rsFecOpen,
    rsFecClose,
    rsFecRead,
    rsFecWrite,
    rsFecAttributes,
    rsFecLowDiskSpace,
    rsFecIllegalHeader,
    rsFecCorruptFile,
    rsFecEncrypt,
    rsFecDecrypt,
    rsFecVerify,
    rsFecPathTooLong,
    rsFecFileNotFound,
    rsFecTimeStamp,
    rsFecDocSummary,
    rsFecTimeout,
    rsFecUndefinedStream,
    rsFecPermissions,
    rsFecFileExists,
    rsFecSizeMismatch,
    rsFecOpenVerify,
    rsFecCreateDir,
    rsFecFtpRead,
    rsFecFtpWrite,
    rsFecFtpConnect,
    rsFecFtpClosed,
    rsFecFtpDataConnection,
    rsFecFtpTimeout,
    rsFecContentDiffers,
    rsFecNewSegment,
    rsFecZipSignature,
    rsFecExtract,
    rsFecUnsupportedFormat,
    rsFecRenameTemp,
    rsFecNextSegment,
    rsFecAltStreams,
    rsFecDelete,
    rsFecRename,
    rsFecZipFormat,
};
// Catches a missing or surplus entry but not two swapped ones. A new highest cause has to take the
// place of fecZipFormat here.
static_assert(std::size(CauseTexts) == fecZipFormat + 1);

// Indexed by the operation field shifted down by 12 bits, e.g. feoUnzip (0x7000) is entry 7.
constexpr const char *OperationNames[] = {
    nullptr, rsFeoCopy, rsFeoGzip, rsFeoGunzip, rsFeoZip, rsFeoEncrypt, rsFeoDecrypt, rsFeoUnzip,
};

QString SeverityPrefix(int code) {
  switch (FileErrorSeverity(code)) {
  case fesError:
    return FileText(rsFesError);
  case fesWarning:
    return FileText(rsFesWarning);
  case fesError2:
    return FileText(rsFesError2);
  default:
    return QString();
  }
}

// Causes whose failure lies at the destination of a copy.
bool IsDestinationCause(int cause) {
  switch (cause) {
  case fecCreate:
  case fecWrite:
  case fecAttributes:
  case fecPathTooLong:
  case fecTimeStamp:
  case fecFileExists:
  case fecCreateDir:
  case fecFtpWrite:
  case fecRenameTemp:
    return true;
  default:
    return false;
  }
}

int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9')
    return u - u'0';
  if (u >= u'a' && u <= u'f')
    return u - u'a' + 10;
  if (u >= u'A' && u <= u'F')
    return u - u'A' + 10;
  return -1;
}

} // namespace

QString FileErrorCauseText(int cause) {
  if (cause == fecUserBreak)
    return FileText(rsFecUserBreak);
  // The lower bound keeps out negative numbers and 0, whose entry is null.
  if (cause > 0 && cause < int(std::size(CauseTexts)))
    return FileText(CauseTexts[cause]);
  return QString();
}

QString FileOperationName(int code) {
  const int op = FileErrorOperation(code) >> 12;
  return op > 0 && op < int(std::size(OperationNames)) ? FileText(OperationNames[op]) : QString();
}

QString FileErrorMessage(int code, const QString &fileName, const QString &extra) {
  QString text;
  if (code == 0) {
    text = WinErrorText(0);
  } else {
    text = SeverityPrefix(code);
    const QString causeText = FileErrorCauseText(FileErrorCause(code));
    // The whole code is shown, not just the cause: 0x100 gives "Error - Unknown error code
    // ($00000100)".
    text += causeText.isEmpty() ? SafeFormat(FileText(rsFecUnknown), {code}) : causeText;
  }
  const QString operation = FileOperationName(code);
  if (fileName.isEmpty())
    return operation.isEmpty() ? text : text + QStringLiteral(" (-> ") + operation + u')';
  if (!operation.isEmpty())
    return extra.isEmpty()
               ? text + SafeFormat(QStringLiteral(": \"%s\" (-> %s)"), {fileName, operation})
               : text + SafeFormat(QStringLiteral(": \"%s\" (%s) (-> %s)"),
                                   {fileName, extra, operation});
  return extra.isEmpty() ? text + SafeFormat(QStringLiteral(": \"%s\""), {fileName})
                         : text + SafeFormat(QStringLiteral(": \"%s\" (%s)"), {fileName, extra});
}

QString CopyErrorMessage(int code, const QString &sourceName, const QString &destName) {
  return FileErrorMessage(code, IsDestinationCause(FileErrorCause(code)) ? destName : sourceName);
}

bool IsFileExistsError(const QString &msg) {
  const qsizetype at = msg.indexOf(QLatin1String("0x"));
  // "0x" and eight digits must fit, which also keeps msg[i] in the loop within the text.
  if (at < 0 || msg.size() < at + 10)
    return false;
  quint32 value = 0;
  for (qsizetype i = at + 2; i < at + 10; ++i) {
    const int digit = HexDigit(msg[i]);
    if (digit < 0)
      return false;
    // Eight digits fill exactly 32 bits, so nothing overflows; 0x00000050 gives 5 * 16 + 0 = 80.
    value = value * 16 + quint32(digit);
  }
  return value == quint32(ERROR_FILE_EXISTS);
}

} // namespace kelbrin
