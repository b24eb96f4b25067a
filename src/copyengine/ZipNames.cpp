/*
 * Converts entry names between QString and the bytes a zip archive stores, and checks, wraps and
 * generates such names. EncodeZipName chooses code page 437 or UTF-8 and records the choice in the
 * caller's flags; DecodeZipName picks the decoder by that same bit. IsSafeZipName splits at '/'
 * only, so it has to see the name after DecodeZipName has turned separating backslashes into '/'.
 * BuildZipNameBlock and ParseZipNameBlock share a length prefix, which is what tells name from
 * filler. The functions keep no state of their own between calls.
 */
#include "copyengine/ZipNames.h"

#include "copyengine/ZipFormat.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/PathUtils.h"
#include "platform/NativeNames.h"

#include <QRandomGenerator>
#include <QtEndian>

namespace kelbrin {

namespace {

// Latin-1 (0x80-0xFF) to code page 437; 0x20 = no counterpart.
constexpr quint8 ToOem[128] = {
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0xAD, 0x9B, 0x9C, 0x20, 0x9D, 0x20, 0x15, 0x20, 0x20, 0x20, 0xAE, 0xAA, 0x20, 0x20, 0x20,
    0xF8, 0xF1, 0xFD, 0x20, 0x20, 0xE6, 0x14, 0x20, 0x20, 0x20, 0x20, 0xAF, 0xAC, 0xAB, 0x20, 0xA8,
    0x20, 0x20, 0x20, 0x20, 0x8E, 0x8F, 0x92, 0x80, 0x20, 0x90, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0xA5, 0x20, 0x20, 0x20, 0x20, 0x99, 0x20, 0x20, 0x20, 0x20, 0x20, 0x9A, 0x20, 0x20, 0xE1,
    0x85, 0x20, 0x83, 0x20, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0x20, 0xA4, 0x95, 0xA2, 0x93, 0x20, 0x94, 0xF6, 0x20, 0x97, 0xA3, 0x96, 0x81, 0x20, 0x20, 0x98,
};

// Code page 437 (0x80-0xFF) to Latin-1; 0xD7 = no counterpart.
constexpr quint8 FromOem[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0xD7, 0xD7,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xD7, 0xD7, 0xBF, 0xD7, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0xD7, 0xD7, 0xD7, 0xA6, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7,
    0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7,
    0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7,
    0xD7, 0xDF, 0xD7, 0xD7, 0xD7, 0xD7, 0xB5, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7,
    0xD7, 0xB1, 0xD7, 0xD7, 0xB6, 0xA7, 0xF7, 0xD7, 0xB0, 0xD7, 0xB7, 0xD7, 0xD7, 0xB2, 0xD7, 0xA0,
};

// Names of 0 to 31 bytes all give a block of exactly 33 bytes, so the block size does not tell
// their length.
constexpr int NameBlockMinSize = 33; // 2-byte length + name + filler

} // namespace

bool IsStorableZipName(const QString &name) {
  return !HasEscapedBytes(name);
}

QString ZipNameNotStorableText(const QString &name) {
  return SafeFormat(FileText(rsZipNameNotStorable), {DisplayPath(name)});
}

bool IsOemCompatible(const QString &Name) {
  for (const QChar ch : Name) {
    const char16_t c = ch.unicode();
    if (c >= 0x100)
      return false;
    // The range check above keeps the index within the 128 entries. The tables are not mirror
    // images: byte 0xFA decodes to 0xB7, but 0xB7 has no entry here, so a decoded name can be
    // encoded as UTF-8 again.
    if (c >= 0x80 && ToOem[c - 0x80] <= 0x20)
      return false;
  }
  return true;
}

QByteArray ConvertToOemName(QByteArrayView Name) {
  QByteArray out(Name.data(), Name.size());
  for (char &b : out) {
    // Where char is signed, 0xE9 is negative and would never compare as 0x80 or above; the cast
    // also gives a valid table index.
    const quint8 u = quint8(b);
    if (u >= 0x80)
      b = char(ToOem[u - 0x80]);
  }
  return out;
}

QByteArray ConvertFromOemName(QByteArrayView Name) {
  QByteArray out(Name.data(), Name.size());
  for (char &b : out) {
    const quint8 u = quint8(b);
    if (u >= 0x80)
      b = char(FromOem[u - 0x80]);
    else if (u == 0x15)
      b = char(0xA7);
    else if (u == 0x14)
      b = char(0xB6);
  }
  return out;
}

QByteArray EncodeZipName(const QString &name, quint16 &flags) {
  // Every character of an OEM-compatible name lies below U+0100 and outside
  // 0x80-0x9F (no table entry there), where Windows-1252, the program's ANSI code
  // page, and Latin-1 agree; so the Latin-1 bytes are the ANSI bytes.
  if (IsOemCompatible(name)) {
    // The other flag bits stay. A bit left over from an earlier name would make U+00E9, stored as
    // 0x82, be read as UTF-8.
    flags &= quint16(~zfUtf8);
    return ConvertToOemName(name.toLatin1());
  }
  flags |= zfUtf8;
  return name.toUtf8();
}

bool ZipHostUsesBackslashes(quint16 VersionMadeBy) {
  // The high byte names the host, the low byte a version: 0x0A14 gives 10 (true), 0x0314 gives 3
  // (false).
  switch (VersionMadeBy >> 8) {
  case 0:  // MS-DOS and OS/2 (FAT)
  case 6:  // OS/2 HPFS
  case 10: // Windows NTFS
  case 11: // NTFS as Info-ZIP numbers it
  case 14: // VFAT
    return true;
  default:
    return false;
  }
}

QString DecodeZipName(QByteArrayView stored, quint16 flags, bool BackslashSeparates) {
  // The table's results lie in 0xA0-0xFF, where Windows-1252 is Latin-1; the
  // bytes below 0x80 are ASCII in both.
  QString name = (flags & zfUtf8) ? QString::fromUtf8(stored)
                                  : QString::fromLatin1(ConvertFromOemName(stored));
  if (BackslashSeparates)
    name.replace(u'\\', u'/');
  return name;
}

bool IsSafeZipName(const QString &name) {
  if (name.isEmpty() || name.contains(QChar(u'\0')))
    return false;
  if (name.startsWith(u'/') || name.startsWith(u'\\'))
    return false;
  // Any letter before a colon counts, so a relative name such as "a:notes" is refused too.
  if (name.size() >= 2 && name[1] == u':' && name[0].isLetter())
    return false;
  // Whole components are compared: "a/../b" is refused, "a..b" passes, and the empty part after a
  // trailing '/' does no harm.
  for (QStringView part : QStringView(name).split(u'/')) {
    if (part == u"..")
      return false;
  }
  return true;
}

QByteArray BuildZipNameBlock(QByteArrayView name) {
  // The length field has 16 bits; 65536 would be written as 0.
  if (name.size() > 0xFFFF)
    return {};
  QByteArray block;
  block.reserve(qMax<qsizetype>(NameBlockMinSize, 2 + name.size()));
  char len[2];
  qToLittleEndian(quint16(name.size()), len);
  block.append(len, 2);
  block.append(name.data(), name.size());
  // A fresh generator per name, seeded from the system's entropy source.
  QRandomGenerator rnd(QRandomGenerator::system()->generate());
  // A 5-byte name makes 7 bytes and gets 26 filler bytes; from 31 bytes on none are added.
  while (block.size() < NameBlockMinSize)
    block.append(char(rnd.bounded(33, 97)));
  return block;
}

bool ParseZipNameBlock(QByteArrayView block, QByteArray &name) {
  if (block.size() < 2)
    return false;
  const quint16 len = qFromLittleEndian<quint16>(block.data());
  // The check above keeps the difference from going negative. Bytes beyond the length are ignored
  // as filler, and on failure name keeps its old value.
  if (block.size() - 2 < len)
    return false;
  name = block.sliced(2, len).toByteArray();
  return true;
}

QByteArray ZipCounterName(quint32 position) {
  // A quint32 has at most 8 hexadecimal digits, so the width is constant.
  return QByteArray::number(position, 16).toUpper().rightJustified(8, '0');
}

QString GetZipSegmentName(const QString &ZipName, int Index) {
  // The width 2 is a minimum: index 8 gives "z09", index 9 "z10".
  return ReplaceExt(ZipName, QStringLiteral("z%1").arg(Index + 1, 2, 10, QLatin1Char('0')));
}

} // namespace kelbrin
