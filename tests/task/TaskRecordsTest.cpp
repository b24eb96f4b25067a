// Folder entries, the file transfer list, and the FTP and mail sections.
#include "common/TestSupport.h"
#include "task/ExtensionList.h"
#include "task/FtpParams.h"
#include "task/KlFileList.h"
#include "task/MailData.h"

#include <gtest/gtest.h>

using namespace kelbrin;

namespace {

// A new entry's defaults depend on the sub-folder mode: under sdmNormal the file filter counts as
// one, under sdmFiles it does not. The upper size limit starts at 17179869184 bytes, which is 16
// GiB (2 to the power of 34).
TEST(ExtensionList, NewEntriesAndTheirFilters) {
  const TExtensionList normal(DefaultNewPeriod(), sdmNormal);
  EXPECT_TRUE(normal.FFilter.IsFileFilter());
  EXPECT_EQ(normal.InclMode, buExclude);
  EXPECT_TRUE(normal.Exclude.IsEmpty());
  EXPECT_TRUE(normal.Selected);
  EXPECT_FALSE(normal.IsAvailable);
  EXPECT_EQ(normal.SizeLimits.MaxSize, 17179869184LL);
  EXPECT_FALSE(TExtensionList(DefaultNewPeriod(), sdmFiles).FFilter.IsFileFilter());
}

TEST(ExtensionList, ClearResetAssignAndCopyFilter) {
  TExtensionList e(DefaultNewPeriod(), sdmNormal);
  e.InclMode = buInclude;
  // Types are compared without regard to case, so "doc" is dropped as a repeat of "DOC".
  // Data.Index keeps the position in the list, 1 for "PDF".
  e.Include.SetCommaText("DOC,PDF,doc");
  EXPECT_EQ(e.Include.Types(), QStringList({"DOC", "PDF"})) << "duplicates ignored";
  EXPECT_EQ(e.Include.At(1).Data.Index, 1);
  e.Include.At(0).Data.FileCount = 3;
  e.ICount = 3;
  e.SCount = 7;
  e.SyncCount = 2;

  TExtensionList copy(e);
  EXPECT_EQ(copy, e);
  // Reset zeroes the counters, both the entry's own and those held with each type, but keeps the
  // types. The copy is changed, so e still has its values for the Clear step.
  copy.Reset();
  EXPECT_EQ(copy.Include.Types(), e.Include.Types());
  EXPECT_EQ(copy.Include.At(0).Data.FileCount, 0);
  EXPECT_EQ(copy.ICount, 0);

  // Clear is the counterpart of Reset here: the type filter goes back to an empty exclude setup,
  // while SCount and SyncCount survive.
  e.Clear();
  EXPECT_EQ(e.InclMode, buExclude);
  EXPECT_TRUE(e.Include.IsEmpty());
  EXPECT_EQ(e.SCount, 7);
  EXPECT_EQ(e.SyncCount, 2u);

  TExtensionList templ(DefaultNewPeriod(), sdmNormal);
  templ.InclMode = buInclude;
  templ.Include.SetCommaText("JPG,PNG");
  templ.Exclude.SetCommaText("TMP");
  TExtensionList target(DefaultNewPeriod(), sdmNormal);
  target.FFilter.SetMode(fmInclude);
  target.SizeLimits.Mode = szLarger;
  // Only the list that InclMode makes active is taken over: JPG and PNG arrive, the template's TMP
  // exclusion does not. The target's own file filter ends up off, but its size limits stay as they
  // were.
  target.CopyFilter(templ);
  EXPECT_EQ(target.InclMode, buInclude);
  EXPECT_EQ(target.Include.Types(), QStringList({"JPG", "PNG"}));
  EXPECT_TRUE(target.Exclude.IsEmpty());
  EXPECT_EQ(target.FFilter.Mode(), fmOff);
  EXPECT_EQ(target.SizeLimits.Mode, szLarger);
}

TEST(FileTransferList, EntriesAndLookups) {
  TFileTransferList list;
  // Lookups outside the list, even in an empty one, yield a placeholder entry of type ftNone, so
  // callers need no range check first.
  EXPECT_EQ(list.GetFileTransferInfo(-1).FType, ftNone);
  EXPECT_EQ(list.GetFileTransferInfo(0).FSource, QString());
  EXPECT_GT(list.NoItem().FTimeStamp, 0);
  list.AddItem("root", ftRoot, "/b", "/r", 1.0, 0x10);
  // A zip entry is stored as a plain ftFile with FromZip set, and FName holds just the last part
  // of its path.
  const int zip = list.AddItem("m", ftZipFile, "a/M.txt", "/r/a/M.txt", 2.0, 0, 4, 10, 5, true,
                               false, false, true);
  const int f = list.AddAndSelectItem("f", ftFile, "/b/x.gz", "/r/x", 3.0, 0x20, true);
  list.AddItem("g", ftFile, "/b/big", 1.5, 900, 0);
  EXPECT_EQ(list.GetFileType(zip), ftFile);
  EXPECT_TRUE(list.GetFileTransferInfo(zip).FromZip);
  EXPECT_EQ(list.GetFileTransferInfo(zip).FName, "M.txt");
  EXPECT_TRUE(list.GetSelected(f));
  EXPECT_EQ(list.GetFileType(list.Count()), ftNone);
  EXPECT_FALSE(list.GetSelected(-3));
  list.SetSelected(99, true); // outside: nothing

  list.UpdateItem(f, "/b/new", 3.0, 0, 1, 1, 1, false, false, false);
  EXPECT_EQ(list.GetFileTransferInfo(f).FSource, "/b/x.gz") << "same time changes nothing";
  // A different time stamp, 4.0 against the stored 3.0, lets the update through. Source and size
  // change (FSize takes the later number, 66), while destination, selection and text are kept.
  list.UpdateItem(f, "/b/new", 4.0, 0, 1, 77, 66, false, true, false);
  const TFileTransferInfo &u = list.GetFileTransferInfo(f);
  EXPECT_EQ(u.FSource, "/b/new");
  EXPECT_EQ(u.FSize, 66);
  EXPECT_EQ(u.FDest, "/r/x");
  EXPECT_TRUE(u.IsSelected);
  EXPECT_EQ(list.Text(f), "f");

  // Paths name files as the file system does: with case.
  EXPECT_EQ(list.IndexOfDestFile("/r/a/M.txt"), zip);
  EXPECT_EQ(list.IndexOfDestFile("/R/A/m.TXT"), -1);
  EXPECT_EQ(list.IndexOfSourceFile("/b/new", -1), f);
  EXPECT_EQ(list.IndexOfSourceFile("/B/NEW", -1), -1);
  // The second argument is an exclusive upper bound and -1 means the whole list. Bounds 0 and f
  // stop before the entry; f + 1 just includes it.
  EXPECT_EQ(list.IndexOfSourceFile("/b/new", 0), -1);
  EXPECT_EQ(list.IndexOfSourceFile("/b/new", f), -1);
  EXPECT_EQ(list.IndexOfSourceFile("/b/new", f + 1), f);

  // An error replaces both the type and the displayed text of the entry; an index past the end is
  // ignored.
  list.SetError(zip, "cannot read");
  EXPECT_EQ(list.GetFileType(zip), ftError);
  EXPECT_EQ(list.Text(zip), "cannot read");
  list.SetError(list.Count(), "nothing");

  // Sorting moves entries, so the indices zip and f no longer hold from here on. By size the
  // largest comes first (g with 900); by date the oldest does: root 1.0, g 1.5, M.txt 2.0, f 4.0.
  list.SortBySize();
  EXPECT_EQ(list.Text(0), "g");
  list.SortByDate();
  EXPECT_EQ(list.Text(0), "root");
  EXPECT_EQ(list.Text(list.Count() - 1), "f");
  const int n = list.Count();
  list.RemoveEntry(n);
  EXPECT_EQ(list.Count(), n);
  list.RemoveEntry(0);
  EXPECT_EQ(list.Count(), n - 1);
  EXPECT_TRUE(IsFileItem(ftLink));
  EXPECT_FALSE(IsDirItem(ftEmpty, false));
  EXPECT_TRUE(IsDirItem(ftEmpty, true));
}

class FtpAndMail : public ::testing::Test {
protected:
  kelbrin::test::TTempTree FTree;
  // Writes the text with CR LF line ends and returns the file's path. The copy is needed because
  // replace changes the string in place. The name is fixed, so a test can hold one such file at a
  // time.
  QString Ini(const QString &text) const {
    QString t = text;
    return FTree.WriteFile("x.ini", t.replace("\n", "\r\n").toUtf8());
  }
};

TEST_F(FtpAndMail, FtpKeysAndDefaults) {
  TMemIniFile ini(Ini("[Ftp]\nHost=h\nTimeOffset=4816\n[Other]\nTimeOffset=0\n"));
  TFtpParams p;
  InitFtpParams(p);
  ReadFtpParams(ini, "Ftp", p);
  // One stored number carries both the offset and its switch. 4816 reads as offset 0 with the
  // switch on, 0 as -720 with it off, which fits a bias of 720 plus 4096 for the switch.
  EXPECT_EQ(p.TimeOffset, 0);
  EXPECT_TRUE(p.UseTimeOffset);
  EXPECT_EQ(p.CaseMode, tcLower) << "a missing key gives lower case";
  EXPECT_EQ(p.ConnTimeout, 60000);
  EXPECT_TRUE(p.Passive);
  ReadFtpParams(ini, "Other", p);
  EXPECT_EQ(p.TimeOffset, -720);
  EXPECT_FALSE(p.UseTimeOffset);

  TFtpParams q;
  InitFtpParams(q);
  const int offset = q.TimeOffset;
  q.ResponseTimeOut = 30000;
  // A missing section leaves the offset alone, and a missing connection timeout takes over the
  // response timeout already in the record, here 30000.
  ReadFtpParams(ini, "Missing", q);
  EXPECT_EQ(q.TimeOffset, offset);
  EXPECT_EQ(q.ConnTimeout, 30000);

  TFtpParams w;
  InitFtpParams(w);
  w.Password = "pw";
  TMemIniFile out(FTree.Path("out.ini"));
  WriteFtpParams(out, "Ftp", w);
  EXPECT_EQ(out.ReadSection("Proxy").size(), 5) << "written also without a proxy";
  EXPECT_NE(out.ReadString("Ftp", "Password", ""), "pw");
  TFtpParams back;
  ReadFtpParams(out, "Ftp", back);
  // The caption is not restored by reading, so it is copied over before the comparison. Since back
  // was never passed to InitFtpParams, the other fields must come out equal through reading alone.
  back.Caption = w.Caption;
  EXPECT_EQ(back, w);
}

// A certificate trusted for good: the fingerprint is checked from now on, the
// rest of the task file stays; a file that cannot be written says why.
TEST_F(FtpAndMail, TrustedFingerprintStoredInTheTask) {
  const QString task = Ini("[Global]\nNote=n\n[Ftp]\nHost=h\nPeerVerify=1\nPeerFingerprint=\n");
  QString error;
  ASSERT_TRUE(StoreTrustedFingerprint(task, "AB:CD", &error)) << error;
  // PeerVerify goes from 1 to 2 together with the new fingerprint. The blank line after each
  // section comes from the writer; the input had none.
  EXPECT_EQ(FTree.ReadFile("x.ini"), "[Global]\r\nNote=n\r\n\r\n[Ftp]\r\nHost=h\r\nPeerVerify=2\r\n"
                                     "PeerFingerprint=AB:CD\r\n\r\n");
  EXPECT_FALSE(StoreTrustedFingerprint(FTree.Path("no/such/folder/t.buj"), "AB:CD", &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(FtpAndMail, AddressText) {
  TFtpParams p;
  InitFtpParams(p);
  EXPECT_EQ(GetFtpUrl(p), "");
  p.Host = "srv";
  p.Directory = "data/x";
  // The default port is written out, and a slash is put before a directory that lacks one.
  EXPECT_EQ(GetFtpUrl(p), "ftp://srv:21/data/x");
  p.Host = "::1";
  p.UseIPv6 = true;
  p.SecureMode = 1;
  p.Port = 990;
  p.Directory = "/a";
  p.Username = "user";
  p.Password = "secret";
  // An IPv6 host goes into brackets so that its colons stay apart from the port's, and user name
  // and password are left out of the address.
  EXPECT_EQ(GetFtpUrl(p), "ftps://[::1]:990/a");
  EXPECT_EQ(GetTaskFtpUrl(FTree.Path("missing.buj")), "");
}

TEST_F(FtpAndMail, MailSection) {
  TMemIniFile ini(Ini("[Mail]\nSendLog=1\nAsZip=2\nAttachment0=/a\nAttachment2=/c, d\n"
                      "Attachment10=/x\n"));
  TMailData d;
  ReadMailData(ini, "Mail", d);
  EXPECT_EQ(d.LogMode, mmAlways);
  EXPECT_EQ(d.ZipMode, zmYes);
  // Gaps in the numbering are skipped, and Attachment10 is not picked up. A path containing a
  // comma is quoted to remain one item of the list.
  EXPECT_EQ(d.Attachments, "/a,\"/c, d\"");
  EXPECT_EQ(d.Port, 25);
  // Writing renumbers the attachments without gaps, so "/c, d" moves from 2 to 1 and the stale key
  // 2 must go. SendLog is likewise replaced by AttachLog.
  WriteMailData(ini, "Mail", d);
  EXPECT_FALSE(ini.ValueExists("Mail", "SendLog"));
  EXPECT_EQ(ini.ReadString("Mail", "AttachLog", ""), "1");
  EXPECT_EQ(ini.ReadString("Mail", "Attachment1", ""), "/c, d");
  EXPECT_FALSE(ini.ValueExists("Mail", "Attachment2"));

  d.Password = "smtp pw";
  d.CryptKey = "zip pw";
  d.ZipMode = zmEncrypt;
  WriteMailData(ini, "Mail", d);
  EXPECT_FALSE(ini.ReadString("Mail", "Password", "").contains("smtp"));
  TMailData back;
  ReadMailData(ini, "Mail", back);
  EXPECT_EQ(back, d);
  EXPECT_EQ(GetSecureModeName(1), "STARTTLS");
  // A mode without a name of its own falls back to "No".
  EXPECT_EQ(GetSecureModeName(7), "No");
}

} // namespace
