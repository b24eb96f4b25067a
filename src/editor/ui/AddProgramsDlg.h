#pragma once
// The programs a task runs before and after its backup: for each its command
// (with a history of recent commands kept in the program settings file, the
// sections "PreCommands" and "PostCommands"), whether and how long the
// backup waits for it, console output, and for the program before the exit
// code that cancels the backup, for the program after the conditions under
// which it is not run. Also whether the task file holds the command lines
// enciphered. The records change only on OK.
//
// The run starts a command as an argument vector (program and its
// arguments, placeholders expanded into single arguments), never through a
// shell.
//
// Window thread only.

#include "controls/DialogBase.h"
#include "foundation/HistoryList.h"
#include "task/TaskTypes.h"

class QCheckBox;
class QComboBox;
class QRadioButton;
class QSpinBox;

namespace kelbrin {

class TAddProgramsDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TAddProgramsDialog(QWidget *parent = nullptr);
  // Reads both histories from iniName once (later calls do nothing).
  void Init(const QString &iniName);
  // encrypt below 0 hides "Encrypt command lines in saved task". True on OK.
  bool Execute(const QString &path, TExternalProg &pre, TExternalProg &post, int &encrypt);
  // The file dialog's choice for a program, as the "Select" buttons use it.
  void ProgramChosen(bool before, const QString &file);
  // A history entry picked for a program.
  void HistoryPicked(bool before, const QString &entry);
  THistoryList &History(bool before) { return FSide[before ? 0 : 1].History; }
  // "Edit list ..." of a command history; true on OK.
  bool EditHistory(bool before);

private:
  struct TSide {
    QCheckBox *On, *Console, *IgnoreTimeout, *Admin;
    QComboBox *Command;
    QRadioButton *WaitEnd, *WaitMax;
    QSpinBox *Seconds;
    QSpinBox *ErrorLevel = nullptr; // before
    QCheckBox *Skip[4] = {};        // after
    THistoryList History;
  };
  QWidget *MakeSide(bool before);
  void Fill(TSide &side, const TExternalProg &prog, bool before);
  void Store(TSide &side, TExternalProg &prog, bool before);
  void CommandChanged(TSide &side);
  void SelectProgram(bool before);
  void InsertPlaceholder(bool before, QWidget *button);
  void SaveHistories();

  TSide FSide[2];
  QCheckBox *FEncrypt;
  QString FIniName, FPath;
};

bool ExecuteAddProgramsDialog(QWidget *parent, const QString &iniName, const QString &path,
                              TExternalProg &pre, TExternalProg &post, int &encrypt);

} // namespace kelbrin
