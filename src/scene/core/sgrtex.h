// Scene texture pages: the shapes of a scene's shape archives carry a layout
// text ("TXLY,<page id>,<mode>,<mips>,<width>,<height>,<key>,<ignored>") that
// names the page they go on. The builder gathers each page's shapes, builds
// the page (an atlas in a pool of texture memory, with mip levels), shares
// identical pages between sets and hands pages out by their four-character
// id (packed into a word, the first character in the high byte).
//
// Everything read from the archives is checked first: the archive and its
// shapes, the layout text (bounded, every number checked) and the
// placement of a shape on its page; what fails is reported and left out.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VEXL {
class TAR;
}

constexpr int SGRTEX_PAGES = 256;
constexpr int SGRTEX_SETS = 200;
constexpr int SGRTEX_SET_PAGES = 64;
constexpr int SGRTEX_PAGE_ENTRIES = 32;

struct SgrLayout {
  std::uint32_t pageId;
  std::int32_t width, height;
  std::uint8_t mips;
  std::uint8_t copy;   // modes 1 and 2
  std::uint8_t build;  // modes 0 and 1
  std::uint32_t key;
};

// Reads a layout text of n bytes (a NUL ends it early). False for a text that
// is not one: no "TXLY" tag, a page id not of four characters, a mode outside
// 0-2, a number that does not read or a side outside 1-4096.
bool SGRTEX_parseLayout(const char* text, std::size_t n, SgrLayout* out);
std::uint32_t SGRTEX_packId(const char* fourCharacters);

struct SgrPageEntry {
  std::uint32_t name;  // the shape's four-character name
  std::uint32_t key;
  const void* shape;   // the shape as placed (for key 0 entries)
};

struct SgrPage {
  void* shape;  // the page's shape
  std::uint32_t id;
  SgrPageEntry entries[SGRTEX_PAGE_ENTRIES];
  std::int32_t entryCount;
  VEXL::TAR* shared;  // made the first time the page is bound directly
  std::int32_t useCount;
  bool inPool;
  bool used;
  std::size_t poolOffset;  // where its block starts in the pool
  std::size_t poolBytes;   // padding and size taken from the pool
};

struct SgrPageSet {
  SgrPage* pages[SGRTEX_SET_PAGES];
  std::int32_t count;
  char name[4];
};

// A shape archive as loaded: its bytes and their count.
struct SgrShapeFile {
  const void* data;
  std::size_t size;
};

// The pool of page memory: index 0 is 1 MB, 1 is 10 MB. False when it cannot
// be had (no pool).
bool SGRTEX_createPool(std::int32_t index);
std::size_t SGRTEX_poolUsed();
// Builds the pages of the files (null entries are skipped) into a new set
// named by the description's first three characters; null when no set is
// left. A set without pages reports "ERROR: no texture pages created in '%s'".
SgrPageSet* SGRTEX_createPages(const char* description, std::int32_t count, const SgrShapeFile* files);
// Rebuilds the set's pages from new files (null entries are skipped), keeping
// the entries of shapes that did not change.
void SGRTEX_reloadPages(SgrPageSet* set, std::int32_t count, const SgrShapeFile* files);
// The first page of the set with the id; null with a message when none.
SgrPage* SGRTEX_getTexture(SgrPageSet* set, std::uint32_t id);
// The page shape's size.
void SGRTEX_getShapeSize(const SgrPage* page, std::int32_t* width, std::int32_t* height);
// A sub-shape of the page's shape by name (entries of six words: name,
// reserved, x, y, width, height); the outputs are left as they were, with a
// warning, when it is absent.
bool SGRTEX_findSubShape(const SgrPage* page, const char* name, std::int32_t* x, std::int32_t* y, std::int32_t* width,
                         std::int32_t* height);
// A page's texture record for direct binding (made once).
VEXL::TAR* SGRTEX_pageTexture(SgrPage* page);
// A new page "font" (use count 1) of a 16-bit 4444 shape of the size, with
// mip levels when asked, placed in the pool and appended to the set; the
// colour is not read. Kit names and numbers are drawn into it.
SgrPage* SGR_createFontTexture(SgrPageSet* set, std::int32_t width, std::int32_t height, std::uint32_t colour,
                               std::int32_t mips);
// Drops a use of the page; at 0 the page is freed and the pool compacted.
void SGRTEX_releasePage(SgrPage* page);

// 2 x 2 reduction of one level into the next by the shape type (type & 127);
// a side of 1 stays 1. False for types that are not reduced.
bool SGRTEX_reduceLevel(std::uint8_t type, const std::uint8_t* source, std::int32_t width, std::int32_t height,
                        std::uint8_t* destination);
// Regenerates the mip levels of a shape from its level 0.
void SGRTEX_buildMips(void* shape);

void SGRTEX_setDecodeDxt(std::int32_t on);
void SGRTEX_setHalfSize(std::int32_t on);
void SGRTEX_setNo32Bit(std::int32_t on);
std::int32_t SGRTEX_decodeDxt();
std::int32_t SGRTEX_halfSize();
std::int32_t SGRTEX_no32Bit();
// Pages, sets and conversions go; the pool stays, empty.
void SGRTEX_freeAll();
// SGRTEX_freeAll and the pool itself.
void SGRTEX_freePool();
std::int32_t SGRTEX_pagesInUse();
std::int32_t SGRTEX_conversionsCached();
