// The HUD's texts of a frame: the free-text queue (texts drawn where their
// field stands, at most 83 a frame) and the string atlas's entries (one per
// text field of the atlas's elements, kept from frame to frame with its text
// and whether it changed, at most 64). A text beyond either limit is dropped
// with one message a frame at most.
#pragma once

#include <cstdint>

#include "scene/effects/hud_primitive.h"

constexpr int HUD_FREE_TEXTS = 83;
constexpr int HUD_ATLAS_ENTRIES = 64;

struct HudFreeText {
  char16_t text[HUD_TEXT_CHARS + 1];
  std::int32_t x, y;
  std::uint32_t colour;  // 0xAARRGGBB
};

class HudFreeTextQueue {
 public:
  // Empties the queue and allows the next frame's message.
  void beginFrame();
  // False (the text dropped) when the queue is full.
  bool add(const char16_t* text, std::int32_t x, std::int32_t y, std::uint32_t colour);
  int count() const { return count_; }
  const HudFreeText& at(int i) const { return entries_[i]; }

 private:
  HudFreeText entries_[HUD_FREE_TEXTS] = {};
  int count_ = 0;
  bool told_ = false;
};

class HudAtlas {
 public:
  void clear();
  void beginFrame() { told_ = false; }
  // The entry of the field `key` (element x 32 + primitive) with its text
  // now, entered when new; -1 (dropped) when all 64 hold other fields.
  // `changed` tells whether the entry's picture must be made again.
  int entry(std::int32_t key, const char16_t* text, bool* changed);
  int count() const { return count_; }
  const char16_t* text(int i) const { return texts_[i]; }

 private:
  std::int32_t keys_[HUD_ATLAS_ENTRIES] = {};
  char16_t texts_[HUD_ATLAS_ENTRIES][HUD_TEXT_CHARS + 1] = {};
  int count_ = 0;
  bool told_ = false;
};
