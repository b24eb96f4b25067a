#include "programs/ProgramsTestSupport.h"

#include "controls/StyleUtils.h"
#include "controls/WindowTestSupport.h"

#include <QDir>
#include <QImage>

namespace kelbrin::test {

void RenderWindow(QWidget *window, const QString &name) {
  InitStyle();
  for (const bool dark : {false, true}) {
    SetDarkMode(dark);
    window->show();
    Pump();
    const QString folder = QStringLiteral(KELBRIN_BINARY_DIR "/dialog-renders/") +
                           (dark ? QStringLiteral("dark") : QStringLiteral("light"));
    QDir().mkpath(folder);
    const QImage image = window->grab().toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(folder + u'/' + name + QStringLiteral(".png")));
  }
  SetDarkMode(false);
}

} // namespace kelbrin::test
