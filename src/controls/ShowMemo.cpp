/*
 * Shows a text file in a read-only viewer that can also search, print, zip or delete it, jump
 * between marked places and cut out a selection. ShowTextFile keeps one viewer for the program and
 * calls Execute, which takes title, buttons and markers from the request and has LoadText read the
 * file. LoadText sets FTextName and FCodec, which the later actions work on. A modeless viewer
 * survives its closing and is used again; a modal one is deleted after its call. Layout, font and
 * export folder are kept in a settings file.
 */
#include "controls/ShowMemo.h"

#include "controls/FontDialog.h"
#include "controls/ImageLoader.h"
#include "controls/ListSelectDlg.h"
#include "controls/SaveName.h"
#include "controls/ShowMessageDlg.h"
#include "copyengine/ZipWrite.h"
#include "foundation/IniFileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/WinShell.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// In bytes. LoadText refuses only larger files, so one of exactly this size is still read.
constexpr qint64 MaxTextFileSize = 2147483647;
const char *const ViewSection = "View";

// Written by LoadPrinterSettings and SavePrinterSettings, read by ShowTextFile when it makes a
// viewer. Until one of them has run the name is empty, and LoadViewSettings then does nothing.
QString &SettingsFileOfViewer() {
  static QString name;
  return name;
}

// A QPointer, because a viewer adopted by a modal window can be destroyed along with it. The
// pointer then turns null by itself and ShowTextFile makes a new viewer instead of using a dead
// one.
QPointer<TShowTextDialog> &GlobalViewer() {
  static QPointer<TShowTextDialog> viewer;
  return viewer;
}

} // namespace

// The search of the viewer: text, case, whole words, direction.
class TFindTextDialog : public QDialog {
public:
  // The dialog does not search itself: it holds the choices, and findNext runs the search in the
  // viewer, which reads them from the public controls. It stays open between searches.
  explicit TFindTextDialog(QWidget *parent, std::function<void()> findNext)
      : QDialog(parent), FFindNext(std::move(findNext)) {
    setObjectName(QStringLiteral("FindDialog"));
    setWindowTitle(DlgText("Search"));
    Text = new QLineEdit(this);
    Text->setObjectName(QStringLiteral("edFindText"));
    MatchCase = new QCheckBox(DlgText("Match &case"), this);
    MatchCase->setObjectName(QStringLiteral("cbMatchCase"));
    WholeWord = new QCheckBox(DlgText("&Whole words only"), this);
    WholeWord->setObjectName(QStringLiteral("cbWholeWord"));
    Up = new QRadioButton(DlgText("&Up"), this);
    Up->setObjectName(QStringLiteral("rbUp"));
    Down = new QRadioButton(DlgText("&Down"), this);
    Down->setObjectName(QStringLiteral("rbDown"));
    // LoadText usually leaves the cursor at the end of the text unless a first line is asked for,
    // and from there only an upward search can find something.
    Up->setChecked(true);
    auto *box = new QDialogButtonBox(this);
    QPushButton *find = box->addButton(DlgText("&Find next"), QDialogButtonBox::ActionRole);
    find->setObjectName(QStringLiteral("btnFindNext"));
    find->setDefault(true);
    box->addButton(QDialogButtonBox::Close);
    connect(find, &QPushButton::clicked, this, [this] { FFindNext(); });
    // Hiding keeps the text and options, so F3 can repeat the search after the dialog is closed.
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::hide);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Text);
    auto *options = new QHBoxLayout;
    options->addWidget(MatchCase);
    options->addWidget(WholeWord);
    options->addWidget(Up);
    options->addWidget(Down);
    layout->addLayout(options);
    layout->addWidget(box);
  }
  QLineEdit *Text;
  QCheckBox *MatchCase, *WholeWord;
  QRadioButton *Up, *Down;

private:
  std::function<void()> FFindNext;
};

// The asker is held by address, not copied, so it must outlive its use here; ShowTextFile replaces
// it on each call.
TShowTextDialog::TShowTextDialog(TUserInteraction &asker, QWidget *parent)
    : TKlDialog(parent), FAsker(&asker) {
  setObjectName(QStringLiteral("ShowTextDialog"));
  setWindowTitle(QStringLiteral("ShowTextDialog"));
  // Replaces the dialog flags, so the viewer behaves as a window of its own.
  setWindowFlags(Qt::Window);
  SetHintKey(false);
  BuildForm();
  // Only a start value: ShowTextFile puts the printer settings of the program in its place before
  // it shows the viewer.
  PrinterSettings = ReadPrinterSettings(QString(), QString());
  FExportPath = GetPersonalFolder();
  FCodePages = new TListSelectDialog(this);
  FCodePages->SetSorted(false);
  // The second value of the chosen pair, the code page number, arrives here. The raw bytes are not
  // kept after decoding, so the file has to be read again.
  connect(FCodePages, &TListSelectDialog::selected, this, [this](int codePage) {
    FCodePage = codePage;
    LoadText();
  });
  const QFontMetrics metrics(FMemo->font());
  resize(metrics.averageCharWidth() * 120, metrics.height() * 32);
}

// Covers the modal viewer, which ShowTextFile deletes after its call. The memo is a child widget
// and is destroyed only later, by the base class, so its font can still be read here.
TShowTextDialog::~TShowTextDialog() {
  SaveViewSettings();
}

void TShowTextDialog::SaveViewSettings() {
  // FIniName is set by LoadViewSettings alone, so a viewer that never read settings writes none. A
  // settings file that has since disappeared is not created anew.
  if (FIniName.isEmpty() || !QFileInfo(FIniName).isFile())
    return;
  // Failing to save the layout is ignored. This also runs from the destructor, from which an
  // exception would end the program.
  try {
    TMemIniFile ini(FIniName);
    const QString s = QLatin1String(ViewSection);
    ini.WriteInteger(s, QStringLiteral("Top"), y());
    ini.WriteInteger(s, QStringLiteral("Left"), x());
    ini.WriteInteger(s, QStringLiteral("Height"), height());
    ini.WriteInteger(s, QStringLiteral("Width"), width());
    ini.WriteString(s, QStringLiteral("ExportPath"), FExportPath);
    const QFont font = FMemo->font();
    ini.WriteString(s, QStringLiteral("FontName"), font.family());
    ini.WriteInteger(s, QStringLiteral("FontSize"), font.pointSize());
    // Bold and italic are packed into one number; LoadViewSettings unpacks it with FromInt.
    TFontStyles style;
    if (font.bold())
      style.Include(fsBold);
    if (font.italic())
      style.Include(fsItalic);
    ini.WriteInteger(s, QStringLiteral("FontStyle"), int(style.ToInt()));
    ini.UpdateFile();
  } catch (const EKlError &) {
  }
}

void TShowTextDialog::BuildForm() {
  FToolBar = new QWidget(this);
  FToolBar->setObjectName(QStringLiteral("pnTop"));
  auto *bar = new QHBoxLayout(FToolBar);
  bar->setContentsMargins(2, 2, 2, 2);
  bar->setSpacing(1);
  struct TDef {
    const char *Name, *Caption, *Hint, *Icon;
  };
  // Name becomes the object name by which the connections below, ShowButtons and Execute find the
  // button. Several of these lookups are used without a null test, so a renamed entry must be
  // renamed there too.
  const TDef defs[] = {
      {"OpenBtn", "&Open", "", "doc-open"},
      {"ExportBtn", "", "Save as zip", "doc-save-zip"},
      {"UpdateBtn", "", "Update", "refresh"},
      {"FontBtn", "", "Select font", "font"},
      {"EncBtn", "", "Select codepage", "codepage"},
      {"PrintBtn", "&Print", "", "printer"},
      {"DeleteBtn", "&Delete", "", "doc-delete"},
      {"SearchBtn", "&Search", "", "doc-view"},
      {"PrevSectBtn", "", "Go to previous section", "goto-prev-sect"},
      {"NextSectBtn", "", "Go to next section", "goto-next-sect"},
      {"PrevErrBtn", "", "Go to previous error", "goto-prev-error"},
      {"NextErrBtn", "", "Go to next error", "goto-next-error"},
  };
  for (const TDef &d : defs) {
    auto *b = new TKvButton(*d.Caption ? DlgText(d.Caption) : QString(),
                            DialogIcon(QLatin1String(d.Icon)), FToolBar);
    b->setObjectName(QLatin1String(d.Name));
    if (*d.Hint)
      b->setToolTip(DlgText(d.Hint));
    // A mouse click on a button leaves the focus in the text, so keys such as Delete still go
    // there afterwards.
    b->setFocusPolicy(Qt::TabFocus);
    bar->addWidget(b);
  }
  bar->addStretch(1);
  auto *ende = new TKvButton(DlgText("Close"), DialogIcon(QStringLiteral("close")), FToolBar);
  ende->setObjectName(QStringLiteral("EndeBtn"));
  bar->addWidget(ende);

  FMemo = new QPlainTextEdit(this);
  FMemo->setObjectName(QStringLiteral("Memo"));
  FMemo->setReadOnly(true);
  // Must follow setReadOnly, which sets these flags itself. Keyboard selection lets the user move
  // the cursor and mark text with the keys although nothing can be typed.
  FMemo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  FMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Lets eventFilter see the Delete key before the memo handles it.
  FMemo->installEventFilter(this);
  // Keeps the line number current while the cursor moves. The handler writes to FPanel0, which is
  // made further down, so nothing may move the cursor before that.
  connect(FMemo, &QPlainTextEdit::cursorPositionChanged, this, &TShowTextDialog::UpdateLinePanel);

  FStatus = new QStatusBar(this);
  FStatus->setObjectName(QStringLiteral("StatusBar"));
  FStatus->setSizeGripEnabled(false);
  FPanel0 = new QLabel(FStatus);
  FPanel0->setObjectName(QStringLiteral("Panel0"));
  FPanel1 = new QLabel(FStatus);
  FPanel1->setObjectName(QStringLiteral("Panel1"));
  FStatus->addWidget(FPanel0);
  FStatus->addWidget(FPanel1, 1);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FToolBar);
  layout->addWidget(FMemo, 1);
  layout->addWidget(FStatus);

  const auto button = [this](const char *name) {
    return FToolBar->findChild<QPushButton *>(QLatin1String(name));
  };
  connect(button("OpenBtn"), &QPushButton::clicked, this, &TShowTextDialog::OpenClick);
  connect(button("ExportBtn"), &QPushButton::clicked, this, &TShowTextDialog::ExportClick);
  connect(button("UpdateBtn"), &QPushButton::clicked, this, [this] { LoadText(); });
  connect(button("FontBtn"), &QPushButton::clicked, this, &TShowTextDialog::FontClick);
  connect(button("EncBtn"), &QPushButton::clicked, this, &TShowTextDialog::CodePageClick);
  connect(button("PrintBtn"), &QPushButton::clicked, this, &TShowTextDialog::PrintClick);
  connect(button("DeleteBtn"), &QPushButton::clicked, this, &TShowTextDialog::DeleteClick);
  connect(button("SearchBtn"), &QPushButton::clicked, this, &TShowTextDialog::FindClick);
  connect(button("PrevSectBtn"), &QPushButton::clicked, this, [this] { GotoSection(false); });
  connect(button("NextSectBtn"), &QPushButton::clicked, this, [this] { GotoSection(true); });
  connect(button("PrevErrBtn"), &QPushButton::clicked, this, [this] { GotoError(false); });
  connect(button("NextErrBtn"), &QPushButton::clicked, this, [this] { GotoError(true); });
  // A modal viewer has to leave exec with a result. A modeless one goes through close and so
  // through closeEvent, which saves the layout.
  connect(button("EndeBtn"), &QPushButton::clicked, this, [this] {
    if (FDlgType == stModal)
      done(mrCancel);
    else
      close();
  });
}

// Update has no flag of its own and follows sbOpen; the section and error buttons come and go in
// pairs. Close is not in the list and stays visible whatever the request says.
void TShowTextDialog::ShowButtons(TShowDlgBtns buttons) {
  const auto show = [this](const char *name, bool on) {
    if (QWidget *w = FToolBar->findChild<QWidget *>(QLatin1String(name)))
      w->setVisible(on);
  };
  show("OpenBtn", buttons.Contains(sbOpen));
  show("ExportBtn", buttons.Contains(sbExport));
  show("UpdateBtn", buttons.Contains(sbOpen));
  show("FontBtn", buttons.Contains(sbFont));
  show("EncBtn", buttons.Contains(sbCodepage));
  show("PrintBtn", buttons.Contains(sbPrint));
  show("DeleteBtn", buttons.Contains(sbErase));
  show("SearchBtn", buttons.Contains(sbSearch));
  show("PrevSectBtn", buttons.Contains(sbSection));
  show("NextSectBtn", buttons.Contains(sbSection));
  show("PrevErrBtn", buttons.Contains(sbError));
  show("NextErrBtn", buttons.Contains(sbError));
}

int TShowTextDialog::Execute(const TShowTextRequest &r, QPoint pos) {
  // A viewer already on screen does not start a second showing: it loads the file if there is one,
  // comes to the front and returns at once.
  if (isVisible()) {
    if (QFileInfo::exists(r.FileName))
      LoadText(r.FileName);
    raise();
    activateWindow();
    return mrNone;
  }
  // A place read from the settings wins over the one the caller asks for.
  if (!FPosFromIni)
    PlaceAt(pos);
  FTitle = r.Title;
  setWindowTitle(r.Title + QStringLiteral(" [") + r.FileName + u']');
  FFilter = r.FileFilter;
  FLPos = r.FirstLine;
  ShowButtons(r.Buttons);
  const auto setHints = [this](const char *prev, const char *next, const QString &p,
                               const QString &n) {
    FToolBar->findChild<QWidget *>(QLatin1String(prev))->setToolTip(p);
    FToolBar->findChild<QWidget *>(QLatin1String(next))->setToolTip(n);
  };
  // Marker and tool tips are taken over only together with their buttons. Without the buttons an
  // older marker may remain, but the user has no way to jump to it.
  if (r.Buttons.Contains(sbSection)) {
    FSectText = r.SectionMarker;
    setHints("PrevSectBtn", "NextSectBtn", r.PrevSectionCaption, r.NextSectionCaption);
  }
  if (r.Buttons.Contains(sbError)) {
    FErrText = r.ErrorMarker;
    setHints("PrevErrBtn", "NextErrBtn", r.PrevErrorCaption, r.NextErrorCaption);
  }
  // The viewer is kept between calls, and a code page already set in it, for instance from the
  // list, wins over the request. Only 0 lets the value of the request in.
  if (FCodePage == 0)
    FCodePage = r.CodePage;
  FDlgType = r.Kind;
  // Tested before FTextName changes, so a missing file does not become the one that print, export
  // or delete work on.
  if (!QFileInfo(r.FileName).isFile()) {
    ErrorDialog(DlgText("File: ") + DlgText("\"%1\" not found!").arg(r.FileName));
    return mrNone;
  }
  FTextName = r.FileName;
  FToolBar->findChild<QWidget *>(QStringLiteral("PrintBtn"))
      ->setEnabled(!QPrinterInfo::availablePrinterNames().isEmpty());
  LoadText();
  // Only the modal way has a result to wait for; the modeless one returns mrNone while the window
  // is still open.
  if (FDlgType == stModal)
    return exec();
  show();
  raise();
  activateWindow();
  return mrNone;
}

void TShowTextDialog::LoadViewSettings(const QString &iniName) {
  if (iniName.isEmpty() || !QFileInfo(iniName).isFile())
    return;
  // Remembered only for a file that exists; from now on SaveViewSettings writes to it.
  FIniName = iniName;
  try {
    const TMemIniFile ini(iniName);
    const QString s = QLatin1String(ViewSection);
    // Only a place the viewer saved is taken; without one it opens where
    // its caller asks.
    FPosFromIni =
        ini.ValueExists(s, QStringLiteral("Left")) && ini.ValueExists(s, QStringLiteral("Top"));
    if (FPosFromIni)
      move(ini.ReadInteger(s, QStringLiteral("Left"), x()),
           ini.ReadInteger(s, QStringLiteral("Top"), y()));
    // Each value missing from the file falls back to the present one, so a partly filled section
    // changes only what it names.
    resize(ini.ReadInteger(s, QStringLiteral("Width"), width()),
           ini.ReadInteger(s, QStringLiteral("Height"), height()));
    FExportPath = ini.ReadString(s, QStringLiteral("ExportPath"), FExportPath);
    QFont font = FMemo->font();
    font.setFamily(ini.ReadString(s, QStringLiteral("FontName"), font.family()));
    font.setPointSize(ini.ReadInteger(s, QStringLiteral("FontSize"), font.pointSize()));
    const TFontStyles style =
        TFontStyles::FromInt(quint32(ini.ReadInteger(s, QStringLiteral("FontStyle"), 0)));
    font.setBold(style.Contains(fsBold));
    font.setItalic(style.Contains(fsItalic));
    FMemo->setFont(font);
  } catch (const EIniOpenError &) {
  }
}

void TShowTextDialog::ReloadText() {
  if (isVisible())
    LoadText();
}

bool TShowTextDialog::LoadText(const QString &name) {
  // An empty name means to read the current file again, as Update, ReloadText and a change of code
  // page do.
  if (!name.isEmpty())
    FTextName = name;
  const QFileInfo info(FTextName);
  QFile file(FTextName);
  if (!info.isFile() || info.size() > MaxTextFileSize || !file.open(QIODevice::ReadOnly)) {
    FMemo->setPlainText(QStringLiteral("*** ") + DlgText("Error loading file: \"%1\"").arg(name));
    return false;
  }
  const TDecodedText decoded = DecodeTextBytes(file.readAll(), FCodePage);
  // Kept so that DeleteSelectedText can write the file back in the encoding it was read with.
  FCodec = decoded.Codec;
  if (decoded.CodePageFailed) {
    ErrorDialogAt(GetBottomRightPos(FToolBar->findChild<QWidget *>(QStringLiteral("EncBtn"))),
                  DlgText("Invalid code page - Windows default is used!"));
    // Falling back to 0 keeps the next reload from failing on the same code page, and lets Execute
    // take the one of a later request.
    FCodePage = 0;
  }
  FMemo->setPlainText(decoded.Text);
  const int lines = FMemo->document()->blockCount();
  QTextCursor cursor(FMemo->document());
  // FLPos counts from 1, blocks from 0: in a text of 200 lines, 50 puts the cursor at the start of
  // block 49 and centres it. Zero, a negative value, or 200 and more goes to the end of the text.
  if (FLPos > 0 && FLPos < lines) {
    cursor.setPosition(FMemo->document()->findBlockByNumber(FLPos - 1).position());
    FMemo->setTextCursor(cursor);
    FMemo->centerCursor();
  } else {
    cursor.movePosition(QTextCursor::End);
    FMemo->setTextCursor(cursor);
    FMemo->ensureCursorVisible();
  }
  // The direction goes back to Up on each load, as the cursor has been placed anew.
  if (FFind)
    FFind->Up->setChecked(true);
  // Needed besides the cursor signal: the number of lines can change while the cursor position
  // stays the same.
  UpdateLinePanel();
  return true;
}

void TShowTextDialog::UpdateLinePanel() {
  FPanel0->setText(DlgText(" Line: %1 of %2")
                       .arg(FMemo->textCursor().blockNumber() + 1)
                       .arg(FMemo->document()->blockCount()));
}

QString TShowTextDialog::PanelText(int panel) const {
  return panel == 0 ? FPanel0->text() : FPanel1->text();
}

// ---- Search ----------------------------------------------------------------------------------

bool TShowTextDialog::SearchText(const QString &text, bool forward, bool matchCase,
                                 bool wholeWord) {
  // An empty text counts as not found, so GotoMarker with an empty marker goes straight to its
  // message.
  if (text.isEmpty())
    return false;
  QTextDocument::FindFlags flags;
  if (!forward)
    flags |= QTextDocument::FindBackward;
  if (matchCase)
    flags |= QTextDocument::FindCaseSensitively;
  if (wholeWord)
    flags |= QTextDocument::FindWholeWords;
  // The search starts at the cursor and does not wrap around. A hit is selected and becomes the
  // new cursor, so the next call goes on from there; without a hit the cursor stays.
  return FMemo->find(text, flags);
}

void TShowTextDialog::GotoMarker(const QString &marker, bool next, const QString &noneText) {
  // The jumps share the case option of the search dialog; until that has been opened they ignore
  // case.
  const bool matchCase = FFind && FFind->MatchCase->isChecked();
  if (SearchText(marker, next, matchCase, false)) {
    FPanel1->clear();
    if (next) {
      // Two lines of what follows the mark come into view with it.
      QScrollBar *bar = FMemo->verticalScrollBar();
      // The scroll bar of a plain text edit counts lines.
      if (bar->value() < FMemo->textCursor().blockNumber())
        bar->setValue(std::min(bar->maximum(), bar->value() + 2));
    }
    return;
  }
  // Without a hit the cursor goes to the end of the text, or to its start when going back. Jumping
  // on in the same direction reports none again, while the opposite direction finds the outermost
  // mark first.
  QTextCursor cursor = FMemo->textCursor();
  cursor.movePosition(next ? QTextCursor::End : QTextCursor::Start);
  FMemo->setTextCursor(cursor);
  FMemo->ensureCursorVisible();
  FPanel1->setText(noneText);
}

void TShowTextDialog::GotoSection(bool next) {
  GotoMarker(FSectText, next, DlgText("No further sections!"));
}

void TShowTextDialog::GotoError(bool next) {
  GotoMarker(FErrText, next, DlgText("No further errors!"));
}

void TShowTextDialog::FindClick() {
  // Made on first use and then kept with its options. It is a child of the viewer, so the captured
  // pointer stays valid as long as the dialog exists.
  if (!FFind)
    FFind = new TFindTextDialog(this, [this] { FindAgain(false); });
  FFind->move(GetTopRightPos(FToolBar->findChild<QWidget *>(QStringLiteral("SearchBtn"))));
  FFind->show();
  FFind->raise();
  FFind->Text->setFocus();
}

void TShowTextDialog::FindAgain(bool reverse) {
  // With nothing to search for, F3 opens the dialog instead of reporting a failure.
  if (!FFind || FFind->Text->text().isEmpty()) {
    FindClick();
    return;
  }
  // The comparison turns the direction round when reverse is set. With Up chosen, F3 gives false
  // != false, a search upward; Shift+F3 gives false != true, a search downward.
  const bool down = FFind->Down->isChecked() != reverse;
  if (!SearchText(FFind->Text->text(), down, FFind->MatchCase->isChecked(),
                  FFind->WholeWord->isChecked()))
    ErrorDialog(DlgText("\"%1\" not found!").arg(FFind->Text->text()));
}

// ---- Export, print, delete ---------------------------------------------------------------------

bool TShowTextDialog::ExportToZip(const QString &zipName, QString *errorText) {
  try {
    // The folder of the file is handed over as the base. The order of the calls matters: the
    // directory of a zip archive follows its entries, so it is written after AddFile and before
    // Close.
    TZipWrite zip(zipName, QFileInfo(FTextName).absolutePath(), 0, QByteArray(), 0, 524288);
    zip.AddFile(FTextName, true);
    zip.WriteDirectory();
    zip.Close();
    // Changed only after success; the next export suggests this folder, and SaveViewSettings
    // stores it.
    FExportPath = QFileInfo(zipName).absolutePath();
    return true;
  } catch (const EKlError &e) {
    if (errorText)
      *errorText = e.Message();
    return false;
  }
}

void TShowTextDialog::ExportClick() {
  // Only the last extension is dropped: report.old.log is suggested as report.old.zip.
  const QString suggested =
      JoinPath(FExportPath, QFileInfo(FTextName).completeBaseName() + QStringLiteral(".zip"));
  // The name asked about is the name written ("Cleanup" is "Cleanup.zip").
  const QString zipName = AskSaveFileName(this, DlgText("Save text file as zip archive"), suggested,
                                          DlgText("Zip archives") + QStringLiteral(" (*.zip)"),
                                          QStringLiteral("zip"), *FAsker);
  if (zipName.isEmpty())
    return;
  QString error;
  if (!ExportToZip(zipName, &error))
    ErrorDialog(error);
}

int TShowTextDialog::Print(QPagedPaintDevice &device, bool selection) {
  QStringList lines;
  const QTextCursor cursor = FMemo->textCursor();
  int first = 0;
  int last = FMemo->document()->blockCount() - 1;
  if (selection && cursor.hasSelection()) {
    first = FMemo->document()->findBlock(cursor.selectionStart()).blockNumber();
    last = FMemo->document()->findBlock(cursor.selectionEnd()).blockNumber();
  }
  for (int i = first; i <= last; ++i)
    lines << FMemo->document()->findBlockByNumber(i).text();
  // The layout is read, changed and set back, so that paper size and margins of the device are
  // kept.
  QPageLayout layout = device.pageLayout();
  layout.setOrientation(PrinterSettings.Orientation == poLandscape ? QPageLayout::Landscape
                                                                   : QPageLayout::Portrait);
  device.setPageLayout(layout);
  return PrintTextLines(device, lines, PrinterSettings, FTitle, FTextName);
}

void TShowTextDialog::PrintClick() {
  // The question comes only when something is selected; a refusal prints the whole text.
  const bool selection =
      FMemo->textCursor().hasSelection() && ConfirmDialog(DlgText("Print selected lines?"));
  QPrinter printer;
  // Without a name in the settings the printer stays the system default; the print dialog can
  // still change it.
  if (!PrinterSettings.PrtName.isEmpty())
    printer.setPrinterName(PrinterSettings.PrtName);
  printer.setDocName(windowTitle());
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted)
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Print(printer, selection);
  QApplication::restoreOverrideCursor();
  FMemo->setFocus();
}

bool TShowTextDialog::DeleteSelectedText(bool ownEncoding) {
  // Removes the selection from the view and then writes the whole remaining text over the file.
  // ownEncoding passes on the codec found by LoadText. False comes back when nothing is selected
  // or the file cannot be written.
  QTextCursor cursor = FMemo->textCursor();
  if (!cursor.hasSelection())
    return false;
  // The editor is read-only for the user; the program edits through the cursor.
  cursor.removeSelectedText();
  // QSaveFile writes to a temporary file and replaces the real one only in commit, so a failed
  // write leaves the old content whole and makes commit return false.
  QSaveFile file(FTextName);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  file.write(EncodeText(FMemo->toPlainText(), ownEncoding ? FCodec : QString()));
  return file.commit();
}

bool TShowTextDialog::DeleteShownFile() {
  // The text is cleared only once the file is really gone; after a failure it stays in view.
  if (!QFile::remove(FTextName))
    return false;
  FMemo->clear();
  return true;
}

void TShowTextDialog::DeleteClick() {
  // A selection decides what is deleted: with one, only the marked text is at stake and the file
  // itself is not removed, whatever the answer.
  if (FMemo->textCursor().hasSelection()) {
    if (ConfirmDialog(DlgText("Delete selected text?"), mbNo))
      DeleteSelectedText(false);
    return;
  }
  if (ConfirmDialogAt(pos() + QPoint(200, 100), DlgText("Delete file \"%1\"?").arg(FTextName),
                      mbNo))
    DeleteShownFile();
  if (FDlgType == stModal)
    done(mrCancel);
}

void TShowTextDialog::FontClick() {
  QFont font = FMemo->font();
  if (ChooseFont(this, DlgText("Select font"), font, true))
    FMemo->setFont(font);
}

void TShowTextDialog::CodePageClick() {
  std::vector<TCodePageEntry> list;
  if (!GetCodePageList(list, DlgText("Automatic")))
    return;
  QList<QPair<QString, int>> items;
  // The position in the list, not the code page: with the entries 0, 1250 and 1252 and FCodePage
  // 1252 it becomes 2. A code page that is not listed leaves the first entry current.
  int current = 0;
  for (const TCodePageEntry &e : list) {
    if (e.CodePage == FCodePage)
      current = int(items.size());
    items.append({e.Text.trimmed(), e.CodePage});
  }
  FCodePages->Assign(items, current);
  FCodePages->SetMinWidth(width() / 4);
  QWidget *button = FToolBar->findChild<QWidget *>(QStringLiteral("EncBtn"));
  // The list only reports the choice; the handler connected in the constructor stores it and
  // reloads the text.
  FCodePages->ShowList(GetBottomLeftPos(button) + QPoint(0, 2), FMemo->height());
}

void TShowTextDialog::OpenClick() {
  const QString name = QFileDialog::getOpenFileName(this, FTitle, QFileInfo(FTextName).path(),
                                                    FFilter.isEmpty() ? QString() : FFilter);
  // A cancelled dialog gives an empty name, which LoadText would take as an order to reload.
  if (name.isEmpty())
    return;
  LoadText(name);
  setWindowTitle(FTitle + QStringLiteral(" [") + name + u']');
}

// ---- Keys --------------------------------------------------------------------------------------

void TShowTextDialog::keyPressEvent(QKeyEvent *event) {
  if (event->matches(QKeySequence::Find)) {
    FindClick();
    return;
  }
  if (event->key() == Qt::Key_F3) {
    // Shift searches against the direction chosen in the dialog, for this one step.
    FindAgain(event->modifiers() & Qt::ShiftModifier);
    return;
  }
  if (event->key() == Qt::Key_F11) {
    // Shows the hint of the focused control as a message; a control without one shows nothing, but
    // the key is still used up.
    const QString hint = ControlHint(QApplication::focusWidget());
    if (!hint.isEmpty())
      MessageDialog(hint, mdtCustom);
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    if (FDlgType == stModal)
      done(mrCancel);
    else
      close();
    return;
  }
  TKlDialog::keyPressEvent(event);
}

bool TShowTextDialog::eventFilter(QObject *watched, QEvent *event) {
  // Delete on a selection asks and then cuts the text out of the file, in the encoding it was read
  // with. The event is consumed even after a refusal; without a selection it takes its normal way.
  if (watched == FMemo && event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Delete && FMemo->textCursor().hasSelection()) {
      if (ConfirmDialog(DlgText("Delete selected text?"), mbNo))
        DeleteSelectedText(true);
      return true;
    }
  }
  return TKlDialog::eventFilter(watched, event);
}

void TShowTextDialog::closeEvent(QCloseEvent *event) {
  TKlDialog::closeEvent(event);
  // A free viewer lives until the program ends, which may not destroy it.
  if (event->isAccepted())
    SaveViewSettings();
}

// ---- Functions ---------------------------------------------------------------------------------

TShowTextDialog *TextViewer() {
  return GlobalViewer().data();
}

void WhenTextViewerClosed(QObject *context, std::function<void()> then) {
  TShowTextDialog *viewer = TextViewer();
  // Nothing is open to wait for, so the function runs at once, inside this call.
  if (!viewer || !viewer->isVisible()) {
    then();
    return;
  }
  // Both signals share one function, since closing and destruction can each come first or follow
  // one another. It is emptied before it is called, so it runs at most once, even if it closes the
  // viewer itself. The connections stay on a kept viewer but then find nothing to do.
  auto once = std::make_shared<std::function<void()>>(std::move(then));
  const auto fire = [once] {
    if (*once)
      std::exchange(*once, nullptr)();
  };
  // With context as the receiver, the call is dropped if that object is destroyed first.
  QObject::connect(viewer, &QDialog::finished, context, fire);
  QObject::connect(viewer, &QObject::destroyed, context, fire);
}

int ShowTextFile(const TShowTextRequest &request, QPoint pos, TUserInteraction &asker) {
  auto &viewer = GlobalViewer();
  if (!viewer) {
    viewer = new TShowTextDialog(asker);
    // Closing only hides the viewer, so that the next call finds it with its code page and search
    // options.
    viewer->setAttribute(Qt::WA_DeleteOnClose, false);
    // The position (0, -1) asks for a viewer without stored settings. As FIniName is not set then,
    // its layout is not saved either.
    if (pos != QPoint(0, -1))
      viewer->LoadViewSettings(SettingsFileOfViewer());
  }
  viewer->SetAsker(asker);
  // Every viewer prints with the printer of the preferences.
  viewer->PrinterSettings = ProgramContext().ProgSettings.PrinterSettings;
  // Opened from a modal window (the task window), the viewer is its child.
  if (request.Kind != stModal)
    AdoptByModalWindow(viewer);
  const int result = viewer->Execute(request, pos);
  // The modal viewer is not kept. Its destructor saves the layout, which the next viewer reads
  // again.
  if (request.Kind == stModal) {
    delete viewer.data();
    viewer = nullptr;
  }
  return result;
}

int ViewTextFile(const QString &title, const QString &fileName, QPoint pos, TShowDlgType type,
                 TShowDlgBtns buttons, bool atEnd, int codePage, TUserInteraction &asker) {
  TShowTextRequest r;
  r.Title = title;
  r.FileName = fileName;
  // LoadText takes -1 as a request for the end of the text and 1 as the first line.
  r.FirstLine = atEnd ? -1 : 1;
  r.Kind = type;
  r.Buttons = buttons;
  r.CodePage = codePage;
  return ShowTextFile(r, pos, asker);
}

int PrintTextFile(const QString &fileName, const TPrinterSettings &settings, int codePage,
                  QPagedPaintDevice &device) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    return 0;
  const QString text = DecodeTextBytes(file.readAll(), codePage).Text;
  QString unified = text;
  // Without this each line of a file with CR LF endings would keep a CR at its end after the
  // split.
  unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return PrintTextLines(device, unified.split(u'\n'), settings, QFileInfo(fileName).fileName(),
                        fileName);
}

TPrinterSettings LoadPrinterSettings(const QString &iniName, const QString &section) {
  // Besides reading, this names the file in which viewers made from now on keep their layout.
  SettingsFileOfViewer() = iniName;
  return ReadPrinterSettings(iniName, section);
}

bool SavePrinterSettings(const QString &iniName, const QString &section,
                         const TPrinterSettings &settings) {
  // Set even when the writing below fails; it affects only viewers made later, as an existing one
  // keeps its own FIniName.
  SettingsFileOfViewer() = iniName;
  return WritePrinterSettings(iniName, section, settings);
}

} // namespace kelbrin
