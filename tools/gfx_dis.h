// Reading graphics objects back: the render methods of an object as
// graphics-object source (tools/gfx_source.h), and a readable dump of every
// graphics record of an object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// The render methods and the plain data (symbols without a qualifier: data
// blocks, geoprims) of the object, in the order they lie in it: assembling the
// text of an object made from methods and data gives the same bytes.
bool disassembleRenderMethods(const std::vector<std::uint8_t>& object, std::string* text, std::string* error);

// Symbols, render methods (programs and techniques), texture-record
// templates, geoprims and models of the object.
bool dumpGfxObject(const std::vector<std::uint8_t>& object, std::string* text, std::string* error);

}  // namespace tools
