#pragma once
// Names from outside (files of a backed-up folder, entries of an archive,
// folders of an FTP server or a device) in the windows' lists: a view given
// to ShowNamesEscaped draws every text of its items as DisplayPath shows it,
// so a control character, a C1 control or a bidirectional override in a name
// can neither hide nor turn around what the list shows. Only the drawing
// changes: the items keep their real names, which the window goes on using.
//
// Window thread only.

#include <QStyledItemDelegate>

class QAbstractItemView;

namespace kelbrin {

class TEscapedNameDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QString displayText(const QVariant &value, const QLocale &locale) const override;
};

// Gives view a TEscapedNameDelegate (owned by the view) for all its items.
void ShowNamesEscaped(QAbstractItemView *view);

} // namespace kelbrin
