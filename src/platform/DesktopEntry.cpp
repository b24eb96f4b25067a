/*
 * Turns groups of keys into desktop entry text and looks single values up in such text. Values are
 * escaped on the way out and unescaped on the way in, so callers on both sides handle plain text.
 */
#include "platform/DesktopEntry.h"

namespace kelbrin {

QString EscapeDesktopValue(const QString &text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // The backslash needs an escape of its own, or a text holding a backslash and an n would come
    // back as a line break.
    if (c == u'\\')
      out += QLatin1String("\\\\");
    else if (c == u'\n')
      out += QLatin1String("\\n");
    else if (c == u'\t')
      out += QLatin1String("\\t");
    else if (c == u'\r')
      out += QLatin1String("\\r");
    else if (c == u' ' && i == 0)
      out += QLatin1String("\\s");
    else
      out += c;
  }
  return out;
}

QString UnescapeDesktopValue(const QString &text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c != u'\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    // Takes the second character along with the first, so a doubled backslash followed by n gives
    // one backslash and an n, not a line break. An unknown pair is kept whole.
    const QChar n = text.at(++i);
    if (n == u's')
      out += u' ';
    else if (n == u'n')
      out += u'\n';
    else if (n == u't')
      out += u'\t';
    else if (n == u'r')
      out += u'\r';
    else if (n == u'\\')
      out += u'\\';
    else
      out += c, out += n;
  }
  return out;
}

QByteArray DesktopEntryText(const QList<TDesktopGroup> &groups) {
  QString text;
  for (const TDesktopGroup &group : groups) {
    if (!text.isEmpty())
      text += u'\n';
    text += u'[' + group.Name + QLatin1String("]\n");
    for (const auto &[key, value] : group.Keys)
      text += key + u'=' + EscapeDesktopValue(value) + u'\n';
  }
  return text.toUtf8();
}

QString DesktopEntryValue(const QByteArray &text, const QString &group, const QString &key) {
  const QString header = u'[' + group + u']';
  bool inGroup = false;
  for (QString line : QString::fromUtf8(text).split(u'\n')) {
    if (line.endsWith(u'\r'))
      line.chop(1);
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u'#'))
      continue;
    if (t.startsWith(u'[')) {
      inGroup = t == header;
      continue;
    }
    // The first equals sign ends the key, so a value may hold more of them: A=b=c gives b=c for A.
    const qsizetype eq = line.indexOf(u'=');
    // The value is trimmed before it is unescaped, so a leading blank written as an escape
    // survives. The first matching key wins.
    if (inGroup && eq > 0 && line.left(eq).trimmed() == key)
      return UnescapeDesktopValue(line.mid(eq + 1).trimmed());
  }
  return {};
}

} // namespace kelbrin
