#pragma once
// A push button of the main window's small dialogs that ends its dialog with
// a result (the modal results of the dialogs: 1, 2, 6, 7, ...).
//
// Window thread only.

#include <QDialog>
#include <QLayout>
#include <QPushButton>

namespace kelbrin {

inline QPushButton *AddResultButton(QDialog *dialog, QLayout *row, const char *name,
                                    const QString &caption, int result) {
  auto *button = new QPushButton(caption, dialog);
  button->setObjectName(QLatin1String(name));
  row->addWidget(button);
  QObject::connect(button, &QPushButton::clicked, dialog,
                   [dialog, result] { dialog->done(result); });
  return button;
}

} // namespace kelbrin
