// Writers of the cut-scene data: the script library "script.bin" from a
// script source and the shot archives "script.big" (one "<shot>.viv" per
// shot: a sequence bank "<shot>.bnk", settings "<shot>.<word>.set" and the
// body animations its actors play) from a shot source. Both sources are
// line-based, '#' starts a comment.
//
// Script source (data-src/present/cutscenes/scripts.txt):
//   script <name> <kind> <key> [tag <t>]
//     shot <shot name> <start frame> <end frame> [<weight>]
//     transition <id> <duration in 1/60 s> [<weight>]
//     empty
//     choice <sequence|shuffle|weighted|stadium|star|daynight|homeaway|motm> [<weight>]
//       ... children ...
//     end
//   endscript
//
// Shot source (data-src/present/cutscenes/shots.txt):
//   shot <name> <frames>
//     actor <name> <side rule 0-4> <binding kind 0-11> <body animation> <x> <z> <heading turns>
//           [kit <0-2>] [param <p>] [absolute] [carrier]
//     card <frame> <red|yellow> <duration> <hand 0|1>      (on the last actor)
//     cue <frame> <type> <argument> [<word> <word>]        (on the last actor)
//     camera <frame> <eye x y z> <target x y z> <fov> [cut]
//     ball <x> <y> <z> [<heading>]
//     kick <frame> <arrival> <distance> <heading> <height> [ground]
//     hold <from> <to>
//     bone <53|54> <from> <to> <offset x> <offset y> <angle turns>
//     contact <51|52> <frame> <nx ny nz> <ux uy uz> <dt> <restitution> <friction>
//     set <word> <values...>
//   endshot
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// The cut-scenes' own body animations (tools/cutscene_writer_bodies.cpp): the
// names of the family, and one body's archive member. A shot archive carries
// the bodies its actors play, under these names (8 characters at most).
std::vector<std::string> cutsceneBodyNames();
bool cutsceneBody(const std::string& name, std::vector<std::uint8_t>* bytes, std::string* error);

bool writeScriptLibrary(const std::string& text, std::vector<std::uint8_t>* out, std::string* error);
bool writeShotArchives(const std::string& text, std::vector<std::uint8_t>* out, std::string* error);

// One shot's archive ("<shot>.viv") of the source's shot by name (tests).
bool writeShotArchive(const std::string& text, const std::string& shot, std::vector<std::uint8_t>* out,
                      std::string* error);

// data/cmn/be/script.bin and data/cmn/be/script.big from
// <sourceFolder>/present/cutscenes/{scripts,shots}.txt.
bool buildCutsceneData(const std::string& sourceFolder, const std::string& dataFolder, std::string* error,
                       std::vector<std::string>* written);

}  // namespace tools
