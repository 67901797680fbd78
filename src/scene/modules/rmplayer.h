// The player figures' module: the kit textures' generic recolouring, the
// kit text's characters, the mud that contacts leave on the kits and the
// pose policy that shares the posing of far figures over two frames.
//
// The mud part belongs to the match: its contact listener is registered at
// every match start (headless runs too) and draws from a generator the match
// seeds, so a drawn and a headless run of one seed leave the same mud; the
// drawing only reads the blocks. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// --- Generic kit recolouring ------------------------------------------------------

// Jersey colours 1, 2 and 3 as 0xAARRGGBB.
struct KitColours {
  std::uint32_t colour[3];
};

// One colour (8 bits per channel, 0xRRGGBB) recoloured by the template's rules:
// grey, white or dull areas take colour 1, red areas colour 2, blue areas
// colour 3, each darkened by the pixel's lightness; green and purple areas
// stay. Gives 0xRRGGBB.
std::uint32_t RMPLAYER_recolourRgb(std::uint32_t rgb, const KitColours& colours);
// A 16-bit 1:5:5:5 pixel recoloured; the result has its alpha bit set.
std::uint16_t RMPLAYER_recolour1555(std::uint16_t pixel, const KitColours& colours);
// One compressed 4 x 4 block (8 bytes: two little-endian 5:6:5 end colours
// and two index words), recoloured in place with its indices fixed up.
void RMPLAYER_recolourBlock(std::uint8_t* block, const KitColours& colours);
// A whole texture with its mip levels (from the largest, halving width and
// height while both stay at least 5); compressed levels hold one block per 4 x 4
// pixels, a partial block counted whole. Levels that do not fit in `bytes`
// are left alone. Returns the number of levels recoloured.
int RMPLAYER_recolourKitTexture(std::uint8_t* data, std::size_t bytes, int width, int height, int levels,
                                bool compressed, const KitColours& colours);

// --- Kit text -----------------------------------------------------------------------

// The shirt name upper-cased character by character: a "TOUPPER/%04X" key
// gives a character's upper case; otherwise characters below 256 follow the
// single-byte rule and others stay.
std::u16string RMPLAYER_kitName(const std::u16string& name);
// The jersey font size of a shirt number (double-digit numbers their own size),
// taken as 3 outside 3..120.
std::int32_t RMPLAYER_numberFontSize(std::int32_t number, std::int32_t jerseySize, std::int32_t doubleDigitSize);
// A name cut at the kit texture's text field (in characters).
std::u16string RMPLAYER_fitKitName(const std::u16string& name, std::size_t field);

// The kit text textures: the name's, the number's and the shorts number's.
constexpr int RMPLAYER_NAME_WIDTH = 128, RMPLAYER_NAME_HEIGHT = 32;
constexpr int RMPLAYER_NUMBER_SIDE = 64, RMPLAYER_SHORT_SIDE = 32;
// A figure record's shirt name (UTF-8, at most `bytes` bytes, bad sequences
// skipped) upper-cased as RMPLAYER_kitName does.
std::u16string RMPLAYER_shirtName(const char* utf8, std::size_t bytes);
// The name cut at the name texture's field: characters go from its end while,
// drawn at the smallest size a name takes (2) in the font, it is not
// narrower than `fieldWidth` pixels; so a name is never drawn past the field.
std::u16string RMPLAYER_cutKitName(const std::u16string& name, std::int32_t font, std::int32_t fieldWidth);

// The kit fonts: at scene initialisation the home and the away kit's font
// files (`WV_kitFontFile`, the away side sharing the home side's when they
// are the same file) are asked of the loader; each loaded file joins the
// text renderer's fonts (`SGR_addFont`). A file that cannot be loaded or
// opened leaves its side's shirts without text, with one message for the
// scene. Freed at scene shutdown.
void RMPLAYER_loadKitFonts();
void RMPLAYER_freeKitFonts();
// The loader's completion of a kit font (user: the side, 0 or 1, as a pointer).
void RMPLAYER_onKitFontLoaded(void* data, std::int32_t size, std::int32_t requestId, void* user);
// A side's kit font number (0 home, 1 away), -1 when it has none.
std::int32_t RMPLAYER_kitFont(int side);

// --- Mud ------------------------------------------------------------------------------

constexpr int RMPLAYER_MUD_SLOTS = 8;
// Eight slots; the low byte of each holds the variant (bits 0-1) and the level (bits 2-3).
struct MudBlock {
  std::int32_t slot[RMPLAYER_MUD_SLOTS];
};

// The generator the mud draws from: the match seeds it at every match start.
void RMPLAYER_seedMud(std::uint32_t seed);
std::uint32_t RMPLAYER_mudRandom();
std::uint32_t RMPLAYER_mudRandomState();

void RMPLAYER_initFlagBlock(MudBlock* block);
void RMPLAYER_copyFlagBlock(MudBlock* to, const MudBlock* from);
// One more layer of mud: slot (number & 7), variant (number % 3), two draws in that order.
void RMPLAYER_addMud(MudBlock* block);
// The texture a mud target shows for a slot value: "blnk" when clean, else
// "DT<variant+1><level>".
std::string RMPLAYER_mudTextureName(std::int32_t slotValue);
// The eight mud texture targets, in slot order.
const char* RMPLAYER_mudTarget(int slot);

// The contact listener (events 24, 71, 76, 107, 111, 121): the payload's
// first word is the player's record address, whose first word is the figure
// index. Figures outside 0..24 get nothing.
void RMPLAYER_onContact(int event, const void* payload);
void RMPLAYER_registerMudListeners();
// Every figure's block cleared.
void RMPLAYER_resetAllMud();
// Whether a figure's block changed since the last call (the drawing applies it then).
bool RMPLAYER_takeMudChange(int figure);
// The replays' copies of a figure's block: a figure outside 0..24 reads a
// clean block and takes nothing; a block set is re-applied at the next frame.
void RMPLAYER_getMudBlock(int figure, MudBlock* out);
void RMPLAYER_setMudBlock(int figure, const MudBlock& block);
// A figure's block (null outside 0..24).
MudBlock* RMPLAYER_mudBlock(int figure);
// A checksum of the 25 blocks (the state hash's presentation part reads it).
std::uint32_t RMPLAYER_mudDigest();

// --- Drawing and kit swaps ------------------------------------------------------------

constexpr int RMPLAYER_FIGURES = 25;

// The figure index of a pass argument (the address of player[i] of the scene
// variables), -1 for anything else.
int RMPLAYER_figureIndex(const void* argument);
// The kit record a figure wears (its record's kit index, or by its side when
// that is out of range); -1 outside 0..24.
int RMPLAYER_kitRecord(int figure);
// A figure's soft-shadow record: on the field and drawn in this frame or the
// one before, its position, height and variation, its level band and its two
// boots where its pose put them. False when the figure casts no shadow.
struct ShadowFigure;
bool RMPLAYER_shadowFigure(int figure, ShadowFigure* out);
// The figure's kit colours as 0xAARRGGBB: shirt, collar, shorts, socks (its
// team's kit record, or the crowd's or streaker's clothes after a swap).
// False outside 0..24.
bool RMPLAYER_kitColours(int figure, std::uint32_t out[4]);
// Kit kinds: 0 the team's kit, 1 the crowd's clothes, 2 the streaker's (the
// figure is recorded as the streaker; leaving kind 2 clears the record). A
// figure outside 0..24, one without a render object or a kind equal to the
// current one: nothing happens.
void RMPLAYER_setKitTexture(std::int32_t kind, std::int32_t figure);
std::int32_t RMPLAYER_getKitTexture(std::int32_t figure);
// The streaker's figure, -1 when none.
std::int32_t RMPLAYER_streakerFigure();
// The figures' render objects forgotten (their scene was purged).
void RMPLAYER_forgetObjects();
// Every figure back to its team's kit, no streaker, height scaling on.
void RMPLAYER_resetKits();
void RMPLAYER_setHeightScaling(std::int32_t on);
std::int32_t RMPLAYER_getHeightScaling();

// What a figure in view shows on its kit, bound before its model draws: the
// six kit-text targets ("Tnme", "Lnme", "bnmb", "fnmb", "rnmb", "lnmb") its
// name and numbers drawn with its side's kit font in its kit's colours (as its
// placement switches say; drawn again whenever the record's name, number,
// kit, font or kit swap changes), or the blank texture "blnk" for an official,
// a kit swap's clothes or a side without its font; the eight mud targets the
// textures its mud block names (again whenever the block changes). A model
// whose pages lack "blnk" shows neither. Forgotten when the figure's object
// is made again.
struct SgrRenderObject;
void RMPLAYER_drawKitText(SgrRenderObject* object, int figure, std::int32_t kitKind);
void RMPLAYER_drawMud(SgrRenderObject* object, int figure);
void RMPLAYER_forgetKitText(int figure);

// --- Levels of detail and the pose policy ------------------------------------------

enum { RMPLAYER_LOD_HIGH = 0, RMPLAYER_LOD_MEDIUM, RMPLAYER_LOD_LOW, RMPLAYER_LOD_SUPERLOW };
// The body level a figure is drawn at this frame (its object's chosen level
// of its first level set, matched to the bands "allplayers" gives the levels
// at init): high, medium, low or super-low; super-low when none matches or
// outside 0..24, high for a figure whose object has no level of any band.
int RMPLAYER_lodBand(int figure);
// The pose's bone count: 51 when the body or the head is at its high level, else 26.
int RMPLAYER_boneCount(int bodyBand, bool headHigh);
// The bones the figure's last pose computed (0 before its first).
int RMPLAYER_posedBones(int figure);

struct PosePolicy {
  float nearBallRadius;
  float marginX, marginY;
  float screenWidth, screenHeight;
  float speedThreshold;
  bool networkGame;
  int superLowThisFrame, superLowPrevious, skippedThisFrame;
};
// Set up for a screen (radius 250 per 640 pixels of width, margins a tenth).
void RMPLAYER_setupPosePolicy(PosePolicy* policy, float screenWidth, float screenHeight, bool networkGame);
// Frame start: the previous frame's super-low count kept, the counters cleared.
void RMPLAYER_beginPoseFrame(PosePolicy* policy);
// Whether a figure is posed this frame; counts it when it is super-low.
bool RMPLAYER_shouldUpdatePose(PosePolicy* policy, int bodyBand, const float figureScreen[2],
                               const float ballScreen[2], float speed, bool everPosed);

// --- Heads ------------------------------------------------------------------------------

// A figure's head as drawn: the head shape and hair shape of the heads'
// models (groups "headK" and "hairJ_K"), its skin tone and hair colour.
struct HeadLook {
  int head, hair, skinTone, hairColour;
};
constexpr int RMPLAYER_SKIN_TONES = 6, RMPLAYER_HAIR_COLOURS = 5;
// The look of a figure record's head ids with `heads` head shapes and `hairs`
// hair shapes in the models (each at least 1). Ids wrap onto what the data
// holds, an id of 0 or below counting as 1: the head shape is
// (nHeadTypeID - 1) mod heads and the skin tone the next digit,
// ((nHeadTypeID - 1) / heads) mod 6, so the 24 head types 1..24 are all
// different; the hair shape is nHairTypeID mod hairs (hair shape 0, bald, for
// every hairs-th id); the hair colour (nHairColourID - 1) mod 5, or for a
// record without one (a player's own face) (nHeadTypeID - 1) mod 5.
HeadLook RMPLAYER_headLook(std::int32_t headTypeId, std::int32_t hairTypeId, std::int32_t hairColourId, int heads,
                           int hairs);
// The tones and colours as 0xAARRGGBB (taken modulo their counts).
std::uint32_t RMPLAYER_skinTone(int tone);
std::uint32_t RMPLAYER_hairColour(int colour);
// At a figure's init: its head levels (high, medium and low in the object's
// level set 1, found by the "allplayers" head bands) and how many head and
// hair shapes its heads' models hold.
void RMPLAYER_initHead(SgrRenderObject* object, int figure);
// Before the figure's models draw: each of its head models shows the head
// and hair its record names (switched only when they change) and the skin
// tone and hair colour become the drawing's. Nothing outside 0..24.
void RMPLAYER_applyHead(SgrRenderObject* object, int figure);
// The look the figure was last drawn with (-1 everywhere before).
HeadLook RMPLAYER_shownHead(int figure);
// The head level drawn this frame: high, medium or low (RMPLAYER_LOD_*); high
// for a head without a level of the bands (drawn at every size), -1 when the
// figure has no head models or is outside 0..24.
int RMPLAYER_headBand(int figure);
void RMPLAYER_forgetHeads();

// --- Scene set-up -----------------------------------------------------------------------

// At scene initialisation: the shadow choice becomes a quality-level callback
// and runs once; the eighteen level-of-detail keys ("RMCONFIG_DATA/PLAYER_LOD_*",
// "PLAYERHEAD_LOD_*", "PLAYERSHADOW_LOD_*", near and far) are bound to the
// scene block's bands, a key present overriding the set-up's band; the pose
// policy is set for the screen and the game link.
void RMPLAYER_setupScene();
// The policy the set-up made.
const PosePolicy& RMPLAYER_posePolicy();
