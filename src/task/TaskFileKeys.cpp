#include "task/TaskFileKeys.h"

#include "foundation/NumberUtils.h"
#include "foundation/StringUtils.h"

namespace kelbrin {

TFormChoice TaskFormChoice(const TTaskSettings &s, bool encrypt) {
  TFormChoice choice;
  for (const taskfile::TFormKey &key : taskfile::FormKeys)
    choice.*key.Choice = s.*key.Setting;
  choice.Encrypt = encrypt;
  return choice;
}

} // namespace kelbrin

namespace kelbrin::taskfile {

QString DirSection(int n) {
  return QStringLiteral("Dir") + IntToStrZero(n, 3);
}

QString Numbered(TKey word, int n) {
  return word + IntToStrZero(n, 3);
}

const TKlSettings &Prefs() {
  return ProgramContext().ProgSettings;
}

QStringList CommaTextToList(const QString &text) {
  QStringList list;
  QString rest = text;
  while (!rest.isEmpty()) {
    const QString item = ReadNextQuotedItem(rest, u',', u'"');
    if (!item.isEmpty())
      list << item;
  }
  return list;
}

QString ListToCommaText(const QStringList &list) {
  QStringList parts;
  for (const QString &item : list)
    parts << QuoteIfContains(item, {u' ', u',', u'"'});
  return parts.join(u',');
}

} // namespace kelbrin::taskfile
