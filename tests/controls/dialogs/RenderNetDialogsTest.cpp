// Renders the network dialogs and the file confirmation window in the light
// and the dark style to <build>/dialog-renders/<style>/ (beside the
// toolkit's windows), so that a reviewer can look at them side by side. The
// folder browser is shown connected to a loopback FTP server.

#include "WindowTestSupport.h"
#include "common/NetTestServers.h"
#include "common/ProgramGuard.h"
#include "common/TestSupport.h"
#include "controls/BuFtpDlg.h"
#include "controls/BuMailDlg.h"
#include "controls/ConfirmFilesDlg.h"
#include "controls/ExtViewDlg.h"
#include "controls/FtpDirDlg.h"
#include "controls/FtpProxyDlg.h"
#include "controls/MailTestDlg.h"
#include "controls/StyleUtils.h"
#include "foundation/ProgramContext.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTableView>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

void Show(TRenderer &r, QWidget *w, const QString &name) {
  // Sized to its content first, then shown as the program shows it (where
  // the screen is too low, its content scrolls).
  w->adjustSize();
  // The window must be visible before Pump and Save, so that its layout is done when the picture
  // is taken.
  w->show();
  Pump();
  r.Save(w, name);
  // Hidden again, so it does not stay open beside the windows that follow.
  w->hide();
}

// Called once for each style. The record p is a copy with example names for the pictures, while
// server keeps the address that can really be reached.
void RenderAll(TRenderer &r, const TFtpParams &server) {
  TFtpParams p = server;
  p.Host = "backup.example.org";
  p.Directory = "/backups/%date%";
  p.SecureMode = 2;
  p.Proxy = {"gate.example.org", "anna", "pw", 2121, 1};
  {
    TFtpDialog dialog;
    const char *pages[] = {"ftp-general", "ftp-advanced", "ftp-certificate"};
    // The page number is also the index into pages, so the names must stand in the order of the
    // dialog's pages.
    for (int page = 0; page < 3; ++page) {
      dialog.Fill(p, true, page);
      Show(r, &dialog, QLatin1String(pages[page]));
    }
  }
  {
    TFtpProxyDialog dialog;
    dialog.Fill(p.Proxy, true);
    Show(r, &dialog, "ftp-proxy");
  }
  {
    TFtpDirDialog browser;
    // Taken from server and not from p, whose host is only an example name; the browser really
    // connects.
    TFtpParams connect = server;
    ASSERT_TRUE(browser.Open(connect, QString()));
    Show(r, &browser, "ftp-browser");
  }
  {
    TMailData d;
    d.SMTP = "smtp.example.org";
    d.Username = "anna";
    d.Password = "secret";
    d.Sender = "Nightly Backup";
    d.ReplyTo = "anna@example.org";
    d.Recipients = "anna@example.org,#admin@example.org,*archive@example.org";
    d.Subject = "Backup %action%: %result%";
    d.Attachments = "/home/anna/.config/notes.txt";
    d.LogMode = mmError;
    d.ZipMode = zmYes;
    d.Port = 587;
    d.SecureMode = stExplicitRequire;
    TMailDialog dialog;
    dialog.Fill("Backup task: Documents", d, mmAlways);
    Show(r, &dialog, "mail-settings");
    TMailTestDialog status;
    // The empty third argument is the path of the log, so the status window is shown without one.
    status.Fill(QString(),
                "Mail notifications were sent to: anna@example.org,\r\nadmin@example.org", "", 2);
    Show(r, &status, "mail-status");
  }
  {
    TExternalViewerDialog dialog;
    Show(r, &dialog, "external-programs");
  }
  {
    TFileTransferList list;
    // Each folder is added with AddAndSelectItem before the files that lie in it: first the root,
    // then the folder itself, then its entries.
    list.AddAndSelectItem("Documents", ftRoot, "/media/backup/Documents", "/home/anna", 0, 0);
    list.AddAndSelectItem("Documents", ftDir, "/media/backup/Documents", "/home/anna", 0, 0);
    list.AddItem("budget 2026.ods", ftFile, "/media/backup/Documents/budget 2026.ods.gz",
                 "/home/anna/budget 2026.ods", 46020.5, 0, 0, 48211, 20110, true, false, false,
                 true);
    list.AddItem("letter.odt", ftFile, "/media/backup/Documents/letter.odt.enc",
                 "/home/anna/letter.odt", 46019.25, 0, 0, 18000, 18100, false, false, true, false);
    list.AddItem("photos", ftLink, "/media/backup/Documents/photos", "/home/anna/photos", 46000, 0,
                 0, 0, 0, false, false, false, true);
    // A parent comes before its subfolders, "Projects" before "Projects/Garden". Each of the four
    // folders gets three files, twelve in all.
    for (const char *dir : {"Projects", "Projects/Garden", "Projects/Kitchen", "Taxes"}) {
      const QString d = QString("/media/backup/Documents/") + dir;
      list.AddAndSelectItem(dir, ftDir, d, "/home/anna/" + QString(dir), 0, 0);
      // The sizes grow with i (120000, 240000, 360000), and the last flag is false only for the
      // second file, so both of its values appear in the picture.
      for (int i = 1; i <= 3; ++i)
        list.AddItem(QString("plan %1.pdf").arg(i), ftFile, d + QString("/plan %1.pdf").arg(i),
                     "/home/anna/" + QString(dir) + QString("/plan %1.pdf").arg(i), 46010 + i, 0, 0,
                     120000 * i, 110000 * i, false, false, false, i != 2);
    }
    // Stays without files; it is followed by the error about its archive, so that kind of entry is
    // shown as well.
    list.AddAndSelectItem("Old", ftDir, "/media/backup/Documents/Old", "/home/anna/Old", 0, 0);
    list.AddError("The archive \"/media/backup/Documents/Old.zip\" could not be read");
    TConfirmFilesRequest request;
    request.Mode = cmRestore;
    request.Context = cmAll;
    request.TaskName = "Documents";
    request.Source = "/media/backup/Documents";
    request.Dest = "to: /home/anna";
    request.Text1 = "Mode: only older files";
    request.Text2 = "Age: all";
    request.Text3 = "Filter: *.*";
    request.Count = 16;
    // One window serves the three pictures. Each Prepare is matched by a Finish, after the window
    // has been hidden.
    TConfirmFiles window;
    ASSERT_TRUE(window.Prepare(request, list));
    // At least 900 by 560, and more where the content needs it: a size hint of 700 by 600 would
    // give 900 by 600. The Show helper is not used here, as its adjustSize would undo this.
    window.resize(window.sizeHint().expandedTo(QSize(900, 560)));
    window.show();
    Pump();
    r.Save(&window, "confirm-files");
    window.hide();
    window.Finish();
    // Only the mode and the first text change. The same list is used again, so it has to survive
    // the first Prepare and Finish.
    request.Mode = cmCleanUpDirs;
    request.Text1 = "Directories only";
    ASSERT_TRUE(window.Prepare(request, list));
    window.show();
    Pump();
    r.Save(&window, "confirm-directories");
    window.hide();
    window.Finish();

    // What a restore's synchronisation would delete at its destination.
    TFileTransferList extra;
    extra.AddAndSelectItem("/home/anna/Documents", ftRoot, "/", QString(), 0, 0);
    extra.AddAndSelectItem("/home/anna/Documents", ftDir, "/", QString(), 0, 0);
    // Source and destination are the same path, because these files are to be deleted and not
    // copied.
    extra.AddItem("draft (copy).odt", ftFile, "/home/anna/Documents/draft (copy).odt",
                  "/home/anna/Documents/draft (copy).odt", 46012.5, 0, 0, 24000, 24000, false,
                  false, false, true);
    extra.AddAndSelectItem("Taxes", ftDir, "/Taxes", QString(), 0, 0);
    extra.AddItem("2019.pdf", ftFile, "/home/anna/Documents/Taxes/2019.pdf",
                  "/home/anna/Documents/Taxes/2019.pdf", 43600, 0, 0, 310000, 310000, false, false,
                  false, false);
    // A fresh request, so the mode, age and filter texts of the restore do not appear here.
    TConfirmFilesRequest sync;
    sync.Mode = cmCleanupFiles;
    sync.Context = cmView;
    sync.TaskName = "Documents.rsj";
    sync.Source = "/home/anna/Documents";
    sync.Dest = "will be synchronized with \"/media/backup/Documents\"";
    // The two files in extra; its root and folder entries are not counted.
    sync.Count = 2;
    ASSERT_TRUE(window.Prepare(sync, extra));
    window.show();
    Pump();
    r.Save(&window, "confirm-synchronization");
    window.hide();
    window.Finish();
  }
}

} // namespace

TEST(RenderNetDialogs, EveryWindowInLightAndDarkStyle) {
  // Without a usable font the pictures would have no readable text, so the test stops before it
  // renders any.
  ASSERT_TRUE(QFontMetrics(QApplication::font()).inFont(u'W'))
      << "no font for the offscreen platform: install fonts-dejavu-core";
  TProgramGuard guard;
  TTempTree tree;
  // Set before the first dialog is created, so that what the dialogs keep there goes to the
  // temporary tree.
  ProgramContext().SettingsFolder = tree.MakeDir("settings") + '/';
  const QString root = tree.MakeDir("root");
  // The browser opens at /Backups, so its picture shows Laptop and Office; Music and Photos lie
  // beside that folder.
  for (const char *dir : {"Backups/Laptop", "Backups/Office", "Music", "Photos/2025"})
    ASSERT_TRUE(QDir(root).mkpath(dir));
  TScriptServer server;
  ASSERT_TRUE(StartFtpServer(server, root)) << server.Error();
  TFtpParams p;
  p.Host = "127.0.0.1";
  p.Port = server.Port();
  p.Username = "user";
  p.Password = "secret";
  p.Directory = "/Backups";

  TRenderer light("light");
  // The style is set before RenderAll, because the windows are created in there and are to be
  // built in the right one.
  SetDarkMode(false);
  RenderAll(light, p);
  TRenderer dark("dark");
  SetDarkMode(true);
  RenderAll(dark, p);
  // The style belongs to the whole application, so it is set back to light for whatever runs next
  // in this process.
  SetDarkMode(false);
  // Three FTP pages, proxy, browser, two mail windows, external programs and three confirmations
  // make 11. A new picture in RenderAll means a new number here; a smaller count means that
  // RenderAll ended early.
  EXPECT_EQ(light.Images.size(), 11);
  ExpectLightAndDark(light, dark);
}
