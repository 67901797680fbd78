// The recording host of the player tests (tools/movie_host.h) and helpers
// that compile movie sources into the files the player attaches.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/movie_host.h"
#include "tools/movie_source.h"
#include "tools/movie_writer.h"
#include "zym/names.h"
#include "zym/player.h"

namespace zymtest {

using tools::MovieHost;

inline tools::MovieFiles compile(const std::string& source) {
  tools::MovieSource parsed;
  tools::MovieFiles files;
  std::string error;
  EXPECT_TRUE(tools::parseMovieSource(source, "test.movie", &parsed, &error)) << error;
  EXPECT_TRUE(tools::writeMovie(parsed, &files, &error)) << error;
  return files;
}

// A running player on a recording host; movies are added by name.
class Player {
 public:
  Player() { EXPECT_TRUE(ZYM_init()); }
  ~Player() { ZYM_shutdown(); }
  void add(const std::string& name, const std::string& source) {
    tools::MovieFiles f = compile(source);
    host.addMovie(name, f.image, f.constFile);
  }
  // Loads a movie into level 0 and pumps until it is placed.
  ZymDisplayObject* load(const std::string& name) {
    ZYM_loadMovie(name.c_str(), "_level0");
    ZYM_update(0);
    return zymLevel(0, false);
  }
  std::vector<std::string> printed() const {
    std::vector<std::string> out;
    for (const std::string& c : host.calls)
      if (c.rfind("print ", 0) == 0) out.push_back(c);
    return out;
  }
  // The texts traced so far, without "ZymTrace: " and the newline.
  std::vector<std::string> traces() const {
    std::vector<std::string> out;
    const std::string prefix = "print ZymTrace: ";
    for (const std::string& c : host.calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c.substr(prefix.size(), c.size() - prefix.size() - 1));
    return out;
  }
  // Adds, loads and plays a movie for a number of frame periods.
  ZymDisplayObject* play(const std::string& source, int frames, std::int32_t period = 40) {
    add("m", source);
    ZymDisplayObject* root = load("m");
    for (int i = 0; i < frames; ++i) ZYM_update(period);
    return root;
  }
  MovieHost host;
};

inline ZymSpriteData* sprite(ZymDisplayObject* o) { return zymSpriteData(o); }

// The child of a display object at a depth (null when none).
inline ZymDisplayObject* childAt(ZymDisplayObject* parent, std::int32_t depth) {
  for (ZymDisplayObject* c = zymFirstChild(zymChildren(parent)); c; c = c->next)
    if (c->depth == depth) return c;
  return nullptr;
}

// The text of a variable path read from an object.
inline std::string readText(ZymValue* target, const char* name) {
  ZymValue* v = ZYM_getVariable(target, nullptr, name, ZYM_LOOKUP_VARIABLE);
  ZymString s;
  ZymString_init(&s);
  ZYM_toText(v, &s);
  std::string out = s.text;
  ZymString_destroy(&s);
  ZYM_valueRelease(v);
  return out;
}

}  // namespace zymtest
