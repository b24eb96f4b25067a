#pragma once
// The person at the screen in the window tests of KelBackup: the answers
// are the test's, and every text shown is kept.

#include "foundation/Interaction.h"

#include <QStringList>
#include <QUrl>

#include <mutex>

namespace kelbrin::test {

// A person at the screen whose answers the test gives; what was shown is kept.
class TAnsweringUser : public THeadlessInteraction {
public:
  bool CanAsk() const override { return true; }
  void MessageDialog(const QString &text, TMsgDlgType, int = 0) override { Keep(text); }
  bool ConfirmDialog(const QString &text, bool = true) override {
    Keep(text);
    return Confirm;
  }
  // Boxes placed at a point keep it too (LastPos).
  void MessageDialogAt(QPoint pos, const QString &text, TMsgDlgType type) override {
    LastPos = pos;
    MessageDialog(text, type);
  }
  bool ConfirmDialogAt(QPoint pos, const QString &text, bool defaultYes = true) override {
    LastPos = pos;
    return ConfirmDialog(text, defaultYes);
  }
  int SelectDialog(const QString &, const QString &text, TMsgDlgType, const QStringList &,
                   int = 0) override {
    Keep(text);
    return Select;
  }
  int YesNoCancelDialog(const QString &text, int = 0) override {
    Keep(text);
    return YesNoCancel;
  }
  bool InputText(const QString &, const QString &, QString &text) override {
    if (Input.isEmpty())
      return false;
    text = Input;
    return true;
  }
  void ShowTextFile(const TShowTextRequest &request) override { Keep(u'>' + request.FileName); }
  bool OpenUrl(const QUrl &url) override {
    Keep(u'@' + url.toString());
    return true;
  }
  QStringList Shown() {
    const std::lock_guard<std::mutex> lock(FLock);
    return FShown;
  }
  bool Saw(const QString &part) {
    for (const QString &line : Shown())
      if (line.contains(part))
        return true;
    return false;
  }
  bool Confirm = true;
  int Select = 0;
  int YesNoCancel = mrYes;
  QString Input;
  QPoint LastPos{-1, -1};

protected:
  void Write(const QString &) override {}
  void Keep(const QString &text) {
    const std::lock_guard<std::mutex> lock(FLock);
    FShown << text;
  }

private:
  std::mutex FLock;
  QStringList FShown;
};

} // namespace kelbrin::test
