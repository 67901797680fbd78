#include "match/standin_useractions.h"

void USERACTION_showGauge(int, bool) {}
int USERACTION_getGaugeKind(int) { return 0; }
float USERACTION_getPowerLevel(int) { return 0.0f; }
