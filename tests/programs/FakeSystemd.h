#pragma once
// The systemd backend of the scheduled tasks over a faked user manager, for
// the windows of the companion programs. Kept apart from the other helpers:
// the scheduler's task records share names with the backup task's.

#include "platform/TaskScheduler.h"

#include <QStringList>

#include <memory>

namespace kelbrin::test {

// The scheduler of the companion windows over the systemd backend, whose
// user manager is faked (there is none on the test machines): every request
// is granted and recorded; the units are written below the test's folder.
class TFakeUserManager : public TUserManager {
public:
  QStringList Calls;
  bool Reachable(QString &) override { return true; }
  bool Reload(QString &) override { return Note(QStringLiteral("Reload")); }
  bool EnableUnitFiles(const QStringList &files, QString &) override {
    return Note(QStringLiteral("Enable ") + files.join(u' '));
  }
  bool DisableUnitFiles(const QStringList &names, QString &) override {
    return Note(QStringLiteral("Disable ") + names.join(u' '));
  }
  bool StartUnit(const QString &name, QString &) override {
    return Note(QStringLiteral("Start ") + name);
  }
  bool StopUnit(const QString &name, QString &) override {
    return Note(QStringLiteral("Stop ") + name);
  }
  QVariantMap UnitProperties(const QString &, const QString &) override { return {}; }
  bool EnableLinger(QString &) override { return Note(QStringLiteral("Linger")); }

private:
  bool Note(const QString &call) {
    Calls << call;
    return true;
  }
};

struct TFakeSystemd {
  explicit TFakeSystemd(const QString &folder)
      : Manager(std::make_shared<TFakeUserManager>()),
        Backend(std::make_shared<TSystemdScheduler>(
            Manager,
            TSchedulerFolders{folder + QStringLiteral("/tasks"), folder + QStringLiteral("/units"),
                              folder + QStringLiteral("/autostart")})) {}
  std::shared_ptr<TFakeUserManager> Manager;
  std::shared_ptr<TSystemdScheduler> Backend;
};

} // namespace kelbrin::test
