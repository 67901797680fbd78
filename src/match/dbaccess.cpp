/*
 * Hands out a writable pointer into the ring, so callers edit the stored record itself.
 */
#include "match/dbaccess.h"

HighlightLog g_highlightLog;

HighlightRecord* HIGHLIGHTLOG_newest() {
  const HighlightLog& log = g_highlightLog;
  if (log.count <= 0 || log.newest < 0 || log.newest >= HIGHLIGHT_RECORDS) return nullptr;
  return &g_highlightLog.ring[log.newest];
}
