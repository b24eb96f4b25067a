#pragma once
// "Mail delivery status": the outcome of a test mail with an icon, and the
// SMTP protocol log of it ("Show" opens it in the text viewer, "Delete"
// removes it after asking).
//
// Window thread only.

#include "controls/DialogBase.h"

class QLabel;

namespace kelbrin {

class TMailTestDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TMailTestDialog(QWidget *parent = nullptr);
  // kind: 0 warning, 1 error, 2 information, 3 question, 4 no icon.
  void Fill(const QString &caption, const QString &text, const QString &logFile, int kind);
  bool Execute(const QString &caption, const QString &text, const QString &logFile, int kind);
  // "Delete" without asking (the question is the button's).
  bool DeleteLog();

private:
  QLabel *FIcon, *FText;
  QWidget *FShow, *FDelete;
  QString FLogFile;
};

bool ShowMailTestDialog(const QString &caption, const QString &text, const QString &logFile,
                        int kind, QWidget *parent = nullptr);

} // namespace kelbrin
