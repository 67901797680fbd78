// A recording host for the movie player: memory from the platform heaps,
// movies served synchronously from archives registered by name, numbered
// handles for shapes, sounds and images, and every call logged with its
// arguments. Tests, "kova-data movie check" and the fuzz target run the player
// on it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tools {

class MovieHost {
 public:
  // Fills the player's callback block (and starts the default heap when
  // none runs).
  MovieHost();
  ~MovieHost();

  // A movie that requestMovie serves: its image and constant file.
  void addMovie(const std::string& name, const std::vector<std::uint8_t>& image,
                const std::vector<std::uint8_t>& constFile);
  // The members "<base>.zym" and "<base>.const" of a movie archive; false when
  // either is missing.
  bool addArchive(const std::string& name, const std::vector<std::uint8_t>& archive, std::string* error);

  std::vector<std::string> calls;  // "drawShape 3 1", "print ...", ...
  // Drawing calls are logged while set; text textures are logged always
  // ("makeTextTexture FONT SIZE RRGGBB FIRSTLINE 'TEXT' -> HANDLE", handles
  // from 1000) and answer with textLines as their line count.
  bool logDrawing = true;
  std::int32_t textLines = 1;
  std::int64_t liveBlocks = 0;     // allocations not yet freed
  std::int64_t liveBytes = 0;
  // The image of the movie last attached (its bytes stay readable while attached).
  std::uint8_t* lastImage = nullptr;
  std::uint32_t lastImageSize = 0;
  std::vector<std::uint32_t> background;
  // Answers to loadVariables requests by address ("" when none), and the
  // members of the extern object (setExtern writes, getExtern reads; "" when
  // unset). Requests, reads and writes are logged as "loadVariables ADDRESS",
  // "getExtern MEMBER" and "setExtern MEMBER VALUE".
  std::map<std::string, std::string> replies, externs;

  static MovieHost* current();
  void record(const std::string& call);

 private:
  struct Served {
    std::vector<std::uint8_t> image, constFile;
  };
  std::map<std::string, Served> movies_;
  bool ownsHeap_ = false;

 public:
  const Served* find(const std::string& name) const;
};

// The base name of a movie archive path: "gui/loading/hyt1.big" -> "hyt1".
std::string movieBaseName(const std::string& path);

}  // namespace tools
