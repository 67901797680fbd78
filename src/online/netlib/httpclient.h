// A small polled HTTP/1.0 client and the download module on top of it. The
// client resolves the host on a lookup thread, connects a non-blocking
// stream socket, sends one GET or HEAD request, reads the status line and the
// header fields it needs and hands the body out of its own fixed buffer; a
// connection the server keeps open serves the next request to the same host.
// The download wraps one client for one URL and fills the caller's buffer,
// reporting progress in per cent. Main thread only; nothing blocks. Its
// deadlines follow the lobby connection's millisecond clock (LOBBYCONN_now),
// which tests may set.
#pragma once

#include <cstdint>

struct HttpClient;
struct HttpDownload;

// Client states.
constexpr int HTTP_IDLE = 0;
constexpr int HTTP_RESOLVING = 1;
constexpr int HTTP_CONNECTING = 2;
constexpr int HTTP_SENDING = 3;
constexpr int HTTP_WAITING = 4;
constexpr int HTTP_HEADER = 5;
constexpr int HTTP_BODY = 6;
constexpr int HTTP_DONE = 7;
constexpr int HTTP_FAILED = 8;

// Request modes.
constexpr int HTTP_MODE_HEAD = 1;
constexpr int HTTP_MODE_GET_WITH_HEADER = 2;
constexpr int HTTP_MODE_GET = 3;
constexpr int HTTP_MODE_GET_DISCARD = 4;

// A buffer below 2,048 bytes is raised to it. Null when memory is short.
HttpClient* HTTPCLIENT_create(int bufferSize);
void HTTPCLIENT_destroy(HttpClient* client);
// Shuts the socket down both ways and closes it.
void HTTPCLIENT_close(HttpClient* client);
// 0 started; -1 a scheme other than http, no host or port 0 (state 8); -2 no
// "//" after the scheme, or a request too long for the buffer.
int HTTPCLIENT_get(HttpClient* client, const char* url, int mode);
void HTTPCLIENT_service(HttpClient* client);
// Selectors: `done` 1 done, -1 failed, else 0; `data` 1 in states 6 and 7,
// -1 failed, else 0; `mode`; in states 6 and 7 `body` the content length
// (-1 absent), `code` the status code, `date` 0, `head` the header length,
// others 0; failed -1; any other state -2.
std::int32_t HTTPCLIENT_info(HttpClient* client, std::uint32_t selector);
// Bytes given (copied to out when it is not null); 0 not enough yet; -1 end
// of the body; -2 failed; -3 not ready; -4 a HEAD request.
int HTTPCLIENT_read(HttpClient* client, void* out, int minimum, int maximum);
int HTTPCLIENT_state(const HttpClient* client);
// The request text last built (tests) and the host and port parsed.
const char* HTTPCLIENT_request(const HttpClient* client);
const char* HTTPCLIENT_host(const HttpClient* client);
int HTTPCLIENT_port(const HttpClient* client);
// Hands the client a response as though the server had sent it (tests and
// the fuzzer): the client skips the network, takes the bytes in the cuts
// given (each a byte count; the rest in one piece) and sees the end as the
// server closing.
void HTTPCLIENT_inject(HttpClient* client, const void* bytes, int length, const int* cuts, int cutCount);

// Download states.
constexpr int HTTPDL_RECEIVING = 0;
constexpr int HTTPDL_WAITING = 1;
constexpr int HTTPDL_CANNOT = 2;
constexpr int HTTPDL_FAILED = 3;

// Starts a GET of the URL into the caller's buffer of capacity bytes; null
// when the URL is refused or memory is short. The value is the caller's.
HttpDownload* HTTPDL_create(const char* url, int capacity, void* buffer, std::int32_t value);
// Advances the download; the state. Progress: per cent of the body received
// (0 while its size is unknown). A body longer than the capacity, a response
// without a Content-Length or with a status other than 2xx fails (3).
int HTTPDL_poll(HttpDownload* download, void* buffer, std::int32_t* progress);
void HTTPDL_destroy(HttpDownload* download);
std::int32_t HTTPDL_size(const HttpDownload* download);
std::int32_t HTTPDL_received(const HttpDownload* download);
HttpClient* HTTPDL_client(HttpDownload* download);
