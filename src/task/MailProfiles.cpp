/*
 * Locates Thunderbird's data folder below the home folder, reads its profiles.ini into a list of
 * profiles and tracks which one is the default. ReadUserProfiles has to run first, because the
 * lookups, the choice of default and AdjustUserProfiles work on what it stored. FItems and
 * FSections run in parallel: the second holds the section number each profile came from. Names are
 * compared without case, and changes of the default stay in memory until AdjustUserProfiles writes
 * a profile.
 */
#include "task/MailProfiles.h"

#include "foundation/IniFileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/Translation.h"

#include <QDir>
#include <QFileInfo>

namespace kelbrin {

namespace {

QString Slash(const QString &path) {
  return path.endsWith(u'/') ? path : path + u'/';
}

// Two empty paths would compare as equal, so they are ruled out first. "Profiles/ab/" and
// "profiles/AB" count as the same folder.
bool SameFolder(const QString &a, const QString &b) {
  return !a.isEmpty() && !b.isEmpty() &&
         QDir::cleanPath(a).compare(QDir::cleanPath(b), Qt::CaseInsensitive) == 0;
}

} // namespace

// The order is the search order of FindMailClientRoot: the plain home folder first, then the snap
// and the two Flatpak locations.
QStringList MailClientRoots() {
  const QString home = Slash(QDir::homePath());
  return {home + QStringLiteral(".thunderbird/"),
          home + QStringLiteral("snap/thunderbird/common/.thunderbird/"),
          home + QStringLiteral(".var/app/org.mozilla.Thunderbird/.thunderbird/"),
          home + QStringLiteral(".var/app/net.thunderbird.Thunderbird/.thunderbird/")};
}

// Without a profiles.ini in any place it still returns the plain home location, so the result is
// never empty and ReadUserProfiles reports the missing file.
QString FindMailClientRoot() {
  const QStringList roots = MailClientRoots();
  for (const QString &root : roots)
    if (QFileInfo(root + QStringLiteral("profiles.ini")).isFile())
      return root;
  return roots.first();
}

bool TProfileList::ReadUserProfiles(const QString &root) {
  FIniName = Slash(root) + QStringLiteral("profiles.ini");
  if (!QFileInfo(FIniName).isFile())
    return false;
  FItems.clear();
  FSections.clear();
  const TMemIniFile ini(FIniName);
  QString installDefault;
  // The text after the 7 letters of "Install" names the section in installs.ini: "InstallABC"
  // leads to section "ABC". Just the first such section is used.
  for (const QString &section : ini.ReadSections()) {
    if (section.startsWith(QStringLiteral("install"), Qt::CaseInsensitive)) {
      installDefault = ReadIniString(Slash(root) + QStringLiteral("installs.ini"), section.mid(7),
                                     QStringLiteral("Default"), QString());
      break;
    }
  }
  // A missing number is skipped and does not end the search, since profile numbers may have gaps.
  for (int n = 0; n <= 9; ++n) {
    const QString section = QStringLiteral("Profile") + QString::number(n);
    if (!ini.SectionExists(section))
      continue;
    TMailProfile p;
    p.Name = ini.ReadString(section, QStringLiteral("Name"), QStringLiteral("default-release"));
    p.Path = ini.ReadString(section, QStringLiteral("Path"), QString());
    p.Relative = ini.ReadBool(section, QStringLiteral("IsRelative"), true);
    p.Default = ini.ReadBool(section, QStringLiteral("Default"), false);
    // Has to be set before GetDisplayName below, which compares the name with FDefProfile.
    if (p.Default)
      FDefProfile = p.Name;
    // With root "/r" and Path "Profiles/ab", a relative profile gives "/r/Profiles/ab"; an
    // absolute Path is only cleaned.
    p.FullPath = p.Relative ? QDir::cleanPath(Slash(root) + p.Path) : QDir::cleanPath(p.Path);
    if (p.Path.isEmpty() || !QFileInfo(p.FullPath).isDir() || IsInList(p.Name))
      continue;
    p.ProfileName = GetDisplayName(p.Name);
    FItems.append(p);
    FSections.append(n);
  }
  // The installation's own default takes precedence over a "Default" flag when its path matches a
  // listed profile. The first profile is the fallback when neither source names one.
  if (!installDefault.isEmpty())
    SetDefaultFromPath(installDefault);
  else if (FDefProfile.isEmpty() && !FItems.isEmpty())
    FDefProfile = FItems.first().Name;
  return !FItems.isEmpty();
}

QStringList TProfileList::Names() const {
  QStringList names;
  for (const TMailProfile &p : FItems)
    names.append(p.Name);
  return names;
}

int TProfileList::IndexOf(const QString &name) const {
  for (int i = 0; i < FItems.size(); ++i)
    if (FItems[i].Name.compare(name, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// An empty FDefProfile matches no name, so a profile without a name is not shown as the default
// user.
QString TProfileList::GetDisplayName(const QString &name) const {
  return !FDefProfile.isEmpty() && name.compare(FDefProfile, Qt::CaseInsensitive) == 0
             ? _("Default user")
             : name;
}

QString TProfileList::GetProfileName(const QString &name) const {
  const int i = IndexOf(name);
  return i < 0 ? name : FItems[i].ProfileName;
}

// A relative path is shown behind the marker "<Thunderbird>/". This is text for display;
// GetFullPath gives the usable folder.
QString TProfileList::GetPathName(const QString &name) const {
  const int i = IndexOf(name);
  if (i < 0)
    return QString();
  return FItems[i].Relative ? QStringLiteral("<Thunderbird>/") + FItems[i].Path : FItems[i].Path;
}

QString TProfileList::GetFullPath(const QString &name) const {
  const int i = IndexOf(name);
  return i < 0 ? QString() : FItems[i].FullPath;
}

void TProfileList::SetDefault(const QString &name) {
  const int i = IndexOf(name);
  if (i >= 0) {
    for (TMailProfile &p : FItems) {
      p.ProfileName = p.Name;
      p.Default = false;
    }
    FItems[i].ProfileName = GetDisplayName(FItems[i].Name);
    FItems[i].Default = true;
  }
  FDefProfile = name;
  // The label is computed again here because GetDisplayName compares with FDefProfile, which has
  // only now taken the new name.
  if (i >= 0)
    FItems[i].ProfileName = GetDisplayName(FItems[i].Name);
}

// Not a plain getter: the chosen name is passed to SetDefault, which changes flags and labels. A
// single profile wins at once, then the known default, then the usual names "default-release" and
// "default".
QString TProfileList::DefaultProfile() {
  if (FItems.isEmpty())
    return QString();
  QString name;
  if (FItems.size() == 1)
    name = FItems.first().Name;
  else if (!FDefProfile.isEmpty())
    name = FDefProfile;
  else if (IsInList(QStringLiteral("default-release")))
    name = QStringLiteral("default-release");
  else if (IsInList(QStringLiteral("default")))
    name = QStringLiteral("default");
  else {
    // Last resort: the first profile whose folder ends in ".default-release", such as
    // "x1.default-release", else the first in the list.
    name = FItems.first().Name;
    for (const TMailProfile &p : FItems)
      if (p.FullPath.endsWith(QStringLiteral(".default-release"), Qt::CaseInsensitive)) {
        name = p.Name;
        break;
      }
  }
  SetDefault(name);
  return name;
}

// Compares with Path as written in profiles.ini, not FullPath, because the installation's default
// is given in the same form, for example "Profiles/ab". Without a match the default stays
// unchanged.
void TProfileList::SetDefaultFromPath(const QString &path) {
  for (const TMailProfile &p : FItems)
    if (SameFolder(p.Path, path)) {
      SetDefault(p.Name);
      return;
    }
}

// Points a listed profile to another folder, saves that to profiles.ini and returns the new path
// in its display form. An unknown name returns an empty text before anything is written.
QString TProfileList::AdjustUserProfiles(const QString &root, const QString &newFolder,
                                         const QString &name) {
  const int i = IndexOf(name);
  if (i < 0)
    return QString();
  TMailProfile &p = FItems[i];
  const QString folder = QDir::cleanPath(newFolder);
  const QString rootPath = QDir::cleanPath(root);
  p.FullPath = folder;
  // The added '/' keeps a sibling out: with root "/r/tb", "/r/tb/p" becomes the relative "p",
  // while "/r/tb2/p" stays absolute.
  if (folder.startsWith(rootPath + u'/')) {
    p.Path = folder.mid(rootPath.size() + 1);
    p.Relative = true;
  } else {
    p.Path = folder;
    p.Relative = false;
  }
  TMemIniFile ini(FIniName);
  // The list index cannot serve as the section number, because skipped sections shift it: if
  // "Profile0" was left out, item 0 may belong to "Profile1".
  const QString section = QStringLiteral("Profile") + QString::number(FSections[i]);
  ini.WriteString(section, QStringLiteral("Name"), p.Name);
  ini.WriteInteger(section, QStringLiteral("IsRelative"), p.Relative ? 1 : 0);
  ini.WriteString(section, QStringLiteral("Path"), p.Path);
  if (p.Default)
    ini.WriteInteger(section, QStringLiteral("Default"), 1);
  ini.UpdateFile();
  return GetPathName(name);
}

} // namespace kelbrin
