// Stand-in for the career transfers, which the competition control forwards
// to until they are built: the money the season gives and the user team,
// no squad list and no offers. Replaced by the career transfers.
#pragma once

#include <cstdint>

namespace TM {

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

}  // namespace TM
