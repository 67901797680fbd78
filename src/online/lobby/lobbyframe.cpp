/*
 * Writes lobby frames into a byte vector and rebuilds them from a source that may hand over any
 * number of bytes. The reader keeps its progress in got_, so a frame cut anywhere resumes at the
 * next pull; once complete it stays, and pull reads no more, until release. The connection's own
 * events are built in the same buffer and so look like received frames to the caller.
 */
#include "online/lobby/lobbyframe.h"

#include <cstring>

namespace {

void put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

std::uint32_t LOBBY_code(const char* text) {
  std::uint32_t code = 0;
  for (int i = 0; i < 4; ++i) {
    // The pointer stops at the NUL, so the remaining places become zero: "ab" gives 0x61620000.
    std::uint8_t c = text && *text ? static_cast<std::uint8_t>(*text++) : 0;
    code = code << 8 | c;
  }
  return code;
}

void LOBBY_codeText(std::uint32_t code, char out[5]) {
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>(code >> (24 - 8 * i));
    out[i] = c >= 0x20 && c < 0x7F ? c : '?';
  }
  out[4] = 0;
}

bool LOBBYFRAME_append(std::vector<std::uint8_t>* out, std::uint32_t command, std::uint32_t code, const char* body,
                       int length) {
  static const char kEmpty[1] = {0};
  // There is no text to copy for a null body, so an explicit length becomes 0; a negative one
  // sends the lone NUL.
  if (!body) body = kEmpty, length = length < 0 ? 1 : 0;
  if (length < 0) length = static_cast<int>(std::strlen(body)) + 1;
  // Leaves at most 32756 bytes for the body. Checked before anything is inserted, so a refusal
  // leaves the vector unchanged.
  if (length > LOBBYFRAME_MAX - LOBBYFRAME_HEADER) return false;
  std::uint8_t header[LOBBYFRAME_HEADER];
  put32(header, command);
  put32(header + 4, code);
  put32(header + 8, static_cast<std::uint32_t>(length + LOBBYFRAME_HEADER));
  out->insert(out->end(), header, header + LOBBYFRAME_HEADER);
  out->insert(out->end(), body, body + length);
  return true;
}

int LobbyFrameReader::pull(LobbyByteSource source, void* user) {
  if (complete_) return 1;
  for (;;) {
    int r = pullOne(source, user);
    if (r != 1) return r;
    // The connection's own event frames never come from the network.
    if (get32(frame_.data()) != LOBBYFRAME_EVENT) return 1;
    release();
  }
}

int LobbyFrameReader::pullOne(LobbyByteSource source, void* user) {
  while (got_ < LOBBYFRAME_HEADER) {
    int n = source(user, header_ + got_, LOBBYFRAME_HEADER - got_);
    if (n < 0) return -2;
    if (n == 0) return 0;
    got_ += n;
    if (got_ == LOBBYFRAME_HEADER) {
      std::uint32_t length = get32(header_ + 8);
      // Below 12 the body length would be negative, and the upper limit bounds the buffer
      // allocated next.
      if (length < LOBBYFRAME_HEADER || length > LOBBYFRAME_MAX) {
        got_ = 0;
        return -1;
      }
      length_ = static_cast<int>(length);
      // The extra byte is the NUL that ends the body even when the sender left it out.
      frame_.assign(static_cast<std::size_t>(length_) + 1, 0);
      std::memcpy(frame_.data(), header_, LOBBYFRAME_HEADER);
    }
  }
  // got_ counts the header too, so a 12-byte frame skips this loop.
  while (got_ < length_) {
    int n = source(user, frame_.data() + got_, length_ - got_);
    if (n < 0) return -2;
    if (n == 0) return 0;
    got_ += n;
  }
  complete_ = true;
  return 1;
}

int LobbyFrameReader::missing() const {
  if (complete_ || got_ == 0) return 0;
  return got_ < LOBBYFRAME_HEADER ? LOBBYFRAME_HEADER - got_ : length_ - got_;
}

std::uint32_t LobbyFrameReader::command() const { return complete_ ? get32(frame_.data()) : 0; }
std::uint32_t LobbyFrameReader::code() const { return complete_ ? get32(frame_.data() + 4) : 0; }
const char* LobbyFrameReader::body() const {
  return complete_ ? reinterpret_cast<const char*>(frame_.data()) + LOBBYFRAME_HEADER : "";
}
int LobbyFrameReader::bodyLength() const { return complete_ ? length_ - LOBBYFRAME_HEADER : 0; }

void LobbyFrameReader::release() {
  complete_ = false;
  got_ = 0;
  length_ = 0;
  frame_.clear();
}

void LobbyFrameReader::placeEvent(std::uint32_t code) {
  release();
  frame_.assign(LOBBYFRAME_HEADER + 1, 0);
  put32(frame_.data(), LOBBYFRAME_EVENT);
  put32(frame_.data() + 4, code);
  put32(frame_.data() + 8, LOBBYFRAME_HEADER);
  length_ = got_ = LOBBYFRAME_HEADER;
  complete_ = true;
}
