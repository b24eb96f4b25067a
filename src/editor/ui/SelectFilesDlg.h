#pragma once
// "Files to be backed up": picks single files of one folder for a single-file
// entry; the chosen names become the entry's name filter (all except them
// with "Backup all files except the selected"). Cancel changes nothing.
//
// Window thread only.

#include "controls/DialogBase.h"
#include "foundation/TextFilter.h"

class QCheckBox;
class QLineEdit;
class QListWidget;

namespace kelbrin {

class TSelectFilesDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TSelectFilesDialog(QWidget *parent = nullptr);
  bool Execute(const QString &dir, TTextFilter &filter);
  void AddSelected();
  void RemoveSelected();

private:
  QLineEdit *FPath;
  QListWidget *FExisting, *FChosen;
  QCheckBox *FInvert;
};

bool ExecuteSelectFilesDialog(const QString &dir, TTextFilter &filter);

} // namespace kelbrin
