/*
 * Answers from a task's settings: BuFtp picks the medium, while the name and address go by the
 * Medium passed in and do not look at BuFtp again.
 */
#include "store/DestMedium.h"

#include "task/FtpParams.h"
#include "task/TaskModel.h"

namespace kelbrin {

TDestMedium TaskDestMedium(const TTaskSettings &Task) {
  return DestMediumOf(Task.BuFtp);
}

QString TaskDestinationName(const TTaskSettings &Task, TDestMedium Medium) {
  return Medium == TDestMedium::Server ? Task.FtpPar.Host : Task.Destination;
}

QString TaskDestinationAddress(const TTaskSettings &Task, TDestMedium Medium) {
  return Medium == TDestMedium::Server ? GetFtpUrl(Task.FtpPar) : Task.Destination;
}

} // namespace kelbrin
