/*
 * Turns integers and floating point numbers into edit text and back, and builds line edits and an
 * up/down control on that. The free functions format, parse and filter keys without touching a
 * widget. The edits keep the last value in FValue beside the text: key presses are filtered, a key
 * release reads the text into FValue, and losing the focus writes a readable value back in its
 * standard form. TNumUpDown changes its associated edit through IncrementValue.
 */
#include "controls/NumberEd.h"

#include "controls/ShowMessageDlg.h"
#include "foundation/StringUtils.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMetaMethod>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>
#include <cmath>

namespace kelbrin {

namespace {

int Radix(TNumMode mode) {
  switch (mode) {
  case nmHex:
    return 16;
  case nmOctal:
    return 8;
  case nmBin:
    return 2;
  default:
    return 10;
  }
}

// These characters must agree with InputModeOf, which recognises them when reading, and with
// InModeCharset, which lets them be typed.
QString PrefixOf(TNumMode mode) {
  switch (mode) {
  case nmHex:
    return QStringLiteral("$");
  case nmOctal:
    return QStringLiteral("%");
  case nmBin:
    return QStringLiteral("!");
  default:
    return QString();
  }
}

// The digits that 255 needs in the mode: FF, 11111111, and 377 or 255 for the others.
int DigitsPerByte(TNumMode mode) {
  switch (mode) {
  case nmHex:
    return 2;
  case nmBin:
    return 8;
  default:
    return 3;
  }
}

// Judges the character alone and not its place, so a prefix or sign in the middle of a number is
// left to the parsing.
bool InModeCharset(QChar ch, TNumMode mode) {
  const char16_t c = ch.unicode();
  switch (mode) {
  case nmHex:
    return c == u'$' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') ||
           (c >= u'a' && c <= u'f');
  case nmOctal:
    return c == u'%' || (c >= u'0' && c <= u'7');
  case nmBin:
    return c == u'!' || c == u'0' || c == u'1';
  default:
    return c == u' ' || c == u'+' || c == u'-' || (c >= u'0' && c <= u'9');
  }
}

// The bits of value that a width of bits holds (all 64 for 64 and more).
quint64 MaskToBits(qint64 value, int bits) {
  const quint64 v = static_cast<quint64>(value);
  // Shifting a 64-bit value by 64 is undefined, so full widths are handled apart. A negative value
  // shows as its two's complement: -1 in 8 bits becomes 255.
  return bits >= 64 ? v : v & ((quint64(1) << bits) - 1);
}

QString RadixGroups(quint64 value, int radix, int digits, int group) {
  QString s = QString::number(value, radix).toUpper();
  // Padding comes before grouping so that the zeros are grouped too: 255 in hex with 4 digits is
  // 00FF at this point.
  if (s.size() < digits)
    s = QString(digits - s.size(), u'0') + s;
  return InsertDigitGroups(s, group, u' ');
}

// One number of a text (no byte groups).
QString FormatOne(qint64 value, const TNumberFormat &f, int digits, int bits) {
  // Decimal text keeps its sign and is not cut to the bit width, unlike the other modes.
  if (f.Mode == nmDecimal || f.Mode == nmZeroDec)
    return IntToDecGroups(value, digits, f.GroupDigits, f.Mode == nmZeroDec);
  const QString body = RadixGroups(MaskToBits(value, bits), Radix(f.Mode), digits, f.GroupDigits);
  return f.Prefix ? PrefixOf(f.Mode) + body : body;
}

bool ReadGroup(const QString &group, TNumMode mode, qint64 &value) {
  switch (mode) {
  case nmHex:
    return TryHexStrToInt64(group, value);
  case nmOctal:
    return TryOctStrToInt64(group, value);
  case nmBin:
    return TryBinStrToInt64(group, value);
  default: {
    bool ok = false;
    // Blanks are digit group separators here, so "1 000" reads as 1000.
    value = RemoveBlanks(group).toLongLong(&ok);
    if (!ok)
      value = 0;
    return ok;
  }
  }
}

} // namespace

// Adding 0.5 before rounding works much like rounding up: 32 bits give 8 hex digits (8.5 goes to
// the even 8), 11 octal digits (11.17) and 10 decimal digits (10.13). 64 bits are limited to 63,
// which still gives 16 hex digits (16.25).
int AutoNumberDigits(TNumMode mode, int bits) {
  const int b = std::clamp(bits, 0, 63);
  // Halves round to even, as the digit counts of the forms were computed.
  return int(std::nearbyint(b * std::log(2.0) / std::log(double(Radix(mode))) + 0.5));
}

QString FormatNumberValue(qint64 value, const TNumberFormat &f) {
  const int bits = f.Bits == 0 ? 32 : f.Bits;
  int digits = f.Digits;
  // Plain decimal gets no automatic digit count; the zero-filled mode does.
  if (digits == 0 && f.Mode != nmDecimal)
    digits = AutoNumberDigits(f.Mode, bits);
  if (!f.Bytes)
    return FormatOne(value, f, digits, bits);
  QString text;
  quint64 v = static_cast<quint64>(value);
  // Rounds up to whole bytes, so 9 bits take two groups.
  const int groups = (bits - 1) / 8 + 1;
  for (int i = 0; i < groups; ++i) {
    const QString group = FormatOne(qint64(v & 0xFF), f, DigitsPerByte(f.Mode), 8);
    // The lowest byte is taken first and later ones go in front of it: 0x1234 in 16 bits gives 34,
    // then 12_34.
    text = i == 0 ? group : group + u'_' + text;
    v >>= 8;
  }
  return text;
}

// With prefixes on, the first character alone decides and a text without a prefix is decimal, even
// if the current mode is hex: "$10" is sixteen, "10" is ten. With prefixes off the current mode
// stays.
TNumMode InputModeOf(QChar first, TNumMode current, bool prefix) {
  if (!prefix)
    return current;
  switch (first.unicode()) {
  case u'$':
    return nmHex;
  case u'%':
    return nmOctal;
  case u'!':
    return nmBin;
  default:
    return nmDecimal;
  }
}

// Reads what FormatNumberValue writes. The first character sets the mode for all groups. A group
// that cannot be read counts as 0 and sets convertError, while the other groups still count.
qint64 ParseNumberText(const QString &text, TNumMode inputMode, bool prefix, bool &convertError) {
  convertError = false;
  const QString t = text.trimmed();
  // A lone sign is a number still being typed, so it gives 0 without an error.
  if (t.isEmpty() || t == QLatin1String("+") || t == QLatin1String("-"))
    return 0;
  const TNumMode mode = InputModeOf(t.front(), inputMode, prefix);
  quint64 value = 0;
  for (const QString &group : t.split(u'_')) {
    qint64 g = 0;
    if (!ReadGroup(group, mode, g)) {
      g = 0;
      convertError = true;
    }
    // "$12_$34" gives 18 * 256 + 52 = 4660. A text without "_" is a single group and is not
    // scaled. Unsigned arithmetic makes too many groups wrap around instead of overflowing a
    // signed type.
    value = value * 256 + static_cast<quint64>(g);
  }
  return static_cast<qint64>(value);
}

bool IsValidNumberChar(QChar key, const QString &trimmedText, bool wholeTextSelected,
                       TNumMode &inputMode, bool prefix) {
  // If the whole text is selected the key will replace it, so the key itself decides the mode;
  // otherwise the first character already there does. With prefixes on, "A" is valid after "$1"
  // but not after "1". inputMode is updated even if the key is then refused.
  const QChar deciding = !trimmedText.isEmpty() && !wholeTextSelected ? trimmedText.front() : key;
  inputMode = InputModeOf(deciding, inputMode, prefix);
  return key.unicode() <= 32 || InModeCharset(key, inputMode);
}

QString RangeErrorText(qint64 min, qint64 max, TNumMode mode) {
  QString range;
  switch (mode) {
  case nmHex:
    range = u'$' + QString::number(min, 16).toUpper() + QStringLiteral(" .. $") +
            QString::number(max, 16).toUpper();
    break;
  case nmOctal:
    range = u'%' + QString::number(min, 8) + QStringLiteral(" .. %") + QString::number(max, 8);
    break;
  case nmBin:
    range = u'!' + QString::number(min, 2) + QStringLiteral(" .. !") + QString::number(max, 2);
    break;
  default:
    range = QString::number(min) + QStringLiteral(" .. ") + QString::number(max);
  }
  return DlgText("Range check error") + QStringLiteral(" (") + range + u')';
}

// ---- TCustomNumEdit ------------------------------------------------------------------------

TCustomNumEdit::TCustomNumEdit(QWidget *parent) : QLineEdit(parent) {}

void TCustomNumEdit::keyPressEvent(QKeyEvent *event) {
  const QString typed = event->text();
  const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
  // Only single characters without Ctrl or Alt are tested, so arrows and shortcuts pass. Pasted
  // text is not filtered here and is judged when it is parsed.
  if (typed.size() == 1 && !shortcut && !IsValidChar(typed.front())) {
    QApplication::beep();
    event->accept();
    return;
  }
  if ((event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) && isReadOnly())
    return;
  QLineEdit::keyPressEvent(event);
}

// ---- TNumberEdit ---------------------------------------------------------------------------

TNumberEdit::TNumberEdit(QWidget *parent) : TCustomNumEdit(parent) {
  setText(QStringLiteral("0"));
}

// Reads the text, not FValue, and leaves FValue alone. FConvertError describes the latest call
// only.
qint64 TNumberEdit::Value() const {
  bool error = false;
  const qint64 v = ParseNumberText(text(), FInputMode, FFormat.Prefix, error);
  FConvertError = error;
  return v;
}

void TNumberEdit::SetValue(qint64 value) {
  const bool changed = value != FValue;
  FValue = value;
  setText(FormatNumberValue(value, FFormat));
  setCursorPosition(int(text().size()));
  deselect();
  // setText clears the modified flag, so it has to be set afterwards.
  if (changed)
    setModified(true);
}

void TNumberEdit::IncrementValue(int delta) {
  SetValue(Value() + delta);
}

// Writes from FValue, so typed text that has not yet been read into it is replaced.
void TNumberEdit::Reformat() {
  setText(FormatNumberValue(FValue, FFormat));
}

void TNumberEdit::SetNumMode(TNumMode mode) {
  if (mode == FFormat.Mode)
    return;
  FFormat.Mode = mode;
  // Without a prefix the text carries no hint of its mode, so reading has to switch together with
  // writing.
  FInputMode = mode;
  Reformat();
}

void TNumberEdit::SetBits(int bits) {
  FFormat.Bits = bits == 0 ? 32 : bits;
  Reformat();
}

void TNumberEdit::SetDigits(int digits) {
  FFormat.Digits = digits;
  Reformat();
}

void TNumberEdit::SetGroupDigits(int digits) {
  FFormat.GroupDigits = digits;
  Reformat();
}

void TNumberEdit::SetPrefix(bool prefix) {
  FFormat.Prefix = prefix;
  Reformat();
}

void TNumberEdit::SetBytes(bool bytes) {
  FFormat.Bytes = bytes;
  Reformat();
}

bool TNumberEdit::IsValidChar(QChar key) {
  const bool whole = hasSelectedText() && selectedText().size() == text().size();
  return IsValidNumberChar(key, text().trimmed(), whole, FInputMode, FFormat.Prefix);
}

void TNumberEdit::keyReleaseEvent(QKeyEvent *event) {
  // Takes the value without rewriting the text, which would move the caret while the user types.
  FValue = Value();
  TCustomNumEdit::keyReleaseEvent(event);
}

void TNumberEdit::focusOutEvent(QFocusEvent *event) {
  SetValue(Value());
  TCustomNumEdit::focusOutEvent(event);
}

// ---- TRangeEdit ------------------------------------------------------------------------------

TRangeEdit::TRangeEdit(QWidget *parent) : TNumberEdit(parent) {}

void TRangeEdit::SetValue(qint64 value) {
  // Equal limits mean no limit. The limits are sorted because std::clamp needs them in order, and
  // they are set one at a time: with a minimum of 10 and the maximum still 0, a value of 5 stays
  // 5, and setting the maximum to 100 then lifts it to 10.
  if (FMaxValue != FMinValue)
    value = std::clamp(value, std::min(FMinValue, FMaxValue), std::max(FMinValue, FMaxValue));
  TNumberEdit::SetValue(value);
}

void TRangeEdit::SetMinValue(qint64 min) {
  FMinValue = min;
  SetValue(FValue);
}

void TRangeEdit::SetMaxValue(qint64 max) {
  FMaxValue = max;
  SetValue(FValue);
}

// Compares the value as typed, before SetValue could pull it into the range. With FRangeCheck off
// there is no error and SetValue limits the value silently.
bool TRangeEdit::CheckRange() {
  FValue = Value();
  FRangeError = FRangeCheck && FMinValue != FMaxValue && (FValue < FMinValue || FValue > FMaxValue);
  if (!FRangeError) {
    SetValue(FValue);
    return true;
  }
  QApplication::beep();
  const QString message = RangeErrorText(FMinValue, FMaxValue, Format().Mode);
  // A connected receiver shows the message itself. Otherwise the dialog waits for the event loop,
  // because this can run inside focusOutEvent, where a modal window would interfere with the focus
  // change.
  if (isSignalConnected(QMetaMethod::fromSignal(&TRangeEdit::rangeError)))
    Q_EMIT rangeError(message);
  else
    QTimer::singleShot(0, this, [message] { ErrorDialog(message); });
  return false;
}

void TRangeEdit::focusOutEvent(QFocusEvent *event) {
  if (!CheckRange()) {
    // The edit keeps the focus until the user corrects the value.
    QTimer::singleShot(0, this, [this] { setFocus(); });
    // Skips the handler of TNumberEdit, whose SetValue would rewrite the text the user is to
    // correct.
    QLineEdit::focusOutEvent(event);
    return;
  }
  TCustomNumEdit::focusOutEvent(event);
}

// ---- TFloatEdit -------------------------------------------------------------------------------

TFloatEdit::TFloatEdit(QWidget *parent) : TCustomNumEdit(parent) {
  setText(FormatValue(0));
}

QString TFloatEdit::FormatValue(double value) const {
  QString s = FormatNumFloat(value, FFloatFormat, FDigits, FDecimal);
  if (!FThSep.isNull())
    s = InsertGroupSeparators(s, FThSep, false);
  return s;
}

bool TFloatEdit::TryRead(double &value) const {
  QString t = text();
  const QString trimmed = t.trimmed();
  if (trimmed.isEmpty() || (t.size() == 1 && (t == QLatin1String(" ") || t == QLatin1String("+") ||
                                              t == QLatin1String("-")))) {
    // Nothing but blanks or a single sign stands for the last value, where the integer edits read
    // 0.
    value = FValue;
    return true;
  }
  if (FFloatFormat == ffPrefix)
    return TryStrToPrefixedFloat(t, value);
  // If the separator is also the locale's decimal sign it has to stay, or "1,5" would be read as
  // 15.
  if (!FThSep.isNull() && FThSep != QLocale().decimalPoint().front())
    t.remove(FThSep);
  t = RemoveBlanks(t);
  bool ok = false;
  value = QLocale().toDouble(t, &ok);
  // Second try for text with a point as its decimal sign where the locale uses another.
  if (!ok)
    value = QLocale::c().toDouble(t, &ok);
  return ok;
}

// Unreadable text gives the last good value and sets FConvertError, so a key release in the middle
// of typing does not lose FValue.
double TFloatEdit::Value() const {
  double v = 0;
  FConvertError = !TryRead(v);
  return FConvertError ? FValue : v;
}

QString TFloatEdit::ConvertErrorText() const {
  return FConvertError ? QStringLiteral("'%1' is not a valid floating point value").arg(text())
                       : QString();
}

void TFloatEdit::SetValue(double value) {
  const bool changed = value != FValue;
  FValue = value;
  setText(FormatValue(value));
  if (changed)
    setModified(true);
}

void TFloatEdit::IncrementValue(int delta) {
  // With FMult at 0.5, a delta of 2 adds 1.
  SetValue(Value() + FMult * delta);
}

void TFloatEdit::SetFloatFormat(TNumFloatFormat format) {
  FFloatFormat = format;
  setText(FormatValue(FValue));
}

void TFloatEdit::SetDigits(int digits) {
  FDigits = digits;
  setText(FormatValue(FValue));
}

void TFloatEdit::SetDecimal(int decimals) {
  FDecimal = decimals;
  setText(FormatValue(FValue));
}

void TFloatEdit::SetThSeparator(QChar sep) {
  FThSep = sep;
  setText(FormatValue(FValue));
}

bool TFloatEdit::IsValidChar(QChar key) {
  const char16_t c = key.unicode();
  return c <= 32 || c == u'+' || c == u'-' || (c >= u'0' && c <= u'9') || c == u'E' || c == u'e' ||
         key == QLocale().decimalPoint().front() || (FFloatFormat == ffPrefix && key.isLetter());
}

void TFloatEdit::keyReleaseEvent(QKeyEvent *event) {
  FValue = Value();
  TCustomNumEdit::keyReleaseEvent(event);
}

void TFloatEdit::focusOutEvent(QFocusEvent *event) {
  const double v = Value();
  // Value() has just set the flag. Unreadable text is left as typed instead of being replaced by
  // the old value.
  if (!FConvertError)
    SetValue(v);
  TCustomNumEdit::focusOutEvent(event);
}

// ---- TNumUpDown ---------------------------------------------------------------------------------

TNumUpDown::TNumUpDown(QWidget *parent) : QWidget(parent) {
  // A click must not take the focus from the edit, which would run its focusOutEvent.
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

QSize TNumUpDown::sizeHint() const {
  const int h = FAssociate ? FAssociate->sizeHint().height() : 21;
  return QSize(16, h);
}

// Keeps an edit from having two of these controls under the same parent: on a conflict it returns
// false and the old association stays. A null edit removes the association, and so does one with
// another parent.
bool TNumUpDown::SetAssociate(TCustomNumEdit *edit, QString *errorText) {
  if (edit && parentWidget()) {
    for (TNumUpDown *other : parentWidget()->findChildren<TNumUpDown *>())
      if (other != this && other->FAssociate == edit) {
        if (errorText)
          *errorText = QStringLiteral("%1 is already associated with %2")
                           .arg(edit->objectName(), other->objectName());
        return false;
      }
  }
  FAssociate = edit && edit->parentWidget() == parentWidget() ? edit : nullptr;
  updateGeometry();
  return true;
}

void TNumUpDown::StepUp() {
  if (FAssociate)
    FAssociate->IncrementValue(FIncrement);
  // Sent with or without an associated edit, so the control can also be used alone.
  Q_EMIT upClicked();
}

void TNumUpDown::StepDown() {
  if (FAssociate)
    FAssociate->IncrementValue(-FIncrement);
  Q_EMIT downClicked();
}

// Overlaps DownRect by one row so that the two halves share a border: at height 21 this covers
// rows 0 to 10 and DownRect rows 10 to 20. InUpHalf counts the shared row as up.
QRect TNumUpDown::UpRect() const {
  return QRect(0, 0, width(), height() / 2 + 1);
}

QRect TNumUpDown::DownRect() const {
  return QRect(0, height() / 2, width(), height() - height() / 2);
}

bool TNumUpDown::InUpHalf(QPoint p) const {
  return p.y() <= height() / 2;
}

void TNumUpDown::paintEvent(QPaintEvent *) {
  QPainter p(this);
  for (const bool up : {true, false}) {
    QStyleOption option;
    option.initFrom(this);
    option.rect = up ? UpRect() : DownRect();
    // FPressed is 1 for the upper half, -1 for the lower and 0 for none.
    const bool pressed = FPressed == (up ? 1 : -1);
    option.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &p, this);
    option.rect = option.rect.adjusted(2, 1, -2, -1);
    style()->drawPrimitive(up ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown,
                           &option, &p, this);
  }
  p.setPen(palette().color(isEnabled() ? QPalette::Mid : QPalette::Midlight));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TNumUpDown::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton && isEnabled()) {
    FPressed = InUpHalf(event->position().toPoint()) ? 1 : -1;
    update();
  }
}

void TNumUpDown::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton)
    return;
  const QPoint pos = event->position().toPoint();
  if (rect().contains(pos)) {
    // A step needs press and release in the same half; sliding to the other half or outside
    // cancels it.
    if (InUpHalf(pos) && FPressed == 1)
      StepUp();
    else if (!InUpHalf(pos) && FPressed == -1)
      StepDown();
  }
  FPressed = 0;
  update();
}

void TNumUpDown::keyPressEvent(QKeyEvent *event) {
  if (event->text() == QLatin1String("+"))
    StepUp();
  else if (event->text() == QLatin1String("-"))
    StepDown();
  else
    QWidget::keyPressEvent(event);
}

} // namespace kelbrin
