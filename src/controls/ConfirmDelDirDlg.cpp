/*
 * Asks a yes/no question about two paths and reports the answer as a modal result code.
 * ShowConfirmDelDirDialog builds a new dialog for each question. Execute stores the paths and
 * resets the answer before the modal loop, clicks on the check box then rewrite FOkResult, and
 * "Yes" closes with whatever it holds. The full paths stay in FSource and FDest, because the
 * labels get a shortened text that is worked out again on every resize.
 */
#include "controls/ConfirmDelDirDlg.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelbrin {

TConfirmDelDirDialog::TConfirmDelDirDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("ConfirmDelDirDialog"));
  setWindowTitle(DlgText("Confirmation"));
  QLabel *icon = MakeIconLabel(this, QStringLiteral("query-green"), 36);
  auto *caption = new QLabel(DlgText("Do not backup this directory anymore:"), this);
  caption->setObjectName(QStringLiteral("laCaption"));
  FSDir = new QLabel(this);
  FSDir->setObjectName(QStringLiteral("laSDir"));
  auto *msg = new QLabel(DlgText("Assigned backup directory:"), this);
  msg->setObjectName(QStringLiteral("laMsg"));
  FDDir = new QLabel(this);
  FDDir->setObjectName(QStringLiteral("laDDir"));
  for (QLabel *path : {FSDir, FDDir}) {
    path->setTextFormat(Qt::PlainText);
    // A long path must not widen the dialog, so the label takes the width the layout leaves it and
    // ShowPaths shortens the text to fit.
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont font = path->font();
    font.setBold(true);
    path->setFont(font);
  }
  FConfirm = new QCheckBox(DlgText("Delete all files backed-up from this directory"), this);
  FConfirm->setObjectName(QStringLiteral("cbConfirm"));
  // Only user clicks count: setChecked in Execute does not emit clicked, so mrOk survives until
  // the box is touched. Ticking and then unticking leaves mrNo, not mrOk.
  connect(FConfirm, &QCheckBox::clicked, this,
          [this](bool checked) { FOkResult = checked ? mrYes : mrNo; });
  auto *box = new QDialogButtonBox(this);
  TKvButton *yes = AddDialogButton(box, QStringLiteral("OKBtn"), DlgText("Yes"),
                                   QStringLiteral("ok"), QDialogButtonBox::YesRole);
  yes->setDefault(true);
  AddDialogButton(box, QStringLiteral("CancelBtn"), DlgText("No"), QStringLiteral("cancel"),
                  QDialogButtonBox::NoRole);
  connect(yes, &QPushButton::clicked, this, [this] { done(FOkResult); });
  connect(box->findChild<QPushButton *>(QStringLiteral("CancelBtn")), &QPushButton::clicked, this,
          &TConfirmDelDirDialog::reject);
  auto *text = new QVBoxLayout;
  text->addWidget(caption);
  text->addWidget(FSDir);
  text->addWidget(msg);
  text->addWidget(FDDir);
  text->addWidget(FConfirm);
  auto *top = new QHBoxLayout;
  top->addWidget(icon);
  top->addLayout(text, 1);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(box);
  setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 70);
}

// Measures with each label's own bold font and cuts in the middle, which keeps the start and the
// last folder readable.
void TConfirmDelDirDialog::ShowPaths() {
  FSDir->setText(QFontMetrics(FSDir->font()).elidedText(FSource, Qt::ElideMiddle, FSDir->width()));
  FDDir->setText(QFontMetrics(FDDir->font()).elidedText(FDest, Qt::ElideMiddle, FDDir->width()));
  FSDir->setToolTip(FSource);
  FDDir->setToolTip(FDest);
}

void TConfirmDelDirDialog::resizeEvent(QResizeEvent *event) {
  TKlDialog::resizeEvent(event);
  ShowPaths();
}

// Escape and the window's close button also end here, so they count as "No".
void TConfirmDelDirDialog::reject() {
  done(mrCancel);
}

int TConfirmDelDirDialog::Execute(QPoint pos, const QString &sourceDir, const QString &destDir) {
  FSource = sourceDir;
  FDest = destDir;
  FConfirm->setChecked(false);
  FOkResult = mrOk;
  ShowPaths();
  PlaceAt(pos);
  return exec();
}

int ShowConfirmDelDirDialog(QPoint pos, const QString &sourceDir, const QString &destDir) {
  TConfirmDelDirDialog dialog;
  return dialog.Execute(pos, sourceDir, destDir);
}

} // namespace kelbrin
