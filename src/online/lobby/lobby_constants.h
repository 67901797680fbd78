// Fixed texts and numbers that the game's lobby client and the lobby server
// program must agree on. Both include this header; changing a value here
// changes the protocol, so both sides change together.
#pragma once

#include <cstdint>

// The password scrambler's seed text (11 printable characters), with which
// the shared generator is keyed on first use.
inline constexpr char LOBBY_SCRAMBLE_SEED[] = "KovaLobby04";
// The salt text (12 printable characters) mixed into the shared generator
// before every scrambling.
inline constexpr char LOBBY_SCRAMBLE_SALT[] = "PitchSide!27";
static_assert(sizeof LOBBY_SCRAMBLE_SEED == 12 && sizeof LOBBY_SCRAMBLE_SALT == 13);

// The key the masked tag-field writer uses when it is given none (two
// upper-case letters).
inline constexpr char LOBBY_DEFAULT_MASK_KEY[] = "KV";

// The session key text of the SKEY exchange (10 characters).
inline constexpr char LOBBY_SKEY_TEXT[] = "kova-skey1";
static_assert(sizeof LOBBY_SKEY_TEXT == 11);

// The 4-byte marker at byte 8 of the latency probe's echo payload, by which
// it knows its own echoes.
inline constexpr std::uint32_t LOBBY_ICMP_MARKER = 0x4B4F5641;  // "KOVA"

// The tag of the product-code field among the product tags the client sends
// (the other tags and every value come from the configuration).
inline constexpr char LOBBY_PRODUCT_CODE_TAG[] = "PCOD";

// The lobby server's TCP port.
inline constexpr int LOBBY_PORT = 10400;
