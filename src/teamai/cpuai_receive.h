// The computer's on-ball services that the receiving task asks for: the
// carrier's decision cycle, the virtual stick's dribble heading, the shot
// strike and the shot state, the pass scores and the assisted-pass search,
// the chosen interceptor. The sniper mode's entries stay unset (no sniper).
#pragma once

// Hands the receiving task the table of these services (CPUAI_init runs it).
void CPUAI_installReceiveServices();
