#include "foundation/PasswordStrength.h"

#include <gtest/gtest.h>

using namespace kelbrin;

TEST(PasswordStrength, ScoresOfWorkedExamples) {
  const struct {
    const char *Password;
    int Score;
  } cases[] = {
      {"", 0},           {"    ", 0}, // spaces are removed: nothing left
      {"a", 2},                       // raw 3
      {"aaaaaaaa", 0},                // raw -62, clamped
      {"Ab1!", 38},                   // raw 48: every class, one middle digit
      {"A b 1 !", 38},                // the same without its spaces
      {"Password1", 41},              // raw 54: a repeat and a run of lower case
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Password);
    EXPECT_EQ(GetPasswordStrength(QString::fromUtf8(c.Password)), c.Score);
  }
}

TEST(PasswordStrength, CountsOfRepeatsRunsAndClasses) {
  const TPasswordCounts same = AnalyzePassword("aaaaaaaa");
  EXPECT_EQ(same.Length, 8);
  EXPECT_EQ(same.LowerCount, 8);
  EXPECT_EQ(same.ConsecLower, 7);
  EXPECT_EQ(same.RepeatCount, 8);
  EXPECT_EQ(same.LettersOnly, 8u);
  EXPECT_EQ(same.Requirements, 2u);
  // 32 - 8 letters only - 14 run - 72 repeats = -62.
  EXPECT_EQ(std::trunc(same.RepeatIncrement), 72);

  const TPasswordCounts mixed = AnalyzePassword(QString::fromUtf8("é12 3X"));
  EXPECT_EQ(mixed.Length, 5);
  EXPECT_EQ(mixed.SymbolCount, 1); // letters outside a-z count as symbols
  EXPECT_EQ(mixed.DigitCount, 3);
  EXPECT_EQ(mixed.MiddleCount, 3); // the three digits between first and last
  EXPECT_EQ(mixed.ConsecDigit, 2);
  EXPECT_EQ(mixed.SeqDigits, 1); // "123" once the space is gone
  EXPECT_EQ(mixed.NumbersOnly, 0u);
  EXPECT_EQ(AnalyzePassword("2024").NumbersOnly, 4u);
}

TEST(PasswordStrength, SequencesCountForwardsAndBackwardsOncePerTriple) {
  const struct {
    const char *Password;
    int Letters, Digits, Symbols;
  } cases[] = {
      {"abcxyz", 2, 0, 0}, {"CBA", 1, 0, 0}, {"abcabc", 1, 0, 0}, {"abcd", 2, 0, 0},
      {"9876", 0, 2, 0},   {"!@#", 0, 0, 1}, {"}{][", 0, 0, 2},   {"acegik", 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Password);
    const TPasswordCounts k = AnalyzePassword(c.Password);
    EXPECT_EQ(k.SeqLetters, c.Letters);
    EXPECT_EQ(k.SeqDigits, c.Digits);
    EXPECT_EQ(k.SeqSymbols, c.Symbols);
    EXPECT_EQ(k.SeqTotal, c.Letters + c.Digits + c.Symbols);
  }
}

TEST(PasswordStrength, CurveSaturatesAt99) {
  const struct { int Raw, Score; } cases[] = {{0, 0}, {100, 63}, {200, 86}, {500, 99}, {2000, 99}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Raw);
    TPasswordCounts k;
    k.Length = c.Raw / 4; // a bare length gives raw = 4 x length
    EXPECT_EQ(CalcPasswordScore(k), c.Score);
  }
  EXPECT_EQ(StrReverse("abc"), "cba");
}
