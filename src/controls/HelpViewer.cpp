#include "controls/HelpViewer.h"

#include "controls/WinUtils.h"
#include "foundation/Translation.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

QPointer<THelpViewer> Viewer;

} // namespace

THelpViewer::THelpViewer(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("HelpViewer"));
  setWindowTitle(_("Help"));
  setModal(false);
  setAttribute(Qt::WA_DeleteOnClose);
  FBrowser = new QTextBrowser(this);
  FBrowser->setObjectName(QStringLiteral("tbHelp"));
  // Links between the pages stay here; the web goes to the desktop.
  FBrowser->setOpenLinks(false);
  connect(FBrowser, &QTextBrowser::anchorClicked, this, [this](const QUrl &link) {
    const QUrl target = FBrowser->source().resolved(link);
    if (target.isLocalFile() || target.isRelative())
      FBrowser->setSource(target);
    else
      (void)QDesktopServices::openUrl(target);
  });
  auto *buttons = new QDialogButtonBox(this);
  QPushButton *back = buttons->addButton(_("Back"), QDialogButtonBox::ActionRole);
  back->setObjectName(QStringLiteral("btBack"));
  QPushButton *forward = buttons->addButton(_("Forward"), QDialogButtonBox::ActionRole);
  forward->setObjectName(QStringLiteral("btForward"));
  QPushButton *home = buttons->addButton(_("Contents"), QDialogButtonBox::ActionRole);
  home->setObjectName(QStringLiteral("btContents"));
  QPushButton *close = buttons->addButton(QDialogButtonBox::Close);
  close->setObjectName(QStringLiteral("btClose"));
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(back, &QPushButton::clicked, FBrowser, &QTextBrowser::backward);
  connect(forward, &QPushButton::clicked, FBrowser, &QTextBrowser::forward);
  connect(FBrowser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
  connect(FBrowser, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);
  connect(home, &QPushButton::clicked, this, [this] {
    if (FHome.isValid())
      FBrowser->setSource(FHome);
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(FBrowser, 1);
  layout->addWidget(buttons);
  // A reading size that fits a small screen.
  QSize size(760, 560);
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  resize(size);
}

bool THelpViewer::ShowPage(const QUrl &url) {
  if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isReadable())
    return false;
  // The pages of the folder link to each other and to their one style
  // sheet by relative names.
  const QString folder = QFileInfo(url.toLocalFile()).absolutePath();
  FBrowser->setSearchPaths({folder});
  // Their style sheet, as far as the viewer reads CSS; colours it cannot
  // read (variables) come from the window's light or dark palette.
  QFile css(folder + QStringLiteral("/style.css"));
  if (css.open(QIODevice::ReadOnly))
    FBrowser->document()->setDefaultStyleSheet(QString::fromUtf8(css.readAll()));
  FHome = QUrl::fromLocalFile(folder + QStringLiteral("/index.html"));
  if (!QFileInfo(FHome.toLocalFile()).isFile())
    FHome = url.adjusted(QUrl::RemoveFragment);
  FBrowser->setSource(url);
  return true;
}

void THelpViewer::changeEvent(QEvent *event) {
  TKlDialog::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && FBrowser->source().isValid())
    FBrowser->reload();
}

bool ShowHelpInViewer(const QUrl &url) {
  if (!Viewer)
    Viewer = new THelpViewer;
  // Asked for from a modal window (the task window's Help menu, F1 in a
  // dialog), the viewer is that window's child: in front of it and usable
  // while it stays open.
  AdoptByModalWindow(Viewer);
  if (!Viewer->ShowPage(url)) {
    if (!Viewer->isVisible())
      delete Viewer;
    return false;
  }
  Viewer->show();
  Viewer->raise();
  Viewer->activateWindow();
  return true;
}

THelpViewer *OpenHelpViewer() {
  return Viewer;
}

} // namespace kelbrin
