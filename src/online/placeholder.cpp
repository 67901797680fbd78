/*
 * Answers the browser and match calls without doing their work: six of them just write a line to
 * the call log, MM_getState returns 0 and MM_submitScore does nothing.
 */
#include "online/placeholder.h"

#include "platform/calllog.h"

bool FEBROWSER_createEngine() {
  calllog::record("FEBROWSER_createEngine");
  return false;
}
void FEBROWSER_release() { calllog::record("FEBROWSER_release"); }

void MM_connect() { calllog::record("MM_connect"); }
void MM_endOnlineMatch() { calllog::record("MM_endOnlineMatch"); }
std::int32_t MM_getState() { return 0; }
void MM_initTexts() { calllog::record("MM_initTexts"); }
void MM_reportResult(std::int32_t result) { calllog::recordf("MM_reportResult %d", result); }
void MM_submitScore() {}

