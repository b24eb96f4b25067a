/*
 * Turns the settings of a wizard page into the argument text of a scheduled task and reads such a
 * text back. FinalArguments writes the tasks, then the options from GetOptions, then the user's
 * own. SetCommandLine takes the text apart again: items that are not options become tasks, known
 * words set fields, and unknown options are collected as user options so that they survive the
 * round trip. KlActionInfo supplies what differs by program kind, such as the extension and the
 * leading switch.
 */
#include "scheduling/TaskCommandLine.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "programcontrol/CommandLine.h"

#include <QFileInfo>

namespace kelbrin {

namespace {

QString W(const char *word) {
  return QString::fromLatin1(word);
}

QString QuoteTask(const QString &item) {
  // Commas separate tasks in TProgramPage::Tasks and blanks separate them on the command line, so
  // an item holding either is quoted.
  return QuoteIfContains(item, {u' ', u','});
}

// "word:value" for an abbreviation of keyword; value gets the part after ":".
bool ValueFor(const QString &word, const char *keyword, QString &value) {
  // Works on a copy, so word stays whole for the next keyword; value is overwritten even when the
  // keyword does not match.
  value = word;
  return ReadOptionValue(value, W(keyword));
}

} // namespace

TKlActionInfo KlActionInfo(TKlAction action) {
  const QString force = MakeCmdSwitch(W("force")) + MakeCmdOption(W("startapp"), W("scheduler"));
  const QString tasks = _("Tasks (%s):");
  switch (action) {
  case paBackup:
    return {W(".buj"),
            W("Backup"),
            W("Backup-"),
            force,
            true,
            _("Backup"),
            SafeFormat(tasks, {_("Backup")})};
  case paRestore:
    return {W(".rsj"),
            W("Restore"),
            W("Restore-"),
            MakeCmdSwitch(W("restore")),
            true,
            _("Restore"),
            SafeFormat(tasks, {_("Restore")})};
  case paCleanup:
    return {W(".cuj"),
            W("Cleanup"),
            W("Cleanup-"),
            MakeCmdSwitch(W("clean")),
            true,
            _("Clean-up"),
            SafeFormat(tasks, {_("Clean-up")})};
  case paSchedule:
    // No extension, as the task is a name and not a file; the single blank in Leading sets the
    // options off from that name in FinalArguments.
    return {QString(),
            W("Schedule"),
            W("Schedule-"),
            W(" "),
            true,
            _("Alternating schedule"),
            _("Name of alternating schedule:")};
  case paVerify:
    return {W(".vfj"),
            W("Verify"),
            W("Verify-"),
            MakeCmdSwitch(W("verify")),
            true,
            _("Verify"),
            SafeFormat(tasks, {_("Verify")})};
  case paStarter:
    return {QString(), W("Starter"), W("Starter-"), W(" "), false, _("Start backups"), QString()};
  case paKlMailBackup:
    return {W(".buj"), W("KlMail-Backup"),           W("KlMail Backup-"),           force,
            false,     _("Thunderbird mail backup"), _("Thunderbird mail profile:")};
  }
  return {};
}

TProgramPage NewProgramPage(TKlAction action, const QString &path) {
  TProgramPage page;
  page.KlAction = action;
  page.Path = AddPathDelimiter(path);
  return page;
}

QString GetOptions(const TProgramPage &page, bool withIni) {
  // Indexed by Prompt, so the order here must match its values; SetCommandLine lists the words in
  // another order and maps them back.
  static const char *const prompts[] = {"wait", "delay", "quiet", "error", "silent"};
  // The leading text of a restore, cleanup or verify page holds the switch by which SetCommandLine
  // recognises the kind. A page with default values then adds /hide, /prompt:delay and /wait:3.
  QString text = KlActionInfo(page.KlAction).Leading;
  if (page.Hide)
    text += MakeCmdSwitch(W("hide"));
  if (page.Parallel)
    text += MakeCmdSwitch(W("parallel"));
  if (page.Prompt >= 0 && page.Prompt <= 4)
    text += MakeCmdOption(W("prompt"), W(prompts[page.Prompt]));
  if (page.Prompt == 1 || page.Prompt == 3)
    text += MakeCmdOptionInt(W("wait"), page.Wait);
  if (page.ErrActions > 0)
    text += MakeCmdOptionInt(W("erractions"), page.ErrActions);
  if (page.Priority == 1)
    text += MakeCmdOption(W("speed"), W("slow"));
  else if (page.Priority == 2)
    text += MakeCmdOption(W("speed"), W("fast"));
  if (withIni && !page.IniFile.isEmpty())
    text += MakeCmdOption(W("ini"), page.IniFile);
  if (page.LogMode >= 1 && page.LogMode <= 3)
    text += MakeCmdOptionInt(W("logmode"), page.LogMode);
  switch (page.End) {
  case 1:
    text += MakeCmdOption(W("suspend"), W("standby"));
    break;
  case 2:
    text += MakeCmdOption(W("suspend"), W("hibernate"));
    break;
  case 3:
    text += MakeCmdOption(W("end"), W("logoff"));
    break;
  case 4:
    text += MakeCmdOption(W("end"), W("shutdown"));
    break;
  case 5:
    text += MakeCmdOption(W("end"), W("restart"));
    break;
  default:
    break;
  }
  return text;
}

// Consumes args item by item. A field whose option is missing keeps the value it had, while Tasks
// and UserOptions are replaced. page.Path must be set beforehand, as task files are made relative
// to it.
void SetCommandLine(TProgramPage &page, const QString &args) {
  QString rest = args;
  QString tasks, user;
  while (!rest.trimmed().isEmpty()) {
    const QString item = ReadNextQuotedItem(rest, u' ');
    if (item.isEmpty())
      continue;
    // Options are tested on a stripped copy, as a task file needs the item whole.
    QString word = item;
    if (!StripCmdOption(word)) {
      if (!tasks.isEmpty())
        tasks += u',';
      tasks += QuoteTask(MakeRelativePath(page.Path, item));
      continue;
    }
    QString value;
    if (ValueFor(word, "end", value)) {
      const int i = MatchOptionValue(value, {"logoff", "restart", "poweroff", "shutdown"});
      // logoff gives 3, restart 5, and both poweroff and shutdown 4; GetOptions writes 4 back as
      // shutdown.
      if (i >= 0)
        page.End = i == 0 ? 3 : i == 1 ? 5 : 4;
    } else if (ValueFor(word, "suspend", value)) {
      const int i = MatchOptionValue(value, {"standby", "hibernate"});
      if (i >= 0)
        page.End = i + 1;
    } else if (ValueFor(word, "erractions", value)) {
      page.ErrActions = ReadOptionNumber(value, 0);
    } else if (ValueFor(word, "speed", value)) {
      const int i = MatchOptionValue(value, {"fast", "slow"});
      if (i >= 0)
        page.Priority = i == 0 ? 2 : 1;
    } else if (ValueFor(word, "ini", value)) {
      page.IniFile = value;
    } else if (ValueFor(word, "wait", value)) {
      page.Wait = ReadOptionNumber(value, 5);
    } else if (ValueFor(word, "logmode", value)) {
      page.LogMode = ReadOptionNumber(value, 0);
    } else if (ValueFor(word, "prompt", value)) {
      const int i = MatchOptionValue(value, {"wait", "delay", "error", "quiet", "silent"});
      // Maps the position in the list above to Prompt: "error" is found at 2 and becomes 3,
      // "quiet" is found at 3 and becomes 2.
      static const int items[] = {0, 1, 3, 2, 4};
      if (i >= 0)
        page.Prompt = items[i];
    } else if (MatchesOption(word, W("quiet"))) {
      page.Prompt = 2;
    } else if (MatchesOption(word, W("hide"))) {
      page.Hide = true;
    } else if (MatchesOption(word, W("parallel"))) {
      page.Parallel = true;
    } else if (MatchesOption(word, W("force")) && page.KlAction != paKlMailBackup) {
      // Backup and mail backup both write the force switch, so it must not turn a page that is
      // already a mail backup into a plain one.
      page.KlAction = paBackup;
    } else if (MatchesOption(word, W("clean"))) {
      page.KlAction = paCleanup;
    } else if (MatchesOption(word, W("restore"))) {
      page.KlAction = paRestore;
    } else if (MatchesOption(word, W("verify"))) {
      page.KlAction = paVerify;
    } else if (MatchesOption(word, W("mode"))) {
      page.KlAction = paSchedule;
    } else if (MatchesOption(word, W("sched")) || ValueFor(word, "startapp", value)) {
      // written by the wizard itself
    } else {
      // An unknown option gets its slash back, so FinalArguments can write it out again.
      user += QStringLiteral(" /") + word;
    }
  }
  page.Tasks = tasks;
  page.UserOptions = user.trimmed();
}

QString InitialArguments(TKlAction action, const QString &path, const QString &tasks,
                         const QString &options) {
  const QString folder = AddPathDelimiter(path);
  switch (action) {
  case paBackup: {
    QStringList items;
    // A backup may name several tasks, so each is made relative and quoted by itself; restore,
    // clean-up and verify treat the text as one file.
    for (const QString &item : SplitTaskList(tasks))
      items.append(QuoteTask(MakeRelativePath(folder, item)));
    return items.join(u' ') + u' ' + options;
  }
  case paRestore:
  case paCleanup:
  case paVerify:
    return QuoteTask(MakeRelativePath(folder, tasks)) + u' ' + options;
  case paSchedule:
    return QuoteTask(tasks) + u' ' + options;
  case paStarter:
  case paKlMailBackup:
    break;
  }
  return options;
}

QString FinalArguments(const TProgramPage &page) {
  QString text;
  if (page.KlAction == paSchedule) {
    // The schedule name is no file, so no folder is put before it; the part up to the first comma
    // is used.
    text = page.Tasks.section(u',', 0, 0);
  } else {
    for (const QString &item : SplitTaskList(page.Tasks))
      text += QuoteTask(MakeAbsolutePath(page.Path, item)) + u' ';
  }
  text += GetOptions(page, true);
  // The user's options come last; when the text is read back, a repeated option such as logmode
  // then overrides the page's.
  if (!page.UserOptions.isEmpty())
    text += u' ' + page.UserOptions;
  return text;
}

QString ActionProgramPath(const QString &oldPath, const QString &runningProgram) {
  const auto quote = [](const QString &p) { return QuoteIfContains(p, {u' '}); };
  if (oldPath.isEmpty())
    return quote(runningProgram);
  QString path = oldPath;
  // QFileInfo needs the bare path, while oldPath keeps its quotes for the unchanged return below.
  if (path.size() >= 2 && path.startsWith(u'"') && path.endsWith(u'"'))
    path = path.mid(1, path.size() - 2);
  const QString oldFolder = AddPathDelimiter(QFileInfo(path).path());
  const QString runFolder = AddPathDelimiter(QFileInfo(runningProgram).path());
  if (oldFolder.compare(runFolder, Qt::CaseInsensitive) == 0)
    return oldPath;
  // Keeps the old file name and changes just the folder: D:/Old/a.exe with D:/New/b.exe running
  // gives a.exe in D:/New.
  return quote(runFolder + QFileInfo(path).fileName());
}

QString CheckProgramPageTasks(const TProgramPage &page) {
  const QStringList items = SplitTaskList(page.Tasks);
  if (items.isEmpty())
    return _("No tasks specified!");
  // A schedule name or a mail profile is not a file to look up, so being non-empty is enough.
  if (page.KlAction == paSchedule || page.KlAction == paKlMailBackup)
    return QString();
  const QString ext = KlActionInfo(page.KlAction).Ext.mid(1);
  for (const QString &item : items) {
    const QString file = IsAbsolutePath(item) ? item : MakeFileName(page.Path, item, ext);
    if (!QFileInfo(file).isFile())
      return _("File not found:") + QStringLiteral("\r\n") + file;
  }
  return QString();
}

QString TaskFieldText(const QString &tasks) {
  const int count = int(SplitTaskList(tasks).size());
  return count >= 2 ? SafeFormat(_("%u selected tasks"), {count}) : tasks;
}

QString GetFileFilter(TKlAction action) {
  QString description = _("Backup tasks");
  if (action == paRestore)
    description = _("Restore tasks");
  else if (action == paCleanup)
    description = _("Clean-up tasks");
  else if (action == paVerify)
    description = _("Verify tasks");
  // Kinds without an extension, paSchedule and paStarter, end up with the plain pattern *.
  return description + QStringLiteral("|*") + KlActionInfo(action).Ext;
}

} // namespace kelbrin
