#pragma once
// A borderless popup holding one list: it opens next to a button like a
// drop-down menu, the user clicks one entry, the choice is reported through
// selected(value) and the popup closes; a click anywhere else closes it
// without a choice. The text viewer chooses its code page with it.
//
// Window thread only.

#include <QWidget>

class QListWidget;

namespace kelbrin {

// The popup's client size for entries whose widest is widestText pixels:
// width minWidth when widestText + 11 is less, else widestText + 22; height
// rowHeight per entry + 6, or maxHeight when that is not 0 and smaller.
QSize ListPopupSize(int entries, int widestText, int minWidth, int maxHeight, int rowHeight);

class TListSelectDialog : public QWidget {
  Q_OBJECT
public:
  explicit TListSelectDialog(QWidget *parent = nullptr);

  // The entries (text, value); index >= 0 selects one.
  void Assign(const QList<QPair<QString, int>> &items, int index);
  // Sizes, places and shows the popup; nothing for an empty list.
  void ShowList(QPoint pos, int height);
  // The smallest width of the list (0: as wide as the entries).
  int MinWidth() const { return FWidth; }
  void SetMinWidth(int width) { FWidth = width; }
  void SetSorted(bool sorted);
  void SetBakColor(const QColor &color);
  QListWidget *List() const { return FList; }
  // Row height in pixels at the popup's density.
  int RowHeight() const;

Q_SIGNALS:
  void selected(int value);

private:
  QListWidget *FList;
  int FWidth = 0;
};

} // namespace kelbrin
