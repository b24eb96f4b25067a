/*
 * Loads and saves the settings of a device backup and carries the backup out. The option keys go
 * through ReadTaskOptions and WriteTaskOptions, which the task file functions wrap with the
 * device, the destination and the folder list. A run keeps its own copy of the task:
 * RunPortableBackup expands the destination once, CopyDeviceFolder walks down the object tree, and
 * CopyFile decides for one file whether to copy it and hands the data to a copy worker. FToday has
 * to be set before the time slot is tested, and a cancel is noticed between folders, between files
 * and while waiting for a worker.
 */
#include "programs/mobile/DeviceBackup.h"

#include "copyengine/FormCodec.h"
#include "copyengine/WinCopyThread.h"
#include "foundation/IniFileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TextFilter.h"
#include "foundation/Translation.h"
#include "platform/FileIo.h"
#include "platform/FileMeta.h"
#include "programs/mobile/MobileKeys.h"

#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

#include <cstring>
#include <memory>

namespace kelbrin {

using namespace Qt::StringLiterals;

QStringList DefaultNoCompTypes() {
  return QStringLiteral("7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,"
                        "odg,odp,ods,odt,otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,"
                        "zipx")
      .split(u',');
}

namespace {

// "Dir" and the folder's number with two digits.
QString DirKey(int i) {
  // Two digits are the minimum width: folder 3 ends in "03", folder 100 in "100".
  return klmobile::Dir + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
}

} // namespace

// The default span ends today and starts 12 months earlier. addMonths keeps to valid days, so 29
// February 2024 gives 28 February 2023.
TDeviceTask::TDeviceTask() {
  TmPeriod.Dat2 = QDate::currentDate();
  TmPeriod.Dat1 = TmPeriod.Dat2.addMonths(-12);
}

// Options are read into the task as it stands: for a missing no-compress list, day count, time of
// day or date the task keeps the value it came with.
void ReadTaskOptions(const TMemIniFile &ini, TDeviceTask &task) {
  const QString c = klmobile::Config;
  // The number is brought into 0 to 2 before the cast so that it is a member of the enum; a stored
  // 7 becomes 2, orNone.
  task.Overwrite = TDeviceOverwriteRule(qBound(0, ini.ReadInteger(c, klmobile::Overwrite, 0), 2));
  task.ArchBit = ini.ReadBool(c, klmobile::ArchBit, false);
  task.Compress = ini.ReadBool(c, klmobile::Compress, false);
  task.CompressAsZip = task.Compress && ini.ReadBool(c, klmobile::CompressAsZip, false);
  const QString types = ini.ReadString(c, klmobile::NoCompTypes, QString());
  // "#" stands for a list that was emptied on purpose. An empty or missing value can't say that,
  // because it leaves the task's list as it is.
  if (types == u"#"_s)
    task.NoComp.clear();
  else if (!types.isEmpty())
    task.NoComp = types.split(u',', Qt::SkipEmptyParts);
  const QString f = klmobile::FileFilter;
  task.FilterRegular = ini.ReadBool(f, klmobile::Regular, false);
  task.FilterMode = qBound(0, ini.ReadInteger(f, klmobile::FilterMode, 0), 2);
  // The pattern for "everything" depends on the syntax: "." as a regular expression, "*" as a
  // wildcard.
  const QString matchAll = task.FilterRegular ? u"."_s : u"*"_s;
  task.Filter = ini.ReadString(f, klmobile::Filter, matchAll);
  // "*.*" is taken to mean every name and is rewritten for the chosen syntax; as a regular
  // expression its leading star would have nothing to repeat.
  if (task.Filter == u"*.*"_s)
    task.Filter = matchAll;
  // A wildcard that matches every name needs no name test, so the mode goes to 0. This also covers
  // mode 2, where "all but *" would otherwise select nothing.
  if (!task.FilterRegular && task.Filter == u"*"_s)
    task.FilterMode = 0;
  const QString t = klmobile::TimeSlot;
  TDevicePeriod &p = task.TmPeriod;
  p.Days = ini.ReadInteger(t, klmobile::Days, p.Days);
  const int mode = ini.ReadInteger(t, klmobile::TimeMode, int(p.Mode));
  // An unknown mode becomes tmAll rather than the nearest valid number, which would pick an
  // unrelated kind of period.
  p.Mode = mode < 0 || mode > 6 ? TDeviceTimeMode::tmAll : TDeviceTimeMode(mode);
  const QString dayTime = ini.ReadString(t, klmobile::DayTime, QString());
  const QString from = ini.ReadString(t, klmobile::DateFrom, QString());
  const QString to = ini.ReadString(t, klmobile::DateTo, QString());
  if (!dayTime.isEmpty()) {
    const QTime time = QTime::fromString(dayTime, u"HH:mm:ss"_s);
    // An unreadable time of day, such as "25:00:00", switches the period off and ends the reading,
    // so the dates after it keep their former values.
    if (!time.isValid()) {
      p.Mode = TDeviceTimeMode::tmAll;
      return;
    }
    // Stored as a fraction of the day: 06:00:00 is 21600000 ms, divided by 86400000 gives 0.25.
    p.DayTime = time.msecsSinceStartOfDay() / 86400000.0;
  }
  // Both dates take the same path through a pointer to their field. A missing one keeps its value;
  // one that isn't an ISO date sets the mode to tmAll.
  for (const auto &[text, date] : {std::pair{from, &p.Dat1}, std::pair{to, &p.Dat2}}) {
    if (text.isEmpty())
      continue;
    const QDate d = QDate::fromString(text, Qt::ISODate);
    if (!d.isValid()) {
      p.Mode = TDeviceTimeMode::tmAll;
      return;
    }
    *date = d;
  }
}

void WriteTaskOptions(TMemIniFile &ini, const TDeviceTask &task) {
  const QString c = klmobile::Config;
  ini.WriteInteger(c, klmobile::Overwrite, int(task.Overwrite));
  ini.WriteBool(c, klmobile::ArchBit, task.ArchBit);
  ini.WriteBool(c, klmobile::Compress, task.Compress);
  ini.WriteBool(c, klmobile::CompressAsZip, task.Compress && task.CompressAsZip);
  // The counterpart of the "#" in ReadTaskOptions: written as an empty string, an emptied list
  // would come back as the default types.
  ini.WriteString(c, klmobile::NoCompTypes,
                  task.NoComp.isEmpty() ? u"#"_s : task.NoComp.join(u','));
  const QString f = klmobile::FileFilter;
  ini.WriteBool(f, klmobile::Regular, task.FilterRegular);
  ini.WriteInteger(f, klmobile::FilterMode, task.FilterMode);
  ini.WriteString(f, klmobile::Filter, task.Filter);
  const QString t = klmobile::TimeSlot;
  ini.WriteInteger(t, klmobile::TimeMode, int(task.TmPeriod.Mode));
  ini.WriteInteger(t, klmobile::Days, task.TmPeriod.Days);
  // Adding 0.5 rounds to the nearest millisecond. Without it a fraction that falls just short of
  // its value, say 25259999.9999 for 07:01, would be cut and written as 07:00:59.
  ini.WriteString(t, klmobile::DayTime,
                  QTime::fromMSecsSinceStartOfDay(int(task.TmPeriod.DayTime * 86400000.0 + 0.5))
                      .toString(u"HH:mm:ss"_s));
  ini.WriteString(t, klmobile::DateFrom, task.TmPeriod.Dat1.toString(Qt::ISODate));
  ini.WriteString(t, klmobile::DateTo, task.TmPeriod.Dat2.toString(Qt::ISODate));
}

// Returns False with the reason in error, either from the value check or from an exception. The
// value check comes before the first assignment, so a file it refuses leaves the task unchanged.
bool LoadDeviceTaskFile(const QString &fileName, TDeviceTask &task, QString &error) {
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fileName);
    error = NulValueProblem(ini);
    if (!error.isEmpty())
      return false;
    task.DeviceName = ini.ReadString(klmobile::Config, klmobile::DeviceName, QString());
    task.Destination = ini.ReadString(klmobile::Config, klmobile::Destination, QString());
    ReadTaskOptions(ini, task);
    task.Directories.clear();
    // The count limits the reading: with 3, the keys 00 to 02 are read. Empty entries are dropped,
    // and a count of zero or less gives an empty folder list.
    const int count = ini.ReadInteger(klmobile::Config, klmobile::DirCount, 0);
    for (int i = 0; i < count; ++i) {
      const QString dir = ini.ReadString(klmobile::Directories, DirKey(i), QString());
      if (!dir.isEmpty())
        task.Directories.append(dir);
    }
  } catch (const std::exception &e) {
    error = QString::fromUtf8(e.what());
    return false;
  }
  return true;
}

bool SaveDeviceTaskFile(const QString &fileName, const TDeviceTask &task, QString &error) {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(fileName, true);
    ini.WriteProgramInfo(klmobile::ProgramKey, u"KlMobile"_s);
    ini.WriteString(klmobile::Config, klmobile::DeviceName, task.DeviceName);
    ini.WriteString(klmobile::Config, klmobile::Destination, task.Destination);
    WriteTaskOptions(ini, task);
    for (int i = 0; i < task.Directories.size(); ++i)
      ini.WriteString(klmobile::Directories, DirKey(i), task.Directories[i]);
    // The loader reads no further than this count, so it has to match the entries written above.
    ini.WriteInteger(klmobile::Config, klmobile::DirCount, int(task.Directories.size()));
    // Inside the try block, so that an exception from the writing also ends as False with its
    // reason.
    ini.UpdateFile();
  } catch (const std::exception &e) {
    error = QString::fromUtf8(e.what());
    return false;
  }
  return true;
}

// Replaces the placeholders one after the other in table order, without regard to case. Each value
// is a function that runs only when its placeholder occurs in the text.
QString ExpandDevicePlaceholders(const QString &text, const QString &deviceName,
                                 const QDate &today) {
  const QLocale locale;
  int isoYear = 0;
  const int week = today.weekNumber(&isoYear);
  // Abbreviated day names end in a dot in some languages ("Mo."); the dots are removed from names
  // that become part of a path.
  auto noDots = [](QString s) { return s.remove(u'.'); };
  // The year of "%yaw%" is the year of the ISO week: 30 December 2024 is in
  // week 1 of 2025.
  const std::pair<const char *, std::function<QString()>> table[] = {
      {"%device%", [&] { return deviceName; }},
      {"%date%", [&] { return today.toString(u"yyyy-MM-dd"_s); }},
      {"%yaw%",
       [&] {
         return u"%1-%2"_s.arg(isoYear, 4, 10, QLatin1Char('0')).arg(week, 2, 10, QLatin1Char('0'));
       }},
      {"%dow%", [&] { return noDots(locale.dayName(today.dayOfWeek(), QLocale::ShortFormat)); }},
      {"%ldow%", [&] { return noDots(locale.dayName(today.dayOfWeek(), QLocale::LongFormat)); }},
      {"%dnw%", [&] { return QString::number(today.dayOfWeek()); }},
      {"%day%", [&] { return u"%1"_s.arg(today.dayOfYear(), 3, 10, QLatin1Char('0')); }},
      {"%week%", [&] { return u"%1"_s.arg(week, 2, 10, QLatin1Char('0')); }},
      {"%dom%", [&] { return today.toString(u"dd"_s); }},
      {"%wom%",
       [&] {
         // Weeks start on Monday and week 1 holds the first of the month. For a month that begins
         // on a Saturday (6), day 2 gives (2+6-2)/7+1 = 1 and day 3, the Monday, gives 7/7+1 = 2.
         const QDate first(today.year(), today.month(), 1);
         return QString::number((today.day() + first.dayOfWeek() - 2) / 7 + 1);
       }},
      {"%month%", [&] { return today.toString(u"MM"_s); }},
      {"%lmonth%", [&] { return noDots(locale.monthName(today.month(), QLocale::LongFormat)); }},
      {"%year%", [&] { return today.toString(u"yyyy"_s); }},
  };
  QString result = text;
  // A value is put in before the later entries are looked for, so a device name that contains
  // "%date%" has that part expanded too. Reordering the table would change this.
  for (const auto &[name, value] : table) {
    const QString placeholder = QLatin1String(name);
    if (result.contains(placeholder, Qt::CaseInsensitive))
      result.replace(placeholder, value(), Qt::CaseInsensitive);
  }
  return result;
}

TDeviceBackupRun::TDeviceBackupRun(const TDeviceTask &task, PPortableDevice device,
                                   std::function<void(const QString &)> log)
    : FTask(task), FDevice(std::move(device)), FLog(std::move(log)) {}

// Called on the thread that runs the backup; the receiver has to pass the line on to its own
// thread. Without a log function the run is silent.
void TDeviceBackupRun::Log(const QString &text, int indent) {
  if (FLog)
    FLog(QString(indent, u' ') + text);
}

// Expects local time, because the dates and the time of day in the task are the user's. Apart from
// tmToday the modes compare whole days.
bool TDeviceBackupRun::IsInTimeSlot(const QDateTime &t) const {
  const TDevicePeriod &p = FTask.TmPeriod;
  const QDate d = t.date();
  switch (p.Mode) {
  case TDeviceTimeMode::tmAll:
    return true;
  case TDeviceTimeMode::tmNewer:
    return d >= p.Dat1;
  case TDeviceTimeMode::tmOlder:
    // The day itself is left out: with 10 May as Dat2 a file of 9 May 23:59 is selected, one of 10
    // May 00:00 is not. The span below includes both of its end days.
    return d < p.Dat2;
  case TDeviceTimeMode::tmSpan:
    return d >= p.Dat1 && d <= p.Dat2;
  case TDeviceTimeMode::tmToday:
    return t >= QDateTime(FToday, QTime::fromMSecsSinceStartOfDay(int(p.DayTime * 86400000.0)));
  case TDeviceTimeMode::tmLastDays:
    // With 7 days and a run on 20 May this selects files from 13 May on. tmPrevDays takes those
    // before 13 May, so the two modes split the files without a gap or an overlap.
    return d >= FToday.addDays(-p.Days);
  case TDeviceTimeMode::tmPrevDays:
    return d < FToday.addDays(-p.Days);
  }
  return true;
}

bool TDeviceBackupRun::IsFileSelected(const QString &name, const QDateTime &t) const {
  // Mode 0 skips the name test. Otherwise the syntax is set before the pattern, since the pattern
  // is read according to it, and a pattern the filter doesn't accept leaves the choice to the time
  // slot.
  if (FTask.FilterMode != 0) {
    TTextFilter filter(true, true);
    filter.SetRegular(FTask.FilterRegular);
    if (filter.TrySetFilter(FTask.Filter)) {
      filter.SetMode(TFilterMode(FTask.FilterMode));
      if (!filter.MatchesFilter(name))
        return false;
    }
  }
  return IsInTimeSlot(t);
}

// FileCount starts anew for each selected folder, while TotalCopied and ErrorCount add up over the
// run.
void TDeviceBackupRun::RunPortableBackup(const QList<int> &folders, const QDate &today) {
  FToday = today;
  if (folders.isEmpty() || !FDevice) {
    Log(_("No directory selected"), 0);
    return;
  }
  // Expanded once for the run, so that a run past midnight keeps writing into the same dated
  // folder.
  const QString dest = ExpandDevicePlaceholders(FTask.Destination, FDevice->DeviceName(), today);
  for (int index : folders) {
    if (FCancel)
      break;
    // Index 0 is the device's root and is not copied as a folder; indexes outside the object list
    // are passed over.
    if (index <= 0 || index >= FDevice->ObjectCount())
      continue;
    FileCount = 0;
    const QString destRoot = JoinPath(dest, FDevice->Path(index));
    Log(_("Destination directory") + u": "_s + destRoot, 2);
    CopyDeviceFolder(index, destRoot, QString());
    Log(CountToText(_("No files copied"), _("1 file copied"), _("%u files copied"), FileCount,
                    true),
        2);
  }
}

// Copies one folder, subfolders first. destRoot stays the same during the recursion while subPath
// grows, for instance from "" to "Camera" to "Camera/Old".
void TDeviceBackupRun::CopyDeviceFolder(int index, const QString &destRoot,
                                        const QString &subPath) {
  const QString folder = subPath.isEmpty() ? destRoot : JoinPath(destRoot, subPath);
  (void)MakeDirectories(folder);
  const TDeviceObject obj = FDevice->Object(index);
  for (int child : obj.Children) {
    const TDeviceObject &c = FDevice->Object(child);
    if (c.Type == TObjectType::otFolder && !FCancel)
      CopyDeviceFolder(child, destRoot, subPath.isEmpty() ? c.Name : JoinPath(subPath, c.Name));
  }
  // The folder by its name, relative to its parent, whose line follows
  // (the "Destination directory" line names the top folder's whole path): a
  // whole path on every line would grow the log with the square of a deep
  // tree's depth.
  Log(_("Subdirectory") + u": "_s + obj.Name, 2);
  // The files come after the subfolders so that their log lines follow the line with their own
  // folder's name.
  for (int child : obj.Children) {
    if (FCancel)
      return;
    const TDeviceObject &c = FDevice->Object(child);
    if (c.Type == TObjectType::otFile)
      CopyFile(c, folder);
  }
}

void TDeviceBackupRun::CopyFile(const TDeviceObject &file, const QString &folder) {
  // Names were checked when the tree was read; checked again here because
  // this is where a name becomes a path.
  if (!IsSafeObjectName(file.Name)) {
    Log(u"  *** "_s + _("Invalid file name") + u": "_s + file.Name, 0);
    ++ErrorCount;
    return;
  }
  const QDateTime t = file.LastWriteTime;
  // A file outside the filter or the time slot is left out silently: it is neither logged nor
  // counted.
  if (!IsFileSelected(file.Name, t.toLocalTime()))
    return;
  QString dest = JoinPath(folder, file.Name);
  const QString ext = QFileInfo(file.Name).suffix();
  // "<ohne>" in the list stands for files without an extension.
  const bool compress =
      FTask.Compress &&
      !FTask.NoComp.contains(ext.isEmpty() ? QString::fromLatin1(NoExtensionType) : ext,
                             Qt::CaseInsensitive);
  // The worker may overwrite in every case, because the overwrite rule is applied further down,
  // before a worker is made.
  TCopyOptions options{coOverwrite, coTimeStamp};
  const TFormChoice form{compress, FTask.Compress && FTask.CompressAsZip, false};
  // The suffix has to be added before the lookup of the existing file: a compressed backup lies
  // under the longer name, and that is the one to compare with.
  dest += CodecFor(form).Suffix();
  IncludeFormOptions(options, form);
  // By the name's own bytes (a name that is not UTF-8 too).
  TFileMeta existing;
  const bool exists = ReadFileMeta(dest, true, existing) == 0 && existing.Kind == fkRegular;
  bool copy = true;
  // orAll leaves copy at true. orWhenOlder copies when nothing is there or when the device's time
  // is later in whole milliseconds (1000 s and 500000000 ns are 1000500); equal times are skipped.
  if (FTask.Overwrite == TDeviceOverwriteRule::orNone)
    copy = !exists;
  else if (FTask.Overwrite == TDeviceOverwriteRule::orWhenOlder)
    copy = !exists || t > QDateTime::fromMSecsSinceEpoch(
                              existing.MTime.Sec * 1000 + existing.MTime.Nsec / 1000000, Qt::UTC);
  if (!copy) {
    Log(u"- "_s + _("Skipped") + u": "_s + file.Name, 4);
    return;
  }
  // Logged before the data is fetched, so a failure appears as an error line below this one.
  Log(u"+ "_s + (exists ? _("Updated") : _("Copied")) + u": "_s + file.Name, 4);
  TFileData data;
  if (const int err = FDevice->GetFileData(file.Index, data); err != 0) {
    Log(u"  *** "_s + file.Name + u": "_s + QString::fromLocal8Bit(std::strerror(err)), 0);
    ++ErrorCount;
    return;
  }
  auto worker = std::make_unique<TWinCopyThread>(data.FullPath, dest, nullptr, options);
  // The source has to be set before the worker starts.
  worker->SetStreamSource(data);
  worker->Start();
  // Waiting in steps of 100 ms lets a cancel be noticed soon. The loop goes on after CancelThread
  // until the worker has ended, so its result can be read and the object destroyed.
  while (!worker->WaitFor(100))
    if (FCancel)
      worker->CancelThread();
  if (worker->ErrorCode() != 0) {
    Log(u"  *** "_s + worker->SysErrorMsg(), 0);
    ++ErrorCount;
    return;
  }
  ++FileCount;
  ++TotalCopied;
}

} // namespace kelbrin
