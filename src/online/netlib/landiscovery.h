// LAN game discovery: machines on one LAN find each other by broadcasting
// advertisement records of 224 bytes to UDP port 9999. Each names a service,
// a data text, a third text and a list of addresses ("TCP:~1:1024\tUDP:~1:1024",
// "~1" standing for the advertiser as the receiver sees it). Every machine
// keeps a table of what it hears, drops advertisements that are not repeated
// in time, answers queries and lists or looks up advertisements for its
// callers. One discovery object, reference-counted, serves the program.
//
// Record: "gHV", lifetime in seconds (2 to 250), instance stamp (big-endian),
// service name (32), data text (32), third text (32), address list (120);
// texts NUL-terminated within their fields. A query is the magic with the
// service name "?" and everything else zero; an empty address list withdraws.
#pragma once

#include <cstdint>

#include "online/netlib/netlib.h"
#include "online/netlib/socket.h"

namespace Comm {

constexpr int LANDISC_PORT = 9999;
constexpr int LANDISC_RECORD_BYTES = 224;
constexpr int LANDISC_TEXT_BYTES = 32;
constexpr int LANDISC_ADDRESS_BYTES = 120;
constexpr int LANDISC_DEFAULT_LIFETIME = 30;

// Record offsets.
constexpr int LANDISC_LIFETIME = 3;
constexpr int LANDISC_STAMP = 4;
constexpr int LANDISC_SERVICE = 8;
constexpr int LANDISC_DATA = 40;
constexpr int LANDISC_THIRD = 72;
constexpr int LANDISC_ADDRESSES = 104;

struct LanDiscoveryEntry {
  std::uint32_t stamp;
  char service[LANDISC_TEXT_BYTES];
  char data[LANDISC_TEXT_BYTES];  // empty: the entry is free
  char third[LANDISC_TEXT_BYTES];
  char addresses[LANDISC_ADDRESS_BYTES];
  std::uint32_t expiry;
  char senderText[16];
  std::uint32_t senderAddress;  // host order
  std::uint32_t localAddress;   // this machine's address toward the sender, host order
  std::int32_t own;
};

struct LanOwnAdvert {
  std::uint8_t record[LANDISC_RECORD_BYTES];
  std::uint32_t nextSend;
  std::int32_t withdrawn;  // sent once with an empty list at the next poll, then freed
  LanOwnAdvert* next;
};

// Senders whose query was answered lately (one answer a second each).
struct LanQueryAnswer {
  std::uint32_t address;
  std::uint32_t tick;
};
constexpr int LANDISC_QUERY_MEMORY = 16;

struct LanDiscovery {
  OwnerLock lock;
  std::int32_t references;
  LanOwnAdvert* own;
  LanDiscoveryEntry* table;
  std::int32_t capacity;
  std::int32_t queryDue;
  Socket* socket;
  std::uint8_t broadcast[16];
  std::uint32_t changes;
  LanQueryAnswer answered[LANDISC_QUERY_MEMORY];
  // Bad input dropped: records of another length or with an unterminated text.
  std::uint32_t dropped;
};

}  // namespace Comm

// The program's discovery object: the first call creates it with a table of
// `capacity` entries (at least 4); later calls add a reference. Null when no
// socket can be had.
Comm::LanDiscovery* LANDISC_take(int capacity);
// A discovery table apart from the program's object, without a socket: it
// sends nothing and hears only what LANDISC_handleRecord gives it (tests, fuzzing).
Comm::LanDiscovery* LANDISC_createOffline(int capacity);
// The last release withdraws every own advertisement and frees everything.
void LANDISC_release(Comm::LanDiscovery* discovery);
// 0, -1 empty service, -2 empty data text. Lifetime 0 is 30 s.
int LANDISC_advertise(Comm::LanDiscovery* discovery, const char* service, const char* data, const char* third,
                      const char* addresses, int lifetime);
// 0, -1 when no own advertisement matched (null matches any).
int LANDISC_withdraw(Comm::LanDiscovery* discovery, const char* service, const char* data);
// Lines "data\tthird\taddress\n" of the advertisements of a service, one per
// address item whose protocol is in the filter; -1 when outLength is below 5.
int LANDISC_list(Comm::LanDiscovery* discovery, const char* service, const char* filter, char* out, int outLength,
                 int includeOwn);
// The sender (host order) of the first other machine's advertisement that
// matches (null or empty matches any), and this machine's address toward it;
// else the default.
std::uint32_t LANDISC_locate(Comm::LanDiscovery* discovery, const char* service, const char* data,
                             std::uint32_t* ownAddress, std::uint32_t fallback);
// One poll (the socket poller runs it every 100 ms).
void LANDISC_poll(Comm::LanDiscovery* discovery);
// Takes one received record from a sender (a socket address whose bytes
// 8-11 hold nothing of meaning); what the poll does with every datagram.
void LANDISC_handleRecord(Comm::LanDiscovery* discovery, const std::uint8_t* bytes, int length,
                          const std::uint8_t* sender);
