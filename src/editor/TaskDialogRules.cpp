/*
 * Builds the texts and paths behind the task window's small dialogs: quoted commands, log names
 * and words, shortcut arguments, and the places a verification compares. ReadShortcutOptions
 * splits an option text into fields and ShortcutOptionsText writes fields out as text, with
 * unrecognised items carried along in Other; such a text can then end the arguments of a shortcut
 * plan. Nothing is written to disk here, as a plan only says what the link and its argument file
 * should hold. The constant tables of status and end-action words are tied to the option fields by
 * index.
 */
#include "editor/TaskDialogRules.h"

#include "foundation/IniFileUtils.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"

#include <QFileInfo>

namespace kelbrin {

// ---- Programs before and after ----------------------------------------------

QString QuotedHistoryEntry(const QString &entry, bool before) {
  if (entry.contains(u'"') || !entry.contains(u' '))
    return entry;
  bool bare = false;
  if (before) {
    // Options of Linux programs begin with "-"; "/" belongs to every path.
    bare = entry.mid(1).count(u'.') == 1 && !entry.contains(u'-');
  } else {
    // The blank may lie in a folder or in the name, but not in the extension: "/opt/my app/run.sh"
    // is quoted, while "/opt/run.sh now" has the extension ".sh now" and stays a command with an
    // argument.
    const QString name = entry.mid(entry.lastIndexOf(u'/') + 1);
    const int dot = name.lastIndexOf(u'.');
    bare = dot > 0 && dot < name.size() - 1 && !name.mid(dot).contains(u' ');
  }
  return bare ? u'"' + entry + u'"' : entry;
}

QString FirstCommandItem(const QString &command) {
  QString rest = command.trimmed();
  return ReadNextQuotedItem(rest, u' ');
}

QString UnquotedCommand(const QString &command) {
  // The inner quote test tells one quoted whole from several quoted items: "a b" "c d" also begins
  // and ends with a quote and is left alone. The size test keeps a lone quote from serving as both
  // ends.
  if (command.size() >= 2 && command.startsWith(u'"') && command.endsWith(u'"') &&
      !command.mid(1, command.size() - 2).contains(u'"'))
    return command.mid(1, command.size() - 2);
  return command;
}

QString CommandOfFile(const QString &file) {
  return file.contains(u' ') ? u'"' + file + u'"' : file;
}

// ---- Log settings -------------------------------------------------------------

QString LogDialogCaption(TLogKind kind) {
  switch (kind) {
  case lkVerify:
    return _("Settings for Verify log");
  case lkRestore:
    return _("Settings for Restore log");
  case lkCleanup:
    return _("Settings for clean-up log");
  default:
    return _("Settings for Backup log");
  }
}

QString LogNamePrefix(TLogKind kind) {
  switch (kind) {
  case lkVerify:
    return QStringLiteral("V-");
  case lkRestore:
    return QStringLiteral("R-");
  case lkCleanup:
    return QStringLiteral("C-");
  default:
    return QString();
  }
}

QString TaskLogNameOf(TLogKind kind) {
  return LogNamePrefix(kind) + QStringLiteral("%taskname%.log");
}

bool LogDirLineVisible(const QString &logName) {
  return !logName.startsWith(QStringLiteral("%dest%"), Qt::CaseInsensitive) &&
         !IsAbsolutePath(logName);
}

// Unlike LogWordOf, which keeps the other bits of an old word, this builds the word from nothing:
// level 2 with print and deleteOld gives 2 + 64 + 256 = 322.
int LogWordOfDialog(int level, bool firstOption, bool print, bool summary, bool deleteOld) {
  return (level & 3) | (firstOption ? 4 : 0) | (print ? 64 : 0) | (summary ? 128 : 0) |
         (deleteOld ? 256 : 0);
}

QString StoredLogName(const QString &name, const QString &logDir) {
  QString n = name.trimmed();
  // A blank name must stay empty here, or the next step would turn it into ".log".
  if (n.isEmpty())
    return n;
  if (!n.endsWith(QStringLiteral(".log"), Qt::CaseInsensitive))
    n += QStringLiteral(".log");
  if (IsAbsolutePath(n) && !logDir.isEmpty())
    return MakeRelativePath(logDir, n);
  return n;
}

// ---- Desktop shortcut options ---------------------------------------------

namespace {
const char *const StatusValues[ShortcutStatusCount] = {"quiet", "delay", "wait", "error", "silent"};
struct TEndAction {
  const char *Word, *Value;
};
// The index is the EndAction value. ShortcutEndActionTexts follows the same order, and
// ReadShortcutOptions names the rows by number (1 and 2 for suspend, 3 to 7 for end), so moving a
// row breaks both.
const TEndAction EndActions[ShortcutEndActionCount] = {
    {"", ""},           {"suspend", "standby"}, {"suspend", "hibernate"}, {"end", "logoff"},
    {"end", "restart"}, {"end", "shutdown"},    {"end", "lockdown"},      {"end", "hybrid"}};

QString L1(const char *s) {
  return QString::fromLatin1(s);
}
} // namespace

QString ShortcutStatusValue(int index) {
  // An index out of range is clamped: -1 gives "quiet" and 9 gives "silent".
  return L1(StatusValues[qBound(0, index, ShortcutStatusCount - 1)]);
}

QStringList ShortcutStatusTexts() {
  return {_("Not visible"), _("Close automatically"), _("Always wait for prompt"),
          _("Wait for prompt only on errors"), _("Show only on errors")};
}

QStringList ShortcutEndActionTexts() {
  return {_("None"),    _("Suspend"),   _("Hibernate"),          _("Log out"),
          _("Restart"), _("Power off"), _("Lock and power off"), _("Hybrid sleep")};
}

QStringList ErrorActionTexts() {
  return {_("Task file not found"), _("Destination not accessible"),
          _("Source directory not found"), _("Invalid task configuration"),
          _("Other errors during backup")};
}

// Only Other is reset. Status, EndAction and Hide keep the caller's values where no item sets
// them, so o must come in initialised.
void ReadShortcutOptions(const QString &text, TShortcutOptions &o) {
  o.Other.clear();
  QString rest = text;
  while (!rest.trimmed().isEmpty()) {
    const QString item = ReadNextQuotedItem(rest, u' ');
    if (item.isEmpty() || (item.at(0) != u'/' && item.at(0) != u'-'))
      continue;
    const QString opt = item.mid(1);
    // ReadOptionValue works on value in place, so each further test starts again from opt.
    QString value = opt;
    if (ReadOptionValue(value, QStringLiteral("end"))) {
      for (int i : {3, 4, 5, 6, 7})
        if (MatchesOption(value, L1(EndActions[i].Value))) {
          o.EndAction = i;
          break;
        }
    } else if (value = opt; ReadOptionValue(value, QStringLiteral("suspend"))) {
      for (int i : {1, 2})
        if (MatchesOption(value, L1(EndActions[i].Value))) {
          o.EndAction = i;
          break;
        }
    } else if (value = opt; ReadOptionValue(value, QStringLiteral("prompt"))) {
      // The first match wins, so the order of the indexes matters if a value matches more than one
      // word.
      for (int i : {0, 2, 3, 1, 4})
        if (MatchesOption(value, L1(StatusValues[i]))) {
          o.Status = i;
          break;
        }
    } else if (!opt.isEmpty() && MatchesOption(opt, QStringLiteral("hide"))) {
      o.Hide = true;
    } else {
      o.Other += QStringLiteral(" /") + opt;
    }
  }
}

QString ShortcutOptionsText(const TShortcutOptions &o) {
  QString s = MakeCmdOption(QStringLiteral("prompt"), ShortcutStatusValue(o.Status));
  if (o.Parallel)
    s += MakeCmdSwitch(QStringLiteral("parallel"));
  if (o.Hide)
    s += MakeCmdSwitch(QStringLiteral("hide"));
  if (!o.ActionChangeable && !o.Parallel)
    s += MakeCmdSwitch(QStringLiteral("noaction"));
  // 0 means no end action and writes nothing; the upper bound keeps a stray value from reading
  // past the table.
  if (o.EndAction > 0 && o.EndAction < ShortcutEndActionCount)
    s += MakeCmdOption(L1(EndActions[o.EndAction].Word), L1(EndActions[o.EndAction].Value));
  if (o.ErrorMask > 0)
    s += MakeCmdOptionInt(QStringLiteral("erractions"), o.ErrorMask);
  return s + o.Other;
}

// ---- Desktop shortcuts of tasks -----------------------------------------------

QString ShortcutNameOf(const QString &taskFile) {
  return QStringLiteral("Kl-Bu-") + DeleteExt(QFileInfo(taskFile).fileName());
}

QString ShortcutDescriptionOf(const QString &taskFile) {
  return _("Backup: ") + DeleteExt(QFileInfo(taskFile).fileName());
}

TShortcutPlan TaskShortcutPlan(const QString &desktopDir, const QString &name,
                               const QString &taskFile, int autoTask, const QString &options) {
  TShortcutPlan plan;
  plan.LinkFile = AddPathDelimiter(desktopDir) + name + QStringLiteral(".lnk");
  // Schedule 0 is valid, so only a negative autoTask selects the file: 3 gives "#3", -1 gives the
  // quoted path.
  const QString first = autoTask >= 0 ? u'#' + QString::number(autoTask) : u'"' + taskFile + u'"';
  // options is joined without a blank and must bring its own, as the text from ShortcutOptionsText
  // does.
  plan.Arguments = first + MakeCmdSwitch(QStringLiteral("force")) + options;
  return plan;
}

TShortcutPlan MultiShortcutPlan(const QString &desktopDir, const QString &taskFolder,
                                const QString &name, const QString &taskNames,
                                const QString &options) {
  TShortcutPlan plan;
  plan.LinkFile = MakeFileName(desktopDir, name, QStringLiteral("lnk"));
  plan.Arguments = taskNames + QStringLiteral(" /f ") + options;
  // A text of 1023 characters still goes into the link itself. From 1024 on the items move to an
  // argument file, one per line, and the link names just that file after an "@".
  if (plan.Arguments.size() >= ShortcutArgFileLength) {
    QString rest = plan.Arguments;
    while (!rest.trimmed().isEmpty()) {
      const QString item = ReadNextQuotedItem(rest, u' ');
      if (!item.isEmpty())
        plan.ArgLines.append(item);
    }
    plan.ArgFile = MakeFileName(taskFolder, name, QStringLiteral("scopt"));
    plan.Arguments = QStringLiteral("\"@") + plan.ArgFile + u'"';
  }
  return plan;
}

void SeveralTasksShortcut(const QStringList &files, QString &taskNames, QString &name,
                          QString &description) {
  taskNames.clear();
  name.clear();
  description.clear();
  for (const QString &f : files) {
    const QString base = DeleteExt(QFileInfo(f).fileName());
    // taskNames doubles as the mark for the first file, being empty until a quoted path is added.
    // Files /t/a.x and /t/b.x give the list "/t/a.x" "/t/b.x", the name Kl-Bu-a and a description
    // ending in "a, b".
    if (taskNames.isEmpty()) {
      name = QStringLiteral("Kl-Bu-") + base;
      description = _("Backup: ") + base;
    } else {
      taskNames += u' ';
      description += QStringLiteral(", ") + base;
    }
    taskNames += u'"' + f + u'"';
  }
}

// ---- Where the backup of a task lies --------------------------------------------

TVerifyTarget VerifyTargetOf(const TVerifyInput &in) {
  TVerifyTarget t;
  const QString s = in.FirstSource;
  const QString drive = AddPathDelimiter(ExtractFileDrive(s));
  const QString driveOrRoot = s.isEmpty()       ? QString()
                              : drive.isEmpty() ? QStringLiteral("/")
                                                : drive;
  // The source below its drive: a local path is below "/".
  const QString belowDrive = [&] {
    const QString d = ExtractFileDrive(s);
    // The leading slashes must go because the result is appended to the destination: "/data/docs"
    // becomes "data/docs".
    QString rel = s.mid(d.size());
    while (rel.startsWith(u'/'))
      rel.remove(0, 1);
    return rel;
  }();
  switch (in.DestMode) {
  case dsmDrives:
    t.Source = in.Destination;
    break;
  case dsmOrigin:
    t.Source = in.Destination;
    t.Dest = driveOrRoot;
    break;
  case dsmOneDir:
    t.Source = in.Destination;
    t.Dest = s;
    break;
  case dsmRoot:
    t.Source = in.Destination;
    t.Dest = s.isEmpty() ? QString() : GetParentDir(s);
    break;
  case dsmOneZip:
    t.Source = AddPathDelimiter(in.Destination) + in.ZipName;
    t.Dest = driveOrRoot;
    break;
  case dsmZipRoot: {
    t.Dest = s;
    // Only the part of the pattern from its first "-" on is used, placed after the last folder's
    // name: "/data/docs" with "x-full" gives "docs-full", and a pattern without a dash gives
    // "docs".
    const int dash = in.ZipPattern.indexOf(u'-');
    const QString tail = dash < 0 ? QString() : in.ZipPattern.mid(dash);
    QString name =
        ExpandDestPlaceholders(ExtractLastDir(s) + tail, in.SourceVolume, in.BackupCount);
    t.Source = AddPathDelimiter(in.Destination) + SetExt(name, QStringLiteral("zip"), 0);
    break;
  }
  case 6: {
    t.Base = in.Destination;
    const QString d = ExtractFileDrive(s);
    const QString rel = d.isEmpty() ? QString() : AddPathDelimiter(belowDrive);
    t.Source = AddPathDelimiter(in.Destination) + GetDriveDirName(in.DriveId, d) + rel + in.ZipName;
    break;
  }
  case 7:
    t.Base = in.Destination;
    t.Source = AddPathDelimiter(in.Destination) + AddPathDelimiter(belowDrive) + in.ZipName;
    t.Dest = driveOrRoot;
    break;
  default:
    break;
  }
  // Comes after the switch because it overrides the Dest of every mode when there is no source
  // folder.
  if (s.isEmpty())
    t.Dest = in.DocumentsDir;
  return t;
}

} // namespace kelbrin
