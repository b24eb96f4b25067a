#pragma once
// A window that shows a list of lines: modally as a finished list with a
// status line and "Close", or as a free window in a corner of the screen to
// which a run adds lines while it writes them to its log (its error lines).
//
// Window thread only.

#include "controls/DialogBase.h"
#include "controls/WinUtils.h"
#include "foundation/Interaction.h"

class QLabel;
class QListWidget;

namespace kelbrin {

// The top left corner of a window of size in a corner of workArea (5 pixels
// from its edges), or centred.
QPoint CornerPosition(TStatusListPos pos, const QRect &workArea, QSize size);

class TShowStringListDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TShowStringListDialog(QWidget *parent = nullptr);

  void Execute(QPoint pos, const QString &title, const QString &desc, const QString &status,
               const QStringList &lines);
  // The free list window, emptied, without buttons, in a corner.
  void ShowList(TStatusListPos pos, const QString &title, const QString &desc);
  void AddListItem(const QString &s);
  void CloseList();
  QListWidget *List() const { return FList; }

private:
  QLabel *FDesc;
  QLabel *FStatus;
  QListWidget *FList;
  QWidget *FBottom;
};

void ExecuteStringListDialog(QPoint pos, const QString &title, const QString &desc,
                             const QString &status, const QStringList &lines);
void OpenStringListWindow(TStatusListPos pos, const QString &title, const QString &desc);
// Nothing when no list window was opened.
void AddStringListItem(const QString &s);
void CloseStringListWindow();
// The list window of the program, nullptr before the first use.
TShowStringListDialog *StringListWindow();

} // namespace kelbrin
