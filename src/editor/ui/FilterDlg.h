#pragma once
// The name filter dialog ("Text filter dialog"): off, all matching or all not
// matching, the filter text (masks separated by "|", or a regular
// expression) with its history, and how several masks combine. OK with a
// text the filter refuses keeps the dialog open; Cancel, and a refused text,
// leave the filter exactly as it was.
//
// Window thread only.

#include "controls/DialogBase.h"
#include "editor/EditorRules.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace kelbrin {

class TFilterDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TFilterDialog(QWidget *parent = nullptr);
  bool Execute(QPoint pos, const QString &title, const QString &desc, bool showRegular,
               bool showListBtn, TTextFilter &filter);
  // Where the history lives (both empty: none).
  void LoadFromIni(const QString &iniName, const QString &section);
  QString LastError() const { return FError; }

  void accept() override;

private:
  void ModeChanged();
  void RegularToggled(bool on);
  void AndOrChanged();
  void EditExpressions();

  QGroupBox *FGroup;
  QRadioButton *FAll, *FMatching, *FNotMatching;
  QComboBox *FText;
  QLabel *FTextLabel;
  QCheckBox *FRegular;
  QGroupBox *FAndOr;
  QRadioButton *FAnd, *FOr;
  QAbstractButton *FListBtn;
  TTextFilter *FFilter = nullptr;
  QString FIniName, FSection, FError;
};

// Remembers where the filter dialogs keep their history.
void SetFilterDialogIni(const QString &iniName, const QString &section);
bool ExecuteFilterDialog(const QString &title, const QString &desc, bool showRegular,
                         bool showListBtn, TTextFilter &filter);

} // namespace kelbrin
