#pragma once
// Puts back the program-wide state a test changes: the program context
// (settings, paths, names) and the program translator's catalogue roots and
// language. For test executables that link the foundation library.

#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"

#include <QString>
#include <QStringList>

namespace kelbrin::test {

class TProgramGuard {
public:
  TProgramGuard()
      : FContext(ProgramContext()), FRoots(Translator().LocaleRoots()),
        FLanguage(Translator().LanguageCode()) {}
  ~TProgramGuard() {
    ProgramContext() = FContext;
    // Changing either loads the catalogues again: only when the test did.
    if (Translator().LocaleRoots() != FRoots)
      Translator().SetLocaleRoots(FRoots);
    if (Translator().LanguageCode() != FLanguage)
      Translator().UseLanguage(FLanguage);
  }
  TProgramGuard(const TProgramGuard &) = delete;
  TProgramGuard &operator=(const TProgramGuard &) = delete;

private:
  TProgramContext FContext;
  QStringList FRoots;
  QString FLanguage;
};

} // namespace kelbrin::test
