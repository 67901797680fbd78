// Stand-in for the pitch dimensions until the pitch and stadium geometry is
// built: the sizes, the centre spot and the practice target, no collision
// objects. Replaced by the ball's issue with the real record.
#pragma once

struct PitchDimensions {
  float scale;  // 1.0 from match initialisation
  float width;
  float length;
  float halfWidth;
  float halfLength;
  float centreSpot[3];
  float practiceTarget[3];
  float walkOnFlag;
};

extern PitchDimensions g_pitch;

// Clears the record and sets its scale to 1.0.
void FIELD_clear();
// Fills the record from the pitch size (the collision load is not made).
void FIELD_setDimensions(float width, float length);
void FIELD_freeCollisionGeometry();
