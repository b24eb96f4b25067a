#pragma once
// Three small windows of the main window:
//  - the update notice (ExecuteUpdateDialog): a newer version is there;
//    "Yes" (6) downloads it, "Later" (2, also Escape and the self-close after
//    ten seconds of an unattended start) and "No" (7, skip this version,
//    shown on request) do not. Only "Yes" writes back the choices "Delete
//    previous downloads" and how the download is verified. Downloads are
//    always checked against their SHA-256 sum, so the dialog offers no
//    weaker choice and "Yes" stores 2 ("Using SHA256").
//  - the information window (ExecuteShowInfoDialog): a text sized to fit, a
//    "Close" button (2) and an optional second button (6).
//  - the date selection (ExecuteSelectDateDialog): a fixed day, or a number
//    of days, weeks, months or years back from now.
//
// Window thread only.

#include "controls/DialogBase.h"
#include "foundation/BuConsts.h"

#include <QDateTime>
#include <QPoint>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimer;

namespace kelbrin {

// ---- Update notice ---------------------------------------------------------------

class TUpdateDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TUpdateDialog(QWidget *parent = nullptr);
  int Execute(const QString &version, bool showNo, bool autoClose, bool &cleanDownload,
              int &checkHash);

private:
  QPlainTextEdit *FText;
  QCheckBox *FClean;
  QRadioButton *FHash[3];
  QPushButton *FNo;
  QTimer *FAutoClose;
};

int ExecuteUpdateDialog(QWidget *parent, const QString &version, bool showNo, bool autoClose,
                        bool &cleanDownload, int &checkHash);
// Brings an open update notice to the front (after the program was activated).
void BringUpdateDialogToFront();

// ---- Information window ------------------------------------------------------------

// Where the information window goes: pos (-1, -1) centres it on the main
// window; else pos is its top left corner, or with bottomRight its bottom
// right corner.
QPoint InfoDialogPosition(QPoint pos, QSize size, bool bottomRight);

class TShowInfoDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TShowInfoDialog(QWidget *parent = nullptr);
  int Execute(const QString &title, const QString &text, const QString &buttonText, QPoint pos,
              bool bottomRight, bool showButton, bool showStatus,
              std::function<QStringList()> fileList = {});
  void ShowStatus(const QString &timeStatus, const QString &fileStatus);
  // The least client width (the width at creation).
  int DefaultWidth() const { return FDefaultWidth; }

private:
  QLabel *FText, *FStatus, *FFiles;
  QPushButton *FOpen, *FShowFiles, *FStartNow;
  std::function<QStringList()> FFileList;
  int FDefaultWidth = 0;
};

int ExecuteShowInfoDialog(QWidget *parent, const QString &title, const QString &text,
                          const QString &buttonText, QPoint pos, bool bottomRight, bool showButton,
                          bool showStatus = false, std::function<QStringList()> fileList = {});

// ---- Date selection ------------------------------------------------------------------

// now moved count units back: unit 1 days (24 hours each), 2 weeks, 3 months,
// any other years; month steps keep the day, cut to the target month's length.
QDateTime RelativeDate(const QDateTime &now, int unit, int count);
// The limit of a selection: the relative date of its mode, or its fixed day
// for mode 0 (and any mode outside 1 to 4).
QDateTime DateSelectionLimit(const TDateSelection &selection, const QDateTime &now);

class TSelectDateDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TSelectDateDialog(QWidget *parent = nullptr);
  // title in the title bar (short: a window manager cuts a long one), prompt
  // above the choice.
  bool Execute(QPoint pos, const QString &title, const QString &prompt, TDateSelection &selection);
  // 0 the fixed page; another mode the relative page (above 0 selecting
  // unit mode - 1, -1 keeping the selected unit).
  void SetDateMode(int mode);

private:
  void UpdatePreview();
  QRadioButton *FFixed, *FRelative;
  QStackedWidget *FPages;
  QDateEdit *FDate;
  QSpinBox *FCount;
  QComboBox *FUnit;
  QLabel *FPreview;
  QLabel *FPrompt;
};

bool ExecuteSelectDateDialog(QWidget *parent, QPoint pos, const QString &title,
                             const QString &prompt, TDateSelection &selection);

} // namespace kelbrin
