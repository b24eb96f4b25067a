/*
 * Builds the pages that choose what one source entry of a task backs up: its sub-folders, its
 * files by name, attribute, size and time, and its file types. ShowEntry(line) fills a page from
 * the entry; what the user does is written straight into that entry and announced with
 * EntryChanged. FFilling is raised while code fills the controls, so that their signals are not
 * taken for input. Folder listings for the tree and the walk over the folder patterns run in
 * threads; their results return to the window thread and are dropped when the page has moved on to
 * another entry.
 */
#include "editor/ui/TaskPages.h"
#include "controls/HelpKey.h"
#include "editor/ui/DialogParts.h"
#include "foundation/ExtSysUtils.h"

#include "controls/DialogBase.h"
#include "controls/InputString.h"
#include "controls/SelectFromListDlg.h"
#include "controls/ShowMessageDlg.h"
#include "editor/SettingsRules.h"
#include "editor/ui/FilterDlg.h"
#include "editor/ui/SelectFilesDlg.h"
#include "editor/ui/TimeSlotFields.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/XlFileUtils.h"
#include "platform/ThreadSet.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <atomic>

namespace kelbrin {

namespace {

// The folder's path, spelled exactly as its key in FItems, so that a signal carrying an item can
// lead back to the stored tags.
constexpr int PathRole = Qt::UserRole;
constexpr int LinkRole = Qt::UserRole + 1;
// Set as soon as a listing is started, not when it is finished, so that opening the folder again
// meanwhile does not start a second one.
constexpr int LoadedRole = Qt::UserRole + 2;
// Has two uses: in the folder tree it holds the value from SubDirIcon; in the type lists it holds
// the position in the list (column 0) or the number to sort by (columns 1 and 2).
constexpr int DataRole = Qt::UserRole + 3;

// Runs work in a thread of the process's set (a folder on a hung network
// mount may not answer; the set joins the thread once it has ended) and
// hands its result to done in the window thread, unless the receiver is gone
// by then or the program ends.
template <typename T>
void RunAside(QObject *receiver, std::function<T()> work, std::function<void(const T &)> done) {
  // The guard is tested only inside the queued call. That runs in the window thread, where widgets
  // are destroyed, so the receiver cannot vanish between the test and done().
  QPointer<QObject> guard(receiver);
  TThreadSet::Process().Start(
      [guard, work = std::move(work), done = std::move(done)](const std::atomic<bool> &stop) {
        // A listing that fails shows as empty: the page never stays busy.
        T result{};
        try {
          result = work();
        } catch (...) {
        }
        // The stop flag is looked at after the work, which is not interrupted by it; a result that
        // comes too late is thrown away.
        if (stop.load())
          return;
        // The application object is the context because the receiver may already be gone when the
        // thread gets here. The queued connection moves the call into the window thread, the only
        // one in which done() may touch widgets.
        QMetaObject::invokeMethod(
            qApp,
            [guard, result = std::move(result), done] {
              if (guard)
                done(result);
            },
            Qt::QueuedConnection);
      });
}

// The same tag means opposite things in the two modes: a tagged folder is included under "Tagged
// only" and excluded under "All except tagged". An untagged folder gives an empty text, which
// callers take as having no state to show.
QString StateWord(TTagState state, bool include) {
  if (state == tgTagged)
    return include ? _("included") : _("excluded");
  if (state == tgPartial)
    return include ? _("partially included") : _("partially excluded");
  return QString();
}

} // namespace

TSelectionPage::TSelectionPage(TTaskEditModel &model, QWidget *parent)
    : QWidget(parent), FModel(model) {}

// The page keeps a line number and looks the entry up on each use, because the model's list can
// change between two calls. A line outside 0 to Count() - 1 gives null, for instance when no entry
// is shown.
TExtensionList *TSelectionPage::Entry() {
  return FLine >= 0 && FLine < FModel.Count() ? &FModel.Dir(FLine) : nullptr;
}

QAbstractButton *TSelectionPage::MakeUpdateButton(QWidget *parent, const char *name) {
  FUpdateBtn = MakeIconButton(parent, name, _("Update view"), "refresh");
  connect(FUpdateBtn, &QAbstractButton::clicked, this, &TSelectionPage::UpdateWanted);
  return FUpdateBtn;
}

void TSelectionPage::SetUpdateEnabled(bool on) {
  // The button exists only once a page's constructor has called MakeUpdateButton.
  if (FUpdateBtn)
    FUpdateBtn->setEnabled(on);
}

// ---- Subdirectories -------------------------------------------------------------

TSubDirPage::TSubDirPage(TTaskEditModel &model, QWidget *parent)
    : TSelectionPage(model, parent), FJob(new TEditorJob(this)) {
  SetHelpTopic(this, QStringLiteral("kl-selections.html#subdir"));
  setObjectName(QStringLiteral("tsSubDir"));
  auto *layout = new QHBoxLayout(ScrollingBody(this));
  auto *left = new QVBoxLayout;
  auto *modes = new QHBoxLayout;
  FExclude = new QRadioButton(_("All except tagged"), this);
  FExclude->setObjectName(QStringLiteral("rbExcludeDirs"));
  FInclude = new QRadioButton(_("Tagged only"), this);
  FInclude->setObjectName(QStringLiteral("rbIncludeDirs"));
  modes->addWidget(FExclude);
  modes->addWidget(FInclude);
  modes->addStretch();
  left->addLayout(modes);
  FTree = new QTreeWidget(this);
  FTree->setObjectName(QStringLiteral("DirTreeView"));
  FTree->setHeaderHidden(true);
  FTree->setToolTip(_("Select subdirectories"));
  left->addWidget(FTree, 1);
  // The tree's popup menu.
  FTreeMenu = new QMenu(this);
  FTreeMenu->setObjectName(QStringLiteral("pmTree"));
  FTreeMenu
      ->addAction(_("Show files of subdirectory ..."), this,
                  [this] { (void)ShowFilesOfSelected(); })
      ->setObjectName(QStringLiteral("itmShowfiles"));
  FTree->setContextMenuPolicy(Qt::CustomContextMenu);
  // A right click first makes the folder under the mouse the current one, since the menu command
  // works on the current item. A click on the empty area keeps the earlier folder, and the menu
  // opens for that.
  connect(FTree, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
    if (QTreeWidgetItem *item = FTree->itemAt(at))
      FTree->setCurrentItem(item);
    if (FTree->currentItem())
      FTreeMenu->popup(FTree->viewport()->mapToGlobal(at));
  });
  layout->addLayout(left, 3);
  auto *group = new QGroupBox(_("Directory filters"), this);
  group->setObjectName(QStringLiteral("gbDirFilter"));
  group->setToolTip(_("Predefined filters for subdirectories"));
  auto *g = new QVBoxLayout(group);
  FPatterns = new QListWidget(group);
  FPatterns->setObjectName(QStringLiteral("DirFilterList"));
  FPatterns->setSelectionMode(QAbstractItemView::MultiSelection);
  g->addWidget(FPatterns, 1);
  auto *buttons = new QGridLayout;
  auto *edit = MakeIconButton(group, "EditDirFilterBtn", _("Edit"), "");
  auto *apply = MakeIconButton(group, "ApplyDirFilterBtn", _("Apply"), "");
  auto *remove = MakeIconButton(group, "RemDirFilterBtn", _("Remove"), "");
  QAbstractButton *update = MakeUpdateButton(group, "btnUpdate");
  buttons->addWidget(edit, 0, 0);
  buttons->addWidget(apply, 0, 1);
  buttons->addWidget(remove, 1, 0);
  buttons->addWidget(update, 1, 1);
  g->addLayout(buttons);
  layout->addWidget(group, 2);

  // One connection is enough for both radio buttons: they exclude each other, so FInclude toggles
  // whichever is clicked. The tag list stays as it is and only its meaning flips, hence the new
  // icons and tooltips.
  connect(FInclude, &QRadioButton::toggled, this, [this](bool on) {
    TExtensionList *e = Entry();
    if (FFilling || !e || e->IncludeDirs == on)
      return;
    e->IncludeDirs = on;
    RefreshStates();
    Q_EMIT EntryChanged(true);
  });
  // Folders are read when they are first opened, so a deep tree costs only the levels the user
  // looks at.
  connect(FTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
    if (!item->data(0, LoadedRole).toBool())
      ListChildren(item);
  });
  // The tree sends this signal for a change of any item data, tooltips and icons included, so
  // everything the code sets must be covered by FFilling. The check state Qt has just changed is
  // not used: ToggleFolder works out the new state from the entry, and RefreshStates then
  // overwrites the box.
  connect(FTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int) {
    if (FFilling)
      return;
    ToggleFolder(item->data(0, PathRole).toString());
  });
  connect(edit, &QAbstractButton::clicked, this, &TSubDirPage::EditPatterns);
  connect(apply, &QAbstractButton::clicked, this, [this] { ApplyPatterns(true); });
  connect(remove, &QAbstractButton::clicked, this, [this] { ApplyPatterns(false); });
  connect(FPatterns, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
    QString text = item->text();
    if (!ShowInputStringDialog(mapToGlobal(QPoint(0, 0)), _("Directory filters"),
                               _("Text pattern:"), text) ||
        text.isEmpty())
      return;
    // The pattern is found in the task's list by its old text, so this has to come before the row
    // receives the new one.
    const int i = FModel.Task.MaskExprs.indexOf(item->text());
    if (i >= 0)
      FModel.Task.MaskExprs[i] = text;
    item->setText(text);
    FModel.SetChanged();
  });
}

// The status window is opened through Interaction() and is no child of the page, so a page that
// goes away during a pattern walk has to close it here.
TSubDirPage::~TSubDirPage() {
  if (FJob->Running())
    Interaction().CloseStatusWindow();
}

bool TSubDirPage::Busy() const {
  return FPending > 0 || FJob->Running();
}

// FFilling keeps setChecked from writing the shown mode back into the entry. ShowPatterns and
// LoadTree raise the flag themselves and leave it lowered, so they are called after this section
// and not inside it.
void TSubDirPage::ShowEntry(int line) {
  FLine = line;
  FFilling = true;
  const TExtensionList *e = Entry();
  // Tagging applies to entries in mode sdmNormal; for the others both radio buttons are hidden and
  // LoadTree shows a root without a check box.
  const bool normal = e && e->SubDirMode == sdmNormal;
  FExclude->setVisible(normal);
  FInclude->setVisible(normal);
  if (e) {
    const bool leaf = IsLeafDirectory(e->SPath);
    FInclude->setEnabled(!leaf);
    (e->IncludeDirs ? FInclude : FExclude)->setChecked(true);
  }
  FFilling = false;
  ShowPatterns();
  LoadTree();
}

// The rows are the patterns of the whole task, while the selection shows which of them this entry
// uses. Both have to be redrawn when either changes.
void TSubDirPage::ShowPatterns() {
  FFilling = true;
  FPatterns->clear();
  FPatterns->addItems(FModel.Task.MaskExprs);
  if (TExtensionList *e = Entry())
    for (int i = 0; i < FPatterns->count(); ++i)
      FPatterns->item(i)->setSelected(e->DirMask.contains(FPatterns->item(i)->text()));
  FFilling = false;
}

void TSubDirPage::LoadTree() {
  FFilling = true;
  // Answers still under way belong to the old tree and are recognised by their older number. They
  // do not lower FPending, so it restarts at 0. Example: two listings run at generation 4; this
  // call makes it 5 and the root's listing raises FPending to 1. The two old answers change
  // nothing, and the root's own brings it back to 0.
  ++FGeneration;
  FPending = 0;
  // The map holds plain pointers to items the tree owns, so it is emptied together with the tree,
  // before clear() deletes them.
  FItems.clear();
  FTree->clear();
  const TExtensionList *e = Entry();
  if (e && !e->SPath.isEmpty()) {
    auto *root = new QTreeWidgetItem(FTree, QStringList{e->SPath});
    // The root's key ends with a path delimiter. RefreshStates compares against the same form, so
    // the two must be built alike.
    const QString path = AddPathDelimiter(e->SPath);
    root->setData(0, PathRole, path);
    root->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
    const bool locked = e->SubDirMode != sdmNormal;
    root->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable |
                   (locked ? Qt::NoItemFlags : Qt::ItemIsUserCheckable));
    FItems.insert(path, root);
    // A locked root counts as loaded, so that opening it does not start a listing.
    root->setData(0, LoadedRole, locked);
    if (!locked && XlDirectoryExists(e->SPath, true)) {
      // ListChildren marks the root as loaded, so it has to come before setExpanded, whose
      // itemExpanded signal would otherwise list the folder a second time.
      ListChildren(root);
      root->setExpanded(true);
    }
  }
  FFilling = false;
  RefreshStates();
}

// Starts the listing and returns at once; the children appear when FillChildren is called with the
// answer. Until then Busy() is true.
void TSubDirPage::ListChildren(QTreeWidgetItem *item) {
  const TExtensionList *e = Entry();
  if (!e)
    return;
  // Marking the folder listed is no change of its tag (the tree reports
  // every change of an item).
  const bool filling = FFilling;
  // The earlier value is put back instead of false, because LoadTree calls this in the middle of
  // its own filling, while the itemExpanded handler calls it with the flag down.
  FFilling = true;
  item->setData(0, LoadedRole, true);
  FFilling = filling;
  const QString path = item->data(0, PathRole).toString();
  // The thread gets copies of what it needs. The entry, the model and the tree items belong to the
  // window thread and may change while the folder is read.
  const QString root = e->SPath;
  const bool links = FModel.Task.Settings.UseJunctions;
  const int generation = FGeneration;
  ++FPending;
  RunAside<std::vector<TSubFolder>>(
      this, [path, root, links] { return ListSubFolders(path, root, links); },
      [this, generation, path](const std::vector<TSubFolder> &children) {
        // This test must come before the count is lowered, because LoadTree has already written
        // off the listings of earlier generations.
        if (generation != FGeneration)
          return;
        --FPending;
        FillChildren(path, children);
      });
}

void TSubDirPage::FillChildren(const QString &path, const std::vector<TSubFolder> &children) {
  // The folder is looked up by its path and not through a remembered item, since the item may have
  // been deleted while the listing ran.
  QTreeWidgetItem *parent = FItems.value(path);
  if (!parent)
    return;
  FFilling = true;
  qDeleteAll(parent->takeChildren());
  for (const TSubFolder &sub : children) {
    auto *item = new QTreeWidgetItem(parent, QStringList{sub.Name});
    item->setData(0, PathRole, sub.Path);
    item->setData(0, LinkRole, sub.IsLink);
    item->setIcon(0,
                  style()->standardIcon(sub.IsLink ? QStyle::SP_DirLinkIcon : QStyle::SP_DirIcon));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // Whether a sub-folder has children is not known yet, so it shows an arrow on trust. The arrow
    // goes away when the folder is opened and its listing comes back empty.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    FItems.insert(sub.Path, item);
  }
  // A listing that failed arrives here as an empty one as well, so an unreadable folder looks like
  // one without sub-folders.
  if (children.empty())
    parent->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
  FFilling = false;
  // The new items carry no state yet; it is worked out from the tags stored in the entry.
  RefreshStates();
}

// Goes over every loaded folder and not just the one clicked, because a tag also affects how the
// folders above and below it are shown. The entry's SubDirList is the one source of truth; check
// boxes, icons and tooltips are derived from it and can be rebuilt at any time.
void TSubDirPage::RefreshStates() {
  const TExtensionList *e = Entry();
  if (!e)
    return;
  FFilling = true;
  const QString root = AddPathDelimiter(e->SPath);
  for (auto it = FItems.cbegin(); it != FItems.cend(); ++it) {
    const TTagState state = SubDirTagState(e->SubDirList, root, it.key());
    QTreeWidgetItem *item = it.value();
    item->setData(0, DataRole, SubDirIcon(state, e->IncludeDirs, item->data(0, LinkRole).toBool()));
    // The box shows the tag, not whether the folder is backed up: under "All except tagged" a
    // checked folder is one that is left out.
    item->setCheckState(0, state == tgTagged    ? Qt::Checked
                           : state == tgPartial ? Qt::PartiallyChecked
                                                : Qt::Unchecked);
    const QString word = StateWord(state, e->IncludeDirs);
    item->setToolTip(0, word.isEmpty() ? QString()
                                       : _("Subdirectory") + QStringLiteral(": ") + item->text(0) +
                                             QStringLiteral(" - ") + word);
  }
  FFilling = false;
}

// Gives two lines for the current folder, for example "Select subdirectories" and below it
// "Subdirectory: docs - excluded". For an untagged folder the second line ends after the name.
// Without a current item the text is empty.
QString TSubDirPage::SelectedStateText() const {
  const QTreeWidgetItem *item = FTree->currentItem();
  if (!item)
    return QString();
  // A folder without tags has no state word to add to its name.
  QString state = item->toolTip(0);
  if (state.isEmpty())
    state = _("Subdirectory") + QStringLiteral(": ") + item->text(0);
  return _("Select subdirectories") + u'\n' + state;
}

// The page does not open the file list itself but asks for it by signal; false means that no
// folder was selected.
bool TSubDirPage::ShowFilesOfSelected() {
  const QTreeWidgetItem *item = FTree->currentItem();
  if (!item)
    return false;
  Q_EMIT FilesRequested(item->data(0, PathRole).toString());
  return true;
}

void TSubDirPage::ToggleFolder(const QString &path) {
  TExtensionList *e = Entry();
  QTreeWidgetItem *item = FItems.value(path);
  if (!e || !item || !(item->flags() & Qt::ItemIsUserCheckable)) {
    // Qt may already have changed the box on screen, so a refused click has to redraw the stored
    // state.
    RefreshStates();
    return;
  }
  const QString root = e->SPath;
  const bool links = FModel.Task.Settings.UseJunctions;
  // ToggleSubDir changes the tags in the entry and receives a function for listing sub-folders.
  // That function reads the disk and not the tree, because the tree may not have loaded the folder
  // in question.
  ToggleSubDir(*e, path, [root, links](const QString &folder) {
    QStringList paths;
    for (const TSubFolder &s : ListSubFolders(folder, root, links))
      paths.append(s.Path);
    return paths;
  });
  // ToggleSubDir receives the whole entry, its DirMask included, so the pattern selection is
  // redrawn along with the tags.
  ShowPatterns();
  RefreshStates();
  FTree->setCurrentItem(item);
  Q_EMIT EntryChanged(true);
}

// No selection means all patterns of the task, so Apply and Remove work on the full list when no
// row is marked.
QStringList TSubDirPage::ChosenPatterns() const {
  QStringList chosen;
  for (const QListWidgetItem *item : FPatterns->selectedItems())
    chosen.append(item->text());
  return chosen.isEmpty() ? FModel.Task.MaskExprs : chosen;
}

// Apply makes the chosen patterns the entry's only ones; Remove takes them out and keeps the rest.
// The walk works on a copy, so the entry stays unchanged until it has succeeded.
void TSubDirPage::ApplyPatterns(bool apply) {
  TExtensionList *e = Entry();
  if (!e)
    return;
  // Shared ownership, because the walk in the job and the handler that takes over its result both
  // need the copy.
  auto copy = std::make_shared<TExtensionList>(*e);
  const QStringList chosen = ChosenPatterns();
  const int line = FLine;
  // The walk may take long on a large folder: the status window says what
  // happens, and the page takes no other command meanwhile.
  Interaction().ShowStatusWindow(
      GetProgramTitleText() + QStringLiteral(" - ") + FModel.CaptionText(), QString(), false);
  Interaction().SetStatusInfo(_("Applying directory filters"));
  setEnabled(false);
  FJob->Start(
      [copy, chosen, apply](TJobControl &) {
        // The old patterns are taken back while DirMask still names them, then the list is
        // changed, then the remaining ones are applied. Example: with A and B in force, removing A
        // undoes both, leaves B in DirMask and applies B again. With the list changed first, the
        // folders tagged through A could no longer be found.
        TTaskModel::ApplyDirMasks(*copy, false);
        if (apply) {
          copy->DirMask = chosen;
        } else {
          for (const QString &p : chosen)
            copy->DirMask.removeAll(p);
        }
        TTaskModel::ApplyDirMasks(*copy, true);
        return true;
      },
      [this, copy, line](bool ok) {
        // These two steps come before the checks, so that the page and the status window are also
        // released after a failure or a change of entry.
        setEnabled(true);
        Interaction().CloseStatusWindow();
        // The page may show another line by now; the result belongs to the line the walk was
        // started for and is dropped.
        if (!ok || line != FLine || !Entry())
          return;
        // Just the two fields the walk works on are copied back, so that a change made to the rest
        // of the entry in the meantime is not overwritten.
        Entry()->SubDirList = copy->SubDirList;
        Entry()->DirMask = copy->DirMask;
        ShowPatterns();
        RefreshStates();
        Q_EMIT EntryChanged(true);
      });
}

void TSubDirPage::EditPatterns() {
  // The dialog gets a copy, so cancelling leaves the task's list as it was. The patterns belong to
  // the task and not to one entry, which is why the change is reported through the model and not
  // with EntryChanged.
  QStringList list = FModel.Task.MaskExprs;
  QString current = FPatterns->currentItem() ? FPatterns->currentItem()->text() : QString();
  if (!ShowSelectFromListDialog(mapToGlobal(QPoint(width(), 0)),
                                _("Patterns for directory selection"), _("Text pattern:"),
                                QString(), {soEdit, soOrder, soDelAll}, 1, tcNone, QString(), list,
                                current))
    return;
  FModel.Task.MaskExprs = list;
  FModel.SetChanged();
  ShowPatterns();
}

// ---- Files ----------------------------------------------------------------------

TFilesPage::TFilesPage(TTaskEditModel &model, QWidget *parent) : TSelectionPage(model, parent) {
  SetHelpTopic(this, QStringLiteral("kl-selections.html#filesel"));
  setObjectName(QStringLiteral("tsFiles"));
  auto *layout = new QGridLayout(ScrollingBody(this));
  layout->addWidget(MakeFilterGroup(), 0, 0);
  layout->addWidget(MakeAttributesGroup(), 0, 1);
  layout->addWidget(MakeSizeGroup(), 1, 0);
  layout->addWidget(MakeTimeGroup(), 1, 1);
  layout->setRowStretch(2, 1);
  connect(FCopyBtn, &QAbstractButton::clicked, this, [this] {
    // The first entry has no predecessor to copy from.
    if (FLine <= 0)
      return;
    Entry()->FFilter.Assign(FModel.Dir(FLine - 1).FFilter);
    ShowNameFilter();
    Q_EMIT EntryChanged(true);
  });
  connect(FCopyTimeBtn, &QAbstractButton::clicked, this, [this] {
    if (FLine <= 0)
      return;
    Entry()->TmPeriod = FModel.Dir(FLine - 1).TmPeriod;
    // The time period spans several controls, so the whole page is filled again, where the name
    // filter needs only its own text.
    ShowEntry(FLine);
    Q_EMIT EntryChanged(true);
  });
  // activated is sent for a choice by the user and not for setCurrentIndex, so filling the page
  // does not store a time slot.
  connect(FTimeSlot, &QComboBox::activated, this, &TFilesPage::TimeModeChosen);
  connect(FApplyTime, &QAbstractButton::clicked, this, &TFilesPage::ApplyTimeSlot);
}

// The name filter with its buttons and the preview.
QGroupBox *TFilesPage::MakeFilterGroup() {
  auto *filter = new QGroupBox(_("Filter"), this);
  filter->setObjectName(QStringLiteral("gbFilter"));
  auto *f = new QGridLayout(filter);
  FFilterText = new QLabel(filter);
  FFilterText->setObjectName(QStringLiteral("paFilterMask"));
  FFilterText->setFrameShape(QFrame::StyledPanel);
  FFilterText->setMinimumWidth(fontMetrics().averageCharWidth() * 24);
  FRegular = new QLabel(_("As regular expression"), filter);
  FRegular->setObjectName(QStringLiteral("lbRegular"));
  FFilterBtn = MakeIconButton(filter, "FilterBtn", _("Settings"), "", _("Edit filename filter"));
  FCopyBtn = MakeIconButton(filter, "CopyBtn", _("Copy"), "",
                            _("Copy settings from previous directory entry"));
  auto *preview =
      MakeIconButton(filter, "PreviewBtn", _("Preview"), "eye", _("Show all selected files ..."));
  f->addWidget(FFilterText, 0, 0, 1, 4);
  f->addWidget(FRegular, 1, 0, 1, 4);
  f->addWidget(FFilterBtn, 2, 0);
  f->addWidget(FCopyBtn, 2, 1);
  f->addWidget(preview, 2, 2);
  f->addWidget(MakeUpdateButton(filter, "btnFilesUpdate"), 2, 3);
  connect(FFilterBtn, &QAbstractButton::clicked, this, &TFilesPage::EditNameFilter);
  connect(preview, &QAbstractButton::clicked, this, &TFilesPage::PreviewRequested);
  return filter;
}

QGroupBox *TFilesPage::MakeAttributesGroup() {
  auto *attrs = new QGroupBox(_("Attributes"), this);
  attrs->setObjectName(QStringLiteral("gbAttributes"));
  auto *a = new QGridLayout(attrs);
  a->addWidget(new QLabel(_("Only"), attrs), 0, 1);
  a->addWidget(new QLabel(_("Not"), attrs), 0, 2);
  // The row order archive, read only, hidden, system is a contract: ShowEntry and AttributeClicked
  // use arrays in the same order and find the field by row number.
  const QString names[] = {_("Archive mark"), _("Read only"), _("Hidden"), _("System")};
  const char *keys[] = {"Arc", "Ro", "Hid", "Sys"};
  for (int i = 0; i < 4; ++i) {
    auto *name = new QLabel(names[i], attrs);
    if (i == 0)
      name->setToolTip(ArchiveMarkHint());
    a->addWidget(name, i + 1, 0);
    FOnly[i] = new QCheckBox(attrs);
    // The object names are put together from the key and the column: row 0 gets cbArcInclude and
    // cbArcExclude.
    FOnly[i]->setObjectName(QStringLiteral("cb%1Include").arg(QLatin1String(keys[i])));
    FNot[i] = new QCheckBox(attrs);
    FNot[i]->setObjectName(QStringLiteral("cb%1Exclude").arg(QLatin1String(keys[i])));
    a->addWidget(FOnly[i], i + 1, 1);
    a->addWidget(FNot[i], i + 1, 2);
    connect(FOnly[i], &QCheckBox::clicked, this, [this, i] { AttributeClicked(i, true); });
    connect(FNot[i], &QCheckBox::clicked, this, [this, i] { AttributeClicked(i, false); });
    // Linux has no system attribute: no file has it, so the row would
    // choose nothing (a task's stored choice stays).
    if (i == 3)
      for (QWidget *w : std::initializer_list<QWidget *>{name, FOnly[i], FNot[i]})
        w->hide();
  }
  return attrs;
}

QGroupBox *TFilesPage::MakeSizeGroup() {
  auto *size = new QGroupBox(_("File size"), this);
  size->setObjectName(QStringLiteral("gbSize"));
  auto *s = new QGridLayout(size);
  // The position of a button is cast to TSizeMode, so the captions must keep the order of that
  // enumeration.
  const QString sizeNames[] = {_("All"), _("Smaller than"), _("Larger than"), _("Between")};
  const char *sizeKeys[] = {"rbSzAll", "rbSzSmaller", "rbSzLarger", "rbSzBetween"};
  for (int i = 0; i < 4; ++i) {
    FSize[i] = new QRadioButton(sizeNames[i], size);
    FSize[i]->setObjectName(QLatin1String(sizeKeys[i]));
    s->addWidget(FSize[i], i, 0);
    connect(FSize[i], &QRadioButton::clicked, this,
            [this, i] { SizeModeChosen(static_cast<TSizeMode>(i)); });
  }
  FMin = new QLineEdit(size);
  FMin->setObjectName(QStringLiteral("edMin"));
  FMax = new QLineEdit(size);
  FMax->setObjectName(QStringLiteral("edMax"));
  FAnd = new QLabel(_("and"), size);
  s->addWidget(FMin, 1, 1);
  s->addWidget(FAnd, 2, 1);
  s->addWidget(FMax, 3, 1);
  // The number says which limit to read, as in ReadSizeLimits: 1 is the minimum, 2 the maximum.
  connect(FMin, &QLineEdit::editingFinished, this, [this] { SizeFieldLeft(1); });
  connect(FMax, &QLineEdit::editingFinished, this, [this] { SizeFieldLeft(2); });
  return size;
}

// The time slot with its fields and the time stamp it compares.
QGroupBox *TFilesPage::MakeTimeGroup() {
  auto *time = new QGroupBox(_("Time slot"), this);
  time->setObjectName(QStringLiteral("gbTimeSlot"));
  auto *t = new QGridLayout(time);
  FTimeSlot = new QComboBox(time);
  FTimeSlot->setObjectName(QStringLiteral("cbTimeSlot"));
  // The position in this list is used as the TTimeMode value when filling and when storing, so
  // items may not be reordered or inserted without the enumeration.
  FTimeSlot->addItems({_("All"), _("All since"), _("All before"), _("Time period"), _("Today from"),
                       _("Not older than"), _("Older than"), _("Since last backup")});
  FCopyTimeBtn = MakeIconButton(time, "CopyTimeBtn", _("Copy"), "",
                                _("Copy settings from previous directory entry"));
  t->addWidget(FTimeSlot, 0, 0, 1, 2);
  t->addWidget(FCopyTimeBtn, 0, 2);
  FFields = new TTimeSlotFields(time);
  FLastBackup = new QLabel(time);
  FLastBackup->setObjectName(QStringLiteral("lblLastBackup"));
  FApplyTime = MakeIconButton(time, "bbApplyTimeslot", _("Apply settings"), "ok");
  t->addWidget(FFields, 1, 0, 3, 2);
  t->addWidget(FLastBackup, 4, 0, 1, 3);
  t->addWidget(FApplyTime, 3, 2);
  auto *refs = new QWidget(time);
  refs->setObjectName(QStringLiteral("rgTimeSelect"));
  FRefGroup = refs;
  auto *r = new QHBoxLayout(refs);
  r->setContentsMargins(0, 0, 0, 0);
  r->addWidget(new QLabel(_("Timestamp"), refs));
  const QString refNames[] = {_("Modified"), _("Created"), _("Both")};
  for (int i = 0; i < 3; ++i) {
    FRef[i] = new QRadioButton(refNames[i], refs);
    FRef[i]->setObjectName(QStringLiteral("rbRef%1").arg(i));
    r->addWidget(FRef[i]);
    connect(FRef[i], &QRadioButton::clicked, this, [this, i] {
      // Writes the choice of time stamp and nothing else. Dates or numbers typed but not yet
      // applied stay out of the entry.
      if (TExtensionList *e = Entry(); e && !FFilling) {
        e->TmPeriod.TmRef = static_cast<TTimeRef>(i);
        Q_EMIT EntryChanged(true);
      }
    });
  }
  r->addStretch();
  t->addWidget(refs, 5, 0, 1, 3);
  t->setRowStretch(6, 1);
  return time;
}

void TFilesPage::SetLastBackupText(const QString &text) {
  FLastBackup->setText(text);
}

void TFilesPage::ShowEntry(int line) {
  FLine = line;
  const TExtensionList *e = Entry();
  // Without an entry the page is greyed out and keeps its former contents; the return below saves
  // the rest from testing for null.
  setEnabled(e != nullptr);
  if (!e)
    return;
  FFilling = true;
  // An entry of mode sdmFiles names its files one by one: the filter button then leads to the file
  // selection, and copying from the previous entry is switched off.
  const bool files = e->SubDirMode == sdmFiles;
  FFilterBtn->setText(files ? _("Files") : _("Settings"));
  FCopyBtn->setEnabled(line > 0 && !files);
  FCopyTimeBtn->setEnabled(line > 0 && !files);
  ShowNameFilter();
  const TTimePeriod &p = e->TmPeriod;
  FFields->SetPeriod(p);
  // A mode outside the list, as a damaged task file might hold, is shown as "All". The clamps
  // below do the same for the time stamp and the size mode, so that no array is indexed out of
  // range.
  FTimeSlot->setCurrentIndex(p.Mode >= tmAll && p.Mode <= tmUpdate ? p.Mode : 0);
  FRef[std::clamp(static_cast<int>(p.TmRef), 0, 2)]->setChecked(true);
  FMin->setText(SizeToText(e->SizeLimits.MinSize, true));
  FMax->setText(SizeToText(e->SizeLimits.MaxSize, true));
  FSize[std::clamp(static_cast<int>(e->SizeLimits.Mode), 0, 3)]->setChecked(true);
  const TAttrMode modes[] = {e->Attributes.Archive, e->Attributes.ReadOnly, e->Attributes.Hidden,
                             e->Attributes.System};
  for (int i = 0; i < 4; ++i) {
    FOnly[i]->setChecked(modes[i] == amInclude);
    FNot[i]->setChecked(modes[i] == amExclude);
  }
  // These come last because they read what was filled in before: ShowTimeControls goes by the
  // position of the combo box, not by the entry.
  ShowSizeControls();
  ShowTimeControls();
  FFilling = false;
}

// Uses the entry without a test for null, so it may be called only while one is shown.
void TFilesPage::ShowNameFilter() {
  const TTextFilter &filter = Entry()->FFilter;
  FRegular->setVisible(filter.Mode() != fmOff && filter.Regular());
  const QString text = filter.Filter();
  FFilterText->setText(filter.Mode() == fmInclude   ? SafeFormat(_("only %s"), {text})
                       : filter.Mode() == fmExclude ? SafeFormat(_("all except %s"), {text})
                                                    : _("All files"));
  // The separator becomes a line break, so "*.txt|*.doc" appears as two lines in the tooltip.
  FFilterText->setToolTip(QString(text).replace(u'|', u'\n'));
}

void TFilesPage::EditNameFilter() {
  TExtensionList *e = Entry();
  if (!e)
    return;
  // Both dialogs work directly on the entry's name filter; their result decides whether a change
  // is announced.
  const bool ok = e->SubDirMode == sdmFiles
                      ? ExecuteSelectFilesDialog(e->SPath, e->FFilter)
                      : ExecuteFilterDialog(_("Filter for filenames"), _("Backup files"), true,
                                            true, e->FFilter);
  if (!ok)
    return;
  ShowNameFilter();
  Q_EMIT EntryChanged(true);
}

void TFilesPage::AttributeClicked(int row, bool onlyBox) {
  TExtensionList *e = Entry();
  if (!e || FFilling)
    return;
  // "Only" and "Not" exclude each other within a row, but both may be clear, which leaves the
  // attribute out of the choice. Example: with "Not" ticked, a click on "Only" clears "Not", and
  // the pair passed to AttrModeOf is (true, false). setChecked sends no clicked signal, so this
  // does not call itself again.
  if (onlyBox && FOnly[row]->isChecked())
    FNot[row]->setChecked(false);
  if (!onlyBox && FNot[row]->isChecked())
    FOnly[row]->setChecked(false);
  // Pointers to the four fields, so that the row number can select the one to write.
  TAttrMode *modes[] = {&e->Attributes.Archive, &e->Attributes.ReadOnly, &e->Attributes.Hidden,
                        &e->Attributes.System};
  const TAttrMode mode = AttrModeOf(FOnly[row]->isChecked(), FNot[row]->isChecked());
  if (*modes[row] == mode)
    return;
  *modes[row] = mode;
  Q_EMIT EntryChanged(true);
}

void TFilesPage::SizeModeChosen(TSizeMode mode) {
  TExtensionList *e = Entry();
  if (!e || FFilling)
    return;
  TSizeLimits limits = e->SizeLimits;
  limits.Mode = mode;
  // The number tells ReadSizeLimits which fields to read: 1 the minimum, 2 the maximum, 3 both, 0
  // none. "Smaller than" gives 2, so leftover text in the hidden minimum field cannot cause a
  // refusal.
  const int which = mode == szSmaller ? 2 : mode == szLarger ? 1 : mode == szBetween ? 3 : 0;
  const int refused = ReadSizeLimits(which, FMin->text(), FMax->text(), limits);
  // The mode is taken over even when a value is refused, so that ShowSizeControls shows the field
  // to be corrected. The limits themselves were read into a copy and keep their stored values.
  e->SizeLimits.Mode = mode;
  if (refused == 0) {
    e->SizeLimits = limits;
  } else {
    ErrorDialog(_("Invalid size value!"));
    (refused == 2 ? FMax : FMin)->setFocus();
  }
  ShowSizeControls();
  if (refused == 0)
    Q_EMIT EntryChanged(true);
}

void TFilesPage::SizeFieldLeft(int which) {
  TExtensionList *e = Entry();
  if (!e || FFilling)
    return;
  TSizeLimits limits = e->SizeLimits;
  const int refused = ReadSizeLimits(which, FMin->text(), FMax->text(), limits);
  if (refused != 0) {
    // The stored value is put back before the message appears. The message takes the focus, which
    // can send editingFinished once more, and that second call then reads a valid text.
    FFilling = true;
    (refused == 2 ? FMax : FMin)
        ->setText(SizeToText(refused == 2 ? e->SizeLimits.MaxSize : e->SizeLimits.MinSize, true));
    FFilling = false;
    ErrorDialog(_("Invalid size value!"));
    return;
  }
  // editingFinished also comes when a field is left untouched; such a visit must not mark the task
  // as changed.
  if (limits == e->SizeLimits)
    return;
  e->SizeLimits = limits;
  FFilling = true;
  // Both fields are written again from the numbers, so that what was typed appears in the form
  // SizeToText uses.
  FMin->setText(SizeToText(limits.MinSize, true));
  FMax->setText(SizeToText(limits.MaxSize, true));
  FFilling = false;
  Q_EMIT EntryChanged(true);
}

void TFilesPage::ShowSizeControls() {
  // Without an entry the mode counts as "All", which hides both fields.
  const int mode = Entry() ? Entry()->SizeLimits.Mode : szAll;
  FMin->setVisible(mode == szLarger || mode == szBetween);
  FMax->setVisible(mode == szSmaller || mode == szBetween);
  FAnd->setVisible(mode == szBetween);
}

// Goes by the position of the combo box and not by the entry, so the right fields appear as soon
// as a mode is picked, before it is stored.
void TFilesPage::ShowTimeControls() {
  const int c = FTimeSlot->currentIndex();
  FFields->ShowFor(c);
  // The range relies on tmNewer to tmPrevDays lying next to each other in the enumeration; these
  // are the modes whose values the user confirms with the button. "All" and "Since last backup"
  // have nothing to confirm.
  FApplyTime->setVisible(c >= tmNewer && c <= tmPrevDays);
  FLastBackup->setVisible(c == tmUpdate);
  FRefGroup->setVisible(c != tmAll);
}

// A new mode is stored at once with the values the fields hold at that moment. Later edits of
// these values wait for the apply button. Picking the current mode again stores nothing.
void TFilesPage::TimeModeChosen(int index) {
  TExtensionList *e = Entry();
  if (!e || FFilling)
    return;
  ShowTimeControls();
  const TTimeMode mode =
      index >= tmAll && index <= tmUpdate ? static_cast<TTimeMode>(index) : tmAll;
  if (mode == e->TmPeriod.Mode)
    return;
  ApplyTimeSlot();
}

void TFilesPage::ApplyTimeSlot() {
  TExtensionList *e = Entry();
  if (!e)
    return;
  // The modification time is used when none of the three buttons is checked.
  TTimeRef ref = trModify;
  for (int i = 0; i < 3; ++i)
    if (FRef[i]->isChecked())
      ref = static_cast<TTimeRef>(i);
  TTimePeriod p = FFields->Result(FTimeSlot->currentIndex(), ref);
  // The last entry of the list has no value fields, so its mode is written over whatever Result
  // returned.
  if (FTimeSlot->currentIndex() == tmUpdate)
    p.Mode = tmUpdate;
  if (p == e->TmPeriod)
    return;
  e->TmPeriod = p;
  Q_EMIT EntryChanged(true);
}

// ---- Types ----------------------------------------------------------------------

namespace {

// Sorts by the numbers behind the texts. Compared as text, a count of "10" would come before "9",
// and "2 MB" before "900 KB"; the type names in column 0 are compared as text without regard to
// case.
class TTypeItem : public QTreeWidgetItem {
public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem &other) const override {
    // An item that is not in a view has no sort column and is compared by its type name.
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    if (column == 0)
      return text(0).compare(other.text(0), Qt::CaseInsensitive) < 0;
    return data(column, DataRole).toLongLong() < other.data(column, DataRole).toLongLong();
  }
};

QTreeWidget *MakeTypeView(QWidget *parent, const char *name) {
  auto *view = new QTreeWidget(parent);
  view->setObjectName(QLatin1String(name));
  view->setColumnCount(3);
  view->setHeaderLabels({_("Type"), _("Count"), _("Size")});
  view->setRootIsDecorated(false);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setSortingEnabled(true);
  view->sortByColumn(0, Qt::AscendingOrder);
  view->header()->setSectionResizeMode(2, QHeaderView::Stretch);
  return view;
}

} // namespace

TTypesPage::TTypesPage(TTaskEditModel &model, QWidget *parent) : TSelectionPage(model, parent) {
  SetHelpTopic(this, QStringLiteral("kl-selections.html#types"));
  setObjectName(QStringLiteral("tsTypes"));
  auto *layout = new QGridLayout(ScrollingBody(this));
  layout->addWidget(new QLabel(_("Back up only these file types"), this), 0, 0);
  layout->addWidget(new QLabel(_("Never back up these file types"), this), 0, 2);
  FIncludeView = MakeTypeView(this, "lvInclude");
  FExcludeView = MakeTypeView(this, "lvExclude");
  layout->addWidget(FIncludeView, 1, 0);
  layout->addWidget(FExcludeView, 1, 2);
  auto *middle = new QVBoxLayout;
  FAlleAn =
      MakeIconButton(this, "AlleAnBtn", QStringLiteral("<<"), "", _("Include all file types"));
  FAn = MakeIconButton(this, "AnBtn", QStringLiteral("<"), "", _("Include selected file types"));
  FAus = MakeIconButton(this, "AusBtn", QStringLiteral(">"), "", _("Exclude selected file types"));
  FAlleAus =
      MakeIconButton(this, "AlleAusBtn", QStringLiteral(">>"), "", _("Exclude all file types"));
  middle->addStretch();
  for (QAbstractButton *b : {FAlleAn, FAn, FAus, FAlleAus})
    middle->addWidget(b);
  middle->addStretch();
  layout->addLayout(middle, 1, 1);
  FIncludeSum = new QLabel(this);
  FIncludeSum->setObjectName(QStringLiteral("IncludeSumme"));
  FExcludeSum = new QLabel(this);
  FExcludeSum->setObjectName(QStringLiteral("ExcludeSumme"));
  layout->addWidget(FIncludeSum, 2, 0);
  layout->addWidget(FExcludeSum, 2, 2);
  auto *row = new QHBoxLayout;
  FIncludeRB = new QRadioButton(_("Only these"), this);
  FIncludeRB->setObjectName(QStringLiteral("IncludeRB"));
  FExcludeRB = new QRadioButton(_("All except"), this);
  FExcludeRB->setObjectName(QStringLiteral("ExcludeRB"));
  auto *filter = MakeIconButton(this, "ExtFilterBtn", _("Filter"), "",
                                _("Apply a filter for file type selection"));
  QAbstractButton *update = MakeUpdateButton(this, "btnTypesUpdate");
  row->addWidget(FIncludeRB);
  row->addWidget(FExcludeRB);
  row->addStretch();
  row->addWidget(filter);
  row->addWidget(update);
  layout->addLayout(row, 3, 0, 1, 3);

  connect(FAn, &QAbstractButton::clicked, this, [this] { MoveSelected(true); });
  connect(FAus, &QAbstractButton::clicked, this, [this] { MoveSelected(false); });
  connect(FAlleAn, &QAbstractButton::clicked, this, [this] { MoveAll(true); });
  connect(FAlleAus, &QAbstractButton::clicked, this, [this] { MoveAll(false); });
  // The double click moves the whole selection, not just the row it hits, and goes through the
  // same check as the buttons.
  connect(FExcludeView, &QTreeWidget::itemDoubleClicked, this, [this] { MoveSelected(true); });
  connect(FIncludeView, &QTreeWidget::itemDoubleClicked, this, [this] { MoveSelected(false); });
  connect(FIncludeRB, &QRadioButton::clicked, this, [this] {
    if (TExtensionList *e = Entry(); e && !FFilling) {
      e->InclMode = FIncludeRB->isChecked() ? buInclude : buExclude;
      Q_EMIT EntryChanged(false);
    }
  });
  connect(FExcludeRB, &QRadioButton::clicked, this, [this] {
    if (TExtensionList *e = Entry(); e && !FFilling) {
      e->InclMode = FIncludeRB->isChecked() ? buInclude : buExclude;
      Q_EMIT EntryChanged(false);
    }
  });
  connect(filter, &QAbstractButton::clicked, this, &TTypesPage::EditTypeFilter);
}

void TTypesPage::FillView(QTreeWidget *view, const TTypeList &list) {
  // With sorting on, the view would rearrange its rows while they are being filled. Switching it
  // on again at the end sorts once, by the column the user last chose.
  view->setSortingEnabled(false);
  view->clear();
  for (int i = 0; i < list.Count(); ++i) {
    const TTypeList::TItem &t = list.At(i);
    auto *item = new TTypeItem(view);
    item->setText(0, TypeCaption(t.Type));
    item->setText(1, QString::number(t.Data.FileCount));
    item->setText(2, SizeToText(t.Data.SizeCount));
    // Sorting separates the row from the position in the type list, so the position is kept in the
    // item. It holds until the list changes, after which the view has to be filled again.
    item->setData(0, DataRole, i);
    item->setData(1, DataRole, t.Data.FileCount);
    item->setData(2, DataRole, t.Data.SizeCount);
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  }
  view->setSortingEnabled(true);
}

void TTypesPage::ShowEntry(int line) {
  FLine = line;
  const TExtensionList *e = Entry();
  setEnabled(e != nullptr);
  FFilling = true;
  // Without an entry both views are filled from an empty list, so that no types of the former
  // entry remain on screen.
  FillView(FIncludeView, e ? e->Include : TTypeList());
  FillView(FExcludeView, e ? e->Exclude : TTypeList());
  if (e) {
    // An active type filter decides the types by itself: moving by hand and the choice of mode are
    // switched off, and the radio buttons show the filter's direction. With a filter of mode
    // fmInclude "Only these" is checked, whatever InclMode says.
    const bool filtered = e->EFilter.Mode() != fmOff;
    for (QWidget *w :
         std::initializer_list<QWidget *>{FIncludeRB, FExcludeRB, FAn, FAus, FAlleAn, FAlleAus})
      w->setEnabled(!filtered);
    const bool include = filtered ? e->EFilter.Mode() == fmInclude : e->InclMode == buInclude;
    (include ? FIncludeRB : FExcludeRB)->setChecked(true);
    FIncludeSum->setText(FilesTotalText(e->ICount, e->IBytes));
    FExcludeSum->setText(FilesTotalText(e->ECount, e->EBytes));
  }
  FFilling = false;
}

void TTypesPage::MoveSelected(bool toInclude) {
  TExtensionList *e = Entry();
  // The state of FAn stands for "no type filter active". The buttons are greyed out then anyway;
  // the test is for double clicks in the lists, which do not go through them.
  if (!e || !FAn->isEnabled())
    return;
  QTreeWidget *from = toInclude ? FExcludeView : FIncludeView;
  std::vector<int> positions;
  // All positions are collected before MoveTypes changes the lists, since each move would shift
  // the ones that follow.
  for (const QTreeWidgetItem *item : from->selectedItems())
    positions.push_back(item->data(0, DataRole).toInt());
  if (positions.empty())
    return;
  MoveTypes(*e, toInclude, positions);
  // Needed before the next move, because the positions stored in the rows no longer match the
  // lists; it also brings the totals up to date.
  ShowEntry(FLine);
  Q_EMIT EntryChanged(true);
}

void TTypesPage::MoveAll(bool toInclude) {
  TExtensionList *e = Entry();
  if (!e || !FAn->isEnabled())
    return;
  MoveAllTypes(*e, toInclude);
  ShowEntry(FLine);
  Q_EMIT EntryChanged(true);
}

// Remains available while a filter is active, unlike the moving buttons, since this is the way to
// change the filter or turn it off.
void TTypesPage::EditTypeFilter() {
  TExtensionList *e = Entry();
  if (!e)
    return;
  if (ExecuteFilterDialog(_("Filter for file extensions"), _("Backup files"), true, true,
                          e->EFilter))
    Q_EMIT EntryChanged(true);
}

} // namespace kelbrin
