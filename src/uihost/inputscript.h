// The menus' input script: what a person would do, frame by frame, for the
// game's "-INPUT_SCRIPT" and kova-menuview's "--input".
//
// One step per line; blank lines and lines starting with "#" are skipped.
// A line starts with its frame: "+N" (N frames after the previous step) or
// "N" (an absolute frame, not before the previous step), then one action:
//   key NAME      a key of the keyboard pad's default mapping (up, down, left,
//                 right, select, back, pause)
//   scan CODE     a key by scan code (0-511)
//   move X Y      the pointer to design units X, Y (-4096 to 4096)
//   click         the pointer's button pressed, released a frame later
//   wait page P   holds the script until the movie P is attached; "A|B|..."
//                 holds it until any one of the movies named is attached
//   shot FILE     writes the frame as drawn to FILE (a PNG)
//   type TEXT     the rest of the line as keys typed on the keyboard (their
//                 characters only, at most 31 a step; no key of the pad)
// A line of only the frame waits. The menu player's own lines
// "<frame>:pad BUTTON" are read as well (the generic pad's key; their frame is
// absolute and not before the previous step either).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct InputScriptStep {
  enum Kind { Wait, Key, Scan, Move, Click, WaitPage, Shot, Pad, Type };
  std::int32_t frame = 0;  // absolute
  Kind kind = Wait;
  std::int32_t a = 0, b = 0;  // key index or scan code or pad button; move X, Y
  std::string text;           // page, file or typed text
  std::vector<std::string> pages;  // wait page: the movies waited for, any one of them
};

// The keys "key" names, in order: their index is the step's a.
extern const char* const INPUTSCRIPT_KEYS[7];

// False with the reason (naming the line's number) for a line that does not
// read; the steps read so far are kept.
bool INPUTSCRIPT_parse(const std::string& text, std::vector<InputScriptStep>* steps, std::string* why);
