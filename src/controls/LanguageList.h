#pragma once
// The languages a program offers, with their names in the current interface
// language, and the language menu that shows them.
//
// A language list file holds one language per line, code "=" name,
// optionally followed by "#" and a comment; blank lines and lines beginning
// with "#" are skipped; the code is taken as written before "=". Translated
// names come from a file of the same name in locale/<code>/LC_MESSAGES/
// below the program folder (for "de-DE" also locale/de/...). Without a file
// name the list comes from the program's resource ":/kelbrin/languages.cfg",
// its names translated in the text domain "languages".
//
// Entry 0 is "&System default" (identifier 0); the list is sorted by name
// without regard to case.
//
// TLanguageList is plain (Qt Core); TLanguageMenu shows one in a menu.
// Window thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;

namespace kelbrin {

class TLanguageList {
public:
  struct TEntry {
    QString Name;
    quint32 Id = 0; // Windows language identifier (LangCodeToLangId); 0 = system default
  };

  // Reads the list at once (programPath: the program folder).
  TLanguageList(const QString &programPath, const QString &fileName);

  // False (list unchanged) when neither the file nor the resource exists.
  bool ReadLanguages();
  // Reads the list again and translates the names into langCode; False when
  // there was no translation (the selection is still made), and for an empty
  // code (nothing changes).
  bool LoadLanguageNames(const QString &langCode);
  int Count() const { return int(FEntries.size()); }
  const TEntry &Entry(int index) const { return FEntries[size_t(index)]; }
  // The locale name of entry index's language; empty for the system default.
  QString GetLangCode(int index) const;
  // The first entry with the identifier of code; -1 when none.
  int IndexOfLanguage(const QString &code) const;
  // Selects the entry of code (nothing when there is none).
  void SetSelectedLanguageCode(const QString &code);
  QString LanguageCode() const { return FLangCode; }
  QString CurrentLanguage() const { return FCurrentLanguage; }

private:
  bool ReadLines(QStringList &lines) const;
  void Sort();

  std::vector<TEntry> FEntries;
  QString FPath;
  QString FLangName;
  QString FLangCode;
  QString FCurrentLanguage;
};

class TLanguageMenu : public QObject {
  Q_OBJECT
public:
  TLanguageMenu(TLanguageList &list, QObject *parent = nullptr);
  ~TLanguageMenu() override;

  // The items the menu has now stay; a separator and one radio item per
  // language follow them. A menu set before loses the items added to it.
  void SetMenu(QMenu *menu);
  // Rebuilds the items (after the list changed) and checks the selected one.
  void Rebuild();
  QList<QAction *> LanguageActions() const { return FActions; }

Q_SIGNALS:
  // A language item was clicked; code is empty for "System default".
  void languageItemClicked(QMenu *menu, const QString &code);

private:
  void Clear();

  TLanguageList &FList;
  QPointer<QMenu> FMenu;
  QList<QAction *> FAdded;
  QList<QAction *> FActions;
  QActionGroup *FGroup;
};

} // namespace kelbrin
