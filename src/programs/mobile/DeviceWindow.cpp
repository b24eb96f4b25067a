/*
 * Builds the device backup window and connects its controls with the task in FCore.Task.
 * ShowOptions puts the task into the controls, and TakeOptions reads them back before a run, a
 * save or closing. Tree nodes carry the device's object index in Qt::UserRole, which leads from a
 * clicked or selected node to its files and its path. A backup runs on FWorker with the run object
 * FRun and reaches the window through queued calls; RunEnded then joins the thread and allows the
 * next start. FRun must not be replaced or freed before that thread is joined.
 */
#include "programs/mobile/DeviceWindow.h"

#include "controls/DialogBase.h"
#include "controls/EscapedNames.h"
#include "controls/FormUtils.h"
#include "controls/PhDlg.h"
#include "controls/SaveName.h"
#include "controls/SelectFromListDlg.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/StringUtils.h"
#include "foundation/TextFilter.h"
#include "foundation/Translation.h"
#include "foundation/WinShell.h"
#include "platform/NativeNames.h"
#include "programs/companion/CompanionUtils.h"
#include "programs/companion/ui/CompanionWindows.h"
#include "programs/mobile/DeviceBackup.h"
#include "programs/mobile/DeviceFilter.h"
#include "programs/mobile/MobileCore.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelbrin {

using namespace Qt::StringLiterals;

namespace {

// A file of the list: dates and sizes sort by their values, names by the
// locale's collation without regard to case.
class TFileItem final : public QTreeWidgetItem {
public:
  // Keeps the raw time and size beside the displayed texts, because text would sort "10 KB" before
  // "9 KB".
  TFileItem(QTreeWidget *view, const QStringList &texts, const QDateTime &time, qint64 size)
      : QTreeWidgetItem(view, texts), FTime(time), FSize(size) {}
  // The cast relies on the file list holding nothing but TFileItem objects; ShowFileList is where
  // they are added. An item without a view is compared by name.
  bool operator<(const QTreeWidgetItem &other) const override {
    const auto &o = static_cast<const TFileItem &>(other);
    switch (treeWidget() ? treeWidget()->sortColumn() : 0) {
    case 1:
      return FTime < o.FTime;
    case 2:
      return FSize < o.FSize;
    default:
      return QString::localeAwareCompare(text(0).toLower(), o.text(0).toLower()) < 0;
    }
  }

private:
  QDateTime FTime;
  qint64 FSize;
};

} // namespace

// BuildForm creates the controls that ShowOptions fills, so it has to come first.
TDeviceForm::TDeviceForm(TMobileCore &core, QWidget *parent) : QWidget(parent), FCore(core) {
  setObjectName(u"TMainForm"_s);
  setWindowTitle(GetWindowCaption(_("Backup files from a portable device"), FCore.Cmd.TaskName));
  BuildForm();
  ShowOptions();
  resize(960, 680);
  FitWindowToScreen(this);
}

// Cancels before joining, so that closing doesn't wait for the whole backup. The join is required:
// the thread uses FRun and this window, and destroying a std::thread that is still joinable ends
// the program.
TDeviceForm::~TDeviceForm() {
  if (FRun)
    FRun->Cancel();
  if (FWorker.joinable())
    FWorker.join();
}

// The outer layout holds the scrolling body and the command row, the inner one everything that
// scrolls.
void TDeviceForm::BuildForm() {
  auto *window = new QVBoxLayout(this);
  // Everything but the command buttons scrolls where the screen is lower
  // than the window (a laptop at 150 %).
  auto *main = new QVBoxLayout(ScrollingBody(this, window));
  main->setContentsMargins(0, 0, 0, 0);
  main->addWidget(MakeDeviceViews(), 2);
  auto *options = new QHBoxLayout;
  options->addWidget(MakeFileProcGroup(), 2);
  options->addWidget(MakeTimeSlotGroup(), 1);
  main->addLayout(options);
  // Goes into the outer layout, not the scrolling one, so the buttons stay in view on a low
  // screen.
  window->addLayout(MakeCommandRow());
  auto *status = new QHBoxLayout;
  status->addWidget(new QLabel(_("Backup status:"), this));
  edLastDir = Named(new QLineEdit(this), "edLastDir");
  edLastDir->setReadOnly(true);
  edFileCount = Named(new QLineEdit(this), "edFileCount");
  edFileCount->setReadOnly(true);
  status->addWidget(edLastDir, 3);
  status->addWidget(edFileCount, 1);
  auto *bbCopy = Named(new QPushButton(_("Copy"), this), "bbCopy");
  bbCopy->setToolTip(_("Copy to clipboard"));
  status->addWidget(bbCopy);
  main->addLayout(status);
  meProgress = Named(new QPlainTextEdit(this), "meProgress");
  meProgress->setReadOnly(true);
  meProgress->setLineWrapMode(QPlainTextEdit::NoWrap);
  meProgress->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  main->addWidget(meProgress, 1);
  connect(bbCopy, &QPushButton::clicked, this, [this, bbCopy] {
    // The selection, or the whole log when nothing is selected; the box
    // under the button says which.
    const QPoint below = bbCopy->mapToGlobal(QPoint(0, bbCopy->height()));
    if (meProgress->document()->isEmpty()) {
      Interaction().MessageDialogAt(below, _("The log is empty: nothing was copied."),
                                    mtInformation);
      return;
    }
    QTextCursor cursor = meProgress->textCursor();
    // Noted before selectAll, because afterwards there would be a selection in either case and the
    // message couldn't tell the two apart.
    const bool selection = cursor.hasSelection();
    if (!selection)
      meProgress->selectAll();
    meProgress->copy();
    // The cursor was taken before selectAll; putting it back without its selection returns the
    // caret to its place and removes the highlight.
    cursor.clearSelection();
    meProgress->setTextCursor(cursor);
    Interaction().MessageDialogAt(below,
                                  selection ? _("The selection was copied to the clipboard.")
                                            : _("The log was copied to the clipboard."),
                                  mtInformation);
  });
}

// The three panes of the splitter are the devices, the folders and the files, in the order in
// which they are created with it as parent.
QSplitter *TDeviceForm::MakeDeviceViews() {
  auto *split = new QSplitter(Qt::Horizontal, this);
  auto *left = new QWidget(split);
  auto *leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  auto *devRow = new QHBoxLayout;
  devRow->addWidget(new QLabel(_("Connected devices"), left), 1);
  auto *bbRefresh = Named(new QPushButton(_("Reload"), left), "bbRefresh");
  bbRefresh->setToolTip(_("Reload device list"));
  devRow->addWidget(bbRefresh);
  leftLayout->addLayout(devRow);
  lbDevices = Named(new QListWidget(left), "lbDevices");
  ShowNamesEscaped(lbDevices);
  leftLayout->addWidget(lbDevices);
  gbDevice = Named(new QGroupBox(left), "gbDevice");
  auto *info = new QVBoxLayout(gbDevice);
  laManu = Named(new QLabel(gbDevice), "laManu");
  laDesc = Named(new QLabel(gbDevice), "laDesc");
  laType = Named(new QLabel(gbDevice), "laType");
  laPower = Named(new QLabel(gbDevice), "laPower");
  laFirmware = Named(new QLabel(gbDevice), "laFirmware");
  for (QLabel *l : {laManu, laDesc, laType, laPower, laFirmware}) {
    // These texts come from the device. Plain text keeps QLabel from interpreting something that
    // looks like markup.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    info->addWidget(l);
  }
  leftLayout->addWidget(gbDevice);
  // Has to be called between the left and the right pane: creation order decides the position, and
  // the stretch factors below go by position.
  MakeFolderTree(split);
  auto *right = new QWidget(split);
  auto *rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  laFiles = Named(new QLabel(_("Files"), right), "laFiles");
  rightLayout->addWidget(laFiles);
  lvFiles = Named(new QTreeWidget(right), "lvFiles");
  ShowNamesEscaped(lvFiles);
  lvFiles->setRootIsDecorated(false);
  lvFiles->setHeaderLabels({_("Filename"), _("Date"), _("Size")});
  lvFiles->setSortingEnabled(true);
  lvFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  rightLayout->addWidget(lvFiles);
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
  split->setStretchFactor(2, 4);
  connect(bbRefresh, &QPushButton::clicked, this, [this] { LoadDeviceList(QString()); });
  // The row is -1 when the list has no current entry. The signal also comes when code changes the
  // row, which is why LoadDeviceList and SelectDevice block it; a choice by the user selects the
  // top folders as well.
  connect(lbDevices, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0)
      SelectDevice(row, true);
  });
  return split;
}

void TDeviceForm::MakeFolderTree(QSplitter *split) {
  auto *middle = new QWidget(split);
  auto *middleLayout = new QVBoxLayout(middle);
  middleLayout->setContentsMargins(0, 0, 0, 0);
  auto *dirRow = new QHBoxLayout;
  dirRow->addWidget(new QLabel(_("Directories"), middle), 1);
  imgWarning = MakeIconLabel(middle, u"warning"_s, 20);
  imgWarning->setObjectName(u"imgWarning"_s);
  imgWarning->setToolTip(_("Errors occurred when reading the directory structure"));
  // Hidden until ReadDeviceFolders finds objects the device reported errors for.
  imgWarning->hide();
  dirRow->addWidget(imgWarning);
  middleLayout->addLayout(dirRow);
  tvObjects = Named(new QTreeWidget(middle), "tvObjects");
  ShowNamesEscaped(tvObjects);
  tvObjects->setHeaderHidden(true);
  tvObjects->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tvObjects->setToolTip(_("Select the directories to be backed up"));
  middleLayout->addWidget(tvObjects);
  // The node's stored object index leads to its files. Sorting the tree doesn't disturb this, as
  // the index moves with the node.
  connect(tvObjects, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem *item) { ShowFileList(item->data(0, Qt::UserRole).toInt()); });
  // Space shows the files of the current folder, as a click does.
  auto *space =
      new QShortcut(QKeySequence(Qt::Key_Space), tvObjects, nullptr, nullptr, Qt::WidgetShortcut);
  // The tree may have no current item, for instance while no device is selected.
  connect(space, &QShortcut::activated, this, [this] {
    if (QTreeWidgetItem *item = tvObjects->currentItem())
      ShowFileList(item->data(0, Qt::UserRole).toInt());
  });
}

QWidget *TDeviceForm::MakeFileProcGroup() {
  auto *paFileProc = Named(new QGroupBox(_("File processing"), this), "paFileProc");
  auto *proc = new QFormLayout(paFileProc);
  edDestDir = Named(new QComboBox(paFileProc), "edDestDir");
  // Editable so that a path with placeholders can be typed; the value is therefore read with
  // currentText and not by index. It also guarantees the line edit that the placeholder button
  // inserts into.
  edDestDir->setEditable(true);
  edDestDir->setMinimumContentsLength(30);
  auto *destRow = new QHBoxLayout;
  destRow->addWidget(edDestDir, 1);
  auto *bbPhDir = Named(new QPushButton(u"%"_s, paFileProc), "bbPhDir");
  bbPhDir->setToolTip(_("Insert placeholder"));
  destRow->addWidget(bbPhDir);
  bbPhDir->setMaximumWidth(bbPhDir->fontMetrics().horizontalAdvance(u"%%%%"_s) + 16);
  auto *bbDestDir = Named(new QPushButton(u"…"_s, paFileProc), "bbDestDir");
  bbDestDir->setToolTip(_("Select destination directory"));
  destRow->addWidget(bbDestDir);
  bbDestDir->setMaximumWidth(bbDestDir->fontMetrics().horizontalAdvance(u"%%%%"_s) + 16);
  proc->addRow(_("Destination directory:"), destRow);
  auto *compRow = new QHBoxLayout;
  cbComp = Named(new QCheckBox(_("Compress files"), paFileProc), "cbComp");
  cbZipComp = Named(new QCheckBox(_("as zip"), paFileProc), "cbZipComp");
  cbArchive = Named(new QCheckBox(_("Set archive mark"), paFileProc), "cbArchive");
  compRow->addWidget(cbComp);
  compRow->addWidget(cbZipComp);
  compRow->addWidget(cbArchive);
  compRow->addStretch(1);
  proc->addRow(compRow);
  MakeNoCompList(paFileProc, proc);
  auto *rgOverwrite = Named(new QGroupBox(_("Overwrite"), paFileProc), "rgOverwrite");
  auto *ow = new QHBoxLayout(rgOverwrite);
  const QString owTexts[] = {_("existing files when older"), _("all existing files"),
                             _("no existing files")};
  // The button's position is the value of TDeviceOverwriteRule: 0 orWhenOlder, 1 orAll, 2 orNone.
  // ShowOptions and TakeOptions cast between the two, so texts and enum must keep the same order.
  for (int i = 0; i < 3; ++i) {
    rbOverwrite[i] = new QRadioButton(owTexts[i], rgOverwrite);
    rbOverwrite[i]->setObjectName(u"rbOverwrite%1"_s.arg(i));
    ow->addWidget(rbOverwrite[i]);
  }
  proc->addRow(rgOverwrite);
  connect(cbComp, &QCheckBox::toggled, this, [this] { ShowCompressionOptions(); });
  connect(bbPhDir, &QPushButton::clicked, this, [this, bbPhDir] {
    // The placeholder goes in at the cursor and replaces selected text; an empty result means that
    // none was chosen.
    const QString placeholder = ShowPlaceHolderDialog(
        bbPhDir->mapToGlobal(QPoint(bbPhDir->width(), bbPhDir->height())), ptPortable);
    if (!placeholder.isEmpty())
      edDestDir->lineEdit()->insert(placeholder);
    edDestDir->setFocus();
  });
  connect(bbDestDir, &QPushButton::clicked, this, [this] {
    // An empty result means the dialog was cancelled, and the destination stays as it was.
    const QString chosen = QFileDialog::getExistingDirectory(
        this, _("Select destination directory"), edDestDir->currentText());
    if (!chosen.isEmpty())
      edDestDir->setEditText(chosen);
  });
  return paFileProc;
}

// The list here only displays the types. They are edited in a dialog, and the result goes straight
// into the task, so TakeOptions doesn't read this list.
void TDeviceForm::MakeNoCompList(QWidget *paFileProc, QFormLayout *proc) {
  auto *noCompRow = new QHBoxLayout;
  lbComp = Named(new QLabel(_("No compression for these types:"), paFileProc), "lbComp");
  NoCompList = Named(new QListWidget(paFileProc), "NoCompList");
  NoCompList->setToolTip(_("File types not to compress"));
  NoCompList->setFlow(QListView::LeftToRight);
  NoCompList->setWrapping(true);
  NoCompList->setResizeMode(QListView::Adjust);
  // A fixed cell of six wide letters lines the short type names up in columns that wrap with the
  // window's width.
  NoCompList->setGridSize(QSize(NoCompList->fontMetrics().horizontalAdvance(u"MMMMMM"_s),
                                NoCompList->fontMetrics().height() + 4));
  NoCompList->setMaximumHeight(NoCompList->fontMetrics().height() * 4);
  NoCompList->setSelectionMode(QAbstractItemView::NoSelection);
  bbNoComp = Named(new QPushButton(u"…"_s, paFileProc), "bbNoComp");
  bbNoComp->setToolTip(_("Select file types not to be compressed"));
  bbNoComp->setMaximumWidth(bbNoComp->fontMetrics().horizontalAdvance(u"%%%%"_s) + 16);
  noCompRow->addWidget(NoCompList, 1);
  noCompRow->addWidget(bbNoComp, 0, Qt::AlignTop);
  proc->addRow(lbComp);
  proc->addRow(noCompRow);
  connect(bbNoComp, &QPushButton::clicked, this, [this] {
    // The dialog works on a copy, so cancelling leaves the task's list alone.
    QStringList list = FCore.Task.NoComp;
    QString text;
    if (ShowSelectFromListDialog(bbNoComp->mapToGlobal(QPoint(bbNoComp->width() + 20, 0)),
                                 _("File types not to compress"), _("Type"), QString(),
                                 {soEdit, soOrder, soMulti, soNoConfirm}, 2, tcUpper,
                                 DefaultNoCompTypes().join(u','), list, text)) {
      // A blank entry means files without an extension. It is stored as the marker that CopyFile
      // looks up for such files.
      for (QString &type : list)
        if (type.trimmed().isEmpty())
          type = QString::fromLatin1(NoExtensionType);
      FCore.Task.NoComp = list;
      ShowNoCompList();
    }
  });
}

QWidget *TDeviceForm::MakeTimeSlotGroup() {
  auto *gbTimeSlot = Named(new QGroupBox(_("Time slot"), this), "gbTimeSlot");
  auto *slot = new QVBoxLayout(gbTimeSlot);
  cbTimeSlot = Named(new QComboBox(gbTimeSlot), "cbTimeSlot");
  // The entries stand in the order of TDeviceTimeMode, because the index is cast to the enum and
  // back. A new mode needs its place in both, and in the range check of ReadTaskOptions.
  cbTimeSlot->addItems({_("All"), _("All since"), _("All before"), _("Time period"),
                        _("Today from"), _("Not older than"), _("Older than")});
  slot->addWidget(cbTimeSlot);
  auto *slotGrid = new QGridLayout;
  lbFrom = Named(new QLabel(_("from:"), gbTimeSlot), "lbFrom");
  // Serves two purposes, a date for "All since" and "Time period" and a time of day for "Today
  // from"; ArrangeTimeSlotControls switches its format. ToDate needs a date only.
  FromDate = Named(new QDateTimeEdit(gbTimeSlot), "FromDate");
  FromDate->setCalendarPopup(true);
  lbTo = Named(new QLabel(_("to:"), gbTimeSlot), "lbTo");
  ToDate = Named(new QDateEdit(gbTimeSlot), "ToDate");
  ToDate->setCalendarPopup(true);
  reDays = Named(new QSpinBox(gbTimeSlot), "reDays");
  // The spin box holds values to this range, so a task with 0 days is shown as 1 and taken back as
  // 1.
  reDays->setRange(1, 9999);
  lbDays = Named(new QLabel(_("days"), gbTimeSlot), "lbDays");
  slotGrid->addWidget(lbFrom, 0, 0);
  slotGrid->addWidget(FromDate, 0, 1);
  slotGrid->addWidget(lbTo, 1, 0);
  slotGrid->addWidget(ToDate, 1, 1);
  slotGrid->addWidget(reDays, 2, 1);
  slotGrid->addWidget(lbDays, 2, 2);
  slotGrid->setColumnStretch(3, 1);
  slot->addLayout(slotGrid);
  auto *gbFilter = Named(new QGroupBox(_("Filter"), gbTimeSlot), "gbFilter");
  auto *filter = new QGridLayout(gbFilter);
  edFilterMask = Named(new QLineEdit(gbFilter), "edFilterMask");
  edFilterMask->setReadOnly(true);
  edFilterMask->setToolTip(_("Filter for filenames"));
  lbRegular = Named(new QLabel(_("As regular expression"), gbFilter), "lbRegular");
  auto *filterBtn = Named(new QPushButton(_("Settings"), gbFilter), "FilterBtn");
  filterBtn->setToolTip(_("Edit filename filter"));
  filter->addWidget(edFilterMask, 0, 0);
  filter->addWidget(filterBtn, 0, 1);
  filter->addWidget(lbRegular, 1, 0);
  slot->addWidget(gbFilter);
  slot->addStretch(1);
  // The dialog changes the task's own fields, so the filter line only has to be shown anew and
  // TakeOptions has nothing to read for it.
  connect(filterBtn, &QPushButton::clicked, this, [this] {
    TDeviceTask &task = FCore.Task;
    if (EditDeviceFilter(task.Filter, task.FilterMode, task.FilterRegular))
      ShowFilter();
  });
  ConnectTimeSlot();
  return gbTimeSlot;
}

// Connects the time slot controls with the task and keeps the two dates in order. ShowTimeSlot
// blocks these signals while it fills the controls.
void TDeviceForm::ConnectTimeSlot() {
  connect(cbTimeSlot, &QComboBox::currentIndexChanged, this, [this](int index) {
    TDevicePeriod &p = FCore.Task.TmPeriod;
    // Leaves out an empty choice (-1) and a mode the task already has.
    if (index >= 0 && TDeviceTimeMode(index) != p.Mode) {
      p.Mode = TDeviceTimeMode(index);
      // The entered values go into the task before ArrangeTimeSlotControls changes the formats of
      // the date controls.
      ReadTimeSlot();
      ArrangeTimeSlotControls();
    }
  });
  connect(FromDate, &QDateTimeEdit::dateTimeChanged, this, [this] {
    // In this mode the control shows a time, and its date plays no part in the check against
    // ToDate. 06:30 is stored as 390/1440, about 0.271 of the day.
    if (FCore.Task.TmPeriod.Mode == TDeviceTimeMode::tmToday) {
      const QTime time = FromDate->time();
      FCore.Task.TmPeriod.DayTime = (time.hour() * 60 + time.minute()) / 1440.0;
    } else if (FromDate->date() > ToDate->date()) {
      // A start after the end moves the end to the day after the start: with 12 May against 10
      // May, ToDate becomes 13 May. The blocker keeps the handler of ToDate from reacting to this
      // correction.
      const QSignalBlocker block(ToDate);
      ToDate->setDate(FromDate->date().addDays(1));
    }
  });
  connect(ToDate, &QDateEdit::dateChanged, this, [this] {
    // The other direction: an end before the start pulls the start back to the same day, which
    // gives a period of one day.
    if (FromDate->date() > ToDate->date()) {
      const QSignalBlocker block(FromDate);
      FromDate->setDate(ToDate->date());
    }
  });
}

QHBoxLayout *TDeviceForm::MakeCommandRow() {
  auto *commands = new QHBoxLayout;
  auto *bbReset = Named(new QPushButton(_("Reset"), this), "bbReset");
  bbReset->setToolTip(_("Reset to default configuration"));
  auto *bbOpen = Named(new QPushButton(_("Open task"), this), "bbOpen");
  bbOpen->setToolTip(_("Open backup task"));
  auto *bbSave = Named(new QPushButton(_("Save"), this), "bbSave");
  bbSave->setToolTip(_("Save configuration as task"));
  auto *bbSaveAs = Named(new QPushButton(_("Save as..."), this), "bbSaveAs");
  bbSaveAs->setToolTip(_("Save as new task"));
  auto *bbShortcut = Named(new QPushButton(_("Desktop shortcut"), this), "bbShortcut");
  bbShortcut->setToolTip(_("Create Desktop shortcut"));
  bbStart = Named(new QPushButton(_("Start backup"), this), "bbStart");
  bbStart->setToolTip(_("Copy the selected directories"));
  auto *bbHelp = Named(new QPushButton(_("Help"), this), "bbHelp");
  auto *bbInfo = Named(new QPushButton(_("Info"), this), "bbInfo");
  bbInfo->setToolTip(_("Version info"));
  auto *bbQuit = Named(new QPushButton(_("Quit"), this), "bbQuit");
  bbQuit->setToolTip(_("Quit program and save settings"));
  for (QPushButton *b : {bbReset, bbOpen, bbSave, bbSaveAs, bbShortcut, bbStart})
    commands->addWidget(b);
  commands->addStretch(1);
  for (QPushButton *b : {bbHelp, bbInfo, bbQuit})
    commands->addWidget(b);
  connect(bbStart, &QPushButton::clicked, this, [this] {
    // The log is cleared here and not in StartBackup, so a start from elsewhere keeps the lines
    // already shown.
    meProgress->clear();
    StartBackup();
  });
  // Goes through closeEvent, so quitting saves the settings and is refused during a run just like
  // closing the window.
  connect(bbQuit, &QPushButton::clicked, this, &QWidget::close);
  connect(bbInfo, &QPushButton::clicked, this, [] {
    Interaction().MessageDialog(CompanionInfoText(LocateMainProgram()), mtInformation);
  });
  connect(bbReset, &QPushButton::clicked, this, [this] {
    if (!Interaction().ConfirmDialog(_("Reset to default configuration") + u'?', false))
      return;
    ResetOptions();
  });
  connect(bbSave, &QPushButton::clicked, this, [this, bbSaveAs] {
    // Without a file name yet, saving becomes "Save as", which takes the options and reports
    // errors itself.
    if (FCore.Cmd.TaskName.isEmpty()) {
      bbSaveAs->click();
      return;
    }
    // The controls are read first; otherwise the file would get the task as it was last taken.
    TakeOptions();
    QString error;
    if (!SaveDeviceTaskFile(FCore.Cmd.TaskName, FCore.Task, error))
      Interaction().MessageDialog(error, mtError);
  });
  connect(bbHelp, &QPushButton::clicked, this,
          [] { ShowHelpTopic(u"kl-device.html"_s, Interaction()); });
  connect(bbOpen, &QPushButton::clicked, this, &TDeviceForm::OpenTaskClick);
  // The result can be dropped, since SaveTaskAs shows its own error message.
  connect(bbSaveAs, &QPushButton::clicked, this, [this] { (void)SaveTaskAs(); });
  connect(bbShortcut, &QPushButton::clicked, this, &TDeviceForm::CreateShortcut);
  return commands;
}

// A cancelled dialog returns an empty name, and the current task stays.
void TDeviceForm::OpenTaskClick() {
  const QString file = QFileDialog::getOpenFileName(
      this, _("Load backup configuration for portable device"), FCore.TaskFolder,
      SafeFormat(_("Backup tasks (*.%s);;all (*)"), {u"dbj"_s}));
  if (!file.isEmpty()) {
    FCore.Cmd.TaskName = file;
    if (LoadDeviceTask(file))
      setWindowTitle(GetWindowCaption(_("Backup files from a portable device"), file));
  }
}

// Makes a desktop link that starts this program with the task file and "/f". It ends without a
// link when the user declines a question or the task can't be saved first.
void TDeviceForm::CreateShortcut() {
  // The shortcut starts a task file: an unsaved task is saved first.
  if (FCore.Cmd.TaskName.isEmpty() &&
      (!Interaction().ConfirmDialog(_("A desktop shortcut starts a saved task.") + u"\r\n"_s +
                                    _("Save the task now?")) ||
       !SaveTaskAs()))
    return;
  // Only the last extension is removed: "My.Phone.dbj" gives "My.Phone", and the link is called
  // "Kl-DevBu-My.Phone".
  const QString name = QFileInfo(FCore.Cmd.TaskName).completeBaseName();
  const QString linkName = u"Kl-DevBu-"_s + name;
  const QString link = JoinPath(GetDesktopFolder(), linkName + u".lnk"_s);
  // A shortcut of that name is replaced only when the user agrees.
  const QString question =
      QFileInfo::exists(ShellLinkFileName(link))
          ? SafeFormat(_("Replace existing desktop shortcut \"%s\"?"), {linkName})
          : SafeFormat(_("Create desktop shortcut for \"%s\"?"), {name});
  if (!Interaction().ConfirmDialog(_("Backup files from a portable device") + u"\r\n"_s + question))
    return;
  const qint32 result = CreateShellLink(link, QCoreApplication::applicationFilePath(),
                                        JoinShortcutArguments({FCore.Cmd.TaskName, u"/f"_s}),
                                        FCore.TaskFolder, _("Device backup: ") + name, false);
  if (result != 0) {
    Interaction().MessageDialog(
        _("Error creating desktop shortcut!") + u"\r\n"_s + GetSystemErrorText(result), mtError);
    return;
  }
  RefreshDesktop();
  Interaction().MessageDialog(SafeFormat(_("Desktop shortcut \"%s\" created."), {linkName}),
                              mtInformation);
}

// Touches a widget, so it has to run on the window's thread; the backup thread gets here through a
// queued call.
void TDeviceForm::AddLogLine(const QString &line) {
  meProgress->appendPlainText(DisplayPath(line));
}

// Reads the connected devices anew and returns their number. Outside a run it also brings back the
// device shown before, with its selected folders.
int TDeviceForm::LoadDeviceList(const QString &header) {
  // Outside a run the window lets go of its device, so that an MTP device is
  // released and opened anew (after it was unplugged, for instance); during
  // a run the list hands out the device the run holds.
  const QString shown = FTreeDevice ? FTreeDevice->DeviceName() : QString();
  // Kept as paths, not as object indexes, because the tree is read again and indexes may change.
  // This must precede the reset below: it needs both the nodes and the device.
  const QStringList selected = SelectedFolders();
  if (!FRunning) {
    // The thread works with FRun, so it has to be joined before the run object is freed.
    if (FWorker.joinable())
      FWorker.join();
    FRun.reset();
    FTreeDevice.reset();
    tvObjects->clear();
    lvFiles->clear();
  }
  const int n = FCore.LoadDeviceList(header);
  // Replaces the whole log with the lines the core collected.
  meProgress->setPlainText(FCore.LogLines.join(u'\n'));
  {
    // Filling the list may change its current row, and that signal would select a device in the
    // middle of the rebuild.
    const QSignalBlocker block(lbDevices);
    lbDevices->clear();
    for (int i = 0; i < n; ++i)
      lbDevices->addItem(FCore.DevManager->DeviceName(i));
  }
  // The earlier device is found by its name, the first one if several share it. It is selected
  // without its top folders, as the user's former choice is restored right after.
  if (!FRunning && !shown.isEmpty())
    for (int i = 0; i < n; ++i)
      if (FCore.DevManager->DeviceName(i) == shown) {
        SelectDevice(i, false);
        SelectFolders(selected);
        break;
      }
  // With no device taken again, the info box would still show the old one; this empties it.
  if (!FRunning && !FTreeDevice)
    ShowDeviceInfo();
  return n;
}

// Makes a listed device the shown one and reads its folders. If the manager returns no device for
// the index, the window stays as it is.
void TDeviceForm::SelectDevice(int index, bool selectAll) {
  const PPortableDevice device = FCore.DevManager->Device(index);
  if (!device)
    return;
  {
    // Without the blocker, setting the row would call this method again through the list's signal,
    // with selectAll on.
    const QSignalBlocker block(lbDevices);
    lbDevices->setCurrentRow(index);
  }
  // Set before the two calls below, which take the device from this field and not as a parameter.
  FTreeDevice = device;
  AddLogLine(u"  "_s + _("Selected: ") + device->DeviceName());
  ReadDeviceFolders();
  ShowDeviceInfo();
  // Selects the nodes directly below the root, not the root itself, since index 0 is never passed
  // to a run.
  if (selectAll && tvObjects->topLevelItemCount() > 0) {
    QTreeWidgetItem *root = tvObjects->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i)
      root->child(i)->setSelected(true);
  }
}

void TDeviceForm::ShowDeviceInfo() {
  gbDevice->setTitle(FTreeDevice ? FTreeDevice->DeviceName() : QString());
  const TDeviceInfo info = FTreeDevice ? FTreeDevice->Info() : TDeviceInfo();
  // An empty value gives an empty line, label included, and the loop at the end hides labels
  // without text.
  auto line = [](const QString &label, const QString &value) {
    return value.isEmpty() ? QString() : label + u' ' + value;
  };
  laManu->setText(line(_("Manufacturer:"), info.Manufacturer));
  laDesc->setText(line(_("Description:"), info.Description));
  laType->setText(line(_("Type:"), info.Type));
  // A negative level means there is nothing to show. Source 0 with level 80 reads "Battery (80%)".
  laPower->setText(
      info.PowerLevel < 0
          ? QString()
          : line(_("Power source:"), (info.PowerSource == 0 ? _("Battery") : _("External")) +
                                         SafeFormat(u" (%u%)"_s, {info.PowerLevel})));
  laFirmware->setText(line(_("Firmware:"), info.Firmware));
  for (QLabel *l : {laManu, laDesc, laType, laPower, laFirmware})
    l->setVisible(!l->text().isEmpty());
}

// Puts the options back to their defaults and reduces the selection to the current folder. The
// filter's text stays in the task, but with mode 0 it has no effect.
void TDeviceForm::ResetOptions() {
  TDeviceTask &t = FCore.Task;
  t.Overwrite = TDeviceOverwriteRule::orWhenOlder;
  t.Compress = false;
  t.CompressAsZip = false;
  t.FilterMode = 0;
  // A new TDevicePeriod has no valid dates, so both are set right after it, with the same 12
  // months as in the constructor of TDeviceTask.
  t.TmPeriod = TDevicePeriod();
  t.TmPeriod.Dat2 = QDate::currentDate();
  t.TmPeriod.Dat1 = t.TmPeriod.Dat2.addMonths(-12);
  // Destination, archive bit, the no-compress list and the device stay.
  t.Destination = edDestDir->currentText();
  // Taken from the control before ShowOptions, which would otherwise overwrite the user's latest
  // input with the task's older value.
  t.ArchBit = cbArchive->isChecked();
  ShowOptions();
  QTreeWidgetItem *current = tvObjects->currentItem();
  tvObjects->clearSelection();
  // The current item is remembered from before; without one nothing is selected and the file list
  // is left alone.
  if (current) {
    current->setSelected(true);
    ShowFileList(current->data(0, Qt::UserRole).toInt());
  }
}

// Rebuilds the tree from a fresh reading of the device. The nodes are cleared first, because their
// indexes refer to the previous reading.
void TDeviceForm::ReadDeviceFolders() {
  tvObjects->clear();
  if (!FTreeDevice)
    return;
  AddLogLine(u"  "_s + _("Reading the directory structure"));
  FTreeDevice->Refresh();
  AddLogLine(u"    "_s + SafeFormat(_("%u objects found"), {FTreeDevice->ObjectCount()}));
  AddLogLine(u"    "_s + SafeFormat(_("%u directories found"), {FTreeDevice->FolderCount()}));
  imgWarning->setVisible(!FTreeDevice->ErrorObjects().isEmpty());
  if (!FTreeDevice->ErrorObjects().isEmpty()) {
    AddLogLine(u"* "_s + _("Errors occurred when reading the directory structure") + u":"_s);
    for (const TErrorObject &e : FTreeDevice->ErrorObjects())
      AddLogLine(u"    "_s + SafeFormat(u"Object \"%s\": %s"_s, {e.ObjectID, e.Text}));
  }
  // A device that returned nothing has no object 0 to serve as the root node.
  if (FTreeDevice->ObjectCount() == 0)
    return;
  auto *root = new QTreeWidgetItem(tvObjects, {FTreeDevice->Object(0).Name});
  root->setData(0, Qt::UserRole, 0);
  AddFolderNodes(root, 0);
  root->setExpanded(true);
}

// Adds the folders below one object recursively; files are left out, as ShowFileList shows them.
void TDeviceForm::AddFolderNodes(QTreeWidgetItem *node, int index) {
  for (int child : FTreeDevice->Object(index).Children) {
    const TDeviceObject &o = FTreeDevice->Object(child);
    if (o.Type != TObjectType::otRoot && o.Type != TObjectType::otFolder)
      continue;
    auto *item = new QTreeWidgetItem(node, {o.Name});
    item->setData(0, Qt::UserRole, child);
    AddFolderNodes(item, child);
  }
  // Sorted once the children are in place. The position in the tree then differs from the device's
  // order, so code must go by the stored index.
  node->sortChildren(0, Qt::AscendingOrder);
}

// An index outside the device's objects just leaves the list empty.
void TDeviceForm::ShowFileList(int objectIndex) {
  lvFiles->clear();
  if (!FTreeDevice || objectIndex < 0 || objectIndex >= FTreeDevice->ObjectCount())
    return;
  int n = 0;
  for (int child : FTreeDevice->Object(objectIndex).Children) {
    const TDeviceObject &o = FTreeDevice->Object(child);
    if (o.Type != TObjectType::otFile)
      continue;
    // The texts are for display, in local time and readable size; the raw values go along for
    // sorting. The view owns the item.
    auto *item = new TFileItem(
        lvFiles, {o.Name, DateTimeToDisplayStr(o.LastWriteTime.toLocalTime()), SizeToText(o.Size)},
        o.LastWriteTime, o.Size);
    item->setData(0, Qt::UserRole, child);
    ++n;
  }
  laFiles->setText(_("Files") + u" ("_s + QString::number(n) + u')');
}

// Fills the controls from the task and must not be called with unsaved input that should survive.
// The overwrite value serves as an array index and therefore has to be within 0 to 2.
void TDeviceForm::ShowOptions() {
  const TDeviceTask &t = FCore.Task;
  edDestDir->setEditText(t.Destination);
  // Set before the zip box, because unticking it runs ShowCompressionOptions, which clears the zip
  // box.
  cbComp->setChecked(t.Compress);
  cbZipComp->setVisible(t.Compress);
  cbZipComp->setChecked(t.CompressAsZip);
  cbArchive->setChecked(t.ArchBit);
  rbOverwrite[int(t.Overwrite)]->setChecked(true);
  ShowNoCompList();
  // Called directly, since the toggled signal doesn't come when the box already had the right
  // state.
  ShowCompressionOptions();
  ShowTimeSlot();
  ShowFilter();
}

void TDeviceForm::ShowCompressionOptions() {
  const bool on = cbComp->isChecked();
  for (QWidget *w : std::initializer_list<QWidget *>{NoCompList, bbNoComp, lbComp, cbZipComp})
    w->setVisible(on);
  // A hidden zip box must not stay ticked, or it would come back ticked when compression is
  // switched on again.
  if (!on)
    cbZipComp->setChecked(false);
}

void TDeviceForm::ShowNoCompList() {
  NoCompList->clear();
  NoCompList->addItems(FCore.Task.NoComp);
}

void TDeviceForm::ShowFilter() {
  const TDeviceTask &t = FCore.Task;
  lbRegular->setVisible(t.FilterRegular);
  // With the pattern "*.jpg", mode 1 shows "only *.jpg" and mode 2 "all except *.jpg". Mode 0
  // shows "All files" whatever the pattern is.
  edFilterMask->setText(t.FilterMode == fmInclude   ? SafeFormat(_("only %s"), {t.Filter})
                        : t.FilterMode == fmExclude ? SafeFormat(_("all except %s"), {t.Filter})
                                                    : _("All files"));
}

void TDeviceForm::ShowTimeSlot() {
  const TDevicePeriod &p = FCore.Task.TmPeriod;
  // While the fields are filled one by one, the handlers would correct one date against the
  // other's old value or write half-set values into the task.
  const QSignalBlocker b1(FromDate), b2(ToDate), b3(cbTimeSlot);
  // Rounds to the millisecond; the remainder turns a fraction of 1.0, which is 86400000 ms, into
  // 00:00 instead of an invalid time.
  FromDate->setDateTime(QDateTime(
      p.Dat1, QTime::fromMSecsSinceStartOfDay(int(p.DayTime * 86400000.0 + 0.5) % 86400000)));
  ToDate->setDate(p.Dat2);
  reDays->setValue(p.Days);
  cbTimeSlot->setCurrentIndex(int(p.Mode));
  // The blocked combo box sends no signal, so the visible controls are arranged by hand.
  ArrangeTimeSlotControls();
}

// Takes the values of all the period's controls, hidden ones included. Seconds are dropped: the
// time is kept as minutes of the day divided by 1440.
void TDeviceForm::ReadTimeSlot() {
  TDevicePeriod &p = FCore.Task.TmPeriod;
  p.Dat1 = FromDate->date();
  p.Dat2 = ToDate->date();
  const QTime time = FromDate->time();
  p.DayTime = (time.hour() * 60 + time.minute()) / 1440.0;
  p.Days = reDays->value();
}

// Shows the controls the task's mode needs. It reads the mode from the task and not from the combo
// box, so the task has to be updated first.
void TDeviceForm::ArrangeTimeSlotControls() {
  const TDeviceTimeMode mode = FCore.Task.TmPeriod.Mode;
  const bool from = mode == TDeviceTimeMode::tmNewer || mode == TDeviceTimeMode::tmSpan ||
                    mode == TDeviceTimeMode::tmToday;
  const bool to = mode == TDeviceTimeMode::tmOlder || mode == TDeviceTimeMode::tmSpan;
  const bool days = mode == TDeviceTimeMode::tmLastDays || mode == TDeviceTimeMode::tmPrevDays;
  FromDate->setVisible(from);
  FromDate->setDisplayFormat(mode == TDeviceTimeMode::tmToday ? TimePickerFormat()
                                                              : DatePickerFormat());
  // The words "from" and "to" appear for a span alone; in the other modes the combo box text says
  // what the single field means.
  lbFrom->setVisible(mode == TDeviceTimeMode::tmSpan);
  ToDate->setVisible(to);
  ToDate->setDisplayFormat(DatePickerFormat());
  lbTo->setVisible(mode == TDeviceTimeMode::tmSpan);
  reDays->setVisible(days);
  lbDays->setVisible(days);
}

// The counterpart of ShowOptions. The filter and the no-compress list are missing here because
// their dialogs write to the task directly.
void TDeviceForm::TakeOptions() {
  TDeviceTask &t = FCore.Task;
  t.DeviceName = FTreeDevice ? FTreeDevice->DeviceName() : QString();
  t.Destination = edDestDir->currentText();
  t.Compress = cbComp->isChecked();
  // Zip applies only together with compression, the same rule as when the task is read or written.
  t.CompressAsZip = t.Compress && cbZipComp->isChecked();
  t.ArchBit = cbArchive->isChecked();
  for (int i = 0; i < 3; ++i)
    if (rbOverwrite[i]->isChecked())
      t.Overwrite = TDeviceOverwriteRule(i);
  t.TmPeriod.Mode = TDeviceTimeMode(cbTimeSlot->currentIndex());
  ReadTimeSlot();
  t.Directories = SelectedFolders();
}

// Returns True when the file was written, False on a cancelled dialog or an error. CreateShortcut
// relies on this before it links to the file.
bool TDeviceForm::SaveTaskAs() {
  // Proposes the current file's name inside the task folder, or just the folder when the task has
  // no name yet.
  const QString proposal =
      FCore.Cmd.TaskName.isEmpty()
          ? FCore.TaskFolder
          : JoinPath(FCore.TaskFolder, QFileInfo(FCore.Cmd.TaskName).fileName());
  const QString file = AskSaveFileName(
      this, _("Save backup configuration for portable device"), proposal,
      SafeFormat(_("Backup tasks (*.%s);;all (*)"), {u"dbj"_s}), u"dbj"_s, Interaction());
  if (file.isEmpty())
    return false;
  TakeOptions();
  QString error;
  if (!SaveDeviceTaskFile(file, FCore.Task, error)) {
    Interaction().MessageDialog(error, mtError);
    return false;
  }
  // Name and caption change after the write has succeeded, so a failure keeps the former task
  // file.
  FCore.Cmd.TaskName = file;
  setWindowTitle(GetWindowCaption(_("Backup files from a portable device"), file));
  return true;
}

// Returns True when the file could be read and its device is selected. If the device isn't
// connected, the options are shown all the same and the result is False.
bool TDeviceForm::LoadDeviceTask(const QString &fileName) {
  QString error;
  if (!LoadDeviceTaskFile(fileName, FCore.Task, error)) {
    Interaction().MessageDialog(error, mtError);
    return false;
  }
  ShowOptions();
  for (int i = 0; i < FCore.DevManager->DeviceCount(); ++i)
    if (FCore.DevManager->DeviceName(i).compare(FCore.Task.DeviceName, Qt::CaseInsensitive) == 0) {
      // Without the top folders, because the selection comes from the task file.
      SelectDevice(i, false);
      break;
    }
  // The loop may have found nothing while another device is still shown, so the name is compared
  // again; a compare result other than 0 means a different device.
  if (!FTreeDevice ||
      FTreeDevice->DeviceName().compare(FCore.Task.DeviceName, Qt::CaseInsensitive)) {
    AddLogLine(u"  *** "_s +
               SafeFormat(_("Portable device \"%s\" is not ready!"), {FCore.Task.DeviceName}));
    return false;
  }
  SelectFolders(FCore.Task.Directories);
  return true;
}

// Gives the device paths of the selected nodes. The root has index 0 and is left out; without a
// device the list is empty.
QStringList TDeviceForm::SelectedFolders() const {
  QStringList paths;
  if (FTreeDevice)
    for (QTreeWidgetItem *item : tvObjects->selectedItems())
      if (const int index = item->data(0, Qt::UserRole).toInt(); index > 0)
        paths.append(FTreeDevice->Path(index));
  return paths;
}

// Adds to the present selection and doesn't clear it. Paths that lead to no index above 0 are
// passed over.
void TDeviceForm::SelectFolders(const QStringList &paths) {
  if (!FTreeDevice)
    return;
  // The wildcard with the recursive flag collects the nodes of all levels, not just the top one.
  const QList<QTreeWidgetItem *> all =
      tvObjects->findItems(u"*"_s, Qt::MatchWildcard | Qt::MatchRecursive);
  for (const QString &dir : paths) {
    const int index = FTreeDevice->GetObjectIndexByPath(dir);
    for (QTreeWidgetItem *item : all)
      if (index > 0 && item->data(0, Qt::UserRole).toInt() == index)
        item->setSelected(true);
  }
}

// Starts the run on its own thread and returns at once; False means one is already running.
// Without a device or folders the run still starts, logs that no directory was selected and ends
// the usual way.
bool TDeviceForm::StartBackup() {
  if (FRunning)
    return false; // one run at a time
  // Must come before the run object is made, because that copies the task.
  TakeOptions();
  // A thread that has finished still counts as joinable, and assigning a new one to it would end
  // the program.
  if (FWorker.joinable())
    FWorker.join();
  // Indexes are collected here, on the window's thread, because the run must not touch the tree.
  QList<int> folders;
  for (QTreeWidgetItem *item : tvObjects->selectedItems())
    if (const int index = item->data(0, Qt::UserRole).toInt(); index > 0)
      folders.append(index);
  FRunning = true;
  bbStart->setEnabled(false);
  // The run calls this function on its own thread. The queued call carries a copy of the line to
  // the window's thread, the one allowed to change widgets.
  FRun = std::make_unique<TDeviceBackupRun>(FCore.Task, FTreeDevice, [this](const QString &line) {
    QMetaObject::invokeMethod(
        this, [this, line] { AddLogLine(line); }, Qt::QueuedConnection);
  });
  const QDate today = QDate::currentDate();
  FWorker = std::thread([this, folders, today] {
    FRun->RunPortableBackup(folders, today);
    const int errors = FRun->ErrorCount;
    // Queued for the same reason, and because RunEnded joins the thread, which it can't do from
    // that thread itself.
    QMetaObject::invokeMethod(
        this, [this, errors] { RunEnded(errors); }, Qt::QueuedConnection);
  });
  return true;
}

// Runs on the window's thread as the last step of a run. FRun is kept afterwards, as its total is
// read here; the next start or a device reload replaces it.
void TDeviceForm::RunEnded(int) {
  // Returns quickly, since posting this call was the last thing the thread did.
  if (FWorker.joinable())
    FWorker.join();
  edFileCount->setText(
      CountToText(_("No files"), _("1 file"), _("%u files"), FRun->TotalCopied, true));
  FRunning = false;
  bbStart->setEnabled(true);
}

// Has to process events while it waits: FRunning is cleared by RunEnded, which arrives as a queued
// event, so blocking here would never end.
void TDeviceForm::WaitForRun() {
  while (FRunning)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

void TDeviceForm::closeEvent(QCloseEvent *event) {
  if (FRunning) {
    // Closing would leave a copy half done: the run is cancelled first.
    if (Interaction().ConfirmDialog(_("A backup is running. Cancel it?"), false) && FRun)
      FRun->Cancel();
    // The closing is refused even when the user agreed to cancel, because the worker needs time to
    // stop. The window can be closed once RunEnded has run.
    event->ignore();
    return;
  }
  // Settings are taken and written on each closing outside a run. A failed write is reported but
  // doesn't keep the window open.
  TakeOptions();
  QString error;
  if (!FCore.WriteSettings(error))
    Interaction().MessageDialog(error, mtError);
  event->accept();
}

} // namespace kelbrin
