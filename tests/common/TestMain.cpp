// Test main of the core libraries: a QCoreApplication and a private set of
// per-user folders (home, temporary files, settings, data, cache), so that no
// test reads or writes the real user's files.
#include "common/TestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
  QTemporaryDir home;
  if (home.isValid())
    kelbrin::test::UsePrivateUserFolders(home.path());
  kelbrin::test::UseBuiltBusModule();
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
