/*
 * Applies a render quality level by reading text files into the platform's configuration store. A
 * level change loads the defaults, lays the level's own file over them and then runs the
 * registered callbacks. The parser checks each key against fixed tables and its value against the
 * key's type before storing it. The values live in the CONFIG store; the state held here is the
 * current level and the callback list.
 */
#include "scene/modules/rmconfig.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/config_files.h"
#include "platform/print.h"

namespace {

RmconfigCallback g_callbacks[RMCONFIG_MAX_CALLBACKS];
// Entries below this count are live; the list has no gaps, so a callback's index plus one is its
// place.
int g_callbackCount = 0;
std::int32_t g_level = 6;

// Indexed by level, so the order of the names is the numbering of the levels. Entry 0 is also the
// base loaded under the others.
const char* const kLevelFiles[RMCONFIG_LEVELS] = {
    "data\\cmn\\cfg_def.ini",  "data\\cmn\\cfg_ps2.ini",  "data\\cmn\\cfg_xbox.ini", "data\\cmn\\cfg_ngc.ini",
    "data\\cmn\\cfg_pc_l.ini", "data\\cmn\\cfg_pc_m.ini", "data\\cmn\\cfg_pc_h.ini"};

enum class Kind { Int, Float };
struct Key {
  const char* name;
  Kind kind;
};

// The keys of the [RMCONFIG_DATA] section.
constexpr Key kSectionKeys[] = {
    {"PITCH_DETAIL_RENDER", Kind::Int},
    {"SKY_RENDER", Kind::Int},
    {"PITCH_SHADOW_RENDER", Kind::Int},
    {"TRACK_RENDER", Kind::Int},
    {"CROWD_NETS_RENDER", Kind::Int},
    {"CROWD_ANIMATION", Kind::Int},
    {"SIDELINE_ELEMENT_RENDER", Kind::Int},
    {"CROWD_RENDER", Kind::Int},
    {"BAKED_LIGHTING", Kind::Int},
    {"PLAYERSHADOW_ENABLED", Kind::Int},
    {"PLAYERSHADOW_USELOWENDSOFTSHADOWS", Kind::Int},
    {"PLAYERSHADOW_REPLACEHARDWITHSOFT", Kind::Int},
    {"GAMEPLAY_REF_DISABLED", Kind::Int},
    {"GAMEPLAY_LINESMEN_DISABLED", Kind::Int},
    {"LINESMEN_ENABLED", Kind::Int},
    {"CORNERFLAGS_DISABLED", Kind::Int},
    {"SMALLFLAG_ENABLED", Kind::Int},
    {"SMALLFLAG_ENABLED_PERCENTAGE", Kind::Int},
    {"FLAG_ANIMATION_DURING_GAMEPLAY", Kind::Int},
    {"DISABLE_NET_PHYSICS", Kind::Int},
    {"PLAYER_LOD_HIGH_NEAR", Kind::Float},
    {"PLAYER_LOD_HIGH_FAR", Kind::Float},
    {"PLAYER_LOD_MED_NEAR", Kind::Float},
    {"PLAYER_LOD_MED_FAR", Kind::Float},
    {"PLAYER_LOD_LOW_NEAR", Kind::Float},
    {"PLAYER_LOD_LOW_FAR", Kind::Float},
    {"PLAYER_LOD_SLOW_NEAR", Kind::Float},
    {"PLAYER_LOD_SLOW_FAR", Kind::Float},
    {"PLAYERHEAD_LOD_HIGH_NEAR", Kind::Float},
    {"PLAYERHEAD_LOD_HIGH_FAR", Kind::Float},
    {"PLAYERHEAD_LOD_MED_NEAR", Kind::Float},
    {"PLAYERHEAD_LOD_MED_FAR", Kind::Float},
    {"PLAYERHEAD_LOD_LOW_NEAR", Kind::Float},
    {"PLAYERHEAD_LOD_LOW_FAR", Kind::Float},
    {"PLAYERSHADOW_LOD_HIGH_NEAR", Kind::Float},
    {"PLAYERSHADOW_LOD_HIGH_FAR", Kind::Float},
    {"PLAYERSHADOW_LOD_LOW_NEAR", Kind::Float},
    {"PLAYERSHADOW_LOD_LOW_FAR", Kind::Float},
};
constexpr char kSection[] = "RMCONFIG_DATA";
// Keys that stand before any section.
constexpr Key kTopKeys[] = {{"PLAYER_MIPMAP_NAMES_DISABLED", Kind::Int}, {"RMGRASS_ENABLED", Kind::Int}};

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Compares without regard to case, but upper-cases the left side alone, so `b` has to be written
// in capitals, as the key tables and the section name are.
bool equalsUpper(std::string_view a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

template <std::size_t N>
const Key* findKey(const Key (&keys)[N], std::string_view name) {
  for (const Key& k : keys)
    if (equalsUpper(name, k.name)) return &k;
  return nullptr;
}

// Stores the value when it reads whole as the key's type.
bool store(const Key& key, bool inSection, std::string_view valueText) {
  // The view points into the file's text and has no terminator of its own; strtol and strtof need
  // one, hence the copy.
  const std::string value(valueText);
  // Without this test an empty value would pass as 0, because the conversion stops at once on the
  // terminator.
  if (value.empty()) return false;
  char* stop = nullptr;
  // Section keys are stored under a path such as "RMCONFIG_DATA/CROWD_RENDER", while top keys keep
  // their bare name.
  std::string full = inSection ? std::string(kSection) + "/" + key.name : std::string(key.name);
  if (key.kind == Kind::Int) {
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good value.
    errno = 0;
    const long v = std::strtol(value.c_str(), &stop, 10);
    // The whole text must be consumed: "12abc" stops at 'a' and "1.5" at the point, so both are
    // refused for an integer key. The range test matters where long is wider than 32 bits.
    if (*stop != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
    return CONFIG_setInt(full.c_str(), static_cast<std::int32_t>(v));
  }
  const float v = std::strtof(value.c_str(), &stop);
  // Text such as "nan", or "1e40", which overflows a float to infinity, is consumed whole, so it
  // takes the finite test to refuse it.
  if (*stop != '\0' || !std::isfinite(v)) return false;
  return CONFIG_setFloat(full.c_str(), v);
}

void loadFile(const char* name) {
  std::uint32_t size = 0;
  void* data = CONFIG_loadFile(name, &size);
  if (!data) {
    PRINT_print(PRINT_GRAPHICS, "RMCONFIG: no \"%s\"; the values stay as they are\n", name);
    return;
  }
  RMCONFIG_parseFile(static_cast<const char*>(data), size, name);
  // Names and values are copied into strings while parsing, so the buffer can go as soon as the
  // parser returns.
  CONFIG_releaseFile(data);
}

}  // namespace

int RMCONFIG_parseFile(const char* text, std::size_t length, const char* fileName) {
  if (!text) return 0;
  if (!fileName) fileName = "?";
  // Stops at the first zero byte or at `length`, whichever comes first, so the text needs no
  // terminator.
  const std::size_t end = ::strnlen(text, length);
  int count = 0;
  int lineNumber = 0;
  // 0 before any section, 1 in [RMCONFIG_DATA], -1 in a section not read.
  int section = 0;
  for (std::size_t at = 0; at < end;) {
    const char* nl = static_cast<const char*>(std::memchr(text + at, '\n', end - at));
    const std::size_t stop = nl ? static_cast<std::size_t>(nl - text) : end;
    std::string_view raw(text + at, stop - at);
    // On a last line without a newline this goes one past `end`, which ends the loop.
    at = stop + 1;
    ++lineNumber;
    // Measured before trimming, so surrounding blanks and a carriage return count towards the
    // limit.
    if (raw.size() > RMCONFIG_LINE_MAX) {
      PRINT_alert("RMCONFIG: %s line %d is longer than %zu characters; skipped\n", fileName, lineNumber,
                  RMCONFIG_LINE_MAX);
      continue;
    }
    // Trimming also drops the '\r' left by Windows line ends.
    const std::string_view line = trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#' || line.substr(0, 2) == "//") continue;
    if (line[0] == '[') {
      // A lone "[" fails the test for ']' first, so size() - 2 is not reached with a length of 1.
      if (line.back() == ']' && equalsUpper(trim(line.substr(1, line.size() - 2)), kSection)) {
        section = 1;
      } else {
        // No header leads back to state 0, so top keys have to come before the first section line.
        // Keys under an unread section are reported one by one as unknown.
        section = -1;
        PRINT_alert("RMCONFIG: %s line %d: section \"%.*s\" is not read\n", fileName, lineNumber,
                    static_cast<int>(line.size()), line.data());
      }
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      PRINT_alert("RMCONFIG: %s line %d has no '='; skipped\n", fileName, lineNumber);
      continue;
    }
    const std::string_view name = trim(line.substr(0, eq));
    // A comment after a value is not cut off: "CROWD_RENDER = 1 ; note" yields the value "1 ;
    // note", which does not read whole and is refused.
    const std::string_view value = trim(line.substr(eq + 1));
    const Key* key = section == 1 ? findKey(kSectionKeys, name) : section == 0 ? findKey(kTopKeys, name) : nullptr;
    if (!key) {
      PRINT_alert("RMCONFIG: %s line %d: unknown key \"%.*s\"; skipped\n", fileName, lineNumber,
                  static_cast<int>(name.size()), name.data());
      continue;
    }
    if (!store(*key, section == 1, value)) {
      PRINT_alert("RMCONFIG: %s line %d: %s has no readable %s value; it keeps its value\n", fileName, lineNumber,
                  key->name, key->kind == Kind::Int ? "integer" : "number");
      continue;
    }
    // Counts assignments, not distinct keys: a key given twice counts twice and the later line
    // wins.
    ++count;
  }
  return count;
}

const char* RMCONFIG_levelFile(std::int32_t level) {
  return level >= 0 && level < RMCONFIG_LEVELS ? kLevelFiles[level] : nullptr;
}

void RMCONFIG_setLevel(std::int32_t level) {
  calllog::recordf("RMCONFIG_setLevel %d", level);
  const char* file = RMCONFIG_levelFile(level);
  if (!file) {
    PRINT_alert("RMCONFIG: quality level %d does not exist; level %d kept\n", level, g_level);
    return;
  }
  // The defaults go first so that a key the new level's file leaves out falls back to its default
  // instead of keeping the previous level's value.
  loadFile(kLevelFiles[0]);
  if (level != 0) loadFile(file);
  // Set before the callbacks run, so a callback that asks for the level gets the new one.
  g_level = level;
  // A callback may register another; the list is walked by index.
  for (int i = 0; i < g_callbackCount; ++i) g_callbacks[i]();
}

std::int32_t RMCONFIG_getLevel() { return g_level; }

// Registering the same function again returns its existing place, so a setup routine may run
// repeatedly without its callback being run twice per change.
int RMCONFIG_addLevelCallback(RmconfigCallback callback) {
  if (!callback) return 0;
  for (int i = 0; i < g_callbackCount; ++i)
    if (g_callbacks[i] == callback) return i + 1;
  if (g_callbackCount >= RMCONFIG_MAX_CALLBACKS) {
    PRINT_alert("RMCONFIG: the quality callback list is full (%d)\n", RMCONFIG_MAX_CALLBACKS);
    return 0;
  }
  g_callbacks[g_callbackCount++] = callback;
  return g_callbackCount;
}

void RMCONFIG_clearLevelCallbacks() { g_callbackCount = 0; }
