// kova-lobby: the project's own lobby server and its account tool.
//
//   kova-lobby [-c kova-lobby.ini] serve
//   kova-lobby [-c kova-lobby.ini] user add NAME [PERSONA...]
//   kova-lobby [-c kova-lobby.ini] user passwd NAME
//   kova-lobby [-c kova-lobby.ini] user del NAME
//   kova-lobby [-c kova-lobby.ini] user list
//   kova-lobby [-c kova-lobby.ini] cert
//
// The password of "user add" and "user passwd" is read once, from the
// terminal without echo, or else as one line of standard input.
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "online/lobby/lobbytls.h"
#include "tools/lobby/accounts.h"
#include "tools/lobby/lobbyserver.h"

namespace {

// A signal handler receives only the signal number, so it reaches the running server through this
// pointer. main sets it before installing the handlers and clears it once serve returns; a signal
// outside that span finds null and does nothing.
LobbyServer* g_server = nullptr;

void onSignal(int) {
  if (g_server) g_server->stop();
}

int usage() {
  std::fprintf(stderr,
               "usage: kova-lobby [-c kova-lobby.ini] serve | user add NAME [PERSONA...] | user passwd NAME |\n"
               "       user del NAME | user list | user rank NAME PERSONA SCORE [STAT...] | cert\n");
  return 2;
}

// Returns false only when input ends or fails before a line is read. An empty line still returns
// true and is left to LOBBYACCT_passwordProblem. When input is piped, no prompt is printed and the
// terminal settings are not touched.
bool readPassword(std::string* password) {
  bool terminal = ::isatty(0);
  termios saved{};
  if (terminal) {
    std::fprintf(stderr, "Password: ");
    std::fflush(stderr);
    tcgetattr(0, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH drops input typed before the prompt, so stray earlier keys do not become part of
    // the password.
    tcsetattr(0, TCSAFLUSH, &quiet);
  }
  bool ok = static_cast<bool>(std::getline(std::cin, *password));
  if (terminal) {
    // The saved settings go back whether or not the read succeeded; otherwise the user's shell
    // would be left without echo.
    tcsetattr(0, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  // A line piped from a CRLF text keeps its '\r' after getline, and that would silently become
  // part of the hashed password.
  if (!password->empty() && password->back() == '\r') password->pop_back();
  return ok;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "kova-lobby: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string ini = "kova-lobby.ini";
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "-c") {
    ini = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return usage();
  LobbyServerConfig config;
  std::string why;
  if (!LOBBYSERVER_readConfig(ini, &config, &why)) return fail(why);
  ::umask(077);
  ::mkdir(config.data.c_str(), 0700);
  // Handled before the accounts file is loaded, so a certificate can be made even when that file
  // cannot be read. The umask set above already applies to the files created here.
  if (args[0] == "cert") {
    if (!LOBBYTLS_makeCertificate(config.cert.c_str(), config.key.c_str(), &why)) return fail(why);
    std::printf("certificate %s\nkey %s\nSHA-256 fingerprint %s\n", config.cert.c_str(), config.key.c_str(),
                LOBBYTLS_fileFingerprint(config.cert.c_str()).c_str());
    return 0;
  }
  LobbyAccounts accounts(config.data + "/accounts.txt");
  if (!accounts.load(&why)) return fail(why);
  if (args[0] == "serve") {
    LobbyServer server(config, &accounts);
    g_server = &server;
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    // With SIGPIPE ignored, writing to a connection the peer has closed returns an error to the
    // caller instead of ending the whole process.
    signal(SIGPIPE, SIG_IGN);
    bool ok = server.serve(&why);
    // server is destroyed at the end of this block, so the handler must not find its address any
    // more.
    g_server = nullptr;
    return ok ? 0 : fail(why);
  }
  if (args[0] != "user" || args.size() < 2) return usage();
  const std::string& verb = args[1];
  if (verb == "list") {
    for (const auto& [key, a] : accounts.all()) {
      std::string personas;
      for (const std::string& p : a.personas) personas += (personas.empty() ? "" : ",") + p;
      std::printf("%s\t%s\n", a.name.c_str(), personas.c_str());
    }
    return 0;
  }
  if (args.size() < 3) return usage();
  const std::string& name = args[2];
  if (!LOBBYACCT_validName(name)) return fail("a name is 1 to 30 of A-Z a-z 0-9 _ - .: " + name);
  if (verb == "del") {
    if (!accounts.remove(name)) return fail("no account " + name);
    return accounts.save(&why) ? 0 : fail(why);
  }
  if (verb == "rank") {
    // A persona's standing: the score and up to 16 statistics numbers (the rest 0).
    LobbyAccount* ranked = accounts.find(name);
    if (!ranked) return fail("no account " + name);
    // The words are user, rank, NAME, PERSONA and SCORE, which makes 5, followed by 0 to 16
    // statistics: 5 to 21 in total.
    if (args.size() < 5 || args.size() > 5 + 16) return usage();
    auto persona = std::find(ranked->personas.begin(), ranked->personas.end(), args[3]);
    if (persona == ranked->personas.end()) return fail("no persona " + args[3] + " of " + name);
    LobbyStanding standing;
    // Word 4 is the score and word i from 5 on fills stats[i - 5], so word 20 lands in stats[15],
    // the last one.
    for (std::size_t i = 4; i < args.size(); ++i) {
      char* end = nullptr;
      errno = 0;
      long long v = std::strtoll(args[i].c_str(), &end, 10);
      // "12x" stops at 'x' and fails on *end, a value beyond long long sets errno, and 3000000000
      // parses but fails the 32-bit range. Nothing is stored until every word has passed.
      if (args[i].empty() || *end || errno || v < INT32_MIN || v > INT32_MAX) return fail("not a number: " + args[i]);
      (i == 4 ? standing.score : standing.stats[i - 5]) = static_cast<std::int32_t>(v);
    }
    // Replaces the whole earlier standing; statistics are not merged with the old ones.
    ranked->standings[*persona] = standing;
    return accounts.save(&why) ? 0 : fail(why);
  }
  if (verb != "add" && verb != "passwd") return usage();
  LobbyAccount fresh;
  LobbyAccount* account = accounts.find(name);
  if (verb == "add") {
    if (account) return fail("the account " + name + " exists");
    fresh.name = name;
    fresh.personas.push_back(name);
    // The account name is the first persona and at most three more are taken: "user add red a b c
    // d" gives red, a, b and c.
    for (std::size_t i = 3; i < args.size() && fresh.personas.size() < 4; ++i) {
      if (!LOBBYACCT_validName(args[i])) return fail("a persona is 1 to 30 of A-Z a-z 0-9 _ - .: " + args[i]);
      fresh.personas.push_back(args[i]);
    }
    // The new account stays outside accounts until its password is hashed, so a refusal below
    // leaves the list as it was.
    account = &fresh;
  } else if (!account) {
    return fail("no account " + name);
  }
  std::string password;
  if (!readPassword(&password)) return fail("no password given");
  std::string problem = LOBBYACCT_passwordProblem(password);
  if (!problem.empty()) {
    // Both ways out of here wipe the plain password from memory before its string is released.
    OPENSSL_cleanse(password.data(), password.size());
    return fail(problem);
  }
  bool hashed = LOBBYACCT_setPassword(account, password);
  OPENSSL_cleanse(password.data(), password.size());
  if (!hashed) return fail("cannot hash the password");
  if (verb == "add") accounts.add(fresh);
  return accounts.save(&why) ? 0 : fail(why);
}
