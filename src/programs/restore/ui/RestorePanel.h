#pragma once
// The panel below both pages of KlRestore's window: where to restore to, the
// overwrite rule and its options, the file being restored with its progress,
// the counter and Pause, and the row of Restore (which reads "Stop" while a
// restore runs), Log, Help, Info and Close. The buttons that need the window
// are handed on as signals.
//
// Window thread only.

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace kelbrin {

class TRestorePanel : public QWidget {
  Q_OBJECT
public:
  explicit TRestorePanel(QWidget *parent);

  // The destination box (with its history).
  QComboBox *Target() const { return cbTarget; }
  // The overwrite rule: owAll, owOlder or owNone.
  int Overwrite() const;
  // The three options (write-protected files, archive mark, access time).
  QCheckBox *Protected() const { return cbProtected; }
  QCheckBox *ResetArchive() const { return cbResArchive; }
  QCheckBox *AccessTime() const { return cbCreationTime; }
  QPushButton *RestoreBtn() const { return btRestore; }
  QPushButton *LogBtn() const { return btLog; }
  // A restore runs (Stop, Pause usable) or not (Restore, Pause off).
  void SetRunning(bool running);
  // The file being restored, shortened to the label's width, whole in its
  // hint.
  void ShowFile(const QString &name);
  // Where the Restore button would put the files (below the destination
  // box), shortened to the room it has, whole in its hint.
  void ShowPlace(const QString &text);
  // The counter and the progress (0 .. 100).
  void ShowCount(const QString &text);
  void ShowProgress(int percent);

Q_SIGNALS:
  void destinationClicked();
  // "Time...": the settings of the comparison by time, at the button's
  // corner.
  void timeSettingsClicked(QPoint corner);
  void pauseToggled(bool paused);
  void restoreClicked();
  void logClicked();
  void helpClicked();
  // "Info": the version box at corner.
  void infoClicked(QPoint corner);
  void closeClicked();

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void BuildDestinationRow();
  void BuildOptions();
  void BuildStatusRow();
  void BuildButtonRow();

  QComboBox *cbTarget = nullptr;
  QRadioButton *rbOverwriteOlder = nullptr, *rbOverwriteAll = nullptr, *rbOverwriteNone = nullptr;
  QCheckBox *cbProtected = nullptr, *cbResArchive = nullptr, *cbCreationTime = nullptr;
  QLabel *laFile = nullptr, *laCount = nullptr, *laPlace = nullptr;
  QProgressBar *ProgressBar = nullptr;
  QPushButton *btPause = nullptr, *btRestore = nullptr, *btLog = nullptr;
};

} // namespace kelbrin
