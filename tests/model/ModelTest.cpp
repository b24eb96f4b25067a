// The model test: each seed draws a source tree, a task and its jobs, runs the
// story through the built KelBackup and checks every step against the model.
// A failing seed is shrunk (entries of the tree removed while the first
// failure stays) and reported with its options and the smaller tree.
//
//   KELBRIN_MODEL_SEED=<n>           run seed n (in ModelStoryChosen)
//   KELBRIN_MODEL_SEEDS=<count>      run count seeds from KELBRIN_MODEL_FIRST (1)
//   KELBRIN_MODEL_SHRINK_RUNS=<n>    stories a shrink may run (40; 0: none)
//   KELBRIN_MODEL_SHRINK_FOR=<text>  shrink for the first failure holding text
//   KELBRIN_MODEL_KEEP=1             keep the case folders
//   KELBRIN_MODEL_PROGRAM=<path>     another KelBackup (an earlier build)
//   KELBRIN_MODEL_FTP=1              the backup on an FTP server on loopback

#include "model/ModelStory.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kelbrin::model;

namespace {

int EnvNumber(const char *name, int fallback) {
  bool ok = false;
  const int value = qEnvironmentVariableIntValue(name, &ok);
  return ok ? value : fallback;
}

// The failure a shrink keeps: the first, or the first that holds the text of
// KELBRIN_MODEL_SHRINK_FOR.
QByteArray FirstFailure(const TStoryResult &result) {
  const QList<QByteArray> lines = Signature(result).split('\n');
  const QByteArray wanted = qgetenv("KELBRIN_MODEL_SHRINK_FOR");
  for (const QByteArray &line : lines)
    if (!wanted.isEmpty() && line.contains(wanted))
      return line;
  return lines.value(0);
}

// The tree without entry (and what lies below it).
TStory Without(const TStory &story, const QList<QByteArray> &entries) {
  TStory out = story;
  for (const QByteArray &rel : entries)
    out.Tree.Remove(rel);
  return out;
}

// Entries a shrink may remove: everything below "src" but the sources and
// the folders above them, largest first.
QList<QByteArray> Removable(const TStory &story) {
  const QList<QByteArray> kept = KeptFolders(story.Jobs.Backup);
  QList<QByteArray> out;
  for (const TNode &node : story.Tree.Nodes) {
    if (!IsBelow(node.Rel, "src") || kept.contains(node.Rel))
      continue;
    // A folder goes as a whole: its entries are tried after it stayed.
    out << node.Rel;
  }
  std::stable_sort(out.begin(), out.end(), [](const QByteArray &a, const QByteArray &b) {
    return a.count('/') < b.count('/');
  });
  return out;
}

// Removes entries while the first failure stays, in halves, quarters, ...,
// then one by one, within a number of story runs.
TStory Shrink(const TStory &story, const QByteArray &first, TStoryResult &result) {
  int budget = EnvNumber("KELBRIN_MODEL_SHRINK_RUNS", 40);
  TStory best = story;
  QList<QByteArray> entries = Removable(best);
  for (qsizetype chunk = std::max<qsizetype>(1, entries.size() / 2); budget > 0 && chunk >= 1;
       chunk /= 2) {
    for (qsizetype at = 0; at < entries.size() && budget > 0;) {
      const QList<QByteArray> part = entries.mid(at, chunk);
      const TStory trial = Without(best, part);
      if (trial.Tree.Nodes.size() == best.Tree.Nodes.size()) {
        at += chunk;
        continue;
      }
      --budget;
      const TStoryResult trialResult = RunStory(trial);
      if (Signature(trialResult).split('\n').contains(first)) {
        best = trial;
        result = trialResult;
        entries = Removable(best);
      } else {
        at += chunk;
      }
    }
    if (chunk == 1)
      break;
  }
  return best;
}

// Runs one seed; a failure reports the shrunk story.
void RunSeed(quint32 seed) {
  ::umask(022);
  QElapsedTimer timer;
  timer.start();
  const TStory story = DrawStory(seed);
  TStoryResult result = RunStory(story);
  if (result.Failures.empty())
    return;
  const QByteArray first = FirstFailure(result);
  const QByteArray all = Report(story, result);
  TStoryResult shrunkResult = result;
  const TStory shrunk = Shrink(story, first, shrunkResult);
  ADD_FAILURE() << "seed " << seed << " breaks a promise: " << first.constData()
                << "\n\nas drawn:\n"
                << all.constData() << "\nshrunk (" << shrunk.Tree.Nodes.size() << " of "
                << story.Tree.Nodes.size() << " entries):\n"
                << Report(shrunk, shrunkResult).constData() << "\nits program output:\n"
                << shrunkResult.Logs.right(20000).constData();
}

// The seeds CI runs, 1 to 100: together they draw every storage form,
// destination layout, synchronisation mode and job of the story, read-only
// folders in most trees, sources of chosen files, root-folder clean-ups with
// name filters (54, 66, 89) and synchronising restores of chosen files (27,
// 79), a change of mode alone between the backups (70), archives per source
// (12, 16, 17), split archives (14, 36, 57, 99) and AES archives (5, 14, 16,
// 50), kept generations (13, 20, 64, 86) and a kept folder with the restore
// of a point in time (18, 43, 48, 65, 78, 79), kept archives as generations
// (14 split and AES, 37, 72 and 100 per source) and in a kept folder (56,
// 67); 97 s on two cores of a busy machine.
std::vector<quint32> CiSeeds() {
  std::vector<quint32> seeds;
  for (quint32 seed = 1; seed <= 100; ++seed)
    seeds.push_back(seed);
  return seeds;
}

} // namespace

class ModelStory : public testing::TestWithParam<quint32> {};

TEST_P(ModelStory, KeepsThePromisesOfEveryJob) {
  RunSeed(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, ModelStory, testing::ValuesIn(CiSeeds()),
                         [](const testing::TestParamInfo<quint32> &info) {
                           return "Seed" + std::to_string(info.param);
                         });

TEST(ModelStoryChosen, SeedsFromTheEnvironment) {
  const int one = EnvNumber("KELBRIN_MODEL_SEED", -1);
  const int count = EnvNumber("KELBRIN_MODEL_SEEDS", 0);
  if (one < 0 && count <= 0)
    GTEST_SKIP() << "set KELBRIN_MODEL_SEED or KELBRIN_MODEL_SEEDS";
  if (one >= 0)
    RunSeed(quint32(one));
  const int first = EnvNumber("KELBRIN_MODEL_FIRST", 1);
  for (int seed = first; seed < first + count; ++seed) {
    SCOPED_TRACE(seed);
    RunSeed(quint32(seed));
    fprintf(stderr, "model seed %d done\n", seed);
  }
}
