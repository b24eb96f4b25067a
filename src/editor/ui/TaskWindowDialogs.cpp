/*
 * Turns the questions of the task window and its pages into calls of ready-made dialog functions.
 * Translated captions, the file filter and limits from the program settings are put in here, so
 * callers pass only what belongs to the question itself. Answers go back through the return value
 * and the reference parameters. Neither class has data members, which lets one shared object of
 * each, handed out by Own(), serve as the default.
 */
#include "editor/ui/TaskWindowDialogs.h"

#include "controls/AccountDlg.h"
#include "controls/ConfirmDeleteDlg.h"
#include "controls/LogCommands.h"
#include "controls/NewPwdDlg.h"
#include "controls/PhDlg.h"
#include "controls/PwdDlg.h"
#include "controls/SaveName.h"
#include "controls/SelectFromListDlg.h"
#include "controls/ShellDirDlg.h"
#include "controls/ShowFilesDlg.h"
#include "controls/TextDlg.h"
#include "editor/ui/DesktopIconDlg.h"
#include "editor/ui/WizardDlg.h"
#include "foundation/KlTaskNames.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>

namespace kelbrin {

namespace {

QString TaskFilter() {
  // Only the words are translated. The pattern stays fixed, since Qt takes the part in brackets as
  // the wildcard to match; untranslated, the result reads "Backup tasks (*.buj)".
  return _("Backup tasks") + QStringLiteral(" (*.buj)");
}

} // namespace

TTaskWindowDialogs::~TTaskWindowDialogs() = default;

TTaskWindowDialogs &TTaskWindowDialogs::Own() {
  // Built at the first call and kept until the program ends, so windows can hold the reference
  // without owning the object.
  static TTaskWindowDialogs dialogs;
  return dialogs;
}

bool TTaskWindowDialogs::PickFolder(const QString &title, QString &dir) {
  // dir is passed twice, as the folder to start at and as the place for the answer, so a choice
  // replaces the caller's starting value.
  return SelectShellDirectory(title, true, true, dir, dir);
}

QString TTaskWindowDialogs::PickSaveName(QWidget *window, const QString &title,
                                         const QString &proposal) {
  // The suffix is handed over separately from the filter, whose pattern is spelled out in
  // TaskFilter, so the two have to agree.
  return ShowSaveFileDialog(window, title, proposal, TaskFilter(),
                            QString::fromLatin1(BackupTaskExt));
}

QString TTaskWindowDialogs::PickOpenName(QWidget *window, const QString &title,
                                         const QString &folder) {
  // Qt returns a null string on cancel, for which isEmpty() is true.
  return QFileDialog::getOpenFileName(window, title, folder, TaskFilter());
}

QString TTaskWindowDialogs::PickPlaceholder(QPoint pos) {
  return ShowPlaceHolderDialog(pos, ptTime);
}

bool TTaskWindowDialogs::AskAccount(const QString &destination, QString &user, QString &password) {
  // The prompt has two lines: for the destination //server/share, the translated words come first
  // and the path stands below them on a line of its own.
  return ShowAccountDialog(_("Data backup"),
                           _("User account for connection to") + u'\n' + destination, user,
                           password, false, false, 0);
}

bool TTaskWindowDialogs::SelectExportDirs(QPoint pos, QList<TFlaggedEntry> &entries) {
  // entries serves both ways: the caller fills in the list to show, and the ticks come back in the
  // flags of the same entries.
  return ShowSelectListItemsDialog(
      pos, _("Select directories to be exported"),
      _("A new backup task containing all selected directories will be created"), _("Directories:"),
      entries);
}

bool TTaskWindowDialogs::SelectReplacements(QPoint pos, QList<TFlaggedEntry> &entries) {
  return ShowSelectListItemsDialog(
      pos, _("Replace selected directories"),
      _("Select which directories no longer available you want to replace"), _("Directories:"),
      entries);
}

QString TTaskWindowDialogs::ChooseLog(QWidget *window) {
  return ChooseLogFile(window);
}

int TTaskWindowDialogs::RunWizard(QWidget *window, TWizardRun &run) {
  return ExecuteWizardDialog(window, run);
}

bool TTaskWindowDialogs::EditShortcut(QWidget *window, const QString &caption, const QString &tasks,
                                      const QString &autoTasks, QString &name, QString &description,
                                      QString &options, bool &runAs, int &autoTask) {
  return EditDesktopShortcut(window, caption, tasks, autoTasks, name, description, options, runAs,
                             autoTask);
}

void TTaskWindowDialogs::ShowFiles(const QString &dir) {
  ShowDirectoryFiles(QString(), dir);
}

TTaskPageDialogs::~TTaskPageDialogs() = default;

TTaskPageDialogs &TTaskPageDialogs::Own() {
  static TTaskPageDialogs dialogs;
  return dialogs;
}

bool TTaskPageDialogs::AskCurrentPassword(QPoint pos, const QString &prompt, QByteArray &typed) {
  // The expected password is not passed on, so true means only that OK was pressed; comparing
  // typed with the current password is left to the caller.
  return InputPasswordAtA(pos, _("Use fixed password"), prompt, typed);
}

bool TTaskPageDialogs::AskNewPassword(QPoint pos, QByteArray &password) {
  // The minimum length is read from the program settings at each call, so a changed setting counts
  // from the next time the dialog opens.
  return ShowNewPasswordDialogA(pos, _("File encryption"), password, true,
                                ProgramContext().ProgSettings.OtherSettings.MinPwdLength);
}

bool TTaskPageDialogs::SelectNoCompress(QPoint pos, QStringList &list) {
  QString text;
  // text only fills the last parameter of the dialog function and is dropped on return; the answer
  // for the caller is in list.
  return ShowSelectFromListDialog(pos, _("File types not to be compressed"), _("Type"), QString(),
                                  TSelectOptions{soEdit, soMulti, soNoConfirm}, 2, tcLower,
                                  ProgramContext().ProgSettings.CopySettings.NoCompress, list,
                                  text);
}

bool TTaskPageDialogs::AskDriveId(QPoint pos, QString &text) {
  // The two literals are joined into one before the text is looked up, so a translation needs the
  // whole sentence as a single entry.
  return ShowTextEingabe(pos, _("Volume folder"),
                         _("Folder name of a volume in a backup made on another system "
                           "(? stands for the volume's letter there)"),
                         text);
}

QString TTaskPageDialogs::PickPlaceholder(QPoint pos) {
  return ShowPlaceHolderDialog(pos, ptTime);
}

bool TTaskPageDialogs::AskDeleteDirs(const QString &title, int &delDirs) {
  return ShowConfirmDeleteDialog(title, delDirs);
}

bool TTaskPageDialogs::AskTaskPassword(QWidget *page, QString &current) {
  bool ok = false;
  // The field starts empty instead of showing the old value of current, and current is overwritten
  // even on cancel, when Qt returns a null string.
  current = QInputDialog::getText(page, _("Password protection of task file"),
                                  _("Type the current password to confirm the change!"),
                                  QLineEdit::Password, QString(), &ok);
  // An empty password confirmed with OK and a cancelled dialog both leave current empty; ok tells
  // them apart.
  return ok;
}

} // namespace kelbrin
