// The LAN and direct-IP screens: naming the machine, hosting a direct game
// or connecting to an address, the LAN lobby (advertise a game, list and join
// one, the joined machines, eject, start), the chat list of the lobby's room
// and the saved screen texts (a request's parameters kept in a small file of
// the save folder, read back later as reply keys).
//
// Chat block on the link (posted, relayed by the host to every machine): the
// sender's name (33 bytes, at most 32 characters, NUL-padded) followed by the
// text (at most 64 bytes, no terminator).
//
// Saved screen text file (little-endian): check word (CRC-16 of the length
// field and the text, upper 16 bits 0), the text's length, the text; at most
// 4,096 bytes of text. Its name is a plain name: letters, digits, "_", "-" and
// ".", 1 to 32 characters, not beginning with a dot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Comm {
class GameLink;
class FrontEndExchange;
}  // namespace Comm

constexpr int FELAN_NAME_CHARS = 32;       // the machine name's copy on this machine and in chat
constexpr int FELAN_LINK_NAME_CHARS = 25;  // the name block on the link
constexpr int FELAN_CHAT_LINES = 50;
constexpr int FELAN_CHAT_TEXT = 64;
constexpr int FELAN_CHAT_BLOCK = FELAN_NAME_CHARS + 1 + FELAN_CHAT_TEXT;
constexpr std::uint32_t FELAN_GAME_START_MARKER = 0x20000;
constexpr std::uint32_t FELAN_SAVED_TEXT_MAX = 4096;
constexpr int FELAN_FILE_NAME_MAX = 32;
// The page the menus open at after a linked match.
constexpr const char* FELAN_AFTER_MATCH_PAGE = "lan/01_mode";

// The link and front-end exchange the screens drive: the process's unless a
// test hands in others (null puts the process's back).
void FELAN_useLink(Comm::GameLink* link, Comm::FrontEndExchange* exchange);
Comm::GameLink& FELAN_link();
Comm::FrontEndExchange& FELAN_exchange();
// The screens' state back to program start (tests).
void FELAN_reset();

// This machine's name cut to 32 characters (it names this machine's lines in
// the chat and its row in the machine list).
const char* FELAN_machineNameCopy();
// The linked game start, run when a direct connection is made or a LAN game
// starts: the start-of-game exchange, a checkpoint, the host's match options
// to every machine, then the menus' online flow; the menus come back at the
// network pages after the match. The screens run it on their link and exchange.
void FELAN_startLinkedGame(Comm::GameLink& link, Comm::FrontEndExchange& exchange);

// The chat collector's one pass (the periodic task runs it): takes every
// waiting chat block of the link into the list.
void FELANCHAT_collect();
// Whether the plain-name rule of the saved texts takes the name.
bool FELAN_isPlainFileName(const char* name);
// The saved text file's bytes for a text, and the text of a file's bytes
// (false for a file that is refused).
std::vector<std::uint8_t> FELAN_savedTextFile(const char* text, std::size_t length);
bool FELAN_readSavedText(const std::uint8_t* bytes, std::size_t size, std::vector<char>* text);
