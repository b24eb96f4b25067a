/*
 * Passes item text through DisplayPath after the base delegate has converted it.
 */
#include "controls/EscapedNames.h"

#include "platform/NativeNames.h"

#include <QAbstractItemView>

namespace kelbrin {

QString TEscapedNameDelegate::displayText(const QVariant &value, const QLocale &locale) const {
  return DisplayPath(QStyledItemDelegate::displayText(value, locale));
}

void ShowNamesEscaped(QAbstractItemView *view) {
  // setItemDelegate takes no ownership, so the parent is what frees the delegate.
  view->setItemDelegate(new TEscapedNameDelegate(view));
}

} // namespace kelbrin
