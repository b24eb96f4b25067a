#pragma once
// Helpers of the start-up, language and settings tests: message catalogues made
// with msgfmt. The guards of the environment (TEnvGuard), the program context
// and the program's translator (TProgramGuard) are the kit's.

#include "common/ProgramGuard.h"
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
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
}

} // namespace kelbrin::test
