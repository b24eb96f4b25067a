/*
 * Edits three per-user files so that the desktop opens the suite's copies with KlRestore.
 * mimeapps.list is read whole into a TMimeAppsList, changed in memory and written back, while the
 * MIME package and the desktop entry are written from fixed texts. Registering writes the list
 * last and removing takes it first, so that the defaults name the entry while it is there. Both
 * end by refreshing the desktop's caches, even after a failure. The entry's file name is what
 * marks a line of the list as this program's own.
 */
#include "programs/restore/core/FileAssociations.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/InitProg.h"
#include "foundation/Translation.h"
#include "foundation/WinShell.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cstring>

namespace kelbrin {

namespace {

// Setting and removing both build the package's path from this name. After a change here, a
// package written under the former name would no longer be found for removal.
const QString MimePackage = QStringLiteral("kelbrin-klrestore.xml");
const QString DefaultsGroup = QStringLiteral("[Default Applications]");
const QString AddedGroup = QStringLiteral("[Added Associations]");

QString DataHome() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString MimeFolder() {
  return DataHome() + QStringLiteral("/mime");
}

QString ApplicationsFolder() {
  return DataHome() + QStringLiteral("/applications");
}

// Unlike the package and the entry, this file does not lie below DataHome but below
// GetAppDataPath.
QString MimeAppsList() {
  return GetAppDataPath() + QStringLiteral("/mimeapps.list");
}

QString EntryName() {
  return QString::fromLatin1(FileAssociationEntry);
}

// The two forms of the suite that the desktop does not know by itself.
QByteArray MimePackageText() {
  // The type names must be the same as in AssociatedMimeTypes: the globs give a file its type, and
  // the defaults and the entry's MimeType line then look that type up.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
         "  <mime-type type=\"application/x-kelbrin-gze\">\n"
         "    <comment>Kelbrin Backup encrypted gzip copy</comment>\n"
         "    <glob pattern=\"*.gze\"/>\n"
         "  </mime-type>\n"
         "  <mime-type type=\"application/x-kelbrin-enc\">\n"
         "    <comment>Kelbrin Backup encrypted copy</comment>\n"
         "    <glob pattern=\"*.enc\"/>\n"
         "  </mime-type>\n"
         "</mime-info>\n";
}

// The %f is appended after DesktopExecLine has formed the command, so it stays a separate word and
// is not treated as part of the program's path. The MimeType value is a list and ends with a ';'
// after its last type.
QByteArray AssociationEntryText(const QString &program) {
  // %f: the file opened, one argument.
  return DesktopEntryText(
      {{QStringLiteral("Desktop Entry"),
        {{QStringLiteral("Type"), QStringLiteral("Application")},
         {QStringLiteral("Name"), QStringLiteral("KlRestore")},
         {QStringLiteral("Comment"), _("Restore files from Kelbrin Backup copies")},
         {QStringLiteral("Exec"), DesktopExecLine({program}) + QStringLiteral(" %f")},
         {QStringLiteral("Icon"), QStringLiteral("document-revert")},
         {QStringLiteral("Terminal"), QStringLiteral("false")},
         {QStringLiteral("NoDisplay"), QStringLiteral("true")},
         {QStringLiteral("MimeType"), AssociatedMimeTypes().join(u';') + u';'}}}});
}

// mimeapps.list as lines, with one group's keys set or taken back. A key
// of the group that names another entry keeps it; lines outside the group
// stay as they are.
class TMimeAppsList {
public:
  // A file that is not there gives an empty list. Empty lines at the end are dropped because
  // Text() adds the final line break itself; otherwise each rewrite would make the file one line
  // longer.
  explicit TMimeAppsList(const QString &fileName) {
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly))
      FLines = QString::fromUtf8(file.readAll()).split(u'\n');
    while (!FLines.isEmpty() && FLines.last().isEmpty())
      FLines.removeLast();
  }

  // Default: key=entry; added: entry put first in the key's list.
  void Set(const QString &group, const QString &key, bool onlyEntry) {
    // A key that is not in the group yet gets a new line: "key=entry" for a default, "key=entry;"
    // for the added associations, which are a list.
    const qsizetype at = Find(group, key);
    if (at < 0) {
      Insert(group, key + u'=' + EntryName() + (onlyEntry ? QString() : QStringLiteral(";")));
      return;
    }
    // The line is replaced as a whole, so a former default is not remembered and Remove cannot
    // bring it back.
    if (onlyEntry) {
      FLines[at] = key + u'=' + EntryName();
      return;
    }
    QStringList items = Items(FLines[at]);
    // Taking the entry out before putting it first keeps it single when Set runs again:
    // "t=a.desktop;" becomes "t=kelbrin-klrestore-files.desktop;a.desktop;" and stays so the
    // second time.
    items.removeAll(EntryName());
    items.prepend(EntryName());
    FLines[at] = key + u'=' + items.join(u';') + u';';
  }

  void Remove(const QString &group, const QString &key) {
    const qsizetype at = Find(group, key);
    if (at < 0)
      return;
    QStringList items = Items(FLines[at]);
    // A line that does not name this entry is not even reformatted.
    if (!items.contains(EntryName()))
      return;
    items.removeAll(EntryName());
    // A key left without entries goes as a whole line instead of staying as "key=". The group's
    // heading stays even if it was the last key.
    if (items.isEmpty())
      FLines.removeAt(at);
    else
      FLines[at] = key + u'=' + items.join(u';') + u';';
  }

  // The first item counts, since that is the preferred one: an entry further back in the list does
  // not make KlRestore the default.
  bool Names(const QString &group, const QString &key) const {
    const qsizetype at = Find(group, key);
    return at >= 0 && Items(FLines[at]).value(0) == EntryName();
  }

  QByteArray Text() const { return (FLines.join(u'\n') + u'\n').toUtf8(); }

private:
  // Empty parts are skipped, so "key=a.desktop" and "key=a.desktop;" both give one item, and
  // "key=" gives none.
  static QStringList Items(const QString &line) {
    return line.mid(line.indexOf(u'=') + 1).trimmed().split(u';', Qt::SkipEmptyParts);
  }
  // The line of key in group; -1 when there is none.
  qsizetype Find(const QString &group, const QString &key) const {
    // Each line starting with '[' switches the flag, so a key of the same name in another group is
    // passed over. The group is compared with its brackets.
    bool inGroup = false;
    for (qsizetype i = 0; i < FLines.size(); ++i) {
      const QString line = FLines[i].trimmed();
      if (line.startsWith(u'['))
        inGroup = line == group;
      else if (inGroup && line.section(u'=', 0, 0).trimmed() == key)
        return i;
    }
    return -1;
  }
  void Insert(const QString &group, const QString &line) {
    qsizetype at = -1;
    for (qsizetype i = 0; i < FLines.size(); ++i) {
      if (FLines[i].trimmed() == group) {
        at = i + 1;
        // After the group's last key, before an empty line or the next group.
        while (at < FLines.size() && !FLines[at].trimmed().startsWith(u'[') &&
               !FLines[at].trimmed().isEmpty())
          ++at;
        break;
      }
    }
    if (at < 0) {
      if (!FLines.isEmpty())
        FLines << QString();
      FLines << group;
      at = FLines.size();
    }
    FLines.insert(at, line);
  }

  // The file's lines without their line breaks; Text() puts them back.
  QStringList FLines;
};

bool Write(const QString &fileName, const QByteArray &data, QString &error) {
  if (!QDir().mkpath(QFileInfo(fileName).absolutePath())) {
    error = SafeFormat(_("Could not create directory: \"%s\""), {QFileInfo(fileName).path()});
    return false;
  }
  // WriteFileAtomically gives 0 or a system error number, which strerror turns into the text
  // shown.
  if (const int err = WriteFileAtomically(fileName, data); err != 0) {
    error = QString::fromLocal8Bit(std::strerror(err)) + QStringLiteral(": ") + fileName;
    return false;
  }
  return true;
}

// A file that is already gone counts as removed, so removing twice succeeds.
bool Remove(const QString &fileName, QString &error) {
  if (QFileInfo(fileName).isFile() && !QFile::remove(fileName)) {
    error = QFile(fileName).errorString() + QStringLiteral(": ") + fileName;
    return false;
  }
  return true;
}

// Brings a desktop cache up to date where its tool is installed; the files
// written count in any case.
void Refresh(const char *tool, const QString &folder) {
  const QString program = QStandardPaths::findExecutable(QLatin1String(tool));
  if (program.isEmpty() || !QFileInfo(folder).isDir())
    return;
  // The tool's error output goes to this program's standard error. The caller is blocked for at
  // most 5 seconds until the start and 30 more until the end; a tool still running then is ended
  // when process is destroyed.
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(program, {folder});
  if (process.waitForStarted(5000))
    process.waitForFinished(30000);
}

void RefreshCaches() {
  Refresh("update-mime-database", MimeFolder());
  Refresh("update-desktop-database", ApplicationsFolder());
}

} // namespace

// The one list behind the entry's MimeType line, the defaults, the check and the removal. A type
// taken out here would also no longer be cleaned out of mimeapps.list.
QStringList AssociatedMimeTypes() {
  return {QStringLiteral("application/gzip"), QStringLiteral("application/x-kelbrin-gze"),
          QStringLiteral("application/x-kelbrin-enc")};
}

bool FileAssociationsSet() {
  const TMimeAppsList list(MimeAppsList());
  for (const QString &type : AssociatedMimeTypes())
    if (!list.Names(DefaultsGroup, type))
      return false;
  // Defaults that name an entry whose file was deleted do not count as set.
  return QFileInfo(ApplicationsFolder() + u'/' + EntryName()).isFile();
}

bool SetFileAssociations(const QString &program, QString &error) {
  TMimeAppsList list(MimeAppsList());
  for (const QString &type : AssociatedMimeTypes()) {
    list.Set(DefaultsGroup, type, true);
    list.Set(AddedGroup, type, false);
  }
  // The chain stops at the first failure, so error holds its cause and mimeapps.list is not
  // changed unless the package and the entry it relies on are written.
  const bool ok =
      Write(MimeFolder() + QStringLiteral("/packages/") + MimePackage, MimePackageText(), error) &&
      Write(ApplicationsFolder() + u'/' + EntryName(), AssociationEntryText(program), error) &&
      Write(MimeAppsList(), list.Text(), error);
  RefreshCaches();
  return ok;
}

bool RemoveFileAssociations(QString &error) {
  TMimeAppsList list(MimeAppsList());
  for (const QString &type : AssociatedMimeTypes()) {
    list.Remove(DefaultsGroup, type);
    list.Remove(AddedGroup, type);
  }
  // Without a mimeapps.list there is nothing to take back, and the check keeps an empty one from
  // being created.
  bool ok = !QFileInfo::exists(MimeAppsList()) || Write(MimeAppsList(), list.Text(), error);
  // Remove stands before "&& ok" so that it runs even after an earlier step failed. If several
  // steps fail, error keeps the last one's text.
  ok = Remove(ApplicationsFolder() + u'/' + EntryName(), error) && ok;
  ok = Remove(MimeFolder() + QStringLiteral("/packages/") + MimePackage, error) && ok;
  RefreshCaches();
  return ok;
}

} // namespace kelbrin
