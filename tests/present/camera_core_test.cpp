// The camera's types, options, parameters, stack and situation table.
#include <map>
#include <optional>

#include "present/camera_fixture.h"

namespace camtest {
namespace {

// Checks the camera through its public calls, on the configuration, presets and cleared records
// that CameraTest sets up before each test. The first tests cover the limits: an inactive state,
// types and levels out of range, the parameter range and the state stack. The table test then sets
// every type with each situation from 0 to 34 except 27, and compares the layers with rows built
// here: typeLayers where the type has its own row, defaultLayers otherwise. Layer arguments carry
// names as addresses, so nameOf turns them back into text, with zero as a dash, and comparison is
// by content.
std::string nameOf(CamArg a) { return a ? reinterpret_cast<const char*>(a) : std::string("-"); }

TEST_F(CameraTest, InactiveCameraAnswersNothing) {
  // SetUp has already run CAM_init, so the state is zeroed here to make the camera inactive. Type
  // and situation must then read -1, because 0 is a valid value for both and would look like a
  // running camera.
  std::memset(static_cast<void*>(&CAM_state()), 0, sizeof(CameraState));
  EXPECT_EQ(CAM_getType(), -1);
  EXPECT_EQ(CAM_getSituation(), -1);
  EXPECT_EQ(CAM_getView(), nullptr);
  EXPECT_FALSE(CAM_setType(1));
  EXPECT_FALSE(CAM_setSituation(0, 0));
  EXPECT_FALSE(CAM_pushState());
  EXPECT_EQ(CAM_update(0.02f), 0);
}

TEST_F(CameraTest, TypeComesFromSchemeOrOptionsAndBadValuesCountAsZero) {
  struct Case {
    const char* key;
    int value;
    int type;
  } cases[] = {{"CAMERA_SCHEME", 12, 0}, {"CAMERA_SCHEME", 3, 3},  {"OPTIONS/CAMERA", 14, 0},
               {"OPTIONS/CAMERA", -1, 0}, {"OPTIONS/CAMERA", 7, 7}, {"OPTIONS/CAMERA", 11, 11}};
  for (const Case& c : cases) {
    // The store is rebuilt for each case so that a key left by the case before cannot decide the
    // type. The accepted range is 0 to 11: 11 is kept, while 12, 14 and -1 each give type 0.
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
    CONFIG_setInt(c.key, c.value);
    CAM_init();
    EXPECT_EQ(CAM_getType(), c.type) << c.key << "=" << c.value;
  }
}

TEST_F(CameraTest, OptionLevelsAreClampedForTheChosenTypeOnly) {
  CONFIG_setInt("OPTIONS/CAMERA", 2);
  CONFIG_setInt("OPTIONS/CAMERA_HEIGHT", 14);
  CONFIG_setInt("OPTIONS/CAMERA_ZOOM", -3);
  // CAM_init runs again because the fixture's first call came before these options were set.
  // Height 14 is cut to 10 and zoom -3 is raised to 0, for type 2 alone; each other type stays at
  // 5.
  CAM_init();
  for (int t = 0; t < CAM_TYPES; ++t) {
    EXPECT_EQ(CAM_getHeightLevel(t), t == 2 ? 10 : 5) << t;
    EXPECT_EQ(CAM_getZoomLevel(t), t == 2 ? 0 : 5) << t;
  }
  // Levels of a type outside the tables are refused, not written past them.
  EXPECT_FALSE(CAM_setHeightLevel(12, 3));
  EXPECT_FALSE(CAM_setZoomLevel(-1, 3));
  EXPECT_EQ(CAM_getHeightLevel(12), -1);
  // A bad level and a bad type are treated differently: level 99 is clamped to 10 and the call
  // succeeds, while a type outside 0 to 11 makes the call fail.
  EXPECT_TRUE(CAM_setZoomLevel(4, 99));
  EXPECT_EQ(CAM_getZoomLevel(4), 10);
  EXPECT_FALSE(CAM_setType(12));
  EXPECT_EQ(CAM_getType(), 2);
}

TEST_F(CameraTest, ParametersStackAndFreeCamera) {
  // Parameters run from 0 to 26. Writing outside that range fails, and reading outside it gives 0,
  // so a caller cannot tell a bad index from a stored zero by the value alone.
  EXPECT_FALSE(CAM_setParam(27, 1));
  EXPECT_FALSE(CAM_setParam(-1, 1));
  EXPECT_EQ(CAM_getParam(27), 0);
  EXPECT_EQ(CAM_getParam(19), 8192);
  EXPECT_EQ(CAM_getParam(21), 10);  // the shipped key's fallback
  // The amounts are added to parameters 18 to 20, and then two of them are limited. Parameter 19
  // would be 8192 + 20000 = 28192 and stops at 16383; parameter 20 stops at its floor of 1450.
  // Parameter 18 keeps 70000 whole, with no wrap at 65536.
  CAM_adjustFreeCamera(70000, 20000, -20000);
  EXPECT_EQ(CAM_getParam(18), 70000);
  EXPECT_EQ(CAM_getParam(19), 16383);
  EXPECT_EQ(CAM_getParam(20), 1450);

  CAM_setSituation(0, 0);
  // The stack holds two entries. Situations 0 and 3 are pushed and the third push is refused, so
  // situation 12 is set without being saved and is lost at the first pop. The pops return 3 and
  // then 0, last in first out, and a pop from the empty stack fails.
  ASSERT_TRUE(CAM_pushState());
  CAM_setSituation(3, 0);
  ASSERT_TRUE(CAM_pushState());
  EXPECT_FALSE(CAM_pushState());
  CAM_setSituation(12, 0);
  ASSERT_TRUE(CAM_popState());
  EXPECT_EQ(CAM_getSituation(), 3);
  ASSERT_TRUE(CAM_popState());
  EXPECT_EQ(CAM_getSituation(), 0);
  EXPECT_FALSE(CAM_popState());
}

TEST_F(CameraTest, SetTypeReappliesTheSituationAndAnnouncesIt) {
  CAM_setSituation(3, 0);
  // Events are cleared after the situation is set, so the count covers CAM_setType alone. Shot
  // mode 34 is type 2's own choice for situation 3, which shows that the layers were rebuilt and
  // not just the type number stored.
  events_.clear();
  ASSERT_TRUE(CAM_setType(2));
  EXPECT_EQ(CAM_state().layers[2].mode, 34);
  EXPECT_EQ(eventCount(CAM_EVENT_TYPE_CHANGED), 1);
}

TEST_F(CameraTest, ViewIsFlooredAndCarriesTheKValue) {
  // The preset has an eye height of -50 and a field of view of 0, and both come out as 0.0001. The
  // fixture starts the K value at -130, so reading -77 afterwards proves that it came from this
  // preset.
  loadPresets("offset \"Zero\" -77 1 0 -50 10 1 0 0 0 0 0 25 25000\n");
  CAM_setSetPieceLayers(0, 0, 0, 0, 0, 0, 0, 2, CAM_name("Zero"), 0, 0, 0, 0);
  CAM_update(0.02f);
  const CameraView* v = CAM_getView();
  ASSERT_NE(v, nullptr);
  EXPECT_FLOAT_EQ(v->fov, 0.0001f);
  EXPECT_FLOAT_EQ(v->eye[1], 0.0001f);
  EXPECT_EQ(CHOREO_getKValue(), -77);
}

TEST_F(CameraTest, SituationTwentySevenSkipsLayersOutOfRange) {
  CAM_setSituation(0, 0);
  const CamLayer before = CAM_state().layers[0];
  // The first argument picks the change: 0 cuts, 2 starts blend A and 3 starts blend B. Then come
  // a mode and two arguments each for focus, bounds, shot and transition. Focus 24 and shot 38 are
  // out of range, so those two layers keep what situation 0 gave them, while bounds 3 and
  // transition 5 are still applied.
  CAM_setSetPieceLayers(0, 24, 0, 0, 3, 48, 0, 38, 0, 0, 5, 0, 0);
  EXPECT_EQ(CAM_state().layers[0].mode, before.mode);
  EXPECT_EQ(CAM_state().layers[1].mode, 3);
  EXPECT_EQ(CAM_state().layers[2].mode, 4);
  EXPECT_EQ(CAM_state().layers[3].mode, 5);
  EXPECT_EQ(CAM_getSituation(), 27);
  // A situation no handler knows is stored and changes no layer.
  CAM_setSituation(99, 0);
  EXPECT_EQ(CAM_getSituation(), 99);
  EXPECT_EQ(CAM_state().layers[1].mode, 3);
}

// --- The situation table ---------------------------------------------------------------------

struct Layers {
  // These are the expected modes of layers 0, 1 and 2, with boundsArg as the first argument of
  // layer 1. The strings below are the two shot arguments as nameOf gives them.
  int focus, bounds, boundsArg, shot;
  std::string p, a;
  // Rows that leave out the last two values expect transition mode 2 with argument 0.
  int transition = 2;
  int t1 = 0;
};

// Gives the row for a situation whose type has none of its own. The goal kicks are computed from
// the small name table and the rest are looked up.
Layers defaultLayers(int s) {
  static const char* gk[4][2] = {{"Goalkick Left High Near", "Goalkick Left Low Near"},
                                 {"Goalkick Right High Near", "Goalkick Right Low Near"},
                                 {"Goalkick Left High Far", "Goalkick Left Low Far"},
                                 {"Goalkick Right High Far", "Goalkick Right Low Far"}};
  static const std::map<int, Layers> table = {
      {0, {16, 5, 0, 4, "Focus float", "-"}},
      {1, {19, 5, 0, 4, "Tower Pos", "-"}},
      {2, {15, 0, 0, 33, "Throwin Near", "-"}},
      {3, {15, 5, 0, 4, "Focus float", "-"}},
      {12, {14, 0, 0, 7, "Corner Near Start", "-"}},
      {13, {14, 0, 0, 7, "Corner Far Start", "-"}},
      {14, {23, 0, 0, 7, "Corner Near End", "-"}},
      {15, {23, 0, 0, 7, "Corner Far End", "-"}},
      {16, {23, 0, 0, 7, "Corner Near Goal", "-"}},
      {17, {23, 0, 0, 7, "Corner Far Goal", "-"}},
      {18, {22, 0, 0, 9, "Freekick Kick Right", "Freekick Kick Left"}},
      {19, {22, 0, 0, 9, "Freekick Kick Right", "Freekick Kick Left"}},
      {20, {16, 0, 0, 9, "Freekick Lob Right", "Freekick Lob Left", 4}},
      {21, {16, 0, 0, 9, "Freekick Lob Right", "Freekick Lob Left", 4}},
      {22, {22, 5, 0, 5, "Freekick", "-", 4}},
      {23, {12, 5, 0, 8, "Penalty High", "Penalty Low"}},
      {24, {12, 5, 0, 8, "Penalty", "Penalty Zoom"}},
      {25, {0, 0, 0, 16, "-", "-"}},
      {26, {0, 0, 0, 16, "-", "-"}},  // mode 15 falls back without an animated close-up
      {28, {0, 0, 0, 18, "-", "-", 5}},
      {29, {0, 0, 0, 35, "-", "-", 0}},
      {30, {1, 0, 0, 2, "Kickoff", "-", 3, 5}},
      {31, {0, 0, 0, 36, "-", "-", 0}},
      {32, {0, 0, 0, 2, "MatchFacts", "-", 0}},
      {33, {20, 3, 48, 4, "Focus float", "-"}},
      {34, {16, 5, 0, 4, "Walk Cam", "-"}},
  };
  // Situations 4 to 11 run through the four name pairs twice. Situation 9, for example, gives (9 -
  // 4) % 4 = 1, the same right-hand near pair as situation 5.
  if (s >= 4 && s <= 11) return {22, 0, 0, 10, gk[(s - 4) % 4][0], gk[(s - 4) % 4][1]};
  // The lookup throws for a situation without a row, such as 27, so the caller has to skip that
  // one.
  return table.at(s);
}

// Returns the type's own row, or no value when the situation falls back to the default. In each
// case the special situations are tested before main3, so the first match wins.
std::optional<Layers> typeLayers(int t, int s) {
  // Covers the three situations that most types set for themselves. Situation 33 reuses the names
  // of situation 0 and differs in focus and bounds; only situation 3 takes the second pair of
  // names.
  auto main3 = [&](const char* p0, const char* a0, const char* p3, const char* a3, int shot) -> std::optional<Layers> {
    if (s == 0) return Layers{19, 5, 0, shot, p0, a0};
    if (s == 3) return Layers{15, 5, 0, shot, p3, a3};
    if (s == 33) return Layers{20, 3, 48, shot, p0, a0};
    return std::nullopt;
  };
  switch (t) {
    case 0: return main3("Player Pos", "-", "Player Pos", "-", 4);
    case 1:
      if (s == 30) return Layers{1, 0, 0, 11, "Kickoff Broad Start", "Kickoff Broad End"};
      if (s == 34) return Layers{16, 5, 0, 4, "Walk Cam Broad", "-"};
      return main3("Broadcast Pos", "-", "Broadcast Pos", "Broad Throw", 4);
    case 2: case 6: {
      // Types 2 and 6 share one branch, and e marks type 2. Situation 3 is answered before main3
      // is reached, so the empty names passed to main3 below never end up in a row.
      const bool e = t == 2;
      if (s == 2 || s == 3) return Layers{15, 0, 0, 34, "Throwin Near", "-"};
      if (s == 30)
        return e ? Layers{1, 0, 0, 10, "Kickoff End Start", "Kickoff End End"}
                 : Layers{1, 0, 0, 2, "Kickoff End", "-", 3, 5};
      if (s == 34) return Layers{16, 5, 0, e ? 2 : 4, "Walk Cam End", "-"};
      return main3(e ? "End to End Pos" : "End Dynamic Pos", e ? "End to End Neg" : "End Dynamic Neg", "", "", 3);
    }
    case 3: return main3("SexyCam Pos", "SexyCam Neg", "SexyCam Pos", "SexyCam Neg", 3);
    case 4: return main3("Panoramic Pos", "-", "Panoramic Pos", "-", 4);
    case 5:
      if (s == 30) return Layers{1, 0, 0, 11, "Kickoff Action Start", "Kickoff Action End"};
      if (s == 34) return Layers{16, 5, 0, 4, "Walk Cam Action", "-"};
      return main3("Action Pos", "-", "Action Throw", "-", 4);
    case 7:
      if (s == 30) return Layers{1, 0, 0, 11, "Kickoff Side Start", "Kickoff Side End"};
      if (s == 34) return Layers{16, 5, 0, 4, "Walk Cam Side", "-"};
      return main3("Sideline Pos", "-", "Sideline Pos", "Side Throw", 4);
    case 8:
      if (s == 30) return Layers{1, 0, 0, 11, "Kickoff Tele Start", "Kickoff Tele End"};
      if (s == 34) return Layers{16, 5, 0, 4, "Walk Cam Tele", "-"};
      return main3("Tele Pos", "-", "Tele Pos", "Tele Throw", 4);
    case 9: return main3("Tower Pos", "-", "Tower Pos", "Focus Throw", 4);
    case 10:
      // Type 10 replaces the transition as well, with mode 1 and argument 5. It has no row for
      // situation 33, which therefore uses the default.
      if (s == 0) return Layers{16, 5, 0, 14, "Demo Main", "-", 1, 5};
      if (s == 3) return Layers{15, 5, 0, 14, "Demo Main", "-", 1, 5};
      return std::nullopt;
    case 11: {
      auto l = main3("-", "-", "-", "-", 17);
      // All three rows of type 11 use bounds mode 3 with argument 48, so the result of main3 is
      // patched. Situation 0, for example, becomes focus 19, bounds 3, argument 48, shot 17.
      if (l) l->boundsArg = 48, l->bounds = 3;
      return l;
    }
    default: return std::nullopt;
  }
}

TEST_F(CameraTest, EverySituationUnderEveryTypeSetsTheTableLayers) {
  for (int t = 0; t < CAM_TYPES; ++t) {
    ASSERT_TRUE(CAM_setType(t));
    for (int s = 0; s <= 34; ++s) {
      // Situation 27 has no fixed row: its layers are whatever CAM_setSetPieceLayers last stored.
      // It is checked separately after this loop.
      if (s == 27) continue;
      ASSERT_TRUE(CAM_setSituation(s, 0));
      const std::optional<Layers> e = typeLayers(t, s);
      const Layers x = e ? *e : defaultLayers(s);
      const CameraState& st = CAM_state();
      SCOPED_TRACE("type " + std::to_string(t) + " situation " + std::to_string(s));
      EXPECT_EQ(st.layers[0].mode, x.focus);
      EXPECT_EQ(st.layers[1].mode, x.bounds);
      EXPECT_EQ(st.layers[1].arg1, x.boundsArg);
      EXPECT_EQ(st.layers[2].mode, x.shot);
      EXPECT_EQ(nameOf(st.layers[2].arg1), x.p);
      EXPECT_EQ(nameOf(st.layers[2].arg2), x.a);
      EXPECT_EQ(st.layers[3].mode, x.transition);
      EXPECT_EQ(st.layers[3].arg1, x.t1);
    }
    // Situation 27 takes the stored set-piece layers under any type.
    CAM_setSetPieceLayers(0, 20, 0, 0, 4, 320, 0, 13, CAM_name("Replay Goal High"), 0, 2, 0, 0);
    EXPECT_EQ(CAM_state().layers[0].mode, 20);
    EXPECT_EQ(CAM_state().layers[1].arg1, 320);
    EXPECT_EQ(nameOf(CAM_state().layers[2].arg1), "Replay Goal High");
  }
  // The walk-on's middle camera of blend B.
  CAM_setType(7);
  // Type 7 has its own walk-on row and its own middle camera in parameter 3. Type 4 has neither,
  // so the second half must read the plain name and not the one left by type 7.
  CAM_setSituation(34, 0);
  EXPECT_EQ(nameOf(CAM_getParam(3)), "Mid Walk Cam Side");
  CAM_setType(4);
  CAM_setSituation(34, 0);
  EXPECT_EQ(nameOf(CAM_getParam(3)), "Mid Walk Cam");
}

// The table test compares only the mode of layer 0, so its argument needs this check of its own.
// The shot layer still expects Tele Throw as its second name.
TEST_F(CameraTest, TypeEightThrowInPassesItsTextAsTheFocusArgument) {
  CAM_setType(8);
  CAM_setSituation(3, 0);
  EXPECT_EQ(nameOf(CAM_state().layers[0].arg1), "Focus Throw");
}

}  // namespace
}  // namespace camtest
