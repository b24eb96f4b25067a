#pragma once
// The profiles of the mail client: its "profiles.ini" (one section
// "Profile0" .. "Profile9" per profile) and "installs.ini" (the default
// profile of each installation) in its profiles root, read into a list with
// the default profile, names and paths for display, and the rewriting of one
// profile's entry after its folder has moved.
//
// The profiles root on this system: ~/.thunderbird/, else the snap and
// flatpak places (MailClientRoots). Paths use "/"; a relative "Path" is
// relative to the root. Names compare without regard to case.

#include <QList>
#include <QString>
#include <QStringList>

namespace kelbrin {

struct TMailProfile {
  QString Name;        // as written in "profiles.ini"
  QString ProfileName; // display name ("Default user" for the default profile)
  QString Path;        // as written ("/" separators when relative)
  QString FullPath;    // absolute folder
  bool Default = false;
  bool Relative = true;
};

// The profile roots of this user in the order they are tried, each with a
// trailing "/": ~/.thunderbird/, the snap and the flatpak places.
QStringList MailClientRoots();
// The first of MailClientRoots that holds "profiles.ini"; else the first one.
QString FindMailClientRoot();

class TProfileList {
public:
  // Reads root + "profiles.ini" (root ends with "/"); True when at least
  // one profile whose folder exists was found.
  bool ReadUserProfiles(const QString &root);

  int Count() const { return int(FItems.size()); }
  const TMailProfile &Item(int i) const { return FItems[i]; }
  QStringList Names() const;
  int IndexOf(const QString &name) const;
  bool IsInList(const QString &name) const { return IndexOf(name) >= 0; }

  QString DefProfile() const { return FDefProfile; }
  QString GetDisplayName(const QString &name) const;
  QString GetProfileName(const QString &name) const;
  // Path, with "<Thunderbird>/" in front when relative; empty when not listed.
  QString GetPathName(const QString &name) const;
  QString GetFullPath(const QString &name) const;
  void SetDefault(const QString &name);
  // The default profile's name, which also becomes the default.
  QString DefaultProfile();

  // Points the profile's entry in "profiles.ini" at newFolder; returns
  // GetPathName of it. Throws EWriteError when the file cannot be written.
  QString AdjustUserProfiles(const QString &root, const QString &newFolder, const QString &name);

private:
  void SetDefaultFromPath(const QString &path);
  QList<TMailProfile> FItems;
  QList<int> FSections; // the section number each entry came from
  QString FDefProfile;
  QString FIniName;
};

} // namespace kelbrin
