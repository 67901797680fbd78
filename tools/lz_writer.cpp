/*
 * Wraps the codec's raw buffer calls in vectors and error messages. Packing runs the codec twice,
 * once to learn the length and once to fill a buffer of that size; unpacking sizes its buffer from
 * the length the block states, after checking the header.
 */
#include "tools/lz_writer.h"

#include "platform/pack.h"

namespace tools {

bool packLz(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>* out, std::string* error) {
  out->clear();
  std::uint32_t length = PACK_pack(in.data(), in.size(), nullptr, 0, false);
  if (length == 0) {
    *error = in.size() > 0xFFFFFFFFu ? "input of 4 GB or more" : "no memory for the LZ work tables";
    return false;
  }
  out->resize(length);
  if (PACK_pack(in.data(), in.size(), out->data(), out->size(), true) != length) {
    out->clear();
    *error = "LZ packing failed";
    return false;
  }
  return true;
}

bool unpackLz(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>* out, std::string* error) {
  out->clear();
  std::uint32_t stated = PACK_unpackedSize(in.data(), in.size());
  std::uint8_t flags = in.empty() ? 0 : in[0];
  // A stated size of 0 is accepted only with flags of the decodable form, which makes it an empty
  // block.
  if (in.size() < 2 || in[1] != 0xFB || (stated == 0 && (flags & 0x7E) != 0x10)) {
    *error = "not an LZ block";
    return false;
  }
  if ((flags & 0x7E) != 0x10) {
    *error = "an LZ block of a form this codec does not decode (flags 0x" +
             std::string(1, "0123456789ABCDEF"[flags >> 4]) + std::string(1, "0123456789ABCDEF"[flags & 15]) + ")";
    return false;
  }
  // No command yields more than 257 bytes per stream byte (a 4-byte match of
  // 1,028); a header stating more is damaged, and is refused before allocating.
  if (stated / 257 > in.size()) {
    *error = "damaged LZ block (states " + std::to_string(stated) + " bytes)";
    return false;
  }
  out->resize(stated);
  std::size_t consumed = 0;
  std::uint32_t n = PACK_unpack(in.data(), in.size(), out->data(), out->size(), &consumed);
  // For an empty block n equals stated even on failure, so consumed has to be tested too.
  if (consumed == 0 || n != stated) {
    out->clear();
    *error = "damaged LZ block";
    return false;
  }
  return true;
}

}  // namespace tools
