// Contact sheets of clips: stick figures at regular ticks from the side and
// from above, so a person can see at a glance whether a motion is plausible.
#pragma once

#include <string>

#include "tools/clip_library.h"
#include "tools/png_io.h"

namespace tools {

// Draws a clip of the library: one panel per sampled tick (the first, the
// last, every contact tick and regular ticks between), the side view (the
// figure facing right) above the view from above (facing up). Left limbs are
// blue, right limbs red; the ball is drawn where a contact record puts it, in
// a panel framed in red. False with a message when the library has no such
// sequence.
bool drawContactSheet(const clips::Library& lib, const std::string& name, RgbaImage* out, std::string* error);

}  // namespace tools
