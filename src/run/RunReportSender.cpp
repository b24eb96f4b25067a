/*
 * Lets code that holds a TMailSender send through SendMailReport. The one adapter object has no
 * state, is made on first use and lasts until the program ends.
 */
#include "network/BuMail.h"
#include "run/RunHost.h"
#include "run/RunReport.h"

namespace kelbrin {

namespace {

class TNetworkMailSender final : public TMailSender {
public:
  bool Send(const TMailData &mail, const QString &subject, const QString &text,
            const QStringList &attachments, bool error, QStringList &errors) override {
    return SendMailReport(mail, subject, text, attachments, errors, error);
  }
};

} // namespace

TMailSender &NetworkMailSender() {
  static TNetworkMailSender sender;
  return sender;
}

} // namespace kelbrin
