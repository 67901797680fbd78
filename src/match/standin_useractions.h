// Stand-in for the user actions and kicks until they are built: no power
// gauge is ever shown. Replaced by the user actions' issue.
#pragma once

void USERACTION_showGauge(int side, bool show);
// The side's gauge kind (2 pass, 1 lob, 4 shot; 0 none).
int USERACTION_getGaugeKind(int side);
// The side's power-up level, 0 to 1.
float USERACTION_getPowerLevel(int side);
