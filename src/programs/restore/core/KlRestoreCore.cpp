/*
 * Holds KlRestore's work behind its window: it reads the command line and settings, lists folders
 * and archives, and carries out restores. TKlRestoreRunner turns a request into one or more engine
 * runs, each through RunOne. After a run's scan its items are narrowed to what was asked for,
 * JudgeItems applies the overwrite rule and opens a log line per file, and FileDone completes that
 * line. FinishResult and BuildLog then form the exit code, status and log. Preview uses the same
 * path without writing, and its choice of versions is reused by a later Execute. FLock guards the
 * password, the pause flag and the pointer to the current run, which other threads may reach.
 */
#include "programs/restore/core/KlRestoreCore.h"

#include "copyengine/FormCodec.h"
#include "copyengine/ZipRead.h"
#include "copyengine/ZipUtils.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/FileErrors.h"
#include "foundation/FileUtils.h"
#include "foundation/HistoryList.h"
#include "foundation/IniFileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/PathUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "jobs/JobSource.h"
#include "jobs/RestoreRules.h"
#include "platform/NativeNames.h"
#include "programs/restore/core/KlRestoreKeys.h"
#include "run/SelectionScan.h"
#include "task/KeptCopyNames.h"
#include "task/LogPrefixes.h"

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

// Without a /path value the name is taken as it was given.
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
      // The first file alone keeps its folder, which becomes the source; later ones are cut to
      // their names. "/b/x.gz /b/y.gz" gives the source "/b" and the file list "x.gz", "y.gz".
      files << (files.isEmpty() ? raw : QFileInfo(raw).fileName());
      continue;
    }
    // A word that matches none of the options below is passed over without a message.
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
    // Once a file is named, its suffix decides and a /zip option is overruled. /zip has its effect
    // below, when no file is given.
    a.ZipMode = first.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive);
    const QString full = Resolved(a, first);
    if (a.ZipMode) {
      a.ZipArchive = full;
    } else if (QFileInfo(full).isDir()) {
      a.Source = full; // a folder opens itself, not the folder above it
    } else {
      a.Source = QFileInfo(full).path();
      // In the directory and schedule modes the first file merely tells the folder to open; it is
      // not put on the list of files.
      if (a.RMode == kmFiles)
        a.FileList << QFileInfo(full).fileName();
      for (int i = 1; i < files.size(); ++i)
        a.FileList << Resolved(a, files.at(i));
    }
  } else if (!a.PathValue.isEmpty() && QFileInfo(a.PathValue).isDir()) {
    // With /zip a folder alone names no archive, so a "*.zip" pattern in that folder is handed on
    // instead.
    if (a.ZipMode)
      a.ZipArchive = JoinPath(a.PathValue, QStringLiteral("*.zip"));
    else
      a.Source = a.PathValue;
  }
  return a;
}

// ---- Settings ---------------------------------------------------------------

namespace {

// Dates are kept in the settings file as whole days counted from this one, so 1 stands for
// 1899-12-31.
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
  // The product is formed in 64 bits so that two large int values do not overflow. Adding half of
  // c before the division rounds: 5 * 1 / 2 gives (5 + 1) / 2 = 3. A negative product is rounded
  // as its positive value and negated, so -5 gives -3.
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
    // Text that is no number takes the whole centre width, which the range check below then
    // replaces by the default share: with a centre of 1000 it is 1000, above the limit of 800, and
    // becomes 800.
    width = ok ? ScaledRounded(n, centreWidth, 1000) : centreWidth;
  } else if (!text.isEmpty()) {
    const int n = text.toInt(&ok);
    width = ok ? n : centreWidth;
  }
  // Accepted are widths from half to four fifths of the centre. With a centre of 1000 a stored 300
  // or 900 both become 800.
  if (width < centreWidth / 2 || width > ScaledRounded(centreWidth, 4, 5))
    width = ScaledRounded(centreWidth, 800, 1000);
  return width;
}

// The reverse of SplitToListWidth. Storing a share instead of pixels lets the split keep its
// proportion when the window opens in another size: 325 of 500 is stored as 650 thousandths.
QString ListWidthToSplit(int listWidth, int centreWidth) {
  if (centreWidth <= 0)
    return {};
  return QString::number(ScaledRounded(listWidth, 1000, centreWidth)) + QChar(PerMille);
}

// An invalid date gives 0, because daysTo returns 0 for it, and DaysToDate reads 0 as no date. An
// unset date so survives saving and loading.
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
    const QString config = klrestore::Config;
    ReadIniKeys<TKlRestoreSettings>(ini, config, klrestore::ConfigKeys, s);
    // The file can be edited by hand, so a mode out of range is brought back to the nearest of 0
    // to 2.
    s.Mode = std::clamp(s.Mode, 0, 2);
    // The dates need converting to and from day numbers, so they are handled here between the two
    // key tables. A missing key reads as 0 and leaves the date that s already has.
    s.BakDate = DaysToDate(ini.ReadInteger(config, klrestore::BakDate, 0), s.BakDate);
    s.RestoreDate = DaysToDate(ini.ReadInteger(config, klrestore::RestoreDate, 0), s.RestoreDate);
    ReadIniKeys<TKlRestoreSettings>(ini, config, klrestore::ConfigKeysAfterDates, s);
    s.SourceHistory = ReadHistory(ini, klrestore::SourceHistory);
    s.ZipHistory = ReadHistory(ini, klrestore::ZipHistory);
    s.TargetHistory = ReadHistory(ini, klrestore::TargetHistory);
  } catch (...) {
    // Values read before the exception are thrown away: the caller gets either the whole file or
    // the plain defaults, not a mixture.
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
    const QString config = klrestore::Config;
    ini.WriteProgramInfo(klrestore::ProgramKey, programName);
    ini.WriteProgramInfo(klrestore::VersionKey, version);
    WriteIniKeys<TKlRestoreSettings>(ini, config, klrestore::ConfigKeys, s);
    ini.WriteInteger(config, klrestore::BakDate, DateToDays(s.BakDate));
    ini.WriteInteger(config, klrestore::RestoreDate, DateToDays(s.RestoreDate));
    WriteIniKeys<TKlRestoreSettings>(ini, config, klrestore::ConfigKeysAfterDates, s);
    WriteHistory(ini, klrestore::SourceHistory, s.SourceHistory);
    WriteHistory(ini, klrestore::ZipHistory, s.ZipHistory);
    WriteHistory(ini, klrestore::TargetHistory, s.TargetHistory);
    // Inside the try, so that an exception while the file is written reaches the caller as error
    // and false, like one raised earlier.
    ini.UpdateFile();
  } catch (const std::exception &e) {
    error = QString::fromUtf8(e.what());
    return false;
  }
  return true;
}

// ---- Temporary folder -------------------------------------------------------

QString KlTempDir() {
  // The user's id in the name keeps users who share the system's temporary folder apart: for id
  // 1000 the folder is "KlRest-1000".
  return JoinPath(QDir::tempPath(), QStringLiteral("KlRest-%1").arg(::getuid()));
}

bool PrepareKlTempDir(const QString &dir) {
  const QByteArray path = QFile::encodeName(dir);
  // The folder is created with access for its owner alone from the start. One that exists already
  // is no failure yet; the checks below decide about it.
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
    return false;
  struct stat st {};
  // Only a real folder of this user, nobody else's, is used.
  if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return false;
  // A folder from before may have wider permissions, and the umask can have narrowed those of a
  // new one. Both are set to exactly 0700. The clearing, which deletes, comes after these checks.
  if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
    return false;
  ClearKlTempDir(dir); // what a killed run left
  return true;
}

// A link at this path is left alone, so that its target's content is not deleted. A failure to
// clear is ignored.
void ClearKlTempDir(const QString &dir) {
  if (QFileInfo(dir).isDir() && !QFileInfo(dir).isSymLink())
    (void)DeleteDirectoryTree(dir, false);
}

// False with a text in reason when the file must not be handed to the desktop for opening. Links
// are refused with the same text as missing files.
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
  // The literal is in two parts because 'E' is a hexadecimal digit: written as one, the escape
  // would run on into the letter.
  const bool elf = head.startsWith("\x7f"
                                   "ELF");
  const bool script = head.startsWith("#!");
  const bool exe =
      info.permissions() & (QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther);
  // The suffix is checked as well because a launcher or script can come back without execute
  // permission and without a "#!" line. Lower case makes "RUN.SH" match.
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

// "*.*" means everything here, including names without a dot.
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

// Returns paths relative to parent, "run" or "run/drive". With a drive mask, a run folder that
// holds no matching subfolder gives no line. The order matters to the callers: ChooseVersions
// refers to a folder by its index, and of equally old versions the earlier folder's is taken.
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

// ---- The directory page's lists -----------------------------------------------------

std::vector<TRestoreItem> ListFolderFiles(const QString &folder, bool zipAsFiles) {
  // Lists one folder without its subfolders. Source and Dest are both the stored name, so a copy's
  // suffix stays visible in the list.
  std::vector<TRestoreItem> items;
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                 QDir::Name | QDir::IgnoreCase);
  items.reserve(size_t(entries.size()));
  for (const QFileInfo &e : entries) {
    const QString name = e.fileName();
    const TFormCodec &codec = CodecOfExt(e.suffix());
    // An archive is no file of the list unless shown as one.
    if (!zipAsFiles && !codec.ByNameAlone())
      continue;
    TRestoreItem i;
    i.Source = name;
    i.Dest = name;
    i.USize = e.size();
    i.UTime = e.lastModified().toSecsSinceEpoch();
    // An archive shown as a file gets the plain form, so it is treated as a single file and not as
    // a container.
    i.Form = codec.ByNameAlone() ? codec.Form() : sfPlain;
    i.Encrypted = codec.Encrypts();
    items.push_back(std::move(i));
  }
  return items;
}

bool TArchiveListing::Read(const QString &archive) {
  const QFileInfo info(archive);
  // The last listing is reused while path, time and size are unchanged, so stepping through an
  // archive's folders does not read its directory again.
  if (archive == FArchive && info.lastModified() == FTime && info.size() == FSize)
    return !FEntries.empty();
  // The key is stored before reading, so that a failure is remembered too: an unreadable archive
  // is not tried again until it changes or another one is asked for.
  FArchive = archive;
  FTime = info.lastModified();
  FSize = info.size();
  FEntries.clear();
  try {
    int keyMode = 0;
    if (!info.isFile() || IsZipNameEncrypted(archive, keyMode))
      return false; // its names need the password: the zip page lists it
    TZipRead zip(archive);
    zip.ReadDirectory();
    for (const TZipDirEntry &e : zip.Directory()) {
      // An entry whose name gives no usable path is left out of the list.
      const QString path = SafeEntryPath(e.Name);
      if (path.isEmpty())
        continue;
      TRestoreItem i;
      i.Type = e.Header->IsDir ? ftDir : ftFile;
      i.Source = path;
      i.Dest = path;
      i.USize = e.Header->USize;
      i.UTime =
          UnixSecondsOf(DateTimeToFileTime(FileDateToDateTimeDef(qint32(e.Header->TimeStamp))));
      // Bit 0 of a zip entry's general purpose flag marks its data as encrypted.
      i.Encrypted = (e.Header->GpFlag & 1) != 0;
      FEntries.push_back(std::move(i));
    }
  } catch (const std::exception &) {
    // A directory that broke off while being read shows nothing instead of a part that looks
    // complete.
    FEntries.clear();
  }
  return !FEntries.empty();
}

QStringList TArchiveListing::Folders(const QString &archive, const QString &inner) {
  QStringList names;
  if (!Read(archive))
    return names;
  // The slash belongs to the prefix, so that "a" does not also take in "ab/x".
  const QString prefix = inner.isEmpty() ? QString() : inner + u'/';
  QSet<QString> seen;
  for (const TRestoreItem &i : FEntries) {
    if (!i.Dest.startsWith(prefix))
      continue;
    // A folder directly inside: named by a folder entry or by the path of
    // an entry below it.
    const QString rest = i.Dest.mid(prefix.size());
    const qsizetype slash = rest.indexOf(u'/');
    // Below "a", the entry "a/b/c.txt" leaves "b/c.txt" and names the folder "b"; a folder entry
    // "a/b" leaves "b" and names the same one, which seen then filters out. A file directly in "a"
    // names no folder.
    const QString name = slash < 0 ? (i.Type == ftDir ? rest : QString()) : rest.left(slash);
    if (!name.isEmpty() && !seen.contains(name)) {
      seen.insert(name);
      names << name;
    }
  }
  names.sort(Qt::CaseInsensitive);
  return names;
}

std::vector<TRestoreItem> TArchiveListing::Files(const QString &archive, const QString &inner) {
  std::vector<TRestoreItem> files;
  if (!Read(archive))
    return files;
  const QString prefix = inner.isEmpty() ? QString() : inner + u'/';
  for (const TRestoreItem &i : FEntries) {
    // A slash after the prefix means that the file lies deeper and belongs to a subfolder's list.
    if (i.Type != ftFile || !i.Dest.startsWith(prefix) || i.Dest.indexOf(u'/', prefix.size()) >= 0)
      continue;
    TRestoreItem f = i;
    // Changed in the copy: the cached entries keep their full paths for the next call. Source
    // keeps the full path in the result as well.
    f.Dest = i.Dest.mid(prefix.size());
    // Any index from 0 marks the item as an archive's entry; NeedsPassword tells it from a single
    // file by this.
    f.ZipIndex = 0;
    files.push_back(std::move(f));
  }
  return files;
}

// ---- Runs -----------------------------------------------------------------------

namespace {

const QString LogIndent = QStringLiteral("  ");

// The text of a file's failure: the cause of its code, and the system's text.
QString FailureText(int code, const QString &errText) {
  // The low 12 bits of the code choose the message; the bits above them are masked off.
  QString text = FileErrorMessage(code & 0xFFF);
  if (!errText.isEmpty())
    text += QStringLiteral(": ") + errText;
  return text;
}

} // namespace

TKlRestoreRunner::TKlRestoreRunner(TKlRestoreRequest request) : FRequest(std::move(request)) {}

TKlRestoreRunner::~TKlRestoreRunner() {
  FRequest.Password.fill('\0');
  FRequest.Password.clear();
}

// Hands the password out under the lock, because a run can replace it when the user enters another
// one at the prompt.
QByteArray TKlRestoreRunner::Password() const {
  std::lock_guard lock(FLock);
  return FRequest.Password;
}

// keepEncrypted makes JudgeItems bring encrypted single files back as they are stored, under their
// stored names, instead of decrypting them.
void TKlRestoreRunner::SetPassword(const QByteArray &password, bool keepEncrypted) {
  std::lock_guard lock(FLock);
  FRequest.Password.fill('\0');
  FRequest.Password = password;
  FRequest.KeepEncrypted = keepEncrypted;
}

// True at the first selected file that is an encrypted copy to be decrypted or is itself marked as
// encrypted. firstName may be null and is written just when the result is true: an archive's entry
// is named by its path, a single file by its stored name.
bool NeedsPassword(const std::vector<TRestoreItem> &items, bool decrypt, QString *firstName) {
  for (const TRestoreItem &i : items) {
    if (i.Type != ftFile || !i.Selected)
      continue;
    const bool encryptedCopy = decrypt && CodecOf(i.Form).Encrypts();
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
  // The hash has no order of its own, so order keeps the folders as they came. The pointers refer
  // into items, which must not change before the lines are built.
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
      // Both totals are added to and not reset, so the caller has to start them at the wanted
      // value.
      ++count;
      totalSize += i->USize;
    }
  }
  return lines;
}

// Deselects or renames items in place. Excluding drops the kept copies; including drops what is
// newer than the chosen day and gives kept copies their own names back. In any other mode nothing
// changes.
void ApplyKeptCopyRule(std::vector<TRestoreItem> &items, const TKlRestoreRequest &request) {
  if (request.BakMode != bkExclude && request.BakMode != bkInclude)
    return;
  // "bak-#" stands for every name holding ".bak-".
  const qsizetype hash = request.BakSuffix.indexOf(u'#');
  const QString mask =
      hash >= 0 ? QStringLiteral("*.") + request.BakSuffix.left(hash) + u'*' : request.BakSuffix;
  // An empty or malformed mask matches no name, so all files then count as ordinary ones.
  auto kept = [&mask](const QString &name) {
    try {
      return !mask.isEmpty() && MatchesFileMask(mask, name);
    } catch (const EMaskError &) {
      return false;
    }
  };
  // The limit is midnight after the chosen day, so that the whole day still counts. Without a
  // valid date there is no limit.
  const qint64 limit = request.BakDate.isValid()
                           ? QDateTime(request.BakDate.addDays(1), QTime(0, 0)).toSecsSinceEpoch()
                           : std::numeric_limits<qint64>::max();
  for (TRestoreItem &i : items) {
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
    // When taking the suffix off leaves nothing, changes nothing or gives "." or "..", which stand
    // for folders, the copy keeps its stored name.
    if (own.isEmpty() || own == name || own == QStringLiteral(".") || own == QStringLiteral(".."))
      continue;
    i.Dest = i.Dest.left(slash + 1) + own;
  }
  // After the renaming a file and its kept copies can have the same Dest. One of them may be
  // restored there, and it is the newest.
  if (request.BakMode == bkInclude)
    KeepNewestVersions(items);
}

// Records the folders this restore is going to create. It has to run before the copying, since
// afterwards they could not be told from folders that were there before. For "a/b/c.txt" it looks
// at "a/b" and then at "a".
void TKlRestoreRunner::NoteNewFolders(const QString &root, const std::vector<TRestoreItem> &items) {
  QSet<QString> existing;
  for (const TRestoreItem &i : items) {
    if (i.Type != ftFile || !i.Selected)
      continue;
    QString rel = i.Dest;
    for (qsizetype slash = rel.lastIndexOf(u'/'); slash > 0; slash = rel.lastIndexOf(u'/')) {
      rel.truncate(slash);
      const QString path = JoinPath(root, rel);
      // A known folder ends the walk: its parents either exist or were noted together with it. The
      // existing set saves asking the file system again for each file of a folder.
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
  // Sorting by length is enough for this, as a folder's path is longer than that of its parent.
  // Folders that received files stay, because rmdir fails on them.
  QStringList folders(FNewFolders.begin(), FNewFolders.end());
  // The deepest first, so that a chain of emptied folders goes as a whole;
  // rmdir removes a folder only while it is empty.
  std::sort(folders.begin(), folders.end(),
            [](const QString &a, const QString &b) { return a.size() > b.size(); });
  for (const QString &f : std::as_const(folders))
    (void)QDir().rmdir(f);
  FNewFolders.clear();
}

// Gives for each destination path the index in folders of its newest version up to the chosen day.
// Each folder is scanned by a run that restores nothing. If listed is given, it receives the
// chosen items, each path once.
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
  for (int f = 0; f < folders.size() && !FCancel; ++f) {
    if (OnScanFolder)
      OnScanFolder(JoinPath(FRequest.Source, folders[f]), int(chosen.size()));
    (void)RunOne(
        JoinPath(FRequest.Source, folders[f]),
        [&](std::vector<TRestoreItem> &items) {
          for (const TRestoreItem &i : items) {
            const bool candidate =
                i.Type == ftFile && i.UTime < limit && (FRequest.SubDirs || !i.Dest.contains(u'/'));
            if (!candidate)
              continue;
            const auto t = times.constFind(i.Dest);
            // With times 100, 100 and 200 in folders 0, 1 and 2, folder 0 is chosen first, folder
            // 1 does not replace it, and folder 2 does.
            if (t != times.cend() && i.UTime <= *t)
              continue; // an older or equally old version
            times.insert(i.Dest, i.UTime);
            chosen.insert(i.Dest, f);
            if (!listed)
              continue;
            TRestoreItem copy = i;
            // The schedule folder is put in front, so that Source is relative to the request's
            // source and tells which version the line shows.
            copy.Source = JoinPath(folders[f], i.Source);
            // A newer version takes the place of the older one in the list, so the list keeps its
            // order and holds no path twice.
            const auto at = listedAt.constFind(i.Dest);
            if (at != listedAt.cend()) {
              (*listed)[*at] = std::move(copy);
            } else {
              listedAt.insert(i.Dest, listed->size());
              listed->push_back(std::move(copy));
            }
          }
        },
        result, true);
  }
  return chosen;
}

// The flag is kept besides being passed on, so that a pause between two folders' runs also holds
// the next one; RunOne reads it when it starts a run.
void TKlRestoreRunner::SetPaused(bool on) {
  std::lock_guard lock(FLock);
  FPaused = on;
  if (FRun)
    FRun->SetPaused(on);
}

void TKlRestoreRunner::Cancel() {
  // Set before FRun is looked at. RunOne stores FRun first and reads this flag afterwards, so a
  // cancel between two runs still reaches the next. Execute does not reset the flag: a canceled
  // runner stays canceled.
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
  // The overwrite rule is the runner's own (JudgeItems), so that the log can
  // name every file it leaves.
  job.Overwrite = owAll;
  job.AgeMode = 0;
  job.RestoreMode = FRequest.Kind == krZip            ? rmZipArchive
                    : FRequest.Kind == krZipPerFolder ? rmZipPerFolder
                                                      : rmFiles;
  job.EmptyDirs = FRequest.EmptyDirs;
  job.CreationTime = FRequest.CreationTime;
  // Two independent bits: 1 unpacks gzip copies, 2 unpacks zip ones, 3 both.
  job.UnCompress = (FRequest.UnpackGz ? 1 : 0) | (FRequest.UnpackZip ? 2 : 0);
  job.NoDecrypt = !FRequest.Decrypt;
  job.Password = FRequest.Password;
  job.Timespan = FRequest.Timespan;
  job.IgnoreDst = FRequest.IgnoreDst;
  job.ResetArchive = FRequest.ResetArchive;
  // An empty filter switches filtering off whatever mode the request holds.
  job.FilterMode = FRequest.Filter.isEmpty() ? fmOff : FRequest.FilterMode;
  job.Filter = FRequest.Filter;
  job.FilterRegular = FRequest.FilterRegular;
  job.LogMode = 0;
  return job;
}

// Of selected files with the same Dest just the newest stays selected; of equally old ones the
// first stays. Items are deselected and not erased, so their positions remain valid.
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
  // The character after the folder's name must be a slash, so "ab/x" is not below "a". For
  // "a/b.txt" and the folder "a", rel becomes "b.txt".
  if (!dest.startsWith(folder) || dest.size() <= folder.size() || dest.at(folder.size()) != u'/')
    return false;
  *rel = dest.mid(folder.size() + 1);
  return true;
}

// Brings a selection entry to the form of the items' paths, as they are compared as plain text:
// ".\\a\\b" becomes "./a/b" and then "a/b".
QString NormalisedRel(QString rel) {
  rel.replace(u'\\', u'/');
  while (rel.startsWith(QStringLiteral("./")))
    rel.remove(0, 2);
  while (rel.startsWith(u'/'))
    rel.remove(0, 1);
  return rel;
}

} // namespace

// Decides for each selected file whether it is restored, and opens its line for the log. It must
// run after the narrowing, because what is still selected here is counted as tried, including the
// files that the overwrite rule then leaves.
void TKlRestoreRunner::JudgeItems(const QString &source, std::vector<TRestoreItem> &items,
                                  QHash<QString, size_t> &lineAt, TKlRestoreResult &result) {
  const bool zip = FRequest.Kind == krZip || FRequest.Kind == krZipPerFolder;
  // Archives are named by the engine below the folder of the first one.
  const QString archiveRoot = QFileInfo(source).path();
  QString archive;
  for (TRestoreItem &i : items) {
    // An archive's name comes ahead of its entries and holds for the files after it until the next
    // such item.
    if (i.Type == ftZipName) {
      archive = JoinPath(archiveRoot, i.Source);
      continue;
    }
    if (i.Type != ftFile || !i.Selected)
      continue;
    TFileLine line;
    line.Name = zip || FRequest.Kind == krPointInTime ? i.Dest : JoinPath(source, i.Source);
    line.Archive = zip ? archive : QString();
    ++result.Tried;
    result.TotalSize += i.USize;
    // This comes before the look at the destination because it changes the name: "d/a.txt", stored
    // as "d/a.txt.gze", is looked for and written as "d/a.txt.gze". Entries of archives are not
    // covered.
    if (FRequest.KeepEncrypted && i.Encrypted && i.ZipIndex < 0) {
      // No password (an empty one given): the copy comes back as it is
      // stored, under its stored name.
      i.Dest = JoinStorePath(StoreParent(i.Dest), StoreName(i.Source));
      i.Form = sfPlain;
      i.Encrypted = false;
      i.DestSeen = true;
    }
    const QFileInfo there(JoinPath(FDestRoot, i.Dest));
    // exists() follows a link and is false for one whose target is gone; the second test makes
    // such a link count as something in the way.
    const bool exists = there.exists() || there.isSymLink();
    if (!TakenByOverwriteRule(FRequest.Overwrite, exists, i.UTime,
                              exists ? there.lastModified().toSecsSinceEpoch() : 0,
                              FRequest.Timespan, FRequest.IgnoreDst)) {
      i.Selected = false;
      line.State = lsLeft;
      ++result.Skipped;
    } else if (!FRequest.OverwriteReadOnly && there.isFile() && !there.isSymLink() &&
               !(there.permissions() & QFileDevice::WriteOwner)) {
      // The rule of the read-only attribute: no write permission of the owner.
      i.Selected = false;
      // The deselected file is not handled by the engine, so its line is completed here and its
      // error counted here. The code -1 is there to be non-zero, which makes BuildLog print the
      // error text.
      line.State = lsDone;
      line.Code = -1;
      line.Error = _("Write-protected file was not overwritten");
      ++result.Errors;
    }
    // Entered under the final Dest, since FileDone looks the line up by it.
    lineAt.insert(i.Dest, FLines.size());
    FLines.push_back(std::move(line));
  }
}

void TKlRestoreRunner::FileDone(const TRestoreItem &item, int code, const QString &errText,
                                const QHash<QString, size_t> &lineAt, TKlRestoreResult &result) {
  const auto at = lineAt.constFind(item.Dest);
  if (at != lineAt.cend()) {
    TFileLine &line = FLines[*at];
    line.State = lsDone;
    line.Code = code;
    line.Error = code ? FailureText(code, errText) : QString();
  }
  // A warning leaves the file restored.
  if (code == 0 || !(code & fesError)) {
    ++FDone;
    result.RestoredSize += item.USize;
    result.RestoredFiles << item.Dest;
  }
  // A total of 0 says that none is known, and RestoreCountText then shows the count alone. Just
  // the kinds for picked files and for a point in time pass a total.
  if (OnCount)
    OnCount(FDone,
            FRequest.Kind == krSelected || FRequest.Kind == krPointInTime ? result.Tried : 0);
}

// Runs the engine once on source and adds its outcome to result. select may change the scanned
// items before they are judged. With listOnly the scan is all that happens: no lines, counts or
// folders are recorded.
TExitCode TKlRestoreRunner::RunOne(const QString &source, const TItemFilter &select,
                                   TKlRestoreResult &result, bool listOnly) {
  TRestoreJob job = MakeJob(source);
  TRestoreRun run(job, QString());
  // The job carries a copy of the password and is wiped as soon as the run has been built from it.
  job.Wipe();
  // The program's interaction answers the run's questions (the password of
  // an archive's names).
  run.SetAsker(Interaction());
  run.ListOnly = listOnly;
  QHash<QString, size_t> lineAt; // the lines of this run's files, by destination
  run.OnScanned = [&](std::vector<TRestoreItem> &items) {
    // The engine can settle on a destination root of its own; the request's folder stands in when
    // it names none.
    FDestRoot = run.DestRoot().isEmpty() ? FRequest.Dest : run.DestRoot();
    if (select)
      select(items);
    // What the scan could not read or refused.
    for (const QString &line : run.LogLines())
      if (line.startsWith(ErrorPrefix))
        FScanErrors << line.mid(ErrorPrefix.size());
    if (listOnly)
      return;
    JudgeItems(source, items, lineAt, result);
    // If empty folders are wanted, the new ones are not noted and so not removed at the end.
    if (!FRequest.EmptyDirs)
      NoteNewFolders(FDestRoot, items);
  };
  run.OnProgress = OnProgress;
  QString current; // the file being restored, for the password prompt
  run.OnFileStart = [&](const TRestoreItem &item) {
    current = item.Source;
    if (OnFileStart)
      OnFileStart(item);
  };
  run.OnFileDone = [&](const TRestoreItem &item, int code, const QString &errText) {
    FileDone(item, code, errText, lineAt, result);
  };
  // Small copies run side by side as in a restore job; the file start is
  // said as each is planned (the password prompt names a file restored in
  // its turn, which starts again).
  run.CopiesAhead = true;
  if (OnPasswordAgain)
    run.OnPasswordAgain = [&](QByteArray &password) {
      if (!OnPasswordAgain(JoinPath(source, current), password))
        return false;
      // The runs of later folders (and the caller) take the new password.
      std::lock_guard lock(FLock);
      FRequest.Password.fill('\0');
      FRequest.Password = password;
      return true;
    };
  {
    // From here on SetPaused and Cancel, called from elsewhere, reach this run. A pause asked for
    // before it existed is taken over under the same lock.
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
    // Cleared under the lock before run goes out of scope, so that SetPaused and Cancel cannot
    // touch a run that no longer exists.
    FRun = nullptr;
  }
  if (!listOnly) {
    const TRestoreCounts &c = run.Counts();
    // Added and not assigned: a point in time takes several runs, and JudgeItems has already
    // counted the write-protected files.
    result.Restored += c.Restored;
    result.Errors += c.Errors;
  }
  // The first status stays unless a later run does not end with Ok, whose text then replaces it.
  if (result.Status.isEmpty() || code != TExitCode::Ok)
    result.Status = run.Status();
  return code;
}

// Deselects what the request does not ask for: items outside ZipFolder, those in subfolders when
// SubDirs is off, and files that were not picked. found collects the picked names that the backup
// holds.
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
    // There is no continue here: a picked file in a subfolder is left out but still entered in
    // found, so it is not reported as missing.
    if (!FRequest.SubDirs && rel.contains(u'/'))
      i.Selected = false;
    if (!selection.isEmpty()) {
      // Once files are picked, links and empty folders drop out, as they were not asked for.
      if (i.Type != ftFile || !InSelection(selection, i, zip)) {
        i.Selected = false;
        continue;
      }
      // The name is entered in the form the selection used, stored or restored, because
      // FinishResult compares the two sets as text.
      found.insert(selection.contains(i.Source) && !zip ? i.Source : i.Dest);
    }
  }
  // The same path can come from several archives; one version of it is restored.
  if (FRequest.Kind == krZipPerFolder)
    KeepNewestVersions(items);
}

void TKlRestoreRunner::RunPointInTime(const TItemFilter &narrow, TKlRestoreResult &result) {
  // A Preview of this runner has already chosen the versions, and its choice is used instead of
  // scanning all folders twice.
  if (!FChosenValid) {
    FScheduleFolders =
        ListScheduleFolders(FRequest.Source, FRequest.FolderMask, FRequest.DriveMask);
    TKlRestoreResult scan;
    FChosen = ChooseVersions(FScheduleFolders, nullptr, scan);
    // A canceled scan has not seen every folder, so its choice is not kept for a later run.
    FChosenValid = !FCancel;
    FScanErrors.clear(); // the restore's own scans say them
  }
  // Folders from which no version was chosen are skipped without a run.
  const QList<int> used = FChosen.values();
  const QSet<int> usedFolders(used.begin(), used.end());
  TExitCode worst = TExitCode::Ok;
  for (int f = 0; f < FScheduleFolders.size() && !FCancel; ++f) {
    if (!usedFolders.contains(f))
      continue;
    const TExitCode code = RunOne(
        JoinPath(FRequest.Source, FScheduleFolders[f]),
        [&](std::vector<TRestoreItem> &items) {
          narrow(items);
          // Each file is restored from one folder: with "a.txt" chosen from folder 2, it is
          // deselected in the runs of the others. A path that was not chosen at all, being too new
          // for instance, gives -1, which is no folder's index.
          for (TRestoreItem &i : items)
            if (i.Type == ftFile && i.Selected && FChosen.value(i.Dest, -1) != f)
              i.Selected = false;
        },
        result, false);
    if (code != TExitCode::Ok)
      worst = WorseExitCode(worst, code);
    if (code == TExitCode::Aborted)
      break;
  }
  result.ExitCode = worst;
  // A missing source gives an empty list of folders and thus no run that could report it, so it is
  // checked here and takes precedence over the other outcomes.
  if (!QFileInfo(FRequest.Source).isDir()) {
    result.ExitCode = TExitCode::SourceNotFound;
    result.Status = SafeFormat(_("Directory \"%s\" not found!"), {FRequest.Source});
  } else if (FChosen.isEmpty() && !FCancel) {
    result.ExitCode = TExitCode::Errors;
    result.Status = _("No matching files for Restore found!");
  } else if (worst == TExitCode::Ok) {
    result.Status = _("OK");
  }
}

// Settles exit code and status from the counts of all runs. The steps build on each other: missing
// files first raise Tried and Errors, which the later checks read, and the log comes last because
// it prints the final values.
void TKlRestoreRunner::FinishResult(const QSet<QString> &selection, const QSet<QString> &found,
                                    TKlRestoreResult &result) {
  QStringList missing;
  // Selected files that the backup does not hold are reported as missing.
  if (!selection.isEmpty() && result.ExitCode != TExitCode::Aborted && !FCancel) {
    for (const QString &s : std::as_const(selection))
      if (!found.contains(s))
        missing << s;
    missing.sort();
    result.Missing = int(missing.size());
    result.Tried += result.Missing;
    result.Errors += result.Missing;
  }
  // A cancel between two runs leaves no run that ends as aborted, so the flag is turned into that
  // outcome here.
  if (FCancel && result.ExitCode != TExitCode::Aborted) {
    result.ExitCode = TExitCode::Aborted;
    result.Status = _("Canceled by user");
  }
  if (result.ExitCode != TExitCode::Aborted)
    RemoveNewEmptyFolders();
  // Nothing to take in a backup that could be read is no success.
  if (result.Tried == 0 && result.ExitCode == TExitCode::Ok && FRequest.Kind != krPointInTime) {
    result.ExitCode = TExitCode::Errors;
    result.Status = _("No matching files for Restore found!");
  }
  if (result.Errors > 0 && result.ExitCode != TExitCode::Aborted) {
    result.ExitCode = WorseExitCode(result.ExitCode, TExitCode::Errors);
    result.Status = SafeFormat(_("%s error(s) during restore"), {QString::number(result.Errors)});
  }
  BuildLog(missing, result);
}

// Fills two lists: LogLines for the log file, with indents and prefixes, and ErrorLines with the
// bare error texts. The scan's errors come first, then the files in the order they were judged,
// then the missing ones.
void TKlRestoreRunner::BuildLog(const QStringList &missing, TKlRestoreResult &result) {
  const QString target = FRequest.Dest;
  const bool zip = FRequest.Kind == krZip || FRequest.Kind == krZipPerFolder;
  QStringList &log = result.LogLines;
  const QString errorLine = LogIndent + ErrorPrefix;
  for (const QString &e : std::as_const(FScanErrors)) {
    log << errorLine + e;
    result.ErrorLines << e;
  }
  QString archive;
  for (const TFileLine &line : FLines) {
    if (line.State == lsPending)
      continue; // not reached (a stop), or left at the password prompt
    // The archive's name is printed as a heading once, before the first of its files, and again
    // when another archive follows.
    if (!line.Archive.isEmpty() && line.Archive != archive) {
      archive = line.Archive;
      log << LogIndent + _("Restore files from zip archive") + QStringLiteral(": ") + archive;
    }
    log << LogIndent + (zip ? QStringLiteral("  ->  ") : QString()) + _("Restore: ") + line.Name +
               _(" to ") + target;
    if (line.State == lsLeft) {
      log << LogIndent + QStringLiteral("   => ") + _("An existing file was not overwritten");
    } else if (line.Code != 0) {
      log << errorLine + line.Error;
      result.ErrorLines << _("Error restoring file: ") + line.Name
                        << QStringLiteral("   ") + line.Error;
    }
  }
  for (const QString &m : missing) {
    const QString text = _("File not found in the backup");
    log << LogIndent + _("Restore: ") + m + _(" to ") + target << errorLine + text;
    result.ErrorLines << _("Error restoring file: ") + m << QStringLiteral("   ") + text;
  }
  // A run that stopped before its files says why.
  if ((result.ExitCode == TExitCode::SourceNotFound ||
       result.ExitCode == TExitCode::DestNotFound) &&
      result.ErrorLines.isEmpty()) {
    log << errorLine + result.Status;
    result.ErrorLines << result.Status;
  }
  if (FRequest.Kind == krSelected || FRequest.Kind == krDirectory)
    log << LogIndent + SummaryText(result);
  // The run's last line names where its files went.
  if (result.Tried > 0)
    log << LogIndent + RestoredToText(FRequest.Dest);
}

// May be called after Preview on the same runner: lines, scan errors and the count start anew,
// while the versions chosen by Preview are kept.
TKlRestoreResult TKlRestoreRunner::Execute() {
  TKlRestoreResult result;
  result.Dest = FRequest.Dest;
  FLines.clear();
  FScanErrors.clear();
  FDone = 0;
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
          narrow(items);
          // The kept-copy rule comes after the narrowing because it changes Dest, which the
          // narrowing compares with the picked names as the backup has them.
          if (FRequest.Kind == krDirectory)
            ApplyKeptCopyRule(items, FRequest);
        },
        result, false);
  }
  FinishResult(selection, found, result);
  return result;
}

// Lists the files a restore would take, without applying the picked selection. status and code may
// be null; code is preset for the early returns below.
std::vector<TRestoreItem> TKlRestoreRunner::Preview(QString *status, TExitCode *code) {
  std::vector<TRestoreItem> listed;
  if (code)
    *code = TExitCode::SourceNotFound;
  if (FRequest.Source.trimmed().isEmpty()) {
    if (status)
      *status = _("Please select a backup folder or zip archive!");
    return listed;
  }
  if (FRequest.Kind == krPointInTime && IsArchivePath(FRequest.Source)) {
    if (status)
      *status = _("Zip archives are not supported to restore files from schedule!");
    return listed;
  }
  TKlRestoreResult result;
  TExitCode listing = TExitCode::Ok;
  FScanErrors.clear();
  // A listing never writes: the engine's destination is only looked at.
  const QString savedDest = FRequest.Dest;
  // An empty destination gets the temporary folder for the length of the listing; the request's
  // own value is put back below.
  if (FRequest.Dest.isEmpty())
    FRequest.Dest = QDir::tempPath();
  if (FRequest.Kind == krPointInTime) {
    FScheduleFolders =
        ListScheduleFolders(FRequest.Source, FRequest.FolderMask, FRequest.DriveMask);
    // The choice stays in the runner, so that a following Execute restores the versions listed
    // here.
    FChosen = ChooseVersions(FScheduleFolders, &listed, result);
    FChosenValid = !FCancel;
    if (!QFileInfo(FRequest.Source).isDir())
      listing = TExitCode::SourceNotFound;
    if (listed.empty())
      result.Status = QFileInfo(FRequest.Source).isDir()
                          ? _("No matching files for Restore found!")
                          : SafeFormat(_("Directory \"%s\" not found!"), {FRequest.Source});
  } else {
    listing = RunOne(
        FRequest.Source,
        [&](std::vector<TRestoreItem> &items) {
          if (FRequest.Kind == krDirectory)
            ApplyKeptCopyRule(items, FRequest);
          for (const TRestoreItem &i : items) {
            QString rel;
            if (i.Type == ftFile && i.Selected && BelowFolder(i.Dest, FRequest.ZipFolder, &rel) &&
                (FRequest.SubDirs || !rel.contains(u'/')))
              listed.push_back(i);
          }
        },
        result, true);
    // What could not be read says why.
    if (listing != TExitCode::Ok && !FScanErrors.isEmpty())
      result.Status = FScanErrors.first();
  }
  // A stop outranks the outcome of the listing, whose items may be incomplete.
  if (FCancel)
    listing = TExitCode::Aborted;
  FRequest.Dest = savedDest;
  if (status)
    *status = result.Status;
  if (code)
    *code = listing;
  return listed;
}

// A total of 0 or less means that it is unknown, and the count is shown alone.
QString RestoreCountText(int count, int total) {
  if (total <= 0)
    return CountToText(_("No files restored"), _("1 file restored"), _("%u files restored"), count,
                       true);
  return SafeFormat(_("%u of %u files restored"), {quint32(count), quint32(total)});
}

QString SummaryText(const TKlRestoreResult &result) {
  return SafeFormat(_("%u of %u files restored"),
                    {quint32(result.Restored), quint32(result.Tried)}) +
         QStringLiteral(" (") +
         CountToText(_("No errors"), _("1 error"), _("%u errors"), result.Errors, true) + u')';
}

QString RestoredToText(const QString &dest) {
  return SafeFormat(_("Restored to: %s"), {QDir::toNativeSeparators(dest)});
}

QString RestorePlaceText(const TKlRestoreRequest &request) {
  const QString dest = QDir::toNativeSeparators(request.Dest);
  if (dest.trimmed().isEmpty())
    return _("Restore to: no folder given");
  switch (request.Kind) {
  case krSelected:
    // Picked files go straight into the folder, whatever folder of the
    // backup they were picked in.
    if (request.Selection.size() == 1)
      return SafeFormat(_("%s goes to: %s"),
                        {QFileInfo(request.Selection.first()).fileName(), dest});
    return SafeFormat(_("Selected files go to: %s"), {dest});
  case krZip:
  case krZipPerFolder:
    return SafeFormat(_("Ticked entries go below: %s (with their folders)"), {dest});
  default:
    return SafeFormat(_("Files go below: %s (with their folders)"), {dest});
  }
}

// The text shown when a run has ended. A run with errors names their number in place of the usual
// text, and a point in time without errors also gives the restored and the total size.
QString EndText(int kind, const TKlRestoreResult &result) {
  const auto copiedWithErrors = [&] {
    return SafeFormat(_("%u files copied"), {quint32(result.Restored)}) + QStringLiteral(" - ") +
           SafeFormat(_("%u errors"), {quint32(result.Errors)});
  };
  switch (kind) {
  case krZip:
  case krZipPerFolder:
    return result.Errors > 0 ? copiedWithErrors()
                             : CountToText(_("No files copied"), _("1 file copied"),
                                           _("%u files copied"), result.Restored, true);
  case krPointInTime:
    if (result.Errors > 0)
      return SafeFormat(_("%u of %u files restored"),
                        {quint32(result.Restored), quint32(result.Tried)}) +
             QStringLiteral(" - ") + SafeFormat(_("%u errors"), {quint32(result.Errors)});
    return SafeFormat(_("%u of %u files restored (%s of %s)"),
                      {quint32(result.Restored), quint32(result.Tried),
                       SizeToText(result.RestoredSize), SizeToText(result.TotalSize)});
  default:
    return result.Errors > 0 ? copiedWithErrors()
                             : SafeFormat(_("%u of %u files restored"),
                                          {quint32(result.Restored), quint32(result.Tried)});
  }
}

// path is both input and result: the candidate is read from it and the archive's part written
// back, with the part inside the archive in inner.
bool FindArchiveInPath(QString &path, QString &inner) {
  inner.clear();
  // A path that is not (yet) there may name an archive; a folder never does.
  return SplitArchivePath(
      path, [](const QString &p) { return !QFileInfo(p).isDir(); }, path, inner);
}

bool IsArchivePath(const QString &path) {
  // Works on a copy, because FindArchiveInPath writes to its argument.
  QString p = path, inner;
  return FindArchiveInPath(p, inner);
}

// The end time is the moment of writing, so the log has to be written right after the run. A
// folder that cannot be created shows up as the error of open.
bool WriteKlRestoreLog(const QString &logName, const QString &title, const QDateTime &start,
                       const QStringList &lines, QString &error) {
  QStringList log;
  log << title;
  log << ActionPrefix + _("Start: ") + DateTimeToStr(start);
  log << lines;
  log << ActionPrefix + _("End") + QStringLiteral(": ") +
             DateTimeToStr(QDateTime::currentDateTime());
  (void)QDir().mkpath(QFileInfo(logName).path());
  QSaveFile f(logName);
  if (!f.open(QIODevice::WriteOnly)) {
    error = f.errorString();
    return false;
  }
  f.write((log.join(QStringLiteral("\n")) + u'\n').toUtf8());
  // QSaveFile replaces the log at commit, so a failed write leaves an earlier log as it was.
  // Errors of the write above are reported here too.
  if (!f.commit()) {
    error = f.errorString();
    return false;
  }
  return true;
}

} // namespace kelbrin
