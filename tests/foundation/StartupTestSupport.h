#pragma once
// Helpers of the start-up, language and settings tests: message catalogues made
// with msgfmt, and guards that put back the environment, the program context and
// the program's translator.

#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"

#include "common/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

namespace kelbrin::test {

// A .po text with a UTF-8 header; entries are msgid/msgstr pairs.
inline QByteArray PoText(const std::vector<std::pair<QString, QString>> &entries,
                         const QByteArray &extra = QByteArray()) {
  QByteArray po = "msgid \"\"\nmsgstr \"\"\n"
                  "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                  "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n";
  for (const auto &[id, str] : entries)
    po += "msgid \"" + id.toUtf8() + "\"\nmsgstr \"" + str.toUtf8() + "\"\n\n";
  return po + extra;
}

// Compiles po into moFile (folders made as needed) with msgfmt; the byte order
// is "little" or "big". Fails the test when msgfmt fails.
inline void MakeCatalogue(const QString &moFile, const QByteArray &po,
                          const QString &endianness = QStringLiteral("little")) {
  TTempTree work;
  const QString poFile = work.WriteFile("messages.po", po);
  ASSERT_TRUE(QDir().mkpath(QFileInfo(moFile).absolutePath()));
  const TToolResult result =
      RunTool("msgfmt", {"--endianness=" + endianness, "-o", moFile, poFile});
  ASSERT_EQ(result.ExitCode, 0) << result.Err.constData();
}

// Sets or removes environment variables for the life of the guard.
class TEnvGuard {
public:
  TEnvGuard() = default;
  TEnvGuard(const TEnvGuard &) = delete;
  TEnvGuard &operator=(const TEnvGuard &) = delete;
  ~TEnvGuard() {
    for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
      if (it->second)
        qputenv(it->first.constData(), *it->second);
      else
        qunsetenv(it->first.constData());
    }
  }
  void Set(const char *name, const QByteArray &value) {
    Save(name);
    qputenv(name, value);
  }
  void Unset(const char *name) {
    Save(name);
    qunsetenv(name);
  }
  // No language variables at all, so only what a test sets counts.
  void ClearLanguage() {
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
      Unset(name);
  }

private:
  void Save(const char *name) {
    FSaved.emplace_back(QByteArray(name), qEnvironmentVariableIsSet(name)
                                              ? std::optional<QByteArray>(qgetenv(name))
                                              : std::nullopt);
  }
  std::vector<std::pair<QByteArray, std::optional<QByteArray>>> FSaved;
};

// Puts back the program context and the program translator's roots and
// language when the test ends.
class TProgramGuard {
public:
  TProgramGuard()
      : FContext(ProgramContext()), FRoots(Translator().LocaleRoots()),
        FLanguage(Translator().LanguageCode()) {}
  TProgramGuard(const TProgramGuard &) = delete;
  TProgramGuard &operator=(const TProgramGuard &) = delete;
  ~TProgramGuard() {
    ProgramContext() = FContext;
    Translator().SetLocaleRoots(FRoots);
    Translator().UseLanguage(FLanguage);
  }

private:
  TProgramContext FContext;
  QStringList FRoots;
  QString FLanguage;
};

} // namespace kelbrin::test
