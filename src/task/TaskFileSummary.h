#pragma once
// What the task lists of the main window show of a task file, read as the
// file stands: the summary of its settings (no folder masks applied, no
// load problems recorded, the defaults of a file that lacks a key as the
// lists have always shown them), and the task's description, which the
// lists also write. The task library's reader and writer of these keys, so
// that no window spells them.
//
// Plain functions; reading a file that cannot be read throws EKlError.

#include "task/DestMedium.h"

#include <QString>
#include <QStringList>

namespace kelbrin {

struct TTaskFileSummary {
  QStringList Note; // the description's lines
  int Encrypt = 0;
  bool Compress = false;
  bool HasUser = false; // section "User" names an account
  int ProgramWaits = 0; // the bits of "PreWait" and "PostWait" together
  int SendMail = 0;
  bool KeepsCopies = false; // kept copies of the synchronisation or the backup
  int DestMode = 0;
  QString ZipName; // as stored, trimmed
  TDestMedium Medium = TDestMedium::Folder;
  QString FtpUrl; // the server's address and folder, on a server
  QString Destination;
  QString DirSummary; // the source folders and their counters (lines end "\r\n")
  int LogMode = 1;    // "LogFile"
  qint64 ZipSize = 0;
  QString ModeText; // "Backup mode: ..."
  QString LastBackup;
  QString LogName;
};

// The summary of the task file fileName (which exists).
[[nodiscard]] TTaskFileSummary ReadTaskFileSummary(const QString &fileName);

// Descriptions ("Note") are stored so that every character survives: the
// comma text of the lines is written with '%', '"' and '#' as %25, %22 and
// %23 and marked with "NoteCoding" = 1. Files without the mark keep their
// old meaning ('#' stands for '"'). The stored value of lines, and back.
QString EncodeTaskNote(const QStringList &lines);
QStringList DecodeTaskNote(const QString &stored, bool coded);
// The description of a task file as text, its lines joined by "\n" (at
// least one line when read).
QString ReadTaskNote(const QString &taskFile);
// Writes the log setting and the log file's name of a task file (the log
// dialog of the task list); false with errorText when it cannot be written.
bool WriteTaskLog(const QString &taskFile, int logMode, const QString &logName, QString *errorText);
// Writes the lines as the task's description; false with errorText when the
// file cannot be written.
bool WriteTaskNote(const QString &taskFile, const QStringList &lines, QString *errorText = nullptr);

} // namespace kelbrin
