/*
 * Saves a variable's value when constructed and puts it back when destroyed, so nested guards of
 * the same name must end in reverse order.
 */
#pragma once
// Sets (or, with nullopt, removes) one environment variable for a scope.

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace kelbrin::test {

class TScopedEnvVar {
public:
  TScopedEnvVar(const char *name, std::optional<QByteArray> value) : FName(name) {
    // A variable that is set but empty is kept apart from one that is not set, which the
    // destructor removes.
    if (qEnvironmentVariableIsSet(name))
      FOld = qgetenv(name);
    if (value)
      qputenv(name, *value);
    else
      qunsetenv(name);
  }
  ~TScopedEnvVar() {
    if (FOld)
      qputenv(FName, *FOld);
    else
      qunsetenv(FName);
  }
  TScopedEnvVar(const TScopedEnvVar &) = delete;
  TScopedEnvVar &operator=(const TScopedEnvVar &) = delete;

private:
  // The pointer is kept without copying the text, so the name must outlive the guard; a string
  // literal does.
  const char *FName;
  std::optional<QByteArray> FOld;
};

} // namespace kelbrin::test
