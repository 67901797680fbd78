// The configuration store tells keys apart by their 32-bit hash alone: two
// different keys with one hash would silently be one key. No two keys that the
// shipped ".ini" files set may share a hash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/containers.h"

namespace {

namespace fs = std::filesystem;

std::string trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(ShippedConfiguration, NoTwoKeysShareAHash) {
  std::map<std::uint32_t, std::string> seen;
  int keys = 0;
  for (const auto& entry : fs::recursive_directory_iterator(KOVA_DATA_SRC)) {
    if (!entry.is_regular_file() || upper(entry.path().extension().string()) != ".INI") continue;
    std::ifstream in(entry.path());
    std::string line, section;
    while (std::getline(in, line)) {
      line = trim(line.substr(0, line.find("//")));
      if (line.empty()) continue;
      if (line.front() == '[' && line.back() == ']') {
        section = upper(trim(line.substr(1, line.size() - 2)));
        continue;
      }
      std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = upper(trim(line.substr(0, eq)));
      key.erase(std::remove_if(key.begin(), key.end(), [](char c) { return c == ' ' || c == '\t'; }), key.end());
      if (!section.empty()) key = section + "/" + key;
      std::uint32_t h = System::HASHTABLE::hash(5381, key.c_str());
      auto [it, added] = seen.emplace(h, key);
      EXPECT_TRUE(added || it->second == key)
          << entry.path() << ": " << key << " and " << it->second << " share the hash " << h;
      ++keys;
    }
  }
  EXPECT_GT(keys, 0);
}

}  // namespace
