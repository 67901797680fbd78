// The game's process entry.
#include "shell/flow.h"

int main(int argc, char** argv) { System::runGame(argc - 1, argv + 1); }
