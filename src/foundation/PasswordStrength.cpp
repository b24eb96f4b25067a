/*
 * Rates a password from 0 to 99 by counting features of its text and weighing them.
 * AnalyzePassword fills a TPasswordCounts in one pass over the characters, followed by searches
 * for alphabet, digit and symbol runs. CalcPasswordScore works from these counts alone, adding for
 * length and variety and deducting for repeats and runs, and then bends the sum into a bounded
 * score.
 */
#include "foundation/PasswordStrength.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kelbrin {

namespace {

// The three class tests cover ASCII only, so an accented letter falls through to the symbols in
// AnalyzePassword.
bool IsUpper(QChar c) {
  return c >= u'A' && c <= u'Z';
}
bool IsLower(QChar c) {
  return c >= u'a' && c <= u'z';
}
bool IsDigit(QChar c) {
  return c >= u'0' && c <= u'9';
}

// Number of triples of neighbouring characters of alphabet that occur in text
// forwards or backwards; each triple counts once.
int CountSequences(const QString &text, const QString &alphabet) {
  int found = 0;
  // A longer run scores once for each triple in it: "abcd" holds "abc" and "bcd" and counts 2.
  for (qsizetype i = 0; i + 3 <= alphabet.size(); ++i) {
    const QString triple = alphabet.mid(i, 3);
    if (text.contains(triple) || text.contains(StrReverse(triple)))
      ++found;
  }
  return found;
}

// Counts a character of a class and whether it directly follows one of the
// same class (positions count from 1; 0 = none seen yet).
void CountClass(int i, int &lastPos, int &consec, int &consecTotal, int &count) {
  // The first character of a run is not counted, so three capitals in a row add 2 to consec.
  if (lastPos > 0 && lastPos == i - 1) {
    ++consec;
    ++consecTotal;
  }
  lastPos = i;
  ++count;
}

} // namespace

QString StrReverse(const QString &S) {
  QString r = S;
  std::reverse(r.begin(), r.end());
  return r;
}

TPasswordCounts AnalyzePassword(const QString &Password) {
  TPasswordCounts k;
  QString p = Password;
  // Blanks are dropped before anything is counted: they add no length, and the characters around
  // them become neighbours.
  p.remove(u' ');
  k.Length = int(p.size());
  int lastUpper = 0, lastLower = 0, lastDigit = 0, lastSymbol = 0;
  for (int i = 1; i <= k.Length; ++i) {
    const QChar c = p[i - 1];
    if (IsUpper(c)) {
      CountClass(i, lastUpper, k.ConsecUpper, k.ConsecTotal, k.UpperCount);
    } else if (IsLower(c)) {
      CountClass(i, lastLower, k.ConsecLower, k.ConsecTotal, k.LowerCount);
    } else if (IsDigit(c)) {
      // Digits and symbols count as middle characters unless they stand first or last.
      if (i > 1 && i < k.Length)
        ++k.MiddleCount;
      CountClass(i, lastDigit, k.ConsecDigit, k.ConsecTotal, k.DigitCount);
    } else {
      if (i > 1 && i < k.Length)
        ++k.MiddleCount;
      CountClass(i, lastSymbol, k.ConsecSymbol, k.ConsecTotal, k.SymbolCount);
    }
    // Repeats: nearer repeats weigh more; the deduction is spread over the
    // characters that are still unique.
    bool repeated = false;
    for (int j = 1; j <= k.Length; ++j) {
      if (j != i && p[j - 1] == c) {
        repeated = true;
        // Skipping j == i also keeps the distance from being zero. The sum carries over from one
        // repeated character to the next and is divided again each time. For "aa" the first
        // character gives 2 / 1 = 2; the second adds 2, no unique character remains, and the
        // result is 4.
        k.RepeatIncrement += double(k.Length) / std::abs(j - i);
      }
    }
    if (repeated) {
      ++k.RepeatCount;
      k.UniqueCount = k.Length - k.RepeatCount;
      k.RepeatIncrement = k.UniqueCount != 0 ? std::ceil(k.RepeatIncrement / k.UniqueCount)
                                             : std::ceil(k.RepeatIncrement);
    }
  }

  // Lower case makes the letter runs independent of case, so "aBc" counts as a sequence.
  const QString lower = p.toLower();
  k.SeqLetters = CountSequences(lower, QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
  k.SeqDigits = CountSequences(lower, QStringLiteral("0123456789"));
  k.SeqSymbols = CountSequences(lower, QStringLiteral("!@#$%^&+-/*=?()[]{}~"));
  k.SeqTotal = k.SeqLetters + k.SeqDigits + k.SeqSymbols;

  const int letters = k.UpperCount + k.LowerCount;
  // The whole length is stored, so a password of letters alone loses one point per character in
  // the score.
  if (letters > 0 && k.SymbolCount == 0 && k.DigitCount == 0)
    k.LettersOnly = quint32(k.Length);
  if (letters == 0 && k.SymbolCount == 0 && k.DigitCount > 0)
    k.NumbersOnly = quint32(k.Length);

  k.ReqCount = (k.Length >= 8 ? 1 : 0) + (k.UpperCount > 0) + (k.LowerCount > 0) +
               (k.DigitCount > 0) + (k.SymbolCount > 0);
  k.Requirements = quint32(k.ReqCount);
  return k;
}

int CalcPasswordScore(const TPasswordCounts &Counts) {
  const auto &k = Counts;
  double s = k.Length * 4;
  // The class bonuses need at least one other character beside the class; a password of a single
  // class gets none for its letters or digits.
  if (k.UpperCount > 0 && k.UpperCount < k.Length)
    s += (k.Length - k.UpperCount) * 2;
  if (k.LowerCount > 0 && k.LowerCount < k.Length)
    s += (k.Length - k.LowerCount) * 2;
  if (k.DigitCount > 0 && k.DigitCount < k.Length)
    s += k.DigitCount * 4;
  s += k.SymbolCount * 6;
  // For digits alone every inner character would count as a middle one, so that bonus is withheld.
  if (k.NumbersOnly == 0)
    s += k.MiddleCount * 2;
  if (k.Requirements > 3)
    s += k.Requirements * 2;
  s -= double(k.LettersOnly) + double(k.NumbersOnly) + std::trunc(k.RepeatIncrement);
  s -= (k.ConsecUpper + k.ConsecLower + k.ConsecDigit) * 2;
  s -= (k.SeqLetters + k.SeqDigits + k.SeqSymbols) * 3;
  // The limits keep the exponential in a known range: a sum of 500 gives 99, the highest score,
  // and 100 gives 63.
  s = std::clamp(s, 0.0, 500.0);
  // Rounded to the nearest integer, ties to even (the default rounding mode).
  const double score = std::nearbyint((1.0 - std::exp(-s / 100.0) / 0.993) * 100.0);
  // Dividing by 0.993 makes the curve start slightly below zero: a sum of 0 gives about -0.7,
  // which rounds to -1 and is raised to 0 here.
  return score < 0 ? 0 : int(score);
}

int GetPasswordStrength(const QString &Password) {
  return CalcPasswordScore(AnalyzePassword(Password));
}

} // namespace kelbrin
