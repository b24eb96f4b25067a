#pragma once
// The placeholder dialog: the placeholders that fit the field being edited
// (date and time, counters, folders, mail subject, external programs, log
// names, portable devices), one page per kind; the caller inserts the chosen
// one into its field. Choosing "Other" and similar items switches pages.
//
// Window thread only.

#include "controls/DialogBase.h"

#include <QPoint>

class QButtonGroup;
class QGroupBox;
class QStackedWidget;

namespace kelbrin {

class TRangeEdit;
class TNumUpDown;

enum TPhType : int { ptTime, ptPath, ptMail, ptPreEx, ptPostEx, ptBuLog, ptOtherLog, ptPortable };

class TPlaceHolderDialog : public TKlDialog {
  Q_OBJECT
public:
  enum TPage : int {
    pgDate,
    pgTime,
    pgPath,
    pgSystem,
    pgMail,
    pgPreEx,
    pgPostEx,
    pgBuLog,
    pgOtherLog,
    pgPortable
  };
  explicit TPlaceHolderDialog(QWidget *parent = nullptr);

  // The chosen placeholder; empty when cancelled. action is the text after
  // "Placeholder for" on the mail page.
  QString Execute(QPoint pos, TPhType kind, const QString &action);
  TPage CurrentPage() const;
  // Selects item of the current page, with its page switches.
  void SelectItem(int item);
  // The placeholder of the current page's selected item.
  QString Result() const;
  TRangeEdit *Counter() const { return FCycle; }

private:
  void ShowPage(TPage page);
  void ItemChosen(TPage page, int item);

  QStackedWidget *FPages;
  QList<QButtonGroup *> FGroups;
  QList<QGroupBox *> FBoxes;
  TRangeEdit *FCycle;
  TNumUpDown *FCycleUpDown;
  QWidget *FCycleRow;
};

QString ShowPlaceHolderDialog(QPoint pos, TPhType kind, const QString &action = {});

} // namespace kelbrin
