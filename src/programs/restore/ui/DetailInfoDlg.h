#pragma once
// KlRestore's result box: a short message with an icon and a list of
// details (as a rule the failed files with their errors) that stays folded
// until the user unfolds it with "Details".
//
// Window thread only.

#include "controls/DialogBase.h"

#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;

namespace kelbrin {

class TDetailInfoDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TDetailInfoDialog(QWidget *parent = nullptr);

  // Fills the dialog, folded (icon 0 information, 1 question); an empty
  // title keeps "Information".
  void Prepare(const QString &title, const QString &info, int infoIcon, const QStringList &details);
  bool DetailsShown() const { return FShowDetails; }
  void ToggleDetails();

private:
  QLabel *FIcon, *FInfo;
  QPushButton *FDetailsButton;
  QListWidget *FDetails;
  bool FShowDetails = false;
};

// Shows the dialog modally at pos.
void ShowDetailInfo(QPoint pos, const QString &title, const QString &info, int infoIcon,
                    const QStringList &details);

} // namespace kelbrin
