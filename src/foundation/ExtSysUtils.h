#pragma once
// Safe message formatting, texts of Windows-style error codes, the code tests, and
// the two path separator converters.
//
// SafeFormat - the formatting of every message with arguments
// ------------------------------------------------------------
//   SafeFormat(FileText(rsCopyOpenError), {fileName})
//   SafeFormat("%d of %u files, %.1f%% done", {done, total, percent})
//   SafeFormat(" (0x%.8x)", {code})                       // " (0x80070005)"
//   SafeFormat("%1:s %0:s", {"a", "b"})                   // "b a"
// Never throws: when the format does not fit its arguments (a placeholder whose type
// does not fit the argument, too few arguments, an unknown or cut-off placeholder),
// the result is FileText(rsFormatError) + fmt, i.e. "Format error: " and the
// unformatted format. Arguments are values, never part of the format, so a file name
// holding '%' cannot break a message. Extra arguments are ignored.
//
// Placeholder syntax:  % [index ":"] ["-"] [width] ["." precision] type
//   index      0-based argument number, or '*' (taken from the next argument); later
//              placeholders without an index go on with the argument after it
//   "-"        left-justify within width (default: right-justify)
//   width      minimum length, padded with blanks; digits or '*' (next argument,
//              an integer; a negative value left-justifies)
//   precision  digits or '*'; meaning depends on the type (below)
//   "%%"       a literal '%'
// Types (upper or lower case):
//   d  signed decimal; precision = minimum number of digits, zero-padded ("-007")
//   u  unsigned decimal; a negative 32-bit argument reads as its 32-bit two's
//      complement, a negative 64-bit one as its 64-bit two's complement
//   x  upper-case hexadecimal; precision = minimum digits ("%.8x" of -1 = "FFFFFFFF");
//      32-bit arguments give 32-bit values, 64-bit arguments 64-bit values
//   f  fixed "-ddd.dd"; precision = decimals (default 2)
//   n  as f with thousands separators (default 2 decimals)
//   e  scientific "-d.ddddE+ddd"; precision = significant digits (default 15)
//   g  shortest of fixed and scientific, trailing zeros dropped; precision =
//      significant digits (default 15)
//   m  money, the locale's currency format; precision = decimals (default 2)
//   s  text; precision = maximum number of characters
//   p  pointer as upper-case hexadecimal of pointer width
// d, u and x take integers only (not bool, not floating point); e, f, g, n and m take
// floating-point or integer values; s takes texts and characters only; p pointers.
// The decimal and thousands separators and the currency come from the default QLocale
// (SafeFormatLoc takes another); digits are always ASCII.
//
// Arguments: any integer type (qint8 ... quint64, long, enums as their value), float,
// double, QString, QStringView, QLatin1String, const char * (UTF-8), std::string and
// QByteArray (UTF-8), const char16_t * (u"..."), QChar, char16_t, char, pointers, and
// QVariant (by its type).
// bool is refused at compile time. For a list built at run time use the span overload
// with a std::vector<TFormatArg>.

#include <QByteArray>
#include <QChar>
#include <QLatin1String>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <type_traits>

namespace kelbrin {

// One argument of SafeFormat: an integer (with its width and signedness), a
// floating-point value, a text or a pointer.
class TFormatArg {
public:
  enum TKind { akInvalid, akInt32, akUInt32, akInt64, akUInt64, akFloat, akString, akPointer };

  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t> &&
           !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>)
      TFormatArg(T value)
  noexcept {
    if constexpr (std::is_signed_v<T>) {
      FKind = sizeof(T) <= 4 ? akInt32 : akInt64;
      FInt = static_cast<qint64>(value);
    } else {
      FKind = sizeof(T) <= 4 ? akUInt32 : akUInt64;
      FUInt = static_cast<quint64>(value);
    }
  }
  template <typename E>
  requires std::is_enum_v<E> TFormatArg(E value)
  noexcept : TFormatArg(static_cast<std::underlying_type_t<E>>(value)) {}
  template <std::floating_point T>
  TFormatArg(T value) noexcept : FKind(akFloat), FFloat(static_cast<double>(value)) {}

  TFormatArg(bool) = delete; // a truth value has no placeholder

  TFormatArg(const QString &text) : FKind(akString), FText(text) {}
  TFormatArg(QStringView text) : FKind(akString), FText(text.toString()) {}
  TFormatArg(QLatin1String text) : FKind(akString), FText(text) {}
  TFormatArg(const char *text) : FKind(akString), FText(QString::fromUtf8(text)) {}
  TFormatArg(const std::string &text)
      : FKind(akString), FText(QString::fromUtf8(text.data(), qsizetype(text.size()))) {}
  TFormatArg(const QByteArray &text) : FKind(akString), FText(QString::fromUtf8(text)) {}
  TFormatArg(const char16_t *text) : FKind(akString), FText(QString::fromUtf16(text)) {}
  TFormatArg(QChar c) : FKind(akString), FText(c) {}
  TFormatArg(char16_t c) : FKind(akString), FText(QChar(c)) {}
  TFormatArg(char c) : FKind(akString), FText(QChar::fromLatin1(c)) {}

  template <typename T>
  requires(!std::same_as<std::remove_cv_t<T>, char> && !std::same_as<std::remove_cv_t<T>, char16_t>)
      TFormatArg(T *pointer)
  noexcept : FKind(akPointer), FUInt(reinterpret_cast<std::uintptr_t>(pointer)) {}
  TFormatArg(std::nullptr_t) noexcept : FKind(akPointer), FUInt(0) {}

  // By the variant's type; a type without a placeholder (bool, dates, lists, an
  // invalid variant) fails the format.
  TFormatArg(const QVariant &value);

  TKind Kind() const noexcept { return FKind; }
  bool IsInteger() const noexcept { return FKind >= akInt32 && FKind <= akUInt64; }
  qint64 Int() const noexcept { return FInt; }    // akInt32, akInt64
  quint64 UInt() const noexcept { return FUInt; } // akUInt32, akUInt64, akPointer
  double Float() const noexcept { return FFloat; }
  const QString &Text() const noexcept { return FText; }

private:
  TKind FKind = akInvalid;
  qint64 FInt = 0;
  quint64 FUInt = 0;
  double FFloat = 0;
  QString FText;
};

// Formats fmt with args into result; false (result unspecified) when the format does
// not fit its arguments. Does not throw for any format.
[[nodiscard]] bool TryFormat(const QLocale &locale, QStringView fmt,
                             std::span<const TFormatArg> args, QString &result);

// The formatted text, or "Format error: " + fmt (see above). Never throws.
QString SafeFormat(const QString &fmt, std::initializer_list<TFormatArg> args = {});
QString SafeFormat(const QString &fmt, std::span<const TFormatArg> args);
// The same with the separators and currency of locale.
QString SafeFormatLoc(const QLocale &locale, const QString &fmt,
                      std::initializer_list<TFormatArg> args);

// Text of a Windows-style code: bits 0-15 a Windows error number, bits 16-26 a
// facility. Facility 0 and 7: the message of the error number; 1, 2, 3, 8, 128, 129:
// their fixed texts; then " (0x%.8x)" with the whole code, e.g.
// "Permission denied (0x00000005)". A number without a message gives
// "Error code = 0x%.8x"; another facility "Unknown system error code (0x%.8x)".
QString GetSystemErrorText(int code);
// "System error: %s" with the message of code, then " (0x%.8x)" with code.
QString SystemErrorMsg(int code);
// SystemErrorMsg of the calling thread's last recorded error (platform/SysErrors.h).
QString LastSystemErrorMsg();

// Tests on Windows-style codes, which may be plain Windows error numbers or carry a
// facility in their high word: only the low 16 bits count.
constexpr bool IsNoError(qint64 code) noexcept {
  return (code & 0xFFFF) == 0;
}
constexpr bool IsAnyError(qint64 code) noexcept {
  return (code & 0xFFFF) != 0;
}
constexpr bool IsErrorCode(qint64 code, int err) noexcept {
  return (code & 0xFFFF) == err;
}

// Every '/' replaced by '\' and back. Pure text: on this system local paths already
// use '/', so these serve texts in the other form (old task files, user input).
QString SlashesToBackslashes(const QString &s);
QString BackslashesToSlashes(const QString &s);

} // namespace kelbrin
