// Test main of window code: a QApplication on the offscreen platform and the
// private per-user folders of the core test main. Test discovery may run the
// binary without CTest's environment, so the platform is chosen here.
//
// The offscreen screen is a laptop's, 1366x768 pixels, so that window tests
// see the room a small screen leaves; QT_SCALE_FACTOR=1.5 (the renders at
// 150 %) makes it 911x512 in the windows' units, as a desktop set to 150 %
// does.
#include "common/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// The offscreen platform with one laptop screen; its configuration file
// goes into folder.
void UseLaptopScreen(const QString &folder) {
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && platform != QLatin1String("offscreen"))
    return;
  const QString config = folder + QStringLiteral("/offscreen-screen.json");
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366,
                     "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96}]})") < 0)
    return;
  file.close();
  setenv("QT_QPA_PLATFORM", qPrintable(QStringLiteral("offscreen:configfile=") + config), 1);
}

} // namespace

int main(int argc, char **argv) {
  QTemporaryDir home;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (home.isValid()) {
    UseLaptopScreen(home.path());
    kelbrin::test::UsePrivateUserFolders(home.path());
  }
  kelbrin::test::UseBuiltBusModule();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
