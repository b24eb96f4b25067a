// Arbitrary bytes as a task file: loading, checking and writing back must
// neither crash nor hang, whatever the file holds.
#include "platform/SysErrors.h"
#include "task/TaskChecks.h"
#include "task/TaskModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace kelbrin;

namespace {
QString WorkDir() {
  static QTemporaryDir dir;
  return dir.path();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString task = WorkDir() + QStringLiteral("/fuzz.buj");
  {
    QFile f(task);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      std::abort();
    f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
  }
  // Folders count as not reachable: the loader would otherwise walk whatever
  // real folder a mutated "Source" names to apply its masks.
  const auto unreachable = [](TExtensionList &, bool) { return ERROR_NOT_READY; };
  TTaskModel model;
  model.CheckVolume = unreachable;
  model.LoadTaskFile(task, true, iaNone);
  (void)CheckTaskSettings(model);
  (void)model.SaveTaskFile(WorkDir() + QStringLiteral("/out.buj"));
  TTaskModel again;
  again.CheckVolume = unreachable;
  again.LoadTaskFile(WorkDir() + QStringLiteral("/out.buj"), true, iaNone);
  return 0;
}
