#pragma once
// The one writer of desktop entries of the suite: launchers, the file
// association of KlRestore, the file manager's folder action and the
// autostart entries of scheduled tasks. Every value is escaped by the rules
// of desktop entries (a backslash, a line break, a tab, a carriage return, a
// blank at the start), so that no text in a name, a path or an argument can
// end its line, start another key or change the command a desktop runs.
// An Exec value is given as the command line it stands for, quoted by the
// rules of Exec keys (DesktopExecLine, foundation/WinShell.h), and escaped
// here like any other value.

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace kelbrin {

// One group of an entry: its name without brackets ("Desktop Entry") and
// its keys in order, with their values as they mean (unescaped).
struct TDesktopGroup {
  QString Name;
  QList<std::pair<QString, QString>> Keys;
};

// The text of the entry, groups in order, UTF-8.
QByteArray DesktopEntryText(const QList<TDesktopGroup> &groups);
// The value of key in group as it means (unescaped); empty when missing.
QString DesktopEntryValue(const QByteArray &text, const QString &group, const QString &key);

// The string escapes of a desktop entry's values, and back.
QString EscapeDesktopValue(const QString &text);
QString UnescapeDesktopValue(const QString &text);

} // namespace kelbrin
