/*
 * Runs three modal dialogs that edit values owned by the caller. Each constructor builds the
 * controls and connects their buttons; Execute then fills them from its reference arguments, calls
 * exec and copies the input back after OK. On Cancel the caller's values stay as they were, except
 * that an empty profile has already been replaced by the default one. TRestBakDialog handles two
 * like groups of fields through TGroup, so that building, loading and storing each exist once. The
 * two free functions create a dialog on the stack for a single call.
 */
#include "editor/ui/SmallTaskDlgs.h"

#include "editor/ui/DialogParts.h"

#include "controls/HelpKey.h"
#include "controls/PhDlg.h"
#include "controls/ShellDirDlg.h"
#include "controls/WinUtils.h"
#include "editor/TaskDialogRules.h"
#include "foundation/IniFileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "foundation/WinShell.h"
#include "task/MailProfiles.h"
#include "task/TaskFileFacts.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelbrin {

// ---- Kept copies on restore, verify and clean-up --------------------------------------

TRestBakDialog::TRestBakDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("RestBakDialog"));
  SetHelpTopic(this, QStringLiteral("kl-restore.html#bak"));
  auto *top = new QVBoxLayout(this);
  FHint = Named(new QLabel(this), QStringLiteral("laHint"));
  FHint->setWordWrap(true);
  top->addWidget(FHint);
  auto *row = new QHBoxLayout;
  row->addWidget(
      MakeGroup(FBak, _("Security copies created on backup"), QStringLiteral("Bak"), true));
  row->addWidget(MakeGroup(FSync, _("Security copies created on synchronization"),
                           QStringLiteral("Sync"), false));
  top->addLayout(row);
  auto *bottom = new QHBoxLayout;
  auto *import = Named(new QPushButton(_("Import settings from backup task"), this),
                       QStringLiteral("btnImport"));
  bottom->addWidget(import);
  bottom->addStretch();
  bottom->addWidget(MakeOkCancelBox(this));
  top->addLayout(bottom);
  // The file dialog starts at the backup task given to Execute, or in the program's task folder
  // when that name is empty. Cancelling it returns an empty name, which leaves the fields alone.
  connect(import, &QPushButton::clicked, this, [this] {
    const QString start = FBuJobName.isEmpty() ? ProgramContext().TaskFolder : FBuJobName;
    const QString file = QFileDialog::getOpenFileName(this, _("Import settings from backup task"),
                                                      start, _("Backup tasks (*.buj);;all (*)"));
    if (!file.isEmpty())
      ImportFrom(file);
  });
}

// Builds one group box and stores its controls in g, where ImportFrom and Execute find them. The
// tag keeps the object names of the two groups apart: "Bak" gives edPrefixBak and cbDirsBak,
// "Sync" gives edPrefixSync and cbDirsSync. The Qt parents own the widgets, so TGroup holds plain
// pointers.
QWidget *TRestBakDialog::MakeGroup(TGroup &g, const QString &title, const QString &tag,
                                   bool history) {
  auto *box = Named(new QGroupBox(title, this), QStringLiteral("gb") + tag);
  auto *form = new QFormLayout(box);
  g.Prefix = Named(new QLineEdit(box), QStringLiteral("edPrefix") + tag);
  form->addRow(_("Directory prefix"), g.Prefix);
  g.Suffix = Named(new QLineEdit(box), QStringLiteral("edSuffix") + tag);
  auto *suffixBox = new QVBoxLayout;
  suffixBox->addWidget(g.Suffix);
  auto *suffixRow = new QHBoxLayout;
  suffixBox->addLayout(suffixRow);
  AddPlaceholderButtons(box, suffixRow, g.Suffix, false, history);
  suffixRow->addStretch();
  form->addRow(_("Filename suffix"), suffixBox);
  // The order is fixed: Execute reads and writes these choices by index, 0 for Ignore and 1 for
  // Include.
  const QStringList choices{_("Ignore"), _("Include")};
  g.Dirs = Named(new QComboBox(box), QStringLiteral("cbDirs") + tag);
  g.Files = Named(new QComboBox(box), QStringLiteral("cbFiles") + tag);
  g.Dirs->addItems(choices);
  g.Files->addItems(choices);
  form->addRow(_("Directories with matching prefix"), g.Dirs);
  form->addRow(_("Files with matching suffix"), g.Files);
  return box;
}

// Only the prefixes and suffixes are taken over; the Ignore/Include choices stay as the user set
// them. The result is false when reading the file throws.
bool TRestBakDialog::ImportFrom(const QString &taskFile) {
  try {
    const TMemIniFile ini(taskFile);
    TSecSettings bak, sync;
    // Both records are read completely before the first field is set, so an exception here leaves
    // no half-imported mixture in the dialog.
    ReadTaskSecSettings(ini, ProgramContext().ProgSettings.SecCopySettings, bak, sync);
    FBak.Prefix->setText(bak.DirPrefix);
    FBak.Suffix->setText(bak.FileSuffix);
    FSync.Prefix->setText(sync.DirPrefix);
    FSync.Suffix->setText(sync.FileSuffix);
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

// Loads both records into the controls, runs the dialog and stores the input only after OK. For
// action 1 the two choices are hidden but still filled, so that the store loop writes the same
// selections back.
bool TRestBakDialog::Execute(int action, const QString &title, TSecSettings &bakSec,
                             TSecSettings &syncSec, const QString &buTask) {
  setWindowTitle(title);
  // Must be set before exec, because the import button reads it while the dialog is open.
  FBuJobName = buTask;
  FHint->setText(action == 0   ? _("Specify the same settings used for the backup to be restored.")
                 : action == 1 ? _("Specify the same settings used for the backup to be verified.")
                               : _("Specify the same settings used for the backup to be cleaned "
                                   "up."));
  const std::pair<TGroup *, TSecSettings *> groups[] = {{&FBak, &bakSec}, {&FSync, &syncSec}};
  for (const auto &[g, sec] : groups) {
    g->Prefix->setText(sec->DirPrefix);
    g->Suffix->setText(sec->FileSuffix);
    g->Dirs->setCurrentIndex(sec->Selection.Contains(ssDirs) ? 1 : 0);
    g->Files->setCurrentIndex(sec->Selection.Contains(ssFiles) ? 1 : 0);
    for (QComboBox *c : {g->Dirs, g->Files}) {
      c->setVisible(action != 1);
      // The row's label is a widget of its own and would remain visible without its combo box, so
      // it is looked up in the group's form layout and switched along with it.
      if (auto *form = qobject_cast<QFormLayout *>(c->parentWidget()->layout()))
        if (QWidget *label = form->labelForField(c))
          label->setVisible(action != 1);
    }
  }
  if (exec() != QDialog::Accepted)
    return false;
  for (const auto &[g, sec] : groups) {
    // The selection is rebuilt from an empty set, so a choice changed from Include to Ignore
    // really drops out. With Dirs at 1 and Files at 0 the result holds ssDirs alone.
    TSecSelections sel;
    if (g->Dirs->currentIndex() == 1)
      sel.Include(ssDirs);
    if (g->Files->currentIndex() == 1)
      sel.Include(ssFiles);
    sec->Selection = sel;
    sec->DirPrefix = g->Prefix->text();
    sec->FileSuffix = g->Suffix->text();
  }
  return true;
}

bool ExecuteRestBakDialog(QWidget *parent, int action, const QString &title, TSecSettings &bakSec,
                          TSecSettings &syncSec, const QString &buTask) {
  TRestBakDialog dlg(parent);
  return dlg.Execute(action, title, bakSec, syncSec, buTask);
}

// ---- A folder with placeholders ---------------------------------------------------

TPhDirDialog::TPhDirDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("PhDirDialog"));
  setWindowTitle(_("Select directory to be backed up"));
  auto *top = new QVBoxLayout(this);
  auto *row = new QHBoxLayout;
  FDir = Named(new QLineEdit(this), QStringLiteral("edDir"));
  auto *select = Named(new QPushButton(_("Select directory"), this), QStringLiteral("btnSelect"));
  auto *ph = Named(new QPushButton(QStringLiteral("%..%"), this), QStringLiteral("btnPh"));
  ph->setToolTip(_("Insert placeholder"));
  row->addWidget(FDir, 1);
  row->addWidget(select);
  row->addWidget(ph);
  top->addLayout(row);
  FHint = Named(new QLabel(this), QStringLiteral("laHint"));
  FHint->setWordWrap(true);
  top->addWidget(FHint);
  top->addWidget(MakeOkCancelBox(this));
  setMinimumWidth(fontMetrics().averageCharWidth() * 90);
  connect(select, &QPushButton::clicked, this, [this] {
    // The typed text may contain placeholders, so it is expanded to find a starting folder. The
    // field itself changes only when a folder is chosen, and that plain path then replaces any
    // placeholders.
    QString dir = FindExistingDir(ExpandPathPlaceholders(FDir->text()), GetPersonalFolder());
    if (SelectShellDirectory(_("Select directory to be backed up"), true, false, QString(), dir)) {
      // Trailing slashes go, but a lone "/" stays: "/data//" becomes "/data", while "/" has size 1
      // and ends the loop at once.
      while (dir.size() > 1 && dir.endsWith(u'/'))
        dir.chop(1);
      FDir->setText(dir);
    }
  });
  connect(ph, &QPushButton::clicked, this, [this, ph] {
    const QString text =
        ShowPlaceHolderDialog(ph->mapToGlobal(QPoint(ph->width(), ph->height())), ptPath);
    // Inserting an empty text would still delete the selected part of the field, so a cancelled
    // choice must not reach insert.
    if (!text.isEmpty())
      FDir->insert(text);
  });
}

bool TPhDirDialog::Execute(QPoint pos, const QString &caption, QString &dir) {
  FDir->setText(dir);
  FHint->setText(caption);
  FHint->setVisible(!caption.isEmpty());
  // The size is settled after the hint is shown or hidden and before the dialog is placed.
  adjustSize();
  SetFormPosition(this, pos);
  if (exec() != QDialog::Accepted)
    return false;
  dir = FDir->text().trimmed();
  return true;
}

bool ExecutePhDirDialog(QWidget *parent, QPoint pos, const QString &caption, QString &dir) {
  TPhDirDialog dlg(parent);
  return dlg.Execute(pos, caption, dir);
}

// ---- Mail-client profile ---------------------------------------------------------

TSelectProfileDialog::TSelectProfileDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("SelectProfileDialog"));
  setWindowTitle(_("Multiple profiles found"));
  auto *top = new QVBoxLayout(this);
  top->addWidget(new QLabel(_("Select Thunderbird profile:"), this));
  FList = Named(new QListWidget(this), QStringLiteral("lbProfiles"));
  top->addWidget(FList);
  top->addWidget(MakeOkCancelBox(this));
  connect(FList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

// Row i of the list is profile i, which is why the chosen row can index profiles directly; sorting
// the list would break this. The list shows ProfileName, but the caller receives Name.
bool TSelectProfileDialog::Execute(QPoint pos, TProfileList &profiles, QString &profile) {
  FList->clear();
  for (int i = 0; i < profiles.Count(); ++i)
    FList->addItem(profiles.Item(i).ProfileName);
  if (profile.isEmpty())
    profile = profiles.DefaultProfile();
  const auto found = FList->findItems(profiles.GetDisplayName(profile), Qt::MatchExactly);
  // A profile that is not in the list selects the first row.
  FList->setCurrentRow(found.isEmpty() ? 0 : FList->row(found.first()));
  adjustSize();
  // A negative coordinate means that no position was given; the dialog is then centred on the main
  // form.
  SetFormPosition(this, pos.x() < 0 || pos.y() < 0 ? MainFormCenterPos : pos);
  if (exec() != QDialog::Accepted)
    return false;
  // Without a current row currentRow is -1, which becomes 0. The check against Count then covers
  // an empty list: profile keeps its value and the result is still true.
  const int row = qMax(0, FList->currentRow());
  if (row < profiles.Count())
    profile = profiles.Item(row).Name;
  return true;
}

} // namespace kelbrin
