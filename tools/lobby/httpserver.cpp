/*
 * Turns one HTTP request header into an answer header and, for a GET, the path of a file under the
 * root folder. HTTPSERVE_headerEnd tells the caller when a complete header has arrived, and
 * HTTPSERVE_answer then checks it from the request line down to the file itself. The file is not
 * read here; the answer carries its resolved path and length for the caller.
 */
#include "tools/lobby/httpserver.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Error";
  }
}

bool hasNoCase(const std::string& text, const char* needle) {
  std::size_t n = std::strlen(needle);
  for (std::size_t i = 0; i + n <= text.size(); ++i)
    if (strncasecmp(text.data() + i, needle, n) == 0) return true;
  return false;
}

// The short text body is part of header, so a refusal needs no file. For 404 it is "404 Not Found"
// and a line feed, 14 bytes.
HttpAnswer refusal(int status) {
  HttpAnswer a;
  a.status = status;
  std::string body = std::to_string(status) + " " + reason(status) + "\n";
  a.header = "HTTP/1.0 " + std::to_string(status) + " " + reason(status) + "\r\nContent-Type: text/plain\r\n" +
             "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return a;
}

// A path of the request line the folder may serve: '/' then segments of
// printable characters other than '\\' and '%', none of them "." or "..".
bool safePath(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.size() > 255) return false;
  std::size_t start = 1;
  // The <= lets a path ending in '/' produce one last empty segment, which is accepted; an empty
  // segment in the middle, as in "/a//b", is not.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    if (segment.empty() && end != path.size()) return false;
    for (char c : segment)
      if (c <= ' ' || c > '~' || c == '\\' || c == '%') return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

// Returns the header's size including the blank line, 0 while more bytes are needed and -1 when
// the limit is reached without an end. "GET /a HTTP/1.0" followed by two CR LF gives 19.
int HTTPSERVE_headerEnd(const char* bytes, int length) {
  if (!bytes || length <= 0) return 0;
  int limit = length < HTTPSERVE_MAX_HEADER ? length : HTTPSERVE_MAX_HEADER;
  for (int i = 0; i + 4 <= limit; ++i)
    if (std::memcmp(bytes + i, "\r\n\r\n", 4) == 0) return i + 4;
  return length >= HTTPSERVE_MAX_HEADER ? -1 : 0;
}

HttpAnswer HTTPSERVE_answer(const std::string& root, const char* request, int length) {
  if (!request || length <= 0 || length > HTTPSERVE_MAX_HEADER) return refusal(400);
  std::string text(request, static_cast<std::size_t>(length));
  std::size_t eol = text.find("\r\n");
  if (eol == std::string::npos) return refusal(400);
  std::string line = text.substr(0, eol);
  // The request line must have exactly two spaces; if the first is missing, b takes over npos and
  // the next test refuses it.
  std::size_t a = line.find(' '), b = a == std::string::npos ? a : line.find(' ', a + 1);
  if (b == std::string::npos || line.find(' ', b + 1) != std::string::npos) return refusal(400);
  std::string method = line.substr(0, a), target = line.substr(a + 1, b - a - 1), version = line.substr(b + 1);
  if (version != "HTTP/1.0" && version != "HTTP/1.1") return refusal(400);
  if (method != "GET" && method != "HEAD") return refusal(405);
  // A query is cut off and has no influence on the file chosen.
  std::string path = target.substr(0, target.find('?'));
  if (!safePath(path)) return refusal(403);
  if (path == "/") return refusal(404);
  char base[PATH_MAX], real[PATH_MAX];
  if (!realpath(root.c_str(), base)) return refusal(404);
  std::string wanted = std::string(base) + path;
  // Resolves symbolic links, so the comparison below sees where the file really lies. It also
  // fails for a file that does not exist.
  if (!realpath(wanted.c_str(), real)) return refusal(404);
  std::string inside(base);
  // Without the added slash, "/srv/data2/x" would count as inside "/srv/data".
  inside += '/';
  if (std::strncmp(real, inside.c_str(), inside.size()) != 0) return refusal(403);  // a link leads out
  struct stat st {};
  // Folders and devices are answered like missing files.
  if (::stat(real, &st) != 0 || !S_ISREG(st.st_mode)) return refusal(404);
  HttpAnswer answer;
  answer.status = 200;
  // The line feed in front ties the match to the start of a header line.
  answer.keepAlive = hasNoCase(text, "\nConnection: Keep-Alive");
  answer.length = static_cast<std::uint64_t>(st.st_size);
  answer.header = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                  std::to_string(answer.length) + "\r\n" +
                  (answer.keepAlive ? "Connection: Keep-Alive\r\n" : "Connection: close\r\n") + "\r\n";
  // A HEAD request gets the same header, Content-Length included, but no file to send.
  if (method == "GET") answer.file = real;
  return answer;
}
