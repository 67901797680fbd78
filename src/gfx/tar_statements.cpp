/*
 * Cuts a statement text into names and values without copying each token. TAR_parseSpec duplicates
 * the text, overwrites separators with terminators and collects pointers into that copy, while
 * close turns each finished run of values into a statement. The results therefore last only until
 * TAR_freeSpec.
 */
#include <cstring>

#include "gfx/tar.h"
#include "platform/objload.h"

namespace VEXL {

namespace {

bool separator(char c) { return c == ',' || c == ';' || c == '='; }

// Closes the statement being built: one without a name takes its first
// token as the name; an empty one is dropped.
void close(TARStatements* spec, const char* name, std::uint32_t firstValue, std::uint32_t valueEnd) {
  if (!name) {
    if (firstValue == valueEnd) return;
    // For "UID;" this uses up the sole token, leaving a valueCount of 0.
    name = spec->values[firstValue++];
  }
  SpecStatement& s = spec->statements[spec->count++];
  s.name = name;
  s.valueCount = valueEnd - firstValue;
  s.values = spec->values + firstValue;
}

}  // namespace

bool TAR_parseSpec(const char* text, TARStatements* spec) {
  *spec = {};
  if (!text) return false;
  const std::size_t length = std::strlen(text);
  // Every token ends at a separator or at the end: that bounds both arrays.
  std::uint32_t tokens = 1;
  for (std::size_t i = 0; i < length; ++i)
    if (separator(text[i])) ++tokens;
  spec->text = static_cast<char*>(Alloc(length + 1, "TAR_parseSpec text"));
  spec->statements = static_cast<SpecStatement*>(Alloc(sizeof(SpecStatement) * tokens, "TAR_parseSpec statements"));
  spec->values = static_cast<const char**>(Alloc(sizeof(const char*) * tokens, "TAR_parseSpec values"));
  // Both sizes are set before the failure check because TAR_freeSpec passes them to Free.
  spec->textSize = length + 1;
  spec->capacity = tokens;
  if (!spec->text || !spec->statements || !spec->values) {
    TAR_freeSpec(spec);
    return false;
  }
  std::memcpy(spec->text, text, length + 1);

  char* p = spec->text;
  char* const end = spec->text + length;
  while (p < end && separator(*p)) ++p;

  const char* name = nullptr;
  std::uint32_t first = 0;  // the statement's first value
  std::uint32_t next = 0;   // the next free value
  while (p < end) {
    char* token = p;
    while (p < end && !separator(*p)) ++p;
    const char ender = p < end ? *p : '\0';
    if (p < end) *p++ = '\0';
    const bool empty = *token == '\0';
    if (ender == '=') {
      if (name || next != first) {
        // Without a name, next != first holds here, so values[first] exists. In "A=1=2;" A closes
        // with no values and "1" names the next statement.
        Report(0, "INTERNAL ERROR: Malformed statement '%s'\n", name ? name : spec->values[first]);
        close(spec, name, first, next);
        first = next;
      }
      name = empty ? nullptr : token;
      continue;
    }
    // Empty tokens take no slot: "A=1,,2;" gives two values.
    if (!empty) spec->values[next++] = token;
    if (ender != ',') {
      close(spec, name, first, next);
      name = nullptr;
      first = next;
    }
  }
  // Picks up what a text ending in '=' or ',' leaves open, such as "A=".
  close(spec, name, first, next);
  return true;
}

void TAR_freeSpec(TARStatements* spec) {
  Free(spec->text, spec->textSize);
  Free(spec->statements, sizeof(SpecStatement) * spec->capacity);
  Free(spec->values, sizeof(const char*) * spec->capacity);
  *spec = {};
}

}  // namespace VEXL
