/*
 * Answers the desktop requests with Qt's dialogs, printer and process classes, the program's own
 * choosers and the login manager. Choices travel through reference arguments, while the return
 * value tells whether one was made. The methods keep no state of their own, but the custom slots
 * of the colour dialog belong to Qt and are shared by the whole process, so PickColour fills them
 * before the dialog and reads them back afterwards.
 */
#include "mainwindow/ui/MainDesktop.h"

#include "controls/FontDialog.h"
#include "controls/PwdDlg.h"
#include "controls/ShellDirDlg.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "platform/Logind.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QPrinterInfo>
#include <QProcess>

namespace kelbrin {

namespace {

// Red sits in the low byte: 255 is pure red, 16711680 (0xFF0000) pure blue.
QColor ColourOfValue(int value) {
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

int ValueOfColour(const QColor &colour) {
  return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

} // namespace

TPrefsDesktop::~TPrefsDesktop() = default;

QStringList TPrefsDesktop::Printers() {
  return QPrinterInfo::availablePrinterNames();
}

QString TPrefsDesktop::DefaultPrinter() {
  return QPrinterInfo::defaultPrinterName();
}

bool TPrefsDesktop::PickFolder(const QString &title, QString &dir) {
  return SelectShellDirectory(title, true, false, QDir::homePath(), dir);
}

bool TPrefsDesktop::AskPassword(QPoint pos, const QString &title, QString &password) {
  return InputPasswordAt(pos, title, _("Password:"), password);
}

bool TPrefsDesktop::PickFont(QWidget *parent, QFont &font) {
  return ChooseFont(parent, _("Select font"), font, false);
}

bool TPrefsDesktop::PickColour(QWidget *parent, const QString &title, int &colour,
                               QList<int> &custom) {
  // Each slot is set, empty ones to white, so that no colour left by an earlier call shows up.
  for (int i = 0; i < QColorDialog::customCount(); ++i)
    QColorDialog::setCustomColor(i, i < custom.size() && custom.at(i) >= 0
                                        ? ColourOfValue(custom.at(i))
                                        : QColor(Qt::white));
  const QColor chosen = QColorDialog::getColor(ColourOfValue(colour), parent, title);
  // Slots left white and never stored stay empty.
  for (int i = 0; i < QColorDialog::customCount(); ++i) {
    const QColor c = QColorDialog::customColor(i);
    const int value = ValueOfColour(c);
    // A stored white (16777215) stays white, but a white slot whose entry was -1 or absent goes
    // back as -1. The list grows to the dialog's slot count if it was shorter.
    const bool stored = i < custom.size() && custom.at(i) >= 0;
    if (i < custom.size())
      custom[i] = stored || c != QColor(Qt::white) ? value : -1;
    else if (c != QColor(Qt::white))
      custom << value;
    else
      custom << -1;
  }
  // Tested only after the slots were read back, so a cancelled dialog still hands over the custom
  // colours and leaves colour as it was.
  if (!chosen.isValid())
    return false;
  colour = ValueOfColour(chosen);
  return true;
}

bool TPrefsDesktop::CanHybridSleep() {
  // "challenge": allowed after the desktop asks for a password.
  const QString answer = CurrentLogind()->CanSleep(TSleepKind::skHybridSleep);
  return answer == QLatin1String("yes") || answer == QLatin1String("challenge");
}

bool TMainDesktop::StartDetached(const QString &program, const QStringList &args) {
  return QProcess::startDetached(program, args);
}

QString TMainDesktop::ProgramFile() {
  return GetProgramFileName();
}

QString TMainDesktop::ChooseImportArchive(QWidget *parent, const QString &startFile) {
  return QFileDialog::getOpenFileName(parent, QString(), startFile,
                                      _("Zip archives") + QStringLiteral(" (*.zip)"));
}

TMainDesktop &SystemDesktop() {
  static TMainDesktop desktop;
  return desktop;
}

} // namespace kelbrin
