// The game link: two to four machines play one match in lock-step. Every
// machine feeds its input record in once per input frame; the link gathers
// every machine's record into one combined frame and hands all machines the
// same sequence of combined frames. Beside records it carries markers,
// checkpoints, control messages and data blocks (names, versions, seeds, the
// LAN lobby's machine list).
//
// LAN play (type 2) is a star: clients send their records to the host, which
// alone builds combined frames and sends them to everybody. Direct IP (type 3)
// pairs two peers that each build the same frames from both queues.
//
// A link is one `Comm::GameLink`; `COMM_control` and `COMM_service` act on the
// process's default link. Its eight connection slots (the LAN and direct-IP
// set-up) each hold a connection factory or a device handed in, and once
// connected a packet link carrying the link's packets as link kind 5.
//
// Packet (at most 240 bytes; trailing zero bytes of the payload are not sent):
//   0    bits 0-2 sender id, 3-5 kind, 6-7 phase tag (data blocks: piece type)
//   1    queue difference (signed)      2-3  frame stamp (counter, value)
//   4    payload length                  5    sender's connected-machines mask
//   6-7  zero                            8-   payload (at most 232 bytes)
// Everything received is checked before use: a sender id above 3 or other
// than the machine on the packet's slot, a kind a machine may not send, a
// length beyond the payload room, a control code outside 1-7, a checkpoint
// outside 1-31 and data-block pieces that do not fit their announced block
// are dropped and counted.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "online/netlib/landiscovery.h"
#include "online/netlib/netgameutil.h"
#include "online/netlib/packetlink.h"
#include "platform/queue.h"

constexpr int COMM_PACKET_BYTES = 240;
constexpr int COMM_PACKET_HEADER = 8;
constexpr int COMM_PAYLOAD_BYTES = 232;
constexpr int COMM_POOL_ELEMENTS = 1024;
constexpr int COMM_MACHINES = 4;
constexpr int COMM_SLOTS = 8;
constexpr int COMM_PORT = 3658;
constexpr int COMM_NAME_BLOCK = 70;
constexpr int COMM_STATS_BYTES = 3460;
constexpr int COMM_MACHINE_ENTRY = 36;
constexpr int COMM_BLOCK_MAX = 64 * 1024;
constexpr std::uint32_t COMM_SILENCE_MS = 60000;

// Packet kinds.
constexpr int COMM_KIND_INPUT = 1;
constexpr int COMM_KIND_MARKER = 2;
constexpr int COMM_KIND_FRAME = 3;
constexpr int COMM_KIND_CONTROL = 4;
constexpr int COMM_KIND_POSTED = 5;
constexpr int COMM_KIND_DIRECT = 6;

// Data-block piece types (bits 6-7 of byte 0).
constexpr int COMM_PIECE_FIRST = 0;
constexpr int COMM_PIECE_MIDDLE = 1;
constexpr int COMM_PIECE_LAST = 2;
constexpr int COMM_PIECE_SINGLE = 3;

// Error word bits.
constexpr std::int32_t COMM_ERROR_OWN_CHECKPOINT = 1;
constexpr std::int32_t COMM_ERROR_DESYNC = 2;
constexpr std::int32_t COMM_ERROR_DISCONNECTED = 8;
constexpr std::int32_t COMM_ERROR_POOL = 0x10;

// Connection types.
constexpr int COMM_TYPE_MODEM = 1;
constexpr int COMM_TYPE_LAN = 2;
constexpr int COMM_TYPE_IP = 3;

// Connection factory modes of the slots.
constexpr int COMM_MODE_LISTEN = 257;
constexpr int COMM_MODE_CONNECT = 258;

namespace Comm {

// What a link reads of time and how it waits. Ticks are the platform timer's
// (100 a second in the game), milliseconds the net library's device tick.
// wait(n) lets n ticks pass, running the periodic tasks meanwhile (in the
// game the timer thread runs COMM_service on each tick).
struct LinkEnv {
  std::uint32_t (*ticks)(void* user);
  std::uint32_t (*ms)(void* user);
  std::int32_t (*frequency)(void* user);
  void (*wait)(void* user, std::int32_t ticks);
  // Opens a slot's connection: (slot, factory mode, address text) -> 1 opened.
  // The default makes a connection factory; tests hand devices in instead.
  int (*open)(void* user, class GameLink* link, int slot, int mode, const char* address);
  // The LAN discovery object for hosting and listing (the process's by default).
  LanDiscovery* (*takeDiscovery)(void* user);
  void (*releaseDiscovery)(void* user, LanDiscovery* discovery);
  // Starts the net library (null: nothing to start).
  void (*startNetwork)(void* user);
  void* user;
};
// The game's: platform timer, net-library tick, factories and the process's discovery.
const LinkEnv* LINK_defaultEnv();

// A console line of the link (the connection channel).
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One packet element of the pool.
struct PCKTELEM {
  PCKTELEM* next;
  std::uint8_t packet[COMM_PACKET_BYTES];
  std::uint8_t length;    // payload bytes actually sent
  std::uint8_t destMask;  // machines still to receive it
};

// A reassembled data block.
struct INFO {
  std::int32_t sender = 0;
  std::int32_t connection = 0;  // slot + 1; 0 for the host's own post
  std::int32_t direction = 0;   // 0 posted (kind 5), 1 direct (kind 6)
  std::uint16_t crc = 0;
  std::vector<std::uint8_t> bytes;
};

enum class MachineState { Free, New, Connected, Dropped };

struct MACHINE {
  std::int32_t id = 0;
  MachineState state = MachineState::Free;
  bool local = false;
  // The handshake is done: before it only the id request (control code 1) is taken.
  bool verified = false;
  std::int32_t ready = 0;
  std::int32_t checkpoint = 0;
  std::int32_t slot = -1;  // the connection slot; -1 for the local machine
  std::uint8_t nameBlock[COMM_NAME_BLOCK] = {};
  std::uint32_t recordsReceived = 0;
  LockedQueue input{};
  // The block being reassembled from this machine, by direction.
  INFO assembly[2];
  std::uint32_t assemblyTotal[2] = {0, 0};
  bool assembling[2] = {false, false};
};

// A connection slot of the LAN and direct-IP set-up.
struct LinkSlot {
  NetGameUtil* factory = nullptr;
  PacketDevice* device = nullptr;  // a connected device handed in (owned by whoever gave it)
  NetGameLink* link = nullptr;
  char name[33] = {};
  char address[33] = {};
  std::uint32_t lastActivity = 0;
};

// A game listed by LAN discovery.
struct LanGameEntry {
  char name[36];
  std::int32_t players;
  char address[33];
  char port[35];
};

// What was dropped as bad input, by reason (tests and fuzzing read it).
struct LinkDrops {
  std::uint32_t shortPacket, badLength, badSender, badKind, badControl, badCheckpoint, badBlock, badCrc, tag;
  std::uint32_t total() const {
    return shortPacket + badLength + badSender + badKind + badControl + badCheckpoint + badBlock + badCrc + tag;
  }
};

using MessageCallback = std::intptr_t (*)(std::int32_t code, std::int32_t unused, std::intptr_t parameter);

class GameLink {
 public:
  explicit GameLink(const LinkEnv* env = nullptr);
  ~GameLink();
  GameLink(const GameLink&) = delete;
  GameLink& operator=(const GameLink&) = delete;

  // The process's link, which COMM_control and COMM_service act on.
  static GameLink& defaultLink();

  std::intptr_t control(std::int32_t command, std::intptr_t value, std::intptr_t extra);
  // Message callback `code` (0 to 4) with its parameter; 0 when none is set.
  std::intptr_t callMessage(std::int32_t code, std::intptr_t parameter) {
    Lock guard(lock_);
    return callback(code, parameter);
  }
  // The kept peer address and creator flag (commands 44 and 4).
  std::uint32_t peerAddress() const { return peerAddress_; }
  std::int32_t creator() const { return creator_; }
  // One tick: read the slots, time-outs, the out-of-sync check, the frame
  // builder, one packet out.
  void service();

  // The receive callback of the slots: one link packet from slot's machine.
  void receive(int slot, const std::uint8_t* payload, int length);
  // Hands a connected device to a slot in place of a factory; the next
  // command 2 makes its packet link and connects the machine.
  void attachDevice(int slot, PacketDevice* device);
  void attachFactory(int slot, NetGameUtil* util);
  // Closes a slot (its link and factory; a handed-in device is cut, not freed).
  void closeSlot(int slot);
  // Lets a slot's machine go as a lost one (message callback 2) and closes
  // the slot: the machine at the other end finds its link lost.
  void dropSlot(int slot);

  // The LAN and direct-IP set-up of this link's slots.
  int connectIP(int slot, int creator, const char* address);
  // The modem lines (names, listed once through a modem device) and a
  // modem call on slot 0: dialling the number, or answering without one.
  const char* modemName(int index);
  int modemConnect(const char* number, int index);
  void connectPeer(int creator, std::uint32_t address);
  int hostLanGame(const char* name);
  int listLanGames(LanGameEntry* entries, int maximum);
  int joinLanGame(const LanGameEntry& entry);
  int joinLanGameByName(const char* name, const char* address);
  void pollLan();
  int countMachines();
  void setLocalMachineName(const char* name);
  const char* displayName(int index) const { return index >= 0 && index < COMM_SLOTS ? displayNames_[index] : ""; }
  const char* displayAddress(int index) const {
    return index >= 0 && index < COMM_SLOTS ? displayAddresses_[index] : "";
  }
  const char* advertisement() const { return advert_; }
  // Length of the block the last take (commands 33, 35, 36) found.
  std::int32_t lastBlockLength() const { return lastBlockLength_; }
  // Takes a machine list block (36-byte entries) from the machine on slot.
  void takeMachineList(int slot, const std::uint8_t* bytes, int length);
  void shutdownLan();

  // Tests, benchmarks and fuzzing.
  struct Counts {
    std::int32_t send, receive, localInput, freePool, markers, infos;
  };
  Counts counts();
  const LinkDrops& drops() const { return drops_; }
  std::int32_t queueLength(int id);
  const LinkSlot& slot(int index) const { return slots_[index]; }
  std::uint32_t now() const { return env_->ms(env_->user); }
  std::uint32_t ticks() const { return env_->ticks(env_->user); }
  const LinkEnv* env() const { return env_; }

 private:
  static void setExchange(GameLink* link, std::intptr_t on) { link->exchangeOn_ = on ? 1 : 0; }
  using Lock = std::unique_lock<std::recursive_mutex>;

  // Pool and queues.
  PCKTELEM* take();
  void release(PCKTELEM* e);
  void drain(LockedQueue* q);
  void drainAll();
  void header(PCKTELEM* e, int kind, int tag);
  int phaseTag();
  std::intptr_t callback(int code, std::intptr_t parameter);

  // State.
  void initialise();
  void shutdown();
  void resetStateWords();
  void refreshMasks();
  bool isHost() const { return localId() == hostIndex_; }
  bool connected() const { return state_ == 3; }
  std::int32_t localId() const { return local_->id; }
  MACHINE* machineOnSlot(int slot);
  MACHINE* byId(int id);
  void renumber();

  // Sending.
  PCKTELEM* queueControl(int code, std::uint32_t value, int destMask);
  bool sendTo(MACHINE* m, PCKTELEM* e);
  bool sendPacket(PCKTELEM* e);
  void sendOne();
  void buildFrame();
  void checkSync();
  void checkTimeouts();
  void readSlots();
  std::intptr_t sendInputRecord(const std::uint8_t* record, std::intptr_t length);
  std::intptr_t fetchInputRecord(std::uint8_t* buffer);
  std::intptr_t sendMarker(std::intptr_t value);
  std::intptr_t takeMarker(std::intptr_t value);
  std::intptr_t oldestMarker();
  std::intptr_t throttle();

  // Receiving.
  void takeControl(MACHINE* from, const std::uint8_t* p);
  void takePiece(MACHINE* from, int slot, const std::uint8_t* p, int kind);
  void storeBlock(INFO&& info);

  // Data blocks.
  std::intptr_t postBlock(const std::uint8_t* data, std::intptr_t size);
  std::intptr_t takeBlock(std::uint8_t* buffer, std::intptr_t capacity, int direction, bool relay);
  std::intptr_t sendDirect(const std::uint8_t* data, std::intptr_t size);
  std::intptr_t waitDirect(std::uint8_t* buffer, std::intptr_t capacity);
  void queueBlock(const std::uint8_t* data, int size, int kind, std::vector<PCKTELEM*>* out, int destMask);

  // Connections.
  bool checkCreateLink(int slot);
  void allocNewConnection(int slot);
  std::intptr_t handshake();
  void lost(int slot);
  void cleanUp(MACHINE* m);
  std::intptr_t connect();
  void disconnect();
  int startNetwork();
  void closeNetwork();

  // Waiting commands.
  void waitTicks(std::int32_t n);
  void waitReady();
  void flush(void (*cb)(GameLink*, std::intptr_t), std::intptr_t argument);
  std::intptr_t checkpoint();
  std::intptr_t roundTrip(std::intptr_t limit);
  std::intptr_t throughput();
  std::intptr_t setName(const char16_t* name);
  std::intptr_t localAddress(char* buffer);

  const LinkEnv* env_;
  std::recursive_mutex lock_;
  bool initialised_ = false;
  PCKTELEM* pool_ = nullptr;
  LockedQueue freePool_{}, sendQueue_{}, receiveQueue_{}, markerQueue_{};
  std::deque<INFO> infos_;
  MACHINE machines_[COMM_MACHINES];
  MACHINE* local_ = &machines_[0];

  // State words.
  std::int32_t state_ = 0, type_ = 0, creator_ = 0, peerMode_ = 0, hostIndex_ = 0, exchangeOn_ = 0, busy_ = 0;
  std::int32_t error_ = 0, connectedMask_ = 0, hostMachineMask_ = 0, idAssigned_ = 0;
  std::int32_t hostPause_ = 0, connectStarted_ = 0, desync_ = 0;
  std::int32_t lag_ = 0, framesInFlight_ = 0, peerQueueDiff_ = 0, peerLag_ = 0;
  std::uint8_t stampCounter_ = 0, stampValue_ = 0, stamp_[2] = {};
  std::uint32_t lastLagMessage_ = 0;
  std::int32_t roundTrip_ = 0;
  bool roundTripReply_ = false;
  std::uint32_t blockBytes_ = 1, blockTicks_ = 1;
  std::intptr_t callbacks_[5] = {};
  std::uint32_t peerAddress_ = 0;
  std::int32_t modemIndex_ = 0;
  char modemNumber_[61] = {};
  bool modemsListed_ = false;
  char modemNames_[COMM_SLOTS][64] = {};
  char modemAddresses_[COMM_SLOTS][64] = {};
  std::uint8_t nameBlock_[COMM_NAME_BLOCK] = {};
  std::uint8_t stats_[COMM_STATS_BYTES] = {};
  bool networkStarted_ = false;
  std::uint32_t localAddress_ = 0;
  bool localAddressKnown_ = false;
  char localAddressText_[64] = {};
  LinkDrops drops_{};

  // The LAN and direct-IP set-up.
  LinkSlot slots_[COMM_SLOTS];
  bool hosting_ = false, lanLink_ = false;
  char gameName_[36] = {};
  char advert_[64] = {};
  std::int32_t players_ = 0;
  LanDiscovery* discovery_ = nullptr;
  char machineName_[33] = {};
  char displayNames_[COMM_SLOTS][33] = {};
  char displayAddresses_[COMM_SLOTS][33] = {};
  std::uint32_t lastListSent_ = 0;
  NetGameLinkStats keptStats_{};
  std::int32_t lastBlockLength_ = 0;
};

}  // namespace Comm

// The command switch of the process's link: command, buffer or value, size or
// index -> result. Unknown commands return 1.
std::intptr_t COMM_control(std::int32_t command, std::intptr_t value, std::intptr_t extra);
// The per-tick service of the process's link (on the timer thread once command 0 has hooked it in).
void COMM_service();
// Calls message callback `code` (0 to 4) of the process's link.
std::intptr_t COMMMISC_callCallback(std::int32_t code, std::int32_t unused, std::intptr_t parameter);

// Queue lengths of the process's link (tests): send, receive, local input, free pool, markers.
struct CommQueueCounts {
  std::int32_t send, receive, localInput, freePool, markers;
};
CommQueueCounts COMM_queueCounts();
