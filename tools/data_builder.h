// The data builder: turns the readable sources under data-src/ into the data
// set below a data folder, as its manifest says.
//
// data-src/manifest.txt, one statement a line ('#' starts a comment line):
//
//   archive <path below the data folder> <kind> [index]
//       <member name> <source file below data-src/> [fsh|boards] [packed]
//       ...
//
//   object <path below the data folder> <graphics-object source below data-src/>
//
//   world <source folder below data-src/>
//       <database path below the data folder> <main | language code>
//       ...
//
//   root <file path below the install root> <source file below data-src/>
//
// The install root is the folder holding the data folder (the executable's
// folder); a root file is copied there as it stands.
//
// kind is c0fb, bigf or big0-big9 (see parseBigKind). Members are written in
// the order listed. "fsh" builds the member from its source, a shape-archive
// list (tools/fsh_writer.h), into a "SHPI" archive. "boards" builds one
// stadium collision file per stadium of its source, a board list
// (tools/collision_writer.h), each a member named by the member name with its
// "%i" replaced by the stadium number. "packed" stores the
// member as an LZ block. "index" lists the
// archive's members in the archive index "kova.fat", which is always written
// (empty when no archive is indexed). A world block generates the default
// world from its sources (tools/world.h) and writes its main database and the
// language databases named, as table database images. An object statement
// assembles a graphics-object source (tools/gfx_source.h) into a relocatable
// object file.
#pragma once

#include <string>
#include <vector>

namespace tools {

constexpr const char* kManifestName = "manifest.txt";
constexpr const char* kIndexName = "kova.fat";

// Needs the platform heap when a member is packed or a shape archive. written (when given)
// receives the paths of the files written. False with a message naming the
// manifest line or file at fault.
bool buildData(const std::string& sourceFolder, const std::string& dataFolder, std::string* error,
               std::vector<std::string>* written = nullptr);

}  // namespace tools
