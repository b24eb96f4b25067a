/*
 * Builds the shared parts of dialogs: translated texts, icon buttons and labels, button boxes, and
 * the sizing and help-key behaviour of TKlDialog. A dialog is sized twice: PlaceAt fits it to its
 * content before it is shown, then showEvent adjusts that size to the title and the screen before
 * settling the position. F11 runs from keyPressEvent through FocusedHint, which a subclass can
 * override, to ControlHint. The free functions keep no state of their own and work only on the
 * widgets passed in.
 */
#include "controls/DialogBase.h"

#include "controls/FormUtils.h"
#include "controls/ImageLoader.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtils.h"
#include "foundation/Translation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kelbrin {

QString DlgText(const char *text) {
  return TranslateText(QLatin1String(DialogsTextDomain), QString::fromUtf8(text));
}

QString DlgText(const QString &text) {
  return TranslateText(QLatin1String(DialogsTextDomain), text);
}

// Tries the sources in a fixed order, and the first that gives a text wins: placeholder, tool tip,
// group caption, buddy label. A null w gives an empty hint, which matters because FocusedHint
// passes on the focus widget and there may be none. The "&" that marks a shortcut key is stripped
// from a returned copy, so the caption on screen keeps it.
QString ControlHint(const QWidget *w) {
  if (!w)
    return QString();
  if (const auto *edit = qobject_cast<const QLineEdit *>(w))
    if (!edit->placeholderText().isEmpty())
      return edit->placeholderText();
  if (!w->toolTip().isEmpty())
    return w->toolTip();
  // A choice of a group names itself by the group's caption, a labelled
  // field by its label's.
  if (qobject_cast<const QRadioButton *>(w))
    if (const auto *group = qobject_cast<const QGroupBox *>(w->parentWidget()))
      return group->title().remove(u'&');
  for (const QLabel *label : w->window()->findChildren<QLabel *>())
    if (label->buddy() == w)
      return label->text().remove(u'&');
  return QString();
}

TKlDialog::TKlDialog(QWidget *parent) : QDialog(parent) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

// WA_Resized is set once a size was given explicitly. expandedTo then takes the larger value in
// each direction: 500x100 with a hint of 300x200 becomes 500x200.
void TKlDialog::PlaceAt(QPoint pos) {
  // A size the dialog was given (to fit a long text) stays; else the layout's.
  if (testAttribute(Qt::WA_Resized))
    resize(size().expandedTo(sizeHint()));
  else
    adjustSize();
  SetFormPosition(this, pos);
}

void TKlDialog::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Never larger than the screen leaves room for (its layout scrolls).
  ScrollWhenTooLarge(this);
  // Shrinking follows both widening steps, so the width they ask for is still held to the work
  // area. Positioning comes last because it depends on the final size. A position mode other than
  // 0 centres the dialog even when FFitOnShow is off.
  GrowToHintInWorkArea(this);
  WidenForTitle(this);
  ShrinkToWorkArea(this);
  if (FormPositionMode(this) != 0)
    CentreForm(this);
  else if (FFitOnShow)
    FitFormToWorkArea(this);
}

void TKlDialog::keyPressEvent(QKeyEvent *event) {
  // F11 is consumed here even when the control has no hint. With a modifier held, or with the hint
  // key switched off, it goes on to QDialog like other keys.
  if (FHintKey && event->key() == Qt::Key_F11 && event->modifiers() == Qt::NoModifier) {
    const QString hint = FocusedHint();
    if (!hint.isEmpty())
      MessageDialog(hint, mdtCustom);
    return;
  }
  QDialog::keyPressEvent(event);
}

QString TKlDialog::FocusedHint() const {
  return ControlHint(QApplication::focusWidget());
}

QString MsgTypeIcon(TMsgDlgType type) {
  switch (type) {
  case mtWarning:
    return QStringLiteral("warning");
  case mtError:
    return QStringLiteral("error");
  case mtInformation:
    return QStringLiteral("info-blue");
  case mtConfirmation:
    return QStringLiteral("query-green");
  default:
    return QString();
  }
}

QString MsgTypeCaption(TMsgDlgType type) {
  switch (type) {
  case mtWarning:
    return DlgText("Warning");
  case mtError:
    return DlgText("Error");
  case mtInformation:
    return DlgText("Information");
  case mtConfirmation:
    return DlgText("Confirm");
  default:
    return QString();
  }
}

TKvButton *MakeIconButton(QWidget *parent, const char *name, const QString &caption,
                          const char *icon, const QString &hint) {
  // icon must point to a string, since its first character is read; an empty one gives a button
  // without an icon.
  auto *button = new TKvButton(caption, *icon ? DialogIcon(QLatin1String(icon)) : QIcon(), parent);
  button->setObjectName(QLatin1String(name));
  if (!hint.isEmpty())
    button->setToolTip(hint);
  return button;
}

QLabel *MakeIconLabel(QWidget *parent, const QString &icon, int size) {
  auto *label = new QLabel(parent);
  label->setObjectName(QStringLiteral("imgIcon"));
  label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  if (!icon.isEmpty())
    label->setPixmap(DialogIcon(icon).pixmap(size, size));
  return label;
}

void WidenForText(QWidget *dialog, const QWidget *field, const QString &text) {
  // The margin is partly scaled to the monitor and partly fixed. If the scaled part is 20, a text
  // 400 wide asks for 460; a dialog already 500 wide is left alone, as this never narrows.
  const int wanted =
      QFontMetrics(field->font()).horizontalAdvance(text) + ScaleToMonitor(20, dialog) + 40;
  if (wanted > dialog->width())
    dialog->resize(wanted, dialog->height());
}

int TitleWidth(const QWidget *window) {
  if (window->windowTitle().isEmpty())
    return 0;
  QFont bold = window->font();
  bold.setBold(true);
  return QFontMetrics(bold).horizontalAdvance(window->windowTitle()) + TitleBarControlsWidth;
}

void WidenForTitle(QWidget *window) {
  const int wanted = TitleWidth(window);
  // A title wider than the maximum width changes nothing, instead of widening part of the way:
  // with width 300, maximum 400 and 450 wanted, the window stays at 300.
  if (wanted > window->width() && wanted <= window->maximumWidth())
    window->resize(wanted, window->height());
}

void LayOutListDialog(QDialog *dialog, QWidget *description, QWidget *list, QLayout *side,
                      QWidget *buttons) {
  auto *middle = new QHBoxLayout;
  middle->addWidget(list, 1);
  middle->addLayout(side);
  // This becomes the dialog's own layout, so the dialog must not have one yet. The stretch of 1
  // here and on the list gives spare room to the list.
  auto *layout = new QVBoxLayout(dialog);
  layout->addWidget(description);
  layout->addLayout(middle, 1);
  layout->addWidget(buttons);
}

TKvButton *AddDialogButton(QDialogButtonBox *box, const QString &objectName, const QString &caption,
                           const QString &iconName, QDialogButtonBox::ButtonRole role) {
  auto *button = new TKvButton(caption, iconName.isEmpty() ? QIcon() : DialogIcon(iconName), box);
  button->setObjectName(objectName);
  button->SetWordWrap(true);
  box->addButton(button, role);
  return button;
}

void ShowBoxButton(QDialogButtonBox *box, QAbstractButton *button,
                   QDialogButtonBox::ButtonRole role, bool visible) {
  // removeButton leaves the button without a parent. When it is to be hidden, the box's parent (or
  // the box itself) adopts it, so that it is still deleted with the dialog and can be shown again
  // later.
  QWidget *owner = box->parentWidget() ? box->parentWidget() : box;
  box->removeButton(button);
  if (visible) {
    box->addButton(button, role);
    // Needed because an earlier call may have hidden the button explicitly.
    button->show();
  } else {
    button->setParent(owner);
    button->hide();
  }
}

QDialogButtonBox *MakeOkCancelBox(QDialog *dialog, const QString &okName,
                                  const QString &cancelName) {
  auto *box = new QDialogButtonBox(dialog);
  TKvButton *ok = AddDialogButton(box, okName, DlgText("OK"), QStringLiteral("ok"),
                                  QDialogButtonBox::AcceptRole);
  AddDialogButton(box, cancelName, DlgText("Cancel"), QStringLiteral("cancel"),
                  QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  // The box emits these signals according to button roles, so a further button added with the
  // accept or reject role closes the dialog too.
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return box;
}

} // namespace kelbrin
