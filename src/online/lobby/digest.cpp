/*
 * Computes MD5 digests and turns passwords into printable text of a fixed length. A digest runs
 * through MD5_init, a number of MD5_update calls and MD5_finalHex, with the partly filled block
 * kept in the context between calls. The scrambler keeps a permutation of 256 bytes, which a key
 * shuffles and a stream operation then reads, shuffling it further. SCRAMBLE_password uses two
 * such generators: a local one built from the caller's key covers the characters, and one shared
 * by the process supplies filler behind the password's end.
 */
#include "online/lobby/digest.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "online/lobby/lobby_constants.h"
#include "platform/print.h"
#include "platform/thread.h"
#include "port/thread.h"

// ---------------------------------------------------------------------------
// MD5.

namespace {

// n must be 1 to 31, since a shift by 32 is undefined; the values in SHIFT keep to that.
std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Builds the word from bytes, low byte first, so the digest is the same on hosts of either byte
// order.
std::uint32_t load32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

constexpr std::uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int SHIFT[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                           14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                           4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

}  // namespace

void MD5_transform(std::uint32_t state[4], const std::uint8_t block[64]) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load32(block + 4 * i);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    // f already holds the old b, c and d, so the words can move along here; a is overwritten last
    // because the sum still needs it.
    std::uint32_t t = d;
    d = c;
    c = b;
    b = b + rotl(a + f + K[i] + m[g], SHIFT[i]);
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void MD5_init(MD5Context* ctx) {
  if (!ctx) return;
  ctx->count = 0;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  std::memset(ctx->block, 0, sizeof ctx->block);
}

void MD5_update(MD5Context* ctx, const void* bytes, int length) {
  if (!ctx || !bytes) return;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  // A negative length means zero-terminated text, measured here without its terminator.
  std::size_t n = length < 0 ? std::strlen(static_cast<const char*>(bytes)) : static_cast<std::size_t>(length);
  std::size_t fill = ctx->count & 63;
  ctx->count += static_cast<std::uint32_t>(n);
  while (n > 0) {
    // Fills the block up to 64 bytes at most. With 60 bytes held and 10 new ones, 4 complete the
    // block and 6 start the next.
    std::size_t take = 64 - fill < n ? 64 - fill : n;
    std::memcpy(ctx->block + fill, p, take);
    fill += take;
    p += take;
    n -= take;
    if (fill == 64) {
      MD5_transform(ctx->state, ctx->block);
      fill = 0;
    }
  }
}

void MD5_finalHex(MD5Context* ctx, void* out, int size) {
  // Size 16 asks for the raw digest, 33 or more for hex text with its terminator; other sizes
  // leave out untouched.
  if (!ctx || !out || (size != 16 && size < 33)) return;
  // Taken before the padding, because MD5_update counts the padding bytes too. The context is
  // therefore used up afterwards and needs MD5_init.
  std::uint64_t bits = std::uint64_t(ctx->count) * 8;
  std::uint8_t pad[72] = {0x80};
  std::size_t fill = ctx->count & 63;
  // Leaves exactly 8 bytes of a block for the length: 3 bytes held take 53 of padding (64 in all),
  // 60 held take 60 (128 in all).
  std::size_t padLength = fill < 56 ? 56 - fill : 120 - fill;
  std::uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  MD5_update(ctx, pad, static_cast<int>(padLength));
  MD5_update(ctx, length, 8);
  std::uint8_t digest[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(ctx->state[i] >> (8 * j));
  if (size == 16) {
    std::memcpy(out, digest, 16);
    return;
  }
  static const char hex[] = "0123456789abcdef";
  auto* text = static_cast<char*>(out);
  for (int i = 0; i < 16; ++i) {
    text[2 * i] = hex[digest[i] >> 4];
    text[2 * i + 1] = hex[digest[i] & 15];
  }
  text[32] = '\0';
}

// ---------------------------------------------------------------------------
// The password scrambler.

namespace {

// The byte-wise table of the reflected CRC-32, worked out at compile time; entry 1 is 0x77073096.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<std::uint32_t, 256> T = makeCrcTable();

void reset(SCRAMBLE_State* s) {
  for (int i = 0; i < 256; ++i) s->permutation[i] = static_cast<std::uint8_t>(i);
  s->index = 0;
  s->running = 0;
}

// Walks the permutation rounds times, swapping each entry with one chosen by the running value b.
// Swaps alone keep it a permutation. keyLength must not be 0, as it is a divisor.
void mix(SCRAMBLE_State* s, const std::uint8_t* key, int keyLength, int rounds) {
  std::uint32_t b = 0;
  std::uint8_t* P = s->permutation;
  for (int k = 0; k < rounds * 256; ++k) {
    std::uint32_t c = P[k & 255];
    std::uint32_t d = T[(b ^ key[k % keyLength]) & 0xFF] ^ (b >> 8);
    b = T[(d & 0xFF) ^ c] ^ (d >> 8);
    std::uint8_t t = P[k & 255];
    P[k & 255] = P[b & 0xFF];
    P[b & 0xFF] = t;
  }
}

// The process's shared generator, keyed with the seed text on first use.
SCRAMBLE_State g_shared;
std::once_flag g_seeded;
// Calls reset and mix directly: SCRAMBLE_key itself comes through here, and would enter the same
// call_once again.
void seedShared() {
  std::call_once(g_seeded, [] {
    reset(&g_shared);
    mix(&g_shared, reinterpret_cast<const std::uint8_t*>(LOBBY_SCRAMBLE_SEED),
        static_cast<int>(sizeof LOBBY_SCRAMBLE_SEED - 1), 10);
  });
}

// The shared generator belongs to the main thread (or, where none was
// recorded, to the first thread that scrambles).
std::atomic<std::uint32_t> g_owner{0};
bool ownsShared() {
  std::uint32_t me = port::currentThreadId();
  std::uint32_t main = THREAD_mainRecord()->id;
  if (main) return me == main;
  std::uint32_t expected = 0;
  // The first caller swaps 0 for its id. On later calls the exchange fails and puts the owner's id
  // in expected, which lets that same thread through.
  return g_owner.compare_exchange_strong(expected, me) || expected == me;
}

}  // namespace

// Positive rounds start from a fresh state; negative ones mix the key into the state as it stands.
// Returns the number of mixing steps, 0 when nothing was mixed.
int SCRAMBLE_key(SCRAMBLE_State* state, const void* key, int keyLength, int rounds) {
  // Stands before the argument checks, so g_shared is seeded even when the key is empty.
  seedShared();
  if (!state || !key) return 0;
  if (keyLength < 0) keyLength = static_cast<int>(std::strlen(static_cast<const char*>(key)));
  if (keyLength == 0 || rounds == 0) return 0;
  constexpr int MOST_ROUNDS = 1 << 20;
  if (rounds > 0)
    reset(state);
  else
    rounds = rounds < -MOST_ROUNDS ? MOST_ROUNDS : -rounds;
  if (rounds > MOST_ROUNDS) rounds = MOST_ROUNDS;
  mix(state, static_cast<const std::uint8_t*>(key), keyLength, rounds);
  return rounds * 256;
}

// XORs the buffer with the key stream. Index and running value are saved at the end, so two calls
// of 5 bytes give the same stream as one of 10.
void SCRAMBLE_stream(SCRAMBLE_State* state, void* buffer, int length) {
  if (!state || !buffer) return;
  std::uint8_t* P = state->permutation;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint8_t i = state->index, j = state->index;
  std::uint32_t h = state->running;
  for (int n = 0; n < length; ++n) {
    i = static_cast<std::uint8_t>(i + 1);
    std::uint8_t x = P[i];
    h = T[(P[j] ^ h) & 0xFF] ^ (h >> 8);
    std::uint8_t y = P[h & 0xFF];
    P[i] = y;
    P[h & 0xFF] = x;
    out[n] ^= P[static_cast<std::uint8_t>(x - y)];
    j = i;
  }
  state->index = i;
  state->running = h;
}

int SCRAMBLE_password(char* out, int size, const char* password, const void* key, int keyLength, int rounds) {
  if (!out || size <= 0) return -1;
  out[0] = '\0';
  // g_shared is changed below without a lock, so other threads are turned away, with out already
  // an empty string.
  if (!ownsShared()) {
    PRINT_print(PRINT_CONNECTION, "SCRAMBLE_password - called off the main thread; nothing scrambled\n");
    return -1;
  }
  SCRAMBLE_State local;
  reset(&local);  // an empty key leaves it as it is
  SCRAMBLE_key(&local, key, keyLength, rounds);
  // For positive rounds the negated count adds the key to the shared state instead of restarting
  // it, so filler also depends on earlier calls.
  SCRAMBLE_key(&g_shared, key, keyLength, -rounds);
  SCRAMBLE_key(&g_shared, LOBBY_SCRAMBLE_SALT, -1, -1);
  const char* p = password ? password : "";
  bool ended = false;
  std::uint8_t c = 0, r = 0;
  for (int i = 0; i < size - 1; ++i) {
    if (!ended) {
      c = static_cast<std::uint8_t>(*p);
      if (c)
        ++p;
      else
        ended = true;  // the end mark
    } else {
      SCRAMBLE_stream(&g_shared, &c, 1);
      c = static_cast<std::uint8_t>((c & 0x3F) + 32);
    }
    // The terminating zero becomes 127, the end mark, as do characters outside 32 to 126. A
    // password of size - 1 characters or more leaves no room for the mark.
    if (c < 32 || c > 126) c = 127;
    // r is not cleared between characters, so each stream byte is XORed onto the previous r.
    SCRAMBLE_stream(&local, &r, 1);
    // Shifts c within the 96 codes from 32 to 127. With r = 100 and c = 65: 4 + 65 + 64 = 133,
    // modulo 96 is 37, plus 32 gives 69.
    out[i] = static_cast<char>(((r % 96) + c + 64) % 96 + 32);
  }
  out[size - 1] = '\0';
  return 0;
}
