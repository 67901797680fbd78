/*
 * Fills the scene's kit records from the database and supplies substitutes where a kit row is
 * absent. WV_setupKits clears the scene variables, settles teams and kit types, then runs
 * WV_loadKit for the outfield kits and the goalkeepers that depend on them; the away kit may
 * finally be swapped for a blank one. Random picks share one generator, seeded from the settings,
 * so the order of draws affects the result. Colours are ids into a table that WV_loadColourTable
 * must fill before they are turned into RGB or compared.
 */
#include "scene/setup/wv_kits.h"

#include <cmath>
#include <cstring>

#include "db/image.h"
#include "db/query.h"
#include "match/match.h"
#include "match/roster.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/crtrand.h"
#include "platform/print.h"

namespace {

namespace db = DB::PELUX;

// Colours as 0xAARRGGBB, indexed by colour id. Entry 0 is fully transparent.
std::uint32_t g_colourTable[WV_COLOURS] = {};
// Shared by the referee and goalkeeper picks, so an extra draw in one shifts the later ones.
CrtRand g_kitRand;

// Two kit ids that clash and the id of the blank kit to wear instead.
struct Clash {
  std::int16_t first, second, blank;
};

// Searched in this order; the first pair that matches (either order) wins.
const Clash kClashTable[] = {
    {47, 47, 554},   {52, 52, 554},   {5, 5, 554},     {45, 45, 554},   {1, 1, 555},     {9, 9, 554},
    {44, 44, 554},   {11, 11, 554},   {9, 64, 554},    {64, 64, 554},   {45, 22, 554},   {22, 22, 554},
    {32, 32, 555},   {11, 21, 554},   {21, 21, 554},   {9, 243, 554},   {64, 243, 554},  {243, 243, 554},
    {11, 241, 554},  {21, 241, 554},  {241, 241, 554}, {5, 245, 555},   {245, 245, 555}, {52, 73, 554},
    {44, 73, 554},   {73, 73, 554},   {5, 554, 555},   {245, 554, 555}, {554, 554, 555}, {52, 555, 554},
    {45, 555, 554},  {44, 555, 554},  {11, 555, 554},  {22, 555, 554},  {73, 555, 554},  {555, 555, 554}};

// Teams that have a crowd kit of their own; WV_crowdKitForTeam gives the others 47.
const std::int32_t kCrowdKitTeams[] = {47, 64,  1474, 219, 11,   1,  2,  77, 3,  5,  240, 241, 243,
                                       229, 9, 22,   461, 52, 5045, 21, 32, 66, 28, 44, 45};

const std::uint32_t kPalette[11] = {0xFF000000u, 0xFFFFFFFFu, 0xFFFFCC00u, 0xFF2F3986u, 0xFF00BB00u, 0xFF85BD00u,
                                    0xFFA00000u, 0xFFEE6F09u, 0xFF9C3484u, 0xFF3399FFu, 0xFFA0A0A0u};

// The shirt-text faces, shipped as free-licence fonts under these names.
const char* const kKitFonts[11] = {"kitfont00.ttf", "kitfont01.ttf", "kitfont02.ttf", "kitfont03.ttf",
                                   "kitfont04.ttf", "kitfont05.ttf", "kitfont06.ttf", "kitfont07.ttf",
                                   "kitfont08.ttf", "kitfont09.ttf", "kitfont10.ttf"};

// Gives 0 when there is no database or the team has no row, and WV_loadKit then searches for kit
// rows under team 0.
std::int32_t genericKitId(db::Database* d, std::int32_t team) {
  if (!d) return 0;
  const db::RecordList rows = d->findTable(d->where(db::Condition("teamid", 0, team)), "teams").selectAll();
  return rows.size() > 0 ? rows[0].getInt("generickitid") : 0;
}

// The "teamkits" row of (team, type) as a record list of one, or an empty list.
db::RecordList kitRow(db::Database* d, std::int32_t team, std::int32_t type, int* index) {
  *index = -1;
  // Without a database the caller sees index -1, the same as for a kit that was not found.
  if (!d) return db::RecordList();
  // The query filters by team alone, so the list can hold the team's other kit types too. Callers
  // must test the index and not the list's size: a list with rows can still come back with index
  // -1. The first matching row is taken.
  db::RecordList rows = d->findTable(d->where(db::Condition("teamid", 0, team)), "teamkits").selectAll();
  for (int i = 0; i < rows.size(); ++i)
    if (rows[i].getInt("teamid") == team && rows[i].getInt("kittype") == type) {
      *index = i;
      break;
    }
  return rows;
}

// Reports a bad id and moves it to the nearest end of the table, so the result can be used as an
// index: -3 becomes 0, and WV_COLOURS becomes WV_COLOURS - 1.
std::int32_t clampColour(std::int32_t id, const char* column) {
  if (id >= 0 && id < WV_COLOURS) return id;
  PRINT_alert("kit colour %s %d is outside the colour table\n", column, static_cast<int>(id));
  return id < 0 ? 0 : WV_COLOURS - 1;
}

void clearColours(WvKit* kit) {
  kit->jerseycolor1 = kit->jerseycolor2 = kit->jerseycolor3 = kit->numbercolor = kit->namecolor = 0;
  kit->shortcolor1 = kit->shortcolor2 = kit->shortcolor3 = kit->shortnumbercolor = 0;
  kit->sockcolor1 = kit->sockcolor2 = 0;
}

// Copies one database row into the record. It leaves kitType, crowdKitID and transitionId alone,
// which lets WV_setupKits set the first two before loading.
template <class R>
void readKitRow(WvKit* kit, std::int32_t kitId, const R& row) {
  kit->kitID = kitId;
  // This list and kColumns run in parallel; a column added or moved in one must be changed at the
  // same place in the other.
  std::int32_t* colours[11] = {&kit->jerseycolor1, &kit->jerseycolor2,     &kit->jerseycolor3, &kit->numbercolor,
                               &kit->namecolor,    &kit->shortcolor1,      &kit->shortcolor2,  &kit->shortcolor3,
                               &kit->shortnumbercolor, &kit->sockcolor1,   &kit->sockcolor2};
  static const char* const kColumns[11] = {"jerseycolor1", "jerseycolor2", "jerseycolor3", "numbercolor",
                                           "namecolor",    "shortcolor1",  "shortcolor2",  "shortcolor3",
                                           "shortnumbercolor", "sockcolor1", "sockcolor2"};
  for (int c = 0; c < 11; ++c) *colours[c] = clampColour(row.getInt(kColumns[c]), kColumns[c]);
  kit->flagBytes[0] = 0;
  kit->flagBytes[1] = 1;
  // The shorts number sits inside its 32 x 32 texture: fractions 0..1.
  float x = row.getFloat("shortnumberx");
  float y = row.getFloat("shortnumbery");
  // Written as negated range tests so that a value that is not a number is caught as well.
  if (!(x >= 0.0f && x <= 1.0f) || !(y >= 0.0f && y <= 1.0f)) {
    PRINT_alert("kit %d: shorts number place %.3f %.3f is outside its texture\n", static_cast<int>(kitId),
                static_cast<double>(x), static_cast<double>(y));
    // 1.25 becomes 1, while a negative value or one that is not a number becomes 0.
    x = x > 1.0f ? 1.0f : (x >= 0.0f ? x : 0.0f);
    y = y > 1.0f ? 1.0f : (y >= 0.0f ? y : 0.0f);
  }
  kit->shortnumberx = x;
  kit->shortnumbery = y;
  kit->shortnumberfontsize = row.getInt("shortnumberfontsize");
  kit->jerseyfontsize = row.getInt("jerseyfontsize");
  kit->jerseydoubledigitfontsize = row.getInt("jerseydoubledigitfontsize");
  kit->wetkit = row.getInt("wetkit");
  kit->nDryWet = 0;
  kit->collargeometry = row.getInt("collargeometry");
  kit->kitfont = row.getInt("kitfont");
  kit->numberplacementback = row.getInt("numberplacementback");
  kit->numberplacementfront = row.getInt("numberplacementfront");
  kit->nameplacement = row.getInt("nameplacement");
  kit->shortnumberplacement = row.getInt("shortnumberplacement");
}

// Gives 0 for a team whose generic kit id is 201000 or higher, the same border WV_loadKit uses,
// and whenever the match mode word is not 0. Otherwise it is the loaded kit's id, so the kit must
// be loaded first.
std::int32_t kitTransitionId(const WvKit& kit, std::int32_t team) {
  if (genericKitId(db::mainDatabase(), team) > 200999 || MATCH_modeWord() != 0) return 0;
  return kit.kitID;
}

}  // namespace

// WV_setupKits seeds the generator again, so a seed set here lasts until that runs.
void WV_seedKitRandom(std::uint32_t seed) { g_kitRand.seed(seed); }

void WV_loadColourTable() {
  calllog::record("WV_loadColourTable");
  g_colourTable[0] = 0;
  // Ids the database does not list stay opaque black, as does the rest of the table when there is
  // no database.
  for (int i = 1; i < WV_COLOURS; ++i) g_colourTable[i] = 0xFF000000u;
  db::Database* d = db::mainDatabase();
  if (!d) return;
  const db::RecordList rows = d->findTable(d->whereTrue(), "coloridtorgb").selectAll();
  for (int i = 0; i < rows.size(); ++i) {
    const std::int32_t id = rows[i].getInt("colorid");
    // Id 0 is refused too, which keeps entry 0 transparent.
    if (id < 1 || id >= WV_COLOURS) {
      PRINT_alert("colour id %d is outside the colour table\n", static_cast<int>(id));
      continue;
    }
    // Masking to eight bits stops a large component from spilling into its neighbour or the alpha
    // byte.
    const std::uint32_t r = static_cast<std::uint32_t>(rows[i].getInt("red")) & 0xFFu;
    const std::uint32_t g = static_cast<std::uint32_t>(rows[i].getInt("green")) & 0xFFu;
    const std::uint32_t b = static_cast<std::uint32_t>(rows[i].getInt("blue")) & 0xFFu;
    // Red 255, green 128 and blue 0 give 0xFFFF8000. If an id occurs twice, the later row stays.
    g_colourTable[id] = 0xFF000000u + r * 65536u + g * 256u + b;
  }
}

std::uint32_t WV_kitColourRgb(std::int32_t colourId) {
  // An id outside the table is reported and takes the colour at the nearer end.
  return g_colourTable[clampColour(colourId, "id")];
}

std::uint32_t WV_paletteColour(std::int32_t index) {
  // An index outside the palette gives opaque black.
  return index >= 0 && index < 11 ? kPalette[index] : 0xFF000000u;
}

const char* WV_kitFontFile(std::int32_t index) {
  // An index outside the table takes the second face, the plain block letters.
  return index >= 0 && index < 11 ? kKitFonts[index] : kKitFonts[1];
}

std::int32_t WV_crowdKitForTeam(std::int32_t team) {
  for (std::int32_t t : kCrowdKitTeams)
    if (t == team) return team;
  return 47;
}

// Listed leagues have a fixed referee kit and use no random number; another league, including 0
// for an unknown one, draws one of six.
std::int32_t WV_refereeKitForLeague(std::int32_t league) {
  switch (league) {
    case 13: return 6003;
    case 16: return 6001;
    case 17: return 6007;
    case 19: return 6005;
    case 20: return 6008;
    case 31: return 6000;
    case 32: return 6700;
    case 53: return 6006;
    case 54: return 6100;
    case 60: return 6069;
    default: break;
  }
  static const std::int32_t kOthers[6] = {6701, 6004, 6077, 6078, 6444, 6445};
  // The unsigned cast keeps the remainder within 0 to 5 even if the drawn number is negative.
  return kOthers[static_cast<std::uint32_t>(g_kitRand.next()) % 6u];
}

// Gives 0 when the two kits do not clash. The order of the arguments does not matter: 64 and 9
// match the entry {9, 64, 554} and give 554.
std::int32_t WV_clashBlankKit(std::int32_t first, std::int32_t second) {
  for (const Clash& c : kClashTable)
    if ((c.first == first && c.second == second) || (c.first == second && c.second == first)) return c.blank;
  return 0;
}

void WV_makeGenericGoalieKit(WvKit* kit, const WvKit* outfield) {
  // Picks one of 16 consecutive ids. The number is drawn even when the override below replaces it,
  // so later draws stay the same with or without that setting.
  kit->kitID = WV_GENERIC_GOALIE_KIT + static_cast<std::int32_t>(static_cast<std::uint32_t>(g_kitRand.next()) % 16u);
  if (CONFIG_exists("GENERIC_GOALIE_KIT_OVERRIDE")) kit->kitID = CONFIG_getInt("GENERIC_GOALIE_KIT_OVERRIDE");
  kit->wetkit = 0;
  kit->nDryWet = 0;
  // Shirt, shorts and sock colours and the number layout follow the team's outfield kit, which
  // must already be loaded; the number and name colours are set to 1 instead.
  if (outfield) {
    kit->jerseycolor1 = outfield->jerseycolor1;
    kit->jerseycolor2 = outfield->jerseycolor2;
    kit->jerseycolor3 = outfield->jerseycolor3;
    kit->shortcolor1 = outfield->shortcolor1;
    kit->shortcolor2 = outfield->shortcolor2;
    kit->shortcolor3 = outfield->shortcolor3;
    kit->sockcolor1 = outfield->sockcolor1;
    kit->sockcolor2 = outfield->sockcolor2;
    kit->numbercolor = kit->namecolor = kit->shortnumbercolor = 1;
    kit->shortnumberx = outfield->shortnumberx;
    kit->shortnumbery = outfield->shortnumbery;
    kit->shortnumberfontsize = outfield->shortnumberfontsize;
    kit->jerseyfontsize = outfield->jerseyfontsize;
    kit->jerseydoubledigitfontsize = outfield->jerseydoubledigitfontsize;
    kit->collargeometry = outfield->collargeometry;
    kit->kitfont = outfield->kitfont;
    kit->numberplacementfront = outfield->numberplacementfront;
    kit->numberplacementback = outfield->numberplacementback;
    kit->nameplacement = outfield->nameplacement;
    kit->shortnumberplacement = outfield->shortnumberplacement;
  } else {
    // With no outfield kit the colours, fonts and sizes are not written, so they keep what the
    // record held before.
    kit->collargeometry = 1;
    kit->numberplacementfront = kit->numberplacementback = kit->nameplacement = kit->shortnumberplacement = 0;
  }
}

void WV_makeBlankKit(WvKit* kit, std::int32_t kitId) {
  // With id 0 the choice depends on the record's address: the scene's own home record gets the
  // home blank, while another record, including a local copy, gets the other one.
  if (kitId == 0) kitId = kit == &g_sceneVars.kit[WV_KIT_HOME] ? WV_BLANK_KIT_HOME : WV_BLANK_KIT_OTHER;
  kit->kitID = kitId;
  clearColours(kit);
  kit->flagBytes[0] = 0;
  kit->flagBytes[1] = 1;
  kit->shortnumberx = kit->shortnumbery = 0.0f;
  kit->wetkit = 0;
  kit->nDryWet = 0;
  kit->shortnumberfontsize = 20;
  kit->jerseyfontsize = 60;
  kit->jerseydoubledigitfontsize = 47;
  kit->collargeometry = 1;
  kit->kitfont = 1;
  kit->numberplacementback = 1;
  kit->numberplacementfront = 0;
  kit->nameplacement = 0;
  kit->shortnumberplacement = 0;
}

// Looks for the kit's row and falls back by type when there is none. The result is the kit type to
// store, which can differ from the requested one; a fallback does not change it.
std::int32_t WV_loadKit(WvKit* kit, const WvKit* outfield, std::int32_t team, std::int32_t requestedType) {
  db::Database* d = db::mainDatabase();
  const std::int32_t generic = genericKitId(d, team);
  std::int32_t kitId = 0;
  std::int32_t result = requestedType;
  int index = -1;
  db::RecordList rows;
  // Below 201000 the generic id serves as the team in the kit search. From 201000 up, types 0 and
  // 1 use the team's own row instead, with the id taken from its jerseytype. With generic id
  // 201003, type 0 reads the team's row and returns WV_KITTYPE_GENERIC_HOME, while other types
  // still search under 201003.
  if (generic < 201000 || (requestedType != 0 && requestedType != 1)) {
    rows = kitRow(d, generic, requestedType, &index);
    kitId = generic;
  } else {
    rows = kitRow(d, team, requestedType, &index);
    kitId = index >= 0 ? rows[index].getInt("jerseytype") : 0;
    result = requestedType == 0 ? WV_KITTYPE_GENERIC_HOME : WV_KITTYPE_GENERIC_AWAY;
  }
  // The row is read with the id chosen above, which need not be the team's number.
  if (index >= 0) {
    readKitRow(kit, kitId, rows[index]);
    return result;
  }
  switch (requestedType) {
    case WV_KITTYPE_GOALIE:
      WV_makeGenericGoalieKit(kit, outfield);
      break;
    // The second goalkeeper kit tries the ordinary goalkeeper row before settling for a generic
    // one.
    case WV_KITTYPE_GOALIE_ALT: {
      db::RecordList goalie = kitRow(d, generic, WV_KITTYPE_GOALIE, &index);
      if (index >= 0)
        readKitRow(kit, generic, goalie[index]);
      else
        WV_makeGenericGoalieKit(kit, outfield);
      break;
    }
    case WV_KITTYPE_FURTHER:
      WV_makeBlankKit(kit, 0);
      break;
    default:
      // Other types keep the id worked out above, which is 0 if the team's own row was missing,
      // and get colour 0 throughout with plain layout values.
      kit->kitID = kitId;
      clearColours(kit);
      kit->shortnumberx = kit->shortnumbery = 0.0f;
      kit->flagBytes[0] = 0;
      kit->flagBytes[1] = 1;
      kit->shortnumberfontsize = kit->jerseyfontsize = kit->jerseydoubledigitfontsize = 20;
      kit->wetkit = 0;
      kit->nDryWet = 0;
      kit->collargeometry = kit->kitfont = 1;
      kit->numberplacementfront = kit->numberplacementback = kit->nameplacement = kit->shortnumberplacement = 1;
      break;
  }
  return result;
}

void WV_setupKits() {
  calllog::record("WV_setupKits");
  // Clears the whole scene record, stadium and crowd groups included, so set-ups that write there
  // have to run after this one.
  std::memset(static_cast<void*>(&g_sceneVars), 0, sizeof(g_sceneVars));
  // The same SIMRAND_SEED gives the same sequence of referee and goalkeeper draws.
  g_kitRand.seed(static_cast<std::uint32_t>(CONFIG_getInt("SIMRAND_SEED")) ^ 0x4B495453u);
  const MatchRoster::Side* homeSide = MATCHROSTER_getSide(0);
  const MatchRoster::Side* awaySide = MATCHROSTER_getSide(1);
  // The roster decides the teams; the settings count just for a side the roster does not have.
  const std::int32_t home = homeSide ? homeSide->teamId : CONFIG_getInt("HOME_TEAM");
  const std::int32_t away = awaySide ? awaySide->teamId : CONFIG_getInt("AWAY_TEAM");
  WvKit* kits = g_sceneVars.kit;
  kits[WV_KIT_HOME].kitID = kits[WV_KIT_HOMEGOALIE].kitID = home;
  kits[WV_KIT_AWAY].kitID = kits[WV_KIT_AWAYGOALIE].kitID = away;
  kits[WV_KIT_REF].kitID = WV_refereeKitForLeague(homeSide ? homeSide->leagueId : 0);
  // Applied after the draw, so the override does not shift the random numbers that follow.
  if (CONFIG_exists("REF_KIT_OVERRIDE")) kits[WV_KIT_REF].kitID = CONFIG_getInt("REF_KIT_OVERRIDE");
  kits[WV_KIT_HOME].crowdKitID = kits[WV_KIT_HOMEGOALIE].crowdKitID = WV_crowdKitForTeam(home);
  kits[WV_KIT_AWAY].crowdKitID = kits[WV_KIT_AWAYGOALIE].crowdKitID = WV_crowdKitForTeam(away);
  kits[WV_KIT_HOME].kitType = CONFIG_getInt("HOME_KIT");
  kits[WV_KIT_AWAY].kitType = CONFIG_getInt("AWAY_KIT");
  kits[WV_KIT_HOMEGOALIE].kitType = kits[WV_KIT_AWAYGOALIE].kitType = WV_KITTYPE_GOALIE;
  kits[WV_KIT_REF].kitType = WV_KITTYPE_REF;
  {
    int index = -1;
    const std::int32_t refId = kits[WV_KIT_REF].kitID;
    const db::RecordList rows = kitRow(db::mainDatabase(), refId, WV_KITTYPE_REF, &index);
    // Without a row the referee's record keeps its id and type, and its other fields stay zero
    // from the clearing above.
    if (index >= 0) readKitRow(&kits[WV_KIT_REF], refId, rows[index]);
  }

  // Each outfield kit is loaded before its goalkeeper's, because a generic goalkeeper kit copies
  // the outfield colours. The outfield type is stored back since WV_loadKit may have changed it.
  kits[WV_KIT_HOME].kitType = WV_loadKit(&kits[WV_KIT_HOME], nullptr, home, kits[WV_KIT_HOME].kitType);
  WV_loadKit(&kits[WV_KIT_HOMEGOALIE], &kits[WV_KIT_HOME], home, WV_KITTYPE_GOALIE);
  kits[WV_KIT_AWAY].kitType = WV_loadKit(&kits[WV_KIT_AWAY], nullptr, away, kits[WV_KIT_AWAY].kitType);
  WV_loadKit(&kits[WV_KIT_AWAYGOALIE], &kits[WV_KIT_AWAY], away, WV_KITTYPE_GOALIE);
  // Has to follow the loading, which can replace the kitID read here.
  kits[WV_KIT_HOME].transitionId = kitTransitionId(kits[WV_KIT_HOME], home);
  kits[WV_KIT_AWAY].transitionId = kitTransitionId(kits[WV_KIT_AWAY], away);

  // For team 1325 a type of 0 or 1 is moved up by WV_KITTYPE_SPECIAL_HOME. This comes after
  // loading, so the rows were found under the ordinary types.
  if (CONFIG_getInt("SPECIAL_BELGIUM_KITS") != 0) {
    const std::int32_t teams[2] = {home, away};
    WvKit* outfield[2] = {&kits[WV_KIT_HOME], &kits[WV_KIT_AWAY]};
    for (int s = 0; s < 2; ++s)
      if (teams[s] == 1325 && (outfield[s]->kitType == 0 || outfield[s]->kitType == 1))
        outfield[s]->kitType += WV_KITTYPE_SPECIAL_HOME;
  }
  // Just an away kit of the further type is checked for a clash, by kit id and not by colour. A
  // pair outside the table leaves the loaded kit as it is.
  if (kits[WV_KIT_AWAY].kitType == WV_KITTYPE_FURTHER) {
    const std::int32_t blank = WV_clashBlankKit(kits[WV_KIT_HOME].kitID, kits[WV_KIT_AWAY].kitID);
    if (blank != 0) WV_makeBlankKit(&kits[WV_KIT_AWAY], blank);
  }
}

// Straight-line distance between two colours in RGB, ignoring alpha. Black to white is the
// largest, about 441.7, and equal colours give 0.
float WV_kitColourDistance(std::uint32_t a, std::uint32_t b) {
  float sum = 0.0f;
  for (int shift : {16, 8, 0}) {
    const float d = static_cast<float>((a >> shift) & 0xFF) - static_cast<float>((b >> shift) & 0xFF);
    sum += d * d;
  }
  return std::sqrt(sum);
}

// Compares main shirt colours. The away shirt wins if it is far enough from the home shirt;
// failing that, the visitors' home shirt is chosen if it is strictly farther away, and a tie stays
// with the away shirt.
std::int32_t WV_chooseAwayKitType(const WvKit& home, const WvKit& awayHome, const WvKit& awayAway) {
  const std::uint32_t shirt = WV_kitColourRgb(home.jerseycolor1);
  const float away = WV_kitColourDistance(shirt, WV_kitColourRgb(awayAway.jerseycolor1));
  if (away >= WV_KIT_CLASH_DISTANCE) return WV_KITTYPE_AWAY;
  const float own = WV_kitColourDistance(shirt, WV_kitColourRgb(awayHome.jerseycolor1));
  return own > away ? WV_KITTYPE_HOME : WV_KITTYPE_AWAY;
}

std::int32_t WV_defaultAwayKit(std::int32_t homeTeam, std::int32_t awayTeam) {
  // Local records keep the scene's kits untouched. The colour table must be loaded beforehand:
  // while it is all zero the distances are 0 and the answer is the away kit.
  WvKit home{}, awayHome{}, awayAway{};
  WV_loadKit(&home, nullptr, homeTeam, WV_KITTYPE_HOME);
  WV_loadKit(&awayHome, nullptr, awayTeam, WV_KITTYPE_HOME);
  WV_loadKit(&awayAway, nullptr, awayTeam, WV_KITTYPE_AWAY);
  return WV_chooseAwayKitType(home, awayHome, awayAway);
}
