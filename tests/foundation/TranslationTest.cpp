/*
 * Builds catalogues from po text held here and checks what comes back out of them. The first two
 * tests hand the compiled bytes straight to TMoCatalog, whole, damaged or cut short. The next
 * three check, without catalogues, how a language code, the environment and the program folder
 * turn into places to search. The last three join these steps: they write catalogues into a
 * temporary folder tree, give its locale roots to a TTranslator and then call UseLanguage, which
 * has to come before lookups since it loads the catalogues they use.
 */
#include "foundation/Translation.h"
#include "foundation/MoFile.h"

#include "StartupTestSupport.h"

#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <thread>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Several tests share this text, so a change here shifts their expectations. Its entries stand for
// different cases: "Untranslated" has an empty translation, "Open" exists only under the context
// "menu", "%u file" has two plural forms, and "Fuzzy" carries the mark that makes msgfmt leave an
// entry out.
const QByteArray GermanPo = PoText(
    {{"File not found", "Datei nicht gefunden"}, {"Close", "Schließen"}, {"Untranslated", ""}},
    "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"Öffnen\"\n\n"
    "msgid \"%u file\"\nmsgid_plural \"%u files\"\n"
    "msgstr[0] \"%u Datei\"\nmsgstr[1] \"%u Dateien\"\n\n"
    "#, fuzzy\nmsgid \"Fuzzy\"\nmsgstr \"Unsicher\"\n");

// The temporary tree lives only for this call, so the compiled bytes are read back into memory and
// the caller needs no file.
QByteArray CompiledGerman(const QString &endianness = QStringLiteral("little")) {
  TTempTree tree;
  const QString file = tree.Path("de.mo");
  MakeCatalogue(file, GermanPo, endianness);
  return tree.ReadFile("de.mo");
}

// Overwrites four bytes with the lowest byte first, whatever the byte order of the machine.
// Put32(d, 4, 0x00020000) leaves 00 00 02 00 in bytes 4 to 7. The four bytes must already exist,
// as the array is not made longer.
void Put32(QByteArray &data, qsizetype offset, quint32 value) {
  for (int i = 0; i < 4; ++i)
    data[offset + i] = char((value >> (8 * i)) & 0xFF);
}

// The counterpart of Put32, so it fits only catalogues compiled as little-endian, which is the
// default of CompiledGerman.
quint32 Get32(const QByteArray &data, qsizetype offset) {
  quint32 value = 0;
  // Starts at the highest byte and shifts it up: 1C 00 00 00 gives 28. Without the cast to quint8,
  // a byte from 0x80 up could be extended with its sign and fill the higher bits with ones.
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | quint8(data.at(offset + i));
  return value;
}

// A program folder with catalogues of the domains "default" and "Units".
struct TProgramFolder {
  // Has to stay above ProgramPath: members are initialised in the order of their declaration, and
  // ProgramPath already calls Tree.Path.
  TTempTree Tree;
  QString ProgramPath = Tree.Path("opt/kb/");

  // Follows the gettext folder layout: "de" with "Units" becomes locale/de/LC_MESSAGES/Units.mo
  // below the program folder.
  void Add(const QString &language, const QString &domain, const QByteArray &po) {
    MakeCatalogue(Tree.Path("opt/kb/locale/" + language + "/LC_MESSAGES/" + domain + ".mo"), po);
  }
};

} // namespace

// ---- The catalogue reader --------------------------------------------------------

TEST(MoCatalogInterop, ReadsCataloguesOfBothByteOrders) {
  KELBRIN_REQUIRE_TOOL("msgfmt");
  for (const QString endianness : {"little", "big"}) {
    SCOPED_TRACE(endianness);
    TMoCatalog catalogue;
    QString error;
    ASSERT_TRUE(catalogue.LoadFromData(CompiledGerman(endianness), &error)) << error;
    QString text;
    ASSERT_TRUE(catalogue.Lookup("File not found", text));
    EXPECT_EQ(text, "Datei nicht gefunden");
    ASSERT_TRUE(catalogue.Lookup("Close", text));
    EXPECT_EQ(text, QString::fromUtf8("Schließen"));
    // Gettext stores a text with context as context, byte 4, text. The escape ends after 04
    // because "O" is no hex digit; a text beginning with a letter from A to F would be swallowed
    // by it.
    ASSERT_TRUE(catalogue.Lookup("menu\x04Open", text));
    EXPECT_EQ(text, QString::fromUtf8("Öffnen"));
    EXPECT_FALSE(catalogue.Lookup("Open", text)) << "a text with context is not the plain text";
    // msgfmt puts neither empty nor fuzzy entries into the catalogue, so both look like unknown
    // texts and the caller can fall back.
    EXPECT_FALSE(catalogue.Lookup("Untranslated", text));
    EXPECT_FALSE(catalogue.Lookup("Fuzzy", text));
    // Gettext keeps the header as the translation of the empty text. It must not come out as a
    // translation, yet HeaderField below still reads from it.
    EXPECT_FALSE(catalogue.Lookup("", text)) << "the header is no translation";

    ASSERT_TRUE(catalogue.LookupPlural("%u file", 1, text));
    EXPECT_EQ(text, "%u Datei");
    ASSERT_TRUE(catalogue.LookupPlural("%u file", 5, text));
    EXPECT_EQ(text, "%u Dateien");
    // Asked for without a number, a plural entry answers with its first form.
    ASSERT_TRUE(catalogue.Lookup("%u file", text));
    EXPECT_EQ(text, "%u Datei");
    EXPECT_EQ(catalogue.PluralCount(), 2);
    EXPECT_EQ(catalogue.HeaderField("content-type"), "text/plain; charset=UTF-8");
  }
}

// Each case spoils one thing in a copy of a good catalogue and expects a refusal, an error text
// and an empty catalogue. The offsets follow the mo header: revision at 4, number of texts at 8,
// key table at 12, value table at 16. A table entry takes 8 bytes, first the length and then the
// offset of a text.
TEST(MoCatalogInterop, DamagedCataloguesAreRefusedWithoutReadingOutside) {
  KELBRIN_REQUIRE_TOOL("msgfmt");
  const QByteArray good = CompiledGerman();
  const quint32 keys = Get32(good, 12);
  const quint32 values = Get32(good, 16);
  const auto size = quint32(good.size());

  struct TCase {
    const char *Name;
    std::function<void(QByteArray &)> Damage;
  };
  // Some values are chosen to overflow 32-bit sums: 0x20000000 entries of 8 bytes make 2^32, which
  // wraps to 0, and a table at 0xFFFFFFF0 wraps after 16 bytes. Such cases pass a bounds check
  // unless it computes in wider numbers. keys + 12 and values + 8 lie in the second entry of their
  // tables; the first belongs to the header.
  const TCase cases[] = {
      {"wrong magic", [](QByteArray &d) { d[0] = char(d[0] ^ 0x5A); }},
      {"unknown revision", [](QByteArray &d) { Put32(d, 4, 0x00020000); }},
      {"count past the end", [](QByteArray &d) { Put32(d, 8, 0x20000000); }},
      {"key table past the end", [size](QByteArray &d) { Put32(d, 12, size - 4); }},
      {"value table far past the end", [](QByteArray &d) { Put32(d, 16, 0xFFFFFFF0); }},
      {"key offset past the end", [keys, size](QByteArray &d) { Put32(d, keys + 12, size - 1); }},
      {"value length past the end", [values](QByteArray &d) { Put32(d, values + 8, 0xFFFFFFFF); }},
      {"empty file", [](QByteArray &d) { d.clear(); }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh copy for each case, so that a refusal comes from this damage alone.
    QByteArray data = good;
    c.Damage(data);
    TMoCatalog catalogue;
    QString error;
    EXPECT_FALSE(catalogue.LoadFromData(data, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(catalogue.IsEmpty());
  }
  TTempTree tree;
  // Opening a fifo for reading normally waits until somebody opens it for writing. Nobody does
  // here, so a loader that simply opened the path would hang the test.
  ASSERT_EQ(::mkfifo(QFile::encodeName(tree.Path("fifo.mo")).constData(), 0600), 0);
  TMoCatalog fromFifo;
  EXPECT_FALSE(fromFifo.LoadFromFile(tree.Path("fifo.mo"))) << "returns instead of waiting";
  EXPECT_FALSE(fromFifo.LoadFromFile(tree.Path("missing.mo")));

  // Cut off anywhere: either refused, or (cut inside unused bytes) still readable.
  for (qsizetype length = 0; length < good.size(); ++length) {
    TMoCatalog catalogue;
    // No particular length is expected to fail. What counts is that a catalogue which loads also
    // gives the right text, and that no length leads the reader out of the buffer.
    if (catalogue.LoadFromData(good.left(length))) {
      QString text;
      EXPECT_TRUE(catalogue.Lookup("File not found", text)) << "length " << length;
    }
  }
}

// ---- Languages, folders and fallbacks ----------------------------------------------

TEST(Translation, CatalogueFolderNamesGoFromSpecificToGeneral) {
  // The rows fix the rules: "-" becomes "_", the language goes to lower and the region to upper
  // case, and a character set after the dot is dropped, so "PT-br" gives pt_BR and then pt. With a
  // modifier, the region alone is tried before the modifier alone. The C and POSIX locales give no
  // names, nor do codes with path parts, since a name becomes a folder in a path.
  const struct {
    const char *Code;
    QStringList Names;
  } cases[] = {
      {"de", {"de"}},
      {"de-DE", {"de_DE", "de"}},
      {"PT-br", {"pt_BR", "pt"}},
      {"de_AT.UTF-8", {"de_AT", "de"}},
      {"sr_RS@latin", {"sr_RS@latin", "sr_RS", "sr@latin", "sr"}},
      {"C", {}},
      {"POSIX", {}},
      {"C.UTF-8", {}},
      {"", {}},
      {"../../etc", {}},
      {"de/../x", {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CatalogueFolderNames(c.Code), c.Names) << c.Code;
}

// LANGUAGE is a list and comes first; after it counts one of LC_ALL, LC_MESSAGES and LANG, the
// first that is set. "nl:fr" with LANG de_DE therefore gives nl, fr, de_DE. The codes keep their
// character set, which CatalogueFolderNames drops later.
TEST(Translation, SystemLanguagesFollowTheEnvironmentInOrder) {
  const struct {
    const char *Language, *All, *Messages, *Lang;
    QStringList Codes;
  } cases[] = {
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", {"de_DE.UTF-8"}},
      {nullptr, "fr_FR", "it_IT", "de_DE", {"fr_FR"}},
      {nullptr, nullptr, "it_IT", "de_DE", {"it_IT"}},
      {"nl:fr", nullptr, nullptr, "de_DE", {"nl", "fr", "de_DE"}},
      {nullptr, nullptr, nullptr, "C.UTF-8", {}},
      {nullptr, nullptr, nullptr, nullptr, {}},
  };
  for (const auto &c : cases) {
    TEnvGuard env;
    // Clears the settings of the machine first, so that a nullptr in a row really means an unset
    // variable.
    env.ClearLanguage();
    if (c.Language)
      env.Set("LANGUAGE", c.Language);
    if (c.All)
      env.Set("LC_ALL", c.All);
    if (c.Messages)
      env.Set("LC_MESSAGES", c.Messages);
    if (c.Lang)
      env.Set("LANG", c.Lang);
    EXPECT_EQ(SystemLanguageCodes(), c.Codes);
  }
}

// The folder beside the program goes first, so its own catalogues win over those in the shared
// folder of the same prefix.
TEST(Translation, InstalledProgramAlsoSearchesSharedLocaleFolder) {
  EXPECT_EQ(DefaultLocaleRoots("/opt/kb/"), QStringList{"/opt/kb/locale"});
  EXPECT_EQ(DefaultLocaleRoots("/usr/bin/"), (QStringList{"/usr/bin/locale", "/usr/share/locale"}));
}

TEST(TranslationInterop, LanguageChangesWhileRunningAndFallsBackToEnglish) {
  KELBRIN_REQUIRE_TOOL("msgfmt");
  TEnvGuard env;
  env.ClearLanguage();
  TProgramFolder folder;
  folder.Add("de", "default", GermanPo);
  folder.Add("de_AT", "default", PoText({{"Close", "Zumachen"}}));
  folder.Add("fr", "default", PoText({{"File not found", "Fichier introuvable"}}));
  // "Close" is also in the default domain and must be taken from there by Translate; "Version" is
  // only here and shows that the added domain is searched too.
  folder.Add("de", "Units", PoText({{"Version", "Fassung"}, {"Close", "Units-Schließen"}}));

  TTranslator translator;
  translator.SetLocaleRoots(DefaultLocaleRoots(folder.ProgramPath));
  translator.AddDomain("Units");

  // The rows run on one translator, and German comes back at the end to show that nothing of the
  // languages between remains. In the "de-AT" row only "Close" is in the de_AT catalogue, so "File
  // not found" has to come from de.
  const struct {
    const char *Code;
    const char *FileNotFound, *Close, *Version;
  } cases[] = {
      {"de", "Datei nicht gefunden", "Schließen", "Fassung"},
      {"fr", "Fichier introuvable", "Close", "Version"},
      {"de-AT", "Datei nicht gefunden", "Zumachen", "Fassung"}, // de_AT first, then de
      {"en", "File not found", "Close", "Version"},
      {"it", "File not found", "Close", "Version"}, // no catalogue: the English text
      {"", "File not found", "Close", "Version"},   // no system language
      {"de", "Datei nicht gefunden", "Schließen", "Fassung"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Code);
    translator.UseLanguage(c.Code);
    EXPECT_EQ(translator.Translate("File not found"), QString::fromUtf8(c.FileNotFound));
    EXPECT_EQ(translator.Translate(QStringLiteral("Close")), QString::fromUtf8(c.Close));
    EXPECT_EQ(translator.Translate("Version"), QString::fromUtf8(c.Version));
    EXPECT_EQ(translator.Translate("Not in any catalogue"), "Not in any catalogue");
    // A language without a catalogue, such as "it", is no load error.
    EXPECT_TRUE(translator.LoadErrors().isEmpty());
  }
  // Relies on the last row having left German in use. TranslateIn stays in the named domain: "File
  // not found" is only in the default one and comes back untranslated.
  EXPECT_EQ(translator.TranslateIn("Units", "Close"), QString::fromUtf8("Units-Schließen"));
  EXPECT_EQ(translator.TranslateIn("Units", "File not found"), "File not found");
  EXPECT_EQ(translator.TranslatePlural("%u file", "%u files", 3), "%u Dateien");
  // Without a catalogue the number chooses between the two English texts passed in.
  translator.UseLanguage("en");
  EXPECT_EQ(translator.TranslatePlural("%u file", "%u files", 1), "%u file");
  EXPECT_EQ(translator.TranslatePlural("%u file", "%u files", 3), "%u files");

  // Must be set before UseLanguage, where the empty code stands for the languages of the system.
  env.Set("LANGUAGE", "fr:de");
  translator.UseLanguage("");
  EXPECT_EQ(translator.EffectiveLanguage(), "fr");
  EXPECT_EQ(translator.Translate("File not found"), "Fichier introuvable");
  EXPECT_EQ(translator.Translate("Close"), QString::fromUtf8("Schließen"))
      << "from the next language";
}

TEST(TranslationInterop, DamagedCatalogueIsPassedOverForTheNextPlace) {
  KELBRIN_REQUIRE_TOOL("msgfmt");
  TTempTree tree;
  // An installed program: <prefix>/bin with a broken catalogue beside it and a
  // good one in <prefix>/share/locale.
  tree.WriteFile("usr/bin/locale/de/LC_MESSAGES/default.mo", "\xde\x12\x04\x95 cut off");
  MakeCatalogue(tree.Path("usr/share/locale/de/LC_MESSAGES/default.mo"), GermanPo);
  // The German file beside the program begins with a valid magic number but ends inside the
  // header; this one is long enough and has a wrong magic number. There is no good French file, so
  // French ends with the English text and no catalogue.
  tree.WriteFile("usr/share/locale/fr/LC_MESSAGES/default.mo", QByteArray(4096, 'x'));

  TTranslator translator;
  translator.SetLocaleRoots(DefaultLocaleRoots(tree.Path("usr/bin/")));
  translator.UseLanguage("de");
  EXPECT_EQ(translator.Translate("File not found"), "Datei nicht gefunden");
  // The damaged file is reported with its path although a good one was found after it.
  ASSERT_EQ(translator.LoadErrors().size(), 1);
  EXPECT_TRUE(translator.LoadErrors().first().startsWith(
      tree.Path("usr/bin/locale/de/LC_MESSAGES/default.mo") + ": "));

  translator.UseLanguage("fr");
  EXPECT_EQ(translator.Translate("File not found"), "File not found");
  // One error again, not two: the list starts anew with each switch of language.
  EXPECT_EQ(translator.LoadErrors().size(), 1);
  EXPECT_EQ(translator.CatalogueCount(), 0);
}

// Four threads look up texts while this one switches languages. Each text is judged by itself,
// because a switch may fall between the two lookups and then both languages are right. The English
// texts are allowed as well, for "en" and for the time before the first switch.
TEST(TranslationInterop, LookupsInOtherThreadsSeeWholeLanguagesDuringSwitches) {
  KELBRIN_REQUIRE_TOOL("msgfmt");
  TProgramFolder folder;
  folder.Add("de", "default", GermanPo);
  folder.Add("fr", "default",
             PoText({{"File not found", "Fichier introuvable"}, {"Close", "Fermer"}}));
  TTranslator translator;
  translator.SetLocaleRoots(DefaultLocaleRoots(folder.ProgramPath));

  // The threads hold these variables and the translator by reference. They must be joined before
  // the scope ends, so no ASSERT may return early in between: destroying a running std::thread
  // ends the program.
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!stop.load()) {
        const QString a = translator.Translate("File not found");
        const QString b = translator.Translate("Close");
        const bool ok =
            a == "Datei nicht gefunden" || a == "Fichier introuvable" || a == "File not found";
        const bool okB = b == QString::fromUtf8("Schließen") || b == "Fermer" || b == "Close";
        if (!ok || !okB)
          ++mixed;
      }
    });
  for (int i = 0; i < 40; ++i)
    translator.UseLanguage(i % 3 == 0 ? "de" : i % 3 == 1 ? "fr" : "en");
  // Has to come before the joins, since the readers loop until they see it.
  stop = true;
  for (std::thread &reader : readers)
    reader.join();
  EXPECT_EQ(mixed.load(), 0);
}
