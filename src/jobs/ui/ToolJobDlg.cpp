#include "jobs/ui/ToolJobDlg.h"

#include "controls/Anzeige.h"
#include "controls/HListBox.h"
#include "controls/ImageLoader.h"
#include "controls/KvButtons.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/ProgramContext.h"
#include "foundation/RunProgress.h"
#include "foundation/Translation.h"
#include "jobs/JobFileIo.h"
#include "jobs/JobRun.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>

#include <thread>

namespace kelbrin {

namespace {

QString &SettingsFile() {
  static QString file;
  return file;
}

TToolJobMailEditor &MailEditor() {
  static TToolJobMailEditor editor;
  return editor;
}

} // namespace

void SetToolJobSettingsFile(const QString &fileName) {
  SettingsFile() = fileName;
}

const QString &ToolJobSettingsFile() {
  return SettingsFile();
}

void SetToolJobMailEditor(TToolJobMailEditor editor) {
  MailEditor() = std::move(editor);
}

QGroupBox *TToolJobDialog::MakeMailGroup(TJobTail &job, const QString &kind,
                                         const QString &editHint) {
  FMailJob = &job;
  FMailKind = kind;
  auto *group = new QGroupBox(_("Mail settings"));
  group->setObjectName(QStringLiteral("gbMail"));
  group->setToolTip(_("Send mail after action"));
  auto *row = new QHBoxLayout(group);
  FMailCheck = new QCheckBox(_("Send mail"));
  FMailCheck->setObjectName(QStringLiteral("cbMail"));
  auto *edit = new TKvButton(_("Edit"), QIcon());
  edit->setObjectName(QStringLiteral("MailBtn"));
  edit->setToolTip(editHint);
  edit->setEnabled(bool(MailEditor()));
  row->addWidget(FMailCheck);
  row->addStretch();
  row->addWidget(edit);
  connect(FMailCheck, &QCheckBox::clicked, this, [this](bool on) {
    if (!on) {
      FMailJob->SendMail = mmNone;
    } else if (FMailJob->SendMail == mmNone) {
      FMailJob->SendMail = mmAlways;
      // A report needs a server and recipients: without them (and without
      // a dialog to give them) the switch stays off.
      if (!EditMail() || FMailJob->Mail.SMTP.isEmpty() || FMailJob->Mail.Recipients.isEmpty())
        FMailJob->SendMail = mmNone;
    }
    ShowMailState();
    Changed();
  });
  connect(edit, &QPushButton::clicked, this, [this] {
    if (EditMail()) {
      ShowMailState();
      Changed();
    }
  });
  return group;
}

bool TToolJobDialog::EditMail() {
  if (!MailEditor())
    return !FMailJob->Mail.SMTP.isEmpty();
  const QString name = FJobFile.isEmpty()
                           ? QString()
                           : QStringLiteral(": ") + QFileInfo(FJobFile).completeBaseName();
  int mode = FMailJob->SendMail;
  TMailData mail = FMailJob->Mail;
  if (!MailEditor()(this, FMailKind + name, mail, mode))
    return false;
  FMailJob->Mail = mail;
  FMailJob->SendMail = mode;
  return true;
}

void TToolJobDialog::ShowMailState() {
  if (FMailCheck)
    FMailCheck->setChecked(FMailJob->SendMail != mmNone);
}

void TToolJobDialog::KeepHistory(THistoryCombo *combo, const QString &section) {
  if (SettingsFile().isEmpty())
    return;
  combo->SetEraseSection(true);
  const QString text = combo->currentText();
  combo->LoadFromIni(SettingsFile(), section);
  combo->setEditText(text);
}

TToolJobDialog::TToolJobDialog(QWidget *parent, const QString &title, const QString &ext,
                               const QString &filterName, const QString &loadTitle,
                               const QString &saveTitle, const QString &newJobQuestion)
    : TKlDialog(parent), FTitle(title), FExt(ext),
      FFilter(filterName + QStringLiteral(" (*.") + ext + QStringLiteral(");;") + _("all") +
              QStringLiteral(" (*)")),
      FLoadTitle(loadTitle), FSaveTitle(saveTitle), FNewQuestion(newJobQuestion) {
  setWindowTitle(title);
}

void TToolJobDialog::SetEditStatus(TEditStatus status) {
  FEditStatus = status;
  if (SaveBtn)
    SaveBtn->setEnabled(status == esChanged);
}

void TToolJobDialog::Changed() {
  if (!FLoading)
    SetEditStatus(esChanged);
}

bool TToolJobDialog::LoadJobFile(const QString &fileName) {
  QString error;
  FLoading = true;
  const bool ok = ReadModel(fileName, error);
  FLoading = false;
  if (!ok) {
    Interaction().ShowErrorMessage(windowTitle(), error);
    return false;
  }
  FJobFile = fileName;
  setWindowTitle(FTitle + QStringLiteral(" [") + QFileInfo(fileName).completeBaseName() + u']');
  SetEditStatus(esSaved);
  return true;
}

bool TToolJobDialog::SaveJobFile(const QString &fileName) {
  QString error;
  if (!WriteModel(fileName, error)) {
    Interaction().ShowErrorMessage(windowTitle(), error);
    return false;
  }
  FJobFile = fileName;
  setWindowTitle(FTitle + QStringLiteral(" [") + QFileInfo(fileName).completeBaseName() + u']');
  SetEditStatus(esSaved);
  return true;
}

bool TToolJobDialog::SaveJobAs() {
  const QString start = FJobFile.isEmpty() ? ProgramContext().TaskFolder : FJobFile;
  QString file = QFileDialog::getSaveFileName(this, FSaveTitle, start, FFilter);
  if (file.isEmpty())
    return false;
  if (QFileInfo(file).suffix().isEmpty())
    file += u'.' + FExt;
  return SaveJobFile(file);
}

bool TToolJobDialog::LoadJob() {
  if (CheckSaveJob() == 2)
    return false;
  const QString file = QFileDialog::getOpenFileName(
      this, FLoadTitle, FJobFile.isEmpty() ? ProgramContext().TaskFolder : FJobFile, FFilter);
  return !file.isEmpty() && LoadJobFile(file);
}

int TToolJobDialog::CheckSaveJob() {
  if (FEditStatus != esChanged)
    return 0;
  const QString question = FJobFile.isEmpty() ? FNewQuestion
                                              : SafeFormat(_("Save changed task to \"%s\"?"),
                                                           {QFileInfo(FJobFile).fileName()});
  const int answer = Interaction().YesNoCancelDialog(question, 1);
  if (answer == mrYes)
    return (FJobFile.isEmpty() ? SaveJobAs() : SaveJobFile(FJobFile)) ? 0 : 2;
  if (answer == mrNo) {
    if (FJobFile.isEmpty())
      return 1;
    SetEditStatus(esSaved);
    return 0;
  }
  return 2;
}

QStackedWidget *TToolJobDialog::MakeAgePages(QSpinBox *&count, QComboBox *&units,
                                             QDateEdit *&date) {
  auto *pages = new QStackedWidget;
  pages->setObjectName(QStringLiteral("AgePages"));
  pages->addWidget(new QWidget);
  auto *period = new QWidget;
  auto *row = new QHBoxLayout(period);
  row->setContentsMargins(0, 0, 0, 0);
  count = new QSpinBox;
  count->setObjectName(QStringLiteral("reCount"));
  count->setRange(1, 999);
  units = new QComboBox;
  units->setObjectName(QStringLiteral("cbTimeUnits"));
  units->addItems({_("days"), _("weeks"), _("months"), _("years")});
  row->addWidget(count);
  row->addWidget(units);
  row->addStretch();
  pages->addWidget(period);
  date = new QDateEdit;
  date->setObjectName(QStringLiteral("dpDate"));
  date->setCalendarPopup(true);
  pages->addWidget(date);
  return pages;
}

QHBoxLayout *TToolJobDialog::MakeJobButtons(QPushButton *start, const QString &saveAsHint) {
  auto button = [](const char *name, const QString &caption, const char *icon,
                   const QString &hint) {
    auto *b = new TKvButton(caption, DialogIcon(QString::fromLatin1(icon)));
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    return b;
  };
  auto *btnBack = button("btnBack", _("Close"), "close", QString());
  auto *LoadBtn = button("LoadBtn", _("Load"), "doc-open", FLoadTitle);
  SaveBtn = button("SaveBtn", _("Save"), "doc-save", FSaveTitle);
  auto *SaveAsBtn = button("SaveAsBtn", _("Save as"), "doc-save", saveAsHint);
  auto *row = new QHBoxLayout;
  for (QPushButton *b : std::initializer_list<QPushButton *>{btnBack, LoadBtn, SaveBtn, SaveAsBtn})
    row->addWidget(b);
  row->addStretch();
  row->addWidget(start);
  connect(btnBack, &QPushButton::clicked, this, &QDialog::close);
  connect(LoadBtn, &QPushButton::clicked, this, [this] { LoadJob(); });
  connect(SaveBtn, &QPushButton::clicked, this,
          [this] { FJobFile.isEmpty() ? SaveJobAs() : SaveJobFile(FJobFile); });
  connect(SaveAsBtn, &QPushButton::clicked, this, [this] { SaveJobAs(); });
  return row;
}

int TToolJobDialog::RunJob(TJobRun &run) {
  TRunProgress progress;
  // A window of this dialog: a modal dialog does not block it.
  TZeigFortschritt window(this);
  window.Attach(&progress);
  run.SetInteraction(iaPrompt);
  run.SetProgress(&progress);
  // The watchdog: the window's requests reach the run within a fraction of
  // a second, also while one large file is being copied.
  QTimer watchdog;
  watchdog.setInterval(200);
  connect(&watchdog, &QTimer::timeout, this, [&run, &progress] {
    for (TProgressRequest r = progress.TakeRequest(); r != prNone; r = progress.TakeRequest())
      if (r == prCancel || r == prCancelAll) {
        progress.Stop();
        run.Cancel();
      }
  });
  watchdog.start();
  FRunning = &run;
  FProgressWindow = &window;
  // The dialog's controls rest while the job runs; the progress window
  // (its child) stays usable.
  QList<QWidget *> rested;
  for (QWidget *w : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
    if (w != &window && w->isEnabled()) {
      w->setEnabled(false);
      rested.append(w);
    }
  QEventLoop loop;
  int code = 0;
  std::thread worker([&] {
    code = run.Execute();
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  watchdog.stop();
  for (QWidget *w : rested)
    w->setEnabled(true);
  FRunning = nullptr;
  FProgressWindow = nullptr;
  run.SetProgress(nullptr);
  window.Attach(nullptr);
  return code;
}

QString TToolJobDialog::StatusText(const TJobRun &run) {
  return _("Status: ") + run.Status();
}

void TToolJobDialog::SetLabel(QLabel *label, const QString &text) {
  label->setText(text);
}

void TToolJobDialog::reject() {
  if (FRunning) {
    FRunning->Cancel();
    return;
  }
  TKlDialog::reject();
}

void TToolJobDialog::closeEvent(QCloseEvent *event) {
  if (FRunning) {
    FRunning->Cancel();
    event->ignore();
    return;
  }
  if (CheckSaveJob() == 2) {
    event->ignore();
    return;
  }
  TKlDialog::closeEvent(event);
}

} // namespace kelbrin
