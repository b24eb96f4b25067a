#pragma once
// A progress window for headless job runs that keeps the end box it was
// shown, with someone to answer (so that the run shows its end box at all).

#include "foundation/Interaction.h"
#include "foundation/RunProgress.h"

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

private:
  struct TAnswering : THeadlessInteraction {
    bool CanAsk() const override { return true; }
  } FAnswering;
};

} // namespace kelbrin::test
