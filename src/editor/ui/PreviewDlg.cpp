/*
 * Lists the lines of a preview scan in a tree view and lets the user narrow and search them. The
 * model keeps the full list and, beside it, the indexes of the lines that pass the folder filter,
 * so filtering copies no text. Prepare must run before the dialog is shown: it fills the model and
 * picks the first filter. The radio buttons then filter again, and the search walks the visible
 * rows from a remembered position, which goes back to 0 with each filter change.
 */
#include "editor/ui/PreviewDlg.h"
#include "foundation/ExtSysUtils.h"

#include "controls/EscapedNames.h"
#include "controls/ShowMessageDlg.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTreeView>
#include <QVBoxLayout>

namespace kelbrin {

// Each line carries its kind in the first character of Text: '*' for a folder with a file count,
// '#' for a line the filter treats as excluded. The rest of the text holds the column fields,
// separated by '|'.
class TPreviewModel : public QAbstractTableModel {
public:
  using QAbstractTableModel::QAbstractTableModel;
  std::vector<TSelectionLine> Lines;
  // Indexes into Lines in ascending order. They go stale when Lines is replaced, so Filter has to
  // run before the view reads the model again.
  std::vector<int> Visible;
  bool Exclude = false;
  bool Created = false;

  int rowCount(const QModelIndex &parent) const override {
    // The table is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(Visible.size());
  }
  int columnCount(const QModelIndex &) const override { return 3; }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
      return {};
    // The section picks from this array directly, so a new column needs an entry here as well as a
    // higher columnCount.
    const QString names[] = {_("Name"), Created ? _("Created") : _("Modified"), _("Size")};
    return names[section];
  }
  // Translates a visible row into its line. There is no range check: row must be from 0 to
  // VisibleRows() - 1.
  const TSelectionLine &LineAt(int row) const {
    return Lines[static_cast<size_t>(Visible[static_cast<size_t>(row)])];
  }
  QVariant data(const QModelIndex &index, int role) const override {
    const TSelectionLine &line = LineAt(index.row());
    // front() must not be called on an empty string, so an empty line gets a blank kind and falls
    // through to the plain fields.
    const QChar kind = line.Text.isEmpty() ? u' ' : line.Text.front();
    // The kind character is cut off before the split: "#Temp" gives the single field "Temp" for
    // column 0.
    const QStringList fields = line.Text.mid(1).split(u'|');
    if (role == Qt::DisplayRole) {
      if (index.column() == 0)
        return fields.value(0);
      // A folder shows its file count in the time column and leaves the size column blank.
      if (kind == u'*')
        return index.column() == 1
                   ? CountToText(_("No files"), _("1 file"), _("%u files"), line.FileCount, true)
                   : QVariant();
      // In a preview of what is left out the meaning turns round: a '#' line is then one that is
      // not excluded.
      if (kind == u'#')
        return index.column() == 1 ? (Exclude ? _("not excluded") : _("excluded")) : QVariant();
      // value() returns an empty string past the end, so a line with too few fields shows blank
      // cells instead of failing.
      return fields.value(index.column());
    }
    if (role == Qt::TextAlignmentRole && index.column() == 2)
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::ForegroundRole && kind == u'#')
      return QColor(Qt::red);
    if (role == Qt::FontRole && kind == u'*') {
      QFont f;
      f.setBold(true);
      return f;
    }
    return {};
  }
  // Rebuilds Visible: 0 takes everything, 1 drops the '#' lines, 2 also drops '*' lines without
  // files. With the lines "*A" (2 files), "*B" (0 files) and "#C", choice 0 gives {0, 1, 2},
  // choice 1 gives {0, 1} and choice 2 gives {0}.
  void Filter(int choice) {
    // The reset makes the view forget its current row and read the row count anew. It also covers
    // the new Lines that Prepare puts in just before.
    beginResetModel();
    Visible.clear();
    for (size_t i = 0; i < Lines.size(); ++i) {
      const QString &t = Lines[i].Text;
      const bool excluded = t.startsWith(u'#');
      bool take = true;
      if (choice == 1)
        take = !excluded;
      else if (choice == 2)
        take = t.startsWith(u'*') ? Lines[i].FileCount != 0 : !excluded;
      if (take)
        Visible.push_back(static_cast<int>(i));
    }
    endResetModel();
  }
};

TShowFilePreview::TShowFilePreview(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("PreviewDialog"));
  setWindowTitle(_("Backup selection preview"));
  auto *layout = new QVBoxLayout(this);
  FBase = new QLabel(this);
  FBase->setObjectName(QStringLiteral("lblBase"));
  FHint = new QLabel(this);
  FHint->setObjectName(QStringLiteral("lblHinweis1"));
  layout->addWidget(FBase);
  layout->addWidget(FHint);
  FModel = new TPreviewModel(this);
  FView = new QTreeView(this);
  ShowNamesEscaped(FView);
  FView->setObjectName(QStringLiteral("lvwFiles"));
  FView->setRootIsDecorated(false);
  // Equal row heights spare the view from measuring each row, which matters with long lists.
  FView->setUniformRowHeights(true);
  FView->setModel(FModel);
  FView->header()->setStretchLastSection(false);
  FView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  // The time and the size show whole; the name takes the rest.
  FView->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  FView->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  layout->addWidget(FView, 1);
  auto *row = new QHBoxLayout;
  auto *dirs = new QGroupBox(_("Show directories"), this);
  dirs->setObjectName(QStringLiteral("rgDirs"));
  FDirGroup = dirs;
  auto *d = new QHBoxLayout(dirs);
  const QString captions[] = {_("All"), _("Only selected"), _("Only not empty")};
  for (int i = 0; i < 3; ++i) {
    FDirs[i] = new QRadioButton(captions[i], dirs);
    FDirs[i]->setObjectName(QStringLiteral("rbDirs%1").arg(i));
    d->addWidget(FDirs[i]);
    // toggled also comes from the button that loses its mark, so only the one switched on applies
    // its filter.
    connect(FDirs[i], &QRadioButton::toggled, this, [this, i](bool on) {
      if (on)
        ApplyDirFilter(i);
    });
  }
  row->addWidget(dirs);
  FSearch = new QLineEdit(this);
  FSearch->setObjectName(QStringLiteral("edSearch"));
  FSearch->setPlaceholderText(_("Search for matching file or directory"));
  FSearch->setMinimumWidth(fontMetrics().averageCharWidth() * 32);
  row->addWidget(FSearch, 1);
  auto *find = MakeIconButton(this, "btnFind", _("Find"), "");
  auto *next = MakeIconButton(this, "btnFindNext", _("Find next"), "");
  row->addWidget(find);
  row->addWidget(next);
  layout->addLayout(row);
  auto *box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKBtn"));
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(box);
  connect(find, &QAbstractButton::clicked, this, &TShowFilePreview::FindFirst);
  // FindNext itself stays silent; the message belongs to the callers, here and in FindFirst.
  connect(next, &QAbstractButton::clicked, this, [this] {
    if (!FindNext())
      InfoDialog(_("No more matches found!"));
  });
  resize(fontMetrics().averageCharWidth() * 100, fontMetrics().height() * 30);
}

// The model and the widgets are children of the dialog, so Qt deletes them with it.
TShowFilePreview::~TShowFilePreview() = default;

void TShowFilePreview::Prepare(const QString &title, const QString &base, const QString &hint,
                               int options, const std::vector<TSelectionLine> &list) {
  setWindowTitle(title);
  FBase->setText(ShortenPath(base, 45));
  FHint->setText(hint);
  FModel->Lines = list;
  FModel->Exclude = options & poExclude;
  FModel->Created = options & poShowCrTm;
  FDirGroup->setVisible(!(options & poNoDirSel));
  // Options of 0 start at "Only selected" (1); poNotEmpty or poNoDirSel start at "Only not empty"
  // (2).
  const int choice = (options & (poNotEmpty | poNoDirSel)) ? 2 : 1;
  FDirs[choice]->setChecked(true);
  // Called directly as well, because setChecked sends no toggled signal when the button is already
  // marked, and the new lines would then stay unfiltered.
  ApplyDirFilter(choice);
  FView->header()->resizeSection(1, fontMetrics().averageCharWidth() * 20);
  FView->header()->resizeSection(2, fontMetrics().averageCharWidth() * 12);
}

// Row numbers mean other lines after filtering, so the search position starts over.
void TShowFilePreview::ApplyDirFilter(int choice) {
  FModel->Filter(choice);
  FFindIndex = 0;
}

int TShowFilePreview::VisibleRows() const {
  return FModel->rowCount({});
}

void TShowFilePreview::FindFirst() {
  FFindIndex = 0;
  if (!FindNext())
    InfoDialog(_("No more matches found!"));
}

bool TShowFilePreview::FindNext() {
  QString mask = FSearch->text();
  // A text without wildcards is searched as a part of the line: "abc" becomes "*abc*". With a * or
  // ? in it the mask is used as typed.
  if (!mask.contains(u'*') && !mask.contains(u'?'))
    mask = u'*' + mask + u'*';
  const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                                  mask, QRegularExpression::UnanchoredWildcardConversion),
                              QRegularExpression::CaseInsensitiveOption);
  // The conversion above leaves the pattern unanchored; anchoredPattern makes it cover the whole
  // string.
  const QRegularExpression whole(QRegularExpression::anchoredPattern(re.pattern()),
                                 QRegularExpression::CaseInsensitiveOption);
  while (FFindIndex < VisibleRows()) {
    // The position moves on before the test, so the next call starts behind a hit. After a failed
    // search it stands at the end, and further calls return false until FindFirst or a new filter
    // sets it back.
    const int row = FFindIndex++;
    if (whole.match(FModel->LineAt(row).Text).hasMatch()) {
      FView->setCurrentIndex(FModel->index(row, 0));
      FView->scrollTo(FModel->index(row, 0));
      return true;
    }
  }
  return false;
}

void ExecuteFilePreview(const QString &title, const QString &base, const QString &hint, int options,
                        const std::vector<TSelectionLine> &list) {
  TShowFilePreview dialog(QApplication::activeWindow());
  dialog.Prepare(title, base, hint, options, list);
  dialog.exec();
}

} // namespace kelbrin
