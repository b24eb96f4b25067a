#pragma once
// The start-up that the companion programs share before their own work:
// language, version record, and whether windows can be shown at all.

#include "foundation/LangUtils.h"

#include <QStringList>

namespace kelbrin {

// A display (X11, Wayland, or a Qt platform named by the environment) is
// there, so boxes and windows can be shown.
bool CompanionDisplayAvailable();

// Language from the suite's "Kelbackup.cfg" and the program's version record
// (name, fallback version). The start options of args (language, settings
// file, portable), read once here, are returned for the settings place.
TStartOptions InitCompanionProgram(const QString &name, const QString &version,
                                   const QStringList &args);

// "DarkMode" of section "Config" of the suite's "Kelbackup.cfg".
bool ReadSuiteDarkMode();

} // namespace kelbrin
