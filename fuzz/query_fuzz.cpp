// Texts of the front end's query language: the parser stays inside the text
// and the query record, terminates every name, keeps every count within its
// list, and reports an error position inside the text exactly when it fails.
// The text is then run as the movies' "database_query" on the shipped
// database, whose reply must be well formed: empty, the refusal, or the
// count followed by exactly the cells it promises, in order.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/querylang.h"
#include "platform/guirequests.h"
#include "shipped_fuzz_setup.h"

namespace {

// Splits a reply into its pairs; false when a pair has no "=" or a value
// holds a character the escaping should have replaced.
bool pairsOf(const std::string& reply, std::vector<std::pair<std::string, std::string>>* out) {
  std::size_t start = 0;
  while (start < reply.size()) {
    std::size_t end = reply.find('&', start);
    if (end == std::string::npos) end = reply.size();
    const std::string pair = reply.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    if (eq == std::string::npos) return false;
    const std::string value = pair.substr(eq + 1);
    if (value.find('+') != std::string::npos) return false;
    for (std::size_t i = 0; i < value.size(); ++i)
      if (value[i] == '%' && (i + 2 >= value.size() || !std::isxdigit(static_cast<unsigned char>(value[i + 1])) ||
                              !std::isxdigit(static_cast<unsigned char>(value[i + 2]))))
        return false;
    out->emplace_back(pair.substr(0, eq), value);
    start = end + 1;
  }
  return true;
}

void checkReply(const std::string& reply, const DbQueryText& q, bool parsed) {
  if (reply.empty()) {
    if (!parsed || q.joinedCount <= 3) std::abort();
    return;
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!pairsOf(reply, &pairs) || pairs.empty()) std::abort();
  if (!parsed) {
    if (pairs.size() != 2 || pairs[0].first != "failed" || pairs[0].second != "1" || pairs[1].first != "at")
      std::abort();
    return;
  }
  if (pairs[0].first != "num_results") std::abort();
  const long rows = std::strtol(pairs[0].second.c_str(), nullptr, 10);
  if (rows < 0 || pairs.size() != 1 + static_cast<std::size_t>(rows) * static_cast<std::size_t>(q.selectedCount))
    std::abort();
  std::size_t i = 1;
  for (long r = 0; r < rows; ++r)
    for (int c = 0; c < q.selectedCount; ++c, ++i) {
      if (pairs[i].first != "d" + std::to_string(c) + "_" + std::to_string(r)) std::abort();
    }
}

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

  if (!FUZZ_openShippedDatabase()) std::abort();
  System::KovaString reply;
  GUI::dataRequest(("database_query?q=" + std::string(text.data())).c_str(), reply);
  // The request's parameters end the query at its first "&".
  const std::string asked = std::string(text.data()).substr(0, std::strcspn(text.data(), "&"));
  DbQueryText sent;
  const bool parsedSent = DBQUERY_parse(asked.c_str(), &sent);
  checkReply(reply.c_str(), sent, parsedSent);
  return 0;
}
