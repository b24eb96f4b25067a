#pragma once
// The jobs of the model test, drawn from a seed over the options that change
// what is copied, kept or deleted, and written as the program's task and job
// files (UTF-8 ini text, as a person or the wizard writes them).

#include "model/ModelTree.h"

#include <QDate>

namespace kelbrin::model {

struct TSourceDraw {
  QByteArray Rel;           // the source folder, relative to the case folder
  bool ChosenFiles = false; // only the named files of the folder
  QList<QByteArray> Chosen; // their names
  int FilterMode = 0;       // name filter: 0 off, 1 only matching, 2 all but matching
  QByteArray Filter;        // masks joined by '|'
  int TypeMode = -1;        // -1 every type; 0 only Types; 1 all but Types
  QList<QByteArray> Types;  // upper case, without dot
  int SizeMode = 0;         // 0 all, 1 smaller than Max, 2 larger than Min, 3 between
  qint64 MinSize = 0, MaxSize = 17179869184LL;
  int TimeMode = 0; // 0 all, 1 from Date on, 2 before Date
  QDate Date;
  QList<QByteArray> LeftOut; // sub-folders left out, relative to the source
};

// Archive: one zip archive of the task. Enc: AES per file (".enc"); Gze:
// gzip and AES per file (".gze", ".enc" for the types never compressed).
enum class TForm { Plain, Gzip, SingleZip, Archive, Enc, Gze };

// The password of the encrypted forms (plain ASCII, as the independent
// reader takes it).
inline constexpr char ModelPassword[] = "model pass 1";

struct TBackupDraw {
  std::vector<TSourceDraw> Sources;
  TForm Form = TForm::Plain;
  bool DefaultNoCompTypes = false; // the program's list of types never compressed
  int DestMode = 0; // 0 full paths, 2 one folder, 3 by the last folder, 4 one archive,
                    // 5 an archive per source ("<last folder>.zip", entries below the source)
  int SyncMode = 0;
  bool EmptyDirs = false;  // delete empty folders at the destination
  bool ClearDest = false;  // each source's destination folder emptied before its walk
  qint64 ZipSize = 0;      // archives: the largest segment (0: not split)
  bool ArchiveAes = false; // archives: every entry AES-encrypted with the password
  // Kept copies of replaced copies: KeepGenerations > 0 keeps them beside the
  // copy under "name.bak-<n>.ext", n = 1 (newest) to KeepGenerations; KeepFolder
  // keeps one generation under the copy's own name in the folder "~bak" beside it.
  // An archive replaced by a run is kept as a whole in the same way, its
  // generations numbered with two digits ("backup.bak-01.zip").
  int KeepGenerations = 0;
  bool KeepFolder = false;
};

// Whether the form encrypts its copies.
inline bool Encrypted(TForm form) {
  return form == TForm::Enc || form == TForm::Gze;
}
// Whether the backup's copies or archive entries are encrypted.
inline bool Encrypted(const TBackupDraw &backup) {
  return Encrypted(backup.Form) || backup.ArchiveAes;
}
// Whether the backup keeps older copies (and the story makes a third backup).
inline bool Keeps(const TBackupDraw &backup) {
  return backup.KeepGenerations > 0 || backup.KeepFolder;
}
// The archives of the task's backup, relative to "backup/" (the last segment
// of a split one): one, or one per source.
QList<QByteArray> ArchiveNames(const TBackupDraw &backup);

struct TRestoreDraw {
  bool ToOrigin = false;
  int Overwrite = 0; // 0 all, 1 older, 2 none
  bool Sync = false;
  // A point in time: the files before Date, the copies of the kept folders
  // ("~bak") taken into account (the latest before Date wins).
  QDate Before;
  bool Past = false; // into the folder "past" (as a point in time), not "restore"
};

struct TCleanupDraw {
  QByteArray Directory; // relative to the case folder
  int Subject = 0;      // 0 files, 1 root folders
  int Mode = 0;         // 0 all, 5 before Date, 6 since Date
  QDate Date;
  int FilterMode = 0;
  QByteArray Filter;
  bool Compressed = true; // judge packed copies by their stored name
  bool EmptyDirs = true;  // remove emptied folders
  bool EmptyRoot = false; // remove the cleaned folder (or root folders) itself
  bool Trash = false;
};

struct TJobDraw {
  TBackupDraw Backup;
  TRestoreDraw Elsewhere, Origin;
  bool RunOrigin = false;
  quint32 DamageSeed = 0;
  // After a third backup (tasks that keep copies), the restore of the state
  // of the second backup by its point in time.
  bool PointInTime = false;
};

// The times the story gives the files a third backup finds changed: days
// after every time of the tree and of the first changes; a point in time
// between the two.
inline constexpr qint64 ThirdTimes = 1717200000 + 7 * 86400; // 2024-06-08
QDate PointInTimeDate();                                     // 2024-06-05

// Draws the backup task and the restore options for the tree; more draws
// the options the first stories of the model did not know (so that a seed
// draws the story it drew before, or one with such an option added).
TJobDraw DrawJobs(TRandom &random, TRandom &more, const TTree &tree);
// What the program offers on a server, of a story drawn for a local folder:
// no archive forms (a restore reads a server's backup as separate files), no
// restore of a point in time (it reads the kept copies of a local folder
// only), no synchronising restore, no clean-up into the Trash. Changes only
// what it must, so that the drawn story stays as it was otherwise.
void OnServer(TJobDraw &jobs);
void OnServer(TCleanupDraw &cleanup);

// Draws the clean-up of one of the folders of the backup (places relative to
// "backup/").
TCleanupDraw DrawCleanup(TRandom &random, const QList<QByteArray> &places);

// Folders a change must leave standing: the sources and the folders above them.
QList<QByteArray> KeptFolders(const TBackupDraw &backup);

// The files of the jobs; root is the case folder's absolute path, ftp the
// port of the case's FTP server (0: the backup is the local folder
// "backup"), which serves the case folder, so that the jobs reach the
// backup there as the folder "/backup" as a user's job does: "FtpBackup" and
// the section "Ftp".
QByteArray TaskText(const TBackupDraw &backup, const QByteArray &root, quint16 ftp = 0);
// archive: the archive to restore (relative to "backup/") into "restore/"
// + into (one archive of a backup by archives per source).
QByteArray RestoreText(const TRestoreDraw &restore, const TBackupDraw &backup,
                       const QByteArray &root, const QByteArray &archive = {},
                       const QByteArray &into = {}, quint16 ftp = 0);
// archive, into: as for RestoreText (a verify of one archive against what
// its restore gave).
QByteArray VerifyText(const TBackupDraw &backup, const QByteArray &root,
                      const QByteArray &archive = {}, const QByteArray &into = {}, quint16 ftp = 0);
QByteArray CleanupText(const TCleanupDraw &cleanup, const QByteArray &root, quint16 ftp = 0);

// One line of options per job, for a failure report.
QByteArray Describe(const TJobDraw &jobs);
QByteArray Describe(const TCleanupDraw &cleanup);

} // namespace kelbrin::model
