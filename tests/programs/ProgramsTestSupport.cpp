#include "programs/ProgramsTestSupport.h"

#include "controls/StyleUtils.h"
#include "controls/WindowTestSupport.h"

#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLineEdit>

namespace kelbrin::test {

void RenderWindow(QWidget *window, const QString &name) {
  InitStyle();
  for (const bool dark : {false, true}) {
    SetDarkMode(dark);
    window->show();
    Pump();
    SaveRender(window, QStringLiteral("dialog-renders"),
               dark ? QStringLiteral("dark") : QStringLiteral("light"), name);
  }
  SetDarkMode(false);
}

void FinishTaskWizardOnNextModal(bool asksName, const QString &name) {
  auto wizard = [](QWidget *w) {
    for (int i = 0; i < 4 && w->isVisible(); ++i)
      Click(w, "btnNext");
  };
  if (!asksName) {
    OnNextModal(wizard);
    return;
  }
  OnNextModal([wizard, name](QWidget *box) {
    OnNextModal(wizard);
    if (!name.isEmpty())
      box->findChild<QLineEdit *>()->setText(name);
    static_cast<QDialog *>(box)->accept();
  });
}

} // namespace kelbrin::test
