#include "tools/clip_families.h"

namespace tools::clips {

void addRestarts(Library&) {}
void addSetPieces(Library&) {}
void addOfficials(Library&) {}

}  // namespace tools::clips
