// Stand-in for the link feature that the shell calls, until it exists.
#pragma once

#include <cstdint>

#include "competitions/tmdb_bridge.h"

class QelTrelis {
 public:
  // Creates the singleton on first use.
  static QelTrelis* Instance();
  // The singleton, or null before Instance.
  static QelTrelis* getInstance();
  void freeData();
  void importTestFile(const char* file, const char* name, bool isMatch);
};
