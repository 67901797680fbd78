// The transfer market's squad, offer and transfer lists and the team page's
// swaps, through the competition pages and the shipped data, driven by keys:
// a career with the first club of the second division, one of its
// goalkeepers refused release and an outfield player released, a club's offer
// refused and then accepted, the season's transfers asked for; then on the
// team page two players exchange their line-up places, a goalkeeper's trade
// is refused and an outfield player is traded for another club's player.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "competitions/tm_transfer.h"
#include "match/program_run.h"
#include "shell/menu_script_fixture.h"

namespace {

namespace fs = std::filesystem;
using Reply = std::map<std::string, std::string>;

constexpr const char* kClub = "49";
// The seed of the runs: the career starts with other clubs' interest in
// some of the club's players.
constexpr const char* kSeed = "-SIMRAND_SEED=2";
#define PAGE_HELD "+30"

std::string keys(const char* key, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::string("+6 key ") + key + "\n";
  return s;
}

// The logged requests whose text starts so, with their replies, in order.
struct Asked {
  std::string request;
  Reply reply;
};
std::vector<Asked> asked(const std::vector<std::string>& log, const std::string& head) {
  std::vector<Asked> out;
  for (const std::string& l : log) {
    if (l.rfind(head, 0) != 0) continue;
    const std::size_t arrow = l.find(" => ");
    out.push_back({l.substr(0, arrow), arrow == std::string::npos ? Reply{} : MenuScriptFixture::pairs(l.substr(arrow + 4))});
  }
  return out;
}
std::vector<Reply> replies(const std::vector<std::string>& log, const std::string& request) {
  std::vector<Reply> out;
  for (const Asked& a : asked(log, "data " + request)) out.push_back(a.reply);
  return out;
}

// The value of a request's parameter.
std::string param(const std::string& request, const std::string& key) {
  const std::size_t at = request.find(key + "=");
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size() + 1;
  return request.substr(from, request.find('&', from) - from);
}

// The row of a team bio reply that names the player (-1 when none).
int rowOf(const Reply& bio, const std::string& player) {
  for (const auto& [k, v] : bio)
    if (k.rfind("d99_", 0) == 0 && v == player) return std::stoi(k.substr(4));
  return -1;
}

// The index of the first log line at or after `from` that starts so.
std::size_t lineOf(const std::vector<std::string>& log, const std::string& head, std::size_t from = 0) {
  for (std::size_t i = from; i < log.size(); ++i)
    if (log[i].rfind(head, 0) == 0) return i;
  return log.size();
}

class MenuCareerMarketPages : public MenuScriptFixture {
 protected:
  MenuCareerMarketPages() : MenuScriptFixture("kova_menu_market_pages_") {}
};

const std::string kToCareerMenu =
    menuscript::careerToCentralMenu() + "+10\n" + keys("down", 6) + "+6 key select\n"
    "+0 wait page comp/09_career\n+10\n";
const std::string kCareerMenuToQuit =
    "+0 wait page comp/09_career\n+10 key back\n"
    "+0 wait page comp/04_hub\n+20\n" + keys("down", 5) + "+6 key select\n+0 wait page main/01_main\n" +
    programtest::kMainMenuToQuit;

TEST_F(MenuCareerMarketPages, ReleaseOffersAndTransfersOnTheMarket) {
  const std::string steps =
      kToCareerMenu +
      "+6 key down\n+6 key select\n"
      "+0 wait page comp/11_market\n" PAGE_HELD "\n"
      "# the squad: its first goalkeeper, then its last listed player\n"
      "+6 key right\n+6 key select\n+6 key select\n+6 key back\n" +
      keys("down", 20) + "+6 key select\n+6 key select\n+6 key back\n"
      "# the offers: the first refused, then accepted\n"
      "+6 key right\n+6 key select\n+6 key back\n+6 key select\n+6 key select\n+6 key back\n"
      "# the season's transfers, then the squad again\n"
      "+6 key right\n+6 key right\n+6 key right\n+10 key back\n" +
      kCareerMenuToQuit;
  runScript("market", steps, {kSeed});
  const std::vector<std::string> log = this->log("market");
  const std::string squadRequest = std::string("data data_team_bio?team_id=") + kClub + "&";

  // The release: the goalkeeper refused with its reason and kept, the other
  // player released to the free agents and gone from the squad list.
  const std::vector<Asked> releases = asked(log, "data data_release_accept");
  ASSERT_EQ(releases.size(), 2u);
  EXPECT_EQ(releases[0].reply.at("confirm"), "0");
  EXPECT_FALSE(releases[0].reply.at("textID").empty());
  EXPECT_EQ(releases[0].reply.count("teamID"), 0u);
  EXPECT_EQ(releases[1].reply.at("confirm"), "1");
  EXPECT_EQ(releases[1].reply.at("teamID"), std::to_string(TM::RELEASED_PLAYERS_TEAM));
  const std::vector<Asked> bios = asked(log, "data data_player_bio?");
  ASSERT_GE(bios.size(), 2u);
  EXPECT_EQ(bios[0].reply.at("position"), "GK");
  const std::string keeper = param(bios[0].request, "playerID");
  const std::string released = param(bios[1].request, "playerID");
  const std::size_t releasedAt = lineOf(log, "data data_release_accept => teamID=");
  const std::vector<Reply> squadsBefore = replies(std::vector<std::string>(log.begin(), log.begin() + releasedAt),
                                                  squadRequest.substr(5));
  const std::vector<Reply> squadsAfter = replies(std::vector<std::string>(log.begin() + releasedAt, log.end()),
                                                 squadRequest.substr(5));
  ASSERT_FALSE(squadsBefore.empty());
  ASSERT_FALSE(squadsAfter.empty());
  EXPECT_GE(rowOf(squadsBefore.back(), released), 0);
  EXPECT_EQ(rowOf(squadsAfter.front(), released), -1);
  EXPECT_GE(rowOf(squadsAfter.front(), keeper), 0);
  EXPECT_EQ(std::stoi(squadsAfter.front().at("num_results")), std::stoi(squadsBefore.back().at("num_results")) - 1);

  // The offers: the club's offer shown after the negotiation was allowed,
  // refused once (nothing asked), then accepted: the player goes to that
  // club, leaves the offers and the squad, and the money rises.
  const std::vector<Reply> interest = replies(log, "data_club_interest");
  ASSERT_GE(interest.size(), 2u);
  ASSERT_GE(std::stoi(interest[0].at("num_results")), 1) << "no club wanted a player";
  const std::string wanted = interest[0].at("club_interest_id1"), buyer = interest[0].at("club_interest_team_id1");
  const std::vector<Asked> negotiations = asked(log, "data data_allow_negotiate");
  ASSERT_EQ(negotiations.size(), 2u);
  for (const Asked& n : negotiations) EXPECT_EQ(n.reply.at("confirm"), "1");
  const std::vector<Asked> accepted = asked(log, "data data_cpu_bid_accept");
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0].reply.at("teamID"), buyer);
  const std::size_t firstNegotiation = lineOf(log, "data data_allow_negotiate");
  const std::size_t secondBio = lineOf(log, "data data_player_bio?playerID=" + wanted + "&", firstNegotiation);
  EXPECT_LT(secondBio, lineOf(log, "data data_cpu_bid_accept")) << "the refusal accepted the offer";
  const std::size_t offersShown = lineOf(log, "data data_club_interest");
  const std::vector<Asked> wantedBios = asked(std::vector<std::string>(log.begin() + offersShown, log.end()),
                                             "data data_player_bio?playerID=" + wanted + "&");
  ASSERT_EQ(wantedBios.size(), 2u);
  EXPECT_EQ(param(wantedBios[0].request, "teamID"), kClub);
  EXPECT_GT(std::stod(accepted[0].reply.at("transferBudget")), std::stod(wantedBios[1].reply.at("transferBudget")));
  EXPECT_EQ(std::stoi(interest.back().at("num_results")), std::stoi(interest[0].at("num_results")) - 1);
  for (const auto& [k, v] : interest.back()) EXPECT_FALSE(k.rfind("club_interest_id", 0) == 0 && v == wanted) << k;
  EXPECT_GE(rowOf(squadsBefore.back(), wanted), 0);
  EXPECT_EQ(rowOf(replies(log, squadRequest.substr(5)).back(), wanted), -1);

  // The season's transfers of the career's league were asked for.
  EXPECT_EQ(asked(log, "data data_transfers?league_index=").size(), 1u);
}

TEST_F(MenuCareerMarketPages, SwapsAndTradesOnTheTeamPage) {
  const std::string steps =
      kToCareerMenu +
      "+6 key down\n+6 key down\n+6 key select\n"
      "+0 wait page comp/12_team\n" PAGE_HELD "\n"
      "# swap places: the second and third of the line-up\n"
      "+6 key down\n+6 key down\n+6 key select\n+6 key down\n+6 key select\n+6 key down\n+6 key select\n"
      "# trade with the second club of the league: the goalkeeper, then the sixth\n"
      "+6 key down\n+6 key right\n+6 key select\n+6 key select\n+6 key select\n"
      "+6 key select\n" + keys("down", 5) + "+6 key select\n+6 key select\n"
      "+10 key back\n" +
      kCareerMenuToQuit;
  runScript("team", steps, {kSeed});
  const std::vector<std::string> log = this->log("team");
  // The squad as the page listed it, in line-up order with positions.
  const std::vector<Asked> squads = asked(log, std::string("data data_team_bio?team_id=") + kClub + "&full_attributes=1");
  const auto position = [](const Reply& bio, const std::string& player) {
    const int row = rowOf(bio, player);
    return row < 0 ? std::string("absent") : bio.at("d4_" + std::to_string(row));
  };

  // Swap places: the second and third players of the list exchange their
  // line-up positions.
  const std::size_t sub = lineOf(log, "command game_fe_sub?");
  ASSERT_LT(sub, log.size()) << "no swap of places was sent";
  const std::vector<Asked> before = asked(std::vector<std::string>(log.begin(), log.begin() + sub),
                                          std::string("data data_team_bio?team_id=") + kClub + "&");
  const std::vector<Asked> after = asked(std::vector<std::string>(log.begin() + sub, log.end()),
                                         std::string("data data_team_bio?team_id=") + kClub + "&");
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  const std::string a = param(log[sub], "player1"), b = param(log[sub], "player2");
  EXPECT_EQ(param(log[sub], "team"), kClub);
  EXPECT_EQ(a, before.back().reply.at("d99_1"));
  EXPECT_EQ(b, before.back().reply.at("d99_2"));
  // The list is in line-up order: the two change rows, each with his own
  // shirt number, and take each other's position.
  EXPECT_EQ(rowOf(after.front().reply, a), 2);
  EXPECT_EQ(rowOf(after.front().reply, b), 1);
  EXPECT_EQ(after.front().reply.at("d2_2"), before.back().reply.at("d2_1"));
  EXPECT_EQ(position(after.front().reply, a), position(before.back().reply, b));
  EXPECT_EQ(position(after.front().reply, b), position(before.back().reply, a));

  // Trades with another club of the league: the goalkeeper against an
  // outfield player refused, an outfield player traded: each takes the
  // other's place in the other's club.
  const std::vector<Asked> trades = asked(log, "data data_tm_fe_swap?");
  ASSERT_EQ(trades.size(), 2u);
  for (const Asked& t : trades) {
    EXPECT_EQ(param(t.request, "team0"), kClub);
    EXPECT_NE(param(t.request, "team1"), kClub);
  }
  const std::string keeper = param(trades[0].request, "player0");
  EXPECT_EQ(position(after.front().reply, keeper), "$600");
  EXPECT_EQ(trades[0].reply.at("badTrade"), "$9925");
  EXPECT_EQ(trades[1].reply.at("badTrade"), "0");
  const std::string mine = param(trades[1].request, "player0"), theirs = param(trades[1].request, "player1");
  const std::size_t traded = lineOf(log, "data data_tm_fe_swap?team0=" + std::string(kClub) + "&player0=" + mine);
  const std::vector<Asked> afterTrade =
      asked(std::vector<std::string>(log.begin() + traded, log.end()), squads.back().request);
  ASSERT_FALSE(afterTrade.empty()) << "the squad was not listed after the trade";
  const Reply& last = afterTrade.front().reply;
  const std::vector<Asked> beforeTrade =
      asked(std::vector<std::string>(log.begin(), log.begin() + traded), squads.back().request);
  ASSERT_FALSE(beforeTrade.empty());
  const Reply& prior = beforeTrade.back().reply;
  EXPECT_EQ(rowOf(last, mine), -1);
  ASSERT_GE(rowOf(prior, mine), 0);
  EXPECT_EQ(rowOf(last, theirs), rowOf(prior, mine));
  EXPECT_EQ(position(last, theirs), position(prior, mine));
  EXPECT_EQ(last.at("num_results"), prior.at("num_results"));
  EXPECT_GE(rowOf(last, keeper), 0);
  // The other club's list the page chose from named the player.
  const std::vector<Asked> others = asked(log, "data data_player_swap?team_id=" + param(trades[1].request, "team1"));
  ASSERT_FALSE(others.empty());
  bool listed = false;
  for (const auto& [k, v] : others.back().reply) listed |= k.rfind("d3_", 0) == 0 && v == theirs;
  EXPECT_TRUE(listed);
}

}  // namespace
