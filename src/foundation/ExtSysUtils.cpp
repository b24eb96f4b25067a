/*
 * Turns a printf-like format and typed arguments into text, and builds the messages for
 * Windows-style error codes on top of that. A formatter object walks the format once, keeping a
 * text position and an argument index; each placeholder is parsed into a small record and handed
 * with its argument to the integer, float, text or pointer branch. A misfit travels up as an empty
 * optional or false, and only the outermost layer turns it into the format error text. The
 * error-code functions split a code into facility and number, look up a message and append the
 * whole code in hexadecimal.
 */
#include "foundation/ExtSysUtils.h"

#include "foundation/FileConsts.h"
#include "platform/SysErrors.h"

#include <cmath>
#include <exception>
#include <limits>
#include <optional>

namespace kelbrin {

// Long and ULong are taken as 64 bits wide here, unlike the integer template, which goes by
// sizeof. An unsupported type becomes akInvalid without complaint; the format fails only when a
// placeholder takes that argument, so an unused one does no harm.
TFormatArg::TFormatArg(const QVariant &value) {
  switch (value.typeId()) {
  case QMetaType::Int:
  case QMetaType::Short:
  case QMetaType::SChar:
    FKind = akInt32;
    FInt = value.toLongLong();
    break;
  case QMetaType::UInt:
  case QMetaType::UShort:
  case QMetaType::UChar:
    FKind = akUInt32;
    FUInt = value.toULongLong();
    break;
  case QMetaType::Long:
  case QMetaType::LongLong:
    FKind = akInt64;
    FInt = value.toLongLong();
    break;
  case QMetaType::ULong:
  case QMetaType::ULongLong:
    FKind = akUInt64;
    FUInt = value.toULongLong();
    break;
  case QMetaType::Float:
  case QMetaType::Double:
    FKind = akFloat;
    FFloat = value.toDouble();
    break;
  case QMetaType::QString:
  case QMetaType::QChar:
  case QMetaType::Char:
    FKind = akString;
    FText = value.toString();
    break;
  case QMetaType::QByteArray:
    FKind = akString;
    FText = QString::fromUtf8(value.toByteArray());
    break;
  case QMetaType::VoidStar:
    FKind = akPointer;
    FUInt = reinterpret_cast<std::uintptr_t>(value.value<void *>());
    break;
  case QMetaType::Nullptr:
    FKind = akPointer;
    FUInt = 0;
    break;
  default:
    FKind = akInvalid;
    break;
  }
}

namespace {

// Widths and precisions beyond this are taken as a broken format rather than
// allocating huge texts.
constexpr qint64 MaxWidth = 10000;
// A double keeps 15 decimal digits reliably, so 0.1 prints as 0.1 by default; 17 digits are enough
// to tell any two doubles apart, and show 0.1 as 0.10000000000000001.
constexpr int DefaultFloatDigits = 15;
constexpr int MaxFloatDigits = 17;

// A placeholder being parsed.
struct TSpec {
  bool LeftJustify = false;
  // -1 means not given, for the width as for the precision. Zero is a real precision: it asks for
  // no decimals or an empty text.
  qint64 Width = -1;
  qint64 Precision = -1;
  char16_t Type = 0;
};

// A precision of -1 never exceeds the size, so an unset precision leaves the digits as they are.
// Callers pass digits without a sign, or the zeros would land before it.
QString WithMinDigits(QString digits, qint64 minDigits) {
  if (minDigits > digits.size())
    digits.prepend(QString(minDigits - digits.size(), u'0'));
  return digits;
}

std::optional<QString> FormatInteger(const TSpec &field, const TFormatArg &arg) {
  if (!arg.IsInteger())
    return std::nullopt;
  const bool isSigned = arg.Kind() == TFormatArg::akInt32 || arg.Kind() == TFormatArg::akInt64;
  const bool is32 = arg.Kind() == TFormatArg::akInt32 || arg.Kind() == TFormatArg::akUInt32;
  // Bit pattern of the argument in its own width, for 'u' and 'x'.
  quint64 bits = isSigned ? static_cast<quint64>(arg.Int()) : arg.UInt();
  // A negative 32-bit value was sign-extended by the cast above. Without the mask, -1 would print
  // as sixteen F digits instead of FFFFFFFF.
  if (is32)
    bits &= 0xFFFFFFFFu;
  switch (field.Type) {
  case u'd':
    if (isSigned) {
      const qint64 v = arg.Int();
      // The subtraction is done unsigned because negating the lowest qint64 would overflow; this
      // way it gives 9223372036854775808.
      const quint64 magnitude = v < 0 ? 0 - static_cast<quint64>(v) : static_cast<quint64>(v);
      // Zeros are filled in before the sign is added, so -7 with precision 3 becomes -007.
      QString text = WithMinDigits(QString::number(magnitude), field.Precision);
      return v < 0 ? u'-' + text : text;
    }
    return WithMinDigits(QString::number(arg.UInt()), field.Precision);
  case u'u':
    return WithMinDigits(QString::number(bits), field.Precision);
  case u'x':
    return WithMinDigits(QString::number(bits, 16).toUpper(), field.Precision);
  default:
    return std::nullopt;
  }
}

// The decimal digits of ASCII fixed or scientific text moved to the locale's separator.
QString LocalizePoint(QString text, const QLocale &locale) {
  const QString point = locale.decimalPoint();
  if (point != QLatin1String("."))
    text.replace(u'.', point);
  return text;
}

// ASCII fixed text with the locale's thousands separators and decimal point.
QString GroupThousands(const QString &fixed, const QLocale &locale) {
  // Expects text without a sign: the loop counts from the right, so 1234567 gets separators at 4
  // and then 1, but -123456 would get one straight after the minus.
  const qsizetype dot = fixed.indexOf(u'.');
  QString intPart = dot < 0 ? fixed : fixed.left(dot);
  const QString separator = locale.groupSeparator();
  for (qsizetype i = intPart.size() - 3; i > 0; i -= 3)
    intPart.insert(i, separator);
  return dot < 0 ? intPart : intPart + locale.decimalPoint() + fixed.mid(dot + 1);
}

QString StripTrailingZeros(QString mantissa) {
  // Without this test a whole number such as 100 would shrink to 1.
  if (!mantissa.contains(u'.'))
    return mantissa;
  while (mantissa.endsWith(u'0'))
    mantissa.chop(1);
  if (mantissa.endsWith(u'.'))
    mantissa.chop(1);
  return mantissa;
}

// Splits Qt's "d.ddde+XX" into mantissa and exponent.
void SplitScientific(const QString &text, QString &mantissa, int &exponent) {
  const qsizetype e = text.indexOf(u'e', 0, Qt::CaseInsensitive);
  mantissa = text.left(e);
  exponent = text.mid(e + 1).toInt();
}

QString FormatScientific(double magnitude, int digits, bool general) {
  QString mantissa;
  int exponent = 0;
  // One digit stands before the point, hence digits - 1 decimals. In the general form 1e20 becomes
  // 1E20; otherwise the exponent has a sign and at least three digits, so 1250 with 3 digits gives
  // 1.25E+003.
  SplitScientific(QString::number(magnitude, 'e', digits - 1), mantissa, exponent);
  if (general)
    return StripTrailingZeros(mantissa) + u'E' + QString::number(exponent);
  QString exp = QString::number(std::abs(exponent));
  exp = WithMinDigits(exp, 3);
  return mantissa + u'E' + (exponent < 0 ? u'-' : u'+') + exp;
}

QString FormatGeneral(double magnitude, int digits) {
  // Zero would fail the lower limit below and come out as 0E0.
  if (magnitude == 0)
    return QStringLiteral("0");
  QString mantissa;
  int exponent = 0;
  // The exponent is read from the rounded text, not computed from the value: 999.9999 with 3
  // digits rounds to 1.00e+03, so its exponent is 3 and it is shown as 1E3.
  SplitScientific(QString::number(magnitude, 'e', digits - 1), mantissa, exponent);
  // The decimals are what the integer digits leave over: 1234.5 with 6 digits has exponent 3, so 2
  // decimals give 1234.50, stripped to 1234.5.
  if (exponent < digits && magnitude >= 0.00001)
    return StripTrailingZeros(QString::number(magnitude, 'f', std::max(0, digits - 1 - exponent)));
  return FormatScientific(magnitude, digits, true);
}

std::optional<QString> FormatFloat(const TSpec &field, const TFormatArg &arg,
                                   const QLocale &locale) {
  double v = 0;
  switch (arg.Kind()) {
  case TFormatArg::akFloat:
    v = arg.Float();
    break;
  case TFormatArg::akInt32:
  case TFormatArg::akInt64:
    v = static_cast<double>(arg.Int());
    break;
  case TFormatArg::akUInt32:
  case TFormatArg::akUInt64:
    v = static_cast<double>(arg.UInt());
    break;
  default:
    return std::nullopt;
  }
  // NaN and infinity return before the type is looked at, so precision and locale do not affect
  // them; the width is still applied by Placeholder.
  if (std::isnan(v))
    return QStringLiteral("NAN");
  if (std::isinf(v))
    return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
  const QString sign = std::signbit(v) && v != 0 ? QStringLiteral("-") : QString();
  const double magnitude = std::fabs(v);
  // The same precision is read in two ways: as decimals for f, n and m, and as significant digits
  // for e and g, where it is held to 1 through 17.
  const int decimals = field.Precision < 0 ? 2 : int(field.Precision);
  const int digits = field.Precision < 0
                         ? DefaultFloatDigits
                         : int(std::clamp<qint64>(field.Precision, 1, MaxFloatDigits));
  // A value that rounds to zero shows no sign ("0.00", not "-0.00").
  const auto fixedSign = [&sign](const QString &digitsText) {
    for (const QChar c : digitsText)
      if (c >= u'1' && c <= u'9')
        return sign;
    return QString();
  };
  switch (field.Type) {
  case u'f': {
    const QString text = QString::number(magnitude, 'f', decimals);
    return LocalizePoint(fixedSign(text) + text, locale);
  }
  case u'n': {
    const QString text = QString::number(magnitude, 'f', decimals);
    return fixedSign(text) + GroupThousands(text, locale);
  }
  case u'e':
    // No fixedSign is needed for e and g: significant digits never round a nonzero value to zero,
    // and negative zero has already lost its sign.
    return LocalizePoint(sign + FormatScientific(magnitude, digits, false), locale);
  case u'g':
    return LocalizePoint(sign + FormatGeneral(magnitude, digits), locale);
  case u'm':
    // Takes the signed value, since the locale decides how a negative amount is written.
    return locale.toCurrencyString(v, locale.currencySymbol(), decimals);
  default:
    return std::nullopt;
  }
}

std::optional<QString> FormatValue(const TSpec &field, const TFormatArg &arg,
                                   const QLocale &locale) {
  switch (field.Type) {
  case u'd':
  case u'u':
  case u'x':
    return FormatInteger(field, arg);
  case u'e':
  case u'f':
  case u'g':
  case u'n':
  case u'm':
    return FormatFloat(field, arg, locale);
  case u's':
    if (arg.Kind() != TFormatArg::akString)
      return std::nullopt;
    return field.Precision >= 0 && field.Precision < arg.Text().size()
               ? arg.Text().left(field.Precision)
               : arg.Text();
  case u'p':
    if (arg.Kind() != TFormatArg::akPointer)
      return std::nullopt;
    // The field's precision is ignored; a null pointer on a 64-bit system gives sixteen zeros.
    return WithMinDigits(QString::number(arg.UInt(), 16).toUpper(), qint64(sizeof(void *) * 2));
  default:
    return std::nullopt;
  }
}

// Walks one format; every method returns false when the format does not fit.
class TFormatter {
public:
  TFormatter(const QLocale &locale, QStringView fmt, std::span<const TFormatArg> args)
      : FLocale(locale), FFmt(fmt), FArgs(args) {}

  // On false, result still holds the text built so far, so callers must not use it.
  bool Run(QString &result) {
    result.clear();
    result.reserve(FFmt.size() + 16);
    while (FPos < FFmt.size()) {
      const qsizetype percent = FFmt.indexOf(u'%', FPos);
      if (percent < 0) {
        result += FFmt.mid(FPos);
        break;
      }
      result += FFmt.mid(FPos, percent - FPos);
      FPos = percent + 1;
      if (Peek() == u'%') {
        result += u'%';
        ++FPos;
        continue;
      }
      if (!Placeholder(result))
        return false;
    }
    return true;
  }

private:
  // Returns 0 past the end, which lets the parser look ahead without bounds checks; a format that
  // ends inside a placeholder is then caught by the type test.
  char16_t Peek(qsizetype ahead = 0) const {
    return FPos + ahead < FFmt.size() ? FFmt[FPos + ahead].unicode() : char16_t(0);
  }
  static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

  bool NextArg(const TFormatArg *&arg) {
    if (FArgIndex < 0 || FArgIndex >= qint64(FArgs.size()))
      return false;
    arg = &FArgs[size_t(FArgIndex++)];
    return true;
  }

  // Digits, or '*' taking the next argument (an integer).
  bool Number(qint64 &value) {
    if (Peek() == u'*') {
      ++FPos;
      const TFormatArg *arg = nullptr;
      if (!NextArg(arg) || !arg->IsInteger())
        return false;
      const bool isSigned =
          arg->Kind() == TFormatArg::akInt32 || arg->Kind() == TFormatArg::akInt64;
      // Must come before the conversion to qint64: the largest quint64 would turn into -1 there
      // and pass the range test.
      if (!isSigned && arg->UInt() > quint64(MaxWidth))
        return false;
      value = isSigned ? arg->Int() : qint64(arg->UInt());
      return value >= -MaxWidth && value <= MaxWidth;
    }
    // No digits at all count as 0 and succeed, so %.f means no decimals. The limit is tested after
    // each digit, so a long run of digits cannot overflow.
    value = 0;
    while (IsDigit(Peek())) {
      value = value * 10 + (Peek() - u'0');
      if (value > MaxWidth)
        return false;
      ++FPos;
    }
    return true;
  }

  bool Placeholder(QString &result) {
    TSpec field;
    // An index is digits or '*' directly followed by ':'.
    qsizetype n = 0;
    // Digits may be an index or a width, and only the colon tells. This scan therefore just looks
    // ahead and leaves FPos alone; Number reads the digits again afterwards.
    if (Peek() == u'*')
      n = 1;
    else
      while (IsDigit(Peek(n)))
        ++n;
    if (n > 0 && Peek(n) == u':') {
      qint64 index = 0;
      if (!Number(index) || index < 0)
        return false;
      ++FPos; // ':'
      // Replaces the running index, also the step a '*' index has just made. With arguments a and
      // b, %1:s takes b and moves on to 2, and %0:s then goes back to a.
      FArgIndex = index;
    }
    if (Peek() == u'-') {
      field.LeftJustify = true;
      ++FPos;
    }
    if (IsDigit(Peek()) || Peek() == u'*') {
      // Arguments are used up in the order width, precision, value: %*.*f with 8, 2 and 3.14159
      // gives 3.14 after four blanks. Reordering these steps would shift every argument.
      if (!Number(field.Width))
        return false;
      if (field.Width < 0) {
        field.LeftJustify = true;
        field.Width = -field.Width;
      }
    }
    if (Peek() == u'.') {
      ++FPos;
      if (!Number(field.Precision))
        return false;
      // A negative precision from '*' counts as not given, so the type's default applies.
      if (field.Precision < 0)
        field.Precision = -1;
    }
    const char16_t type = Peek();
    if (type == 0)
      return false;
    ++FPos;
    field.Type = (type >= u'A' && type <= u'Z') ? char16_t(type - u'A' + u'a') : type;
    const TFormatArg *arg = nullptr;
    if (!NextArg(arg))
      return false;
    const std::optional<QString> text = FormatValue(field, *arg, FLocale);
    if (!text)
      return false;
    // An unset width of -1 gives no padding, and text longer than the width is never cut.
    const qsizetype pad = field.Width > text->size() ? field.Width - text->size() : 0;
    if (pad > 0 && !field.LeftJustify)
      result += QString(pad, u' ');
    result += *text;
    if (pad > 0 && field.LeftJustify)
      result += QString(pad, u' ');
    return true;
  }

  // The locale, format and arguments are only referred to, so all three must outlive the
  // formatter; TryFormat keeps it as a local for one run.
  const QLocale &FLocale;
  QStringView FFmt;
  std::span<const TFormatArg> FArgs;
  qsizetype FPos = 0;
  qint64 FArgIndex = 0;
};

// The format is appended as plain text and not formatted again, so a broken one cannot fail a
// second time here.
QString FormatErrorText(const QString &fmt) {
  return FileText(rsFormatError) + fmt;
}

QString SafeFormatImpl(const QLocale &locale, const QString &fmt,
                       std::span<const TFormatArg> args) {
  try {
    QString result;
    if (TryFormat(locale, fmt, args, result))
      return result;
  } catch (const std::exception &) {
    // Out of memory while building the text: the message still gets out.
  }
  return FormatErrorText(fmt);
}

// The unsigned cast makes a negative code show its bit pattern: -2147024891 gives 80070005.
QString Hex8(int code) {
  return QString::number(static_cast<quint32>(code), 16).toUpper().rightJustified(8, u'0');
}

// The system's message for a whole Windows-style code; empty when it has none.
QString SystemMessage(int code) {
  // Keeps eleven bits, so the severity bit at the top is dropped: 0x80070005 gives facility 7, and
  // the message is that of error 5.
  const int facility = (static_cast<quint32>(code) >> 16) & 0x7FF;
  switch (facility) {
  case 0:
  case 7:
    return WinErrorText(code & 0xFFFF);
  case 1:
    return FileText(rsFacilityRpc);
  case 2:
    return FileText(rsFacilityDispatch);
  case 3:
    return FileText(rsFacilityStorage);
  case 8:
    return FileText(rsFacilityWindows);
  case 128:
    return FileText(rsFacilityFileOp);
  case 129:
    return FileText(rsFacilityShellExecute);
  default:
    return QString();
  }
}

// Must name the same facilities as the switch in SystemMessage. It separates a known facility
// whose message is empty from an unknown one, and the callers word these differently.
bool IsKnownFacility(int code) {
  const int facility = (static_cast<quint32>(code) >> 16) & 0x7FF;
  return facility <= 3 || facility == 7 || facility == 8 || facility == 128 || facility == 129;
}

} // namespace

bool TryFormat(const QLocale &locale, QStringView fmt, std::span<const TFormatArg> args,
               QString &result) {
  TFormatter formatter(locale, fmt, args);
  return formatter.Run(result);
}

QString SafeFormat(const QString &fmt, std::initializer_list<TFormatArg> args) {
  return SafeFormatImpl(QLocale(), fmt, std::span<const TFormatArg>(args.begin(), args.size()));
}

QString SafeFormat(const QString &fmt, std::span<const TFormatArg> args) {
  return SafeFormatImpl(QLocale(), fmt, args);
}

QString SafeFormatLoc(const QLocale &locale, const QString &fmt,
                      std::initializer_list<TFormatArg> args) {
  return SafeFormatImpl(locale, fmt, std::span<const TFormatArg>(args.begin(), args.size()));
}

QString GetSystemErrorText(int code) {
  const QString message = SystemMessage(code);
  if (!message.isEmpty())
    return message + QStringLiteral(" (0x") + Hex8(code) + u')';
  if (!IsKnownFacility(code))
    return FileText(rsUnknownSystemError) + QStringLiteral(" (0x") + Hex8(code) + u')';
  return FileText(rsErrorCode) + QStringLiteral(" = 0x") + Hex8(code);
}

QString SystemErrorMsg(int code) {
  QString message = SystemMessage(code);
  if (message.isEmpty())
    message = IsKnownFacility(code) ? FileText(rsErrorCode) : FileText(rsUnknownSystemError);
  // The message goes in as an argument, so a percent sign in it is not read as a placeholder.
  return SafeFormat(FileText(rsSystemError), {message}) + QStringLiteral(" (0x") + Hex8(code) +
         u')';
}

QString LastSystemErrorMsg() {
  return SystemErrorMsg(GetLastWinError());
}

QString SlashesToBackslashes(const QString &s) {
  // QString::replace changes its object in place, so it works on a copy and the caller's text
  // stays as it was.
  QString r = s;
  return r.replace(u'/', u'\\');
}

QString BackslashesToSlashes(const QString &s) {
  QString r = s;
  return r.replace(u'\\', u'/');
}

} // namespace kelbrin
