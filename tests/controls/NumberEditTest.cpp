// Number edits: 64-bit values in four notations, typing rules, range checks
// when the user leaves the field, floating values and the arrow buttons.

#include "WindowTestSupport.h"
#include "controls/NumberEd.h"

#include <QApplication>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QTest>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Checks number fields from the plain conversion functions up to the widgets that use them.
// FormatNumberValue and ParseNumberText turn values into text and back, and IsValidNumberChar
// decides which keys an edit accepts. The widget tests set a text, then call Leave, because range
// checks and clamping happen on focus-out and not while typing. Arrow buttons work on an edit
// through SetAssociate, which ties one pair of arrows to one edit.
void Leave(QWidget *edit) {
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(edit, &out);
}

// The defaults are prefix on, no byte marks and no grouping, so a row names only what departs from
// them.
TNumberFormat Format(TNumMode mode, int bits, bool prefix = true, bool bytes = false,
                     int group = 0) {
  TNumberFormat f;
  f.Mode = mode;
  f.Bits = bits;
  f.Prefix = prefix;
  f.Bytes = bytes;
  f.GroupDigits = group;
  return f;
}

} // namespace

TEST(NumberEdit, FormatsInEveryNotation) {
  struct TRow {
    qint64 Value;
    TNumberFormat Format;
    const char *Text;
  };
  // Apart from nmDecimal, the notations pad to the width of the type: 16 bits give four hex or six
  // octal digits. A negative value is cut to the given bits, so -1 in 16 bits is $FFFF. Byte form
  // splits the digits in pairs and repeats the prefix: $00_$FF.
  const TRow rows[] = {
      {255, Format(nmHex, 16), "$00FF"},
      {255, Format(nmHex, 16, true, true), "$00_$FF"},
      {255, Format(nmHex, 16, false), "00FF"},
      {5, Format(nmBin, 8), "!00000101"},
      {8, Format(nmOctal, 16), "%000010"},
      {42, Format(nmZeroDec, 32), "0000000042"},
      {3000000000, Format(nmDecimal, 64), "3000000000"},
      {3000000000, Format(nmDecimal, 64, true, false, 3), "3 000 000 000"},
      {0x123456789A, Format(nmHex, 64), "$000000123456789A"},
      {-1, Format(nmHex, 16), "$FFFF"},
  };
  for (const TRow &r : rows) {
    SCOPED_TRACE(r.Text);
    EXPECT_EQ(FormatNumberValue(r.Value, r.Format), QLatin1String(r.Text));
  }
  // The columns are bits, then digits in hex, octal, binary and padded decimal. Octal rounds up:
  // 32 bits at 3 per digit need 11. Decimal fits the largest unsigned value, so 16 bits need 5 for
  // 65535.
  const int digits[][5] = {{32, 8, 11, 32, 10}, {16, 4, 6, 16, 5}, {8, 2, 3, 8, 3}};
  for (const auto &d : digits) {
    EXPECT_EQ(AutoNumberDigits(nmHex, d[0]), d[1]);
    EXPECT_EQ(AutoNumberDigits(nmOctal, d[0]), d[2]);
    EXPECT_EQ(AutoNumberDigits(nmBin, d[0]), d[3]);
    EXPECT_EQ(AutoNumberDigits(nmZeroDec, d[0]), d[4]);
  }
}

TEST(NumberEdit, ReadsSixtyFourBitValuesAndGroups) {
  struct TRow {
    const char *Text;
    TNumMode Mode;
    bool Prefix;
    qint64 Value;
    bool Error;
  };
  // An empty text and a lone sign count as 0 without an error, so a half-typed number raises none.
  // A prefix overrides the mode: "$1F" is 31 even in decimal. An underscore separates bytes, so
  // "12_34" is 12 * 256 + 34 = 3106. Text that cannot be read gives 0 and sets the error flag.
  const TRow rows[] = {
      {"", nmDecimal, true, 0, false},
      {"-", nmDecimal, true, 0, false},
      {"$1F", nmDecimal, true, 31, false},
      {"1F", nmHex, false, 31, false},
      {"12_34", nmDecimal, true, 12 * 256 + 34, false},
      {"$00_$FF", nmHex, true, 255, false},
      // Sizes above 2^31 are themselves, not 0.
      {"5 000 000 000", nmDecimal, true, 5000000000, false},
      {"+2147483648", nmDecimal, true, 2147483648, false},
      {"12x", nmDecimal, true, 0, true},
      {"!101", nmDecimal, true, 5, false},
  };
  for (const TRow &r : rows) {
    SCOPED_TRACE(r.Text);
    bool error = false;
    EXPECT_EQ(ParseNumberText(QString::fromLatin1(r.Text), r.Mode, r.Prefix, error), r.Value);
    EXPECT_EQ(error, r.Error);
  }
}

TEST(NumberEdit, TypingFollowsTheNotationOfTheFirstCharacter) {
  // The mode is passed by reference and changed by an accepted first character, so the checks
  // below depend on their order: "$" switches it to hex, which is why "F" is then accepted.
  TNumMode mode = nmDecimal;
  EXPECT_FALSE(IsValidNumberChar(u'A', QString(), false, mode, true));
  EXPECT_TRUE(IsValidNumberChar(u'$', QString(), false, mode, true));
  EXPECT_EQ(mode, nmHex);
  EXPECT_TRUE(IsValidNumberChar(u'F', QStringLiteral("$1"), false, mode, true));
  EXPECT_TRUE(IsValidNumberChar(u'5', QStringLiteral("$1"), true, mode, true))
      << "a wholly selected text is replaced: the key decides";
  EXPECT_EQ(mode, nmDecimal);
  mode = nmDecimal;
  EXPECT_FALSE(IsValidNumberChar(u'$', QString(), false, mode, false)) << "no prefix";
  // Character 8 is Backspace. Control keys must pass in each notation, or the user could not
  // delete.
  EXPECT_TRUE(IsValidNumberChar(QChar(8), QStringLiteral("12"), false, mode, false));

  TNumberEdit edit;
  edit.setText(QString());
  QTest::keyClicks(&edit, QStringLiteral("12a3"));
  EXPECT_EQ(edit.text(), QStringLiteral("123"));
  EXPECT_EQ(edit.Value(), 123);
}

TEST(NumberEdit, RangeEditChecksWhenTheUserLeaves) {
  EXPECT_EQ(RangeErrorText(1, 999, nmDecimal), QStringLiteral("Range check error (1 .. 999)"));
  EXPECT_EQ(RangeErrorText(1, 999, nmHex), QStringLiteral("Range check error ($1 .. $3E7)"));

  TRangeEdit edit;
  edit.SetMinValue(1);
  edit.SetMaxValue(999);
  QSignalSpy errors(&edit, &TRangeEdit::rangeError);
  // An empty text reads as 0, which lies below the minimum of 1, so leaving the field reports an
  // error.
  edit.setText(QString());
  EXPECT_EQ(edit.Value(), 0);
  Leave(&edit);
  ASSERT_EQ(errors.count(), 1);
  // takeFirst also empties the spy, so the count of 0 further down proves that clamping 5000 to
  // 999 sent no second signal.
  EXPECT_EQ(errors.takeFirst().at(0).toString(), QStringLiteral("Range check error (1 .. 999)"));
  EXPECT_TRUE(edit.RangeError());
  EXPECT_EQ(edit.text(), QStringLiteral("")) << "the text stays for the user to correct";

  edit.SetRangeCheck(false);
  edit.setText(QStringLiteral("5000"));
  Leave(&edit);
  EXPECT_EQ(edit.text(), QStringLiteral("999")) << "clamped silently";
  EXPECT_EQ(errors.count(), 0);

  // Bounds beyond 32 bits are compared as 64-bit values.
  TRangeEdit big;
  big.SetMaxValue(qint64(1) << 40);
  QSignalSpy bigErrors(&big, &TRangeEdit::rangeError);
  // Cut to 32 bits, 5000000000 would become 705032704, which also lies within the bounds. The
  // check of the value is therefore needed besides the missing error.
  big.setText(QStringLiteral("5000000000"));
  Leave(&big);
  EXPECT_EQ(bigErrors.count(), 0);
  EXPECT_EQ(big.Value(), 5000000000);

  TRangeEdit open;
  // The minimum is left as it starts, and a maximum of 0 makes both bounds equal, which switches
  // the check off.
  open.SetMaxValue(0);
  QSignalSpy openErrors(&open, &TRangeEdit::rangeError);
  open.setText(QStringLiteral("123456"));
  Leave(&open);
  EXPECT_EQ(openErrors.count(), 0) << "equal bounds accept any value";
  EXPECT_EQ(open.Value(), 123456);
}

TEST(NumberEdit, FloatEditAndArrowButtons) {
  QWidget form;
  auto *edit = new TFloatEdit(&form);
  edit->setObjectName(QStringLiteral("edFloat"));
  edit->SetValue(1.5);
  // The text alone changes here. Value() falls back to 1.5, and the arrows count on from that:
  // 2.0, 1.5, 1.0 with a step of 0.5.
  edit->setText(QStringLiteral("-"));
  EXPECT_DOUBLE_EQ(edit->Value(), 1.5) << "a lone sign keeps the last value";
  edit->SetStepMultiplier(0.5);
  auto *arrows = new TNumUpDown(&form);
  arrows->setObjectName(QStringLiteral("udFloat"));
  ASSERT_TRUE(arrows->SetAssociate(edit));
  arrows->StepUp();
  EXPECT_DOUBLE_EQ(edit->Value(), 2.0);
  arrows->StepDown();
  arrows->StepDown();
  EXPECT_DOUBLE_EQ(edit->Value(), 1.0);
  // Unreadable text also keeps the last value, but unlike a lone sign it sets ConvertError.
  edit->setText(QStringLiteral("1.2.3"));
  EXPECT_DOUBLE_EQ(edit->Value(), 1.0);
  EXPECT_TRUE(edit->ConvertError());
  EXPECT_EQ(edit->ConvertErrorText(),
            QStringLiteral("'1.2.3' is not a valid floating point value"));

  auto *second = new TNumUpDown(&form);
  second->setObjectName(QStringLiteral("udSecond"));
  QString error;
  // The refusal names both widgets by their object names, which is why the test sets them. The
  // refused arrows stay free for another edit below.
  EXPECT_FALSE(second->SetAssociate(edit, &error));
  EXPECT_EQ(error, QStringLiteral("edFloat is already associated with udFloat"));

  auto *counter = new TRangeEdit(&form);
  counter->SetMinValue(2);
  counter->SetMaxValue(5);
  counter->SetValue(5);
  ASSERT_TRUE(second->SetAssociate(counter));
  second->StepUp();
  EXPECT_EQ(counter->Value(), 5) << "stepping stays within the bounds";
}
