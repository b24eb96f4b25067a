/*
 * Checks that the certificate dialog shows the fingerprint and issuer it is given and turns each
 * way of leaving it into the expected answer. Every row of the table runs the dialog anew; a
 * handler set beforehand inspects and closes it.
 */
#include "WindowTestSupport.h"
#include "controls/CertificateDlg.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

TCertificateQuestion Question() {
  TCertificateQuestion q;
  q.Server = QStringLiteral("ftp.example.org");
  q.Subject = QStringLiteral("CN=ftp.example.org");
  q.Issuer = QStringLiteral("CN=Example CA");
  q.ValidUntil = QStringLiteral("2027-01-31 12:00");
  q.Sha256Fingerprint = QStringLiteral("AB:CD:EF");
  return q;
}

TEST(CertificateDialog, ShowsTheCertificateAndAnswersEachChoice) {
  const struct {
    const char *Button;
    TCertificateAnswer Answer;
  } cases[] = {{"btTrustOnce", caTrustOnce},
               {"btTrustStore", caTrustAndStore},
               {"btRefuse", caRefuse},
               {nullptr, caRefuse}};
  for (const auto &c : cases) {
    // Set before the dialog runs, because ExecuteCertificateDialog returns only once the handler
    // has closed it.
    OnNextModal([&c](QWidget *w) {
      EXPECT_EQ(Child<QLabel>(w, "laFingerprint")->text(), QStringLiteral("AB:CD:EF"));
      EXPECT_EQ(Child<QLabel>(w, "laIssuer")->text(), QStringLiteral("CN=Example CA"));
      if (c.Button)
        Click(w, c.Button);
      else
        QTest::keyClick(w, Qt::Key_Escape); // closed: refused
    });
    EXPECT_EQ(ExecuteCertificateDialog(Question()), c.Answer);
  }
}

} // namespace
