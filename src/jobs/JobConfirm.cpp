#include "jobs/JobConfirm.h"

#include "task/KlFileList.h"
#include "task/TaskFileValues.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <numeric>

namespace kelbrin {

namespace {

QString FolderOf(const QString &path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  return slash < 0 ? QString() : path.left(slash);
}

QString NameOf(const QString &path) {
  return path.mid(path.lastIndexOf(u'/') + 1);
}

double DaysOf(qint64 utc) {
  return QDateTimeToDays(QDateTime::fromSecsSinceEpoch(utc).toLocalTime());
}

} // namespace

bool ConfirmEntries(TUserInteraction &interaction, const TConfirmFilesRequest &request,
                    const QString &rootText, std::vector<TConfirmEntry> &entries) {
  const bool folders = request.Mode == cmCleanUpDirs;
  // The window needs each folder's files right after the folder's entry:
  // the entries go in grouped by folder, in the order folders first appear.
  // Each entry's folder is worked out once; group[i] numbers it by first
  // appearance, and a stable sort by that number keeps the order within.
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::vector<QString> folderOf(entries.size());
  if (!folders) {
    std::vector<size_t> group(entries.size());
    QHash<QString, size_t> groups;
    for (size_t i = 0; i < entries.size(); ++i) {
      folderOf[i] = FolderOf(entries[i].Path);
      auto it = groups.constFind(folderOf[i]);
      if (it == groups.constEnd())
        it = groups.insert(folderOf[i], size_t(groups.size()));
      group[i] = it.value();
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return group[a] < group[b]; });
  }

  TFileTransferList list;
  std::vector<int> row(entries.size(), -1);
  list.AddAndSelectItem(rootText, ftRoot, QStringLiteral("/"), request.Dest, 0, 0);
  QString folder;
  bool first = true;
  for (const size_t i : order) {
    const TConfirmEntry &e = entries[i];
    if (folders) {
      row[i] = list.AddItem(e.Path, ftDir, QStringLiteral("/") + e.Path, e.Dest, DaysOf(e.UtcTime),
                            0, 0, e.Size, e.Size, false, false, false, e.Selected);
      continue;
    }
    if (first || folderOf[i] != folder) {
      folder = folderOf[i];
      first = false;
      list.AddAndSelectItem(folder.isEmpty() ? rootText : NameOf(folder), ftDir,
                            QStringLiteral("/") + folder, QString(), 0, 0);
    }
    row[i] = list.AddItem(NameOf(e.Path), ftFile, e.Source, e.Dest, DaysOf(e.UtcTime), 0, 0, e.Size,
                          e.Size, e.Packed, e.Zip, e.Encrypted, e.Selected);
  }
  if (!interaction.ConfirmFiles(request, list))
    return false;
  for (size_t i = 0; i < entries.size(); ++i)
    entries[i].Selected = list.GetSelected(row[i]);
  return true;
}

} // namespace kelbrin
