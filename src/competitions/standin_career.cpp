// Stand-ins for the career parts (see the header).
#include "competitions/standin_career.h"

#include <cstring>

namespace TM {

// Clears first, so nothing of an earlier career, such as its division or manager name, carries
// over.
void CareerManagerImpl::begin(std::int32_t competition, std::int32_t team) {
  clear();
  competition_ = competition;
  team_ = team;
}

void CareerManagerImpl::setDivisionInfo(std::int32_t division, std::int32_t changed, std::int32_t position,
                                        std::int32_t count) {
  division_ = division;
  changed_ = changed;
  position_ = position;
  count_ = count;
}

void CareerManagerImpl::setManagerName(const char* name) {
  std::uint8_t* out = parts_ + (NAME_AT - BLOCK_START);
  // The whole field is zeroed and one byte less is copied, so the name always ends in a zero.
  // Longer names are cut; null gives an empty one.
  std::memset(out, 0, NAME_BYTES);
  if (name) std::strncpy(reinterpret_cast<char*>(out), name, NAME_BYTES - 1);
}

// Writes only parts_; the block must reach BLOCK_START plus its size.
void CareerManagerImpl::save(std::uint8_t* block) const {
  std::memcpy(block + BLOCK_START, parts_, sizeof parts_);
}

void CareerManagerImpl::restore(const std::uint8_t* block) {
  std::memcpy(parts_, block + BLOCK_START, sizeof parts_);
}

void CareerManagerImpl::clear() { *this = CareerManagerImpl(); }

void careerTransferMoney(CareerTransferImpl* transfers) {
  if (transfers) transfers->money = 0;
}

}  // namespace TM
