/*
 * Keeps a length-counted, zero-terminated byte text that starts in the object's own 16 bytes and
 * moves to an allocated block when it outgrows them. Edits first secure room through grow() or
 * reallocate(), then move bytes, and change the length last, which is why a refused block leaves
 * them without effect. text_ points either at inline_ or at the block, and isInline() decides from
 * that pointer whether there is a block to free.
 */
#include "db/dbstring.h"

#include <cstring>

#include "db/dballoc.h"
#include "db/image.h"

namespace DB::PELUX {

String::String() : length_(0), capacity_(INLINE_BYTES - 1), inline_{}, text_(inline_) {}

String::String(const char* text) : String() {
  if (text) assign(text, static_cast<int>(std::strlen(text)));
}

// A constructor cannot report a refused block: the text is then simply empty. insert() and
// assign() therefore compare the length of their temporary copy with n.
String::String(const char* bytes, int length) : String() { assign(bytes, length); }

String::String(const String& other) : String() { assign(other.text_, other.length_); }

String::String(String&& other) noexcept : String() { swap(other); }

String& String::operator=(const String& other) {
  if (this != &other) {
    String copy(other);
    swap(copy);
  }
  return *this;
}

// The old text is not freed here but handed to the source, which releases it when it is destroyed
// or changed.
String& String::operator=(String&& other) noexcept {
  if (this != &other) swap(other);
  return *this;
}

String::~String() {
  if (!isInline()) DB::PELUX::free(text_);
}

void String::swap(String& other) noexcept {
  if (this == &other) return;
  // Both answers are taken before any pointer changes, since isInline() compares text_ with
  // inline_.
  const bool aIn = isInline(), bIn = other.isInline();
  char tmp[INLINE_BYTES];
  std::memcpy(tmp, inline_, INLINE_BYTES);
  std::memcpy(inline_, other.inline_, INLINE_BYTES);
  std::memcpy(other.inline_, tmp, INLINE_BYTES);
  char* aText = text_;
  // An inline text cannot hand over its pointer, which would lead into the other object; its bytes
  // were copied above, so text_ turns to its own array.
  text_ = bIn ? inline_ : other.text_;
  other.text_ = aIn ? other.inline_ : aText;
  std::swap(length_, other.length_);
  std::swap(capacity_, other.capacity_);
}

bool String::reallocate(int newCapacity) {
  if (newCapacity < length_) newCapacity = length_;
  if (newCapacity <= INLINE_BYTES - 1) {
    if (!isInline()) {
      std::memcpy(inline_, text_, static_cast<std::size_t>(length_) + 1);
      DB::PELUX::free(text_);
      text_ = inline_;
    }
    capacity_ = INLINE_BYTES - 1;
    return true;
  }
  auto* block = static_cast<char*>(DB::PELUX::alloc(newCapacity + 1));
  if (!block) return false;
  // The extra byte carries the terminating zero. The old block is freed only after this copy, so a
  // refusal above loses nothing.
  std::memcpy(block, text_, static_cast<std::size_t>(length_) + 1);
  if (!isInline()) DB::PELUX::free(text_);
  text_ = block;
  capacity_ = newCapacity;
  return true;
}

bool String::reserve(int n) {
  if (n < 0) return false;
  if (n <= capacity_) return true;
  return reallocate(n);
}

bool String::grow(int needed) {
  if (needed <= capacity_) return true;
  if (needed < 0) return false;
  // Computed in 64 bits so that doubling cannot overflow. From capacity 15, a need of 16 gives 30
  // and a need of 40 gives 40. The limit below leaves room for the terminating zero within an int.
  const std::int64_t twice = 2 * static_cast<std::int64_t>(capacity_);
  const std::int64_t target = twice > needed ? twice : needed;
  if (target > 0x7FFFFFFE) return false;
  return reallocate(static_cast<int>(target));
}

bool String::resize(int n) {
  if (n < 0) return false;
  if (n > length_) {
    if (!grow(n)) return false;
    std::memset(text_ + length_, 0, static_cast<std::size_t>(n - length_));
  }
  length_ = n;
  text_[length_] = 0;
  return true;
}

bool String::insert(int at, const void* source, int n) {
  if (at < 0 || at > length_ || n < 0) return false;
  if (n == 0) return true;
  if (static_cast<std::int64_t>(length_) + n > 0x7FFFFFFE) return false;
  const char* src = static_cast<const char*>(source);
  // A null source is allowed and inserts zero bytes. An overlapping one needs the copy because
  // growing may free the block it lies in and the move below may shift it.
  if (src && src < text_ + capacity_ + 1 && src + n > text_) {
    // The source overlaps this text: insert from a copy.
    String copy(src, n);
    if (copy.length_ != n) return false;
    return insert(at, copy.text_, n);
  }
  if (!grow(length_ + n)) return false;
  // Moves the tail with its terminating zero: inserting 2 bytes at 1 in "abcd" moves the 4 bytes
  // from 1 to 3.
  std::memmove(text_ + at + n, text_ + at, static_cast<std::size_t>(length_ - at) + 1);
  if (src)
    std::memcpy(text_ + at, src, static_cast<std::size_t>(n));
  else
    std::memset(text_ + at, 0, static_cast<std::size_t>(n));
  length_ += n;
  return true;
}

bool String::append(const void* source, int n) { return insert(length_, source, n); }

bool String::append(const char* text) { return text ? append(text, static_cast<int>(std::strlen(text))) : true; }

void String::erase(int at, int n) {
  if (at < 0 || at >= length_ || n <= 0) return;
  if (n > length_ - at) n = length_ - at;
  std::memmove(text_ + at, text_ + at + n, static_cast<std::size_t>(length_ - at - n) + 1);
  length_ -= n;
}

void String::clear() {
  length_ = 0;
  text_[0] = 0;
}

bool String::assign(const char* bytes, int n) {
  if (n < 0) return false;
  if (!bytes) n = 0;
  if (bytes && bytes < text_ + capacity_ + 1 && bytes + n > text_) {
    String copy(bytes, n);
    if (copy.length_ != n) return false;
    swap(copy);
    return true;
  }
  // Unlike grow(), this takes exactly n as the new capacity.
  if (n > capacity_ && !reallocate(n)) return false;
  if (n) std::memcpy(text_, bytes, static_cast<std::size_t>(n));
  length_ = n;
  text_[n] = 0;
  return true;
}

bool String::assign(const char* text) { return assign(text, text ? static_cast<int>(std::strlen(text)) : 0); }

int String::compare(const String& other) const {
  const int n = length_ < other.length_ ? length_ : other.length_;
  for (int i = 0; i < n; ++i) {
    // Byte 0xC3 counts as -61 here and so sorts before 'A' (65), the reverse of strcmp.
    const auto a = static_cast<signed char>(text_[i]);
    const auto b = static_cast<signed char>(other.text_[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  if (length_ == other.length_) return 0;
  return length_ < other.length_ ? -1 : 1;
}

bool String::equals(const char* bytes, int n) const {
  if (n != length_) return false;
  return n == 0 || std::memcmp(text_, bytes, static_cast<std::size_t>(n)) == 0;
}

bool String::operator==(const char* text) const {
  return equals(text ? text : "", text ? static_cast<int>(std::strlen(text)) : 0);
}

String String::fromImage(Handle h) {
  String s;
  if (h == NO_RECORD) return s;
  const std::uint32_t n = readWord(h);
  // A length that does not fit the handle's reach is no text.
  if (n == 0 || n > HANDLE_OFFSET_MASK) return s;
  // A partly read text is not returned: a failure here or in the read below gives an empty one.
  if (!s.resize(static_cast<int>(n))) return String();
  if (!readBytes(h + 4, s.text_, n)) return String();
  return s;
}

System::KovaString String::toKovaString() const {
  System::KovaString s(length_, '\0');
  if (length_) std::memcpy(s.begin(), text_, static_cast<std::size_t>(length_));
  return s;
}

}  // namespace DB::PELUX
