/*
 * Converts task text to and from UTF-16 files, builds small task models and compares models field
 * by field. The builders start from default-constructed models or new entries and change just what
 * the caller passes. ExpectSameTask drives the comparisons, handing the settings and each pair of
 * folder entries to their own helpers, which report through gtest expectations instead of a return
 * value.
 */
#include "TaskTestSupport.h"

#include <QFile>

namespace kelbrin::test {

// Pass bare '\n' line ends: an existing CR LF would become CR CR LF. Each UTF-16 unit goes out low
// byte first, so '\n' ends up as the bytes 0D 00 0A 00.
QByteArray Utf16TaskText(const QString &text) {
  QString crlf = text;
  crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  QByteArray out("\xFF\xFE", 2);
  for (QChar c : crlf) {
    out.append(static_cast<char>(c.unicode() & 0xFF));
    out.append(static_cast<char>(c.unicode() >> 8));
  }
  return out;
}

// A file that can't be opened or lacks the mark gives a null string. Line ends are not converted
// back, so "a\n" written by Utf16TaskText returns as "a\r\n".
QString ReadUtf16File(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return QString();
  const QByteArray bytes = f.readAll();
  if (!bytes.startsWith(QByteArray("\xFF\xFE", 2)))
    return QString();
  // Skips the two mark bytes and counts in 16-bit units: 8 bytes give 3 units. An odd last byte is
  // dropped.
  return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                            (bytes.size() - 2) / 2);
}

TExtensionList FolderEntry(const QString &path, TSubDirMode mode, const QString &volume) {
  TExtensionList e(DefaultNewPeriod(), mode);
  e.VPath = e.SPath = path;
  e.VName = volume;
  return e;
}

TTaskModel TaskWith(const QString &destination, TDestMode destMode,
                    std::initializer_list<TExtensionList> dirs) {
  TTaskModel m;
  m.Settings.Destination = destination;
  m.Settings.DestMode = TDestMode(destMode);
  // assign replaces the whole folder list, so the model holds exactly the entries given, in their
  // order.
  m.Dirs.assign(dirs.begin(), dirs.end());
  return m;
}

TTaskModel OneFolderTask(const QString &path) {
  TTaskModel m;
  m.Dirs.push_back(FolderEntry(path));
  return m;
}

void ExpectSameSecSettings(const TSecSettings &a, const TSecSettings &b) {
  EXPECT_EQ(a.DirMode, b.DirMode);
  EXPECT_EQ(a.DirPrefix, b.DirPrefix);
  EXPECT_EQ(a.DirSuffix, b.DirSuffix);
  EXPECT_EQ(a.FileSuffix, b.FileSuffix);
  EXPECT_EQ(a.MaxHist, b.MaxHist);
  EXPECT_EQ(a.MinHist, b.MinHist);
  EXPECT_EQ(a.AgeInWeeks, b.AgeInWeeks);
}

// Needs two objects named a and b in scope. SAME(Medium) compares a.Medium with b.Medium and
// prints "Medium" on failure; a call such as Include.Types() works as well.
#define SAME(field) EXPECT_EQ(a.field, b.field) << #field
void ExpectSameSettings(const TTaskSettings &a, const TTaskSettings &b) {
  // This check decides equality; the list below just names the culprit. A new settings field needs
  // its own SAME line to be named.
  EXPECT_TRUE(a == b) << "the settings differ (in a field named below, or one the list misses)";
  SAME(Medium);
  SAME(Destination);
  SAME(TaskNote);
  SAME(TaskPwd);
  SAME(DriveId);
  SAME(MaxRate);
  SAME(FullSpeed);
  SAME(TaskPriority);
  SAME(MailMode);
  SAME(SourceDelete);
  SAME(DelSourceDelDir);
  SAME(Verify);
  SAME(ResetArcBit);
  SAME(UseVss);
  SAME(Compress);
  SAME(ZipCompress);
  SAME(AktNoComp);
  SAME(Encrypt);
  SAME(EncNames);
  SAME(EncChg);
  SAME(LastCrypt);
  SAME(FixPwd);
  SAME(CryptPwd);
  SAME(FnMode);
  SAME(TaskBufferSize);
  SAME(CopyTimeout);
  SAME(TimeOutMax);
  SAME(TaskProtMode);
  SAME(ShowErrors);
  SAME(TaskLogName);
  SAME(DeltaTime);
  SAME(DstIgnore);
  SAME(CompareMode);
  SAME(IgnoreJunctions);
  SAME(UseJunctions);
  SAME(FollowJunctions);
  SAME(ScanDirs);
  SAME(NoWriteCache);
  SAME(WriteTsFile);
  SAME(SkipDir);
  SAME(DisplayOff);
  SAME(NoVolCheck);
  SAME(ReplMode);
  SAME(ReplChar);
  SAME(DestMode);
  SAME(UserZipName);
  SAME(ZipName);
  SAME(MaxZipSize);
  SAME(SyncMode);
  SAME(SyncBefore);
  SAME(SyncRecycle);
  SAME(KeepBak);
  SAME(KeepSync);
  SAME(CopySummary);
  SAME(AltStreams);
  SAME(CopyPerms);
  SAME(CreationTime);
  SAME(NoAttributes);
  SAME(DelDir);
  SAME(CmdEnc);
  SAME(BuPreCmd);
  SAME(BuPostCmd);
  SAME(ClearDest);
  SAME(ResArchiv);
  SAME(UseArchiv);
  SAME(ArchFile);
  SAME(BackupCount);
  SAME(LastBuTime);
  SAME(LastBackupTime);
  SAME(FtpPar);
  SAME(MailData);
  SAME(UserAccount);
  SAME(UserPwd);
  ExpectSameSecSettings(a.BakSec, b.BakSec);
  ExpectSameSecSettings(a.SyncSec, b.SyncSec);
}

// There is no whole-object comparison here, so fields left out, such as SCount and IsAvailable,
// may differ unnoticed. Of the type lists just the types count, not their file counters.
void ExpectSameEntry(const TExtensionList &a, const TExtensionList &b) {
  SAME(Selected);
  SAME(VPath);
  SAME(VName);
  SAME(SPath);
  SAME(SubDirMode);
  SAME(InclMode);
  SAME(Include.Types());
  SAME(Exclude.Types());
  SAME(FFilter.Regular());
  SAME(FFilter.Mode());
  SAME(FFilter.Filter());
  SAME(EFilter.Regular());
  SAME(EFilter.Mode());
  SAME(EFilter.Filter());
  SAME(TmPeriod);
  SAME(SizeLimits);
  SAME(Attributes);
  SAME(ICount);
  SAME(IBytes);
  SAME(SyncCount);
  SAME(DirMask);
  SAME(IncludeDirs);
  SAME(SubDirList.Paths());
}
#undef SAME

void ExpectSameTask(const TTaskModel &a, const TTaskModel &b) {
  ExpectSameSettings(a.Settings, b.Settings);
  EXPECT_EQ(a.MaskExprs, b.MaskExprs);
  // Must be fatal, because the loop uses the same index for both lists and would run past the end
  // of a shorter b.Dirs.
  ASSERT_EQ(a.Dirs.size(), b.Dirs.size());
  for (size_t i = 0; i < a.Dirs.size(); ++i) {
    // Adds the folder's index to failures, since the messages from ExpectSameEntry name only the
    // field.
    SCOPED_TRACE(i);
    ExpectSameEntry(a.Dirs[i], b.Dirs[i]);
  }
}

} // namespace kelbrin::test
