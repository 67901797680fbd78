// The lobby server's buddy service: the same frames as the lobby inside TLS,
// with upper-case commands. A persona logs in with the one-use ticket the
// lobby's log-in answer handed out (never the password), keeps a buddy list,
// an ignore list and private blocks in DATA/buddies/, announces its presence
// to those who list it and exchanges short messages with online personas.
// The handler is separate from the network loop so that tests and the fuzzer
// drive it with frames directly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/lobby/accounts.h"
#include "tools/lobby/lobbyserver.h"

struct BuddyServerSession {
  int id = 0;
  bool authed = false;
  bool closing = false;  // DISC asked for the end
  std::string persona;
  std::string show = "DISC";
  std::string prod;
  std::string stat;
};

class BuddyServer {
 public:
  using Clock = std::function<std::uint64_t()>;
  // data: the folder whose buddies/ holds the rosters.
  BuddyServer(std::string data, LobbyAccounts* accounts, Clock clock = {});
  // A fresh ticket of 32 hex digits for the account, valid 5 minutes, once.
  std::string issueTicket(const std::string& account);
  void handle(BuddyServerSession& session, std::uint32_t command, std::uint32_t code, const char* body, int length,
              std::vector<LobbyReply>* out);
  // The connection ended: its watchers see the persona go.
  void drop(BuddyServerSession& session);
  std::vector<LobbyReply> takeOutbox(int sessionId);
  void setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }
  // Whether owner's ignore list or private blocks hold other.
  bool shuts(const std::string& owner, const std::string& other);

 private:
  struct Roster {
    bool loaded = false;
    std::map<std::string, std::pair<std::string, std::string>> buddies;  // by lower name: name, group
    std::map<std::string, std::string> ignored;                          // by lower name
    std::map<std::string, std::string> blocked;                          // by lower name
  };
  struct Ticket {
    std::string account;  // lower case
    std::uint64_t until;
  };
  void say(const std::string& line) const;
  void reply(std::vector<LobbyReply>* out, std::uint32_t command, const char* code, const std::string& body);
  void authenticate(BuddyServerSession& s, const char* body, std::vector<LobbyReply>* out);
  Roster& roster(const std::string& persona);
  bool save(const std::string& persona);
  // The persona's name as the accounts write it; empty when there is none.
  std::string knownPersona(const std::string& name) const;
  std::string presenceText(const BuddyServerSession& s) const;
  void tellWatchers(const BuddyServerSession& s);

  std::string data_;
  LobbyAccounts* accounts_;
  Clock clock_;
  std::function<void(const std::string&)> log_;
  int nextId_ = 0;
  std::map<std::string, Ticket> tickets_;
  std::map<std::string, Roster> rosters_;                    // by lower persona
  std::map<std::string, BuddyServerSession*> online_;        // by lower persona
  std::map<int, std::vector<LobbyReply>> outbox_;
};
