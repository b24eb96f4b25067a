#pragma once
// A progress window for headless job runs that keeps the end box it was
// shown, with someone to answer (so that the run shows its end box at all)
// who keeps the text files and messages shown.

#include "foundation/Interaction.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/RunProgress.h"

#include <QFile>
#include <QStringList>

namespace kelbrin::test {

class TEndBoxRecorder : public TProgressView {
public:
  TEndBoxRecorder() {
    Progress.AttachView(this);
    SetInteraction(&FAnswering);
  }
  ~TEndBoxRecorder() override {
    SetInteraction(nullptr);
    Progress.AttachView(nullptr);
  }
  TEndBoxRecorder(const TEndBoxRecorder &) = delete;
  TEndBoxRecorder &operator=(const TEndBoxRecorder &) = delete;

  int ShowEndBox(const TProgressEnd &end, int preselected) override {
    Shown.push_back(end);
    return Answer >= 0 ? Answer : preselected;
  }
  bool Confirm(const QString &) override { return true; }

  TRunProgress Progress;
  std::vector<TProgressEnd> Shown;
  // The user's choice in the end box (its code); -1: the preselected one.
  int Answer = -1;
  // The files shown in the text viewer, and the messages.
  const QStringList &ShownFiles() const { return FAnswering.Files; }
  // What each file held when it was shown.
  const QStringList &ShownTexts() const { return FAnswering.Texts; }
  const QStringList &Messages() const { return FAnswering.Lines; }

private:
  struct TAnswering : THeadlessInteraction {
    bool CanAsk() const override { return true; }
    void ShowTextFile(const TShowTextRequest &request) override {
      Files << request.FileName;
      QFile file(request.FileName);
      Texts << (file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
    }
    void Write(const QString &line) override { Lines << line; }
    QStringList Files, Texts, Lines;
  } FAnswering;
};

} // namespace kelbrin::test
