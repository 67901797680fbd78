// The MD5 digest (RFC 1321), which hashes an online match's settings into its
// result report, and the password scrambler, which turns a log-in password
// into a 30-character printable text keyed with the lobby session key.
#pragma once

#include <cstdint>

struct MD5Context {
  std::uint32_t count;  // bytes hashed (messages are shorter than 2^32 bytes)
  std::uint32_t state[4];
  std::uint8_t block[64];
};

void MD5_init(MD5Context* ctx);
// length -1: the text length of bytes.
void MD5_update(MD5Context* ctx, const void* bytes, int length);
// size 16: the 16 raw digest bytes; size 33 or more: 32 lower-case hex digits
// and a NUL, the rest of the buffer untouched. Other sizes write nothing.
void MD5_finalHex(MD5Context* ctx, void* out, int size);
void MD5_transform(std::uint32_t state[4], const std::uint8_t block[64]);

// The scrambler's generator: a permutation of the byte values, an index and
// a running value.
struct SCRAMBLE_State {
  std::uint8_t permutation[256];
  std::uint8_t index;
  std::uint32_t running;
};

// rounds > 0: resets the state and mixes the key in for that many rounds;
// rounds < 0: mixes it into the state as it stands for -rounds rounds. A key
// length below 0 means the key's text length; an empty key does nothing.
// The number of steps (rounds x 256).
int SCRAMBLE_key(SCRAMBLE_State* state, const void* key, int keyLength, int rounds);
// XORs the next length generator bytes into the buffer.
void SCRAMBLE_stream(SCRAMBLE_State* state, void* buffer, int length);
// Writes size-1 scrambled characters (32 to 127) and a NUL. The shared
// generator belongs to the main thread: from any other thread nothing is
// scrambled, the output is empty and the result -1; else 0.
int SCRAMBLE_password(char* out, int size, const char* password, const void* key, int keyLength, int rounds);
