/*
 * Packs and unpacks blocks that hold a short header and then commands mixing literal bytes with
 * copies of earlier output. The functions that read a block share one header reader and one
 * command decoder, whether they unpack it, measure it or test whether its output may overlap it.
 * The packer finds repeats through hash chains over a sliding window and writes through a sink
 * that can count bytes without storing them. Nothing is kept between calls, and refused input
 * gives zero or false.
 */
#include "platform/pack.h"

#include <cstring>

#include "platform/cpu.h"
#include "platform/memory.h"

namespace {

constexpr std::uint8_t kMagic = 0xFB;
constexpr std::size_t kWideSizes = std::size_t{1} << 24;  // inputs from here on get 4-byte sizes

// Compressor tables: a head per hash of three bytes, a chain link per position
// of the window. Both hold input positions.
constexpr std::uint32_t kHeads = 7331;
constexpr std::int64_t kWindow = 16384;
// Maps a position to its chain slot, which it takes over from the position 16384 before it.
constexpr std::int64_t kChainMask = kWindow - 1;
// The most the four-byte command can hold: a ten-bit length, at most 1023, plus 5.
constexpr std::int64_t kMaxMatch = 1028;
// A run of 112 gives 0xE0 + 27 = 0xFB, the last code below the end commands.
constexpr std::size_t kMaxRun = 112;

// Flag bytes of the packed family, bit 0 cleared, 3-byte-size forms; the
// 4-byte-size forms are the same with bit 7 set.
bool inFamily(std::uint8_t flags) {
  switch (flags & 0x7E) {
    case 0x10:
    case 0x18:
    case 0x1A:
    case 0x1E:
    case 0x30:
    case 0x32:
    case 0x34:
    case 0x46:
      return true;
    default:
      return false;
  }
}

struct Header {
  std::uint32_t size = 0;
  std::size_t length = 0;  // header bytes
  bool ok = false;
};

Header readHeader(const std::uint8_t* b, std::size_t length) {
  Header h;
  if (!b || length < 2 || b[1] != kMagic || !inFamily(b[0])) return h;
  int width = (b[0] & 0x80) ? 4 : 3;
  // Bit 0 means another field of the same width precedes the size and is skipped: flags 0x11 put
  // the size at offset 5 and the first command at 8.
  std::size_t at = 2 + ((b[0] & 1) ? width : 0);
  if (length < at + width) return h;
  h.size = BYTES_readBE(b + at, width);
  h.length = at + width;
  h.ok = true;
  return h;
}

// Reads three bytes at p. Different triples can share a head, so the match search still compares
// the bytes.
std::uint32_t hash3(const std::uint8_t* p) {
  std::uint32_t v = ((p[2] ^ 0xFFu) | (std::uint32_t{p[0]} << 16)) ^ ((p[1] ^ 0xAAu) << 8);
  return v % kHeads;
}

// Where packed bytes go: counted always, stored only when writing and while
// they fit.
struct Sink {
  std::uint8_t* out;
  std::size_t capacity;
  bool write;
  std::size_t n = 0;
  bool overflow = false;

  void byte(std::uint8_t b) {
    if (write) {
      if (n < capacity) {
        out[n] = b;
      } else {
        overflow = true;
      }
    }
    // Counting goes on when the buffer is full or absent, which is how a call without writing
    // learns the packed size.
    ++n;
  }
  void bytes(const std::uint8_t* p, std::size_t k) {
    if (write && k) {
      // After an overflow n may exceed capacity; testing that first keeps the subtraction from
      // wrapping.
      if (n > capacity || k > capacity - n) {
        overflow = true;
      } else {
        std::memcpy(out + n, p, k);
      }
    }
    n += k;
  }
};

// Literal runs of up to 112 bytes while more than 3 are pending.
void flushRuns(Sink& sink, const std::uint8_t* src, std::size_t& start, std::size_t& pending) {
  // 118 pending bytes go out as runs of 112 and 4, leaving 2. The remainder of 0 to 3 fits the
  // two-bit literal count of the next command.
  while (pending > 3) {
    std::size_t run = pending & ~std::size_t{3};
    if (run > kMaxRun) run = kMaxRun;
    sink.byte(static_cast<std::uint8_t>(0xE0 + (run / 4 - 1)));
    sink.bytes(src + start, run);
    start += run;
    pending -= run;
  }
}

// One command of the stream at in[ip]: its parameter bytes, the literals that
// follow them, and the match it copies (none for literal runs and the end).
struct Command {
  std::size_t params;
  std::size_t literals;
  std::size_t match;
  std::size_t distance;
  bool end;
};

// False when the command's parameter bytes run past the block.
bool readCommand(const std::uint8_t* in, std::size_t length, std::size_t ip, Command* c) {
  // The caller guarantees ip < length and checks the literals against the block itself.
  const std::uint8_t c0 = in[ip];
  *c = Command{1, 0, 0, 0, c0 >= 0xFC};
  // For example 0x25 0x10 means 1 literal, then a match of 4 bytes at distance 256 + 16 + 1 = 273.
  if (c0 < 0x80) {
    c->params = 2;
    if (length - ip < c->params) return false;
    c->literals = c0 & 3;
    c->match = ((c0 >> 2) & 7) + 3;
    c->distance = ((std::size_t{c0} & 0x60) << 3) + in[ip + 1] + 1;
  } else if (c0 < 0xC0) {
    c->params = 3;
    if (length - ip < c->params) return false;
    c->literals = in[ip + 1] >> 6;
    c->match = (c0 & 0x3F) + 4;
    c->distance = ((std::size_t{in[ip + 1]} & 0x3F) << 8) + in[ip + 2] + 1;
  } else if (c0 < 0xE0) {
    c->params = 4;
    if (length - ip < c->params) return false;
    c->literals = c0 & 3;
    c->match = ((std::size_t{c0} & 0x0C) << 6) + in[ip + 3] + 5;
    c->distance = ((std::size_t{c0} & 0x10) << 12) + (std::size_t{in[ip + 1]} << 8) + in[ip + 2] + 1;
  } else if (c0 < 0xFC) {
    c->literals = ((c0 & 0x1F) + 1) * 4;
  } else {
    c->literals = c0 & 3;
  }
  return true;
}

}  // namespace

std::uint32_t PACK_unpackedSize(const void* block, std::size_t length) {
  Header h = readHeader(static_cast<const std::uint8_t*>(block), length);
  return h.ok ? h.size : 0;
}

// Returns the unpacked size, or 0 on failure. An empty block also gives 0, but then consumed is
// not zero.
std::uint32_t PACK_unpack(const void* block, std::size_t length, void* destination, std::size_t capacity,
                          std::size_t* consumed) {
  if (consumed) *consumed = 0;
  auto in = static_cast<const std::uint8_t*>(block);
  Header h = readHeader(in, length);
  if (!h.ok || (in[0] & 0x7E) != 0x10 || h.size > capacity || (h.size && !destination)) return 0;
  auto out = static_cast<std::uint8_t*>(destination);
  const std::size_t size = h.size;
  std::size_t ip = h.length;
  std::size_t op = 0;
  for (;;) {
    Command c;
    if (ip >= length || !readCommand(in, length, ip, &c)) return 0;
    ip += c.params;
    // Bounded by the size in the header, which was already checked against capacity.
    if (c.literals > length - ip || c.literals > size - op) return 0;
    if (c.literals) std::memcpy(out + op, in + ip, c.literals);
    ip += c.literals;
    op += c.literals;
    if (c.end) break;
    if (c.match) {
      if (c.distance > op || c.match > size - op) return 0;
      std::uint8_t* d = out + op;
      const std::uint8_t* src = d - c.distance;
      // A distance shorter than the match repeats fresh output, so it must go byte by byte:
      // distance 1 and length 5 write the last byte five more times.
      if (c.distance >= c.match) {
        std::memcpy(d, src, c.match);
      } else {
        for (std::size_t i = 0; i < c.match; ++i) d[i] = src[i];  // overlaps its own output
      }
      op += c.match;
    }
  }
  if (op != size) return 0;
  if (consumed) *consumed = ip;
  return h.size;
}

// With write false the destination may be null and only the size is computed. Empty input still
// packs to 6 bytes, the header and an end command.
std::uint32_t PACK_pack(const void* source, std::size_t length, void* destination, std::size_t capacity, bool write) {
  if (length > 0xFFFFFFFFu || (length && !source) || (write && !destination)) return 0;
  auto src = static_cast<const std::uint8_t*>(source);
  auto* head = static_cast<std::int64_t*>(MEM_alloc("PACK_pack heads", kHeads * sizeof(std::int64_t), 0));
  auto* chain = static_cast<std::int64_t*>(MEM_alloc("PACK_pack chain", kWindow * sizeof(std::int64_t), 0));
  if (!head || !chain) {
    if (head) MEM_free(head);
    if (chain) MEM_free(chain);
    return 0;
  }
  // -1 is below any valid position, so it ends a chain walk. The chain table needs no clearing
  // because insert fills a slot before a head leads to it.
  for (std::uint32_t i = 0; i < kHeads; ++i) head[i] = -1;

  Sink sink{static_cast<std::uint8_t*>(destination), capacity, write};
  if (length < kWideSizes) {
    sink.byte(0x10);
    sink.byte(kMagic);
  } else {
    sink.byte(0x90);
    sink.byte(kMagic);
    sink.byte(static_cast<std::uint8_t>(length >> 24));
  }
  sink.byte(static_cast<std::uint8_t>(length >> 16));
  sink.byte(static_cast<std::uint8_t>(length >> 8));
  sink.byte(static_cast<std::uint8_t>(length));

  auto insert = [&](std::int64_t p) {
    std::uint32_t h = hash3(src + p);
    chain[p & kChainMask] = head[h];
    head[h] = p;
  };

  const auto n = static_cast<std::int64_t>(length);
  std::int64_t pos = 0;
  std::size_t litStart = 0;
  while (n - pos >= 4) {
    const std::int64_t remaining = n - pos;
    // Starting at length 2 and cost 2 means a match must save at least one byte to be taken.
    std::int64_t bestLength = 2, bestCost = 2, bestDistance = 0;
    // The walk's result is only used when a match may start here.
    if (remaining >= 8) {
      // Keeps four bytes after the match, so the probe at bestLength and the hashing of matched
      // positions stay inside the input.
      const std::int64_t maxLength = remaining - 4 < kMaxMatch ? remaining - 4 : kMaxMatch;
      // Older positions have lost their chain slots to newer ones, so following them would leave
      // the chain.
      const std::int64_t oldest = pos - kWindow + 1 > 0 ? pos - kWindow + 1 : 0;
      const std::uint8_t* here = src + pos;
      for (std::int64_t candidate = head[hash3(here)]; candidate >= oldest; candidate = chain[candidate & kChainMask]) {
        const std::uint8_t* there = src + candidate;
        // A longer match must agree at this index, so one comparison rejects most candidates.
        if (there[bestLength] != here[bestLength]) continue;
        std::int64_t l = 0;
        while (l < maxLength && there[l] == here[l]) ++l;
        if (l <= bestLength) continue;
        const std::int64_t d = pos - candidate - 1;
        const std::int64_t cost = (d < 1024 && l <= 10) ? 2 : (d < 16384 && l <= 67) ? 3 : 4;
        // Ties keep the nearer match: 10 bytes at cost 2 and 11 at cost 3 both save 8.
        if (l - cost > bestLength - bestCost) {
          bestLength = l;
          bestCost = cost;
          bestDistance = pos - candidate;
          if (l >= kMaxMatch) break;
        }
      }
    }
    if (bestCost < bestLength && remaining >= 8) {
      std::size_t pending = static_cast<std::size_t>(pos) - litStart;
      flushRuns(sink, src, litStart, pending);
      const auto p = static_cast<std::uint32_t>(pending);
      const auto d = static_cast<std::uint32_t>(bestDistance - 1);
      const auto l = static_cast<std::uint32_t>(bestLength);
      if (bestCost == 2) {
        sink.byte(static_cast<std::uint8_t>(((d >> 3) & 0x60) | ((l - 3) << 2) | p));
        sink.byte(static_cast<std::uint8_t>(d));
      } else if (bestCost == 3) {
        sink.byte(static_cast<std::uint8_t>(0x80 | (l - 4)));
        sink.byte(static_cast<std::uint8_t>((p << 6) | (d >> 8)));
        sink.byte(static_cast<std::uint8_t>(d));
      } else {
        const std::uint32_t m = l - 5;
        // Length 300 gives m = 295: its high bits become 0x04 here and its low byte is 39, read
        // back as 256 + 39 + 5.
        sink.byte(static_cast<std::uint8_t>(0xC0 | ((d >> 12) & 0x10) | ((m >> 6) & 0x0C) | p));
        sink.byte(static_cast<std::uint8_t>(d >> 8));
        sink.byte(static_cast<std::uint8_t>(d));
        sink.byte(static_cast<std::uint8_t>(m));
      }
      sink.bytes(src + litStart, pending);
      // Matched positions are indexed too, so later matches can start inside this one.
      for (std::int64_t i = 0; i < bestLength; ++i) insert(pos + i);
      pos += bestLength;
      litStart = static_cast<std::size_t>(pos);
    } else {
      insert(pos);
      ++pos;
    }
  }
  // The end command is written even with nothing pending; it carries the last 0 to 3 literals.
  std::size_t pending = length - litStart;
  flushRuns(sink, src, litStart, pending);
  sink.byte(static_cast<std::uint8_t>(0xFC + pending));
  sink.bytes(src + litStart, pending);

  MEM_free(chain);
  MEM_free(head);
  if (sink.overflow || sink.n > 0xFFFFFFFFu) return 0;
  return static_cast<std::uint32_t>(sink.n);
}

// Finds the packed length by stepping over commands without producing output. Blocks with 4-byte
// sizes are refused, and without packedLength only the header is read.
std::uint32_t PACK_measure(const void* block, std::size_t length, std::uint32_t* packedLength) {
  if (packedLength) *packedLength = 0;
  auto in = static_cast<const std::uint8_t*>(block);
  Header h = readHeader(in, length);
  if (!h.ok || (in[0] & 0x80)) return 0;
  if (!packedLength) return h.size;
  std::size_t ip = h.length;
  for (;;) {
    Command c;
    if (ip >= length || !readCommand(in, length, ip, &c)) return 0;
    if (c.params + c.literals > length - ip) return 0;
    ip += c.params + c.literals;
    if (c.end) break;
  }
  if (ip > 0xFFFFFFFFu) return 0;
  *packedLength = static_cast<std::uint32_t>(ip);
  return h.size;
}

// Tests a layout where the block starts gap bytes after the start of the output. Match distances
// and the header's size are left to PACK_unpack.
bool PACK_unpacksInPlace(const void* block, std::size_t length, std::size_t gap) {
  auto in = static_cast<const std::uint8_t*>(block);
  Header h = readHeader(in, length);
  if (!h.ok || (in[0] & 0x7E) != 0x10) return false;
  std::size_t ip = h.length;
  std::size_t op = 0;
  while (ip < length) {
    Command c;
    if (!readCommand(in, length, ip, &c)) return false;
    ip += c.params;
    if (c.literals > length - ip) return false;
    // The output must end at or before the literals being read, so their copy never overlaps.
    if (op + c.literals > gap + ip) return false;
    ip += c.literals;
    op += c.literals;
    if (c.end) return true;
    // The match may not write over the next command, which starts at ip.
    if (op + c.match > gap + ip) return false;
    op += c.match;
  }
  return false;
}
