// The host callback block: everything the movie player needs from outside
// (memory, movie files, sound, drawing, the game's commands) goes through
// these 31 function pointers, which the host fills before ZYM_init. The player
// itself writes only the sized free when the host left it empty.
#pragma once

#include <cstdint>

struct ZymMovie;

struct ZymHostCallbacks {
  void* (*alloc)(std::uint32_t size);                     // 0: every allocation (low memory)
  void (*free)(void* block);                              // 1: a block whose size the player does not keep
  void (*freeSized)(void* block, std::uint32_t size);     // 2: fixed-size records
  void (*fatal)(const char* message, const char* source, int line);  // 3
  void (*setBackgroundColor)(std::uint32_t argb);         // 4: frame item "background"
  void (*print)(const char* format, ...);                 // 5: traces and diagnostics
  void (*recordWrite)(const void* data, std::uint32_t length);  // 6: reserved, never called
  void (*recordMark)(const char* text);                   // 7: reserved, never called
  void (*requestMovie)(const char* name, ZymMovie* movie);  // 8: load; later ZYM_attachMovie once
  void (*releaseMovie)(void* hostMovie);                  // 9: a loaded movie is destroyed
  void (*releaseConst)(void* constData);                  // 10: the constant file is no longer needed
  void (*fscommand)(const char* command, const char* argument);  // 11
  char* (*loadVariables)(const char* address);            // 12: text from slot 0, freed through slot 1
  void (*setExtern)(const char* member, const char* value);  // 13
  char* (*getExtern)(const char* member);                 // 14: text from slot 0, freed through slot 1
  void* (*makeTextTexture)(const void* request, std::int32_t* lines);  // 15
  void (*releaseTextTexture)(void* texture);              // 16
  void (*drawTextTexture)(void* texture);                 // 17
  void* (*soundForCharacter)(void* hostMovie, std::int32_t id);  // 18
  void (*releaseSound)(void* sound);                      // 19
  void (*playSound)(void* sound);                         // 20
  void (*playSoundById)(void* hostMovie, std::int32_t id);  // 21: for hosts only
  void* (*imageForCharacter)(void* hostMovie, std::int32_t id);  // 22
  void (*releaseImage)(void* image);                      // 23
  void (*bindImage)(void* hostMovie, std::int32_t id, void* image);  // 24
  void* (*shapeForCharacter)(void* hostMovie, std::int32_t id);  // 25
  void (*releaseShape)(void* geometry);                   // 26
  void (*setTransform)(const float* matrix);              // 27: a, b, c, d, tx, ty
  void (*setColorTransform)(const float* cxform);         // 28: multipliers, offsets (a, r, g, b)
  void (*drawShape)(void* geometry, std::int32_t mode);   // 29: 0 draw, 1 begin mask, -1 end mask
  void (*customControl)(const char* type, const char* path, void* geometry);  // 30
};

// The one block of the process, and the player's initialised flag beside it
// (1 between ZYM_init and ZYM_shutdown).
extern ZymHostCallbacks g_zymHost;
extern std::int32_t g_zymInitialised;

// Helpers the player uses around the block: a missing routine is skipped.
namespace zym {
void* hostAlloc(std::uint32_t size);
void hostFree(void* block, std::uint32_t size);  // through the sized free
void hostFreeUnsized(void* block);
// Calls the fatal slot; the player goes on after it returns, changing nothing.
void hostFatal(const char* message, const char* source, int line);
// The print slot with a formatted message (nothing when it is empty).
void hostPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace zym
