#include "controls/SaveName.h"

#include "controls/DialogBase.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace kelbrin {

QString ShowSaveFileDialog(QWidget *parent, const QString &title, const QString &proposal,
                           const QString &filter, const QString &suffix) {
  QFileDialog dialog(parent, title);
  dialog.setObjectName(QStringLiteral("SaveFileDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The question on an existing file follows the dialog, for the name that
  // is really written (ChooseSaveName).
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setDefaultSuffix(suffix);
  if (!filter.isEmpty())
    dialog.setNameFilters(filter.split(QStringLiteral(";;")));
  // A folder that is not there (no documents folder) gives the home
  // folder, never the folder the process happens to run in.
  const QFileInfo proposed(proposal);
  const bool folder = !proposal.isEmpty() && proposed.isDir();
  QString start = folder ? proposal : proposal.isEmpty() ? QString() : proposed.absolutePath();
  if (!QFileInfo(start).isDir())
    start = QDir::homePath();
  dialog.setDirectory(start);
  if (!folder && !proposal.isEmpty())
    dialog.selectFile(QDir(start).filePath(proposed.fileName()));
  if (dialog.exec() != QDialog::Accepted)
    return QString();
  return dialog.selectedFiles().value(0);
}

QString AddDefaultSuffix(const QString &name, const QString &suffix) {
  if (name.isEmpty() || suffix.isEmpty() || !QFileInfo(name).suffix().isEmpty())
    return name;
  return name.endsWith(u'.') ? name + suffix : name + u'.' + suffix;
}

QString ChooseSaveName(const TSaveNamePicker &pick, const QString &proposal, const QString &suffix,
                       TUserInteraction &asker) {
  QString offered = proposal;
  for (;;) {
    const QString chosen = AddDefaultSuffix(pick(offered), suffix);
    if (chosen.isEmpty())
      return QString();
    const QFileInfo file(chosen);
    // A folder of that name is no file to replace: writing reports it.
    if (!file.exists() || file.isDir())
      return chosen;
    if (asker.ConfirmDialog(
            SafeFormat(DlgText("File \"%s\" already exists.\r\nDo you want to replace it?"),
                       {QDir::toNativeSeparators(chosen)}),
            false))
      return chosen;
    // Nobody to choose another name: the save is cancelled.
    if (!asker.CanAsk())
      return QString();
    offered = chosen;
  }
}

QString AskSaveFileName(QWidget *parent, const QString &title, const QString &proposal,
                        const QString &filter, const QString &suffix, TUserInteraction &asker) {
  return ChooseSaveName(
      [&](const QString &offered) {
        return ShowSaveFileDialog(parent, title, offered, filter, suffix);
      },
      proposal, suffix, asker);
}

} // namespace kelbrin
