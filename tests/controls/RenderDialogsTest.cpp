// Renders every window of the toolkit in the light and the dark style to PNG
// files in <build>/dialog-renders/<style>/, so that a reviewer can look at
// them side by side. Each modal dialog is grabbed as it is shown by its own
// function.

#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "controls/AccountDlg.h"
#include "controls/Anzeige.h"
#include "controls/CertificateDlg.h"
#include "controls/CharTableDlg.h"
#include "controls/CheckBoxes.h"
#include "controls/ConfirmDelDirDlg.h"
#include "controls/ConfirmDeleteDlg.h"
#include "controls/EditFileListDlg.h"
#include "controls/EditHistListDlg.h"
#include "controls/ImageLoader.h"
#include "controls/Indicators.h"
#include "controls/InpText.h"
#include "controls/InputString.h"
#include "controls/KvButtons.h"
#include "controls/ListSelectDlg.h"
#include "controls/LogonDlg.h"
#include "controls/MemoDlg.h"
#include "controls/MsgDialogs.h"
#include "controls/NewPwdDlg.h"
#include "controls/NumberEd.h"
#include "controls/PhDlg.h"
#include "controls/Prgrss.h"
#include "controls/PwdDlg.h"
#include "controls/SelectDlg.h"
#include "controls/SelectFromListDlg.h"
#include "controls/SelectListItems.h"
#include "controls/ShellDirDlg.h"
#include "controls/Show.h"
#include "controls/ShowFilesDlg.h"
#include "controls/ShowMemo.h"
#include "controls/ShowMessageDlg.h"
#include "controls/ShowStringList.h"
#include "controls/StatWind.h"
#include "controls/StyleUtils.h"
#include "controls/TextDlg.h"
#include "copyengine/FileActions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QGridLayout>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <future>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Runs once per style and names each image. A modal dialog blocks its caller, so r.Modal is told
// the name before the dialog opens and takes the picture while it is up. Windows that do not block
// are shown first and then passed to r.Save. The names must be unique within a style and equal in
// both, because the two sets are compared afterwards.
void RenderAll(TRenderer &r, const TTempTree &tree) {
  // Message boxes of every kind.
  const std::pair<TMsgDialogType, const char *> boxes[] = {{mdtInformation, "msg-information"},
                                                           {mdtWarning, "msg-warning"},
                                                           {mdtError, "msg-error"},
                                                           {mdtConfirm, "msg-confirm"},
                                                           {mdtConfirmRetry, "msg-retry"},
                                                           {mdtConfirmYesNo, "msg-yes-no-cancel"},
                                                           {mdtCustom, "msg-custom"}};
  for (const auto &[type, name] : boxes) {
    // Has to stay directly before the call that opens the box, since it applies to the next modal
    // dialog.
    r.Modal(QLatin1String(name));
    ShowMsgDialogEx(ScreenCenterPos,
                    QStringLiteral("Kelbrin Backup|The destination \"/media/backup\" is not "
                                   "available.\nConnect the disk and try again."),
                    0, type, mbYes, dmActiveForm);
  }
  r.Modal(QStringLiteral("certificate"));
  ExecuteCertificateDialog({QStringLiteral("ftp.example.org"), QStringLiteral("CN=ftp.example.org"),
                            QStringLiteral("CN=Example Certificate Authority"),
                            QStringLiteral("2027-01-31 12:00"),
                            QStringLiteral("3F:A2:9C:11:5B:D0:7E:42:88:19:C4:6A:F3:0D:2B:77:"
                                           "91:E5:60:AB:4C:38:D7:1E:05:B9:62:FA:83:2C:D4:10")});
  r.Modal(QStringLiteral("msg-standard"));
  ShowMessageBox(QString(), QStringLiteral("The program could not be started."), mtWarning,
                 TMsgDlgButtons{mbOK, mbCancel}, ScreenCenterPos, 0);
  r.Modal(QStringLiteral("select"));
  // A question with its own button texts and a check box, unlike the fixed button sets above.
  ShowSelectDialog(ScreenCenterPos, QStringLiteral("Kelbrin Backup"),
                   QStringLiteral("An automatic backup is running!\nDo you really want to cancel?"),
                   mtConfirmation, true,
                   {QStringLiteral("Only current"), QStringLiteral("Cancel all")},
                   QStringLiteral("Do not ask again"), 0, -1, QStringLiteral("Continue"));

  // The progress window running and at its end.
  TRunProgress progress;
  // Declared after its model, so it is destroyed first. The pair serves three images in turn: a
  // running run, a first run and the end box.
  TZeigFortschritt window;
  window.WriteVersion(QStringLiteral("Version 6.0.0"), QStringLiteral("User name: u"));
  window.Attach(&progress);
  TProgressStart start;
  start.Title = QStringLiteral("Daily documents");
  start.DestCaption = QStringLiteral("Destination");
  start.Destination = QStringLiteral("/media/backup/Daily");
  start.Options = {poBackup, poPause, poMinimize, poAction};
  // Starts the run in the model; the values that follow fill in the state of the run begun here.
  progress.ShowProgress(start);
  progress.UpdatePrompt(ssFile, QString(),
                        QStringLiteral("/home/u/Documents/Reports/2024/annual-report-final.odt"),
                        8 * 1024 * 1024);
  progress.SetAction(acCompress);
  progress.SetStepProgress(42);
  progress.SetTotalAmount(QStringLiteral("1,234 files"));
  progress.UpdateTotalProgress(37);
  progress.SetSpeed(QStringLiteral("12.5 MB/s"));
  // 95 s at 37 % make an elapsed time of 00:01:35 and leave about 95 * 63 / 37 = 161 s, or
  // 00:02:41, so the picture includes a remaining time.
  progress.SetElapsedTime(95000);
  progress.WriteStatus(0, QStringLiteral("456 of 1,234 files copied (1.2 GiB of 3.4 GiB)"));
  progress.WriteStatus(1, QStringLiteral("Source: /home/u/Documents"));
  // Brings the model's values into the widgets; without it the picture would show the state before
  // them.
  window.Refresh();
  r.Save(&window, QStringLiteral("progress-running"));
  // A first run: its total is counted as it goes.
  progress.SetTotalAmount(QStringLiteral("14,100 files"), true);
  progress.WriteStatus(0, QStringLiteral("9,000 files copied"));
  window.Refresh();
  r.Save(&window, QStringLiteral("progress-first-run"));
  // Back to a known total, so that the end box is drawn from the state of an ordinary run.
  progress.SetTotalAmount(QStringLiteral("1,234 files"));
  progress.WriteStatus(0, QStringLiteral("456 of 1,234 files copied (1.2 GiB of 3.4 GiB)"));
  // ShowStatus does not return until the box is answered. It runs in a second thread so that this
  // one can open the box, draw it and close it.
  auto end = std::async(std::launch::async, [&progress] {
    TProgressEnd e;
    e.Kind = psWarning;
    e.Hint = QStringLiteral("Backup completed");
    e.Status1 = QStringLiteral("1 warning during backup - 1,234 files copied");
    e.Color = 0x0000FF;
    return progress.ShowStatus(e);
  });
  EXPECT_TRUE(PumpUntil([&] { return window.InEndState(); }));
  r.Save(&window, QStringLiteral("progress-end"));
  // Answers the box in place of a click, which releases the waiting thread.
  window.CloseStatus();
  // The thread still uses the model, so its end is awaited with events running before the window
  // is detached.
  EXPECT_TRUE(PumpUntil(
      [&] { return end.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  window.Attach(nullptr);

  // A restore offers the pause too; held, its button says "Continue".
  {
    // A second model and window in a block of their own, gone before the next dialogs are drawn.
    TRunProgress restore;
    TZeigFortschritt restoring;
    restoring.Attach(&restore);
    TProgressStart rs;
    rs.Title = QStringLiteral("Restore files from backup");
    rs.DestCaption = QStringLiteral("Destination");
    rs.Destination = QStringLiteral("/home/u/Documents");
    rs.Options = {poPause, poAction};
    restore.ShowProgress(rs);
    // The action text is given directly here, so no SetAction call is needed for the label.
    restore.UpdatePrompt(ssFile, QStringLiteral("is being restored"),
                         QStringLiteral("/home/u/Documents/Reports/2024/annual-report-final.odt"),
                         8 * 1024 * 1024);
    restore.SetStepProgress(42);
    restore.UpdateTotalProgress(37);
    restoring.Refresh();
    // A real click puts the window into its paused state. Taking prPause from the model then
    // proves that the click did what the image is meant to show.
    restoring.findChild<QAbstractButton *>(QStringLiteral("PauseBtn"))->click();
    EXPECT_EQ(restore.TakeRequest(), prPause);
    r.Save(&restoring, QStringLiteral("progress-restore-paused"));
    restoring.Attach(nullptr);
  }

  TStatusWindow status;
  // This window does not block, so its text can be changed and the picture taken while it stands
  // open.
  status.ShowStatus(QPoint(40, 40), QStringLiteral("Status"),
                    QStringLiteral("Connecting to ftp.example.org ..."), true, 20);
  status.SetInfo(QStringLiteral("Reading the directory"));
  r.Save(&status, QStringLiteral("status"));
  status.hide();

  QString log;
  for (int i = 0; i < 40; ++i)
    log += QStringLiteral("%1  copied /home/u/Documents/file%2.txt\n")
               .arg(i == 0 ? QStringLiteral("Kelbrin Backup - 2024-05-01 10:00")
                           : QStringLiteral("   "))
               .arg(i);
  // Gives the log one error line, so that the error button has something to refer to.
  log += QStringLiteral("  *** Error: access denied\n");
  TShowTextRequest request;
  request.Title = QStringLiteral("Log");
  // The viewer is given a file name, not the text, so the log is written into the temporary tree
  // first.
  request.FileName = tree.WriteFile(QStringLiteral("run.log"), log.toUtf8());
  request.Buttons = {sbOpen,  sbErase, sbPrint,    sbSearch, sbSection,
                     sbError, sbFont,  sbCodepage, sbExport};
  TShowTextDialog viewer(Nobody());
  viewer.Execute(request, QPoint(30, 30));
  r.Save(&viewer, QStringLiteral("text-viewer"));
  viewer.close();

  TfrmShow notice;
  // Execute blocks, so the picture is queued beforehand and taken as soon as the notice's own
  // event loop runs. CloseNow then lets Execute return without waiting out its time. With the
  // notice as context object, the call is dropped should the notice be gone.
  QTimer::singleShot(0, &notice, [&] {
    r.Save(&notice, QStringLiteral("notice"));
    notice.CloseNow();
  });
  notice.Execute(QStringLiteral("External program"),
                 QStringLiteral("/usr/bin/rsync --archive /home/u /media/backup\nstarted"), 5);

  TShowStringListDialog list;
  // The window opens empty; the entry is added while it is visible, as errors would arrive during
  // a run.
  list.ShowList(spTopRight, QStringLiteral("Errors"), QStringLiteral("Errors of the backup run"));
  list.AddListItem(QStringLiteral("*** Error reading /home/u/locked.db"));
  r.Save(&list, QStringLiteral("list-window"));
  list.CloseList();

  r.Modal(QStringLiteral("placeholders"));
  ShowPlaceHolderDialog(ScreenCenterPos, ptTime);
  r.Modal(QStringLiteral("character-table"));
  ShowCharTableDialog(ScreenCenterPos, QString());
  // Handed to the three text dialogs that follow, so they open with realistic content; the history
  // offers the same text as its first entry.
  QString text = QStringLiteral("Backup of documents");
  QStringList history{text, QStringLiteral("Backup of photos")};
  r.Modal(QStringLiteral("input-text"));
  ShowInputTextDialog(ScreenCenterPos, QStringLiteral("Task"), QStringLiteral("Description:"), true,
                      QString(), &history, false, text);
  r.Modal(QStringLiteral("input-string"));
  ShowInputStringDialog(ScreenCenterPos, QStringLiteral("Label"), QStringLiteral("Volume label:"),
                        text);
  QString second = QStringLiteral("2");
  TSwitchMode mode = tsOn;
  TTextEingabe twoFields;
  r.Modal(QStringLiteral("text-two-fields"));
  twoFields.Execute(ScreenCenterPos, QStringLiteral("Range"), QStringLiteral("From:"),
                    QStringLiteral("To:"), QStringLiteral("Inclusive"), text, second, mode);
  QString memo = QStringLiteral("first line,second line");
  r.Modal(QStringLiteral("memo"));
  ShowMemoDialog(ScreenCenterPos, QStringLiteral("Description"),
                 QStringLiteral("Task description:"), memo);
  // Shared by the two list editors below, the one for servers and the one for programs.
  TListEntries entries{{QStringLiteral("ftp.example.org"), {}}, {QStringLiteral("nas.local"), {}}};
  int index = 0;
  r.Modal(QStringLiteral("edit-history"));
  ShowEditHistListDialog(ScreenCenterPos, QString(), QStringLiteral("Servers:"), entries, true,
                         true, index);
  r.Modal(QStringLiteral("edit-file-list"));
  ShowEditFileListDialog(ScreenCenterPos, QString(), QStringLiteral("Programs:"),
                         QStringLiteral("program"), tree.Path(), QStringLiteral("All|*.*"), entries,
                         {eoAdd, eoDelete, eoEdit, eoOrder});
  QStringList masks{QStringLiteral("*.doc"), QStringLiteral("*.txt")};
  QString chosen;
  r.Modal(QStringLiteral("select-from-list"));
  ShowSelectFromListDialog(ScreenCenterPos, QStringLiteral("File masks"), QStringLiteral("Masks:"),
                           QStringLiteral("Masks separated by semicolons"),
                           {soEdit, soOrder, soDelAll}, 0, tcNone, QStringLiteral("*.tmp,*.bak"),
                           masks, chosen);
  // One entry flagged and one not, so that both states can be compared in the picture.
  QList<TFlaggedEntry> flagged{{QStringLiteral("Tasks"), 1}, {QStringLiteral("Settings"), 0}};
  r.Modal(QStringLiteral("select-items"));
  ShowSelectListItemsDialog(ScreenCenterPos, QStringLiteral("Export"),
                            QStringLiteral("What is exported"), QStringLiteral("Items:"), flagged);

  // A popup list does not block, so it is filled, shown and saved directly. The name of its image
  // is repeated in the exception at the end of the test and has to match it.
  TListSelectDialog popup;
  popup.Assign({{QStringLiteral("Automatic"), 0},
                {QStringLiteral("Unicode (UTF-8) - (65001)"), 65001},
                {QStringLiteral("Western European (Windows) - (1252)"), 1252}},
               1);
  popup.ShowList(QPoint(50, 50), 0);
  r.Save(&popup, QStringLiteral("popup-list"));
  popup.close();

  // The account and password dialogs below work on these same two variables.
  QString user = QStringLiteral("backup"), pwd;
  r.Modal(QStringLiteral("logon"));
  ShowLogonDialog(QStringLiteral("Connect to //nas/data"),
                  QStringLiteral("The share needs an account"), true, user, pwd);
  r.Modal(QStringLiteral("account"));
  ShowAccountDialog(QStringLiteral("Account"), QStringLiteral("For the network destination"), user,
                    pwd, true, true, 8);
  r.Modal(QStringLiteral("password"));
  ShowPasswordDialog(ScreenCenterPos, QStringLiteral("Password"),
                     QStringLiteral("The archive is encrypted.\nEnter its password:"), true, pwd);
  r.Modal(QStringLiteral("new-password"));
  ShowNewPasswordDialog(ScreenCenterPos, QStringLiteral("Encryption"), pwd, true, 8);

  TShellDirDialog picker;
  // Gives the picker a real folder with a subfolder to show. Both styles use the same tree, so in
  // the second pass the folder already exists.
  tree.MakeDir(QStringLiteral("Documents/Reports"));
  QString dir = tree.Path(QStringLiteral("Documents"));
  r.Modal(QStringLiteral("folder-picker"));
  picker.Execute(QStringLiteral("Select directory"), false, true, true, tree.Path(), dir);
  r.Modal(QStringLiteral("confirm-remove-folder"));
  ShowConfirmDelDirDialog(ScreenCenterPos, QStringLiteral("/home/u/Documents"),
                          QStringLiteral("/media/backup/home/u/Documents"));
  int delDirs = 1;
  r.Modal(QStringLiteral("confirm-delete-source"));
  ShowConfirmDeleteDialog(QStringLiteral("Confirmation"), delDirs);
  TShowFilesDialog files;
  // By now the tree holds run.log and the Documents folder made above, so this window is opened on
  // a directory with content.
  files.Show(QString(), tree.Path(), false);
  r.Save(&files, QStringLiteral("file-list"));
  files.close();

  // The controls on one sheet.
  QWidget sheet;
  // The layout and the controls have the sheet as parent, which deletes them when it goes out of
  // scope; that is why plain new is enough here.
  auto *grid = new QGridLayout(&sheet);
  auto *button =
      new TKvButton(QStringLiteral("&Start backup"),
                    GroupIcon(QStringLiteral("default"), QStringLiteral("b-right")), &sheet);
  auto *disabled =
      new TKvButton(QStringLiteral("Disabled"), DialogIcon(QStringLiteral("ok")), &sheet);
  disabled->setEnabled(false);
  auto *speed = new TKvSpeedButton(&sheet);
  speed->setText(QStringLiteral("Documents"));
  speed->setIcon(DialogIcon(QStringLiteral("documents")));
  speed->SetGroupIndex(1);
  speed->SetDown(true);
  auto *bar = new TNewProgressBar(&sheet);
  bar->SetPosition(60);
  auto *running = new TNewProgressBar(&sheet);
  running->SetStyle(npsContinuous);
  // The layout does not size its widgets before the sheet is shown, so the bar gets a size by hand
  // for the steps made now.
  running->resize(150, 11);
  // Nothing animates the bar in a still picture, so 30 steps move it on from its starting
  // position.
  for (int i = 0; i < 30; ++i)
    running->Step();
  auto *spot = new TSpotIndicator(&sheet);
  spot->SetIndicate(true);
  auto *lamp = new TLamp(&sheet);
  auto *days = new TCheckComboBox(&sheet);
  days->AddChecked(QStringLiteral("Monday|Mo"), true);
  days->AddChecked(QStringLiteral("Friday|Fr"), true);
  auto *number = new TRangeEdit(&sheet);
  // The limit is raised before the value is set, because 5,000,000,000 is beyond 32 bits. The
  // shift starts from a 64-bit 1, as shifting a plain int by 40 would be undefined. The limit is
  // 1,099,511,627,776.
  number->SetMaxValue(qint64(1) << 40);
  number->SetGroupDigits(3);
  number->SetValue(5000000000);
  auto *updown = new TNumUpDown(&sheet);
  (void)updown->SetAssociate(number);
  auto *group = new TCheckGroupBox(QStringLiteral("Run a program before the backup"), &sheet);
  group->SetChecked(true);
  // Three columns: the two bars span two of them, leaving the third for the indicators, and the
  // group box takes the whole last row.
  grid->addWidget(button, 0, 0);
  grid->addWidget(disabled, 0, 1);
  grid->addWidget(speed, 0, 2);
  grid->addWidget(bar, 1, 0, 1, 2);
  grid->addWidget(running, 2, 0, 1, 2);
  grid->addWidget(spot, 1, 2);
  grid->addWidget(lamp, 2, 2);
  grid->addWidget(days, 3, 0);
  grid->addWidget(number, 3, 1);
  grid->addWidget(updown, 3, 2);
  grid->addWidget(group, 4, 0, 1, 3);
  // Shown after the last control is placed, so that the layout has arranged them before the
  // picture is taken.
  sheet.show();
  r.Save(&sheet, QStringLiteral("controls"));
}

} // namespace

TEST(RenderDialogs, EveryWindowInLightAndDarkStyle) {
  // Without a usable font the texts would be missing from the pictures although each dialog
  // opened, so the test stops here and does not produce worthless images.
  ASSERT_TRUE(QFontMetrics(QApplication::font()).inFont(u'W'))
      << "no font for the offscreen platform: install fonts-dejavu-core";
  TTempTree tree;
  TRenderer light(QStringLiteral("light"));
  // The style is set before the windows are built, since RenderAll creates them anew in each pass.
  SetDarkMode(false);
  RenderAll(light, tree);
  TRenderer dark(QStringLiteral("dark"));
  SetDarkMode(true);
  RenderAll(dark, tree);
  // The style applies to the whole application, so it is set back to light for tests that run
  // later in the same process.
  SetDarkMode(false);

  // RenderAll names 38 images, so this lower bound leaves room for three and still notices if a
  // larger part was not drawn.
  EXPECT_GE(light.Images.size(), 35);
  // Compares the two sets by image name and passes over the popup list, whose colour does not
  // follow the style like the others.
  ExpectLightAndDark(light, dark, {QStringLiteral("popup-list")}); // a list's own base colour
}
