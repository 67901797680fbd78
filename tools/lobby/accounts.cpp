/*
 * Keeps accounts in a map keyed by lower-case name, reads and writes them as TAB-separated lines,
 * and makes and checks their password hashes. Changes to the map stay in memory until save puts a
 * complete new file in place of the old one. A log-in value is first turned back into characters
 * by LOBBYACCT_unscramble, which needs the stored password length, and the result can then go to
 * LOBBYACCT_checkPassword. The name rule and the file format depend on each other, because names
 * must not contain the separators.
 */
#include "tools/lobby/accounts.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "online/lobby/digest.h"

namespace {

// Gives the map key, so names differing only in case are one account. The unsigned cast is needed
// because tolower is undefined for negative values other than EOF.
std::string lower(const std::string& s) {
  std::string t = s;
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

std::string hex(const std::uint8_t* bytes, int n) {
  std::string t;
  char pair[3];
  for (int i = 0; i < n; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    t += pair;
  }
  return t;
}

// Needs exactly 2 * n digits. sscanf alone would also take a blank or a sign, as in " a" or "+a",
// so both characters are tested as hex digits. After a failure out may be partly filled.
bool unhex(const std::string& text, std::uint8_t* out, int n) {
  if (static_cast<int>(text.size()) != 2 * n) return false;
  for (int i = 0; i < n; ++i) {
    unsigned v = 0;
    if (std::sscanf(text.c_str() + 2 * i, "%2x", &v) != 1 || !std::isxdigit(static_cast<unsigned char>(text[2 * i])) ||
        !std::isxdigit(static_cast<unsigned char>(text[2 * i + 1])))
      return false;
    out[i] = static_cast<std::uint8_t>(v);
  }
  return true;
}

// The working table takes 128 * N * r = 128 * 32768 * 8 bytes, or 32 MiB, so the 64 MiB limit
// leaves room. Changing N, r or p makes the stored hashes useless, as the file does not record
// them.
bool scrypt(const char* password, int length, const std::uint8_t salt[16], std::uint8_t out[32]) {
  return EVP_PBE_scrypt(password, static_cast<std::size_t>(length), salt, 16, 1u << 15, 8, 1, 64u << 20, out, 32) == 1;
}

// "Persona=score,s0,...,s15" items separated by ';', each number decimal in
// the 32-bit range, for personas of the account only.
bool readStandings(const std::string& text, LobbyAccount* a) {
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ';')) {
    if (item.empty()) continue;
    std::size_t eq = item.find('=');
    if (eq == std::string::npos) return false;
    std::string persona = item.substr(0, eq);
    bool known = false;
    for (const std::string& p : a->personas) known = known || p == persona;
    // The personas must already be in the account when this runs, or its standings are refused.
    if (!known) return false;
    std::vector<std::int32_t> numbers;
    std::stringstream list(item.substr(eq + 1));
    std::string number;
    while (std::getline(list, number, ',')) {
      char* end = nullptr;
      errno = 0;
      long long v = std::strtoll(number.c_str(), &end, 10);
      // strtoll stops at the terminator of an empty string too, so *end does not reveal one and
      // emptiness is tested separately. errno catches values beyond long long.
      if (number.empty() || *end || errno || v < INT32_MIN || v > INT32_MAX) return false;
      numbers.push_back(static_cast<std::int32_t>(v));
    }
    // One score and 16 statistics.
    if (numbers.size() != 17) return false;
    LobbyStanding& st = a->standings[persona];
    st.score = numbers[0];
    for (int i = 0; i < 16; ++i) st.stats[i] = numbers[static_cast<std::size_t>(i) + 1];
  }
  return true;
}

std::string writeStandings(const LobbyAccount& a) {
  std::string text;
  for (const auto& [persona, st] : a.standings) {
    text += (text.empty() ? "" : ";") + persona + "=" + std::to_string(st.score);
    for (std::int32_t v : st.stats) text += "," + std::to_string(v);
  }
  return text;
}

}  // namespace

// The permitted characters leave out TAB, ',', ';' and '=', which separate the fields, personas
// and standings of an account line.
bool LOBBYACCT_validName(const std::string& name) {
  if (name.empty() || name.size() > 30) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
  return true;
}

// 127 is excluded because LOBBYACCT_unscramble reads it as the end mark, and 30 is the number of
// places in the scrambled form.
std::string LOBBYACCT_passwordProblem(const std::string& password) {
  if (password.empty()) return "the password is empty";
  if (password.size() > 30) return "the password is longer than 30 characters";
  for (char c : password)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
      return "the password holds a character outside the printable ASCII range (32 to 126)";
  return {};
}

// Expects a password that LOBBYACCT_passwordProblem accepts: load refuses lengths outside 1 to 30,
// so another length would make the saved file unreadable. When hashing fails, salt and length have
// already changed.
bool LOBBYACCT_setPassword(LobbyAccount* account, const std::string& password) {
  if (RAND_bytes(account->salt, sizeof account->salt) != 1) return false;
  account->length = static_cast<int>(password.size());
  return scrypt(password.data(), account->length, account->salt, account->hash);
}

bool LOBBYACCT_checkPassword(const LobbyAccount& account, const char* password, int length) {
  std::uint8_t hash[32];
  if (!scrypt(password, length, account.salt, hash)) return false;
  bool same = CRYPTO_memcmp(hash, account.hash, sizeof hash) == 0;
  // The derived hash is wiped from the stack; a plain memset could be optimized away.
  OPENSSL_cleanse(hash, sizeof hash);
  return same && length == account.length;
}

// Clearing all 31 bytes keeps out terminated even with 30 characters. On failure it may hold the
// characters recovered so far.
bool LOBBYACCT_unscramble(const char* scrambled, const std::uint8_t key[16], int length, char out[31]) {
  std::memset(out, 0, 31);
  if (!scrambled || length < 0 || length > 30 || std::strlen(scrambled) != 30) return false;
  SCRAMBLE_State local;
  SCRAMBLE_key(&local, key, 16, 16);
  std::uint8_t r = 0;  // the running byte, as the scrambler keeps it
  // The loop goes one place beyond the password to find the end mark; at length 30 there is no
  // such place. r carries over from step to step, so the places must be taken in order.
  for (int i = 0; i < 30 && i <= length; ++i) {
    SCRAMBLE_stream(&local, &r, 1);
    int o = static_cast<std::uint8_t>(scrambled[i]);
    if (o < 32 || o > 127) return false;
    // Undoes the shift modulo 96; adding 192 keeps the remainder from being negative. With o = 65
    // and r = 10 the difference is -41, which gives 55, the character '7'. Results below 32 stand
    // for 96 to 127, so 5 is 'e' and 31 is the end mark.
    int v = ((o - 32 - 64 - r % 96) % 96 + 192) % 96;
    int c = v < 32 ? v + 96 : v;
    if (i < length) {
      if (c == 127) return false;
      out[i] = static_cast<char>(c);
    } else if (c != 127) {
      return false;  // no end mark after the stored length
    }
  }
  return true;
}

bool LobbyAccounts::load(std::string* why) {
  accounts_.clear();
  std::ifstream in(file_);
  if (!in) return true;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream s(line);
    std::string field;
    while (std::getline(s, field, '\t')) f.push_back(field);
    LobbyAccount a;
    bool ok = (f.size() == 7 || f.size() == 8) && LOBBYACCT_validName(f[0]);
    if (ok) {
      a.name = f[0];
      std::stringstream p(f[1]);
      std::string persona;
      // A persona that breaks the name rule is left out without failing the line, but a standing
      // for it in the last column does fail it.
      while (std::getline(p, persona, ','))
        if (LOBBYACCT_validName(persona)) a.personas.push_back(persona);
      a.mail = f[2];
      a.flags = static_cast<std::uint32_t>(std::strtoul(f[3].c_str(), nullptr, 10));
      a.length = std::atoi(f[4].c_str());
      // f[7] is looked at only when there are 8 fields, and after the personas it is checked
      // against.
      ok = a.length >= 1 && a.length <= 30 && unhex(f[5], a.salt, 16) && unhex(f[6], a.hash, 32) &&
           (f.size() == 7 || readStandings(f[7], &a));
    }
    if (!ok) {
      if (why) *why = file_ + ":" + std::to_string(number) + ": not an account line";
      return false;
    }
    // When two lines have the same name apart from case, the later one wins.
    accounts_[lower(a.name)] = a;
  }
  return true;
}

bool LobbyAccounts::save(std::string* why) const {
  std::string temp = file_ + ".new";
  ::unlink(temp.c_str());
  // O_EXCL refuses an existing file, which is why a leftover is unlinked first. The new file thus
  // starts with mode 0600 before any hash is written to it.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    if (why) *why = "cannot write " + temp;
    return false;
  }
  std::string text = "# name\tpersonas\tmail\tflags\tpassword length\tsalt\tscrypt hash\t[standings]\n";
  for (const auto& [key, a] : accounts_) {
    std::string personas;
    for (const std::string& p : a.personas) personas += (personas.empty() ? "" : ",") + p;
    text += a.name + '\t' + personas + '\t' + a.mail + '\t' + std::to_string(a.flags) + '\t' + std::to_string(a.length) +
            '\t' + hex(a.salt, 16) + '\t' + hex(a.hash, 32) + (a.standings.empty() ? "" : "\t" + writeStandings(a)) + '\n';
  }
  // A short write counts as a failure, so a truncated file does not replace the old one.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // The data is flushed to disk before the rename, so a crash does not leave the real name on
  // unwritten content. Each call stands before "&& ok" so that it runs even after an earlier
  // failure, and the descriptor is closed either way.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = std::rename(temp.c_str(), file_.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    if (why) *why = "cannot write " + file_;
  }
  return ok;
}

// The pointer stays good while other accounts come and go, until this one is removed or load
// clears the map.
LobbyAccount* LobbyAccounts::find(const std::string& name) {
  auto it = accounts_.find(lower(name));
  return it == accounts_.end() ? nullptr : &it->second;
}

// An account already stored under the name is kept unchanged and the result is false.
bool LobbyAccounts::add(const LobbyAccount& account) {
  return accounts_.emplace(lower(account.name), account).second;
}

bool LobbyAccounts::remove(const std::string& name) { return accounts_.erase(lower(name)) > 0; }
