/*
 * Shows the program's settings on nine pages and hands them back as a changed copy. The
 * constructor builds the frame and then the pages; a page has the same number in the list, in the
 * stack and in ShowPage. SetSettings keeps the settings it is given as a base and fills the fields
 * from them, and Settings copies that base and writes the fields over it, so SetSettings has to
 * come first. The proxy password, the comment colours and the printer font live in members, and
 * their widgets only display them. The path of a newly chosen settings folder travels apart from
 * the settings: NewSettingsFolder tells it and SwitchSettingsFolder creates, fills and records the
 * folder.
 */
#include "mainwindow/ui/PrefsDialog.h"

#include "controls/FontDialog.h"
#include "controls/HelpKey.h"
#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "editor/ui/TaskEditor.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/InitProg.h"
#include "foundation/Interaction.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "mainwindow/CustomColours.h"
#include "mainwindow/FolderAction.h"
#include "mainwindow/ui/MainDesktop.h"
#include "platform/Accessibility.h"
#include "platform/RegistryFile.h"
#include "task/ExtensionList.h"
#include "task/KeptCopyNames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// The page must have its layout already. The box goes to the end of it, so the order of the calls
// is the order on the page.
QCheckBox *Check(QWidget *page, const char *name, const QString &caption) {
  auto *box = new QCheckBox(caption, page);
  box->setObjectName(QLatin1String(name));
  page->layout()->addWidget(box);
  return box;
}

// A form row of an edit ("ed" + name) and a "..." button beside it ("bt" +
// name); returns the button.
QPushButton *EditWithButton(QFormLayout *form, const QString &label, QLineEdit *&edit,
                            const char *name, const QString &tip) {
  // The row's parent is the widget the form is installed on, so the form must already sit on its
  // page or group box when this is called.
  auto *row = new QWidget(form->parentWidget());
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  edit = new QLineEdit(row);
  // Other code relies on these composed names: AskProxyPassword finds its button as
  // "btProxyPassword", made here from "bt" and "ProxyPassword".
  edit->setObjectName(QStringLiteral("ed") + QLatin1String(name));
  auto *button = new QPushButton(QStringLiteral("..."), row);
  button->setObjectName(QStringLiteral("bt") + QLatin1String(name));
  button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("...")) * 4);
  button->setToolTip(tip);
  layout->addWidget(edit, 1);
  layout->addWidget(button);
  form->addRow(label, row);
  return button;
}

// Makes a field of type T, which needs a constructor taking only the parent. On a form page the
// field gets a row with its label; on a page with another layout the label is dropped and the
// field goes to the end. Check boxes are made with an empty label and set their own text, so they
// line up in the column of the fields.
template <typename T> T *Field(QWidget *page, const char *name, const QString &label) {
  auto *field = new T(page);
  field->setObjectName(QLatin1String(name));
  auto *form = qobject_cast<QFormLayout *>(page->layout());
  if (form)
    form->addRow(label, field);
  else
    page->layout()->addWidget(field);
  return field;
}

// The spin box pulls a value outside low to high to the nearer end. A stored value out of range
// therefore shows as that end, and Settings hands the end back.
QSpinBox *Spin(QWidget *page, const char *name, const QString &label, int low, int high) {
  auto *spin = Field<QSpinBox>(page, name, label);
  spin->setRange(low, high);
  return spin;
}

// A labelled number field of 0 to 3600 seconds in a page of check boxes.
QSpinBox *SpinRow(QWidget *page, const char *name, const QString &label) {
  auto *row = new QHBoxLayout;
  auto *text = new QLabel(label, page);
  auto *spin = new QSpinBox(page);
  spin->setObjectName(QLatin1String(name));
  // The widest range; both callers narrow it afterwards, to 1 to 20 for the status window and 5 to
  // 3600 for the delay at the start.
  spin->setRange(0, 3600);
  text->setBuddy(spin);
  row->addWidget(text);
  row->addWidget(spin);
  row->addStretch(1);
  // Works only on a page made without a form: a form layout is not a box layout, and the cast
  // would give null.
  qobject_cast<QBoxLayout *>(page->layout())->addLayout(row);
  return spin;
}

// A row of two choices (a leading label when given), with a stretch behind.
QWidget *ChoiceRow(QWidget *row, const QString &label, std::pair<const char *, QString> a,
                   std::pair<const char *, QString> b, QRadioButton *&first,
                   QRadioButton *&second) {
  auto *layout = new QHBoxLayout(row);
  if (!label.isEmpty())
    layout->addWidget(new QLabel(label, row));
  else
    layout->setContentsMargins(0, 0, 0, 0);
  // Radio buttons with the same parent switch each other off. Each pair therefore needs a row
  // widget of its own, or two questions on one page would share a single answer.
  first = new QRadioButton(a.second, row);
  first->setObjectName(QLatin1String(a.first));
  second = new QRadioButton(b.second, row);
  second->setObjectName(QLatin1String(b.first));
  layout->addWidget(first);
  layout->addWidget(second);
  layout->addStretch(1);
  return row;
}

// The stored colours hold red in the lowest byte, then green, then blue. 0x0080FF is red 255,
// green 128, blue 0, an orange.
QColor WinColour(int value) {
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// Brings a folder to one spelling so that two can be compared as text: "/a/b/" and "/a/./b" both
// become "/a/b", while the root stays "/". A path that cleans to "." counts as no folder and
// becomes empty.
QString NoTrailingSeparator(const QString &folder) {
  QString f = QDir::cleanPath(folder);
  return f == QStringLiteral(".") ? QString() : f;
}

} // namespace

// Without a desktop the system's own is taken. The prompts for colours, fonts, folders and the
// password, the list of printers and the question about hybrid sleep go through it, so a caller
// can put another in its place.
TPrefsDialog::TPrefsDialog(QWidget *parent, TPrefsDesktop *desktop)
    : TKlDialog(parent), FDesktop(desktop ? *desktop : SystemDesktop()) {
  SetHelpTopic(this, QStringLiteral("kl-prefs.html"));
  setObjectName(QStringLiteral("PrefsDialog"));
  setWindowTitle(GetWindowCaption(_("Preferences"), QString()));
  // Comes first, since it makes the list and the stack that AddPage fills.
  BuildFrame();
  // The order of these calls numbers the pages from 0. ShowPage knows the printer page by its
  // number 6, so a page put in before it means changing that number too.
  BuildViewPage();
  BuildStartPage();
  BuildShutdownPage();
  BuildCopyPage();
  BuildSecCopyPage();
  BuildLogPage();
  BuildPrinterPage();
  BuildFoldersPage();
  BuildOtherPage();
  // The page names show whole.
  FPageList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Measured from the entries present, so this has to wait until the last page is added.
  FPageList->setFixedWidth(FPageList->sizeHintForColumn(0) + 2 * FPageList->frameWidth() +
                           fontMetrics().averageCharWidth() * 2);
  // Connected once the pages are built, so a change of row cannot reach ShowPage while fields it
  // reads are still missing.
  connect(FPageList, &QListWidget::currentRowChanged, this, [this](int row) { ShowPage(row); });
  // A screen reader reaches the static texts and read-only fields too.
  if (ScreenReaderEnabled())
    SetInfoTabStops(this, true);
  ShowPage(0);
}

void TPrefsDialog::BuildFrame() {
  auto *outer = new QVBoxLayout(this);
  auto *row = new QHBoxLayout;
  FPageList = new QListWidget(this);
  FPageList->setObjectName(QStringLiteral("lbPages"));
  row->addWidget(FPageList);
  auto *right = new QVBoxLayout;
  // Stays empty here; ShowPage fills it with the caption that AddPage stored on the page.
  FTitle = new QLabel(this);
  FTitle->setObjectName(QStringLiteral("laTitle"));
  QFont bold = FTitle->font();
  bold.setBold(true);
  FTitle->setFont(bold);
  right->addWidget(FTitle);
  FPages = new QStackedWidget(this);
  right->addWidget(FPages, 1);
  row->addLayout(right, 1);
  outer->addLayout(row, 1);
  auto *version = new QLabel(GetTitleWithVersion(4), this);
  version->setObjectName(QStringLiteral("laVersion"));
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(version, 1);
  bottom->addWidget(MakeOkCancelBox(this));
  outer->addLayout(bottom);
}

// 0 View
void TPrefsDialog::BuildViewPage() {
  // Without the third argument AddPage gives the page a plain column instead of a form; the rows
  // added below need that.
  QWidget *page = AddPage(_("View"), _("View settings"));
  auto *progress = new QGroupBox(_("Status window"), page);
  progress->setObjectName(QStringLiteral("gbProgress"));
  ChoiceRow(progress, _("Progress:"), {"rbSizeProgress", _("from file size")},
            {"rbCountProgress", _("from file count")}, FSizeProgress, FCountProgress);
  page->layout()->addWidget(progress);
  FStatusOnTop = Check(page, "cbStatusOnTop", _("Show always on top"));
  FPlaySound = Check(page, "cbPlaySound", _("Play sound"));
  FShowToolTips = Check(page, "cbShowToolTips", _("Show tooltips"));
  FDarkMode = Check(page, "cbDarkMode", _("Allow dark mode"));
  FNotifications = Check(page, "cbNotifications", _("Show desktop notifications"));
  FWaitTime = SpinRow(page, "edWaitTime", _("Close on automatic backups after:"));
  FWaitTime->setRange(1, 20);
  FWaitTime->setSuffix(QStringLiteral(" s"));
  AddIconRow(page);
  AddCommentColourRow(page);
  qobject_cast<QVBoxLayout *>(page->layout())->addStretch(1);
}

void TPrefsDialog::AddIconRow(QWidget *page) {
  auto *iconRow = new QHBoxLayout;
  iconRow->addWidget(new QLabel(_("Icons:"), page));
  FIconStyle = new QComboBox(page);
  FIconStyle->setObjectName(QStringLiteral("cbIconStyle"));
  // The place of an entry is the number stored as the style, 0 or 1, so the order must stay.
  FIconStyle->addItems({_("default"), _("plain")});
  FIconStyle->setToolTip(_("Takes effect after a restart of the program"));
  iconRow->addWidget(FIconStyle);
  FIconSample = new QLabel(page);
  FIconSample->setObjectName(QStringLiteral("laIconSample"));
  iconRow->addWidget(FIconSample);
  iconRow->addStretch(1);
  // Connected after the entries and the sample label exist. Adding the first entry to an empty
  // combo box already changes its index, and ShowIconSample would then draw into a label that is
  // not there yet.
  connect(FIconStyle, &QComboBox::currentIndexChanged, this, [this] { ShowIconSample(); });
  qobject_cast<QVBoxLayout *>(page->layout())->addLayout(iconRow);
}

void TPrefsDialog::AddCommentColourRow(QWidget *page) {
  auto *colourRow = new QHBoxLayout;
  colourRow->addWidget(new QLabel(_("Comment lines:"), page));
  FComBg = new QPushButton(_("Background ..."), page);
  FComBg->setObjectName(QStringLiteral("btComBg"));
  FComFg = new QPushButton(_("Font colour ..."), page);
  FComFg->setObjectName(QStringLiteral("btComFg"));
  colourRow->addWidget(FComBg);
  colourRow->addWidget(FComFg);
  // The sample: "==> " and "Comment line" in bold, in the chosen colours.
  FComSample = new QLabel(QStringLiteral("==> ") + _("Comment line"), page);
  FComSample->setObjectName(QStringLiteral("laComSample"));
  QFont sampleFont = FComSample->font();
  sampleFont.setBold(true);
  FComSample->setFont(sampleFont);
  // A label does not paint its own background by default; without this the background colour set
  // by ShowColours would not be seen.
  FComSample->setAutoFillBackground(true);
  FComSample->setMargin(2);
  colourRow->addWidget(FComSample);
  colourRow->addStretch(1);
  qobject_cast<QVBoxLayout *>(page->layout())->addLayout(colourRow);
  for (QPushButton *button : {FComBg, FComFg})
    connect(button, &QPushButton::clicked, this, [this, button] { PickCommentColour(button); });
}

// One handler for both buttons: the button decides which member value refers to. The picker works
// on the copy in chosen, so a cancelled dialog leaves the colour as it was.
void TPrefsDialog::PickCommentColour(QPushButton *button) {
  int &value = button == FComBg ? FComBgCol : FComFgCol;
  int chosen = value;
  QList<int> custom = CustomColourValues(FCustomCols);
  const bool ok = FDesktop.PickColour(this, button->text(), chosen, custom);
  // Stored before the answer is looked at, so changes to the custom colours are kept even when no
  // colour was chosen.
  StoreCustomColours(FCustomCols, custom);
  if (ok) {
    value = chosen;
    ShowColours();
  }
}

// 1 Program start
void TPrefsDialog::BuildStartPage() {
  QWidget *page = AddPage(_("Program start"), _("Settings for program start"));
  FNoSplash = Check(page, "cbNoSplash", _("Without splash screen"));
  FFailNotification =
      Check(page, "cbFailNotification", _("Notification of failed backup on last log-out"));
  FScanOnStart =
      Check(page, "cbScanOnStart", _("Always scan directories on opening the task editor"));
  FCheckUpdates = Check(page, "cbCheckUpdates", _("Check for updates"));
  FStartupDelay = SpinRow(page, "edStartupDelay", _("Delay of automatic backups (s):"));
  FStartupDelay->setRange(5, 3600);
  auto *proxy = new QGroupBox(_("Proxy for updates"), page);
  proxy->setObjectName(QStringLiteral("gbProxy"));
  auto *proxyForm = new QFormLayout(proxy);
  FUseProxy = new QCheckBox(_("Use proxy for updates"), proxy);
  FUseProxy->setObjectName(QStringLiteral("cbUseProxy"));
  proxyForm->addRow(FUseProxy);
  // Field puts its widgets into the page's own layout; these belong in the form of the group box,
  // hence a small helper of their own.
  const auto proxyField = [proxy, proxyForm](const char *name, const QString &label) {
    auto *edit = new QLineEdit(proxy);
    edit->setObjectName(QLatin1String(name));
    proxyForm->addRow(label, edit);
    return edit;
  };
  FProxyServer = proxyField("edProxyServer", _("Server:"));
  FProxyUser = proxyField("edProxyUser", _("User:"));
  // The password shows as one bullet a character, never as text; the button
  // asks for a new one.
  QPushButton *pwdButton = EditWithButton(proxyForm, _("Password:"), FProxyPassword,
                                          "ProxyPassword", _("Change password"));
  // The text of this field is only bullets and must not be read back. Settings takes the password
  // from FProxyPwd, and typing here would have no effect on it.
  FProxyPassword->setReadOnly(true);
  FProxyPassword->setFocusPolicy(Qt::NoFocus);
  connect(pwdButton, &QPushButton::clicked, this, &TPrefsDialog::AskProxyPassword);
  FProxyPort = new QSpinBox(proxy);
  FProxyPort->setObjectName(QStringLiteral("edProxyPort"));
  FProxyPort->setRange(0, 65535);
  proxyForm->addRow(_("Port:"), FProxyPort);
  page->layout()->addWidget(proxy);
  qobject_cast<QVBoxLayout *>(page->layout())->addStretch(1);
}

// The proxy password, asked for anew (starting empty) at the button's top
// left corner.
void TPrefsDialog::AskProxyPassword() {
  // The present password is not handed to the prompt. FProxyPwd changes only when the prompt is
  // accepted, and an accepted empty entry clears it.
  QString password;
  const auto *button = findChild<QPushButton *>(QStringLiteral("btProxyPassword"));
  if (FDesktop.AskPassword(button->mapToGlobal(QPoint(0, 0)), windowTitle(), password)) {
    FProxyPwd = password;
    ShowProxyPassword();
  }
}

// 2 Shutdown
void TPrefsDialog::BuildShutdownPage() {
  QWidget *page = AddPage(_("Power off"), _("Settings for backups on log-out and power-off"), true);
  FDownMode = Field<QComboBox>(page, "cbDownMode", _("After the backups:"));
  // Settings turns the places 0, 1 and 2 into power off, restart and hybrid sleep. Hybrid sleep
  // must stay last, because SetSettings takes that entry away and adds it again without moving the
  // others.
  FDownMode->addItems({_("Power off"), _("Restart"), _("Allow hybrid sleep")});
  FLock = Field<QCheckBox>(page, "cbLock", QString());
  FLock->setText(_("Lock computer during backups on log-out/power-off"));
  FShutdownDelay = Spin(page, "edShutdownDelay", _("Delay (s):"), 0, 600);
  // A locked screen rules out hybrid sleep: the choice is greyed out then.
  connect(FLock, &QCheckBox::toggled, this, [this](bool locked) {
    // The model of a plain combo box is a standard item model, which lets a single entry be
    // disabled. There is no item 2 while SetSettings has removed hybrid sleep.
    auto *model = qobject_cast<QStandardItemModel *>(FDownMode->model());
    if (model && model->item(2))
      model->item(2)->setEnabled(!locked);
    // Disabling an entry does not deselect it, so a chosen hybrid sleep is moved to "Power off" by
    // hand.
    if (locked && FDownMode->currentIndex() == 2)
      FDownMode->setCurrentIndex(0);
  });
}

// 3 Copy
void TPrefsDialog::BuildCopyPage() {
  QWidget *page = AddPage(_("Copy"), _("Copy settings"), true);
  FCompMode = Field<QComboBox>(page, "cbCompMode", _("New tasks:"));
  // The places are the stored numbers: 0 none, 1 zip, 2 gz.
  FCompMode->addItems({_("No compression"), _("Compress as zip"), _("Compress as gz")});
  FBufferSize = Spin(page, "edBufferSize", _("Copy buffer (KiB):"), 64, 16384);
  FFtpBufferSize = Spin(page, "edFtpBufferSize", _("FTP buffer (KiB):"), 64, 16384);
  FBufferSize->setSingleStep(64);
  FFtpBufferSize->setSingleStep(64);
  FNoCompress = MakeNoCompressList(page);
}

// 4 Security copies
void TPrefsDialog::BuildSecCopyPage() {
  QWidget *page = AddPage(_("Security copies"), _("Settings for security copies"), true);
  FBakPrefix = Field<QLineEdit>(page, "edBakPrefix", _("Prefix of kept copies:"));
  FBakSuffix = Field<QLineEdit>(page, "edBakSuffix", _("Suffix of kept copies:"));
  FSyncPrefix = Field<QLineEdit>(page, "edSyncPrefix", _("Prefix on synchronisation:"));
  FSyncSuffix = Field<QLineEdit>(page, "edSyncSuffix", _("Suffix on synchronisation:"));
  FDateFormat = Field<QComboBox>(page, "cbDateFormat", _("Time stamp in names:"));
  // Each entry shows the present time in its format, so a person sees what the names will look
  // like. Its place in the table is the number that gets stored; reordering the table would change
  // the meaning of stored settings.
  for (const TFileDateFormat &format : FileDateFormats)
    FDateFormat->addItem(FormatFileDate(format.Fmt, QDateTime::currentDateTime()));
}

// 5 Log
void TPrefsDialog::BuildLogPage() {
  QWidget *page = AddPage(_("Log"), _("Log settings"), true);
  auto *form = qobject_cast<QFormLayout *>(page->layout());
  FLogLevel = Field<QComboBox>(page, "cbLogLevel", _("Level:"));
  FLogLevel->addItems({_("Off"), _("Short"), _("Long"), _("Verbose")});
  FLogSize = Spin(page, "edLogSize", _("Maximum log size:"), 50, 10000);
  FLogSize->setSingleStep(100);
  form->addRow(_("Sizes:"),
               ChoiceRow(new QWidget(page), QString(), {"rbBinarySizes", _("Binary (KiB, MiB)")},
                         {"rbDecimalSizes", _("Decimal (kB, MB)")}, FBinarySizes, FDecimalSizes));
  FMailLogPrefix = Field<QLineEdit>(page, "edMailLogPrefix", _("Prefix of mailed logs:"));
  // Makes the boxes and the file row that the handler of the level works on, so it has to come
  // before the connection below.
  AddLogFileRows(page, form);
  connect(FLogLevel, &QComboBox::currentIndexChanged, this, [this](int level) {
    // The box means something else at each level (warnings at "Short", skipped files at "Long"),
    // so a tick made for one level must not carry over to another. SetSettings blocks this signal
    // and sets the box from the stored value instead.
    FLogExtended->setChecked(false);
    ShowLogLevel(level);
  });
  // One signal is enough for both directions, because the other button of the pair switches this
  // one off. Only the unit changes, the number is not converted: 500 KiB becomes 500 kb.
  connect(FDecimalSizes, &QRadioButton::toggled, this, [this](bool decimal) {
    FLogSize->setSuffix(decimal ? QStringLiteral(" kb") : QStringLiteral(" KiB"));
  });
  AddLogDeleteRow(page, form);
}

// What the log holds, which runs it logs, and where it is written.
void TPrefsDialog::AddLogFileRows(QWidget *page, QFormLayout *form) {
  // Added without a label, these boxes span both columns of the form, unlike the ones made with
  // Field.
  const auto logCheck = [page, form](const char *name, const QString &caption) {
    auto *box = new QCheckBox(caption, page);
    box->setObjectName(QLatin1String(name));
    form->addRow(box);
    return box;
  };
  FLogExtended = logCheck("cbLogExtended", _("Show warnings and detailed error messages"));
  FLogVerify = logCheck("cbLogVerify", _("Log verify runs"));
  FLogRestore = logCheck("cbLogRestore", _("Log restore runs"));
  FLogCleanup = logCheck("cbLogCleanup", _("Log clean-up runs"));
  FLogPrint = logCheck("cbLogPrint", _("Print the log after a backup"));
  auto *fileRow = new QWidget(page);
  // ShowLogLevel finds the row by this name to hide and show it.
  fileRow->setObjectName(QStringLiteral("paLogFile"));
  ChoiceRow(fileRow, QString(), {"rbLogFileDefault", _("Default log file")},
            {"rbLogFileTask", _("Task specific log file")}, FLogDefaultFile, FLogTaskFile);
  form->addRow(fileRow);
  FLogDelete = logCheck("cbLogDelete", _("Delete previous log entries"));
  // Deleting earlier entries is a choice for a task's own log file only. This follows later
  // changes; ShowLogLevel sets the state at the start.
  connect(FLogTaskFile, &QRadioButton::toggled, FLogDelete, &QWidget::setEnabled);
}

// "Delete log files older than": the age, and on demand or at each start.
void TPrefsDialog::AddLogDeleteRow(QWidget *page, QFormLayout *form) {
  auto *deleteRow = new QWidget(page);
  auto *deleteLayout = new QHBoxLayout(deleteRow);
  deleteLayout->setContentsMargins(0, 0, 0, 0);
  FLogDelCount = new QSpinBox(deleteRow);
  FLogDelCount->setObjectName(QStringLiteral("edLogDelCount"));
  // The same limits stand in ShowLogSettings, which brings a stored count into them.
  FLogDelCount->setRange(1, 999);
  FLogDelUnit = new QComboBox(deleteRow);
  FLogDelUnit->setObjectName(QStringLiteral("cbLogDelUnit"));
  // The place plus one is the stored unit: 1 days, 2 weeks, 3 months, 4 years.
  FLogDelUnit->addItems({_("day(s)"), _("week(s)"), _("month(s)"), _("year(s)")});
  FLogDelDemand = new QRadioButton(_("On demand"), deleteRow);
  FLogDelDemand->setObjectName(QStringLiteral("rbLogDelDemand"));
  FLogDelAuto = new QRadioButton(_("Automatically on startup"), deleteRow);
  FLogDelAuto->setObjectName(QStringLiteral("rbLogDelAuto"));
  connect(FLogDelUnit, &QComboBox::currentIndexChanged, this,
          [this] { FLogDelCount->setToolTip(_("Number of ") + FLogDelUnit->currentText()); });
  deleteLayout->addWidget(FLogDelCount);
  deleteLayout->addWidget(FLogDelUnit);
  deleteLayout->addWidget(FLogDelDemand);
  deleteLayout->addWidget(FLogDelAuto);
  deleteLayout->addStretch(1);
  form->addRow(_("Delete log files older than"), deleteRow);
}

// 6 Printer
void TPrefsDialog::BuildPrinterPage() {
  QWidget *page = AddPage(_("Printer"), _("Printer settings"), true);
  // Left empty here; ShowPrinterSettings fills it each time settings are given to the dialog.
  FPrinter = Field<QComboBox>(page, "cbPrinter", _("Printer:"));
  // Left, top, right, bottom: ShowPrinterSettings and ReadPrinterSettings use the same order for
  // FMargins, so all three change together.
  static const char *const marginNames[] = {"edMarginLeft", "edMarginTop", "edMarginRight",
                                            "edMarginBottom"};
  static const char *const marginLabels[] = {
      "Left margin (cm):", "Top margin (cm):", "Right margin (cm):", "Bottom margin (cm):"};
  for (int i = 0; i < 4; ++i) {
    FMargins[i] = Field<QDoubleSpinBox>(page, marginNames[i], _(marginLabels[i]));
    FMargins[i]->setRange(0, 10);
    FMargins[i]->setSingleStep(0.1);
    // Margins are stored in hundredths of a centimetre, which two decimals show in full: 2.54 cm
    // is 254.
    FMargins[i]->setDecimals(2);
  }
  // The font as "name - size pt", drawn in its face; the button chooses another.
  QPushButton *fontButton = EditWithButton(qobject_cast<QFormLayout *>(page->layout()), _("Font:"),
                                           FFont, "Font", _("Select font"));
  // The text is put together by ShowFont for reading only; the font itself is kept in FFontName,
  // FFontSize and FFontStyle.
  FFont->setReadOnly(true);
  connect(fontButton, &QPushButton::clicked, this, &TPrefsDialog::PickPrinterFont);
  FOrientation = Field<QComboBox>(page, "cbOrientation", _("Orientation:"));
  FOrientation->addItems({_("Portrait"), _("Landscape")});
}

// Starts from the stored font and changes the three members only when a font was accepted.
void TPrefsDialog::PickPrinterFont() {
  QFont font = PrinterFont(FFontName, FFontSize, FFontStyle);
  if (!FDesktop.PickFont(this, font))
    return;
  FFontName = font.family();
  // A font whose size was set in pixels reports a point size of -1; the former size is kept then.
  FFontSize = font.pointSize() > 0 ? font.pointSize() : FFontSize;
  FFontStyle = FontStylesOf(font);
  ShowFont();
}

// 7 Folders
void TPrefsDialog::BuildFoldersPage() {
  QWidget *page = AddPage(_("Directories"), _("Directories"), true);
  // These row numbers (0 tasks, 1 logs, 2 temporary files, 3 settings) are used again in
  // StartFolder, PickStart, ShowFolderSettings and Settings.
  static const char *const rowNames[] = {"Task", "Log", "Temp", "Ini"};
  const QString rowLabels[] = {_("Backup tasks:"), _("Logs:"), _("Temporary files:"),
                               _("Settings and log files:")};
  for (int row = 0; row < FolderRows; ++row)
    MakeFolderRow(page, row, rowNames[row], rowLabels[row]);
  // The text depends on whether the command line gave the folder, so ShowFolderSettings sets it.
  FIniNote = new QLabel(page);
  FIniNote->setObjectName(QStringLiteral("laIniNote"));
  FIniNote->setWordWrap(true);
  qobject_cast<QFormLayout *>(page->layout())->addRow(FIniNote);
}

// 8 Other
void TPrefsDialog::BuildOtherPage() {
  QWidget *page = AddPage(_("Other"), _("Other settings"), true);
  QPushButton *taskBrowse =
      EditWithButton(qobject_cast<QFormLayout *>(page->layout()), _("Default backup task"),
                     FDefaultTask, "DefaultTask", _("Select default backup task"));
  connect(taskBrowse, &QPushButton::clicked, this, [this] {
    // An empty answer means the choice was cancelled, and the task entered before stays.
    const QString file = PickDefaultTask();
    if (!file.isEmpty())
      FDefaultTask->setText(file);
  });
  FDriveId = Field<QLineEdit>(page, "edDriveId", _("Volume folder"));
  // Backups made on Linux keep the full path of each source: the default
  // folder name for a drive letter (jobs of other systems) stays stored,
  // out of sight.
  if (auto *form = qobject_cast<QFormLayout *>(page->layout()))
    form->setRowVisible(FDriveId, false);
  FMinPwd = Spin(page, "edMinPwd", _("Shortest password:"), 5, 64);
  FMaxWait = Spin(page, "edMaxWait", _("Longest wait (s):"), 1, 60);
  FUseWizard = Field<QCheckBox>(page, "cbUseWizard", QString());
  FUseWizard->setText(_("Use wizard for new tasks"));
  FVssLog = Field<QCheckBox>(page, "cbVssLog", QString());
  FVssLog->setText(_("Create snapshot log"));
  // Linux does not lock files that other programs hold open: a backup reads
  // them as they are, so there is no snapshot whose steps could be logged.
  FVssLog->setEnabled(false);
  FVssLog->setToolTip(_("Linux reads open files without a snapshot: this option has no effect"));
  FSmtpLog = Field<QCheckBox>(page, "cbSmtpLog", QString());
  FSmtpLog->setText(_("Create SMTP log"));
  FContextMenu = Field<QCheckBox>(page, "cbContextMenu", QString());
  FContextMenu->setText(_("Insert entry in folder context menu"));
  // Checking it wants a default task to back up the folder by.
  connect(FContextMenu, &QCheckBox::clicked, this, [this](bool on) {
    // The handler hangs on clicked, which a call of setChecked does not send. SetSettings can
    // therefore tick the box without a file dialog opening.
    if (on && !QFileInfo(FDefaultTask->text()).isFile()) {
      const QString file = PickDefaultTask();
      if (!file.isEmpty())
        FDefaultTask->setText(file);
    }
  });
}

// Asks for a task file, beginning with the one in the field and with the task folder in use, or
// the default task folder when none is in use. Returns an empty text on cancel and leaves the
// field alone; the callers write the result into it.
QString TPrefsDialog::PickDefaultTask() {
  QString task = FDefaultTask->text();
  const QString folder = FFolders.CurrentTask.isEmpty() ? FFolders.Task : FFolders.CurrentTask;
  return GetDefaultTask(this, folder, task) ? task : QString();
}

// Makes an empty page and its entry in the list. The layout is installed before the page is
// returned, because Check, Field and the row helpers add to page->layout().
QWidget *TPrefsDialog::AddPage(const QString &name, const QString &caption, bool form) {
  auto *page = new QWidget(FPages);
  // Carried by the page itself, so ShowPage needs no table of captions beside the stack.
  page->setProperty("caption", caption);
  if (form)
    new QFormLayout(page);
  else
    new QVBoxLayout(page);
  // The widget and the list entry are always added together; a row of the list is used directly as
  // an index of the stack.
  FPages->addWidget(page);
  FPageList->addItem(name);
  return page;
}

// Builds one folder row: two choices, a path and a button, all within a box that keeps the two
// radio buttons apart from those of the other rows. The row number also picks the title of the
// folder dialog.
void TPrefsDialog::MakeFolderRow(QWidget *page, int row, const char *name, const QString &label) {
  TFolderRow &r = FRows[row];
  auto *box = new QWidget(page);
  auto *layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  r.Default = new QRadioButton(_("Default"), box);
  // Names follow the row, as in "rbTaskDefault", "edTaskDir" and "btTaskDir".
  r.Default->setObjectName(QStringLiteral("rb%1Default").arg(QLatin1String(name)));
  r.Selected = new QRadioButton(_("Selected"), box);
  r.Selected->setObjectName(QStringLiteral("rb%1Selected").arg(QLatin1String(name)));
  r.Edit = new QLineEdit(box);
  r.Edit->setObjectName(QStringLiteral("ed%1Dir").arg(QLatin1String(name)));
  r.Browse = new QPushButton(QStringLiteral("..."), box);
  r.Browse->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("...")) * 4);
  r.Browse->setObjectName(QStringLiteral("bt%1Dir").arg(QLatin1String(name)));
  static const char *const titles[] = {"Select folder for backup tasks", "Select log directory",
                                       "Select folder for temporary files",
                                       "Select folder for settings and log files"};
  r.Title = _(titles[row]);
  r.Browse->setToolTip(r.Title);
  layout->addWidget(r.Default);
  layout->addWidget(r.Selected);
  layout->addWidget(r.Edit, 1);
  layout->addWidget(r.Browse);
  qobject_cast<QFormLayout *>(page->layout())->addRow(label, box);
  // Connected to clicked and not to toggled: ShowFolderRow and BrowseFolder check these buttons
  // from code, and that must not open a folder dialog or overwrite the path.
  connect(r.Default, &QRadioButton::clicked, this, [this, row] { ChooseDefaultFolder(row); });
  connect(r.Selected, &QRadioButton::clicked, this, [this, row] { ChooseSelectedFolder(row); });
  connect(r.Browse, &QPushButton::clicked, this, [this, row] { BrowseFolder(row); });
}

QString TPrefsDialog::StartFolder(int row) const {
  // The task and temporary rows start in the task folder in use, the log
  // row in the settings folder, the settings row in the documents folder.
  switch (row) {
  case 0:
  case 2:
    return FFolders.CurrentTask;
  case 1:
    return FSettingsFolder;
  default:
    return FFolders.Documents;
  }
}

// Finds an existing folder for the folder dialog to open in. It begins with from, or with
// StartFolder when from is empty, and goes up until a folder exists: for "/data/a/b" with only
// "/data" there, it gives "/data".
QString TPrefsDialog::PickStart(int row, const QString &from) const {
  const QString home = row == 0 ? FFolders.Documents : row == 2 ? FFolders.Temp : FSettingsFolder;
  QString dir = from.isEmpty() ? StartFolder(row) : from;
  // The parent of the root is the root itself; the last test ends the loop there.
  while (!dir.isEmpty() && !QFileInfo(dir).isDir() && QFileInfo(dir).absolutePath() != dir)
    dir = QFileInfo(dir).absolutePath();
  // An empty path is no folder, so home is the answer when neither from nor StartFolder gave
  // anything to begin with.
  return QFileInfo(dir).isDir() ? dir : home;
}

void TPrefsDialog::ChooseDefaultFolder(int row) {
  TFolderRow &r = FRows[row];
  // The field is editable only while a selected folder is in use, so just then does it hold a path
  // worth keeping. On a second click on "Default" the field already shows the default folder,
  // which must not replace the remembered one.
  if (!r.Edit->isReadOnly())
    r.Remembered = r.Edit->text();
  r.Edit->setReadOnly(true);
  r.Edit->setText(r.DefaultFolder);
  // Shows the beginning of a long path; setting a text leaves the cursor, and so the view, at its
  // end.
  r.Edit->setCursorPosition(0);
}

// Brings back the path remembered from earlier, or asks for one when there is none. The field
// becomes editable only once there is a folder to put into it.
void TPrefsDialog::ChooseSelectedFolder(int row) {
  TFolderRow &r = FRows[row];
  QString folder = r.Remembered;
  if (folder.isEmpty()) {
    folder = PickStart(row, QString());
    if (!FDesktop.PickFolder(r.Title, folder) || folder.isEmpty()) {
      // Checking the button from code sends no clicked signal, so ChooseDefaultFolder does not
      // run. It need not: the field still shows the default folder and is still read-only.
      r.Default->setChecked(true);
      return;
    }
    r.Remembered = folder;
  }
  r.Edit->setReadOnly(false);
  r.Edit->setText(folder);
  r.Edit->setCursorPosition(0);
}

void TPrefsDialog::BrowseFolder(int row) {
  TFolderRow &r = FRows[row];
  // While "Default" is on, the field shows the default folder, so the dialog starts from the
  // remembered path instead; otherwise it starts from what is typed in the field.
  QString folder = PickStart(row, r.Default->isChecked() ? r.Remembered : r.Edit->text());
  if (!FDesktop.PickFolder(r.Title, folder) || folder.isEmpty())
    return;
  // From here on a folder was picked: the row switches to "Selected" by itself, whichever choice
  // was on before. A cancelled dialog has left everything as it was.
  r.Remembered = folder;
  r.Selected->setChecked(true);
  r.Edit->setReadOnly(false);
  r.Edit->setText(folder);
  r.Edit->setCursorPosition(0);
}

// Puts a row into one of three states. Fixed: the path came from the command line, the choices
// disappear and the path is only shown. Stored is empty: the default folder, read-only. Otherwise:
// the stored path, editable. DefaultFolder of the row must be set before the call.
void TPrefsDialog::ShowFolderRow(int row, const QString &stored, bool fixed) {
  TFolderRow &r = FRows[row];
  for (QWidget *w : std::initializer_list<QWidget *>{r.Default, r.Selected, r.Browse})
    w->setVisible(!fixed);
  r.Remembered = fixed ? QString() : stored;
  r.Fixed = fixed;
  if (fixed) {
    r.Edit->setReadOnly(true);
    r.Edit->setText(stored);
    r.Edit->setToolTip(_("The path was specified in the command line and cannot be changed"));
  } else if (stored.isEmpty()) {
    r.Default->setChecked(true);
    r.Edit->setReadOnly(true);
    r.Edit->setText(r.DefaultFolder);
  } else {
    r.Selected->setChecked(true);
    r.Edit->setReadOnly(false);
    r.Edit->setText(stored);
  }
  r.Edit->setCursorPosition(0);
}

// The folder chosen in a row, where empty stands for the default. A row set to "Selected" with a
// blank field also gives empty, and so counts as the default.
QString TPrefsDialog::RowFolder(int row) const {
  const TFolderRow &r = FRows[row];
  return r.Selected->isChecked() ? r.Edit->text().trimmed() : QString();
}

QListWidget *TPrefsDialog::MakeNoCompressList(QWidget *page) {
  auto *group = new QGroupBox(_("File types not to be compressed"), page);
  group->setObjectName(QStringLiteral("gbNoCompress"));
  auto *layout = new QHBoxLayout(group);
  auto *list = new QListWidget(group);
  list->setObjectName(QStringLiteral("lbNoCompress"));
  // Several types can be marked at once, for the button "Remove".
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  layout->addWidget(list, 1);
  auto *buttons = new QVBoxLayout;
  layout->addLayout(buttons);
  const QString caption = _("File types not to be compressed");
  // This helper is used only while the list is being built and may hold references. The actions
  // run long afterwards, so they take copies of the list pointer and the caption.
  const auto button = [&](const char *name, const QString &text,
                          const std::function<void()> &action) {
    auto *b = new QPushButton(text, group);
    b->setObjectName(QLatin1String(name));
    buttons->addWidget(b);
    connect(b, &QPushButton::clicked, this, action);
  };
  // A type is stored without its leading dot; none at all stands for files
  // without an extension.
  const auto typeOf = [](QString text) {
    // " .jpg " becomes "jpg" and ".tar.gz" becomes "tar.gz", since one dot is taken away at most;
    // a lone "." ends up empty and becomes NoExtType.
    text = text.trimmed();
    if (text.startsWith(u'.'))
      text.remove(0, 1);
    return text.isEmpty() ? QString::fromLatin1(NoExtType) : text;
  };
  button("btNoCompAdd", _("Add"), [this, list, caption, typeOf] {
    QString type;
    if (!Interaction().InputText(caption, _("Add file type"), type))
      return;
    list->addItem(typeOf(type));
    list->setCurrentRow(list->count() - 1);
  });
  button("btNoCompEdit", _("Change"), [this, list, caption] {
    QListWidgetItem *item = list->currentItem();
    if (!item)
      return;
    QString type = item->text();
    if (Interaction().InputText(caption, _("Edit file type"), type))
      item->setText(type);
  });
  button("btNoCompRemove", _("Remove"), [list, caption] {
    QList<int> rows;
    for (const QModelIndex &index : list->selectionModel()->selectedRows())
      rows << index.row();
    if (rows.isEmpty())
      return;
    // The selection comes in no promised order, and removal needs the rows ascending.
    std::sort(rows.begin(), rows.end());
    const QString question = rows.size() == 1 ? SafeFormat(_("Remove file type \"%s\" from list?"),
                                                           {list->item(rows[0])->text()})
                                              : _("Remove all selected file types from list?");
    if (!Interaction().ConfirmDialog(caption + u'\n' + question, false))
      return;
    // From the last row to the first: taking a row moves the ones below it up. With rows 1 and 3
    // marked, taking 3 first leaves row 1 where it was. takeItem hands the item over, hence the
    // delete.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
      delete list->takeItem(*it);
    // One removed: the entry that took its place (or the new last one).
    list->setCurrentRow(rows.size() == 1 ? std::min(rows[0], list->count() - 1) : 0);
  });
  button("btNoCompDefault", _("Default"), [list, caption] {
    if (!Interaction().ConfirmDialog(caption + u'\n' + _("Reset to default values?"), false))
      return;
    list->clear();
    // The default types are one comma text, the same form in which Settings stores the list.
    list->addItems(QString::fromLatin1(DefaultNoCompress).split(u',', Qt::SkipEmptyParts));
    list->setCurrentRow(0);
  });
  buttons->addStretch(1);
  qobject_cast<QFormLayout *>(page->layout())->addRow(group);
  return list;
}

void TPrefsDialog::ShowIconSample() {
  // One and a half times the height of the text, in whole pixels: 17 gives 25.
  const int size = fontMetrics().height() * 3 / 2;
  FIconSample->setPixmap(
      StyleSampleIcon(FIconStyle->currentIndex(), QStringLiteral("default"), QStringLiteral("ok"))
          .pixmap(size, size));
}

// Has to follow each change of FProxyPwd, or the number of bullets would still be that of the
// former password.
void TPrefsDialog::ShowProxyPassword() {
  FProxyPassword->setText(QString(FProxyPwd.size(), QChar(0x25CF)));
}

void TPrefsDialog::ShowFont() {
  // Reads like "Sans - 10pt".
  FFont->setText(FFontName + QStringLiteral(" - ") + QString::number(FFontSize) +
                 QStringLiteral("pt"));
  // Drawn in the face and style, at the size of the other fields.
  QFont shown = PrinterFont(FFontName, FFontSize, FFontStyle);
  // Only the copy for the field is changed; FFontSize keeps the real size, so a large printer font
  // does not make the field grow.
  shown.setPointSizeF(font().pointSizeF());
  FFont->setFont(shown);
}

void TPrefsDialog::ShowColours() {
  // The comment line as the list will draw it.
  for (QPushButton *button : {FComBg, FComFg}) {
    // Both buttons show the pair of colours together, so each looks like the finished comment
    // line. The palette is copied from the widget first, which keeps its other colours.
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, WinColour(FComBgCol));
    palette.setColor(QPalette::ButtonText, WinColour(FComFgCol));
    button->setPalette(palette);
  }
  QPalette palette = FComSample->palette();
  palette.setColor(QPalette::Window, WinColour(FComBgCol));
  palette.setColor(QPalette::WindowText, WinColour(FComFgCol));
  FComSample->setPalette(palette);
}

// Fits the log page to a level (0 off, 1 short, 2 long, 3 verbose). Fields are only hidden, not
// cleared: switching to "Off" and back brings the former ticks for printing and the log file into
// view again, and ReadLogSettings leaves them out while the level is "Off".
void TPrefsDialog::ShowLogLevel(int level) {
  // The extended choice belongs to "Short" and "Long"; printing and the log
  // file to every level but "Off".
  FLogExtended->setVisible(level == 1 || level == 2);
  FLogExtended->setText(level == 2 ? _("Show skipped files in log")
                                   : _("Show warnings and detailed error messages"));
  for (QWidget *w : std::initializer_list<QWidget *>{
           FLogPrint, FLogDelete, findChild<QWidget *>(QStringLiteral("paLogFile"))})
    w->setVisible(level != 0);
  // Set here as well, because the signal of FLogTaskFile comes only when its state changes, not
  // for the state it begins with.
  FLogDelete->setEnabled(FLogTaskFile->isChecked());
}

int TPrefsDialog::PageCount() const {
  return FPages->count();
}

// Shows a page whether the wish comes from the list or from code. A number outside the range, such
// as the -1 a list sends when no row is current, leads to the first page.
void TPrefsDialog::ShowPage(int page) {
  if (page < 0 || page >= FPages->count())
    page = 0;
  // Without a printer there is nothing to set on the printer page.
  if (page == 6 && FPrinter->count() == 0) {
    // The combo box is filled by SetSettings, so before that call the page counts as having no
    // printer too.
    Interaction().MessageDialog(_("No printers available on this system!"), mtInformation);
    page = FOldPage >= 0 && FOldPage != 6 ? FOldPage : 0;
    // The list already marks the printer page and is set back to the page still shown. Unblocked,
    // that would call ShowPage again from within itself.
    const QSignalBlocker blocker(FPageList);
    FPageList->setCurrentRow(page);
  }
  FOldPage = page;
  FPages->setCurrentIndex(page);
  // After a click the row already agrees and nothing happens. A call from code moves the mark,
  // which runs ShowPage a second time through the signal; that run finds the row right and ends.
  if (FPageList->currentRow() != page)
    FPageList->setCurrentRow(page);
  FTitle->setText(FPages->widget(page)->property("caption").toString());
}

void TPrefsDialog::ShowLogSettings(const TKlLogSettings &l) {
  {
    // Keeps the handler for a level chosen by hand from running. The box it would clear is set
    // from the stored bits below, and ShowLogLevel is called at the end of them.
    const QSignalBlocker blocker(FLogLevel);
    // The two lowest bits are the level, 0 to 3.
    FLogLevel->setCurrentIndex(l.LogMode & 3);
  }
  FLogSize->setValue(l.LogSize);
  FDecimalSizes->setChecked(l.DecimalSizes);
  FBinarySizes->setChecked(!l.DecimalSizes);
  // Set by hand too, since a pair that already stands as wanted sends no signal.
  FLogSize->setSuffix(l.DecimalSizes ? QStringLiteral(" kb") : QStringLiteral(" KiB"));
  FMailLogPrefix->setText(l.MailLogPrefix);
  // The other bits of LogMode, one for each choice. A value of 522 is 512 + 8 + 2: a task's own
  // log file, verify runs logged, level "Long".
  const std::pair<QAbstractButton *, int> logBits[] = {
      {FLogExtended, 4}, {FLogVerify, 8},   {FLogRestore, 16},  {FLogCleanup, 32},
      {FLogPrint, 64},   {FLogDelete, 256}, {FLogTaskFile, 512}};
  for (const auto &[box, bit] : logBits)
    box->setChecked(l.LogMode & bit);
  // A checked radio button of a pair ignores setChecked(false), so the loop alone cannot switch
  // the task's log file off; checking its partner does.
  FLogDefaultFile->setChecked((l.LogMode & 512) == 0);
  ShowLogLevel(l.LogMode & 3);
  // Values out of range are brought to the nearest allowed one, so a stored unit of 0 shows as
  // days.
  FLogDelCount->setValue(qBound(1, l.LogDelSettings.Count, 999));
  FLogDelUnit->setCurrentIndex(qBound(1, l.LogDelSettings.Mode, 4) - 1);
  // Needed beside the signal, which stays away when the unit is the one already shown.
  FLogDelCount->setToolTip(_("Number of ") + FLogDelUnit->currentText());
  // 2 stands for deleting at each start; any other value shows as on demand, which ReadLogSettings
  // writes as 1.
  FLogDelAuto->setChecked(l.LogDelSettings.Auto == 2);
  FLogDelDemand->setChecked(l.LogDelSettings.Auto != 2);
}

void TPrefsDialog::ShowPrinterSettings(const TPrinterSettings &p) {
  // Emptied first, so giving settings to the dialog again does not list the printers twice.
  FPrinter->clear();
  FPrinter->addItems(FDesktop.Printers());
  // An empty or unknown name selects the desktop's default printer.
  int printer = FPrinter->findText(p.PrtName);
  if (printer < 0)
    printer = FPrinter->findText(FDesktop.DefaultPrinter());
  // When the default printer is not in the list either, the first one is taken. On an empty list
  // this has no effect, and ShowPage then refuses the page.
  FPrinter->setCurrentIndex(std::max(printer, 0));
  const int margins[] = {p.Margins.Left, p.Margins.Top, p.Margins.Right, p.Margins.Bottom};
  for (int i = 0; i < 4; ++i)
    FMargins[i]->setValue(margins[i] / 100.0);
  FFontName = p.FontName;
  FFontSize = p.FontSize;
  FFontStyle = p.FontStyle;
  ShowFont();
  FOrientation->setCurrentIndex(p.Orientation == poLandscape ? 1 : 0);
}

void TPrefsDialog::ShowFolderSettings(const TKlDirectories &f) {
  // The default folders come before the calls of ShowFolderRow, which copies them into the fields.
  FRows[0].DefaultFolder = FFolders.Task;
  FRows[1].DefaultFolder = FSettingsFolder;
  FRows[2].DefaultFolder = FFolders.Temp;
  FRows[3].DefaultFolder = FFolders.Ini.isEmpty() ? FSettingsFolder : FFolders.Ini;
  // A folder whose Use flag is off was fixed by the command line; Settings then leaves its stored
  // path alone.
  ShowFolderRow(0, f.TaskDir, !f.UseTaskDir);
  ShowFolderRow(1, f.LogDir, !f.UseLogDir);
  ShowFolderRow(2, f.TempDir, !f.UseTempDir);
  // The settings folder: one chosen before (recorded for the user) while it
  // exists; the command line's cannot be changed here.
  QString iniFolder = f.IniLoc == ilRegistry ? FSettingsFolder : QString();
  if (!iniFolder.isEmpty() && !QFileInfo(iniFolder).isDir())
    iniFolder.clear();
  ShowFolderRow(3, f.IniLoc == ilCommand ? FSettingsFolder : iniFolder, f.IniLoc == ilCommand);
  // Read back from the row, so empty means the default folder, just as in the later comparison of
  // SettingsFolderChanged. A recorded folder that no longer exists counts as the default here.
  FOldIniFolder = RowFolder(3);
  FIniNote->setText(f.IniLoc == ilCommand
                        ? _("The path was specified in the command line and cannot be changed")
                        : _("Note: a user selected ini directory is recorded in the user's "
                            "settings of the suite"));
}

void TPrefsDialog::ReadLogSettings(TKlLogSettings &l) const {
  // The whole value is made anew: bits without a meaning stay 0, and a
  // choice the level does not offer is not stored.
  const int level = FLogLevel->currentIndex();
  l.LogMode = level;
  // These three are stored at each level, even "Off": ShowLogLevel does not hide their boxes.
  for (const auto &[box, bit] :
       {std::pair{FLogVerify, 8}, std::pair{FLogRestore, 16}, std::pair{FLogCleanup, 32}})
    if (box->isChecked())
      l.LogMode |= bit;
  if (level != 0) {
    // The bit for deleting earlier entries is written only along with the task's own log file.
    // Level "Long" with verify runs, a task's file and deletion gives 2 + 8 + 512 + 256 = 778.
    if (FLogTaskFile->isChecked())
      l.LogMode |= FLogDelete->isChecked() ? 512 | 256 : 512;
    if (FLogPrint->isChecked())
      l.LogMode |= 64;
  }
  if ((level == 1 || level == 2) && FLogExtended->isChecked())
    l.LogMode |= 4;
  l.LogDelSettings.Mode = FLogDelUnit->currentIndex() + 1;
  l.LogDelSettings.Count = FLogDelCount->value();
  l.LogDelSettings.Auto = FLogDelAuto->isChecked() ? 2 : 1;
  l.LogSize = FLogSize->value();
  l.DecimalSizes = FDecimalSizes->isChecked();
  l.MailLogPrefix = FMailLogPrefix->text();
}

void TPrefsDialog::ReadPrinterSettings(TPrinterSettings &p) const {
  // With no printer installed only the printer's name is emptied.
  p.PrtName = FPrinter->currentText();
  // Rounded and not cut off: 2.3 * 100 comes out slightly below 230 in floating point, and a plain
  // conversion to int would store 229.
  p.Margins = {int(qRound(FMargins[0]->value() * 100)), int(qRound(FMargins[1]->value() * 100)),
               int(qRound(FMargins[2]->value() * 100)), int(qRound(FMargins[3]->value() * 100))};
  p.FontName = FFontName;
  p.FontSize = FFontSize;
  p.FontStyle = FFontStyle;
  p.Orientation = FOrientation->currentIndex() == 1 ? poLandscape : poPortrait;
}

// Fills all pages from the settings and may be called again for others. Many fields report a
// change only when their value really changes, so parts that depend on another field are also set
// directly here.
void TPrefsDialog::SetSettings(const TKlSettings &settings, const QString &settingsFile) {
  FSettings = settings;
  // Comes before ShowFolderSettings, which uses it as the default for the log row and, if needed,
  // for the settings row.
  FSettingsFolder = NoTrailingSeparator(QFileInfo(settingsFile).absolutePath());
  const TKlViewSettings &v = settings.ViewSettings;
  // One of the two calls passes true, and that one switches the pair; a radio button that is on
  // ignores false.
  FSizeProgress->setChecked(v.SizeProgress);
  FCountProgress->setChecked(!v.SizeProgress);
  FStatusOnTop->setChecked(v.StatusOnTop);
  FPlaySound->setChecked(v.PlaySound);
  FShowToolTips->setChecked(v.ShowToolTips);
  FDarkMode->setChecked(v.DarkMode);
  FNotifications->setChecked(v.ShowNotifications);
  FWaitTime->setValue(v.AutoWaitTime);
  // The low four bits of ViewStyle are the style, and bit 16 locks it. A value of 17 shows "plain"
  // in a greyed field, and Settings hands 17 back unchanged.
  FIconStyle->setCurrentIndex((v.ViewStyle & 0xF) == 1 ? 1 : 0);
  FIconStyle->setEnabled((v.ViewStyle & 16) == 0);
  // Called directly, because selecting the entry that is already current sends no signal and the
  // sample would stay empty.
  ShowIconSample();
  FComBgCol = v.ComBgCol;
  FComFgCol = v.ComFgCol;
  ShowColours();
  FCustomCols = v.CustomCols.split(u',', Qt::SkipEmptyParts);
  AddCustomColour(FCustomCols, FComBgCol, 0);
  AddCustomColour(FCustomCols, FComFgCol, 1);
  const TKlStartSettings &s = settings.StartSettings;
  FNoSplash->setChecked(s.NoSplashScreen);
  FFailNotification->setChecked(s.FailNotification);
  FScanOnStart->setChecked(s.ScanOnStart);
  FCheckUpdates->setChecked(s.CheckUpdates);
  FStartupDelay->setValue(s.StartupDelay);
  FUseProxy->setChecked(s.ProxySettings.UseProxy);
  FProxyServer->setText(s.ProxySettings.Server);
  FProxyUser->setText(s.ProxySettings.Username);
  FProxyPwd = s.ProxySettings.Password;
  ShowProxyPassword();
  FProxyPort->setValue(s.ProxySettings.Port);
  const TKlShutdownSettings &d = settings.ShutdownSettings;
  // Hybrid sleep is offered only where the machine can do it.
  const bool hybrid = FDesktop.CanHybridSleep();
  // The entry is taken out or put back as needed, so a repeated call neither doubles it nor leaves
  // it behind.
  if (!hybrid && FDownMode->count() > 2)
    FDownMode->removeItem(2);
  else if (hybrid && FDownMode->count() == 2)
    FDownMode->addItem(_("Allow hybrid sleep"));
  // Stored hybrid sleep shows as power off where the entry is missing, and Settings then returns
  // power off.
  FDownMode->setCurrentIndex(d.DownMode == dmRestart                            ? 1
                             : d.DownMode == dmHybrid && FDownMode->count() > 2 ? 2
                                                                                : 0);
  FLock->setChecked(d.LockComputer);
  // Repeats what the handler of FLock does: its signal stays away when the lock does not change,
  // and an entry added just above is enabled at first.
  if (auto *model = qobject_cast<QStandardItemModel *>(FDownMode->model()); model && model->item(2))
    model->item(2)->setEnabled(!d.LockComputer);
  if (d.LockComputer && FDownMode->currentIndex() == 2)
    FDownMode->setCurrentIndex(0);
  FShutdownDelay->setValue(d.ShutdownDelay);
  const TKlCopySettings &c = settings.CopySettings;
  // Any number other than 0 and 2 shows as zip.
  FCompMode->setCurrentIndex(c.CompMode == 0 ? 0 : c.CompMode == 2 ? 2 : 1);
  // Stored in bytes, shown in whole KiB: 1048576 shows as 1024. A size that is no multiple of 1024
  // loses the rest, so 100000 shows as 97 and comes back as 99328.
  FBufferSize->setValue(c.BufferSize / 1024);
  FFtpBufferSize->setValue(c.FTPBufferSize / 1024);
  FNoCompress->clear();
  FNoCompress->addItems(c.NoCompress.split(u',', Qt::SkipEmptyParts));
  const TKlSecCopySettings &k = settings.SecCopySettings;
  FBakPrefix->setText(k.BakPrefix);
  FBakSuffix->setText(k.BakSuffix);
  FSyncPrefix->setText(k.SyncPrefix);
  FSyncSuffix->setText(k.SyncSuffix);
  // A number outside 0 to 2 shows as the nearest format.
  FDateFormat->setCurrentIndex(qBound(0, k.FileDateFormat, 2));
  ShowLogSettings(settings.LogSettings);
  ShowPrinterSettings(settings.PrinterSettings);
  ShowFolderSettings(settings.Directories);
  const TKlOtherSettings &o = settings.OtherSettings;
  FDefaultTask->setText(o.DefaultTask);
  FDriveId->setText(o.DefDriveId);
  FMinPwd->setValue(o.MinPwdLength);
  FMaxWait->setValue(o.MaxWaitTime);
  FUseWizard->setChecked(o.UseWizard);
  FVssLog->setChecked(false); // no effect here; the stored value stays
  FSmtpLog->setChecked(o.SMTPLog);
  // The entry counts as there when it is the user's and its default task
  // exists; one installed for all users is not the user's to change.
  const bool machine = IsMachineFolderAction();
  const bool user = IsUserFolderAction();
  // The base itself is corrected to what is found on the system. Settings returns this value when
  // the box is greyed out.
  FSettings.OtherSettings.ContextMenu = user && QFileInfo(o.DefaultTask).isFile();
  FContextMenu->setEnabled(!machine);
  FContextMenu->setChecked(!machine && FSettings.OtherSettings.ContextMenu);
}

// Builds the result without changing the dialog, so it can be called more than once with the same
// outcome. What has no field, or whose field is locked, keeps the value SetSettings was given.
TKlSettings TPrefsDialog::Settings() const {
  TKlSettings settings = FSettings;
  TKlViewSettings &v = settings.ViewSettings;
  v.WindowActions = {};
  // Compared before ShowToolTips is overwritten below; afterwards the two would always be equal
  // and the action would not be noted.
  if (FShowToolTips->isChecked() != v.ShowToolTips)
    v.WindowActions.Include(waToolTips);
  v.SizeProgress = FSizeProgress->isChecked();
  v.StatusOnTop = FStatusOnTop->isChecked();
  v.PlaySound = FPlaySound->isChecked();
  v.ShowToolTips = FShowToolTips->isChecked();
  v.DarkMode = FDarkMode->isChecked();
  v.ShowNotifications = FNotifications->isChecked();
  v.AutoWaitTime = FWaitTime->value();
  // While the style is not locked, the whole value is replaced by 0 or 1; a locked one keeps its
  // bit 16.
  if ((v.ViewStyle & 16) == 0)
    v.ViewStyle = FIconStyle->currentIndex();
  v.ComBgCol = FComBgCol;
  v.ComFgCol = FComFgCol;
  v.CustomCols = FCustomCols.join(u',');
  TKlStartSettings &s = settings.StartSettings;
  s.NoSplashScreen = FNoSplash->isChecked();
  s.FailNotification = FFailNotification->isChecked();
  s.ScanOnStart = FScanOnStart->isChecked();
  // Needs the former CheckUpdates, so it stands before the line that replaces it. A changed proxy
  // sets the same flag further down.
  s.UpdateChg = FCheckUpdates->isChecked() != s.CheckUpdates;
  s.CheckUpdates = FCheckUpdates->isChecked();
  s.StartupDelay = FStartupDelay->value();
  const TProxyParams proxy{FUseProxy->isChecked(), FProxyServer->text().trimmed(),
                           FProxyUser->text(), FProxyPwd, FProxyPort->value()};
  if (!(proxy == s.ProxySettings))
    s.UpdateChg = true;
  s.ProxySettings = proxy;
  TKlShutdownSettings &d = settings.ShutdownSettings;
  d.DownMode = FDownMode->currentIndex() == 1   ? dmRestart
               : FDownMode->currentIndex() == 2 ? dmHybrid
                                                : dmShutdown;
  d.LockComputer = FLock->isChecked();
  d.ShutdownDelay = FShutdownDelay->value();
  TKlCopySettings &c = settings.CopySettings;
  c.CompMode = FCompMode->currentIndex() == 0 ? 0 : FCompMode->currentIndex() == 2 ? 2 : 1;
  c.BufferSize = FBufferSize->value() * 1024;
  c.FTPBufferSize = FFtpBufferSize->value() * 1024;
  QStringList types;
  for (int i = 0; i < FNoCompress->count(); ++i)
    types << FNoCompress->item(i)->text();
  c.NoCompress = types.join(u',');
  TKlSecCopySettings &k = settings.SecCopySettings;
  // Freshly made, it holds the initial prefixes and suffixes, which stand in for fields that were
  // emptied.
  const TKlSecCopySettings initial;
  const auto orInitial = [](const QString &text, const QString &def) {
    return text.isEmpty() ? def : text;
  };
  k.BakPrefix = orInitial(FBakPrefix->text(), initial.BakPrefix);
  k.BakSuffix = orInitial(FBakSuffix->text(), initial.BakSuffix);
  k.SyncPrefix = orInitial(FSyncPrefix->text(), initial.SyncPrefix);
  k.SyncSuffix = orInitial(FSyncSuffix->text(), initial.SyncSuffix);
  SetFileDateFormat(k, FDateFormat->currentIndex());
  ReadLogSettings(settings.LogSettings);
  ReadPrinterSettings(settings.PrinterSettings);
  TKlDirectories &f = settings.Directories;
  // A path from the command line must not end up in the stored folder, so only rows that could be
  // edited are read.
  if (f.UseTaskDir)
    f.TaskDir = RowFolder(0);
  if (f.UseLogDir)
    f.LogDir = RowFolder(1);
  if (f.UseTempDir)
    f.TempDir = RowFolder(2);
  // Records only whether a folder of the user's own is in use. The path is not part of these
  // settings; the caller gets it from NewSettingsFolder.
  if (f.IniLoc != ilCommand)
    f.IniLoc = RowFolder(3).isEmpty() ? ilNormal : ilRegistry;
  TKlOtherSettings &o = settings.OtherSettings;
  o.DefaultTask = FDefaultTask->text();
  o.DefDriveId = FDriveId->text();
  // The stored name has to hold a question mark: "Vol" becomes "Vol?", and an empty name becomes
  // "?".
  if (!o.DefDriveId.contains(u'?'))
    o.DefDriveId += u'?';
  o.MinPwdLength = FMinPwd->value();
  o.MaxWaitTime = FMaxWait->value();
  o.UseWizard = FUseWizard->isChecked();
  o.SMTPLog = FSmtpLog->isChecked();
  // A greyed box is not a choice of the person, so the state found by SetSettings is returned for
  // it.
  o.ContextMenu =
      FContextMenu->isEnabled() ? FContextMenu->isChecked() : FSettings.OtherSettings.ContextMenu;
  return settings;
}

// Both sides are cleaned first, so a trailing slash alone is no change. A folder given on the
// command line never counts as changed.
bool TPrefsDialog::SettingsFolderChanged() const {
  return FSettings.Directories.IniLoc != ilCommand &&
         NoTrailingSeparator(RowFolder(3)) != NoTrailingSeparator(FOldIniFolder);
}

// Empty has two meanings: nothing changed, or back to the default folder. Ask
// SettingsFolderChanged to tell them apart before passing the result to SwitchSettingsFolder.
QString TPrefsDialog::NewSettingsFolder() const {
  return SettingsFolderChanged() ? NoTrailingSeparator(RowFolder(3)) : QString();
}

// Moves the settings to another folder, step by step: create it, try writing, copy the files,
// record the path. Each failure sets errorText and returns false; files copied up to then stay
// there. On success errorText is left untouched.
bool SwitchSettingsFolder(const QString &folder, const QString &settingsFile, QString &errorText) {
  const QString target = NoTrailingSeparator(folder);
  TRegistryFile registry(TRegistryHive::rhCurrentUser);
  const QString key = QString::fromLatin1(SuiteRegistryKey);
  // No folder means back to the default: the recorded path is removed and no file is copied.
  if (target.isEmpty()) {
    if (!registry.DeleteValue(key, QStringLiteral("IniPath"))) {
      errorText = registry.ErrorText();
      return false;
    }
    return true;
  }
  // Also succeeds when the folder is already there.
  if (!QDir().mkpath(target)) {
    errorText = SafeFormat(_("Could not create directory \"%s\"!"), {target});
    return false;
  }
  // A file can be written there (and is removed again).
  {
    // A save file writes under a temporary name and renames on commit, so this tries both creating
    // and renaming in the folder. If a step fails, the temporary file is dropped when probe goes
    // out of scope.
    QSaveFile probe(target + QStringLiteral("/.kelbrin-write-test"));
    if (!probe.open(QIODevice::WriteOnly) || probe.write("test") != 4 || !probe.commit()) {
      errorText = SafeFormat(_("Cannot write to directory \"%s\"!"), {target});
      return false;
    }
    QFile::remove(target + QStringLiteral("/.kelbrin-write-test"));
  }
  // The settings files next to each other in the new folder; existing files
  // there are kept (the user may return to an earlier place).
  const QStringList files = {settingsFile, ProgramContext().CfgFileName};
  for (const QString &file : files) {
    // A settings file that was never written is nothing to copy and no failure.
    if (file.isEmpty() || !QFileInfo(file).isFile())
      continue;
    const QString to = target + u'/' + QFileInfo(file).fileName();
    if (QFileInfo::exists(to))
      continue;
    if (!QFile::copy(file, to)) {
      errorText = SafeFormat(_("Could not copy \"%s\" to \"%s\"!"), {file, to});
      return false;
    }
  }
  // Recorded last: if anything before fails, the former record still stands and points to the
  // folder used until now.
  if (!registry.WriteString(key, QStringLiteral("IniPath"), target)) {
    errorText = registry.ErrorText();
    return false;
  }
  return true;
}

} // namespace kelbrin
