#pragma once
// TTaskWindowKeys: the keys of the task window and its navigation menu (F12,
// or a right click on the window), which leads to every group of controls on
// its pages: each item shows the page it names and then does what its control
// would. It works on the parts of the window that owns it, in the window's
// thread; the window builds the menu once, with its top panel.

class QKeyEvent;
class QMenu;

namespace kelbrin {

class TBackupForm;

class TTaskWindowKeys {
public:
  explicit TTaskWindowKeys(TBackupForm &window) : FWindow(window) {}
  TTaskWindowKeys(const TTaskWindowKeys &) = delete;
  TTaskWindowKeys &operator=(const TTaskWindowKeys &) = delete;

  // The navigation menu ("pmHelper"), a child of the window.
  QMenu *MakeNavigationMenu();
  // Carries out a key of the window's own and returns true; false for any
  // other key, which the window passes on.
  bool KeyPressed(QKeyEvent *event);

private:
  // The branches of the navigation menu.
  void AddDestinationItems(QMenu *dest);
  void AddDirectoryItems(QMenu *dirs);
  void AddSelectionItems(QMenu *detail);
  void AddTypeListItems(QMenu *lists);
  void AddSettingsItems(QMenu *settings);
  void AddOptionsItems(QMenu *options);
  // A selection page of the source folders with the tools beside it (the
  // type lists beside the types, which may be missing).
  void ShowSelection(int index);
  // Clicks the button named name, where there is one.
  void ClickControl(const char *name);
  // Focus to the control named name when it is shown and enabled (a group:
  // its first control that takes the focus).
  void FocusControl(const char *name);

  TBackupForm &FWindow;
};

} // namespace kelbrin
