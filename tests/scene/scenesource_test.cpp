// The scene compiler: the shipped scene compiles and prints back to the same
// image, bad sources are refused with their line, and the generated models
// hold what the scene draws.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/core/sgsm_scene.h"
#include "tools/fileutil.h"
#include "tools/figure_writer.h"
#include "tools/scene_models.h"
#include "tools/scene_source.h"

namespace {

TEST(SceneSource, TheShippedSceneCompilesAndDumpsBackToTheSameImage) {
  std::vector<std::uint8_t> image, again;
  std::string error, text;
  ASSERT_TRUE(tools::buildSceneFile(KOVA_DATA_SRC "/scene/BEsceneZ.scene", &image, &error)) << error;
  ASSERT_TRUE(tools::dumpCompiledScene(image, &text, &error)) << error;
  tools::SceneSource source;
  ASSERT_TRUE(tools::parseSceneSource(text, "dump", &source, &error)) << error;
  // Every figure has its pass, switched by its own on-field word, after the
  // stadium's, the sky fog's, the lines', the grass's, the nets', the soft
  // shadows' and the pitch markers'; the
  // four corner flags and the 25 small flags (15 home, 10 away, each shown by
  // its flag model word) follow, then the screen effects; the clock's texts
  // and the heads-up display, in the last group; last of all the teams'
  // logos, one texture set a side named by the side's kit.
  ASSERT_EQ(source.passes.size(), 13u + 25u + 4u + 25u + 3u + 1u);
  const auto& logos = source.passes.back();
  EXPECT_EQ(logos.init, "RMTransitions_Init_Textures");
  ASSERT_EQ(logos.textureSets.size(), 2u);
  for (std::size_t side = 0; side < 2; ++side) {
    ASSERT_EQ(logos.textureSets[side].shapes.size(), 1u);
    EXPECT_EQ(logos.textureSets[side].shapes[0].file, "tlogo%04d.fsh");
    EXPECT_EQ(logos.textureSets[side].shapes[0].args,
              std::vector<std::string>{side == 0 ? "kit[WV_KIT_HOME].transitionId" : "kit[WV_KIT_AWAY].transitionId"});
  }
  bool stadium = false;
  for (const auto& pass : source.passes)
    for (const auto& model : pass.models) stadium = stadium || model.file == "stad%d.o";
  EXPECT_TRUE(stadium);
  for (std::size_t k = 0; k < 25; ++k) {
    const auto& flag = source.passes[13 + 25 + 4 + k];
    const std::string record = std::string("smallFlags.aFlag[") + (k < 15 ? "WV_TEAM_HOME][" : "WV_TEAM_AWAY][") +
                               std::to_string(k < 15 ? k : k - 15) + "]";
    EXPECT_EQ(flag.argument, record) << k;
    EXPECT_EQ(flag.visibility, record + ".nWhichFlag") << k;
    EXPECT_EQ(flag.models.at(0).file, "data/cmn/scene/smallflag.o") << k;
  }
  const auto& lastFigure = source.passes[13 + 24];
  EXPECT_EQ(lastFigure.visibility, "player[24].bOnField");
  EXPECT_EQ(lastFigure.models.at(0).matrix, "player[24].transform");
  // The players share one body at four levels of detail (the far two a
  // simpler body), the officials have theirs; every figure wears the heads
  // in a set of their own at the head bands' three levels. After the bodies
  // and heads, each figure casts a hard shadow along each of the four
  // directions, drawn after every figure (group 4) in a level-of-detail set of
  // the direction's own: the players' at two shadow levels, the officials' one.
  const char* const kLevels[4] = {"figure.o", "figure_med.o", "figure_low.o", "figure_slow.o"};
  const char* const kHeads[3][2] = {{"head.o", "headHigh"}, {"head_med.o", "headMedium"}, {"head_low.o", "headLow"}};
  for (std::size_t k = 0; k < 25; ++k) {
    const auto& models = source.passes[13 + k].models;
    const std::size_t bodies = k < 22 ? 4u : 1u, shadows = k < 22 ? 2u : 1u;
    ASSERT_EQ(models.size(), bodies + 3u + 4 * shadows) << k;
    for (std::size_t m = 0; m < bodies; ++m) {
      EXPECT_EQ(models[m].file, k < 22 ? std::string("data/cmn/scene/") + kLevels[m] : "data/cmn/scene/official.o")
          << k;
      EXPECT_EQ(models[m].lodSet, 0) << k;
    }
    for (std::size_t h = 0; h < 3; ++h) {
      const auto& head = models[bodies + h];
      EXPECT_EQ(head.file, std::string("data/cmn/scene/") + kHeads[h][0]) << k;
      EXPECT_EQ(head.lodSet, 1) << k;
      EXPECT_EQ(head.nearVar, std::string("allplayers.") + kHeads[h][1] + ".fNear") << k;
      EXPECT_EQ(head.farVar, std::string("allplayers.") + kHeads[h][1] + ".fFar") << k;
      EXPECT_EQ(head.matrix, "player[" + std::to_string(k) + "].transform") << k;
    }
    const std::string figure = "player[" + std::to_string(k) + "].";
    for (std::size_t m = bodies + 3; m < models.size(); ++m) {
      const std::size_t d = (m - bodies - 3) / shadows, level = (m - bodies - 3) % shadows;
      const std::string direction = "[" + std::to_string(d) + "]";
      EXPECT_EQ(models[m].file, k >= 22 ? "data/cmn/scene/offshadow.o"
                                : level == 0 ? "data/cmn/scene/figshadow.o"
                                             : "data/cmn/scene/figshadow_far.o")
          << k;
      EXPECT_EQ(models[m].group, 4) << k;
      EXPECT_EQ(models[m].lodSet, static_cast<std::int32_t>(6 + d)) << k;
      EXPECT_EQ(models[m].matrix, figure + "shadowTransform" + direction) << k;
      EXPECT_EQ(models[m].enable, figure + "bDrawShadow" + direction) << k;
      EXPECT_EQ(models[m].shadowColour, "lighting.shadowColour" + direction) << k;
    }
  }
  ASSERT_TRUE(tools::writeCompiledScene(source, &again, &error)) << error;
  EXPECT_EQ(again, image);
}

// A level-of-detail set draws one of its members, the first that takes the
// distance, so a pass's models without a range (drawn at every distance) each
// stand in a set of their own: a goal's net beside its frame in the frame's
// set would never be drawn. ("lod -1 -1 SET" names no variable, as the dump
// writes it.)
TEST(SceneSource, ModelsWithoutARangeStandInSetsOfTheirOwn) {
  std::vector<std::uint8_t> text;
  std::string error;
  ASSERT_TRUE(tools::readFile(KOVA_DATA_SRC "/scene/BEsceneZ.scene", &text, &error)) << error;
  tools::SceneSource scene;
  ASSERT_TRUE(tools::parseSceneSource(std::string(text.begin(), text.end()), "BEsceneZ.scene", &scene, &error))
      << error;
  int nets = 0;
  for (const auto& pass : scene.passes) {
    std::vector<int> sets;
    for (const auto& model : pass.models) {
      if (!model.nearVar.empty() || !model.farVar.empty()) continue;
      EXPECT_EQ(std::count(sets.begin(), sets.end(), model.lodSet), 0) << pass.name << ": " << model.file;
      sets.push_back(model.lodSet);
      nets += model.file.find("/net") != std::string::npos;
    }
  }
  EXPECT_EQ(nets, 2);
}

TEST(SceneSource, TextureSetsCompileAndDumpBack) {
  const std::string text =
      "groups 2\npass kit\n  textures Kit\n    shape kit%03d.fsh player[0].nJerseyNumber\n    shape plain.fsh\n"
      "    swap hair player[0].nHairTextureID\n  end\n  model k.o\n    group 1\n  end\nend\n";
  tools::SceneSource source, again;
  std::vector<std::uint8_t> image, image2;
  std::string error, dumped;
  ASSERT_TRUE(tools::parseSceneSource(text, "src", &source, &error)) << error;
  ASSERT_TRUE(tools::writeCompiledScene(source, &image, &error)) << error;
  ASSERT_TRUE(tools::dumpCompiledScene(image, &dumped, &error)) << error;
  EXPECT_NE(dumped.find("    swap hair player[0].nHairTextureID\n"), std::string::npos) << dumped;
  ASSERT_TRUE(tools::parseSceneSource(dumped, "dump", &again, &error)) << error;
  ASSERT_TRUE(tools::writeCompiledScene(again, &image2, &error)) << error;
  EXPECT_EQ(image2, image);
}

TEST(SceneSource, BadSourcesAreRefusedWithTheirLine) {
  const struct {
    const char* source;
    const char* where;  // the line and what the message names
  } kCases[] = {
      {"groups 2\npass a\n  visibility player[3].bOnFeld\nend\n", ":3: 'player[3].bOnFeld' is not a name"},
      {"groups 2\npass a\n  render player[3].bOnField 0\nend\n", ":3: 'player[3].bOnField' is a variable"},
      {"groups 2\npass a\n  matrix RMBALLSHADOW_render\nend\n", ":3: 'RMBALLSHADOW_render' is a method"},
      {"groups 2\npass a\n  model x.o\n    group 40\n  end\nend\n", ":4: render group must be 0..31"},
      {"groups 2\npass a\n  model x.o\n    colour 3\n  end\nend\n", ":4: unknown model statement 'colour'"},
      {"groups 2\npass a\n  model x.o\n", ":3: the model has no \"end\""},
      {"groups 2\npass a\nend\npass a\nend\n", ":4: pass 'a' is named twice"},
      {"groups 2\npass a\nend\nupdate b\n", ":4: update names no pass 'b'"},
      {"groups 2\npass a\nend\nupdate a\nupdate a\n", ":5: pass 'a' is updated twice"},
      {"pass a\nend\n", ":2: no \"groups\" line"},
      {"groups 1\npass a\n  textures Tex\n    swap hai player[0].nHairTextureID\n  end\nend\n",
       ":4: a texture target has four characters"},
      {"groups 1\npass a\n  textures Tex\n    shape x.fsh nothing\n  end\nend\n", ":4: 'nothing' is not a name"},
      {"groups 1\npass a\n  model x.o\n    group 1\n  end\nend\n", "lies in a group beyond the scene's 1"},
      {"groups 1\npass a\n  model %d%d%d%d%d%d.o\n    arg 0\n    arg 0\n    arg 0\n    arg 0\n    arg 0\n"
       "    arg 0\n  end\nend\n",
       ":9: a model takes at most 5 arguments"},
  };
  for (const auto& c : kCases) {
    tools::SceneSource source;
    std::string error;
    EXPECT_FALSE(tools::parseSceneSource(c.source, "src", &source, &error)) << c.source;
    EXPECT_NE(error.find(c.where), std::string::npos) << error << "\nexpected: " << c.where;
  }
}

int vertices(const std::string& source, const std::string& block) {
  const std::size_t at = source.find("data " + block + "\n");
  const std::size_t end = source.find("end\n", at);
  int n = 0;
  for (std::size_t p = source.find("  u32", at); p < end; p = source.find("  u32", p + 1)) ++n;
  return n;
}

TEST(SceneModels, GeneratedModelsAssembleAndHoldTheirShapes) {
  for (const char* kind : {"pitch", "ball", "figure", "goal", "goal far", "missing_geometry"}) {
    std::vector<std::uint8_t> object;
    std::string error;
    EXPECT_TRUE(tools::assembleGeneratedModel(kind, tools::PitchSize{}, &object, &error)) << kind << ": " << error;
  }
  // The ball: 320 triangles of their own vertices.
  EXPECT_EQ(vertices(tools::ballModelSource(), "ball_vertices"), 960);
  // One figure model for each of the 25 figure passes.
  const std::string figure = tools::figureModelSource();
  EXPECT_NE(figure.find("model figure24\n"), std::string::npos);
  EXPECT_EQ(figure.find("model figure25\n"), std::string::npos);
  // The pitch follows the size asked for: a wider pitch moves the touch lines.
  const std::string narrow = tools::pitchModelSource({3600.0f, 5520.0f});
  const std::string wide = tools::pitchModelSource({4000.0f, 5520.0f});
  EXPECT_NE(narrow.find("f:-1800 "), std::string::npos);  // the touch line's outer edge
  EXPECT_EQ(narrow.find("f:-2000 "), std::string::npos);
  EXPECT_NE(wide.find("f:-2000 "), std::string::npos);
}

// The figure writer: kit regions become white parts multiplied by their kit
// colour (shirt and sleeves 0, collar 1, shorts 2, socks 3), the rest keeps
// its colours; bad lines are refused with their line.
// Every vertex follows one bone: a box the bone it names (the pelvis by
// default), a limb the joint it hangs from, laid around the rest pose's
// segment between its two joints for the span asked.
TEST(FigureWriter, PiecesFollowTheirBonesAndLimbsSpanTheirJoints) {
  std::vector<tools::ModelPart> parts;
  std::string error;
  ASSERT_TRUE(tools::parseFigureSource("limb shorts hip_l knee_l 5 6 0 0.5\nbox boots -8 0 -4 -2 5 10 ankle_l\n"
                                       "box skin -5 82 -5 5 92 5\n",
                                       "body", &parts, &error))
      << error;
  ASSERT_EQ(parts[2].bones.size(), 24u);
  float lo = 1e9f, hi = -1e9f, left = 1e9f, right = -1e9f;
  for (std::size_t i = 0; i < parts[2].positions.size(); ++i) {
    EXPECT_EQ(parts[2].bones[i], 18u);  // the left hip
    lo = std::min(lo, parts[2].positions[i][1]);
    hi = std::max(hi, parts[2].positions[i][1]);
    left = std::min(left, parts[2].positions[i][0]);
    right = std::max(right, parts[2].positions[i][0]);
  }
  // Hip joint at 46, knee at 25 (the skeleton's rest pose): half the thigh, 5 either side of x = -5.
  EXPECT_NEAR(hi, 46.0f, 0.2f);
  EXPECT_NEAR(lo, 35.5f, 0.2f);
  EXPECT_NEAR(left, -10.0f, 0.1f);
  EXPECT_NEAR(right, 0.0f, 0.1f);
  ASSERT_EQ(parts[4].bones.size(), 24u);
  for (std::uint8_t b : parts[4].bones) EXPECT_EQ(b, 20u);
  ASSERT_EQ(parts[5].bones.size(), 24u);
  for (std::uint8_t b : parts[5].bones) EXPECT_EQ(b, 0u);
  // The model exports the match skeleton and skins every part on the processor.
  std::string source;
  ASSERT_TRUE(tools::figureObjectSource("limb shirt spine chest 12 6\n", "body", &source, &error)) << error;
  EXPECT_NE(source.find("symbol Skeleton 1 @figure_skeleton"), std::string::npos);
  EXPECT_NE(source.find("palette-blend"), std::string::npos);
  EXPECT_NE(source.find("skinned-stream 0 20 0x46"), std::string::npos);
  EXPECT_EQ(source.find("static-stream"), std::string::npos);
}

TEST(FigureWriter, KitRegionsTakeTheirKitColourAndBadLinesAreRefused) {
  std::vector<tools::ModelPart> parts;
  std::string error;
  ASSERT_TRUE(tools::parseFigureSource("# body\nbox shirt -12 52 -6 12 80 6\nbox sleeves 12 66 -3 18 78 3\n"
                                       "box socks -9 4 -4 -3 22 4\nbox skin -5 82 -5 5 92 5\n",
                                       "body", &parts, &error))
      << error;
  // The four kit colours, the fixed colours, skin, hair, the kit template.
  ASSERT_EQ(parts.size(), 8u);
  EXPECT_TRUE(parts[7].indices.empty());
  EXPECT_EQ(parts[0].kitColour, 0);
  EXPECT_EQ(parts[0].indices.size(), 72u);  // two boxes of 12 triangles
  EXPECT_TRUE(parts[1].indices.empty());
  EXPECT_EQ(parts[3].kitColour, 3);
  EXPECT_EQ(parts[3].indices.size(), 36u);
  // Skin is white, drawn in the figure's skin tone; the fixed part holds nothing here.
  EXPECT_TRUE(parts[4].indices.empty());
  EXPECT_EQ(parts[5].kitColour, -1);
  EXPECT_EQ(parts[5].factor, "@&VEXL::RenderMethodConstants::gSkinColour");
  EXPECT_EQ(parts[6].factor, "@&VEXL::RenderMethodConstants::gHairColour");
  EXPECT_EQ(parts[5].colours.front(), 0xFFFFFFFFu);
  for (std::uint32_t c : parts[0].colours) EXPECT_EQ(c, 0xFFFFFFFFu);

  // A region placed on the kit template leaves its kit colour for the
  // template's part, every face showing the whole area (wherever the "uv"
  // line stands); the other regions stay as they were.
  ASSERT_TRUE(tools::parseFigureSource("box shirt -12 52 -6 12 80 6\nbox socks -9 4 -4 -3 22 4\n"
                                       "uv shirt 0.25 0.5 0.75 1\n",
                                       "body", &parts, &error))
      << error;
  EXPECT_TRUE(parts[0].indices.empty());
  EXPECT_EQ(parts[3].indices.size(), 36u);
  ASSERT_EQ(parts[7].indices.size(), 36u);
  EXPECT_EQ(parts[7].textureSlot, "tp00");
  EXPECT_EQ(parts[7].kitColour, -1);
  ASSERT_EQ(parts[7].uvs.size(), parts[7].positions.size());
  EXPECT_EQ(parts[7].bones.size(), parts[7].positions.size());
  for (std::size_t q = 0; q < parts[7].uvs.size(); q += 4) {
    float u[2] = {1, 0}, v[2] = {1, 0};
    for (std::size_t k = q; k < q + 4; ++k) {
      u[0] = std::min(u[0], parts[7].uvs[k][0]), u[1] = std::max(u[1], parts[7].uvs[k][0]);
      v[0] = std::min(v[0], parts[7].uvs[k][1]), v[1] = std::max(v[1], parts[7].uvs[k][1]);
    }
    EXPECT_EQ(u[0], 0.25f) << q;
    EXPECT_EQ(u[1], 0.75f) << q;
    EXPECT_EQ(v[0], 0.5f) << q;
    EXPECT_EQ(v[1], 1.0f) << q;
  }

  // A decal: a part of its own texture slot, cut out by its texture's alpha,
  // one quad following its bone, showing the whole texture upright and
  // unmirrored to an eye facing it (behind the body +x is on the eye's left).
  ASSERT_TRUE(tools::parseFigureSource("box shirt -12 52 -6 12 80 6\ndecal bnmb -7 58 7 74 -7 spine2\n"
                                       "decal fnmb -4 64 4 72 7 chest\n",
                                       "body", &parts, &error))
      << error;
  ASSERT_EQ(parts.size(), 10u);
  for (std::size_t k : {8u, 9u}) {
    const tools::ModelPart& d = parts[k];
    EXPECT_TRUE(d.cutout);
    EXPECT_EQ(d.textureSlot, k == 8 ? "bnmb" : "fnmb");
    ASSERT_EQ(d.positions.size(), 4u);
    ASSERT_EQ(d.indices.size(), 6u);
    for (std::uint8_t b : d.bones) EXPECT_EQ(b, k == 8 ? 2 : 3);
    const float z = k == 8 ? -7.0f : 7.0f;
    for (std::size_t v = 0; v < 4; ++v) {
      EXPECT_EQ(d.positions[v][2], z);
      // u = 0 on the eye's left, v = 0 at the top.
      const float left = k == 8 ? 7.0f : -4.0f, top = k == 8 ? 74.0f : 72.0f;
      EXPECT_EQ(d.uvs[v][0] == 0.0f, d.positions[v][0] == left) << k << " " << v;
      EXPECT_EQ(d.uvs[v][1] == 0.0f, d.positions[v][1] == top) << k << " " << v;
    }
  }

  std::string boxes;
  for (int i = 0; i < 126; ++i) boxes += "box skin 0 0 0 1 1 1\n";  // 1,512 triangles
  const struct {
    const char* text;
    const char* why;
  } kBad[] = {
      {"box cape 0 0 0 1 1 1\n", "body:1: unknown region 'cape'"},
      {"\nbox shirt 0 0 0 1 1\n", "body:2: expected: box"},
      {"box shirt 0 0 0 1 x 1\n", "body:1: a corner is not a number"},
      {"box shirt 0 0 0 1 900 1\n", "body:1: a corner is not a number"},
      {"box shirt 0 5 0 1 5 1\n", "body:1: the first corner must lie below"},
      {"# nothing\n", "body: the body holds no box"},
      {boxes.c_str(), "body:126: the body holds more than 1500 triangles"},
      {"box skin 0 0 0 1 1 1 tail\n", "body:1: unknown bone 'tail'"},
      {"limb skin hip_l knees 4 4\n", "body:1: unknown bone 'knees'"},
      {"limb skin hip_l elbow_l 4 4\n", "body:1: 'elbow_l' does not hang from 'hip_l'"},
      {"limb skin hip_l knee_l 0 4\n", "body:1: a half size is not a positive number"},
      {"limb skin hip_l knee_l 4 4 0.6 0.2\n", "body:1: a limb's span must run forward"},
      {"limb skin hip_l knee_l 4 4 0.6\n", "body:1: expected: box"},
      {"uv cape 0 0 1 1\n", "body:1: 'cape' is not a kit region"},
      {"uv skin 0 0 1 1\n", "body:1: 'skin' is not a kit region"},
      {"uv shirt 0 0 1.5 1\n", "body:1: a template place is a fraction"},
      {"uv shirt 0 0 1\n", "body:1: expected: uv REGION"},
      {"uv shirt 0.5 0 0.5 1\n", "body:1: a template area must not be empty"},
      {"box shirt 0 0 0 1 1 1\nuv shirt 0 0 1 1\nuv shirt 0 0 1 1\n", "body:3: region 'shirt' is placed twice"},
      {"decal bnmb -7 58 7 74 -7\n", "body:1: expected: decal SLOT"},
      {"decal bnm -7 58 7 74 -7 spine\n", "body:1: a decal's texture slot has four characters"},
      {"decal bnmb 7 58 -7 74 -7 spine\n", "body:1: a decal's first corner must lie below and left"},
      {"decal bnmb -7 58 7 74 0 spine\n", "body:1: a decal lies in front of"},
      {"decal bnmb -7 58 7 974 -7 spine\n", "body:1: a decal's corner is not a number"},
      {"decal bnmb -7 58 7 74 -7 tail\n", "body:1: unknown bone 'tail'"},
      {"decal bnmb -7 58 7 74 -7 spine\ndecal bnmb -7 58 7 74 7 spine\n", "body:2: decal 'bnmb' is placed twice"},
  };
  for (const auto& c : kBad) {
    error.clear();
    EXPECT_FALSE(tools::parseFigureSource(c.text, "body", &parts, &error)) << c.text;
    EXPECT_EQ(error.rfind(c.why, 0), 0u) << error;
  }

  // The shipped body assembles into the figure model, its kit parts drawn
  // with the kit colour as texture factor.
  std::vector<std::uint8_t> object;
  ASSERT_TRUE(tools::buildGeneratedModel(KOVA_DATA_SRC "/scene/figure.model", &object, &error))
      << error;
  // The officials' body too: its sleeves reach the wrists.
  ASSERT_TRUE(tools::buildGeneratedModel(KOVA_DATA_SRC "/scene/official.model", &object, &error)) << error;
  const std::string figure = tools::figureModelSource();
  EXPECT_NE(figure.find("texture-factor 10"), std::string::npos);  // after the palette and the bones
  for (int k = 0; k < 4; ++k)
    EXPECT_NE(figure.find("@&VEXL::RenderMethodConstants::gKitColour" + std::to_string(k)), std::string::npos) << k;
  // The shipped body: shorts and socks take their kit colour; shirt, sleeves
  // and collar the kit template, skinned with their texture coordinates, each
  // of the 25 copies through a texture record of its own (one figure's kit
  // swapped alone).
  std::vector<std::uint8_t> body;
  ASSERT_TRUE(tools::readFile(KOVA_DATA_SRC "/scene/figures.txt", &body, &error)) << error;
  std::string shipped;
  ASSERT_TRUE(tools::figureObjectSource(std::string(body.begin(), body.end()), "figures.txt", &shipped, &error)) << error;
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(shipped.find("@&VEXL::RenderMethodConstants::gKitColour" + std::to_string(k)) != std::string::npos, k >= 2)
        << k;
  EXPECT_NE(shipped.find("skinned-stream 0 28 0x146"), std::string::npos);
  // Its decals take their texture's alpha, each copy with its own texture record.
  EXPECT_NE(shipped.find("set 0 alphaop 2\n          set 0 alphaarg1 2\n"), std::string::npos);
  EXPECT_NE(shipped.find("texture-slot bnmb "), std::string::npos);
  for (int copy : {0, 24}) {
    const std::string record = "figure_p7_texture" + std::to_string(copy);
    EXPECT_NE(shipped.find("texture " + record + " tp00"), std::string::npos) << copy;
    const std::size_t model = shipped.find("model figure" + std::to_string(copy) + "\n");
    ASSERT_NE(model, std::string::npos) << copy;
    EXPECT_EQ(shipped.find("texture-slot tp00 ", model), shipped.find("texture-slot tp00 " + record + "\n", model))
        << copy;
  }
}

// The shipped heads: at every level each head shape is a group of its own
// (only the first shown at first), each hair shape with hair fitted to every
// head, bald with none; skin and hair are drawn in the figure's colours, every
// vertex follows the head bone, and the levels thin out from high to low.
TEST(FigureWriter, HeadsComeInShapesOfTheirOwnAtEachLevel) {
  std::vector<std::uint8_t> text;
  std::string error;
  ASSERT_TRUE(tools::readFile(KOVA_DATA_SRC "/scene/heads.txt", &text, &error)) << error;
  const std::string heads(text.begin(), text.end());
  int previous = 1 << 30;
  for (const char* level : {"high", "medium", "low"}) {
    std::vector<tools::ModelPart> parts;
    ASSERT_TRUE(tools::parseHeadSource(heads, "heads.txt", level, &parts, &error)) << error;
    std::map<std::string, int> triangles;
    std::map<std::string, bool> off;
    std::map<std::string, std::array<float, 2>> width;  // a group's rightmost x and its top
    for (const tools::ModelPart& p : parts) {
      triangles[p.group] += static_cast<int>(p.indices.size() / 3);
      off[p.group] = p.groupOff;
      EXPECT_TRUE(p.factor.empty() || p.factor == tools::kSkinFactor || p.factor == tools::kHairFactor) << p.group;
      if (p.group.rfind("hair", 0) == 0) {
        EXPECT_EQ(p.factor, tools::kHairFactor) << p.group;
      }
      for (std::uint8_t b : p.bones) EXPECT_EQ(b, tools::kHeadBone);
      auto& w = width.try_emplace(p.group, std::array<float, 2>{-1e9f, -1e9f}).first->second;
      for (const auto& v : p.positions) w = {std::max(w[0], v[0]), std::max(w[1], v[1])};
    }
    ASSERT_EQ(triangles.size(), 4u + 4u * 3u) << level;  // four heads, three hair shapes on each
    int most = 0;
    for (int k = 0; k < 4; ++k) {
      const std::string head = "head" + std::to_string(k);
      ASSERT_GT(triangles[head], 0) << level << " " << head;
      EXPECT_EQ(off[head], k != 0) << level << " " << head;
      EXPECT_EQ(triangles.count("hair0_" + std::to_string(k)), 0u) << "hair 0 is bald";
      for (int j = 1; j < 4; ++j) {
        const std::string hair = "hair" + std::to_string(j) + "_" + std::to_string(k);
        ASSERT_GT(triangles[hair], 0) << level << " " << hair;
        EXPECT_EQ(off[hair], !(k == 0 && j == 1)) << level << " " << hair;
        most = std::max(most, triangles[head] + triangles[hair]);
        // The hair lies over its own head's crown.
        EXPECT_GT(width[hair][1], width[head][1]) << level << " " << hair;
        EXPECT_LT(width[hair][1], width[head][1] + 2.0f) << level << " " << hair;
      }
    }
    // The head shapes differ in their build.
    EXPECT_NE(width["head0"][0], width["head1"][0]);
    EXPECT_NE(width["head1"][1], width["head2"][1]);
    EXPECT_LE(most, tools::kHeadTriangleLimit) << level;
    EXPECT_LT(most, previous) << level;
    previous = most;
  }
  const struct {
    const char* text;
    const char* why;
  } kBad[] = {
      {"centre 0 91 0\nhead 4 5 5 0.8 0.5\n", "heads: no level 'high'"},
      {"level high 12 9\nhead 4 5 5 0.8 0.5\n", "heads: the heads need a centre"},
      {"level high 2 9\n", "heads:1: a level has 4 to 32 columns"},
      {"level top 12 9\n", "heads:1: a level is high, medium or low"},
      {"head 4 5 5 0.8\n", "heads:1: expected: head"},
      {"head 4 50 5 0.8 0.5\n", "heads:1: a head's half sizes lie from 2 to 10"},
      {"hair 0.5 0 9\n", "heads:1: hair reaches from -1 to 1"},
      {"hat 1 2 3\n", "heads:1: expected: level, centre, head or hair"},
      {"level high 32 24\ncentre 0 91 0\nhead 4 5 5 0.8 0.5\n", "heads: head 0 holds more than 700 triangles"},
  };
  for (const auto& bad : kBad) {
    std::vector<tools::ModelPart> parts;
    error.clear();
    EXPECT_FALSE(tools::parseHeadSource(bad.text, "heads", "high", &parts, &error)) << bad.text;
    EXPECT_EQ(error.rfind(bad.why, 0), 0u) << error;
  }
  // The model: the match skeleton, 25 copies, each with its groups.
  std::string source;
  ASSERT_TRUE(tools::headObjectSource(heads, "heads.txt", "medium", &source, &error)) << error;
  EXPECT_NE(source.find("symbol Skeleton 1 @head_skeleton"), std::string::npos);
  EXPECT_NE(source.find("model head24\n"), std::string::npos);
  EXPECT_NE(source.find("  group head0\n"), std::string::npos);
  EXPECT_NE(source.find("  group head3 off\n"), std::string::npos);
  EXPECT_NE(source.find("  group hair1_0\n"), std::string::npos);
  EXPECT_NE(source.find("  group hair3_2 off\n"), std::string::npos);
}

TEST(SceneModels, TheBuiltInModelIsTheGeneratorsOutput) {
  std::vector<std::uint8_t> object;
  std::string error, source;
  ASSERT_TRUE(tools::assembleGeneratedModel("missing_geometry", tools::PitchSize{}, &object, &error)) << error;
  const std::vector<std::uint8_t> compiled(SGSM_missingGeometry(), SGSM_missingGeometry() + SGSM_missingGeometrySize());
  EXPECT_EQ(object, compiled) << "run: kova-data scene builtin src/scene/core/missing_geometry_data.cpp";
  std::vector<std::uint8_t> file;
  ASSERT_TRUE(tools::readFile(KOVA_SOURCE_DIR "/scene/core/missing_geometry_data.cpp", &file, &error)) << error;
  ASSERT_TRUE(tools::writeMissingGeometrySource(&source, &error)) << error;
  EXPECT_EQ(std::string(file.begin(), file.end()), source)
      << "run: kova-data scene builtin src/scene/core/missing_geometry_data.cpp";
}

TEST(SceneModels, APitchSourceTakesItsSizeFromTheTuningFile) {
  const std::string folder = testing::TempDir() + "/scene_models_" + std::to_string(::getpid());
  std::string error;
  const std::string ini = "// pitch\nFIELD_WIDTH=4000\n";
  ASSERT_TRUE(tools::writeFile(folder + "/match.ini", std::vector<std::uint8_t>(ini.begin(), ini.end()), &error));
  const std::string src = "pitch match.ini\n";
  ASSERT_TRUE(tools::writeFile(folder + "/pitch.model", std::vector<std::uint8_t>(src.begin(), src.end()), &error));
  std::vector<std::uint8_t> object;
  EXPECT_FALSE(tools::buildGeneratedModel(folder + "/pitch.model", &object, &error));
  EXPECT_NE(error.find("pitch.model:1: the tuning file has no positive FIELD_LENGTH"), std::string::npos) << error;
}

}  // namespace
