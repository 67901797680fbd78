// LZ codec: the one general-purpose compressor of the system.
//
// A packed block is a header, then a command stream. Header (big-endian):
//   byte 0  flags: bit 7 sizes are 4 bytes wide (else 3); bit 0 a packed-size
//           field follows the magic. The compressor writes 0x10 (inputs below
//           2^24 bytes) or 0x90, never bit 0.
//   byte 1  0xFB
//   then    the packed size (only with bit 0; skipped), the unpacked size
// Commands (distances are stored minus one):
//   0x00-0x7F  0DDLLLPP + 1 byte   PP literals, match of 3-10 bytes, distance 1-1024
//   0x80-0xBF  10LLLLLL + 2 bytes  literals in the next byte's top 2 bits, match of 4-67, distance 1-16384
//   0xC0-0xDF  110DLLPP + 3 bytes  PP literals, match of 5-1028, distance 1-131072
//   0xE0-0xFB  111NNNNN            (N + 1) * 4 literals, no match
//   0xFC-0xFF                      0-3 final literals; the stream ends
// A match command's literals follow its parameter bytes and are output before
// the match is copied; a match may overlap its own output.
//
// Packed blocks also come from disk and from user-editable save files, so the
// readers take the block's length and never read past it, and the decoder never
// writes past the capacity it is given.
#pragma once

#include <cstddef>
#include <cstdint>

// The unpacked size stated by a header of the packed family (flag bytes 0x10,
// 0x18, 0x1A, 0x1E, 0x30, 0x32, 0x34, 0x46 with 3-byte sizes and the same with
// bit 7 set with 4-byte sizes; bit 0 ignored), or 0 when the block is not
// packed or its header does not fit in length bytes.
std::uint32_t PACK_unpackedSize(const void* block, std::size_t length);
inline std::uint32_t PACK_unpackedSizeOf(const void* block, std::size_t length) {
  return PACK_unpackedSize(block, length);
}

// Decodes a 0x10/0x90 block of length bytes into destination (room for capacity
// bytes). Returns the unpacked size, or 0 when the header is not one this codec
// decodes or states more than capacity (nothing written), or when the stream is
// damaged: it reads past length, copies from before the start of the output, or
// does not produce exactly the stated size. When consumed is given it receives
// the number of block bytes used, header included (0 on failure).
std::uint32_t PACK_unpack(const void* block, std::size_t length, void* destination, std::size_t capacity,
                          std::size_t* consumed = nullptr);

// Packs length bytes of source. With write false only measures (destination and
// capacity are ignored); with write true writes the block to destination, which
// must hold capacity bytes. Both calls return the same packed length, header
// included; 0 when the work tables cannot be had from the platform heap, the
// input is longer than 0xFFFFFFFF bytes, or (when writing) the block does not fit
// in capacity. The output is a pure function of the input.
std::uint32_t PACK_pack(const void* source, std::size_t length, void* destination, std::size_t capacity, bool write);

// Room that always holds the packed block of length bytes: a header of at most
// 6 bytes, a command byte per literal run of at most 112 bytes and the end
// command; a match is never longer packed than the bytes it stands for.
constexpr std::size_t PACK_bound(std::size_t length) { return length + length / 64 + 16; }

// The most a packed block of length bytes can unpack to: no command gives more
// than 257 bytes a byte (a match of 1,028 bytes from four). A block stating more
// is damaged, and a reader can refuse it before taking room for the stated size.
constexpr std::uint64_t PACK_mostUnpacked(std::size_t length) { return 257ull * length; }

// For blocks with 3-byte sizes: returns the unpacked size and, when packedLength
// is given, walks the command stream without decoding it and stores the block's
// total length up to and including the end command and its final literals.
// Returns 0 (and stores 0) when the block is not a 3-byte-size packed block or
// the walk runs past length bytes.
std::uint32_t PACK_measure(const void* block, std::size_t length, std::uint32_t* packedLength);

// True when a block lying gap bytes after the start of its buffer can be
// unpacked to the buffer's start without the output catching up with input not
// yet read: every literal copy ends before its source begins and every match
// before the next unread byte. The walk does not decode; a damaged stream
// answers false.
bool PACK_unpacksInPlace(const void* block, std::size_t length, std::size_t gap);
