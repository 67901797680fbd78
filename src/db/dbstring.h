// The database text: 8-bit text (UTF-8) that also serves as a growable byte
// buffer (the record and string buffers of loaded tables, the scratch buffer).
//
// Up to 15 bytes live in the object itself; longer texts take a block of
// capacity + 1 bytes from the current database's allocator. The bytes always
// end with a zero byte. Growth raises the capacity to the larger of twice the
// old capacity and the needed length; an explicit reservation sets it to the
// size asked for. An operation whose block is refused returns false and leaves
// the text as it was.
#pragma once

#include <cstdint>

#include "db/dbtypes.h"
#include "platform/kstring.h"

namespace DB::PELUX {

class String {
 public:
  static constexpr int INLINE_BYTES = 16;

  String();
  // The bytes of a NUL-terminated text (null: empty).
  explicit String(const char* text);
  String(const char* bytes, int length);
  String(const String& other);
  String(String&& other) noexcept;
  String& operator=(const String& other);
  String& operator=(String&& other) noexcept;
  ~String();

  int length() const { return length_; }
  int capacity() const { return capacity_; }
  bool empty() const { return length_ == 0; }
  const char* c_str() const { return text_; }
  char* data() { return text_; }
  const char* data() const { return text_; }
  const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(text_); }
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(text_); }

  // Capacity of at least n (exactly n when it grows).
  bool reserve(int n);
  // Length n; new bytes are zero.
  bool resize(int n);
  // Inserts n bytes before position at (0 to length).
  bool insert(int at, const void* source, int n);
  bool append(const void* source, int n);
  bool append(const char* text);
  // Removes n bytes from position at (clipped to the text).
  void erase(int at, int n);
  // Length 0, capacity kept.
  void clear();
  bool assign(const char* bytes, int n);
  bool assign(const char* text);
  void swap(String& other) noexcept;

  // Byte order with bytes taken as signed, a proper prefix first: -1, 0 or 1.
  int compare(const String& other) const;
  bool equals(const char* bytes, int n) const;
  bool operator==(const char* text) const;
  bool operator==(const String& other) const { return equals(other.text_, other.length_); }

  // The text of an image text handle (u32 length, then the bytes), read
  // through the current database; empty for a handle that holds none.
  static String fromImage(Handle h);
  System::KovaString toKovaString() const;

 private:
  bool isInline() const { return text_ == inline_; }
  bool grow(int needed);
  bool reallocate(int newCapacity);

  std::int32_t length_;
  std::int32_t capacity_;
  char inline_[INLINE_BYTES];
  char* text_;
};

}  // namespace DB::PELUX
