#pragma once
// "Backup selection preview": the folders and files a selection takes (or
// leaves out), as the preview scan lists them, with a folder filter ("All",
// "Only selected", "Only not empty") and a search. The list is shown through
// an item model, so long lists stay quick.
//
// Window thread only.

#include "controls/DialogBase.h"
#include "run/SelectionScan.h"

#include <vector>

class QLabel;
class QLineEdit;
class QRadioButton;
class QTreeView;

namespace kelbrin {

// Option bits of the preview.
inline constexpr int poExclude = 1;  // excluded-folder lines read "not excluded"
inline constexpr int poNotEmpty = 2; // the folder filter starts at "Only not empty"
inline constexpr int poNoDirSel = 4; // the folder filter is hidden, fixed at "Only not empty"
inline constexpr int poShowCrTm = 8; // the time column shows creation times

class TPreviewModel;

class TShowFilePreview : public TKlDialog {
  Q_OBJECT
public:
  explicit TShowFilePreview(QWidget *parent = nullptr);
  ~TShowFilePreview() override;
  // Fills the dialog; Exec shows it modally.
  void Prepare(const QString &title, const QString &base, const QString &hint, int options,
               const std::vector<TSelectionLine> &list);
  // Lines shown for a folder filter: 0 all, 1 only selected, 2 only not empty.
  void ApplyDirFilter(int choice);
  int VisibleRows() const;
  // Selects the next visible line matching the search text; false at the end.
  bool FindNext();
  void FindFirst();

private:
  TPreviewModel *FModel;
  QTreeView *FView;
  QLabel *FBase, *FHint;
  QRadioButton *FDirs[3];
  QWidget *FDirGroup;
  QLineEdit *FSearch;
  int FFindIndex = 0;
};

void ExecuteFilePreview(const QString &title, const QString &base, const QString &hint, int options,
                        const std::vector<TSelectionLine> &list);

} // namespace kelbrin
