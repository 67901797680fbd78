#include "tools/data_builder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "tools/balltable_writer.h"
#include "tools/camera_writer.h"
#include "tools/big_writer.h"
#include "tools/collision_writer.h"
#include "tools/ground_textures.h"
#include "tools/kit_textures.h"
#include "tools/stadium_writer.h"
#include "tools/cutscene_writer.h"
#include "tools/data_anim.h"
#include "tools/db_writer.h"
#include "tools/excite_writer.h"
#include "tools/hud_writer.h"
#include "tools/tvb_writer.h"
#include "tools/replay_writer.h"
#include "tools/fileutil.h"
#include "tools/fntf_writer.h"
#include "tools/formation_writer.h"
#include "tools/setplay_writer.h"
#include "tools/tacicon_writer.h"
#include "tools/movie_host.h"
#include "tools/movie_writer.h"
#include "tools/kyp_writer.h"
#include "tools/link_writer.h"
#include "tools/ludodata_writer.h"
#include "tools/trm_writer.h"
#include "tools/sfxmod_compiler.h"
#include "tools/snd_writer.h"
#include "tools/speech_writer.h"
#include "tools/music_writer.h"
#include "tools/fsh_writer.h"
#include "tools/gfx_source.h"
#include "tools/scene_models.h"
#include "tools/scene_source.h"
#include "tools/fme_writer.h"
#include "tools/lz_writer.h"
#include "tools/team_logos.h"
#include "tools/world.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "platform/exit.h"
#include "platform/filesys.h"

namespace tools {
namespace {

// An "object" line's output by its source: a scene source (".scene") is
// compiled into a scene file, a generator source (".model") gives a generated
// model, any other source is a graphics-object source.
bool buildObjectFile(const std::string& source, std::vector<std::uint8_t>* out, std::string* error) {
  auto endsWith = [&](const char* tail) {
    const std::size_t n = std::char_traits<char>::length(tail);
    return source.size() >= n && source.compare(source.size() - n, n, tail) == 0;
  };
  if (endsWith(".scene")) return buildSceneFile(source, out, error);
  if (endsWith(".model")) return buildGeneratedModel(source, out, error);
  return buildGfxObject(source, out, error);
}

struct MemberSpec {
  std::string name;
  std::string source;
  bool packed = false;
  bool fsh = false;  // the source is a shape-archive list, built into a "SHPI" archive
  bool boards = false;  // the source is a board list: one member per stadium, named by the %i pattern
  int ballTable = -1;  // the source is the match tuning: the ball tables of weather 0 (dry) or 1 (rain)
  bool formations = false;  // the source is a formation source, built into "formdata.big"
  int setPlays = -1;  // the source is a set-play source: 0 its archive "setplays.big", 1 its index "setplays.bin"
  int line = 0;
  std::string font;  // not empty: the source is a font list, this font of it is built
  std::string face;  // not empty: the source is a font list, the face file of this font of it is stored
  bool camera = false;  // the source is a camera preset source, built into a preset file
  bool excite = false;  // the source is an excitement source, built into "c_excite.bin"
  bool hud = false;  // the source is a HUD layout source, built into "indctors.hud"
  bool bigList = false;  // the source is a member list, built into a "BIGF" archive
  bool replayScripts = false;  // the source is a replay-script source, built into "replayz.bin"
  bool tacticsIcons = false;  // the source is a tactics-icon source, built into "tacicon.big"
  bool effects = false;  // the source is effect-module data, compiled by the member's extension
  bool flagLocations = false;  // the source is a stadium list: the small flags' places of each model (%i)
  bool stadiums = false;  // the source is a stadium list: one model per model number, named by the %i pattern
  bool lighting = false;  // the source is a stadium list: every lighting file (the member name is not used)
  bool transition = false;  // the source is a screen-transition source, built into a ".tvb" file
  bool groundTextures = false;  // the source is a ground texture list, built into a "SHPI" archive
  bool kitTextures = false;  // the source is a kit texture paint list, built into a "SHPI" archive
  std::string particles{};  // not empty: the source is a stadium list, this effect source gives each model's "fx" file
  std::string screenFx{};   // not empty: the source is a stadium list, this source pattern (%i the sky kind) each model's "scfx" file
};

struct ArchiveSpec {
  std::string path;
  BigOptions options;
  bool indexed = false;
  int line = 0;
  std::vector<MemberSpec> members;
};

struct DatabaseSpec {
  std::string path;
  std::string database;  // "main" or a language code
  int line = 0;
};

// A loose file of the install root, beside the data folder.
struct RootFileSpec {
  std::string path;
  std::string source;
  int line = 0;
};

// A graphics object built from a graphics-object source.
struct ObjectSpec {
  std::string path;
  std::string source;
  int line = 0;
  bool movie = false;  // a movie source built into a movie archive
  // Not empty: one movie per league of this league list, the path's %i and
  // the template's @LEAGUE@ the league's id.
  std::string leagues{};
};

// A competition script or the career table built from its source (".trm").
// A file made by a writer from one source: a competition script ("trm"),
// sound data ("snd"), effect-module data ("sfx"), the manager mode's tuning
// tables ("ludo") or a link-format text ("link").
// A movie of the video writer from its readable source.
bool buildVideo(const std::string& source, std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<std::uint8_t> text;
  KypSource parsed;
  KypMovie movie;
  if (!readFile(source, &text, error) ||
      !parseKypSource(std::string(text.begin(), text.end()), source, &parsed, error) ||
      !writeKyp(parsed, &movie, error))
    return false;
  *out = std::move(movie.file);
  return true;
}

struct TrmSpec {
  std::string path;
  std::string source;
  int line = 0;
  bool sound = false;
  bool effects = false;
  bool ludo = false;
  bool copy = false;  // "file": the source copied as it stands
  bool link = false;  // a link-format text (tools/link_writer.h)
  bool video = false;  // a movie made by the video writer (tools/kyp_writer.h)
};

// The spoken commentary of a language, from its source and the players of
// the world's main database.
struct SpeechSpec {
  std::string source;
  std::string code;
  int line = 0;
};

// The menu songs and the crowd's chants of a music folder (tools/music_writer.h).
struct MusicSpec {
  std::string folder;
  int line = 0;
};

// The dump image of one table of the main database, as the game's database
// writes one (a roster update of the lobby's file service), beside the data folder.
struct TableImageSpec {
  std::string path;
  std::string table;
  int line = 0;
};

// The teams' logos (tools/team_logos.h): an indexed archive of one shape file
// per team of the world, written once the world is made.
struct LogoArchiveSpec {
  std::string path;
  std::string source;
  int line = 0;
};

struct WorldSpec {
  std::string source;
  int line = 0;
  std::vector<DatabaseSpec> outputs;
  std::vector<TableImageSpec> tableImages;
};

std::string lowerCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

bool parseManifest(const std::string& text, const std::string& where, std::vector<ArchiveSpec>* archives,
                   std::vector<WorldSpec>* worlds, std::vector<RootFileSpec>* rootFiles,
                   std::vector<ObjectSpec>* objects, std::vector<TrmSpec>* scripts, std::vector<SpeechSpec>* speech,
                   std::vector<MusicSpec>* music, std::vector<LogoArchiveSpec>* logos, std::string* error) {
  std::set<std::string> paths;      // every output below the data folder, lower case
  std::set<std::string> names;      // of the current archive, lower case
  std::set<std::string> rootPaths;  // loose files of the install root, lower case
  bool inWorld = false;
  bool inArchive = false;
  return forEachStatement(text, where, error, [&](const std::vector<std::string>& w, const std::string&, int number,
                                                  const StatementFail& fail) {
    if (w[0] == "archive") {
      if (w.size() < 3 || w.size() > 4 || (w.size() == 4 && w[3] != "index"))
        return fail("expected: archive <path> <kind> [index]");
      ArchiveSpec a;
      a.path = w[1];
      a.line = number;
      if (!safeRelativePath(a.path)) return fail("archive path must be relative, with '/' and no '..': " + a.path);
      if (lowerCase(a.path) == kIndexName) return fail("the archive index is written by the builder itself");
      if (!paths.insert(lowerCase(a.path)).second) return fail("archive listed twice: " + a.path);
      if (!parseBigKind(w[2], &a.options)) return fail("unknown archive kind " + w[2] + " (c0fb, bigf, big0-big9)");
      a.indexed = w.size() == 4;
      archives->push_back(a);
      names.clear();
      inWorld = false;
      inArchive = true;
      return true;
    }
    if (w[0] == "root") {
      if (w.size() != 3) return fail("expected: root <file name> <source>");
      RootFileSpec r{w[1], w[2], number};
      if (!safeRelativePath(r.path)) return fail("root file path must be relative, with '/' and no '..': " + r.path);
      if (lowerCase(r.path) == "data" || lowerCase(r.path).rfind("data/", 0) == 0)
        return fail("root files lie beside the data folder, not in it: " + r.path);
      if (!safeRelativePath(r.source)) return fail("source path must be relative, with '/' and no '..': " + r.source);
      if (!rootPaths.insert(lowerCase(r.path)).second) return fail("root file listed twice: " + r.path);
      rootFiles->push_back(r);
      inWorld = false;
      inArchive = false;
      return true;
    }
    if (w[0] == "object" || w[0] == "movie") {
      if (w.size() != 3) return fail("expected: " + w[0] + " <path> <source>");
      ObjectSpec o{w[1], w[2], number, w[0] == "movie"};
      if (!safeRelativePath(o.path) || !safeRelativePath(o.source))
        return fail("paths must be relative, with '/' and no '..'");
      if (lowerCase(o.path) == kIndexName) return fail("the archive index is written by the builder itself");
      if (!paths.insert(lowerCase(o.path)).second) return fail("output listed twice: " + o.path);
      objects->push_back(o);
      inWorld = false;
      inArchive = false;
      return true;
    }
    if (w[0] == "leaguemovies") {
      if (w.size() != 4) return fail("expected: leaguemovies <path with %i> <template> <league list>");
      ObjectSpec o{w[1], w[2], number, true, w[3]};
      if (!safeRelativePath(o.path) || !safeRelativePath(o.source) || !safeRelativePath(o.leagues))
        return fail("paths must be relative, with '/' and no '..'");
      const std::size_t mark = o.path.find("%i");
      if (mark == std::string::npos || o.path.find('%', mark + 1) != std::string::npos)
        return fail("the path holds %i once and no other '%': " + o.path);
      if (!paths.insert(lowerCase(o.path)).second) return fail("output listed twice: " + o.path);
      objects->push_back(o);
      inWorld = false;
      inArchive = false;
      return true;
    }
    if (w[0] == "trm" || w[0] == "snd" || w[0] == "sfx" || w[0] == "ludo" || w[0] == "file" || w[0] == "link" ||
        w[0] == "video") {
      if (w.size() != 3) return fail("expected: " + w[0] + " <path> <source>");
      TrmSpec t{w[1],          w[2],           number,          w[0] == "snd",  w[0] == "sfx",
                w[0] == "ludo", w[0] == "file", w[0] == "link", w[0] == "video"};
      // A copied file may come from a system folder (the free font faces).
      const bool absoluteSource = t.copy && !t.source.empty() && t.source[0] == '/' &&
                                  t.source.find("..") == std::string::npos;
      if (!safeRelativePath(t.path) || !(absoluteSource || safeRelativePath(t.source)))
        return fail("paths must be relative, with '/' and no '..'");
      if (lowerCase(t.path) == kIndexName) return fail("the archive index is written by the builder itself");
      if (!paths.insert(lowerCase(t.path)).second) return fail("output listed twice: " + t.path);
      scripts->push_back(t);
      inWorld = false;
      inArchive = false;
      return true;
    }
    if (w[0] == "speech") {
      if (w.size() != 3) return fail("expected: speech <source> <language code>");
      if (!safeRelativePath(w[1])) return fail("source path must be relative, with '/' and no '..': " + w[1]);
      if (w[2].size() != 3 || !std::all_of(w[2].begin(), w[2].end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return fail("a language code is three lower-case letters: " + w[2]);
      for (const char* kind : {"pbp_%s.evt", "hdr_%s.big", "dat_%s.big"}) {
        char path[64];
        std::snprintf(path, sizeof path, kind, w[2].c_str());
        if (!paths.insert(lowerCase(std::string("locale/") + path)).second) return fail("output listed twice: " + std::string(path));
      }
      speech->push_back({w[1], w[2], number});
      inWorld = false;
      inArchive = false;
      return true;
    }
    if (w[0] == "music") {
      if (w.size() != 2) return fail("expected: music <source folder>");
      if (!safeRelativePath(w[1])) return fail("source path must be relative, with '/' and no '..': " + w[1]);
      if (!music->empty()) return fail("a second music folder");
      for (const char* path : {"audio/music/songlist.bin", "audio/chants/chants.bin"})
        if (!paths.insert(path).second) return fail("output listed twice: " + std::string(path));
      music->push_back({w[1], number});
      inWorld = false;
      inArchive = false;
      return true;
    }
    if (w[0] == "teamlogos") {
      if (w.size() != 3) return fail("expected: teamlogos <archive path> <source>");
      LogoArchiveSpec l{w[1], w[2], number};
      if (!safeRelativePath(l.path) || !safeRelativePath(l.source))
        return fail("paths must be relative, with '/' and no '..'");
      if (lowerCase(l.path) == kIndexName) return fail("the archive index is written by the builder itself");
      if (!paths.insert(lowerCase(l.path)).second) return fail("output listed twice: " + l.path);
      logos->push_back(l);
      inWorld = false;
      inArchive = false;
      return true;
    }
    if (w[0] == "world") {
      if (w.size() != 2) return fail("expected: world <source folder>");
      if (!worlds->empty()) return fail("a second world");
      if (!safeRelativePath(w[1])) return fail("source path must be relative, with '/' and no '..': " + w[1]);
      worlds->push_back({w[1], number, {}, {}});
      inWorld = true;
      inArchive = false;
      return true;
    }
    if (inWorld && w.size() == 3) {
      if (w[1] != "main") return fail("a table image comes from the main database: <path> main <table>");
      TableImageSpec t{w[0], w[2], number};
      if (!safeRelativePath(t.path)) return fail("table image path must be relative, with '/' and no '..': " + t.path);
      if (lowerCase(t.path) == "data" || lowerCase(t.path).rfind("data/", 0) == 0)
        return fail("table images lie beside the data folder, not in it: " + t.path);
      if (!rootPaths.insert(lowerCase(t.path)).second) return fail("root file listed twice: " + t.path);
      worlds->back().tableImages.push_back(t);
      return true;
    }
    if (inWorld) {
      if (w.size() != 2) return fail("expected: <database path> <main|language code> or <path> main <table>");
      DatabaseSpec d{w[0], w[1], number};
      if (!safeRelativePath(d.path)) return fail("database path must be relative, with '/' and no '..': " + d.path);
      if (lowerCase(d.path) == kIndexName) return fail("the archive index is written by the builder itself");
      if (!paths.insert(lowerCase(d.path)).second) return fail("output listed twice: " + d.path);
      for (const DatabaseSpec& other : worlds->back().outputs)
        if (other.database == d.database) return fail("database " + d.database + " listed twice");
      worlds->back().outputs.push_back(d);
      return true;
    }
    if (!inArchive) return fail("a member line needs an archive line before it");
    const char* usage =
        "expected: <member name> <source> [fsh | boards | stadiums | flaglocs | lighting | groundtextures | kittextures | formations | camera | setplays | setplays-index | excite | hud | big "
        "| replayscripts | tacicon | sfx | transition "
        "| fntf <font> | face <font> | particles <effect source> | screenfx <source pattern> | balltable-dry | balltable-rain] "
        "[packed]";
    if (w.size() < 2 || w.size() > 5) return fail(usage);
    MemberSpec m{w[0], w[1], false, false, false, -1, false, -1, number, {}, {}};
    int kinds = 0;  // shape list, board list, formation source, font list or ball table: at most one
    for (std::size_t i = 2; i < w.size(); ++i) {
      if (w[i] == "face" && i + 1 < w.size() && m.face.empty()) {
        m.face = w[++i];
        ++kinds;
        continue;
      }
      if (w[i] == "particles" && i + 1 < w.size() && m.particles.empty()) {
        m.particles = w[++i];
        if (!safeRelativePath(m.particles)) return fail("source path must be relative, with '/' and no '..': " + m.particles);
        ++kinds;
        continue;
      }
      if (w[i] == "screenfx" && i + 1 < w.size() && m.screenFx.empty()) {
        m.screenFx = w[++i];
        if (!safeRelativePath(m.screenFx)) return fail("source path must be relative, with '/' and no '..': " + m.screenFx);
        ++kinds;
        continue;
      }
      if (w[i] == "fntf" && i + 1 < w.size() && m.font.empty()) {
        m.font = w[++i];
        ++kinds;
        continue;
      }
      if ((w[i] == "setplays" || w[i] == "setplays-index") && m.setPlays < 0) {
        m.setPlays = w[i] == "setplays-index" ? 1 : 0;
        ++kinds;
        continue;
      }
      if (w[i] == "balltable-dry" || w[i] == "balltable-rain") {
        m.ballTable = w[i] == "balltable-rain" ? 1 : 0;
        ++kinds;
        continue;
      }
      bool* option = w[i] == "packed"       ? &m.packed
                     : w[i] == "fsh"        ? &m.fsh
                     : w[i] == "boards"     ? &m.boards
                     : w[i] == "stadiums"   ? &m.stadiums
                     : w[i] == "flaglocs"   ? &m.flagLocations
                     : w[i] == "lighting"   ? &m.lighting
                     : w[i] == "groundtextures" ? &m.groundTextures
                     : w[i] == "kittextures" ? &m.kitTextures
                     : w[i] == "formations" ? &m.formations
                     : w[i] == "camera"     ? &m.camera
                     : w[i] == "excite"     ? &m.excite
                     : w[i] == "hud"        ? &m.hud
                     : w[i] == "transition" ? &m.transition
                     : w[i] == "big"        ? &m.bigList
                     : w[i] == "replayscripts" ? &m.replayScripts
                     : w[i] == "tacicon"    ? &m.tacticsIcons
                     : w[i] == "sfx"        ? &m.effects
                                            : nullptr;
      if (option == nullptr || *option) return fail(usage);
      if (option != &m.packed) ++kinds;
      *option = true;
    }
    if (kinds > 1) {
      return fail(
          "a member is built from one list: a shape list, a board list, a formation source, a member list, a font list "
          "or the match tuning");
    }
    if (!safeRelativePath(m.source)) return fail("source path must be relative, with '/' and no '..': " + m.source);
    if (!names.insert(lowerCase(m.name)).second) return fail("member listed twice in one archive: " + m.name);
    archives->back().members.push_back(m);
    return true;
  });
}

// A file a writer makes from one readable text source; the writer's fault is
// reported with the source's path.
using TextWriter = bool (*)(const std::string& text, std::vector<std::uint8_t>* out, std::string* error);
bool buildFromText(const std::string& source, TextWriter writer, std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<std::uint8_t> text;
  std::string why;
  if (!readFile(source, &text, error)) return false;
  if (!writer(std::string(text.begin(), text.end()), out, &why)) {
    *error = source + ": " + why;
    return false;
  }
  return true;
}

// The crowd excitement table, a screen transition, the HUD layout.
bool buildExcite(const std::string& source, std::vector<std::uint8_t>* out, std::string* error) {
  return buildFromText(source, writeExciteTable, out, error);
}
bool buildTransition(const std::string& source, std::vector<std::uint8_t>* out, std::string* error) {
  return buildFromText(source, writeTransition, out, error);
}
bool buildHud(const std::string& source, std::vector<std::uint8_t>* out, std::string* error) {
  return buildFromText(source, writeHudLayout, out, error);
}


// A "BIGF" archive of the files a member list names: one "<member name>
// <source below data-src/>" a line; blank lines and lines starting with '#'
// are skipped.
bool buildListedArchive(const std::string& sourceFolder, const std::string& list, std::vector<std::uint8_t>* out,
                        std::string* why) {
  std::vector<std::uint8_t> text;
  if (!readFile(sourceFolder + "/" + list, &text, why)) return false;
  std::vector<BigMember> members;
  std::set<std::string> names;
  std::istringstream lines(std::string(text.begin(), text.end()));
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    std::istringstream words(line);
    std::string name, source, extra;
    if (!(words >> name) || name[0] == '#') continue;
    const std::string where = list + ":" + std::to_string(number) + ": ";
    if (!(words >> source) || (words >> extra)) {
      *why = where + "expected: <member name> <source>";
      return false;
    }
    if (!safeRelativePath(source)) {
      *why = where + "source path must be relative, with '/' and no '..': " + source;
      return false;
    }
    if (!names.insert(lowerCase(name)).second) {
      *why = where + "member listed twice: " + name;
      return false;
    }
    members.push_back(BigMember{name, {}});
    if (!readFile(sourceFolder + "/" + source, &members.back().bytes, why)) return false;
  }
  return writeBig(BigOptions{}, members, out, why);
}

std::string mainDatabasePath(const WorldSpec& w) {
  for (const DatabaseSpec& d : w.outputs)
    if (d.database == "main") return d.path;
  return std::string();
}

// The dump image of a table of a written database file, taken through the
// game's own database library (scratch state in this process; no file changes).
std::string g_tableImageFolder;
bool resolveInTableImageFolder(char* path, std::size_t capacity) {
  if (!*path) return true;
  const std::string resolved = g_tableImageFolder + "/" + path;
  if (resolved.size() >= capacity) return false;
  std::memcpy(path, resolved.c_str(), resolved.size() + 1);
  return true;
}

bool writeTableImage(const std::string& databaseFile, const std::string& table, std::vector<std::uint8_t>* out,
                     std::string* why) {
  if (databaseFile.empty() || databaseFile.back() == '/') {
    *why = "the world writes no main database";
    return false;
  }
  const std::string suffix = std::string("/") + DB::PELUX::DEFAULT_DB_NAME;
  const std::string normal = std::filesystem::path(databaseFile).lexically_normal().string();
  if (normal.size() <= suffix.size() || normal.compare(normal.size() - suffix.size(), suffix.size(), suffix) != 0) {
    *why = std::string("the main database is not at ") + DB::PELUX::DEFAULT_DB_NAME;
    return false;
  }
  g_tableImageFolder = normal.substr(0, normal.size() - suffix.size());
  FILESYS_init(0, 0);
  DB::PELUX::setPathResolver(resolveInTableImageFolder);
  DB::PELUX::loadFrontEndDatabase();
  bool ok = false;
  if (DB::PELUX::Table* t = DB::PELUX::openTable(table.c_str())) {
    out->assign(static_cast<std::size_t>(t->imageSize()), 0);
    ok = !out->empty() && t->dumpImage(out->data(), static_cast<std::int32_t>(out->size())) ==
                              static_cast<std::int32_t>(out->size());
    if (!ok) *why = "the table " + table + " gave no image";
  } else {
    *why = "the main database has no table " + table;
  }
  DB::PELUX::shutdown();
  DB::PELUX::setPathResolver(nullptr);
  FILESYS_shutdown();
  EXIT_removeHandler(FILESYS_shutdown);
  return ok;
}

// The league ids of a league list: the second word of each "league" line.
bool leagueIds(const std::string& text, std::vector<int>* ids, std::string* why) {
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::istringstream words(line);
    std::string first, id;
    if (!(words >> first) || first != "league") continue;
    char* end = nullptr;
    words >> id;
    const long value = std::strtol(id.c_str(), &end, 10);
    if (id.empty() || *end || value < 0 || value > 99999) {
      *why = "line " + std::to_string(number) + ": a league id is a number of 0 to 99999: " + id;
      return false;
    }
    ids->push_back(static_cast<int>(value));
  }
  if (ids->empty()) *why = "the league list names no league";
  return !ids->empty();
}

// One movie per league from one template: the template's @LEAGUE@ becomes
// the league's id, the path's %i too.
bool buildLeagueMovies(const std::string& sourceFolder, const std::string& dataFolder, const ObjectSpec& o,
                       std::vector<std::string>* written, std::string* why) {
  std::vector<std::uint8_t> list, source;
  std::vector<int> ids;
  if (!readFile(sourceFolder + "/" + o.leagues, &list, why) || !readFile(sourceFolder + "/" + o.source, &source, why) ||
      !leagueIds(std::string(list.begin(), list.end()), &ids, why))
    return false;
  const std::string templ(source.begin(), source.end());
  for (int id : ids) {
    const std::string number = std::to_string(id);
    std::string text = templ;
    for (std::size_t at = text.find("@LEAGUE@"); at != std::string::npos; at = text.find("@LEAGUE@", at))
      text.replace(at, 8, number);
    std::string path = o.path;
    path.replace(path.find("%i"), 2, number);
    std::vector<std::uint8_t> object;
    if (!buildMovieArchiveFromText(text, sourceFolder + "/" + o.source, movieBaseName(path), &object, why)) {
      *why = "league " + number + ": " + *why;
      return false;
    }
    const std::string out = dataFolder + "/" + path;
    if (!writeFile(out, object, why)) return false;
    if (written) written->push_back(out);
  }
  return true;
}

// Generates the world once and writes each database the manifest names.
bool buildWorlds(const std::vector<WorldSpec>& worlds, const std::string& sourceFolder, const std::string& dataFolder,
                 const std::string& manifestPath, std::string* error, std::vector<std::string>* written,
                 World* kept) {
  for (const WorldSpec& spec : worlds) {
    World& world = *kept;
    std::string why;
    if (!buildWorld(sourceFolder + "/" + spec.source, &world, &why)) {
      *error = spec.source + "/" + why;
      return false;
    }
    for (const DatabaseSpec& d : spec.outputs) {
      const std::vector<DbTable>* tables = d.database == "main" ? &world.main : world.languageTables(d.database);
      if (!tables) {
        *error = manifestPath + ":" + std::to_string(d.line) + ": the world has no language " + d.database;
        return false;
      }
      std::vector<std::uint8_t> image;
      if (!writeDbImage(*tables, &image, &why)) {
        *error = manifestPath + ":" + std::to_string(d.line) + ": " + d.path + ": " + why;
        return false;
      }
      const std::string out = dataFolder + "/" + d.path;
      if (!writeFile(out, image, error)) return false;
      if (written) written->push_back(out);
    }
  }
  return true;
}

}  // namespace

namespace {
// One clip library serves every set-play member of a build.
const SequenceLookup& setPlayLookup() {
  static const SequenceLookup lookup = clipLibraryLookup();
  return lookup;
}
}  // namespace

bool buildData(const std::string& sourceFolder, const std::string& dataFolder, std::string* error,
               std::vector<std::string>* written) {
  const std::string manifestPath = sourceFolder + "/" + kManifestName;
  std::vector<std::uint8_t> bytes;
  if (!readFile(manifestPath, &bytes, error)) return false;
  std::vector<ArchiveSpec> archives;
  std::vector<WorldSpec> worlds;
  std::vector<RootFileSpec> rootFiles;
  std::vector<ObjectSpec> objects;
  std::vector<TrmSpec> scripts;
  std::vector<SpeechSpec> speech;
  std::vector<MusicSpec> music;
  std::vector<LogoArchiveSpec> logos;
  if (!parseManifest(std::string(bytes.begin(), bytes.end()), manifestPath, &archives, &worlds, &rootFiles, &objects,
                     &scripts, &speech, &music, &logos, error))
    return false;

  std::vector<std::string> indexNames;
  std::vector<FatMember> indexEntries;
  for (const ArchiveSpec& a : archives) {
    std::vector<BigMember> members;
    std::vector<std::uint32_t> unpackedSizes;
    std::vector<bool> packedMembers;
    for (const MemberSpec& m : a.members) {
      std::vector<BigMember> built;
      std::string why;
      const std::string source = sourceFolder + "/" + m.source;
      bool ok = true;
      if (m.boards) {
        ok = buildCollisionMembers(source, m.name, &built, &why);
      } else if (m.stadiums) {
        ok = buildStadiumMembers(source, m.name, &built, &why);
      } else if (!m.particles.empty()) {
        ok = buildParticleMembers(source, sourceFolder + "/" + m.particles, m.name, &built, &why);
      } else if (!m.screenFx.empty()) {
        ok = buildScreenEffectMembers(source, sourceFolder + "/" + m.screenFx, m.name, &built, &why);
      } else if (m.flagLocations) {
        ok = buildFlagLocationMembers(source, m.name, &built, &why);
      } else if (m.lighting) {
        ok = buildLightingMembers(source, &built, &why);
      } else if (m.ballTable >= 0) {
        std::vector<std::uint8_t> text;
        built.push_back(BigMember{m.name, {}});
        ok = readFile(source, &text, &why) &&
             writeBallTable(std::string(text.begin(), text.end()), m.ballTable, &built[0].bytes, &why);
      } else if (m.effects) {
        // A module's stream sections become a member of their own beside it.
        built.push_back(BigMember{m.name, {}});
        std::vector<std::uint8_t> stream;
        ok = buildSfx(source, m.name, &built[0].bytes, &stream, &why);
        if (ok && !stream.empty())
          built.push_back(BigMember{std::filesystem::path(m.name).replace_extension(".ast").string(), stream});
      } else {
        built.push_back(BigMember{m.name, {}});
        ok = m.fsh             ? buildFsh(source, &built[0].bytes, &why)
             : m.groundTextures ? buildGroundTextures(source, &built[0].bytes, &why)
             : m.kitTextures   ? buildKitTextures(source, &built[0].bytes, &why)
             : m.formations    ? buildFormationArchive(sourceFolder, m.source, &built[0].bytes, &why)
             : m.camera        ? buildCameraPresets(source, &built[0].bytes, &why)
             : m.setPlays >= 0 ? buildSetPlayFile(sourceFolder, m.source, m.setPlays == 1, setPlayLookup(),
                                                  &built[0].bytes, &why)
             : m.excite        ? buildExcite(source, &built[0].bytes, &why)
             : m.hud           ? buildHud(source, &built[0].bytes, &why)
             : m.transition    ? buildTransition(source, &built[0].bytes, &why)
             : m.bigList       ? buildListedArchive(sourceFolder, m.source, &built[0].bytes, &why)
             : m.replayScripts ? buildReplayScripts(sourceFolder, m.source, &built[0].bytes, &why)
             : m.tacticsIcons  ? buildTacticsIconArchive(sourceFolder, m.source, &built[0].bytes, &why)
             : !m.font.empty() ? buildListedFont(source, m.font, &built[0].bytes, &why)
             : !m.face.empty() ? readListedFace(source, m.face, &built[0].bytes, &why)
                               : readFile(source, &built[0].bytes, &why);
      }
      if (!ok) {
        *error = manifestPath + ":" + std::to_string(m.line) + ": " + why;
        return false;
      }
      for (BigMember& member : built) {
        unpackedSizes.push_back(static_cast<std::uint32_t>(member.bytes.size()));
        packedMembers.push_back(m.packed);
        if (m.packed) {
          std::vector<std::uint8_t> packed;
          if (!packLz(member.bytes, &packed, &why)) {
            *error = manifestPath + ":" + std::to_string(m.line) + ": " + member.name + ": " + why;
            return false;
          }
          member.bytes = std::move(packed);
        }
        members.push_back(std::move(member));
      }
    }
    std::vector<std::uint8_t> image;
    std::vector<std::uint32_t> offsets;
    std::string why;
    if (!writeBig(a.options, members, &image, &why, &offsets)) {
      *error = manifestPath + ":" + std::to_string(a.line) + ": " + a.path + ": " + why;
      return false;
    }
    const std::string out = dataFolder + "/" + a.path;
    if (!writeFile(out, image, error)) return false;
    if (written) written->push_back(out);
    if (a.indexed) {
      int number = static_cast<int>(indexNames.size());
      indexNames.push_back(a.path);
      for (std::size_t i = 0; i < members.size(); ++i)
        indexEntries.push_back({members[i].name, number, offsets[i], unpackedSizes[i], packedMembers[i]});
    }
  }

  for (const ObjectSpec& o : objects) {
    std::vector<std::uint8_t> object;
    std::string why;
    if (!o.leagues.empty()) {
      if (!buildLeagueMovies(sourceFolder, dataFolder, o, written, &why)) {
        *error = manifestPath + ":" + std::to_string(o.line) + ": " + why;
        return false;
      }
      continue;
    }
    const bool built = o.movie ? buildMovieArchive(sourceFolder + "/" + o.source, movieBaseName(o.path), &object, &why)
                               : buildObjectFile(sourceFolder + "/" + o.source, &object, &why);
    if (!built) {
      *error = manifestPath + ":" + std::to_string(o.line) + ": " + why;
      return false;
    }
    const std::string out = dataFolder + "/" + o.path;
    if (!writeFile(out, object, error)) return false;
    if (written) written->push_back(out);
  }

  for (const TrmSpec& t : scripts) {
    std::vector<std::uint8_t> text, script, stream;
    std::string why;
    const bool built = t.copy ? readFile(t.source[0] == '/' ? t.source : sourceFolder + "/" + t.source, &script, &why)
                       : t.effects ? buildSfx(sourceFolder + "/" + t.source, t.path, &script, &stream, &why)
                       : t.sound ? buildSound(sourceFolder + "/" + t.source, &script, &why)
                       : t.ludo  ? readFile(sourceFolder + "/" + t.source, &text, &why) &&
                                      writeLudoData(std::string(text.begin(), text.end()), &script, &why)
                       : t.link  ? readFile(sourceFolder + "/" + t.source, &text, &why) &&
                                      writeLinkFile(std::string(text.begin(), text.end()), false, &script, &why)
                       : t.video ? buildVideo(sourceFolder + "/" + t.source, &script, &why)
                                 : readFile(sourceFolder + "/" + t.source, &text, &why) &&
                                       writeTrm(std::string(text.begin(), text.end()), &script, &why);
    if (!built) {
      *error = manifestPath + ":" + std::to_string(t.line) + ": " + t.source + ": " + why;
      return false;
    }
    const std::string out = dataFolder + "/" + t.path;
    if (!writeFile(out, script, error)) return false;
    if (written) written->push_back(out);
    if (!stream.empty()) {
      // A module's stream file lies beside it.
      const std::string beside = std::filesystem::path(out).replace_extension(".ast").string();
      if (!writeFile(beside, stream, error)) return false;
      if (written) written->push_back(beside);
    }
  }

  World world;
  if (!buildWorlds(worlds, sourceFolder, dataFolder, manifestPath, error, written, &world)) return false;
  for (const SpeechSpec& s : speech) {
    SpeechOutput made;
    std::string why;
    if (!writeSpeechData(sourceFolder + "/" + s.source, speechPlayersOf(world.main), defaultSpeechCache(), &made, &why)) {
      *error = manifestPath + ":" + std::to_string(s.line) + ": " + why;
      return false;
    }
    const std::pair<const char*, const std::vector<std::uint8_t>*> files[] = {
        {"pbp_", &made.events}, {"hdr_", &made.headers}, {"dat_", &made.audio}};
    for (const auto& [prefix, image] : files) {
      const std::string out = dataFolder + "/locale/" + prefix + s.code + (image == &made.events ? ".evt" : ".big");
      if (!writeFile(out, *image, error)) return false;
      if (written) written->push_back(out);
    }
  }

  for (const LogoArchiveSpec& l : logos) {
    std::vector<BigMember> members;
    std::vector<std::uint8_t> image;
    std::vector<std::uint32_t> offsets;
    std::string why;
    if (worlds.empty()) why = "the team logos need the world";
    if (!why.empty() || !buildTeamLogoMembers(sourceFolder + "/" + l.source, world, &members, &why) ||
        !writeBig(BigOptions{}, members, &image, &why, &offsets)) {
      *error = manifestPath + ":" + std::to_string(l.line) + ": " + l.path + ": " + why;
      return false;
    }
    const std::string out = dataFolder + "/" + l.path;
    if (!writeFile(out, image, error)) return false;
    if (written) written->push_back(out);
    const int number = static_cast<int>(indexNames.size());
    indexNames.push_back(l.path);
    for (std::size_t i = 0; i < members.size(); ++i)
      indexEntries.push_back({members[i].name, number, offsets[i], static_cast<std::uint32_t>(members[i].bytes.size()), false});
  }

  for (const MusicSpec& m : music) {
    std::vector<MusicFile> files;
    std::string why;
    if (!writeMusicData(sourceFolder + "/" + m.folder, sourceFolder + "/db/leagues.txt", world.main,
                        defaultMusicCache(), &files, &why)) {
      *error = manifestPath + ":" + std::to_string(m.line) + ": " + why;
      return false;
    }
    for (const MusicFile& f : files) {
      const std::string out = dataFolder + "/" + f.path;
      if (!writeFile(out, f.bytes, error)) return false;
      if (written) written->push_back(out);
    }
  }

  // The install root is the folder that holds the data folder.
  std::filesystem::path data = std::filesystem::path(dataFolder).lexically_normal();
  if (data.filename().empty()) data = data.parent_path();
  std::string root = data.parent_path().string();
  if (root.empty()) root = ".";
  for (const WorldSpec& w : worlds)
    for (const TableImageSpec& t : w.tableImages) {
      std::vector<std::uint8_t> image;
      std::string why;
      const std::string database = dataFolder + "/" + mainDatabasePath(w);
      if (!writeTableImage(database, t.table, &image, &why)) {
        *error = manifestPath + ":" + std::to_string(t.line) + ": " + t.path + ": " + why;
        return false;
      }
      const std::string out = root + "/" + t.path;
      if (!writeFile(out, image, error)) return false;
      if (written) written->push_back(out);
    }
  for (const RootFileSpec& r : rootFiles) {
    std::vector<std::uint8_t> file;
    std::string why;
    if (!readFile(sourceFolder + "/" + r.source, &file, &why)) {
      *error = manifestPath + ":" + std::to_string(r.line) + ": " + why;
      return false;
    }
    const std::string out = root + "/" + r.path;
    if (!writeFile(out, file, error)) return false;
    if (written) written->push_back(out);
  }
  if (!buildAnimationData(dataFolder, error, written)) return false;
  if (!buildCutsceneData(sourceFolder, dataFolder, error, written)) return false;

  std::vector<std::uint8_t> index;
  std::string why;
  if (!writeFat(indexNames, indexEntries, &index, &why)) {
    *error = manifestPath + ": archive index: " + why;
    return false;
  }
  const std::string out = dataFolder + "/" + kIndexName;
  if (!writeFile(out, index, error)) return false;
  if (written) written->push_back(out);
  return true;
}

}  // namespace tools
