#pragma once
// The suite's own viewer of its help pages, for a desktop without a browser
// opener (no xdg-open): the local HTML pages with their style sheet in a
// free window with Back, Forward and Contents; links between the pages stay
// in it, links to other places go to the desktop. One viewer serves the
// program: a second topic shows in the window already open.
//
// Window thread only.

#include "controls/DialogBase.h"

#include <QUrl>

class QTextBrowser;

namespace kelbrin {

class THelpViewer : public TKlDialog {
  Q_OBJECT
public:
  explicit THelpViewer(QWidget *parent = nullptr);
  // Shows the page (a local file, with its anchor); false when it is no
  // readable local file.
  bool ShowPage(const QUrl &url);
  QTextBrowser *Browser() const { return FBrowser; }

protected:
  // A switch between the light and the dark style lays the page out again
  // (its link colours come from the palette).
  void changeEvent(QEvent *event) override;

private:
  QTextBrowser *FBrowser;
  QUrl FHome;
};

// Shows a local help page in the program's viewer (made on first use, kept
// until the program ends) and brings it to the front; while a modal window
// shows, the viewer becomes its child (AdoptByModalWindow). False when the
// page cannot be shown.
bool ShowHelpInViewer(const QUrl &url);
// The viewer when one is open (tests), else nullptr.
THelpViewer *OpenHelpViewer();

} // namespace kelbrin
