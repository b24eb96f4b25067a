#pragma once
// Protection of passwords and command lines stored in settings and task files.
//
// A value is given a length prefix, padded with random characters (so the
// stored text does not show its length), encrypted with the AES stream of
// AesLib under the settings key, and written as printable text: base-85 or
// hexadecimal digits.
//
// The settings key is built at run time from 48 hexadecimal digits. The
// digits are a setting: key `SettingsKey` in section `[Security]` of the
// shared language settings file "Kelbackup.cfg" in the settings folder
// ($XDG_CONFIG_HOME/KelBackup6/). Program start-up calls LoadSettingsKey
// with that file before any task or settings file is read; without a call
// (or with a missing or empty value) the built-in default applies. Every program of the suite must
// feed the same value, or it cannot read the passwords the others stored.
//
// Plaintext layout: a 1-byte prefix (length + 33) for lengths 1 to 222, else
// 2 bytes ((length & 0x1F00) >> 8, length & 0xFF), then the value and its
// random padding. Base-85: each 4-byte group, read big-endian, becomes 5
// characters '!'..'u', most significant first; four zero bytes become "z"; a
// final group of n bytes is padded with zeros and written as n + 1 characters.

#include <QByteArray>
#include <QString>

namespace kelbrin {

inline constexpr char SecuritySection[] = "Security";
inline constexpr char SettingsKeyName[] = "SettingsKey";
// The built-in value of the setting (48 hexadecimal digits).
inline constexpr char DefaultSettingsKeyHex[] = "FCE7F0ABE111C41BB540887C6F80EE90F1C28403E611F22F";

// The key built from 48 hexadecimal digits; empty for an empty input. Pairs
// that are no hexadecimal number count as byte 0. The key is at most 11 bytes
// long for any valid input, so the AES stream runs with AES-128.
QByteArray GetSettingsKey(const QByteArray &HexText);

// True when HexText is 48 hexadecimal digits that give a key of 1 to 11 bytes.
bool IsValidSettingsKeyHex(const QByteArray &HexText);

// Sets the digits from which SettingsKey() is built (surrounding blanks are
// ignored). Empty restores the built-in default. A value that is not valid
// (see IsValidSettingsKeyHex) is refused: false, and the key in force stays,
// so that no password is ever stored under an empty or broken key; the caller
// reports the bad setting. Thread-safe.
[[nodiscard]] bool SetSettingsKeyHex(const QByteArray &HexText);
// The digits in force (the built-in default unless set). Thread-safe.
QByteArray SettingsKeyHex();
// Reads `SettingsKey` of section `[Security]` from the language settings file
// cfgFileName and puts it in force (a missing file or key: the built-in
// default). False, with the reason in *error, when the stored value is not
// valid; the key in force then stays.
[[nodiscard]] bool LoadSettingsKey(const QString &cfgFileName, QString *error = nullptr);
// GetSettingsKey(SettingsKeyHex()): the key every caller passes below. It is
// never stored; build it again when needed.
QByteArray SettingsKey();

// Prefix for Len (none when Len <= 0), Data, encryption under Key (none when
// Key is empty), then the text form (hexadecimal when Hex, else base-85).
// Empty Data gives an empty text; so does a failure (Len above 8191, which the
// prefix cannot hold, or the random source failing).
QByteArray EncryptToText(const QByteArray &Key, const QByteArray &Data, int Len, bool Hex);
// The reverse: the value without its padding. A wrong key, a changed or
// damaged text give an empty result.
QByteArray DecryptFromText(const QByteArray &Key, const QByteArray &Text, bool Hex);

// A password cut to MaxLen bytes (MaxLen < 1: not cut) and padded with random
// characters '!'..'`' to MaxLen - 1 bytes; callers pass MaxLen 64 and Hex
// false. An empty password gives an empty text.
QByteArray EncryptPassword(const QByteArray &Key, const QByteArray &Pwd, int MaxLen, bool Hex);
// Empty for an empty text, else DecryptFromText.
QByteArray DecryptPassword(const QByteArray &Key, const QByteArray &Text, bool Hex);
// A command line padded with random characters to at least 32 bytes; callers
// pass Hex true. Empty gives empty.
QByteArray EncryptCommandLine(const QByteArray &Key, const QByteArray &Cmd, bool Hex);
QByteArray DecryptCommandLine(const QByteArray &Key, const QByteArray &Text, bool Hex);

} // namespace kelbrin
