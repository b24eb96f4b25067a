/*
 * Directs messages and questions to the current user interface, or to the terminal when none is
 * set. Interaction() returns the object last installed by SetInteraction or TScopedInteraction,
 * else the headless one, which writes what it would have shown and returns at once with a fixed
 * answer. The current pointer is shared by all threads and does not own its object. The
 * TUserInteraction methods near the end are defaults built on the basic dialogs, so an interface
 * that keeps them has its ConfirmDialog decide about certificates and files too.
 */
#include "foundation/Interaction.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TerminalOutput.h"
#include "foundation/Translation.h"
#include "platform/ChildProcess.h"

#include <QRegularExpression>

#include <atomic>

namespace kelbrin {

namespace {

// The informational cases leave the switch, so a value outside the list also yields "Information"
// and never a null pointer.
const char *KindText(TMsgDlgType type) {
  switch (type) {
  case mtWarning:
    return "Warning";
  case mtError:
    return "Error";
  case mtConfirmation:
    return "Question";
  case mtInformation:
  case mtCustom:
    break;
  }
  return "Information";
}

// A message of a box becomes one line on the terminal: its line breaks
// (the boxes' layout) turn into blanks, empty lines go.
QString OneLine(const QString &text) {
  // A run of breaks is one separator: "Disk full.\r\n\r\n Retry?" becomes "Disk full. Retry?".
  // Trimming comes before the removal, so that lines holding only blanks go as well.
  QStringList parts = text.split(QRegularExpression(QStringLiteral("[\\r\\n]+")));
  for (QString &part : parts)
    part = part.trimmed();
  parts.removeAll(QString());
  return parts.join(u' ');
}

THeadlessInteraction &HeadlessInteraction() {
  // Never destroyed: a worker thread that outlives main may still report.
  static auto *headless = new THeadlessInteraction;
  return *headless;
}

// Null stands for the headless interaction. Atomic because worker threads may read it while
// another thread sets it.
std::atomic<TUserInteraction *> CurrentInteraction{nullptr};

} // namespace

TUserInteraction::~TUserInteraction() = default;

void THeadlessInteraction::Write(const QString &line) {
  TerminalOutput().WriteLine(line);
}

void THeadlessInteraction::MessageDialog(const QString &text, TMsgDlgType type, int) {
  Write(QLatin1String(KindText(type)) + QStringLiteral(": ") + OneLine(text));
}

void THeadlessInteraction::ShowErrorMessage(const QString &caption, const QString &text) {
  Write(QStringLiteral("Error: ") + caption + QStringLiteral(": ") + OneLine(text));
}

// The caller's default is the answer, so each caller must pass the choice that is acceptable when
// nobody is there. The line written records what was answered.
bool THeadlessInteraction::ConfirmDialog(const QString &text, bool defaultYes) {
  Write(QStringLiteral("Question (answered ") +
        (defaultYes ? QStringLiteral("Yes") : QStringLiteral("No")) + QStringLiteral("): ") +
        OneLine(text));
  return defaultYes;
}

// Always false, so a caller that repeats its action while this returns true stops after the first
// failure instead of looping without end.
bool THeadlessInteraction::RetryDialog(const QString &text) {
  Write(QStringLiteral("Error (not retried): ") + OneLine(text));
  return false;
}

int THeadlessInteraction::YesNoCancelDialog(const QString &text, int defaultButton) {
  // 0 is Yes and 1 is No; every other index, negative ones included, becomes Cancel.
  const int answer = defaultButton == 0 ? mrYes : defaultButton == 1 ? mrNo : mrCancel;
  Write(QStringLiteral("Question (answered ") +
        (answer == mrYes  ? QStringLiteral("Yes")
         : answer == mrNo ? QStringLiteral("No")
                          : QStringLiteral("Cancel")) +
        QStringLiteral("): ") + OneLine(text));
  return answer;
}

int THeadlessInteraction::SelectDialog(const QString &title, const QString &text, TMsgDlgType type,
                                       const QStringList &buttons, int defaultButton) {
  // With three buttons, 0 to 2 are valid; 3 or -1 returns -1 and writes no "(answered ...)". The
  // check also keeps buttons.at() below within the list.
  const bool valid = defaultButton >= 0 && defaultButton < buttons.size();
  Write(QLatin1String(KindText(type)) + QStringLiteral(": ") + title + QStringLiteral(": ") +
        OneLine(text) +
        (valid ? QStringLiteral(" (answered ") + buttons.at(defaultButton) + u')' : QString()));
  return valid ? defaultButton : -1;
}

// The password parameter is unnamed and stays as the caller had it; mrCancel is the only sign that
// nothing was entered. The prompts below do the same with false.
int THeadlessInteraction::AskPassword(const QString &title, const QString &prompt, bool,
                                      QByteArray &) {
  Write(QStringLiteral("Password prompt not shown: ") + title + QStringLiteral(": ") + prompt);
  return mrCancel;
}

bool THeadlessInteraction::InputPassword(const QString &title, const QString &prompt, QString &) {
  Write(QStringLiteral("Password prompt not shown: ") + title + QStringLiteral(": ") + prompt);
  return false;
}

bool THeadlessInteraction::InputNewPassword(const QString &title, QByteArray &, int) {
  Write(QStringLiteral("Password prompt not shown: ") + title);
  return false;
}

bool THeadlessInteraction::InputText(const QString &title, const QString &label, QString &) {
  Write(QStringLiteral("Input prompt not shown: ") + title + QStringLiteral(": ") + label);
  return false;
}

bool THeadlessInteraction::AskNetLogon(const QString &share, QString &, QString &) {
  Write(QStringLiteral("Logon prompt not shown: ") + share);
  return false;
}

// Names the file without printing its contents, whereas ShowText writes its whole text.
void THeadlessInteraction::ShowTextFile(const TShowTextRequest &request) {
  Write(request.Title + QStringLiteral(": ") + request.FileName);
}

void THeadlessInteraction::ShowText(const QString &title, const QString &text) {
  Write(title + u'\n' + text);
}

void THeadlessInteraction::OpenStringListWindow(TStatusListPos, const QString &title,
                                                const QString &description) {
  Write(title + QStringLiteral(": ") + description);
}

// There is no window to collect items, so each one goes out as it arrives and closing has nothing
// left to do.
void THeadlessInteraction::AddStringListItem(const QString &text) {
  Write(text);
}

void THeadlessInteraction::CloseStringListWindow() {}

bool THeadlessInteraction::OpenUrl(const QUrl &url) {
  // Not waited for: the child is reaped in the background when it ends.
  TChildProcess opener;
  TChildSpec spec;
  // The URL is passed fully encoded, so blanks and non-ASCII characters travel as percent escapes.
  // True means that the opener was started, not that a page was shown.
  spec.Arguments = {QStringLiteral("xdg-open"), url.toString(QUrl::FullyEncoded)};
  return opener.Start(spec) == 0;
}

// Gives the headless interaction even while another one is set.
TUserInteraction &Nobody() {
  return HeadlessInteraction();
}

TUserInteraction &Interaction() {
  // The acquire pairs with the release in SetInteraction: a thread that sees the pointer also sees
  // the object as it was built before. Nothing here keeps that object alive, so it must be
  // replaced before it is destroyed.
  TUserInteraction *current = CurrentInteraction.load(std::memory_order_acquire);
  return current ? *current : HeadlessInteraction();
}

void SetInteraction(TUserInteraction *interaction) {
  CurrentInteraction.store(interaction, std::memory_order_release);
}

// The previous pointer is read before it is overwritten, which lets scopes nest. They must end in
// reverse order: if the outer one ended first, the inner one would later reinstall the outer's
// interaction.
TScopedInteraction::TScopedInteraction(TUserInteraction &interaction)
    : FPrevious(CurrentInteraction.load(std::memory_order_acquire)) {
  SetInteraction(&interaction);
}

TScopedInteraction::~TScopedInteraction() {
  SetInteraction(FPrevious);
}

// Indexes 1 to 4 give index + 8, so 3 gives 11; all others, 0 and negatives included, give 1.
int GetActionResult(int index) {
  switch (index) {
  case 1:
    return 9;
  case 2:
    return 10;
  case 3:
    return 11;
  case 4:
    return 12;
  default:
    return 1;
  }
}

// The default for interactions that cannot print; the reason goes into why for the caller to show.
bool TUserInteraction::PrintTextFile(const QString &, const TPrinterSettings &, QString &why) {
  why = _("printing needs the desktop session, and this run has no display");
  return false;
}

// This default and the next drop the position, so an interface that does not place its boxes needs
// no code for them.
void TUserInteraction::MessageDialogAt(QPoint, const QString &text, TMsgDlgType type) {
  MessageDialog(text, type);
}

bool TUserInteraction::ConfirmDialogAt(QPoint, const QString &text, bool defaultYes) {
  return ConfirmDialog(text, defaultYes);
}

TCertificateAnswer TUserInteraction::AskCertificate(const TCertificateQuestion &q) {
  const QString text = _("The certificate of the server could not be verified.") +
                       QStringLiteral("\r\n") + _("Server: ") + q.Server + QStringLiteral("\r\n") +
                       _("Issuer: ") + q.Issuer + QStringLiteral("\r\n") + _("Valid until: ") +
                       q.ValidUntil + QStringLiteral("\r\n") + _("Fingerprint (SHA-256): ") +
                       q.Sha256Fingerprint + QStringLiteral("\r\n\r\n") +
                       _("Do you trust this certificate and want to connect?");
  // CanAsk() is tested first, so without anyone to ask the question is not even put and the
  // certificate is refused. A yes gives trust for this once only, and the default answer is no.
  return CanAsk() && ConfirmDialog(text, false) ? caTrustOnce : caRefuse;
}

// The file list is unnamed and left unchanged, so a yes covers all files of the request. With
// nothing found, the user gets a message and the result is false, as for a no.
bool TUserInteraction::ConfirmFiles(const TConfirmFilesRequest &request, TFileTransferList &) {
  const bool dirs = request.Mode == cmCleanUpDirs;
  if (request.Count <= 0) {
    MessageDialog(dirs ? _("No matching directories found!") : _("No matching files found!"),
                  mtInformation);
    return false;
  }
  // Also serves as the default answer below: a headless run confirms a restore and declines a
  // deletion.
  const bool restore = request.Mode == cmRestore || request.Mode == cmRestoreZip;
  QString question = restore ? _("Should all selected files be restored?")
                             : SafeFormat(_("Should all selected %s be deleted?"),
                                          {dirs ? _("directories") : _("files")});
  // Where and how many: the source, the destination's text, the count.
  QStringList lines{request.Source};
  if (!request.Dest.isEmpty())
    lines << request.Dest;
  lines << (dirs
                ? CountToText(QString(), _("1 directory"), _("%u directories"), request.Count, true)
                : CountToText(QString(), _("1 file"), _("%u files"), request.Count, true))
        << question;
  // Files to be deleted go only on a plain yes: an answer given without
  // anyone to give it keeps them.
  return ConfirmDialog(lines.join(QStringLiteral("\r\n")), restore);
}

// The caller supplies the section marker, while the error marker is fixed here, its leading blanks
// included. FileFilter alternates captions and patterns between bars, so a translated caption must
// not contain a bar.
TShowTextRequest LogViewRequest(const QString &title, const QString &file,
                                const QString &sectionMarker) {
  TShowTextRequest request;
  request.Title = title;
  request.FileName = file;
  request.PrevSectionCaption = _("Previous section");
  request.NextSectionCaption = _("Next section");
  request.SectionMarker = sectionMarker;
  request.PrevErrorCaption = _("Previous error");
  request.NextErrorCaption = _("Next error");
  request.ErrorMarker = QStringLiteral("  *** ");
  request.FileFilter =
      _("Log files") + QStringLiteral("|*.log|") + _("all") + QStringLiteral("|*.*");
  request.Buttons = {sbOpen, sbPrint, sbSearch, sbSection, sbError, sbFont, sbCodepage, sbExport};
  return request;
}

} // namespace kelbrin
