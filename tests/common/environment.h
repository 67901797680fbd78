// Environment variables that a test changes, put back as they were when the
// guard ends: a test program runs every test in one process, and what one
// test leaves in the environment reaches the later ones and every child
// process they start.
#pragma once

#include <stdlib.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace scratch {

class SavedEnvironment {
 public:
  SavedEnvironment(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* value = getenv(name);
      saved_.push_back({name, value != nullptr, value ? value : ""});
    }
  }
  ~SavedEnvironment() {
    for (const Saved& s : saved_) {
      if (s.had)
        setenv(s.name.c_str(), s.value.c_str(), 1);
      else
        unsetenv(s.name.c_str());
    }
  }
  SavedEnvironment(const SavedEnvironment&) = delete;
  SavedEnvironment& operator=(const SavedEnvironment&) = delete;

  // Sets (value not null) or removes (null) a variable.
  static void set(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }

 private:
  struct Saved {
    std::string name;
    bool had;
    std::string value;
  };
  std::vector<Saved> saved_;
};

}  // namespace scratch
