#include "tools/balltable_writer.h"

#include <cstdlib>
#include <map>
#include <sstream>

namespace tools {
namespace {

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::map<std::string, std::string> keysOf(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto comment = line.find("//");
    if (comment != std::string::npos) line.erase(comment);
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(line.substr(0, eq));
    if (!key.empty()) keys[key] = trim(line.substr(eq + 1));
  }
  return keys;
}

bool number(const std::map<std::string, std::string>& keys, const std::string& key, double* out, std::string* error) {
  const auto it = keys.find(key);
  char* end = nullptr;
  if (it != keys.end() && !it->second.empty()) {
    *out = std::strtod(it->second.c_str(), &end);
    if (end && *end == '\0') return true;
  }
  *error = "ball tables: the key " + key + " is missing or not a number";
  return false;
}

}  // namespace

bool readBallTableTuning(const std::string& iniText, int weather, BallTableTuning* out, std::string* error) {
  const auto keys = keysOf(iniText);
  const std::string surface = weather == 1 ? "RAIN_" : "";
  double v[12];
  const std::string names[12] = {"BALL_AIR_RESISTANCE_XZ",
                                 "BALL_AIR_RESISTANCE_Y",
                                 "BALL_GRAVITY",
                                 surface + "BALL_ROLLING_COEFF",
                                 surface + "BALL_BOUNCE_COEFF_XZ",
                                 surface + "BALL_BOUNCE_DAMPING",
                                 surface + "BALL_NL_BOUNCE_DAMPING_SPEED",
                                 surface + "BALL_L_BOUNCE_DAMPING",
                                 "BUMPY_GROUND_MAX_VEL_UP",
                                 "BUMPY_GROUND_MIN_XZ_VEL",
                                 "BUMPY_GROUND_TESTS_X",
                                 "BUMPY_GROUND_TESTS_Z"};
  for (int i = 0; i < 12; ++i)
    if (!number(keys, names[i], &v[i], error)) return false;
  *out = BallTableTuning{static_cast<float>(v[0]),        static_cast<float>(v[1]),  static_cast<float>(v[2]),
                         static_cast<float>(v[3]),        static_cast<float>(v[4]),  static_cast<float>(v[5]),
                         static_cast<float>(v[6]),        static_cast<float>(v[7]),  static_cast<float>(v[8]),
                         static_cast<float>(v[9]),        static_cast<std::int32_t>(v[10]),
                         static_cast<std::int32_t>(v[11])};
  return true;
}

bool writeBallTable(const std::string& iniText, int weather, std::vector<std::uint8_t>* out, std::string* error) {
  BallTableTuning t{};
  if (!readBallTableTuning(iniText, weather, &t, error)) return false;
  out->assign(BALL_TABLE_BYTES, 0);
  BALL_buildTables(t, out->data());
  return true;
}

}  // namespace tools
