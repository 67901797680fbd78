// Stand-ins for the career manager, its objectives and the career transfers,
// which the competition control forwards to until the career issue builds
// them: no objectives, a budget of 0, weekly steps that do nothing. The
// career's parts of a season block (its words, the manager name, the season
// record and the training block) are kept as they were read and written back
// unchanged. Replaced by the career issue.
#pragma once

#include <cstdint>

namespace TM {

class CareerManagerImpl {
 public:
  // The career's parts of the season block: bytes 9460 to 15059.
  static constexpr int BLOCK_START = 9460;
  static constexpr int BLOCK_END = 15060;
  static constexpr int NAME_AT = 9504;
  static constexpr int NAME_BYTES = 32;

  void begin(std::int32_t competition, std::int32_t team);
  void setDivisionInfo(std::int32_t division, std::int32_t changed, std::int32_t position, std::int32_t count);
  void seasonSetup() {}
  void objectiveDraw() {}
  void weeklyReset() {}
  void weeklyStep() {}
  void setManagerName(const char* name);
  void save(std::uint8_t* block) const;
  void restore(const std::uint8_t* block);
  void clear();

  std::int32_t division() const { return division_; }
  std::int32_t position() const { return position_; }

 private:
  std::int32_t competition_ = 0, team_ = 0;
  std::int32_t division_ = 0, changed_ = 0, position_ = 0, count_ = 0;
  std::uint8_t parts_[BLOCK_END - BLOCK_START] = {};
};

class CareerContractImpl {};

class CareerTransferImpl {
 public:
  void takeTeam(std::int32_t team) { team_ = team; }
  void refreshList() {}
  void setOfferDate(std::int32_t day, std::int32_t month, std::int32_t yearOffset) {
    offerDay_ = day;
    offerMonth_ = month;
    offerYear_ = yearOffset;
  }
  std::int32_t money = 0;

 private:
  std::int32_t team_ = 0, offerDay_ = 0, offerMonth_ = 0, offerYear_ = 0;
};

// The season's transfer budget into the transfer part: 0 here.
void careerTransferMoney(CareerTransferImpl* transfers);

}  // namespace TM
