// The options object.
//
// The user's options are the configuration keys under "OPTIONS/". This object
// gives nine of them their defaults and hooks (values forced in ranked online
// games, volumes handed to the sound at once), writes every option into one
// key=value&key=value text that the match set-up sends to every machine of a
// linked game, applies such a text, and saves and restores the options that a
// ranked online game overrides.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GUI {
class UrlParams;
}

// The snapshot text, its NUL included, never exceeds this.
constexpr std::size_t OPTIONS_SNAPSHOT_SIZE = 4096;
// The longest value text one option contributes to the snapshot.
constexpr std::size_t OPTIONS_VALUE_MAX = 256;

class Options {
 public:
  // The one object, created on first access.
  static Options& instance();

  // Sets the nine handled keys to 0 and installs their read filters and set
  // callbacks.
  void applyDefaults();
  // Writes every key that begins with "OPTIONS" as name=value pairs joined by
  // "&" (the name is the key without its first 8 characters) and returns the
  // text, NUL-padded to its full 4,096 bytes. A pair that would not fit, or
  // that holds a character the text uses to separate pairs ('&' anywhere, '='
  // in the name), is left out.
  const char* snapshot();
  // Sets "OPTIONS/<KEY>" for each pair: an existing string key takes the text,
  // an existing integer key its decimal number, other types stay. A missing key
  // is created (an integer when the value starts with a digit or '-' and a
  // digit, else a string): any name when anyName is set, else only the names
  // of the game's options (OPTIONS_isOptionName).
  void apply(const GUI::UrlParams& params, bool anyName = true);
  // Applies a key=value&key=value text of at most length bytes (up to a NUL),
  // such as a snapshot from the match command stream or a profile. It creates
  // the game's options that are missing here; a name that is no option of the
  // game is ignored, so a text from outside adds no other keys.
  void query(const char* text, std::size_t length = OPTIONS_SNAPSHOT_SIZE);

  // Copies the online options into "OPTIONS_SAVE/..." before a ranked game.
  void SaveOnlineOptions();
  // Puts them back after it (once per save); an option that did not exist at
  // the save is removed.
  void RestoreOnlineOptions();

  bool defaultsApplied() const { return defaultsApplied_ != 0; }
  bool onlineOptionsSaved() const { return onlineOptionsSaved_ != 0; }

 private:
  Options() = default;

  char snapshot_[OPTIONS_SNAPSHOT_SIZE] = {};
  std::uint8_t defaultsApplied_ = 0;
  std::uint8_t onlineOptionsSaved_ = 0;
};

// True in a ranked online game: IS_ONLINE_FLOW and OPTIONS/RANKED both non-zero.
bool OPTIONS_isRankedOnline();
// Whether a name (the part after "OPTIONS/", upper case) is one of the game's
// options: those this object handles and those the game reads.
bool OPTIONS_isOptionName(const char* name);
