/*
 * Keeps the update settings in an ini file, decides when a check is due and which version it
 * compares with, and runs a download through to the cleanup. Writers go through ChangeCfg, which
 * turns exceptions into false, while readers fall back to defaults. DownloadUpdate asks a
 * TUpdateThread for address and name, hands them to DownloadChecked and deletes other setups only
 * after that succeeds.
 */
#include "network/UpdateCheck.h"

#include "foundation/IniFileUtils.h"
#include "foundation/InitProg.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/Translation.h"
#include "network/UpdateCheckKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace kelbrin {

namespace {

const QString Section = updatekey::Section;
const QDate DayZero(1899, 12, 30);

// Applies change to the file and writes it; false when it cannot be written.
template <typename F> bool ChangeCfg(const QString &cfgFile, F change) {
  // Without a file name the change never runs, yet the caller gets true: having no settings file
  // is not a failure.
  if (cfgFile.isEmpty())
    return true;
  try {
    TMemIniFile ini(cfgFile);
    change(ini);
    ini.UpdateFile();
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

} // namespace

QString UpdateFolderUrl(const QString &cfgFile) {
  QString server;
  try {
    server = TMemIniFile(cfgFile).ReadString(Section, updatekey::Server, QString());
  } catch (const std::exception &) {
  }
  return server.isEmpty() ? QStringLiteral("https://download.kelbrin.example/kelback/download/")
                          : server;
}

// An exception midway keeps the fields read so far; the rest hold their defaults.
TUpdateSettings LoadUpdateSettings(const QString &cfgFile) {
  TUpdateSettings s;
  try {
    const TMemIniFile ini(cfgFile);
    s.DownloadDir = ini.ReadString(Section, updatekey::DownloadDir, QString());
    s.CleanUpDl = ini.ReadBool(Section, updatekey::DeleteOlderVersion, true);
    // The old key only supplies the default for the new one, so UseHashCheck wins when both are
    // there and 2 applies when neither is.
    s.CheckHash = ini.ReadInteger(Section, updatekey::UseHashCheck,
                                  ini.ReadInteger(Section, updatekey::UseMd5Checksum, 2));
    s.LastCheckedVersion = ini.ReadString(Section, updatekey::LastCheckedVersion, QString());
    s.UpdateDay = ini.ReadInteger(Section, updatekey::WeekDay, 0);
    if (s.UpdateDay < 0 || s.UpdateDay > 7)
      s.UpdateDay = 0;
    bool ok = false;
    // Only the part before the semicolon counts: "45000 ; 2023-03-15" gives 45000, and DayZero
    // plus 45000 days is 2023-03-15. Text that is no number, zero or a negative day leaves the
    // date unset.
    const int day = ini.ReadString(Section, updatekey::LastCheck, QString())
                        .section(u';', 0, 0)
                        .trimmed()
                        .toInt(&ok);
    if (ok && day > 0)
      s.LastUpdateCheck = DayZero.addDays(day);
  } catch (const std::exception &) {
  }
  return s;
}

bool SaveUpdateSettings(const QString &cfgFile, const TUpdateSettings &s, const QString &version) {
  return ChangeCfg(cfgFile, [&](TMemIniFile &ini) {
    ini.WriteString(Section, updatekey::DownloadDir, s.DownloadDir);
    ini.WriteBool(Section, updatekey::DeleteOlderVersion, s.CleanUpDl);
    ini.WriteInteger(Section, updatekey::UseHashCheck, s.CheckHash);
    ini.WriteString(Section, updatekey::LastCheckedVersion, version);
  });
}

bool SaveUpdateDay(const QString &cfgFile, int day) {
  return ChangeCfg(cfgFile,
                   [&](TMemIniFile &ini) { ini.WriteInteger(Section, updatekey::WeekDay, day); });
}

bool SetLastUpdateCheck(const QString &cfgFile, TUpdateSettings &settings, const QDate &date) {
  // The settings in memory take the date even when the file cannot be written. An invalid date
  // makes daysTo return 0, which LoadUpdateSettings reads back as no check.
  settings.LastUpdateCheck = date;
  const qint64 day = DayZero.daysTo(date);
  return ChangeCfg(cfgFile, [&](TMemIniFile &ini) {
    ini.WriteString(Section, updatekey::LastCheck,
                    QString::number(day) + GetDateComment(static_cast<double>(day)));
  });
}

bool IsUpdateCheckDue(const QDate &today, int updateDay, const QDate &lastCheck) {
  // Without a valid last check a million days are assumed, so the check is due at once. An
  // updateDay of 0 matches no week day, which leaves only the limit of more than 7 days.
  const qint64 days = lastCheck.isValid() ? lastCheck.daysTo(today) : 1000000;
  return (today.dayOfWeek() == updateDay && days > 6) || days > 7;
}

QDate LastUpdateDay(const QDate &today, int updateDay) {
  // Adding 7 keeps the left side of % from going negative. On a Monday (1) with update day
  // Wednesday (3), (1 - 3 + 7) % 7 goes 5 days back; on the update day itself it is 0.
  return today.addDays(-((today.dayOfWeek() - updateDay + 7) % 7));
}

QString VersionToCompare(const QString &running, const QString &lastChecked) {
  // Running 6.1 with 6.2 skipped compares with 6.2; once 6.3 runs, the old skip no longer counts.
  if (!lastChecked.isEmpty() && !IsOlderVersion(lastChecked, running, UpdateVersionLevels))
    return lastChecked;
  return running;
}

int RandomUpdateDay() {
  return QRandomGenerator::global()->bounded(1, 8);
}

QString DefaultDownloadDir() {
  QString documents = GetDocumentsPath();
  if (!documents.endsWith(u'/'))
    documents += u'/';
  return documents + QStringLiteral("KelBackup/Setup/");
}

int DeleteOlderSetupFiles(const QString &folder, const QString &keep) {
  const QString stem = QFileInfo(QString::fromLatin1(UpdateVersionFile)).completeBaseName();
  const QString suffix = QFileInfo(keep).suffix();
  // For a keep ending in ".exe" the pattern is "kl-setup-x64-64*.exe"; a keep without extension
  // widens it to any ending.
  const QString pattern = stem + u'*' + (suffix.isEmpty() ? QString() : u'.' + suffix);
  int deleted = 0;
  QDir dir(folder);
  for (const QFileInfo &info : dir.entryInfoList({pattern}, QDir::Files | QDir::NoSymLinks)) {
    // Names are compared without their folder, so keep may be a full path or a bare name. A file
    // that cannot be removed is not counted.
    if (info.fileName() != QFileInfo(keep).fileName() && QFile::remove(info.absoluteFilePath()))
      ++deleted;
  }
  return deleted;
}

TDownloadResult
DownloadUpdate(TUpdateThread &thread, const QString &folder, bool cleanUp,
               const THttpProxyParams &proxy, const THttpSSLParams &ssl, QString &url,
               const std::function<void(qint64, qint64)> &progress, const std::atomic<bool> *cancel,
               const std::function<void(const QString &url, const QString &target)> &onLocation) {
  QString name;
  if (!thread.GetDownloadInfo(url, name, QString())) {
    TDownloadResult failed;
    failed.ErrorMsg = thread.ErrorMessage();
    return failed;
  }
  QDir().mkpath(folder);
  const QString target = QDir(folder).filePath(name);
  if (onLocation)
    onLocation(url, target);
  // Older setups go only after the new one is here and checked.
  TDownloadResult result = DownloadChecked(url, url, target, proxy, ssl, progress, cancel);
  if (result.Ok && cleanUp)
    DeleteOlderSetupFiles(folder, target);
  return result;
}

bool FetchReleaseNotes(const QString &folderUrl, const THttpProxyParams &proxy,
                       const THttpSSLParams &ssl, QString &notes, QString &error) {
  TExtHttp http(ssl, proxy);
  QByteArray content;
  notes.clear();
  if (!http.GetText(folderUrl + QLatin1String(UpdateNotesFile), folderUrl, content, error))
    return false;
  // Shown as plain text (UTF-8): control characters other than line ends
  // and tabs go.
  QString text = QString::fromUtf8(content);
  // Pairs go first; otherwise each "\r\n" would turn into two line ends.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  for (const QChar c : std::as_const(text))
    if (c.unicode() >= 0x20 || c == u'\n' || c == u'\t')
      notes.append(c);
  return true;
}

QString NoUpdateText() {
  return _("There is no new update available!");
}

QString NoServerText(const QString &error) {
  return _("Update server is not available!") + QStringLiteral("\r\n") + error;
}

QString DownloadFailedText(const TDownloadResult &result, const QString &url,
                           const QString &target) {
  // The three-argument arg fills all places in one pass, so a "%2" inside the error text stays as
  // it is.
  return _("Error on downloading update (%1)\r\nfrom \"%2\"\r\nto \"%3\"")
      .arg(result.ErrorMsg, url, target);
}

// Needs a result with Ok set, since DownloadChecked fills FileName only then.
QString DownloadDoneText(const TDownloadResult &result) {
  return _("Download was successful!") + QStringLiteral("\r\n") +
         _("The checked setup file is in \"%1\". Kelbrin Backup does not start it: install the "
           "update from there.")
             .arg(result.FileName);
}

} // namespace kelbrin
