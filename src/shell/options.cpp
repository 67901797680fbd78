#include "shell/options.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "audio/audio_system.h"
#include "platform/config.h"
#include "platform/print.h"
#include "platform/guirequests.h"

namespace {

// While set, the read filters show the stored values: the object itself reads
// and writes through it.
bool g_bypass = false;

class Bypass {
 public:
  Bypass() { g_bypass = true; }
  ~Bypass() { g_bypass = false; }
  Bypass(const Bypass&) = delete;
  Bypass& operator=(const Bypass&) = delete;
};

// The options that a ranked online game overrides, saved and restored around it.
constexpr const char* kOnlineOptions[] = {
    "POWERUPSPEED",
    "HOME_AUTO_SWITCH_LEVEL",
    "AWAY_AUTO_SWITCH_LEVEL",
    "HALF_LENGTH",
    "DIFFICULTY_LEVEL",
    "GAME_SPEED",
    "INJURIES",
    "BOOKINGS",
    "OFFSIDE",
};

// The other options the game reads ("OPTIONS/<name>"); SONG<n> switches song
// n of the music off.
constexpr const char* kGameOptions[] = {
    "BESTOF3FINALGAME", "CAMERA", "CAMERA_HEIGHT", "CAMERA_ZOOM", "CLOCK", "CORNERFLAGS", "CROSSINGMODEL",
    "CROWDFLAGS", "CROWDFLARES", "CROWDFLASHES", "CROWDSTREAMERS", "FATIGUE", "FATIGUEINDICATOR", "GAMEENDINOT",
    "GAMEENDINPK", "GAMEMODE", "GAMENUMBER", "HALF_LENGTH_RANKED", "JUKEBOX_CUSTOMTUNES", "JUKEBOX_NOBUILTINTUNES",
    "LEG", "LEVEL_OF_PITCHWEAR", "MLSFINALGAME", "MLSGAME", "NUMRELEGATED", "PITCHWEAR", "PLAYERNUMBER",
    "PLAYERSTATUS", "PREFABCUP", "PREFABLEAGUE", "QUALITY", "RADAR", "RANKED", "RESOLUTION", "ROUNDTYPE",
    "RUNINDICATORS", "STARABILITIES", "STARTROUNDTYPE", "SUBSTITUTIONS", "TEAMSTOGOTHROUGH", "TEXT_LANGUAGE",
    "TIEMODE", "TIMEDISPLAY", "VISUALINDICATORS", "WEATHER", "WIDESCREEN",
};

// Room for any key the store takes.
constexpr std::size_t kKeyMax = CONFIG_KEY_MAX + 1;

// "<prefix>/<name>"; false when it does not fit.
bool makeKey(char* out, const char* prefix, const char* name) {
  const int n = std::snprintf(out, kKeyMax, "%s/%s", prefix, name);
  return n > 0 && static_cast<std::size_t>(n) < kKeyMax;
}

ConfigValue intValue(std::int32_t i) {
  ConfigValue v;
  v.i = i;
  return v;
}

// The read filters answer with the stored integer unless a ranked online game
// forces a value.
ConfigValue halfLengthFilter(const char*, const ConfigValue* stored, std::int32_t) {
  if (g_bypass || !OPTIONS_isRankedOnline()) return *stored;
  return intValue(CONFIG_exists("HALF_LENGTH_RANKED") ? CONFIG_getInt("HALF_LENGTH_RANKED") : 6);
}

ConfigValue difficultyFilter(const char*, const ConfigValue* stored, std::int32_t) {
  return g_bypass || !OPTIONS_isRankedOnline() ? *stored : intValue(2);
}

ConfigValue bookingsFilter(const char*, const ConfigValue* stored, std::int32_t) {
  return g_bypass || !OPTIONS_isRankedOnline() ? *stored : intValue(1);
}

ConfigValue offsideFilter(const char*, const ConfigValue* stored, std::int32_t) {
  return g_bypass || !OPTIONS_isRankedOnline() ? *stored : intValue(1);
}

// The set callbacks pass the key's current integer on to the sound.
void commentaryVolumeSet(const char* key, ConfigValue*, ConfigValue, std::int32_t) {
  AUDIO_setCommentaryVolume(CONFIG_getInt(key));
}

void gameSfxVolumeSet(const char* key, ConfigValue*, ConfigValue, std::int32_t) {
  AUDIO_setSfxVolume(CONFIG_getInt(key));
}

// The menus read their effects volume themselves.
void menuSfxVolumeSet(const char*, ConfigValue*, ConfigValue, std::int32_t) {}

void musicVolumeSet(const char* key, ConfigValue*, ConfigValue, std::int32_t) {
  AUDIO_setMusicVolume(CONFIG_getInt(key));
}

void sfxMixSet(const char*, ConfigValue*, ConfigValue, std::int32_t) { AUDIO_applyMix(); }

struct DefaultHook {
  const char* key;
  ConfigReadFilter filter;
  ConfigSetCallback callback;
};

constexpr DefaultHook kDefaults[] = {
    {"OPTIONS/HALF_LENGTH", halfLengthFilter, nullptr},
    {"OPTIONS/DIFFICULTY_LEVEL", difficultyFilter, nullptr},
    {"OPTIONS/BOOKINGS", bookingsFilter, nullptr},
    {"OPTIONS/OFFSIDE", offsideFilter, nullptr},
    {"OPTIONS/COMMENTARYVOLUME", nullptr, commentaryVolumeSet},
    {"OPTIONS/GAMESFXVOLUME", nullptr, gameSfxVolumeSet},
    {"OPTIONS/MENUSFXVOLUME", nullptr, menuSfxVolumeSet},
    {"OPTIONS/MUSICVOLUME", nullptr, musicVolumeSet},
    {"OPTIONS/SFXMIX", nullptr, sfxMixSet},
};

// The decimal number at the start of a text as atoi reads it (blanks, a sign,
// digits), limited to the integer range instead of overflowing.
std::int32_t decimalValue(const char* text) {
  errno = 0;
  const long long v = std::strtoll(text, nullptr, 10);
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

bool looksNumeric(const char* text) {
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  return digit(text[0]) || (text[0] == '-' && digit(text[1]));
}

// The request parser splits pairs at '&' and a pair at its first '=' and takes
// the parts as they stand: a name holding either, or a value holding '&',
// cannot travel in the text.
bool travels(const char* name, const char* value) { return !std::strpbrk(name, "&=") && !std::strchr(value, '&'); }

}  // namespace

bool OPTIONS_isRankedOnline() { return CONFIG_getInt("IS_ONLINE_FLOW") != 0 && CONFIG_getInt("OPTIONS/RANKED") != 0; }

bool OPTIONS_isOptionName(const char* name) {
  if (!name) return false;
  for (const DefaultHook& d : kDefaults)
    if (std::strcmp(d.key + 8, name) == 0) return true;
  for (const char* known : kOnlineOptions)
    if (std::strcmp(known, name) == 0) return true;
  for (const char* known : kGameOptions)
    if (std::strcmp(known, name) == 0) return true;
  if (std::strncmp(name, "SONG", 4) == 0 && name[4]) {
    for (const char* p = name + 4; *p; ++p)
      if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    return true;
  }
  return false;
}

Options& Options::instance() {
  static Options options;
  return options;
}

void Options::applyDefaults() {
  for (const DefaultHook& d : kDefaults) {
    CONFIG_setInt(d.key, 0);
    if (d.filter) CONFIG_setReadFilter(d.key, d.filter);
    if (d.callback) CONFIG_setCallback(d.key, d.callback);
  }
  defaultsApplied_ = 1;
}

const char* Options::snapshot() {
  Bypass bypass;
  // The whole text travels in the match command stream: nothing of an earlier
  // snapshot is left behind its end.
  std::memset(snapshot_, 0, sizeof snapshot_);
  std::size_t used = 0;
  CONFIG_KeyIterator it("OPTIONS*");
  while (const char* key = it.next()) {
    // The name is the key without "OPTIONS/" (or "OPTIONS_", as in
    // "OPTIONS_SAVE/..."); a key with nothing after those 8 characters has no name.
    if (std::strlen(key) <= 8) continue;
    char value[OPTIONS_VALUE_MAX + 1];
    CONFIG_formatValue(key, value, sizeof value);

    // A pair that cannot travel, or that does not fit in what is left before
    // the closing NUL, is left out.
    const char* name = key + 8;
    if (!travels(name, value)) continue;
    const std::size_t length = (used ? 1 : 0) + std::strlen(name) + 1 + std::strlen(value);
    if (length > sizeof snapshot_ - 1 - used) continue;
    std::snprintf(snapshot_ + used, sizeof snapshot_ - used, "%s%s=%s", used ? "&" : "", name, value);
    used += length;
  }
  return snapshot_;
}

void Options::apply(const GUI::UrlParams& params, bool anyName) {
  for (int i = 0; i < params.count(); ++i) {
    const char* name = params.key(i);
    const char* value = params.value(i);
    if (!name || !value) continue;
    char key[kKeyMax];
    if (!makeKey(key, "OPTIONS", name)) continue;
    for (char* p = key; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    switch (CONFIG_getType(key)) {
      case CONFIG_STRING:
        CONFIG_setString(key, value);
        break;
      case CONFIG_INT:
        CONFIG_setInt(key, decimalValue(value));
        break;
      case -1:
        if (!anyName && !OPTIONS_isOptionName(key + 8)) break;
        if (looksNumeric(value))
          CONFIG_setInt(key, decimalValue(value));
        else
          CONFIG_setString(key, value);
        break;
      default:
        break;
    }
  }
}

void Options::query(const char* text, std::size_t length) {
  if (!text) return;
  // The text may fill its buffer without a NUL: take at most length bytes, and
  // never more than a snapshot holds.
  const std::size_t taken = strnlen(text, length < OPTIONS_SNAPSHOT_SIZE ? length : OPTIONS_SNAPSHOT_SIZE);
  static constexpr char kRequest[] = "OPTIONS?";
  char request[sizeof kRequest + OPTIONS_SNAPSHOT_SIZE];
  std::memcpy(request, kRequest, sizeof kRequest - 1);
  std::memcpy(request + sizeof kRequest - 1, text, taken);
  request[sizeof kRequest - 1 + taken] = 0;
  GUI::UrlParams params(request);
  // A text from a profile or from another machine sets the game's options,
  // missing ones included, and adds no other keys.
  apply(params, false);
  params.clear();
}

void Options::SaveOnlineOptions() {
  PRINT_print(PRINT_ALERT, "%s\n", "Options::SaveOnlineOptions");
  {
    Bypass bypass;
    for (const char* name : kOnlineOptions) {
      char key[kKeyMax];
      char saved[kKeyMax];
      if (!makeKey(key, "OPTIONS", name) || !makeKey(saved, "OPTIONS_SAVE", name)) continue;
      if (CONFIG_exists(key)) CONFIG_setInt(saved, CONFIG_getInt(key));
    }
  }
  onlineOptionsSaved_ = 1;
}

void Options::RestoreOnlineOptions() {
  PRINT_print(PRINT_ALERT, "%s\n", "Options::RestoreOnlineOptions");
  if (!onlineOptionsSaved_) return;
  onlineOptionsSaved_ = 0;
  Bypass bypass;
  for (const char* name : kOnlineOptions) {
    char key[kKeyMax];
    char saved[kKeyMax];
    if (!makeKey(key, "OPTIONS", name) || !makeKey(saved, "OPTIONS_SAVE", name)) continue;
    if (CONFIG_exists(saved))
      CONFIG_setInt(key, CONFIG_getInt(saved));
    else if (CONFIG_exists(key))
      CONFIG_remove(key);
  }
}
