#pragma once
// What the main window and its preferences take from the desktop they run
// on: the installed printers, a program started on its own, the choosers of
// a folder, a font, a colour and an archive to import, the password
// question, and whether the machine can go to hybrid sleep. Both classes are
// the desktop itself (the toolkit's dialogs, the printer system, the login
// manager); a test derives from one and overrides what it stands in for.
//
// Window thread only.

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

class QFont;
class QWidget;

namespace kelbrin {

// What the preferences dialog takes from the desktop.
class TPrefsDesktop {
public:
  virtual ~TPrefsDesktop();
  // The installed printers, and the desktop's default printer (empty when
  // there is none).
  virtual QStringList Printers();
  virtual QString DefaultPrinter();
  // A folder chosen from the home folder down, starting at dir; false when
  // none was chosen.
  virtual bool PickFolder(const QString &title, QString &dir);
  // A password asked for at pos; true with the password typed.
  virtual bool AskPassword(QPoint pos, const QString &title, QString &password);
  // The font dialog, preset to font; true with the chosen font.
  virtual bool PickFont(QWidget *parent, QFont &font);
  // The colour dialog, preset to colour, its custom colours taken from and
  // given back to customColours (values, red in the low byte, -1 empty);
  // true with the chosen colour.
  virtual bool PickColour(QWidget *parent, const QString &title, int &colour,
                          QList<int> &customColours);
  // Whether the machine can go to hybrid sleep (the login manager allows
  // it, also after asking for a password).
  virtual bool CanHybridSleep();
};

// What the main window takes from the desktop, its preferences' share with it.
class TMainDesktop : public TPrefsDesktop {
public:
  // Starts program with args without waiting for it; false when it did not
  // start.
  virtual bool StartDetached(const QString &program, const QStringList &args);
  // The program file started for the tasks of the window that run as
  // processes of their own ("In sequence", "In parallel"): this program.
  virtual QString ProgramFile();
  // An export archive to import: a file dialog that starts at startFile;
  // empty when none was chosen.
  virtual QString ChooseImportArchive(QWidget *parent, const QString &startFile);
};

// The desktop the program runs on.
TMainDesktop &SystemDesktop();

} // namespace kelbrin
