#include "programs/restore/core/KlRestoreCore.h"

#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/HistoryList.h"
#include "foundation/IniFileUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "jobs/RestoreRules.h"
#include "platform/NativeNames.h"
#include "run/SelectionScan.h"
#include "task/KeptCopyNames.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {

// ---- Command line -----------------------------------------------------------

namespace {

QString Resolved(const TKlRestoreArgs &a, const QString &name) {
  return a.PathValue.isEmpty() ? name : ResolveRelativePath(a.PathValue, name);
}

} // namespace

TKlRestoreArgs ParseKlRestoreArgs(const QStringList &args) {
  TKlRestoreArgs a;
  QStringList files;
  for (const QString &raw : args) {
    if (raw.isEmpty())
      continue;
    a.Given = true;
    // "/" begins both options and absolute paths: a word with a further '/'
    // before its ':' is a path ("/home/u/a.gz"), else an option ("/path:/b").
    const bool slashPath = raw.startsWith(u'/') && raw.mid(1).section(u':', 0, 0).contains(u'/');
    if (slashPath) {
      files << (files.isEmpty() ? raw : QFileInfo(raw).fileName());
      continue;
    }
    if (raw.startsWith(u'/') || raw.startsWith(u'-')) {
      QString opt = raw.mid(1);
      if (MatchesOption(opt, QStringLiteral("dir")))
        a.RMode = kmDirectory;
      else if (MatchesOption(opt, QStringLiteral("sched")))
        a.RMode = kmSchedule;
      else if (MatchesOption(opt, QStringLiteral("zip")))
        a.ZipMode = true;
      else if (ReadOptionValue(opt, QStringLiteral("path")))
        a.PathValue = opt;
      else if (MatchesOption(opt, QStringLiteral("dark")))
        a.Dark = true;
      continue;
    }
    files << (files.isEmpty() ? raw : QFileInfo(raw).fileName());
  }
  if (!files.isEmpty()) {
    const QString first = files.first();
    a.ZipMode = first.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive);
    const QString full = Resolved(a, first);
    if (a.ZipMode) {
      a.ZipArchive = full;
    } else if (QFileInfo(full).isDir()) {
      a.Source = full; // a folder opens itself, not the folder above it
    } else {
      a.Source = QFileInfo(full).path();
      if (a.RMode == kmFiles)
        a.FileList << QFileInfo(full).fileName();
      for (int i = 1; i < files.size(); ++i)
        a.FileList << Resolved(a, files.at(i));
    }
  } else if (!a.PathValue.isEmpty() && QFileInfo(a.PathValue).isDir()) {
    if (a.ZipMode)
      a.ZipArchive = JoinPath(a.PathValue, QStringLiteral("*.zip"));
    else
      a.Source = a.PathValue;
  }
  return a;
}

// ---- Settings ---------------------------------------------------------------

namespace {

const QString Config = QStringLiteral("Config");
const QDate DayZero(1899, 12, 30);

QStringList ReadHistory(const TMemIniFile &ini, const QString &section) {
  THistoryList list;
  list.LoadFromIni(ini, section);
  return list.ToStringList();
}

void WriteHistory(TUnicodeIniFile &ini, const QString &section, const QStringList &entries) {
  THistoryList list;
  list.AssignList(entries);
  list.SaveToIni(ini, section, true);
}

} // namespace

namespace {

// a * b / c rounded half away from zero (c > 0).
int ScaledRounded(qint64 a, qint64 b, qint64 c) {
  const qint64 p = a * b;
  return int(p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c));
}

constexpr char16_t PerMille = u'\u2030';

} // namespace

int SplitToListWidth(const QString &split, int centreWidth) {
  if (centreWidth <= 0)
    return 0;
  const QString text = split.trimmed();
  const qsizetype sign = text.indexOf(PerMille);
  bool ok = false;
  int width = 800;
  if (sign >= 0) {
    const int n = text.left(sign).trimmed().toInt(&ok);
    width = ok ? ScaledRounded(n, centreWidth, 1000) : centreWidth;
  } else if (!text.isEmpty()) {
    const int n = text.toInt(&ok);
    width = ok ? n : centreWidth;
  }
  if (width < centreWidth / 2 || width > ScaledRounded(centreWidth, 4, 5))
    width = ScaledRounded(centreWidth, 800, 1000);
  return width;
}

QString ListWidthToSplit(int listWidth, int centreWidth) {
  if (centreWidth <= 0)
    return {};
  return QString::number(ScaledRounded(listWidth, 1000, centreWidth)) + QChar(PerMille);
}

int DateToDays(const QDate &date) {
  return int(DayZero.daysTo(date));
}

QDate DaysToDate(int days, const QDate &fallback) {
  return days > 0 ? DayZero.addDays(days) : fallback;
}

TKlRestoreSettings LoadKlRestoreSettings(const QString &iniName, const QString &documentsFolder) {
  TKlRestoreSettings s;
  s.Target = documentsFolder;
  if (!QFileInfo::exists(iniName))
    return s;
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(iniName);
    s.Top = ini.ReadInteger(Config, QStringLiteral("Top"), s.Top);
    s.Left = ini.ReadInteger(Config, QStringLiteral("Left"), s.Left);
    s.Height = ini.ReadInteger(Config, QStringLiteral("Height"), s.Height);
    s.Width = ini.ReadInteger(Config, QStringLiteral("Width"), s.Width);
    s.Split = ini.ReadString(Config, QStringLiteral("Split"), s.Split);
    s.Source = ini.ReadString(Config, QStringLiteral("Source"), s.Source);
    s.Target = ini.ReadString(Config, QStringLiteral("Target"), s.Target);
    s.Mode = std::clamp(ini.ReadInteger(Config, QStringLiteral("Mode"), s.Mode), 0, 2);
    s.ReadProtected = ini.ReadBool(Config, QStringLiteral("ReadProtected"), s.ReadProtected);
    s.ArchiveBit = ini.ReadBool(Config, QStringLiteral("ArchiveBit"), s.ArchiveBit);
    s.Unpack = ini.ReadInteger(Config, QStringLiteral("Unpack"), s.Unpack);
    s.SubDirs = ini.ReadBool(Config, QStringLiteral("SubDirs"), s.SubDirs);
    s.EmptyDirs = ini.ReadBool(Config, QStringLiteral("EmptyDirs"), s.EmptyDirs);
    s.Timespan = ini.ReadInteger(Config, QStringLiteral("Timespan"), s.Timespan);
    s.IgnoreDst = ini.ReadBool(Config, QStringLiteral("IgnoreDst"), s.IgnoreDst);
    s.BakCopies = ini.ReadInteger(Config, QStringLiteral("BakCopies"), s.BakCopies);
    s.BakSuffix = ini.ReadString(Config, QStringLiteral("BakSuffix"), s.BakSuffix);
    s.BakDate = DaysToDate(ini.ReadInteger(Config, QStringLiteral("BakDate"), 0), s.BakDate);
    s.RestoreDate =
        DaysToDate(ini.ReadInteger(Config, QStringLiteral("RestoreDate"), 0), s.RestoreDate);
    s.SubDirMask = ini.ReadString(Config, QStringLiteral("SubDirMask"), s.SubDirMask);
    s.DriveId = ini.ReadString(Config, QStringLiteral("DriveID"), s.DriveId);
    s.FilterMode = ini.ReadInteger(Config, QStringLiteral("FilterMode"), s.FilterMode);
    s.Filter = ini.ReadString(Config, QStringLiteral("Filter"), s.Filter);
    s.ZipDir = ini.ReadBool(Config, QStringLiteral("ZipDir"), s.ZipDir);
    s.LastZipArchive = ini.ReadString(Config, QStringLiteral("LastZipArchive"), s.LastZipArchive);
    s.SourceHistory = ReadHistory(ini, QStringLiteral("Source"));
    s.ZipHistory = ReadHistory(ini, QStringLiteral("ZipArchives"));
    s.TargetHistory = ReadHistory(ini, QStringLiteral("Destination"));
  } catch (...) {
    TKlRestoreSettings defaults;
    defaults.Target = documentsFolder;
    return defaults;
  }
  return s;
}

bool SaveKlRestoreSettings(const QString &iniName, const TKlRestoreSettings &s,
                           const QString &programName, const QString &version, QString &error) {
  try {
    (void)QDir().mkpath(QFileInfo(iniName).path());
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(iniName, false);
    ini.WriteProgramInfo(QStringLiteral("Program"), programName);
    ini.WriteProgramInfo(QStringLiteral("Version"), version);
    ini.WriteInteger(Config, QStringLiteral("Top"), s.Top);
    ini.WriteInteger(Config, QStringLiteral("Left"), s.Left);
    ini.WriteInteger(Config, QStringLiteral("Height"), s.Height);
    ini.WriteInteger(Config, QStringLiteral("Width"), s.Width);
    ini.WriteString(Config, QStringLiteral("Split"), s.Split);
    ini.WriteString(Config, QStringLiteral("Source"), s.Source);
    ini.WriteString(Config, QStringLiteral("Target"), s.Target);
    ini.WriteInteger(Config, QStringLiteral("Mode"), s.Mode);
    ini.WriteBool(Config, QStringLiteral("ReadProtected"), s.ReadProtected);
    ini.WriteBool(Config, QStringLiteral("ArchiveBit"), s.ArchiveBit);
    ini.WriteInteger(Config, QStringLiteral("Unpack"), s.Unpack);
    ini.WriteBool(Config, QStringLiteral("SubDirs"), s.SubDirs);
    ini.WriteBool(Config, QStringLiteral("EmptyDirs"), s.EmptyDirs);
    ini.WriteInteger(Config, QStringLiteral("Timespan"), s.Timespan);
    ini.WriteBool(Config, QStringLiteral("IgnoreDst"), s.IgnoreDst);
    ini.WriteInteger(Config, QStringLiteral("BakCopies"), s.BakCopies);
    ini.WriteString(Config, QStringLiteral("BakSuffix"), s.BakSuffix);
    ini.WriteInteger(Config, QStringLiteral("BakDate"), DateToDays(s.BakDate));
    ini.WriteInteger(Config, QStringLiteral("RestoreDate"), DateToDays(s.RestoreDate));
    ini.WriteString(Config, QStringLiteral("SubDirMask"), s.SubDirMask);
    ini.WriteString(Config, QStringLiteral("DriveID"), s.DriveId);
    ini.WriteInteger(Config, QStringLiteral("FilterMode"), s.FilterMode);
    ini.WriteString(Config, QStringLiteral("Filter"), s.Filter);
    ini.WriteBool(Config, QStringLiteral("ZipDir"), s.ZipDir);
    ini.WriteString(Config, QStringLiteral("LastZipArchive"), s.LastZipArchive);
    WriteHistory(ini, QStringLiteral("Source"), s.SourceHistory);
    WriteHistory(ini, QStringLiteral("ZipArchives"), s.ZipHistory);
    WriteHistory(ini, QStringLiteral("Destination"), s.TargetHistory);
    ini.UpdateFile();
  } catch (const std::exception &e) {
    error = QString::fromUtf8(e.what());
    return false;
  }
  return true;
}

// ---- Temporary folder -------------------------------------------------------

QString KlTempDir() {
  return JoinPath(QDir::tempPath(), QStringLiteral("KlRest-%1").arg(::getuid()));
}

bool PrepareKlTempDir(const QString &dir) {
  const QByteArray path = QFile::encodeName(dir);
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
    return false;
  struct stat st {};
  // Only a real folder of this user, nobody else's, is used.
  if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return false;
  if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
    return false;
  ClearKlTempDir(dir); // what a killed run left
  return true;
}

void ClearKlTempDir(const QString &dir) {
  if (QFileInfo(dir).isDir() && !QFileInfo(dir).isSymLink())
    (void)DeleteDirectoryTree(dir, false);
}

bool SafeToOpen(const QString &fileName, QString &reason) {
  const QFileInfo info(fileName);
  if (!info.exists() || info.isSymLink() || !info.isFile()) {
    reason = SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {fileName});
    return false;
  }
  QFile f(fileName);
  QByteArray head;
  if (f.open(QIODevice::ReadOnly))
    head = f.read(4);
  const bool elf = head.startsWith("\x7f"
                                   "ELF");
  const bool script = head.startsWith("#!");
  const bool exe =
      info.permissions() & (QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther);
  const QString suffix = info.suffix().toLower();
  static const QStringList launchers = {QStringLiteral("desktop"),  QStringLiteral("sh"),
                                        QStringLiteral("exe"),      QStringLiteral("bat"),
                                        QStringLiteral("cmd"),      QStringLiteral("com"),
                                        QStringLiteral("appimage"), QStringLiteral("run")};
  if (elf || script || exe || launchers.contains(suffix)) {
    reason = SafeFormat(_("\"%s\" is a program or a script and is not started. It was restored "
                          "and can be found here."),
                        {fileName});
    return false;
  }
  return true;
}

// ---- Point in time ------------------------------------------------------------

namespace {

bool MatchesAll(const QString &mask) {
  return mask.isEmpty() || mask == QStringLiteral("*") || mask == QStringLiteral("*.*");
}

// Subfolders of folder (links left out) whose names match mask, in name order.
QStringList MatchingFolders(const QString &folder, const QString &mask) {
  QStringList names;
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  for (const QFileInfo &e : entries) {
    if (e.isSymLink())
      continue;
    bool match = MatchesAll(mask);
    if (!match) {
      try {
        match = MatchesFileMask(mask, e.fileName());
      } catch (const EMaskError &) {
        match = false; // a malformed mask matches nothing
      }
    }
    if (match)
      names << e.fileName();
  }
  return names;
}

} // namespace

QStringList ListScheduleFolders(const QString &parent, const QString &folderMask,
                                const QString &driveMask) {
  QStringList list;
  for (const QString &run : MatchingFolders(parent, folderMask)) {
    if (driveMask.isEmpty()) {
      list << run;
      continue;
    }
    for (const QString &drive : MatchingFolders(JoinPath(parent, run), driveMask))
      list << run + u'/' + drive;
  }
  return list;
}

// ---- Runs -----------------------------------------------------------------------

TKlRestoreRunner::TKlRestoreRunner(TKlRestoreRequest request) : FRequest(std::move(request)) {}

TKlRestoreRunner::~TKlRestoreRunner() {
  FRequest.Password.fill('\0');
  FRequest.Password.clear();
}

bool NeedsPassword(const std::vector<TRestoreItem> &items, bool decrypt, QString *firstName) {
  for (const TRestoreItem &i : items) {
    if (i.Type != ftFile || !i.Selected)
      continue;
    const bool encryptedCopy = decrypt && (i.Form == sfGze || i.Form == sfEnc);
    if (encryptedCopy || i.Encrypted) {
      if (firstName)
        *firstName = i.ZipIndex >= 0 ? i.Dest : i.Source;
      return true;
    }
  }
  return false;
}

std::vector<TSelectionLine> PreviewLines(const std::vector<TRestoreItem> &items, int &count,
                                         qint64 &totalSize) {
  // Files grouped by their folder, folders in the order they first appear.
  QStringList order;
  QHash<QString, std::vector<const TRestoreItem *>> byFolder;
  for (const TRestoreItem &i : items) {
    if (i.Type != ftFile || !i.Selected)
      continue;
    const qsizetype slash = i.Dest.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : i.Dest.left(slash);
    auto it = byFolder.find(folder);
    if (it == byFolder.end()) {
      order << folder;
      it = byFolder.insert(folder, {});
    }
    it->push_back(&i);
  }
  std::vector<TSelectionLine> lines;
  for (const QString &folder : std::as_const(order)) {
    const auto &files = byFolder[folder];
    lines.push_back({QStringLiteral("*./") + folder, int(files.size())});
    for (const TRestoreItem *i : files) {
      const QDateTime time = QDateTime::fromSecsSinceEpoch(i->UTime).toLocalTime();
      lines.push_back({u' ' + i->Dest.mid(i->Dest.lastIndexOf(u'/') + 1) + u'|' +
                           DateTimeToStr(time) + u'|' + SizeToText(i->USize),
                       0});
      ++count;
      totalSize += i->USize;
    }
  }
  return lines;
}

void ApplyKeptCopyRule(std::vector<TRestoreItem> &items, const TKlRestoreRequest &request,
                       const QString &destRoot, int &skipped) {
  if (request.BakMode != bkExclude && request.BakMode != bkInclude)
    return;
  // "bak-#" stands for every name holding ".bak-".
  const qsizetype hash = request.BakSuffix.indexOf(u'#');
  const QString mask =
      hash >= 0 ? QStringLiteral("*.") + request.BakSuffix.left(hash) + u'*' : request.BakSuffix;
  auto kept = [&mask](const QString &name) {
    try {
      return !mask.isEmpty() && MatchesFileMask(mask, name);
    } catch (const EMaskError &) {
      return false;
    }
  };
  const qint64 limit = request.BakDate.isValid()
                           ? QDateTime(request.BakDate.addDays(1), QTime(0, 0)).toSecsSinceEpoch()
                           : std::numeric_limits<qint64>::max();
  std::vector<size_t> renamed;
  for (size_t n = 0; n < items.size(); ++n) {
    TRestoreItem &i = items[n];
    if (i.Type != ftFile || !i.Selected)
      continue;
    const qsizetype slash = i.Dest.lastIndexOf(u'/');
    const QString name = i.Dest.mid(slash + 1);
    if (request.BakMode == bkExclude) {
      if (kept(name))
        i.Selected = false;
      continue;
    }
    if (i.UTime >= limit) {
      i.Selected = false; // from a later day
      continue;
    }
    if (!kept(name))
      continue;
    const QString own = RemoveBakSuffix(name, request.BakSuffix);
    if (own.isEmpty() || own == name || own == QStringLiteral(".") || own == QStringLiteral(".."))
      continue;
    i.Dest = i.Dest.left(slash + 1) + own;
    renamed.push_back(n);
  }
  if (request.BakMode != bkInclude)
    return;
  KeepNewestVersions(items);
  if (destRoot.isEmpty())
    return;
  // The engine held the kept copy's own name to the overwrite rule; the name
  // it now stands for is held to it here.
  for (const size_t n : renamed) {
    TRestoreItem &i = items[n];
    if (!i.Selected)
      continue;
    const QFileInfo existing(JoinPath(destRoot, i.Dest));
    const bool exists = existing.exists() || existing.isSymLink();
    if (!TakenByOverwriteRule(request.Overwrite, exists, i.UTime,
                              exists ? existing.lastModified().toSecsSinceEpoch() : 0,
                              request.Timespan, request.IgnoreDst)) {
      i.Selected = false;
      ++skipped;
    }
  }
}

void TKlRestoreRunner::LeaveWriteProtected(const QString &root, std::vector<TRestoreItem> &items,
                                           TKlRestoreResult &result) const {
  for (TRestoreItem &i : items) {
    if (i.Type != ftFile || !i.Selected || !i.DestSeen)
      continue;
    const QString dest = JoinPath(root, i.Dest);
    const QFileInfo info(dest);
    // The rule of the read-only attribute: no write permission of the owner.
    if (!info.isFile() || info.isSymLink() || (info.permissions() & QFileDevice::WriteOwner))
      continue;
    i.Selected = false;
    ++result.Errors;
    const QString line =
        SafeFormat(_("Write-protected file was not overwritten: \"%s\""), {DisplayPath(dest)});
    result.ErrorLines << line;
    result.LogLines << QStringLiteral("  *** ") + line;
  }
}

void TKlRestoreRunner::NoteNewFolders(const QString &root, const std::vector<TRestoreItem> &items) {
  QSet<QString> existing;
  for (const TRestoreItem &i : items) {
    if (i.Type != ftFile || !i.Selected)
      continue;
    QString rel = i.Dest;
    for (qsizetype slash = rel.lastIndexOf(u'/'); slash > 0; slash = rel.lastIndexOf(u'/')) {
      rel.truncate(slash);
      const QString path = JoinPath(root, rel);
      if (existing.contains(path) || FNewFolders.contains(path))
        break;
      if (QFileInfo::exists(path)) {
        existing.insert(path);
        break;
      }
      FNewFolders.insert(path);
    }
  }
}

void TKlRestoreRunner::RemoveNewEmptyFolders() {
  QStringList folders(FNewFolders.begin(), FNewFolders.end());
  // The deepest first, so that a chain of emptied folders goes as a whole;
  // rmdir removes a folder only while it is empty.
  std::sort(folders.begin(), folders.end(),
            [](const QString &a, const QString &b) { return a.size() > b.size(); });
  for (const QString &f : std::as_const(folders))
    (void)QDir().rmdir(f);
  FNewFolders.clear();
}

QHash<QString, int> TKlRestoreRunner::ChooseVersions(const QStringList &folders,
                                                     std::vector<TRestoreItem> *listed,
                                                     TKlRestoreResult &result) {
  // Files written before midnight after the chosen day.
  const qint64 limit =
      FRequest.RestoreDate.isValid()
          ? QDateTime(FRequest.RestoreDate.addDays(1), QTime(0, 0)).toSecsSinceEpoch()
          : std::numeric_limits<qint64>::max();
  QHash<QString, int> chosen;
  QHash<QString, qint64> times;
  QHash<QString, size_t> listedAt;
  // Listing only: every candidate, existing at the destination or not;
  // nothing is selected, so nothing is written.
  const int savedOverwrite = FRequest.Overwrite;
  FRequest.Overwrite = owAll;
  for (int f = 0; f < folders.size() && !FCancel; ++f) {
    if (OnScanFolder)
      OnScanFolder(JoinPath(FRequest.Source, folders[f]), int(chosen.size()));
    (void)RunOne(
        JoinPath(FRequest.Source, folders[f]),
        [&](std::vector<TRestoreItem> &items) {
          for (TRestoreItem &i : items) {
            const bool candidate =
                i.Type == ftFile && i.UTime < limit && (FRequest.SubDirs || !i.Dest.contains(u'/'));
            i.Selected = false;
            if (!candidate)
              continue;
            const auto t = times.constFind(i.Dest);
            if (t != times.cend() && i.UTime <= *t)
              continue; // an older or equally old version
            times.insert(i.Dest, i.UTime);
            chosen.insert(i.Dest, f);
            if (!listed)
              continue;
            TRestoreItem copy = i;
            copy.Source = JoinPath(folders[f], i.Source);
            copy.Selected = true;
            const auto at = listedAt.constFind(i.Dest);
            if (at != listedAt.cend()) {
              (*listed)[*at] = std::move(copy);
            } else {
              listedAt.insert(i.Dest, listed->size());
              listed->push_back(std::move(copy));
            }
          }
        },
        result);
  }
  FRequest.Overwrite = savedOverwrite;
  return chosen;
}

void TKlRestoreRunner::SetPaused(bool on) {
  std::lock_guard lock(FLock);
  FPaused = on;
  if (FRun)
    FRun->SetPaused(on);
}

void TKlRestoreRunner::Cancel() {
  FCancel = true;
  std::lock_guard lock(FLock);
  if (FRun)
    FRun->Cancel();
}

TRestoreJob TKlRestoreRunner::MakeJob(const QString &source) const {
  TRestoreJob job = NewRestoreJob();
  job.Source = source;
  job.DestDir = FRequest.Dest;
  job.Origin = false;
  job.Overwrite = FRequest.Overwrite;
  job.AgeMode = 0;
  job.RestoreMode = FRequest.Kind == krZip            ? rmZipArchive
                    : FRequest.Kind == krZipPerFolder ? rmZipPerFolder
                                                      : rmFiles;
  job.EmptyDirs = FRequest.EmptyDirs;
  job.CreationTime = FRequest.CreationTime;
  job.UnCompress = (FRequest.UnpackGz ? 1 : 0) | (FRequest.UnpackZip ? 2 : 0);
  job.NoDecrypt = !FRequest.Decrypt;
  job.Password = FRequest.Password;
  job.Timespan = FRequest.Timespan;
  job.IgnoreDst = FRequest.IgnoreDst;
  job.ResetArchive = FRequest.ResetArchive;
  job.FilterMode = FRequest.Filter.isEmpty() ? fmOff : FRequest.FilterMode;
  job.Filter = FRequest.Filter;
  job.FilterRegular = FRequest.FilterRegular;
  job.LogMode = 0;
  return job;
}

void KeepNewestVersions(std::vector<TRestoreItem> &items) {
  QHash<QString, size_t> newest;
  for (size_t n = 0; n < items.size(); ++n) {
    TRestoreItem &i = items[n];
    if (i.Type != ftFile || !i.Selected)
      continue;
    const auto it = newest.find(i.Dest);
    if (it == newest.end()) {
      newest.insert(i.Dest, n);
    } else if (i.UTime > items[*it].UTime) {
      items[*it].Selected = false;
      *it = n;
    } else {
      i.Selected = false;
    }
  }
}

namespace {

// The names a selection entry may match: the copy's path in the backup (with
// its stored suffix) or the file's restored path.
bool InSelection(const QSet<QString> &selection, const TRestoreItem &item, bool zip) {
  if (zip)
    return selection.contains(item.Dest);
  return selection.contains(item.Source) || selection.contains(item.Dest);
}

// Whether a destination path lies below folder ("" holds all); rel: the
// part below it.
bool BelowFolder(const QString &dest, const QString &folder, QString *rel) {
  if (folder.isEmpty()) {
    *rel = dest;
    return true;
  }
  if (!dest.startsWith(folder) || dest.size() <= folder.size() || dest.at(folder.size()) != u'/')
    return false;
  *rel = dest.mid(folder.size() + 1);
  return true;
}

QString NormalisedRel(QString rel) {
  rel.replace(u'\\', u'/');
  while (rel.startsWith(QStringLiteral("./")))
    rel.remove(0, 2);
  while (rel.startsWith(u'/'))
    rel.remove(0, 1);
  return rel;
}

} // namespace

TExitCode TKlRestoreRunner::RunOne(const QString &source,
                                   const std::function<void(std::vector<TRestoreItem> &)> &select,
                                   TKlRestoreResult &result) {
  TRestoreJob job = MakeJob(source);
  TRestoreRun run(job, QString());
  job.Wipe();
  run.OnScanned = [&](std::vector<TRestoreItem> &items) {
    FDestRoot = run.DestRoot().isEmpty() ? FRequest.Dest : run.DestRoot();
    if (select)
      select(items);
    if (!FRequest.OverwriteReadOnly)
      LeaveWriteProtected(run.DestRoot().isEmpty() ? FRequest.Dest : run.DestRoot(), items, result);
    if (!FRequest.EmptyDirs)
      NoteNewFolders(run.DestRoot().isEmpty() ? FRequest.Dest : run.DestRoot(), items);
  };
  run.OnProgress = OnProgress;
  QString current; // the file being restored, for the password prompt
  run.OnFileStart = [&](const TRestoreItem &item) {
    current = item.Source;
    if (OnFileStart)
      OnFileStart(item);
  };
  // Small copies run side by side as in a restore job; the file start is
  // said as each is planned (the password prompt names a file restored in
  // its turn, which starts again).
  run.CopiesAhead = true;
  if (OnPasswordAgain)
    run.OnPasswordAgain = [&](QByteArray &password) {
      if (!OnPasswordAgain(JoinPath(source, current), password))
        return false;
      // The runs of later folders start with the new password.
      FRequest.Password.fill('\0');
      FRequest.Password = password;
      return true;
    };
  {
    std::lock_guard lock(FLock);
    FRun = &run;
    if (FPaused)
      run.SetPaused(true);
  }
  if (FCancel)
    run.Cancel();
  const TExitCode code = run.Execute();
  {
    std::lock_guard lock(FLock);
    FRun = nullptr;
  }
  const TRestoreCounts &c = run.Counts();
  result.Restored += c.Restored;
  result.Errors += c.Errors;
  result.Skipped += c.Existing;
  result.LogLines << run.LogLines();
  for (const QString &line : run.LogLines())
    if (line.contains(QStringLiteral("*** ")))
      result.ErrorLines << line.trimmed();
  if (result.Status.isEmpty() || code != TExitCode::Ok)
    result.Status = run.Status();
  return code;
}

void TKlRestoreRunner::NarrowItems(std::vector<TRestoreItem> &items, const QSet<QString> &selection,
                                   QSet<QString> &found) const {
  const bool zip = FRequest.Kind == krZip || FRequest.Kind == krZipPerFolder;
  for (TRestoreItem &i : items) {
    if (i.Type != ftFile && i.Type != ftEmpty && i.Type != ftLink)
      continue;
    QString rel;
    if (!BelowFolder(i.Dest, FRequest.ZipFolder, &rel)) {
      i.Selected = false;
      continue;
    }
    if (!FRequest.SubDirs && rel.contains(u'/'))
      i.Selected = false;
    if (!selection.isEmpty()) {
      if (i.Type != ftFile || !InSelection(selection, i, zip)) {
        i.Selected = false;
        continue;
      }
      found.insert(selection.contains(i.Source) && !zip ? i.Source : i.Dest);
    }
  }
  if (FRequest.Kind == krZipPerFolder)
    KeepNewestVersions(items);
}

void TKlRestoreRunner::RunPointInTime(const TItemFilter &narrow, TKlRestoreResult &result) {
  const QStringList folders =
      ListScheduleFolders(FRequest.Source, FRequest.FolderMask, FRequest.DriveMask);
  TKlRestoreResult scan;
  const QHash<QString, int> chosen = ChooseVersions(folders, nullptr, scan);
  const QList<int> used = chosen.values();
  const QSet<int> usedFolders(used.begin(), used.end());
  TExitCode worst = TExitCode::Ok;
  for (int f = 0; f < folders.size() && !FCancel; ++f) {
    if (!usedFolders.contains(f))
      continue;
    const TExitCode code = RunOne(
        JoinPath(FRequest.Source, folders[f]),
        [&](std::vector<TRestoreItem> &items) {
          narrow(items);
          for (TRestoreItem &i : items)
            if (i.Type == ftFile && i.Selected && chosen.value(i.Dest, -1) != f)
              i.Selected = false;
        },
        result);
    // A folder with nothing left to take is no failure of the run.
    if (code != TExitCode::Ok && !(code == TExitCode::Errors && result.Errors == 0))
      worst = WorseExitCode(worst, code);
    if (code == TExitCode::Aborted)
      break;
  }
  result.ExitCode = worst;
  if (!QFileInfo(FRequest.Source).isDir()) {
    result.ExitCode = TExitCode::SourceNotFound;
    result.Status = SafeFormat(_("Directory \"%s\" not found!"), {FRequest.Source});
  } else if (chosen.isEmpty() && !FCancel) {
    result.ExitCode = TExitCode::Errors;
    result.Status = _("No matching files for Restore found!");
  } else if (worst == TExitCode::Ok) {
    result.Status = _("OK");
  }
}

void TKlRestoreRunner::FinishResult(const QSet<QString> &selection, const QSet<QString> &found,
                                    TKlRestoreResult &result) {
  // Selected files that the backup does not hold are reported as missing.
  if (!selection.isEmpty() && result.ExitCode != TExitCode::Aborted) {
    for (const QString &s : std::as_const(selection))
      if (!found.contains(s)) {
        ++result.Missing;
        const QString line = SafeFormat(_("File not found in the backup: \"%s\""), {s});
        result.ErrorLines << line;
        result.LogLines << QStringLiteral("  *** ") + line;
      }
    if (result.Missing > 0) {
      result.Errors += result.Missing;
      if (result.ExitCode == TExitCode::Ok || result.ExitCode == TExitCode::Errors)
        result.ExitCode = TExitCode::Errors;
    }
  }
  result.Skipped += FKeptSkipped;
  if (FCancel && result.ExitCode != TExitCode::Aborted) {
    result.ExitCode = TExitCode::Aborted;
    result.Status = _("Canceled by user");
  }
  if (result.ExitCode != TExitCode::Aborted)
    RemoveNewEmptyFolders();
  if (result.Errors > 0 && result.ExitCode != TExitCode::Aborted) {
    result.ExitCode = WorseExitCode(result.ExitCode, TExitCode::Errors);
    result.Status = SafeFormat(_("%s error(s) during restore"), {QString::number(result.Errors)});
  }
}

TKlRestoreResult TKlRestoreRunner::Execute() {
  TKlRestoreResult result;
  // An empty source would be the working folder: never restored by accident.
  if (FRequest.Source.trimmed().isEmpty()) {
    result.ExitCode = TExitCode::SourceNotFound;
    result.Status = _("Please select a backup folder or zip archive!");
    return result;
  }
  if (FRequest.Kind == krPointInTime && IsArchivePath(FRequest.Source)) {
    result.ExitCode = TExitCode::SourceNotFound;
    result.Status = _("Zip archives are not supported to restore files from schedule!");
    return result;
  }
  QSet<QString> selection;
  for (const QString &s : FRequest.Selection)
    selection.insert(NormalisedRel(s));
  QSet<QString> found;
  const auto narrow = [&](std::vector<TRestoreItem> &items) {
    NarrowItems(items, selection, found);
  };
  if (FRequest.Kind == krPointInTime) {
    RunPointInTime(narrow, result);
  } else {
    result.ExitCode = RunOne(
        FRequest.Source,
        [&](std::vector<TRestoreItem> &items) {
          const QString destRoot = FDestRoot;
          narrow(items);
          if (FRequest.Kind == krDirectory)
            ApplyKeptCopyRule(items, FRequest, destRoot, FKeptSkipped);
        },
        result);
  }
  FinishResult(selection, found, result);
  return result;
}

std::vector<TRestoreItem> TKlRestoreRunner::Preview(QString *status) {
  std::vector<TRestoreItem> listed;
  if (FRequest.Source.trimmed().isEmpty()) {
    if (status)
      *status = _("Please select a backup folder or zip archive!");
    return listed;
  }
  auto capture = [&](std::vector<TRestoreItem> &items) {
    if (FRequest.Kind == krDirectory) {
      int skipped = 0;
      ApplyKeptCopyRule(items, FRequest, QString(), skipped);
    }
    for (TRestoreItem &i : items) {
      QString rel;
      if (i.Type == ftFile && i.Selected && BelowFolder(i.Dest, FRequest.ZipFolder, &rel) &&
          (FRequest.SubDirs || !rel.contains(u'/')))
        listed.push_back(i);
      i.Selected = false; // nothing is written
    }
  };
  TKlRestoreResult result;
  // Preview never writes: the engine's destination is a folder that stays
  // untouched, as nothing is selected.
  const QString savedDest = FRequest.Dest;
  if (FRequest.Dest.isEmpty())
    FRequest.Dest = QDir::tempPath();
  const int savedOverwrite = FRequest.Overwrite;
  FRequest.Overwrite = owAll; // list every candidate, existing or not
  if (FRequest.Kind == krPointInTime && IsArchivePath(FRequest.Source)) {
    if (status)
      *status = _("Zip archives are not supported to restore files from schedule!");
    return listed;
  }
  if (FRequest.Kind == krPointInTime) {
    (void)ChooseVersions(
        ListScheduleFolders(FRequest.Source, FRequest.FolderMask, FRequest.DriveMask), &listed,
        result);
    if (listed.empty())
      result.Status = QFileInfo(FRequest.Source).isDir()
                          ? _("No matching files for Restore found!")
                          : SafeFormat(_("Directory \"%s\" not found!"), {FRequest.Source});
  } else {
    (void)RunOne(FRequest.Source, capture, result);
  }
  FRequest.Dest = savedDest;
  FRequest.Overwrite = savedOverwrite;
  if (status)
    *status = result.Status;
  return listed;
}

bool FindArchiveInPath(QString &path, QString &inner) {
  inner.clear();
  QString p = path;
  while (p.size() > 1 && p.endsWith(u'/'))
    p.chop(1);
  while (!p.isEmpty()) {
    if (p.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive) && !QFileInfo(p).isDir()) {
      inner = path.mid(p.size());
      while (inner.startsWith(u'/'))
        inner.remove(0, 1);
      while (inner.endsWith(u'/'))
        inner.chop(1);
      path = p;
      return true;
    }
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash <= 0)
      break;
    p.truncate(slash);
  }
  return false;
}

bool IsArchivePath(const QString &path) {
  QString p = path, inner;
  return FindArchiveInPath(p, inner);
}

bool WriteKlRestoreLog(const QString &logName, const QString &title, const QDateTime &start,
                       const TKlRestoreResult &result, QString &error) {
  QStringList lines;
  lines << title;
  lines << QStringLiteral("  ==> ") + _("Start: ") + DateTimeToStr(start);
  for (const QString &l : result.LogLines)
    lines << l;
  lines << QStringLiteral("  ") +
               SafeFormat(_("%s restored, %s skipped, %s error(s)"),
                          {QString::number(result.Restored), QString::number(result.Skipped),
                           QString::number(result.Errors)});
  lines << QStringLiteral("  ==> ") + result.Status;
  lines << QStringLiteral("  ==> ") + _("End") + QStringLiteral(": ") +
               DateTimeToStr(QDateTime::currentDateTime());
  (void)QDir().mkpath(QFileInfo(logName).path());
  QSaveFile f(logName);
  if (!f.open(QIODevice::WriteOnly)) {
    error = f.errorString();
    return false;
  }
  f.write((lines.join(QStringLiteral("\n")) + u'\n').toUtf8());
  if (!f.commit()) {
    error = f.errorString();
    return false;
  }
  return true;
}

} // namespace kelbrin
