#pragma once
// Translation of user texts through message catalogues, switchable while the
// program runs.
//
// A catalogue of text domain D for language L lies in
//   <root>/<L>/LC_MESSAGES/<D>.mo
// for each root in turn: <program folder>/locale, then <prefix>/share/locale
// of an installed program (the folder above the program folder, when the program
// lies in <prefix>/bin). For a language code such as "de-AT" the folders
// "de_AT" and then "de" are tried; texts missing in the first are taken from the
// second. An empty code stands for the system's languages (SystemLanguageCodes).
// Where no catalogue has a text, the text itself (the English source) is used.
//
// Texts of the program are looked up in the default domain first and then in
// every domain added with AddDomain, in the order added (the domains of units
// and libraries whose texts the program shows).
//
// Threads: every lookup may run in any thread at any time, also while another
// thread switches the language; a lookup sees either the old or the new
// catalogues, never a mix. Switching, adding domains and changing roots are
// serialised among themselves.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

namespace kelbrin {

// The domain of the program's own texts.
inline constexpr char DefaultTextDomain[] = "default";

class TTranslator {
public:
  // No catalogues and no roots: every text translates to itself.
  TTranslator();
  ~TTranslator();
  TTranslator(const TTranslator &) = delete;
  TTranslator &operator=(const TTranslator &) = delete;

  // Folders that hold <code>/LC_MESSAGES/<domain>.mo, searched in order; the
  // catalogues of the current language are loaded again from them.
  void SetLocaleRoots(const QStringList &roots);
  QStringList LocaleRoots() const;
  // The domain searched first (DefaultTextDomain unless changed).
  void SetDefaultDomain(const QString &domain);
  // Adds a domain searched after the default domain; a domain already known is
  // not added twice. Its catalogues are loaded for the current language.
  void AddDomain(const QString &domain);
  QStringList Domains() const; // the default domain first

  // Switches to the catalogues of code ("de", "de-DE", "pt_BR"; empty = the
  // system's languages). Catalogues that cannot be read or are damaged are
  // passed over (see LoadErrors); their texts stay untranslated.
  void UseLanguage(const QString &code);
  // The code given to the last UseLanguage (empty = system languages).
  QString LanguageCode() const;
  // The language in use as a folder name ("de_DE", "fr"): the given code, or for
  // an empty code the first system language; "en" when there is none.
  QString EffectiveLanguage() const;
  // One line per catalogue that was found but refused at the last switch:
  // the file name, ": " and the reason.
  QStringList LoadErrors() const;
  // Number of catalogues in use over all domains.
  int CatalogueCount() const;

  // The translation of text (UTF-8 source text) in the default domain and then
  // the added domains; text itself when none has it.
  QString Translate(const char *text) const;
  QString Translate(const QString &text) const;
  // The same in one domain only.
  QString TranslateIn(const QString &domain, const QString &text) const;
  // The form for count n (see TMoCatalog::PluralIndex) of the plural entry whose
  // singular text is singular; singular for n = 1 and plural otherwise when no
  // catalogue has it.
  QString TranslatePlural(const QString &singular, const QString &plural, quint64 n) const;

private:
  struct TState;
  std::shared_ptr<const TState> Snapshot() const;
  // Applies change to a copy of the state, loads its catalogues and makes it current.
  void Rebuild(const std::function<void(TState &)> &change);
  static void LoadCatalogues(TState &state);

  mutable std::mutex FSnapshotLock; // guards FState only (the pointer, not the state)
  std::mutex FChangeLock;           // serialises changes
  std::shared_ptr<const TState> FState;
};

// The program's translator. Its roots are set from the program folder on first use.
TTranslator &Translator();

// The suite's translation functions on Translator().
QString _(const char *text);
QString _(const QString &text);
QString TranslateText(const QString &domain, const QString &text);

// The system's languages in order of preference, as given by LANGUAGE (a list
// separated by ":"), then the first of LC_ALL, LC_MESSAGES and LANG that is set;
// "C" and "POSIX" stand for no language. Codes as the variables give them
// ("de_DE.UTF-8", "fr").
QStringList SystemLanguageCodes();
// Folder names to try for a language code, most specific first: "de-DE.UTF-8"
// gives "de_DE", "de"; "sr_RS@latin" gives "sr_RS@latin", "sr_RS", "sr@latin",
// "sr". Empty for an empty code or "C"/"POSIX".
QStringList CatalogueFolderNames(const QString &code);
// The catalogue roots of a program living in programPath (see above).
QStringList DefaultLocaleRoots(const QString &programPath);

} // namespace kelbrin
