/*
 * Builds a modal question about a server certificate and turns the way the user leaves it into a
 * TCertificateAnswer. The constructor lays out the details of the question and wires three
 * buttons, and each button's handler stores its answer in FAnswer and then ends the dialog.
 * ExecuteCertificateDialog places the dialog, runs it and reads the answer after exec() has
 * returned.
 */
#include "controls/CertificateDlg.h"

#include "controls/WinUtils.h"
#include "foundation/Translation.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelbrin {

TCertificateDialog::TCertificateDialog(const TCertificateQuestion &q, QWidget *parent)
    : TKlDialog(parent) {
  setObjectName(QStringLiteral("CertificateDialog"));
  setWindowTitle(_("Server certificate"));
  auto *layout = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  top->addWidget(MakeIconLabel(this, QStringLiteral("warning"), 36), 0, Qt::AlignTop);
  auto *intro = new QLabel(_("The certificate of the server could not be verified. Connect "
                             "only when you know that this is your server's certificate."),
                           this);
  intro->setObjectName(QStringLiteral("laIntro"));
  intro->setWordWrap(true);
  top->addWidget(intro, 1);
  layout->addLayout(top);
  auto *form = new QFormLayout;
  // Adds one labelled line to the form and returns the value label, so that a caller can adjust it
  // further, as is done with the font of the fingerprint. The value can be selected with the mouse
  // for copying or comparing.
  const auto row = [&](const char *name, const QString &label, const QString &value) {
    auto *field = new QLabel(value, this);
    field->setObjectName(QLatin1String(name));
    field->setTextInteractionFlags(Qt::TextSelectableByMouse);
    field->setWordWrap(true);
    form->addRow(label, field);
    return field;
  };
  row("laServer", _("Server:"), q.Server);
  row("laSubject", _("Subject:"), q.Subject);
  row("laIssuer", _("Issuer:"), q.Issuer);
  row("laValidUntil", _("Valid until:"), q.ValidUntil);
  QLabel *fp = row("laFingerprint", _("Fingerprint (SHA-256):"), q.Sha256Fingerprint);
  fp->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addLayout(form);

  auto *box = new QDialogButtonBox(this);
  TKvButton *refuse = AddDialogButton(box, QStringLiteral("btRefuse"), _("&Refuse"),
                                      QStringLiteral("cancel"), QDialogButtonBox::RejectRole);
  TKvButton *once = AddDialogButton(box, QStringLiteral("btTrustOnce"), _("Trust &once"),
                                    QStringLiteral("ok"), QDialogButtonBox::AcceptRole);
  TKvButton *store = AddDialogButton(box, QStringLiteral("btTrustStore"), _("Trust and &store"),
                                     QStringLiteral("ok"), QDialogButtonBox::AcceptRole);
  // Enter refuses unless the user has moved to another button, so trust takes a deliberate choice.
  refuse->setDefault(true);
  // Each button has its own handler because both trust buttons carry AcceptRole: the accepted
  // signal of the box could not tell them apart. Leaving by Escape runs none of these handlers,
  // and FAnswer keeps its initial caRefuse.
  connect(refuse, &QAbstractButton::clicked, this, [this] {
    FAnswer = caRefuse;
    reject();
  });
  connect(once, &QAbstractButton::clicked, this, [this] {
    FAnswer = caTrustOnce;
    accept();
  });
  connect(store, &QAbstractButton::clicked, this, [this] {
    FAnswer = caTrustAndStore;
    accept();
  });
  layout->addWidget(box);
  setMinimumWidth(fontMetrics().averageCharWidth() * 70);
}

TCertificateAnswer ExecuteCertificateDialog(const TCertificateQuestion &question) {
  TCertificateDialog dialog(question);
  dialog.PlaceAt(ScreenCenterPos);
  dialog.exec();
  return dialog.Answer();
}

} // namespace kelbrin
