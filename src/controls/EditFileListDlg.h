#pragma once
// An ordered list of files picked with the open-file dialog, stored relative
// to a base folder (in double quotes when they hold a blank or a comma).
//
// Window thread only.

#include "controls/EditHistListDlg.h"

namespace kelbrin {

enum TEditOption : int { eoAdd, eoDelete, eoEdit, eoOrder };
using TEditOptions = TSmallSet<TEditOption>;

class TEditFileListDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TEditFileListDialog(QWidget *parent = nullptr);

  bool Execute(QPoint pos, const QString &title, const QString &description, const QString &prompt,
               const QString &baseDir, const QString &filter, TListEntries &list,
               TEditOptions options);
  // What "Add" and "Edit" do with the files chosen in the open dialog.
  void AddFiles(const QStringList &files);
  void ReplaceCurrent(const QString &file);
  void RemoveCurrent();
  void MoveCurrent(bool up);
  const TListEntries &Entries() const { return FEntries; }
  QListWidget *List() const { return FList; }
  // The entry a chosen file becomes: relative to the base folder, quoted when
  // it holds a blank or a comma.
  QString EntryOf(const QString &file) const;

private:
  void Fill(int current);
  QString StartFolder() const;

  QLabel *FDesc;
  QListWidget *FList;
  QWidget *FAdd, *FRemove, *FEdit, *FMoveGroup;
  TListEntries FEntries;
  QString FPrompt, FPath, FExt;
};

bool ShowEditFileListDialog(QPoint pos, const QString &title, const QString &description,
                            const QString &prompt, const QString &baseDir, const QString &filter,
                            TListEntries &list, TEditOptions options);

} // namespace kelbrin
