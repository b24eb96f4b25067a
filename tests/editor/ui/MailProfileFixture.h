#pragma once
// Two profiles of the mail client under tree/tb/: "work" (def.work) and the
// default one "default" (abc.default). Returns the profiles root.

#include "common/TestSupport.h"

namespace kelbrin::test {

inline QString WriteTwoMailProfiles(const TTempTree &tree) {
  tree.MakeDir(QStringLiteral("tb/abc.default"));
  tree.MakeDir(QStringLiteral("tb/def.work"));
  tree.WriteFile(QStringLiteral("tb/profiles.ini"),
                 "[Profile0]\nName=work\nIsRelative=1\nPath=def.work\n\n"
                 "[Profile1]\nName=default\nIsRelative=1\nPath=abc.default\nDefault=1\n");
  return tree.Path(QStringLiteral("tb/"));
}

} // namespace kelbrin::test
