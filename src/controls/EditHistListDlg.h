#pragma once
// Editing a list of recently used values: reorder, remove and edit entries
// (the servers, recipients and programs of the mail, FTP and program
// dialogs).
//
// Window thread only.

#include "controls/DialogBase.h"

#include <QVariant>

class QLabel;
class QListWidget;

namespace kelbrin {

// One entry of a list a dialog edits: its text and the caller's value.
struct TListEntry {
  QString Text;
  QVariant Object;
  bool operator==(const TListEntry &) const = default;
};
using TListEntries = QList<TListEntry>;

// Moves the selected rows (sorted) one place up (or down) unless they are
// packed at that end already; returns the new rows of the moved entries.
QList<int> MoveRows(TListEntries &entries, QList<int> selected, bool up);

class TEditHistListDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TEditHistListDialog(QWidget *parent = nullptr);

  // True on OK: list holds the edited entries; index the current entry (when
  // editing was allowed), else the new place of the entry at index (-1 when
  // it was removed). Cancel changes nothing.
  bool Execute(QPoint pos, const QString &title, const QString &description, TListEntries &list,
               bool allowDelete, bool allowEdit, int &index);
  QListWidget *List() const { return FList; }
  // The entries as they stand in the dialog.
  const TListEntries &Entries() const { return FEntries; }
  void RemoveSelected();
  void MoveSelected(bool up);
  // Replaces the current entry; False (and an error box) when another entry
  // has that text.
  bool EditCurrent(const QString &text);

private:
  void Fill(const QList<int> &select);

  QLabel *FDesc;
  QListWidget *FList;
  QWidget *FRemove, *FEdit;
  TListEntries FEntries;
  TListEntries FRemoved;
};

bool ShowEditHistListDialog(QPoint pos, const QString &title, const QString &description,
                            TListEntries &list, bool allowDelete, bool allowEdit, int &index);
bool EditHistoryList(QPoint pos, const QString &title, const QString &description,
                     TListEntries &list);

} // namespace kelbrin
