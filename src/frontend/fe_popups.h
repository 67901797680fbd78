// The in-match caption boxes: the presentation raises a popup of one of 22
// kinds (teams, score, goal, card, injury, substitution, man of the match,
// ...); a provider per kind composes its text, which the caption movie
// "pause/dial" reads through "data_popup" on "_level0" and closes through
// "game_popup", which brings up the next waiting box. A menu opening over the
// match empties the queue.
//
// One manager for the program, made at its first use and destroyed at exit.
// The providers install themselves from static initialisers, kind 0 first.
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/kstring.h"

namespace GUI {

// Writes the popup text of its kind into the (empty) result; an empty result
// means there is nothing to show. The data is what show was given.
using PopupProvider = void (*)(System::KovaString& result, std::int32_t kind, const void* data);

class PopupManager {
 public:
  static constexpr std::int32_t KINDS = 22;
  static constexpr std::int32_t NONE = 22;  // the current kind with no box on screen
  static constexpr int RING = 16;           // boxes that can wait

  // Shows the popup at once, or queues it behind the one on screen. Nothing
  // when "POPUP" is 0, in practice, or when the provider has nothing to say.
  // With RING boxes waiting the oldest waiting one is dropped.
  static void show(std::int32_t kind, const void* data);
  static bool isShowing();
  // Closes the box on screen and shows the next waiting one.
  static void next();
  // Empties the queue and closes the box on screen.
  static void reset();
  // A new match: the queue's overflow is reported again.
  static void beginMatch();

  // The text "data_popup" answers and the kind on screen.
  static const System::KovaString& currentText();
  static std::int32_t currentKind();
  static int waitingCount();

  // Installs the provider of a kind (kinds outside 0..21 are refused).
  static bool install(std::int32_t kind, PopupProvider provider);
  // The provider's text of a kind alone, without the manager's closing keys.
  static System::KovaString compose(std::int32_t kind, const void* data);

 private:
  PopupManager();
  static PopupManager& instance();
  void load(std::int32_t kind);

  struct Ring {
    int head = 0, tail = RING, count = 0;
  };
  std::int32_t kinds_[RING] = {};
  System::KovaString texts_[RING];
  Ring kindRing_, textRing_;
  PopupProvider providers_[KINDS] = {};
  System::KovaString current_;
  std::int32_t currentKind_ = NONE;
  bool overflowReported_ = false;
};

}  // namespace GUI

// The caption movie and the level it plays in.
constexpr const char* FE_POPUP_MOVIE = "pause/dial";
constexpr const char* FE_POPUP_LEVEL = "_level0";
