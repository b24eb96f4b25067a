#pragma once
// Talking to the user from core code: message boxes, questions, password and
// account prompts, the text viewer, the list and status windows, help pages
// and the texts of external programs.
//
// Core libraries never show anything themselves. They ask the asker their
// caller hands in (a TUserInteraction &): in the end the programs' and the
// windows' one interaction object of the process (ProcessInteraction.h, which
// only programs/ and the ui/ folders include). The window code installs an
// implementation that shows the suite's dialogs, everything else runs with the
// headless implementation, which never shows a window and never waits for an
// answer: every question gets its default answer, every prompt is cancelled,
// and what would have been shown goes to the program's output (stderr) so that
// an unattended run leaves a trace.
//
// Threads: implementations are called from any thread (a run asks from its run
// thread). A window implementation hands the call to the window thread and
// waits for the answer there; the headless one answers at once. The object
// installed with SetInteraction must outlive every call; installing another
// one is done by the main thread while no run is active.
//
// Whether a run asks at all is decided by the run from its interaction mode
// (IsQuietMode, IsErrorPromptMode); a call made in a quiet mode is answered
// like the headless implementation answers it.

#include "foundation/BuConsts.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace kelbrin {

// What the progress window says it is working on.
enum TSourceSelection : int { ssNoSrc, ssFile, ssDir, ssZip, ssTempZip };
// Where the list window opens on the screen.
enum TStatusListPos : int { spCenter, spTopLeft, spTopRight, spBottomLeft, spBottomRight };
// Buttons of the text viewer.
enum TShowDlgBtn : int {
  sbOpen,
  sbErase,
  sbPrint,
  sbSearch,
  sbSection,
  sbError,
  sbFont,
  sbCodepage,
  sbExport
};
using TShowDlgBtns = TSmallSet<TShowDlgBtn>;
// The text viewer stays open (stShow) or the call waits until it closes (stModal).
enum TShowDlgType : int { stShow, stModal };
// Kind of a message box (its icon and title).
enum TMsgDlgType : int { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Modal results of the dialogs, with the values the callers compare against.
enum : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7
};

// A text file shown in the suite's text viewer.
struct TShowTextRequest {
  QString Title;
  QString FileName;
  QString PrevSectionCaption, NextSectionCaption, SectionMarker;
  QString PrevErrorCaption, NextErrorCaption, ErrorMarker;
  QString FileFilter;
  int FirstLine = 0;
  TShowDlgType Kind = stShow;
  TShowDlgBtns Buttons;
  int CodePage = 0; // 0: the file's own encoding
};

// A log file in the text viewer: its runs as sections (each begins with
// sectionMarker), its error lines to jump to, the log file filter and the
// viewer's full set of buttons.
TShowTextRequest LogViewRequest(const QString &title, const QString &file,
                                const QString &sectionMarker);

// A server certificate that could not be verified, as the user is shown it.
struct TCertificateQuestion {
  QString Server;
  QString Subject;
  QString Issuer;
  QString ValidUntil; // as text, in local time
  QString Sha256Fingerprint;
};
// The answers to it.
enum TCertificateAnswer : int { caRefuse, caTrustOnce, caTrustAndStore };

// The list of files or folders a restore or clean-up is about to act on,
// shown for the user to confirm (the file confirmation window). The list
// itself (task/KlFileList.h) stays the caller's; the window changes only
// the entries' selection.
class TFileTransferList;
// What the run is about to do: restore from a folder or from zip archives,
// delete files, delete whole folders (a flat list of folders).
enum TConfMode : int { cmRestore, cmRestoreZip, cmCleanupFiles, cmCleanUpDirs };
// The commands the file list offers on a file: none, "Show file", or
// "Show file" and "Compare file".
enum TContextMode : int { cmNone, cmView, cmAll };
struct TConfirmFilesRequest {
  TConfMode Mode = cmRestore;
  TContextMode Context = cmNone;
  QString TaskName;            // added to the caption
  QString Source;              // the folder or archive the entries come from
  QString Dest;                // where they go (restore) or a heading (clean-up)
  QString Text1, Text2, Text3; // the notes on the operation (mode, age, filter)
  QByteArray Password;         // known password of encrypted copies, or empty
  int KeyMode = 0;             // its key mode (zip archives)
  bool ShowEmpty = false;      // empty folders are shown and count as folders
  int Count = 0;               // candidates found; 0 only says that none matched
};

class TUserInteraction {
public:
  virtual ~TUserInteraction();

  // True when a person can see and answer dialogs (a window implementation).
  virtual bool CanAsk() const = 0;

  // ---- Message boxes --------------------------------------------------------
  // Delay > 0 closes the box by itself after that many seconds.
  virtual void MessageDialog(const QString &text, TMsgDlgType type, int delay = 0) = 0;
  // An error box with a caption of its own (the box of a failing step that
  // names the step in its title).
  virtual void ShowErrorMessage(const QString &caption, const QString &text) = 0;
  // True for Yes; defaultYes chooses the default button.
  virtual bool ConfirmDialog(const QString &text, bool defaultYes = true) = 0;
  // The same boxes placed at a point of the screen (pos: the mouse or the
  // corner of a control, in global coordinates), for a box that answers a
  // click where the user looks. By default placed as the ones above.
  virtual void MessageDialogAt(QPoint pos, const QString &text, TMsgDlgType type);
  virtual bool ConfirmDialogAt(QPoint pos, const QString &text, bool defaultYes = true);
  // True for Retry.
  virtual bool RetryDialog(const QString &text) = 0;
  // mrYes, mrNo or mrCancel (also when closed); defaultButton 0 Yes, 1 No, 3 Cancel.
  virtual int YesNoCancelDialog(const QString &text, int defaultButton = 0) = 0;
  // The caller's buttons: the index of the chosen one (0 for the first), a
  // negative value when the box was closed otherwise.
  virtual int SelectDialog(const QString &title, const QString &text, TMsgDlgType type,
                           const QStringList &buttons, int defaultButton = 0) = 0;

  // ---- Input ----------------------------------------------------------------
  // The 8-bit password of a task or archive: the modal result (mrOk when
  // given; password is set only then). With skip the dialog offers "Skip"
  // (mrIgnore).
  virtual int AskPassword(const QString &title, const QString &prompt, bool skip,
                          QByteArray &password) = 0;
  // A password as text (the account of a network connection); True when given,
  // password is set only then.
  virtual bool InputPassword(const QString &title, const QString &prompt, QString &password) = 0;
  // A new password typed twice, at least minLength characters; True when given.
  virtual bool InputNewPassword(const QString &title, QByteArray &password, int minLength) = 0;
  // The encryption password of a backup run: a new password typed twice under
  // a prompt that names the task. Unless overridden, InputNewPassword without
  // the prompt.
  virtual bool InputCryptPassword(const QString &title, const QString &prompt, QByteArray &password,
                                  int minLength) {
    (void)prompt;
    return InputNewPassword(title, password, minLength);
  }
  // One line of text; True when confirmed.
  virtual bool InputText(const QString &title, const QString &label, QString &text) = 0;
  // An account for a network share; False when cancelled.
  virtual bool AskNetLogon(const QString &share, QString &userName, QString &password) = 0;

  // ---- Windows that show texts ----------------------------------------------
  virtual void ShowTextFile(const TShowTextRequest &request) = 0;
  // A text shown in a window (the output of an external program).
  virtual void ShowText(const QString &title, const QString &text) = 0;
  // A log file to show, chosen by the user ("Load log" in the log folder);
  // empty when cancelled. Without windows nothing can be chosen: empty.
  virtual QString PickLogFile() { return {}; }
  // The list window: opened empty, lines added, closed. Nothing happens to
  // lines added while none is open.
  virtual void OpenStringListWindow(TStatusListPos pos, const QString &title,
                                    const QString &description) = 0;
  virtual void AddStringListItem(const QString &text) = 0;
  virtual void CloseStringListWindow() = 0;
  // The status window of long steps outside a run's progress window.
  virtual void ShowStatusWindow(const QString &title, const QString &status, bool allowCancel) = 0;
  virtual void SetStatusInfo(const QString &text) = 0;
  virtual void SetStatusText(const QString &text) = 0;
  virtual void SetStatusProgress(int percent) = 0;
  // True when the user cancelled in the status window.
  virtual bool StatusCancelled() const = 0;
  virtual void CloseStatusWindow() = 0;

  // ---- Printing ---------------------------------------------------------------
  // Prints a text file (a run's log) on the printer of settings (an empty
  // name: the system's default printer) with its font and margins; false
  // with why when nothing was printed. Printing needs the desktop: unless
  // overridden (the window implementation), nothing is printed.
  virtual bool PrintTextFile(const QString &fileName, const TPrinterSettings &settings,
                             QString &why);

  // ---- Help -------------------------------------------------------------------
  // Opens an address with the desktop's browser; False when it could not.
  virtual bool OpenUrl(const QUrl &url) = 0;

  // ---- Certificates -------------------------------------------------------------
  // An unknown server certificate: refuse, trust it for this connection, or
  // trust it and store its fingerprint. By default a yes/no question (yes
  // trusts once); the window implementation shows the certificate dialog, the
  // headless one refuses.
  virtual TCertificateAnswer AskCertificate(const TCertificateQuestion &question);

  // ---- File confirmation ----------------------------------------------------------
  // The candidates of a restore or clean-up: true when the user confirms
  // (the entries left selected are to be processed), false when declined or
  // when nothing matched. By default one question with the count (yes
  // confirms every selected entry); the window implementation shows the
  // confirmation window; the headless one answers the question with yes, so
  // a run decides by its interaction mode whether to ask at all.
  virtual bool ConfirmFiles(const TConfirmFilesRequest &request, TFileTransferList &list);
};

// Never shows anything and never waits: questions get their default answer,
// prompts are cancelled, and messages, texts and list lines are written to
// stderr (once each, with the kind of box they stand for; through
// TerminalOutput, which clears a status line first). The status window of
// long steps shows nothing: progress is no line of its own on a pipe or in
// the journal (a terminal's view shows it, programcontrol/TerminalView.h). Help
// pages are handed to xdg-open, which needs no answer.
class THeadlessInteraction : public TUserInteraction {
public:
  bool CanAsk() const override { return false; }
  void MessageDialog(const QString &text, TMsgDlgType type, int delay = 0) override;
  void ShowErrorMessage(const QString &caption, const QString &text) override;
  bool ConfirmDialog(const QString &text, bool defaultYes = true) override;
  bool RetryDialog(const QString &text) override;
  int YesNoCancelDialog(const QString &text, int defaultButton = 0) override;
  int SelectDialog(const QString &title, const QString &text, TMsgDlgType type,
                   const QStringList &buttons, int defaultButton = 0) override;
  int AskPassword(const QString &title, const QString &prompt, bool skip,
                  QByteArray &password) override;
  bool InputPassword(const QString &title, const QString &prompt, QString &password) override;
  bool InputNewPassword(const QString &title, QByteArray &password, int minLength) override;
  bool InputText(const QString &title, const QString &label, QString &text) override;
  bool AskNetLogon(const QString &share, QString &userName, QString &password) override;
  void ShowTextFile(const TShowTextRequest &request) override;
  void ShowText(const QString &title, const QString &text) override;
  void OpenStringListWindow(TStatusListPos pos, const QString &title,
                            const QString &description) override;
  void AddStringListItem(const QString &text) override;
  void CloseStringListWindow() override;
  void ShowStatusWindow(const QString &, const QString &, bool) override {}
  void SetStatusInfo(const QString &) override {}
  void SetStatusText(const QString &) override {}
  void SetStatusProgress(int) override {}
  bool StatusCancelled() const override { return false; }
  void CloseStatusWindow() override {}
  bool OpenUrl(const QUrl &url) override;

protected:
  // Where the headless texts go; tests override it to collect them.
  virtual void Write(const QString &line);
};

// The asker of a run whose caller names none: the headless interaction
// (nobody asked, every question its default answer, nothing shown).
TUserInteraction &Nobody();

// Code of the end action chosen in the end box: 1 shut down, 2 log off,
// 3 standby, 4 hibernate give 9, 10, 11, 12; 0 (none) and anything else 1.
int GetActionResult(int index);

} // namespace kelbrin
