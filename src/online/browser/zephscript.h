// The scripted test engine: its "page" is a file of automation calls, one a
// line ("SetIsGameHost -1", "SetPeerIP 127.77.0.2", "Play"), named by the
// environment's ZEPH_SCRIPT; its results object appends every submitted text
// and score to the file ZEPH_RESULT_FILE names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "online/browser/febrowser.h"

// The automation methods a script line may name, in the interface's order.
enum class ZephMethod : std::uint8_t {
  SetIsGameHost, GetLeagues, GetTeams, SetAudioCallback, SetMyPlayerId, SetOpponentPlayerId, GetPlayerIP,
  SetPeerIP, SetPeerLocalIP, GetLanguageAsString, GetInstallLanguageAsString, GetMajorVersion, GetUserDirectory,
  SetUserName, SetOpponentUserName, SetTeamId, SetOpponentTeamId, SetLeagueId, SetOpponentLeagueId, Play, Quit,
  SetZEPHGameType, SetIsProPlay, SetHalfLength, SetSkill, SetSpeed, SetInjuries, SetBookings
};

enum class ZephArgument : std::uint8_t { None, Number, Text };

struct ZephCall {
  ZephMethod method = ZephMethod::Play;
  ZephArgument kind = ZephArgument::None;
  std::int32_t number = 0;
  std::u16string text;  // from UTF-8; a bad sequence reads as U+FFFD
};

// Results of reading one line.
enum class ZephLine { Call, Blank, Unknown, BadArgument };

// One line (without its line feed; a carriage return, blanks around and a
// "#" comment are ignored). Numbers are decimal 32-bit integers; a text is
// the rest of the line after one blank, at most 1,024 characters.
ZephLine ZEPHSCRIPT_parseLine(const char* line, std::size_t length, ZephCall* out);
// Calls the method on the object; a getter's answer is printed.
void ZEPHSCRIPT_apply(Browser::IGameInterface& object, const ZephCall& call);

// The factory of the scripted engine when ZEPH_SCRIPT is set, else null.
Browser::EngineFactory* ZEPHSCRIPT_defaultFactory();
