// The lobby frame: a 12-byte header (command, code, total length, all
// big-endian) and a tag-field text body that includes its NUL. The reader
// reassembles frames from a byte stream for both the game's connection and
// the lobby server.
#pragma once

#include <cstdint>
#include <vector>

constexpr int LOBBYFRAME_HEADER = 12;
constexpr int LOBBYFRAME_MAX = 32768;
// Synthetic frames of the connection: command ~0 with one of these codes.
constexpr std::uint32_t LOBBYFRAME_EVENT = 0xFFFFFFFF;
constexpr std::uint32_t LOBBYFRAME_CONNECTED = 0xFFFFFFFF;
constexpr std::uint32_t LOBBYFRAME_LOST = 0xFEFEFEFE;
// The peer's certificate failed the trust rule: the connection will not retry.
constexpr std::uint32_t LOBBYFRAME_REFUSED = 0xFDFDFDFD;

constexpr std::uint32_t lobbyCode(const char (&c)[5]) {
  return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
         (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}
// The code of a four-character text (shorter texts end in zero bytes).
std::uint32_t LOBBY_code(const char* text);
// The four characters of a code and a NUL.
void LOBBY_codeText(std::uint32_t code, char out[5]);

// Appends one frame; length -1 means the body's text length plus its NUL. A
// null body with length -1 sends a lone NUL. False when the frame would be
// longer than LOBBYFRAME_MAX.
bool LOBBYFRAME_append(std::vector<std::uint8_t>* out, std::uint32_t command, std::uint32_t code, const char* body,
                       int length);

// Reads a byte source: (user, dst, count) -> bytes read, 0 when none is
// ready, -1 when the stream ended or failed.
using LobbyByteSource = int (*)(void* user, void* dst, int count);

class LobbyFrameReader {
 public:
  // 1 a frame is complete (it stays until taken), 0 more bytes are needed,
  // -1 the length field is outside 12..32,768, -2 the stream ended. A frame
  // with the command of the connection's events is dropped.
  int pull(LobbyByteSource source, void* user);
  bool complete() const { return complete_; }
  // Bytes of the current frame still to come (0 when none is started).
  int missing() const;
  std::uint32_t command() const;
  std::uint32_t code() const;
  // The body, always NUL-terminated, and its length as sent.
  const char* body() const;
  int bodyLength() const;
  // Drops the complete frame (or a partial one).
  void release();
  // Places a synthetic frame of the connection with an empty body.
  void placeEvent(std::uint32_t code);

 private:
  int pullOne(LobbyByteSource source, void* user);
  std::uint8_t header_[LOBBYFRAME_HEADER] = {};
  int got_ = 0;
  int length_ = 0;
  bool complete_ = false;
  std::vector<std::uint8_t> frame_;
};
