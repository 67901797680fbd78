// The HTTP/1.0 client and the download module: URLs and request texts,
// responses cut anywhere (handed to the client directly), and downloads
// from a canned server on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net_fixture.h"
#include "online/lobby/lobbyconn.h"
#include "online/netlib/httpclient.h"

namespace {

// Answers each connection's request with the next canned response, written
// in the pieces given, then closes it.
class CannedServer {
 public:
  // Port 0 lets the system pick a free port, which getsockname then reads back for url(). The
  // socket listens before the thread starts, so a client may connect before run() reaches accept.
  explicit CannedServer(std::vector<std::vector<std::string>> responses) : responses_(std::move(responses)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(listener_, 4);
    socklen_t n = sizeof at;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &n);
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  // Shutting the listener down makes a waiting accept fail, which ends run(); without that the
  // join below could block for good.
  ~CannedServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  // A piece with this text is not sent. It makes the server keep the connection open in silence,
  // for time-out tests.
  static constexpr const char* kHold = "(hold)";
  std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Request texts in the order the connections were accepted, so requests[i] belongs to
  // responses_[i].
  std::vector<std::string> requests;

 private:
  void run() {
    // One connection is served per canned response, one after another; the thread ends after the
    // last.
    for (const auto& pieces : responses_) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      std::string request;
      char block[512];
      // A request may arrive in several reads, so it is collected until the blank line that ends
      // its header, or until the client closes.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t got = ::recv(fd, block, sizeof block, 0);
        if (got <= 0) break;
        request.append(block, static_cast<std::size_t>(got));
      }
      requests.push_back(request);
      for (const std::string& piece : pieces) {
        if (piece == kHold) {
          // Silent until the client hangs up.
          while (::recv(fd, block, sizeof block, 0) > 0) {
          }
          break;
        }
        ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        // The pause makes it likely that the client receives the pieces in separate reads. TCP
        // itself keeps no such boundaries.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ::close(fd);
    }
  }
  int listener_ = -1;
  int port_ = 0;
  std::vector<std::vector<std::string>> responses_;
  std::thread thread_;
};

class HttpClientTest : public NetLibTest {};

TEST_F(HttpClientTest, UrlsGiveHostPortAndRequestOrTheirRefusal) {
  // The good rows show that leading blanks are skipped, the host keeps its letter case and a
  // missing port means 80. An unsupported scheme, an empty host, an empty port or port 0 gives -1;
  // "http:" without the two slashes gives -2.
  struct Case {
    const char* url;
    int result;
    const char* host;
    int port;
    const char* request;
  } cases[] = {
      {"http://files.example:8080/a?b", 0, "files.example", 8080, "GET /a?b HTTP/1.0\r\n"},
      {"  http://Files.Example/news.txt", 0, "Files.Example", 80, "GET /news.txt HTTP/1.0\r\n"},
      {"ftp://files.example/a", -1, "", 0, ""},
      {"mailto:someone", -1, "", 0, ""},
      {"http:files.example/a", -2, "", 0, ""},
      {"http:///a", -1, "", 0, ""},
      {"http://files.example:/a", -1, "", 0, ""},
      {"http://files.example:0/a", -1, "", 0, ""},
  };
  for (const Case& c : cases) {
    HttpClient* client = HTTPCLIENT_create(2048);
    // An injected response, even an empty one, stands in for the network, so the example hosts are
    // not looked up.
    HTTPCLIENT_inject(client, "", 0, nullptr, 0);
    EXPECT_EQ(HTTPCLIENT_get(client, c.url, HTTP_MODE_GET), c.result) << c.url;
    if (c.result == 0) {
      EXPECT_STREQ(HTTPCLIENT_host(client), c.host);
      EXPECT_EQ(HTTPCLIENT_port(client), c.port);
      // rfind with position 0 tests only for a prefix, so the headers after the request line are
      // left open.
      EXPECT_EQ(std::string(HTTPCLIENT_request(client)).rfind(c.request, 0), 0u) << HTTPCLIENT_request(client);
    } else if (c.result == -1) {
      // A refusal with -1 also leaves the client in the failed state; for -2 only the result is
      // checked.
      EXPECT_EQ(HTTPCLIENT_state(client), HTTP_FAILED) << c.url;
    }
    HTTPCLIENT_destroy(client);
  }
  // A path too long for the buffer.
  HttpClient* client = HTTPCLIENT_create(2048);
  // The request line alone would take 4 + 2001 + 11 = 2016 bytes, leaving 32 of the 2048 for the
  // headers.
  std::string longUrl = "http://h/" + std::string(2000, 'a');
  EXPECT_EQ(HTTPCLIENT_get(client, longUrl.c_str(), HTTP_MODE_GET), -2);
  HTTPCLIENT_destroy(client);
}

// Runs the client over an injected response cut as given; the state and body read.
std::pair<int, std::string> fetch(const std::string& response, std::vector<int> cuts, int mode = HTTP_MODE_GET,
                                  int buffer = 2048) {
  // The cuts are the lengths of successive pieces, so a vector of ones delivers the response byte
  // by byte. The caller's buffer size applies to the client, not to the 700-byte piece used for
  // reading.
  HttpClient* client = HTTPCLIENT_create(buffer);
  HTTPCLIENT_inject(client, response.data(), static_cast<int>(response.size()), cuts.data(),
                    static_cast<int>(cuts.size()));
  EXPECT_EQ(HTTPCLIENT_get(client, "http://h/x", mode), 0);
  std::string body;
  // Service and read take turns, because reading makes room for more of the body. The turn limit
  // keeps a client that makes no progress from hanging the test.
  for (int i = 0; i < 10000 && HTTPCLIENT_state(client) != HTTP_FAILED; ++i) {
    HTTPCLIENT_service(client);
    char piece[700];
    int got = HTTPCLIENT_read(client, piece, 1, sizeof piece);
    if (got > 0) body.append(piece, static_cast<std::size_t>(got));
    // Either code means that no more body will come; other results without data just lead to
    // another turn.
    if (got == -1 || got == -4) break;
  }
  // The state is taken before the client is destroyed, since it cannot be asked afterwards.
  int state = HTTPCLIENT_state(client);
  HTTPCLIENT_destroy(client);
  return {state, body};
}

TEST_F(HttpClientTest, ResponsesCutAnywhereGiveTheBodyAndBrokenOnesFail) {
  const std::string ok = "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789";
  // Cuts of 36, 2 and 3 split the 39-byte header inside both of its last line ends: the first
  // piece stops after a CR, the second holds LF and CR, the third starts with the final LF. A cut
  // of 20 ends one byte into the body "abc". The failing rows expect an empty body, even where
  // some body bytes were sent.
  struct Case {
    const char* name;
    std::string response;
    std::vector<int> cuts;
    int state;
    std::string body;
  } cases[] = {
      {"whole", ok, {}, HTTP_DONE, "0123456789"},
      {"byte by byte", ok, std::vector<int>(ok.size(), 1), HTTP_DONE, "0123456789"},
      {"header split at its blank line", ok, {36, 2, 3}, HTTP_DONE, "0123456789"},
      {"no length: to the close", "HTTP/1.0 200 OK\r\n\r\nabc", {20}, HTTP_DONE, "abc"},
      {"body cut short", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n01234", {}, HTTP_FAILED, ""},
      {"more than announced", "HTTP/1.0 200 OK\r\ncontent-length: 2\r\n\r\n0123", {}, HTTP_FAILED, ""},
      {"not HTTP", "SMTP 200 OK\r\n\r\n", {}, HTTP_FAILED, ""},
      {"unreadable length", "HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n", {}, HTTP_FAILED, ""},
      {"closed in the header", "HTTP/1.0 200 OK\r\nContent-", {}, HTTP_FAILED, ""},
      {"closed before a byte", "", {}, HTTP_FAILED, ""},
      {"header beyond the buffer", "HTTP/1.0 200 OK\r\nX: " + std::string(5000, 'a') + "\r\n\r\n", {}, HTTP_FAILED,
       ""},
      {"status line beyond the buffer", "HTTP/1.0 200 " + std::string(3000, 'O') + "\r\n\r\n", {}, HTTP_FAILED, ""},
  };
  for (const Case& c : cases) {
    auto [state, body] = fetch(c.response, c.cuts);
    EXPECT_EQ(state, c.state) << c.name;
    EXPECT_EQ(body, c.body) << c.name;
  }
  // A body larger than the buffer comes through the reader in turns.
  std::string big(10000, 'z');
  // 10000 bytes are nearly five times the 2048-byte buffer, so this passes only if space that has
  // been read is used again.
  auto [state, body] = fetch("HTTP/1.0 200 OK\r\nContent-Length: 10000\r\n\r\n" + big, {});
  EXPECT_EQ(state, HTTP_DONE);
  EXPECT_EQ(body, big);
}

TEST_F(HttpClientTest, InfoAndHeadRequests) {
  HttpClient* client = HTTPCLIENT_create(2048);
  // The response announces three body bytes but carries none. For a HEAD request that is complete,
  // so the client must finish without waiting for them.
  const std::string r = "HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\nConnection: close\r\n\r\n";
  HTTPCLIENT_inject(client, r.data(), static_cast<int>(r.size()), nullptr, 0);
  EXPECT_EQ(HTTPCLIENT_info(client, netlibCode("body")), -2) << "not ready before a request";
  ASSERT_EQ(HTTPCLIENT_get(client, "http://h/missing", HTTP_MODE_HEAD), 0);
  EXPECT_EQ(std::string(HTTPCLIENT_request(client)).rfind("HEAD /missing HTTP/1.0\r\n", 0), 0u);
  HTTPCLIENT_service(client);
  EXPECT_EQ(HTTPCLIENT_state(client), HTTP_DONE);
  EXPECT_EQ(HTTPCLIENT_info(client, netlibCode("done")), 1);
  // A 404 is still a completed exchange: the state is done, and the caller learns of the status
  // only through this code.
  EXPECT_EQ(HTTPCLIENT_info(client, netlibCode("code")), 404);
  EXPECT_EQ(HTTPCLIENT_info(client, netlibCode("body")), 3);
  // The header size counts everything through the blank line, here the whole 64-byte response.
  EXPECT_EQ(HTTPCLIENT_info(client, netlibCode("head")), static_cast<int>(r.size()));
  // No date header was sent, which is reported as 0.
  EXPECT_EQ(HTTPCLIENT_info(client, netlibCode("date")), 0);
  EXPECT_EQ(HTTPCLIENT_info(client, netlibCode("mode")), HTTP_MODE_HEAD);
  EXPECT_EQ(HTTPCLIENT_read(client, nullptr, 1, 10), -4);
  HTTPCLIENT_destroy(client);
}

// Polls a download to its end (or 10 s): the last state and progress.
std::pair<int, int> runDownload(HttpDownload* d, void* buffer) {
  std::int32_t progress = 0;
  int state = HTTPDL_WAITING;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    state = HTTPDL_poll(d, buffer, &progress);
    // Receiving with progress 100 is the successful end; there is no separate state for it here,
    // so state and progress must be looked at together.
    if (state == HTTPDL_FAILED || (state == HTTPDL_RECEIVING && progress == 100)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {state, progress};
}

TEST_F(HttpClientTest, DownloadsFillTheCallersBufferOnlyWhenTheBodyFits) {
  const std::string big(300000, 'b');
  CannedServer server({
      {"HTTP/1.0 200 OK\r\nCon", "tent-Length: 10\r\n\r\n01234", "56789"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 300000\r\n\r\n" + big},
      {"HTTP/1.0 200 OK\r\n\r\nno length"},
      {"HTTP/1.0 403 Forbidden\r\nContent-Length: 3\r\n\r\nno\n"},
  });
  // Only the first download succeeds. The second announces 300000 bytes for a 100000-byte buffer,
  // the third gives no length to check against the buffer, and the fourth answers 403.
  struct Case {
    const char* path;
    int state;
    int progress;
  } cases[] = {{"/ten", HTTPDL_RECEIVING, 100}, {"/big", HTTPDL_FAILED, 0}, {"/plain", HTTPDL_FAILED, 0},
               {"/../accounts.txt", HTTPDL_FAILED, 0}};
  for (const Case& c : cases) {
    // The fill value 0xAA does not occur in any of the served bodies, so a changed byte shows that
    // the download wrote there.
    std::vector<std::uint8_t> buffer(100000, 0xAA);
    HttpDownload* d = HTTPDL_create(server.url(c.path).c_str(), static_cast<int>(buffer.size()), buffer.data(), 7);
    ASSERT_NE(d, nullptr);
    auto [state, progress] = runDownload(d, buffer.data());
    EXPECT_EQ(state, c.state) << c.path;
    EXPECT_EQ(progress, c.progress) << c.path;
    if (c.state == HTTPDL_RECEIVING) {
      EXPECT_EQ(HTTPDL_size(d), 10);
      EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 10), "0123456789");
    }
    // Index 10 is the first byte after the ten-byte body of the good case.
    EXPECT_EQ(buffer[10], 0xAA) << c.path << ": nothing beyond the body is written";
    if (c.state == HTTPDL_FAILED) {
      EXPECT_EQ(buffer[0], 0xAA) << c.path << ": no body byte is stored";
    }
    HTTPDL_destroy(d);
  }
  // The failed downloads sent their requests too; they were turned down on the response, not
  // beforehand.
  ASSERT_EQ(server.requests.size(), 4u);
  EXPECT_EQ(server.requests[0].rfind("GET /ten HTTP/1.0\r\nAccept: */*\r\n", 0), 0u) << server.requests[0];
  // An unsupported scheme is refused at creation, so there is no download object to destroy.
  EXPECT_EQ(HTTPDL_create("gopher://x/", 10, nullptr, 0), nullptr);
}

// Milliseconds for the lobby clock, moved only by the test, so a 30-second time-out can be checked
// without waiting.
std::uint32_t g_clock = 5000;
std::uint32_t manualClock() { return g_clock; }

TEST_F(HttpClientTest, AHeaderThatNeverCompletesFailsAtItsTimeOut) {
  CannedServer server(std::vector<std::vector<std::string>>{{"HTTP/1.0 200 OK\r\nContent-", CannedServer::kHold}});
  // Installed before the download is created, so its waiting time is measured on the manual clock
  // from the start.
  LOBBYCONN_setClock(manualClock);
  std::vector<std::uint8_t> buffer(100, 0xAA);
  HttpDownload* d = HTTPDL_create(server.url("/slow").c_str(), 100, buffer.data(), 0);
  ASSERT_NE(d, nullptr);
  std::int32_t progress = 0;
  // Half a second of real time: the header's start arrives, its end never does.
  for (int i = 0; i < 100; ++i) {
    // The manual clock stands still during this loop, so the real time that passes must not count
    // towards the time-out.
    ASSERT_EQ(HTTPDL_poll(d, buffer.data(), &progress), HTTPDL_WAITING);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The limit is exact: 29999 ms after the start the download still waits, and at 30000 ms it
  // fails.
  g_clock += 29999;
  EXPECT_EQ(HTTPDL_poll(d, buffer.data(), &progress), HTTPDL_WAITING);
  g_clock += 1;
  EXPECT_EQ(HTTPDL_poll(d, buffer.data(), &progress), HTTPDL_FAILED);
  // The time-out also fails the HTTP client underneath, not just the download that owns it.
  EXPECT_EQ(HTTPCLIENT_state(HTTPDL_client(d)), HTTP_FAILED);
  HTTPDL_destroy(d);
  // Puts the default clock back, because the setting is global and would otherwise reach later
  // tests.
  LOBBYCONN_setClock(nullptr);
}

}  // namespace
