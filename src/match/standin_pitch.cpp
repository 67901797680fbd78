/*
 * Keeps the one shared pitch record. FIELD_clear wipes the sizes too, so it has to come before
 * FIELD_setDimensions, which derives the half sizes.
 */
#include "match/standin_pitch.h"

#include <cstring>

#include "platform/calllog.h"

PitchDimensions g_pitch;

void FIELD_clear() {
  std::memset(static_cast<void*>(&g_pitch), 0, sizeof g_pitch);
  g_pitch.scale = 1.0f;
}

void FIELD_setDimensions(float width, float length) {
  calllog::record("FIELD_setDimensions");
  g_pitch.width = width;
  g_pitch.length = length;
  g_pitch.halfWidth = width * 0.5f;
  g_pitch.halfLength = length * 0.5f;
}

void FIELD_freeCollisionGeometry() { calllog::record("FIELD_freeCollisionGeometry"); }
