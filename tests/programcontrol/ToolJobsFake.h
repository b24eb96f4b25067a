#pragma once
// Tool jobs for tests: per kind a run and an editor the test sets; a kind
// whose run (editor) is not set cannot run (be edited).

#include "programcontrol/ToolJobs.h"

#include <functional>

namespace kelbrin::test {

class TToolJobsFake : public TToolJobs {
public:
  struct TKind {
    std::function<TToolJobOutcome(const QString &jobFile, TInteraction interaction, int endAction)>
        Run;
    std::function<QString(QWidget *parent, const QString &jobFile, const QString &fromBackupTask)>
        EditJob;
  };
  TKind Restore, Verify, Cleanup;
  TKind &Of(TAction kind) {
    return kind == taRestore ? Restore : kind == taVerify ? Verify : Cleanup;
  }
  const TKind &Of(TAction kind) const {
    return kind == taRestore ? Restore : kind == taVerify ? Verify : Cleanup;
  }

  bool CanRun(TAction kind) const override { return bool(Of(kind).Run); }
  TToolJobOutcome Run(TAction kind, const QString &jobFile, TInteraction interaction,
                      int endAction) override {
    return Of(kind).Run(jobFile, interaction, endAction);
  }
  bool CanEdit(TAction kind) const override { return bool(Of(kind).EditJob); }
  QString EditJob(TAction kind, QWidget *parent, const QString &jobFile,
                  const QString &fromBackupTask) override {
    return Of(kind).EditJob(parent, jobFile, fromBackupTask);
  }
};

} // namespace kelbrin::test
