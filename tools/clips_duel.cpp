#include "tools/clip_families.h"

namespace tools::clips {

void addShielding(Library&) {}
void addTackles(Library&) {}
void addFallsAndReactions(Library&) {}

}  // namespace tools::clips
