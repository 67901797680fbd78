// The scene variable block: one static record of plain fields that the game
// writes and compiled scenes read by name (through the binding table). The
// figure numbers are 0-10 home, 11-21 away, 22 the referee, 23 and 24 the
// linesmen. The block is saved whole into a replay file's state record, so its
// size is fixed (kSceneVarsBytes); every field is 32 bits wide or built of
// 32-bit words (addresses are 32-bit, through port::toAddr32).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kSceneVarsBytes = 116848;
constexpr int WV_FIGURES = 25;

enum { WV_TEAM_HOME = 0, WV_TEAM_AWAY = 1 };
enum { WV_KIT_HOME = 0, WV_KIT_HOMEGOALIE, WV_KIT_AWAY, WV_KIT_AWAYGOALIE, WV_KIT_REF, WV_KIT_COUNT };
constexpr int WV_KIT_LINESMEN = WV_KIT_REF;  // the linesmen wear the referee's record
enum { WV_CROWD_EMPTY = 0, WV_CROWD_PARTIAL, WV_CROWD_FULL, WV_CROWD_GROUPS };
enum {
  WV_BANNER_BANNERA = 0,
  WV_BANNER_BANNERB,
  WV_BANNER_BANNERC,
  WV_BANNER_FLAGA,
  WV_BANNER_FLAGB,
  WV_BANNER_FLAGC,
  WV_BANNER_LOGOA,
  WV_BANNER_LOGOB,
  WV_BANNERS
};

struct WvMatrix {
  float m[16];
};

struct WvLodBand {
  float fNear;
  float fFar;
};

struct WvGeneral {
  std::int32_t nProductID;
  std::int32_t bFloodlit;
  std::int32_t bRaining;
  std::int32_t nSkyKind;
  std::int32_t nFigures;
  std::int32_t nHomeFigures;
  std::int32_t nAwayFigures;
  std::int32_t nOfficials;
  float eye[3];
  float heading;
  float pitch;
  float roll;
  float fov;
  float nearPlane;
  float farPlane;
  std::int32_t nShadowLights;
  std::int32_t shadowWords[2];
};

struct WvLighting {
  float shadowColour[4][4];
  struct {
    WvMatrix transform;
    std::int32_t bActive;
  } lightTuneSphere;
};

struct WvKit {
  std::int32_t unused[6];
  std::int32_t jerseycolor1, jerseycolor2, jerseycolor3, numbercolor, namecolor;
  std::int32_t shortcolor1, shortcolor2, shortcolor3, shortnumbercolor, sockcolor1, sockcolor2;
  std::int32_t kitID;
  std::int32_t transitionId;
  std::int32_t kitType;
  std::int32_t unused2;
  std::int32_t nDryWet;
  std::int32_t wetkit;
  std::int32_t crowdKitID;
  std::int32_t collargeometry;
  std::uint8_t flagBytes[2];
  std::uint8_t pad[2];
  std::int32_t kitfont, numberplacementfront, numberplacementback, nameplacement, shortnumberplacement;
  float shortnumberx, shortnumbery;
  std::int32_t shortnumberfontsize, jerseyfontsize, jerseydoubledigitfontsize;
};

struct WvFigure {
  float position[3];
  WvMatrix transform;
  std::uint32_t pose;  // 32-bit address of the figure's pose buffer
  WvMatrix shadowTransform[4];
  std::int32_t bDrawShadow[4];
  std::int32_t bShowNumber;
  float fVariation;
  std::int32_t bGlovesEnabled, bHandsEnabled;
  std::int32_t bSleeveShortCaptain, bSleeveShortLeft, bSleeveShortRight;
  std::int32_t bSleeveLongCaptain, bSleeveLongLeft, bSleeveLongRight;
  std::int32_t bNumberBack, bNumberFront, bShortNumber1, bShortNumber2, bName1, bName2;
  std::int32_t bRedCardLeft, bRedCardRight, bYellowCardLeft, bYellowCardRight;
  std::int32_t nCollarType;
  std::int32_t bVCollar, bSCollar, bSCollar2, bRCollar, bSRCollar, bSRCollar2;
  std::int32_t nSockType;
  std::int32_t bSSocks, bHiSocks, bLoSocks, bSSocks_Slim, bHSocks_Slim, bLoSocks_Slim;
  std::int32_t bAccsBraceletL, bAccsBraceletR, bAccsEarringL, bAccsEarringR, bAccsFingertapeL,
      bAccsFingertapeR, bAccsGoggles, bAccsHeadband, bAccsKneesockL, bAccsKneesockR, bAccsNecklace,
      bAccsWristtapeL, bAccsWristtapeR, bAccsAnklesock;
  std::int32_t bFlagLeft, bFlagRight;
  std::int32_t flagBlock[8];
  std::int32_t iRenderingKit, iCrowdKit, iCleatID, nAccsColour, bOnField;
  std::int32_t refresh;
  std::uint16_t numberText[4];
  char name1[32];
  char name2[32];
  std::int32_t nJerseyNumber, nPlayerId, nLastPlayerId, bGoalkeeper;
  std::int32_t nHeadTypeID, nHairTypeHiDetID, nHairTypeID, nHairTextureID, nHairColourID, nFacialHairStyleID;
  float fScaleVertical, fScaleHorizontal, fScaleDepth;
  std::int32_t nHeightCm, nWeightKg;
  std::int32_t nSide, nSlot, nKitIndex;
  float fDepthOfField;
  std::int32_t bGlow;
};

struct WvAllPlayers {
  std::int32_t nPS2KValue;
  WvLodBand high, medium, low, superLow, headHigh, headMedium, headLow, shadowHigh, shadowLow;
  std::int32_t nHighLOD;
  std::uint8_t bFiguresVisible, bLinesmenVisible, bRefereeVisible, pad;
};

struct WvBall {
  WvMatrix transform;
  WvMatrix transformHUD;
  WvMatrix shadowTransform[4];
  std::int32_t bDrawShadow[4];
  std::int32_t nWhichBall;
  WvLodBand high, low;
  float position[3];
};

struct WvStadium {
  WvMatrix skytransform;
  std::int32_t nSkyEnable, nPitchDetailEnable, nPitchShadowEnable, nCrowdEnable, nSLEEnable, nTrackEnable,
      nCrowdNetsEnable;
  std::int32_t nWhichStadium, nWhichBigFile;
  float fLightInterpolation0, fLightInterpolation1;
  std::int32_t nPS2KValue;
  std::int32_t nBanner[2];
  std::int32_t nBannerColour[2][2];
  std::int32_t nBannerAssignment[2][WV_BANNERS];
  std::int32_t bPitchLineEnable, bCornerFlagsEnable;
  float fDepthOfField;
  float fFarClip;  // the stadium's far clip distance (pitch units)
  std::int32_t nCrowdAnimation;  // the crowd-animation switch (no scene name)
};

struct WvCrowdGroup {
  std::int32_t nColour, nSeatColour, nAttendance;
  std::int32_t nAnimationFrame[4];
};

struct WvCornerFlag {
  WvMatrix transform;
  std::int32_t nAnimationFrame;
};

struct WvNet {
  WvMatrix transform;
  std::int32_t bEnable, nModel, k;
};

// The scene's names of the small crowd flags: aFlag[WV_TEAM_HOME][0..15] and
// aFlag[WV_TEAM_AWAY][0..10] name records i and 15 + i of the 30 flag records
// (home 0-14, away 15-29).
constexpr int WV_SMALL_FLAGS_HOME = 16;
constexpr int WV_SMALL_FLAGS_AWAY = 11;
constexpr int WV_SMALL_FLAG_RECORDS = 30;
constexpr int WV_SMALL_FLAG_SIDE_RECORDS = 15;

struct WvSmallFlag {
  WvMatrix transform;
  std::int32_t nWhichFlag;  // 0 none, 1 or 2 the flag model
  std::int32_t variant;     // 0..2, the waving speed
  float position[4];        // x, y, z, 1
  float angles[3];          // degrees about x, y and z
  float scale[4];           // x, y, z, 1
  float light;
};

struct WvSmallFlags {
  WvSmallFlag aFlag[WV_SMALL_FLAG_RECORDS];
  std::int32_t renderFlags;
};

// The overlay words the match scene set-up writes every frame and the clock
// and indicator modules read.
enum {
  WV_OVERLAY_CROWD_EFFECTS = 0,  // four floats: the shares of flags, flares, flashes and streamers
  WV_OVERLAY_CLOCK_ON = 8,       // the clock is shown
  WV_OVERLAY_CLOCK_SECONDS = 9,  // game seconds on the clock
  WV_OVERLAY_STOPPAGE = 10,      // seconds beyond the period's end
  WV_OVERLAY_HOME_SCORE = 11,
  WV_OVERLAY_AWAY_SCORE = 12,
  WV_OVERLAY_SCORE_BAR_ON = 13,  // the score-and-clock bar is shown
  WV_OVERLAY_MESSAGE_SHOWN = 14,  // a message is shown on the bar and the board
  WV_OVERLAY_PENALTIES = 16,      // 2 x 5 shoot-out results (0 not taken, 1 scored, 2 missed)
  WV_OVERLAY_MARKER_COLOURS = 26,  // four marker colours (0xAARRGGBB)
  WV_OVERLAY_RADAR_ON = 30,
  WV_OVERLAY_INDICATORS_ON = 31,  // the indicator master (visual indicators on, figures shown)
};

struct WvPitch {
  WvMatrix detailtransform;
  std::int32_t nMowPattern, nDryWet, nLevelOfWear, nCondition, nPS2KValue;
  std::uint8_t cleared, pad[3];
  std::int32_t width, length, penaltyWidth, penaltyDepth, goalAreaWidth, goalAreaDepth, circleRadius;
  float unitsA, unitsB;
  std::int32_t more[6];
};

struct WvTrophy {
  std::int32_t bRender;
  WvMatrix transform;
  std::int32_t nWhichTrophy;
};

// Every field the set-up and the modules name; the block pads it to its fixed size.
struct SceneVarsFields {
  WvGeneral general;
  WvLighting lighting;
  WvKit kit[WV_KIT_COUNT];
  WvFigure player[WV_FIGURES];
  WvAllPlayers allplayers;
  WvBall ball;
  WvStadium stadium;
  WvCrowdGroup crowdGroup[WV_CROWD_GROUPS];
  std::int32_t adboardTextures;
  WvCornerFlag cornerFlags[4];
  WvNet net[2];
  WvSmallFlags smallFlags;
  std::int32_t overlay[64];  // crowd effect fractions, clock words, on-screen switches (WV_OVERLAY_*)
  WvPitch pitch;
  WvTrophy trophy;
  float gauge[2];
  std::int32_t gaugeState[2];
  std::int32_t inputRates[3];
  std::int32_t homeTeam, awayTeam;
  std::int32_t debugCamera[4];
  std::int32_t zero;
  // Pointer variables (32-bit addresses) that receive the adboard model's
  // scrolling texture offsets at model load.
  std::uint32_t rmadUVOffset[2];
};

struct SceneVars : SceneVarsFields {
  std::uint8_t reserved[kSceneVarsBytes - sizeof(SceneVarsFields)];
};
static_assert(sizeof(SceneVars) == kSceneVarsBytes, "the scene block has the replay record's size");

extern SceneVars g_sceneVars;
