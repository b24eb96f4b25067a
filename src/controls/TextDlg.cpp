/*
 * Asks for one or two texts and an optional tick in a modal dialog. Execute loads the caller's
 * values into the fields, runs the dialog and writes the results back through the same parameters
 * after OK. ShowTextEingabe is the short form for a single text. An event filter shared by both
 * fields selects the content of a field on entry, so that typing replaces it.
 */
#include "controls/TextDlg.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// Selects the whole text whenever the field is entered.
class TSelectAllOnFocus : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::FocusIn)
      if (auto *edit = qobject_cast<QLineEdit *>(watched))
        QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
    // The field still has to handle the event itself.
    return false;
  }
};

} // namespace

TTextEingabe::TTextEingabe(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("TextEingabe"));
  setWindowTitle(DlgText("Dialog"));
  auto *frame = new QGroupBox(this);
  frame->setObjectName(QStringLiteral("Rahmen"));
  FDescriptor1 = new QLabel(frame);
  FDescriptor1->setObjectName(QStringLiteral("Descriptor1"));
  FDescriptor2 = new QLabel(frame);
  FDescriptor2->setObjectName(QStringLiteral("Descriptor2"));
  FField1 = new QLineEdit(frame);
  FField1->setObjectName(QStringLiteral("TextFeld1"));
  FField2 = new QLineEdit(frame);
  FField2->setObjectName(QStringLiteral("Textfeld2"));
  FDescriptor1->setBuddy(FField1);
  FDescriptor2->setBuddy(FField2);
  // Owned by the dialog, so it lives as long as the fields it watches.
  auto *selector = new TSelectAllOnFocus(this);
  FField1->installEventFilter(selector);
  FField2->installEventFilter(selector);
  FSwitch = new QCheckBox(frame);
  FSwitch->setObjectName(QStringLiteral("Switch"));
  auto *grid = new QGridLayout(frame);
  grid->addWidget(FDescriptor1, 0, 0);
  grid->addWidget(FDescriptor2, 0, 1);
  grid->addWidget(FField1, 1, 0);
  grid->addWidget(FField2, 1, 1);
  grid->addWidget(FSwitch, 2, 0, 1, 2);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(frame);
  layout->addWidget(MakeOkCancelBox(this));
  setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 50);
}

bool TTextEingabe::Execute(QPoint pos, const QString &title, const QString &description1,
                           const QString &description2, const QString &switchCaption,
                           QString &text1, QString &text2, TSwitchMode &switchMode) {
  setWindowTitle(title);
  FSwitch->setVisible(switchMode != tsNotVis);
  FSwitch->setText(switchCaption);
  FSwitch->setChecked(switchMode == tsOn);
  // An empty description2 hides the second field and, after OK, leaves text2 untouched.
  const bool two = !description2.isEmpty();
  FDescriptor2->setVisible(two);
  FField2->setVisible(two);
  FDescriptor1->setText(description1);
  FDescriptor2->setText(description2);
  FField1->setText(text1);
  FField2->setText(text2);
  FField1->setToolTip(description1);
  FField2->setToolTip(description2);
  FField1->setFocus();
  // Done after the captions and the visible fields, which affect the dialog's size, are settled.
  PlaceAt(pos);
  // On any other result the caller's texts and switch keep their values.
  if (exec() != QDialog::Accepted)
    return false;
  text1 = FField1->text();
  if (two)
    text2 = FField2->text();
  // A hidden switch stays tsNotVis instead of turning into tsOff.
  if (switchMode != tsNotVis)
    switchMode = FSwitch->isChecked() ? tsOn : tsOff;
  return true;
}

bool ShowTextEingabe(QPoint pos, const QString &title, const QString &description, QString &text) {
  TTextEingabe dialog;
  QString unused;
  TSwitchMode mode = tsNotVis;
  return dialog.Execute(pos, title, description, QString(), QString(), text, unused, mode);
}

} // namespace kelbrin
