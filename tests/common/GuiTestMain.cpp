// Test main of window code: a QApplication on the offscreen platform and the
// private per-user folders of the core test main. Test discovery may run the
// binary without CTest's environment, so the platform is chosen here.
#include "common/TestSupport.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QTemporaryDir home;
  if (home.isValid())
    kelbrin::test::UsePrivateUserFolders(home.path());
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
