// The binding table is built once, in its fixed order, from the scene variable
// block's fields and the render methods; the hash lives only while a scene
// loads.
#include "scene/core/sgsm_binding.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/containers.h"
#include "platform/print.h"
#include "scene/core/rendermethods.h"
#include "scene/core/scenefont.h"
#include "scene/core/scenevars.h"

void SGSM_doNothing(SgrRenderObject*, void*) {}
// Kept apart from SGSM_doNothing because the LOADCB_ names are bound to a function without
// arguments; a pointer has to be called through the type it was made from.
void SGSM_doNothingCallback() {}

namespace {

// Binds the font buffer's pass methods, which take no arguments, in the
// render-method form.
void rmFontBufferInit(SgrRenderObject*, void*) { RMFONTBUFFER_init(); }
// Needed for the same reason as the init wrapper: table entries are called with two arguments, and
// RMFONTBUFFER_render takes none, so its address can't be bound directly.
void rmFontBufferRender(SgrRenderObject*, void*) { RMFONTBUFFER_render(); }

// Three parallel lists: index i in each one describes the same binding. The position is visible
// outside through SGSM_bindingTable and SGSM_isBindingFunction, so the order of the add calls is
// part of the contract; inserting one in the middle shifts every index after it.
struct Table {
  std::vector<std::string> names;
  // The address is untyped, so whoever resolves a name must already know the type of the variable
  // or function behind it. The name pointers stay null until the constructor's last loop.
  std::vector<SGSM::Binding> entries;
  // True for render methods and load callbacks, false for variables; this is what separates
  // SGSM_resolveVariable from SGSM_resolveFunction.
  std::vector<bool> functions;

  // Appends to all three lists together, which keeps their indices in step. The entry's name is
  // left null because the string may still move when the names list grows.
  void add(std::string name, void* address, bool function = false) {
    names.push_back(std::move(name));
    entries.push_back({nullptr, address});
    functions.push_back(function);
  }
  // Stores the method's address as a plain pointer; it must be cast back to SgsmRenderMethod
  // before it is called.
  void method(const char* name, SgsmRenderMethod fn) { add(name, reinterpret_cast<void*>(fn), true); }

  // Takes only addresses inside g_sceneVars and reads no values, so later changes to the scene
  // variables show through the bindings without rebuilding the table.
  Table() {
    SceneVars& v = g_sceneVars;
    // Sides appear in binding names as this constant's text and not as a digit:
    // "stadium.nBanner[WV_TEAM_HOME]" is found, "stadium.nBanner[0]" is not.
    const char* team[2] = {"WV_TEAM_HOME", "WV_TEAM_AWAY"};
    const char* banner[WV_BANNERS] = {"BANNERA", "BANNERB", "BANNERC", "FLAGA", "FLAGB", "FLAGC", "LOGOA", "LOGOB"};
    // Appends a numeric subscript: idx("ball.shadowTransform", 2) gives "ball.shadowTransform[2]".
    auto idx = [](const std::string& base, int i) { return base + "[" + std::to_string(i) + "]"; };

    add("general.nProductID", &v.general.nProductID);

    WvStadium& s = v.stadium;
    add("stadium.fLightInterpolation0", &s.fLightInterpolation0);
    add("stadium.fLightInterpolation1", &s.fLightInterpolation1);
    add("stadium.skytransform", &s.skytransform);
    add("stadium.nSkyEnable", &s.nSkyEnable);
    add("stadium.nPitchDetailEnable", &s.nPitchDetailEnable);
    add("stadium.nPitchShadowEnable", &s.nPitchShadowEnable);
    add("stadium.nCrowdEnable", &s.nCrowdEnable);
    add("stadium.nSLEEnable", &s.nSLEEnable);
    add("stadium.nTrackEnable", &s.nTrackEnable);
    add("stadium.nCrowdNetsEnable", &s.nCrowdNetsEnable);
    add("stadium.nWhichStadium", &s.nWhichStadium);
    add("stadium.nWhichBigFile", &s.nWhichBigFile);
    add("stadium.nPS2KValue", &s.nPS2KValue);
    for (int t = 0; t < 2; ++t) add(std::string("stadium.nBanner[") + team[t] + "]", &s.nBanner[t]);
    for (int t = 0; t < 2; ++t)
      for (int c = 0; c < 2; ++c)
        add(idx(std::string("stadium.nBannerColour[") + team[t] + "]", c), &s.nBannerColour[t][c]);
    // Both subscripts are spelled out here, so t = 1, b = 3 gives
    // "stadium.nBannerAssignment[WV_TEAM_AWAY][WV_BANNER_FLAGA]" for nBannerAssignment[1][3].
    for (int t = 0; t < 2; ++t)
      for (int b = 0; b < WV_BANNERS; ++b)
        add(std::string("stadium.nBannerAssignment[") + team[t] + "][WV_BANNER_" + banner[b] + "]",
            &s.nBannerAssignment[t][b]);
    add("stadium.bPitchLineEnable", &s.bPitchLineEnable);
    add("stadium.bCornerFlagsEnable", &s.bCornerFlagsEnable);

    // The constants and the names below are paired by position; the record is picked by the
    // constant, so the names stay right whatever values the constants have.
    const int groups[3] = {WV_CROWD_FULL, WV_CROWD_PARTIAL, WV_CROWD_EMPTY};
    const char* groupName[3] = {"crowd.group[WV_CROWD_FULL]", "crowd.group[WV_CROWD_PARTIAL]",
                                "crowd.group[WV_CROWD_EMPTY]"};
    for (int g = 0; g < 3; ++g) add(std::string(groupName[g]) + ".nColour", &v.crowdGroup[groups[g]].nColour);
    for (int g = 0; g < 3; ++g)
      add(std::string(groupName[g]) + ".nSeatColour", &v.crowdGroup[groups[g]].nSeatColour);
    for (int g = 0; g < 3; ++g)
      add(std::string(groupName[g]) + ".nAttendance", &v.crowdGroup[groups[g]].nAttendance);
    // The frame is the outer loop: frame 0 of the full, partial and empty groups comes first, then
    // frame 1 of each, giving twelve entries.
    for (int k = 0; k < 4; ++k)
      for (int g = 0; g < 3; ++g)
        add(idx(std::string(groupName[g]) + ".nAnimationFrame", k), &v.crowdGroup[groups[g]].nAnimationFrame[k]);

    add("pitch.nMowPattern", &v.pitch.nMowPattern);
    add("pitch.nDryWet", &v.pitch.nDryWet);
    add("pitch.nLevelOfWear", &v.pitch.nLevelOfWear);
    add("pitch.nCondition", &v.pitch.nCondition);
    add("pitch.nPS2KValue", &v.pitch.nPS2KValue);
    add("pitch.detailtransform", &v.pitch.detailtransform);

    add("ball.transform", &v.ball.transform);
    add("ball.transformHUD", &v.ball.transformHUD);
    for (int i = 0; i < 4; ++i) {
      add(idx("ball.shadowTransform", i), &v.ball.shadowTransform[i]);
      add(idx("ball.bDrawShadow", i), &v.ball.bDrawShadow[i]);
    }
    add("ball.nWhichBall", &v.ball.nWhichBall);
    add("ball.high.fNear", &v.ball.high.fNear);
    add("ball.high.fFar", &v.ball.high.fFar);
    add("ball.low.fNear", &v.ball.low.fNear);
    add("ball.low.fFar", &v.ball.low.fFar);

    for (int i = 0; i < 4; ++i) add(idx("lighting.shadowColour", i), &v.lighting.shadowColour[i]);
    // Adds the same two names twice, which takes four table positions. Both copies hold the same
    // address, so it makes no difference to a resolved pointer which copy the hash keeps, but
    // dropping one pass would move all later indices.
    for (int twice = 0; twice < 2; ++twice) {
      add("lighting.lightTuneSphere.transform", &v.lighting.lightTuneSphere.transform);
      add("lighting.lightTuneSphere.bActive", &v.lighting.lightTuneSphere.bActive);
    }

    for (int t = 0; t < 2; ++t) {
      const std::string n = std::string("net[") + team[t] + "]";
      add(n + ".transform", &v.net[t].transform);
      add(n + ".nModel", &v.net[t].nModel);
      add(n + ".bEnable", &v.net[t].bEnable);
      add(n + ".k", &v.net[t].k);
    }
    for (int i = 0; i < 4; ++i) {
      add(idx("cornerFlags", i) + ".transform", &v.cornerFlags[i].transform);
      add(idx("cornerFlags", i) + ".nAnimationFrame", &v.cornerFlags[i].nAnimationFrame);
    }

    const int flagCount[2] = {WV_SMALL_FLAGS_HOME, WV_SMALL_FLAGS_AWAY};
    // The field is the outer loop, so the table lists all whole records first, then all
    // transforms, then all nWhichFlag entries, with the home flags before the away flags in each
    // run.
    for (int field = 0; field < 3; ++field)
      for (int t = 0; t < 2; ++t)
        for (int i = 0; i < flagCount[t]; ++i) {
          // Each side owns a fixed stretch of records, however many flags it uses: away flag 0 is
          // record WV_SMALL_FLAG_SIDE_RECORDS, not the one after the last home flag.
          WvSmallFlag& f = v.smallFlags.aFlag[t * WV_SMALL_FLAG_SIDE_RECORDS + i];
          const std::string n = idx(std::string("smallFlags.aFlag[") + team[t] + "]", i);
          if (field == 0) add(n, &f);
          if (field == 1) add(n + ".transform", &f.transform);
          if (field == 2) add(n + ".nWhichFlag", &f.nWhichFlag);
        }
    add("smallFlags.renderFlags", &v.smallFlags.renderFlags);

    method("RMFLAG_init", RMFLAG_init);
    method("RMFLAG_render", RMFLAG_render);
    // Goes through the local wrapper, since RMFONTBUFFER_init itself doesn't have the
    // render-method signature.
    method("RMFONTBUFFER_init", rmFontBufferInit);
    method("RMFONTBUFFER_render", rmFontBufferRender);
    method("RMTROPHY_init", RMTROPHY_init);
    method("RMTROPHY_render", RMTROPHY_render);

    add("trophy.nWhichTrophy", &v.trophy.nWhichTrophy);
    add("trophy.bRender", &v.trophy.bRender);
    add("trophy.transform", &v.trophy.transform);
    // The bound name and the field differ here; scene data is matched against the string, so
    // renaming the field is harmless while changing the string breaks the lookup.
    add("adboard.nTextures", &v.adboardTextures);

    WvAllPlayers& a = v.allplayers;
    add("allplayers.nPS2KValue", &a.nPS2KValue);
    const struct {
      const char* name;
      WvLodBand* band;
    } bands[] = {{"high", &a.high},         {"medium", &a.medium},         {"low", &a.low},
                 {"superLow", &a.superLow}, {"shadowHigh", &a.shadowHigh}, {"shadowLow", &a.shadowLow},
                 {"headHigh", &a.headHigh}, {"headMedium", &a.headMedium}, {"headLow", &a.headLow}};
    // Each band gives two neighbouring entries, near then far, such as "allplayers.superLow.fNear"
    // followed by "allplayers.superLow.fFar".
    for (const auto& b : bands) {
      add(std::string("allplayers.") + b.name + ".fNear", &b.band->fNear);
      add(std::string("allplayers.") + b.name + ".fFar", &b.band->fFar);
    }
    add("allplayers.nHighLOD", &a.nHighLOD);

    method("RMSCREENFX_init", RMSCREENFX_init);
    method("RMSCREENFX_render", RMSCREENFX_render);
    method("RMSCREENFX_renderSkyFog", RMSCREENFX_renderSkyFog);
    method("RMSCREENFX_purge", SGSM_doNothing);
    method("RMPLAYER_init", RMPLAYER_init);
    method("RMPLAYER_render", RMPLAYER_render);
    method("RMPLAYER_purge", SGSM_doNothing);
    method("RMINDICATOR_init", RMINDICATOR_init);
    method("RMINDICATOR_render", RMINDICATOR_render);
    method("RMINDICATOR_purge", RMINDICATOR_purge);
    method("RMNET_init", RMNET_init);
    method("RMNET_render", RMNET_render);
    method("RMNET_purge", RMNET_purge);
    method("RMSOFTSHADOW_init", RMSOFTSHADOW_init);
    method("RMSOFTSHADOW_render", RMSOFTSHADOW_render);
    method("RMSOFTSHADOW_purge", RMSOFTSHADOW_purge);
    method("RMGRASS_init", RMGRASS_init);
    method("RMGRASS_render", RMGRASS_render);
    method("RMGRASS_purge", RMGRASS_purge);
    method("RMSTADIUM_init", RMSTADIUM_init);
    method("RMSTADIUM_render", RMSTADIUM_render);
    method("RMSTADIUM_purge", RMSTADIUM_purge);
    method("RMPITCH_init", RMPITCH_init);
    method("RMPITCH_render", SGSM_doNothing);
    method("RMPITCH_purge", SGSM_doNothing);
    method("RMCORNER_init", RMCORNER_init);
    method("RMCORNER_render", RMCORNER_render);
    method("RMCORNER_purge", SGSM_doNothing);
    method("RMCLOCK_init", RMCLOCK_init);
    method("RMCLOCK_render", RMCLOCK_render);
    method("RMCLOCK_purge", SGSM_doNothing);
    method("RMLINE_init", RMLINE_init);
    method("RMLINE_render", RMLINE_render);
    method("RMLINE_purge", SGSM_doNothing);
    method("RMTV_Init_Textures", RMTV_Init_Textures);
    method("RMTV_Purge_Textures", SGSM_doNothing);
    method("RMTransitions_Init_Textures", RMTransitions_Init_Textures);
    method("RMTransitions_Purge_Textures", SGSM_doNothing);
    method("RMBALLSHADOW_render", RMBALLSHADOW_render);
    method("RMDRAWONFIELD_init", RMDRAWONFIELD_init);
    method("RMDRAWONFIELD_cleanup", RMDRAWONFIELD_cleanup);
    method("RMINDICATORONFIELD_init", RMINDICATORONFIELD_init);
    method("RMINDICATORONFIELD_render", RMINDICATORONFIELD_render);
    method("RMINDICATORONFIELD_cleanup", SGSM_doNothing);
    method("RMCAMERAOP_setForPitch", RMCAMERAOP_setForPitch);
    method("RMCAMERAOP_resetToDefault", RMCAMERAOP_resetToDefault);

    add("zero", &v.zero);

    const char* kitName[6] = {"WV_KIT_HOMEGOALIE", "WV_KIT_HOME", "WV_KIT_AWAYGOALIE",
                              "WV_KIT_AWAY",       "WV_KIT_REF",  "WV_KIT_LINESMEN"};
    // Must stay in the same order as kitName: position k supplies the text from one array and the
    // record index from the other.
    const int kitIndex[6] = {WV_KIT_HOMEGOALIE, WV_KIT_HOME, WV_KIT_AWAYGOALIE,
                             WV_KIT_AWAY,       WV_KIT_REF,  WV_KIT_LINESMEN};
    // Only the home and away kits get a transitionId binding; the loops that follow cover all six
    // kits.
    add("kit[WV_KIT_HOME].transitionId", &v.kit[WV_KIT_HOME].transitionId);
    add("kit[WV_KIT_AWAY].transitionId", &v.kit[WV_KIT_AWAY].transitionId);
    for (int k = 0; k < 6; ++k) add(std::string("kit[") + kitName[k] + "].kitID", &v.kit[kitIndex[k]].kitID);
    for (int k = 0; k < 6; ++k)
      add(std::string("kit[") + kitName[k] + "].crowdKitID", &v.kit[kitIndex[k]].crowdKitID);
    for (int k = 0; k < 6; ++k) add(std::string("kit[") + kitName[k] + "].nDryWet", &v.kit[kitIndex[k]].nDryWet);

    for (int i = 0; i < WV_FIGURES; ++i) addFigure(i);

    const char* callbacks[] = {"LOADCB_beginPlayers",  "LOADCB_initPSscene",  "LOADCB_initscene",
                               "LOADCB_initstadium",   "LOADCB_donehometeam", "LOADCB_doneawayteam",
                               "LOADCB_doneplayers",   "LOADCB_doneinitscene", "LOADCB_purgescene",
                               "LOADCB_loadAuxBigs"};
    // All ten names share one address and are flagged as functions, so SGSM_resolveFunction finds
    // them, but they take no arguments, unlike the render methods under the same flag.
    for (const char* c : callbacks) add(c, reinterpret_cast<void*>(SGSM_doNothingCallback), true);

    add("rmad.pVarItarUVOffset0", &v.rmadUVOffset[0]);
    add("rmad.pVarItarUVOffset1", &v.rmadUVOffset[1]);

    // Has to run after the last add. Growing the names list moves its strings, and a short string
    // may keep its characters inside the object, so a c_str() taken earlier could dangle. For the
    // same reason nothing may be added afterwards.
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].name = names[i].c_str();
  }

  // Adds 63 entries for each figure, so the same field of the next figure normally lies 63 places
  // on. The whole record comes last, at offset 62 from the figure's first entry.
  void addFigure(int i) {
    WvFigure& p = g_sceneVars.player[i];
    const std::string n = "player[" + std::to_string(i) + "].";
    auto f = [&](const char* field, void* address) { add(n + field, address); };
    f("transform", &p.transform);
    f("pose", &p.pose);
    // The temporary string lives until the end of the full call, and add stores its own joined
    // copy, so passing c_str() here leaves no pointer behind.
    for (int k = 0; k < 4; ++k) f(("shadowTransform[" + std::to_string(k) + "]").c_str(), &p.shadowTransform[k]);
    for (int k = 0; k < 4; ++k) f(("bDrawShadow[" + std::to_string(k) + "]").c_str(), &p.bDrawShadow[k]);
    f("nHeadTypeID", &p.nHeadTypeID);
    f("nHairTypeHiDetID", &p.nHairTypeHiDetID);
    f("nHairTypeID", &p.nHairTypeID);
    f("nHairTextureID", &p.nHairTextureID);
    f("nFacialHairStyleID", &p.nFacialHairStyleID);
    f("nHairColourID", &p.nHairColourID);
    f("iRenderingKit", &p.iRenderingKit);
    f("iCrowdKit", &p.iCrowdKit);
    f("iCleatID", &p.iCleatID);
    f("nJerseyNumber", &p.nJerseyNumber);
    f("bGlovesEnabled", &p.bGlovesEnabled);
    f("bHandsEnabled", &p.bHandsEnabled);
    f("bSleeveShortCaptain", &p.bSleeveShortCaptain);
    f("bSleeveShortLeft", &p.bSleeveShortLeft);
    f("bSleeveShortRight", &p.bSleeveShortRight);
    f("bSleeveLongCaptain", &p.bSleeveLongCaptain);
    f("bSleeveLongLeft", &p.bSleeveLongLeft);
    f("bSleeveLongRight", &p.bSleeveLongRight);
    f("bRedCardLeft", &p.bRedCardLeft);
    f("bRedCardRight", &p.bRedCardRight);
    f("bYellowCardRight", &p.bYellowCardRight);
    f("bYellowCardLeft", &p.bYellowCardLeft);
    f("bFlagRight", &p.bFlagRight);
    f("bFlagLeft", &p.bFlagLeft);
    f("bVCollar", &p.bVCollar);
    f("bSCollar", &p.bSCollar);
    f("bSCollar2", &p.bSCollar2);
    f("bRCollar", &p.bRCollar);
    f("bSRCollar", &p.bSRCollar);
    f("bSRCollar2", &p.bSRCollar2);
    f("bSSocks", &p.bSSocks);
    f("bHiSocks", &p.bHiSocks);
    f("bLoSocks", &p.bLoSocks);
    f("bSSocks_Slim", &p.bSSocks_Slim);
    f("bHSocks_Slim", &p.bHSocks_Slim);
    f("bLoSocks_Slim", &p.bLoSocks_Slim);
    f("bOnField", &p.bOnField);
    const bool last = i == WV_FIGURES - 1;  // the last record names the colour later
    // Exactly one of the two nAccsColour lines runs for a figure, so the count stays at 63. In the
    // last figure the entry lands 13 places later and the 13 accessory flags from bAccsBraceletL
    // to bAccsWristtapeR each move up one.
    if (!last) f("nAccsColour", &p.nAccsColour);
    f("bAccsBraceletL", &p.bAccsBraceletL);
    f("bAccsBraceletR", &p.bAccsBraceletR);
    f("bAccsEarringL", &p.bAccsEarringL);
    f("bAccsEarringR", &p.bAccsEarringR);
    f("bAccsFingertapeL", &p.bAccsFingertapeL);
    f("bAccsFingertapeR", &p.bAccsFingertapeR);
    f("bAccsGoggles", &p.bAccsGoggles);
    f("bAccsHeadband", &p.bAccsHeadband);
    f("bAccsKneesockL", &p.bAccsKneesockL);
    f("bAccsKneesockR", &p.bAccsKneesockR);
    f("bAccsNecklace", &p.bAccsNecklace);
    f("bAccsWristtapeL", &p.bAccsWristtapeL);
    f("bAccsWristtapeR", &p.bAccsWristtapeR);
    if (last) f("nAccsColour", &p.nAccsColour);
    f("bAccsAnklesock", &p.bAccsAnklesock);
    add("player[" + std::to_string(i) + "]", &p);
  }
};

// Built on the first call and kept until the program exits, so the entry pointers and name strings
// handed out stay valid across scene loads.
const Table& table() {
  static const Table t;
  return t;
}

// Null whenever no hash is built; the lookups then miss, while the table itself remains available.
System::HASHTABLE* g_hash = nullptr;

// The table index of a name; -1 when it is not there (or without the hash).
std::int32_t lookup(const char* name) {
  // A null name is turned away here, before it could reach the hash function or strcmp.
  if (!g_hash || !name) return -1;
  // The hash alone would take a stranger that shares a table name's hash:
  // the entry's own name must match as well.
  const std::uint32_t h = System::HASHTABLE::hash(g_hash->seed, name);
  // Walks the bucket's chain by hand instead of judging by the stored value: index 0 is stored as
  // a null pointer, so a null value is a valid hit for "general.nProductID". Comparing the full
  // hash first spares most strcmp calls.
  for (const System::HASHTABLE::Entry* e = g_hash->buckets[h & g_hash->mask]; e; e = e->next)
    if (e->hash == h && std::strcmp(e->key, name) == 0)
      return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(e->value));
  return -1;
}

// An unknown name, a name of the wrong kind and a missing hash all end in the same warning and
// null. Asking for "RMNET_init" as a variable therefore fails, though kind 0 or 2 returns its
// address.
void* resolveAs(const char* name, int kind) {  // kind: 0 any, 1 variable, 2 function
  const std::int32_t i = lookup(name);
  const Table& t = table();
  // For kinds 1 and 2 the function flag must equal (kind == 2): false is wanted for a variable,
  // true for a function.
  if (i >= 0 && (kind == 0 || t.functions[static_cast<std::size_t>(i)] == (kind == 2)))
    return t.entries[static_cast<std::size_t>(i)].address;
  PRINT_print(PRINT_GRAPHICS, "WARNING: couldn't bind '%s' to a variable!\n", name ? name : "(null)");
  return nullptr;
}

}  // namespace

// The pointer carries no length, and its order is that of the add calls. It works without the
// hash, since the table is built on demand.
const SGSM::Binding* SGSM_bindingTable() { return table().entries.data(); }

// Drops an existing hash first, so a repeated call replaces it and doesn't leak. If the new one
// can't be created the old one is already gone, and lookups miss until a later build succeeds.
bool SGSM_buildBindingHash() {
  SGSM_freeBindingHash();
  const Table& t = table();
  // Asks for twice the binding count as the size, which leaves room for short bucket chains.
  g_hash = System::HASHTABLE::create(2 * SGSM_BINDINGS, 0);
  if (!g_hash) return false;
  // The hash keeps each name's table index (a later entry replaces an earlier one).
  for (std::size_t i = 0; i < t.entries.size(); ++i)
    g_hash->insert(t.entries[i].name, reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)));
  return true;
}

// Clearing the pointer lets this be called again, or before any build, with no effect. Addresses
// resolved earlier stay valid because they point at the scene variables and functions, not into
// the hash.
void SGSM_freeBindingHash() {
  if (g_hash) g_hash->destroy();
  g_hash = nullptr;
}

bool SGSM_bindingHashBuilt() { return g_hash != nullptr; }

// Accepts either kind, so the caller can't tell from the result whether it holds a variable or a
// function.
void* SGSM_resolveBinding(const char* name) { return resolveAs(name, 0); }
void* SGSM_resolveVariable(const char* name) { return resolveAs(name, 1); }
void* SGSM_resolveFunction(const char* name) { return resolveAs(name, 2); }

// Takes a table position, not a name, and doesn't need the hash. The range check uses the
// SGSM_BINDINGS constant, so that constant has to change together with the number of add calls; an
// index outside it gives false.
bool SGSM_isBindingFunction(std::int32_t index) {
  return index >= 0 && index < SGSM_BINDINGS && table().functions[static_cast<std::size_t>(index)];
}
