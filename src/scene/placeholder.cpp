/*
 * Each service here does nothing beyond writing its own name to the call log when called.
 */
#include "scene/placeholder.h"

#include "platform/calllog.h"


void SGSM_applyMatchOptions() { calllog::record("SGSM_applyMatchOptions"); }
void SGSM_chooseWeather() { calllog::record("SGSM_chooseWeather"); }
void SGSM_prepareReplayTheatre() { calllog::record("SGSM_prepareReplayTheatre"); }
void SGSM_registerMatchListeners() { calllog::record("SGSM_registerMatchListeners"); }
