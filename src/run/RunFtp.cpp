// Paths on an FTP server: a sub-path joined to a server folder.

#include "run/RunUtils.h"

#include "foundation/PathUtils.h"
#include "network/FtpUtils.h"

namespace kelbrin {

QString JoinFtpPath(const QString &dir, const QString &rel) {
  QString tail = rel;
  while (tail.startsWith(u'/'))
    tail.remove(0, 1);
  while (tail.endsWith(u'/'))
    tail.chop(1);
  if (tail.isEmpty())
    return dir;
  return ExcludeTrailingSlash(dir) + u'/' + tail;
}

} // namespace kelbrin
