/*
 * Decides whether a job may delete in a folder, comparing file identities instead of path
 * spellings. The constructor collects the protected folders, and AddReadFolder must have added
 * what the job reads before a folder is judged against it. Path checks run through Judge, which
 * opens the folder and passes its chain of levels to JudgeChain; CheckOpen enters at JudgeChain
 * with a descriptor, and CheckWhole needs only an identity. Permit reports permitted verdicts to
 * the hook and records refused folders, which InRefused then looks up for later steps.
 */
#include "foundation/DeleteGuard.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/InitProg.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "platform/NativeNames.h"

#include <QDir>

#include <algorithm>

namespace kelbrin {

namespace {

// The account's home folder from the user database ($HOME may point
// elsewhere, as in a test or a sandbox).
QString AccountHome() {
  const TOwnAccount &account = OwnAccount();
  return account.Home.isEmpty() ? QString() : FromNativePath(account.Home);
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
  // Both home folders are listed because they can differ. A home of /home/a contributes /home/a,
  // /home and /, and the search below keeps a level shared by several entries, such as /, only
  // once.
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
  // A folder has to exist when it is added: one that does not is left out of the list, as is a
  // blank path.
  TFolderChain chain = ResolveFolderChain(path);
  if (chain.Exists)
    FRead.push_back({path, std::move(chain)});
}

TGuardVerdict TDeleteGuard::JudgeChain(const TFolderChain &chain, const QString &shown,
                                       TGuardScope scope) const {
  TGuardVerdict v;
  v.Folder = shown;
  if (chain.Ids.empty()) {
    v.Refusal = grNoFolder;
    return v;
  }
  v.Known = chain.Exists;
  // For a folder that does not exist yet, the front entry is a level it would be made in, not the
  // folder itself; Known tells the two cases apart.
  v.Id = chain.Ids.front();
  // Only the front entry is compared, since every chain ends at the protected root and a search of
  // all levels would refuse everything. Exists matters as well: for a missing /home/a/new the
  // front would be /home/a, and a new folder in the home would be refused.
  if (chain.Exists &&
      std::find(FProtected.begin(), FProtected.end(), chain.Ids.front()) != FProtected.end()) {
    v.Refusal = grProtected;
    return v;
  }
  if (scope == gsProtected)
    return v;
  const std::vector<TReadOverlap> overlaps = ReadOverlaps(chain);
  if (overlaps.empty())
    return v;
  // When several read folders overlap, the one added first is named in the verdict.
  const TReadOverlap &first = overlaps.front();
  v.ReadPath = first.ReadPath;
  v.Refusal = first.Overlap == foSame    ? grSameAsRead
              : first.Overlap == foHolds ? grHoldsRead
                                         : grInsideRead;
  return v;
}

TGuardVerdict TDeleteGuard::Judge(const QString &folder, TGuardScope scope,
                                  TFileHandle *opened) const {
  TGuardVerdict v;
  v.Folder = folder;
  if (folder.trimmed().isEmpty()) {
    v.Refusal = grNoFolder;
    return v;
  }
  // A relative path depends on the current directory, so it is turned down before anything is
  // opened.
  if (!folder.startsWith(u'/')) {
    v.Refusal = grRelative;
    return v;
  }
  TSafeFolder open = OpenFolderSafely(folder);
  // Tested before Ok so that the verdict can name the link's owner. Known stays false here, which
  // makes Permit resolve the path itself.
  if (open.ForeignOwner >= 0) {
    v.Refusal = grForeignLink;
    v.LinkOwner = open.ForeignOwner;
    return v;
  }
  if (!open.Ok()) {
    v.Refusal = grNoFolder;
    return v;
  }
  // The chain comes from the opened handle and not from the path again, so the folder judged is
  // the very one handed to the caller, even if the path is renamed meanwhile.
  v = JudgeChain(FolderChainOf(open.Folder.Get(), open.Exists), folder, scope);
  // An Ok verdict can still leave opened empty, namely when the folder does not exist; callers
  // have to look at both.
  if (opened && v.Ok() && open.Exists)
    *opened = std::move(open.Folder);
  return v;
}

TGuardVerdict TDeleteGuard::CheckProtected(const QString &folder) const {
  return Judge(folder, gsProtected, nullptr);
}

TGuardVerdict TDeleteGuard::Check(const QString &folder) const {
  return Judge(folder, gsAll, nullptr);
}

TGuardVerdict TDeleteGuard::Open(const QString &folder, TFileHandle &opened,
                                 TGuardScope scope) const {
  // Cleared first, so that a refusal cannot leave the caller with a handle from an earlier call.
  opened = TFileHandle();
  return Judge(folder, scope, &opened);
}

// The descriptor alone decides; shown only names the folder in the verdict and is not checked for
// being a full path.
TGuardVerdict TDeleteGuard::CheckOpen(int fd, const QString &shown, TGuardScope scope,
                                      bool exists) const {
  return JudgeChain(FolderChainOf(fd, exists), shown, scope);
}

std::vector<TDeleteGuard::TReadOverlap> TDeleteGuard::ReadOverlaps(const QString &folder) const {
  if (FRead.empty())
    return {};
  return ReadOverlaps(ResolveFolderChain(folder));
}

std::vector<TDeleteGuard::TReadOverlap>
TDeleteGuard::ReadOverlaps(const TFolderChain &chain) const {
  std::vector<TReadOverlap> out;
  for (const TReadFolder &read : FRead)
    if (const TFolderOverlap o = FolderOverlap(chain, read.Chain); o != foNone)
      out.push_back({o, read.Path});
  return out;
}

namespace {

std::function<void(const TGuardVerdict &)> &PermittedHook() {
  // One hook serves all guards. As a local static it is built on first use, whatever the order in
  // which other globals are initialised.
  static std::function<void(const TGuardVerdict &)> hook;
  return hook;
}

} // namespace

void TDeleteGuard::SetPermittedHook(std::function<void(const TGuardVerdict &verdict)> hook) {
  PermittedHook() = std::move(hook);
}

TGuardVerdict TDeleteGuard::Permit(const QString &folder) {
  return Permit(Check(folder));
}

TGuardVerdict TDeleteGuard::Permit(const TGuardVerdict &verdict) {
  if (verdict.Ok()) {
    // The hook runs before the verdict is returned, hence before the caller acts on it; an empty
    // function switches it off.
    if (const auto &hook = PermittedHook())
      hook(verdict);
    return verdict;
  }
  // Set ahead of the early returns below, so a refusal is remembered even when no folder can be
  // recorded for it.
  FRefusedSteps = true;
  // A folder that does not exist has nothing below it yet; a step that
  // makes it asks again. A path that is not a full one names no folder.
  TFileId id = verdict.Id;
  if (!verdict.Known) {
    if (!verdict.Folder.startsWith(u'/'))
      return verdict;
    // Refused before it was opened (a link of another user): wherever the
    // path leads now stays untouched too.
    const TFolderChain chain = ResolveFolderChain(verdict.Folder);
    if (!chain.Exists)
      return verdict;
    id = chain.Ids.front();
  }
  // Each identity is kept once, with the verdict of its first refusal; InRefused reports that one.
  if (std::none_of(FRefused.begin(), FRefused.end(),
                   [&](const TRefusedFolder &refused) { return refused.Id == id; }))
    FRefused.push_back({id, verdict});
  return verdict;
}

bool TDeleteGuard::InRefused(const TFolderChain &chain, TGuardVerdict &verdict) const {
  // The whole chain is searched, so a refused /data/a also covers /data/a/b/c. On false, verdict
  // keeps what the caller put in it.
  for (const TRefusedFolder &refused : FRefused)
    if (std::find(chain.Ids.begin(), chain.Ids.end(), refused.Id) != chain.Ids.end()) {
      verdict = refused.Verdict;
      return true;
    }
  return false;
}

// Works without opening or resolving anything, from an identity the caller already has. An
// identity does not tell the levels above it, so grInsideRead never results here; Check, which has
// the full chain, can give it.
TGuardVerdict TDeleteGuard::CheckWhole(const QString &folder, const TFileId &id,
                                       TGuardScope scope) const {
  TGuardVerdict v;
  v.Folder = folder;
  v.Id = id;
  v.Known = true;
  if (std::find(FProtected.begin(), FProtected.end(), id) != FProtected.end()) {
    v.Refusal = grProtected;
    return v;
  }
  if (scope == gsProtected)
    return v;
  // A read folder's chain holds the folder itself first, then every level
  // above it.
  for (const TReadFolder &read : FRead) {
    const auto at = std::find(read.Chain.Ids.begin(), read.Chain.Ids.end(), id);
    if (at == read.Chain.Ids.end())
      continue;
    // With /data/a as the read folder, the identity of /data/a is at the beginning and gives
    // grSameAsRead, while that of /data comes later and gives grHoldsRead.
    v.Refusal = at == read.Chain.Ids.begin() ? grSameAsRead : grHoldsRead;
    v.ReadPath = read.Path;
    return v;
  }
  return v;
}

} // namespace kelbrin
