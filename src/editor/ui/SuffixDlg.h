#pragma once
// The naming dialog of the older versions a backup keeps: where they go
// (original folder, a sub-folder, a separate folder, a folder in the root
// separated by backup date or drive), their file suffix with placeholders,
// how many are kept and their largest age. The dialog edits a copy: only OK
// changes the caller's record, so Cancel undoes every adjustment. OK is
// refused ("Invalid suffix for backup copies!") for a suffix that a file
// name cannot hold, or an empty one while the versions stay in their
// folder (they would replace the file).
//
// Window thread only.

#include "editor/KeptNames.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace kelbrin {

class TSuffixDialog : public QDialog {
  Q_OBJECT
public:
  explicit TSuffixDialog(QWidget *parent = nullptr);
  // Fills the dialog from sec (adjusted for options and sepDrives).
  void Show(TBakOptions options, bool sepDrives, const TSecSettings &sec);
  // The record as the controls stand, on top of the one shown.
  TSecSettings Result() const;
  // Runs the dialog; true on OK with sec replaced by the result.
  bool Execute(TBakOptions options, bool sepDrives, TSecSettings &sec);
  // Why OK is refused now (empty when it is not).
  QString Problem() const;

protected:
  void accept() override;

private:
  void PlacementChosen();
  void ByDateClicked();
  void CountsChanged();
  void UpdateStates();

  TSecSettings FShown;
  QRadioButton *FPlace[4];
  QCheckBox *FByDate, *FByDrive;
  QLineEdit *FPrefix, *FDir, *FSuffix;
  QLabel *FPrefixLabel, *FMinLabel, *FMaxLabel;
  QSpinBox *FMax, *FMin, *FAge;
  QWidget *FAgeGroup, *FFilesGroup, *FHistoryGroup;
  QList<QPushButton *> FPhButtons;
  bool FSepDrives = false;
  bool FPlaceholdersShown = true;
};

} // namespace kelbrin
