// The project's own lobby server (kova-lobby serve): it speaks the game's
// lobby frames inside TLS 1.3, answers the redirect, the key exchange,
// log-in, personas, news, lost-password and report requests, keeps rooms,
// chat, ranking snapshots and the requests to play (challenges and quick
// matches) that it pairs into matches, and sends a keep-alive every 20 s. Beside it the same loop runs the buddy service
// (buddyserver.h, on BUDDY_PORT) and the file service (httpserver.h, plain
// HTTP on HTTP_PORT, serving DATA/http/). The handler is separate from the network loop so
// that tests and the fuzzer drive it with frames directly.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/lobby/accounts.h"

struct LobbyServerConfig {
  std::string listen = "127.0.0.1";
  int port = 10400;
  int buddyPort = 10401;  // 0: no buddy service
  int httpPort = 10480;   // 0: no file service
  std::string publicHost;  // how clients reach this machine; default LISTEN
  std::string data = ".";
  std::string cert;  // default DATA/lobby-cert.pem
  std::string key;   // default DATA/lobby-key.pem
  std::string downText;
};
// Reads kova-lobby.ini (KEY=value lines, '#' or ';' comments); a missing
// file gives the defaults with DATA its folder. False with the reason.
bool LOBBYSERVER_readConfig(const std::string& file, LobbyServerConfig* config, std::string* why);

struct LobbyReply {
  std::uint32_t command;
  std::uint32_t code;
  std::string body;
  std::uint64_t dueMs;  // sent when the clock reaches it (a refused log-in waits 1 s)
};

// One connection's state.
struct LobbyServerSession {
  int stage = 0;  // 0 new, 1 keyed, 2 logged in
  std::uint8_t key[16] = {};
  std::string account;
  std::string persona;
  std::uint32_t peerAddress = 0;
  int id = 0;  // the server's number for the connection, from its first frame
};

// A session with a selected persona, as the other sessions see it.
struct LobbyMember {
  std::string persona;
  std::uint32_t address = 0;
  int room = -1;
};

// A room: the standing rooms of DATA/rooms.txt and those users create (their
// password kept hashed as account passwords are).
struct LobbyRoom {
  int id = 0;
  std::string name;
  bool created = false;
  bool locked = false;
  LobbyAccount lock;  // salt and hash of the password when locked
  int capacity = 50;
  std::set<int> members;  // session ids
};

class BuddyServer;

class LobbyServer {
 public:
  using Clock = std::function<std::uint64_t()>;
  LobbyServer(LobbyServerConfig config, LobbyAccounts* accounts, Clock clock = {});
  ~LobbyServer();
  // The buddy service, whose tickets the log-in answer hands out.
  BuddyServer& buddy() { return *buddy_; }
  // Handles one frame; its replies are appended to out.
  void handle(LobbyServerSession& session, std::uint32_t command, std::uint32_t code, const char* body, int length,
              std::vector<LobbyReply>* out);
  // Runs the network loop until stop() (from a signal); false with the reason.
  bool serve(std::string* why);
  void stop() { running_ = false; }
  // The log of the lobby and its buddy service.
  void setLog(std::function<void(const std::string&)> log);
  std::uint64_t now() const { return clock_(); }
  // The frames waiting for another session (chat, users coming and going).
  std::vector<LobbyReply> takeOutbox(int sessionId);
  // A connection ends: its persona leaves its room and the lobby.
  void drop(LobbyServerSession& session);
  const std::map<int, LobbyRoom>& rooms() const { return rooms_; }
  // How long a request to play waits for the other side's.
  static constexpr std::uint64_t kPlayWaitMs = 30000;

 private:
  void say(const std::string& line) const;
  void reply(std::vector<LobbyReply>* out, std::uint32_t command, const char* code, const std::string& body,
             std::uint64_t delay = 0);
  void authenticate(LobbyServerSession& s, const char* body, std::vector<LobbyReply>* out);
  bool locked(const std::string& name);
  void countFailure(const std::string& name);
  std::string newsText(int kind) const;
  void loadRooms();
  bool lobbyRequest(LobbyServerSession& s, std::uint32_t command, const char* body, std::vector<LobbyReply>* out);
  void moveTo(int id, int room, std::uint32_t command, std::vector<LobbyReply>* out);
  std::string roomText(const LobbyRoom& r) const;
  // A persona's standing as the accounts file keeps it: score, packed
  // statistics (empty when none are kept) and rank (1 for the highest
  // score; 0 below a score of 1).
  struct Standing {
    std::string persona;
    std::int32_t score = 0;
    std::int32_t rank = 0;
    std::string stats;
  };
  std::vector<Standing> standings() const;
  Standing standing(const std::string& persona) const;
  std::string userText(int id, bool own) const;
  std::string whoText(int id);
  // The online member of a persona (0: none).
  int memberByPersona(const std::string& persona) const;
  // Whether receiver's ignore list or private blocks hold sender.
  bool ignoredBy(int receiver, const std::string& sender);
  void challengeRequest(LobbyServerSession& s, const char* body, std::vector<LobbyReply>* out);
  void quickRequest(LobbyServerSession& s, const char* body, std::vector<LobbyReply>* out);
  // Sends both members the play record of their match.
  void arrange(int host, int guest, const std::string& p1);
  void toRoom(int room, int except, std::uint32_t command, const std::string& body);
  void toEveryone(std::uint32_t command, const std::string& body);
  void send(int sessionId, std::uint32_t command, const std::string& body);

  LobbyServerConfig config_;
  LobbyAccounts* accounts_;
  Clock clock_;
  std::function<void(const std::string&)> log_;
  std::map<std::string, std::deque<std::uint64_t>> failures_;  // by lower-case name
  std::map<std::string, std::uint64_t> lockedUntil_;
  volatile bool running_ = true;
  std::int32_t sessions_ = 0;
  int nextSessionId_ = 0;
  int nextRoomId_ = 1;
  std::map<int, LobbyRoom> rooms_;
  std::map<int, LobbyMember> online_;  // by session id
  std::map<int, std::vector<LobbyReply>> outbox_;
  // A member's request to play another (chal): the other, the side it takes,
  // the tournament text and when it was asked.
  struct PlayRequest {
    int other = 0;
    bool host = false;
    std::string p1;
    std::uint64_t at = 0;
  };
  std::map<int, PlayRequest> playRequests_;  // by session id
  std::vector<int> quickQueue_;              // session ids, oldest first
  std::uint32_t matches_ = 0;
  std::unique_ptr<BuddyServer> buddy_;
};
