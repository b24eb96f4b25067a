#pragma once
// One story of the model test: a tree and jobs drawn from a seed, run through
// the built KelBackup's command line as a user runs it (backup, change,
// backup, for a task that keeps copies change and backup once more, restore
// elsewhere, restore of a point in time, restore to the original places,
// verify, damage, verify, clean-up), each step checked against the model.
// Where the test runs as root the program runs as an unprivileged user (uid
// 65534 through setpriv, the case folder handed to it), since root passes
// every permission.

#include "model/ModelRules.h"

#include <QStringList>

namespace kelbrin::model {

struct TStory {
  quint32 Seed = 0;
  TTree Tree;
  TJobDraw Jobs;
  std::vector<TChange> Changes;
  quint32 StepSeed = 0; // draws of the later steps (what is deleted before a restore)
};

struct TFailure {
  QByteArray Step;   // "backup 1", "restore to the original places", ...
  QByteArray Check;  // the promise broken, one short phrase
  QByteArray Detail; // what was seen
};

struct TStoryResult {
  std::vector<TFailure> Failures;
  QByteArray Notes; // options drawn while the story ran
  QByteArray Logs;  // the program's output and log of each step that failed
};

TStory DrawStory(quint32 seed);
// Runs the story in a new case folder below the temporary folder, which is
// deleted afterwards (kept when KELBRIN_MODEL_KEEP is set).
TStoryResult RunStory(const TStory &story);

// The failures' steps and checks, one line each, to compare two runs.
QByteArray Signature(const TStoryResult &result);
// A report of a failed story: seed, options, the tree and the failures.
QByteArray Report(const TStory &story, const TStoryResult &result);

} // namespace kelbrin::model
