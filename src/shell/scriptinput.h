// The game's "-INPUT_SCRIPT=<file>" test aid: a person's keys, pointer moves
// and clicks fed to the menus and the match frame by frame, with waits for a
// page and pictures of frames (the script format is uihost/inputscript.h).
#pragma once

namespace System {

// Reads the script named by INPUT_SCRIPT (a line that does not read is a
// fatal error naming it) and adds the scripted keyboard and pointer; runs
// before the devices are opened. Nothing without the key.
void startInputScript();
// One drawn frame of the menus or the match: the steps of this frame.
void stepInputScript();

}  // namespace System
