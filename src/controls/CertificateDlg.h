#pragma once
// The dialog of a server certificate that could not be verified: server,
// subject, issuer, validity and SHA-256 fingerprint, and the choice to
// refuse it (the default), trust it for this connection, or trust it and
// store its fingerprint in the task.
//
// Window thread only.

#include "controls/DialogBase.h"
#include "foundation/Interaction.h"

namespace kelbrin {

class TCertificateDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TCertificateDialog(const TCertificateQuestion &question, QWidget *parent = nullptr);
  TCertificateAnswer Answer() const { return FAnswer; }

private:
  TCertificateAnswer FAnswer = caRefuse;
};

// Shows the dialog and returns the answer (caRefuse when closed).
TCertificateAnswer ExecuteCertificateDialog(const TCertificateQuestion &question);

} // namespace kelbrin
