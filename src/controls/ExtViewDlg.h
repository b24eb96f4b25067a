#pragma once
// The external programs of the file confirmation window: a viewer for a
// backup copy ("Show file") and a compare program for a backup copy and the
// current file at its restore target ("Compare file"), the dialog that
// chooses them ("Select external programs"), their keys in section
// "Utilities" of the program settings file, and how they are started.
//
// Programs are started from an argument vector, never through a shell: the
// viewer gets the file as its one argument; the compare program gets the
// current file, the backup copy, then its options split as words (double
// quotes group words; nothing is expanded). Without a viewer the desktop opens the
// file with the program it associates with its type.
//
// Window thread only.

#include "controls/DialogBase.h"
#include "foundation/Interaction.h"

#include <QStringList>

class QLineEdit;

namespace kelbrin {

struct TViewerSettings {
  QString ViewProg; // empty: the desktop's program for the file type
  QString CompProg; // empty: no comparing
  QString CompOpt;
  bool operator==(const TViewerSettings &) const = default;
};

void ReadViewerSettings(const QString &iniName, TViewerSettings &settings);
[[nodiscard]] bool WriteViewerSettings(const QString &iniName, const TViewerSettings &settings);

// A program with its arguments; an empty Program opens Arguments[0] with
// the desktop.
struct TProgramCall {
  QString Program;
  QStringList Arguments;
  QString WorkDir;
};
TProgramCall ViewerCall(const TViewerSettings &settings, const QString &file);
TProgramCall CompareCall(const TViewerSettings &settings, const QString &origFile,
                         const QString &viewFile);
// "Show file": no viewer set, or one that exists. "Compare file": a compare
// program that exists, and the context offers comparing.
bool CanView(const TViewerSettings &settings);
bool CanCompare(const TViewerSettings &settings, TContextMode context);
// The options proposed for a compare program chosen in the dialog.
QString DefaultCompareOptions(const QString &program);
// Starts the call detached; false when it could not be started.
bool StartProgram(const TProgramCall &call);

class TExternalViewerDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TExternalViewerDialog(QWidget *parent = nullptr);
  bool Execute(TViewerSettings &settings);
  // What the two pick buttons do once a program is chosen.
  void ViewerChosen(const QString &program);
  void CompareChosen(const QString &program);
  TViewerSettings Current() const;

private:
  QString PickProgram(const QString &current, const QString &title);
  QLineEdit *FViewer, *FCompare, *FOptions;
};

bool ExecuteExternalViewerDialog(TViewerSettings &settings, QWidget *parent = nullptr);

} // namespace kelbrin
