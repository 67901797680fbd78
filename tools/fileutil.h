// Whole-file reading and writing for the data tools.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tools {

// Reads the whole file; false with a message in error when it cannot.
bool readFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error);
// Writes the bytes, creating missing parent folders; false with a message in
// error when it cannot. The file is written beside its final name and renamed
// over it, so a failed write never leaves a half-written file behind.
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string* error);

// A relative path with '/' separators that stays inside its folder: not
// empty, not absolute, no '\\', no empty, "." or ".." parts.
bool safeRelativePath(const std::string& path);

// The statement lines of a readable source: for every line holding words and
// not starting with '#', statement(words, line, number, fail) runs, where
// fail(what) writes "where:number: what" into error and returns false. Stops
// at the first statement that returns false and returns false.
using StatementFail = std::function<bool(const std::string& what)>;
bool forEachStatement(const std::string& text, const std::string& where, std::string* error,
                      const std::function<bool(const std::vector<std::string>& words, const std::string& line,
                                               int number, const StatementFail& fail)>& statement);

}  // namespace tools
