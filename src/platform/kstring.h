// The program's string classes.
//
// System::KovaString holds 8-bit text (UTF-8 where it carries user-visible
// text), System::KovaWString 16-bit text (UTF-16). Each keeps a 128-unit
// inline buffer: while the capacity is below 128 the text lives in the object
// itself, otherwise in a heap block of capacity + 1 units taken from the top
// of the default heap with the tag "System::KovaString". The text is always
// NUL-terminated; its length may count embedded zero units (toWide can make
// them). A string assumes its heap blocks are granted: a refused block is a
// fatal error. Strings are not shared between threads.
#pragma once

#include <cstdint>

namespace System {

class KovaString;
class KovaWString;

// What both string classes share; Self is the class built on it.
template <class T, class Self>
class KovaStringCore {
 public:
  static constexpr int INLINE_UNITS = 128;
  // The tag and flags of every heap block of a string.
  static constexpr const char* HEAP_TAG = "System::KovaString";
  static constexpr std::uint32_t HEAP_FLAGS = 0x100;

  KovaStringCore();
  explicit KovaStringCore(const T* text);
  KovaStringCore(const KovaStringCore& other);
  // n copies of one unit.
  KovaStringCore(int n, T unit);
  ~KovaStringCore();
  KovaStringCore& operator=(const KovaStringCore& other);

  int length() const { return length_; }
  int capacity() const { return capacity_; }
  const T* c_str() const { return text_; }
  T* begin() { return text_; }
  T* end() { return text_ + length_; }
  const T* begin() const { return text_; }
  const T* end() const { return text_ + length_; }

  // Builds a temporary from the text and swaps it in.
  Self& assign(const T* text);
  // Exchanges length, capacity and contents.
  void swap(KovaStringCore& other);
  // Makes room for n units; the text moves to the heap from 128 on.
  void reserve(int n);
  // Inserts [first, last) before position; the source may lie in this
  // string. Returns the position of the first inserted unit.
  T* insert(T* position, const T* first, const T* last);
  // Removes [first, last); returns the position after the erased range.
  T* erase(T* first, T* last);
  Self& append(const KovaStringCore& other);
  Self& operator+=(const KovaStringCore& other) { return append(other); }
  static Self concat(const KovaStringCore& a, const KovaStringCore& b);

  // The first occurrence of [patternFirst, patternLast) in [first, last), or last.
  static const T* search(const T* first, const T* last, const T* patternFirst, const T* patternLast);

  // Allocates a block of newLength units (none for 0), copies the smaller
  // length, frees the old block and returns the new one.
  static T* resizeBuffer(T* oldBlock, int oldLength, int newLength);

 protected:
  bool isInline() const { return text_ == inline_; }

 private:
  int length_;
  int capacity_;
  T inline_[INLINE_UNITS];
  T* text_;
};

class KovaString : public KovaStringCore<char, KovaString> {
 public:
  using KovaStringCore::KovaStringCore;

  // The decimal text of any int.
  static KovaString fromInt(int value);
  // Decodes the UTF-8 text, one 16-bit unit per character.
  KovaWString toWide() const;
};

class KovaWString : public KovaStringCore<char16_t, KovaWString> {
 public:
  using KovaStringCore::KovaStringCore;

  // Encodes each unit on its own in one to three bytes (surrogate halves
  // separately).
  KovaString toUtf8() const;
};

KovaString operator+(const KovaString& a, const KovaString& b);
KovaWString operator+(const KovaWString& a, const KovaWString& b);

// A string whose numbered placeholders "{0}", "{1}", ... are filled in turn
// with integers. A placeholder with a backslash before it is left as it
// stands, and so is everything after it.
class KovaStringFormatter : public KovaString {
 public:
  KovaStringFormatter() = default;
  explicit KovaStringFormatter(const char* text) : KovaString(text) {}

  // Replaces every "{n}" by the decimal value, n being the running index,
  // then moves to the next placeholder.
  KovaStringFormatter& formatArg(int value);
  // Copies the text, restarts at "{0}" and fills it with value.
  KovaStringFormatter& format(const KovaString& text, int value);
  int argIndex() const { return argIndex_; }

 private:
  int argIndex_ = 0;
};

}  // namespace System
