#pragma once
// TCheckComboBox: a drop-down list whose items carry check boxes; the closed
// box shows the short names of the checked items joined by "," (or a fixed
// caption) and its hint their long names. An item's text is "long|short"
// (without "|" both are the whole text). A click or the blank key toggles an
// item and leaves the list open. With a default index, the box checks that
// item when the list closes with nothing checked (week days: Monday).
//
// TCheckGroupBox: a group box whose title is a check box; the controls inside
// are enabled only while it is checked.
//
// Window thread only.

#include <QBitArray>
#include <QColor>
#include <QComboBox>
#include <QGroupBox>

class QStandardItemModel;

namespace kelbrin {

// The long and the short name of an item text "long|short".
QString CheckItemLongName(const QString &item);
QString CheckItemShortName(const QString &item);

class TCheckComboBox : public QComboBox {
  Q_OBJECT
public:
  explicit TCheckComboBox(QWidget *parent = nullptr);

  int AddChecked(const QString &value, bool checked);
  // Ignored outside 0 .. count - 1; emits checkClick.
  void SetChecked(int index, bool checked);
  bool IsChecked(int index) const;
  // Every item; no checkClick.
  void CheckAll(bool checked);
  QString GetLongString(int index) const;
  // Recomputes the shown text when due (checking the default item when none
  // is checked) and returns the number of checked items.
  int CheckedCount();
  // Bit i for each checked item among the first 32.
  quint32 Selected();
  void SetSelected(quint32 mask);
  // The checked items among the first 256.
  QBitArray SelectedIndexes() const;
  void SetSelectedIndexes(const QBitArray &set);
  // The text the closed box shows: Caption when set, else the short names.
  QString ShownText();

  QString Caption() const { return FFixedText; }
  void SetCaption(const QString &caption);
  QString HintPrefix() const { return FHintPrefix; }
  void SetHintPrefix(const QString &prefix);
  int DefaultIndex() const { return FDefaultIndex; }
  void SetDefaultIndex(int index);
  QColor ColorFocus() const { return FColorFocus; }
  void SetColorFocus(const QColor &c);
  QColor ColorNotFocus() const { return FColorNotFocus; }
  void SetColorNotFocus(const QColor &c);

  void hidePopup() override;
  // Wide enough for the caption, or for the short names of all items (up to
  // about 40 characters; a longer list shows elided, whole in the tooltip).
  QSize sizeHint() const override;

Q_SIGNALS:
  void checkClick();
  void closeUp();

protected:
  void paintEvent(QPaintEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void MarkText();
  void CalcText();
  void Toggle(int index);

  QStandardItemModel *FModel;
  QColor FColorFocus = QColor(0xA6, 0xCA, 0xF0);
  QColor FColorNotFocus;
  int FDefaultIndex = -1;
  int FCheckedCount = 0;
  QString FFixedText;
  QString FHintPrefix;
  QString FShortNames;
  bool FCalcText = true;
};

class TCheckGroupBox : public QGroupBox {
  Q_OBJECT
public:
  explicit TCheckGroupBox(QWidget *parent = nullptr);
  explicit TCheckGroupBox(const QString &caption, QWidget *parent = nullptr);

  QString Caption() const { return title(); }
  void SetCaption(const QString &caption);
  bool Checked() const { return isChecked(); }
  void SetChecked(bool checked) { setChecked(checked); }

Q_SIGNALS:
  // The check changed, by the user or by code.
  void checkClick();
};

} // namespace kelbrin
