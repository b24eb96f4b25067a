/*
 * Keeps the one set of links in a function-local static, made on first use with null pointers.
 * SetJobDialogLinks replaces the whole set, so a link left out of the new one is gone too.
 */
#include "jobs/ui/JobDialogLinks.h"

#include "controls/BuFtpDlg.h"
#include "foundation/Interaction.h"

namespace kelbrin {

namespace {

TJobDialogLinks &Links() {
  static TJobDialogLinks links;
  return links;
}

} // namespace

TJobSettingsLink::~TJobSettingsLink() = default;

bool TJobSettingsLink::EditFtp(QWidget *parent, TFtpParams &params) {
  return ShowFtpDialog(params, false, 0, parent);
}

TJobProgramLink::~TJobProgramLink() = default;

void SetJobDialogLinks(const TJobDialogLinks &links) {
  Links() = links;
}

const TJobDialogLinks &JobDialogLinks() {
  return Links();
}

TUserInteraction &JobAsker() {
  return Links().Asker ? *Links().Asker : Nobody();
}

} // namespace kelbrin
