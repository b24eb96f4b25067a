#pragma once
// The reading of a task file's sections into the task model's records.
// TReader reads one value with checks: a value it cannot read keeps its
// default and is recorded as a load problem (fatal or not), never turned
// silently into another setting. The groups of section "Global" are read in
// the order of the file, because later ones depend on earlier ones.

#include "foundation/IniFileUtils.h"
#include "task/TaskModel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace kelbrin::taskfile {

class TReader {
public:
  TReader(const TMemIniFile &ini, std::vector<TLoadProblem> &problems)
      : Ini(ini), FProblems(problems) {}

  const TMemIniFile &Ini;

  bool Has(const QString &s, const QString &k) const { return Ini.ValueExists(s, k); }
  QString Str(const QString &s, const QString &k, const QString &def) const {
    return Ini.ReadString(s, k, def);
  }

  void Problem(bool fatal, const QString &text) { FProblems.push_back({fatal, text}); }

  void BadValue(bool fatal, const QString &s, const QString &k, const QString &value);

  // An integer; a value that is not one keeps def and is recorded.
  qint64 Int64(const QString &s, const QString &k, qint64 def, bool fatal = true);
  int Int(const QString &s, const QString &k, int def, bool fatal = true);
  bool Bool(const QString &s, const QString &k, bool def, bool fatal = true);
  // An integer from lo to hi; another value gives fallback and is recorded.
  int Ranged(const QString &s, const QString &k, int def, int lo, int hi, int fallback,
             bool fatal = true);
  QByteArray Password(const QString &s, const QString &k, bool fatal);

private:
  std::vector<TLoadProblem> &FProblems;
};

// Section "Global" into s (the account of the command line, when given,
// replaces section "User") and the predefined sub-folder masks.
void ReadGlobalSection(TReader &r, TTaskSettings &s, const TUserAccount &cmdAltUser,
                       QStringList &maskExprs);
// Folder section sec after its source and volume: whether the folder is
// selected, its filters, time period, size limits, attributes, counters and
// sub-folders. False when its counters are stale.
bool ReadFolderSection(TReader &r, const QString &sec, TExtensionList &e);

} // namespace kelbrin::taskfile
