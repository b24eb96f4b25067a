#include "controls/BuFtpDlg.h"

#include "controls/EditHistListDlg.h"
#include "controls/FormUtils.h"
#include "controls/FtpDirDlg.h"
#include "controls/FtpProxyDlg.h"
#include "controls/FtpSession.h"
#include "controls/HListBox.h"
#include "controls/HelpKey.h"
#include "controls/NewPwdDlg.h"
#include "controls/PhDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "network/FtpUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace kelbrin {

namespace {

// The range also bounds later setValue calls: a value outside it is pulled to the nearer limit,
// and a box whose low limit is 1 starts at 1 instead of 0.
QSpinBox *SpinBox(QWidget *parent, const char *name, int low, int high) {
  auto *spin = Named(new QSpinBox(parent), name);
  spin->setRange(low, high);
  return spin;
}

// The four TLS modes as the security boxes of the suite name them.
void FillSecurityBox(QComboBox *box) {
  // The order matters: the index in the box is used directly as the security mode, 0 for none up
  // to 3 for implicit, and SetSecureMode ties port numbers to 0 and 3.
  box->addItems(
      {_("None"), _("If available (explicit)"), _("Require (explicit)"), _("Always (implicit)")});
}

// Stands in for the password in its read-only field, so the field shows only that something is set
// and how long it is.
QString Bullets(qsizetype count) {
  return QString(count, QChar(0x25CF));
}

} // namespace

// Extends the standard context menu of the combo's edit field by an entry that opens the list
// editor. get supplies the texts when the entry is chosen, not when the menu is attached, so the
// editor sees the list as it is then; set receives the edited list only if the editor returns
// true.
void AddEditListMenu(QComboBox *combo, const std::function<QStringList()> &get,
                     const std::function<void(const QStringList &)> &set) {
  QLineEdit *edit = combo->lineEdit();
  // Only an editable combo has a line edit, so setEditable(true) must come before this call;
  // otherwise no menu is added.
  if (!edit)
    return;
  edit->setContextMenuPolicy(Qt::CustomContextMenu);
  // Captured by value, because get and set are called long after this function has returned. With
  // combo as the context object the connection ends when the combo is destroyed.
  QObject::connect(edit, &QWidget::customContextMenuRequested, combo, [=](const QPoint &pos) {
    QMenu *menu = edit->createStandardContextMenu();
    menu->addSeparator();
    QAction *item = menu->addAction(_("Edit list ..."));
    item->setObjectName(QStringLiteral("itEditList"));
    QObject::connect(item, &QAction::triggered, combo, [=] {
      TListEntries entries;
      for (const QString &text : get())
        entries.append({text, {}});
      if (!EditHistoryList(GetBottomLeftPos(combo), _("Edit list"), combo->toolTip(), entries))
        return;
      QStringList list;
      for (const TListEntry &entry : std::as_const(entries))
        list << entry.Text;
      // Saved before the list is replaced and written back afterwards, so that refilling the combo
      // can't change what the user has typed, even if that text is no longer in the list.
      const QString text = combo->currentText();
      set(list);
      combo->setEditText(text);
    });
    menu->popup(edit->mapToGlobal(pos));
    // popup returns at once and the menu belongs to the caller, so it is freed when it hides. The
    // deletion has to be deferred: the menu hides before the chosen action is triggered, and that
    // action belongs to the menu.
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
  });
}

// Connects the general version to the combo's own history. UpdateList follows AssignList so that
// the drop-down shows the edited history.
void AddEditListMenu(THistoryCombo *combo) {
  AddEditListMenu(
      combo, [combo] { return combo->HistoryList().ToStringList(); },
      [combo](const QStringList &list) {
        combo->HistoryList().AssignList(list);
        combo->UpdateList();
      });
}

TFtpDialog::TFtpDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("FtpDialog"));
  setWindowTitle(_("FTP connection settings"));
  SetHelpTopic(this, QStringLiteral("kl-task.html#ftp"));
  auto *layout = new QVBoxLayout(this);
  FPages = Named(new QStackedWidget(this), "pcPages");
  layout->addWidget(FPages, 1);
  // The order in which the pages are added gives the numbers used by ShowPage and the page
  // argument of Execute: 0 general, 1 advanced, 2 certificate.
  FPages->addWidget(MakeGeneralPage());
  FPages->addWidget(MakeAdvancedPage());
  FPages->addWidget(MakeCertificatePage());

  // ---- Below the pages --------------------------------------------------------
  FWriteLog = Named(new QCheckBox(_("Write communication log to file"), this), "cbWriteLog");
  FWriteLog->setToolTip(_("This option is only for debugging purposes"));
  layout->addWidget(FWriteLog);
  auto *buttons = new QHBoxLayout;
  TKvButton *test = MakeIconButton(this, "btTest", _("&Test connection"), "net");
  buttons->addWidget(test);
  buttons->addStretch();
  buttons->addWidget(MakeOkCancelBox(this));
  layout->addLayout(buttons);
  // text stays empty when server or user name is missing, as TestConnection has then already shown
  // its own message; a second box would follow without the check below.
  connect(test, &QAbstractButton::clicked, this, [this] {
    QString text;
    const bool ok = TestConnection(text);
    if (!text.isEmpty())
      MessageDialog(text, ok ? mdtInformation : mdtError);
  });

  // These tool tips are also passed to the list editor by AddEditListMenu, where they tell which
  // of the three lists is being edited.
  FServer->setToolTip(_("FTP server"));
  FUser->setToolTip(_("User name"));
  FDir->setToolTip(_("Remote directory"));
  for (THistoryCombo *combo : {FServer, FUser, FDir})
    AddEditListMenu(combo);
  // Has to come last: it connects widgets of all three pages through their member pointers, which
  // are set only once the pages are built.
  ConnectRules();
}

QWidget *TFtpDialog::MakeGeneralPage() {
  auto *general = Named(new QWidget(FPages), "tsGeneral");
  auto *gl = new QVBoxLayout(general);
  gl->setContentsMargins(0, 0, 0, 0);
  auto *form = new QGridLayout;
  FServer = Named(new THistoryCombo(general), "cbServer");
  FServer->setEditable(true);
  FUser = Named(new THistoryCombo(general), "cbUser");
  FUser->setEditable(true);
  // 0 is allowed in the range but isn't kept as a port: the rule in ConnectRules turns it into 21.
  FPort = SpinBox(general, "edPort", 0, 65535);
  FPwdText = Named(new QLineEdit(general), "edPassword");
  // Read-only because the field holds bullets, not the password; the password is entered through
  // the button and kept in FFtpPwd.
  FPwdText->setReadOnly(true);
  FPwdText->setPlaceholderText(_("Click button to enter password"));
  auto *pwdBtn = MakeIconButton(general, "btPassword", _("Specify &password"), "key-query");
  FDir = Named(new THistoryCombo(general), "cbDir");
  FDir->setEditable(true);
  FPlaceholderBtn =
      MakeIconButton(general, "btPlaceholder", QStringLiteral("%"), "", _("Insert placeholder"));
  auto *dirBtn =
      MakeIconButton(general, "btDir", QString(), "dir-sel", _("Select remote directory"));
  qobject_cast<QWidget *>(FPlaceholderBtn)
      ->setMaximumWidth(FPlaceholderBtn->sizeHint().height() * 2);
  // Setting the buddy makes the mnemonic in the label text move the focus to the field beside it.
  auto addRow = [&](int row, const QString &text, QWidget *field) {
    auto *label = new QLabel(text, general);
    label->setBuddy(field);
    form->addWidget(label, row, 0);
    form->addWidget(field, row, 1);
  };
  addRow(0, _("&Server name:"), FServer);
  auto *portRow = new QHBoxLayout;
  auto *portLabel = new QLabel(_("P&ort:"), general);
  portLabel->setBuddy(FPort);
  portRow->addWidget(portLabel);
  portRow->addWidget(FPort);
  form->addLayout(portRow, 0, 2);
  addRow(1, _("&User name: "), FUser);
  addRow(2, _("Password:"), FPwdText);
  form->addWidget(pwdBtn, 2, 2);
  addRow(3, _("&Remote directory:"), FDir);
  auto *dirButtons = new QHBoxLayout;
  dirButtons->addWidget(FPlaceholderBtn);
  dirButtons->addWidget(dirBtn);
  dirButtons->addStretch();
  form->addLayout(dirButtons, 3, 2);
  form->setColumnStretch(1, 1);
  gl->addLayout(form);
  connect(pwdBtn, &QAbstractButton::clicked, this, &TFtpDialog::AskPassword);
  connect(dirBtn, &QAbstractButton::clicked, this, &TFtpDialog::SelectRemoteDir);

  auto *secure = Named(new QGroupBox(_("Use secure data connection"), general), "gbSecure");
  auto *sl = new QHBoxLayout(secure);
  FSecure = Named(new QComboBox(secure), "cbSecure");
  FillSecurityBox(FSecure);
  sl->addWidget(FSecure, 1);
  FCertBtn = MakeIconButton(secure, "btCert", _("Certificate"), "key-run",
                            _("Server certificate verification"));
  sl->addWidget(FCertBtn);
  gl->addWidget(secure);
  gl->addWidget(MakeOptionTabs(general));
  auto *gButtons = new QHBoxLayout;
  auto *advBtn = MakeIconButton(general, "btAdvanced", _("&Advanced settings"), "net");
  gButtons->addWidget(advBtn);
  gButtons->addStretch();
  gl->addLayout(gButtons);
  connect(advBtn, &QAbstractButton::clicked, this, [this] { ShowPage(1); });
  return general;
}

// Builds the small tabs inside the general page. They only hold values; apart from the time offset
// no box here affects another control.
QTabWidget *TFtpDialog::MakeOptionTabs(QWidget *general) {
  FOptions = Named(new QTabWidget(general), "pcOptions");
  auto *opt1 = Named(new QWidget(FOptions), "tsOptions");
  auto *o1 = new QVBoxLayout(opt1);
  FPassive = Named(new QCheckBox(_("Use passive mode"), opt1), "cbPassive");
  FIPv6 = Named(new QCheckBox(_("Use IPv6"), opt1), "cbIPv6");
  FUtf8 = Named(new QCheckBox(_("Force UTF-8 encoding"), opt1), "cbUtf8");
  for (QWidget *w : {static_cast<QWidget *>(FPassive), static_cast<QWidget *>(FIPv6),
                     static_cast<QWidget *>(FUtf8)})
    o1->addWidget(w);
  o1->addStretch();
  FOptions->addTab(opt1, _("Options"));
  auto *opt2 = Named(new QWidget(FOptions), "tsMoreOptions");
  auto *o2 = new QVBoxLayout(opt2);
  FHostCmd = Named(new QCheckBox(_("Use HOST command"), opt2), "cbHost");
  FOpts = Named(new QCheckBox(_("Send OPTS command for UTF-8"), opt2), "cbOpts");
  FExts = Named(new QCheckBox(_("Force EPRT/EPSV for IPv6"), opt2), "cbExts");
  for (QWidget *w : {static_cast<QWidget *>(FHostCmd), static_cast<QWidget *>(FOpts),
                     static_cast<QWidget *>(FExts)})
    o2->addWidget(w);
  o2->addStretch();
  FOptions->addTab(opt2, _("More options"));
  auto *opt3 = Named(new QWidget(FOptions), "tsTimeZone");
  auto *o3 = new QVBoxLayout(opt3);
  FUseOffset = Named(new QCheckBox(_("Add offset to timestamps"), opt3), "cbTimeOffset");
  auto *offRow = new QHBoxLayout;
  FOffset = Named(new QDoubleSpinBox(opt3), "seOffset");
  // Hours, in quarter steps, so that zones such as UTC+5:45 can be set exactly as 5.75. The
  // parameters hold minutes; Fill and CurrentParams convert.
  FOffset->setRange(-12, 14);
  FOffset->setDecimals(2);
  FOffset->setSingleStep(0.25);
  FOffsetLabel = Named(new QLabel(_("hour(s)"), opt3), "laHours");
  offRow->addWidget(FOffset);
  offRow->addWidget(FOffsetLabel);
  offRow->addStretch();
  o3->addWidget(FUseOffset);
  o3->addLayout(offRow);
  o3->addStretch();
  FOptions->addTab(opt3, _("Time zone"));
  return FOptions;
}

QWidget *TFtpDialog::MakeAdvancedPage() {
  auto *advanced = Named(new QWidget(FPages), "tsAdvanced");
  auto *al = new QVBoxLayout(advanced);
  al->setContentsMargins(0, 0, 0, 0);
  auto *names = Named(new QGroupBox(_("Filenames"), advanced), "gbNames");
  auto *nl = new QGridLayout(names);
  FQuotes = Named(new QCheckBox(_("Allow filenames to be enclosed in quotes"), names), "cbQuotes");
  FInvalidChars = Named(new QLineEdit(names), "edInvalidChars");
  FCaseLabel = new QLabel(_("Change to"), names);
  FLower = Named(new QCheckBox(_("lower case"), names), "cbLower");
  FUpper = Named(new QCheckBox(_("UPPER CASE"), names), "cbUpper");
  nl->addWidget(FQuotes, 0, 0, 1, 3);
  nl->addWidget(new QLabel(_("Use encoding for these characters:"), names), 1, 0);
  nl->addWidget(FInvalidChars, 1, 1, 1, 2);
  nl->addWidget(FCaseLabel, 2, 0);
  nl->addWidget(FLower, 2, 1);
  nl->addWidget(FUpper, 2, 2);
  nl->setColumnStretch(1, 1);
  al->addWidget(names);
  auto *conn = Named(new QGroupBox(_("Establishing the connection"), advanced), "gbConnect");
  auto *cl = new QFormLayout(conn);
  // Shown in seconds, while the parameters hold a thousand times that value; the same applies to
  // the response timeout below.
  FConnTimeout = SpinBox(conn, "seConnTimeout", 1, 600);
  FConnTimeout->setSuffix(QStringLiteral(" s"));
  FAttempts = SpinBox(conn, "seAttempts", 1, 10);
  cl->addRow(_("Maximum waiting time to establish the connection:"), FConnTimeout);
  cl->addRow(_("Maximum number of attempts to connect to server:"), FAttempts);
  auto *proxyRow = new QHBoxLayout;
  FProxyBox = Named(new QCheckBox(_("Use Proxy-Server"), conn), "cbProxy");
  FProxyText = Named(new QLineEdit(conn), "edProxy");
  FProxyText->setReadOnly(true);
  FProxyBtn = MakeIconButton(conn, "btProxy", _("Pro&xy settings"), "net");
  proxyRow->addWidget(FProxyBox);
  proxyRow->addWidget(FProxyText, 1);
  proxyRow->addWidget(FProxyBtn);
  cl->addRow(proxyRow);
  al->addWidget(conn);
  auto *control = Named(new QGroupBox(_("Controlling the connection"), advanced), "gbControl");
  auto *ctl = new QFormLayout(control);
  FRespTimeout = SpinBox(control, "seRespTimeout", 1, 600);
  FRespTimeout->setSuffix(QStringLiteral(" s"));
  FKeepAlive = Named(new QCheckBox(_("Send keep-alive command during data transfer"), control),
                     "cbKeepAlive");
  ctl->addRow(_("Maximum waiting time for server response:"), FRespTimeout);
  ctl->addRow(FKeepAlive);
  al->addWidget(control);
  al->addStretch();
  auto *aButtons = new QHBoxLayout;
  // Kept in a member, unlike the matching button of the certificate page, because Fill disables it
  // when the dialog is opened directly on another page.
  FGeneral1 = MakeIconButton(advanced, "btGeneral1", _("&General settings"), "net");
  aButtons->addWidget(FGeneral1);
  aButtons->addStretch();
  al->addLayout(aButtons);
  return advanced;
}

QWidget *TFtpDialog::MakeCertificatePage() {
  auto *cert = Named(new QWidget(FPages), "tsCertificate");
  auto *crl = new QVBoxLayout(cert);
  crl->setContentsMargins(0, 0, 0, 0);
  auto *integrity = Named(new QGroupBox(_("Server integrity"), cert), "gbIntegrity");
  auto *il = new QVBoxLayout(integrity);
  FVerify = Named(new QCheckBox(_("Verify server certificate"), integrity), "cbVerify");
  // Both radio buttons have the group box as parent, which makes them mutually exclusive: checking
  // one unchecks the other, and FillCertificate relies on that.
  FInteractive = Named(new QRadioButton(_("Interactively by user"), integrity), "rbInteractive");
  FAutomatic =
      Named(new QRadioButton(_("Automatic comparison of fingerprints"), integrity), "rbAutomatic");
  il->addWidget(FVerify);
  il->addWidget(FInteractive);
  il->addWidget(FAutomatic);
  auto *fpRow = new QHBoxLayout;
  FFingerprint = Named(new QLineEdit(integrity), "edFingerprint");
  FFingerprint->setToolTip(_("Fingerprint of the server certificate (SHA-256, or MD5 of older "
                             "settings)"));
  FPasteFp = MakeIconButton(integrity, "btPasteFp", QString(), "clip-paste-l",
                            _("Insert fingerprint of server certificate"));
  fpRow->addWidget(new QLabel(_("Fingerprint:"), integrity));
  fpRow->addWidget(FFingerprint, 1);
  fpRow->addWidget(FPasteFp);
  il->addLayout(fpRow);
  crl->addWidget(integrity);
  crl->addStretch();
  auto *cButtons = new QHBoxLayout;
  auto *general2 = MakeIconButton(cert, "btGeneral2", _("&General settings"), "net");
  cButtons->addWidget(general2);
  cButtons->addStretch();
  crl->addLayout(cButtons);
  connect(general2, &QAbstractButton::clicked, this, [this] { ShowPage(0); });
  return cert;
}

// Holds the rules between the widgets. Signals such as toggled and valueChanged also fire when
// code sets a value, so these handlers run during Fill too; activated and clicked come from the
// user alone.
void TFtpDialog::ConnectRules() {
  // activated and not currentIndexChanged: SetSecureMode sets the index itself and would otherwise
  // be called again from within.
  connect(FSecure, &QComboBox::activated, this, [this](int index) { SetSecureMode(index); });
  // Setting 21 emits the signal once more, but that second pass does nothing as the value is no
  // longer 0.
  connect(FPort, &QSpinBox::valueChanged, this, [this](int value) {
    if (value == 0)
      FPort->setValue(21);
  });
  // Lower and upper case exclude each other, yet both may be off, which means no change of case;
  // radio buttons could not offer that.
  connect(FLower, &QCheckBox::toggled, this, [this](bool on) {
    if (on)
      FUpper->setChecked(false);
  });
  connect(FUpper, &QCheckBox::toggled, this, [this](bool on) {
    if (on)
      FLower->setChecked(false);
  });
  connect(FUseOffset, &QCheckBox::toggled, this, [this](bool on) {
    FOffset->setEnabled(on);
    FOffsetLabel->setEnabled(on);
    // Without this check, ticking the box from Fill would put this computer's current offset in
    // place of the stored one. For a user's click the current offset is the starting value: 120
    // minutes shows as 2.00.
    if (FFilling)
      return;
    FOffset->setValue(CurrentUtcOffsetMinutes() / 60.0);
  });
  connect(FVerify, &QCheckBox::toggled, this, &TFtpDialog::UpdateCertControls);
  connect(FInteractive, &QRadioButton::toggled, this, &TFtpDialog::UpdateCertControls);
  connect(FAutomatic, &QRadioButton::toggled, this, &TFtpDialog::UpdateCertControls);
  connect(qobject_cast<QAbstractButton *>(FPasteFp), &QAbstractButton::clicked, this,
          [this] { FFingerprint->setText(QApplication::clipboard()->text().trimmed()); });
  // clicked and not toggled, since Fill and ProxyClicked set the box by code and must not open the
  // proxy dialog that way.
  connect(FProxyBox, &QCheckBox::clicked, this, [this] { ProxyClicked(true); });
  connect(qobject_cast<QAbstractButton *>(FProxyBtn), &QAbstractButton::clicked, this,
          [this] { ProxyClicked(false); });
  connect(qobject_cast<QAbstractButton *>(FPlaceholderBtn), &QAbstractButton::clicked, this,
          [this] {
            const QString ph = ShowPlaceHolderDialog(GetBottomRightPos(FPlaceholderBtn), ptTime);
            if (!ph.isEmpty())
              FDir->setEditText(FDir->currentText() + ph);
          });
  connect(qobject_cast<QAbstractButton *>(FCertBtn), &QAbstractButton::clicked, this,
          [this] { ShowPage(2); });
  connect(qobject_cast<QAbstractButton *>(FGeneral1), &QAbstractButton::clicked, this,
          [this] { ShowPage(0); });
}

// The first usable name wins and later calls do nothing. An empty iniName means the program's
// settings file; if that is empty too, FIniName stays empty, the histories aren't loaded and a
// later call can still succeed.
void TFtpDialog::Init(const QString &iniName) {
  if (!FIniName.isEmpty())
    return;
  QString name = iniName.isEmpty() ? ProgramContext().ProgramIniFile : iniName;
  if (name.isEmpty())
    return;
  FIniName = name;
  const std::pair<THistoryCombo *, const char *> boxes[] = {
      {FServer, "FtpServer"}, {FUser, "Usernames"}, {FDir, "FtpDirs"}};
  for (const auto &[combo, section] : boxes) {
    combo->SetMaxItems(15);
    combo->LoadFromIni(FIniName, QLatin1String(section));
  }
}

void TFtpDialog::ShowPage(int page) {
  FPages->setCurrentIndex(std::clamp(page, 0, 2));
}

// Called for a user's choice and from Fill. A real change by the user also sets the usual port: 21
// for mode 0 and 990 for mode 3, while modes 1 and 2 leave the port as it is. During Fill the port
// is left alone, so a stored port such as 2121 isn't overwritten.
void TFtpDialog::SetSecureMode(int mode) {
  if (mode != FSecureMode && !FFilling) {
    if (mode == 0)
      FPort->setValue(21);
    else if (mode == 3)
      FPort->setValue(990);
  }
  FSecureMode = mode;
  FSecure->setCurrentIndex(mode);
  // A certificate exists only on a TLS connection, so its page can't be opened from here in mode
  // 0.
  FCertBtn->setEnabled(mode >= 1);
}

// Works only from the state of the widgets, so it can be called at any time and repeatedly. The
// fingerprint can be edited only if verification is on and the automatic comparison is chosen.
void TFtpDialog::UpdateCertControls() {
  const bool choices = FVerify->isChecked();
  FInteractive->setEnabled(choices);
  FAutomatic->setEnabled(choices);
  const bool fp = choices && FAutomatic->isChecked();
  FFingerprint->setEnabled(fp);
  FPasteFp->setEnabled(fp);
}

// The text is only a summary of FProxy, such as "proxy:8080", and is never read back.
void TFtpDialog::UpdateProxyControls() {
  const bool on = FProxyBox->isChecked();
  FProxyText->setText(on && !FProxy.Server.isEmpty()
                          ? FProxy.Server + u':' + QString::number(FProxy.Port)
                          : QString());
  FProxyText->setEnabled(on);
  FProxyBtn->setEnabled(on);
}

// fromBox tells a click on the check box from one on the button. Ticking the box or pressing the
// button opens the proxy dialog; unticking the box only refreshes the display and leaves FProxy as
// it was, so its server and port are there when the box is ticked again.
void TFtpDialog::ProxyClicked(bool fromBox) {
  if (!fromBox || FProxyBox->isChecked())
    (void)ShowFtpProxyDialog(FProxy, false, this);
  if (fromBox && !FProxyBox->isChecked()) {
    UpdateProxyControls();
    return;
  }
  // The mode decides, not the dialog's result: if it is still 0 afterwards, the box the user has
  // just ticked is cleared again.
  FProxyBox->setChecked(FProxy.Mode != 0);
  UpdateProxyControls();
}

void TFtpDialog::AskPassword() {
  QByteArray pwd;
  // The input is placed at the button that sent the signal, or at the dialog if there is no
  // sender. If it returns false, the password held so far stays in force.
  if (!InputAccountPasswordA(GetTopLeftPos(sender() ? qobject_cast<QWidget *>(sender()) : this),
                             windowTitle(), pwd))
    return;
  FFtpPwd = pwd;
  FPwdText->setText(Bullets(FFtpPwd.size()));
}

void TFtpDialog::FillCertificate(const TFtpParams &params) {
  // CertVerify is 0 for no check, 1 for asking the user and 2 for comparing fingerprints. With 0
  // the interactive choice is preselected, though disabled, so that one of the two is marked when
  // the check is switched on.
  FVerify->setChecked(params.CertVerify > 0);
  (params.CertVerify == 2 ? FAutomatic : FInteractive)->setChecked(true);
  FFingerprint->setText(params.Fingerprint);
  UpdateCertControls();
}

// Loads all widgets from params. FFilling must be set before the first widget changes and cleared
// after the last.
void TFtpDialog::Fill(const TFtpParams &params, bool backup, int page) {
  FFilling = true;
  // The whole set is kept as the base for CurrentParams, which overwrites only what the dialog can
  // edit.
  FParams = params;
  FBackup = backup;
  ShowPage(page);
  FOptions->setCurrentIndex(0);
  // Opened directly on another page, the dialog offers no way from the advanced page to the
  // general one.
  FGeneral1->setEnabled(page == 0);
  FPlaceholderBtn->setVisible(backup);
  // An empty host is replaced by the first entry of the history, if there is one; the user name is
  // treated the same way. This needs the histories loaded by Init.
  if (params.Host.isEmpty() && FServer->count() > 0)
    FServer->setCurrentIndex(0);
  else
    FServer->setEditText(params.Host);
  if (params.Username.isEmpty() && FUser->count() > 0)
    FUser->setCurrentIndex(0);
  else
    FUser->setEditText(params.Username);
  FPort->setValue(params.Port);
  FFtpPwd = params.Password;
  FPwdText->setText(Bullets(FFtpPwd.size()));
  FDir->setEditText(params.Directory);
  FSecureMode = params.SecureMode;
  // A mode outside the list is pulled into it, so 7 becomes 3, and CurrentParams will return the
  // corrected mode.
  SetSecureMode(std::clamp(params.SecureMode, 0, 3));
  // A stored 0 is turned into 21 here and not left to the rule in ConnectRules: a new spin box
  // already holds 0, so setting 0 emits no signal.
  FPort->setValue(params.Port == 0 ? 21 : params.Port);
  FPassive->setChecked(params.Passive);
  FUtf8->setChecked(params.ForceUtf8);
  FIPv6->setChecked(params.UseIPv6);
  FOpts->setChecked(params.UseOpts);
  FExts->setChecked(params.UseExts);
  FHostCmd->setChecked(params.UseHost);
  FWriteLog->setChecked(params.WriteLog);
  FUseOffset->setChecked(params.UseTimeOffset);
  FOffset->setEnabled(params.UseTimeOffset);
  FOffsetLabel->setEnabled(params.UseTimeOffset);
  // Keeps the exact minutes beside the value the box really shows after rounding and limiting.
  // FOffsetShown must be read back from the box, not calculated, for CurrentParams to recognise an
  // untouched value.
  FOffsetMinutes = params.TimeOffset;
  FOffset->setValue(params.TimeOffset / 60.0);
  FOffsetShown = FOffset->value();
  // Whole seconds within the box's limits: 2500 shows as 2, and 500 would give 0 and is raised to
  // 1.
  FConnTimeout->setValue(std::clamp(params.ConnTimeout / 1000, 1, 600));
  FAttempts->setValue(std::clamp(params.ConnAttempts, 1, 10));
  FRespTimeout->setValue(std::clamp(params.ResponseTimeOut / 1000, 1, 600));
  FKeepAlive->setChecked(params.KeepAlive > 0);
  // Changing the case applies to backups only; elsewhere the controls are hidden and CurrentParams
  // ignores them.
  FCaseLabel->setVisible(backup);
  FLower->setVisible(backup);
  FUpper->setVisible(backup);
  FLower->setChecked(params.CaseMode == tcLower);
  FUpper->setChecked(params.CaseMode == tcUpper);
  FInvalidChars->setText(params.InvalidChars);
  FQuotes->setChecked(params.Quotes);
  FProxy = params.Proxy;
  FProxyBox->setChecked(FProxy.Mode != 0);
  UpdateProxyControls();
  FillCertificate(params);
  FFilling = false;
}

// Builds the result without changing the dialog, so the connection test and the directory
// selection can use the entries before they are accepted.
TFtpParams TFtpDialog::CurrentParams() const {
  TFtpParams p = FParams;
  p.Host = FServer->currentText().trimmed();
  p.Username = FUser->currentText().trimmed();
  p.Port = FPort->value();
  p.Password = FFtpPwd;
  // Remote paths use forward slashes, so an entry such as "data\daily" becomes "data/daily".
  p.Directory = FDir->currentText().trimmed().replace(u'\\', u'/');
  p.SecureMode = FSecureMode;
  p.Passive = FPassive->isChecked();
  p.ForceUtf8 = FUtf8->isChecked();
  p.UseIPv6 = FIPv6->isChecked();
  p.UseOpts = FOpts->isChecked();
  p.UseExts = FExts->isChecked();
  p.UseHost = FHostCmd->isChecked();
  p.WriteLog = FWriteLog->isChecked();
  p.UseTimeOffset = FUseOffset->isChecked();
  const double hours = FOffset->value();
  // An untouched offset is returned exactly as it came. 900 minutes are 15 hours, which the box
  // limits to 14.00; as 14.00 is also FOffsetShown, 900 is returned and not 840. A changed value
  // is converted: 5.75 gives 345.
  p.TimeOffset =
      std::abs(hours - FOffsetShown) < 0.001 ? FOffsetMinutes : int(std::lround(hours * 60));
  p.ConnTimeout = FConnTimeout->value() * 1000;
  p.ConnAttempts = FAttempts->value();
  p.ResponseTimeOut = FRespTimeout->value() * 1000;
  p.KeepAlive = FKeepAlive->isChecked() ? 1 : 0;
  p.CaseMode = !FBackup              ? tcNone
               : FUpper->isChecked() ? tcUpper
               : FLower->isChecked() ? tcLower
                                     : tcNone;
  // Not trimmed, unlike the other texts: a space at either end counts as one of the characters.
  p.InvalidChars = FInvalidChars->text();
  p.Quotes = FQuotes->isChecked();
  p.Proxy = FProxy;
  // Only the mode is cleared; the proxy's server and port remain in the result and are there again
  // the next time the dialog is filled.
  if (!FProxyBox->isChecked())
    p.Proxy.Mode = 0;
  p.CertVerify = !FVerify->isChecked() ? 0 : FAutomatic->isChecked() ? 2 : 1;
  p.Fingerprint = FFingerprint->text().trimmed();
  return p;
}

// With both set, a single message covers either missing entry and the page stays as it is.
// Otherwise the entries are checked one after the other, and the general page is brought up with
// the focus on the first empty one, since the caller may be on another page. Entries of spaces
// alone count as empty.
bool TFtpDialog::CheckServerAndUser(bool both) {
  if (both) {
    if (FServer->currentText().trimmed().isEmpty() || FUser->currentText().trimmed().isEmpty()) {
      ErrorDialog(_("Please specify FTP server and username"));
      return false;
    }
    return true;
  }
  if (FServer->currentText().trimmed().isEmpty()) {
    ShowPage(0);
    ErrorDialog(_("Please specify an FTP server!"));
    FServer->setFocus();
    return false;
  }
  if (FUser->currentText().trimmed().isEmpty()) {
    ShowPage(0);
    ErrorDialog(_("Please specify a user name!"));
    FUser->setFocus();
    return false;
  }
  return true;
}

// Tests the entries as they stand now, accepted or not. Returns false with an empty text when
// server or user name is missing.
bool TFtpDialog::TestConnection(QString &text) {
  text.clear();
  if (!CheckServerAndUser(false))
    return false;
  TFtpParams p = CurrentParams();
  const bool ok = TestFtpConnection(this, p, DialogFtpLogName(p.WriteLog), text);
  // CurrentParams trimmed the same field, so a difference here means that the call has put another
  // fingerprint into p. It is shown in the dialog and thereby becomes part of the result.
  if (p.CertVerify == 2 && p.Fingerprint != FFingerprint->text().trimmed())
    FillCertificate(p);
  return ok;
}

void TFtpDialog::SelectRemoteDir() {
  if (!CheckServerAndUser(true))
    return;
  TFtpParams p = CurrentParams();
  QString subDir;
  const bool ok = ShowFtpDirDialog(p, DialogFtpLogName(p.WriteLog), subDir, this);
  if (p.CertVerify == 2 && p.Fingerprint != FFingerprint->text().trimmed())
    FillCertificate(p);
  // The directory is taken over only on success, whereas a new fingerprint is kept even if the
  // selection was cancelled.
  if (ok)
    FDir->setEditText(subDir);
}

// Keeps the dialog open until server and user name are given; the check has already told the user
// what is missing.
void TFtpDialog::accept() {
  if (CheckServerAndUser(false))
    TKlDialog::accept();
}

// params is written only when the dialog is accepted, so after a cancel the caller still has its
// old settings. The accepted names then go into the histories, the directory only if there is one.
bool TFtpDialog::Execute(TFtpParams &params, bool backup, int page) {
  Fill(params, backup, page);
  if (exec() != QDialog::Accepted)
    return false;
  params = CurrentParams();
  FServer->AddItem(params.Host);
  FUser->AddItem(params.Username);
  if (!params.Directory.isEmpty())
    FDir->AddItem(params.Directory);
  return true;
}

// Builds a new dialog for each call. The empty name makes Init use the program's settings file,
// and Init has to precede Execute so that an empty host or user name can be filled from the
// history.
bool ShowFtpDialog(TFtpParams &params, bool backup, int page, QWidget *parent) {
  TFtpDialog dialog(parent);
  dialog.Init(QString());
  return dialog.Execute(params, backup, page);
}

} // namespace kelbrin
