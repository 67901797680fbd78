// The figure writer: the match figure's body from its readable source
// ("data-src/scene/figures.txt") as a skinned graphics-object source of 25
// copies, one for each figure pass of the match scene (0-10 home, 11-21
// away, 22 the referee, 23 and 24 the linesmen).
//
// The source holds one piece a line ('#' starts a comment):
//   box REGION X0 Y0 Z0 X1 Y1 Z1 [BONE]  a box of the rest pose following BONE
//                                        (the pelvis when none is named);
//   limb REGION FROM TO HALFWIDTH HALFDEPTH [T0 T1]
//                                        a box around the rest pose's segment
//                                        between the joints FROM and TO (T0 to
//                                        T1 of the way), following FROM.
//   uv REGION U0 V0 U1 V1                a kit region (shirt, sleeves, collar,
//                                        shorts, socks) textured from the kit
//                                        template (slot "tp00") instead of
//                                        taking its kit colour: every face of
//                                        its pieces shows that area of the
//                                        template (fractions of its sides)
//   decal SLOT X0 Y0 X1 Y1 Z BONE        a quad of the rest pose in the plane
//                                        z = Z (in front of the body for a
//                                        positive Z, behind it for a negative
//                                        one) following BONE, showing the whole
//                                        texture of its own slot SLOT upright
//                                        to an eye facing it, cut out where
//                                        that texture is clear (the kit's
//                                        names and numbers, mud)
// The model carries the match skeleton (tools/skeleton_writer.h) as its
// "Skeleton"; every vertex follows one body bone through the processor
// skinning of the scene's animation buffer. The kit regions (shirt, sleeves,
// collar, shorts, socks) are drawn white and multiplied by the kit colour the
// figure drawing sets before each figure (shirt and sleeves the shirt colour,
// collar the collar colour); skin, hair and boots keep their own colours.
#pragma once

#include <string>
#include <vector>

#include "tools/scene_models.h"

namespace tools {

constexpr int kFigureCopies = 25;
// The most triangles a figure body may hold.
constexpr int kFigureTriangleLimit = 1500;
// The farthest a box corner may lie from the figure's origin (model units).
constexpr float kFigureReach = 200.0f;
// The least culling radius of a posed figure.
constexpr float kFigurePosedReach = 100.0f;

// The texture slot of the kit template.
constexpr const char* kKitTemplateSlot = "tp00";
// The body's skin and hair parts, white and drawn in the figure's own skin
// tone and hair colour (library constants the figure drawing sets).
constexpr int kSkinPart = 5;
constexpr int kHairPart = 6;
constexpr const char* kSkinFactor = "@&VEXL::RenderMethodConstants::gSkinColour";
constexpr const char* kHairFactor = "@&VEXL::RenderMethodConstants::gHairColour";

// The body's parts: the kit colours 0..3, the fixed colours, skin, hair, the
// kit template's textured part, then one part a decal. False with "WHERE:LINE: why" on a bad line.
bool parseFigureSource(const std::string& text, const std::string& where, std::vector<ModelPart>* parts,
                       std::string* error);
// The object source of the figure model from a body source; with `shadow`
// the body's hard shadow ("figshadow", tools/scene_models.h), one copy for
// each of the four shadow directions of every figure pass.
constexpr int kFigureShadowCopies = kFigureCopies * 4;
bool figureObjectSource(const std::string& text, const std::string& where, std::string* out, std::string* error,
                        bool shadow = false);

// The heads' writer: the figures' heads at one level of detail ("high",
// "medium" or "low") from their readable source ("data-src/scene/heads.txt"),
// a skinned model of 25 copies on the head bone that the figure's pass draws
// in its head level set beside the body. Its groups: "headK" (head shape K,
// its face and ears; skin and brows white, drawn in the figure's skin tone
// and hair colour) and "hairJ_K" (hair shape J fitted to head shape K, white,
// drawn in the hair colour); a hair shape of "none" (bald) has no group. The
// figure drawing shows one head and its hair; the first head and the first
// hair on it start shown, the others switched off.
//
// The source holds one statement a line ('#' starts a comment):
//   level NAME AROUND ROWS              the mesh of a level: columns around
//                                       the head and rows from crown to chin
//                                       (a level without features below 6 columns)
//   centre X Y Z                        the middle of every head (rest pose)
//   head HALFWIDTH HALFHEIGHT HALFDEPTH JAW CHIN
//                                       a head shape: an egg of those half
//                                       sizes, its width below the middle
//                                       narrowing to JAW of itself at the chin,
//                                       the chin pushed CHIN forward
//   hair FRONT BACK THICKNESS | hair none
//                                       a hair shape: a shell THICKNESS over
//                                       the head down to FRONT (forehead) and
//                                       BACK (nape), each a height from -1
//                                       (chin) to 1 (crown)
constexpr int kHeadShapeLimit = 8;
constexpr int kHairShapeLimit = 8;
// The most triangles of one head with its hair at any level.
constexpr int kHeadTriangleLimit = 700;
// The bone every head vertex follows.
constexpr int kHeadBone = 5;

bool parseHeadSource(const std::string& text, const std::string& where, const std::string& level,
                     std::vector<ModelPart>* parts, std::string* error);
bool headObjectSource(const std::string& text, const std::string& where, const std::string& level,
                      std::string* out, std::string* error);

}  // namespace tools
