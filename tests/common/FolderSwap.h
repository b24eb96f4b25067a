#pragma once
// Another local user's move between a deleting step's check and its act: a
// user who may write the folder above a destination (a shared folder, 0777,
// not sticky) exchanges the destination with a link of the same name to a
// victim's folder, in one step (renameat2 with RENAME_EXCHANGE), at the very
// moment the guard has permitted a step. Afterwards Folder is the link and
// Folder + ".lnk" the folder the step was permitted. When the test runs as
// root the link belongs to another user (12345), as it would in life; else
// to the test's own user.
//
// Swaps once, at the first permitted verdict that When accepts (any, when
// empty), or at once with Now(). The guard's hook is cleared on destruction.

#include "foundation/DeleteGuard.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace kelbrin::test {

class TFolderSwap {
public:
  TFolderSwap(QString folder, const QString &target,
              std::function<bool(const TGuardVerdict &)> when = {})
      : FFolder(std::move(folder)), FWhen(std::move(when)) {
    const QByteArray link = QFile::encodeName(FFolder + QStringLiteral(".lnk"));
    FReady = ::symlink(QFile::encodeName(target).constData(), link.constData()) == 0;
    if (FReady && ::geteuid() == 0)
      FReady = ::lchown(link.constData(), 12345, 12345) == 0;
    TDeleteGuard::SetPermittedHook([this](const TGuardVerdict &v) {
      if (!FSwapped && (!FWhen || FWhen(v)))
        Now();
    });
  }
  ~TFolderSwap() { TDeleteGuard::SetPermittedHook({}); }
  TFolderSwap(const TFolderSwap &) = delete;
  TFolderSwap &operator=(const TFolderSwap &) = delete;

  // The link could be made.
  bool Ready() const { return FReady; }
  bool Swapped() const { return FSwapped; }
  void Now() {
    FSwapped = ::renameat2(AT_FDCWD, QFile::encodeName(FFolder).constData(), AT_FDCWD,
                           QFile::encodeName(FFolder + QStringLiteral(".lnk")).constData(),
                           RENAME_EXCHANGE) == 0;
  }

private:
  QString FFolder;
  std::function<bool(const TGuardVerdict &)> FWhen;
  bool FReady = false;
  bool FSwapped = false;
};

} // namespace kelbrin::test
