/*
 * Shows a list of lines in one dialog shared by the whole program, in one of two ways. Execute
 * fills it in one go and blocks until the user closes it; ShowList opens it empty in a corner
 * without blocking, after which lines are added one by one until CloseList hides it. The free
 * functions reach the dialog through a guarded pointer, and only the two opening functions create
 * it. Because the object outlives each use, both ways reset the title, the lines and the bottom
 * row first.
 */
#include "controls/ShowStringList.h"

#include "controls/EscapedNames.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// QPointer turns null by itself when the dialog is destroyed, so ListDialog then makes a new one
// instead of using a dead pointer.
QPointer<TShowStringListDialog> &GlobalList() {
  static QPointer<TShowStringListDialog> dialog;
  return dialog;
}

TShowStringListDialog &ListDialog() {
  auto &dialog = GlobalList();
  if (!dialog)
    dialog = new TShowStringListDialog;
  return *dialog;
}

} // namespace

QPoint CornerPosition(TStatusListPos pos, const QRect &workArea, QSize size) {
  const int left = workArea.left() + 5;
  const int top = workArea.top() + 5;
  // Uses left plus width, as QRect::right() is one pixel less. A 300 x 200 window in a 1920 x 1040
  // area at (0, 0) gets right 1615 and bottom 835, leaving 5 pixels free.
  const int right = workArea.left() + workArea.width() - size.width() - 5;
  const int bottom = workArea.top() + workArea.height() - size.height() - 5;
  switch (pos) {
  case spTopLeft:
    return QPoint(left, top);
  case spTopRight:
    return QPoint(right, top);
  case spBottomLeft:
    return QPoint(left, bottom);
  case spBottomRight:
    return QPoint(right, bottom);
  // Any other value centres the window, without the margin.
  default:
    return workArea.center() - QPoint(size.width() / 2, size.height() / 2);
  }
}

TShowStringListDialog::TShowStringListDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("ShowStringListDialog"));
  // Replaces the dialog's usual flags: a title bar remains, but without a close button.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  FDesc = new QLabel(this);
  FDesc->setObjectName(QStringLiteral("laDesc"));
  FDesc->setTextFormat(Qt::PlainText);
  FList = new QListWidget(this);
  ShowNamesEscaped(FList);
  FList->setObjectName(QStringLiteral("lbStrings"));
  FBottom = new QWidget(this);
  FBottom->setObjectName(QStringLiteral("paBottom"));
  FStatus = new QLabel(FBottom);
  FStatus->setObjectName(QStringLiteral("laStatus"));
  FStatus->setWordWrap(true);
  FStatus->setTextFormat(Qt::PlainText);
  auto *box = new QDialogButtonBox(FBottom);
  TKvButton *close = AddDialogButton(box, QStringLiteral("CancelBtn"), DlgText("Close"),
                                     QStringLiteral("close"), QDialogButtonBox::RejectRole);
  close->setDefault(true);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto *bottom = new QHBoxLayout(FBottom);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->addWidget(FStatus, 1);
  bottom->addWidget(box);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(FDesc);
  layout->addWidget(FList, 1);
  layout->addWidget(FBottom);
  const QFontMetrics metrics(font());
  // Sized in characters and lines of the current font, so it grows with larger fonts.
  resize(metrics.averageCharWidth() * 64, metrics.height() * 16);
}

void TShowStringListDialog::Execute(QPoint pos, const QString &title, const QString &desc,
                                    const QString &status, const QStringList &lines) {
  setWindowTitle(title);
  FDesc->setText(desc);
  FStatus->setText(status);
  FList->clear();
  FList->addItems(lines);
  // An earlier ShowList may have hidden this row, and with it the Close button.
  FBottom->show();
  SetFormPosition(this, pos);
  exec();
}

void TShowStringListDialog::ShowList(TStatusListPos pos, const QString &title,
                                     const QString &desc) {
  setWindowTitle(title);
  FDesc->setText(desc);
  FList->clear();
  // The status text and Close button belong to the modal use; here the program ends the display
  // with CloseList.
  FBottom->hide();
  if (const QScreen *s = screen())
    move(CornerPosition(pos, s->availableGeometry(), frameGeometry().size()));
  show();
}

void TShowStringListDialog::AddListItem(const QString &s) {
  FList->addItem(s);
  // Keeps the newest line in view while the list grows.
  FList->scrollToBottom();
}

void TShowStringListDialog::CloseList() {
  // Only hides: the lines stay until the next opening clears them.
  hide();
}

void ExecuteStringListDialog(QPoint pos, const QString &title, const QString &desc,
                             const QString &status, const QStringList &lines) {
  ListDialog().Execute(pos, title, desc, status, lines);
}

void OpenStringListWindow(TStatusListPos pos, const QString &title, const QString &desc) {
  ListDialog().ShowList(pos, title, desc);
}

void AddStringListItem(const QString &s) {
  // Tests the pointer rather than calling ListDialog, so a line added before any opening is
  // dropped instead of creating a window.
  if (GlobalList())
    GlobalList()->AddListItem(s);
}

void CloseStringListWindow() {
  if (GlobalList())
    GlobalList()->CloseList();
}

// Null until the first opening. Afterwards it also returns a dialog that is merely hidden, so a
// non-null result does not mean the list is visible.
TShowStringListDialog *StringListWindow() {
  return GlobalList().data();
}

} // namespace kelbrin
