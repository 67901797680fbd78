// The lobby server's file service: HTTP/1.0 GET and HEAD of the files below
// DATA/http/ (news texts, roster updates). A path is resolved only inside
// that folder: no "..", no absolute path, no symbolic link leading out. A
// request that asks for it keeps the connection open for the next one. The
// request parser works on the received bytes alone so that tests and the
// fuzzer drive it directly.
#pragma once

#include <cstdint>
#include <string>

constexpr int HTTPSERVE_MAX_HEADER = 4096;

// The length of the request header at the start of the bytes (through its
// blank line); 0 while it is incomplete; -1 when it would pass 4,096 bytes.
int HTTPSERVE_headerEnd(const char* bytes, int length);

struct HttpAnswer {
  int status = 400;
  std::string header;   // the whole response header, blank line included
  std::string file;     // the file to send after it (empty: none)
  std::uint64_t length = 0;  // its bytes
  bool keepAlive = false;
};

// Answers one request header (length bytes) against the folder root.
HttpAnswer HTTPSERVE_answer(const std::string& root, const char* request, int length);
