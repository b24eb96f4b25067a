#include "controls/LogCommands.h"

#include "foundation/KlUtils.h"
#include "foundation/Translation.h"

#include <QFileDialog>

namespace kelbrin {

QString ChooseLogFile(QWidget *parent) {
  return QFileDialog::getOpenFileName(parent, _("Load log"), GetLogDir(),
                                      _("Log files") + QStringLiteral(" (*.log);;") + _("all") +
                                          QStringLiteral(" (*)"));
}

} // namespace kelbrin
