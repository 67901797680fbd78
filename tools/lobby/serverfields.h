// Helpers the lobby server's services share: lower-case names, the steady
// millisecond clock, and checked reading and writing of tag-field texts.
#pragma once

#include <cstdint>
#include <string>

namespace lobbysrv {

std::string lower(std::string s);
std::uint64_t steadyMs();
// A checked text field: the unescaped value when present and at most capacity bytes.
bool field(const char* body, const char* name, std::string* out, int capacity = 64);
// The record with the field set to the value (escaped as the tag-field writer does).
std::string setField(std::string record, const char* name, const std::string& value);

}  // namespace lobbysrv
