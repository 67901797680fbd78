// The action census of whole matches through the real program and the shipped
// data set: six seeded matches of the default length, their "ACTIONS" lines
// summed. Every kind the census counts happens in at least one of them, except
// the kinds listed below as not yet seen in play (or too rare for six matches).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "match/program_run.h"

namespace {

namespace fs = std::filesystem;

// Kinds the six seeds do not show: faults still to find, and a few that come
// about once in six matches or fewer.
const std::set<std::string> kNotYetInPlay = {
    "saves_body",     // a keeper's body in the way of a goal-bound ball: about one in six matches
    "offsides",       // the computer passes to nobody beyond the line, and few stand beyond it at other passes
    "saves_smother",  // no save of a shot is made at the feet
    "charge_smothers",  // the charge never reaches a loose ball at a forward's feet
    "strip_tried",    "strip_won",  // a keeper's strip at a forward's feet: about one in six matches
    "penalties",      // about one in six matches
    "crosses",        // a wide player's cross: about one match in five (33 of 150 soak matches)
    // Only a human's tackle during an engaged jostle starts a paired challenge
    // (the button tests answer no for a player without a pad): never in a
    // match of two computer sides.
    "paired_tried",   "paired_won",     "paired_waits", "fouls_paired",
    // A computer receiver never wants to stand still with the ball, so only a
    // jostle test's trap leads into the shield, and a ground pass to the
    // attacker with his marker on his back has no clear lane: about one match
    // in ten.
    "shields",
    // Headers of a shot plan or a pass-to-point plan: under a high ball the computer's first-time
    // decision gives a kick-by-type plan, and high balls seldom come down near the attacked goal
    // (about one cross in six matches; corners go to the set-play finishes).
    "headers_medium", "headers_shot", "headers_pass",
    "fouls_standing",  // a standing sweep seldom fouls: two in six matches before the slides were mended
    "fouls_other",    // no challenge but the slide, the sweep and the pair reports a foul
};

// The key-value pairs after "ACTIONS <side>" of every such line in the text, summed.
void addActions(const std::string& text, std::map<std::string, long>* totals, int* lines) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("ACTIONS ", 0) != 0) continue;
    ++*lines;
    std::istringstream words(line.substr(8));
    std::string side, key;
    long value = 0;
    words >> side;
    while (words >> key >> value) (*totals)[key] += value;
  }
}

TEST(CensusTest, EveryKindOfActionHappensInAHandfulOfMatches) {
  const fs::path base = fs::path(testing::TempDir()) / ("kova_census_" + std::to_string(getpid()));
  constexpr int kMatches = 6;
  std::vector<programtest::ProgramRun> runs(kMatches);
  // Two matches at a time, each below a root of its own.
  for (int first = 0; first < kMatches; first += 2) {
    std::vector<std::thread> pair;
    for (int k = first; k < first + 2 && k < kMatches; ++k)
      pair.emplace_back([&, k] {
        const fs::path root = base / std::to_string(k), install = root / "install";
        programtest::makeRoot(root, install);
        programtest::installShippedData(install);
        const int seed = k + 1;
        runs[k] = programtest::runProgram(
            root,
            {"-SKIP_FE=1", "-HOME_TEAM=" + std::to_string(seed), "-AWAY_TEAM=" + std::to_string(seed + 6),
             "-SIMRAND_SEED=" + std::to_string(seed), "-AUTO_EXIT_ENABLED=1", "-AUTO_EXIT_BE_PASSES=1"},
            "out");
      });
    for (std::thread& t : pair) t.join();
  }
  fs::remove_all(base);
  std::map<std::string, long> totals;
  int lines = 0;
  for (int k = 0; k < kMatches; ++k) {
    EXPECT_EQ(runs[k].status, 0) << "seed " << k + 1;
    addActions(runs[k].output, &totals, &lines);
  }
  ASSERT_EQ(lines, 2 * kMatches) << "one ACTIONS line per side and match";
  // The census names every kind it counts, passes first.
  ASSERT_GT(totals.size(), 30u);
  EXPECT_GT(totals["passes"], totals["completed"]);
  for (const auto& [kind, count] : totals) {
    if (kNotYetInPlay.count(kind)) {
      if (count > 0) std::printf("census: %s happened %ld times, though listed as not yet in play\n", kind.c_str(), count);
    } else {
      EXPECT_GT(count, 0) << kind << " never happened in " << kMatches << " matches";
    }
  }
  for (const std::string& kind : kNotYetInPlay) EXPECT_EQ(totals.count(kind), 1u) << kind << " is no census kind";
}

}  // namespace
