// The match's services as the game's start-up installs them: after
// BE_installMatchServices and a match started on the shipped data, every slot
// of the tables the match drives the subsystems above it through, and every
// hook the team AI hands down, holds its owner's function rather than the
// default the match fills in. The slots left at their default are listed here,
// each with the reason (a subsystem not built yet, a rule not settled yet,
// or a default that is itself the owner's function); a slot added later
// without an owner fails, and so does a listed slot once its owner installs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "actions/receive_cpu.h"
#include "match/match_fixture.h"
#include "match/restartservices.h"
#include "match/services.h"
#include "match/useraction.h"
#include "present/commentary.h"
#include "shell/flow.h"
#include "teamai/cpuai_attitude.h"
#include "teamai/teammanager.h"

namespace {

using Slot = void (*)();

// A slot that keeps its default, and why.
struct LeftOpen {
  std::size_t offset;
  const char* why;
};

// The byte offsets of the slots of a table (every member a function pointer)
// that still hold the default.
template <class T>
std::vector<std::size_t> defaultedSlots(const T& installed, const T& defaults) {
  static_assert(sizeof(T) % sizeof(Slot) == 0, "a service table holds function pointers only");
  std::vector<std::size_t> out;
  const auto* a = reinterpret_cast<const unsigned char*>(&installed);
  const auto* b = reinterpret_cast<const unsigned char*>(&defaults);
  for (std::size_t at = 0; at < sizeof(T); at += sizeof(Slot))
    if (std::memcmp(a + at, b + at, sizeof(Slot)) == 0) out.push_back(at);
  return out;
}

// Every slot but the listed ones has left its default, and every listed one
// still holds it: a listed slot whose subsystem now installs it must leave
// the list.
template <class T>
void expectOwned(const char* table, const T& installed, const T& defaults, std::initializer_list<LeftOpen> open) {
  const std::vector<std::size_t> defaulted = defaultedSlots(installed, defaults);
  for (std::size_t at : defaulted) {
    const bool listed =
        std::any_of(open.begin(), open.end(), [&](const LeftOpen& u) { return u.offset == at; });
    EXPECT_TRUE(listed) << table << ": slot " << at / sizeof(Slot) << " (byte " << at
                        << ") has no owner installed";
  }
  for (const LeftOpen& u : open)
    EXPECT_NE(std::find(defaulted.begin(), defaulted.end(), u.offset), defaulted.end())
        << table << ": slot " << u.offset / sizeof(Slot) << " is listed (" << u.why << ") but installed now";
}

class WiringTest : public matchtest::MatchEnvironment {
 protected:
  void TearDown() override {
    RECEIVE_setCpuServices(nullptr);
    CPUAI_setFileLoader(nullptr);
    TEAM_setCompetitionIdSource(nullptr);
    COMMENTARY_setCompetitionSource(nullptr);
    matchtest::MatchEnvironment::TearDown();
  }
};

TEST_F(WiringTest, EverySlotAndHookOfTheMatchHasItsOwnerAfterStartUp) {
  // The defaults: what each table holds with nothing installed.
  MATCH_setTeamServices(nullptr);
  MATCH_setPlayerServices(nullptr);
  MATCH_setPresentationServices(nullptr);
  MATCH_setSceneServices(nullptr);
  MATCH_setTaskServices(nullptr);
  MATCH_setTeamQueries(nullptr);
  MATCH_setRestartServices(nullptr);
  USERACTION_setServices(nullptr);
  RECEIVE_setCpuServices(nullptr);
  CPUAI_setFileLoader(nullptr);
  TEAM_setCompetitionIdSource(nullptr);
  const MatchTeamServices team = MATCH_team();
  const MatchPlayerServices players = MATCH_playerTasks();
  const MatchPresentationServices presentation = MATCH_presentation();
  const MatchSceneServices scene = MATCH_scene();
  const MatchTaskServices tasks = MATCH_tasks();
  const MatchTeamQueries queries = MATCH_teamQueries();
  const MatchRestartServices restart = MATCH_restart();
  const UserActionServices userActions = USERACTION_services();
  const ReceiveCpuServices receive = RECEIVE_cpu();
  const CpuAiFileLoader loader = CPUAI_fileLoader();
  const TeamCompetitionIdSource competition = TEAM_competitionIdSource();

  // The game's start-up, then a match up to play.
  BE_installMatchServices();
  startMatch();
  playUntilInPlay();

  expectOwned("team services", MATCH_team(), team, {});
  expectOwned("player services", MATCH_playerTasks(), players, {});
  expectOwned("presentation services", MATCH_presentation(), presentation, {});
  expectOwned("scene services", MATCH_scene(), scene, {});
  expectOwned("task services", MATCH_tasks(), tasks, {});
  expectOwned("team queries", MATCH_teamQueries(), queries, {});
  expectOwned("restart services", MATCH_restart(), restart,
              {{offsetof(MatchRestartServices, snapToFreeKickZone),
                "team AI: the set-piece zone's reference corner a foul spot would move to is not pinned down"},
               {offsetof(MatchRestartServices, formationLine),
                "team AI: the formation line the referee's free-kick place reads is not pinned down"},
               {offsetof(MatchRestartServices, passHumansToNearest),
                "match core: the default is the controllers' own hand-over to the player nearest the ball"}});
  expectOwned("user-action services", USERACTION_services(), userActions, {});
  // The hooks: the team AI's services to the receiving task (installed when
  // the sides' options load at match start), its tuning-file loader and the
  // competition's id.
  expectOwned("receiving services", RECEIVE_cpu(), receive, {});
  EXPECT_NE(CPUAI_fileLoader(), loader);
  EXPECT_NE(TEAM_competitionIdSource(), competition);
}

}  // namespace
