// Where the game's folders are on this system.
#pragma once

#include <cstdint>
#include <string>

namespace port {

// The folder that holds the running executable, without a trailing "/"; empty
// when the system cannot tell.
std::string executableFolder();
// The user's documents folder for the game's saves: $XDG_DATA_HOME when it is an
// absolute path, else ~/.local/share. Empty when neither can be had.
std::string documentsFolder();
// Creates one folder (a game path, translated as the file layer does); true when
// it exists afterwards.
bool makeDirectory(const char* path);
// Total and free bytes of the file system that holds path; false on failure.
bool diskSpace(const char* path, std::uint64_t* total, std::uint64_t* free);

}  // namespace port
