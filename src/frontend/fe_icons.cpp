// The tactics-icon editor of the club screens: for the ten outfield slots of
// the club's formation, the icons each player carries (manager-mode tables
// "jteamplayerlinks" and "japanspecific") with whether each is usable at the
// slot's position, and the two- and three-player connections the icons
// form. The icon data and its checks are the team AI's checker. Main thread
// only.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "competitions/ldm_database.h"
#include "db/image.h"
#include "db/query.h"
#include "frontend/fe_icons.h"
#include "frontend/fe_tables.h"
#include "platform/asynchloader.h"
#include "platform/big.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "teamai/formation.h"
#include "teamai/formation_format.h"
#include "teamai/tacicon_check.h"
#include "teamai/tacicon_data.h"
#include "teamai/tacicon_format.h"

namespace {

namespace db = DB::PELUX;

// An icon that is switched on but not permitted shows as off, not as a fault.
constexpr std::int32_t kQuietIcon = 12;

// The handlers share this one checker, so the formation chosen by one request and the slots set by
// another meet in the same object.
AI::TacticsIconDataCheck* checker() { return AI::TacticsIconDataCheck::Instance(); }

// Gives 0 when there is no main database or no row for the team; otherwise the first matching row
// decides.
std::int32_t clubFormation(std::int32_t team) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return 0;
  const db::RecordList rows = d->findTable(d->where(db::Condition("teamid", 0, team)), "teams").selectAll();
  return rows.size() > 0 ? rows[0].getInt("formationid") : 0;
}

void replyPlayerIcons(System::KovaString& reply, const GUI::UrlParams& params) {
  const FeIconSlots slots = FE_iconSlots(params);
  for (int k = 0; k < AI::TacticsIconDataCheck::SLOTS; ++k) {
    // This counts icons whose state is not 0, while all four ids and states are sent regardless. A
    // player with four icons and two switched off has iconnum 2.
    GUI_replyAddIndexedInt(reply, k, "iconnum", slots.count[k]);
    for (int l = 0; l < 4; ++l) {
      char key[48];
      // Slot first, then icon, both from 0: the last icon of the last slot is "iconid93". Each
      // number is a single digit, so the joined pair cannot be misread.
      std::snprintf(key, sizeof key, "iconid%d%d", k, l);
      GUI_replyAddNamedInt(reply, key, slots.icon[k][l]);
      std::snprintf(key, sizeof key, "iconstate%d%d", k, l);
      GUI_replyAddNamedInt(reply, key, slots.state[k][l]);
    }
  }
}

// Outside a match nobody has handed the team AI its archive: the editor
// reads "tacicon.big" and the formation index out of the AI archive itself
// and keeps them for the process (the match hands its own over each time).
constexpr const char* kAiArchive = "data/cmn/be/ai.big";

void ensureArchives() {
  std::size_t size = 0;
  // Finding the permission member means that an archive has already been handed over, by a match
  // or an earlier call, so nothing is read again.
  if (TACTICSICON_findMember(TACICON_PERMISSION_MEMBER, &size)) return;
  static std::vector<std::uint8_t> ai;
  if (ai.empty()) {
    // A busy loader is not waited for. The buffer stays empty, so a later load_start tries again.
    if (System::AsynchLoader::state() != System::AsynchLoader::kIdle) return;
    void* block = System::AsynchLoader::loadNow(kAiArchive, true, 0);
    if (!block) {
      PRINT_print(PRINT_GENERAL, "tactics icons: %s could not be read\n", kAiArchive);
      return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    // The bytes are copied before the loader's block is freed. The addresses handed on below point
    // into the static copy, which is filled once and must not be resized afterwards.
    ai.assign(bytes, bytes + MEM_blockSize(block));
    MEM_free(block);
  }
  std::uint32_t offset = 0, length = 0;
  if (BIG_findEntry(ai.data(), ai.size(), TACICON_ARCHIVE_NAME, 0, &offset, &length))
    TACTICSICON_setArchive(ai.data() + offset, length);
  // An index already present is kept, so one that a match has loaded is not replaced.
  if (FORMATION_indexCount() == 0 && BIG_findEntry(ai.data(), ai.size(), FORMATION_ARCHIVE_NAME, 0, &offset, &length))
    FORMATION_loadIndex(ai.data() + offset, length);
}

void loadStart(System::KovaString& reply, const GUI::UrlParams&) {
  // The archive has to be in place before the checker loads its tables from it.
  ensureArchives();
  checker()->LoadTables();
  GUI_replyAddNamedInt(reply, "dummy", 1);
}
FE_DATA("tactics_icon_data_load_start", loadStart);

void loadEnd(System::KovaString& reply, const GUI::UrlParams&) {
  // Second half of the load: the permissions are parsed here, so the page must send load_start
  // before load_end.
  checker()->ParsePermissions();
  GUI_replyAddNamedInt(reply, "done", 1);
}
FE_DATA("tactics_icon_data_load_end", loadEnd);

void purge(const GUI::UrlParams&) { AI::TacticsIconDataCheck::Destroy(); }
FE_COMMAND("tactics_icon_data_purge", purge);

void formationChange(const GUI::UrlParams& params) {
  const char* name = params.getString("formationname");
  // A missing name is passed as an empty string. Selecting comes first so that the combinations
  // are built with the new formation in place.
  checker()->SelectFormation(name ? name : "");
  checker()->BuildCombinations();
}
FE_COMMAND("tactics_icon_formation_change", formationChange);

void single(System::KovaString& reply, const GUI::UrlParams& params) {
  replyPlayerIcons(reply, params);
  GUI_replyAddNamedInt(reply, "connectdatanum", 0);
}
FE_DATA("tactics_icon_single", single);

void connections(System::KovaString& reply, const GUI::UrlParams& params, int width) {
  // This does more than fill the reply: FE_iconSlots also sets the checker's ten slots, so it must
  // run before the connections are counted and read.
  replyPlayerIcons(reply, params);
  AI::TacticsIconDataCheck* c = checker();
  const std::int32_t n = width == 2 ? c->GetPairCount() : c->GetTripleCount();
  GUI_replyAddNamedInt(reply, "connectnum", n);
  for (std::int32_t i = 0; i < n; ++i) {
    // For pairs the third element stays 0 and is not written out, since the text is built for two
    // members.
    std::int32_t slot[3] = {}, icon[3] = {};
    for (int m = 0; m < width; ++m) {
      slot[m] = width == 2 ? c->GetPairSlot(i, m) : c->GetTripleSlot(i, m);
      icon[m] = width == 2 ? c->GetPairIcon(i, m) : c->GetTripleIcon(i, m);
    }
    const System::KovaString text = width == 2 ? FE_iconConnectionText(2, slot, icon) : FE_iconConnectionText(3, slot, icon);
    GUI_replyAddIndexedStr(reply, i, "connectdata", text);
  }
}

void doubles(System::KovaString& reply, const GUI::UrlParams& params) { connections(reply, params, 2); }
FE_DATA("tactics_icon_double", doubles);

void triples(System::KovaString& reply, const GUI::UrlParams& params) { connections(reply, params, 3); }
FE_DATA("tactics_icon_triple", triples);

}  // namespace

std::int32_t FE_iconState(std::int32_t iconId, bool switchedOn, bool permitted) {
  // Examples: an icon 5 that is on but not permitted gives 1, icon 12 in the same case gives 0,
  // and either gives 2 when permitted.
  if (iconId == 0 || !switchedOn) return 0;
  if (permitted) return 2;
  return iconId == kQuietIcon ? 0 : 1;
}

System::KovaString FE_iconConnectionText(int members, const std::int32_t slot[], const std::int32_t icon[]) {
  System::KovaString out;
  // Room for the longest part: "=POS" and "ICON" take 8 characters, two full negative 32-bit
  // numbers 22, and the terminator 1, 31 in all.
  char part[32];
  for (int m = 0; m < members && m < 3; ++m) {
    // Slots 3 and 7 with icons 5 and 12 give "POS03ICON05=POS07ICON12".
    std::snprintf(part, sizeof part, "%sPOS%02dICON%02d", m > 0 ? "=" : "", static_cast<int>(slot[m]),
                  static_cast<int>(icon[m]));
    out.append(System::KovaString(part));
  }
  return out;
}

FeIconSlots FE_iconSlots(const GUI::UrlParams& params) {
  FeIconSlots out{};
  const std::int32_t team = params.getInt("team");
  const std::int32_t formation = clubFormation(team);
  // A formation the index does not know leaves every code 0.
  std::int32_t codes[1 + FORMATION_OUTFIELD_SLOTS] = {};
  FORMATION_getPositionCodes(formation, codes);
  LDM::LdmDatabase* ldm = LDM::LdmDatabase::instance();
  AI::TacticsIconDataCheck* c = checker();
  for (int i = 0; i < AI::TacticsIconDataCheck::SLOTS; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "player%d", i);
    const std::int32_t player = params.getInt(key);
    // The mask belongs to the player's link with this club, while the icon ids below are looked up
    // by player alone.
    const std::int32_t mask = ldm->getInt2("jteamplayerlinks", "tacticaliconstatus", team, player);
    for (int e = 0; e < 4; ++e) {
      char column[40];
      std::snprintf(column, sizeof column, "tacticaliconid%d", e + 1);
      const std::int32_t icon = ldm->getInt("japanspecific", column, player);
      // Bit e switches the icon of column e + 1. A mask of 5 (binary 0101) turns on the first and
      // third icons.
      const bool on = (mask >> e & 1) != 0;
      // The checker is asked only about an icon that exists and is switched on.
      const bool permitted = on && icon != 0 && c->IsPermitted(codes[i], icon, formation) != 0;
      out.icon[i][e] = icon;
      out.state[i][e] = FE_iconState(icon, on, permitted);
      if (out.state[i][e] != 0) ++out.count[i];
    }
    // The checker receives all four ids, including icons that are off or not permitted; the states
    // are not passed to it.
    c->SetSlot(i, codes[i], out.icon[i], formation);
  }
  return out;
}
