/*
 * Translates texts through .mo catalogues, searched by text domain and language, and gives back
 * the source text when none has it. TTranslator keeps its settings and loaded catalogues in one
 * state object. A change copies that state, alters it, reloads the catalogues and swaps the new
 * state in; a lookup takes a snapshot and works on it undisturbed. The free functions at the end
 * share one translator, created at first use with the locale folders of the program.
 */
#include "foundation/Translation.h"

#include "foundation/MoFile.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"

#include <QFileInfo>
#include <QHash>
#include <vector>

namespace kelbrin {

using TCatalogueList = std::vector<std::shared_ptr<const TMoCatalog>>;

// Not modified once published, which is why readers need no lock beyond Snapshot. Roots, the
// domains and Code are settings; Effective, Errors and Catalogues are derived from them by
// LoadCatalogues.
struct TTranslator::TState {
  QStringList Roots;
  QString DefaultDomain = QString::fromLatin1(DefaultTextDomain);
  QStringList ExtraDomains;
  // Empty means the languages of the environment.
  QString Code;
  QString Effective = QStringLiteral("en");
  QStringList Errors;
  QHash<QString, TCatalogueList> Catalogues; // by domain, most specific language first

  // The order is the order of lookup, with the default domain first.
  QStringList AllDomains() const { return QStringList{DefaultDomain} + ExtraDomains; }
};

namespace {

bool IsNoLanguage(const QString &code) {
  // Code set and modifier are cut off first, so "C.UTF-8" counts as no language too.
  const QString base = code.section(u'.', 0, 0).section(u'@', 0, 0);
  return base.isEmpty() || base == u"C" || base == u"POSIX";
}

// Only the characters of locale names: a code from a settings file or the
// command line must not lead the catalogue search into other folders.
bool IsLanguageCode(const QString &code) {
  if (code.startsWith(u'.'))
    return false;
  for (const QChar ch : code) {
    const char16_t c = ch.unicode();
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                    (c >= u'0' && c <= u'9') || c == u'_' || c == u'-' || c == u'.' || c == u'@';
    if (!ok)
      return false;
  }
  return true;
}

// The folder names to try for the language (or, for an empty code, the system's).
QStringList LanguageFolders(const QString &code) {
  // Ordered by preference, and a repeated name keeps its first place: "de_AT" followed by "de"
  // gives de_AT, de. An explicit code that is refused gives an empty list; the system's languages
  // do not step in.
  QStringList folders;
  const QStringList codes = code.isEmpty() ? SystemLanguageCodes() : QStringList{code};
  for (const QString &c : codes) {
    for (const QString &name : CatalogueFolderNames(c))
      if (!folders.contains(name))
        folders.append(name);
  }
  return folders;
}

bool LookupIn(const QHash<QString, TCatalogueList> &catalogues, const QString &domain,
              QByteArrayView key, QString &translation) {
  const auto it = catalogues.constFind(domain);
  if (it == catalogues.constEnd())
    return false;
  // The more specific catalogue is asked first, so a text missing in de_AT can still come from de.
  for (const auto &catalogue : *it)
    if (catalogue->Lookup(key, translation))
      return true;
  return false;
}

} // namespace

// ---- Language codes and places -------------------------------------------------

QStringList SystemLanguageCodes() {
  QStringList codes;
  const auto add = [&codes](const QString &code) {
    if (!IsNoLanguage(code) && !codes.contains(code))
      codes.append(code);
  };
  // LANGUAGE is a list in order of preference and goes before the single locale read below.
  for (const QString &code : qEnvironmentVariable("LANGUAGE").split(u':', Qt::SkipEmptyParts))
    add(code.trimmed());
  for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const QString value = qEnvironmentVariable(name).trimmed();
    if (!value.isEmpty()) {
      add(value);
      // The first variable that is set decides, even when add refuses it: with LC_ALL=C a German
      // LANG is not looked at.
      break;
    }
  }
  return codes;
}

// Lists names from most to least specific: "sr_RS.UTF-8@latin" gives sr_RS@latin, sr_RS, sr@latin,
// sr. An unusable code gives an empty list.
QStringList CatalogueFolderNames(const QString &code) {
  QString rest = code.trimmed();
  if (IsNoLanguage(rest) || !IsLanguageCode(rest))
    return {};
  QString modifier;
  // The modifier must be cut off before the code set, which stands in front of it; truncating at
  // the dot first would lose it.
  const qsizetype at = rest.indexOf(u'@');
  if (at >= 0) {
    modifier = rest.mid(at);
    rest.truncate(at);
  }
  const qsizetype dot = rest.indexOf(u'.');
  if (dot >= 0)
    rest.truncate(dot); // the code set says nothing about the language
  rest.replace(u'-', u'_');
  const qsizetype sep = rest.indexOf(u'_');
  const QString language = (sep < 0 ? rest : rest.left(sep)).toLower();
  QString country = sep < 0 ? QString() : rest.mid(sep + 1);
  // Two-letter countries are put in capitals, so "pt-br" becomes pt_BR. Longer parts keep their
  // spelling, as folder names may be case-sensitive.
  if (country.size() == 2)
    country = country.toUpper();
  if (language.isEmpty())
    return {};

  QStringList names;
  if (!country.isEmpty()) {
    const QString full = language + u'_' + country;
    if (!modifier.isEmpty())
      names.append(full + modifier);
    names.append(full);
  }
  if (!modifier.isEmpty())
    names.append(language + modifier);
  names.append(language);
  return names;
}

QStringList DefaultLocaleRoots(const QString &programPath) {
  // The final slash goes so that the last folder name can be compared with "bin"; a lone "/" is
  // kept.
  const QString folder =
      programPath.endsWith(u'/') && programPath.size() > 1 ? programPath.chopped(1) : programPath;
  QStringList roots{JoinPath(folder, QStringLiteral("locale"))};
  if (ExtractLastDir(folder) == u"bin")
    roots.append(JoinPath(GetParentDir(folder), QStringLiteral("share/locale")));
  return roots;
}

// ---- TTranslator ---------------------------------------------------------------

TTranslator::TTranslator() : FState(std::make_shared<const TState>()) {}

TTranslator::~TTranslator() = default;

std::shared_ptr<const TTranslator::TState> TTranslator::Snapshot() const {
  // Held just to copy the pointer. The copy keeps the state alive for its holder even after
  // Rebuild has put another in place.
  std::lock_guard lock(FSnapshotLock);
  return FState;
}

void TTranslator::Rebuild(const std::function<void(TState &)> &change) {
  // Held for the whole change: two threads starting from the same copy would otherwise lose one of
  // the changes. FSnapshotLock is taken only for the swap, so lookups do not wait for files to
  // load. If something throws before that, the old state stays in use.
  std::lock_guard changeLock(FChangeLock);
  auto state = std::make_shared<TState>(*Snapshot());
  change(*state);
  LoadCatalogues(*state);
  std::lock_guard lock(FSnapshotLock);
  FState = std::move(state);
}

void TTranslator::LoadCatalogues(TState &state) {
  // The copy still holds the catalogues and errors of the previous state.
  state.Catalogues.clear();
  state.Errors.clear();
  const QStringList folders = LanguageFolders(state.Code);
  // Taken from the names to try, before it is known whether a catalogue exists for them.
  state.Effective = folders.isEmpty() ? QStringLiteral("en") : folders.first();
  for (const QString &domain : state.AllDomains()) {
    TCatalogueList &list = state.Catalogues[domain];
    // Languages run outside and roots inside, so each language adds at most one catalogue to a
    // domain and the list stays ordered from specific to general.
    for (const QString &language : folders) {
      for (const QString &root : state.Roots) {
        const QString file = root + u'/' + language + QStringLiteral("/LC_MESSAGES/") + domain +
                             QStringLiteral(".mo");
        // A missing file is normal and leaves no error.
        if (!QFileInfo(file).isFile())
          continue;
        auto catalogue = std::make_shared<TMoCatalog>();
        QString error;
        if (catalogue->LoadFromFile(file, &error)) {
          list.push_back(std::move(catalogue));
          break; // the first root that has this language wins
        }
        // A file that cannot be loaded is noted, and the next root is tried for the same language.
        state.Errors.append(file + QStringLiteral(": ") + error);
      }
    }
  }
}

void TTranslator::SetLocaleRoots(const QStringList &roots) {
  Rebuild([&roots](TState &state) { state.Roots = roots; });
}

QStringList TTranslator::LocaleRoots() const {
  return Snapshot()->Roots;
}

void TTranslator::SetDefaultDomain(const QString &domain) {
  Rebuild([&domain](TState &state) {
    // Taken out of the extra domains so that it is not searched twice. The former default domain
    // is replaced, not kept as an extra one.
    state.ExtraDomains.removeAll(domain);
    state.DefaultDomain = domain;
  });
}

void TTranslator::AddDomain(const QString &domain) {
  // Spares a reload of every catalogue when there is nothing to add. The test is repeated inside
  // the change because another thread may have added the domain in between.
  if (domain.isEmpty() || Domains().contains(domain))
    return;
  Rebuild([&domain](TState &state) {
    if (domain != state.DefaultDomain && !state.ExtraDomains.contains(domain))
      state.ExtraDomains.append(domain);
  });
}

QStringList TTranslator::Domains() const {
  return Snapshot()->AllDomains();
}

void TTranslator::UseLanguage(const QString &code) {
  // Setting the same code again still reloads the files and, when it is empty, reads the
  // environment anew.
  Rebuild([&code](TState &state) { state.Code = code.trimmed(); });
}

QString TTranslator::LanguageCode() const {
  return Snapshot()->Code;
}

QString TTranslator::EffectiveLanguage() const {
  return Snapshot()->Effective;
}

QStringList TTranslator::LoadErrors() const {
  return Snapshot()->Errors;
}

int TTranslator::CatalogueCount() const {
  const auto state = Snapshot();
  int count = 0;
  // Counts files and not languages: de_AT and de in one domain make two.
  for (const TCatalogueList &list : state->Catalogues)
    count += int(list.size());
  return count;
}

QString TTranslator::Translate(const char *text) const {
  if (text == nullptr)
    return QString();
  const auto state = Snapshot();
  QString translation;
  // Domains come before languages: a general translation in the default domain wins over a more
  // specific one in an extra domain.
  for (const QString &domain : state->AllDomains())
    if (LookupIn(state->Catalogues, domain, QByteArrayView(text), translation))
      return translation;
  return QString::fromUtf8(text);
}

QString TTranslator::Translate(const QString &text) const {
  const auto state = Snapshot();
  const QByteArray key = text.toUtf8();
  QString translation;
  for (const QString &domain : state->AllDomains())
    if (LookupIn(state->Catalogues, domain, key, translation))
      return translation;
  return text;
}

QString TTranslator::TranslateIn(const QString &domain, const QString &text) const {
  const auto state = Snapshot();
  QString translation;
  // Searches the named domain alone; a domain that was never added gives the text back unchanged.
  return LookupIn(state->Catalogues, domain, text.toUtf8(), translation) ? translation : text;
}

QString TTranslator::TranslatePlural(const QString &singular, const QString &plural,
                                     quint64 n) const {
  const auto state = Snapshot();
  // Catalogues are searched by the singular alone, and n selects the form.
  const QByteArray key = singular.toUtf8();
  QString translation;
  for (const QString &domain : state->AllDomains()) {
    const auto it = state->Catalogues.constFind(domain);
    if (it == state->Catalogues.constEnd())
      continue;
    for (const auto &catalogue : *it)
      if (catalogue->LookupPlural(key, n, translation))
        return translation;
  }
  // Without a catalogue the English rule applies, so 0 takes the plural.
  return n == 1 ? singular : plural;
}

// ---- The program's translator ----------------------------------------------------

TTranslator &Translator() {
  // Runs once, even when several threads call first. The program path is read here, so it must be
  // set before the first translation. Setting the roots also does the first load, in the system's
  // language as no code is set yet.
  static TTranslator *translator = [] {
    // Never destroyed: threads may still translate while the program ends.
    auto *t = new TTranslator;
    t->SetLocaleRoots(DefaultLocaleRoots(ProgramContext().ProgramPath));
    return t;
  }();
  return *translator;
}

QString _(const char *text) {
  return Translator().Translate(text);
}

QString _(const QString &text) {
  return Translator().Translate(text);
}

QString TranslateText(const QString &domain, const QString &text) {
  return Translator().TranslateIn(domain, text);
}

} // namespace kelbrin
