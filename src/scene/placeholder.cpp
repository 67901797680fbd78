#include "scene/placeholder.h"

#include "platform/calllog.h"

namespace {

RmconfigListener g_listeners[RMCONFIG_MAX_LISTENERS];
int g_listenerCount = 0;
std::int32_t g_quality = 6;

}  // namespace

void FUME_initMatch() { calllog::record("FUME_initMatch"); }

void RMCONFIG_addListener(RmconfigListener listener) {
  if (!listener) return;
  for (int i = 0; i < g_listenerCount; ++i)
    if (g_listeners[i] == listener) return;
  if (g_listenerCount < RMCONFIG_MAX_LISTENERS) g_listeners[g_listenerCount++] = listener;
}

std::int32_t RMCONFIG_getQuality() { return g_quality; }

void RMCONFIG_setQuality(std::int32_t index) {
  calllog::recordf("RMCONFIG_setQuality %d", index);
  g_quality = index;
  for (int i = 0; i < g_listenerCount; ++i) g_listeners[i]();
}

void SGSM_applyMatchOptions() { calllog::record("SGSM_applyMatchOptions"); }
void SGSM_chooseWeather() { calllog::record("SGSM_chooseWeather"); }
void SGSM_prepareReplayTheatre() { calllog::record("SGSM_prepareReplayTheatre"); }
void SGSM_registerMatchListeners() { calllog::record("SGSM_registerMatchListeners"); }

void SKETCHPAD_create() { calllog::record("SKETCHPAD_create"); }
void SKETCHPAD_destroy() { calllog::record("SKETCHPAD_destroy"); }
