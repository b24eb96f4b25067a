#include "foundation/DeleteGuard.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/InitProg.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "platform/NativeNames.h"

#include <QDir>

#include <algorithm>
#include <pwd.h>
#include <unistd.h>

namespace kelbrin {

namespace {

// The account's home folder from the user database ($HOME may point
// elsewhere, as in a test or a sandbox).
QString AccountHome() {
  const struct passwd *pw = ::getpwuid(::geteuid());
  return pw && pw->pw_dir ? FromNativePath(QByteArray(pw->pw_dir)) : QString();
}

QString SettingsFolder() {
  const QString &folder = ProgramContext().SettingsFolder;
  return folder.isEmpty() ? GetUserDataDir(QString::fromLatin1(SettingsSubFolder), false) : folder;
}

} // namespace

QString TGuardVerdict::Text() const {
  const QString shown = DisplayPath(Folder);
  switch (Refusal) {
  case grNone:
    return QString();
  case grNoFolder:
    return SafeFormat(_("The folder \"%s\" cannot be examined: nothing is deleted there"), {shown});
  case grRelative:
    return SafeFormat(_("\"%s\" is not a full path: nothing is deleted there"), {shown});
  case grProtected:
    return SafeFormat(_("\"%s\" is the root, the home folder, the settings folder or a folder "
                        "above them: nothing is deleted there"),
                      {shown});
  case grSameAsRead:
    return SafeFormat(_("\"%s\" is the folder \"%s\" that the job reads: nothing is deleted there"),
                      {shown, DisplayPath(ReadPath)});
  case grHoldsRead:
    return SafeFormat(
        _("\"%s\" holds the folder \"%s\" that the job reads: nothing is deleted there"),
        {shown, DisplayPath(ReadPath)});
  case grInsideRead:
    return SafeFormat(
        _("\"%s\" lies inside the folder \"%s\" that the job reads: nothing is deleted there"),
        {shown, DisplayPath(ReadPath)});
  case grForeignLink:
    return SafeFormat(_("\"%s\" is reached through a link of another user (%u) and is not "
                        "followed"),
                      {shown, LinkOwner});
  }
  return QString();
}

TDeleteGuard::TDeleteGuard() {
  const QString folders[] = {QStringLiteral("/"), QDir::homePath(), AccountHome(),
                             SettingsFolder()};
  for (const QString &folder : folders) {
    if (folder.isEmpty())
      continue;
    // The folder and every level above it; for a folder not made yet, the
    // levels it would be made in.
    for (const TFileId &id : ResolveFolderChain(folder).Ids)
      if (std::find(FProtected.begin(), FProtected.end(), id) == FProtected.end())
        FProtected.push_back(id);
  }
}

void TDeleteGuard::AddReadFolder(const QString &path) {
  if (path.trimmed().isEmpty())
    return;
  TFolderChain chain = ResolveFolderChain(path);
  if (chain.Exists)
    FRead.push_back({path, std::move(chain)});
}

TGuardVerdict TDeleteGuard::CheckProtected(const QString &folder) const {
  TGuardVerdict v;
  v.Folder = folder;
  if (folder.trimmed().isEmpty()) {
    v.Refusal = grNoFolder;
    return v;
  }
  if (!folder.startsWith(u'/')) {
    v.Refusal = grRelative;
    return v;
  }
  if (const qint64 owner = ForeignLinkOwner(folder); owner >= 0) {
    v.Refusal = grForeignLink;
    v.LinkOwner = owner;
    return v;
  }
  const TFolderChain chain = ResolveFolderChain(folder);
  if (chain.Ids.empty())
    v.Refusal = grNoFolder;
  else if (chain.Exists &&
           std::find(FProtected.begin(), FProtected.end(), chain.Ids.front()) != FProtected.end())
    v.Refusal = grProtected;
  return v;
}

TGuardVerdict TDeleteGuard::Check(const QString &folder) const {
  TGuardVerdict v = CheckProtected(folder);
  if (!v.Ok())
    return v;
  const std::vector<TReadOverlap> overlaps = ReadOverlaps(folder);
  if (overlaps.empty())
    return v;
  const TReadOverlap &first = overlaps.front();
  v.ReadPath = first.ReadPath;
  v.Refusal = first.Overlap == foSame    ? grSameAsRead
              : first.Overlap == foHolds ? grHoldsRead
                                         : grInsideRead;
  return v;
}

std::vector<TDeleteGuard::TReadOverlap> TDeleteGuard::ReadOverlaps(const QString &folder) const {
  std::vector<TReadOverlap> out;
  if (FRead.empty())
    return out;
  const TFolderChain chain = ResolveFolderChain(folder);
  for (const TReadFolder &read : FRead)
    if (const TFolderOverlap o = FolderOverlap(chain, read.Chain); o != foNone)
      out.push_back({o, read.Path});
  return out;
}

TGuardVerdict TDeleteGuard::Permit(const QString &folder) {
  return Permit(Check(folder));
}

TGuardVerdict TDeleteGuard::Permit(const TGuardVerdict &verdict) {
  if (verdict.Ok())
    return verdict;
  FRefusedSteps = true;
  // A folder that does not exist has nothing below it yet; a step that
  // makes it asks again. A path that is not a full one names no folder.
  if (!verdict.Folder.startsWith(u'/'))
    return verdict;
  const TFolderChain chain = ResolveFolderChain(verdict.Folder);
  if (!chain.Exists)
    return verdict;
  const TFileId id = chain.Ids.front();
  if (std::none_of(FRefused.begin(), FRefused.end(),
                   [&](const TRefusedFolder &refused) { return refused.Id == id; }))
    FRefused.push_back({id, verdict});
  return verdict;
}

bool TDeleteGuard::InRefused(const TFolderChain &chain, TGuardVerdict &verdict) const {
  for (const TRefusedFolder &refused : FRefused)
    if (std::find(chain.Ids.begin(), chain.Ids.end(), refused.Id) != chain.Ids.end()) {
      verdict = refused.Verdict;
      return true;
    }
  return false;
}

TGuardVerdict TDeleteGuard::CheckWhole(const QString &folder, const TFileId &id) const {
  TGuardVerdict v;
  v.Folder = folder;
  if (std::find(FProtected.begin(), FProtected.end(), id) != FProtected.end()) {
    v.Refusal = grProtected;
    return v;
  }
  // A read folder's chain holds the folder itself first, then every level
  // above it.
  for (const TReadFolder &read : FRead) {
    const auto at = std::find(read.Chain.Ids.begin(), read.Chain.Ids.end(), id);
    if (at == read.Chain.Ids.end())
      continue;
    v.Refusal = at == read.Chain.Ids.begin() ? grSameAsRead : grHoldsRead;
    v.ReadPath = read.Path;
    return v;
  }
  return v;
}

} // namespace kelbrin
