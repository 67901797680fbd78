// The movie compiler on random sources: a source is refused with a message
// or compiled, and every movie it compiles passes the player's own check
// (offsets, records, action lists, jump targets) before any attach.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/movie_host.h"
#include "tools/movie_source.h"
#include "tools/movie_writer.h"
#include "zym/movie.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tools::MovieSource source;
  tools::MovieFiles files;
  std::string error;
  if (!tools::parseMovieSource(text, "fuzz.movie", &source, &error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (!tools::writeMovie(source, &files, &error)) return 0;
  tools::MovieHost host;  // the check allocates through the player's host block
  char fault[200];
  if (!zymCheckMovie(files.image.data(), static_cast<std::uint32_t>(files.image.size()), files.constFile.data(),
                     static_cast<std::uint32_t>(files.constFile.size()), fault, sizeof fault))
    std::abort();
  return 0;
}
