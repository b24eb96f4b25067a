#pragma once
// The one way the suite's windows ask for the name of a file to save (a task,
// a job, a device task): the save dialog proposes the file type's suffix
// itself, and the question whether to replace a file is asked for the name
// that will really be written. A name typed without the suffix ("Daily")
// becomes "Daily.buj"; when that file exists the user is asked before it is
// replaced, also when the dialog itself saw no file of the typed name.
//
// The save dialog's own overwrite question is off: there is one question,
// asked through the asker the caller hands in (ConfirmDialog, No as the
// default answer). "No" shows the dialog again with the name chosen.
//
// Window thread only.

#include <QString>

#include <functional>

class QWidget;

namespace kelbrin {

class TUserInteraction;

// Shows a save dialog: title, proposal (a folder, or a file in one), filter
// ("Backup tasks (*.buj)"), the default suffix without its dot ("buj").
// The chosen name as the dialog returns it; empty when cancelled.
using TSaveNamePicker = std::function<QString(const QString &proposal)>;

// The save dialog of the suite (QFileDialog, accept mode "save", the default
// suffix set, the dialog's own overwrite question off), named
// "SaveFileDialog" for tests. It starts in the proposal's folder, or in the
// home folder where that is missing (no documents folder).
QString ShowSaveFileDialog(QWidget *parent, const QString &title, const QString &proposal,
                           const QString &filter, const QString &suffix);

// name with ".suffix" added when it has no suffix at all (a name ending in a
// dot gets the suffix after it). An empty name stays empty.
QString AddDefaultSuffix(const QString &name, const QString &suffix);

// Asks with pick until a name is chosen that may be written: the default
// suffix added, and an existing file replaced only when the user agrees.
// Empty when the user cancelled the dialog.
QString ChooseSaveName(const TSaveNamePicker &pick, const QString &proposal, const QString &suffix,
                       TUserInteraction &asker);

// Both together: the suite's save dialog and the question on the real name.
QString AskSaveFileName(QWidget *parent, const QString &title, const QString &proposal,
                        const QString &filter, const QString &suffix, TUserInteraction &asker);

} // namespace kelbrin
