#pragma once
// Asks before a task that deletes its source files after the backup is saved
// or run, and whether emptied folders at the source go too: bit 0 of
// delDirs the subfolders, bit 1 the root folders.
//
// Window thread only.

#include "controls/DialogBase.h"

class QCheckBox;

namespace kelbrin {

class TConfirmDeleteDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TConfirmDeleteDialog(QWidget *parent = nullptr);
  // True on "Yes" with delDirs rebuilt from the boxes; else delDirs unchanged.
  bool Execute(const QString &title, int &delDirs);
  QCheckBox *DirsBox() const { return FDirs; }
  QCheckBox *RootBox() const { return FRoot; }

private:
  QCheckBox *FDirs;
  QCheckBox *FRoot;
};

bool ShowConfirmDeleteDialog(const QString &title, int &delDirs);

} // namespace kelbrin
