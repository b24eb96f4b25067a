/*
 * A modal question whose buttons are built anew for each Execute. Execute sets the texts and calls
 * Build, where each button gets a handler that stores its tag in FSelection and ends the dialog.
 * After exec returns, Execute reads FSelection and adds the state of the check box.
 * SelectButtonPlaces supplies the grid cells, in the same order as the buttons.
 */
#include "controls/SelectDlg.h"

#include "controls/ImageLoader.h"
#include "platform/Accessibility.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelbrin {

// Four caller buttons give (0,0), (0,1), (0,2), then (1,1) and (1,2), the last for the closing
// button. With three, the closing button stands alone at (1,2). A negative count is treated as 0.
std::vector<TSelectButtonPlace> SelectButtonPlaces(int callerButtons) {
  const int n = std::max(callerButtons, 0);
  std::vector<TSelectButtonPlace> places;
  const int fullRows = n / 3;
  for (int i = 0; i < fullRows * 3; ++i)
    places.push_back({i / 3, i % 3});
  const int last = n % 3 + 1;
  for (int j = 0; j < last; ++j)
    places.push_back({fullRows, j - last + 3});
  return places;
}

TSelectDialog::TSelectDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("SelectDialog"));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  FIcon = MakeIconLabel(this, QString(), 48);
  FCaption = new QLabel(this);
  FCaption->setObjectName(QStringLiteral("stCaption"));
  FCaption->setTextFormat(Qt::PlainText);
  FOption = new QCheckBox(this);
  FOption->setObjectName(QStringLiteral("cbOption"));
  FGrid = new QGridLayout;

  FText = new QVBoxLayout;
  FText->addWidget(FCaption);
  FText->addWidget(FOption);
  FText->addStretch();
  auto *top = new QHBoxLayout;
  top->addWidget(FIcon);
  top->addLayout(FText, 1);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(FGrid);
  // The dialog keeps to the size its layout asks for, so it follows the captions and buttons of
  // each call and the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

QPushButton *TSelectDialog::Button(int index) const {
  return FButtons.value(index);
}

void TSelectDialog::AddOptionRow(QWidget *row) {
  row->setParent(this);
  // The last item is the stretch added in the constructor; inserting before it keeps the rows
  // under the check box in the order of the calls.
  FText->insertWidget(FText->count() - 1, row);
}

void TSelectDialog::Build(const QStringList &buttons, const QString &closeCaption, int buttonWidth,
                          int preSelection) {
  // Deleting the buttons also takes them out of FGrid and drops their connections, so the cells
  // are free for a repeated Execute.
  qDeleteAll(FButtons);
  FButtons.clear();
  const int n = int(buttons.size());
  const auto places = SelectButtonPlaces(n);
  const int width = ScaleToMonitor(buttonWidth > 0 ? buttonWidth : 105, this);
  for (int i = 0; i <= n; ++i) {
    const bool closing = i == n;
    auto *button = new TKvButton(closing ? closeCaption : buttons.at(i), QIcon(), this);
    button->setObjectName(closing ? QStringLiteral("btnClose") : QStringLiteral("btn%1").arg(i));
    button->SetWordWrap(true);
    button->setMinimumWidth(width);
    // A box without caller buttons is a plain message, and its only button gives 0; otherwise
    // closing gives -1.
    const int tag = closing ? (n == 0 ? 0 : -1) : i;
    connect(button, &QPushButton::clicked, this, [this, tag] {
      FSelection = tag;
      done(mrOk);
    });
    FGrid->addWidget(button, places[size_t(i)].Row, places[size_t(i)].Column);
    FButtons << button;
  }
  // 258 is 256 + 2: the mask leaves button 2 for the focus. Negative values stay as they are and
  // mean the closing button, as does an index above n.
  int focus = preSelection > 0 ? preSelection & 0xFF : preSelection;
  if (focus > n)
    focus = -1;
  // With a screen reader the caption can be reached by Tab, and no button is given the focus or
  // made the default here.
  if (ScreenReaderEnabled()) {
    FCaption->setFocusPolicy(Qt::TabFocus);
    return;
  }
  FCaption->setFocusPolicy(Qt::NoFocus);
  QPushButton *target = focus >= 0 ? FButtons.value(focus) : FButtons.last();
  target->setDefault(true);
  target->setFocus();
}

int TSelectDialog::Execute(QPoint pos, const QString &title, const QString &caption,
                           TMsgDlgType type, bool boldCaption, const QStringList &buttons,
                           const QString &option, int buttonWidth, int preSelection,
                           const QString &defaultButton) {
  setWindowTitle(title.isEmpty() ? MsgTypeCaption(type) : title);
  FCaption->setText(caption);
  QFont font = FCaption->font();
  font.setBold(boldCaption);
  FCaption->setFont(font);
  const QString icon = MsgTypeIcon(type);
  FIcon->setVisible(!icon.isEmpty());
  if (!icon.isEmpty())
    FIcon->setPixmap(DialogIcon(icon).pixmap(48, 48));
  FOption->setVisible(!option.isEmpty());
  FOption->setText(option);
  // The test for > 0 is needed: -1 has every bit set and would tick the box.
  FOption->setChecked(!option.isEmpty() && preSelection > 0 && (preSelection & 0x100));
  Build(buttons, defaultButton.isEmpty() ? DlgText("Cancel") : defaultButton, buttonWidth,
        preSelection);
  // Stands for an end without a click; also clears the answer of an earlier run.
  FSelection = -1;
  PlaceAt(pos);
  exec();
  int result = FSelection;
  // Button 2 with the box ticked gives 258. -1 is left alone, since adding 256 would turn it into
  // 255, which looks like a button.
  if (result >= 0 && !option.isEmpty() && FOption->isChecked())
    result += 256;
  return result;
}

// Escape gives -1 even in a box without caller buttons, where a click on the closing button gives
// 0.
void TSelectDialog::reject() {
  FSelection = -1;
  done(mrCancel);
}

int ShowSelectDialog(QPoint pos, const QString &title, const QString &caption, TMsgDlgType type,
                     bool boldCaption, const QStringList &buttons, const QString &option,
                     int buttonWidth, int preSelection, const QString &defaultButton) {
  TSelectDialog dialog;
  return dialog.Execute(pos, title, caption, type, boldCaption, buttons, option, buttonWidth,
                        preSelection, defaultButton);
}

int ShowSelectDialogCentered(const QString &title, const QString &caption, TMsgDlgType type,
                             bool boldCaption, const QStringList &buttons, const QString &option,
                             int buttonWidth, int preSelection, const QString &defaultButton) {
  return ShowSelectDialog(MainFormCenterPos, title, caption, type, boldCaption, buttons, option,
                          buttonWidth, preSelection, defaultButton);
}

} // namespace kelbrin
