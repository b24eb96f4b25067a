/*
 * Builds the names of numbered sections and keys, turns a task's settings into the choice of a
 * copy's form, and gives access to the program's settings.
 */
#include "task/TaskFileKeys.h"

#include "foundation/NumberUtils.h"

namespace kelbrin {

TFormChoice TaskFormChoice(const TTaskSettings &s, bool encrypt) {
  TFormChoice choice;
  // A row added to FormKeys is copied here without further code.
  for (const taskfile::TFormKey &key : taskfile::FormKeys)
    choice.*key.Choice = s.*key.Setting;
  choice.Encrypt = encrypt;
  return choice;
}

} // namespace kelbrin

namespace kelbrin::taskfile {

QString DirSection(int n) {
  return QStringLiteral("Dir") + IntToStrZero(n, 3);
}

QString Numbered(TKey word, int n) {
  return word + IntToStrZero(n, 3);
}

const TKlSettings &Prefs() {
  return ProgramContext().ProgSettings;
}

} // namespace kelbrin::taskfile
