/*
 * Reads and writes what the tool job files have in common: enciphered passwords, dates, the
 * header, and the server, mail and account keys held in TJobTail. SaveToolJobFile puts header, own
 * keys and tail into one file through UpdateIniFile. ReadBackupTaskPlace takes the place of a
 * backup out of a task file, and TakeBackupTaskPlace carries it over to a job. Both UpdateIniFile
 * and ReadBackupTaskPlace turn an EKlError into false, while ReadToolJobSummary lets it pass to
 * its caller.
 */
#include "jobs/JobFileIo.h"

#include "copyengine/Crypt.h"
#include "foundation/IniFileUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlExceptions.h"
#include "foundation/ProgramContext.h"
#include "task/FtpParams.h"
#include "task/TaskFileValues.h"
#include "task/TaskModel.h"

#include <QFileInfo>
#include <QLocale>

namespace kelbrin {

QByteArray ReadJobSecret(const TMemIniFile &ini, const QString &section, const QString &key) {
  const QString text = ini.ReadString(section, key, QString());
  // An empty text never reaches the deciphering, so a job without a password reads as an empty
  // one.
  return text.isEmpty() ? QByteArray() : DecryptPassword(SettingsKey(), text.toLatin1(), false);
}

QString JobSecretText(const QByteArray &password) {
  return StoredPasswordText(password);
}

QDate ReadJobDate(const QString &text) {
  if (text.isEmpty())
    return QDate::currentDate();
  // The tries run from StrToDate over the user's locale and the C locale to ISO, and the first
  // valid date wins; their order decides what a text means that fits several formats.
  if (const QDate written = StrToDate(text); written.isValid())
    return written;
  for (const QLocale &locale : {QLocale(), QLocale::c()}) {
    QDate d = locale.toDate(text, QLocale::ShortFormat);
    if (d.isValid()) {
      // Qt reads two-digit years as 19yy: 24 comes back as 1924 and becomes 2024, while 75 stays
      // 1975.
      if (d.year() < 1950) // a two-digit year belongs to this century
        d = d.addYears(100);
      return d;
    }
  }
  const QDate iso = QDate::fromString(text, Qt::ISODate);
  return iso.isValid() ? iso : QDate::currentDate();
}

// An EKlError thrown by write itself also ends up in error, and UpdateFile is then not reached.
bool UpdateIniFile(const QString &fileName, const std::function<void(TUnicodeIniFile &)> &write,
                   QString &error) {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(fileName, false);
    write(ini);
    ini.UpdateFile();
  } catch (const EKlError &e) {
    error = e.Message();
    return false;
  }
  return true;
}

QString JobDateText(const QDate &date) {
  return DateToStr(date);
}

void WriteJobHeader(TMemIniFile &ini) {
  // This has to come before the job's own keys: erased later, a "Global" section written by them
  // would be lost.
  ini.EraseSection(QStringLiteral("Global"));
  ini.WriteString(QStringLiteral("Unicode"), QStringLiteral("Program"),
                  QStringLiteral("Kelbrin Backup"));
  // The same version text the task files carry (the program's version
  // information, else the build's).
  ini.WriteString(QStringLiteral("Unicode"), QStringLiteral("Version"), ProgramVersionText());
}

void TJobTail::WipeTail() {
  WipeSecret(UserPassword);
  WipeSecret(Ftp.Password);
  WipeSecret(Ftp.Proxy.Password);
  // This password is text, not bytes, so WipeSecret cannot take it; it is overwritten and cleared
  // in the same order here.
  Mail.Password.fill(u'\0');
  Mail.Password.clear();
  WipeSecret(Mail.CryptKey);
}

namespace {

// The medium of a job's backup (or of a task's destination), as the files
// keep it: the switch "FtpBackup" of section.
TDestMedium ReadMedium(const TMemIniFile &ini, const QString &section) {
  // A missing switch reads as false. FtpBackupOf in WriteJobTail is the way back, so the two
  // mappings must agree.
  return MediumOfFtpBackup(ini.ReadBool(section, QStringLiteral("FtpBackup"), false));
}

} // namespace

void ReadJobTail(const TMemIniFile &ini, const QString &section, TJobTail &tail) {
  const QString user = QStringLiteral("User");
  tail.Medium = ReadMedium(ini, section);
  ReadFtpParams(ini, QStringLiteral("Ftp"), tail.Ftp);
  ReadMailData(ini, QStringLiteral("Mail"), tail.Mail);
  tail.SendMail = ini.ReadInteger(section, QStringLiteral("SendMail"), 0);
  // Needs the mail data read above. The stored switch may be on, but without a server or
  // recipients the job sends nothing.
  if (tail.Mail.SMTP.isEmpty() || tail.Mail.Recipients.isEmpty())
    tail.SendMail = 0;
  tail.UserName = ini.ReadString(user, QStringLiteral("Username"), QString());
  // Without a user name the stored password is not read and UserPassword keeps what it held, so
  // tail should come in fresh.
  if (!tail.UserName.isEmpty())
    tail.UserPassword = ReadJobSecret(ini, user, QStringLiteral("Password"));
}

void WriteJobTail(TMemIniFile &ini, const QString &section, const TJobTail &tail) {
  const QString user = QStringLiteral("User");
  ini.WriteBool(section, QStringLiteral("FtpBackup"), FtpBackupOf(tail.Medium));
  // The server keys are written whatever the medium, just as ReadJobTail reads them, so a job that
  // changes to a folder keeps its server settings.
  WriteFtpParams(ini, QStringLiteral("Ftp"), tail.Ftp);
  ini.WriteInteger(section, QStringLiteral("SendMail"), tail.SendMail);
  WriteMailData(ini, QStringLiteral("Mail"), tail.Mail);
  ini.WriteString(user, QStringLiteral("Username"), tail.UserName);
  ini.WriteString(user, QStringLiteral("Password"), JobSecretText(tail.UserPassword));
}

void WipeSecret(QByteArray &bytes) {
  // Filling comes first because it needs the length: after clear there would be no bytes left to
  // overwrite.
  bytes.fill('\0');
  bytes.clear();
}

void TBackupTaskPlace::Wipe() {
  WipeSecret(Ftp.Password);
  WipeSecret(Ftp.Proxy.Password);
}

bool ReadBackupTaskPlace(const QString &taskFile, TBackupTaskPlace &place) {
  if (taskFile.isEmpty() || !QFileInfo(taskFile).isFile())
    return false;
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(taskFile);
    // A file in which NulValueProblem finds anything is refused as a whole, before a single key of
    // it is used.
    if (!NulValueProblem(ini).isEmpty())
      return false;
    const QString g = QStringLiteral("Global");
    // Filled apart from place and moved there only at the end, so an exception halfway leaves the
    // caller's values as they were.
    TBackupTaskPlace read;
    read.Medium = ReadMedium(ini, g);
    // For a medium without a server address, Ftp keeps its defaults even if the task file holds
    // server keys.
    if (MediumTraits(read.Medium).ServerAddress)
      ReadFtpParams(ini, QStringLiteral("Ftp"), read.Ftp);
    read.Destination = ini.ReadString(g, QStringLiteral("Destination"), QString());
    read.DriveId = ini.ReadString(g, QStringLiteral("DriveId"), QString());
    read.FirstSource =
        ini.ReadString(QStringLiteral("Dir000"), QStringLiteral("Source"), QString());
    read.Compress = ini.ReadBool(g, QStringLiteral("Compress"), false);
    read.CompressAsZip = ini.ReadBool(g, QStringLiteral("CompressAsZip"), false);
    read.DestMode = ini.ReadInteger(g, QStringLiteral("DestMode"), 0);
    read.ZipName = ini.ReadString(g, QStringLiteral("ZipName"), QStringLiteral("KL-Zip"));
    place = std::move(read);
    return true;
  } catch (const EKlError &) {
    return false;
  }
}

bool TakeBackupTaskPlace(const QString &taskFile, TJobTail &job, QString &folder, QString &driveId,
                         TBackupTaskPlace &place) {
  if (!ReadBackupTaskPlace(taskFile, place))
    return false;
  job.Medium = place.Medium;
  // Only one side is set: on a server folder keeps its old value, otherwise job.Ftp does. After
  // the server branch both job and place hold the server's password, so each needs its own wipe,
  // WipeTail and Wipe.
  if (MediumTraits(job.Medium).ServerAddress)
    job.Ftp = place.Ftp;
  else
    folder = place.Destination;
  if (!place.DriveId.isEmpty())
    driveId = place.DriveId;
  return true;
}

bool SaveToolJobFile(const QString &fileName, const QString &section, const TJobTail &tail,
                     const std::function<void(TUnicodeIniFile &)> &writeKeys, QString &error) {
  return UpdateIniFile(
      fileName,
      [&](TUnicodeIniFile &ini) {
        WriteJobHeader(ini);
        writeKeys(ini);
        // The tail goes last into the same section, so its "FtpBackup" and "SendMail" win over
        // keys of the same name from writeKeys.
        WriteJobTail(ini, section, tail);
      },
      error);
}

TToolJobSummary ReadToolJobSummary(TAction kind, const QString &fileName) {
  static const char *const sections[] = {"Restore", "Verify", "Cleanup"};
  // kind is used directly as the index, so the order of the names must follow the values of
  // TAction, and no other kind may be passed.
  const QString section = QLatin1String(sections[kind]);
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fileName);
  TToolJobSummary s;
  // On a server the address stands in for the folder. Otherwise clean-up jobs keep their folder
  // under "Directory", restore and verify jobs under "Source".
  s.From = MediumTraits(ReadMedium(ini, section)).ServerAddress
               ? ReadTaskFtpUrl(ini)
               : ini.ReadString(section,
                                kind == taCleanup ? QStringLiteral("Directory")
                                                  : QStringLiteral("Source"),
                                QString());
  s.Origin = ini.ReadBool(section, QStringLiteral("Origin"), false);
  s.DestDir = ini.ReadString(section, QStringLiteral("DestDir"), QString());
  s.RestoreMode = ini.ReadInteger(section, QStringLiteral("RestoreMode"), 0);
  // Keys are read for all three kinds alike; those a file lacks give the defaults. These repeat
  // the initial values in TToolJobSummary, such as 2 for Mode and Overwrite, so a change belongs
  // in both places.
  s.Mode = ini.ReadInteger(section, QStringLiteral("Mode"), 2);
  s.TimeCount = ini.ReadInteger(section, QStringLiteral("TimeCount"), 0);
  s.Date = ini.ReadString(section, QStringLiteral("Date"), QString());
  s.FilterMode = ini.ReadInteger(section, QStringLiteral("FilterMode"), 0);
  s.Filter = ini.ReadString(section, QStringLiteral("Filter"), QStringLiteral("*"));
  s.Regular = ini.ReadBool(section, QStringLiteral("Regular"), false);
  s.Overwrite = ini.ReadInteger(section, QStringLiteral("Overwrite"), 2);
  s.Subject = ini.ReadInteger(section, QStringLiteral("Subject"), 0);
  s.Types = ini.ReadInteger(section, QStringLiteral("Types"), 0);
  s.TypeList = ini.ReadString(section, QStringLiteral("TypeList"), QString());
  s.Sync = ini.ReadInteger(section, QStringLiteral("Sync"), 0);
  return s;
}

} // namespace kelbrin
