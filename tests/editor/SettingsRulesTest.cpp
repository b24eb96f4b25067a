// The rules of the pages "Task settings" and "Other options" as tables:
// backup mode and archive bits, locked modes, compression and encryption,
// copy options by destination, kept versions, zip sizes, key modes and the
// stored password's limits.

#include "editor/SettingsRules.h"
#include "editor/KeptNames.h"

#include <gtest/gtest.h>

using namespace kelbrin;

TEST(SettingsRules, BackupModeFromArchiveBitsAndBack) {
  struct TCase {
    bool Clear, Res, Use;
    int DestMode, Mode;
  } cases[] = {{true, true, true, 0, bmIncremental},   {true, true, false, 1, bmFull},
               {true, false, true, 3, bmDifferential}, {true, false, false, 0, bmUpdate},
               {false, true, true, 0, bmUpdate},       {true, true, true, 4, bmFull},
               {false, false, false, 6, bmFull}};
  for (const TCase &c : cases) {
    EXPECT_EQ(BackupModeOf(c.Clear, c.Res, c.Use, c.DestMode), c.Mode) << c.DestMode;
    if (!IsZipDestMode(c.DestMode) && c.Clear) {
      const TArchiveBits b = ArchiveBitsOf(c.Mode);
      EXPECT_EQ(BackupModeOf(b.ClearDest, b.ResArchiv, b.UseArchiv, 0), c.Mode);
    }
  }
  // Unticking both boxes ends clearing the destination.
  TSettingsInput in;
  in.ClearDest = true;
  EXPECT_FALSE(SettingsState(in).ClearDest);
  EXPECT_EQ(SettingsState(in).BackupMode, bmUpdate);
}

TEST(SettingsRules, LockedModesSwitchSynchronisationOff) {
  struct TCase {
    int DestMode, Sources;
    bool Clear;
    bool Enabled;
    int Mode, Sync;
  } cases[] = {{0, 3, false, true, bmUpdate, 1},  {2, 1, false, true, bmUpdate, 1},
               {2, 2, false, false, bmUpdate, 0}, {4, 1, false, false, bmFull, 0},
               {7, 1, false, false, bmFull, 0},   {1, 1, true, true, bmFull, 0}};
  for (const TCase &c : cases) {
    TSettingsInput in;
    in.DestMode = TDestMode(c.DestMode);
    in.SourceCount = c.Sources;
    in.ClearDest = c.Clear;
    in.ResArchiv = c.Clear;
    in.SyncMode = syAllFiles;
    const TSettingsState s = SettingsState(in);
    EXPECT_EQ(s.BackupModeEnabled, c.Enabled) << c.DestMode << "/" << c.Sources;
    EXPECT_EQ(s.BackupMode, c.Mode) << c.DestMode;
    EXPECT_EQ(s.SyncMode, c.Sync) << c.DestMode;
  }
}

TEST(SettingsRules, CompressionEncryptionAndCopyOptions) {
  struct TCase {
    int DestMode;
    bool Ftp;
    TFileSystem Target;
    bool Compress, ZipCompress, Encrypt;
    // results
    bool CompressEnabled, Compress_, ZipVisible, Summary, Streams, Perms, Creation, Repl;
  } cases[] = {
      // zip + encryption forces compression on and locks it
      {4, false, fsNtfs, false, false, true, false, true, false, false, false, false, false, true},
      {6, false, fsNtfs, false, false, false, true, false, false, false, false, false, false, true},
      // single files on NTFS without compression: every copy option
      {0, false, fsNtfs, false, false, false, true, false, false, true, true, true, true, true},
      // compression hides document summary and streams, shows "as zip"
      {0, false, fsNtfs, true, false, false, true, true, true, false, false, true, true, true},
      // "as zip" with encryption locks compression
      {1, false, fsExt4, true, true, true, false, true, true, false, false, true, true, true},
      // FAT: no permissions; FTP: nothing of the local options
      {0, false, fsFat, false, false, false, true, false, false, false, false, false, true, true},
      {0, true, fsNotAvail, false, false, false, true, false, false, false, false, false, false,
       false},
  };
  for (const TCase &c : cases) {
    TSettingsInput in;
    in.DestMode = TDestMode(c.DestMode);
    in.Ftp = c.Ftp;
    in.Target = c.Target;
    in.Compress = c.Compress;
    in.ZipCompress = c.ZipCompress;
    in.Encrypt = c.Encrypt;
    in.CopySummary = in.AltStreams = in.CopyPerms = in.CreationTime = true;
    const TSettingsState s = SettingsState(in);
    SCOPED_TRACE(testing::Message() << "mode " << c.DestMode << " fs " << c.Target);
    EXPECT_EQ(s.CompressEnabled, c.CompressEnabled);
    EXPECT_EQ(s.Compress, c.Compress_);
    EXPECT_EQ(s.ZipCompressVisible, c.ZipVisible);
    EXPECT_EQ(s.CopySummary, c.Summary);
    EXPECT_EQ(s.CopySummaryEnabled, c.Summary);
    EXPECT_EQ(s.AltStreams, c.Streams);
    EXPECT_EQ(s.CopyPerms, c.Perms);
    EXPECT_EQ(s.CreationTime, c.Creation);
    EXPECT_EQ(s.ReplModeVisible, c.Repl);
    EXPECT_EQ(s.EncNamesEnabled, IsZipDestMode(c.DestMode) && c.Encrypt);
  }
}

TEST(SettingsRules, KeptVersionsRecycleBinAndSnapshot) {
  TSettingsInput in;
  in.KeepBak = in.KeepSync = in.SyncRecycle = true;
  in.Target = fsExt4;
  in.SyncMode = syAllFiles;
  TSettingsState s = SettingsState(in);
  EXPECT_TRUE(s.KeepBak);
  EXPECT_TRUE(s.KeepSync);
  EXPECT_FALSE(s.SyncRecycle) << "kept versions during synchronisation exclude the bin";
  in.KeepSync = false;
  EXPECT_TRUE(SettingsState(in).SyncRecycle);
  // Without synchronisation the kept versions of it end; an unknown file
  // system keeps the bin's tick.
  in.SyncMode = syOff;
  in.KeepSync = true;
  in.Target = fsNotAvail;
  s = SettingsState(in);
  EXPECT_FALSE(s.KeepSync);
  EXPECT_TRUE(s.SyncRecycle);
  // One zip without split size keeps versions; with a split size or another
  // zip method not.
  in.DestMode = dsmOneZip;
  EXPECT_TRUE(SettingsState(in).KeepBak);
  in.MaxZipSize = 10 << 20;
  EXPECT_FALSE(SettingsState(in).KeepBak);
  in.DestMode = dsmZipDir;
  in.MaxZipSize = 0;
  EXPECT_FALSE(SettingsState(in).KeepBak);
  // A snapshot of the source excludes deleting the sources.
  in.SourceDelete = true;
  in.UseVss = true;
  EXPECT_FALSE(SettingsState(in).SourceDelete);
  EXPECT_FALSE(SettingsState(in).SourceDeleteEnabled);
}

TEST(SettingsRules, ZipSizesKeyModesAndPasswords) {
  struct TSize {
    const char *Text;
    bool Ok;
    qint64 Size;
  } sizes[] = {{"unlimited", true, 0},    {"UNLIMITED", true, 0}, {"100 MiB", true, 100 << 20},
               {"65535", false, 0},       {"65536", true, 65536}, {"lots", false, 0},
               {"2 GiB", true, 2LL << 30}};
  for (const TSize &c : sizes) {
    qint64 size = -1;
    EXPECT_EQ(ZipSizeFromText(QString::fromLatin1(c.Text), size), c.Ok) << c.Text;
    EXPECT_EQ(size, c.Size) << c.Text;
  }
  EXPECT_EQ(ZipSizeText(0), QStringLiteral("unlimited"));
  EXPECT_EQ(ZipSizeText(650LL << 20), QStringLiteral("650 MiB"));
  EXPECT_EQ(ZipSizeTexts().size(), 7);

  EXPECT_EQ(EncryptKeyMode(1, 15), 1);
  EXPECT_EQ(EncryptKeyMode(1, 16), 3);
  EXPECT_EQ(EncryptKeyMode(2, 40), 1);
  EXPECT_EQ(EncryptKeyMode(3, 1), 3);

  EXPECT_TRUE(StoredPasswordProblem(QString(63, u'a')).isEmpty());
  EXPECT_FALSE(StoredPasswordProblem(QString(64, u'a')).isEmpty());
  // Counted in bytes: 32 two-byte letters do not fit.
  EXPECT_FALSE(StoredPasswordProblem(QString(32, QChar(0xe4))).isEmpty());
  EXPECT_FALSE(StoredPasswordProblem(QStringLiteral("a") + QChar(0) + u'b').isEmpty());
  EXPECT_EQ(SyncModeTexts().size(), 4);
}

TEST(SettingsRules, KeptVersionNamesAndAdjustments) {
  struct TCase {
    const char *Stored;
    int MaxHist;
    const char *Field;
  } cases[] = {{"bak", 1, "bak"}, {"bak-#", 5, "bak"}, {"#", 3, ""}, {"v--##", 2, "v"}};
  for (const TCase &c : cases) {
    TSecSettings sec;
    sec.FileSuffix = QString::fromLatin1(c.Stored);
    sec.MaxHist = c.MaxHist;
    EXPECT_EQ(SuffixFieldText(sec), QLatin1String(c.Field)) << c.Stored;
  }
  EXPECT_EQ(StoredFileSuffix(QStringLiteral("..bak"), 3), QStringLiteral("bak-#"));
  EXPECT_EQ(StoredFileSuffix(QString(), 3), QStringLiteral("#"));
  EXPECT_EQ(StoredFileSuffix(QStringLiteral(".bak"), 1), QStringLiteral(".bak"));

  TSecSettings sec;
  sec.DirMode = sdRootDrive;
  EXPECT_EQ(AdjustedSecSettings(sec, boFTP, true).DirMode, sdSubDir);
  EXPECT_EQ(AdjustedSecSettings(sec, boDefault, false).DirMode, sdRootDir);
  EXPECT_EQ(AdjustedSecSettings(sec, boDefault, true).DirMode, sdRootDrive);
  // The caller's record stays as it was (a cancelled dialog changes nothing).
  EXPECT_EQ(sec.DirMode, sdRootDrive);
}
