/*
 * Reads one task file into a flat record for display, and converts the task's description between
 * its lines and the single ini value that holds them. The summary opens the file once and takes
 * each setting with its own default, leaving destination address, folder list and mode text to
 * helpers that read from the same ini object. Encoding first joins the lines as comma text and
 * then escapes it; decoding undoes these steps in reverse. The small readers and writers at the
 * end work by file name instead, one key per call.
 */
#include "task/TaskFileSummary.h"

#include "foundation/IniFileUtils.h"
#include "foundation/StringUtils.h"
#include "task/FtpParams.h"
#include "task/TaskFileFacts.h"
#include "task/TaskFileKeys.h"

namespace kelbrin {

namespace SummaryKey = taskfile::GlobalKey;

namespace {

// An empty line is quoted too: the lines "a" and "" give a,"" so that text is left over for the
// decoder's loop after "a", and the last line is not lost.
QString NoteCommaText(const QStringList &lines) {
  QStringList items;
  for (const QString &line : lines) {
    if (line.contains(u',') || line.contains(u'"') || line.startsWith(u' ') ||
        line.endsWith(u' ') || line.isEmpty()) {
      QString quoted = line;
      quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
      items.append(u'"' + quoted + u'"');
    } else {
      items.append(line);
    }
  }
  return items.join(u',');
}

} // namespace

TTaskFileSummary ReadTaskFileSummary(const QString &fileName) {
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fileName);
  TTaskFileSummary s;
  s.Note = DecodeTaskNote(ini.ReadString(taskfile::Global, SummaryKey::Note, QString()),
                          ini.ReadInteger(taskfile::Global, SummaryKey::NoteCoding, 0) == 1);
  s.Encrypt = ini.ReadInteger(taskfile::Global, SummaryKey::Encrypt, 0);
  s.Compress = ini.ReadBool(taskfile::Global, SummaryKey::Compress, false);
  s.HasUser =
      !ini.ReadString(taskfile::UserSection, taskfile::UserKey::Username, QString()).isEmpty();
  s.ProgramWaits = ini.ReadInteger(taskfile::Global, SummaryKey::PreWait, 0) |
                   ini.ReadInteger(taskfile::Global, SummaryKey::PostWait, 0);
  s.SendMail = ini.ReadInteger(taskfile::Global, SummaryKey::SendMail, 0);
  s.KeepsCopies = ini.ReadBool(taskfile::Global, SummaryKey::SyncFiles, false) ||
                  ini.ReadBool(taskfile::Global, SummaryKey::BakFiles, false);
  s.DestMode = ini.ReadInteger(taskfile::Global, SummaryKey::DestMode, 0);
  s.ZipName = ini.ReadString(taskfile::Global, SummaryKey::ZipName, QString()).trimmed();
  s.Medium = MediumOfFtpBackup(ini.ReadBool(taskfile::Global, SummaryKey::FtpBackup, false));
  // FtpUrl stays empty for a medium without a server address.
  if (MediumTraits(s.Medium).ServerAddress)
    s.FtpUrl = ReadTaskFtpUrl(ini);
  s.Destination = ini.ReadString(taskfile::Global, SummaryKey::Destination, QString());
  s.DirSummary = GetTaskDirSummary(ini);
  s.LogMode = ini.ReadInteger(taskfile::Global, SummaryKey::LogFile, 1);
  s.ZipSize = ini.ReadInt64(taskfile::Global, SummaryKey::ZipSize, 0);
  s.ModeText = GetTaskModeText(ini);
  s.LastBackup = ini.ReadString(taskfile::Global, SummaryKey::LastBackup, QString());
  s.LogName = ini.ReadString(taskfile::Global, SummaryKey::LogName, QString());
  return s;
}

QString EncodeTaskNote(const QStringList &lines) {
  QString text = NoteCommaText(lines);
  // The percent sign goes first, or the signs that the next two steps insert would be escaped
  // again. The line a"b becomes "a""b" as comma text and is stored as %22a%22%22b%22.
  text.replace(u'%', QStringLiteral("%25"));
  text.replace(u'"', QStringLiteral("%22"));
  text.replace(u'#', QStringLiteral("%23"));
  return text;
}

QStringList DecodeTaskNote(const QString &stored, bool coded) {
  QString text = stored;
  if (coded) {
    text.replace(QStringLiteral("%22"), QStringLiteral("\""));
    text.replace(QStringLiteral("%23"), QStringLiteral("#"));
    // This comes last: a literal %22 in a note is stored as %2522, and turning %25 back earlier
    // would make it a double quote.
    text.replace(QStringLiteral("%25"), QStringLiteral("%"));
  } else {
    text.replace(u'#', u'"');
  }
  QStringList lines;
  QString rest = text;
  // The body runs before the test, so an empty value still gives one line.
  do {
    lines.append(ReadNextQuotedItem(rest, u','));
  } while (!rest.trimmed().isEmpty());
  return lines;
}

QString ReadTaskNote(const QString &taskFile) {
  return DecodeTaskNote(ReadIniString(taskFile, taskfile::Global, SummaryKey::Note, QString()),
                        ReadIniInteger(taskFile, taskfile::Global, SummaryKey::NoteCoding, 0) == 1)
      .join(u'\n');
}

bool WriteTaskLog(const QString &taskFile, int logMode, const QString &logName,
                  QString *errorText) {
  // The name is written only after the mode was; a failure there leaves the new mode in place.
  return WriteIniInteger(taskFile, taskfile::Global, SummaryKey::LogFile, logMode, errorText) &&
         WriteIniString(taskFile, taskfile::Global, SummaryKey::LogName, logName, errorText);
}

bool WriteTaskNote(const QString &taskFile, const QStringList &lines, QString *errorText) {
  // The mark follows only after the text is written, so a failure of the first write leaves the
  // mark as it was.
  return WriteIniString(taskFile, taskfile::Global, SummaryKey::Note, EncodeTaskNote(lines),
                        errorText) &&
         WriteIniInteger(taskFile, taskfile::Global, SummaryKey::NoteCoding, 1, errorText);
}

} // namespace kelbrin
