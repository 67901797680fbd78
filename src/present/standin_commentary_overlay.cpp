/*
 * Keeps no state: a note's one trace is its call-log entry.
 */
#include "present/standin_commentary_overlay.h"

#include "platform/calllog.h"

void COMMENTARY_noteLine() { calllog::record("COMMENTARY_noteLine"); }
