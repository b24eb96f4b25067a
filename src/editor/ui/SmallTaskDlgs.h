#pragma once
// Small dialogs of task editing:
// - TRestBakDialog: how the kept older copies of a backup are named, so that
//   a restore, verify or clean-up job can recognise them (with an import of
//   the names from a backup task file).
// - TPhDirDialog: a source folder typed as text, placeholders allowed.
// - TSelectProfileDialog: one of several mail-client profiles.
// A server certificate is confirmed in the suite's certificate dialog
// (controls/CertificateDlg.h), which shows its SHA-256 fingerprint.
//
// Window thread only.

#include "controls/DialogBase.h"
#include "foundation/BuConsts.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace kelbrin {

class TProfileList;

class TRestBakDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TRestBakDialog(QWidget *parent = nullptr);
  // action: 0 restore, 1 verify (the include/ignore choices hidden), 2
  // clean-up. True on OK with both records' names and selections set.
  bool Execute(int action, const QString &title, TSecSettings &bakSec, TSecSettings &syncSec,
               const QString &buTask);
  // Fills the four name fields from a backup task file.
  bool ImportFrom(const QString &taskFile);

private:
  struct TGroup {
    QLineEdit *Prefix, *Suffix;
    QComboBox *Dirs, *Files;
  };
  QWidget *MakeGroup(TGroup &g, const QString &title, const QString &tag, bool history);
  TGroup FBak, FSync;
  QLabel *FHint;
  QString FBuJobName;
};

bool ExecuteRestBakDialog(QWidget *parent, int action, const QString &title, TSecSettings &bakSec,
                          TSecSettings &syncSec, const QString &buTask);

class TPhDirDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TPhDirDialog(QWidget *parent = nullptr);
  // caption: the hint line below the field (hidden when empty). True on OK.
  bool Execute(QPoint pos, const QString &caption, QString &dir);

private:
  QLineEdit *FDir;
  QLabel *FHint;
};

bool ExecutePhDirDialog(QWidget *parent, QPoint pos, const QString &caption, QString &dir);

class TSelectProfileDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TSelectProfileDialog(QWidget *parent = nullptr);
  // An empty profile is first set to the default one; Cancel keeps that.
  bool Execute(QPoint pos, TProfileList &profiles, QString &profile);

private:
  QListWidget *FList;
};

} // namespace kelbrin
