#pragma once
// Ticking entries of a list; bit 0 of each entry's flags is its tick, the
// other bits stay as they were.
//
// Window thread only.

#include "controls/DialogBase.h"

class QLabel;
class QListWidget;

namespace kelbrin {

struct TFlaggedEntry {
  QString Text;
  quint32 Flags = 0;
};

class TSelectListItemsDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TSelectListItemsDialog(QWidget *parent = nullptr);
  bool Execute(QPoint pos, const QString &title, const QString &description, const QString &name,
               QList<TFlaggedEntry> &list);
  QListWidget *List() const { return FList; }

private:
  QWidget *FTop;
  QLabel *FDesc;
  QLabel *FName;
  QListWidget *FList;
};

bool ShowSelectListItemsDialog(QPoint pos, const QString &title, const QString &description,
                               const QString &name, QList<TFlaggedEntry> &list);

} // namespace kelbrin
