/*
 * Renders HUD texts to 16-bit pictures and keeps them so that an unchanged text is not rendered
 * again. HUD_renderText makes each picture; HudAtlas packs pictures into one shared page through
 * HudRowPacker, while HudTextPictures keeps single ones and reuses the least recently drawn.
 * HudFreeTextQueue only stores texts with their place and style. The `told_` flags limit the drop
 * messages, so the beginFrame calls must come once a frame.
 */
#include "scene/effects/hud_text.h"

#include <algorithm>
#include <cstring>

#include "platform/print.h"
#include "scene/core/sgr_text.h"

namespace {

// The widest and tallest picture a single text is rendered into.
constexpr int kScratchWidth = 512, kScratchHeight = 64;

// A null text becomes an empty one, and a long one is cut to HUD_TEXT_CHARS, so the result always
// has a terminator.
void copyText(const char16_t* from, char16_t* to) {
  int n = 0;
  for (; from && from[n] && n < HUD_TEXT_CHARS; ++n) to[n] = from[n];
  to[n] = 0;
}

// The loop ends where a ends or the two differ, so the last test is true only when both end
// together or all HUD_TEXT_CHARS characters match.
bool sameText(const char16_t* a, const char16_t* b) {
  int n = 0;
  for (; n < HUD_TEXT_CHARS && a[n] && a[n] == b[n]; ++n) {
  }
  return n == HUD_TEXT_CHARS || a[n] == b[n];
}

}  // namespace

void HUD_renderText(const char16_t* text, const HudTextStyle& style, HudTextImage* out) {
  // Cleared first, so each early return leaves a 0 x 0 picture rather than the previous one.
  out->width = out->height = 0;
  out->pixels.clear();
  std::uint16_t wide[HUD_TEXT_CHARS + 1];
  int n = 0;
  for (; text && text[n] && n < HUD_TEXT_CHARS; ++n) wide[n] = static_cast<std::uint16_t>(text[n]);
  wide[n] = 0;
  if (n == 0) return;
  // One buffer serves every call: it has to be cleared so no earlier text shows through, and two
  // threads must not render at the same time.
  static std::uint8_t coverage[kScratchWidth * kScratchHeight];
  std::memset(coverage, 0, sizeof coverage);
  std::int32_t w = 0, h = 0;
  const std::int32_t size = std::clamp(style.size, 1, kScratchHeight / 2);
  SGR_renderTextCoverage(style.font, wide, size, 0, 0, coverage, kScratchWidth, kScratchHeight, kScratchWidth, &w, &h);
  // The row stride stays kScratchWidth whatever the cut, because the renderer wrote the coverage
  // with it.
  w = std::clamp(w, 0, style.width > 0 ? std::min(style.width, kScratchWidth) : kScratchWidth);
  h = std::clamp(h, 0, kScratchHeight);
  if (w == 0 || h == 0) return;
  out->width = w;
  out->height = h;
  out->pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  const std::uint32_t c = style.colour;
  // Keeps the upper four bits of each colour channel. Colour 0x80FFC104 gives rgb 0xFC0, and at
  // full coverage its alpha 128 becomes 8, so the pixel is 0x8FC0.
  const std::uint32_t alpha = c >> 24, rgb = (c >> 20 & 0xF) << 8 | (c >> 12 & 0xF) << 4 | (c >> 4 & 0xF);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t a = coverage[y * kScratchWidth + x] * alpha / 255u;
      out->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
          static_cast<std::uint16_t>((a >> 4) << 12 | rgb);
    }
}

void HudFreeTextQueue::beginFrame() {
  count_ = 0;
  told_ = false;
}

bool HudFreeTextQueue::add(const char16_t* text, std::int32_t x, std::int32_t y, const HudTextStyle& style) {
  // A full queue keeps its earlier entries and drops the new one.
  if (count_ == HUD_FREE_TEXTS) {
    if (!told_) PRINT_alert("HUD: more than %d free texts in a frame, the rest are dropped\n", HUD_FREE_TEXTS);
    told_ = true;
    return false;
  }
  HudFreeText& e = entries_[count_++];
  copyText(text, e.text);
  e.x = x;
  e.y = y;
  e.style = style;
  return true;
}

HudCell HudRowPacker::place(std::int32_t width, std::int32_t height) {
  // The x_ > 0 test keeps a cell wider than the page at the start of its row instead of opening an
  // empty one. There is no bottom limit here; the atlas checks the height itself.
  if (x_ > 0 && x_ + width > pageWidth_) {
    rowTop_ += rowHeight_;
    x_ = rowHeight_ = 0;
  }
  const HudCell cell{x_, rowTop_, width, height};
  x_ += width;
  rowHeight_ = std::max(rowHeight_, height);
  return cell;
}

HudAtlas::HudAtlas() : pixels_(static_cast<std::size_t>(HUD_ATLAS_WIDTH) * HUD_ATLAS_HEIGHT, 0) {}

void HudAtlas::clear() {
  count_ = 0;
  told_ = false;
  packer_.reset();
  std::fill(pixels_.begin(), pixels_.end(), 0);
  // The blanked page counts as a change, so the next takeDirty reports it.
  dirty_ = true;
}

bool HudAtlas::takeDirty() {
  const bool d = dirty_;
  dirty_ = false;
  return d;
}

// Clears the entry's cell and copies the picture into it, cut to the cell.
void HudAtlas::paint(Entry& e, const HudTextImage& image) {
  // The whole cell is blanked, not just the new picture's part, or the end of a longer old text
  // would stay visible.
  for (int y = 0; y < e.cell.height; ++y)
    std::fill_n(&pixels_[static_cast<std::size_t>(e.cell.y + y) * HUD_ATLAS_WIDTH + static_cast<std::size_t>(e.cell.x)],
                e.cell.width, std::uint16_t{0});
  const int w = std::min(image.width, e.cell.width), h = std::min(image.height, e.cell.height);
  for (int y = 0; y < h; ++y)
    std::copy_n(&image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width)], w,
                &pixels_[static_cast<std::size_t>(e.cell.y + y) * HUD_ATLAS_WIDTH + static_cast<std::size_t>(e.cell.x)]);
  e.drawn = HudCell{e.cell.x, e.cell.y, w, h};
  dirty_ = true;
}

int HudAtlas::entry(std::int32_t key, const char16_t* text, const HudTextStyle& style, bool* changed) {
  char16_t now[HUD_TEXT_CHARS + 1];
  // The copy turns a null text into an empty one before sameText reads it.
  copyText(text, now);
  int i = 0;
  while (i < count_ && entries_[i].key != key) ++i;
  if (i < count_) {
    Entry& e = entries_[i];
    *changed = !sameText(e.text, now) || !(e.style == style);
    if (*changed) {
      copyText(now, e.text);
      e.style = style;
      HudTextImage image;
      HUD_renderText(now, style, &image);
      paint(e, image);
    }
    return i;
  }
  *changed = false;
  HudTextImage image;
  HUD_renderText(now, style, &image);
  const std::int32_t w = std::min(image.width, HUD_ATLAS_WIDTH);
  const char* why = count_ == HUD_ATLAS_ENTRIES ? "holds 64 texts" : nullptr;
  HudCell cell{};
  if (!why) {
    // Tried on a copy: a text that does not fit leaves the real packer untouched, so a lower one
    // may still find room later.
    HudRowPacker tried = packer_;
    cell = tried.place(w, image.height);
    if (cell.y + cell.height > HUD_ATLAS_HEIGHT) why = "is full";
    else packer_ = tried;
  }
  if (why) {
    if (!told_) PRINT_alert("HUD: the string atlas %s, a new text is dropped\n", why);
    told_ = true;
    return -1;
  }
  Entry& e = entries_[count_++];
  e.key = key;
  copyText(now, e.text);
  e.style = style;
  e.cell = cell;
  paint(e, image);
  *changed = true;
  return count_ - 1;
}

void HudTextPictures::clear() {
  for (Picture& p : pictures_) p = Picture{};
  // The pictures restart with lastFrame 0 and the counter with 1, so all of them can be taken at
  // once.
  frame_ = 1;
  made_ = 0;
}

void HudTextPictures::beginFrame() {
  ++frame_;
  told_ = false;
}

int HudTextPictures::find(const char16_t* text, const HudTextStyle& style, bool* made) {
  char16_t now[HUD_TEXT_CHARS + 1];
  copyText(text, now);
  *made = false;
  int oldest = -1;
  for (int i = 0; i < HUD_TEXT_PICTURES; ++i) {
    Picture& p = pictures_[i];
    if (p.used && p.style == style && sameText(p.text, now)) {
      p.lastFrame = frame_;
      return i;
    }
    // A picture drawn this frame is never taken, since its earlier user still needs it. Among the
    // others an unused one wins, then the lowest lastFrame: of 5, 3 and 4 in frame 6, the picture
    // with 3 goes.
    if (p.lastFrame != frame_ && (oldest < 0 || !p.used || (pictures_[oldest].used && p.lastFrame < pictures_[oldest].lastFrame)))
      oldest = i;
  }
  if (oldest < 0) {
    if (!told_) PRINT_alert("HUD: all %d text pictures are drawn this frame, a text is left out\n", HUD_TEXT_PICTURES);
    told_ = true;
    return -1;
  }
  Picture& p = pictures_[oldest];
  p.used = true;
  p.lastFrame = frame_;
  copyText(now, p.text);
  p.style = style;
  HUD_renderText(now, style, &p.image);
  *made = true;
  ++made_;
  return oldest;
}
