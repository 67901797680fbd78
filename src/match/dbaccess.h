// The newest record of the highlight event log, for the log's own match-event
// listener. (The database half of these record services, the integer update
// write and the record and row block walks, lives in the database library.)
#pragma once

#include <cstdint>

constexpr int HIGHLIGHT_RECORDS = 20;

// A highlight record as far as the match and the log's listener use it; the
// presentation owns the rest of its meaning.
struct HighlightRecord {
  std::int32_t side;
  std::uint32_t categories;
  std::int32_t frame;
  std::int32_t playerId;
};

// The log: a ring of 20 records and three signed words.
struct HighlightLog {
  HighlightRecord ring[HIGHLIGHT_RECORDS];
  std::int32_t oldest;
  std::int32_t newest;
  std::int32_t count;  // 0-20
};

extern HighlightLog g_highlightLog;

// The record at the newest index; none while the log holds no records (or
// when the newest index lies outside the ring).
HighlightRecord* HIGHLIGHTLOG_newest();
