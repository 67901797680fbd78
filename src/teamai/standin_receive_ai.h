// The CPU services the receiving task asks for. The carrier's decision, the
// dribble heading (the computer's virtual stick), the shot strike and the
// shot state are the team AI's own; what is still a stand-in here: no chosen
// receiver is kept and the sniper mode is off.
#pragma once

// Hands the receiving task the table of these services (CPUAI_init runs it).
void CPUAI_installReceiveServices();
