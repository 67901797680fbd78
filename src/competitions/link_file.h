// Link files: the text format in which teams, a match set-up and a match's
// results travel between this game and the club-manager game, and in which
// the conversion rules are written.
//
// The text is UTF-16 little-endian, one unit per character (surrogates are not
// paired), fields separated by TAB, lines ended by CR LF. A section is a line
// holding its name, key TAB value lines, and a line holding "END".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

// The class of a value as it was given (quotes still in).
enum ValueClass : std::int32_t {
  VALUE_QUOTED = 0,
  VALUE_NUMBER = 1,
  VALUE_DATE = 2,
  VALUE_WORD = 3,
};

// One key/value pair of a record.
struct data {
  std::u16string name;
  // The value with every '"' removed.
  std::u16string value;
  // 1 marks a field that the record writer skips.
  std::int32_t reserved = 0;
  std::int32_t valueClass = VALUE_WORD;
};

}  // namespace trelis

namespace Trelis {

using Text = std::u16string;

// Decides the class of a value text: quoted, date, number, else word.
trelis::ValueClass classify(std::u16string_view text);
// The value's 32-bit integer meaning: leading white space, an optional sign,
// decimal digits up to the first other unit, wrapping beyond 32 bits; 0
// without digits.
std::int32_t intMeaning(std::u16string_view text);
// The decimal text of n ("-" for negatives).
Text decimal(std::int64_t n);
// Widens an 8-bit (ASCII/Latin-1) text unit by unit.
Text widen(std::string_view text);
// Encodes each unit as UTF-8 on its own (for messages and tests).
std::string narrow(std::u16string_view text);

// Decodes little-endian UTF-16 bytes up to the first 0 unit; an odd trailing
// byte is dropped.
Text fromBytes(const std::uint8_t* bytes, std::size_t size);
// Encodes the text as little-endian UTF-16 without mark or terminator.
std::vector<std::uint8_t> toBytes(std::u16string_view text);

// A cursor over a link text. Reading never fails: past the end every field is
// empty and the cursor never passes the end.
class Reader {
 public:
  void init(std::u16string_view text);
  bool atEnd() const { return pos_ >= text_.size(); }
  // The next field; skips the separators (TAB, CR, LF, U+FEFF) in front of
  // it and the TABs and LFs after it, stopping on a CR.
  Text readField();
  // True when the text at the cursor begins with CR LF.
  bool atLineEnd() const;
  // True when the text at the cursor, after one optional U+FEFF, begins
  // with "//". The cursor does not move.
  bool atComment() const;
  // Moves the cursor past the next LF, or to the end.
  void skipLine();
  std::size_t position() const { return pos_; }

 private:
  Text text_;
  std::size_t pos_ = 0;
};

// Builds a link text line by line.
class Writer {
 public:
  void init();
  void writeLine(std::u16string_view text);
  void writeLine(std::string_view text) { writeLine(widen(text)); }
  void writeField(std::u16string_view key, std::u16string_view value);
  void writeFields(std::u16string_view key, std::int32_t a, std::int32_t b);
  // Appends "END" without a line end; the next line written is preceded by
  // one empty line.
  void endSection();
  // Appends the final CR LF.
  void finish();
  Text result() const { return text_; }
  std::size_t length() const { return text_.size(); }
  bool sectionEnded() const { return sectionEnded_; }

 private:
  void beginLine();
  Text text_;
  bool sectionEnded_ = false;
};

// One record's fields in the order added; no two share a name.
class FieldList {
 public:
  static constexpr int CAPACITY = 128;

  // Adds the field unless one of that name exists (the first value stays).
  // A name beyond the capacity is refused: returns false.
  bool add(std::u16string_view name, std::u16string_view value);
  Text value(std::u16string_view name) const;
  Text value(std::string_view name) const { return value(widen(name)); }
  std::int32_t intValue(std::u16string_view name) const;
  std::int32_t intValue(std::string_view name) const { return intValue(widen(name)); }
  // Stores the text unchanged and decides its class again; nothing when the
  // name is absent.
  void setValue(std::u16string_view name, std::u16string_view text);
  void setIntValue(std::u16string_view name, std::int32_t n);
  void setReserved(std::u16string_view name, std::int32_t flag);
  int indexOf(std::u16string_view name) const;
  int indexOf(std::string_view name) const { return indexOf(widen(name)); }
  int count() const { return static_cast<int>(fields_.size()); }
  const Text& nameAt(int i) const { return fields_[i]->name; }
  const Text& valueAt(int i) const { return fields_[i]->value; }
  std::int32_t intValueAt(int i) const { return intMeaning(fields_[i]->value); }
  std::int32_t classAt(int i) const { return fields_[i]->valueClass; }
  bool isNumberAt(int i) const { return fields_[i]->valueClass == trelis::VALUE_NUMBER; }
  bool isReservedAt(int i) const { return fields_[i]->reserved != 0; }
  bool isEmptyAt(int i) const { return fields_[i]->value.empty(); }
  void destroy() { fields_.clear(); }

 private:
  std::vector<std::unique_ptr<trelis::data>> fields_;
};

}  // namespace Trelis

// Reads the key/value lines of one record, after its section-name field, up
// to "END" or the end of the text. A key line without a value takes the
// previous line's value. Returns false (with a printed message) when the
// record names more distinct keys than a field list holds: the record is then
// refused and the reader is left after its "END".
bool TRELIS_readRecord(Trelis::Reader& reader, Trelis::FieldList& fields);
