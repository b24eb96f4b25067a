#pragma once
// The naming dialog of what synchronisation keeps instead of deleting:
// where the files and folders go (original folder, a sub-folder, a separate
// folder, a folder in the root, optionally per drive), the prefix and suffix
// of renamed folders and the suffix of renamed files, with placeholders. The
// dialog edits a copy: only OK changes the caller's record, so Cancel undoes
// every adjustment.
//
// Window thread only.

#include "controls/DialogBase.h"
#include "editor/KeptNames.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kelbrin {

class TSyncSuffixDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TSyncSuffixDialog(QWidget *parent = nullptr);
  // True on OK with sec replaced by the result.
  bool Execute(bool isFtp, bool sepDrives, TSecSettings &sec);

protected:
  // OK only with a prefix and suffixes that names can hold (a "/" would
  // move the kept copies elsewhere).
  void accept() override;

private:
  void UpdateView();

  QRadioButton *FPlace[4];
  QCheckBox *FByDrive;
  QLineEdit *FPrefix, *FPrefix1, *FDirSuffix, *FSuffix, *FDir;
  QWidget *FPrefixRow, *FPrefix1Row;
  QList<QPushButton *> FTimeButtons;
  bool FSepDrives = false;
};

bool ExecuteSyncSuffixDialog(QWidget *parent, bool isFtp, bool sepDrives, TSecSettings &sec);

} // namespace kelbrin
