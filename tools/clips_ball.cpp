#include "tools/clip_families.h"

namespace tools::clips {

void addDribbleTouches(Library&) {}
void addTraps(Library&) {}
void addKicks(Library&) {}
void addHeaders(Library&) {}

}  // namespace tools::clips
