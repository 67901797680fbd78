// Writer of animlist images: the sequence bank's serialised form.
//
// Everything little-endian; every record padded to a multiple of 4 bytes from
// its own first byte. Header (7 u32): a version word, N entries, W category
// columns, M branch records, A name-block bytes, B data-block bytes, R the
// size of the built records; then the name block, the data block, 8 category
// rows of W s32 (the first entry of each type and category, -1 for none), the
// branch records, N 24-byte placement nodes and the N entries (u32 type, then
// the entry).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct AlTransition {
  float turn = 0.0f;  // a value of 2.0 or more: an absolute end heading plus 4.0
  std::uint16_t kind = 0;  // 1 clip transition, 5 move-group transition, else none
  std::uint16_t extra = 0;
  std::uint16_t time = 0;
  std::uint16_t target = 0;
  std::uint16_t tag = 0;
  std::uint16_t startTime = 0;  // kind 1
  float speed = 0.0f, phase = 0.0f, relativeDirection = 0.0f;  // kind 5
};

struct AlSegment {
  std::string animation;  // a body animation
  std::int16_t start = 0;
  std::int16_t in = 0;
  std::int16_t length = 0;
  std::int16_t blend = 0;
  float headingOffset = 0.0f;
  float rate = 1.0f;
  std::uint32_t flags = 0;  // bit 0 mirror
};

struct AlPoseEvent {
  std::string name;
  std::uint8_t channel = 2;  // 1 body, 2 face, 4 and 8 the hands
  std::uint16_t word = 0;
  std::uint16_t start = 0;
  std::uint16_t end = 0;
  float rate = 1.0f;
};

// A property: id, time and the file body of the id's kind.
struct AlProperty {
  std::uint16_t id = 0;
  std::int16_t time = 0;
  std::vector<std::uint8_t> body;

  // Bodies built from 32-bit words (kinds 3, 4, 5, 6, 7, 14) or from a u16
  // (kind 8).
  static AlProperty Words(std::uint16_t id, std::int16_t time, const std::vector<std::uint32_t>& words);
  static AlProperty Floats(std::uint16_t id, std::int16_t time, const std::vector<float>& values);
  static AlProperty Half(std::uint16_t id, std::int16_t time, std::uint16_t value);
};

struct AlAdjustment {
  std::uint16_t kind = 0;
  std::uint16_t start = 0;  // kind 1: the time
  std::uint16_t end = 0;    // kind 1: the word
  float dx = 0.0f;
  float dz = 0.0f;
  std::uint32_t value = 0;  // kind 1
};

struct AlBallKey {
  std::uint16_t time = 0, arrival = 0;
  float distance = 0.0f, direction = 0.0f, height = 0.0f;
  std::uint32_t path = 0;
};

struct AlCameraKey {
  std::uint16_t time = 0, word = 0, channel = 0, eventFlag = 0;
  float arriving = 0.0f, leaving = 0.0f, tangentIn = 0.0f, tangentOut = 0.0f;
};

struct AlPlacement {
  std::uint16_t next = 0xFFFF;  // next node of the group
  std::uint16_t group = 0xFFFF;  // first node of the group (0xFFFF: the entry's own index)
  float x = 0.0f, y = 0.0f, z = 0.0f, heading = 0.0f;
};

struct AlEntry {
  std::uint32_t type = 1;
  std::string name;
  std::uint32_t flags = 0;
  std::uint16_t category = 0;
  // Branch lists: {count, first branch record}.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> branchLists;
  std::uint16_t defaultBranch = 0xFFFF;
  AlTransition transition;
  AlPlacement placement;
  // Type 1.
  std::vector<AlSegment> segments;
  std::vector<AlPoseEvent> events;
  std::vector<AlProperty> properties;
  std::vector<AlAdjustment> adjustments;
  // Types 3 and 6: entry indices; type 4: ladder clips; type 5: ladders.
  std::vector<std::uint16_t> members;
  // Type 5.
  float centre = 0.0f, leftRange = 0.0f, rightRange = 0.0f;
  // Type 2.
  std::uint16_t ballWord = 0;
  std::vector<AlBallKey> ballKeys;
  std::vector<AlProperty> ballEvents;
  // Type 7.
  std::vector<AlCameraKey> cameraKeys;
};

struct AlBank {
  std::uint32_t version = 1;
  std::uint32_t categories = 32;  // W
  std::vector<AlEntry> entries;   // grouped by type, then category
  std::vector<AlTransition> branches;
  std::vector<std::uint8_t> data;  // the data block
};

// The body size in the file of a property id's kind (-1 for an id without one).
int animlistPropertyBodySize(std::uint16_t id);

// Writes the image. False with a message in error when the entries are not
// grouped by type and category, a name is empty or repeated, a category does
// not fit the columns, a list names a later entry, a sequence has no segment,
// a count does not fit its field, a name does not fit its 32 bytes or a
// property body does not match its id.
bool writeAnimlist(const AlBank& bank, std::vector<std::uint8_t>* out, std::string* error);

}  // namespace tools
