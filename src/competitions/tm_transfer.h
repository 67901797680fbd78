// The career transfers: the user club's transfer money and squad list, the
// interest other clubs show in its players, and buying, selling, releasing
// and listing.
#pragma once

#include <cstdint>

#include "competitions/tmdb_rating.h"

namespace TM {

// The team a released player's link goes to.
constexpr std::int32_t RELEASED_PLAYERS_TEAM = 109998;

class CareerTransferImpl {
 public:
  static constexpr std::int32_t IN_SQUAD = 2, LISTED = 3;

  // Sets the user team (and the league whose neighbours bid), then refreshes.
  void setTeam(std::int32_t team, std::int32_t league);
  // The same without the refresh's interest: the squad list only.
  void takeTeam(std::int32_t team, std::int32_t league);
  // Reads the squad, stores every player as in the squad, then invents interest.
  void refresh();
  // Club interest in the listed players (platform random source).
  void generateInterest();
  const SquadEntry* find(std::int32_t playerId) const;
  SquadEntry* find(std::int32_t playerId) {
    return const_cast<SquadEntry*>(static_cast<const CareerTransferImpl*>(this)->find(playerId));
  }
  void addPlayer(std::int32_t playerId);
  void removePlayer(std::int32_t playerId);
  void buy(std::int32_t playerId, std::int32_t fee);
  void sell(std::int32_t playerId, std::int32_t fee);
  // 0 when the player is one of the five best of the list, else 1.
  int mayRelease(std::int32_t playerId) const;
  int offerCount() const;
  // The k-th entry with an interested club: 1 and its player, club and offer,
  // else 0 with every output 0.
  int offer(int k, std::int32_t* playerId, std::int32_t* club, std::int32_t* amount) const;
  // The entry's status and the stored one.
  void setStatus(std::int32_t playerId, std::int32_t status);
  void setOfferDate(std::int32_t day, std::int32_t month, std::int32_t yearOffset) {
    offerDay_ = day;
    offerMonth_ = month;
    offerYear_ = yearOffset;
  }

  const SquadList& list() const { return list_; }
  std::int32_t team() const { return team_; }
  std::int32_t money = 9999999;

 private:
  void readList();
  std::int32_t team_ = 0, league_ = 0;
  std::int32_t offerDay_ = 0, offerMonth_ = 0, offerYear_ = 0;
  SquadList list_;
};

}  // namespace TM
