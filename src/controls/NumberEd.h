#pragma once
// Edit controls for numbers: TNumberEdit (a 64-bit integer in decimal,
// hexadecimal "$", octal "%" or binary "!" notation, with digit groups and
// byte groups "_"), TRangeEdit (the same with bounds, checked when the user
// leaves the field), TFloatEdit (a floating value in one of the number
// formats) and TNumUpDown (arrow buttons bound to one of them).
//
// Values are 64-bit throughout: a size above 2^31 reads and shows as itself,
// and bounds are compared as 64-bit values.
//
// The parsing and formatting rules are plain functions (FormatNumberValue,
// ParseNumberText, IsValidNumberChar), so that they are tested without an
// edit.
//
// Window thread only.

#include "foundation/NumberUtils.h"

#include <QLineEdit>
#include <QWidget>

namespace kelbrin {

struct TNumberFormat {
  TNumMode Mode = nmDecimal;
  int Bits = 32;       // width of the value, for automatic digits and byte groups (0 = 32)
  int Digits = 0;      // minimum digits; 0 automatic (non-decimal modes) or none
  int GroupDigits = 0; // a blank every so many digits from the right; 0 none
  bool Prefix = true;  // "$", "%", "!" in front
  bool Bytes = false;  // one group per byte, separated by "_"
};

// Digits of a value of bits bits in mode with automatic digits.
int AutoNumberDigits(TNumMode mode, int bits);
QString FormatNumberValue(qint64 value, const TNumberFormat &format);
// The value of text: the trimmed text (only "+" or "-" counts as empty; empty
// gives 0) cut into groups at "_", each read in the mode its prefix names
// (with prefix) or inputMode, decimal as 64-bit; value = value * 256 + group.
// A group that does not read counts as 0 and sets convertError.
qint64 ParseNumberText(const QString &text, TNumMode inputMode, bool prefix, bool &convertError);
// The mode a text is typed in: with prefix the first character decides.
TNumMode InputModeOf(QChar first, TNumMode current, bool prefix);
// Whether key may be typed: control characters always; else the characters of
// the mode that the text's first character (or key, when the text is empty or
// wholly selected) chooses.
bool IsValidNumberChar(QChar key, const QString &trimmedText, bool wholeTextSelected,
                       TNumMode &inputMode, bool prefix);
// "Range check error (1 .. 999)", in the notation of mode.
QString RangeErrorText(qint64 min, qint64 max, TNumMode mode);

class TCustomNumEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TCustomNumEdit(QWidget *parent = nullptr);
  // Steps of the up-down buttons.
  virtual void IncrementValue(int delta) = 0;

protected:
  virtual bool IsValidChar(QChar key) = 0;
  void keyPressEvent(QKeyEvent *event) override;
};

class TNumberEdit : public TCustomNumEdit {
  Q_OBJECT
public:
  explicit TNumberEdit(QWidget *parent = nullptr);

  // Reads the text (see ParseNumberText).
  qint64 Value() const;
  virtual void SetValue(qint64 value);
  // The last reading met a group that did not convert.
  bool CheckError() const { return FConvertError; }
  void IncrementValue(int delta) override;

  const TNumberFormat &Format() const { return FFormat; }
  void SetNumMode(TNumMode mode);
  void SetBits(int bits);
  void SetDigits(int digits);
  void SetGroupDigits(int digits);
  void SetPrefix(bool prefix);
  void SetBytes(bool bytes);
  TNumMode InputMode() const { return FInputMode; }

protected:
  bool IsValidChar(QChar key) override;
  void keyReleaseEvent(QKeyEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  void Reformat();

  qint64 FValue = 0;
  mutable bool FConvertError = false;

private:
  TNumberFormat FFormat;
  TNumMode FInputMode = nmDecimal;
};

class TRangeEdit : public TNumberEdit {
  Q_OBJECT
public:
  explicit TRangeEdit(QWidget *parent = nullptr);

  // Clamped to the bounds unless they are equal (equal bounds switch the
  // range off).
  void SetValue(qint64 value) override;
  qint64 MinValue() const { return FMinValue; }
  void SetMinValue(qint64 min);
  qint64 MaxValue() const { return FMaxValue; }
  void SetMaxValue(qint64 max);
  bool RangeCheck() const { return FRangeCheck; }
  void SetRangeCheck(bool check) { FRangeCheck = check; }
  // The value last read lay outside the bounds.
  bool RangeError() const { return FRangeError; }
  // Checks the value as leaving the field does; True when it is acceptable.
  // Dialogs call it before they accept, as a click on OK may come first.
  bool CheckRange();

Q_SIGNALS:
  // The value is outside the bounds (only with RangeCheck); without a
  // receiver the message is shown in an error box.
  void rangeError(const QString &message);

protected:
  void focusOutEvent(QFocusEvent *event) override;

private:
  qint64 FMinValue = 0;
  qint64 FMaxValue = 100;
  bool FRangeCheck = true;
  bool FRangeError = false;
};

class TFloatEdit : public TCustomNumEdit {
  Q_OBJECT
public:
  explicit TFloatEdit(QWidget *parent = nullptr);

  // The value of the text; a blank, "+", "-" or empty text gives the last
  // value. A text that does not convert also gives the last value and sets
  // ConvertError with its message.
  double Value() const;
  void SetValue(double value);
  bool ConvertError() const { return FConvertError; }
  QString ConvertErrorText() const;
  void IncrementValue(int delta) override;

  void SetFloatFormat(TNumFloatFormat format);
  void SetDigits(int digits);
  void SetDecimal(int decimals);
  void SetThSeparator(QChar sep);
  void SetStepMultiplier(double mult) { FMult = mult; }

protected:
  bool IsValidChar(QChar key) override;
  void keyReleaseEvent(QKeyEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

private:
  bool TryRead(double &value) const;
  QString FormatValue(double value) const;

  double FValue = 0;
  mutable bool FConvertError = false;
  TNumFloatFormat FFloatFormat = ffFixed;
  int FDigits = 10;
  int FDecimal = 2;
  QChar FThSep;
  double FMult = 1.0;
};

class TNumUpDown : public QWidget {
  Q_OBJECT
public:
  enum TAlignButton { udLeft, udRight };
  explicit TNumUpDown(QWidget *parent = nullptr);

  TCustomNumEdit *Associate() const { return FAssociate; }
  // Binds the arrows to edit (nullptr unbinds). False, with errorText "%s is
  // already associated with %s", when another up-down of the same parent is
  // bound to edit; an edit of another parent is not bound.
  bool SetAssociate(TCustomNumEdit *edit, QString *errorText = nullptr);
  int Increment() const { return FIncrement; }
  void SetIncrement(int increment) { FIncrement = increment; }
  TAlignButton AlignButton() const { return FAlign; }
  void SetAlignButton(TAlignButton align) { FAlign = align; }
  void StepUp();
  void StepDown();

  QSize sizeHint() const override;

Q_SIGNALS:
  void upClicked();
  void downClicked();

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  QRect UpRect() const;
  QRect DownRect() const;
  bool InUpHalf(QPoint p) const;

  TCustomNumEdit *FAssociate = nullptr;
  int FIncrement = 1;
  TAlignButton FAlign = udRight;
  int FPressed = 0; // 1 up, -1 down
};

} // namespace kelbrin
