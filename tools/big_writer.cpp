/*
 * Serialises BIG archives and the archive index into byte vectors in memory. writeBig checks the
 * options and names, then runs one layout pass that places the members and emits header,
 * directory, optional trailer and member bytes; it runs that pass again when the result would read
 * back as having a trailer. writeFat works on its own: it hashes the lower-cased names, refuses
 * two entries with one hash, and writes fixed 20-byte records. Numbers in the BIG header and
 * directory are big-endian, those of the index little-endian.
 */
#include "tools/big_writer.h"

#include <map>
#include <utility>

#include "platform/big.h"

namespace tools {
namespace {

// The test on i keeps the shift below 64 bits: width 9 gives one zero byte and then the eight
// bytes of value. Width 0 writes nothing.
void putBE(std::vector<std::uint8_t>* out, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out->push_back(static_cast<std::uint8_t>(i < 8 ? value >> (8 * i) : 0));
}

void putLE32(std::vector<std::uint8_t>* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

bool isLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// The largest value a field of width bytes holds (offsets wider than 4 bytes
// are used only in their low 32 bits).
std::uint64_t fieldMax(int width) {
  if (width >= 4) return 0xFFFFFFFFu;
  // Width 3 gives 0xFFFFFF. Width 0 gives 0, so with "big0" every member is refused and only an
  // empty archive can be written.
  return (std::uint64_t{1} << (8 * width)) - 1;
}

std::string lowerCase(std::string s) {
  // Only ASCII letters change; other bytes pass through whatever the locale.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

}  // namespace

// digit is written for kind 3 alone, and nothing in options changes when the result is false.
bool parseBigKind(const std::string& text, BigOptions* options) {
  std::string t = lowerCase(text);
  if (t == "c0fb") {
    options->kind = 1;
  } else if (t == "bigf") {
    options->kind = 2;
  } else if (t.size() == 4 && t.compare(0, 3, "big") == 0 && isDigit(static_cast<std::uint8_t>(t[3]))) {
    options->kind = 3;
    options->digit = t[3] - '0';
  } else {
    return false;
  }
  return true;
}

bool writeBig(const BigOptions& options, const std::vector<BigMember>& members, std::vector<std::uint8_t>* out,
              std::string* error, std::vector<std::uint32_t>* offsets) {
  out->clear();
  int offsetWidth, sizeWidth;
  std::size_t headerLength;
  switch (options.kind) {
    case 1:
      offsetWidth = sizeWidth = 3;
      // Two magic bytes, a 2-byte directory length and a 2-byte member count. The other kinds have
      // four magic bytes and three 4-byte fields, 16 in all.
      headerLength = 6;
      break;
    case 2:
      offsetWidth = sizeWidth = 4;
      headerLength = 16;
      break;
    case 3:
      if (options.digit < 0 || options.digit > 9) {
        *error = "kind 3 needs a digit 0-9";
        return false;
      }
      offsetWidth = options.digit;
      // Digit 6 gives 6-byte offsets but 4-byte sizes; digit 2 gives 2 bytes for both.
      sizeWidth = offsetWidth < 4 ? offsetWidth : 4;
      headerLength = 16;
      break;
    default:
      *error = "unknown archive kind " + std::to_string(options.kind);
      return false;
  }
  if (options.trailerLetter && (!isLetter(static_cast<std::uint8_t>(options.trailerLetter)) ||
                                options.trailerNumber < 0 || options.trailerNumber > 999)) {
    *error = "a trailer needs a letter and a number 0-999";
    return false;
  }
  std::size_t directoryLength = 0;
  for (const BigMember& m : members) {
    // A NUL ends each name in the directory, so one inside a name would cut it short.
    if (m.name.empty() || m.name.find('\0') != std::string::npos) {
      *error = "member names must be non-empty and hold no NUL";
      return false;
    }
    // Must match the bytes the directory loop emits, since the member offsets are built on this
    // sum. A "BIGF" entry named "a.dat" takes 4 + 4 + 5 + 1 = 14 bytes.
    directoryLength += offsetWidth + sizeWidth + m.name.size() + 1;
  }

  std::vector<std::uint32_t> at;
  // Clears out and at on entry so that it can run twice, and finishes its checks before the first
  // byte is written.
  auto layOut = [&](bool trailer, char letter, int number, std::uint32_t value) {
    out->clear();
    at.clear();
    const std::size_t end = headerLength + directoryLength + (trailer ? 8 : 0);
    std::uint64_t position = end;
    for (std::size_t i = 0; i < members.size(); ++i) {
      const BigMember& m = members[i];
      if (m.sameAs >= 0) {
        // The target must already have its offset in at, and must own its bytes, so that one
        // lookup is enough here and in the directory loop.
        if (static_cast<std::size_t>(m.sameAs) >= i || members[m.sameAs].sameAs >= 0) {
          *error = "member \"" + m.name + "\" shares the bytes of a member that is not an earlier one with bytes";
          return false;
        }
        at.push_back(at[static_cast<std::size_t>(m.sameAs)]);
        continue;
      }
      if (position > fieldMax(offsetWidth) || m.bytes.size() > fieldMax(sizeWidth)) {
        *error = "member \"" + m.name + "\" does not fit the archive kind's offset or size fields";
        return false;
      }
      const std::uint64_t align = options.memberAlign ? options.memberAlign : 1;
      // Rounds up to the next multiple: position 70 with align 16 becomes 85 / 16 * 16 = 80. An
      // align of 0 was turned into 1 above, which avoids a division by zero.
      position = (position + align - 1) / align * align;
      at.push_back(static_cast<std::uint32_t>(position));
      position += m.bytes.size();
    }
    if (position > 0xFFFFFFFFu) {
      *error = "archive larger than 4 GB";
      return false;
    }
    if (options.kind == 1 && (end - 4 > 0xFFFF || members.size() > 0xFFFF)) {
      *error = "directory too large for a C0 FB archive";
      return false;
    }
    out->reserve(position);
    if (options.kind == 1) {
      out->push_back(0xC0);
      out->push_back(0xFB);
      putBE(out, end - 4, 2);
      putBE(out, members.size(), 2);
    } else {
      const char* magic = options.kind == 2 ? "BIGF" : "BIG";
      for (int i = 0; i < 3; ++i) out->push_back(static_cast<std::uint8_t>(magic[i]));
      out->push_back(static_cast<std::uint8_t>(options.kind == 2 ? 'F' : '0' + options.digit));
      putBE(out, position, 4);  // the archive's size; not read
      putBE(out, members.size(), 4);
      putBE(out, end, 4);
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
      putBE(out, at[i], offsetWidth);
      // A sharing entry repeats the size of the member it points at; its own bytes are ignored.
      const BigMember& owner = members[i].sameAs >= 0 ? members[static_cast<std::size_t>(members[i].sameAs)] : members[i];
      putBE(out, owner.bytes.size(), sizeWidth);
      out->insert(out->end(), members[i].name.begin(), members[i].name.end());
      out->push_back(0);
    }
    if (trailer) {
      out->push_back(static_cast<std::uint8_t>(letter));
      // Always three digits: number 7 is written as "007".
      out->push_back(static_cast<std::uint8_t>('0' + number / 100));
      out->push_back(static_cast<std::uint8_t>('0' + number / 10 % 10));
      out->push_back(static_cast<std::uint8_t>('0' + number % 10));
      putBE(out, value, 4);
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].sameAs >= 0) continue;
      // Owned members have rising offsets, so this resize only grows the vector, never cuts bytes
      // off.
      out->resize(at[i], 0);  // the gap before an aligned member
      out->insert(out->end(), members[i].bytes.begin(), members[i].bytes.end());
    }
    return true;
  };

  // A trailer given by the caller needs one pass. Without one the finished bytes are put to the
  // reader's own test, and a hit repeats the whole layout, because the trailer's 8 bytes move the
  // end of the directory and with it the offsets.
  bool ok;
  if (options.trailerLetter) {
    ok = layOut(true, options.trailerLetter, options.trailerNumber, options.trailerValue);
  } else {
    ok = layOut(false, 0, 0, 0);
    // The last entry's bytes read as a trailer: close the directory with a real one.
    if (ok && BIG_trailer(out->data(), out->size(), nullptr, nullptr) != 0) ok = layOut(true, 'L', 0, 0);
  }
  if (!ok) {
    out->clear();
    return false;
  }
  // Set only on success, and from the last pass, so the offsets agree with the bytes in out.
  if (offsets) *offsets = std::move(at);
  return true;
}

bool writeFat(const std::vector<std::string>& archives, const std::vector<FatMember>& entries,
              std::vector<std::uint8_t>* out, std::string* error) {
  out->clear();
  // The archive number is stored in a single byte of each entry, hence the limit of 256.
  if (archives.size() > 256 || archives.size() > static_cast<std::size_t>(FAT_DEFAULT_ARCHIVES)) {
    *error = "more than 256 archives in the index";
    return false;
  }
  if (entries.size() > static_cast<std::size_t>(FAT_MAX_ENTRIES)) {
    *error = "more than " + std::to_string(FAT_MAX_ENTRIES) + " entries in the index";
    return false;
  }
  // Keeps the name beside its hash pair, so that the error can tell a repeated name from two names
  // that collide.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> seen;
  for (const FatMember& e : entries) {
    if (e.archive < 0 || static_cast<std::size_t>(e.archive) >= archives.size()) {
      *error = "index entry \"" + e.name + "\" names an unknown archive";
      return false;
    }
    std::string name = lowerCase(e.name);
    FatHash h = FAT_hash(name.c_str(), FAT_SEED);
    auto [it, fresh] = seen.emplace(std::make_pair(h.first, h.second), name);
    if (!fresh) {
      *error = it->second == name ? "member \"" + name + "\" is indexed twice"
                                  : "members \"" + it->second + "\" and \"" + name + "\" have the same index hash";
      return false;
    }
  }

  const char head[8] = {'K', 'F', 'A', 'T', 1, 0, 0, 0};  // not read
  out->insert(out->end(), head, head + 8);
  putLE32(out, static_cast<std::uint32_t>(archives.size()));
  for (const std::string& a : archives) {
    if (a.empty() || a.find('\0') != std::string::npos) {
      *error = "archive names must be non-empty and hold no NUL";
      return false;
    }
    out->insert(out->end(), a.begin(), a.end());
    // Writes at least one NUL, then pads to a multiple of 4. After the 8-byte head and the 4-byte
    // count, a 5-letter name ends at 17 and gets three NULs; an 8-letter name ends at 20 and gets
    // four.
    do out->push_back(0);
    while (out->size() % 4 != 0);
  }
  // Not read; its first byte must not be zero, as it ends the names' padding.
  const char seedBlock[4] = {'H', 'A', 'S', 'H'};
  out->insert(out->end(), seedBlock, seedBlock + 4);
  putLE32(out, FAT_SEED);
  putLE32(out, static_cast<std::uint32_t>(entries.size()));
  for (const FatMember& e : entries) {
    // Same lower-casing and seed as in the check above, otherwise the check would not cover the
    // stored hashes.
    FatHash h = FAT_hash(lowerCase(e.name).c_str(), FAT_SEED);
    putLE32(out, h.first);
    putLE32(out, h.second);
    putLE32(out, e.offset);
    putLE32(out, e.size);
    out->push_back(static_cast<std::uint8_t>(e.archive));
    out->push_back(e.packed ? 1 : 0);
    out->push_back(0);
    out->push_back(0);
  }
  return true;
}

}  // namespace tools
