/*
 * Works from a poll that drains the datagram socket into the table of heard advertisements, sweeps
 * out stale entries and then sends the own advertisements that are due. Advertising, withdrawing,
 * listing and looking up take the object's lock, so they can run beside that poll. A withdrawal or
 * an answer to a query is only noted at first and goes out in a poll; the last release sends its
 * withdrawals itself. The shared pointer has a separate mutex, which is taken before the object's
 * lock where both are needed.
 */
#include "online/netlib/landiscovery.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "port/clock.h"

namespace {

using Comm::LanDiscovery;
using Comm::LanDiscoveryEntry;
using Comm::LanOwnAdvert;

constexpr std::uint32_t kPollIntervalMs = 100;
// A new advertisement goes out at once and again after this time; from then on it repeats once per
// lifetime.
constexpr std::uint32_t kFirstRepeatMs = 250;
// Serves twice: as the shortest time between two answers to one sender, and as the longest an own
// advertisement still waits once a query is accepted.
constexpr std::uint32_t kQueryAnswerMs = 1000;
constexpr std::uint32_t kExpiryGraceMs = 1000;
constexpr int kMinimumCapacity = 4;

std::mutex g_objectMutex;
LanDiscovery* g_object = nullptr;
std::uint32_t g_lastStamp = 0;

std::uint32_t now() { return port::tickCount(); }

// Compares by signed difference, so it holds across the wrap of the 32-bit tick as long as both
// times lie less than 2^31 ms apart. With t = 5 and due = 0xFFFFFFFB the difference is 10, so the
// time has passed.
bool passed(std::uint32_t t, std::uint32_t due) { return static_cast<std::int32_t>(t - due) >= 0; }

int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
// Ignores case for ASCII letters only. The loop stops at the first terminator, so the last
// comparison is true only when both texts end there: "ab" and "abc" differ.
bool sameText(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// Clears the whole field first, so a short text leaves no stray bytes in a record sent out, and
// LANDISC_advertise can compare address lists with memcmp. A long text is cut to size - 1 bytes,
// which keeps the terminator; null gives an empty field.
void copyText(char* out, int size, const char* text) {
  std::memset(out, 0, static_cast<std::size_t>(size));
  if (!text) return;
  std::size_t n = std::strlen(text);
  if (n > static_cast<std::size_t>(size - 1)) n = static_cast<std::size_t>(size - 1);
  std::memcpy(out, text, n);
}

// A text field of a received record, taken only when terminated inside it.
bool fieldText(const std::uint8_t* field, int size, char* out) {
  // The bytes come from the network, so the terminator is looked for within this field only; a
  // plain string copy could run on into the next one.
  const void* end = std::memchr(field, 0, static_cast<std::size_t>(size));
  if (!end) return false;
  std::memcpy(out, field, static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - field) + 1);
  return true;
}

// Bytes 4 to 7 of an IPv4 socket address are in network order: 1, 2, 3, 4 give 0x01020304.
std::uint32_t addressOf(const std::uint8_t* sa) {
  return std::uint32_t(sa[4]) << 24 | std::uint32_t(sa[5]) << 16 | std::uint32_t(sa[6]) << 8 | sa[7];
}

// An offline object has no socket, so sending on it does nothing.
void sendRecord(LanDiscovery* d, const std::uint8_t* record) {
  if (d->socket) NETLIB_socketSend(d->socket, record, Comm::LANDISC_RECORD_BYTES, 0, d->broadcast, 16);
}

void sendQuery(LanDiscovery* d) {
  std::uint8_t query[Comm::LANDISC_RECORD_BYTES] = {'g', 'H', 'V'};
  query[Comm::LANDISC_SERVICE] = '?';
  sendRecord(d, query);
}

// Sends an own advertisement once more with an empty address list.
void sendWithdrawal(LanDiscovery* d, LanOwnAdvert* a) {
  // Only the address list is cleared. Stamp, service and data stay, because receivers find the
  // entry to drop by those three. The record is then of no further use, and both callers free it.
  std::memset(a->record + Comm::LANDISC_ADDRESSES, 0, Comm::LANDISC_ADDRESS_BYTES);
  sendRecord(d, a->record);
}

void clearEntry(LanDiscovery* d, LanDiscoveryEntry* e) {
  std::memset(e, 0, sizeof *e);
  ++d->changes;
}

// One answer a second to each sender's queries.
bool mayAnswer(LanDiscovery* d, std::uint32_t sender, std::uint32_t t) {
  Comm::LanQueryAnswer* slot = &d->answered[0];
  for (Comm::LanQueryAnswer& a : d->answered) {
    if (a.address == sender) {
      // A refusal leaves the tick alone, so a sender that keeps asking is answered again one
      // second after the last answer, not after its last query.
      if (t - a.tick < kQueryAnswerMs) return false;
      slot = &a;
      break;
    }
    if (a.tick - slot->tick > 0x80000000u || a.address == 0) slot = &a;  // the oldest or an empty one
  }
  slot->address = sender;
  slot->tick = t;
  return true;
}

int pollCallback(Comm::Socket*, int, void* user) {
  auto* d = static_cast<LanDiscovery*>(user);
  // Only tries the lock: while a caller holds it this round is skipped and the socket poller is
  // not held up. LANDISC_poll takes the same lock again, so the lock has to admit its owner twice.
  if (!NETLIB_lockTry(&d->lock)) return 0;
  LANDISC_poll(d);
  NETLIB_unlock(&d->lock);
  return 0;
}

// Sets neither the own list, the socket nor the table entries and relies on zeroed memory for
// them: an empty data text marks a free entry, a null socket an offline object.
LanDiscovery* allocate(int capacity) {
  if (capacity < kMinimumCapacity) capacity = kMinimumCapacity;
  auto* d = static_cast<LanDiscovery*>(NETLIB_alloc(sizeof(LanDiscovery)));
  if (!d) return nullptr;
  d->table = static_cast<LanDiscoveryEntry*>(NETLIB_alloc(sizeof(LanDiscoveryEntry) * static_cast<std::size_t>(capacity)));
  if (!d->table) {
    NETLIB_free(d);
    return nullptr;
  }
  d->capacity = capacity;
  d->changes = 1;
  d->references = 1;
  NETLIB_lockInit(&d->lock);
  return d;
}

LanDiscovery* create(int capacity) {
  LanDiscovery* d = allocate(capacity);
  if (!d) return nullptr;
  d->socket = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_DATAGRAM, 0);
  if (!d->socket) {
    // LANDISC_take holds g_objectMutex here, but g_object is still null, so the release does not
    // try to lock it a second time.
    LANDISC_release(d);
    return nullptr;
  }
  // A second copy on the same machine cannot have the port: it still sends.
  std::uint8_t any[16];
  NETLIB_fillAddress(any, ":9999");
  NETLIB_socketBind(d->socket, any, sizeof any);
  NETLIB_fillAddress(d->broadcast, "255.255.255.255:9999");
  // Makes the first poll repeat the query sent below, since a single datagram may be lost.
  d->queryDue = 1;
  // The broadcast address and queryDue are set before this, because the callback uses both.
  NETLIB_socketSetCallback(d->socket, 0, kPollIntervalMs, d, pollCallback);
  sendQuery(d);
  return d;
}

}  // namespace

LanDiscovery* LANDISC_take(int capacity) {
  std::lock_guard<std::mutex> guard(g_objectMutex);
  // The capacity of a later call is ignored; the table keeps its first size.
  if (g_object) {
    NetLibLockGuard lock(&g_object->lock);
    ++g_object->references;
    return g_object;
  }
  // A failed creation leaves g_object null, so the next call tries again.
  g_object = create(capacity);
  return g_object;
}

LanDiscovery* LANDISC_createOffline(int capacity) { return allocate(capacity); }

void LANDISC_release(LanDiscovery* d) {
  if (!d) return;
  std::unique_lock<std::mutex> guard(g_objectMutex, std::defer_lock);
  // Held until g_object is cleared at the end, so LANDISC_take cannot hand out the object while it
  // is being freed.
  if (d == g_object) guard.lock();
  {
    // The scope gives the lock back before it is destroyed below. The withdrawals go out inside
    // it, while the socket is still open.
    NetLibLockGuard lock(&d->lock);
    if (--d->references > 0) return;
    while (LanOwnAdvert* a = d->own) {
      d->own = a->next;
      sendWithdrawal(d, a);
      NETLIB_free(a);
    }
  }
  NETLIB_socketClose(d->socket);  // also waits out a poll in progress
  NETLIB_lockDestroy(&d->lock);
  NETLIB_free(d->table);
  NETLIB_free(d);
  if (g_object == d) g_object = nullptr;
}

int LANDISC_advertise(LanDiscovery* d, const char* service, const char* data, const char* third,
                      const char* addresses, int lifetime) {
  if (!service || !*service) return -1;
  if (!data || !*data) return -2;
  // Keeps the value within the record's single lifetime byte: 1 becomes 2, 300 becomes 250.
  if (lifetime == 0) lifetime = Comm::LANDISC_DEFAULT_LIFETIME;
  if (lifetime < 2) lifetime = 2;
  if (lifetime > 250) lifetime = 250;
  NetLibLockGuard lock(&d->lock);
  char list[Comm::LANDISC_ADDRESS_BYTES];
  copyText(list, sizeof list, addresses);
  for (LanOwnAdvert* a = d->own; a; a = a->next) {
    // A withdrawn advertisement still waiting for its last sending is passed over, so advertising
    // the same texts again makes a new record instead of reviving it.
    if (a->withdrawn || !sameText(reinterpret_cast<char*>(a->record + Comm::LANDISC_SERVICE), service) ||
        !sameText(reinterpret_cast<char*>(a->record + Comm::LANDISC_DATA), data))
      continue;
    // Service and data identify an advertisement. For a known one only a changed address list is
    // taken over, and the next poll sends it.
    if (std::memcmp(a->record + Comm::LANDISC_ADDRESSES, list, sizeof list) != 0) {
      std::memcpy(a->record + Comm::LANDISC_ADDRESSES, list, sizeof list);
      a->nextSend = now();
    }
    return 0;
  }
  auto* a = static_cast<LanOwnAdvert*>(NETLIB_alloc(sizeof(LanOwnAdvert)));
  if (!a) return 0;
  std::uint8_t* r = a->record;
  r[0] = 'g', r[1] = 'H', r[2] = 'V';
  r[Comm::LANDISC_LIFETIME] = static_cast<std::uint8_t>(lifetime);
  // The creation tick, made unique among this machine's advertisements.
  std::uint32_t stamp = now();
  if (stamp == g_lastStamp) ++stamp;
  g_lastStamp = stamp;
  for (int i = 0; i < 4; ++i) r[Comm::LANDISC_STAMP + i] = static_cast<std::uint8_t>(stamp >> (24 - 8 * i));
  copyText(reinterpret_cast<char*>(r + Comm::LANDISC_SERVICE), Comm::LANDISC_TEXT_BYTES, service);
  copyText(reinterpret_cast<char*>(r + Comm::LANDISC_DATA), Comm::LANDISC_TEXT_BYTES, data);
  copyText(reinterpret_cast<char*>(r + Comm::LANDISC_THIRD), Comm::LANDISC_TEXT_BYTES, third);
  std::memcpy(r + Comm::LANDISC_ADDRESSES, list, sizeof list);
  sendRecord(d, r);
  a->nextSend = now() + kFirstRepeatMs;
  a->next = d->own;
  d->own = a;
  return 0;
}

int LANDISC_withdraw(LanDiscovery* d, const char* service, const char* data) {
  NetLibLockGuard lock(&d->lock);
  for (LanOwnAdvert* a = d->own; a; a = a->next) {
    if (a->withdrawn) continue;
    if (service && !sameText(reinterpret_cast<char*>(a->record + Comm::LANDISC_SERVICE), service)) continue;
    if (data && !sameText(reinterpret_cast<char*>(a->record + Comm::LANDISC_DATA), data)) continue;
    // Marks the first match only; the next poll sends the withdrawal and frees the record. To
    // withdraw several, a caller repeats the call until it returns -1.
    a->withdrawn = 1;
    return 0;
  }
  return -1;
}

void LANDISC_handleRecord(LanDiscovery* d, const std::uint8_t* r, int length, const std::uint8_t* sender) {
  NetLibLockGuard lock(&d->lock);
  if (length != Comm::LANDISC_RECORD_BYTES) {
    ++d->dropped;
    return;
  }
  if (r[0] != 'g' || r[1] != 'H' || r[2] != 'V' || r[Comm::LANDISC_SERVICE] == 0) return;
  // Gathered apart from the table, so a record with a bad field changes no entry.
  LanDiscoveryEntry in{};
  if (!fieldText(r + Comm::LANDISC_SERVICE, Comm::LANDISC_TEXT_BYTES, in.service) ||
      !fieldText(r + Comm::LANDISC_DATA, Comm::LANDISC_TEXT_BYTES, in.data) ||
      !fieldText(r + Comm::LANDISC_THIRD, Comm::LANDISC_TEXT_BYTES, in.third) ||
      !fieldText(r + Comm::LANDISC_ADDRESSES, Comm::LANDISC_ADDRESS_BYTES, in.addresses)) {
    ++d->dropped;
    return;
  }
  std::uint32_t t = now();
  std::uint8_t local[16] = {};
  std::uint8_t from[16];
  std::memcpy(from, sender, sizeof from);
  std::memset(from + 8, 0, 8);
  NETLIB_localAddressFor(local, sizeof local, from, sizeof from);
  std::uint32_t senderAddress = addressOf(from);
  std::uint32_t localAddress = addressOf(local);
  bool own = senderAddress == localAddress && std::memcmp(local + 2, from + 2, 2) == 0;
  if (std::strcmp(in.service, "?") == 0) {
    if (!mayAnswer(d, senderAddress, t)) return;
    // Brings later sendings forward to one second from now and leaves earlier ones alone: one due
    // in 20 s goes out after 1 s, one due in 400 ms keeps its time.
    for (LanOwnAdvert* a = d->own; a; a = a->next)
      if (!passed(t + kQueryAnswerMs, a->nextSend)) a->nextSend = t + kQueryAnswerMs;
    return;
  }
  if (!in.data[0]) return;
  in.stamp = std::uint32_t(r[4]) << 24 | std::uint32_t(r[5]) << 16 | std::uint32_t(r[6]) << 8 | r[7];
  LanDiscoveryEntry* entry = nullptr;
  LanDiscoveryEntry* free = nullptr;
  // Goes on past the first free entry, because the matching one may lie behind it and the
  // advertisement would then be listed twice.
  for (int i = 0; i < d->capacity && !entry; ++i) {
    LanDiscoveryEntry* e = &d->table[i];
    if (!e->data[0]) {
      if (!free) free = e;
    } else if (e->stamp == in.stamp && sameText(e->service, in.service) && sameText(e->data, in.data)) {
      entry = e;
    }
  }
  if (!entry) {
    if (!free) return;  // a full table takes nothing new until entries expire
    entry = free;
    clearEntry(d, entry);
    entry->stamp = in.stamp;
    std::memcpy(entry->service, in.service, sizeof in.service);
    std::memcpy(entry->data, in.data, sizeof in.data);
    std::memcpy(entry->third, in.third, sizeof in.third);
  }
  // Done for new and known entries alike. An empty list is stored as it comes, and the sweep in
  // LANDISC_poll then drops the entry.
  std::memcpy(entry->addresses, in.addresses, sizeof in.addresses);
  // Two lifetimes and the grace: a lifetime of 30 gives 61,000 ms. The sender repeats every 30 s,
  // so one lost repeat does not drop the entry.
  entry->expiry = t + r[Comm::LANDISC_LIFETIME] * 2000u + kExpiryGraceMs;
  entry->own = own;
  entry->senderAddress = senderAddress;
  entry->localAddress = localAddress;
  NETLIB_formatDotted(from, entry->senderText, sizeof entry->senderText);
  ++d->changes;
}

void LANDISC_poll(LanDiscovery* d) {
  NetLibLockGuard lock(&d->lock);
  std::uint32_t t = now();
  if (d->socket) {
    if (d->queryDue) {
      sendQuery(d);
      d->queryDue = 0;
    }
    for (;;) {
      // One byte more than a record: a longer datagram shows as one.
      std::uint8_t record[Comm::LANDISC_RECORD_BYTES + 1];
      std::uint8_t sender[16] = {};
      int senderLength = sizeof sender;
      int n = NETLIB_socketRecv(d->socket, record, sizeof record, 0, sender, &senderLength);
      // Zero or a result below NETLIB_CLOSED ends the loop. Another negative result is passed on
      // as length 0, which counts as dropped, and reading goes on.
      if (n == 0 || n < NETLIB_CLOSED) break;
      LANDISC_handleRecord(d, record, n < 0 ? 0 : n, sender);
    }
  }
  // Comes after the receive loop, so a repeat already waiting in the socket renews its entry
  // before it is judged, and a withdrawal takes effect in the same poll.
  for (int i = 0; i < d->capacity; ++i) {
    LanDiscoveryEntry* e = &d->table[i];
    if (e->data[0] && (!e->addresses[0] || e->expiry == 0 || passed(t, e->expiry))) clearEntry(d, e);
  }
  // p is the link leading to the current record, so removing the head needs no special case. After
  // a removal p stays put, as it already leads to the next record.
  for (LanOwnAdvert** p = &d->own; *p;) {
    LanOwnAdvert* a = *p;
    if (a->withdrawn) {
      *p = a->next;
      sendWithdrawal(d, a);
      NETLIB_free(a);
      continue;
    }
    if (passed(t, a->nextSend)) {
      sendRecord(d, a->record);
      // Counted from this sending rather than from the time it was due, so a late poll causes no
      // burst of catching up.
      a->nextSend = t + a->record[Comm::LANDISC_LIFETIME] * 1000u;
    }
    p = &a->next;
  }
}

int LANDISC_list(LanDiscovery* d, const char* service, const char* filter, char* out, int outLength,
                 int includeOwn) {
  // Five bytes hold the "...\n" mark and its terminator. Each line added below leaves that much
  // room, so the mark fits whenever it is needed.
  if (!out || outLength < 5) return -1;
  NetLibLockGuard lock(&d->lock);
  int used = 0, lines = 0;
  out[0] = 0;
  for (int i = 0; i < d->capacity; ++i) {
    const LanDiscoveryEntry* e = &d->table[i];
    if (!e->data[0] || !service || !sameText(e->service, service) || (e->own && !includeOwn)) continue;
    const char* item = e->addresses;
    while (*item) {
      const char* end = std::strchr(item, '\t');
      int n = end ? static_cast<int>(end - item) : static_cast<int>(std::strlen(item));
      std::string_view text(item, static_cast<std::size_t>(n));
      // Moves on before the checks, so each continue below goes to the next item.
      item += end ? n + 1 : n;
      // An item needs three characters, a colon and something after it: "TCP:~1:1024" passes,
      // "TCP:" does not.
      if (n <= 4 || text[3] != ':') continue;
      if (filter && *filter && !std::strstr(filter, std::string(text.substr(0, 3)).c_str())) continue;
      if (text.find("~2") != std::string_view::npos) continue;
      std::string address(text);
      // Ends because the dotted sender text holds no "~1". Without a sender text the mark stays
      // and the check below skips the item.
      for (std::size_t at; (at = address.find("~1")) != std::string::npos;) {
        if (!e->senderText[0]) break;
        address.replace(at, 2, e->senderText);
      }
      if (address.find("~1") != std::string::npos) continue;
      std::string line = std::string(e->data) + "\t" + e->third + "\t" + address + "\n";
      // With outLength 100 and 60 bytes used, a line of 35 fits (60 + 35 + 5 = 100) and one of 36
      // does not. The mark then follows the last whole line and is not counted in the result.
      if (used + static_cast<int>(line.size()) + 5 > outLength) {
        std::memcpy(out + used, "...\n", 5);
        return lines;
      }
      std::memcpy(out + used, line.c_str(), line.size() + 1);
      used += static_cast<int>(line.size());
      ++lines;
    }
  }
  return lines;
}

std::uint32_t LANDISC_locate(LanDiscovery* d, const char* service, const char* data, std::uint32_t* ownAddress,
                             std::uint32_t fallback) {
  NetLibLockGuard lock(&d->lock);
  for (int i = 0; i < d->capacity; ++i) {
    const LanDiscoveryEntry* e = &d->table[i];
    if (!e->data[0] || e->own || !e->senderAddress) continue;
    if (service && *service && !sameText(e->service, service)) continue;
    if (data && *data && !sameText(e->data, data)) continue;
    // Written only on a match, the first in table order; when the fallback is returned it keeps
    // its old value.
    if (ownAddress) *ownAddress = e->localAddress;
    return e->senderAddress;
  }
  return fallback;
}
