/*
 * Shows the outcome of a test mail in a modal window and lets the user view or delete the log file
 * that belongs to it. The constructor builds the widgets once, Fill puts the outcome into them and
 * remembers the log path, and Execute fills and then runs the window. Both log buttons read
 * FLogFile at the moment of the click, so Fill has to come first.
 */
#include "controls/MailTestDlg.h"

#include "controls/ImageLoader.h"
#include "controls/ShowMemo.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Translation.h"

#include <QAbstractButton>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// Indexed by the kind handed to Fill. The empty last entry means no icon, and the clamp in Fill
// must match the length of this table.
const char *const KindIcons[] = {"warning", "error", "info-blue", "query-green", ""};

} // namespace

TMailTestDialog::TMailTestDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("MailTestDialog"));
  setWindowTitle(_("Mail delivery status"));
  auto *layout = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  FIcon = new QLabel(this);
  FIcon->setObjectName(QStringLiteral("imgIcon"));
  FIcon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  top->addWidget(FIcon, 0, Qt::AlignTop);
  FText = new QLabel(this);
  FText->setObjectName(QStringLiteral("laText"));
  FText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FText->setWordWrap(true);
  FText->setMinimumWidth(fontMetrics().averageCharWidth() * 50);
  top->addWidget(FText, 1);
  layout->addLayout(top);
  auto *group = new QGroupBox(_("SMTP communication log"), this);
  group->setObjectName(QStringLiteral("gbLog"));
  auto *gl = new QHBoxLayout(group);
  auto *show = MakeIconButton(group, "btShowLog", _("&Show"), "doc-view");
  auto *del = MakeIconButton(group, "btDeleteLog", _("&Delete"), "doc-delete");
  FShow = show;
  FDelete = del;
  gl->addWidget(show);
  gl->addWidget(del);
  gl->addStretch();
  layout->addWidget(group);
  auto *box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKBtn"));
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(box);
  connect(show, &QAbstractButton::clicked, this, [this] {
    // No export: the viewer has nothing to ask.
    (void)ViewTextFile(windowTitle(), FLogFile, MainFormCenterPos, stModal, TShowDlgBtns(), true, 0,
                       Nobody());
  });
  connect(del, &QAbstractButton::clicked, this, [this] {
    // The file may have gone since the button was enabled, so it is looked up again before asking.
    if (QFile::exists(FLogFile) &&
        ConfirmDialogAt(GetBottomRightPos(FDelete),
                        SafeFormat(_("Delete log file \"%s\"?"), {FLogFile}), mbNo))
      (void)DeleteLog();
  });
}

void TMailTestDialog::Fill(const QString &caption, const QString &text, const QString &logFile,
                           int kind) {
  // An empty caption keeps the title set by the constructor.
  if (!caption.isEmpty())
    setWindowTitle(caption);
  FText->setText(text);
  FLogFile = logFile;
  // A kind outside the table takes the nearest end: -1 gives "warning", 7 gives the empty entry
  // and so no icon.
  const char *icon = KindIcons[std::clamp(kind, 0, 4)];
  FIcon->setVisible(*icon != 0);
  if (*icon)
    FIcon->setPixmap(DialogIcon(QLatin1String(icon)).pixmap(ScaleToMonitor(32, this)));
  const bool haveLog = !logFile.isEmpty() && QFile::exists(logFile);
  FShow->setEnabled(haveLog);
  FDelete->setEnabled(haveLog);
}

bool TMailTestDialog::DeleteLog() {
  const bool ok = QFile::remove(FLogFile);
  // The buttons follow the file on disk, not the result of the removal: if it could not be
  // removed, both stay enabled for another try.
  FShow->setEnabled(QFile::exists(FLogFile));
  FDelete->setEnabled(FShow->isEnabled());
  return ok;
}

bool TMailTestDialog::Execute(const QString &caption, const QString &text, const QString &logFile,
                              int kind) {
  Fill(caption, text, logFile, kind);
  // The result of exec is dropped, so the caller gets true however the window was closed.
  exec();
  return true;
}

bool ShowMailTestDialog(const QString &caption, const QString &text, const QString &logFile,
                        int kind, QWidget *parent) {
  TMailTestDialog dialog(parent);
  return dialog.Execute(caption, text, logFile, kind);
}

} // namespace kelbrin
