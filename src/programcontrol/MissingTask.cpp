/*
 * Reports a missing job or task file by one of two routes, chosen by the interaction mode and by
 * who started the run: a log entry plus standard error, or a message box through the caller's
 * asker.
 */
#include "programcontrol/MissingTask.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"

namespace kelbrin {

quint32 MissingTaskEventId(int kind) {
  return kind == taRestore ? 0xC000000F : kind == taVerify ? 0xC0000014 : 0xC0000010;
}

void ReportMissingTask(TUserInteraction &asker, const QString &fileName, TInteraction interaction,
                       int kind, bool byScheduler) {
  const QString text = GetExitCodeText(TExitCode::TaskNotFound) + QStringLiteral("\r\n") +
                       SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {fileName});
  // Either condition is enough: a scheduler start in error-prompt mode still takes this branch,
  // and asker is then left untouched.
  if (IsQuietMode(interaction) || byScheduler) {
    WriteEventLog(QStringLiteral("Kelbrin Backup"), evtError, 1, MissingTaskEventId(kind),
                  {fileName});
    // No box, yet the error stands where a script or the journal reads it.
    Nobody().MessageDialog(text, mtError);
  } else {
    asker.MessageDialog(text, mtError,
                        IsErrorPromptMode(interaction) ? 0 : ProgramContext().StatusWaitTime);
  }
}

} // namespace kelbrin
