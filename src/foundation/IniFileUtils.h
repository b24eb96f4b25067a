#pragma once
// Settings, task and job files: ini text held in memory and written back whole.
//
// TMemIniFile is the plain memory ini file: sections of key=value lines, names
// compared without regard to case, the whole file read when the object is made
// and written only when UpdateFile is called. TUnicodeIniFile adds the two kinds
// of instance of the suite's settings and task files: a read-only one that never
// writes, and a writing one that writes the file as UTF-16LE with a "Unicode"
// section when it is destroyed (or earlier through UpdateFile).
//
// Every write replaces the file atomically: the text goes to a temporary file in
// the same folder, which is synced and renamed over the old one. A crash or a
// full disk leaves the old file as it was; the failure reaches the caller as
// EWriteError (or a false result of the one-shot functions).
//
// Objects are not thread-safe; use one instance from one thread.

#include "foundation/KlExceptions.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace kelbrin {

// An existing settings file could not be read. Code(): a Windows-style error
// number (5 access denied, 223 file too large, ...); Message(): "Cannot open
// file "<name>". <reason>".
class EIniOpenError : public EKlError {
public:
  using EKlError::EKlError;
};

// Writing a settings file failed; the old file is unchanged. Message(): "Error
// writing to "<name>""; Code(): a Windows-style error number (5 access denied,
// 112 disk full, ...); SystemText(): the system's reason, for callers that show it.
class EWriteError : public EKlError {
public:
  EWriteError(const QString &message, int code, const QString &systemText)
      : EKlError(message, code), FSystemText(systemText) {}
  const QString &SystemText() const noexcept { return FSystemText; }

private:
  QString FSystemText;
};

// Text encoding of an ini file: found from its byte-order mark when read
// (no mark: UTF-8 when the bytes are valid UTF-8, else Windows-1252), used when
// it is written back.
enum class TIniEncoding { ieAnsi, ieUtf8, ieUtf8Bom, ieUtf16LE, ieUtf16BE };

// Files larger than this are refused when read (EIniOpenError, code 223,
// naming the limit). A task of a thousand source folders takes some 2 MiB,
// a usual one some 20 KiB; settings files stay far smaller. Read, a file
// costs at most some 30 times its size (a file of nothing but tiny
// sections), so a wrong or hostile file never takes more than some 500 MiB.
inline constexpr qint64 MaxIniFileSize = 16 * 1024 * 1024;

// Who may change a file, as the handle it was read from tells (its owner and
// permission bits from fstat of the opened file, never from a second look at
// its path, which another user could have swapped meanwhile).
struct TFileWriters {
  bool Known = false; // the file was read (a missing file has none)
  quint32 Owner = 0;  // its owner's user id
  quint32 Mode = 0;   // its permission bits
};
// Whether a file with these writers can be changed by nobody but the user of
// this process and root, as ssh and cron demand of the files whose commands
// they run: owned by this user or root, and neither its group nor others may
// write it. A file never read is nobody's to change.
bool OnlyOwnerMayChange(const TFileWriters &writers);

class TMemIniFile {
public:
  // Reads FileName whole. A file that does not exist (or an empty name) gives an
  // empty ini whose encoding is UTF-8 without byte-order mark. Throws
  // EIniOpenError when the file exists but cannot be read (no permission, a
  // folder or other non-regular file, larger than MaxIniFileSize).
  explicit TMemIniFile(const QString &fileName);
  virtual ~TMemIniFile();
  TMemIniFile(const TMemIniFile &) = delete;
  TMemIniFile &operator=(const TMemIniFile &) = delete;
  TMemIniFile(TMemIniFile &&other) noexcept;
  TMemIniFile &operator=(TMemIniFile &&other) noexcept;

  const QString &FileName() const noexcept { return FFileName; }
  TIniEncoding Encoding() const noexcept { return FEncoding; }
  void SetEncoding(TIniEncoding encoding) noexcept { FEncoding = encoding; }
  // True when anything was changed since the file was read or last written.
  bool Modified() const noexcept { return FModified; }
  // Who may change the file as it was read.
  const TFileWriters &Writers() const noexcept { return FWriters; }

  // The value, with one pair of enclosing double quotes removed; Default when
  // the section or key is missing (an existing empty value gives "").
  QString ReadString(const QString &section, const QString &ident,
                     const QString &defaultValue) const;
  // Decimal, or hexadecimal after "0x"/"0X" when the text is longer than 2
  // characters; Default for an empty text, no number, or one outside 32 bits.
  int ReadInteger(const QString &section, const QString &ident, int defaultValue) const;
  // ReadInteger(..., Default ? 1 : 0) != 0.
  bool ReadBool(const QString &section, const QString &ident, bool defaultValue) const;

  // Sets Ident = Value; a new key goes to the end of its section, a new section
  // to the end of the file, a changed value keeps its place. Line breaks in the
  // section, key or value become blanks, so a value can never add lines to the file.
  void WriteString(const QString &section, const QString &ident, const QString &value);
  void WriteInteger(const QString &section, const QString &ident, int value);
  void WriteBool(const QString &section, const QString &ident, bool value); // "1" or "0"

  // The first key whose value holds a NUL character, as "[section] key";
  // empty when none.
  QString KeyHoldingNul() const;

  QStringList ReadSections() const;                            // in file order
  QStringList ReadSection(const QString &section) const;       // key names in order
  QStringList ReadSectionValues(const QString &section) const; // "key=value" lines as stored
  bool SectionExists(const QString &section) const;
  bool ValueExists(const QString &section, const QString &ident) const;

  void EraseSection(const QString &section);                    // the section line too
  void DeleteKey(const QString &section, const QString &ident); // every line of that key
  void Clear();                                                 // all sections

  // Writes the whole ini to FileName in Encoding() and clears Modified().
  // Throws EWriteError; the file then keeps its old content. A file without
  // write permission (the read-only attribute) is not replaced.
  virtual void UpdateFile();
  // Whether UpdateFile syncs the file's folder after putting the file in
  // place (TReplaceOptions::SyncFolder); on by default.
  void SetSyncFolder(bool sync) noexcept { FSyncFolder = sync; }

protected:
  // Drops every key of the section but keeps its line and place.
  void ClearSection(const QString &section);
  void SetModified(bool modified) noexcept { FModified = modified; }

private:
  struct TIniLine {
    QString Key;
    QString Value;
    bool HasSeparator = true; // false: a line without "=", kept as it stands
  };
  struct TIniSection {
    QString Name;
    std::vector<TIniLine> Lines;
    // case-folded key -> first line holding it; only for a section of
    // more than a few lines (the others are searched line by line)
    QHash<QString, qsizetype> KeyIndex;
  };

  void LoadFromFile();
  void ParseText(QStringView text);
  TIniSection &AddSection(const QString &name);
  static void AddLine(TIniSection &section, TIniLine &&line);
  static void IndexKeys(TIniSection &section);
  static void IndexKey(TIniSection &section, size_t line);
  // The line of the key (any case) in section; -1 when it has none.
  static qsizetype KeyLine(const TIniSection &section, const QString &key);
  TIniSection *FindSection(const QString &section);
  const TIniSection *FindSection(const QString &section) const;
  const TIniLine *FindLine(const QString &section, const QString &ident) const;
  void RebuildSectionIndex();
  QString ComposeText() const;

  QString FFileName;
  TIniEncoding FEncoding = TIniEncoding::ieUtf8;
  bool FModified = false;
  bool FSyncFolder = true;
  TFileWriters FWriters;
  std::vector<TIniSection> FSections;
  QHash<QString, qsizetype> FSectionIndex; // case-folded name -> index in FSections
};

// The settings and task file class of the suite's programs.
class TUnicodeIniFile : public TMemIniFile {
public:
  // A read-only instance: values may be changed in memory but are never written.
  // Throws EIniOpenError as TMemIniFile.
  static TUnicodeIniFile CreateForRead(const QString &fileName);
  // A writing instance. With clearEntries every section read from the file is
  // dropped. The write encoding becomes UTF-16LE, and section "Unicode" gets
  // "Encoding" = "UTF-16LE" when cleared or when the key is missing (an existing
  // "Encoding" keeps its value). Throws EIniOpenError as TMemIniFile, so a file
  // that cannot be read is never overwritten.
  static TUnicodeIniFile CreateForWrite(const QString &fileName, bool clearEntries);

  TUnicodeIniFile(TUnicodeIniFile &&other) noexcept;
  TUnicodeIniFile &operator=(TUnicodeIniFile &&) = delete;

  // A writing instance writes the file unless UpdateFile has written (or failed
  // to write) everything since the last change. Failures here cannot be thrown:
  // call UpdateFile before the end to learn of them. An instance destroyed while
  // an exception propagates writes nothing, so a save that broke off halfway
  // never replaces a good file with half of its content.
  ~TUnicodeIniFile() override;

  bool ReadOnly() const noexcept { return FReadOnly; }

  // Writing instance: writes the file now (format: FF FE, then UTF-16LE text
  // with every line ended by CR LF and an empty line after each section); throws
  // EWriteError "Error writing to "<name>"". Read-only instance: does nothing.
  void UpdateFile() override;

  // Ident = Value in section "Unicode" ("Program", "Version").
  void WriteProgramInfo(const QString &ident, const QString &value);
  // Hexadecimal after "0x"/"0X" when the text is longer than 2 characters (up to
  // 16 digits, taken as the 64-bit pattern), else decimal; Default for an empty
  // text or no number. Never throws.
  qint64 ReadInt64(const QString &section, const QString &ident, qint64 defaultValue) const;
  void WriteInt64(const QString &section, const QString &ident, qint64 value); // decimal
  // Deletes every key of the section but keeps the section (written as its line
  // followed by the empty line). EraseSection removes the line too.
  void EraseSectionValues(const QString &section);

private:
  TUnicodeIniFile(const QString &fileName, bool readOnly);

  bool FReadOnly;
  bool FPending = false;    // a writing instance has not yet been handed to UpdateFile
  int FUncaughtAtStart = 0; // std::uncaught_exceptions() when the instance was made
};

// Why a task or job file is refused for a value holding a NUL character
// (a path cut there would name another folder, a value cut there another
// setting), naming its key; empty when no value holds one.
QString NulValueProblem(const TMemIniFile &ini);

// One-shot access to a single value of an ini file through a plain TMemIniFile.
// Reads give Default when the name is empty, the file is missing or unreadable,
// or the key is missing. Writes keep the encoding the file had (a UTF-16 file
// stays UTF-16; a Windows-1252 file becomes UTF-8 only when a character does not
// fit); a new file is written as UTF-8 without byte-order mark and without a
// "Unicode" section. A write returns false and leaves the file untouched when
// the file cannot be read or written; errorText, when given, gets the reason.
QString ReadIniString(const QString &fileName, const QString &section, const QString &ident,
                      const QString &defaultValue);
int ReadIniInteger(const QString &fileName, const QString &section, const QString &ident,
                   int defaultValue);
bool ReadIniBool(const QString &fileName, const QString &section, const QString &ident,
                 bool defaultValue);
[[nodiscard]] bool WriteIniString(const QString &fileName, const QString &section,
                                  const QString &ident, const QString &value,
                                  QString *errorText = nullptr);
[[nodiscard]] bool WriteIniInteger(const QString &fileName, const QString &section,
                                   const QString &ident, int value, QString *errorText = nullptr);
[[nodiscard]] bool WriteIniBool(const QString &fileName, const QString &section,
                                const QString &ident, bool value, QString *errorText = nullptr);
// Writes the file only when the key was there; true when nothing had to be done.
[[nodiscard]] bool DeleteIniKey(const QString &fileName, const QString &section,
                                const QString &ident, QString *errorText = nullptr);

} // namespace kelbrin
