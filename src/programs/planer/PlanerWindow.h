#pragma once
// KlPlaner's window: the list of schedules and the fields that edit them.
// The schedules live in the core (TPlanerCore) while the window is open and
// are written to the settings file when it closes.

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;

namespace kelbrin {

class TCompanionTasks;
class TPlanerCore;
class TSchedulerBackend;

class THauptForm : public QWidget {
  Q_OBJECT
public:
  // scheduler: the backend of the scheduled tasks; nullptr for the user's
  // systemd manager.
  explicit THauptForm(TPlanerCore &core, QWidget *parent = nullptr,
                      std::shared_ptr<TSchedulerBackend> scheduler = nullptr);
  ~THauptForm() override;

  // 0 valid, 1 name, 2 task file, 3 or 4 too many steps; shows the error.
  int ValidateScheduleInput(int exceptIndex);
  void RefreshScheduleList(int index);
  void ClearScheduleEdit();
  void ShowSchedule(int index);
  int FindScheduleItem(const QString &name) const;
  int SelectedIndex() const;

  void AddClicked();
  void ReplaceClicked();
  void RemoveClicked();
  void ShortcutClicked();
  void CreateTaskClicked();
  void ShowTasksClicked();
  // The Active flag of every schedule from the registered tasks of this
  // program ("Schedule-" + name).
  void RefreshActiveTasks();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  // The list of schedules, the group that edits one (with the row of its
  // backup task), the list's buttons and the row of tools.
  void BuildForm();
  QGroupBox *MakeEditGroup();
  QHBoxLayout *MakeTaskRow(QWidget *edit);
  QHBoxLayout *MakeToolRow();
  // The window at the place the settings file kept.
  void PlaceAsSaved();
  void StepsChanged(int steps);
  struct TEditValues;
  TEditValues EditValues() const;
  void FocusFailure(int code);
  // "Replace" and "Remove" act on the selected schedule: greyed with the
  // reason while none is selected.
  void ShowSelectionState();
  // False (after saying that a name is needed) when the name field is empty.
  bool HasScheduleName();
  // Writes the settings file (an error box when that fails).
  void SaveSchedules();

  TPlanerCore &FCore;
  int FLastWd = 1;
  QTreeWidget *lvSchedules;
  QLineEdit *leName;
  QLineEdit *leTask;
  QSpinBox *edCycles;
  QSpinBox *edSteps;
  QComboBox *cbWeekDay;
  QRadioButton *rbDiff;
  QRadioButton *rbIncr;
  QCheckBox *cbSilent;
  QPushButton *btnReplace;
  QPushButton *btnRemove;
  QPushButton *btnCreateTask;
  QPushButton *btnShowTasks;
  std::unique_ptr<TCompanionTasks> FTasks;
  QStringList FActiveTasks;
};

} // namespace kelbrin
