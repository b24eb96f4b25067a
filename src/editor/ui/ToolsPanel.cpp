/*
 * Offers folders and file type lists as tools for the task being edited. The tree writes the
 * chosen folder into FFolder, and the add button passes that text to the page of source folders.
 * The type list handlers work on FTypeLists and on the folder entry selected on that page. Item i
 * of FTypeListCombo stands for entry i of FTypeLists, so a change to one has to be followed in the
 * other. An index change of the box runs ShowTypeList, which reads both.
 */
#include "editor/ui/ToolsPanel.h"

#include "controls/DialogBase.h"
#include "controls/FolderTreeModel.h"
#include "controls/SaveName.h"
#include "controls/ShowMessageDlg.h"
#include "controls/TextDlg.h"
#include "editor/ui/DirectoriesPage.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/Translation.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace kelbrin {

TToolsPanel::TToolsPanel(TTaskEditModel &model, TDirectoriesPage &sources, QWidget *parent)
    : QWidget(parent), FModel(model), FDirs(sources) {
  setObjectName(QStringLiteral("paRight"));
  auto *l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  FTools = new QTabWidget(this);
  FTools->setObjectName(QStringLiteral("pcTools"));
  auto *dirs = new QWidget(FTools);
  dirs->setObjectName(QStringLiteral("tsDirs"));
  auto *d = new QVBoxLayout(dirs);
  // Home and the user's folders first, then mounted volumes and the root.
  FShellModel = new TFolderTreeModel(dirs);
  FShellTree = new QTreeView(dirs);
  FShellTree->setObjectName(QStringLiteral("ShellTreeView"));
  FShellTree->setModel(FShellModel);
  FShellTree->setHeaderHidden(true);
  // Folders dragged from the tree drop onto the window like those of a file manager.
  FShellTree->setDragEnabled(true);
  FShellTree->setDragDropMode(QAbstractItemView::DragOnly);
  // Set before currentChanged is connected, which is why FFolder gets the home folder by a setText
  // of its own.
  FShellTree->setCurrentIndex(FShellModel->PlaceIndex(QDir::homePath()));
  d->addWidget(FShellTree, 1);
  FFolder = new QLineEdit(dirs);
  FFolder->setObjectName(QStringLiteral("edFolder"));
  FFolder->setText(QDir::homePath());
  d->addWidget(FFolder);
  auto *add = MakeIconButton(dirs, "AddBtn", _("Add directory\nto task"), "folder-new");
  d->addWidget(add);
  // The link runs one way: typing into FFolder does not move the tree, and since the add button
  // reads the text, a typed folder can be added too.
  connect(FShellTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &index) { FFolder->setText(FShellModel->FilePath(index)); });
  connect(add, &QAbstractButton::clicked, this, &TToolsPanel::AddFromTree);
  FTools->addTab(dirs, _("Directories"));
  FTools->addTab(MakeTypeListsPage(), _("File types"));
  l->addWidget(FTools, 1);
}

QWidget *TToolsPanel::MakeTypeListsPage() {
  auto *page = new QWidget(FTools);
  page->setObjectName(QStringLiteral("tsFTypes"));
  auto *l = new QVBoxLayout(page);
  l->addWidget(new QLabel(_("Preconfigured file type lists:"), page));
  FTypeListCombo = new QComboBox(page);
  FTypeListCombo->setObjectName(QStringLiteral("FilterListe"));
  l->addWidget(FTypeListCombo);
  FTypeListMode = new QLabel(page);
  FTypeListMode->setObjectName(QStringLiteral("FilterTyp"));
  l->addWidget(FTypeListMode);
  FTypeListView = new QListWidget(page);
  FTypeListView->setObjectName(QStringLiteral("TypenListe"));
  l->addWidget(FTypeListView, 1);
  auto *grid = new QGridLayout;
  struct TBtn {
    const char *Name;
    QString Caption, Hint;
    void (TToolsPanel::*Action)();
  };
  // New and Update share NewTypeList, which asks for a name and then replaces the list of that
  // name or adds a new one.
  const TBtn buttons[] = {
      {"NeuFilterBtn", _("New"), _("Create new file type list"), &TToolsPanel::NewTypeList},
      {"UpdateFilterBtn", _("Update"), _("Update file type list"), &TToolsPanel::NewTypeList},
      {"UseFilterBtn", _("Apply"), _("Apply file type list to selected directory"),
       &TToolsPanel::UseTypeList},
      {"DelFilterBtn", _("Remove"), _("Delete file type list"), &TToolsPanel::DeleteTypeList},
      {"LoadFilterBtn", _("Load"), _("Load type list from file"), &TToolsPanel::LoadTypeList},
      {"SaveFilterBtn", _("Save"), _("Save type list to file"), &TToolsPanel::SaveTypeList}};
  int i = 0;
  for (const TBtn &b : buttons) {
    auto *button = MakeIconButton(page, b.Name, b.Caption, "", b.Hint);
    grid->addWidget(button, i / 2, i % 2);
    connect(button, &QAbstractButton::clicked, this, b.Action);
    ++i;
  }
  l->addLayout(grid);
  connect(FTypeListCombo, &QComboBox::currentIndexChanged, this, &TToolsPanel::ShowTypeList);
  return page;
}

void TToolsPanel::AddFromTree() {
  FDirs.AddSourceDir(FFolder->text(), false);
}

// ---- Type lists --------------------------------------------------------------------------

void TToolsPanel::SetTypeLists(std::vector<TTypeListPreset> lists) {
  // The vector is filled first, because clear() and the first addItem() can change the current
  // index and so run ShowTypeList, which reads it.
  FTypeLists = std::move(lists);
  FTypeListCombo->clear();
  for (const TTypeListPreset &p : FTypeLists)
    FTypeListCombo->addItem(p.Name);
}

void TToolsPanel::ShowTypeList() {
  FTypeListView->clear();
  const int i = FTypeListCombo->currentIndex();
  // The index is -1 while the box is empty, which also happens during a refill; the view then
  // stays blank.
  if (i < 0 || i >= static_cast<int>(FTypeLists.size())) {
    FTypeListMode->clear();
    return;
  }
  const TTypeListPreset &p = FTypeLists[static_cast<size_t>(i)];
  FTypeListMode->setText(p.InclMode == buExclude ? _("all except these file types")
                                                 : _("only these file types"));
  for (const QString &t : p.Types)
    FTypeListView->addItem(TypeCaption(t));
}

void TToolsPanel::NewTypeList() {
  // A list is made from the entry of a folder, so nothing can be created or updated without a
  // selected one.
  const int line = FDirs.SelectedLine();
  if (line < 0)
    return;
  QString name = FTypeListCombo->currentText();
  if (!ShowTextEingabe(window()->mapToGlobal(window()->rect().center()), window()->windowTitle(),
                       _("Name of type list:"), name) ||
      name.trimmed().isEmpty())
    return;
  const TTypeListPreset preset = PresetFromEntry(name.trimmed(), FModel.Dir(line));
  // Names are matched with case while the sort below ignores it: "Music" and "music" stay two
  // lists, next to each other.
  auto it = std::find_if(FTypeLists.begin(), FTypeLists.end(),
                         [&](const TTypeListPreset &p) { return p.Name == preset.Name; });
  if (it != FTypeLists.end())
    *it = preset;
  else
    FTypeLists.push_back(preset);
  std::sort(FTypeLists.begin(), FTypeLists.end(), [](const auto &a, const auto &b) {
    return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
  });
  // Sorting can shift the positions, so the box is refilled to match, and the list is then
  // selected by name instead of by index.
  FTypeListCombo->clear();
  for (const TTypeListPreset &p : FTypeLists)
    FTypeListCombo->addItem(p.Name);
  FTypeListCombo->setCurrentText(preset.Name);
  ShowTypeList();
}

void TToolsPanel::UseTypeList() {
  const int line = FDirs.SelectedLine();
  const int i = FTypeListCombo->currentIndex();
  if (line >= 0 && i >= 0 && i < static_cast<int>(FTypeLists.size())) {
    // The preset goes straight into the model's entry, so the page has to be told which line
    // changed.
    ApplyPreset(FTypeLists[static_cast<size_t>(i)], FModel.Dir(line));
    FDirs.EntryEdited(line);
    return;
  }
  FModel.SetChanged();
}

void TToolsPanel::DeleteTypeList() {
  const int i = FTypeListCombo->currentIndex();
  if (i < 0 || i >= static_cast<int>(FTypeLists.size()))
    return;
  if (!ConfirmDialog(
          _("Delete file type list:\r\n") +
              SafeFormat(QStringLiteral("\"%s\"?"), {FTypeLists[static_cast<size_t>(i)].Name}),
          mbNo))
    return;
  // Erased before removeItem, which can change the current index and so run ShowTypeList on the
  // vector.
  FTypeLists.erase(FTypeLists.begin() + i);
  FTypeListCombo->removeItem(i);
  // Deleting item 3 selects item 2; deleting item 0 gives -1, no selection, and ShowTypeList then
  // empties the view.
  FTypeListCombo->setCurrentIndex(i - 1);
  ShowTypeList();
}

void TToolsPanel::LoadTypeList() {
  // The filter text is cut at its first bar and the pattern added in Qt's form: "Type
  // lists|*.but|all|*.*" becomes "Type lists (*.but)".
  const QString file = QFileDialog::getOpenFileName(
      window(), _("Load type list from file"), FTaskFolder,
      SafeFormat(_("Type lists|*.%s|all|*.*"), {QStringLiteral("but")}).split(u'|').value(0) +
          QStringLiteral(" (*.but)"));
  if (file.isEmpty())
    return;
  TTypeListPreset preset;
  QString error;
  if (!ReadTypeListFile(file, preset, error)) {
    ErrorDialog(error);
    return;
  }
  // A list of the same name is replaced in place after a question, and the box needs no new item
  // because the name is equal. A new list goes to the end of both, unsorted until NewTypeList
  // sorts them again.
  auto it = std::find_if(FTypeLists.begin(), FTypeLists.end(),
                         [&](const TTypeListPreset &p) { return p.Name == preset.Name; });
  if (it != FTypeLists.end()) {
    if (!ConfirmDialog(_("Overwrite existing type list?"), mbNo))
      return;
    *it = preset;
  } else {
    FTypeLists.push_back(preset);
    FTypeListCombo->addItem(preset.Name);
  }
  FTypeListCombo->setCurrentText(preset.Name);
  // Needed when the replaced list was already the current one: the index stays, no signal comes,
  // and the view would keep the old types.
  ShowTypeList();
}

void TToolsPanel::SaveTypeList() {
  const int i = FTypeListCombo->currentIndex();
  if (i < 0 || i >= static_cast<int>(FTypeLists.size()))
    return;
  const TTypeListPreset &preset = FTypeLists[static_cast<size_t>(i)];
  // The list's name becomes the suggested file name, so a list "Music" is offered as Music.but in
  // the task folder. An empty answer ends without a message.
  const QString file =
      AskSaveFileName(window(), _("Save type list to file"),
                      JoinPath(FTaskFolder, preset.Name + QStringLiteral(".but")),
                      QStringLiteral("(*.but)"), QStringLiteral("but"), Interaction());
  if (file.isEmpty())
    return;
  QString error;
  if (!WriteTypeListFile(file, preset, error))
    ErrorDialog(error);
}

} // namespace kelbrin
