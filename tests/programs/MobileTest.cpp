// KlMobile: a folder device with nested storages, its tree, the backup and
// update runs, a file that cannot be read, names that are not UTF-8, a
// killed run, the placeholders, the command line and the window.

#include "foundation/ProcessInteraction.h"
#include "programs/ProgramsTestSupport.h"

#include "common/ByteNameFiles.h"
#include "common/TestSupport.h"
#include "controls/WindowTestSupport.h"
#include "e2e/ReadGate.h"
#include "foundation/IniFileUtils.h"
#include "foundation/WinShell.h"
#include "platform/NativeNames.h"
#include "programs/mobile/DeviceBackup.h"
#include "programs/mobile/DeviceWindow.h"
#include "programs/mobile/MobileCore.h"
#include "programs/mobile/PortableDevices.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <csignal>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// A phone with two storages and nested folders, and a link that leads out
// of the device.
QString MakePhone(const TTempTree &tree, const QString &rel = "phone") {
  tree.Build({{rel + "/Internal storage/DCIM/Camera/IMG_0001.jpg", QByteArray(5000, 'j')},
              {rel + "/Internal storage/DCIM/Camera/note.txt", "camera note"},
              {rel + "/Internal storage/Documents/a.txt", "alpha"},
              {rel + "/Internal storage/Empty/", ""},
              {rel + "/SD card/Music/song.mp3", QByteArray(3000, 's')},
              {rel + "/outside-secret.txt", "secret"}});
  QFile::link(tree.Path(rel + "/outside-secret.txt"),
              tree.Path(rel + "/Internal storage/Documents/link.txt"));
  return tree.Path(rel);
}

void Touch(const QString &file, int secondsFromNow) {
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(secondsFromNow),
                            QFileDevice::FileModificationTime));
}

QStringList FilesBelow(const QString &folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext())
    files.append(it.next().mid(folder.size() + 1));
  files.sort();
  return files;
}

} // namespace

TEST(MobileDevice, TreeOfAFolderDeviceWithNestedStorages) {
  TTempTree tree;
  auto device = std::make_shared<TPortableDevice>("Phone", MakePhone(tree));
  EXPECT_FALSE(device->Refresh()); // the link is refused and listed
  ASSERT_EQ(device->ErrorObjects().size(), 1);
  EXPECT_EQ(device->ErrorObjects()[0].ObjectID, "Internal storage/Documents/link.txt");
  EXPECT_EQ(device->Object(0).Type, TObjectType::otDevice);
  const int camera = device->GetObjectIndexByPath("internal storage/dcim/camera/");
  ASSERT_GT(camera, 0);
  EXPECT_EQ(device->Object(camera).Type, TObjectType::otFolder);
  EXPECT_EQ(device->Object(camera).Level, 3);
  EXPECT_EQ(device->Path(camera), "Internal storage/DCIM/Camera");
  const int storage = device->GetObjectIndexByPath("SD card");
  EXPECT_EQ(device->Object(storage).Type, TObjectType::otRoot);
  for (const char *bad : {"", "/Internal storage", "C:/x", "Internal storage//DCIM", "..", "Nope"})
    EXPECT_EQ(device->GetObjectIndexByPath(QString::fromUtf8(bad)), -1) << bad;
  for (const char *name : {".", "..", "a/b", "", "x\0y"})
    EXPECT_FALSE(IsSafeObjectName(QString::fromUtf8(name, name[0] == 'x' ? 3 : -1))) << name;
}

TEST(MobileDevice, PlaceholdersAsTable) {
  struct TCase {
    const char *Text;
    QDate Day;
    const char *Result;
  };
  const TCase cases[] = {
      {"/b/%device%/%date%", {2024, 5, 6}, "/b/Phone/2024-05-06"},
      {"%DATE%-%foo%", {2024, 5, 6}, "2024-05-06-%foo%"},
      {"%yaw%", {2024, 12, 30}, "2025-01"},
      {"%yaw%", {2021, 1, 3}, "2020-53"},
      {"%week%/%dnw%/%day%", {2024, 12, 30}, "01/1/365"},
      {"%wom%", {2024, 12, 30}, "6"},
      {"%dom%.%month%.%year%", {2024, 2, 9}, "09.02.2024"},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(ExpandDevicePlaceholders(c.Text, "Phone", c.Day), c.Result) << c.Text;
}

TEST(MobileRun, BackupUpdateAndAFileThatCannotBeRead) {
  TTempTree tree;
  auto device = std::make_shared<TPortableDevice>("Phone", MakePhone(tree));
  (void)device->Refresh();
  TDeviceTask task;
  task.Destination = tree.Path("backup/%device%");
  task.Compress = true;
  QStringList log;
  const QList<int> folders{device->GetObjectIndexByPath("Internal storage"),
                           device->GetObjectIndexByPath("SD card")};
  {
    TDeviceBackupRun run(task, device, [&](const QString &l) { log.append(l); });
    run.RunPortableBackup(folders, QDate(2024, 5, 6));
    EXPECT_EQ(run.ErrorCount, 0);
    EXPECT_EQ(run.TotalCopied, 4);
  }
  const QString dest = tree.Path("backup/Phone");
  EXPECT_EQ(FilesBelow(dest),
            (QStringList{"Internal storage/DCIM/Camera/IMG_0001.jpg",
                         "Internal storage/DCIM/Camera/note.txt.gz",
                         "Internal storage/Documents/a.txt.gz", "SD card/Music/song.mp3"}));
  EXPECT_TRUE(QFileInfo(dest + "/Internal storage/Empty").isDir());
  EXPECT_TRUE(log.contains("  Destination directory: " + dest + "/Internal storage"));
  EXPECT_TRUE(log.contains("  3 files copied"));
  EXPECT_TRUE(log.contains("  1 file copied"));
  QProcess gunzip;
  gunzip.start("gzip", {"-dc", dest + "/Internal storage/Documents/a.txt.gz"});
  ASSERT_TRUE(gunzip.waitForFinished(30000));
  EXPECT_EQ(gunzip.readAllStandardOutput(), "alpha");

  // Update: a changed file is copied again, the others are skipped, and a
  // file that vanished from the device fails without stopping the run.
  tree.WriteFile("phone/Internal storage/Documents/a.txt", "alpha, changed");
  Touch(tree.Path("phone/Internal storage/Documents/a.txt"), 3600);
  Touch(tree.Path("phone/Internal storage/DCIM/Camera/note.txt"), 3600);
  (void)device->Refresh();
  QFile::remove(tree.Path("phone/Internal storage/DCIM/Camera/note.txt"));
  Touch(tree.Path("phone/SD card/Music/song.mp3"), -7200);
  log.clear();
  TDeviceBackupRun run(task, device, [&](const QString &l) { log.append(l); });
  run.RunPortableBackup(folders, QDate(2024, 5, 6));
  EXPECT_EQ(run.ErrorCount, 1);
  EXPECT_EQ(run.TotalCopied, 1);
  EXPECT_TRUE(log.contains("    + Updated: a.txt")) << log.join('\n').toStdString();
  EXPECT_TRUE(log.contains("    - Skipped: IMG_0001.jpg"));
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const QString &l) { return l.startsWith("  *** "); }),
            1);
  // The failed file keeps its earlier copy, whole.
  gunzip.start("gzip", {"-dc", dest + "/Internal storage/DCIM/Camera/note.txt.gz"});
  ASSERT_TRUE(gunzip.waitForFinished(30000));
  EXPECT_EQ(gunzip.readAllStandardOutput(), "camera note");
}

// A name that is not UTF-8 (a file and a folder) is taken from the device
// under its own bytes: a plain copy is made under them; a form that must
// store the name (a gzip header, a zip entry) counts the file as an error
// that names it escaped (the gzip copy is whole, without the name inside).
TEST(MobileRun, NamesThatAreNotUtf8AreCopiedOrCountedAsErrors) {
  struct TCase {
    const char *Name;
    bool Compress, Zip;
    const char *Copy; // the copy of "bad-\xff" made, "" for none
    int Errors;
  };
  const TCase cases[] = {{"plain", false, false, "bad-\xff", 0},
                         {"gzip", true, false, "bad-\xff.gz", 1},
                         {"zip", true, true, "", 1}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    const QByteArray root = NativePath(tree.Path());
    const TRawTreeCleanup cleanup(root);
    tree.WriteFile("phone/Internal storage/a.txt", "alpha");
    const QByteArray storage = root + "/phone/Internal storage/";
    ASSERT_TRUE(WriteRawFile(storage + "bad-\xff", "bad bytes"));
    ASSERT_TRUE(MakeRawDir(storage + "dir-\xfe"));
    ASSERT_TRUE(WriteRawFile(storage + "dir-\xfe/in.txt", "inside"));
    auto device = std::make_shared<TPortableDevice>("Phone", tree.Path("phone"));
    EXPECT_TRUE(device->Refresh());
    TDeviceTask task;
    task.Destination = tree.Path("backup");
    task.Compress = c.Compress;
    task.CompressAsZip = c.Zip;
    task.NoComp.clear();
    QStringList log;
    TDeviceBackupRun run(task, device, [&](const QString &l) { log.append(l); });
    run.RunPortableBackup({device->GetObjectIndexByPath("Internal storage")}, QDate(2024, 5, 6));
    EXPECT_EQ(run.ErrorCount, c.Errors) << log.join('\n').toStdString();
    EXPECT_EQ(run.TotalCopied, 3 - c.Errors);
    const QByteArray dest = root + "/backup/Internal storage/";
    const QByteArray suffix = c.Zip ? ".zip" : c.Compress ? ".gz" : "";
    EXPECT_EQ(RawNames(dest + "dir-\xfe"), QList<QByteArray>{"in.txt" + suffix});
    QList<QByteArray> top{"a.txt" + suffix, "dir-\xfe"};
    if (*c.Copy)
      top.append(c.Copy);
    std::sort(top.begin(), top.end());
    EXPECT_EQ(RawNames(dest), top);
    if (!c.Compress) {
      EXPECT_EQ(ReadRawFile(dest + "bad-\xff"), "bad bytes");
    } else if (!c.Zip) {
      EXPECT_EQ(RunTool("gzip", {"-dc"}, ReadRawFile(dest + "bad-\xff.gz")).Out, "bad bytes");
    }
    if (c.Errors) {
      EXPECT_EQ(std::count_if(log.begin(), log.end(),
                              [](const QString &l) {
                                return l.startsWith("  *** ") && l.contains("bad-\\xFF");
                              }),
                1)
          << log.join('\n').toStdString();
    }
  }
}

TEST(MobileRun, TaskFileRoundTripAndDefaults) {
  TTempTree tree;
  TDeviceTask task;
  task.DeviceName = "Phone";
  task.Destination = "/b/%date%";
  task.Compress = true;
  task.CompressAsZip = true;
  task.NoComp.clear();
  task.TmPeriod.Mode = TDeviceTimeMode::tmSpan;
  task.TmPeriod.Dat1 = {2024, 1, 1};
  task.TmPeriod.Dat2 = {2024, 1, 31};
  task.Directories = {"Internal storage/DCIM", "SD card", "SD card/Music"};
  QString error;
  ASSERT_TRUE(SaveDeviceTaskFile(tree.Path("t.dbj"), task, error)) << error.toStdString();
  // The file as the program has always written it.
  EXPECT_EQ(WrittenText(tree.Path("t.dbj"), tree.Path("")), QStringLiteral(R"([Unicode]
Encoding=UTF-16LE
Program=KlMobile

[Config]
DeviceName=Phone
Destination=/b/%date%
Overwrite=0
ArchBit=0
Compress=1
CompressAsZip=1
NoCompTypes=#
DirCount=3

[FileFilter]
Regular=0
FilterMode=0
Filter=*

[TimeSlot]
TimeMode=3
Days=7
DayTime=06:00:00
DateFrom=2024-01-01
DateTo=2024-01-31

[Directories]
Dir00=Internal storage/DCIM
Dir01=SD card
Dir02=SD card/Music

)"));
  TMemIniFile ini(tree.Path("t.dbj"));
  EXPECT_EQ(ini.ReadString("Config", "NoCompTypes", ""), "#");
  EXPECT_EQ(ini.ReadString("Directories", "Dir02", ""), "SD card/Music");
  EXPECT_EQ(ini.ReadSection("Config").last(), "DirCount");
  TDeviceTask back;
  ASSERT_TRUE(LoadDeviceTaskFile(tree.Path("t.dbj"), back, error));
  EXPECT_EQ(back.Directories, task.Directories);
  EXPECT_TRUE(back.NoComp.isEmpty());
  EXPECT_TRUE(back.CompressAsZip);
  EXPECT_EQ(back.TmPeriod.Dat2, QDate(2024, 1, 31));
  // The settings file keeps the options under the same keys and the last
  // destination.
  TMobileCore settings;
  settings.IniName = tree.Path("KlMobile.ini");
  settings.Task = task;
  ASSERT_TRUE(settings.WriteSettings(error)) << error.toStdString();
  EXPECT_EQ(WrittenText(settings.IniName, tree.Path("")), QStringLiteral(R"([Unicode]
Encoding=UTF-16LE
Program=KlMobile
Version=<v>

[Config]
Overwrite=0
ArchBit=0
Compress=1
CompressAsZip=1
NoCompTypes=#

[FileFilter]
Regular=0
FilterMode=0
Filter=*

[TimeSlot]
TimeMode=3
Days=7
DayTime=06:00:00
DateFrom=2024-01-01
DateTo=2024-01-31

[Destination]
History0=/b/%date%

)"));
  TMobileCore read;
  read.IniName = settings.IniName;
  read.ReadSettings();
  EXPECT_EQ(read.Task.Destination, task.Destination);
  EXPECT_EQ(read.Task.TmPeriod.Dat1, task.TmPeriod.Dat1);
  EXPECT_TRUE(read.Task.CompressAsZip && read.Task.NoComp.isEmpty());
  tree.WriteFile("bad.dbj", "[Config]\nCompressAsZip=1\n[TimeSlot]\nTimeMode=9\n");
  ASSERT_TRUE(LoadDeviceTaskFile(tree.Path("bad.dbj"), back, error));
  EXPECT_FALSE(back.CompressAsZip);
  EXPECT_EQ(back.TmPeriod.Mode, TDeviceTimeMode::tmAll);
  TDeviceBackupRun run(back, nullptr, {});
  back.TmPeriod = task.TmPeriod;
  TDeviceBackupRun span(back, nullptr, {});
  EXPECT_TRUE(span.IsInTimeSlot(QDateTime({2024, 1, 31}, {23, 30})));
  EXPECT_FALSE(span.IsInTimeSlot(QDateTime({2024, 2, 1}, {0, 0})));
}

namespace {

// A world with a registered folder device "Phone" and a task "phone.dbj".
struct TMobileWorld : TCompanionWorld {
  TMobileWorld() {
    MakePhone(Tree, "phone");
    Tree.WriteFile("config/KelBackup6/KlDevices.ini",
                   "[Devices]\nPhone=" + Tree.Path("phone").toUtf8() + "\n");
    Tree.WriteFile("home/Documents/KelBackup/phone.dbj",
                   "[Config]\nDeviceName=Phone\nDestination=" + Tree.Path("backup").toUtf8() +
                       "/%device%\nDirCount=1\n[Directories]\nDir00=Internal storage\n");
  }
};

} // namespace

TEST(MobileProgram, UnattendedRunsFromTheCommandLine) {
  TMobileWorld w;
  TRunResult r = w.RunProgram(KLMOBILE_PROGRAM, {"phone", "/f", "/c"});
  ASSERT_TRUE(r.Finished);
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  const QString log = w.Read(w.Settings("db-phone.log"));
  EXPECT_TRUE(log.contains("KlMobile\n  Loading device list")) << log.toStdString();
  EXPECT_TRUE(log.contains("    + Copied: a.txt"));
  EXPECT_EQ(w.Read(w.Tree.Path("backup/Phone/Internal storage/Documents/a.txt")), "alpha");
  EXPECT_FALSE(QFileInfo::exists(w.Tree.Path("backup/Phone/Internal storage/Documents/link.txt")));
  // A second run copies nothing; a device that is not there ends the run
  // with a failure instead of waiting for it.
  r = w.RunProgram(KLMOBILE_PROGRAM, {"phone", "/f", "/c"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_TRUE(w.Read(w.Settings("db-phone.log")).contains("No files copied"));
  w.Tree.WriteFile("config/KelBackup6/KlDevices.ini", "[Devices]\n");
  r = w.RunProgram(KLMOBILE_PROGRAM, {"phone", "/f", "/c"});
  ASSERT_TRUE(r.Finished);
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_TRUE(
      w.Read(w.Settings("db-phone.log")).contains("Portable device \"Phone\" is not ready!"));
  // The terminal says so too, with how to connect one.
  EXPECT_TRUE(r.Err.contains("Portable device \"Phone\" is not ready!")) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains("Connect the device"));
}

// Names from the device can neither start a line of the log nor steer the
// terminal that shows it, and a deep tree's folders cost the log a line
// each, not their whole path.
TEST(MobileProgram, TheLogEscapesNamesAndGrowsWithTheFoldersNotTheirDepth) {
  TMobileWorld w;
  w.Tree.WriteFile(QString::fromUtf16(u"phone/Internal storage/Documents/"
                                      u"evil\x1b]0;owned\x07\nforged \u202e.txt"),
                   "x");
  constexpr int depth = 150;
  QString deep = "phone/Internal storage/deep";
  for (int i = 0; i < depth; ++i)
    deep += "/d";
  w.Tree.WriteFile(deep + "/f.txt", "deep");
  const TRunResult r = w.RunProgram(KLMOBILE_PROGRAM, {"phone", "/f", "/c"});
  ASSERT_TRUE(r.Finished);
  const QString log = w.Read(w.Settings("db-phone.log"));
  EXPECT_TRUE(log.contains("evil\\x1B]0;owned\\x07\\x0Aforged \\u202E.txt")) << log.toStdString();
  qsizetype folderLines = 0;
  for (const QString &line : log.split('\n')) {
    EXPECT_FALSE(line.startsWith("forged")) << line.toStdString();
    EXPECT_FALSE(std::any_of(line.begin(), line.end(), [](QChar c) {
      return c.unicode() < 0x20 || c.unicode() == 0x202E;
    })) << line.toStdString();
    if (line.trimmed().startsWith("Subdirectory: "))
      folderLines += line.size();
  }
  // A whole path on each line would take some depth * depth bytes.
  EXPECT_LT(folderLines, 40 * (depth + 10));
  EXPECT_EQ(w.Read(w.Tree.Path("backup/Phone/") + deep.mid(6) + "/f.txt"), "deep");
}

TEST(MobileProgram, AKilledRunLeavesNoPartialCopy) {
  TMobileWorld w;
  const QString big = w.Tree.WriteFile("phone/Internal storage/Documents/big.bin",
                                       QByteArray(8 * 1024 * 1024, 'b'));
  TReadGate gate(big);
  if (!gate.Ok())
    GTEST_SKIP() << gate.Why().toStdString();
  QProcess process;
  process.setProcessEnvironment(w.Env);
  process.start(KLMOBILE_PROGRAM, {"phone", "/f", "/c"});
  ASSERT_TRUE(process.waitForStarted(30000));
  ASSERT_TRUE(gate.AwaitRead());
  ::kill(pid_t(process.processId()), SIGKILL);
  process.waitForFinished(30000);
  gate.Release();
  const QStringList files = FilesBelow(w.Tree.Path("backup/Phone"));
  for (const QString &f : files)
    EXPECT_FALSE(f.contains("big.bin")) << f.toStdString();
}

TEST(MobileWindow, DeviceBrowserReloadAndOneRunAtATime) {
  TTempTree tree;
  MakePhone(tree);
  TMobileCore core;
  core.Init({}, tree.Path("cfg"));
  ASSERT_TRUE(core.DevManager->RegisterFolder("Phone", tree.Path("phone")));
  core.Task.Destination = tree.Path("backup");
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  TDeviceForm form(core);
  ASSERT_GE(form.LoadDeviceList(QString()), 1);
  auto *devices = Child<QListWidget>(&form, "lbDevices");
  devices->setCurrentRow(0);
  auto *tree_ = Child<QTreeWidget>(&form, "tvObjects");
  ASSERT_EQ(tree_->topLevelItemCount(), 1);
  QTreeWidgetItem *root = tree_->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 2);
  EXPECT_EQ(root->child(0)->text(0), "Internal storage");
  EXPECT_TRUE(root->child(0)->isSelected() && root->child(1)->isSelected());
  const int camera = form.TreeDevice()->GetObjectIndexByPath("Internal storage/DCIM/Camera");
  // Space on a folder of the tree shows its files.
  QTreeWidgetItem *cameraItem = tree_->findItems("Camera", Qt::MatchRecursive)[0];
  tree_->setCurrentItem(cameraItem, 0, QItemSelectionModel::NoUpdate);
  form.show();
  QApplication::setActiveWindow(&form);
  tree_->setFocus();
  ASSERT_NE(Child<QLabel>(&form, "laFiles")->text(), "Files (2)");
  QTest::keyClick(tree_, Qt::Key_Space);
  EXPECT_EQ(Child<QLabel>(&form, "laFiles")->text(), "Files (2)");
  form.ShowFileList(camera);
  EXPECT_EQ(Child<QLabel>(&form, "laFiles")->text(), "Files (2)");
  auto *files = Child<QTreeWidget>(&form, "lvFiles");
  files->sortItems(2, Qt::DescendingOrder);
  EXPECT_EQ(files->topLevelItem(0)->text(0), "IMG_0001.jpg"); // 5000 bytes before 11
  files->sortItems(2, Qt::AscendingOrder);
  EXPECT_EQ(files->topLevelItem(0)->text(0), "note.txt");
  // Reloading outside a run reads the device anew, with the same folders
  // selected; during a run the tree keeps the device the run uses.
  form.LoadDeviceList(QString());
  ASSERT_TRUE(form.TreeDevice());
  EXPECT_EQ(form.TreeDevice()->DeviceName(), "Phone");
  root = tree_->topLevelItem(0);
  EXPECT_TRUE(root->child(0)->isSelected() && root->child(1)->isSelected());
  ASSERT_TRUE(form.StartBackup());
  const std::weak_ptr<TPortableDevice> shown = form.TreeDevice();
  form.LoadDeviceList(QString());
  ASSERT_FALSE(shown.expired());
  EXPECT_EQ(form.TreeDevice(), shown.lock());
  EXPECT_FALSE(form.StartBackup());
  form.close(); // refused while running (the cancel question answered No)
  EXPECT_FALSE(ui.Messages.isEmpty());
  form.WaitForRun();
  EXPECT_FALSE(form.Running());
  EXPECT_TRUE(QFileInfo::exists(tree.Path("backup/Internal storage/Documents/a.txt")));
  RenderWindow(&form, "klmobile-main");
}

// With no device, the window's log says how to connect one in lines its
// width shows whole, naming the settings file of folder devices by its
// place (no "edit KlDevices.ini" somewhere).
TEST(MobileWindow, TheConnectHintShowsWholeAndNamesTheDevicesFile) {
  TTempTree tree;
  TMobileCore core;
  core.Init({}, tree.Path("cfg"));
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  TDeviceForm form(core);
  form.show();
  EXPECT_EQ(form.LoadDeviceList(QString()), 0);
  auto *log = Child<QPlainTextEdit>(&form, "meProgress");
  ASSERT_TRUE(log);
  const QStringList lines = log->toPlainText().split(u'\n');
  EXPECT_TRUE(log->toPlainText().contains(QDir::cleanPath(tree.Path("cfg/KlDevices.ini"))))
      << log->toPlainText().toStdString();
  const int room = log->viewport()->width();
  for (const QString &line : lines)
    EXPECT_LE(log->fontMetrics().horizontalAdvance(line), room)
        << "cut off: " << line.toStdString();
  RenderWindow(&form, "klmobile-no-device");
}

TEST(MobileWindow, DeviceInfoReadErrorsResetAndTheLogOnTheClipboard) {
  TTempTree tree;
  MakePhone(tree);
  // A link on the device is not followed and shows the warning.
  ASSERT_TRUE(QFile::link(tree.Path("phone"), tree.Path("phone/Internal storage/loop")));
  TMobileCore core;
  core.Init({}, tree.Path("cfg"));
  ASSERT_TRUE(core.DevManager->RegisterFolder("Phone", tree.Path("phone")));
  core.Task.Destination = tree.Path("backup");
  core.Task.Compress = true;
  core.Task.Overwrite = TDeviceOverwriteRule::orNone;
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  TDeviceForm form(core);
  form.show();
  ASSERT_GE(form.LoadDeviceList(QString()), 1);
  Child<QListWidget>(&form, "lbDevices")->setCurrentRow(0);
  EXPECT_FALSE(Child<QLabel>(&form, "imgWarning")->isHidden());
  EXPECT_EQ(Child<QLabel>(&form, "laType")->text(), "Type: Folder");
  EXPECT_TRUE(Child<QLabel>(&form, "laPower")->isHidden()); // a folder has no battery
  EXPECT_TRUE(Child<QPlainTextEdit>(&form, "meProgress")->toPlainText().contains("loop"));

  // The options panel: the no-compress list with compression, the time
  // slot's fields by its mode, dates kept in order.
  EXPECT_TRUE(Child<QListWidget>(&form, "NoCompList")->isVisible());
  EXPECT_EQ(Child<QLineEdit>(&form, "edFilterMask")->text(), "All files");
  auto *slot = Child<QComboBox>(&form, "cbTimeSlot");
  slot->setCurrentIndex(3); // time period
  EXPECT_TRUE(Child<QWidget>(&form, "FromDate")->isVisible());
  EXPECT_TRUE(Child<QWidget>(&form, "ToDate")->isVisible());
  EXPECT_FALSE(Child<QWidget>(&form, "reDays")->isVisible());
  Child<QDateEdit>(&form, "ToDate")->setDate(QDate(2020, 1, 1));
  EXPECT_EQ(Child<QDateTimeEdit>(&form, "FromDate")->date(), QDate(2020, 1, 1));
  RenderWindow(&form, "klmobile-options");
  slot->setCurrentIndex(5); // not older than
  EXPECT_TRUE(Child<QWidget>(&form, "reDays")->isVisible());
  EXPECT_FALSE(Child<QWidget>(&form, "FromDate")->isVisible());
  Child<QSpinBox>(&form, "reDays")->setValue(30);
  form.close(); // the options go to the settings with the window
  EXPECT_EQ(core.Task.TmPeriod.Days, 30);
  EXPECT_EQ(core.Task.TmPeriod.Dat2, QDate(2020, 1, 1));
  form.show();

  ui.Confirms = {true};
  Click(&form, "bbReset");
  EXPECT_FALSE(Child<QListWidget>(&form, "NoCompList")->isVisible());
  EXPECT_FALSE(Child<QWidget>(&form, "reDays")->isVisible());
  EXPECT_FALSE(Child<QCheckBox>(&form, "cbComp")->isChecked());
  EXPECT_TRUE(Child<QRadioButton>(&form, "rbOverwrite0")->isChecked());
  EXPECT_EQ(Child<QComboBox>(&form, "edDestDir")->currentText(), tree.Path("backup"));

  QApplication::clipboard()->clear();
  Click(&form, "bbCopy");
  EXPECT_TRUE(QApplication::clipboard()->text().contains("loop"));
  EXPECT_EQ(ui.Messages.value(ui.Messages.size() - 1), "The log was copied to the clipboard.")
      << "Copy says what it did";
  RenderWindow(&form, "klmobile-errors");
}

// The desktop shortcut of a device task replaces one of its name only when
// the user agrees.
TEST(MobileWindow, ShortcutAsksBeforeReplacingOneOfItsName) {
  TTempTree tree;
  TMobileCore core;
  core.Init({}, tree.Path("cfg"));
  core.Cmd.TaskName = tree.WriteFile("tasks/Phone Backup.dbj", "[Global]\n");
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  TDeviceForm form(core);
  const QString link = ShellLinkFileName(GetDesktopFolder() + "/Kl-DevBu-Phone Backup.lnk");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(link).absolutePath()));
  {
    QFile f(link);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("older launcher");
  }
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    ui.Messages.clear();
    ui.Confirms = {replace};
    Click(&form, "bbShortcut");
    ASSERT_FALSE(ui.Messages.isEmpty());
    EXPECT_TRUE(ui.Messages.first().endsWith(
        "Replace existing desktop shortcut \"Kl-DevBu-Phone Backup\"?"))
        << ui.Messages.first().toStdString();
    QFile f(link);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll() == "older launcher", !replace);
    // A shortcut made is said so.
    EXPECT_EQ(ui.Messages.last() == "Desktop shortcut \"Kl-DevBu-Phone Backup\" created.", replace)
        << ui.Messages.last().toStdString();
  }
  QFile::remove(link);
}

// "Save as" keeps the device task's suffix (a task typed as "Phone" is
// Phone.dbj, which "Open task" lists), and a shortcut of a task never saved
// offers to save it first, then makes the shortcut of the saved file.
TEST(MobileWindow, SaveAsKeepsTheSuffixAndAShortcutSavesTheTaskFirst) {
  TTempTree tree;
  TMobileCore core;
  core.Init({}, tree.Path("cfg"));
  core.TaskFolder = tree.MakeDir("tasks");
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  TDeviceForm form(core);
  const QString link = ShellLinkFileName(GetDesktopFolder() + "/Kl-DevBu-Phone.lnk");
  QFile::remove(link);
  // "Save the task now?" Yes, the save dialog, then "Create desktop shortcut?" Yes.
  ui.Confirms = {true, true};
  OnNextModal([&](QWidget *w) {
    auto *dialog = qobject_cast<QFileDialog *>(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->defaultSuffix(), "dbj");
    dialog->selectFile(tree.Path("tasks/Phone"));
    static_cast<QDialog *>(dialog)->accept();
  });
  Click(&form, "bbShortcut");
  const QString saved = tree.Path("tasks/Phone.dbj");
  EXPECT_TRUE(QFileInfo::exists(saved)) << ui.Messages.join('\n').toStdString();
  EXPECT_FALSE(QFileInfo::exists(tree.Path("tasks/Phone")));
  EXPECT_EQ(core.Cmd.TaskName, saved);
  EXPECT_TRUE(form.windowTitle().endsWith("[Phone.dbj]")) << form.windowTitle().toStdString();
  ASSERT_GE(ui.Messages.size(), 2);
  EXPECT_TRUE(ui.Messages.at(0).contains("Save the task now?"));
  EXPECT_TRUE(ui.Messages.at(1).endsWith("Create desktop shortcut for \"Phone\"?"));
  QString target, arguments, workDir, description;
  ASSERT_TRUE(ReadShellLink(GetDesktopFolder() + "/Kl-DevBu-Phone.lnk", target, arguments, workDir,
                            description));
  EXPECT_TRUE(SplitShortcutArguments(arguments).contains(saved));
  QFile::remove(link);

  // Saved again under that name: asked first, "No" keeps the file.
  TDeviceTask changed;
  QString error;
  ASSERT_TRUE(LoadDeviceTaskFile(saved, changed, error)) << error.toStdString();
  const QByteArray before = tree.ReadFile("tasks/Phone.dbj");
  ui.Messages.clear();
  ui.Confirms = {false};
  OnNextModal([&](QWidget *w) {
    OnNextModal([](QWidget *again) { static_cast<QDialog *>(again)->reject(); });
    auto *dialog = qobject_cast<QFileDialog *>(w);
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(tree.Path("tasks/Phone"));
    static_cast<QDialog *>(dialog)->accept();
  });
  EXPECT_FALSE(form.SaveTaskAs());
  ASSERT_EQ(ui.Messages.size(), 1);
  EXPECT_TRUE(ui.Messages.first().contains("Phone.dbj\" already exists."));
  EXPECT_EQ(tree.ReadFile("tasks/Phone.dbj"), before);
}
