// Stand-ins for the front-end screens' services that the shell calls, until
// the screens exist.
#pragma once

void FE_onLobbyFlowEnded();
