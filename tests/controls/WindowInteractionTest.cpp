// The window implementation of the interaction interface, called from a run
// thread that waits while the window thread shows the dialog; the session
// helpers through a fake login manager; the language list and menu.

#include "controls/WindowInteraction.h"
#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "controls/HelpViewer.h"
#include "controls/LanguageList.h"
#include "controls/ShowStringList.h"
#include "controls/StatWind.h"
#include "controls/StyleUtils.h"
#include "controls/WinUtils.h"
#include "foundation/ProcessInteraction.h"
#include "platform/Logind.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPdfWriter>
#include <QPrinterInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QWindow>
#include <future>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

template <typename F> auto FromRunThread(F &&call) {
  auto result = std::async(std::launch::async, std::forward<F>(call));
  EXPECT_TRUE(PumpUntil(
      [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return result.get();
}

// The help pages without a browser opener (an empty search path): they show
// in the program's own viewer.
struct TWithoutOpener {
  TTempTree T;
  TEnvGuard Path{"PATH", QFile::encodeName(T.MakeDir(QStringLiteral("bin")))};
  TWindowInteraction Ui;
  TScopedInteraction Scoped{Ui};
  const QString Help = QStringLiteral(KELBRIN_SOURCE_DIR "/help/");
  QUrl Page(const char *name) const { return QUrl::fromLocalFile(Help + QLatin1String(name)); }
};

} // namespace

TEST(WindowInteraction, RunThreadsWaitForTheWindowThreadsAnswer) {
  TWindowInteraction ui;
  TScopedInteraction scoped(ui);
  EXPECT_TRUE(Interaction().CanAsk());

  OnNextModal([](QWidget *box) { Click(box, "btClose"); });
  EXPECT_FALSE(FromRunThread([] { return Interaction().ConfirmDialog(QStringLiteral("Stop?")); }));

  OnNextModal([](QWidget *box) { QTest::keyClick(box, Qt::Key_Return); });
  EXPECT_FALSE(FromRunThread([] {
    return Interaction().ConfirmDialog(QStringLiteral("Overwrite?"), false);
  })) << "Enter takes the default No";

  OnNextModal([](QWidget *d) {
    Child<QLineEdit>(d, "edtPwd")->setText(QStringLiteral("secret"));
    Click(d, "btnSkip");
  });
  QByteArray pwd;
  EXPECT_EQ(FromRunThread([&] {
              return Interaction().AskPassword(QStringLiteral("Task"), QStringLiteral("Password"),
                                               true, pwd);
            }),
            mrIgnore);
  EXPECT_TRUE(pwd.isEmpty());

  OnNextModal([](QWidget *d) { Click(d, "btn1"); });
  EXPECT_EQ(FromRunThread([] {
              return Interaction().SelectDialog(QStringLiteral("Full"), QStringLiteral("Disk full"),
                                                mtWarning,
                                                {QStringLiteral("Retry"), QStringLiteral("Skip")});
            }),
            1);

  OnNextModal([](QWidget *box) {
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Copy"));
    Click(box, "btClose");
  });
  FromRunThread([] {
    Interaction().ShowErrorMessage(QStringLiteral("Copy"), QStringLiteral("failed"));
    return 0;
  });

  // Windows that do not wait: the status and the list window.
  FromRunThread([] {
    Interaction().ShowStatusWindow(QStringLiteral("Scan"), QStringLiteral("folders"), true);
    Interaction().SetStatusProgress(40);
    Interaction().OpenStringListWindow(spTopLeft, QStringLiteral("Errors"), QString());
    Interaction().AddStringListItem(QStringLiteral("*** x"));
    return 0;
  });
  EXPECT_TRUE(ui.StatusWindow()->isVisible());
  EXPECT_FALSE(FromRunThread([] { return Interaction().StatusCancelled(); }));
  Click(ui.StatusWindow(), "btnCancel");
  EXPECT_TRUE(FromRunThread([] { return Interaction().StatusCancelled(); }));
  EXPECT_EQ(StringListWindow()->List()->count(), 1);
  FromRunThread([] {
    Interaction().CloseStatusWindow();
    Interaction().CloseStringListWindow();
    return 0;
  });
  EXPECT_FALSE(ui.StatusWindow()->isVisible());
}

// The status window of work started while a modal window shows (the task
// window's directory filters, a run that scans first) is that window's own:
// in front of it and active, opened twice; it goes with the modal window,
// and the next one stands alone again.
TEST(WindowInteraction, TheStatusWindowOfAModalWindowsWorkShowsInFrontOfIt) {
  TWindowInteraction ui;
  const TScopedInteraction scoped(ui);
  {
    QDialog modal;
    modal.setWindowTitle(QStringLiteral("Task window"));
    modal.setModal(true);
    modal.show();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeModalWidget() == &modal; }));
    for (int opening = 1; opening <= 2; ++opening) {
      SCOPED_TRACE(opening);
      FromRunThread([] {
        Interaction().ShowStatusWindow(QStringLiteral("Kelbrin Backup - Scanning directories"),
                                       QString(), true);
        return 0;
      });
      TStatusWindow *status = ui.StatusWindow();
      EXPECT_TRUE(status->isVisible());
      EXPECT_EQ(status->parentWidget(), &modal) << "not the modal window's own";
      ASSERT_NE(status->windowHandle(), nullptr);
      EXPECT_EQ(status->windowHandle()->transientParent(), modal.windowHandle())
          << "the window manager is not told to keep it in front";
      EXPECT_TRUE(PumpUntil([&] {
        return QGuiApplication::focusWindow() == status->windowHandle();
      })) << "the status window does not take the keyboard";
      ui.CloseStatusWindow();
    }
    modal.close();
  }
  ui.ShowStatusWindow(QStringLiteral("Kelbrin Backup"), QString(), false);
  EXPECT_TRUE(ui.StatusWindow()->isVisible());
  EXPECT_EQ(ui.StatusWindow()->parentWidget(), nullptr);
  ui.CloseStatusWindow();
}

// A run's log is printed from the run's thread on the printer the window
// side opens; on a machine without printers it says so.
TEST(WindowInteraction, PrintsALogOrSaysWhyNot) {
  TTempTree t;
  const QString log =
      t.WriteFile(QStringLiteral("run.log"), "\xEF\xBB\xBF  ==> Start\r\n  ==> End\r\n");
  TWindowInteraction ui;
  TScopedInteraction scoped(ui);
  TPrinterSettings settings;
  QString why;
  if (QPrinterInfo::availablePrinterNames().isEmpty()) {
    EXPECT_FALSE(FromRunThread([&] { return Interaction().PrintTextFile(log, settings, why); }));
    EXPECT_EQ(why, QStringLiteral("no printer is set up on this computer"));
  }
  const QString pdf = t.Path(QStringLiteral("printed.pdf"));
  ui.OpenPrinter = [&](const TPrinterSettings &, QString &) {
    return std::unique_ptr<QPagedPaintDevice>(std::make_unique<QPdfWriter>(pdf));
  };
  EXPECT_TRUE(FromRunThread([&] { return Interaction().PrintTextFile(log, settings, why); }));
  EXPECT_TRUE(t.ReadFile(QStringLiteral("printed.pdf")).startsWith("%PDF"));
  EXPECT_FALSE(FromRunThread([&] {
    return Interaction().PrintTextFile(t.Path(QStringLiteral("gone.log")), settings, why);
  }));
  EXPECT_TRUE(why.contains(QStringLiteral("gone.log"))) << why.toStdString();
}

// Without a browser opener the help pages show in the program's own viewer:
// the page asked for, links between pages followed in it, one viewer.
TEST(WindowInteraction, HelpPagesShowInTheOwnViewerWithoutABrowserOpener) {
  const TWithoutOpener w;
  const QString &help = w.Help;
  EXPECT_TRUE(Interaction().OpenUrl(w.Page("kl-clean.html")));
  THelpViewer *viewer = OpenHelpViewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_TRUE(viewer->Browser()->documentTitle().contains(QStringLiteral("Clean")))
      << viewer->Browser()->documentTitle().toStdString();
  EXPECT_FALSE(viewer->Browser()->document()->defaultStyleSheet().isEmpty()) << "style.css";
  Q_EMIT viewer->Browser()->anchorClicked(QUrl(QStringLiteral("kl-restore.html")));
  EXPECT_EQ(viewer->Browser()->source(),
            QUrl::fromLocalFile(help + QStringLiteral("kl-restore.html")));
  Click(viewer, "btBack");
  EXPECT_TRUE(viewer->Browser()->source().path().endsWith(QStringLiteral("kl-clean.html")));
  for (const bool dark : {false, true}) {
    TRenderer r(dark ? QStringLiteral("dark") : QStringLiteral("light"));
    SetDarkMode(dark);
    QCoreApplication::processEvents();
    r.Save(viewer, QStringLiteral("help-viewer"));
  }
  SetDarkMode(false);
  // The same viewer for the next topic; a page that is not there: false.
  EXPECT_TRUE(Interaction().OpenUrl(w.Page("index.html")));
  EXPECT_EQ(OpenHelpViewer(), viewer);
  EXPECT_FALSE(Interaction().OpenUrl(w.Page("gone.html")));
  viewer->close();
}

// Help asked for while a modal window shows (the task window's Help menu)
// opens in front of it as its child, also when the viewer was open before
// and for a second topic; the modal window stays usable under it.
TEST(WindowInteraction, HelpOpenedFromAModalWindowShowsInFrontOfIt) {
  const TWithoutOpener w;
  // A viewer open before the modal window is taken over too.
  ASSERT_TRUE(Interaction().OpenUrl(w.Page("index.html")));
  QDialog modal;
  modal.setWindowTitle(QStringLiteral("Task window"));
  modal.setModal(true);
  modal.show();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::activeModalWidget() == &modal; }));
  for (const char *page : {"kl-task.html", "kl-restore.html"}) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(Interaction().OpenUrl(w.Page(page)));
    THelpViewer *viewer = OpenHelpViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->parentWidget(), &modal) << "not the modal window's child";
    ASSERT_NE(viewer->windowHandle(), nullptr);
    EXPECT_EQ(viewer->windowHandle()->transientParent(), modal.windowHandle())
        << "the window manager is not told to keep it in front";
    EXPECT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == viewer; }))
        << "the viewer does not take the keyboard";
  }
  OpenHelpViewer()->close();
  modal.close();
}

// An xdg-open that ends with an error (3: no program found to open the
// page) leaves the page to the program's own viewer; one that opens it
// leaves the viewer shut.
TEST(WindowInteraction, HelpFallsBackToTheOwnViewerWhenTheOpenerOpensNothing) {
  const QString help = QStringLiteral(KELBRIN_SOURCE_DIR "/help/kl-clean.html");
  for (const int exitCode : {3, 0}) {
    SCOPED_TRACE(exitCode);
    TTempTree t;
    const QString opener = t.WriteFile(QStringLiteral("bin/xdg-open"),
                                       "#!/bin/sh\necho \"$1\" > \"${0%/*}/asking\"\n"
                                       "/bin/mv \"${0%/*}/asking\" \"${0%/*}/asked\"\nexit " +
                                           QByteArray::number(exitCode) + "\n");
    QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const TEnvGuard path("PATH", QFile::encodeName(t.Path(QStringLiteral("bin"))));
    TWindowInteraction ui;
    TScopedInteraction scoped(ui);
    EXPECT_TRUE(Interaction().OpenUrl(QUrl::fromLocalFile(help)));
    // (Named only once written whole.)
    ASSERT_TRUE(PumpUntil([&] { return QFileInfo::exists(t.Path(QStringLiteral("bin/asked"))); }));
    EXPECT_TRUE(t.ReadFile(QStringLiteral("bin/asked")).contains("kl-clean.html"));
    // Shown soon after a failed opener ends (a busy machine may take long);
    // after one that opened the page, never.
    const bool shown = PumpUntil([] { return OpenHelpViewer() && OpenHelpViewer()->isVisible(); },
                                 exitCode != 0 ? 30000 : 3000);
    EXPECT_EQ(shown, exitCode != 0);
    if (OpenHelpViewer())
      OpenHelpViewer()->close();
  }
}

// A web page (Help > Homepage, Download) that the desktop cannot open ends
// in a box naming the address, whether there is no opener at all or the
// opener ends having opened nothing.
TEST(WindowInteraction, AWebPageThatCannotBeOpenedIsSaidWithItsAddress) {
  const QUrl page(QStringLiteral("https://backup.test/download"));
  for (const bool withOpener : {false, true}) {
    SCOPED_TRACE(withOpener ? "the opener fails" : "no opener");
    TTempTree t;
    t.MakeDir(QStringLiteral("bin"));
    if (withOpener) {
      const QString opener = t.WriteFile(QStringLiteral("bin/xdg-open"), "#!/bin/sh\nexit 3\n");
      QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    const TEnvGuard path("PATH", QFile::encodeName(t.Path(QStringLiteral("bin"))));
    TWindowInteraction ui;
    TScopedInteraction scoped(ui);
    QString said;
    OnNextModal([&](QWidget *box) {
      for (const QLabel *label : box->findChildren<QLabel *>())
        said += label->text();
      box->close();
    });
    EXPECT_EQ(Interaction().OpenUrl(page), withOpener);
    EXPECT_TRUE(PumpUntil([&] { return !said.isEmpty(); }, 30000)) << "nothing was said";
    EXPECT_TRUE(said.contains(page.toString())) << said.toStdString();
  }
}

TEST(SessionHelpers, NeverForcedAndMissingRightsReported) {
  auto fake = std::make_shared<TLogindFake>();
  TScopedLogindService scoped(fake);
  OnNextModal([](QWidget *box) { Click(box, "btClose"); }); // "No"
  QString error;
  EXPECT_FALSE(ExitWindowsConfirmed(QStringLiteral("Shut down?"), ewxShutdown, 0, &error));
  EXPECT_TRUE(fake->ActionRequests.isEmpty());

  EXPECT_TRUE(ExitWindowsConfirmed(QString(), ewxPowerOff | ewxForce, 0, &error));
  EXPECT_TRUE(ShutdownSystemConfirmed(QString(), true, 0, &error));
  EXPECT_TRUE(ExitWindowsConfirmed(QString(), ewxLogOff, 0, &error));
  EXPECT_EQ(fake->ActionRequests, (QStringList{QStringLiteral("PowerOff"), QStringLiteral("Reboot"),
                                               QStringLiteral("LogOff")}))
      << "a log-off asks the session manager, it never ends the session's processes";

  // Another program holds the shut-down off: nothing is asked for.
  fake->ActionRequests.clear();
  TInhibitorInfo lock;
  lock.What = QStringLiteral("shutdown:sleep");
  lock.Who = QStringLiteral("Editor");
  lock.Why = QStringLiteral("Unsaved document");
  lock.Pid = 4242;
  fake->Inhibitors << lock;
  EXPECT_FALSE(ShutdownSystemConfirmed(QString(), false, 0, &error));
  EXPECT_EQ(error, QStringLiteral("Held off by \"Editor\": Unsaved document"));
  EXPECT_FALSE(SuspendComputer(false, &error));
  EXPECT_TRUE(fake->ActionRequests.isEmpty());
  EXPECT_TRUE(fake->SleepRequests.isEmpty());
  fake->Inhibitors.clear();

  fake->PowerAnswer = QStringLiteral("challenge");
  EXPECT_FALSE(EnableShutdownPrivilege());
  EXPECT_FALSE(ShutdownSystemConfirmed(QString(), false, 0, &error))
      << "a right that needs authentication is missing, not a success";
  EXPECT_TRUE(error.contains(QStringLiteral("challenge"))) << qPrintable(error);
  fake->ActionsSucceed = false;
  EXPECT_FALSE(ExitWindowsConfirmed(QString(), ewxLogOff, 0, &error));
  EXPECT_FALSE(error.isEmpty());

  fake->SleepAnswer = QStringLiteral("no");
  EXPECT_FALSE(SuspendComputer(true, &error));
  EXPECT_TRUE(fake->SleepRequests.isEmpty());
  fake->SleepAnswer = QStringLiteral("yes");
  EXPECT_TRUE(SuspendComputer(false, &error));
  EXPECT_EQ(fake->SleepRequests, (QList<TSleepKind>{TSleepKind::skSuspend}));
  fake->Reachable = false;
  EXPECT_FALSE(SuspendComputer(false, &error));
}

TEST(LanguageList, NamesTranslatedAndMenuItems) {
  TTempTree tree;
  tree.WriteFile(QStringLiteral("Language.cfg"),
                 "# languages\nfr=Français # French\nde=German\n\nbad line\nit=\nen=English\n");
  tree.WriteFile(QStringLiteral("locale/de/LC_MESSAGES/Language.cfg"),
                 "de=Deutsch\nfr=Französisch\nen=Englisch\n");
  TLanguageList list(tree.Path(), QStringLiteral("Language.cfg"));
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Entry(0).Name, QStringLiteral("&System default"));
  EXPECT_EQ(list.Entry(1).Name, QStringLiteral("English"));
  EXPECT_EQ(list.Entry(3).Name, QStringLiteral("German"));
  EXPECT_EQ(list.IndexOfLanguage(QStringLiteral("fr")), 2);

  EXPECT_TRUE(list.LoadLanguageNames(QStringLiteral("de-DE")))
      << "locale/de when locale/de-DE is missing";
  EXPECT_EQ(list.CurrentLanguage(), QStringLiteral("Deutsch"));
  EXPECT_FALSE(list.LoadLanguageNames(QStringLiteral("it")));
  EXPECT_FALSE(list.LoadLanguageNames(QString()));

  QMenu menu;
  menu.addAction(QStringLiteral("Options"));
  menu.addAction(QStringLiteral("Style"));
  TLanguageMenu binder(list);
  QSignalSpy clicks(&binder, &TLanguageMenu::languageItemClicked);
  binder.SetMenu(&menu);
  ASSERT_EQ(menu.actions().size(), 2 + 1 + 4) << "a separator after the menu's own items";
  EXPECT_TRUE(menu.actions().at(2)->isSeparator());
  binder.LanguageActions().at(0)->trigger();
  ASSERT_EQ(clicks.count(), 1);
  EXPECT_EQ(clicks.first().at(1).toString(), QStringLiteral(""))
      << "System default hands on an empty code";
  binder.LanguageActions().at(2)->trigger();
  EXPECT_TRUE(clicks.last().at(1).toString().startsWith(QStringLiteral("fr")));

  QMenu other;
  binder.SetMenu(&other);
  EXPECT_EQ(menu.actions().size(), 2) << "the first menu loses the items";
  EXPECT_EQ(other.actions().size(), 4) << "no separator in an empty menu";

  TLanguageList none(tree.Path(), QStringLiteral("missing.cfg"));
  EXPECT_EQ(none.Count(), 0);
}
