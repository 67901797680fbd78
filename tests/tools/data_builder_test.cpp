#include "tools/data_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "gfx/shape.h"
#include "platform/big.h"
#include "platform/pack.h"
#include "tools/balltable_writer.h"
#include "tools/db_writer.h"
#include "tools/png_io.h"
#include "tools/world.h"
#include "tools_fixture.h"

namespace {

using tooltest::Bytes;
using tooltest::readAll;
using tooltest::text;
using tooltest::writeAll;
namespace fs = std::filesystem;

class DataBuilder : public tooltest::ScratchTest {};

std::map<std::string, Bytes> members(const Bytes& archive) {
  std::map<std::string, Bytes> out;
  for (int i = 0;; ++i) {
    std::uint32_t offset, size;
    const char* name = BIG_findEntry(archive.data(), archive.size(), nullptr, i, &offset, &size);
    if (!name) break;
    out[name] = Bytes(archive.begin() + offset, archive.begin() + offset + size);
  }
  return out;
}

TEST_F(DataBuilder, DefaultDataSetMatchesItsSourcesAndTheBuildsCopy) {
  // The data folder of an install root, as the build lays it out.
  const fs::path data = dir_ / "data";
  std::string error;
  std::vector<std::string> written;
  ASSERT_TRUE(tools::buildData(KOVA_DATA_SRC, data.string(), &error, &written)) << error;
  EXPECT_EQ(written.size(), 257u);  // with the figures' hard-shadow bodies (cmn/scene/figshadow.o, figshadow_far.o, offshadow.o), the figures' heads at three levels of detail (cmn/scene/head.o, head_med.o, head_low.o), the kits' shirt fonts cmn/be/kitfont.big, the teams' logos cmn/be/logos.big, the online lobby's ten pages of gui/online/ and the terms gui/tos_eng.txt and gui/tos_fre.txt, the friendly's team page, side select and kit picture, the full-time, draw and practice pause pages and the 28 league backdrops gui/back/bl<id>.big, the menus' player viewer scene fescenez.cs and its three pages (create/01_player, team/07_player, team/08_icons), the linked full-time page gui/pause/B14de_ol.big, the career pages (gui/comp/09_career to 13_news and 18_squad) and the match-day page gui/pause/B10_team, the manager mode's eight pages of gui/manager/, the roster update lobby/http/rosters/roster1.dat, the network pages (the five movies of gui/lan/), the replay panel gui/pause/b12.big, the Extras page gui/extras/01_videos.big and its four videos of locale/ (halvol_engp.kyp, int_engp.kyp, qbx_p.kyp, druvex_p.kyp), the competitions' twelve pages of gui/comp/ (the manager's name, the board, the players' statistics and a day's matches among them), the stadium effects cmn/be/fx.big, the front-end debugger's page gui/debug/01_fe_debugger.big, the controller, profile, song and stadium pages (nine movies), the figures' three further levels of detail, the screen transitions cmn/be/trans.big, the pause pages, the caption box and the cup emblem of gui/pause/ (7 files), the team pages (the six movies of gui/team/), the options, language, credits and load and save pages (nine movies, the start-up check and the keyboard among them) with the credits text gui/cred.txt, the music's songs, chants and their lists of audio/ (24 files) and the now-playing card gui/halvo_trax.big, the spoken commentary's three files of locale/ (pbp_eng.evt, hdr_eng.big, dat_eng.big), the link feature's conversion rules cmn/fe/frules.csv, the menus' root and main menu (global.big, main/01_main.big) with the three empty archives they keep open and gui.ini, the lobby's six news texts of lobby/http/news/, the stadium models' archive stadium.big and the lighting files' lighting.big, gui/fe_main.ttf, common.ini, product.ini, sku.ini, lobby/rooms.txt, the four mix files of audio/ and its effect archive aems.big, the render configuration's four files of cmn/, BEsceneZ.cs and its generated models (pitch, goals, the goals' nets at rest, ball, figure, official, corner flag, small flag), moai.viv, animlist.bin, keeper.bin, script.bin, script.big, coll.big, ball.big, ai.big, camera.big, shadow.big, flags.big, hud.big, cmn/gfx/demo.o, cmn/gfx/fonts.big, crowd.big, cmn/scene/scene.big, ai.ini, user.ini, the four loading movies, the 19 competition files of cmn/fe/, ludodata.bin, audio/sfx.bnk and the effect files (effects.csi, effects.a1c, match.abk with match.ast)
  // The sample bank and the effect files are written the same way every time.
  // The spoken commentary too: the same texts speak the same samples.
  for (const char* sound : {"audio/sfx.bnk", "audio/effects.csi", "audio/effects.a1c", "audio/match.abk", "audio/match.ast",
                            "locale/pbp_eng.evt", "locale/hdr_eng.big", "locale/dat_eng.big"})
    EXPECT_EQ(readAll(data / sound), readAll(fs::path(KOVA_GAME_DATA) / sound)) << sound;
  // A movie archive holds the image, the constant file, the geometry and the
  // sound lookup table under its base name.
  const auto movie = members(readAll(data / "gui/loading/hyt3.big"));
  EXPECT_EQ(movie.size(), 4u);
  EXPECT_TRUE(movie.count("hyt3.zym") && movie.count("hyt3.const") && movie.count("hyt3.o") && movie.count("hyt3_lut"));
  // The difficulty table and the option defaults lie beside the data folder,
  // as they stand in their sources.
  for (const char* loose : {"ai.ini", "user.ini", "product.ini", "sku.ini"}) {
    SCOPED_TRACE(loose);
    EXPECT_EQ(readAll(dir_ / loose), readAll(fs::path(KOVA_DATA_SRC) / "root" / loose));
    EXPECT_EQ(readAll(fs::path(KOVA_GAME_DATA).parent_path() / loose), readAll(dir_ / loose));
  }

  // The kits' shirt fonts: the eleven faces their list names, as they stand.
  const auto fonts = members(readAll(data / "cmn/be/kitfont.big"));
  EXPECT_EQ(fonts.size(), 11u);
  EXPECT_TRUE(fonts.count("kitfont00.ttf") && fonts.count("kitfont10.ttf"));

  const Bytes ini = readAll(data / "cmn/ini.big");
  const Bytes iniPc = readAll(data / "cmn/ini_pc.big");
  EXPECT_EQ(BIG_kind(ini.data(), ini.size()), 2);
  EXPECT_EQ(members(ini)["match.ini"], readAll(fs::path(KOVA_DATA_SRC) / "ini/match.ini"));
  EXPECT_EQ(members(iniPc)["audio.ini"], readAll(fs::path(KOVA_DATA_SRC) / "ini_pc/audio.ini"));
  // The formation archive is built from its source into the team AI's archive.
  const Bytes formations = members(readAll(data / "cmn/be/ai.big"))["formdata.big"];
  // The fonts' archive carries the face its small font is rendered from.
  EXPECT_EQ(members(readAll(data / "cmn/gfx/fonts.big"))["small.ttf"],
            readAll("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  EXPECT_NE(BIG_findEntry(formations.data(), formations.size(), "formindex.kpr", 0, nullptr, nullptr), nullptr);

  // The index finds every member at its place in its archive.
  const Bytes raw = readAll(data / "kova.fat");
  System::FAT fat;
  ASSERT_TRUE(fat.load(raw.data(), raw.size()));
  for (const auto& [archive, member] : {std::pair{"cmn/ini.big", "match.ini"}, {"cmn/ini_pc.big", "audio.ini"}}) {
    SCOPED_TRACE(member);
    const FatEntry* e = fat.find(member);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(fat.archiveName(e->archive), archive);
    const Bytes a = readAll(data / archive);
    std::uint32_t offset, size;
    ASSERT_NE(BIG_findEntry(a.data(), a.size(), member, 0, &offset, &size), nullptr);
    EXPECT_EQ(e->offset, offset);
    EXPECT_EQ(e->size, size);
    EXPECT_EQ(e->packed, 0);
  }

  // The build ran the builder and its output is current and deterministic:
  // every file written here is the build's copy byte for byte, so the tests
  // below read the build's copy instead of building the data set again.
  const fs::path game = fs::path(KOVA_GAME_DATA).parent_path();
  for (const std::string& f : written) {
    const fs::path relative = fs::path(f).lexically_relative(dir_);
    ASSERT_FALSE(relative.empty()) << f;
    EXPECT_EQ(readAll(game / relative), readAll(f)) << relative;
  }
  for (const char* f : {"cmn/ini.big", "cmn/ini_pc.big", "kova.fat", "cmn/be/moai.viv", "cmn/be/animlist.bin",
                        "cmn/be/keeper.bin", "cmn/be/coll.big", "cmn/be/ball.big", "cmn/gfx/demo.o", "cmn/gfx/fonts.big",
                        "cmn/fe/england.trm", "cmn/fe/euro.trm", "cmn/fe/career.trm", "cmn/kova.db", "cmn/fe/eng.db",
                        "cmn/fe/fre.db"}) {
    const fs::path path = data / f;
    EXPECT_TRUE(std::find(written.begin(), written.end(), path.string()) != written.end()) << f;
  }
}

// The ball tables of both weathers come from the match tuning through the
// match's own builder; the rain keys make the rain file, and a missing key is
// named.
TEST_F(DataBuilder, BallTablesAreBuiltFromTheMatchTuning) {
  // The build's copy, which the first test finds equal to a fresh build.
  const fs::path data = KOVA_GAME_DATA;
  std::string error;
  std::map<std::string, Bytes> ball = members(readAll(data / "cmn/be/ball.big"));
  const Bytes ini = readAll(fs::path(KOVA_DATA_SRC) / "ini/match.ini");
  const std::string text(ini.begin(), ini.end());
  for (int weather : {0, 1}) {
    SCOPED_TRACE(weather);
    std::vector<std::uint8_t> table;
    ASSERT_TRUE(tools::writeBallTable(text, weather, &table, &error)) << error;
    ASSERT_EQ(table.size(), BALL_TABLE_BYTES);
    EXPECT_EQ(ball[weather == 1 ? "balltabr.bin" : "balltab.bin"], table);
  }
  EXPECT_NE(ball["balltab.bin"], ball["balltabr.bin"]) << "the rain surface differs";
  BallTableTuning rain{};
  ASSERT_TRUE(tools::readBallTableTuning(text, 1, &rain, &error));
  std::vector<std::uint8_t> table;
  EXPECT_FALSE(tools::writeBallTable("BALL_GRAVITY=-0.2\n", 0, &table, &error));
  EXPECT_EQ(error, "ball tables: the key BALL_AIR_RESISTANCE_XZ is missing or not a number");
  EXPECT_FALSE(tools::readBallTableTuning(text + "\nRAIN_BALL_ROLLING_COEFF=wet\n", 1, &rain, &error));
  EXPECT_EQ(error, "ball tables: the key RAIN_BALL_ROLLING_COEFF is missing or not a number");
}

// The start-up tuning archives, read as the configuration store reads them.
TEST_F(DataBuilder, TuningArchivesFollowTheStartUpRules) {
  // The build's copy, which the first test finds equal to a fresh build.
  const fs::path data = KOVA_GAME_DATA;
  std::string error;
  std::map<std::string, std::string> keys;
  for (const char* archive : {"cmn/ini.big", "cmn/ini_pc.big"}) {
    for (const auto& [name, bytes] : members(readAll(data / archive))) {
      SCOPED_TRACE(std::string(archive) + "|" + name);
      EXPECT_NE(name.find(".ini"), std::string::npos);
      std::istringstream lines(std::string(bytes.begin(), bytes.end()));
      int number = 0;
      for (std::string line; std::getline(lines, line);) {
        ++number;
        if (line.empty() || line.rfind("//", 0) == 0) continue;
        // Plain KEY=VALUE lines: a section would prefix every later key, and
        // ';' is no comment to the parser.
        std::size_t eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << "line " << number << ": " << line;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"), std::string::npos)
            << "line " << number << ": " << line;
        EXPECT_FALSE(value.empty()) << line;
        EXPECT_EQ(value.find("//"), std::string::npos) << line;
        EXPECT_TRUE(keys.emplace(key, value).second) << "key set twice: " << key;
      }
    }
  }
  // Start-up resets these after the two archives: they must live elsewhere.
  for (const char* k : {"OPTIONS/HALF_LENGTH", "OPTIONS/DIFFICULTY_LEVEL", "OPTIONS/BOOKINGS", "OPTIONS/OFFSIDE",
                        "OPTIONS/COMMENTARYVOLUME", "OPTIONS/GAMESFXVOLUME", "OPTIONS/MENUSFXVOLUME",
                        "OPTIONS/MUSICVOLUME", "OPTIONS/SFXMIX", "HALF_LENGTH"})
    EXPECT_EQ(keys.count(k), 0u) << k;

  // Keys a match cannot do without, in ranges that keep the arithmetic sound.
  struct Need {
    const char* key;
    double low, high;  // open interval
  };
  const Need needs[] = {
      {"GAME_SPEED", 0, 1000},
      {"FIELD_LENGTH", 0, 1e5},
      {"FIELD_WIDTH", 0, 1e5},
      {"BALL_GRAVITY", -10, 0},
      {"BALL_AIR_RESISTANCE_XZ", 0, 1},
      {"BALL_AIR_RESISTANCE_Y", 0, 1},
      {"BALL_ROLLING_COEFF", 0, 1},
      {"RAIN_BALL_ROLLING_COEFF", 0, 1},
      {"BALL_BOUNCE_DAMPING", 0, 100},
      {"RAIN_BALL_BOUNCE_DAMPING", 0, 100},
      {"MAX_BALL_VELOCITY_XZ", 0, 100},
      {"BUMPY_GROUND_TESTS_X", 0, 1e6},
      {"BUMPY_GROUND_TESTS_Z", 0, 1e6},
      {"SPRINT_SPEED_EX", 0, 20},
      {"SPRINT_SPEED_GOOD", 0, 20},
      {"SPRINT_SPEED_AVG", 0, 20},
      {"SPRINT_SPEED_POOR", 0, 20},
      {"PASS_SPEED", 0, 10},
      {"EVALBALL_BESTCASESPEED", 0, 20},
      {"EVALBALL_WORSTCASESPEED", 0, 20},
      {"MAX_USER_LOB_DIST", 0, 1e4},
      {"MAX_USER_PASS_DIST", 0, 1e4},
      {"SHOT_ASSISTED_ANGLE", 0, 90},
      {"SHOT_NEARMISS_ANGLE", 0, 90},
      {"AUDIO", 0.5, 1.5},
      {"SFX", 0.5, 1.5},
      {"SPEECH", 0.5, 1.5},
      {"MUSIC", 0.5, 1.5},
      {"SPEECH_VOLUME", 0, 128},
      {"MISC_MUSIC_MENU", 0, 128},
  };
  for (const Need& n : needs) {
    SCOPED_TRACE(n.key);
    auto it = keys.find(n.key);
    ASSERT_NE(it, keys.end());
    char* end = nullptr;
    double v = std::strtod(it->second.c_str(), &end);
    EXPECT_EQ(*end, '\0') << it->second;
    EXPECT_GT(v, n.low);
    EXPECT_LT(v, n.high);
  }
  EXPECT_LT(std::stod(keys["SHOT_ASSISTED_ANGLE"]), std::stod(keys["SHOT_NEARMISS_ANGLE"]));
  EXPECT_LT(std::stod(keys["MIN_USER_LOB_DIST"]), std::stod(keys["MAX_USER_LOB_DIST"]));
  EXPECT_LT(std::stod(keys["MIN_USER_PASS_DIST"]), std::stod(keys["MAX_USER_PASS_DIST"]));
}

TEST_F(DataBuilder, PackedMembersAndOtherKindsFromAManifest) {
  writeAll(dir_ / "src/a.txt", Bytes(5000, 'a'));
  writeAll(dir_ / "src/sub/b.bin", text("bee"));
  writeAll(dir_ / "src/manifest.txt", text("# test set\n"
                                           "archive x/one.big c0fb index\n"
                                           "  Big.TXT a.txt packed\n"
                                           "  b.bin   sub/b.bin\n"
                                           "\n"
                                           "archive two.big big3\n"
                                           "  b.bin sub/b.bin\n"));
  std::string error;
  ASSERT_TRUE(tools::buildData((dir_ / "src").string(), (dir_ / "out").string(), &error)) << error;
  const Bytes one = readAll(dir_ / "out/x/one.big");
  ASSERT_EQ(BIG_kind(one.data(), one.size()), 1);
  const Bytes packed = members(one)["Big.TXT"];
  EXPECT_LT(packed.size(), 100u);
  std::vector<std::uint8_t> unpacked(5000);
  EXPECT_EQ(PACK_unpack(packed.data(), packed.size(), unpacked.data(), unpacked.size()), 5000u);
  EXPECT_EQ(unpacked, Bytes(5000, 'a'));
  const Bytes two = readAll(dir_ / "out/two.big");
  EXPECT_EQ(BIG_kind(two.data(), two.size()), 3);
  EXPECT_EQ(members(two)["b.bin"], text("bee"));

  // Only the indexed archive is listed; packed members carry their unpacked size.
  const Bytes raw = readAll(dir_ / "out/kova.fat");
  System::FAT fat;
  ASSERT_TRUE(fat.load(raw.data(), raw.size()));
  EXPECT_EQ(fat.archiveCount(), 1);
  EXPECT_EQ(fat.entryCount(), 2);
  const FatEntry* e = fat.find("big.txt");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->packed, 1);
  EXPECT_EQ(e->size, 5000u);
  EXPECT_EQ(e->offset, BIG_findOffset(one.data(), one.size(), "big.txt"));
}

TEST_F(DataBuilder, RootFilesGoBesideTheDataFolder) {
  writeAll(dir_ / "src/a.txt", text("alpha"));
  writeAll(dir_ / "src/manifest.txt", text("archive x.big bigf\n  a a.txt\nroot notes/a.ini a.txt\nroot b.ini a.txt\n"));
  std::string error;
  std::vector<std::string> written;
  ASSERT_TRUE(tools::buildData((dir_ / "src").string(), (dir_ / "game/data/").string(), &error, &written)) << error;
  EXPECT_EQ(readAll(dir_ / "game/notes/a.ini"), text("alpha"));
  EXPECT_EQ(readAll(dir_ / "game/b.ini"), text("alpha"));
  EXPECT_FALSE(fs::exists(dir_ / "game/data/b.ini"));
  EXPECT_EQ(written.size(), 7u);  // the archive, the two root files, the three animation files and the index
  const struct {
    const char* manifest;
    const char* expect;
  } cases[] = {
      {"root ../a.ini a.txt\n", "manifest.txt:1: root file path must be relative"},
      {"root /tmp/a.ini a.txt\n", "manifest.txt:1: root file path must be relative"},
      {"root data/a.ini a.txt\n", "manifest.txt:1: root files lie beside the data folder"},
      {"root Data a.txt\n", "manifest.txt:1: root files lie beside the data folder"},
      {"root a.ini ../a.txt\n", "manifest.txt:1: source path must be relative"},
      {"root a.ini a.txt\nroot A.INI a.txt\n", "manifest.txt:2: root file listed twice"},
      {"root a.ini\n", "manifest.txt:1: expected: root"},
      {"root a.ini a.txt\n  m a.txt\n", "manifest.txt:2: a member line needs an archive line"},
      {"root a.ini missing.txt\n", "manifest.txt:1: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    writeAll(dir_ / "src/manifest.txt", text(c.manifest));
    EXPECT_FALSE(tools::buildData((dir_ / "src").string(), (dir_ / "game/data").string(), &error));
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
}

TEST_F(DataBuilder, ManifestFaultsNameTheirLine) {
  writeAll(dir_ / "src/a.txt", text("a"));
  std::string crowded = "archive a.big big1\n";
  for (int i = 0; i < 100; ++i) crowded += " m" + std::to_string(i) + " a.txt\n";
  struct Case {
    const char* manifest;
    const char* expect;  // part of the message
  };
  const Case cases[] = {
      {"archive a.big zip\n a a.txt\n", "manifest.txt:1: unknown archive kind zip"},
      {"a a.txt\n", "manifest.txt:1: a member line needs an archive line"},
      {"archive a.big bigf\n a missing.txt\n", "manifest.txt:2: "},
      {"archive a.big bigf\n a a.txt\n A a.txt\n", "manifest.txt:3: member listed twice"},
      {"archive a.big bigf\narchive A.BIG bigf\n", "manifest.txt:2: archive listed twice"},
      {"archive ../a.big bigf\n", "manifest.txt:1: archive path must be relative"},
      {"archive /tmp/a.big bigf\n", "manifest.txt:1: archive path must be relative"},
      {"archive a.big bigf\n a ../src/a.txt\n", "manifest.txt:2: source path must be relative"},
      {"archive kova.fat bigf\n", "manifest.txt:1: the archive index is written by the builder"},
      {"archive a.big bigf extra\n", "manifest.txt:1: expected: archive"},
      {"archive a.big bigf\n a a.txt squashed\n", "manifest.txt:2: expected: <member name>"},
      {crowded.c_str(), "manifest.txt:1: a.big: member"},  // one-byte offsets run out
      {"archive a.big bigf index\n a a.txt\narchive b.big bigf index\n a a.txt\n", "indexed twice"},
      {"object a.o\n", "manifest.txt:1: expected: object <path> <source>"},
      {"object a.o ../a.txt\n", "manifest.txt:1: paths must be relative"},
      {"object a.o a.txt\n", "src/a.txt:1: unknown statement a"},
      {"archive a.o bigf\nobject a.o a.txt\n", "manifest.txt:2: output listed twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    writeAll(dir_ / "src/manifest.txt", text(c.manifest));
    std::string error;
    EXPECT_FALSE(tools::buildData((dir_ / "src").string(), (dir_ / "out").string(), &error));
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(tools::buildData((dir_ / "nothing").string(), (dir_ / "out").string(), &error));
  EXPECT_NE(error.find("manifest.txt"), std::string::npos) << error;
}

// One movie per league of a league list from one template: the path's %i and
// the template's @LEAGUE@ are each league's id; faults name the line, the
// league or the list.
TEST_F(DataBuilder, LeagueMoviesFromOneTemplate) {
  writeAll(dir_ / "src/t.movie", text("movie 100 100 30\nshape s rect 0 0 @LEAGUE@ 10 0xFFFFFFFF\nframe\n  place 1 s\nend\n"));
  writeAll(dir_ / "src/leagues.txt", text("# leagues\nleague 13 level=0\n   eng=\"x\"\nleague 402\n"));
  writeAll(dir_ / "src/manifest.txt", text("leaguemovies back/bl%i.big t.movie leagues.txt\n"));
  std::string error;
  std::vector<std::string> written;
  ASSERT_TRUE(tools::buildData((dir_ / "src").string(), (dir_ / "out").string(), &error, &written)) << error;
  const auto first = members(readAll(dir_ / "out/back/bl13.big"));
  const auto second = members(readAll(dir_ / "out/back/bl402.big"));
  ASSERT_TRUE(first.count("bl13.zym")) << "the members are named by the movie's own base name";
  ASSERT_TRUE(second.count("bl402.zym"));
  EXPECT_NE(first.at("bl13.o"), second.at("bl402.o")) << "each league's shape has its own width";
  EXPECT_FALSE(fs::exists(dir_ / "out/back/bl%i.big"));

  struct Case {
    const char* manifest;
    const char* list;
    const char* expect;  // part of the message
  };
  const Case cases[] = {
      {"leaguemovies back/bl.big t.movie leagues.txt\n", "league 1\n", "manifest.txt:1: the path holds %i once"},
      {"leaguemovies back/%i%i.big t.movie leagues.txt\n", "league 1\n", "manifest.txt:1: the path holds %i once"},
      {"leaguemovies back/bl%i.big t.movie\n", "league 1\n", "manifest.txt:1: expected: leaguemovies"},
      {"leaguemovies back/bl%i.big ../t.movie leagues.txt\n", "league 1\n", "paths must be relative"},
      {"leaguemovies back/bl%i.big t.movie leagues.txt\n", "# none\n", "names no league"},
      {"leaguemovies back/bl%i.big t.movie leagues.txt\n", "league x1\n", "line 1: a league id is a number"},
      {"leaguemovies back/bl%i.big t.movie leagues.txt\n", "league 7 -1\nleague -3\n", "line 2: a league id"},
      {"leaguemovies back/bl%i.big t.movie missing.txt\n", "league 1\n", "manifest.txt:1: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    writeAll(dir_ / "src/manifest.txt", text(c.manifest));
    writeAll(dir_ / "src/leagues.txt", text(c.list));
    EXPECT_FALSE(tools::buildData((dir_ / "src").string(), (dir_ / "out2").string(), &error));
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
  // A template that does not read names the league it was filled for.
  writeAll(dir_ / "src/t.movie", text("movie 100 100 30\nshape s rect 0 0 @LEAGUE@\n"));
  writeAll(dir_ / "src/manifest.txt", text("leaguemovies back/bl%i.big t.movie leagues.txt\n"));
  writeAll(dir_ / "src/leagues.txt", text("league 21\n"));
  EXPECT_FALSE(tools::buildData((dir_ / "src").string(), (dir_ / "out3").string(), &error));
  EXPECT_NE(error.find("league 21: "), std::string::npos) << error;
}

// A member built from a member list is a "BIGF" archive of the listed files;
// a faulty list names its line.
TEST_F(DataBuilder, NestedArchivesFromMemberLists) {
  writeAll(dir_ / "src/ai/one.ini", text("A=1\n"));
  writeAll(dir_ / "src/ai/two.ini", text("B=2\n"));
  writeAll(dir_ / "src/ai/list.txt", text("# members\none.ini ai/one.ini\n\ntwo.ini ai/two.ini\n"));
  writeAll(dir_ / "src/manifest.txt", text("archive ai.big bigf\n  inner.big ai/list.txt big\n"));
  std::string error;
  ASSERT_TRUE(tools::buildData((dir_ / "src").string(), (dir_ / "out").string(), &error)) << error;
  const Bytes outer = tooltest::readAll(dir_ / "out/ai.big");
  const std::map<std::string, Bytes> inner = members(members(outer).at("inner.big"));
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_EQ(inner.at("two.ini"), text("B=2\n"));
  struct Case {
    const char* list;
    const char* expect;
  };
  for (const Case& c : {Case{"one.ini\n", "list.txt:1: expected: <member name> <source>"},
                        Case{"one.ini ai/one.ini x\n", "list.txt:1: expected"},
                        Case{"one.ini ai/one.ini\nONE.INI ai/two.ini\n", "list.txt:2: member listed twice"},
                        Case{"one.ini ../one.ini\n", "list.txt:1: source path must be relative"},
                        Case{"one.ini ai/none.ini\n", "none.ini"}}) {
    writeAll(dir_ / "src/ai/list.txt", text(c.list));
    EXPECT_FALSE(tools::buildData((dir_ / "src").string(), (dir_ / "out").string(), &error));
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
}

// A member built from a shape-archive list is that archive, as a member of a
// BIG archive like any other (and packed when asked).
TEST_F(DataBuilder, ShapeArchiveMembersFromTheirLists) {
  tools::RgbaImage image;
  image.resize(4, 4);
  for (std::size_t i = 0; i < 16; ++i) {
    image.pixels[4 * i] = static_cast<std::uint8_t>(i * 16);
    image.pixels[4 * i + 3] = 255;
  }
  std::string error;
  ASSERT_TRUE(tools::writePng((dir_ / "src/gfx/pic.png").string(), image, &error)) << error;
  writeAll(dir_ / "src/gfx/pic.txt", text("entry pic\n image pic.png\n type 565\n levels 3\n"));
  writeAll(dir_ / "src/manifest.txt", text("archive gfx.big bigf index\n"
                                           "  pic.fsh gfx/pic.txt fsh\n"
                                           "  pak.fsh gfx/pic.txt packed fsh\n"));
  ASSERT_TRUE(tools::buildData((dir_ / "src").string(), (dir_ / "out").string(), &error)) << error;
  std::map<std::string, Bytes> m = members(readAll(dir_ / "out/gfx.big"));
  const Bytes& fsh = m["pic.fsh"];
  char why[256];
  ASSERT_TRUE(SHAPE_validateArchive(fsh.data(), fsh.size(), why, sizeof why)) << why;
  const auto* entry = static_cast<const std::uint8_t*>(SHAPE_findEntry(fsh.data(), "pic"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry[0], 0x78);
  EXPECT_EQ(SHAPE_getPixel(entry, 3, 0, 0), 6u << 11);  // red 48 in 565
  Bytes unpacked(fsh.size());
  EXPECT_EQ(PACK_unpack(m["pak.fsh"].data(), m["pak.fsh"].size(), unpacked.data(), unpacked.size()), fsh.size());
  EXPECT_EQ(unpacked, fsh);

  // Faults of the list name its line; the options are checked.
  writeAll(dir_ / "src/gfx/pic.txt", text("entry pic\n image pic.png\n type 3\n"));
  EXPECT_FALSE(tools::buildData((dir_ / "src").string(), (dir_ / "out").string(), &error));
  EXPECT_NE(error.find("pic.txt:3: unknown pixel type 3"), std::string::npos) << error;
  writeAll(dir_ / "src/manifest.txt", text("archive gfx.big bigf\n  pic.fsh gfx/pic.txt fsh fsh\n"));
  EXPECT_FALSE(tools::buildData((dir_ / "src").string(), (dir_ / "out").string(), &error));
  EXPECT_NE(error.find("manifest.txt:2: expected: <member name> <source> [fsh | boards | stadiums | flaglocs | lighting | groundtextures | kittextures | formations | camera | setplays "
                       "| setplays-index | excite | hud | big | replayscripts | tacicon | sfx | transition | fntf <font> | face <font> "
                       "| particles <effect source> | screenfx <source pattern> | balltable-dry "
                       "| balltable-rain] [packed]"),
            std::string::npos)
      << error;
  for (const char* options : {"fsh boards", "boards fntf small", "fntf small fsh", "face small fsh", "formations fsh",
                              "boards formations", "balltable-dry fsh", "balltable-rain balltable-dry",
                              "formations balltable-rain"}) {
    SCOPED_TRACE(options);
    writeAll(dir_ / "src/manifest.txt", text(std::string("archive gfx.big bigf\n  pic.fsh gfx/pic.txt ") + options + "\n"));
    EXPECT_FALSE(tools::buildData((dir_ / "src").string(), (dir_ / "out").string(), &error));
    EXPECT_NE(error.find("manifest.txt:2: a member is built from one list"), std::string::npos) << error;
  }
}

// The databases are the world's images, written loose beside the archives.
TEST_F(DataBuilder, DatabasesAreTheWorldsImagesAndTheBuildsCopy) {
  // The build's copy, which the first test finds equal to a fresh build.
  const fs::path data = KOVA_GAME_DATA;
  std::string error;
  tools::World world;
  ASSERT_TRUE(tools::buildWorld(std::string(KOVA_DATA_SRC) + "/db", &world, &error)) << error;
  Bytes image;
  ASSERT_TRUE(tools::writeDbImage(world.main, &image, &error)) << error;
  EXPECT_EQ(readAll(data / "cmn/kova.db"), image);
  for (const char* code : {"eng", "fre"}) {
    const std::vector<tools::DbTable>* tables = world.languageTables(code);
    ASSERT_NE(tables, nullptr) << code;
    ASSERT_TRUE(tools::writeDbImage(*tables, &image, &error)) << error;
    EXPECT_EQ(readAll(data / "cmn/fe" / (std::string(code) + ".db")), image) << code;
  }
  const Bytes raw = readAll(data / "kova.fat");
  System::FAT fat;
  ASSERT_TRUE(fat.load(raw.data(), raw.size()));
  EXPECT_EQ(fat.find("kova.db"), nullptr);
}

TEST_F(DataBuilder, WorldBlockFaultsNameTheirLine) {
  fs::create_directories(dir_ / "src");
  fs::copy(fs::path(KOVA_DATA_SRC) / "db", dir_ / "src/db", fs::copy_options::recursive);
  struct Case {
    const char* manifest;
    const char* expect;
  };
  const Case cases[] = {
      {"world db\n cmn/a.db main\n cmn/b.db main\n", "manifest.txt:3: database main listed twice"},
      {"world db\n cmn/a.db main\n cmn/A.DB eng\n", "manifest.txt:3: output listed twice"},
      {"world db\n cmn/a.db\n", "manifest.txt:2: expected: <database path> <main|language code>"},
      {"world ../db\n", "manifest.txt:1: source path must be relative"},
      {"world db\n ../a.db main\n", "manifest.txt:2: database path must be relative"},
      {"world db\nworld db\n", "manifest.txt:2: a second world"},
      {"world db\n cmn/a.db xyz\n", "manifest.txt:2: the world has no language xyz"},
      {"world nothing\n cmn/a.db main\n", "nothing/world.txt: cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    writeAll(dir_ / "src/manifest.txt", text(c.manifest));
    std::string error;
    EXPECT_FALSE(tools::buildData((dir_ / "src").string(), (dir_ / "out").string(), &error));
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
  // A manifest whose world names one language writes only that database.
  writeAll(dir_ / "src/manifest.txt", text("world db\n  x/main.db main\n  x/fre.db fre\n"));
  std::string error;
  std::vector<std::string> written;
  ASSERT_TRUE(tools::buildData((dir_ / "src").string(), (dir_ / "out").string(), &error, &written)) << error;
  EXPECT_EQ(written.size(), 6u);  // with moai.viv, animlist.bin and keeper.bin
  EXPECT_TRUE(fs::exists(dir_ / "out/x/fre.db"));
  EXPECT_FALSE(fs::exists(dir_ / "out/x/eng.db"));
}

}  // namespace
