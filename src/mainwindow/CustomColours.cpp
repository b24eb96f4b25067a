/*
 * Edits a list of "name=hex" texts in place, so the caller can save the same list it handed in.
 * Reading and storing both go through EntryValue and ValueColour, where an empty slot or
 * unreadable text becomes -1; StoreCustomColours uses that to tell which entries really changed.
 * AddCustomColour compares the digits as text instead.
 */
#include "mainwindow/CustomColours.h"

namespace kelbrin {

namespace {

const QString EmptySlot = QStringLiteral("FFFFFFFF");

QString ColourDigits(int colour) {
  return QStringLiteral("%1").arg(static_cast<uint>(colour), 6, 16, QLatin1Char('0')).toUpper();
}

QString EntryValue(const QString &entry) {
  const qsizetype eq = entry.indexOf(u'=');
  return eq < 0 ? entry.trimmed() : entry.mid(eq + 1).trimmed();
}

QString EntryName(qsizetype index) {
  return QStringLiteral("Color") + QChar(u'A' + static_cast<char16_t>(index));
}

int ValueColour(const QString &value) {
  bool ok = false;
  const uint v = value.toUInt(&ok, 16);
  // The empty slot must be caught before the mask: "FFFFFFFF" parses as a number and would
  // otherwise come out as FFFFFF, which is white.
  if (!ok || value.compare(EmptySlot, Qt::CaseInsensitive) == 0)
    return -1;
  return int(v & 0xFFFFFF);
}

} // namespace

void AddCustomColour(QStringList &entries, int colour, int slot) {
  const QString digits = ColourDigits(colour);
  for (QString &entry : entries) {
    const QString value = EntryValue(entry);
    if (value.compare(digits, Qt::CaseInsensitive) == 0)
      return;
    if (value.compare(EmptySlot, Qt::CaseInsensitive) == 0) {
      entry = entry.left(entry.indexOf(u'=') + 1) + digits;
      return;
    }
  }
  if (entries.size() < MaxCustomColours)
    entries << EntryName(entries.size()) + u'=' + digits;
  else if (slot >= 0 && slot < entries.size())
    entries[slot] = entries[slot].left(entries[slot].indexOf(u'=') + 1) + digits;
}

QList<int> CustomColourValues(const QStringList &entries) {
  QList<int> colours;
  for (const QString &entry : entries)
    colours << ValueColour(EntryValue(entry));
  return colours;
}

void StoreCustomColours(QStringList &entries, const QList<int> &colours) {
  for (qsizetype i = 0; i < colours.size() && i < MaxCustomColours; ++i) {
    const int colour = colours.at(i);
    if (i < entries.size()) {
      if (ValueColour(EntryValue(entries.at(i))) == colour)
        continue;
      const qsizetype eq = entries.at(i).indexOf(u'=');
      const QString name = eq < 0 ? EntryName(i) : entries.at(i).left(eq);
      entries[i] = name + u'=' + (colour >= 0 ? ColourDigits(colour) : EmptySlot);
    } else if (colour >= 0) {
      // Slots below i are filled as empty so that position and letter stay in step: with no
      // entries, {-1, -1, 255} adds ColorA and ColorB as empty slots and then "ColorC=0000FF".
      while (entries.size() < i)
        entries << EntryName(entries.size()) + u'=' + EmptySlot;
      entries << EntryName(i) + u'=' + ColourDigits(colour);
    }
  }
}

} // namespace kelbrin
