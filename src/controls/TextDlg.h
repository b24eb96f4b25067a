#pragma once
// One or two lines of text side by side, with an optional switch below.
//
// Window thread only.

#include "controls/DialogBase.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace kelbrin {

enum TSwitchMode : int { tsNotVis, tsOff, tsOn };

class TTextEingabe : public TKlDialog {
  Q_OBJECT
public:
  explicit TTextEingabe(QWidget *parent = nullptr);
  // A second field is shown when description2 is not empty; the switch
  // unless it is tsNotVis. True on OK (texts and a shown switch returned).
  bool Execute(QPoint pos, const QString &title, const QString &description1,
               const QString &description2, const QString &switchCaption, QString &text1,
               QString &text2, TSwitchMode &switchMode);

private:
  QLabel *FDescriptor1, *FDescriptor2;
  QLineEdit *FField1, *FField2;
  QCheckBox *FSwitch;
};

bool ShowTextEingabe(QPoint pos, const QString &title, const QString &description, QString &text);

} // namespace kelbrin
