#pragma once
// The new-task wizard: four questions (where to, what, how, under which
// name) that end in a saved task that runs. Sources are the desktop's user
// folders (Documents, Pictures, ...) and folders the user adds; the
// destination is a removable drive or any folder. "Configure task" leaves
// the wizard for the task window with an empty task.
//
// Window thread only.

#include "editor/WizardTask.h"

#include <QDialog>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QStackedWidget;

namespace kelbrin {

class TWizardDialog : public QDialog {
  Q_OBJECT
public:
  // How the wizard ended.
  enum TOutcome { woCancelled = 2, woDone = 6, woConfigure = 7 };
  explicit TWizardDialog(QWidget *parent = nullptr);
  // The task file proposed on the last page (in folder, named after the
  // first source).
  void SetTaskFolder(const QString &folder) { FTaskFolder = folder; }
  void SetDestination(const QString &dest);
  // Adds a source folder to the list (ticked).
  void AddSource(const QString &dir);
  // Goes one page on; false (with the reason shown) when the page is not
  // complete.
  bool Next();
  void Back();
  int Page() const;
  // The choices as they stand.
  TWizardChoice Choice() const;
  // Saves the task; on success the wizard closes with woDone.
  bool Finish();
  QString TaskFile() const { return FTaskFile; }
  QString LastMessage() const { return FMessage; }
  // Shows messages in a box (off in tests).
  bool ShowMessages = true;

private:
  void Say(const QString &text);
  void UpdateButtons();
  void ProposeTaskFile();

  QStackedWidget *FPages;
  QAbstractButton *FBack, *FNext, *FDone, *FConfigure;
  QComboBox *FDrives;
  QLineEdit *FDest, *FTaskName, *FZipName;
  QListWidget *FSources;
  QRadioButton *FSingle, *FZip, *FCopy, *FGz, *FZipComp;
  QComboBox *FSingleMode, *FZipMode;
  QCheckBox *FVerify;
  QString FTaskFolder, FTaskFile, FMessage;
};

// Runs the wizard; on woDone taskFile names the saved task.
int ExecuteWizardDialog(QWidget *parent, const QString &taskFolder, QString &taskFile,
                        const QString &destination = QString());

} // namespace kelbrin
