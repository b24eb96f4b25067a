#pragma once
// The editor of the user's utility programs (the list of AppList.h): a list
// of captions with the path of the selected entry, "Add", "Remove",
// "Change", "Rename", "Move item up" and "Move item down". It works on a
// copy; only OK hands the copy back.
//
// Window thread only.

#include "controls/DialogBase.h"
#include "programcontrol/AppList.h"

class QLineEdit;
class QListWidget;

namespace kelbrin {

class TAppListDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TAppListDialog(QWidget *parent = nullptr);
  // Edits list; true on OK (list then holds the result).
  bool Execute(QPoint pos, const QString &title, const QString &appPath, TAppList &list);

  // The working copy.
  const TAppList &Copy() const { return FCopy; }

  void Add();
  void Change();
  void Rename();
  void Remove();
  void Move(bool up);

protected:
  // The file picker: a file dialog with title in folder, file proposed; the
  // chosen file or empty.
  virtual QString PickFile(const QString &title, const QString &folder, const QString &file);

private:
  void Fill(int index);
  int Selected() const;
  // The file picker, then the caption (proposed: the file's name); false
  // when either was cancelled.
  bool AskProgram(const QString &folder, const QString &file, TAppDesc &app);

  TAppList FCopy;
  QString FAppPath;
  QListWidget *FList;
  QLineEdit *FPath;
};

// The dialog at pos with title; true on OK.
bool ExecuteAppListDialog(QWidget *parent, QPoint pos, const QString &title, const QString &appPath,
                          TAppList &list);

} // namespace kelbrin
