/*
 * Lets the user edit the mail settings of a task and send a test mail with them. Execute copies
 * the record into the controls with Fill, runs the dialog and, on OK, builds a new record with
 * CurrentData; the test goes through the same CurrentData and CheckSettings, so it sends what OK
 * would store. Passwords live in members, and the controls show only bullets. Sender, reply-to and
 * recipient input share one address list, which Init reads and the destructor writes, so Init has
 * to run before Fill puts that list into the boxes.
 */
#include "controls/BuMailDlg.h"

#include "controls/BuFtpDlg.h"
#include "controls/FormUtils.h"
#include "controls/FtpSession.h"
#include "controls/HListBox.h"
#include "controls/HelpKey.h"
#include "controls/InpText.h"
#include "controls/MailTestDlg.h"
#include "controls/NewPwdDlg.h"
#include "controls/PhDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/ListUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "network/BuMail.h"
#include "network/mMailer10.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// A group of radio buttons named prefix0, prefix1, ... in a group box.
QGroupBox *RadioGroup(QWidget *parent, const QString &title, const char *boxName,
                      const char *prefix, const QStringList &texts, QButtonGroup *&group,
                      bool horizontal) {
  auto *box = Named(new QGroupBox(title, parent), boxName);
  QBoxLayout *layout = horizontal ? static_cast<QBoxLayout *>(new QHBoxLayout(box))
                                  : static_cast<QBoxLayout *>(new QVBoxLayout(box));
  // Each button's id is its index in texts, so the methods below can compare checkedId() with 0, 1
  // and 2; it is -1 while no button is checked. The group belongs to the box and is freed with it.
  group = new QButtonGroup(box);
  for (int i = 0; i < texts.size(); ++i) {
    auto *radio = new QRadioButton(texts[i], box);
    radio->setObjectName(QLatin1String(prefix) + QString::number(i));
    group->addButton(radio, i);
    layout->addWidget(radio);
  }
  if (horizontal)
    layout->addStretch();
  return box;
}

QString Bullets(qsizetype count) {
  return QString(count, QChar(0x25CF));
}

// The task file keeps attachments as a list split at commas: a name with a
// comma cannot be kept.
bool AttachmentNameOk(const QString &file) {
  // Fill would read "a,b.txt" back as the two attachments "a" and "b.txt".
  if (!file.contains(u','))
    return true;
  ErrorDialog(SafeFormat(_("A file name with a comma cannot be attached: %s"), {file}));
  return false;
}

} // namespace

// Builds the groups first and connects them last, because the menus and the handlers use the
// boxes, FLog, FZip and FZipGroup that the Make methods and RadioGroup set.
TMailDialog::TMailDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("MailDialog"));
  setWindowTitle(_("Mail settings"));
  SetHelpTopic(this, QStringLiteral("kl-options.html#mail"));
  auto *layout = new QVBoxLayout(this);
  FTaskText = Named(new QLineEdit(this), "edTask");
  FTaskText->setReadOnly(true);
  FTaskText->setFrame(false);
  QFont bold = FTaskText->font();
  bold.setBold(true);
  FTaskText->setFont(bold);
  layout->addWidget(FTaskText);
  layout->addWidget(RadioGroup(
      this, _("Send mail after action"), "gbMailMode", "rbMail",
      {_("Never"), _("As specified in list of recipients"), _("Only on errors")}, FMode, true));

  auto *columns = new QHBoxLayout;
  auto *left = new QVBoxLayout;
  left->addWidget(MakeServerGroup());
  left->addWidget(MakeSenderGroup());
  left->addWidget(MakeMessageGroup());
  left->addStretch();
  columns->addLayout(left, 1);
  auto *right = new QVBoxLayout;
  right->addWidget(MakeRecipientGroup(), 1);
  auto *logs = new QHBoxLayout;
  logs->addWidget(RadioGroup(this, _("Attach log file"), "gbAttachLog", "rbLog",
                             {_("Never"), _("Always"), _("Only on errors")}, FLog, false));
  FZipGroup = RadioGroup(this, _("Pack as zip file"), "gbZip", "rbZip",
                         {_("No"), _("Plain text"), _("Encrypted")}, FZip, false);
  logs->addWidget(FZipGroup);
  right->addLayout(logs);
  right->addWidget(MakeAttachmentGroup(), 1);
  columns->addLayout(right, 1);
  layout->addLayout(columns, 1);

  auto *buttons = new QHBoxLayout;
  TKvButton *test =
      MakeIconButton(this, "btTest", _("&Test"), "net", _("Send mail to check settings"));
  buttons->addWidget(test);
  buttons->addStretch();
  buttons->addWidget(MakeOkCancelBox(this));
  layout->addLayout(buttons);
  AddHistoryMenus();

  // activated and idClicked report user actions only, not setCurrentIndex or setChecked from code.
  // SetSecureMode can therefore set the box itself without being called again, and Fill has to
  // update dependent controls by hand.
  connect(FSecure, &QComboBox::activated, this, [this](int index) { SetSecureMode(index); });
  connect(FLog, &QButtonGroup::idClicked, this, [this] { UpdateZipGroup(); });
  connect(FZip, &QButtonGroup::idClicked, this, &TMailDialog::ZipChanged);
  connect(test, &QAbstractButton::clicked, this, [this] {
    QString text, logFile;
    // Incomplete settings are reported by CheckSettings and no mail is sent.
    if (!CheckSettings())
      return;
    const bool ok = SendTest(text, logFile);
    ShowMailTestDialog(QString(), text, logFile, ok ? 2 : 1, this);
  });
}

QWidget *TMailDialog::MakeServerGroup() {
  auto *server = Named(new QGroupBox(_("Mail server (SMTP)"), this), "gbServer");
  auto *sl = new QGridLayout(server);
  FServer = Named(new THistoryCombo(server), "cbSmtp");
  FServer->setEditable(true);
  FPort = Named(new QSpinBox(server), "edPort");
  FPort->setRange(1, 65535);
  FUser = Named(new THistoryCombo(server), "cbUser");
  FUser->setEditable(true);
  FPwdText = Named(new QLineEdit(server), "edPassword");
  // Read-only because the field holds bullets, not the password; text typed here would never reach
  // FMailPwd.
  FPwdText->setReadOnly(true);
  FPwdText->setPlaceholderText(_("Click button to enter password"));
  auto *pwdBtn = MakeIconButton(server, "btPassword", _("Pass&word"), "key-query");
  FSecure = Named(new QComboBox(server), "cbSecure");
  // The position in this list is the stored mode: CurrentData casts the index to TSecTransfer.
  // Adding or reordering entries also affects the clamp to 0..3 in Fill.
  FSecure->addItems(
      {_("None"), _("If available (explicit)"), _("Require (explicit)"), _("Always (implicit)")});
  auto label = [&](const QString &text, QWidget *buddy) {
    auto *l = new QLabel(text, server);
    l->setBuddy(buddy);
    return l;
  };
  sl->addWidget(label(_("&Server:"), FServer), 0, 0);
  sl->addWidget(FServer, 0, 1, 1, 3);
  sl->addWidget(label(_("&User name:"), FUser), 1, 0);
  sl->addWidget(FUser, 1, 1, 1, 3);
  sl->addWidget(label(_("Password:"), FPwdText), 2, 0);
  sl->addWidget(FPwdText, 2, 1, 1, 2);
  sl->addWidget(pwdBtn, 2, 3);
  sl->addWidget(label(_("Securit&y:"), FSecure), 3, 0);
  sl->addWidget(FSecure, 3, 1);
  sl->addWidget(label(_("P&ort:"), FPort), 3, 2);
  sl->addWidget(FPort, 3, 3);
  sl->setColumnStretch(1, 1);
  // When the input is not confirmed, the former password and its bullets stay. The member and the
  // bullets change together, so their lengths agree.
  connect(pwdBtn, &QAbstractButton::clicked, this, [this, pwdBtn] {
    QString pwd;
    if (InputAccountPassword(GetTopLeftPos(pwdBtn), windowTitle(), pwd)) {
      FMailPwd = pwd;
      FPwdText->setText(Bullets(FMailPwd.size()));
    }
  });
  return server;
}

// Both boxes are plain combo boxes without a history of their own; Fill and the edit-list menu
// load them from FAddresses.
QWidget *TMailDialog::MakeSenderGroup() {
  auto *sender = Named(new QGroupBox(_("Sender"), this), "gbSender");
  auto *sf = new QFormLayout(sender);
  FSender = Named(new QComboBox(sender), "cbSender");
  FSender->setEditable(true);
  FSender->setToolTip(_("Name or mail address of the sender"));
  FReplyTo = Named(new QComboBox(sender), "cbReplyTo");
  FReplyTo->setEditable(true);
  FReplyTo->setToolTip(_("Reply address"));
  sf->addRow(_("S&ender:"), FSender);
  sf->addRow(_("&Reply to:"), FReplyTo);
  return sender;
}

QWidget *TMailDialog::MakeMessageGroup() {
  auto *message = Named(new QGroupBox(_("Message"), this), "gbMessage");
  auto *ml = new QGridLayout(message);
  FSubject = Named(new THistoryCombo(message), "cbSubject");
  FSubject->setEditable(true);
  auto *phBtn =
      MakeIconButton(message, "btPlaceholder", QStringLiteral("%"), "", _("Insert placeholder"));
  auto *subjectLabel = new QLabel(_("Su&bject:"), message);
  subjectLabel->setBuddy(FSubject);
  phBtn->setMaximumWidth(phBtn->sizeHint().height() * 2);
  ml->addWidget(subjectLabel, 0, 0);
  ml->addWidget(FSubject, 0, 1);
  ml->addWidget(phBtn, 0, 2);
  ml->setColumnStretch(1, 1);
  // FAction is read at the click, not when the button is made, since Fill sets it later. The
  // placeholder goes in at the cursor and replaces a selection; an empty result leaves the subject
  // as it is.
  connect(phBtn, &QAbstractButton::clicked, this, [this, phBtn] {
    const QString ph = ShowPlaceHolderDialog(GetBottomRightPos(phBtn), ptMail, FAction);
    if (!ph.isEmpty())
      FSubject->lineEdit()->insert(ph);
  });
  return message;
}

QWidget *TMailDialog::MakeRecipientGroup() {
  auto *recipients = Named(new QGroupBox(_("Recipients"), this), "gbRecipients");
  auto *rl = new QHBoxLayout(recipients);
  FRecipients = Named(new QListWidget(recipients), "lbRecipients");
  FRecipients->setMinimumWidth(fontMetrics().averageCharWidth() * 30);
  FRecipients->setToolTip(_("Ticked: every report; partly ticked: only reports after errors; "
                            "unticked: no report"));
  rl->addWidget(FRecipients, 1);
  auto *rb = new QVBoxLayout;
  auto *addR = MakeIconButton(recipients, "btAddRecipient", _("&Add"), "ok");
  auto *editR = MakeIconButton(recipients, "btEditRecipient", _("&Edit"), "doc-view");
  auto *delR = MakeIconButton(recipients, "btRemoveRecipient", _("Re&move"), "doc-delete");
  for (QWidget *w :
       {static_cast<QWidget *>(addR), static_cast<QWidget *>(editR), static_cast<QWidget *>(delR)})
    rb->addWidget(w);
  rb->addStretch();
  rl->addLayout(rb);
  connect(addR, &QAbstractButton::clicked, this, &TMailDialog::AddRecipient);
  connect(editR, &QAbstractButton::clicked, this, &TMailDialog::EditRecipient);
  // A double click on an entry does the same as the Edit button.
  connect(FRecipients, &QListWidget::itemDoubleClicked, this, &TMailDialog::EditRecipient);
  connect(delR, &QAbstractButton::clicked, this, &TMailDialog::RemoveRecipient);
  return recipients;
}

QWidget *TMailDialog::MakeAttachmentGroup() {
  auto *attach = Named(new QGroupBox(_("Further attachments"), this), "gbAttachments");
  auto *atl = new QHBoxLayout(attach);
  FAttachments = Named(new QListWidget(attach), "lbAttachments");
  FAttachments->setMinimumWidth(fontMetrics().averageCharWidth() * 30);
  // RemoveAttachments works on the whole selection, while EditAttachment takes only the current
  // item.
  FAttachments->setSelectionMode(QAbstractItemView::ExtendedSelection);
  atl->addWidget(FAttachments, 1);
  auto *ab = new QVBoxLayout;
  auto *addA = MakeIconButton(attach, "btAddAttachment", _("A&dd"), "doc-open");
  auto *editA = MakeIconButton(attach, "btEditAttachment", _("Ed&it"), "doc-view");
  auto *delA = MakeIconButton(attach, "btRemoveAttachment", _("Remo&ve"), "doc-delete");
  for (QWidget *w :
       {static_cast<QWidget *>(addA), static_cast<QWidget *>(editA), static_cast<QWidget *>(delA)})
    ab->addWidget(w);
  ab->addStretch();
  atl->addLayout(ab);
  connect(addA, &QAbstractButton::clicked, this, &TMailDialog::AddAttachmentClick);
  connect(editA, &QAbstractButton::clicked, this, &TMailDialog::EditAttachment);
  connect(delA, &QAbstractButton::clicked, this, &TMailDialog::RemoveAttachments);
  return attach;
}

void TMailDialog::AddHistoryMenus() {
  FServer->setToolTip(_("SMTP server"));
  FUser->setToolTip(_("User name"));
  FSubject->setToolTip(_("Subject"));
  for (THistoryCombo *combo : {FServer, FUser, FSubject})
    AddEditListMenu(combo);
  // Sender and reply-to share the address history.
  for (QComboBox *combo : {FSender, FReplyTo})
    AddEditListMenu(
        combo, [this] { return FAddresses; },
        [this](const QStringList &list) {
          // The new list goes into both boxes, whichever one the menu was opened on. clear() also
          // empties the edit field of an editable box, so the typed text is saved before and put
          // back after.
          FAddresses = list;
          for (QComboBox *box : {FSender, FReplyTo}) {
            const QString text = box->currentText();
            box->clear();
            box->addItems(FAddresses);
            box->setEditText(text);
          }
        });
}

// Refuses before the file dialog opens when the list is already full. Several files can be picked
// at once, so AddAttachments checks the limit again for each one.
void TMailDialog::AddAttachmentClick() {
  if (FAttachments->count() >= MaxMailAttachments) {
    ErrorDialogAt(GetMousePos(), SafeFormat(_("The maximum number of attachments is %u!"),
                                            {quint32(MaxMailAttachments)}));
    return;
  }
  // Starts in the folder of the current attachment, otherwise in the task folder. A canceled file
  // dialog returns an empty list, and nothing is added.
  QString start = FAttachments->currentItem()
                      ? QFileInfo(FAttachments->currentItem()->text()).absolutePath()
                      : ProgramContext().TaskFolder;
  AddAttachments(QFileDialog::getOpenFileNames(this, _("Select files to be attached"), start,
                                               _("All files") + QStringLiteral(" (*)")));
}

// Edits the current attachment or, when there is none, adds a typed path. The limit matters only
// in the second case, since an edit does not lengthen the list.
void TMailDialog::EditAttachment() {
  QListWidgetItem *item = FAttachments->currentItem();
  if (!item && FAttachments->count() >= MaxMailAttachments) {
    ErrorDialogAt(GetMousePos(), SafeFormat(_("The maximum number of attachments is %u!"),
                                            {quint32(MaxMailAttachments)}));
    return;
  }
  // The path is stored trimmed and never empty, because Fill trims entries and skips empty ones
  // when it reads the list back.
  QString text = item ? item->text() : QString();
  if (!InputTextAt(GetMousePos(), item ? _("Edit attachment") : _("Add attachment"),
                   _("File path:"), false, text) ||
      text.trimmed().isEmpty() || !AttachmentNameOk(text.trimmed()))
    return;
  if (item)
    item->setText(text.trimmed());
  else
    FAttachments->addItem(text.trimmed());
}

void TMailDialog::RemoveAttachments() {
  const QList<QListWidgetItem *> items = FAttachments->selectedItems();
  if (items.isEmpty() || !ConfirmDialogAt(GetMousePos(), _("Remove selected attachments?"), mbNo))
    return;
  // Runs from the last row down because takeItem moves the later rows up: going upwards with rows
  // 1 and 2 selected, removing row 1 would make row 2 the new row 1 and skip it. takeItem hands
  // over ownership, hence the delete.
  for (int i = FAttachments->count() - 1; i >= 0; --i)
    if (FAttachments->item(i)->isSelected())
      delete FAttachments->takeItem(i);
}

// Saves the address list after Cancel as well, so changes made through the edit-list menu last
// even when the settings are dropped. Without a file name from Init nothing is written.
TMailDialog::~TMailDialog() {
  if (!FIniName.isEmpty())
    (void)WriteHistoryFileDefault(FIniName, QStringLiteral("MailTo"), QStringLiteral("Address"),
                                  true, FAddresses, false);
}

// A set FIniName doubles as the mark that the histories are loaded, so later calls return at once.
// A call that finds no file name leaves it empty, and a later call can still load them.
void TMailDialog::Init(const QString &iniName) {
  if (!FIniName.isEmpty())
    return;
  const QString name = iniName.isEmpty() ? ProgramContext().ProgramIniFile : iniName;
  if (name.isEmpty())
    return;
  FIniName = name;
  const std::pair<THistoryCombo *, const char *> boxes[] = {
      {FServer, "SmtpServer"}, {FUser, "MailUser"}, {FSubject, "Subjects"}};
  for (const auto &[combo, section] : boxes) {
    combo->SetMaxItems(15);
    combo->LoadFromIni(FIniName, QLatin1String(section));
  }
  ReadHistoryFileDefault(FIniName, QStringLiteral("MailTo"), QStringLiteral("Address"), FAddresses,
                         false);
}

// Creating the item with the list as parent already appends it. The tristate flag lets the user
// click through all three states, which CurrentData turns into the prefixes of the stored list.
// The address is passed without a prefix.
QListWidgetItem *TMailDialog::AppendRecipient(const QString &address, Qt::CheckState state) {
  auto *item = new QListWidgetItem(address, FRecipients);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsUserTristate);
  item->setCheckState(state);
  return item;
}

// Sets the usual port only when the mode really changes and Fill is not running: 465 for implicit
// TLS, 25 for the others. Choosing the current mode again keeps a port such as 587, while a change
// replaces it, even one typed by hand.
void TMailDialog::SetSecureMode(int mode) {
  if (mode != FSecureMode && !FFilling)
    FPort->setValue(mode == stImplicit ? 465 : 25);
  FSecureMode = mode;
  FSecure->setCurrentIndex(mode);
}

// Id 0 is "Never", so packing can be chosen only when a log may be attached. Disabling the group
// keeps its choice, and CurrentData still stores it.
void TMailDialog::UpdateZipGroup() {
  FZipGroup->setEnabled(FLog->checkedId() > 0);
}

// The clicked button is already checked when this runs, so a refused choice has to be switched
// back. FZipMode holds the last accepted mode for that purpose. Clicking "Encrypted" again asks
// again, which is how an existing password is changed.
void TMailDialog::ZipChanged(int mode) {
  if (mode == zmEncrypt && !FFilling) {
    QByteArray pwd;
    const int minLength = ProgramContext().ProgSettings.OtherSettings.MinPwdLength;
    if (ShowNewPasswordDialogA(GetTopRightPos(FZipGroup), _("File encryption"), pwd, true,
                               minLength))
      FCryptPwd = pwd;
    // Tests the stored password, not the dialog's result: canceling while an earlier password
    // exists keeps encryption with that one. Without any password the former mode returns, or
    // plain zip if that was encryption too.
    if (FCryptPwd.isEmpty()) {
      // Encryption without a password would send the log in plain text.
      FZip->button(FZipMode == zmEncrypt ? zmYes : FZipMode)->setChecked(true);
      return;
    }
  }
  FZipMode = mode;
}

// Loads the record into the controls; CurrentData is the counterpart and has to use the same list
// formats. FFilling keeps the rules meant for user changes, such as the port presets and the
// password prompt, from acting meanwhile.
void TMailDialog::Fill(const QString &task, const TMailData &data, TMailMode mode) {
  FFilling = true;
  FTaskText->setText(task);
  // The part before the first colon, so "Full: Docs" gives "Full"; a text without a colon is taken
  // whole.
  FAction = task.section(u':', 0, 0);
  FMode->button(mode == mmAlways ? 1 : mode == mmError ? 2 : 0)->setChecked(true);
  FServer->setEditText(data.SMTP);
  FUser->setEditText(data.Username);
  FMailPwd = data.Password;
  FPwdText->setText(Bullets(FMailPwd.size()));
  for (QComboBox *combo : {FSender, FReplyTo}) {
    // The list is filled before the edit text is set, since clear() and adding items to an empty
    // box change that text.
    combo->clear();
    combo->addItems(FAddresses);
  }
  FSender->setEditText(data.Sender);
  FReplyTo->setEditText(data.ReplyTo);
  FRecipients->clear();
  // A leading # means reports after errors only, * means no reports, and no prefix means every
  // report: "#a,*b,c" gives a partly ticked, b unticked and c ticked.
  for (const QString &entry : data.Recipients.split(u',', Qt::SkipEmptyParts)) {
    const QString e = entry.trimmed();
    if (e.isEmpty())
      continue;
    if (e.startsWith(u'#'))
      AppendRecipient(e.mid(1), Qt::PartiallyChecked);
    else if (e.startsWith(u'*'))
      AppendRecipient(e.mid(1), Qt::Unchecked);
    else
      AppendRecipient(e, Qt::Checked);
  }
  // A value outside the list is brought into range, 7 becoming 3. With FSecureMode set first,
  // SetSecureMode sees no change and only selects the entry.
  FSecureMode = std::clamp(int(data.SecureMode), 0, 3);
  SetSecureMode(FSecureMode);
  // Set after the mode, so the stored port has the last word over any preset.
  FPort->setValue(data.Port);
  FLog->button(data.LogMode == mmAlways ? 1 : data.LogMode == mmError ? 2 : 0)->setChecked(true);
  // Clamped because button() returns null for an id that is not in the group, and the next line
  // uses the result directly.
  FZipMode = std::clamp(int(data.ZipMode), 0, 2);
  FZip->button(FZipMode)->setChecked(true);
  UpdateZipGroup();
  FCryptPwd = data.CryptKey;
  FSubject->setEditText(data.Subject);
  FAttachments->clear();
  for (const QString &file : data.Attachments.split(u',', Qt::SkipEmptyParts))
    if (!file.trimmed().isEmpty())
      FAttachments->addItem(file.trimmed());
  FFilling = false;
}

// Builds the record from the controls and the password members without changing the dialog.
// InitMailData comes first, so a field that no control sets has a defined value.
TMailData TMailDialog::CurrentData() const {
  TMailData d;
  InitMailData(d);
  d.SMTP = FServer->currentText().trimmed();
  d.Port = FPort->value();
  d.Username = FUser->currentText().trimmed();
  d.Password = FMailPwd;
  d.Sender = FSender->currentText().trimmed();
  d.ReplyTo = FReplyTo->currentText().trimmed();
  QStringList recipients;
  for (int i = 0; i < FRecipients->count(); ++i) {
    const QListWidgetItem *item = FRecipients->item(i);
    const QString prefix = item->checkState() == Qt::PartiallyChecked ? QStringLiteral("#")
                           : item->checkState() == Qt::Unchecked      ? QStringLiteral("*")
                                                                      : QString();
    recipients << prefix + item->text();
  }
  d.Recipients = recipients.join(u',');
  d.SecureMode = TSecTransfer(FSecureMode);
  const int log = FLog->checkedId();
  d.LogMode = log == 1 ? mmAlways : log == 2 ? mmError : mmNone;
  // max turns the -1 of a group with no checked button into "No".
  d.ZipMode = TZipMode(std::max(0, FZip->checkedId()));
  // The password goes into the record only with encryption. FCryptPwd itself stays, so switching
  // to another mode and back within the dialog does not lose it.
  d.CryptKey = d.ZipMode == zmEncrypt ? FCryptPwd : QByteArray();
  d.Subject = FSubject->currentText();
  QStringList files;
  for (int i = 0; i < FAttachments->count(); ++i)
    files << FAttachments->item(i)->text();
  d.Attachments = files.join(u',');
  return d;
}

TMailMode TMailDialog::CurrentMode() const {
  const int id = FMode->checkedId();
  return id == 2 ? mmError : id == 1 ? mmAlways : mmNone;
}

// CheckMailSettings returns only a message, empty when all is well, so the field to correct is
// worked out from the data: missing server, password without user name, no recipients, otherwise
// reply-to. With no recipients the input for a new one opens at once.
bool TMailDialog::CheckSettings() {
  const TMailData d = CurrentData();
  const QString text = CheckMailSettings(d);
  if (text.isEmpty())
    return true;
  ErrorDialog(text);
  if (d.SMTP.isEmpty())
    FServer->setFocus();
  else if (d.Username.isEmpty() && !d.Password.isEmpty())
    FUser->setFocus();
  else if (FRecipients->count() == 0)
    AddRecipient();
  else
    FReplyTo->setFocus();
  return false;
}

bool TMailDialog::SendTest(QString &text, QString &logFile) {
  const TMailData d = CurrentData();
  // Without a mailer from the caller one is created at the first test and kept for later ones.
  if (!FMailer) {
    FOwnMailer = std::make_unique<TmMailer>();
    FMailer = FOwnMailer.get();
  }
  bool ok = false;
  // The same mailer serves repeated tests, and an earlier one may have been canceled.
  FMailer->ResetCancel();
  TmMailer *mailer = FMailer;
  // The work writes ok, text and logFile by reference, so it must have ended when RunWithStatus
  // returns. The second function is what the status window's cancel calls.
  const bool stopped = RunWithStatus(
      this, _("Checking mail settings"), _("Sending mail"),
      [&] { ok = SendTestMail(*mailer, d, text, logFile); }, [mailer] { mailer->Cancel(); });
  // A cancel counts as failure and replaces whatever text the send left.
  if (stopped) {
    text = _("Canceled by user");
    return false;
  }
  return ok;
}

void TMailDialog::AddRecipient() {
  QString address;
  if (!ShowInputTextDialog(GetMousePos(), _("New mail recipient"), _("Address:"), false, QString(),
                           &FAddresses, false, address))
    return;
  address = address.trimmed();
  // MatchFixedString compares without regard to case, so an address that differs only in case
  // counts as present and is silently not added again.
  if (address.isEmpty() || !FRecipients->findItems(address, Qt::MatchFixedString).isEmpty())
    return;
  FRecipients->setCurrentItem(AppendRecipient(address, Qt::Checked));
}

// Only the text is replaced, so the tick state, and with it which reports are sent, survives the
// edit. Empty input changes nothing.
void TMailDialog::EditRecipient() {
  QListWidgetItem *item = FRecipients->currentItem();
  if (!item)
    return;
  QString address = item->text();
  if (ShowInputTextDialog(GetMousePos(), _("Edit mail recipient"), _("Address:"), false, QString(),
                          &FAddresses, false, address) &&
      !address.trimmed().isEmpty())
    item->setText(address.trimmed());
}

void TMailDialog::RemoveRecipient() {
  const int row = FRecipients->currentRow();
  if (row < 0 || !ConfirmDialog(SafeFormat(_("Remove recipient:\r\n%s\r\nfrom list?"),
                                           {FRecipients->item(row)->text()}),
                                mbNo))
    return;
  delete FRecipients->takeItem(row);
  // Selects the entry that moved into the gap, or the new last one: removing row 2 of three leaves
  // two, and min(2, 1) selects row 1.
  if (FRecipients->count() > 0)
    FRecipients->setCurrentRow(std::min(row, FRecipients->count() - 1));
}

// A name with a comma is reported and skipped while the rest go on; reaching the limit ends the
// loop. With nine entries and three valid files picked, one is added and the message appears once.
void TMailDialog::AddAttachments(const QStringList &files) {
  // The task file keeps ten attachments: more are refused, not lost later.
  for (const QString &file : files) {
    if (FAttachments->count() >= MaxMailAttachments) {
      ErrorDialog(
          SafeFormat(_("The maximum number of attachments is %u!"), {quint32(MaxMailAttachments)}));
      return;
    }
    if (AttachmentNameOk(file))
      FAttachments->addItem(file);
  }
}

// The dialog stays open while the check fails, so Execute never returns settings that
// CheckSettings refused.
void TMailDialog::accept() {
  if (CheckSettings())
    TKlDialog::accept();
}

// data and mode are written only after OK. The mailer is not owned and must stay alive while the
// dialog may send; null is allowed, as SendTest then makes its own.
bool TMailDialog::Execute(TmMailer *mailer, const QString &task, TMailData &data, TMailMode &mode) {
  FMailer = mailer;
  Fill(task, data, mode);
  if (exec() != QDialog::Accepted)
    return false;
  data = CurrentData();
  mode = CurrentMode();
  AddToHistoryDefault(FAddresses, data.ReplyTo);
  AddToHistoryDefault(FAddresses, data.Sender);
  FServer->AddItem(data.SMTP);
  FUser->AddItem(data.Username);
  if (!data.Subject.isEmpty())
    FSubject->AddItem(data.Subject);
  return true;
}

// The empty name makes Init use the program settings file. The address list is written when the
// local dialog is destroyed on return.
bool ShowMailDialog(TmMailer *mailer, const QString &task, TMailData &data, TMailMode &mode,
                    QWidget *parent) {
  TMailDialog dialog(parent);
  dialog.Init(QString());
  return dialog.Execute(mailer, task, data, mode);
}

} // namespace kelbrin
