#pragma once
// Choosing one or several entries of a list that the user may also edit (the
// file masks and folder filters of the task window).
//
// Window thread only.

#include "controls/DialogBase.h"
#include "foundation/StringUtils.h"

class QLabel;
class QListWidget;

namespace kelbrin {

enum TSelectOption : int { soPrompt, soEdit, soOrder, soMulti, soDelAll, soNoConfirm };
using TSelectOptions = TSmallSet<TSelectOption>;

class TSelectFromListDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TSelectFromListDialog(QWidget *parent = nullptr);

  // mrOk, mrCancel or mrYes ("Prompt"). Unless cancelled: every entry in the
  // case asked for; with soEdit list receives the edited list; text is the
  // current entry (with soMulti the selected ones joined by "|"; empty when
  // none).
  int Execute(QPoint pos, const QString &title, const QString &description, const QString &hint,
              TSelectOptions options, int columns, TTextChange caseChange,
              const QString &defaultList, QStringList &list, QString &text, bool showCancel);
  QListWidget *List() const { return FList; }
  void AddEntry(const QString &text);
  void ChangeCurrent(const QString &text);
  // Removes the current entry (or the selected ones with soMulti), after the
  // question unless soNoConfirm; False when nothing was removed.
  bool RemoveEntries();
  void ResetToDefault();
  void RemoveAll();

private:
  bool Confirm(const QString &question);
  QStringList Entries() const;

  QLabel *FDesc;
  QLabel *FHint;
  QListWidget *FList;
  QWidget *FEditGroup, *FMoveGroup, *FDefault, *FRemoveAll;
  QDialogButtonBox *FBox;
  QAbstractButton *FPrompt, *FCancel;
  TSelectOptions FOptions;
  QString FDefaultList;
};

bool ShowSelectFromListDialog(QPoint pos, const QString &title, const QString &description,
                              const QString &hint, TSelectOptions options, int columns,
                              TTextChange caseChange, const QString &defaultList, QStringList &list,
                              QString &text);

} // namespace kelbrin
