// Movie resources and the movie image: attaching an image relocates its
// offsets into addresses in place, asks the host for the characters' shapes,
// sounds and images and turns the constant references of its bytecode into
// values; unloading restores the image byte for byte. Every image and
// constant file is checked whole before a byte of it is written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zym/value.h"

enum ZymMovieState : std::int32_t {
  ZYM_MOVIE_CREATED = 1,
  ZYM_MOVIE_REQUESTED = 2,
  ZYM_MOVIE_ATTACHED = 3,
  ZYM_MOVIE_READY = 4,
  // The host found no data, or the image failed its checks: a waiter stops.
  ZYM_MOVIE_REFUSED = 5,
};

// A resource object: a plain reference count first.
struct ZymMovie {
  std::uint32_t count;
  ZymString name;
  std::int32_t state;
  std::uint8_t* image;
  std::uint32_t imageSize;
  std::uint8_t* root;  // the movie character (character 0)
  void* hostMovie;
};

// Character kinds of the image.
enum ZymCharacterKind : std::uint32_t {
  ZYM_CHAR_SHAPE = 1,
  ZYM_CHAR_EDITTEXT = 2,
  ZYM_CHAR_FONT = 3,
  ZYM_CHAR_BUTTON = 4,
  ZYM_CHAR_SPRITE = 5,
  ZYM_CHAR_SOUND = 6,
  ZYM_CHAR_IMAGE = 7,
  ZYM_CHAR_MORPH = 8,
  ZYM_CHAR_MOVIE = 9,
  ZYM_CHAR_STATICTEXT = 10,
};

// Bytes of each character record and frame item the player reads (0 for an
// unknown kind).
std::uint32_t zymCharacterSize(std::uint32_t kind);
std::uint32_t zymItemSize(std::uint32_t kind);

constexpr std::uint32_t ZYM_OWNER_DETACHED = 0x09876543;
// Frame periods the player accepts, in milliseconds.
constexpr std::uint32_t ZYM_MAX_FRAME_PERIOD = 10000;

// Checks an image and its constant file without writing to them; false with
// the first fault in error (when given).
bool zymCheckMovie(const std::uint8_t* image, std::uint32_t imageSize, const std::uint8_t* constFile,
                   std::uint32_t constSize, char* error, std::size_t errorSize);

// Called by the host once per requested movie: null image (or a refused one)
// means a failed load. Consumes the reference the request gave the host.
// True when the movie was attached.
bool ZYM_attachMovie(ZymMovie* movie, void* image, std::uint32_t imageSize, void* constFile,
                     std::uint32_t constSize, void* hostMovie);
// Import resolution of an attached movie: true when it became ready.
bool zymResolveImports(ZymMovie* movie);
// Unloads an attached or ready movie (its image back to the file form).
void zymUnloadMovie(ZymMovie* movie);

// Resource objects.
std::uint32_t ZYM_retain(void* object);
std::uint32_t ZYM_release(void* object);
void ZYM_destroy(void* object);
// Releases a reference and destroys the movie at 0.
void zymReleaseMovieRef(ZymMovie* movie);

// Reading an attached image.
std::uint32_t zymKind(const std::uint8_t* character);
std::uint8_t* zymRootOf(const std::uint8_t* character);  // through the owner word
std::uint8_t* zymCharacterById(const std::uint8_t* root, std::int32_t id);
std::uint32_t zymFramePeriod(const std::uint8_t* root);
std::int32_t zymFrameCount(const std::uint8_t* sprite);
// The items of frame f of a sprite or movie character (0 outside the frames).
std::uint32_t zymFrameItemCount(const std::uint8_t* sprite, std::int32_t frame);
std::uint8_t* zymFrameItem(const std::uint8_t* sprite, std::int32_t frame, std::uint32_t index);
std::uint8_t* zymAt(std::uint32_t address);
// The label table of a sprite definition (null before attach).
ZymMemberTable* zymLabelTable(const std::uint8_t* sprite);
// The frame of a label, -1 when none.
std::int32_t zymLabelFrame(const std::uint8_t* sprite, const char* label);
