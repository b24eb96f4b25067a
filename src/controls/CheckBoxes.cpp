/*
 * Implements a combo box with checkable items and a group box that reports its check. The check
 * states in FModel are the truth; the short names, the count and the tooltip are derived from them
 * lazily. Changes call MarkText, which sets FCalcText and asks for a repaint, and CalcText does
 * the work when the box is next painted or asked for its text or count. Mouse and blank key reach
 * the items through eventFilter and Toggle, which ends in SetChecked and so emits checkClick.
 */
#include "controls/CheckBoxes.h"

#include "controls/StyleUtils.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>

namespace kelbrin {

QString CheckItemLongName(const QString &item) {
  const qsizetype bar = item.indexOf(u'|');
  return bar < 0 ? item : item.left(bar);
}

// Only the first bar separates: "Monday|Mo" gives "Mo", while "a|b|c" gives "b|c".
QString CheckItemShortName(const QString &item) {
  const qsizetype bar = item.indexOf(u'|');
  return bar < 0 ? item : item.mid(bar + 1);
}

// ---- TCheckComboBox -------------------------------------------------------------------

TCheckComboBox::TCheckComboBox(QWidget *parent)
    : QComboBox(parent), FModel(new QStandardItemModel(this)) {
  setModel(FModel);
  FColorNotFocus = palette().color(QPalette::ToolTipBase);
  // Mouse events arrive at the viewport of the list and key events at the list itself, so the
  // filter has to watch both.
  view()->viewport()->installEventFilter(this);
  view()->installEventFilter(this);
}

int TCheckComboBox::AddChecked(const QString &value, bool checked) {
  auto *item = new QStandardItem(CheckItemLongName(value));
  // The list displays the long name only; the whole "long|short" text is kept here for CalcText,
  // GetLongString and sizeHint.
  item->setData(value, Qt::UserRole);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  FModel->appendRow(item);
  MarkText();
  return FModel->rowCount() - 1;
}

void TCheckComboBox::SetChecked(int index, bool checked) {
  if (index < 0 || index >= FModel->rowCount())
    return;
  FModel->item(index)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  MarkText();
  // Emitted even when the item already had this state.
  Q_EMIT checkClick();
}

bool TCheckComboBox::IsChecked(int index) const {
  return index >= 0 && index < FModel->rowCount() &&
         FModel->item(index)->checkState() == Qt::Checked;
}

void TCheckComboBox::CheckAll(bool checked) {
  for (int i = 0; i < FModel->rowCount(); ++i)
    FModel->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  MarkText();
}

QString TCheckComboBox::GetLongString(int index) const {
  return index >= 0 && index < FModel->rowCount()
             ? CheckItemLongName(FModel->item(index)->data(Qt::UserRole).toString())
             : QString();
}

void TCheckComboBox::MarkText() {
  FCalcText = true;
  update();
}

// Rebuilds the derived texts if a change is pending. With "Monday|Mo" and "Tuesday|Tu" checked,
// the box text becomes "Mo,Tu" and the tooltip the prefix followed by "Monday,Tuesday".
void TCheckComboBox::CalcText() {
  if (!FCalcText)
    return;
  // With nothing checked, a valid default index checks its item here, without checkClick. So
  // painting the box, or calling CheckedCount or ShownText, can change the check states.
  if (FDefaultIndex >= 0 && FDefaultIndex < FModel->rowCount()) {
    bool any = false;
    for (int i = 0; i < FModel->rowCount() && !any; ++i)
      any = IsChecked(i);
    if (!any)
      FModel->item(FDefaultIndex)->setCheckState(Qt::Checked);
  }
  QStringList shortNames, longNames;
  for (int i = 0; i < FModel->rowCount(); ++i)
    if (IsChecked(i)) {
      const QString text = FModel->item(i)->data(Qt::UserRole).toString();
      shortNames << CheckItemShortName(text);
      longNames << CheckItemLongName(text);
    }
  FCheckedCount = int(shortNames.size());
  FShortNames = shortNames.join(u',');
  setToolTip(FHintPrefix + longNames.join(u','));
  FCalcText = false;
}

int TCheckComboBox::CheckedCount() {
  CalcText();
  return FCheckedCount;
}

// Reads the states as they stand and does not apply a pending default first. Items 0 and 2 checked
// give 1 + 4 = 5; items from index 32 on are left out.
quint32 TCheckComboBox::Selected() {
  quint32 mask = 0;
  for (int i = 0; i < std::min(FModel->rowCount(), 32); ++i)
    if (IsChecked(i))
      mask |= 1u << i;
  MarkText();
  return mask;
}

// Items from index 32 on keep their state, and checkClick is not emitted.
void TCheckComboBox::SetSelected(quint32 mask) {
  int count = 0;
  for (int i = 0; i < std::min(FModel->rowCount(), 32); ++i) {
    const bool on = mask & (1u << i);
    FModel->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    count += on ? 1 : 0;
  }
  FCheckedCount = count;
  MarkText();
}

QBitArray TCheckComboBox::SelectedIndexes() const {
  QBitArray set(256);
  for (int i = 0; i < std::min(FModel->rowCount(), 256); ++i)
    set.setBit(i, IsChecked(i));
  return set;
}

void TCheckComboBox::SetSelectedIndexes(const QBitArray &set) {
  // SelectedIndexes returns 256 bits whatever the item count, and arrays of different size compare
  // unequal, so a set of another size gets past this test. In the loop, items beyond the end of a
  // shorter set become unchecked.
  if (set == SelectedIndexes())
    return;
  for (int i = 0; i < std::min(FModel->rowCount(), 256); ++i)
    FModel->item(i)->setCheckState(i < set.size() && set.testBit(i) ? Qt::Checked : Qt::Unchecked);
  // Unlike the other setters' forebears this one also refreshes the text: a
  // box must never show checks it does not hold.
  MarkText();
}

QString TCheckComboBox::ShownText() {
  // Needed even when a caption is shown, since this also refreshes the tooltip and applies the
  // default item.
  CalcText();
  return FFixedText.isEmpty() ? FShortNames : FFixedText;
}

void TCheckComboBox::SetCaption(const QString &caption) {
  if (caption != FFixedText) {
    FFixedText = caption;
    MarkText();
    updateGeometry();
  }
}

void TCheckComboBox::SetHintPrefix(const QString &prefix) {
  if (prefix != FHintPrefix) {
    FHintPrefix = prefix;
    MarkText();
  }
}

void TCheckComboBox::SetDefaultIndex(int index) {
  if (index == FDefaultIndex)
    return;
  // The old default loses its check even if the user had set it. Going from 0 to 1 with only item
  // 0 checked leaves nothing checked, and the next CalcText then checks item 1. An index of -1
  // turns the default off.
  if (FDefaultIndex >= 0 && FDefaultIndex < FModel->rowCount())
    FModel->item(FDefaultIndex)->setCheckState(Qt::Unchecked);
  FDefaultIndex = index;
  FCheckedCount = 0;
  MarkText();
}

void TCheckComboBox::SetColorFocus(const QColor &c) {
  FColorFocus = c;
  update();
}

void TCheckComboBox::SetColorNotFocus(const QColor &c) {
  FColorNotFocus = c;
  update();
}

void TCheckComboBox::Toggle(int index) {
  SetChecked(index, !IsChecked(index));
  view()->viewport()->update();
}

void TCheckComboBox::hidePopup() {
  QComboBox::hidePopup();
  bool any = false;
  for (int i = 0; i < FModel->rowCount() && !any; ++i)
    any = IsChecked(i);
  // Makes a recalculation due, in which CalcText checks the default item. A closeUp handler may
  // run before that; calling CheckedCount or ShownText in it applies the default at once.
  if (!any) {
    FCheckedCount = 0;
    MarkText();
  }
  Q_EMIT closeUp();
}

bool TCheckComboBox::eventFilter(QObject *watched, QEvent *event) {
  if (watched == view()->viewport() &&
      (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress)) {
    // Presses select nothing and releases toggle: the list stays open.
    if (event->type() == QEvent::MouseButtonRelease) {
      const QModelIndex index =
          view()->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
      if (index.isValid())
        Toggle(index.row());
    }
    // Swallowing both events keeps the combo box from picking the item and closing the list.
    return true;
  }
  if (watched == view() && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
    if (view()->currentIndex().isValid())
      Toggle(view()->currentIndex().row());
    return true;
  }
  return QComboBox::eventFilter(watched, event);
}

QSize TCheckComboBox::sizeHint() const {
  QSize hint = QComboBox::sizeHint();
  QString widest = FFixedText;
  // Without a caption all items are measured, not just the checked ones, so the width stays the
  // same while the user toggles.
  if (widest.isEmpty()) {
    QStringList names;
    for (int i = 0; i < FModel->rowCount(); ++i)
      names << CheckItemShortName(FModel->item(i)->data(Qt::UserRole).toString());
    widest = names.join(u',');
  }
  const QFontMetrics metrics(font());
  const int text =
      std::min(metrics.horizontalAdvance(u' ' + widest) + 4, metrics.averageCharWidth() * 40);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // The style adds the room for frame and arrow to that of the text; the result can only widen the
  // base class's hint.
  const QSize needed =
      style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(text, metrics.height()), this);
  hint.setWidth(std::max(hint.width(), needed.width()));
  return hint;
}

void TCheckComboBox::paintEvent(QPaintEvent *) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // May run CalcText. That clears FCalcText, so the repaint does not keep marking itself as due.
  option.currentText = ShownText();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  const QColor back = hasFocus() ? GetStyledColor(QPalette::Highlight, FColorFocus)
                                 : GetStyledColor(QPalette::Base, FColorNotFocus);
  // Covers the edit field only, after the style has drawn the frame and the arrow; the text is
  // then drawn on top.
  painter.fillRect(field, back);
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
  if (IsVclStyleActive() && hasFocus())
    painter.setPen(palette().color(QPalette::HighlightedText));
  const QRect textRect = field.adjusted(2, 0, -2, 0);
  painter.drawText(
      textRect, Qt::AlignVCenter | Qt::AlignLeft,
      fontMetrics().elidedText(u' ' + option.currentText, Qt::ElideRight, textRect.width()));
}

// ---- TCheckGroupBox ----------------------------------------------------------------------

TCheckGroupBox::TCheckGroupBox(QWidget *parent) : TCheckGroupBox(QString(), parent) {}

TCheckGroupBox::TCheckGroupBox(const QString &caption, QWidget *parent)
    : QGroupBox(caption, parent) {
  setCheckable(true);
  // Done before the connection, so construction emits no checkClick. Later, toggled fires only on
  // a real change, whether by user or code.
  setChecked(false);
  connect(this, &QGroupBox::toggled, this, [this] { Q_EMIT checkClick(); });
}

void TCheckGroupBox::SetCaption(const QString &caption) {
  if (caption != title())
    setTitle(caption);
}

} // namespace kelbrin
