// A lobby peer for the session's and the client's tests: a TLS server on
// 127.0.0.1 (a free port) with a certificate made for the test, serviced on
// the test's own thread. It records every frame it receives, sends frames or
// raw bytes inside TLS on request and, when given the lobby server's
// handler, answers as the server does.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net_fixture.h"
#include "online/lobby/lobbyapi.h"
#include "online/lobby/lobbyframe.h"
#include "online/lobby/lobbytls.h"
#include "tools/lobby/lobbyserver.h"

struct PeerFrame {
  std::uint32_t command, code;
  std::string body;
};

inline std::string makeTempDir() {
  char pattern[] = "/tmp/kova_lobby_XXXXXX";
  const char* d = ::mkdtemp(pattern);
  return d ? d : "/tmp";
}

class LobbyPeer {
 public:
  explicit LobbyPeer(const std::string& dir, const std::string& name = "peer", int fixedPort = 0) {
    certFile = dir + "/" + name + "-cert.pem";
    keyFile = dir + "/" + name + "-key.pem";
    std::string why;
    EXPECT_TRUE(LOBBYTLS_makeCertificate(certFile.c_str(), keyFile.c_str(), &why)) << why;
    context_ = LOBBYTLS_serverContext(certFile.c_str(), keyFile.c_str(), &why);
    EXPECT_NE(context_, nullptr) << why;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(static_cast<std::uint16_t>(fixedPort));
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(::listen(listener_, 8), 0);
    socklen_t n = sizeof at;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &n);
    port_ = ntohs(at.sin_port);
  }
  ~LobbyPeer() {
    dropClient();
    ::close(listener_);
    LOBBYTLS_freeContext(context_);
  }
  int port() const { return port_; }
  // A new certificate on the same port (the old client is dropped).
  void replaceCertificate(const std::string& dir, const std::string& name) {
    dropClient();
    LOBBYTLS_freeContext(context_);
    certFile = dir + "/" + name + "-cert.pem";
    keyFile = dir + "/" + name + "-key.pem";
    std::string why;
    EXPECT_TRUE(LOBBYTLS_makeCertificate(certFile.c_str(), keyFile.c_str(), &why)) << why;
    context_ = LOBBYTLS_serverContext(certFile.c_str(), keyFile.c_str(), &why);
  }
  int accepts() const { return accepts_; }
  bool connected() const { return tls_ && open_; }

  // Accepts, moves bytes, runs the handshake, reads frames and answers them
  // (automatic redirect and key exchange, or the server's handler).
  void service() {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
    if (fd >= 0) {
      dropClient();
      fd_ = fd;
      tls_ = LOBBYTLS_open(context_);
      session = LobbyServerSession{};
      session.peerAddress = 0x7F000001;
      ++accepts_;
    }
    if (!tls_) return;
    std::uint8_t block[16384];
    ssize_t got;
    while ((got = ::recv(fd_, block, sizeof block, 0)) > 0) LOBBYTLS_feed(tls_, block, static_cast<int>(got));
    if (!open_ && LOBBYTLS_handshake(tls_) > 0) open_ = true;
    while (open_) {
      int r = reader_.pull([](void* u, void* d, int c) { return LOBBYTLS_read(static_cast<LobbyTls*>(u), d, c); }, tls_);
      if (r != 1) break;
      PeerFrame f{reader_.command(), reader_.code(), reader_.body()};
      reader_.release();
      frames.push_back(f);
      answer(f);
    }
    if (server)
      for (LobbyReply& r : server->takeOutbox(session.id)) pending_.push_back(std::move(r));
    std::uint64_t now = server ? server->now() : 0;
    while (!pending_.empty() && pending_.front().dueMs <= now) {
      sendFrame(pending_.front().command, pending_.front().code, pending_.front().body);
      pending_.erase(pending_.begin());
    }
    flush();
  }
  void sendFrame(std::uint32_t command, std::uint32_t code, const std::string& body) {
    std::vector<std::uint8_t> bytes;
    LOBBYFRAME_append(&bytes, command, code, body.c_str(), static_cast<int>(body.size()) + 1);
    sendRaw(bytes);
  }
  void sendRaw(const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(tls_);
    LOBBYTLS_write(tls_, bytes.data(), static_cast<int>(bytes.size()));
    flush();
  }
  void dropClient() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    LOBBYTLS_close(tls_);
    tls_ = nullptr;
    open_ = false;
    reader_.release();
  }
  int count(std::uint32_t command) const {
    int n = 0;
    for (const PeerFrame& f : frames) n += f.command == command;
    return n;
  }

  std::string certFile, keyFile;
  std::vector<PeerFrame> frames;
  bool autoHandshake = true;
  LobbyServer* server = nullptr;
  LobbyServerSession session;

 private:
  void answer(const PeerFrame& f) {
    if (server) {
      server->handle(session, f.command, f.code, f.body.c_str(), static_cast<int>(f.body.size()) + 1, &pending_);
      return;
    }
    if (!autoHandshake) return;
    if (f.command == LOBBY_code("@dir")) sendFrame(f.command, 0, "DIRECT=1\nSESS=5\nMASK=AB");
    if (f.command == LOBBY_code("skey")) sendFrame(f.command, 0, "SKEY=$0102030405060708090a0b0c0d0e0f10");
  }
  void flush() {
    std::uint8_t block[16384];
    int n;
    while ((n = LOBBYTLS_drain(tls_, block, sizeof block)) > 0) ::send(fd_, block, static_cast<std::size_t>(n), MSG_NOSIGNAL);
  }

  LobbyTlsContext* context_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  int fd_ = -1;
  LobbyTls* tls_ = nullptr;
  bool open_ = false;
  int accepts_ = 0;
  LobbyFrameReader reader_;
  std::vector<LobbyReply> pending_;
};

// Runs step() and the peer until done() or the time is up.
template <typename Step, typename Done>
bool runUntil(LobbyPeer& peer, Step step, Done done, int ms = 5000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    step();
    peer.service();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A member of the server's lobby whose requests a test hands the handler
// directly: a new account of one persona, logged in from address, with the
// persona chosen.
inline LobbyServerSession lobbyMember(LobbyServer& server, LobbyAccounts& accounts, const char* account,
                                      const char* persona, std::uint32_t address) {
  LobbyAccount a;
  a.name = account;
  a.personas = {persona};
  accounts.add(a);
  LobbyServerSession s;
  s.stage = 2;
  s.account = account;
  s.peerAddress = address;
  std::string body = std::string("PERS=") + persona;
  std::vector<LobbyReply> out;
  server.handle(s, LOBBY_code("pers"), 0, body.c_str(), static_cast<int>(body.size()) + 1, &out);
  EXPECT_TRUE(!out.empty() && out.front().code == 0) << persona;
  return s;
}
