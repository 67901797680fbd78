#include "scene/effects/hud_text.h"

#include "platform/print.h"

namespace {

void copyText(const char16_t* from, char16_t* to) {
  int n = 0;
  for (; from && from[n] && n < HUD_TEXT_CHARS; ++n) to[n] = from[n];
  to[n] = 0;
}

bool sameText(const char16_t* a, const char16_t* b) {
  int n = 0;
  for (; n < HUD_TEXT_CHARS && a[n] && a[n] == b[n]; ++n) {
  }
  return n == HUD_TEXT_CHARS || a[n] == b[n];
}

}  // namespace

void HudFreeTextQueue::beginFrame() {
  count_ = 0;
  told_ = false;
}

bool HudFreeTextQueue::add(const char16_t* text, std::int32_t x, std::int32_t y, std::uint32_t colour) {
  if (count_ == HUD_FREE_TEXTS) {
    if (!told_) PRINT_alert("HUD: more than %d free texts in a frame, the rest are dropped\n", HUD_FREE_TEXTS);
    told_ = true;
    return false;
  }
  HudFreeText& e = entries_[count_++];
  copyText(text, e.text);
  e.x = x;
  e.y = y;
  e.colour = colour;
  return true;
}

void HudAtlas::clear() {
  count_ = 0;
  told_ = false;
}

int HudAtlas::entry(std::int32_t key, const char16_t* text, bool* changed) {
  char16_t now[HUD_TEXT_CHARS + 1];
  copyText(text, now);
  int i = 0;
  while (i < count_ && keys_[i] != key) ++i;
  if (i == count_) {
    if (count_ == HUD_ATLAS_ENTRIES) {
      if (!told_) PRINT_alert("HUD: the string atlas holds %d texts, a new one is dropped\n", HUD_ATLAS_ENTRIES);
      told_ = true;
      return -1;
    }
    keys_[count_++] = key;
    texts_[i][0] = 0;
    *changed = true;
  } else {
    *changed = !sameText(texts_[i], now);
  }
  if (*changed) copyText(now, texts_[i]);
  return i;
}
