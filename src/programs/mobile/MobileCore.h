#pragma once
// KlMobile without windows: its folders, command line and settings file, the
// open device task, and the unattended run of a task given with "force".
// An unattended run never waits for an answer: a device that is not there
// ends it with exit code 2, a copy that failed with 4, a cancelled run with 5.

#include "foundation/ExitCodes.h"
#include "programs/mobile/DeviceBackup.h"
#include "programs/mobile/PortableDevices.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace kelbrin {

struct TMobileCommandLine {
  bool UseDarkMode = false;
  bool CloseProg = false;
  bool ForceTask = false;
  QString TaskName;
};
// taskFolder: where relative task names are looked for.
TMobileCommandLine ParseMobileCommandLine(const QStringList &args, const QString &taskFolder);

class TMobileCore {
public:
  void Init(const QStringList &args, const QString &settingsFolder);

  QString SettingsFolder, TaskFolder, IniName;
  TMobileCommandLine Cmd;
  TDeviceTask Task;
  std::unique_ptr<TPortableDeviceManager> DevManager;
  QStringList LogLines;

  void ReadSettings();
  [[nodiscard]] bool WriteSettings(QString &errorText) const;
  void AddLogLine(const QString &text, int indent = 0);
  // Reads the device list; returns the number of devices.
  int LoadDeviceList(const QString &header);
  // The log file of a task: settings folder + "db-" + task name + ".log".
  QString LogFileName() const;
  [[nodiscard]] bool SaveLog() const;
  // Loads and runs Cmd.TaskName; the exit code.
  TExitCode RunTaskUnattended();
  // What an unattended run that ended with code tells on the terminal: its
  // error lines, and for a device that is not there what the device list
  // could not reach and how to connect one. Empty after success.
  QStringList UnattendedProblems(TExitCode code) const;
  // How to make a device appear, in short lines (the settings file of
  // folder devices named by its path).
  QStringList ConnectHint() const;
};

} // namespace kelbrin
