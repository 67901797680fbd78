// Link files: reader, writer and field list.
#include "competitions/link_file.h"

#include "platform/print.h"

namespace Trelis {

namespace {

// Splits a link text into fields, builds such a text line by line, and keeps one record's fields
// under unique names. Reader hands out fields, TRELIS_readRecord pairs them up as keys and values,
// and FieldList stores each value without its quotes, next to the class decided while they were
// still there. Writer goes the other way and puts off the line end after END until it knows
// whether another line follows. Reader and Writer both need init before they start on a new text.
constexpr char16_t TAB = u'\t';
constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';
constexpr char16_t MARK = 0xFEFF;
constexpr char16_t QUOTE = u'"';

// A mark counts as a separator in front of a field but does not end one, so a mark inside a field
// stays part of it.
bool isSeparator(char16_t c) { return c == TAB || c == CR || c == LF || c == MARK; }
bool endsField(char16_t c) { return c == TAB || c == CR || c == LF; }

Text unquoted(std::u16string_view text) {
  Text out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c != QUOTE) out.push_back(c);
  }
  return out;
}

}  // namespace

// The quote test comes first, so 1/2/2003 in quotes is quoted, not a date. Without quotes its two
// slashes make it a date, 1.5 is a number, and -3 is a word because a sign is not among the
// numeric units.
trelis::ValueClass classify(std::u16string_view text) {
  if (text.find(QUOTE) != std::u16string_view::npos) return trelis::VALUE_QUOTED;
  if (text.empty()) return trelis::VALUE_WORD;
  int slashes = 0;
  bool numeric = true;
  for (char16_t c : text) {
    if (c == u'/') ++slashes;
    if (!((c >= u'0' && c <= u'9') || c == u'.')) numeric = false;
  }
  if (slashes == 2) return trelis::VALUE_DATE;
  return numeric ? trelis::VALUE_NUMBER : trelis::VALUE_WORD;
}

std::int32_t intMeaning(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    negative = text[i] == u'-';
    ++i;
  }
  std::uint32_t n = 0;  // unsigned, so that long digit runs wrap without overflow
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    n = n * 10u + static_cast<std::uint32_t>(text[i] - u'0');
  }
  // Negating the unsigned value cannot overflow: "-42x" collects 42 and gives -42, while
  // 4294967297 has already wrapped to 1.
  if (negative) n = 0u - n;
  return static_cast<std::int32_t>(n);
}

Text decimal(std::int64_t n) {
  std::string s = std::to_string(n);
  return widen(s);
}

Text widen(std::string_view text) {
  Text out;
  out.reserve(text.size());
  // The cast to unsigned char stops sign extension where char is signed: byte 0xE9 becomes 0x00E9,
  // not 0xFFE9.
  for (char c : text) out.push_back(static_cast<unsigned char>(c));
  return out;
}

std::string narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

Text fromBytes(const std::uint8_t* bytes, std::size_t size) {
  Text out;
  if (bytes == nullptr) return out;
  out.reserve(size / 2);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) break;
    out.push_back(unit);
  }
  return out;
}

std::vector<std::uint8_t> toBytes(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

// Reader

void Reader::init(std::u16string_view text) {
  // The text ends at its first 0 unit.
  const std::size_t zero = text.find(char16_t{0});
  text_.assign(text.substr(0, zero));
  pos_ = 0;
}

// Leaves the cursor on the CR that ends a field, so that atLineEnd can tell a key without a value
// from a key with one. On a, TAB, 5, CR, LF the first call returns a and stops at 5, the second
// returns 5 and stops at the CR.
Text Reader::readField() {
  while (pos_ < text_.size() && isSeparator(text_[pos_])) ++pos_;
  if (pos_ >= text_.size()) return Text();
  const std::size_t start = pos_;
  while (pos_ < text_.size() && !endsField(text_[pos_])) ++pos_;
  Text field = text_.substr(start, pos_ - start);
  while (pos_ < text_.size() && (text_[pos_] == TAB || text_[pos_] == LF)) ++pos_;
  return field;
}

bool Reader::atLineEnd() const {
  return pos_ + 1 < text_.size() && text_[pos_] == CR && text_[pos_ + 1] == LF;
}

bool Reader::atComment() const {
  std::size_t p = pos_;
  if (p < text_.size() && text_[p] == MARK) ++p;
  return p + 1 < text_.size() && text_[p] == u'/' && text_[p + 1] == u'/';
}

void Reader::skipLine() {
  while (pos_ < text_.size()) {
    if (text_[pos_++] == LF) break;
  }
}

// Writer

void Writer::init() {
  text_.clear();
  sectionEnded_ = false;
}

void Writer::beginLine() {
  if (sectionEnded_) {
    // The first CR LF ends the END line and the second makes the empty line.
    text_ += u"\r\n\r\n";
    sectionEnded_ = false;
  }
}

void Writer::writeLine(std::u16string_view text) {
  beginLine();
  text_ += text;
  text_ += u"\r\n";
}

void Writer::writeField(std::u16string_view key, std::u16string_view value) {
  beginLine();
  text_ += key;
  text_ += TAB;
  text_ += value;
  text_ += u"\r\n";
}

void Writer::writeFields(std::u16string_view key, std::int32_t a, std::int32_t b) {
  beginLine();
  text_ += key;
  text_ += TAB;
  text_ += decimal(a);
  text_ += TAB;
  text_ += decimal(b);
  text_ += u"\r\n";
}

void Writer::endSection() {
  text_ += u"END";
  sectionEnded_ = true;
}

void Writer::finish() { text_ += u"\r\n"; }

// FieldList

bool FieldList::add(std::u16string_view name, std::u16string_view value) {
  // Checked before the capacity, so a repeated name is accepted even when the list is full.
  if (indexOf(name) >= 0) return true;
  if (count() >= CAPACITY) return false;
  auto field = std::make_unique<trelis::data>();
  field->name.assign(name);
  field->value = unquoted(value);
  field->reserved = 0;
  // Classifies the text as given, since the stored value has already lost the quotes that mark it
  // as quoted.
  field->valueClass = classify(value);
  fields_.push_back(std::move(field));
  return true;
}

int FieldList::indexOf(std::u16string_view name) const {
  for (int i = 0; i < count(); ++i) {
    if (fields_[i]->name == name) return i;
  }
  return -1;
}

Text FieldList::value(std::u16string_view name) const {
  const int i = indexOf(name);
  return i < 0 ? Text() : fields_[i]->value;
}

std::int32_t FieldList::intValue(std::u16string_view name) const {
  const int i = indexOf(name);
  return i < 0 ? 0 : intMeaning(fields_[i]->value);
}

void FieldList::setValue(std::u16string_view name, std::u16string_view text) {
  const int i = indexOf(name);
  if (i < 0) return;
  fields_[i]->value.assign(text);
  fields_[i]->valueClass = classify(text);
}

void FieldList::setIntValue(std::u16string_view name, std::int32_t n) { setValue(name, decimal(n)); }

void FieldList::setReserved(std::u16string_view name, std::int32_t flag) {
  const int i = indexOf(name);
  if (i >= 0) fields_[i]->reserved = flag;
}

}  // namespace Trelis

bool TRELIS_readRecord(Trelis::Reader& reader, Trelis::FieldList& fields) {
  // Lives outside the loop so that a key line without a value still finds the value read before
  // it; on the first line that is empty.
  Trelis::Text value;
  bool refused = false;
  while (!reader.atEnd()) {
    Trelis::Text key = reader.readField();
    if (key.empty() || key == u"END") break;  // empty only at the end of the text
    if (!reader.atLineEnd()) value = reader.readField();
    // After a refusal the loop reads on without adding, which prints the message once and still
    // takes the reader past the record's END.
    if (!refused && !fields.add(key, value)) {
      PRINT_print(PRINT_GENERAL, "link file: a record names more than %d keys; \"%s\" refuses it\n",
                  Trelis::FieldList::CAPACITY, Trelis::narrow(key).c_str());
      refused = true;
    }
  }
  return !refused;
}
