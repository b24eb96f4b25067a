/*
 * Lists one folder in a flat view and lets the user go down by double click and up by button, but
 * not above the start. Show checks the start and stores it in FRootName; every change of folder
 * then goes through ShowFolder, which keeps list, caption, tool tip and Up button in step with
 * FCurrent. Both paths carry a trailing delimiter, so they compare equal at the start.
 */
#include "controls/ShowFilesDlg.h"

#include "controls/ImageLoader.h"
#include "controls/ShowMessageDlg.h"
#include "foundation/PathUtils.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace kelbrin {

TShowFilesDialog::TShowFilesDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("ShowFilesDialog"));
  FTop = new QLabel(this);
  FTop->setObjectName(QStringLiteral("pnTop"));
  // A folder name may hold characters such as < or &; plain text shows them as they are.
  FTop->setTextFormat(Qt::PlainText);
  FTop->setFrameShape(QFrame::StyledPanel);
  FModel = new QFileSystemModel(this);
  // With ".." in the list a double click could lead past the limit that DirUp keeps.
  FModel->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);
  FFiles = new QTreeView(this);
  FFiles->setObjectName(QStringLiteral("lvFiles"));
  FFiles->setModel(FModel);
  // Folders are opened by giving the view a new root, not by unfolding them in place.
  FFiles->setRootIsDecorated(false);
  FFiles->setItemsExpandable(false);
  FFiles->setSortingEnabled(true);
  FFiles->sortByColumn(0, Qt::AscendingOrder);
  connect(FFiles, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
    if (FModel->isDir(index))
      OpenFolder(FModel->filePath(index));
  });
  auto *up = new QToolButton(this);
  up->setObjectName(QStringLiteral("btnDirUp"));
  up->setIcon(DialogIcon(QStringLiteral("folder-up")));
  up->setIconSize(QSize(24, 24));
  up->setToolTip(DlgText("One directory up"));
  FUp = up;
  connect(up, &QToolButton::clicked, this, &TShowFilesDialog::DirUp);
  auto *box = new QDialogButtonBox(this);
  TKvButton *close = AddDialogButton(box, QStringLiteral("OKBtn"), DlgText("Close"),
                                     QStringLiteral("close"), QDialogButtonBox::AcceptRole);
  close->setDefault(true);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(up);
  bottom->addStretch(1);
  bottom->addWidget(box);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(FTop);
  layout->addWidget(FFiles, 1);
  layout->addLayout(bottom);
  const QFontMetrics metrics(font());
  resize(metrics.averageCharWidth() * 80, metrics.height() * 20);
}

void TShowFilesDialog::ShowFolder(const QString &path) {
  FCurrent = AddPathDelimiter(path);
  FFiles->setRootIndex(FModel->setRootPath(path));
  FTop->setText(path);
  FFiles->setToolTip(DlgText("Directory:") + u' ' + path);
  // The same folder in another letter case is still the start.
  FUp->setEnabled(FCurrent.compare(FRootName, Qt::CaseInsensitive) != 0);
}

void TShowFilesDialog::OpenFolder(const QString &path) {
  if (QFileInfo(path).isDir())
    ShowFolder(path);
}

void TShowFilesDialog::DirUp() {
  // The button is disabled at the start, but DirUp is public and can be called without it.
  if (FCurrent.compare(FRootName, Qt::CaseInsensitive) != 0)
    ShowFolder(GetParentDir(FCurrent));
}

bool TShowFilesDialog::Show(const QString &title, const QString &dir, bool modal) {
  setWindowTitle(title.isEmpty() ? DlgText("Show files") : title);
  if (!QFileInfo(dir).isDir()) {
    ErrorDialog(DlgText("Directory not found:\n%1!").arg(dir));
    return false;
  }
  // Must be set before ShowFolder, which compares FCurrent with it. For the start /data it holds
  // /data/; in /data/a the Up button is enabled, back in /data/ it is not.
  FRootName = AddPathDelimiter(dir);
  ShowFolder(dir);
  if (modal)
    exec();
  else
    show();
  return true;
}

void ShowDirectoryFiles(const QString &title, const QString &dir) {
  TShowFilesDialog dialog;
  dialog.Show(title, dir);
}

} // namespace kelbrin
