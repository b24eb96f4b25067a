/*
 * Recognises a help or version request among the arguments, builds its text and prints it. Callers
 * test for cqNone first, because ConsoleQueryText gives the usage for every query other than
 * cqVersion.
 */
#include "foundation/ConsoleHelp.h"

#include "foundation/KlUtils.h"

#include <cstdio>

namespace kelbrin {

TConsoleQuery GetConsoleQuery(const QStringList &args) {
  // The first match wins, so "--version --help" asks for the version.
  for (const QString &arg : args) {
    if (arg == QLatin1String("--help"))
      return cqHelp;
    if (arg == QLatin1String("--version"))
      return cqVersion;
  }
  if (args.size() == 1 && args.first() == QLatin1String("-h"))
    return cqHelp;
  return cqNone;
}

QString ConsoleQueryText(TConsoleQuery query, const QString &usage) {
  if (query == cqVersion)
    return GetTitleWithVersion(4) + u'\n';
  QString text = usage;
  if (!text.endsWith(u'\n'))
    text += u'\n';
  return text + QStringLiteral("\nFull help: ") + GetHelpUrl(QString()).toLocalFile() + u'\n';
}

int AnswerConsoleQuery(TConsoleQuery query, const QString &usage) {
  const QByteArray bytes = ConsoleQueryText(query, usage).toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  // Flushed here so that the text is out before the caller ends the program.
  std::fflush(stdout);
  return 0;
}

} // namespace kelbrin
