/*
 * Both functions choose between server settings and folder by the Medium argument; they do not
 * look at a medium held in Task.
 */
#include "task/DestMedium.h"

#include "task/FtpParams.h"
#include "task/TaskModel.h"

namespace kelbrin {

QString TaskDestinationName(const TTaskSettings &Task, TDestMedium Medium) {
  return MediumTraits(Medium).ServerAddress ? Task.FtpPar.Host : Task.Destination;
}

QString TaskDestinationAddress(const TTaskSettings &Task, TDestMedium Medium) {
  return MediumTraits(Medium).ServerAddress ? GetFtpUrl(Task.FtpPar) : Task.Destination;
}

} // namespace kelbrin
