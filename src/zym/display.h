// Display objects and display lists: every level, sprite, movie instance and
// button state keeps its children in a list ordered by depth, behind a head
// sentinel. Places, moves, removals, the merge of a rewinding sprite, and the
// render traversal with clipping masks.
#pragma once

#include <cstdint>

#include "zym/value.h"

struct ZymMovie;
struct ZymDisplayList;

struct ZymDisplayObject {
  std::uint32_t header;
  std::int32_t depth;  // the level number for a level
  ZymValue* name;      // a string value or null (retained)
  float matrix[6];     // a, b, c, d, tx, ty
  float cxform[8];     // multipliers then offsets: alpha, red, green, blue
  void* aux;           // 48-byte auxiliary record (scripts' transforms), or null
  ZymDisplayObject* parent;  // retained; null for a level
  void* data;          // per-instance record of the tag
  ZymDisplayObject* prev;
  ZymDisplayObject* next;
};

// The head every per-instance record starts with.
struct ZymInstanceHead {
  std::int32_t clipDepth;    // -1: no mask
  std::int32_t parentFrame;  // the parent's frame at placement, -1 when none
  std::uint8_t* character;   // the character record in the movie image
  ZymMemberTable members;    // slots null until made
};

constexpr std::uint32_t ZYM_SPRITE_FROM_FRAME = 0x1000000;  // placed by a frame item, not yet loaded
constexpr std::uint32_t ZYM_SPRITE_PLAYING = 0x2000000;

struct ZymSpriteData {
  ZymInstanceHead head;
  std::int32_t currentFrame;  // -1 before the first frame runs
  std::uint32_t flags;
  std::uint8_t* clipActions;  // the place item's clip-action list, or null
  ZymDisplayList* children;
};

struct ZymMovieData {
  ZymSpriteData sprite;
  std::int32_t carriedMs;
  ZymMovie* movie;  // retained
};

struct ZymButtonData {
  ZymInstanceHead head;
  std::uint32_t handlerMask;
  std::int32_t state;  // 0 not initialised, 1 up, 2 over, 4 down
  ZymDisplayList* children;
};

struct ZymMorphData {
  ZymInstanceHead head;
  float ratio;
  std::uint32_t word;
};

struct ZymEditTextData {
  ZymInstanceHead head;
  ZymValue* rendered;
  void* texture;
  ZymValue* displayed;
  ZymValue* variable;
  std::uint32_t colour;
  std::int32_t lineCount;
  std::int32_t firstLine;
};

struct ZymDisplayList {
  ZymDisplayObject* head;
};

// Instances nest at most this deep; a deeper placement is refused.
constexpr int ZYM_MAX_NESTING = 64;
// Active masks of one list; a mask beyond is drawn as a plain shape.
constexpr int ZYM_MAX_MASKS = 32;
// Depths above this belong to instances made by scripts.
constexpr std::int32_t ZYM_DYNAMIC_DEPTH = 0x3FFF;

// out = p followed by c (a point goes through c first).
void zymConcatMatrix(const float* p, const float* c, float* out);

ZymInstanceHead* zymInstanceHead(ZymDisplayObject* object);
ZymSpriteData* zymSpriteData(ZymDisplayObject* object);  // sprites and movies
ZymDisplayList* zymChildren(ZymDisplayObject* object);   // sprites, movies, buttons

ZymDisplayList* ZYM_newDisplayList();
void ZYM_freeDisplayList(ZymDisplayList* list);
// The first child (null when empty) and the next one.
ZymDisplayObject* zymFirstChild(const ZymDisplayList* list);
ZymDisplayObject* zymNextChild(const ZymDisplayObject* child);

// Find: with a name, the first dead child of that name; otherwise the child
// at the depth (null when none). previous receives where a new one would go.
ZymDisplayObject* ZYM_findDepth(ZymDisplayList* list, std::int32_t depth, const char* name,
                                ZymDisplayObject** previous);
void ZYM_insertAt(ZymDisplayList* list, std::int32_t depth, ZymDisplayObject* object);

struct ZymPlaceArgs {
  std::int32_t depth = 0;
  std::uint8_t* character = nullptr;  // the record (owner set)
  const char* name = nullptr;
  std::int32_t clipDepth = -1;
  const float* cxform = nullptr;  // 8 floats or null
  const float* matrix = nullptr;  // 6 floats or null
  std::uint8_t* clipActions = nullptr;
  float ratio = 0.0f;
  bool replace = false;
  bool fromFrame = false;
};

// Places a character on the list of parent; returns the instance (new or the
// live one found at the depth), null when nothing was placed.
ZymDisplayObject* ZYM_place(ZymDisplayList* list, ZymDisplayObject* parent, const ZymPlaceArgs& args,
                            bool* made = nullptr);
void ZYM_move(ZymDisplayObject* object, const float* cxform, const float* matrix, std::uint8_t* clipActions,
              float ratio);
void ZYM_removeDepth(ZymDisplayList* list, std::int32_t depth);
void ZYM_removeObject(ZymDisplayObject* object);
void ZYM_removeDynamic(ZymDisplayObject* object);
// Merges the old children of a rewinding sprite into the rebuilt new list;
// the old list is freed.
void ZYM_mergeLists(ZymDisplayList* oldList, ZymDisplayList* newList, ZymMemberTable* parentMembers);

// Makes a level placeholder / a new display object record.
ZymDisplayObject* zymNewDisplayObject(std::uint32_t tag);
// Takes an instance off the stage: tables, pending list, data freed, live bit cleared.
void zymTakeOffStage(ZymDisplayObject* object);
// Called by the value release when the last reference goes.
void zymDisplayObjectFinal(ZymDisplayObject* object);
void zymFreeInstanceData(ZymDisplayObject* object);

// The nesting depth of an instance (a level is 0).
int zymNesting(const ZymDisplayObject* object);
// The target path ("_level0.menu.bar").
void zymTargetPath(const ZymDisplayObject* object, char* out, std::size_t size);
