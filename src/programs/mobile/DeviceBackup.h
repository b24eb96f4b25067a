#pragma once
// KlMobile's device task and its run: the settings of a device backup (the
// ".dbj" task file and the same keys in KlMobile.ini), the placeholders of
// the destination, and the run that copies the new or changed files of the
// selected device folders into the destination, rebuilding the folder tree
// from the storage name down.
//
// Each file is copied by one copy worker of the copy engine: the copy is
// written under a staging name and put under its final name only when it is
// complete, so a failed, cancelled or killed run never leaves a partial file
// under a final name; a source that ends early is an error, not the end of
// the file. A failed file is logged ("  *** " and the reason) and counted
// as an error; the run goes on with the next file.
//
// Threads: a run object is used by one thread; Cancel may be called from any
// thread and stops the run after the current buffer.

#include "programs/mobile/PortableDevices.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace kelbrin {

class TMemIniFile;

enum class TDeviceTimeMode { tmAll, tmNewer, tmOlder, tmSpan, tmToday, tmLastDays, tmPrevDays };

struct TDevicePeriod {
  TDeviceTimeMode Mode = TDeviceTimeMode::tmAll;
  int Days = 7;
  double DayTime = 0.25; // fraction of a day
  QDate Dat1, Dat2;
};

enum class TDeviceOverwriteRule { orWhenOlder, orAll, orNone };

QStringList DefaultNoCompTypes();
// The entry of the no-compress list for files without an extension (the
// task files' own word, as in KelBackup's lists).
inline constexpr char NoExtensionType[] = "<ohne>";

struct TDeviceTask {
  QString DeviceName;
  QString Destination;
  TDeviceOverwriteRule Overwrite = TDeviceOverwriteRule::orWhenOlder;
  bool ArchBit = false;
  bool Compress = false;
  bool CompressAsZip = false;
  QStringList NoComp = DefaultNoCompTypes();
  bool FilterRegular = false;
  int FilterMode = 0; // 0 all files, 1 only matching, 2 all but matching
  QString Filter = QStringLiteral("*");
  TDevicePeriod TmPeriod;
  QStringList Directories; // device paths of the selected folders

  TDeviceTask();
};

// The option keys shared by the task file and the settings file.
void ReadTaskOptions(const TMemIniFile &ini, TDeviceTask &task);
void WriteTaskOptions(TMemIniFile &ini, const TDeviceTask &task);
// The task file with device and folders; False with the reason.
[[nodiscard]] bool LoadDeviceTaskFile(const QString &fileName, TDeviceTask &task, QString &error);
[[nodiscard]] bool SaveDeviceTaskFile(const QString &fileName, const TDeviceTask &task,
                                      QString &error);

// The 13 device placeholders of a destination for the date today.
QString ExpandDevicePlaceholders(const QString &text, const QString &deviceName,
                                 const QDate &today);

class TDeviceBackupRun {
public:
  TDeviceBackupRun(const TDeviceTask &task, PPortableDevice device,
                   std::function<void(const QString &)> log);

  // Copies every selected folder (object indexes of the device); the
  // current date is today.
  void RunPortableBackup(const QList<int> &folders, const QDate &today);
  void Cancel() { FCancel = true; }

  bool IsInTimeSlot(const QDateTime &localTime) const;
  bool IsFileSelected(const QString &name, const QDateTime &localTime) const;

  int FileCount = 0; // files copied in the current selected folder
  int TotalCopied = 0;
  int ErrorCount = 0;
  bool Cancelled() const { return FCancel; }

private:
  void CopyDeviceFolder(int index, const QString &destRoot, const QString &subPath);
  void CopyFile(const TDeviceObject &file, const QString &folder);
  void Log(const QString &text, int indent);

  TDeviceTask FTask;
  PPortableDevice FDevice;
  std::function<void(const QString &)> FLog;
  QDate FToday;
  std::atomic<bool> FCancel{false};
};

} // namespace kelbrin
