#pragma once
// Small pieces shared by the readers and writers of the tool job files
// (verify ".vfj", clean-up ".cuj"): passwords stored enciphered under the
// settings key, dates in the user's short date format, and the "Unicode"
// section that names the writing program.

#include "foundation/BuConsts.h"
#include "foundation/ExitCodes.h"
#include "task/DestMedium.h"
#include "task/FtpParams.h"
#include "task/MailData.h"

#include <QByteArray>
#include <QDate>
#include <QFileInfo>
#include <QString>

#include <functional>

namespace kelbrin {

class TUserInteraction;

class TMemIniFile;
class TUnicodeIniFile;

// The password of a key, deciphered; empty when the key is missing or empty.
QByteArray ReadJobSecret(const TMemIniFile &ini, const QString &section, const QString &key);
// The stored (enciphered) form of a password; empty for an empty password.
QString JobSecretText(const QByteArray &password);
// A date in the short date format of the user's locale (or ISO); text that
// is no date reads as today.
QDate ReadJobDate(const QString &text);
QString JobDateText(const QDate &date);
// "Program" and "Version" in section "Unicode"; section "Global" removed.
void WriteJobHeader(TMemIniFile &ini);
// The keys every tool job ends with: whether the backup lies on a server
// ("FtpBackup" in section), the sections "Ftp", "Proxy" and "Mail", the
// mail switch ("SendMail" in section; off without a server and recipients)
// and the account of section "User".
struct TJobTail {
  TDestMedium Medium = TDestMedium::Folder; // "FtpBackup"
  TFtpParams Ftp;
  int SendMail = 0;
  TMailData Mail;
  QString UserName;
  QByteArray UserPassword;
  // Forgets the account's and the server's passwords held in memory.
  void WipeTail();
};
void ReadJobTail(const TMemIniFile &ini, const QString &section, TJobTail &tail);
void WriteJobTail(TMemIniFile &ini, const QString &section, const TJobTail &tail);
// Writes a tool job file (its other sections stay): the header, the job's
// own section by writeKeys, and the tail keys into that section.
[[nodiscard]] bool SaveToolJobFile(const QString &fileName, const QString &section,
                                   const TJobTail &tail,
                                   const std::function<void(TUnicodeIniFile &)> &writeKeys,
                                   QString &error);
// Where a backup task keeps its backup, as the jobs made from it need it
// (section "Global" and the first source folder): read from the task file
// with the program's defaults for missing keys.
struct TBackupTaskPlace {
  TDestMedium Medium = TDestMedium::Folder;
  TFtpParams Ftp;      // the server and its folder, on a server
  QString Destination; // the destination folder (a local or mounted one)
  QString DriveId;     // the drive pattern ("" when the task names none)
  QString FirstSource; // the first source folder ("" when there is none)
  bool Compress = false;
  bool CompressAsZip = false;
  int DestMode = 0;
  QString ZipName; // "KL-Zip" when the task names none
  // Forgets the server's password held in memory.
  void Wipe();
};
// False when the file is missing or cannot be read (place unchanged).
[[nodiscard]] bool ReadBackupTaskPlace(const QString &taskFile, TBackupTaskPlace &place);
// The same, and where the backup lies goes onto a job: its server (on a
// server) or its folder into folder, and its drive pattern, when the task
// names one, into driveId. False (job unchanged) when the task cannot be read.
[[nodiscard]] bool TakeBackupTaskPlace(const QString &taskFile, TJobTail &job, QString &folder,
                                       QString &driveId, TBackupTaskPlace &place);

// Opens an ini file for writing (its other sections stay), lets write fill
// it and writes it; false with error when it cannot be read or written.
[[nodiscard]] bool UpdateIniFile(const QString &fileName,
                                 const std::function<void(TUnicodeIniFile &)> &write,
                                 QString &error);
// Overwrites and clears a password held in memory.
void WipeSecret(QByteArray &bytes);

// Loads a job file with load and runs it with TRun (a run class with
// SetInteraction, SetAsker, Execute and Status), asker answering its
// questions; the exit code, 1 when the job file is
// missing, 6 when it cannot be read as a job of its kind. prepare (may be empty) gets the run
// before it starts (a program with windows hands it its progress window and tray tip there), ended
// (may be empty) once it has ended, before it goes.
template <typename TRun, typename TJob>
TExitCode RunJobFile(bool (*load)(const QString &, TJob &, QString &), const QString &jobFile,
                     TInteraction mode, TUserInteraction &asker, QString *status,
                     const std::function<void(TRun &run)> &prepare = {},
                     const std::function<void(TRun &run)> &ended = {}) {
  TJob job;
  QString error;
  if (!load(jobFile, job, error)) {
    if (status)
      *status = error;
    return QFileInfo(jobFile).isFile() ? TExitCode::InvalidTask : TExitCode::TaskNotFound;
  }
  TRun run(job, jobFile);
  job.Wipe();
  run.SetInteraction(mode);
  run.SetAsker(asker);
  if (prepare)
    prepare(run);
  const TExitCode code = run.Execute();
  if (ended)
    ended(run);
  if (status)
    *status = run.Status();
  return code;
}

// What the tool lists of the main window show of a job file, read as the
// file stands (the defaults of a file that lacks a key as the lists have
// always shown them): where the backup lies, where it goes, and the choice
// of files. kind: taRestore, taVerify or taCleanup. Throws EKlError when the
// file cannot be read.
struct TToolJobSummary {
  QString From;        // the backup's folder, or its server's address on a server
  bool Origin = false; // restore into the original folders
  QString DestDir;
  int RestoreMode = 0;
  int Mode = 2; // the age of the files
  int TimeCount = 0;
  QString Date; // as stored
  int FilterMode = 0;
  QString Filter = QStringLiteral("*");
  bool Regular = false;
  int Overwrite = 2;
  // Clean-up jobs.
  int Subject = 0;
  int Types = 0;
  QString TypeList;
  int Sync = 0;
};
[[nodiscard]] TToolJobSummary ReadToolJobSummary(TAction kind, const QString &fileName);

} // namespace kelbrin
