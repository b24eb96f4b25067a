/*
 * Builds a modal message box whose details list can be folded away. The constructor makes the
 * widgets once, Prepare fills them and leaves the list folded, and from then on each click on the
 * details button runs ToggleDetails. FShowDetails is the one state behind the list's visibility,
 * the button's arrow and the height of the box, so change it through ToggleDetails. ShowDetailInfo
 * runs the whole sequence for callers that need no dialog object.
 */
#include "programs/restore/ui/DetailInfoDlg.h"

#include "controls/EscapedNames.h"
#include "controls/ImageLoader.h"
#include "foundation/Translation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelbrin {

TDetailInfoDialog::TDetailInfoDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("DetailInfoDialog"));
  setWindowTitle(_("Information"));
  auto *main = new QVBoxLayout(this);
  auto *pnTop = new QWidget(this);
  pnTop->setObjectName(QStringLiteral("pnTop"));
  auto *top = new QHBoxLayout(pnTop);
  top->setContentsMargins(0, 0, 0, 0);
  FIcon = MakeIconLabel(pnTop, QStringLiteral("info-blue"), 36);
  FIcon->setObjectName(QStringLiteral("imIcon"));
  top->addWidget(FIcon, 0, Qt::AlignTop);
  FInfo = new QLabel(pnTop);
  FInfo->setObjectName(QStringLiteral("laInfo"));
  // Plain text keeps characters such as < and & in a message or file name from being read as
  // markup.
  FInfo->setTextFormat(Qt::PlainText);
  FInfo->setWordWrap(true);
  FInfo->setMinimumWidth(300);
  top->addWidget(FInfo, 1);
  auto *buttons = new QVBoxLayout;
  FDetailsButton = new QPushButton(_("Details"), pnTop);
  FDetailsButton->setObjectName(QStringLiteral("btDetails"));
  auto *ok =
      new QPushButton(GroupIcon(QStringLiteral("dialogs"), QStringLiteral("ok")), _("OK"), pnTop);
  ok->setObjectName(QStringLiteral("OKBtn"));
  ok->setDefault(true);
  buttons->addWidget(FDetailsButton);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  top->addLayout(buttons);
  main->addWidget(pnTop);
  FDetails = new QListWidget(this);
  ShowNamesEscaped(FDetails);
  FDetails->setObjectName(QStringLiteral("lbDetails"));
  FDetails->setMinimumHeight(120);
  FDetails->setUniformItemSizes(true);
  main->addWidget(FDetails, 1);
  connect(FDetailsButton, &QPushButton::clicked, this, &TDetailInfoDialog::ToggleDetails);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TDetailInfoDialog::Prepare(const QString &title, const QString &info, int infoIcon,
                                const QStringList &details) {
  setWindowTitle(title.isEmpty() ? _("Information") : title);
  // Only 1 gives the question icon; any other number falls back to the information icon.
  FIcon->setPixmap(GroupIcon(QStringLiteral("dialogs"), infoIcon == 1
                                                            ? QStringLiteral("query-green")
                                                            : QStringLiteral("info-blue"))
                       .pixmap(36, 36));
  FInfo->setText(info);
  FDetails->clear();
  FDetails->addItems(details);
  // Set to true so that the toggle below flips it to false: the list is folded and the arrow
  // points down, whatever state an earlier use left.
  FShowDetails = true;
  ToggleDetails();
}

void TDetailInfoDialog::ToggleDetails() {
  FShowDetails = !FShowDetails;
  FDetails->setVisible(FShowDetails);
  FDetailsButton->setIcon(GroupIcon(
      QStringLiteral("dialogs"), FShowDetails ? QStringLiteral("b-up") : QStringLiteral("b-down")));
  // Without this the box would keep the unfolded height after the list is hidden.
  adjustSize();
}

void ShowDetailInfo(QPoint pos, const QString &title, const QString &info, int infoIcon,
                    const QStringList &details) {
  TDetailInfoDialog dialog;
  dialog.Prepare(title, info, infoIcon, details);
  dialog.PlaceAt(pos);
  dialog.exec();
}

} // namespace kelbrin
