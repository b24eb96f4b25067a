#pragma once
// The text and log viewer: a text file in a read-only editor with a tool bar
// to open another file, export the file as a zip archive, reload, choose a
// fixed-pitch font and the code page, print all or the selected lines with a
// page header, delete the file or the selected text, search, and jump to the
// previous or next section or error line. The caller chooses the buttons and
// the texts that mark sections and error lines (the main program's log: the
// product name followed by " -" and "  *** ").
//
// The viewer is modal (stModal) or a free window (stShow) that a running
// backup refreshes while it writes its log (ReloadText).
//
// Window thread only.

#include "controls/DialogBase.h"
#include "controls/TextViewUtils.h"
#include "controls/WinUtils.h"
#include "foundation/Interaction.h"

#include <QPointer>

#include <functional>

class QLabel;
class QPagedPaintDevice;
class QPlainTextEdit;
class QStatusBar;

namespace kelbrin {

class TListSelectDialog;
class TFindTextDialog;

class TShowTextDialog : public TKlDialog {
  Q_OBJECT
public:
  // asker is asked before an export replaces a file.
  explicit TShowTextDialog(TUserInteraction &asker, QWidget *parent = nullptr);
  void SetAsker(TUserInteraction &asker) { FAsker = &asker; }
  // Writes the view settings back when they were loaded from a file.
  ~TShowTextDialog() override;

  // Shows textFile (see the header). A viewer already visible only loads the
  // file and comes to the front. A missing file gives the error box
  // "File: "%s" not found!" and nothing is shown. Returns the modal result
  // (mrCancel) of a modal viewer, mrNone otherwise.
  int Execute(const TShowTextRequest &request, QPoint pos);
  void LoadViewSettings(const QString &iniName);
  // Writes section "View" (place, size, export folder, font) back into the
  // file the settings came from; nothing when they came from none.
  void SaveViewSettings();
  // Loads the shown file again when the viewer is visible.
  void ReloadText();
  // Loads name (the shown file for an empty name) and goes to the wanted
  // line; False, with an error line in the editor, when the file is missing
  // or larger than 2 GiB - 1.
  bool LoadText(const QString &name = QString());

  // Searches from the selection; True and the match selected when found.
  bool SearchText(const QString &text, bool forward, bool matchCase, bool wholeWord);
  // The previous or next section (error line); at the end the caret goes to
  // the start or the end and panel 1 says there is none further.
  void GotoSection(bool next);
  void GotoError(bool next);
  // A zip archive holding the shown file (compressed), in place only when
  // complete; False with errorText on failure.
  bool ExportToZip(const QString &zipName, QString *errorText = nullptr);
  // Prints all lines, or those of the selection, on device; the page count.
  int Print(QPagedPaintDevice &device, bool selection);
  // Removes the selected text and saves the rest as UTF-8 (or in the text's
  // own encoding).
  bool DeleteSelectedText(bool ownEncoding);
  // Deletes the shown file and empties the editor.
  bool DeleteShownFile();

  int CodePage() const { return FCodePage; }
  void SetCodePage(int codePage) { FCodePage = codePage; }
  QString TextName() const { return FTextName; }
  QString ExportPath() const { return FExportPath; }
  TPrinterSettings PrinterSettings;
  QPlainTextEdit *Memo() const { return FMemo; }
  QString PanelText(int panel) const;

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void BuildForm();
  void ShowButtons(TShowDlgBtns buttons);
  void UpdateLinePanel();
  void GotoMarker(const QString &marker, bool next, const QString &noneText);
  void OpenClick();
  void ExportClick();
  void FontClick();
  void CodePageClick();
  void PrintClick();
  void DeleteClick();
  void FindClick();
  void FindAgain(bool reverse);

  QPlainTextEdit *FMemo;
  QStatusBar *FStatus;
  QLabel *FPanel0;
  QLabel *FPanel1;
  QWidget *FToolBar;
  TListSelectDialog *FCodePages;
  QPointer<TFindTextDialog> FFind;
  QString FTextName;
  QString FTitle;
  QString FFilter;
  QString FSectText;
  QString FErrText;
  QString FIniName;
  QString FExportPath;
  QString FCodec;
  int FCodePage = 0;
  int FLPos = 0;
  bool FPosFromIni = false;
  TShowDlgType FDlgType = stShow;
  TUserInteraction *FAsker;
};

// Shows a file in the one viewer of the program (made on first use; freed
// again after a modal one). pos (0, -1) skips the view settings. asker is
// asked the viewer's questions.
int ShowTextFile(const TShowTextRequest &request, QPoint pos, TUserInteraction &asker);
// Without section and error navigation; at the end of the file with atEnd.
int ViewTextFile(const QString &title, const QString &fileName, QPoint pos, TShowDlgType type,
                 TShowDlgBtns buttons, bool atEnd, int codePage, TUserInteraction &asker);
// Prints a file silently on device (nothing when it does not exist); pages.
int PrintTextFile(const QString &fileName, const TPrinterSettings &settings, int codePage,
                  QPagedPaintDevice &device);
// The viewer of ShowTextFile, nullptr when there is none.
TShowTextDialog *TextViewer();
// Calls then (in context's thread) once no free viewer is open: at once,
// or when the person closes the one that is open. A program that ends
// after a run waits so for the log its end box showed.
void WhenTextViewerClosed(QObject *context, std::function<void()> then);
// Remembers iniName as the viewer's settings file and reads the settings.
TPrinterSettings LoadPrinterSettings(const QString &iniName, const QString &section);
[[nodiscard]] bool SavePrinterSettings(const QString &iniName, const QString &section,
                                       const TPrinterSettings &settings);

} // namespace kelbrin
