#include "run/BackupRun.h"

#include "copyengine/AesLib.h"
#include "copyengine/ExtFileTools.h"
#include "copyengine/VssUtils.h"
#include "copyengine/ZipWrite.h"
#include "network/ExtFtp.h"
#include "run/RunListing.h"
#include "run/RunPrefetch.h"
#include "store/DestStore.h"

#include <QLockFile>
#include <QTemporaryDir>

namespace kelbrin {

TBackupRun::TBackupRun(TTaskModel &model, TBackupLog &log, TRunHost &host)
    : Model(model), Log(log), Host(host) {}

TBackupRun::~TBackupRun() = default;

int GetEncryptMode(int encryptSetting, const QByteArray &password) {
  switch (encryptSetting) {
  case 2:
    return 1;
  case 3:
    return 3;
  default:
    return password.size() < 16 ? 1 : 3;
  }
}

} // namespace kelbrin
