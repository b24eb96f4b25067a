#pragma once
// A message box whose answers the caller names: a question, any number of
// buttons laid out three to a row (the last row right-aligned and ending with
// the closing button), an optional check box and an optional type icon.
//
// Result: the index of the chosen caller button (from 0), -1 for the closing
// button, Escape or the window's close box; with no caller buttons the
// closing button gives 0. A result >= 0 gets 256 added while the check box
// is ticked. The preselection names the focused button in its low 8 bits and
// ticks the check box with bit 8 (256).
//
// Window thread only.

#include "controls/DialogBase.h"
#include "controls/WinUtils.h"
#include "foundation/Interaction.h"

#include <QList>
#include <QStringList>
#include <vector>

class QCheckBox;
class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace kelbrin {

struct TSelectButtonPlace {
  int Row;
  int Column; // 0 .. 2
};
// Places of n caller buttons and the closing button (n + 1 entries): n div 3
// full rows, then a row of n mod 3 + 1 buttons aligned to the right.
std::vector<TSelectButtonPlace> SelectButtonPlaces(int callerButtons);

class TSelectDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TSelectDialog(QWidget *parent = nullptr);

  int Execute(QPoint pos, const QString &title, const QString &caption, TMsgDlgType type,
              bool boldCaption, const QStringList &buttons, const QString &option, int buttonWidth,
              int preSelection, const QString &defaultButton);
  // The button of index (caller buttons from 0, the closing button last).
  QPushButton *Button(int index) const;
  // A further control under the check box (a choice asked with the
  // question), owned by the dialog; add before Execute.
  void AddOptionRow(QWidget *row);

protected:
  void reject() override;

private:
  void Build(const QStringList &buttons, const QString &closeCaption, int buttonWidth,
             int preSelection);

  QLabel *FIcon;
  QLabel *FCaption;
  QCheckBox *FOption;
  QVBoxLayout *FText;
  QGridLayout *FGrid;
  QList<QPushButton *> FButtons;
  int FSelection = -1;
};

int ShowSelectDialog(QPoint pos, const QString &title, const QString &caption, TMsgDlgType type,
                     bool boldCaption, const QStringList &buttons, const QString &option = {},
                     int buttonWidth = 0, int preSelection = -1, const QString &defaultButton = {});
int ShowSelectDialogCentered(const QString &title, const QString &caption, TMsgDlgType type,
                             bool boldCaption, const QStringList &buttons,
                             const QString &option = {}, int buttonWidth = 0, int preSelection = -1,
                             const QString &defaultButton = {});

} // namespace kelbrin
