/*
 * Turns a chunk tree held in memory into the table of HUD elements, and works out where an
 * element's anchor falls on the screen. HUD_loadLayout relocates the block in place, collects the
 * element names and fills each slot from the first node with a matching name. loadElement checks
 * that node and readPrimitive decodes its primitives. A bad element is reported and left empty
 * while the others still load. HUD_placeAnchor stands apart and maps coordinates of a 640 by 480
 * design to the real screen size.
 */
#include "scene/effects/hud_layout.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <algorithm>

#include "platform/containers.h"
#include "platform/print.h"
#include "port/addr32.h"

// The position in this table is the element number that HUD_runBehaviour switches on, so the order
// must not change. "hd_PC1" fills slot 25 and also 28 to 31, each with its own copy.
const char* const HUD_ELEMENT_NAMES[HUD_ELEMENTS] = {
    "hd_plyrindctrnball", "hd_plyrindctrwball", "hd_watrmrk1", "hd_namebarl",  "hd_namebarr",   "hd_IGMl",
    "hd_IGMr",            "hd_powerl",          "hd_powerr",   "hd_fatigue",   "hd_fatiguer",   "hd_clock",
    "hd_radar",           "hd_playericon1",     "hd_playericon2", "hd_playericon3", "hd_setplayl", "hd_setplayr",
    "hd_FreeKickl",       "hd_FreeKickr",       "hd_penaltyshootout", "hd_sniper", "hd_sniperleft", "hd_sniperright",
    "hd_offscreearrow",   "hd_PC1",             "hd_PC2",      "hd_PC3",       "hd_PC1",        "hd_PC1",
    "hd_PC1",             "hd_PC1"};

namespace {

constexpr int kNameMax = 64;

// Built byte by byte, so neither the host's byte order nor the alignment of p matters.
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

float leF(const unsigned char* p) {
  const std::uint32_t v = le32(p);
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}

struct Bounds {
  const unsigned char* lo;
  const unsigned char* hi;
  // The data of an entry when `length` bytes of it lie inside the file.
  const unsigned char* data(void* entry, std::size_t length) const {
    const auto* p = static_cast<const unsigned char*>(CHUNK_entryData(entry));
    // Comparing the length with the room left, rather than adding it to p, avoids running a
    // pointer past the end of the block.
    if (p < lo || p > hi || length > static_cast<std::size_t>(hi - p)) return nullptr;
    return p;
  }
};

bool sameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  // True only when both names ended together, so a name does not match a longer one that it
  // begins.
  return *a == *b;
}

// Gives equal cell names, ignoring case, one shared index into out->cells. The four characters
// need no terminator.
int cellIndex(HudLayout* out, const char cell[4]) {
  std::string name;
  for (int i = 0; i < 4 && cell[i]; ++i) name += static_cast<char>(std::tolower(static_cast<unsigned char>(cell[i])));
  for (std::size_t i = 0; i < out->cells.size(); ++i)
    if (out->cells[i] == name) return static_cast<int>(i);
  out->cells.push_back(name);
  return static_cast<int>(out->cells.size() - 1);
}

// Reads one primitive; false (with the reason) when it is refused.
bool readPrimitive(const unsigned char* d, float pointSize, HudPrimitive* p, const char** why) {
  for (int off : {HUD_OFF_TEXT_RECORD, HUD_OFF_STRING_SLOT})
    if (le32(d + off) != 0) {
      *why = "a pointer field is not 0";
      return false;
    }
  const auto font = static_cast<std::int32_t>(le32(d + HUD_OFF_FONT));
  p->x = leF(d + HUD_OFF_X);
  p->y = leF(d + HUD_OFF_Y);
  p->width = leF(d + HUD_OFF_WIDTH);
  p->height = leF(d + HUD_OFF_HEIGHT);
  for (int i = 0; i < 4; ++i) p->colour[i] = le32(d + HUD_OFF_COLOURS + 4 * i);
  std::memcpy(p->cell, d + HUD_OFF_CELL, 4);
  // The file's hidden bit is dropped, so a primitive starts out visible and it is left to later
  // code to hide it.
  p->flags = le32(d + HUD_OFF_FLAGS) & ~HUD_HIDDEN;
  p->kind = static_cast<std::int32_t>(le32(d + HUD_OFF_KIND));
  p->pointSize = leF(d + HUD_OFF_POINT_SIZE);
  p->font = font;
  for (int i = 0; i < 4; ++i) p->textColour[i] = leF(d + HUD_OFF_TEXT_COLOUR + 4 * i);
  const float values[] = {p->x, p->y, p->width, p->height, p->pointSize};
  for (float v : values)
    if (!std::isfinite(v)) {
      *why = "a size or place is not a number";
      return false;
    }
  // The font only matters for text, and a point size other than 0 is what marks a primitive as
  // text.
  if (p->pointSize != 0.0f && (font < 0 || font >= HUD_FONTS)) {
    *why = "its font is outside the table";
    return false;
  }
  p->fill[0] = p->fill[1] = 1.0f;
  p->scale[0] = p->scale[1] = 1.0f;
  p->stringSlot = -1;
  // Replaces the file's size with the caller's, or the default when that is not positive. A 0 must
  // stay 0, since loadElement uses it to decide whether there is text.
  if (p->pointSize != 0.0f) p->pointSize = pointSize > 0.0f ? pointSize : HUD_DEFAULT_POINT_SIZE;
  return true;
}

void loadElement(void* node, const Bounds& b, float pointSize, HudLayout* layout, int slot) {
  HudElement& e = layout->elements[slot];
  const char* name = HUD_ELEMENT_NAMES[slot];
  void* tran = CHUNK_findChild(node, HUD_TRAN_TAG);
  const std::uint32_t entries = CHUNK_entryCount(node);
  auto* first = static_cast<unsigned char*>(CHUNK_firstChild(node)) + std::size_t{CHUNK_nodeCount(node)} * CHUNK_RECORD_SIZE;
  // Entries follow the child nodes, and a search result equal to the end of the entries means that
  // the tag was not found.
  const auto isEntry = [&](void* r) { return r != first + std::size_t{entries} * CHUNK_RECORD_SIZE; };
  if (!isEntry(tran)) return;  // no anchor: no primitives
  const unsigned char* t = b.data(tran, 8);
  if (!t || !std::isfinite(leF(t)) || !std::isfinite(leF(t + 4))) {
    PRINT_alert("HUD: element \"%s\": its anchor does not fit the file, refused\n", name);
    return;
  }
  // Filled apart from the layout, so a refusal halfway through leaves the slot empty instead of
  // partly loaded.
  HudElement loaded;
  loaded.fileAnchor[0] = leF(t);
  loaded.fileAnchor[1] = leF(t + 4);
  for (int n = 0; n < HUD_MAX_PRIMITIVES; ++n) {
    void* pr = CHUNK_findChild(node, HUD_PRIMITIVE_TAG + static_cast<std::uint32_t>(n));
    // Primitive tags are numbered without gaps, so the first one absent ends the list.
    if (!isEntry(pr)) break;
    const unsigned char* d = b.data(pr, HUD_PRIMITIVE_BYTES);
    const char* why = "it does not fit the file";
    HudPrimitive& p = loaded.primitives[n];
    if (!d || !readPrimitive(d, pointSize, &p, &why)) {
      PRINT_alert("HUD: element \"%s\": primitive %d refused: %s; the element stays empty\n", name, n, why);
      return;
    }
    loaded.count = n + 1;
  }
  loaded.present = true;
  loaded.atlas = (slot >= 2 && slot <= 6) || slot == 11;
  e = loaded;
  // Done only after the copy, because the text pointers must refer to the layout's own texts;
  // taken from `loaded`, they would dangle once this function returns.
  for (int n = 0; n < e.count; ++n) {
    HudPrimitive& p = e.primitives[n];
    p.cellIndex = cellIndex(layout, p.cell);
    p.text = p.pointSize != 0.0f ? &e.texts[n] : nullptr;
  }
}

}  // namespace

bool HUD_loadLayout(void* block, std::size_t size, float pointSize, HudLayout* out) {
  for (HudElement& e : out->elements) e = HudElement{};
  out->cells.clear();
  if (!block || size < CHUNK_RECORD_SIZE || !CHUNK_relocateChecked(block, block, size)) {
    PRINT_alert("HUD: \"indctors.hud\" is not a readable chunk tree, no HUD is drawn\n");
    return false;
  }
  const Bounds b{static_cast<const unsigned char*>(block), static_cast<const unsigned char*>(block) + size};
  auto* first = static_cast<unsigned char*>(CHUNK_firstChild(block));
  const std::uint32_t nodes = CHUNK_nodeCount(block);
  // Each element's name, or null when it has none or it is refused.
  std::vector<const char*> names(nodes, nullptr);
  for (std::uint32_t i = 0; i < nodes; ++i) {
    void* node = first + std::size_t{i} * CHUNK_RECORD_SIZE;
    if (CHUNK_id(node) != HUD_ELEMENT_TAG) continue;
    void* nameEntry = CHUNK_findChild(node, HUD_NAME_TAG);
    auto* end = static_cast<unsigned char*>(CHUNK_firstChild(node)) +
                std::size_t{CHUNK_nodeCount(node) + CHUNK_entryCount(node)} * CHUNK_RECORD_SIZE;
    if (nameEntry == end) continue;
    const unsigned char* name = b.data(nameEntry, 1);
    // Limits the search for the terminator to 65 bytes or to what is left of the block, whichever
    // is less.
    const std::size_t room = name ? std::min<std::size_t>(static_cast<std::size_t>(b.hi - name), kNameMax + 1) : 0;
    if (!name || !std::memchr(name, 0, room)) {
      PRINT_alert("HUD: element %u: its name has no terminator within %d characters, refused\n", i, kNameMax);
      continue;
    }
    names[i] = reinterpret_cast<const char*>(name);
  }
  // Slots form the outer loop so that one node can fill several slots. The first match ends the
  // search even if its contents are refused.
  for (int slot = 0; slot < HUD_ELEMENTS; ++slot)
    for (std::uint32_t i = 0; i < nodes; ++i)
      if (names[i] && sameName(names[i], HUD_ELEMENT_NAMES[slot])) {
        loadElement(first + std::size_t{i} * CHUNK_RECORD_SIZE, b, pointSize, out, slot);
        break;
      }
  return true;
}

void HUD_placeAnchor(float x, float y, float width, float height, const HudSafeFrame& safe, float out[2]) {
  // From an origin at the centre with y upwards to one at the top left with y downwards.
  float X = x + 320.0f, Y = 240.0f - y;
  if (height < 480.0f) {
    // On a short screen the lower half keeps its distance from the bottom: at height 448, a y of
    // -200 is 40 above the bottom and becomes 408.
    if (y < 0.0f) Y = height - (480.0f - (240.0f - y));
  } else if (X > 160.0f && X < 480.0f) {
    // In the middle columns, the extra height is added by half just below the centre and in full
    // near the bottom. At 1280 by 720, (0, -200) goes from (320, 440) to (640, 680).
    if (Y > 240.0f && Y < 360.0f) Y += (height - 480.0f) / 2.0f;
    else if (Y >= 360.0f) Y += height - 480.0f;
    if (Y > 120.0f) X += (width - 640.0f) / 2.0f;
  } else {
    // At the sides, the right and lower halves take all the extra size, which keeps their distance
    // from those edges.
    if (X > 320.0f) X += width - 640.0f;
    if (Y > 240.0f) Y += height - 480.0f;
  }
  // Only anchors in the outer thirds move inwards, by the safe margin less 20. A margin of 20
  // changes nothing, and the left margin serves the right side as well.
  if (X < 0.333f * width || X > 0.666f * width) X += X < width / 2.0f ? safe.left - 20.0f : -(safe.left - 20.0f);
  if (Y < 0.333f * height || Y > 0.666f * height) Y += Y < height / 2.0f ? safe.top - 20.0f : -(safe.top - 20.0f);
  out[0] = X;
  out[1] = Y;
}
