// KlMobile's MTP devices over a fake backend (no device exists here): the
// tree with storages, refused names and unreadable folders, file copies
// that come short or fail, a device held by the window across a reload,
// and what the program says when no device is there.

#include "foundation/ProcessInteraction.h"
#include "programs/ProgramsTestSupport.h"

#include "controls/WindowTestSupport.h"
#include "programs/mobile/DeviceBackup.h"
#include "programs/mobile/DeviceWindow.h"
#include "programs/mobile/MobileCore.h"
#include "programs/mobile/MtpAccess.h"

#include <QListWidget>
#include <QMap>
#include <QPlainTextEdit>
#include <QSet>
#include <QTreeWidget>

#include <cerrno>
#include <unistd.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// One fake device: storages, folders by item id, file contents. A file's
// copy can come short or fail; a folder can fail to list. Like a USB
// interface, the device opens once at a time.
struct TFakeMtpPhone {
  QString Name = "Pixel";
  QList<TMtpStorage> Storages;
  QHash<quint32, QList<TMtpEntry>> Folders; // key: folder item (RootFolder ^ storage for a top)
  QHash<quint32, QByteArray> Contents;
  QSet<quint32> FailingCopies, FailingFolders;
  bool Open = false;
  int Opens = 0;
  bool Refuse = false;
};

quint32 TopOf(quint32 storage) {
  return TMtpSession::RootFolder ^ storage;
}

class TFakeMtpSession final : public TMtpSession {
public:
  explicit TFakeMtpSession(std::shared_ptr<TFakeMtpPhone> phone) : FPhone(std::move(phone)) {
    FPhone->Open = true;
  }
  ~TFakeMtpSession() override { FPhone->Open = false; }
  TDeviceInfo Info() override {
    TDeviceInfo info;
    info.Type = "MTP";
    info.Manufacturer = "Maker";
    info.PowerSource = 0;
    info.PowerLevel = 80;
    return info;
  }
  bool Storages(QList<TMtpStorage> &storages) override {
    storages = FPhone->Storages;
    return true;
  }
  bool ListFolder(quint32 storage, quint32 folder, QList<TMtpEntry> &entries) override {
    const quint32 key = folder == RootFolder ? TopOf(storage) : folder;
    entries = FPhone->Folders.value(key);
    return !FPhone->FailingFolders.contains(key);
  }
  int CopyFile(quint32 item, int fd) override {
    if (FPhone->FailingCopies.contains(item))
      return EIO;
    const QByteArray &data = FPhone->Contents[item];
    return ::write(fd, data.constData(), size_t(data.size())) == data.size() ? 0 : errno;
  }

private:
  std::shared_ptr<TFakeMtpPhone> FPhone;
};

class TFakeMtpBackend final : public TMtpBackend {
public:
  QMap<QString, std::shared_ptr<TFakeMtpPhone>> Phones; // by place
  QStringList Detect(QString &) override { return Phones.keys(); }
  std::unique_ptr<TMtpSession> Open(const QString &place, QString &name, QString &error) override {
    const std::shared_ptr<TFakeMtpPhone> phone = Phones.value(place);
    if (!phone || phone->Open || phone->Refuse) {
      error = "busy";
      return nullptr;
    }
    ++phone->Opens;
    name = phone->Name;
    return std::make_unique<TFakeMtpSession>(phone);
  }
};

TMtpEntry Entry(quint32 id, const QString &name, bool folder, qint64 size = 0) {
  return {id, name, folder, size, 1714989600}; // 2024-05-06 10:00 UTC
}

// Internal storage: DCIM/a.jpg, b.txt (comes short), c.txt (fails), a name
// with "/", a folder that cannot be listed; a second storage whose
// description cannot stand as a name.
TFakeMtpPhone MakeMtpPhone() {
  TFakeMtpPhone p;
  p.Storages = {{0x10001, "Internal storage"}, {0x20001, ".."}};
  p.Folders[TopOf(0x10001)] = {Entry(1, "DCIM", true), Entry(2, "b.txt", false, 10),
                               Entry(3, "c.txt", false, 4), Entry(4, "../up.txt", false, 1),
                               Entry(5, "Locked", true)};
  p.Folders[1] = {Entry(6, "a.jpg", false, 5)};
  p.Contents = {{6, "image"}, {2, "shor"}, {3, "cccc"}};
  p.FailingCopies = {3};
  p.FailingFolders = {5};
  p.Folders[TopOf(0x20001)] = {Entry(7, "Music", true)};
  return p;
}

} // namespace

TEST(MtpDevice, TreeRefusedNamesAndCopiesThatComeShortOrFail) {
  TTempTree tree;
  auto backend = std::make_shared<TFakeMtpBackend>();
  backend->Phones["1:5"] = std::make_shared<TFakeMtpPhone>(MakeMtpPhone());
  TPortableDeviceManager manager(tree.Path("cfg"), backend);
  manager.Refresh();
  ASSERT_EQ(manager.DeviceCount(), 1);
  const PPortableDevice device = manager.Device(0);
  EXPECT_EQ(device->DeviceName(), "Pixel");
  EXPECT_EQ(device->Info().PowerLevel, 80);
  EXPECT_FALSE(device->Refresh());
  QStringList errors;
  for (const TErrorObject &e : device->ErrorObjects())
    errors.append(e.ObjectID);
  EXPECT_EQ(errors, (QStringList{"Internal storage/../up.txt", "Internal storage/Locked"}));
  EXPECT_GT(device->GetObjectIndexByPath("Storage 00020001/Music"), 0);
  const int jpg = device->GetObjectIndexByPath("Internal storage/DCIM/a.jpg");
  ASSERT_GT(jpg, 0);
  EXPECT_EQ(device->Object(jpg).LastWriteTime, QDateTime(QDate(2024, 5, 6), QTime(10, 0), Qt::UTC));

  TFileData data;
  ASSERT_EQ(device->GetFileData(jpg, data), 0);
  EXPECT_EQ(data.FileSize, 5);
  EXPECT_EQ(data.StreamData.FileStream->readAll(), "image");
  EXPECT_EQ(device->GetFileData(device->GetObjectIndexByPath("Internal storage/b.txt"), data), EIO);
  EXPECT_EQ(device->GetFileData(device->GetObjectIndexByPath("Internal storage/c.txt"), data), EIO);
  EXPECT_EQ(device->GetFileData(device->GetObjectIndexByPath("Internal storage/DCIM"), data),
            ENOENT);

  // A run keeps what it read whole, and never a short copy under its name.
  TDeviceTask task;
  task.Destination = tree.Path("backup");
  QStringList log;
  TDeviceBackupRun run(task, device, [&](const QString &l) { log.append(l); });
  run.RunPortableBackup({device->GetObjectIndexByPath("Internal storage")}, QDate(2024, 5, 7));
  EXPECT_EQ(run.TotalCopied, 1);
  EXPECT_EQ(run.ErrorCount, 2) << log.join('\n').toStdString();
  EXPECT_EQ(tree.ReadFile("backup/Internal storage/DCIM/a.jpg"), "image");
  EXPECT_EQ(QDir(tree.Path("backup/Internal storage")).entryList(QDir::Files | QDir::Hidden),
            QStringList());
}

TEST(MtpDevice, AHeldDeviceIsHandedOutAgainAndAReleasedOneOpensAnew) {
  TTempTree tree;
  auto backend = std::make_shared<TFakeMtpBackend>();
  backend->Phones["1:5"] = std::make_shared<TFakeMtpPhone>(MakeMtpPhone());
  backend->Phones["2:9"] = std::make_shared<TFakeMtpPhone>(MakeMtpPhone());
  backend->Phones["2:9"]->Name = "Tablet";
  backend->Phones["2:9"]->Refuse = true; // held by the desktop, say
  TPortableDeviceManager manager(tree.Path("cfg"), backend);
  manager.Refresh();
  ASSERT_EQ(manager.DeviceCount(), 1);
  ASSERT_EQ(manager.Notes().size(), 1);
  EXPECT_EQ(manager.Notes()[0], "MTP device at 2:9 could not be opened: busy");

  PPortableDevice held = manager.Device(0);
  manager.Refresh();
  EXPECT_EQ(manager.Device(0), held); // not opened a second time
  EXPECT_EQ(backend->Phones["1:5"]->Opens, 1);

  const std::weak_ptr<TPortableDevice> old = held;
  held.reset();
  manager.Refresh();
  EXPECT_TRUE(old.expired());
  ASSERT_EQ(manager.DeviceCount(), 1);
  EXPECT_EQ(backend->Phones["1:5"]->Opens, 2);
  EXPECT_TRUE(backend->Phones["1:5"]->Open);

  // Unplugged: gone from the list and closed.
  backend->Phones.remove("1:5");
  backend->Phones.remove("2:9");
  manager.Refresh();
  EXPECT_EQ(manager.DeviceCount(), 0);
  EXPECT_TRUE(manager.Notes().isEmpty());
  TPortableDeviceManager without(tree.Path("cfg"), nullptr);
  without.Refresh();
  ASSERT_EQ(without.Notes().size(), 1);
  EXPECT_TRUE(without.Notes()[0].contains("gvfs"));
}

TEST(MtpDevice, TheWindowReopensItsDeviceOnAReloadAndSaysWhenThereIsNone) {
  TTempTree tree;
  auto backend = std::make_shared<TFakeMtpBackend>();
  backend->Phones["1:5"] = std::make_shared<TFakeMtpPhone>(MakeMtpPhone());
  TMobileCore core;
  core.Init({}, tree.Path("cfg"));
  core.DevManager = std::make_unique<TPortableDeviceManager>(tree.Path("cfg"), backend);
  core.Task.Destination = tree.Path("backup");
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  TDeviceForm form(core);
  ASSERT_EQ(form.LoadDeviceList(QString()), 1);
  Child<QListWidget>(&form, "lbDevices")->setCurrentRow(0);
  auto *objects = Child<QTreeWidget>(&form, "tvObjects");
  objects->clearSelection();
  objects->topLevelItem(0)->child(0)->setSelected(true); // Internal storage
  ASSERT_TRUE(form.TreeDevice());

  // The window lets go of its device, which opens again with the same
  // folder selected.
  ASSERT_EQ(form.LoadDeviceList(QString()), 1);
  EXPECT_EQ(backend->Phones["1:5"]->Opens, 2);
  ASSERT_TRUE(form.TreeDevice());
  ASSERT_EQ(objects->selectedItems().size(), 1);
  EXPECT_EQ(objects->selectedItems()[0]->text(0), "Internal storage");
  ASSERT_TRUE(form.StartBackup());
  form.WaitForRun();
  EXPECT_EQ(tree.ReadFile("backup/Internal storage/DCIM/a.jpg"), "image");

  backend->Phones.clear();
  EXPECT_EQ(form.LoadDeviceList(QString()), 0);
  EXPECT_FALSE(form.TreeDevice());
  const QString text = Child<QPlainTextEdit>(&form, "meProgress")->toPlainText();
  EXPECT_TRUE(text.contains("No portable device found")) << text.toStdString();
  EXPECT_TRUE(text.contains("Connect the device")) << text.toStdString();
  EXPECT_EQ(objects->topLevelItemCount(), 0);
}
