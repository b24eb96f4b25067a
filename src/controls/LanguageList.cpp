/*
 * Reads a language list from a text file or the program's resource, puts translated names over the
 * original ones and shows the result as radio items in a menu. Entries are matched by language
 * identifier, not by position or name, so sorting and translating can move them freely. A click
 * only reports a code; the selection itself changes through SetSelectedLanguageCode. The menu
 * items hold entry indexes and the menu holds a reference to the list, so Rebuild must follow a
 * change of the list, and the list must outlive the menu.
 */
#include "controls/LanguageList.h"

#include "foundation/AnsiText.h"
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"

#include <QActionGroup>
#include <QFile>
#include <QMenu>
#include <algorithm>

namespace kelbrin {

namespace {

const char *const ResourceList = ":/kelbrin/languages.cfg";

QStringList ReadTextLines(const QString &fileName) {
  QFile file(fileName);
  // A file that cannot be opened gives no lines; an empty one gives a single empty line, which
  // ParseLine drops.
  if (!file.open(QIODevice::ReadOnly))
    return {};
  QString text = Utf8OrAnsi(file.readAll());
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text.split(u'\n');
}

// code and name of one line; false for lines without both.
bool ParseLine(const QString &rawLine, QString &code, QString &name) {
  QString line = rawLine.trimmed();
  if (line.isEmpty() || line.startsWith(u'#'))
    return false;
  // "de-DE=Deutsch # note" gives the code "de-DE" and the name "Deutsch"; trimming drops the blank
  // before "#".
  code = ReadNextItem(line, u'=');
  name = ReadNextItem(line, u'#').trimmed();
  return !code.isEmpty() && !name.isEmpty();
}

} // namespace

TLanguageList::TLanguageList(const QString &programPath, const QString &fileName)
    : FPath(programPath.endsWith(u'/') || programPath.isEmpty() ? programPath : programPath + u'/'),
      FLangName(fileName) {
  ReadLanguages();
}

bool TLanguageList::ReadLines(QStringList &lines) const {
  const QString source = FLangName.isEmpty() ? QLatin1String(ResourceList) : FPath + FLangName;
  if (!QFile::exists(source))
    return false;
  lines = ReadTextLines(source);
  return true;
}

void TLanguageList::Sort() {
  // Stable, so names that differ only in case keep their previous order.
  std::stable_sort(FEntries.begin(), FEntries.end(), [](const TEntry &a, const TEntry &b) {
    return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
  });
}

bool TLanguageList::ReadLanguages() {
  QStringList lines;
  if (!ReadLines(lines))
    return false;
  FEntries.clear();
  FEntries.push_back({_("&System default"), 0});
  for (const QString &line : lines) {
    QString code, name;
    if (ParseLine(line, code, name))
      FEntries.push_back({name, LangCodeToLangId(code)});
  }
  Sort();
  return true;
}

bool TLanguageList::LoadLanguageNames(const QString &langCode) {
  if (langCode.isEmpty())
    return false;
  // Starts again from the original names: those of the resource are the keys for TranslateText,
  // and names already translated would not serve as keys.
  ReadLanguages();
  bool translated = false;
  if (FLangName.isEmpty()) {
    // Starts at 1 because the default entry's name already went through _() in ReadLanguages. Its
    // leading "&" sorts before letters, which keeps it at index 0.
    for (size_t i = 1; i < FEntries.size(); ++i)
      FEntries[i].Name = TranslateText(QStringLiteral("languages"), FEntries[i].Name);
    translated = true;
  } else {
    QString file =
        FPath + QStringLiteral("locale/") + langCode + QStringLiteral("/LC_MESSAGES/") + FLangName;
    if (!QFile::exists(file))
      file = FPath + QStringLiteral("locale/") + langCode.left(2) +
             QStringLiteral("/LC_MESSAGES/") + FLangName;
    if (QFile::exists(file)) {
      translated = true;
      for (const QString &line : ReadTextLines(file)) {
        QString code, name;
        if (!ParseLine(line, code, name))
          continue;
        // The translated file may have another order or lack languages: codes not in the list are
        // skipped, and entries it does not mention keep their original names.
        const int index = IndexOfLanguage(code);
        if (index >= 0)
          FEntries[size_t(index)].Name = name;
      }
    }
  }
  // The order depends on the names, so it is made anew after translating. The selection comes last
  // because it copies the entry's name, which must be the translated one by then.
  Sort();
  SetSelectedLanguageCode(langCode);
  return translated;
}

QString TLanguageList::GetLangCode(int index) const {
  return index >= 0 && index < Count() ? LcidToLangCode(FEntries[size_t(index)].Id) : QString();
}

int TLanguageList::IndexOfLanguage(const QString &code) const {
  const quint32 id = LangCodeToLangId(code);
  for (int i = 0; i < Count(); ++i)
    if (FEntries[size_t(i)].Id == id)
      return i;
  return -1;
}

// An unknown code leaves the former selection in place. The name is a copy, so a later
// ReadLanguages alone does not refresh it.
void TLanguageList::SetSelectedLanguageCode(const QString &code) {
  const int index = IndexOfLanguage(code);
  if (index < 0)
    return;
  FLangCode = code;
  FCurrentLanguage = FEntries[size_t(index)].Name;
}

// ---- TLanguageMenu ----------------------------------------------------------------------

TLanguageMenu::TLanguageMenu(TLanguageList &list, QObject *parent)
    : QObject(parent), FList(list), FGroup(new QActionGroup(this)) {
  FGroup->setExclusive(true);
}

TLanguageMenu::~TLanguageMenu() {
  Clear();
}

void TLanguageMenu::Clear() {
  // Items of a menu that is gone went with it.
  if (FMenu)
    for (QAction *a : std::as_const(FAdded)) {
      FMenu->removeAction(a);
      delete a;
    }
  FAdded.clear();
  FActions.clear();
}

void TLanguageMenu::SetMenu(QMenu *menu) {
  Clear();
  FMenu = menu;
  Rebuild();
}

void TLanguageMenu::Rebuild() {
  if (!FMenu)
    return;
  // Must be worked out before Clear empties FAdded. With 2 items of the menu's own, a separator
  // and 3 languages, 6 > 4 asks for a separator; with 3 languages alone, 3 > 3 does not.
  const bool ownItems = FMenu->actions().size() > FAdded.size();
  Clear();
  if (ownItems)
    FAdded << FMenu->addSeparator();
  const int selected = FList.IndexOfLanguage(FList.LanguageCode());
  for (int i = 0; i < FList.Count(); ++i) {
    QAction *a = FMenu->addAction(FList.Entry(i).Name);
    a->setCheckable(true);
    // Without a selected code nothing is checked, whatever index the empty code yields.
    a->setChecked(!FList.LanguageCode().isEmpty() && i == selected);
    FGroup->addAction(a);
    connect(a, &QAction::triggered, this, [this, a, i] {
      a->setChecked(true);
      Q_EMIT languageItemClicked(FMenu, FList.GetLangCode(i));
    });
    FAdded << a;
    FActions << a;
  }
}

} // namespace kelbrin
