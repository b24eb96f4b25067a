/*
 * Builds a dialog of radio button pages and returns the placeholder that belongs to the checked
 * button. Execute picks the first page from the kind, ShowPage makes it current, and ItemChosen
 * reacts to a click by switching pages or showing the count row. Result then uses the current page
 * and the checked id to look up a placeholder table. Button ids are positions in the item lists,
 * so the lists, the tables, the page enum and the item numbers in ItemChosen must stay in step.
 */
#include "controls/PhDlg.h"

#include "controls/NumberEd.h"
#include "foundation/BuConsts.h"
#include "foundation/PlaceHolders.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// A text's position is its button id and its index in DatePlaceholders. The portable page puts the
// device name in front, so there each id is one higher.
const char *const DateItems[] = {"Date (e.g. 2010-12-04)",
                                 "Year and week (e.g. 2009-53)",
                                 "Short day of the week (e.g. Mon,Tue)",
                                 "Long day of the week (e.g. Monday)",
                                 "Number of day of week (Monday = 1)",
                                 "Day of year (001 .. 365)",
                                 "Week of year (01 .. 53)",
                                 "Day of month (01 .. 31)",
                                 "Week of month (1 .. 6)",
                                 "Month of year (01 .. 12)",
                                 "Name of month (e.g. January)",
                                 "Year (e.g. 2010)"};
// Entries 3 to 7 are the counters. ItemChosen tests for these numbers, so a text inserted above
// them would show the count row for the wrong items.
const char *const TimeItems[] = {
    "Time (000000 .. 235959)", "Hour (00 .. 23)",       "Minute (00 .. 59)",
    "Alternating days:",       "Alternating weeks:",    "Alternating months:",
    "Alternating years:",      "Alternating versions:", "User name",
    "Computer name",           "Volume name of source", "Backup mode"};
const char *const PathItems[] = {"Documents",           "Settings folder (~/.config)",
                                 "Home folder",         "Desktop",
                                 "Favorites",           "Program files",
                                 "Kelbrin Backup path", "User name",
                                 "Computer name",       "Other environment variables"};
const char *const SystemItems[] = {"Settings folder (~/.config)",
                                   "Data folder (~/.local/share)",
                                   "All users profile",
                                   "Public files",
                                   "Program files",
                                   "Common program files",
                                   "Program files (x86)",
                                   "Common program files (x86)",
                                   "Program data"};
const char *const MailItems[] = {
    "Task name",          "User name",          "Computer name",   "Start time of action",
    "End time of action", "Duration of action", "Status of action"};
// Entry 0 leads to the date page and has no placeholder of its own. The page for programs before
// backup takes the first nine texts, which leaves out the log file and the backup status.
const char *const ProgramItems[] = {
    "Date and time",    "Filename of task", "Destination path",    "Name of zip archive",
    "System directory", "Backup task path", "Kelbrin Backup path", "User name",
    "Password",         "Log file",         "Backup status"};
// The other logs page takes the first seven, so the three destination entries have to stay last.
const char *const LogItems[] = {"Date (e.g. 2010-12-04)",
                                "Time (000000 .. 235959)",
                                "Year and week (e.g. 2009-53)",
                                "Year and month (e.g. 2019-07)",
                                "Year (e.g. 2010)",
                                "User name",
                                "Computer name",
                                "Destination path",
                                "Mount point of destination",
                                "Volume name of destination"};

// Found by item - 3: item 4, alternating weeks, gives CounterMax[1] = 53.
constexpr int CounterMax[] = {366, 53, 12, 99, 99}; // time items 3 .. 7

// Title becomes only the page's object name. GroupName names the box and, with the id, its
// buttons: DaPlaceHolderRG_0 is the first date item.
struct TPageDef {
  const char *Title;
  const char *GroupName;
  QStringList Items;
};

// count must not exceed the array's length, as nothing checks it here; a smaller count cuts the
// list.
QStringList Texts(const char *const *items, int count) {
  QStringList list;
  for (int i = 0; i < count; ++i)
    list << DlgText(items[i]);
  return list;
}

} // namespace

TPlaceHolderDialog::TPlaceHolderDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("PlaceHolderDialog"));
  setWindowTitle(DlgText("Insert placeholder"));
  const QString other = DlgText("Other");
  // The order must be that of TPage, because the position here becomes the stack index and the
  // index into FGroups and FBoxes. The appended "Other" gets id 12, right after the twelve texts.
  const std::vector<TPageDef> pages = {
      {"Date and time", "DaPlaceHolderRG", Texts(DateItems, 12) << other},
      {"Time", "TmPlaceHolderRG", Texts(TimeItems, 12) << other},
      {"File path:", "PaPlaceHolderRG", Texts(PathItems, 10)},
      {"System", "SyPlaceholderRG", Texts(SystemItems, 9)},
      {"Mail subject", "MaPlaceHolderRG", Texts(MailItems, 7)},
      {"External programs before backup", "PreExPlaceHolderRG", Texts(ProgramItems, 9)},
      {"External programs after backup", "PostExPlaceholderRG", Texts(ProgramItems, 11)},
      {"Log file", "BuLogPlaceholderRG", Texts(LogItems, 10)},
      {"Other logs", "LogPlaceholderRG", Texts(LogItems, 7)},
      {"Portable devices", "PortablePlaceholderRG",
       QStringList{DlgText("Device name")} << Texts(DateItems, 12)},
  };
  FPages = new QStackedWidget(this);
  FPages->setObjectName(QStringLiteral("PageControl"));
  FCycle = new TRangeEdit(this);
  FCycle->setObjectName(QStringLiteral("reCycle"));
  FCycle->SetMinValue(2);
  FCycle->SetMaxValue(366);
  FCycle->SetValue(2);
  FCycle->setAlignment(Qt::AlignRight);
  FCycleUpDown = new TNumUpDown(this);
  FCycleUpDown->setObjectName(QStringLiteral("udCycle"));
  FCycleRow = new QWidget(this);
  auto *cycleRow = new QHBoxLayout(FCycleRow);
  cycleRow->setContentsMargins(0, 0, 0, 0);
  // Edit and arrows need the same parent before they are bound, because SetAssociate does not bind
  // an edit of another parent.
  FCycle->setParent(FCycleRow);
  FCycleUpDown->setParent(FCycleRow);
  (void)FCycleUpDown->SetAssociate(FCycle);
  cycleRow->addWidget(new QLabel(DlgText("Count:"), FCycleRow));
  cycleRow->addWidget(FCycle);
  cycleRow->addWidget(FCycleUpDown);
  cycleRow->addStretch(1);

  for (int p = 0; p < int(pages.size()); ++p) {
    auto *page = new QWidget(FPages);
    page->setObjectName(QLatin1String(pages[size_t(p)].Title));
    auto *box = new QGroupBox(DlgText("Placeholder for"), page);
    box->setObjectName(QLatin1String(pages[size_t(p)].GroupName));
    auto *group = new QButtonGroup(box);
    auto *column = new QVBoxLayout(box);
    const QStringList &items = pages[size_t(p)].Items;
    for (int i = 0; i < items.size(); ++i) {
      auto *radio = new QRadioButton(items[i], box);
      radio->setObjectName(QStringLiteral("%1_%2").arg(box->objectName()).arg(i));
      group->addButton(radio, i);
      column->addWidget(radio);
    }
    // The single count row moves into the time page's box, below its buttons.
    if (p == pgTime)
      column->addWidget(FCycleRow);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(box);
    FPages->addWidget(page);
    FGroups << group;
    FBoxes << box;
    // idClicked comes from clicks, not from setChecked, so SelectItem has to call ItemChosen
    // itself.
    connect(group, &QButtonGroup::idClicked, this, [this, p](int id) { ItemChosen(TPage(p), id); });
  }
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(FPages, 1);
  layout->addWidget(MakeOkCancelBox(this));
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

TPlaceHolderDialog::TPage TPlaceHolderDialog::CurrentPage() const {
  return TPage(FPages->currentIndex());
}

void TPlaceHolderDialog::ShowPage(TPage page) {
  // A stack takes the size of its largest page, but pages with an ignored policy do not count, so
  // the dialog fits the page shown.
  for (int i = 0; i < FPages->count(); ++i)
    FPages->widget(i)->setSizePolicy(i == page ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                     i == page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  FPages->setCurrentIndex(page);
  FPages->updateGeometry();
  adjustSize();
}

void TPlaceHolderDialog::SelectItem(int item) {
  if (QAbstractButton *b = FGroups[CurrentPage()]->button(item)) {
    b->setChecked(true);
    ItemChosen(CurrentPage(), item);
  }
}

void TPlaceHolderDialog::ItemChosen(TPage page, int item) {
  // Checks the target's button without running ItemChosen for it. That is enough for item 0, which
  // neither switches pages nor needs a count. On the way back it also replaces the "Other" still
  // checked there.
  const auto switchTo = [this](TPage target, int select) {
    ShowPage(target);
    if (QAbstractButton *b = FGroups[target]->button(select))
      b->setChecked(true);
    FCycleRow->setVisible(false);
  };
  switch (page) {
  case pgDate:
    if (item == 12)
      switchTo(pgTime, 0);
    break;
  case pgTime:
    if (item == 12) {
      switchTo(pgDate, 0);
    } else if (item >= 3 && item <= 7) {
      FCycle->SetMaxValue(CounterMax[item - 3]);
      FCycleRow->setVisible(true);
    } else {
      FCycleRow->setVisible(false);
    }
    break;
  case pgPath:
    if (item == 9)
      switchTo(pgSystem, 0);
    break;
  case pgPreEx:
  case pgPostEx:
    if (item == 0)
      switchTo(pgDate, 0);
    break;
  default:
    break;
  }
}

QString TPlaceHolderDialog::Result() const {
  // The id is -1 while no button of the page is checked.
  const int item = FGroups[CurrentPage()]->checkedId();
  if (item < 0)
    return QString();
  const auto at = [item](const auto &table) {
    return item < int(table.size()) ? table[size_t(item)] : QString();
  };
  switch (CurrentPage()) {
  case pgDate:
    return at(DatePlaceholders);
  case pgTime: {
    QString entry = at(TimePlaceholders);
    // Only entries with "#" take the count: with 14 in the edit, every "?" in them becomes 14.
    if (entry.contains(u'#'))
      entry.replace(u'?', QString::number(FCycle->Value()));
    return entry;
  }
  case pgPath:
    return at(FolderPlaceholders);
  case pgSystem:
    return at(EnvFolderPlaceholders);
  case pgMail:
    return at(MailPlaceholders);
  case pgPreEx:
  case pgPostEx:
    // Shifted by one because item 0 has no entry: item 3 reads ProgPlaceholders[2].
    return item >= 1 && item - 1 < int(ProgPlaceholders.size()) ? ProgPlaceholders[size_t(item - 1)]
                                                                : QString();
  case pgBuLog:
  case pgOtherLog:
    return at(LogPlaceholders);
  case pgPortable:
    return at(DevicePlaceholders);
  }
  return QString();
}

// ptTime has no case and keeps the date page. The result is also empty when no item was chosen or
// the count is refused.
QString TPlaceHolderDialog::Execute(QPoint pos, TPhType kind, const QString &action) {
  TPage page = pgDate;
  switch (kind) {
  case ptPath:
    page = pgPath;
    break;
  case ptMail:
    page = pgMail;
    FBoxes[pgMail]->setTitle(DlgText("Placeholder for") + u' ' + action);
    break;
  case ptPreEx:
    page = pgPreEx;
    break;
  case ptPostEx:
    page = pgPostEx;
    break;
  case ptBuLog:
    page = pgBuLog;
    break;
  case ptOtherLog:
    page = pgOtherLog;
    break;
  case ptPortable:
    page = pgPortable;
    break;
  default:
    break;
  }
  // The row is not hidden when it is built, so it must be hidden here until a counter is chosen.
  FCycleRow->setVisible(false);
  ShowPage(page);
  PlaceAt(pos);
  if (exec() != QDialog::Accepted)
    return QString();
  // The dialog is already hidden after exec, so isVisible would be false; isVisibleTo tells
  // whether the row is shown within it. The count is checked here because Result inserts it as
  // read from the edit.
  if (CurrentPage() == pgTime && FCycleRow->isVisibleTo(this) && !FCycle->CheckRange())
    return QString();
  return Result();
}

// Each call builds a new dialog, so no earlier choice carries over.
QString ShowPlaceHolderDialog(QPoint pos, TPhType kind, const QString &action) {
  TPlaceHolderDialog dialog;
  return dialog.Execute(pos, kind, action);
}

} // namespace kelbrin
