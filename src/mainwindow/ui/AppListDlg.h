#pragma once
// The editor of the user's utility programs (the list of AppList.h): a list
// of captions with the path of the selected entry, "Add", "Remove",
// "Change", "Rename", "Move item up" and "Move item down". It works on a
// copy; only OK hands the copy back.
//
// Window thread only.

#include "controls/DialogBase.h"
#include "mainwindow/AppList.h"

#include <functional>

class QLineEdit;
class QListWidget;

namespace kelbrin {

class TAppListDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TAppListDialog(QWidget *parent = nullptr);
  // Edits list; true on OK (list then holds the result).
  bool Execute(QPoint pos, const QString &title, const QString &appPath, TAppList &list);

  // The file picker (title, start folder, proposed file) → the chosen file or
  // empty; a file dialog unless replaced (tests).
  std::function<QString(const QString &, const QString &, const QString &)> PickFile;
  // The working copy.
  const TAppList &Copy() const { return FCopy; }

  void Add();
  void Change();
  void Rename();
  void Remove();
  void Move(bool up);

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
