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

// The body's parts: one for each colour (the kit colours 0..3 and the fixed
// colours), the kit template's textured part, then one part a decal. False with "WHERE:LINE: why" on a bad line.
bool parseFigureSource(const std::string& text, const std::string& where, std::vector<ModelPart>* parts,
                       std::string* error);
// The object source of the figure model from a body source; with `shadow`
// the body's hard shadow ("figshadow", tools/scene_models.h), one copy for
// each of the four shadow directions of every figure pass.
constexpr int kFigureShadowCopies = kFigureCopies * 4;
bool figureObjectSource(const std::string& text, const std::string& where, std::string* out, std::string* error,
                        bool shadow = false);

}  // namespace tools
