#pragma once
// The log settings of a backup, verify, restore or clean-up task: the
// detail level with its options (warnings or skipped files, printing, error
// summary) and, where the kind has one, the task's own log file with
// "Delete previous log entries". The dialog keeps bits 0..2 and 6..8 of the
// log word and drops every other bit; the name of an own log ends in ".log"
// and is stored relative to the log folder when it lies below it.
//
// Window thread only.

#include "controls/DialogBase.h"
#include "editor/TaskDialogRules.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kelbrin {

class TLogDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TLogDialog(QWidget *parent = nullptr);
  // fileSelect shows the log-file part. True on OK.
  bool Execute(QPoint pos, TLogKind kind, bool fileSelect, int &logMode, QString &logName);
  // Fills the controls from a log word and name (also "Set values to global
  // preferences").
  void SetLogSettings(int logMode, const QString &logName);
  // The folder the names are relative to (the log folder by default).
  void SetLogDir(const QString &dir) { FLogDir = dir; }

private:
  void ModeChosen(int level);
  void UpdateOptions(int level);
  void UpdateFilePart();
  void ShowDirLine();

  TLogKind FKind = lkBackup;
  QString FLogDir;
  QComboBox *FMode;
  QGroupBox *FOptions, *FFileGroup;
  QCheckBox *FFirst, *FPrint, *FSummary, *FDelete;
  QRadioButton *FDefault, *FOwn;
  QLineEdit *FName;
  QPushButton *FPh, *FTaskName;
  QLabel *FDirCaption, *FDir;
};

bool ExecuteLogDialog(QWidget *parent, QPoint pos, TLogKind kind, int &logMode, QString &logName);
bool ExecuteLogModeDialog(QWidget *parent, QPoint pos, TLogKind kind, int &logMode);

} // namespace kelbrin
