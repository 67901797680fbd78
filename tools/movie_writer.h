// Writes a movie source (tools/movie_source.h) as the files the player
// attaches: the movie image "<N>.zym" and the constant file "<N>.const", with
// the shapes' geometry "<N>.o" and the sound lookup table "<N>_lut", packed into the movie archive "<N>.big" (a "BIGF" archive; N is the base
// name of the archive).
//
// Image: a 16-byte header ("ZYMI", version 1, total size, 0), then the movie
// record (character 0), the character table and every record, list and text
// at 4-byte aligned offsets; owners read 0x09876543 and sprite label tables 0,
// as an unloaded image does, so that attach and unload give the file back.
// Constant file: "ZYMC", version 1, 0, 0, 0, the root's offset (20), the
// entry count (24), the table's offset (28); then the 8-byte entries and the
// texts they point at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/movie_source.h"

namespace tools {

struct MovieFiles {
  std::vector<std::uint8_t> image;
  std::vector<std::uint8_t> constFile;
  std::vector<std::uint8_t> geometry;  // "<base>.o"
  std::vector<std::uint8_t> soundTable;  // "<base>_lut"
  std::vector<std::uint8_t> shapes;      // "<base>.fsh", when images have pictures
};

// The shape archive "<base>.fsh" of the pictures of the image characters: one
// 32-bit entry per picture named by the character id in decimal, padded with
// transparent pixels to power-of-two sides of at least 2 (the host scales the
// texture coordinates by those sides). The pictures' own sizes go into the
// source, for the bitmap shapes' texture coordinates. Empty when no image
// has a picture.
bool writeMoviePictures(MovieSource* source, std::vector<std::uint8_t>* out, std::string* error);

// The sound lookup table "<base>_lut": a count, then per sound character (in
// id order) 12 bytes {bank handle, 0 in the file; character id; index of the
// sound in the movie's sound bank, counted in the same order}.
void writeSoundTable(const MovieSource& source, std::vector<std::uint8_t>* out);

// The geometry file: a relocatable graphics object with one model "Model"
// per shape, named by its character id in decimal, its triangles in stage
// pixels with a colour per vertex (tools/gfx_source.h; the source text is
// what movieGeometrySource gives). The object's own symbols (states, data,
// methods, primitives) start with the prefix: the graphics library resolves
// names across the objects loaded, so two movies on screen at once need
// names of their own (writeMovie takes one from the movie image's bytes).
std::string movieGeometrySource(const MovieSource& source, const std::string& prefix = "");
bool writeMovieGeometry(const MovieSource& source, std::vector<std::uint8_t>* out, std::string* error,
                        const std::string& prefix = "");

bool writeMovie(const MovieSource& source, MovieFiles* out, std::string* error);
// The archive with the members "<base>.zym", "<base>.const", "<base>.o",
// "<base>_lut" and "<base>.fsh".
bool writeMovieArchive(const std::string& base, const MovieFiles& files, std::vector<std::uint8_t>* out,
                       std::string* error);
// Reads, parses and writes a source file into an archive.
bool buildMovieArchive(const std::string& sourcePath, const std::string& base, std::vector<std::uint8_t>* out,
                       std::string* error);
// The same from a source text already read (sourcePath names it in messages
// and gives the folder of its pictures).
bool buildMovieArchiveFromText(const std::string& text, const std::string& sourcePath, const std::string& base,
                               std::vector<std::uint8_t>* out, std::string* error);

// Attaches the archive's movie on a recording host as the player would, steps
// frames, unloads it and compares the image with the file: true with "image
// unchanged" in report, else false with the fault.
bool checkMovieArchive(const std::string& path, const std::vector<std::uint8_t>& archive, int frames,
                       std::string* report);

// "kova-data movie make|dump|check ...".
int movieCommand(const std::vector<std::string>& args);

}  // namespace tools
