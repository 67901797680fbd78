// The career's transfer market: the player bio that selects a player, the
// user club's bid for him and its completion, the offers of other clubs,
// listing, negotiating and releasing. The rules (squad limits, money, the
// week's prestige budget, the selling club's price) are checked here; the
// competition manager moves the players.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "competitions/tm_control_facade.h"
#include "competitions/tm_random.h"
#include "competitions/tm_transfer.h"
#include "competitions/tmdb_bridge.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "frontend/fe_career.h"
#include "frontend/fe_career_screens.h"
#include "frontend/fe_tables.h"
#include "frontend/fe_teammgmt.h"
#include "frontend/fe_text.h"
#include "platform/language.h"
#include "platform/print.h"

namespace {

namespace db = DB::PELUX;

// submitBid refuses once the club's outfield players and goalkeepers together reach this number,
// so a purchase can bring the squad to 30 but not past it.
constexpr int kMaxSquad = 30;
// The numbers a club keeps after letting somebody go. cannotLetGo refuses at the limit itself,
// because its count still includes the player who would leave.
constexpr int kMinOutfield = 18, kMinKeepers = 2;
// Caps only the whole millions of the suggested bid; the tenths are kept as they are.
constexpr std::int32_t kMaxDefaultBid = 40;
constexpr std::int32_t kInterestText = 9352;
constexpr const char* kSquadFull = "$9924";
constexpr const char* kTooFewKeepers = "$9925";
constexpr const char* kTooFewOutfield = "$9926";
constexpr const char* kNoMoney = "$9978";
constexpr const char* kReleaseRefused = "$10001";
// Text ids of the attribute names, in the same order as the first 19 values of the player's card
// and of his growth. Reordering one without the others puts names beside the wrong numbers.
constexpr std::int32_t kAttributeNames[19] = {8995, 9000, 9002, 9003, 9004, 9008, 9009, 9013, 9014, 9015,
                                              9016, 9019, 9020, 9021, 9022, 9023, 9024, 9025, 9026};

// The player the last bio showed: the subject of every later transfer
// request. Nothing is done for a player before a bio has selected one.
struct Selected {
  // Set by dataPlayerBio and cleared by CAREER_resetSelectedPlayer. While it is false, selected()
  // turns away the requests that depend on a bio.
  bool valid = false;
  TM::SquadEntry entry;
  // The team follows the player as the accept and release requests move him, so a repeated request
  // sees where he is now. The budget is a copy taken when the bio was shown, and submitBid lowers
  // it together with the career's own figure.
  std::int32_t team = 0, userClub = 0, budget = 0;
};
Selected g_selected;

// Gives null unless a competition exists, is in career mode and has a season. The handlers then
// return at once and leave the reply empty.
TM::CompetitionControl* career() {
  TM::CompetitionControl* c = TM::CompetitionControl::instance();
  return c && c->mode() == TM::CompetitionControl::MODE_CAREER && c->season() ? c : nullptr;
}

// The career is looked up again on each request, not kept with the selection, since it can end
// between the bio and a later request.
bool selected(const GUI::UrlParams& params, TM::CompetitionControl** c) {
  *c = career();
  if (*c && g_selected.valid) return true;
  PRINT_print(0, "%s: no player selected\n", params.name());
  return false;
}

// The position 0 is also that of a goalkeeper, so a player who is not found in the team is judged
// by the goalkeeper count in cannotLetGo.
struct SquadCount {
  std::int32_t outfield = 0, keepers = 0, position = 0;
};
// Outfield players and goalkeepers of a team, and the preferred position of
// one of them (0 when he is not in it).
SquadCount countSquad(std::int32_t team, std::int32_t player) {
  SquadCount n;
  db::Database* d = db::selectMainDatabase();
  // Without a database the counts stay 0, which cannotLetGo turns into a refusal for too few
  // goalkeepers.
  if (!d) return n;
  // The link rows pick the team's players, and the join brings in each one's preferred position,
  // which the link table is not asked for.
  const db::RowList rows = db::Selection::execute(
      d->findTable(d->where(db::Condition("teamid", 0, team)), "teamplayerlinks").join("players"), db::TruePredicate());
  for (std::int32_t i = 0; i < rows.size(); ++i) {
    const std::int32_t p = rows[i].getInt("preferredposition1");
    (p == 0 ? n.keepers : n.outfield) += 1;
    if (rows[i].getInt("playerid") == player) n.position = p;
  }
  return n;
}

// Whether the club can let the player go: more than 18 outfield players for
// an outfield player, more than 2 goalkeepers for a goalkeeper.
const char* cannotLetGo(std::int32_t team, std::int32_t player) {
  // The count includes the player himself: with 19 outfield players one may go and 18 stay, with
  // 18 the answer is the refusal text. Null means that he may go.
  const SquadCount n = countSquad(team, player);
  if (n.position != 0 && n.outfield <= kMinOutfield) return kTooFewOutfield;
  if (n.position == 0 && n.keepers <= kMinKeepers) return kTooFewKeepers;
  return nullptr;
}

// The draw of the selling club's price: stream 2 of the competition's
// generator reseeded by the career date and the player.
std::uint32_t priceDraw(TM::CompetitionControl* c, std::int32_t playerId) {
  // The seed depends on nothing but the career date and the player, so a second bid for him on the
  // same day is meant to face the same price. For day 4, month 9, year 3 and player 100 it is 5 *
  // 100 * 33 + 22 * 9 * 13 = 19074.
  std::int32_t day = 0, month = 0, year = 0;
  c->currentDate(&day, &month, &year);
  TM::Random* random = TM::Random::instance();
  // Unsigned: a request's player id may be any 32-bit number; the seed wraps.
  const std::uint32_t seed = static_cast<std::uint32_t>(day + 1) * static_cast<std::uint32_t>(playerId) * 33u +
                             static_cast<std::uint32_t>(year + 19) * static_cast<std::uint32_t>(month) * 13u;
  // Must come before the draw below; otherwise the price would depend on whatever was drawn
  // earlier.
  random->reseedCareer(seed);
  return static_cast<std::uint32_t>(random->next(2)) >> 3;
}

// Gathers the player from three places: his card and growth, his row in the team's squad, and, for
// the user's own player, the transfer list. The merged entry becomes the selection, and the reply
// is then built from it. Outside a career an earlier selection stays as it was.
void dataPlayerBio(System::KovaString& reply, const GUI::UrlParams& params) {
  TM::CompetitionControl* c = career();
  if (!c) return;
  TM::CareerManagerImpl& m = c->career();
  const std::int32_t user = m.userTeam();
  // Sent only while the window is closed; the rest of the bio is answered either way.
  if (!c->transferWindowOpen()) GUI_replyAddNamedInt(reply, "marketClosed", 1);
  const std::int32_t playerId = params.getInt("playerID"), team = params.getInt("teamID");
  TM::DebugDB* bridge = TM::DebugDB::instance();
  TM::PlayerCard card;
  TM::GrowthProgress growth;
  bridge->readPlayerStats(playerId, &card, nullptr, &growth);
  TM::SquadList squad;
  squad.teamId = team;
  bridge->readSquad(&squad);
  TM::SquadEntry entry;
  // Bounded by the array's size as well as by the count, so a larger count cannot read past the
  // entries.
  for (int i = 0; i < squad.count && i < TM::SquadList::ENTRIES; ++i)
    if (squad.entries[i].playerId == playerId) entry = squad.entries[i];
  if (entry.playerId == 0 && squad.count > 0) entry = squad.entries[0];
  const bool onTeam = team == user;
  // For a player of the user's club the transfer list has the last word on his status and on the
  // club bidding for him. The menu flags below and dataCpuBidAccept work from these copied values.
  if (onTeam)
    if (const TM::SquadEntry* own = c->transfers().find(playerId)) {
      entry.contractStatus = own->contractStatus;
      entry.bidTeamId = own->bidTeamId;
      entry.bidAmount = own->bidAmount;
    }
  // The entry may be blank or taken from the squad's first row when the player was not found, so
  // the requested id is put back before the selection is stored.
  entry.playerId = playerId;
  // Replaces the whole selection, so nothing of the player shown before, such as a bid for him,
  // carries over.
  g_selected = Selected{true, entry, team, user, m.remaining()};

  GUI_replyAddNamedInt(reply, "growthType", 1);
  GUI_replyAddNamedStr(reply, "value", CAREER_moneyText(entry.value));
  const CareerBid bid = CAREER_defaultBid(entry.value);
  GUI_replyAddNamedInt(reply, "defaultBidInteger", bid.millions);
  GUI_replyAddNamedInt(reply, "defaultBidFraction", bid.tenths);
  GUI_replyAddNamedInt(reply, "onTeam", onTeam ? 1 : 0);
  GUI_replyAddNamedInt(reply, "jerseyNum", entry.shirtNumber);
  GUI_replyAddNamed(reply, "name", bridge->playerFullName(playerId).c_str());
  // The clamp keeps the text id within 600 to 633 whatever position the entry holds.
  GUI_replyAddNamedStr(reply, "position", GUI::Language::instance()->getText(600 + std::clamp(entry.position, 0, 33)));
  GUI_replyAddNamedInt(reply, "prestige", card.v[28]);
  GUI_replyAddNamedInt(reply, "starType", card.v[28]);
  GUI_replyAddNamedInt(reply, "morality", card.v[22]);
  GUI_replyAddNamed(reply, "curContract", "");
  GUI_replyAddNamedInt(reply, "playerPoints", entry.classAmountCopy);
  GUI_replyAddNamedInt(reply, "teamPoints", entry.classAmount);
  GUI_replyAddNamedInt(reply, "player_age", card.v[27]);
  GUI_replyAddNamedInt(reply, "fatigue", card.v[19]);
  GUI_replyAddNamedInt(reply, "maxAttr", 19);
  // The page numbers attributes from 1 and the arrays from 0, hence the i - 1. The growth value
  // goes out under two names.
  for (int i = 1; i <= 19; ++i) {
    GUI_replyAddIndexedInt(reply, i, "attrName", kAttributeNames[i - 1]);
    GUI_replyAddIndexedInt(reply, i, "attrCurrent", card.v[i - 1]);
    GUI_replyAddIndexedInt(reply, i, "attrFraction", growth.v[i - 1]);
    GUI_replyAddIndexedInt(reply, i, "attrTraining", growth.v[i - 1]);
  }
  GUI_replyAddUByte(reply, System::KovaString("menuTrans"), entry.contractStatus == TM::CareerTransferImpl::LISTED);
  GUI_replyAddNamedInt(reply, "menuSubmitBid", entry.contractStatus == 1 ? 1 : 0);
  // A bidding team of 0 means that no club has made an offer, and the negotiation fields are then
  // left out altogether.
  if (entry.bidTeamId != 0) {
    GUI_replyAddNamedInt(reply, "menuNeg", 1);
    GUI_replyAddNamed(reply, "negTeam", bridge->teamName(entry.bidTeamId).c_str());
    GUI_replyAddNamedStr(reply, "negValue", CAREER_moneyText(entry.bidAmount));
    GUI_replyAddNamedInt(reply, "relCompensation", 0);
  }
  GUI_replyAddNamedInt(reply, "roster_num", c->transfers().list().count);
  GUI_replyAddNamedInt(reply, "prestBudget", g_selected.budget);
  GUI_replyAddNamedStr(reply, "transferBudget", CAREER_moneyText(c->transferMoney()));
}
FE_DATA("data_player_bio", dataPlayerBio);

// A non-zero "add" puts the selected player on the list and 0 takes him off it.
void careerTransfer(const GUI::UrlParams& params) {
  TM::CompetitionControl* c;
  if (!selected(params, &c)) return;
  const std::int32_t status = params.getInt("add") != 0 ? TM::CareerTransferImpl::LISTED : TM::CareerTransferImpl::IN_SQUAD;
  c->transfers().setStatus(g_selected.entry.playerId, status);
  // Keeps the selection in step with the list, because submitBid takes the listed status from this
  // copy and not from the list.
  g_selected.entry.contractStatus = status;
}
FE_COMMAND("career_transfer", careerTransfer);

void dataTransfers(System::KovaString&, const GUI::UrlParams& params) { (void)params.getInt("league_index"); }
FE_DATA("data_transfers", dataTransfers);

void dataClubInterest(System::KovaString& reply, const GUI::UrlParams&) {
  TM::CompetitionControl* c = career();
  if (!c) return;
  const TM::CareerTransferImpl& t = c->transfers();
  const int n = t.offerCount();
  GUI_replyAddNamedInt(reply, "num_results", n);
  TM::DebugDB* bridge = TM::DebugDB::instance();
  for (int i = 0; i < n; ++i) {
    std::int32_t player = 0, club = 0, amount = 0;
    t.offer(i, &player, &club, &amount);
    GUI_replyAddIndexedInt(reply, i + 1, "club_interest_id", player);
    GUI_replyAddIndexedInt(reply, i + 1, "club_interest_team_id", club);
    // The ids above are numbered from 1 but the text columns from 0: the first offer has the
    // player id under index 1 and his name under index 0.
    GUI_replyAddIndexed(reply, i, "d0_", bridge->playerFullName(player).c_str());
    GUI_replyAddIndexed(reply, i, "d1_", bridge->teamName(club).c_str());
    GUI_replyAddIndexedStr(reply, i, "d2_", GUI_languageString(kInterestText, 0));
  }
}
FE_DATA("data_club_interest", dataClubInterest);

// A bid amount the page sends: whole millions 0-99 and a tenth 0-9.
bool bidOf(const GUI::UrlParams& params, std::int32_t* amount) {
  // The amount is written even when a part is rejected, so callers must test the result before
  // using it. 12 and 5 give 12,500,000, and the largest bid, 99,900,000, fits easily in 32 bits.
  bool a = true, b = true;
  const std::int32_t millions = CAREER_boundedInt(params, "integer", 0, 99, 0, &a);
  const std::int32_t tenths = CAREER_boundedInt(params, "fraction", 0, 9, 0, &b);
  *amount = millions * 1000000 + tenths * 100000;
  return a && b;
}

// A null text leaves "textID" out, which is how a malformed amount is answered. The budget is
// still sent, unchanged by the refusal.
void refuse(System::KovaString& reply, const char* text) {
  if (text) GUI_replyAddNamed(reply, "textID", text);
  GUI_replyAddNamedInt(reply, "prestBudget", g_selected.budget);
  GUI_replyAddNamedInt(reply, "confirm", 0);
}

// Decides on a bid but moves nobody; the transfer itself is made by dataSubmitAccept. Squad size,
// money and prestige are all checked before anything is spent, so refuse() never costs the user
// anything.
void submitBid(System::KovaString& reply, const GUI::UrlParams& params) {
  TM::CompetitionControl* c;
  if (!selected(params, &c)) return;
  std::int32_t bid = 0;
  if (!bidOf(params, &bid)) return refuse(reply, nullptr);
  // Player 0 is passed because only the two counts are wanted here.
  const SquadCount own = countSquad(g_selected.userClub, 0);
  if (own.outfield + own.keepers >= kMaxSquad) return refuse(reply, kSquadFull);
  if (bid > c->transferMoney()) return refuse(reply, kNoMoney);
  const TM::SquadEntry& e = g_selected.entry;
  if (e.classAmount > g_selected.budget) return refuse(reply, kNoMoney);
  // From here on the prestige is spent whether or not the selling club agrees: a bid answered with
  // confirm 0 below has used it up as well. Both the career's figure and the selection's copy go
  // down, so the next bid is checked against what is left.
  c->career().spend(e.classAmount);
  g_selected.budget -= e.classAmount;
  std::int32_t confirm = 1;
  // A released player has no selling club, so neither a squad minimum nor a price applies and the
  // bid is confirmed.
  if (g_selected.team != TM::RELEASED_PLAYERS_TEAM) {
    // The selling club's squad minimum comes first; the price is drawn only when the club can
    // spare the player.
    if (cannotLetGo(g_selected.team, e.playerId))
      confirm = 0;
    else
      confirm = CAREER_bidMeetsPrice(bid, e.value, e.contractStatus == TM::CareerTransferImpl::LISTED,
                                      priceDraw(c, e.playerId))
                    ? 1
                    : 0;
  }
  GUI_replyAddNamedInt(reply, "prestBudget", g_selected.budget);
  GUI_replyAddNamedInt(reply, "confirm", confirm);
}
FE_DATA("submit_bid", submitBid);

// Callers use this after loadSquadState, so the transfer money is read once the move has been
// made.
void moved(System::KovaString& reply, TM::CompetitionControl* c, std::int32_t to) {
  GUI_replyAddNamedInt(reply, "teamID", to);
  GUI_replyAddNamedStr(reply, "transferBudget", CAREER_moneyText(c->transferMoney()));
}

void dataSubmitAccept(System::KovaString& reply, const GUI::UrlParams& params) {
  TM::CompetitionControl* c;
  if (!selected(params, &c)) return;
  std::int32_t bid = 0;
  // The amount comes with this request too, so it is checked against the money again. The last
  // test makes a repeated request do nothing, since the player then belongs to the user's club
  // already. Every refusal here leaves the reply empty.
  if (!bidOf(params, &bid) || bid > c->transferMoney() || g_selected.team == g_selected.userClub) return;
  c->loadSquadState(g_selected.entry.playerId, g_selected.team, g_selected.userClub, bid);
  g_selected.team = g_selected.userClub;
  moved(reply, c, g_selected.userClub);
}
FE_DATA("data_submit_accept", dataSubmitAccept);

void dataCpuBidAccept(System::KovaString& reply, const GUI::UrlParams& params) {
  TM::CompetitionControl* c;
  if (!selected(params, &c)) return;
  const TM::SquadEntry& e = g_selected.entry;
  // Needs an offer recorded when the bio was shown and a player who is still in the user's club.
  if (e.bidTeamId == 0 || g_selected.team != g_selected.userClub) return;
  // Copied first because e refers to the selection itself, whose bidding team is cleared below
  // while the id is still needed for the reply.
  const std::int32_t club = e.bidTeamId;
  c->loadSquadState(e.playerId, g_selected.team, club, e.bidAmount);
  g_selected.team = club;
  // Spends the offer, so that a second accept finds none.
  g_selected.entry.bidTeamId = 0;
  moved(reply, c, club);
}
FE_DATA("data_cpu_bid_accept", dataCpuBidAccept);

// Only asks whether the user's club can spare the player before the talks start; it changes no
// state.
void dataAllowNegotiate(System::KovaString& reply, const GUI::UrlParams& params) {
  TM::CompetitionControl* c;
  if (!selected(params, &c)) return;
  if (const char* why = cannotLetGo(g_selected.userClub, g_selected.entry.playerId)) {
    GUI_replyAddNamed(reply, "textID", why);
    GUI_replyAddNamedInt(reply, "confirm", 0);
    return;
  }
  GUI_replyAddNamedInt(reply, "confirm", 1);
}
FE_DATA("data_allow_negotiate", dataAllowNegotiate);

void dataReleaseAccept(System::KovaString& reply, const GUI::UrlParams& params) {
  TM::CompetitionControl* c;
  if (!selected(params, &c)) return;
  const std::int32_t player = g_selected.entry.playerId;
  if (const char* why = cannotLetGo(g_selected.userClub, player)) {
    GUI_replyAddNamed(reply, "textID", why);
    GUI_replyAddNamedInt(reply, "confirm", 0);
    return;
  }
  // A player of another club gets 0 without the transfer list being asked. For the user's own
  // player the list's answer is kept, as it is also what the page receives as "confirm".
  const int allowed = g_selected.team == g_selected.userClub ? c->transfers().mayRelease(player) : 0;
  if (!allowed) {
    GUI_replyAddNamed(reply, "textID", kReleaseRefused);
    GUI_replyAddNamedInt(reply, "confirm", 0);
    return;
  }
  GUI_replyAddNamedInt(reply, "teamID", TM::RELEASED_PLAYERS_TEAM);
  // The last argument is the fee, and a release brings none.
  c->loadSquadState(player, g_selected.team, TM::RELEASED_PLAYERS_TEAM, 0);
  g_selected.team = TM::RELEASED_PLAYERS_TEAM;
  GUI_replyAddNamedInt(reply, "confirm", allowed);
}
FE_DATA("data_release_accept", dataReleaseAccept);

FE_DO_NOTHING("game_sort_transfers");
FE_DO_NOTHING("game_transfers");
FE_DO_NOTHING("game_bio");
FE_DO_NOTHING("career_amend");
FE_DO_NOTHING("career_free_transfer");
FE_DO_NOTHING("career_release_player");
FE_DO_NOTHING("career_negotiate");
FE_DO_NOTHING("retract_offer");
FE_DO_NOTHING("career_shortlist");

}  // namespace

// Until the next bio, the requests that need a player are turned away by selected().
void CAREER_resetSelectedPlayer() { g_selected = Selected(); }

// The price is a percentage of the value, picked by the draw from a band. For an unlisted player
// worth 1,000,000 the band is 90 to 199: a draw of 130 gives 130 % 110 = 20, so 110 percent, and
// the bid must reach 1,100,000.
bool CAREER_bidMeetsPrice(std::int32_t bid, std::int32_t value, bool listed, std::uint32_t draw) {
  std::int32_t low = 90, high = 150;
  // Being listed is tested first, so a listed player costs 75 to 104 percent whatever his value.
  // For the others the cheaper the player, the higher the price can climb.
  if (listed) {
    low = 75;
    high = 105;
  } else if (value < 500000) {
    high = 300;
  } else if (value < 2000000) {
    high = 200;
  }
  // The remainder is below high - low, so the upper bound itself is never reached.
  const auto percent = low + static_cast<std::int32_t>(draw % static_cast<std::uint32_t>(high - low));
  // Dividing first keeps the product small: 40,000,000 * 149 would overflow 32 bits, while 400,000
  // * 149 = 59,600,000 does not. The price paid is that the last two digits of the value are
  // ignored.
  return bid >= (value / 100) * percent;
}

CareerBid CAREER_defaultBid(std::int32_t value) {
  // A value of 3,450,000 suggests 3 and 4, the rest being cut off and not rounded; 57,300,000
  // suggests 40 and 3.
  return CareerBid{std::min(value / 1000000, kMaxDefaultBid), (value % 1000000) / 100000};
}
