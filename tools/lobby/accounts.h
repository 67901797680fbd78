// The lobby server's accounts: one line per account in DATA/accounts.txt
// (mode 0600, replaced by rename), holding the name, the personas, the mail
// address, flags and the password as a salted scrypt hash with the
// password's length, never the password itself; an optional last column
// holds the personas' standings ("Persona=score,s0,...,s15;...").
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A persona's standing in the rankings as the operator set it: the score and
// the 16 statistics numbers the online screens show. Play never changes it.
struct LobbyStanding {
  std::int32_t score = 0;
  std::int32_t stats[16] = {};
};

struct LobbyAccount {
  std::string name;
  std::vector<std::string> personas;
  std::string mail;
  std::uint32_t flags = 0;
  int length = 0;               // characters of the password
  std::uint8_t salt[16] = {};   // random per account and password
  std::uint8_t hash[32] = {};   // scrypt (N 2^15, r 8, p 1)
  std::map<std::string, LobbyStanding> standings;  // by persona as written
};

// A name or persona the server accepts: 1 to 30 of A-Z a-z 0-9 _ - .
bool LOBBYACCT_validName(const std::string& name);
// A password the scrambled form carries without collisions: 1 to 30
// characters, each 32..126. Empty when fine, else the reason.
std::string LOBBYACCT_passwordProblem(const std::string& password);
// Fills salt and hash for a password; false when the hash cannot be made.
bool LOBBYACCT_setPassword(LobbyAccount* account, const std::string& password);
// Hashes the candidate with the account's salt and compares in constant time.
bool LOBBYACCT_checkPassword(const LobbyAccount& account, const char* password, int length);

// Recovers the password characters from a scrambled PASS value (30
// characters after '~') with the session key: false unless the stored
// length's prefix is followed by the end mark (or fills all 30 places).
bool LOBBYACCT_unscramble(const char* scrambled, const std::uint8_t key[16], int length, char out[31]);

class LobbyAccounts {
 public:
  explicit LobbyAccounts(std::string file) : file_(std::move(file)) {}
  // Reads the file (a missing file is empty); false with the reason.
  bool load(std::string* why);
  // Writes a new file (0600) and renames it over the old one.
  bool save(std::string* why) const;
  LobbyAccount* find(const std::string& name);
  bool add(const LobbyAccount& account);
  bool remove(const std::string& name);
  const std::map<std::string, LobbyAccount>& all() const { return accounts_; }

 private:
  std::string file_;
  std::map<std::string, LobbyAccount> accounts_;  // by lower-case name
};
