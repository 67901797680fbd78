// The movie player's ready-made host on the graphics library and the
// platform: it fills the host callback block (zym/host.h) with working
// defaults, loads movie archives asynchronously, keeps one file record per
// loaded movie with its geometry, images and sounds, and draws shapes, masks
// and transforms. Text textures are text.h, the font registry fonts.h.
//
// Main thread only (the loads run on the file system's device threads; the
// layer only polls them).
#pragma once

#include <cstddef>
#include <cstdint>

namespace GUI {
struct Font;
}
namespace VEXL {
class ViewPort;
}

constexpr int ZYMAUX_LOAD_SLOTS = 32;
constexpr int ZYMAUX_FILE_RECORDS = 64;
constexpr int ZYMAUX_MASKS = 64;
constexpr int ZYMAUX_NAME_BYTES = 256;

// Writes the default callbacks into the block (whatever it holds).
void ZYMAUX_installDefaults();
// The viewport drawn into (may be null), the render target and the movie
// directory (names of movies and loadVariables files are below it). Writes
// the defaults first when the block has no memory routines.
void ZYMAUX_setContext(VEXL::ViewPort* viewport, void* renderTarget, const char* movieDirectory);
const char* ZYMAUX_movieDirectory();
// Starts the text system with the registry's fonts and the texture pool, and
// makes the 32 load slots; false when the slots cannot be had.
bool ZYMAUX_startRender(GUI::Font& registry, void* pool, std::uint32_t poolSize);
// Cancels and drains every load, releases the slots' movies, hands back every
// text texture and stops the font engine.
void ZYMAUX_shutdown();
bool ZYMAUX_started();

// Runs the finished loads: attaches their movies (a failed one with no image).
void ZYMAUX_pumpLoads();
std::int32_t ZYMAUX_busyLoadSlots();
std::int32_t ZYMAUX_busyFileRecords();

// Opens a movie archive (a BIG, packed or not) for the movie name (without
// directories): takes a file record, loads the geometry object, the image
// lookup and the sound table, and finds the image and constant members.
// Null (with the fault in error) when the archive or a member is refused.
// With ownsData the record frees the data when the movie is released (also
// when the opening fails).
void* ZYMAUX_openArchive(void* data, std::uint32_t size, const char* name, bool ownsData, void** image,
                         std::uint32_t* imageSize, void** constFile, std::uint32_t* constSize, char* error,
                         std::size_t errorSize);
void ZYMAUX_releaseMovie(void* fileRecord);

// The host slots, callable directly.
char* ZYMAUX_loadVariables(const char* address);
void* ZYMAUX_shapeForCharacter(void* fileRecord, std::int32_t id);
void* ZYMAUX_imageForCharacter(void* fileRecord, std::int32_t id);
void* ZYMAUX_soundForCharacter(void* fileRecord, std::int32_t id);
void ZYMAUX_setTransform(const float* matrix);
void ZYMAUX_setColorTransform(const float* cxform);
void ZYMAUX_drawShape(void* geometry, std::int32_t mode);
// A shape's box in its own pixels (left, top, right, bottom): the one the
// shape carries, else the square around its bounding sphere. False for none.
bool ZYMAUX_shapeBounds(void* geometry, float* box);
// Plays a movie sound (a sound slot's record, or a file record's sound by
// character id) under the sound library's lock at volume 0-127 (-1: the
// library's default).
void ZYMAUX_playSound(void* sound, std::int32_t volume);
void ZYMAUX_playSoundById(void* fileRecord, std::int32_t id, std::int32_t volume);

// The render state, for the match overlays and tests.
const float* ZYMAUX_matrix();         // 4 x 4, rows
const float* ZYMAUX_snappedMatrix();  // the same with the translation rounded
const float* ZYMAUX_colourModulator();  // red, green, blue, alpha
const float* ZYMAUX_colourTranslate();
std::int32_t ZYMAUX_maskCount();
// While a match frame owns the depth buffer, ending the last mask leaves it.
void ZYMAUX_setMatchOwnsDepth(bool owns);
// The number of times the layer cleared the depth buffer after the last mask.
std::int32_t ZYMAUX_depthClears();

// Milliseconds since the previous call (the first gives 0).
std::int32_t ZYMAUX_frameMilliseconds();

// The layer's allocation words (the text-texture pool size and a second word
// the loading screen sets).
std::int32_t ZYMHOST_getAllocWord1();
std::int32_t ZYMHOST_getAllocWord2();
void ZYMHOST_setAllocWord1(std::int32_t value);
void ZYMHOST_setAllocWord2(std::int32_t value);
void ZYMHOST_runPendingLoads();
