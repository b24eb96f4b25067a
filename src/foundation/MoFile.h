#pragma once
// Reader of compiled message catalogues (.mo files, as msgfmt writes them).
//
// A catalogue is read whole and checked before any entry is used: the magic
// number in either byte order, a known major revision, both string tables and
// every string inside the file. A damaged file (cut off, wrong magic, an offset
// or length past the end) is refused as a whole with a reason; nothing in it can
// make the reader read outside the file.
//
// Texts are decoded once when the catalogue is loaded: UTF-8 unless the header's
// charset names ISO-8859-1 (Latin-1). Entries with an empty translation count as
// untranslated. Plural entries are found by their singular text; the plural form
// is chosen by the simple rule of TMoCatalog::PluralIndex.
//
// A loaded catalogue is immutable: any number of threads may look up texts in it
// at the same time.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

namespace kelbrin {

class TMoCatalog {
public:
  // Catalogues larger than this are refused: no message catalogue comes near it,
  // and a wrong file must not exhaust memory.
  static constexpr qint64 MaxFileSize = 32 * 1024 * 1024;

  // Replaces the content with that of the file; false (catalogue left empty)
  // when the file cannot be read or is not a valid catalogue, with the reason in
  // errorText when given.
  [[nodiscard]] bool LoadFromFile(const QString &fileName, QString *errorText = nullptr);
  [[nodiscard]] bool LoadFromData(const QByteArray &data, QString *errorText = nullptr);

  // The translation of msgid (UTF-8 bytes of the source text, with "context\x04"
  // in front for a text with context); false when the catalogue has none. For a
  // plural entry this is the first form.
  bool Lookup(QByteArrayView msgid, QString &translation) const;
  // The form for count n of the plural entry whose singular text is msgid;
  // false when there is none (also when the entry has fewer forms).
  bool LookupPlural(QByteArrayView msgid, quint64 n, QString &translation) const;

  int Count() const { return int(FEntries.size()); }
  bool IsEmpty() const { return FEntries.isEmpty(); }
  // A field of the header entry ("Language", "Content-Type", ...); empty when missing.
  QString HeaderField(const QString &name) const;
  // "nplurals" of the header's Plural-Forms, 2 when missing or unusable.
  int PluralCount() const { return FPluralCount; }
  // Form index for n: 0 when the language has a single form, else 0 for n = 1
  // and 1 otherwise. The plural expression of the header is not evaluated.
  int PluralIndex(quint64 n) const;

  void Clear();

private:
  // Key: the msgid up to its first NUL (the singular text of a plural entry).
  // Value: the decoded msgstr; plural forms are separated by U+0000.
  QHash<QByteArray, QString> FEntries;
  QString FHeader;
  int FPluralCount = 2;
};

} // namespace kelbrin
