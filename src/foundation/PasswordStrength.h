#pragma once
// A strength score from 0 to 99 for a password, shown as a quality bar while
// the user types a new password. It counts character classes, positions,
// repeats, runs of one class and sequences, and maps the raw score onto a
// saturating curve. It does not decide whether a password is accepted.

#include <QString>
#include <QtGlobal>

namespace kelbrin {

struct TPasswordCounts {
  int Length = 0;           // after removing every space
  int UpperCount = 0;       // A-Z
  int LowerCount = 0;       // a-z
  int DigitCount = 0;       // 0-9
  int SymbolCount = 0;      // everything else, accented and non-Latin letters too
  int MiddleCount = 0;      // digits and symbols that are neither first nor last
  quint32 Requirements = 0; // length >= 8 and each class present, one each
  quint32 LettersOnly = 0;  // Length when only letters, else 0
  quint32 NumbersOnly = 0;  // Length when only digits, else 0
  int UniqueCount = 0;
  int RepeatCount = 0;        // characters that occur more than once
  double RepeatIncrement = 0; // the repeat deduction
  int ConsecUpper = 0, ConsecLower = 0, ConsecDigit = 0, ConsecSymbol = 0;
  int ConsecTotal = 0;
  int SeqLetters = 0, SeqDigits = 0, SeqSymbols = 0; // sequences of three found
  int SeqTotal = 0;
  int ReqCount = 0;
};

// AnalyzePassword then CalcPasswordScore: 0 to 99.
int GetPasswordStrength(const QString &Password);
TPasswordCounts AnalyzePassword(const QString &Password);
int CalcPasswordScore(const TPasswordCounts &Counts);
// The characters (UTF-16 code units) of S in reverse order.
QString StrReverse(const QString &S);

} // namespace kelbrin
