#pragma once
// What the suite's small dialogs share: their texts are translated in the
// text domain "dialogs-svg"; they open where the caller says (PlaceAt, the
// position rules of WinUtils) and keep inside their monitor's work area when
// shown; F11 shows the hint of the focused control in a self-closing box;
// Enter is the default button and Escape cancels; their standard buttons sit
// in a QDialogButtonBox, so the order follows the desktop.
//
// Window thread only.

#include "controls/KvButtons.h"
#include "foundation/Interaction.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPoint>
#include <QString>

class QAbstractButton;
class QLabel;
class QLayout;

namespace kelbrin {

inline constexpr char DialogsTextDomain[] = "dialogs-svg";

// text translated in the domain of the shared dialogs.
QString DlgText(const char *text);
QString DlgText(const QString &text);

// The hint F11 shows for w: an edit's placeholder text when it has one, else
// the tool tip; without one, for a radio button of a group box the group's
// caption, for a control with a label (the label's buddy) the label's
// caption; empty when there is none.
QString ControlHint(const QWidget *w);

class TKlDialog : public QDialog {
  Q_OBJECT
public:
  explicit TKlDialog(QWidget *parent = nullptr);

  // Sizes the dialog to its content (never below a size it was given) and
  // places it at pos (SetFormPosition).
  void PlaceAt(QPoint pos);
  // Keep inside the monitor's work area when shown (on by default).
  void SetFitOnShow(bool fit) { FFitOnShow = fit; }
  // F11 shows the focused control's hint (on by default).
  void SetHintKey(bool on) { FHintKey = on; }

protected:
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  // The hint of the focused control; ControlHint by default.
  virtual QString FocusedHint() const;

private:
  bool FFitOnShow = true;
  bool FHintKey = true;
};

// The icon name ("warning", "error", "info-blue", "query-green"; none for
// mtCustom) and the standard caption of a kind of message.
QString MsgTypeIcon(TMsgDlgType type);
QString MsgTypeCaption(TMsgDlgType type);

// A suite button named name with an icon of the group "dialogs" and an
// optional hint.
TKvButton *MakeIconButton(QWidget *parent, const char *name, const QString &caption,
                          const char *icon, const QString &hint = QString());
// The icon of a dialog ("imgIcon"), size pixels, at the top.
QLabel *MakeIconLabel(QWidget *parent, const QString &icon, int size);
// Widens dialog so that text fits into field in field's font.
void WidenForText(QWidget *dialog, const QWidget *field, const QString &text);
// What a window manager's title bar takes beside the title (its icon and
// three buttons), in the window's units.
inline constexpr int TitleBarControlsWidth = 96;
// The width a window needs for its title to show whole in the title bar
// (the title in a bold font beside the title bar's controls).
int TitleWidth(const QWidget *window);
// Widens window (within its work area) so that its title shows whole: a
// window manager cuts a longer title in its middle.
void WidenForTitle(QWidget *window);
// The layout of the list dialogs: the description above the list, a column of
// buttons beside it, the dialog's buttons below.
void LayOutListDialog(QDialog *dialog, QWidget *description, QWidget *list, QLayout *side,
                      QWidget *buttons);

// A suite button (icon of the group "dialogs", wrapping caption) added to box
// in role.
TKvButton *AddDialogButton(QDialogButtonBox *box, const QString &objectName, const QString &caption,
                           const QString &iconName, QDialogButtonBox::ButtonRole role);
// Shows button in box in role, or takes it out of the box and hides it (a
// button box shows every button it lays out, also after a style change).
void ShowBoxButton(QDialogButtonBox *box, QAbstractButton *button,
                   QDialogButtonBox::ButtonRole role, bool visible);
// "OK" (default, accepts) and "Cancel" (rejects) named okName and cancelName.
QDialogButtonBox *MakeOkCancelBox(QDialog *dialog, const QString &okName = QStringLiteral("OKBtn"),
                                  const QString &cancelName = QStringLiteral("CancelBtn"));

} // namespace kelbrin
