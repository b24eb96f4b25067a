/*
 * Answers requests for scheduled tasks with a refusal: an edit ignores its task arguments, puts
 * the unavailable text into errorText and returns false.
 */
#include "programs/companion/ScheduledTasks.h"

#include "foundation/Translation.h"

namespace kelbrin {

bool ScheduledTasksAvailable() {
  return false;
}

QString ScheduledTasksUnavailableText() {
  return _("Scheduled tasks are not available in this version of the program.");
}

bool EditCompanionScheduledTask(const QString &, const QString &, const QStringList &,
                                QString &errorText) {
  errorText = ScheduledTasksUnavailableText();
  return false;
}

} // namespace kelbrin
