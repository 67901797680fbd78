// Texts of the front end's query language: the parser stays inside the text
// and the query record, terminates every name, keeps every count within its
// list, and reports an error position inside the text exactly when it fails.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db/querylang.h"

namespace {

void checkName(const char* name) {
  if (strnlen(name, DBQUERY_NAME_CHARS + 1) > static_cast<std::size_t>(DBQUERY_NAME_CHARS)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back(0);
  const std::size_t length = std::strlen(text.data());
  DbQueryText q;
  const bool ok = DBQUERY_parse(text.data(), &q);
  if (ok != (q.errorPosition == nullptr)) std::abort();
  if (q.errorPosition && (q.errorPosition < text.data() || q.errorPosition > text.data() + length)) std::abort();
  if (q.selectedCount < 0 || q.selectedCount > DBQUERY_MAX_SELECTED) std::abort();
  if (q.conditionCount < 0 || q.conditionCount > DBQUERY_MAX_CONDITIONS) std::abort();
  if (q.joinedCount < 0 || q.joinedCount > DBQUERY_MAX_JOINED) std::abort();
  if (q.joinKind < DBQUERY_NO_JOIN || q.joinKind > DBQUERY_OUTER_JOIN) std::abort();
  for (int i = 0; i < q.selectedCount; ++i) checkName(q.selected[i]);
  for (int i = 0; i < q.conditionCount; ++i) {
    checkName(q.conditionAttribute[i]);
    checkName(q.conditionOperator[i]);
    checkName(q.conditionValue[i]);
    if (!q.conditionOperator[i][0] || !q.conditionValue[i][0]) std::abort();
    DBQUERY_integer(q.conditionValue[i]);
  }
  for (int i = 0; i < q.joinedCount; ++i) checkName(q.joined[i]);
  checkName(q.sortAttribute);
  checkName(q.source);
  if (ok && !q.source[0]) std::abort();
  DBQUERY_integer(text.data());
  return 0;
}
