/*
 * Stores the choice of two external programs, lets the user change it and starts them. Settings
 * read from the ini file go to the dialog, which edits them in its fields and hands them back on
 * OK; saving is a separate call to WriteViewerSettings. ViewerCall and CompareCall turn settings
 * into a TProgramCall for StartProgram without checking the program, so CanView and CanCompare are
 * the tests to make beforehand.
 */
#include "controls/ExtViewDlg.h"

#include "foundation/IniFileUtils.h"
#include "foundation/Translation.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QUrl>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

const QString Section = QStringLiteral("Utilities");

// Both tests are needed, since a folder can be executable too. A bare command name is looked up in
// the current directory and not in PATH, so it normally fails here.
bool IsProgramFile(const QString &program) {
  const QFileInfo info(program);
  return info.isFile() && info.isExecutable();
}

} // namespace

// Section and key names must stay the same as in WriteViewerSettings, or saved values are no
// longer found.
void ReadViewerSettings(const QString &iniName, TViewerSettings &settings) {
  settings.ViewProg = ReadIniString(iniName, Section, QStringLiteral("Viewer"), QString());
  settings.CompProg = ReadIniString(iniName, Section, QStringLiteral("CompareProg"), QString());
  settings.CompOpt = ReadIniString(iniName, Section, QStringLiteral("CompareOptions"), QString());
}

// Writing stops at the first failure, so false can mean that the earlier keys are already stored
// and the later ones still have their old values.
bool WriteViewerSettings(const QString &iniName, const TViewerSettings &settings) {
  return WriteIniString(iniName, Section, QStringLiteral("Viewer"), settings.ViewProg) &&
         WriteIniString(iniName, Section, QStringLiteral("CompareProg"), settings.CompProg) &&
         WriteIniString(iniName, Section, QStringLiteral("CompareOptions"), settings.CompOpt);
}

// An empty ViewProg is passed on as it is; StartProgram takes it as the sign to use the desktop.
TProgramCall ViewerCall(const TViewerSettings &settings, const QString &file) {
  return {settings.ViewProg, {file}, QFileInfo(file).absolutePath()};
}

TProgramCall CompareCall(const TViewerSettings &settings, const QString &origFile,
                         const QString &viewFile) {
  TProgramCall call{settings.CompProg, {origFile, viewFile}, QFileInfo(viewFile).absolutePath()};
  // Options of -a "b c" add the two arguments -a and b c after the two files; empty options add
  // none.
  call.Arguments << QProcess::splitCommand(settings.CompOpt);
  return call;
}

bool CanView(const TViewerSettings &settings) {
  return settings.ViewProg.isEmpty() || IsProgramFile(settings.ViewProg);
}

// An empty CompProg needs no test of its own, because an empty path is no file.
bool CanCompare(const TViewerSettings &settings, TContextMode context) {
  return context == cmAll && IsProgramFile(settings.CompProg);
}

// The whole path is searched, so a match in a folder name counts as well.
QString DefaultCompareOptions(const QString &program) {
  return program.contains(QStringLiteral("winmerge"), Qt::CaseInsensitive)
             ? QStringLiteral("/e /x /s /u /wl /wr")
             : QString();
}

// The desktop branch uses the first argument only and ignores WorkDir; the list is tested first
// because front() needs an element. fromLocalFile escapes characters such as # that would
// otherwise be read as URL syntax. For a started program, true says only that it was launched, not
// how it ended.
bool StartProgram(const TProgramCall &call) {
  if (call.Program.isEmpty())
    return !call.Arguments.isEmpty() &&
           QDesktopServices::openUrl(QUrl::fromLocalFile(call.Arguments.front()));
  return QProcess::startDetached(call.Program, call.Arguments, call.WorkDir);
}

TExternalViewerDialog::TExternalViewerDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("ExternalViewerDialog"));
  setWindowTitle(_("Select external programs"));
  auto *layout = new QVBoxLayout(this);
  auto *viewer = new QGroupBox(_("External viewer:"), this);
  viewer->setObjectName(QStringLiteral("gbViewer"));
  auto *vl = new QGridLayout(viewer);
  FViewer = new QLineEdit(viewer);
  FViewer->setObjectName(QStringLiteral("edViewer"));
  FViewer->setToolTip(_("External viewer:"));
  auto *viewBtn =
      MakeIconButton(viewer, "btViewer", QString(), "doc-open", _("Select external viewer"));
  auto *note1 = new QLabel(
      _("Leave this field empty if you want to use the program the desktop associates with the "
        "file type."),
      viewer);
  note1->setWordWrap(true);
  vl->addWidget(FViewer, 0, 0);
  vl->addWidget(viewBtn, 0, 1);
  vl->addWidget(note1, 1, 0, 1, 2);
  layout->addWidget(viewer);
  auto *compare = new QGroupBox(_("External program for file comparison:"), this);
  compare->setObjectName(QStringLiteral("gbCompare"));
  auto *cl = new QGridLayout(compare);
  FCompare = new QLineEdit(compare);
  FCompare->setObjectName(QStringLiteral("edCompare"));
  FCompare->setToolTip(_("External program for file comparison:"));
  auto *compBtn = MakeIconButton(compare, "btCompare", QString(), "doc-open",
                                 _("Select program to compare files"));
  FOptions = new QLineEdit(compare);
  FOptions->setObjectName(QStringLiteral("edOptions"));
  FOptions->setToolTip(_("Command line options for file comparison:"));
  auto *note2 = new QLabel(_("You can use a file-comparison program to compare a saved "
                             "file with the current version."),
                           compare);
  note2->setWordWrap(true);
  cl->addWidget(FCompare, 0, 0);
  cl->addWidget(compBtn, 0, 1);
  cl->addWidget(new QLabel(_("Command line options for file comparison:"), compare), 1, 0, 1, 2);
  cl->addWidget(FOptions, 2, 0, 1, 2);
  cl->addWidget(note2, 3, 0, 1, 2);
  layout->addWidget(compare);
  layout->addStretch();
  layout->addWidget(MakeOkCancelBox(this));
  // Measured in characters of the dialog's font, so the width grows with the font size.
  setMinimumWidth(fontMetrics().averageCharWidth() * 60);
  // A cancelled file dialog returns an empty string, which leaves the field as it was.
  connect(viewBtn, &QAbstractButton::clicked, this, [this] {
    const QString p = PickProgram(FViewer->text(), _("Select external file viewer"));
    if (!p.isEmpty())
      ViewerChosen(p);
  });
  connect(compBtn, &QAbstractButton::clicked, this, [this] {
    const QString p = PickProgram(FCompare->text(), _("Select external file-comparison program"));
    if (!p.isEmpty())
      CompareChosen(p);
  });
}

// Browsing starts in the folder of the program already entered, so another one beside it is
// quickly found.
QString TExternalViewerDialog::PickProgram(const QString &current, const QString &title) {
  const QString start =
      current.isEmpty() ? QStringLiteral("/usr/bin") : QFileInfo(current).absolutePath();
  return QFileDialog::getOpenFileName(this, title, start);
}

void TExternalViewerDialog::ViewerChosen(const QString &program) {
  FViewer->setText(program);
}

// Picking a program replaces the options, even with an empty text, so those of the former program
// are not carried over. A path typed by hand does not come through here and keeps them.
void TExternalViewerDialog::CompareChosen(const QString &program) {
  FCompare->setText(program);
  FOptions->setText(DefaultCompareOptions(program));
}

// Trimming makes a field holding only blanks count as empty, which selects the desktop's program
// for the viewer and turns comparing off.
TViewerSettings TExternalViewerDialog::Current() const {
  return {FViewer->text().trimmed(), FCompare->text().trimmed(), FOptions->text().trimmed()};
}

// The fields are set directly and not through CompareChosen, which would replace the saved options
// by the proposed ones. On Cancel settings is left untouched.
bool TExternalViewerDialog::Execute(TViewerSettings &settings) {
  FViewer->setText(settings.ViewProg);
  FCompare->setText(settings.CompProg);
  FOptions->setText(settings.CompOpt);
  if (exec() != QDialog::Accepted)
    return false;
  settings = Current();
  return true;
}

bool ExecuteExternalViewerDialog(TViewerSettings &settings, QWidget *parent) {
  TExternalViewerDialog dialog(parent);
  return dialog.Execute(settings);
}

} // namespace kelbrin
