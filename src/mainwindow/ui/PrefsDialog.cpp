#include "mainwindow/ui/PrefsDialog.h"

#include "controls/HelpKey.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/InitProg.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "platform/RegistryFile.h"
#include "task/KeptCopyNames.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

QCheckBox *Check(QWidget *page, const char *name, const QString &caption) {
  auto *box = new QCheckBox(caption, page);
  box->setObjectName(QLatin1String(name));
  page->layout()->addWidget(box);
  return box;
}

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
  spin->setRange(0, 3600);
  text->setBuddy(spin);
  row->addWidget(text);
  row->addWidget(spin);
  row->addStretch(1);
  qobject_cast<QBoxLayout *>(page->layout())->addLayout(row);
  return spin;
}

QColor WinColour(int value) {
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QString NoTrailingSeparator(const QString &folder) {
  QString f = QDir::cleanPath(folder);
  return f == QStringLiteral(".") ? QString() : f;
}

} // namespace

TPrefsDialog::TPrefsDialog(QWidget *parent) : TKlDialog(parent) {
  SetHelpTopic(this, QStringLiteral("kl-prefs.html"));
  setObjectName(QStringLiteral("PrefsDialog"));
  setWindowTitle(GetWindowCaption(_("Preferences"), QString()));
  auto *outer = new QVBoxLayout(this);
  auto *row = new QHBoxLayout;
  FPageList = new QListWidget(this);
  FPageList->setObjectName(QStringLiteral("lbPages"));
  row->addWidget(FPageList);
  auto *right = new QVBoxLayout;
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

  // 0 View
  QWidget *page = AddPage(_("View"), _("View settings"));
  FSizeProgress = Check(page, "cbSizeProgress", _("Show progress by file size"));
  FStatusOnTop = Check(page, "cbStatusOnTop", _("Progress window always on top"));
  FPlaySound = Check(page, "cbPlaySound", _("Play sounds"));
  FShowToolTips = Check(page, "cbShowToolTips", _("Show tool tips"));
  FDarkMode = Check(page, "cbDarkMode", _("Dark style"));
  FNotifications = Check(page, "cbNotifications", _("Show notifications"));
  FWaitTime = SpinRow(page, "edWaitTime", _("Close on automatic backups after (s):"));
  FWaitTime->setRange(1, 20);
  auto *iconRow = new QHBoxLayout;
  iconRow->addWidget(new QLabel(_("Icons:"), page));
  FIconStyle = new QComboBox(page);
  FIconStyle->setObjectName(QStringLiteral("cbIconStyle"));
  FIconStyle->addItems({_("default"), _("plain")});
  FIconStyle->setToolTip(_("Takes effect after a restart of the program"));
  iconRow->addWidget(FIconStyle);
  iconRow->addStretch(1);
  qobject_cast<QVBoxLayout *>(page->layout())->addLayout(iconRow);
  auto *colourRow = new QHBoxLayout;
  colourRow->addWidget(new QLabel(_("Comment lines:"), page));
  FComBg = new QPushButton(_("Background ..."), page);
  FComBg->setObjectName(QStringLiteral("btComBg"));
  FComFg = new QPushButton(_("Font colour ..."), page);
  FComFg->setObjectName(QStringLiteral("btComFg"));
  colourRow->addWidget(FComBg);
  colourRow->addWidget(FComFg);
  colourRow->addStretch(1);
  qobject_cast<QVBoxLayout *>(page->layout())->addLayout(colourRow);
  for (QPushButton *button : {FComBg, FComFg})
    connect(button, &QPushButton::clicked, this, [this, button] {
      int &value = button == FComBg ? FComBgCol : FComFgCol;
      const QColor chosen = QColorDialog::getColor(WinColour(value), this, button->text());
      if (chosen.isValid()) {
        value = chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16);
        ShowColours();
      }
    });
  qobject_cast<QVBoxLayout *>(page->layout())->addStretch(1);

  // 1 Program start
  page = AddPage(_("Program start"), _("Settings for program start"));
  FNoSplash = Check(page, "cbNoSplash", _("No start screen"));
  FFailNotification = Check(page, "cbFailNotification", _("Notify about failed backups"));
  FScanOnStart = Check(page, "cbScanOnStart", _("Scan source folders on start"));
  FCheckUpdates = Check(page, "cbCheckUpdates", _("Check for updates"));
  FStartupDelay = SpinRow(page, "edStartupDelay", _("Delay of automatic backups (s):"));
  FStartupDelay->setRange(5, 3600);
  auto *proxy = new QGroupBox(_("Proxy for updates"), page);
  proxy->setObjectName(QStringLiteral("gbProxy"));
  auto *proxyForm = new QFormLayout(proxy);
  FUseProxy = new QCheckBox(_("Use proxy for updates"), proxy);
  FUseProxy->setObjectName(QStringLiteral("cbUseProxy"));
  proxyForm->addRow(FUseProxy);
  const auto proxyField = [proxy, proxyForm](const char *name, const QString &label) {
    auto *edit = new QLineEdit(proxy);
    edit->setObjectName(QLatin1String(name));
    proxyForm->addRow(label, edit);
    return edit;
  };
  FProxyServer = proxyField("edProxyServer", _("Server:"));
  FProxyUser = proxyField("edProxyUser", _("User:"));
  FProxyPassword = proxyField("edProxyPassword", _("Password:"));
  FProxyPassword->setEchoMode(QLineEdit::Password);
  FProxyPort = new QSpinBox(proxy);
  FProxyPort->setObjectName(QStringLiteral("edProxyPort"));
  FProxyPort->setRange(0, 65535);
  proxyForm->addRow(_("Port:"), FProxyPort);
  page->layout()->addWidget(proxy);
  qobject_cast<QVBoxLayout *>(page->layout())->addStretch(1);

  // 2 Shutdown
  page = AddPage(_("Shutdown"), _("Settings for backups on shutdown"), true);
  FDownMode = Field<QComboBox>(page, "cbDownMode", _("After the backups:"));
  FDownMode->addItems({_("Power off"), _("Restart"), _("Allow hybrid sleep")});
  FLock = Field<QCheckBox>(page, "cbLock", QString());
  FLock->setText(_("Lock the screen during the backups"));
  FShutdownDelay = Spin(page, "edShutdownDelay", _("Delay (s):"), 0, 600);

  // 3 Copy
  page = AddPage(_("Copy"), _("Copy settings"), true);
  FCompMode = Field<QComboBox>(page, "cbCompMode", _("New tasks:"));
  FCompMode->addItems({_("No compression"), _("Compress as zip"), _("Compress as gz")});
  FBufferSize = Spin(page, "edBufferSize", _("Copy buffer (KiB):"), 64, 16384);
  FFtpBufferSize = Spin(page, "edFtpBufferSize", _("FTP buffer (KiB):"), 64, 16384);
  FBufferSize->setSingleStep(64);
  FFtpBufferSize->setSingleStep(64);
  FNoCompress = Field<QLineEdit>(page, "edNoCompress", _("File types not to be compressed:"));

  // 4 Security copies
  page = AddPage(_("Security copies"), _("Settings for security copies"), true);
  FBakPrefix = Field<QLineEdit>(page, "edBakPrefix", _("Prefix of kept copies:"));
  FBakSuffix = Field<QLineEdit>(page, "edBakSuffix", _("Suffix of kept copies:"));
  FSyncPrefix = Field<QLineEdit>(page, "edSyncPrefix", _("Prefix on synchronisation:"));
  FSyncSuffix = Field<QLineEdit>(page, "edSyncSuffix", _("Suffix on synchronisation:"));
  FDateFormat = Field<QComboBox>(page, "cbDateFormat", _("Time stamp in names:"));
  for (const TFileDateFormat &format : FileDateFormats)
    FDateFormat->addItem(FormatFileDate(format.Fmt, QDateTime::currentDateTime()));

  // 5 Log
  page = AddPage(_("Log"), _("Log settings"), true);
  FLogLevel = Field<QComboBox>(page, "cbLogLevel", _("Level:"));
  FLogLevel->addItems({_("Off"), _("Short"), _("Long"), _("Verbose")});
  FLogSize = Spin(page, "edLogSize", _("Largest log (kB):"), 50, 10000);
  FLogSize->setSingleStep(100);
  FDecimalSizes = Field<QCheckBox>(page, "cbDecimalSizes", QString());
  FDecimalSizes->setText(_("Decimal (kB, MB)"));
  FMailLogPrefix = Field<QLineEdit>(page, "edMailLogPrefix", _("Prefix of mailed logs:"));
  const auto logCheck = [page](const char *name, const QString &caption) {
    auto *box = new QCheckBox(caption, page);
    box->setObjectName(QLatin1String(name));
    qobject_cast<QFormLayout *>(page->layout())->addRow(box);
    return box;
  };
  FLogExtended = logCheck("cbLogExtended", _("Extended (warnings, skipped files)"));
  FLogVerify = logCheck("cbLogVerify", _("Log verify runs"));
  FLogRestore = logCheck("cbLogRestore", _("Log restore runs"));
  FLogCleanup = logCheck("cbLogCleanup", _("Log clean-up runs"));
  FLogPrint = logCheck("cbLogPrint", _("Print the log after a backup"));
  FLogDelete = logCheck("cbLogDelete", _("Delete previous log entries"));
  FLogTaskFile = logCheck("cbLogTaskFile", _("A log file for each task"));
  auto *deleteRow = new QWidget(page);
  auto *deleteLayout = new QHBoxLayout(deleteRow);
  deleteLayout->setContentsMargins(0, 0, 0, 0);
  FLogDelCount = new QSpinBox(deleteRow);
  FLogDelCount->setObjectName(QStringLiteral("edLogDelCount"));
  FLogDelCount->setRange(1, 999);
  FLogDelUnit = new QComboBox(deleteRow);
  FLogDelUnit->setObjectName(QStringLiteral("cbLogDelUnit"));
  FLogDelUnit->addItems({_("day(s)"), _("week(s)"), _("month(s)"), _("year(s)")});
  FLogDelDemand = new QRadioButton(_("On demand"), deleteRow);
  FLogDelDemand->setObjectName(QStringLiteral("rbLogDelDemand"));
  FLogDelAuto = new QRadioButton(_("Automatically on startup"), deleteRow);
  FLogDelAuto->setObjectName(QStringLiteral("rbLogDelAuto"));
  deleteLayout->addWidget(FLogDelCount);
  deleteLayout->addWidget(FLogDelUnit);
  deleteLayout->addWidget(FLogDelDemand);
  deleteLayout->addWidget(FLogDelAuto);
  deleteLayout->addStretch(1);
  qobject_cast<QFormLayout *>(page->layout())->addRow(_("Delete log files older than"), deleteRow);

  // 6 Printer
  page = AddPage(_("Printer"), _("Printer settings"), true);
  FPrinter = Field<QLineEdit>(page, "edPrinter", _("Printer:"));
  FPrinter->setPlaceholderText(_("The desktop's default printer"));
  static const char *const marginNames[] = {"edMarginLeft", "edMarginTop", "edMarginRight",
                                            "edMarginBottom"};
  static const char *const marginLabels[] = {
      "Left margin (cm):", "Top margin (cm):", "Right margin (cm):", "Bottom margin (cm):"};
  for (int i = 0; i < 4; ++i) {
    FMargins[i] = Field<QDoubleSpinBox>(page, marginNames[i], _(marginLabels[i]));
    FMargins[i]->setRange(0, 10);
    FMargins[i]->setSingleStep(0.1);
    FMargins[i]->setDecimals(2);
  }
  FFont = Field<QFontComboBox>(page, "cbFont", _("Font:"));
  FFontSize = Spin(page, "edFontSize", _("Font size:"), 4, 48);
  FOrientation = Field<QComboBox>(page, "cbOrientation", _("Orientation:"));
  FOrientation->addItems({_("Portrait"), _("Landscape")});

  // 7 Folders
  page = AddPage(_("Directories"), _("Directories"), true);
  FTaskDir = FolderRow(page, "edTaskDir", _("Backup tasks:"));
  FLogDir = FolderRow(page, "edLogDir", _("Logs:"));
  FTempDir = FolderRow(page, "edTempDir", _("Temporary files:"));
  FIniDir = FolderRow(page, "edIniDir", _("Settings:"));
  FIniDir->setToolTip(_("The settings move to this folder when you confirm."));
  for (QLineEdit *edit : {FTaskDir, FLogDir, FTempDir})
    edit->setPlaceholderText(_("Default"));

  // 8 Other
  page = AddPage(_("Other"), _("Other settings"), true);
  FDefaultTask = Field<QLineEdit>(page, "edDefaultTask", _("Default task:"));
  FDriveId = Field<QLineEdit>(page, "edDriveId", _("Drive identifier:"));
  FMinPwd = Spin(page, "edMinPwd", _("Shortest password:"), 5, 64);
  FMaxWait = Spin(page, "edMaxWait", _("Longest wait (s):"), 1, 60);
  FUseWizard = Field<QCheckBox>(page, "cbUseWizard", QString());
  FUseWizard->setText(_("New tasks with the wizard"));
  FVssLog = Field<QCheckBox>(page, "cbVssLog", QString());
  FVssLog->setText(_("Log of snapshots"));
  FSmtpLog = Field<QCheckBox>(page, "cbSmtpLog", QString());
  FSmtpLog->setText(_("Log of mail delivery (KlSmtp.log)"));

  // The page names show whole.
  FPageList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FPageList->setFixedWidth(FPageList->sizeHintForColumn(0) + 2 * FPageList->frameWidth() +
                           fontMetrics().averageCharWidth() * 2);
  connect(FPageList, &QListWidget::currentRowChanged, this, [this](int row) { ShowPage(row); });
  ShowPage(0);
}

QWidget *TPrefsDialog::AddPage(const QString &name, const QString &caption, bool form) {
  auto *page = new QWidget(FPages);
  page->setProperty("caption", caption);
  if (form)
    new QFormLayout(page);
  else
    new QVBoxLayout(page);
  FPages->addWidget(page);
  FPageList->addItem(name);
  return page;
}

QLineEdit *TPrefsDialog::FolderRow(QWidget *page, const char *name, const QString &label) {
  auto *row = new QWidget(page);
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *edit = new QLineEdit(row);
  edit->setObjectName(QLatin1String(name));
  layout->addWidget(edit, 1);
  auto *browse = new QPushButton(_("..."), row);
  browse->setObjectName(QLatin1String(name) + QStringLiteral("Btn"));
  layout->addWidget(browse);
  qobject_cast<QFormLayout *>(page->layout())->addRow(label, row);
  connect(browse, &QPushButton::clicked, this, [this, edit, label] {
    const QString start = edit->text().isEmpty() ? QDir::homePath() : edit->text();
    const QString folder = QFileDialog::getExistingDirectory(this, label, start);
    if (!folder.isEmpty())
      edit->setText(folder);
  });
  return edit;
}

void TPrefsDialog::ShowColours() {
  // The comment line as the list will draw it.
  for (QPushButton *button : {FComBg, FComFg}) {
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, WinColour(FComBgCol));
    palette.setColor(QPalette::ButtonText, WinColour(FComFgCol));
    button->setPalette(palette);
  }
}

int TPrefsDialog::PageCount() const {
  return FPages->count();
}

void TPrefsDialog::ShowPage(int page) {
  if (page < 0 || page >= FPages->count())
    page = 0;
  FPages->setCurrentIndex(page);
  if (FPageList->currentRow() != page)
    FPageList->setCurrentRow(page);
  FTitle->setText(FPages->widget(page)->property("caption").toString());
}

void TPrefsDialog::SetSettings(const TKlSettings &settings, const QString &settingsFile) {
  FSettings = settings;
  FSettingsFolder = NoTrailingSeparator(QFileInfo(settingsFile).absolutePath());
  const TKlViewSettings &v = settings.ViewSettings;
  FSizeProgress->setChecked(v.SizeProgress);
  FStatusOnTop->setChecked(v.StatusOnTop);
  FPlaySound->setChecked(v.PlaySound);
  FShowToolTips->setChecked(v.ShowToolTips);
  FDarkMode->setChecked(v.DarkMode);
  FNotifications->setChecked(v.ShowNotifications);
  FWaitTime->setValue(v.AutoWaitTime);
  FIconStyle->setCurrentIndex((v.ViewStyle & 0xF) == 1 ? 1 : 0);
  FIconStyle->setEnabled((v.ViewStyle & 16) == 0);
  FComBgCol = v.ComBgCol;
  FComFgCol = v.ComFgCol;
  ShowColours();
  const TKlStartSettings &s = settings.StartSettings;
  FNoSplash->setChecked(s.NoSplashScreen);
  FFailNotification->setChecked(s.FailNotification);
  FScanOnStart->setChecked(s.ScanOnStart);
  FCheckUpdates->setChecked(s.CheckUpdates);
  FStartupDelay->setValue(s.StartupDelay);
  FUseProxy->setChecked(s.ProxySettings.UseProxy);
  FProxyServer->setText(s.ProxySettings.Server);
  FProxyUser->setText(s.ProxySettings.Username);
  FProxyPassword->setText(s.ProxySettings.Password);
  FProxyPort->setValue(s.ProxySettings.Port);
  const TKlShutdownSettings &d = settings.ShutdownSettings;
  FDownMode->setCurrentIndex(d.DownMode == dmRestart ? 1 : d.DownMode == dmHybrid ? 2 : 0);
  FLock->setChecked(d.LockComputer);
  FShutdownDelay->setValue(d.ShutdownDelay);
  const TKlCopySettings &c = settings.CopySettings;
  FCompMode->setCurrentIndex(c.CompMode == 0 ? 0 : c.CompMode == 2 ? 2 : 1);
  FBufferSize->setValue(c.BufferSize / 1024);
  FFtpBufferSize->setValue(c.FTPBufferSize / 1024);
  FNoCompress->setText(c.NoCompress);
  FNoCompress->setCursorPosition(0);
  const TKlSecCopySettings &k = settings.SecCopySettings;
  FBakPrefix->setText(k.BakPrefix);
  FBakSuffix->setText(k.BakSuffix);
  FSyncPrefix->setText(k.SyncPrefix);
  FSyncSuffix->setText(k.SyncSuffix);
  FDateFormat->setCurrentIndex(qBound(0, k.FileDateFormat, 2));
  const TKlLogSettings &l = settings.LogSettings;
  FLogLevel->setCurrentIndex(l.LogMode & 3);
  FLogSize->setValue(l.LogSize);
  FDecimalSizes->setChecked(l.DecimalSizes);
  FMailLogPrefix->setText(l.MailLogPrefix);
  const std::pair<QCheckBox *, int> logBits[] = {
      {FLogExtended, 4}, {FLogVerify, 8},   {FLogRestore, 16},  {FLogCleanup, 32},
      {FLogPrint, 64},   {FLogDelete, 256}, {FLogTaskFile, 512}};
  for (const auto &[box, bit] : logBits)
    box->setChecked(l.LogMode & bit);
  FLogDelCount->setValue(qBound(1, l.LogDelSettings.Count, 999));
  FLogDelUnit->setCurrentIndex(qBound(1, l.LogDelSettings.Mode, 4) - 1);
  FLogDelAuto->setChecked(l.LogDelSettings.Auto == 2);
  FLogDelDemand->setChecked(l.LogDelSettings.Auto != 2);
  const TPrinterSettings &p = settings.PrinterSettings;
  FPrinter->setText(p.PrtName);
  const int margins[] = {p.Margins.Left, p.Margins.Top, p.Margins.Right, p.Margins.Bottom};
  for (int i = 0; i < 4; ++i)
    FMargins[i]->setValue(margins[i] / 100.0);
  FFont->setCurrentFont(QFont(p.FontName));
  FShownFont = FFont->currentFont().family();
  FFontSize->setValue(p.FontSize);
  FOrientation->setCurrentIndex(p.Orientation == poLandscape ? 1 : 0);
  const TKlDirectories &f = settings.Directories;
  FTaskDir->setText(f.TaskDir);
  FLogDir->setText(f.LogDir);
  FTempDir->setText(f.TempDir);
  FTaskDir->setReadOnly(!f.UseTaskDir);
  FLogDir->setReadOnly(!f.UseLogDir);
  FTempDir->setReadOnly(!f.UseTempDir);
  FIniDir->setText(FSettingsFolder);
  for (QLineEdit *edit : {FTaskDir, FLogDir, FTempDir, FIniDir})
    edit->setCursorPosition(0);
  FIniDir->setReadOnly(f.IniLoc == ilCommand);
  if (f.IniLoc == ilCommand)
    FIniDir->setToolTip(_("The path was specified in the command line and cannot be changed"));
  const TKlOtherSettings &o = settings.OtherSettings;
  FDefaultTask->setText(o.DefaultTask);
  FDriveId->setText(o.DefDriveId);
  FMinPwd->setValue(o.MinPwdLength);
  FMaxWait->setValue(o.MaxWaitTime);
  FUseWizard->setChecked(o.UseWizard);
  FVssLog->setChecked(o.VssLog);
  FSmtpLog->setChecked(o.SMTPLog);
}

TKlSettings TPrefsDialog::Settings() const {
  TKlSettings settings = FSettings;
  TKlViewSettings &v = settings.ViewSettings;
  v.WindowActions = {};
  if (FShowToolTips->isChecked() != v.ShowToolTips)
    v.WindowActions.Include(waToolTips);
  v.SizeProgress = FSizeProgress->isChecked();
  v.StatusOnTop = FStatusOnTop->isChecked();
  v.PlaySound = FPlaySound->isChecked();
  v.ShowToolTips = FShowToolTips->isChecked();
  v.DarkMode = FDarkMode->isChecked();
  v.ShowNotifications = FNotifications->isChecked();
  v.AutoWaitTime = FWaitTime->value();
  if ((v.ViewStyle & 16) == 0)
    v.ViewStyle = FIconStyle->currentIndex();
  v.ComBgCol = FComBgCol;
  v.ComFgCol = FComFgCol;
  TKlStartSettings &s = settings.StartSettings;
  s.NoSplashScreen = FNoSplash->isChecked();
  s.FailNotification = FFailNotification->isChecked();
  s.ScanOnStart = FScanOnStart->isChecked();
  s.UpdateChg = FCheckUpdates->isChecked() != s.CheckUpdates;
  s.CheckUpdates = FCheckUpdates->isChecked();
  s.StartupDelay = FStartupDelay->value();
  const TProxyParams proxy{FUseProxy->isChecked(), FProxyServer->text().trimmed(),
                           FProxyUser->text(), FProxyPassword->text(), FProxyPort->value()};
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
  c.NoCompress = FNoCompress->text();
  TKlSecCopySettings &k = settings.SecCopySettings;
  const TKlSecCopySettings initial;
  const auto orInitial = [](const QString &text, const QString &def) {
    return text.isEmpty() ? def : text;
  };
  k.BakPrefix = orInitial(FBakPrefix->text(), initial.BakPrefix);
  k.BakSuffix = orInitial(FBakSuffix->text(), initial.BakSuffix);
  k.SyncPrefix = orInitial(FSyncPrefix->text(), initial.SyncPrefix);
  k.SyncSuffix = orInitial(FSyncSuffix->text(), initial.SyncSuffix);
  SetFileDateFormat(k, FDateFormat->currentIndex());
  TKlLogSettings &l = settings.LogSettings;
  // The whole value is made anew: bits without a meaning stay 0.
  l.LogMode = FLogLevel->currentIndex();
  const std::pair<QCheckBox *, int> logBits[] = {
      {FLogExtended, 4}, {FLogVerify, 8},   {FLogRestore, 16},  {FLogCleanup, 32},
      {FLogPrint, 64},   {FLogDelete, 256}, {FLogTaskFile, 512}};
  for (const auto &[box, bit] : logBits)
    if (box->isChecked())
      l.LogMode |= bit;
  l.LogDelSettings.Mode = FLogDelUnit->currentIndex() + 1;
  l.LogDelSettings.Count = FLogDelCount->value();
  l.LogDelSettings.Auto = FLogDelAuto->isChecked() ? 2 : 1;
  l.LogSize = FLogSize->value();
  l.DecimalSizes = FDecimalSizes->isChecked();
  l.MailLogPrefix = FMailLogPrefix->text();
  TPrinterSettings &p = settings.PrinterSettings;
  p.PrtName = FPrinter->text();
  p.Margins = {int(qRound(FMargins[0]->value() * 100)), int(qRound(FMargins[1]->value() * 100)),
               int(qRound(FMargins[2]->value() * 100)), int(qRound(FMargins[3]->value() * 100))};
  // A font this desktop lacks stays as stored unless another was chosen.
  if (FFont->currentFont().family() != FShownFont)
    p.FontName = FFont->currentFont().family();
  p.FontSize = FFontSize->value();
  p.Orientation = FOrientation->currentIndex() == 1 ? poLandscape : poPortrait;
  TKlDirectories &f = settings.Directories;
  if (f.UseTaskDir)
    f.TaskDir = FTaskDir->text();
  if (f.UseLogDir)
    f.LogDir = FLogDir->text();
  if (f.UseTempDir)
    f.TempDir = FTempDir->text();
  TKlOtherSettings &o = settings.OtherSettings;
  o.DefaultTask = FDefaultTask->text();
  o.DefDriveId = FDriveId->text();
  if (!o.DefDriveId.contains(u'?'))
    o.DefDriveId += u'?';
  o.MinPwdLength = FMinPwd->value();
  o.MaxWaitTime = FMaxWait->value();
  o.UseWizard = FUseWizard->isChecked();
  o.VssLog = FVssLog->isChecked();
  o.SMTPLog = FSmtpLog->isChecked();
  return settings;
}

QString TPrefsDialog::NewSettingsFolder() const {
  if (FSettings.Directories.IniLoc == ilCommand)
    return QString();
  const QString chosen = NoTrailingSeparator(FIniDir->text().trimmed());
  return chosen == FSettingsFolder ? QString() : chosen;
}

bool SwitchSettingsFolder(const QString &folder, const QString &settingsFile, QString &errorText) {
  const QString target = NoTrailingSeparator(folder);
  TRegistryFile registry(TRegistryHive::rhCurrentUser);
  const QString key = QString::fromLatin1(SuiteRegistryKey);
  if (target.isEmpty()) {
    if (!registry.DeleteValue(key, QStringLiteral("IniPath"))) {
      errorText = registry.ErrorText();
      return false;
    }
    return true;
  }
  if (!QDir().mkpath(target)) {
    errorText = SafeFormat(_("Could not create directory \"%s\"!"), {target});
    return false;
  }
  // A file can be written there (and is removed again).
  {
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
  if (!registry.WriteString(key, QStringLiteral("IniPath"), target)) {
    errorText = registry.ErrorText();
    return false;
  }
  return true;
}

} // namespace kelbrin
