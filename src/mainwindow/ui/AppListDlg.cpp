/*
 * Lets the user edit a list of captioned programs in a modal dialog. The edit commands change only
 * FCopy and then call Fill with the row to select; the row-changed signal brings the path line up
 * to date. Rows of the list widget and entries of FCopy share one index, so a command gets its row
 * from Selected, which also checks it against FCopy. Execute loads the copy before the dialog is
 * shown and gives it back to the caller only when the dialog was accepted.
 */
#include "mainwindow/ui/AppListDlg.h"

#include "controls/HelpKey.h"
#include "controls/WinUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/Translation.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <functional>

namespace kelbrin {

TAppListDialog::TAppListDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("AppListDialog"));
  SetHelpTopic(this, QStringLiteral("kl-panel.html#menu"));
  setWindowTitle(DlgText("Edit application list"));
  FList = new QListWidget(this);
  FList->setObjectName(QStringLiteral("lbApps"));
  FList->setMinimumWidth(fontMetrics().averageCharWidth() * 36);
  FPath = new QLineEdit(this);
  FPath->setObjectName(QStringLiteral("lePath"));
  FPath->setReadOnly(true);
  auto *side = new QVBoxLayout;
  auto *app = new QGroupBox(DlgText("Application"), this);
  auto *appLayout = new QVBoxLayout(app);
  // The action is kept by value in the clicked connection, so it outlives this constructor.
  const auto button = [this](QLayout *layout, const char *name, const QString &caption,
                             const char *icon, std::function<void()> action) {
    TKvButton *b = MakeIconButton(this, name, caption, icon);
    layout->addWidget(b);
    connect(b, &QPushButton::clicked, this, [action] { action(); });
  };
  button(appLayout, "btAdd", DlgText("Add"), "doc-open", [this] { Add(); });
  button(appLayout, "btRemove", DlgText("Remove"), "doc-delete", [this] { Remove(); });
  button(appLayout, "btChange", DlgText("Change"), "refresh", [this] { Change(); });
  button(appLayout, "btRename", DlgText("Rename"), "font", [this] { Rename(); });
  side->addWidget(app);
  auto *order = new QGroupBox(DlgText("Change order"), this);
  auto *orderLayout = new QHBoxLayout(order);
  button(orderLayout, "btUp", QString(), "b-up", [this] { Move(true); });
  button(orderLayout, "btDown", QString(), "b-down", [this] { Move(false); });
  // Found by the object names given two lines above; both places must use the same name.
  findChild<QWidget *>(QStringLiteral("btUp"))->setToolTip(DlgText("Move item up"));
  findChild<QWidget *>(QStringLiteral("btDown"))->setToolTip(DlgText("Move item down"));
  side->addWidget(order);
  side->addStretch(1);

  auto *layout = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  top->addWidget(FList, 1);
  top->addLayout(side);
  layout->addLayout(top, 1);
  auto *pathRow = new QFormLayout;
  pathRow->addRow(DlgText("Path:"), FPath);
  layout->addLayout(pathRow);
  layout->addWidget(MakeOkCancelBox(this));
  // Row -1 means no current entry and empties the path line.
  connect(FList, &QListWidget::currentRowChanged, this, [this](int row) {
    FPath->setText(row >= 0 && row < FCopy.Count() ? FCopy.Items[row].AppPath : QString());
  });
}

QString TAppListDialog::PickFile(const QString &title, const QString &folder, const QString &file) {
  return QFileDialog::getOpenFileName(this, title, file.isEmpty() ? folder : folder + u'/' + file,
                                      DlgText("all") + QStringLiteral(" (*)"));
}

// The row of the selected entry, or -1. Callers may index FCopy with the result once it is not
// negative.
int TAppListDialog::Selected() const {
  const int row = FList->currentRow();
  return row >= 0 && row < FCopy.Count() ? row : -1;
}

void TAppListDialog::Fill(int index) {
  FList->clear();
  for (const TAppDesc &app : FCopy.Items)
    FList->addItem(app.Caption);
  if (index >= 0 && index < FCopy.Count()) {
    FList->setCurrentRow(index);
  } else {
    // A list that was just cleared has row -1 already and sends no change signal, so the path line
    // is emptied by hand.
    FList->setCurrentRow(-1);
    FPath->clear();
  }
}

// app is written only when both steps succeeded. The proposed caption drops just the last suffix:
// "tool.v2.exe" gives "tool.v2". A caption of blanks counts as cancelled.
bool TAppListDialog::AskProgram(const QString &folder, const QString &file, TAppDesc &app) {
  const QString chosen = PickFile(DlgText("Select application"), folder, file);
  if (chosen.isEmpty())
    return false;
  QString caption = QFileInfo(chosen).completeBaseName();
  if (!Interaction().InputText(
          SafeFormat(DlgText("Application (%s)"), {QFileInfo(chosen).fileName()}),
          DlgText("Description:"), caption) ||
      caption.trimmed().isEmpty())
    return false;
  app = {caption.trimmed(), chosen};
  return true;
}

void TAppListDialog::Add() {
  const int sel = Selected();
  TAppDesc app;
  // The picker starts in the folder of the selected entry, or in the one given to Execute when
  // nothing is selected.
  if (AskProgram(sel >= 0 ? QFileInfo(FCopy.Items[sel].AppPath).path() : FAppPath, QString(), app))
    Fill(FCopy.AddApp(app.Caption, app.AppPath));
}

void TAppListDialog::Change() {
  const int sel = Selected();
  if (sel < 0)
    return;
  const QFileInfo old(FCopy.Items[sel].AppPath);
  TAppDesc app;
  if (!AskProgram(old.path(), old.fileName(), app))
    return;
  // Replaces caption and path together; the caption proposed to the user came from the new file,
  // not from the old entry.
  FCopy.Items[sel] = app;
  Fill(sel);
}

void TAppListDialog::Rename() {
  const int sel = Selected();
  if (sel < 0)
    return;
  QString caption = FCopy.Items[sel].Caption;
  if (!Interaction().InputText(QFileInfo(FCopy.Items[sel].AppPath).fileName(),
                               DlgText("Description:"), caption) ||
      caption.trimmed().isEmpty())
    return;
  FCopy.Items[sel].Caption = caption.trimmed();
  Fill(sel);
}

void TAppListDialog::Remove() {
  const int sel = Selected();
  if (sel < 0 ||
      !Interaction().ConfirmDialog(
          SafeFormat(DlgText("Remove application: \"%s\"?"), {FCopy.Items[sel].Caption}), false))
    return;
  FCopy.Items.removeAt(sel);
  // Selects the entry that moved up into the gap. Removing row 2 of three gives min(2, 1) = 1;
  // removing the sole entry gives -1, which Fill takes as no selection.
  Fill(qMin(sel, FCopy.Count() - 1));
}

void TAppListDialog::Move(bool up) {
  const int sel = Selected();
  const int other = up ? sel - 1 : sel + 1;
  // sel needs its own check: without a selection, moving down would give other = 0, a valid row.
  if (sel < 0 || other < 0 || other >= FCopy.Count())
    return;
  FCopy.Items.swapItemsAt(sel, other);
  Fill(other);
}

bool TAppListDialog::Execute(QPoint pos, const QString &title, const QString &appPath,
                             TAppList &list) {
  setWindowTitle(title);
  FAppPath = appPath;
  // The copy must be loaded before Fill, which builds the rows from it. A list left over from an
  // earlier call is replaced here.
  FCopy = list;
  Fill(0);
  PlaceAt(pos);
  if (exec() != QDialog::Accepted)
    return false;
  list = FCopy;
  return true;
}

bool ExecuteAppListDialog(QWidget *parent, QPoint pos, const QString &title, const QString &appPath,
                          TAppList &list) {
  TAppListDialog dialog(parent);
  return dialog.Execute(pos, title, appPath, list);
}

} // namespace kelbrin
