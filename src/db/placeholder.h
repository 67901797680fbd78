// Stand-ins for the save system and the profile manager that the shell calls,
// until they exist. Nothing is saved.
#pragma once

namespace GUI {

class GUIO {
 public:
  static GUIO* instance();
  void setUp();
  void destroy();
  // Set when a match has just ended, so the menus offer to save its results.
  void setComingFromBackEnd(int value);
  int comingFromBackEnd() const;
};

class GuioStatus {
 public:
  static GuioStatus* instance();
};

class ProfileManager {
 public:
  static ProfileManager* instance();
  void startPlayTime();
  void accumulatePlayTime();
};

}  // namespace GUI
