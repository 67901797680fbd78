#include "tools/clip_families.h"

namespace tools::clips {

void addKeepers(Library&) {}

}  // namespace tools::clips
