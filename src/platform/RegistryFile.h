#pragma once
// The registry values of the programs, kept in small ini files:
//   current user:  $XDG_CONFIG_HOME/KelbrinBackup6/registry.ini
//   local machine: /etc/xdg/KelbrinBackup6/registry.ini (read-only for the programs)
// A section is a key path ("Software\KelbrinBackup6"), an entry a value
// name and its value. Key paths and value names are matched without regard
// to case, as the registry does; '/' and '\' both separate key levels.
//
// Every call reads the file afresh, so several processes see each other's
// changes; writes take a lock file, change the file in memory and replace it
// atomically. Lines the layer does not change (comments, other sections) are
// kept as they stand.
//
// File syntax: "name=value"; the empty (default) value name is written "@".
// Values and names escape '\' as "\\", CR, LF and tab as "\r", "\n", "\t",
// other control characters (and '=' in names) as "\xHH"; a value with
// leading or trailing blanks is written inside double quotes.

#include <QString>
#include <QStringList>
#include <functional>

namespace kelbrin {

enum class TRegistryHive { rhCurrentUser, rhLocalMachine };

// The file behind a hive: the override when one is set, else the default.
QString RegistryFilePath(TRegistryHive hive);
// Points a hive at another file (tests, portable use); an empty path
// restores the default. Process-wide.
void SetRegistryFilePath(TRegistryHive hive, const QString &path);

class TRegistryFile {
public:
  // The local-machine hive is always opened read-only.
  explicit TRegistryFile(TRegistryHive hive);
  TRegistryFile(const QString &fileName, bool readOnly);

  QString FileName() const { return FFileName; }
  bool ReadOnly() const { return FReadOnly; }
  // Text of the last failure of a write (or of reading an existing file).
  QString ErrorText() const { return FErrorText; }

  // A key exists when it or a key below it has a section in the file.
  bool KeyExists(const QString &key) const;
  bool ValueExists(const QString &key, const QString &name) const;
  // False when the key or value is missing (Value is then cleared).
  [[nodiscard]] bool ReadString(const QString &key, const QString &name, QString &value) const;
  QString StringValue(const QString &key, const QString &name,
                      const QString &def = QString()) const;
  // Decimal, or hexadecimal after "0x"; False when missing or not a number.
  [[nodiscard]] bool ReadInteger(const QString &key, const QString &name, qint64 &value) const;
  QStringList ValueNames(const QString &key) const;
  // The names of the keys directly below Key.
  QStringList SubKeyNames(const QString &key) const;

  [[nodiscard]] bool WriteString(const QString &key, const QString &name, const QString &value);
  [[nodiscard]] bool WriteInteger(const QString &key, const QString &name, qint64 value);
  // True also when the value did not exist.
  [[nodiscard]] bool DeleteValue(const QString &key, const QString &name);
  // Removes the key with all keys below it; True also when it did not exist.
  [[nodiscard]] bool DeleteKey(const QString &key);

  // The key path in the form the file stores: '\' separators, no empty levels.
  static QString NormalizeKey(const QString &key);

private:
  struct TSection;
  struct TDocument;
  bool Load(TDocument &doc) const;
  bool Modify(const std::function<void(TDocument &)> &change);

  QString FFileName;
  bool FReadOnly;
  mutable QString FErrorText;
};

} // namespace kelbrin
