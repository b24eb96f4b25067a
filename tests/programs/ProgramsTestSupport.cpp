/*
 * Renders windows in both colour schemes, turns written files into comparable text and drives the
 * scheduled-task wizard for the companion tests. The wizard helper only arms a handler through
 * OnNextModal, so it has to be called before the click that opens the dialog.
 */
#include "programs/ProgramsTestSupport.h"

#include "controls/StyleUtils.h"
#include "controls/WindowTestSupport.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QRegularExpression>

namespace kelbrin::test {

namespace {

QString AddSlash(const QString &folder) {
  return folder.endsWith(u'/') ? folder : folder + u'/';
}

} // namespace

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

QString WrittenText(const QString &fileName, const QString &folder) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  const QByteArray bytes = file.readAll();
  // The two mark bytes are skipped and the rest is halved, since fromUtf16 counts 16-bit units: 10
  // bytes give 4.
  QString text = bytes.startsWith("\xFF\xFE")
                     ? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                          (bytes.size() - 2) / 2)
                     : QString::fromUtf8(bytes);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(AddSlash(folder), QStringLiteral("<tree>/"));
  static const QRegularExpression version(QStringLiteral("Version=[^\r\n]*"));
  return text.replace(version, QStringLiteral("Version=<v>"));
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
    // Armed before the name box is accepted, because the wizard opens once that box has closed.
    OnNextModal(wizard);
    if (!name.isEmpty())
      box->findChild<QLineEdit *>()->setText(name);
    static_cast<QDialog *>(box)->accept();
  });
}

} // namespace kelbrin::test
