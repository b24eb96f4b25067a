/*
 * Pins the encryption mode that GetEncryptMode derives from a task setting and a password.
 */
#include "run/BackupRun.h"

#include <gtest/gtest.h>

namespace kelbrin {
namespace {

TEST(EncryptMode, TaskChoiceElseLengthOfThePassword) {
  // Under setting 1 the length decides: 15 bytes give mode 1, 16 give mode 3.
  struct {
    int setting;
    QByteArray password;
    int mode;
  } const cases[] = {
      {1, QByteArray(15, 'x'), 1}, {1, QByteArray(16, 'x'), 3}, {1, QByteArray(), 1},
      {2, QByteArray(40, 'x'), 1}, {3, QByteArray(3, 'x'), 3},
  };
  for (const auto &c : cases)
    EXPECT_EQ(GetEncryptMode(c.setting, c.password), c.mode)
        << c.setting << " " << c.password.size();
}

} // namespace
} // namespace kelbrin
