#pragma once
// KlMobile's window: the connected devices, the folder tree of the chosen
// device, the files of one folder, the backup options, the commands and the
// log. A run goes in a worker thread; while it runs, a second start is
// refused and the window cannot be closed (it asks to cancel first).
//
// The tree always belongs to the device object it was read from, which the
// window holds: reloading the device list never frees the one the tree
// shows, and a run uses that device only. Reloading outside a run lets go of
// the device first (an MTP device is then released and opened anew) and
// selects the same device and folders again when they are still there.

#include "programs/mobile/PortableDevices.h"

#include <QWidget>

#include <atomic>
#include <memory>
#include <thread>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelbrin {

class TMobileCore;
class TDeviceBackupRun;

class TDeviceForm : public QWidget {
  Q_OBJECT
public:
  explicit TDeviceForm(TMobileCore &core, QWidget *parent = nullptr);
  ~TDeviceForm() override;

  int LoadDeviceList(const QString &header);
  void SelectDevice(int index, bool selectAll);
  void ShowFileList(int objectIndex);
  [[nodiscard]] bool LoadDeviceTask(const QString &fileName);
  // "Save as": the save dialog (suffix "dbj", the question on an existing
  // file), then the task written; false when cancelled or not written.
  bool SaveTaskAs();
  // Starts a run of the selected folders; False when one is running.
  bool StartBackup();
  bool Running() const { return FRunning; }
  // Waits until the run has ended (tests, unattended starts).
  void WaitForRun();
  PPortableDevice TreeDevice() const { return FTreeDevice; }

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  // The window's parts: the devices, the folder tree and the files side by
  // side; below them the file processing (with the types left uncompressed)
  // and the time slot with the filter; the command buttons, the status and
  // the log.
  void BuildForm();
  QSplitter *MakeDeviceViews();
  void MakeFolderTree(QSplitter *split);
  QWidget *MakeFileProcGroup();
  void MakeNoCompList(QWidget *paFileProc, QFormLayout *proc);
  QWidget *MakeTimeSlotGroup();
  void ConnectTimeSlot();
  QHBoxLayout *MakeCommandRow();
  // "Open task": a task file chosen and shown.
  void OpenTaskClick();
  // "Desktop shortcut" of the task (saved first when it has no file).
  void CreateShortcut();
  void ReadDeviceFolders();
  void AddFolderNodes(QTreeWidgetItem *node, int index);
  // The paths of the folders selected in the tree, and selecting them again.
  QStringList SelectedFolders() const;
  void SelectFolders(const QStringList &paths);
  void ShowDeviceInfo();
  // The options back to their start values (destination, archive bit,
  // no-compress list and device stay).
  void ResetOptions();
  void ShowOptions();
  // Parts of the options panel: the no-compress list shows only with
  // compression; the time slot's date, time and day fields follow its mode.
  void ShowCompressionOptions();
  void ShowNoCompList();
  void ShowFilter();
  void ShowTimeSlot();
  void ReadTimeSlot();
  void ArrangeTimeSlotControls();
  void TakeOptions();
  void AddLogLine(const QString &line);
  void RunEnded(int errors);

  TMobileCore &FCore;
  PPortableDevice FTreeDevice;
  std::unique_ptr<TDeviceBackupRun> FRun;
  std::thread FWorker;
  std::atomic<bool> FRunning{false};
  QListWidget *lbDevices;
  QGroupBox *gbDevice;
  QLabel *laManu, *laDesc, *laType, *laPower, *laFirmware, *imgWarning;
  QTreeWidget *tvObjects;
  QTreeWidget *lvFiles;
  QLabel *laFiles;
  QComboBox *edDestDir;
  QCheckBox *cbComp, *cbZipComp, *cbArchive;
  QRadioButton *rbOverwrite[3];
  QComboBox *cbTimeSlot;
  QLabel *lbComp, *lbFrom, *lbTo, *lbDays, *lbRegular;
  QListWidget *NoCompList;
  QPushButton *bbNoComp;
  QDateTimeEdit *FromDate;
  QDateEdit *ToDate;
  QSpinBox *reDays;
  QLineEdit *edFilterMask;
  QLineEdit *edLastDir, *edFileCount;
  QPlainTextEdit *meProgress;
  QPushButton *bbStart;
};

} // namespace kelbrin
