// The HUD's texts of a frame, all drawn from pictures the scene's text
// renderer (the menu host's outline-font engine) makes:
// - the string atlas: one 256-pixel-wide picture of 16-bit A4R4G4B4 pixels
//   holding a cell per text field of the atlas's elements (names, score,
//   watermark), packed in rows in the order the fields are first drawn; a
//   field whose text or colour changes is drawn again into its old cell (a
//   longer text is cut by it). At most 64 entries;
// - the text pictures: 32 pictures of single texts, found again by their
//   text, colour, face and size, so a text drawn frame after frame is made
//   once; a new text takes the picture unused for longest, and when all 32
//   were drawn this frame it is not drawn;
// - the free-text queue: the texts drawn where their field stands after the
//   elements, at most 83 a frame, each through a text picture.
// A text beyond a limit is dropped with one message a frame at most.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/effects/hud_primitive.h"

constexpr int HUD_FREE_TEXTS = 83;
constexpr int HUD_ATLAS_ENTRIES = 64;
constexpr int HUD_ATLAS_WIDTH = 256;
constexpr int HUD_ATLAS_HEIGHT = 512;
constexpr int HUD_TEXT_PICTURES = 32;

// How a text is drawn: its face (the indicators' font index), pixel size,
// colour (0xAARRGGBB) and the width of the field it fills (0: as wide as the
// text runs). A text wider than its field is cut at the field's right edge,
// so it never runs into what stands beside the field.
struct HudTextStyle {
  std::int32_t font = 0;
  std::int32_t size = 13;
  std::uint32_t colour = 0xFFFFFFFFu;
  std::int32_t width = 0;
  bool operator==(const HudTextStyle&) const = default;
};

// A text rendered into 16-bit A4R4G4B4 pixels of its colour, the coverage
// scaling the colour's alpha; `width` x `height` is the rendered size, cut to
// the style's field width (0 x 0 when nothing is drawn: no renderer, an empty
// text).
struct HudTextImage {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint16_t> pixels;  // width x height
};
void HUD_renderText(const char16_t* text, const HudTextStyle& style, HudTextImage* out);

struct HudFreeText {
  char16_t text[HUD_TEXT_CHARS + 1];
  std::int32_t x, y;
  HudTextStyle style;
};

class HudFreeTextQueue {
 public:
  // Empties the queue and allows the next frame's message.
  void beginFrame();
  // False (the text dropped) when the queue is full.
  bool add(const char16_t* text, std::int32_t x, std::int32_t y, const HudTextStyle& style);
  int count() const { return count_; }
  const HudFreeText& at(int i) const { return entries_[i]; }

 private:
  HudFreeText entries_[HUD_FREE_TEXTS] = {};
  int count_ = 0;
  bool told_ = false;
};

// A place in a picture: left, top, width, height in pixels.
struct HudCell {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// Places cells in rows of a page `pageWidth` wide: x starts at 0, and a cell
// that would pass the right edge starts a new row below the tallest cell of
// the row before.
class HudRowPacker {
 public:
  explicit HudRowPacker(std::int32_t pageWidth) : pageWidth_(pageWidth) {}
  HudCell place(std::int32_t width, std::int32_t height);
  void reset() { x_ = rowTop_ = rowHeight_ = 0; }

 private:
  std::int32_t pageWidth_;
  std::int32_t x_ = 0, rowTop_ = 0, rowHeight_ = 0;
};

class HudAtlas {
 public:
  HudAtlas();
  void clear();
  void beginFrame() { told_ = false; }
  // The entry of the field `key` (element x 32 + primitive) with its text
  // and style now: entered (rendered and packed) when new, rendered again
  // into its cell when its text or style changed (`changed` tells which);
  // -1 (dropped) when all 64 hold other fields or the picture has no room.
  int entry(std::int32_t key, const char16_t* text, const HudTextStyle& style, bool* changed);
  int count() const { return count_; }
  const char16_t* text(int i) const { return entries_[i].text; }
  // The rendered text's place in the picture (its cell may be larger).
  HudCell drawn(int i) const { return entries_[i].drawn; }
  HudCell cell(int i) const { return entries_[i].cell; }
  // The picture: HUD_ATLAS_WIDTH x HUD_ATLAS_HEIGHT pixels, row by row.
  const std::uint16_t* pixels() const { return pixels_.data(); }
  // Whether the picture changed since the last call.
  bool takeDirty();

 private:
  struct Entry {
    std::int32_t key = 0;
    char16_t text[HUD_TEXT_CHARS + 1] = {};
    HudTextStyle style;
    HudCell cell, drawn;
  };
  void paint(Entry& e, const HudTextImage& image);
  Entry entries_[HUD_ATLAS_ENTRIES];
  std::vector<std::uint16_t> pixels_;
  HudRowPacker packer_{HUD_ATLAS_WIDTH};
  int count_ = 0;
  bool told_ = false, dirty_ = false;
};

// The 32 single-text pictures.
class HudTextPictures {
 public:
  void clear();
  // Starts a frame: every picture may be taken again, the message allowed.
  void beginFrame();
  // The picture of the text in the style, made when no picture holds it;
  // -1 when all 32 were used this frame (the text is not drawn). `made`
  // tells whether its pixels are new.
  int find(const char16_t* text, const HudTextStyle& style, bool* made);
  const HudTextImage& image(int i) const { return pictures_[i].image; }
  int made() const { return made_; }

 private:
  struct Picture {
    bool used = false;
    std::uint32_t lastFrame = 0;
    char16_t text[HUD_TEXT_CHARS + 1] = {};
    HudTextStyle style;
    HudTextImage image;
  };
  Picture pictures_[HUD_TEXT_PICTURES];
  std::uint32_t frame_ = 1;
  int made_ = 0;
  bool told_ = false;
};
