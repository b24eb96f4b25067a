#pragma once
// Lists of recently used values (task files, folders, servers, search texts)
// kept newest first, and their form in a settings file: one key per entry in a
// section, named by a prefix ("History" unless a caller names another) and the
// entry's index from 0 (History0, History1, ...), entry 0 being the newest.
// Missing keys and empty values are skipped when reading. Comparisons of
// entries ignore case.

#include <QString>
#include <QStringList>

namespace kelbrin {

class TMemIniFile;

inline constexpr int DefaultHistoryCount = 50;

// Nothing when the section does not exist; otherwise strings is emptied and
// filled from the keys prefix + 0 .. prefix + (count - 1): each non-empty value
// (every "#" turned into a double quote when quotes is set) is appended unless
// an equal string is already there. An empty prefix means "History".
void ReadHistoryList(const TMemIniFile &ini, const QString &section, const QString &prefix,
                     QStringList &strings, int count, bool quotes);
void ReadHistory(const TMemIniFile &ini, const QString &section, const QString &prefix,
                 QStringList &strings, bool quotes);
// The same on a file; a missing or unreadable file leaves strings unchanged.
void ReadHistoryFile(const QString &fileName, const QString &section, const QString &prefix,
                     QStringList &strings, int count, bool quotes);
void ReadHistoryFileDefault(const QString &fileName, const QString &section, const QString &prefix,
                            QStringList &strings, bool quotes);

// With erase the section is erased first; the first min(count, size) strings are
// written as prefix + i (every double quote turned into "#" when quotes is set).
void WriteHistoryList(TMemIniFile &ini, const QString &section, const QString &prefix, bool erase,
                      const QStringList &strings, int count, bool quotes);
void WriteHistory(TMemIniFile &ini, const QString &section, const QString &prefix, bool erase,
                  const QStringList &strings, bool quotes);
// The same on a file, written back at once. False (file unchanged) when it
// cannot be read or written; errorText gets the reason.
[[nodiscard]] bool WriteHistoryFile(const QString &fileName, const QString &section,
                                    const QString &prefix, bool erase, const QStringList &strings,
                                    int count, bool quotes, QString *errorText = nullptr);
[[nodiscard]] bool WriteHistoryFileDefault(const QString &fileName, const QString &section,
                                           const QString &prefix, bool erase,
                                           const QStringList &strings, bool quotes,
                                           QString *errorText = nullptr);

// Puts s at the top: an empty s changes nothing; an equal string further down is
// moved to the top and takes the spelling of s; otherwise, when the list holds
// maxCount strings, the last is dropped and s inserted at the top.
void AddToHistory(QStringList &strings, const QString &s, int maxCount);
void AddToHistoryDefault(QStringList &strings, const QString &s);
// Deletes the string equal to s, when s is not empty.
void DeleteListString(QStringList &strings, const QString &s);
// Index of the string equal to s, -1 when none.
int IndexOfText(const QStringList &strings, const QString &s);

} // namespace kelbrin
