/*
 * Runs the link between up to four machines in a match: it services the connections, moves packets
 * between queues and joins the machines' input records into frames. A local record goes through
 * sendInputRecord to the send queue; once service() has handled it there, the LAN host or a peer
 * keeps it in its input queue, where buildFrame combines it with the others' records into the
 * frame that fetchInputRecord hands out. Packets come from one fixed pool and return to it after
 * use. lock_ guards the shared state and is taken again by nested calls, so it must be recursive.
 * Waiting commands let go of it between checks, so that service() can run meanwhile.
 */
#include "online/gamelink/gamelink.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>

#include "online/netlib/socket.h"
#include "platform/cpu.h"
#include "platform/wstr.h"
#include "platform/calllog.h"
#include "platform/checksum.h"
#include "platform/config.h"
#include "platform/inputcmd.h"
#include "platform/print.h"
#include "platform/timer.h"
#include "port/clock.h"

namespace Comm {

namespace {

// A quarter of the payload, so that one record from each of the four machines fits side by side in
// a single frame.
constexpr int kRecordMax = COMM_PAYLOAD_BYTES / COMM_MACHINES;  // 58
constexpr int kLinkBuffer = 16384;
// Payload of the piece that announces a long block: one byte left at zero, the CRC in two bytes,
// the total size in four.
constexpr int kFirstPiecePayload = 7;

// Without a running timer (tools, tests of single parts) ticks follow the millisecond clock.
std::uint32_t defaultTicks(void*) { return TIMER_frequency() > 0 ? TIMER_ticks() : port::tickCount() / 10; }
std::uint32_t defaultMs(void*) { return port::tickCount(); }
// A stopped timer reports no usable frequency; the fallback keeps the rate handed to throughput()
// above zero.
std::int32_t defaultFrequency(void*) {
  std::int32_t f = TIMER_frequency();
  return f > 0 ? f : TIMER_DEFAULT_FREQUENCY;
}
// Without a timer each turn services the link and then lets 10 ms pass, which is one tick of the
// fallback in defaultTicks. Waiting 20 ticks therefore means 20 service calls and 200 ms on the
// same clock.
void defaultWait(void*, std::int32_t ticks) {
  if (TIMER_frequency() > 0) {
    TIMER_waitTicks(ticks);
  } else {
    // No timer runs (tools, tests of the shell without one): the link's own
    // service stands in for the tick hook.
    for (std::int32_t i = 0; i < ticks; ++i) {
      COMM_service();
      if (port::clockIsManual()) port::clockAdvance(10);
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}
// Returns 1 as soon as the connection attempt has been started, not when it is up; checkCreateLink
// polls the factory for the finished device. The slot keeps the factory from here on and closeSlot
// destroys it.
int defaultOpen(void*, GameLink* link, int slot, int mode, const char* address) {
  NetGameUtil* util = NetGameUtilCreate();
  if (!util) return 0;
  NetGameUtilConnect(util, mode, address);
  link->attachFactory(slot, util);
  return 1;
}
LanDiscovery* defaultTake(void*) { return LANDISC_take(16); }
void defaultRelease(void*, LanDiscovery* d) { LANDISC_release(d); }
void defaultStart(void*) { NETLIB_start(); }

const LinkEnv kDefaultEnv = {defaultTicks, defaultMs,   defaultFrequency, defaultWait, defaultOpen,
                             defaultTake,  defaultRelease, defaultStart,   nullptr};

// Byte 0 of a packet holds the tag in its top two bits, the kind in the next three and the
// sender's id in the low three. Tag 2, kind 3 and sender 1 make 128 + 24 + 1 = 153.
int kindOf(const std::uint8_t* p) { return (p[0] >> 3) & 7; }
int senderOf(const std::uint8_t* p) { return p[0] & 7; }
int tagOf(const std::uint8_t* p) { return p[0] >> 6; }

void put32(std::uint8_t* p, std::uint32_t v) { BYTES_writeLE(p, v, 4); }

}  // namespace

const LinkEnv* LINK_defaultEnv() { return &kDefaultEnv; }

void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PRINT_vprint(PRINT_CONNECTION, format, args);
  va_end(args);
}

GameLink& GameLink::defaultLink() {
  static GameLink link;
  return link;
}

// A null environment selects the platform defaults. The ids start as 0 to 3 and are later only
// swapped or renumbered, so a lookup of any id from 0 to 3 finds a record.
GameLink::GameLink(const LinkEnv* env) : env_(env ? env : &kDefaultEnv) {
  for (int i = 0; i < COMM_MACHINES; ++i) machines_[i].id = i;
}

GameLink::~GameLink() { shutdown(); }

// --- Pool and queues -------------------------------------------------------------------

PCKTELEM* GameLink::take() {
  auto* e = static_cast<PCKTELEM*>(QUEUE_popFront(&freePool_));
  if (!e) {
    // An empty pool is remembered as an error bit besides the null result, and checkSync compares
    // nothing while an error is set.
    error_ |= COMM_ERROR_POOL;
    return nullptr;
  }
  // The clearing matters: elements are reused, sendTo cuts trailing zeros, and a frame leaves the
  // places of machines that are not connected untouched.
  std::memset(e->packet, 0, sizeof e->packet);
  e->length = 0;
  e->destMask = 0;
  return e;
}

// An element sits in one queue at a time or is held by one caller, so whoever takes it out of a
// queue must queue it again or release it here.
void GameLink::release(PCKTELEM* e) { QUEUE_pushBack(&freePool_, e); }

void GameLink::drain(LockedQueue* q) {
  while (auto* e = static_cast<PCKTELEM*>(QUEUE_popFront(q))) release(e);
}

// Gives the packets of the queues back to the pool. Completed data blocks in infos_ are not
// touched, so they survive a flush.
void GameLink::drainAll() {
  drain(&receiveQueue_);
  drain(&sendQueue_);
  drain(&markerQueue_);
  for (MACHINE& m : machines_) drain(&m.input);
}

// An unset callback answers 0. Code 0 asks for the current phase and runs for nearly every packet
// built, which is why it alone is not logged.
std::intptr_t GameLink::callback(int code, std::intptr_t parameter) {
  if (code < 0 || code > 4) return 0;
  if (code != 0) say("COMMMISC_callCallback: msgCode <%d> msgParam <%d>\n", code, static_cast<int>(parameter));
  if (!callbacks_[code]) return 0;
  return reinterpret_cast<MessageCallback>(callbacks_[code])(code, 0, parameter);
}

// Cut to two bits because that is all the room the tag has in byte 0.
int GameLink::phaseTag() { return static_cast<int>(callback(0, 0)) & 3; }

// Byte 4, the payload length, is left to the caller. The tag is the phase for input, frames,
// markers and control messages, but the piece type for data blocks. Byte 5 names the machines in
// the game and is 0 from a LAN client, which does not decide that.
void GameLink::header(PCKTELEM* e, int kind, int tag) {
  e->packet[0] = static_cast<std::uint8_t>((tag << 6) | (kind << 3) | (localId() & 7));
  e->packet[2] = stamp_[0];
  e->packet[3] = stamp_[1];
  e->packet[5] = static_cast<std::uint8_t>((isHost() || peerMode_) ? (connectedMask_ | (1 << localId())) : 0);
}

// --- State -----------------------------------------------------------------------------

void GameLink::initialise() {
  // Set before the early return, so a repeated call still switches the exchange back on.
  exchangeOn_ = 1;
  if (initialised_) return;
  pool_ = new PCKTELEM[COMM_POOL_ELEMENTS];
  QUEUE_init(&freePool_, nullptr, nullptr);
  QUEUE_init(&sendQueue_, nullptr, nullptr);
  QUEUE_init(&receiveQueue_, nullptr, nullptr);
  QUEUE_init(&markerQueue_, nullptr, nullptr);
  for (MACHINE& m : machines_) QUEUE_init(&m.input, nullptr, nullptr);
  for (int i = 0; i < COMM_POOL_ELEMENTS; ++i) QUEUE_pushBack(&freePool_, &pool_[i]);
  renumber();
  resetStateWords();
  initialised_ = true;
}

// disconnect() comes first and without the lock, since it waits for ticks. Clearing initialised_
// before the queues are destroyed makes later calls of the locked entry points return early.
void GameLink::shutdown() {
  if (!initialised_) return;
  disconnect();
  Lock guard(lock_);
  for (int s = 0; s < COMM_SLOTS; ++s) closeSlot(s);
  shutdownLan();
  drainAll();
  infos_.clear();
  initialised_ = false;
  QUEUE_destroy(&freePool_);
  QUEUE_destroy(&sendQueue_);
  QUEUE_destroy(&receiveQueue_);
  QUEUE_destroy(&markerQueue_);
  for (MACHINE& m : machines_) QUEUE_destroy(&m.input);
  delete[] pool_;
  pool_ = nullptr;
}

void GameLink::resetStateWords() {
  busy_ = 0;
  peerMode_ = 0;
  state_ = 0;
  idAssigned_ = 0;
  hostIndex_ = 0;
  error_ = 0;
  connectedMask_ = 0;
  hostMachineMask_ = 0;
  local_->checkpoint = 0;
  framesInFlight_ = 0;
  lag_ = peerLag_ = peerQueueDiff_ = 0;
  hostPause_ = 0;
}

// Must run after any change of a machine's state or id. With machines 1 and 3 connected the mask
// is 2 + 8 = 10; a host with id 0 adds its own bit and gets 11. A LAN client leaves
// hostMachineMask_ to what the host's packets say.
void GameLink::refreshMasks() {
  connectedMask_ = 0;
  for (MACHINE& m : machines_)
    if (!m.local && m.state == MachineState::Connected) connectedMask_ |= 1 << m.id;
  // The host (and a peer) knows the machines in the game before any frame says so.
  if (isHost() || peerMode_) hostMachineMask_ = connectedMask_ | (1 << localId());
}

// Skips dropped machines, so a second loss on the same slot does not go through the machine's
// clean-up and callbacks again.
MACHINE* GameLink::machineOnSlot(int slot) {
  for (MACHINE& m : machines_)
    if (!m.local && m.slot == slot && (m.state == MachineState::New || m.state == MachineState::Connected)) return &m;
  return nullptr;
}

MACHINE* GameLink::byId(int id) {
  for (MACHINE& m : machines_)
    if (m.id == id) return &m;
  return nullptr;
}

// The local machine takes id 0 and the others 1, 2, 3.
void GameLink::renumber() {
  int next = 1;
  for (MACHINE& m : machines_) {
    m.local = &m == local_;
    m.id = m.local ? 0 : next++;
  }
}

// Gives the local machine `id`, swapping with the record that holds it.
static void swapIds(MACHINE* local, MACHINE* other) {
  // Swapping rather than assigning keeps the four ids distinct.
  if (other && other != local) std::swap(local->id, other->id);
}

// --- Sending ---------------------------------------------------------------------------

PCKTELEM* GameLink::queueControl(int code, std::uint32_t value, int destMask) {
  PCKTELEM* e = take();
  if (!e) return nullptr;
  // The payload is the code followed by a 32-bit little-endian value. The length says 7, but
  // sendTo cuts the zeros at the end: code 3 with value 5 travels as the two bytes 3 and 5.
  e->packet[COMM_PACKET_HEADER] = static_cast<std::uint8_t>(code);
  put32(e->packet + COMM_PACKET_HEADER + 1, value);
  e->packet[4] = 7;
  header(e, COMM_KIND_CONTROL, phaseTag());
  e->destMask = static_cast<std::uint8_t>(destMask);
  QUEUE_pushBack(&sendQueue_, e);
  return e;
}

bool GameLink::sendTo(MACHINE* m, PCKTELEM* e) {
  LinkSlot& s = slots_[m->slot];
  if (!s.link) return false;
  int payload = e->packet[4];
  if (payload > COMM_PAYLOAD_BYTES) payload = COMM_PAYLOAD_BYTES;
  while (payload > 1 && e->packet[COMM_PACKET_HEADER + payload - 1] == 0) --payload;
  // One byte is kept even when the payload is all zeros, because receive() refuses a packet
  // without any. Byte 4 still holds the full length, from which the receiver restores the zeros.
  if (payload < 1) payload = 1;
  e->length = static_cast<std::uint8_t>(payload);
  int own = QUEUE_count(&local_->input);
  // Tells the receiver how many more of our own records than of its records are waiting here; the
  // clamp keeps the number within a signed byte. throttle() on the other side reads it.
  int diff = std::clamp(own - QUEUE_count(&m->input), -100, 100);
  e->packet[1] = static_cast<std::uint8_t>(static_cast<std::int8_t>(diff));
  int size = COMM_PACKET_HEADER + payload;
  std::uint8_t wire[4 + COMM_PACKET_BYTES];
  // The first two bytes give the distance to the next entry, rounded down to a multiple of four,
  // and the fourth gives the real size. A size of 13 yields (13 + 23) & ~3 = 36. readSlots steps
  // by the first and copies by the second.
  wire[0] = static_cast<std::uint8_t>((size + 23) & ~3);
  wire[1] = static_cast<std::uint8_t>(((size + 23) & ~3) >> 8);
  wire[2] = LINK_KIND_DATA;
  wire[3] = static_cast<std::uint8_t>(size);
  std::memcpy(wire + 4, e->packet, static_cast<std::size_t>(size));
  return NETGAMELINK_send(s.link, wire, 1) == 1;
}

// Sends to every connected machine still in the destination mask, in id
// order; stops at the first send that fails. True when nobody is left.
bool GameLink::sendPacket(PCKTELEM* e) {
  for (int id = 0; id < COMM_MACHINES; ++id) {
    if (!(e->destMask & (1 << id))) continue;
    MACHINE* m = byId(id);
    if (!m || m->local || m->state != MachineState::Connected) {
      // A machine that has left is struck from the mask, otherwise the packet would stay at the
      // head of the queue forever.
      e->destMask &= static_cast<std::uint8_t>(~(1 << id));
      continue;
    }
    if (!sendTo(m, e)) return false;
    // Clearing the bit after each success means that a retry after a failed send resumes with the
    // machines still missing and sends no one a second copy.
    e->destMask &= static_cast<std::uint8_t>(~(1 << id));
  }
  return true;
}

// Handles at most one packet per service call.
void GameLink::sendOne() {
  auto* e = static_cast<PCKTELEM*>(QUEUE_popFront(&sendQueue_));
  if (!e) {
    std::uint32_t now = ticks();
    // With nothing else to send, a lag report goes out at most every 100 ticks. It is queued here
    // and leaves with a later call; at the other end it also renews the slot's lastActivity, as
    // any data packet does.
    if (connected() && now - lastLagMessage_ >= 100) {
      lastLagMessage_ = now;
      queueControl(7, static_cast<std::uint32_t>(lag_), connectedMask_);
    }
    return;
  }
  int kind = kindOf(e->packet);
  bool lanHost = isHost() && !peerMode_;
  // The LAN host's own record is not sent; it waits in the local input queue until buildFrame
  // merges it with the clients' records.
  if (kind == COMM_KIND_INPUT && lanHost) {
    QUEUE_pushBack(&local_->input, e);
    return;
  }
  if (!sendPacket(e)) {
    // Back to the front, not the end, so packets keep their order when the connection cannot take
    // more for now.
    QUEUE_pushFront(&sendQueue_, e);
    return;
  }
  switch (kind) {
    case COMM_KIND_INPUT:
      // A peer keeps its own record for buildFrame, but only after the others have been sent it.
      if (peerMode_ && exchangeOn_) {
        QUEUE_pushBack(&local_->input, e);
        return;
      }
      // A LAN client counts the records it has sent; receive() counts down with each frame of the
      // host, and throttle() limits the difference.
      if (!peerMode_) ++framesInFlight_;
      break;
    case COMM_KIND_MARKER:
    case COMM_KIND_FRAME:
      // The sender does not get its own packet back from the network, so it queues the element for
      // fetchInputRecord itself, in the same order as the others see it.
      if (isHost() || peerMode_) {
        QUEUE_pushBack(&receiveQueue_, e);
        return;
      }
      break;
    default:
      break;
  }
  release(e);
}

// Takes one record from each machine and lays them out by id. It runs on the LAN host, and on
// peers while the exchange is on.
void GameLink::buildFrame() {
  std::int32_t localCount = QUEUE_count(&local_->input);
  std::int32_t smallest = localCount;
  bool someEmpty = false;
  if (connected()) {
    for (int id = 0; id < COMM_MACHINES; ++id) {
      MACHINE* m = byId(id);
      if (m->local || m->state != MachineState::Connected) continue;
      std::int32_t n = QUEUE_count(&m->input);
      smallest = std::min(smallest, n);
      if (n == 0) {
        someEmpty = true;
        break;
      }
    }
  }
  // How far this machine is ahead of the slowest: with 5 records here and 3 and 4 from the others
  // the lag is 2. It is updated even when no frame can be built.
  lag_ = localCount - smallest;
  // While the exchange is on, a frame waits until every connected machine has delivered a record;
  // building one earlier would leave out somebody's input for that step.
  if (localCount == 0 || (exchangeOn_ && someEmpty)) return;
  PCKTELEM* frame = take();
  if (!frame) return;
  auto* record = static_cast<PCKTELEM*>(QUEUE_popFront(&local_->input));
  int n = std::clamp<int>(record->packet[4], 1, kRecordMax);
  // The local record's length sets the width of every place. At 10 bytes, machine 2's record
  // starts at payload byte 20, and a LAN frame is 40 bytes long.
  std::memcpy(frame->packet + COMM_PACKET_HEADER + localId() * n, record->packet + COMM_PACKET_HEADER,
              static_cast<std::size_t>(n));
  frame->packet[4] = static_cast<std::uint8_t>((connected() && !peerMode_) ? 4 * n : n);
  release(record);
  bool complete = true;
  if (connected()) {
    for (int id = 0; id < COMM_MACHINES; ++id) {
      MACHINE* m = byId(id);
      if (m->local || m->state != MachineState::Connected) continue;
      auto* r = static_cast<PCKTELEM*>(QUEUE_popFront(&m->input));
      if (!r) {
        complete = false;
        break;
      }
      std::memcpy(frame->packet + COMM_PACKET_HEADER + id * n, r->packet + COMM_PACKET_HEADER,
                  static_cast<std::size_t>(n));
      release(r);
    }
  }
  if (!complete) {
    release(frame);
    return;
  }
  header(frame, COMM_KIND_FRAME, phaseTag());
  frame->destMask = static_cast<std::uint8_t>(connectedMask_);
  QUEUE_pushBack(&sendQueue_, frame);
}

// Compares the stamps of the records at the heads of the input queues, so service() must call it
// before buildFrame takes those records away.
void GameLink::checkSync() {
  if (!connected() || !(isHost() || peerMode_) || error_ || CONFIG_getInt("COMM_NO_SYNCH_CHECK") != 0) return;
  QUEUE_lock(&local_->input);
  auto* mine = static_cast<PCKTELEM*>(local_->input.head);
  std::uint8_t counter = mine ? mine->packet[2] : 0, value = mine ? mine->packet[3] : 0;
  QUEUE_unlock(&local_->input);
  // A stamp counter of 0 means the record carries no sync value to compare.
  if (!mine || counter == 0) return;
  for (MACHINE& m : machines_) {
    if (m.local || m.state != MachineState::Connected) continue;
    QUEUE_lock(&m.input);
    auto* theirs = static_cast<PCKTELEM*>(m.input.head);
    // The values are compared only when both records have the same counter; different counters
    // mean different moments, not a difference in the game.
    bool differs = theirs && theirs->packet[2] == counter && theirs->packet[3] != value;
    QUEUE_unlock(&m.input);
    if (differs) {
      // The error also stops further checks, so one desync is reported once until the state is
      // reset.
      error_ = COMM_ERROR_DESYNC;
      desync_ = 1;
      say("COMM: out of sync with machine %d at stamp %u\n", m.id, counter);
      callback(3, m.id);
      return;
    }
  }
}

void GameLink::readSlots() {
  std::uint8_t buffer[4096];
  for (int s = 0; s < COMM_SLOTS; ++s) {
    for (;;) {
      NetGameLink* link = slots_[s].link;  // a packet may close the slot
      if (!link) break;
      int n = NETGAMELINK_read(link, buffer, sizeof buffer);
      if (n <= 0) break;
      for (int at = 0; at + 4 <= n;) {
        // Each entry starts with a 16-bit little-endian step to the next one, a kind in the low
        // six bits, and the size of its data.
        int step = buffer[at] | (buffer[at + 1] << 8);
        int kind = buffer[at + 2] & 0x3F;
        int size = buffer[at + 3];
        // A step below 4 would not get past the entry's own header, and 0 would loop forever; an
        // entry that runs past the bytes read ends the buffer too.
        if (step < 4 || at + 4 + size > n) break;
        if (kind == LINK_KIND_DATA && size >= 2) {
          slots_[s].lastActivity = now();
          receive(s, buffer + at + 4, size);
        }
        at += step;
      }
    }
  }
}

void GameLink::checkTimeouts() {
  std::uint32_t t = now();
  for (int s = 0; s < COMM_SLOTS; ++s) {
    LinkSlot& slot = slots_[s];
    // Slots still waiting for their device have no link and cannot time out here.
    if (!slot.link) continue;
    NetGameLinkStats st = NETGAMELINK_stats(slot.link);
    // The unsigned difference stays right when the millisecond clock wraps around.
    bool silent = t - slot.lastActivity > COMM_SILENCE_MS;
    if (silent || !st.up) {
      say("COMM: connection %d lost (%s) as %s\n", s, silent ? "silent" : "closed", localId() ? "client" : "host");
      lost(s);
    }
  }
}

// The order counts: reading first lets bytes that have already arrived renew lastActivity before
// the timeout test, and the sync check sees the records before buildFrame consumes them. A frame
// built here can leave in the same call if the send queue was empty.
void GameLink::service() {
  Lock guard(lock_);
  if (!initialised_) return;
  for (LinkSlot& s : slots_)
    if (s.link) NETGAMELINK_service(s.link);
  readSlots();
  checkTimeouts();
  checkSync();
  if ((isHost() && !peerMode_) || (peerMode_ && exchangeOn_)) buildFrame();
  sendOne();
}

// Refused while busy_ is set, that is during a flush or a direct block. Non-zero means queued, not
// sent; the value is the element's address, and the element may soon be reused.
std::intptr_t GameLink::sendInputRecord(const std::uint8_t* record, std::intptr_t length) {
  Lock guard(lock_);
  if (!initialised_ || busy_ || !record || length < 1 || length > kRecordMax) return 0;
  PCKTELEM* e = take();
  if (!e) return 0;
  std::memcpy(e->packet + COMM_PACKET_HEADER, record, static_cast<std::size_t>(length));
  e->packet[4] = static_cast<std::uint8_t>(length);
  header(e, COMM_KIND_INPUT, phaseTag());
  e->destMask = static_cast<std::uint8_t>(connectedMask_);
  QUEUE_pushBack(&sendQueue_, e);
  return reinterpret_cast<std::intptr_t>(e);
}

// The buffer must have room for COMM_PACKET_BYTES, since the whole packet is copied, header
// included. The result is the packet's kind.
std::intptr_t GameLink::fetchInputRecord(std::uint8_t* buffer) {
  Lock guard(lock_);
  if (!initialised_ || !buffer) return 0;
  auto* e = static_cast<PCKTELEM*>(QUEUE_popFront(&receiveQueue_));
  if (!e) return 0;
  std::memcpy(buffer, e->packet, COMM_PACKET_BYTES);
  int kind = kindOf(e->packet);
  if (kind == COMM_KIND_MARKER) {
    // A marker is set aside for takeMarker and the call returns 0, although the buffer has been
    // overwritten and more packets may be waiting.
    QUEUE_pushBack(&markerQueue_, e);
    return 0;
  }
  if (peerMode_ || senderOf(e->packet) == hostIndex_) hostMachineMask_ = e->packet[5];
  release(e);
  return kind;
}

// A LAN client's marker goes to the host, which sends it back to all its clients, the first sender
// included. It thus takes its place among the frames at the same point for everyone.
std::intptr_t GameLink::sendMarker(std::intptr_t value) {
  Lock guard(lock_);
  if (!initialised_ || busy_) return 0;
  PCKTELEM* e = take();
  if (!e) return 0;
  put32(e->packet + COMM_PACKET_HEADER, static_cast<std::uint32_t>(value));
  e->packet[4] = 4;
  header(e, COMM_KIND_MARKER, phaseTag());
  e->destMask = static_cast<std::uint8_t>(connectedMask_);
  QUEUE_pushBack(&sendQueue_, e);
  return reinterpret_cast<std::intptr_t>(e);
}

static std::uint32_t markerValue(const PCKTELEM* e) { return BYTES_readLE(e->packet + COMM_PACKET_HEADER, 4); }

// Looks at the oldest marker alone: one with another value stays and blocks those behind it.
// Values are compared as 32 bits.
std::intptr_t GameLink::takeMarker(std::intptr_t value) {
  Lock guard(lock_);
  if (!initialised_) return 0;
  QUEUE_lock(&markerQueue_);
  auto* e = static_cast<PCKTELEM*>(markerQueue_.head);
  bool match = e && markerValue(e) == static_cast<std::uint32_t>(value);
  QUEUE_unlock(&markerQueue_);
  if (!match) return 0;
  release(static_cast<PCKTELEM*>(QUEUE_popFront(&markerQueue_)));
  return value;
}

std::intptr_t GameLink::oldestMarker() {
  Lock guard(lock_);
  if (!initialised_) return 0;
  QUEUE_lock(&markerQueue_);
  auto* e = static_cast<PCKTELEM*>(markerQueue_.head);
  // A marker of value 0 cannot be told from an empty queue here.
  std::intptr_t result = e ? static_cast<std::intptr_t>(markerValue(e)) : 0;
  QUEUE_unlock(&markerQueue_);
  return result;
}

// Returns 1 when the caller should hold back new input. With no connection only the number of
// waiting packets counts.
std::intptr_t GameLink::throttle() {
  Lock guard(lock_);
  if (!initialised_ || !exchangeOn_) return 0;
  int waiting = QUEUE_count(&receiveQueue_);
  if (!connected()) return waiting > 4 ? 1 : 0;
  bool lanHost = isHost() && !peerMode_;
  bool lanClient = !isHost() && !peerMode_;
  if (hostPause_) return 1;
  if (QUEUE_count(&sendQueue_) > 10) return 1;
  // We are ahead if our lag is above 3, or if the peer holds over 3 more of our records than of
  // its own: 1 of its own and 5 of ours give -4. A difference of 3 or more the other way means we
  // are behind, and this test then does not hold us.
  if (peerQueueDiff_ < 3 && (lag_ > 3 || (!lanHost && peerQueueDiff_ < -3))) return 1;
  // More than three records without a returned frame means the host has not caught up with this
  // client.
  if (lanClient && framesInFlight_ > 3) return 1;
  return waiting > 4 ? 1 : 0;
}

// --- Receiving -------------------------------------------------------------------------

void GameLink::receive(int slot, const std::uint8_t* payload, int length) {
  Lock guard(lock_);
  if (!initialised_ || slot < 0 || slot >= COMM_SLOTS) return;
  if (length < COMM_PACKET_HEADER + 1 || length > COMM_PACKET_BYTES) {
    ++drops_.shortPacket;
    return;
  }
  // The copy starts at zero, which restores the trailing zeros the sender cut off.
  std::uint8_t p[COMM_PACKET_BYTES] = {};
  std::memcpy(p, payload, static_cast<std::size_t>(length));
  MACHINE* from = machineOnSlot(slot);
  int sender = senderOf(p), kind = kindOf(p);
  // The id field has three bits and could say up to 7, so it is checked before it is used as a
  // machine.
  if (!from || sender >= COMM_MACHINES) {
    ++drops_.badSender;
    return;
  }
  // The length byte gives the whole payload; the bytes received may stop
  // short of it (trailing zeros are not sent) but never run past it.
  if (p[4] > COMM_PAYLOAD_BYTES || length - COMM_PACKET_HEADER > p[4]) {
    ++drops_.badLength;
    return;
  }
  bool idRequest = kind == COMM_KIND_CONTROL && p[COMM_PACKET_HEADER] == 1;
  // Until a machine has been verified only its id request passes, whatever sender id it bears;
  // afterwards the id in each packet must be the one that belongs to this connection.
  if (!from->verified ? !idRequest : sender != from->id) {
    ++drops_.badSender;
    return;
  }
  peerQueueDiff_ = static_cast<std::int8_t>(p[1]);
  bool lanHost = isHost() && !peerMode_;
  bool lanClient = !isHost() && !peerMode_;
  // Every packet of the host names the machines in the game (byte 5).
  if (lanClient && sender == hostIndex_ && p[5]) hostMachineMask_ = p[5];
  switch (kind) {
    case COMM_KIND_INPUT: {
      if (lanClient || p[4] < 1 || p[4] > kRecordMax) {
        ++(lanClient ? drops_.badKind : drops_.badLength);
        return;
      }
      ++from->recordsReceived;
      // Input stamped with another phase is dropped, so that leftovers of one phase do not enter
      // the frames of the next.
      if (tagOf(p) != phaseTag()) {
        ++drops_.tag;
        return;
      }
      PCKTELEM* e = take();
      if (!e) return;
      std::memcpy(e->packet, p, sizeof p);
      QUEUE_pushBack(&from->input, e);
      return;
    }
    case COMM_KIND_MARKER: {
      PCKTELEM* e = take();
      if (!e) return;
      std::memcpy(e->packet, p, sizeof p);
      if (lanHost) {
        // The host puts its own id in as the sender, because a client refuses a packet whose
        // sender is not the machine on that connection.
        e->packet[0] = static_cast<std::uint8_t>((tagOf(p) << 6) | (COMM_KIND_MARKER << 3) | localId());
        e->destMask = static_cast<std::uint8_t>(connectedMask_);
        QUEUE_pushBack(&sendQueue_, e);
      } else {
        QUEUE_pushBack(&receiveQueue_, e);
      }
      return;
    }
    case COMM_KIND_FRAME: {
      // Only a LAN host builds combined frames; a client takes them from it alone.
      if (!lanClient || sender != hostIndex_) {
        ++drops_.badKind;
        return;
      }
      PCKTELEM* e = take();
      if (!e) return;
      std::memcpy(e->packet, p, sizeof p);
      QUEUE_pushBack(&receiveQueue_, e);
      --framesInFlight_;
      return;
    }
    case COMM_KIND_CONTROL:
      takeControl(from, p);
      return;
    case COMM_KIND_POSTED:
    case COMM_KIND_DIRECT:
      takePiece(from, slot, p, kind);
      return;
    default:
      ++drops_.badKind;
      return;
  }
}

void GameLink::takeControl(MACHINE* from, const std::uint8_t* p) {
  int code = p[COMM_PACKET_HEADER];
  std::uint32_t value = BYTES_readLE(p + COMM_PACKET_HEADER + 1, 4);
  // Codes: 1 id request or answer, 2 ready, 3 checkpoint reached, 4 and 5 round-trip question and
  // reply, 6 pause by the host, 7 the sender's lag.
  switch (code) {
    case 1:
      if (creator_) {
        from->verified = true;
        queueControl(1, static_cast<std::uint32_t>(from->id), 1 << from->id);
      } else {
        // The host's answer: our id. It may not be the host's own or beyond the four.
        if (value < 1 || value >= COMM_MACHINES || static_cast<std::int32_t>(value) == from->id) {
          ++drops_.badControl;
          return;
        }
        // A joiner starts with id 1 and the host with 0. If the answer is 2, the local machine
        // takes 2 and the record that held it gets 1; the host keeps 0.
        swapIds(local_, byId(static_cast<int>(value)));
        from->verified = true;
        idAssigned_ = 1;
        refreshMasks();
      }
      return;
    case 2:
      from->ready = 1;
      return;
    case 3:
      if (value < 1 || value > 31) {
        ++drops_.badCheckpoint;
        return;
      }
      if (senderOf(p) == localId()) error_ |= COMM_ERROR_OWN_CHECKPOINT;
      from->checkpoint = static_cast<std::int32_t>(value);
      return;
    case 4:
      // The tick value goes back unchanged, so the asker subtracts it from its own clock and the
      // two machines need not agree on the time.
      queueControl(5, value, 1 << from->id);
      return;
    case 5:
      roundTrip_ = static_cast<std::int32_t>(ticks() - value);
      roundTripReply_ = true;
      return;
    case 6:
      if (from->id != hostIndex_) {
        ++drops_.badControl;
        return;
      }
      hostPause_ = value ? 1 : 0;
      return;
    case 7:
      peerLag_ = static_cast<std::int32_t>(value);
      return;
    default:
      ++drops_.badControl;
      return;
  }
}

// Posted and direct blocks are assembled separately, so pieces of the two may arrive interleaved.
// Within one direction the pieces must come in order, as they carry no number.
void GameLink::takePiece(MACHINE* from, int slot, const std::uint8_t* p, int kind) {
  int dir = kind == COMM_KIND_POSTED ? 0 : 1;
  int piece = tagOf(p);
  int n = p[4];
  const std::uint8_t* data = p + COMM_PACKET_HEADER;
  INFO& a = from->assembly[dir];
  // Drops the partial block; later middle and last pieces are then refused until a new first piece
  // arrives.
  auto abandon = [&](std::uint32_t* counter) {
    ++*counter;
    from->assembling[dir] = false;
    a.bytes.clear();
  };
  switch (piece) {
    case COMM_PIECE_SINGLE: {
      if (n < 1) {
        ++drops_.badBlock;
        return;
      }
      INFO info;
      info.bytes.assign(data, data + n);
      info.crc = CRC_crc16(data, static_cast<std::size_t>(n), CRC_SEED);
      info.sender = from->id;
      info.connection = slot + 1;
      info.direction = dir;
      storeBlock(std::move(info));
      return;
    }
    case COMM_PIECE_FIRST: {
      std::uint32_t total = BYTES_readLE(data + 3, 4);
      // The announced size is checked before memory is reserved for it. A valid first piece
      // replaces any unfinished block of its direction.
      if (n != kFirstPiecePayload || total == 0 || total > COMM_BLOCK_MAX) {
        abandon(&drops_.badBlock);
        return;
      }
      a = INFO{};
      a.crc = static_cast<std::uint16_t>(BYTES_readLE(data + 1, 2));
      a.bytes.reserve(total);
      from->assemblyTotal[dir] = total;
      from->assembling[dir] = true;
      return;
    }
    default: {
      // A piece without a start, or one that would pass the announced total, ends the assembly.
      if (!from->assembling[dir] || n < 1 || a.bytes.size() + static_cast<std::size_t>(n) > from->assemblyTotal[dir]) {
        abandon(&drops_.badBlock);
        return;
      }
      a.bytes.insert(a.bytes.end(), data, data + n);
      if (piece == COMM_PIECE_MIDDLE) return;
      from->assembling[dir] = false;
      // The last piece must bring the block to exactly the announced size, and only then is the
      // CRC compared.
      if (a.bytes.size() != from->assemblyTotal[dir]) {
        abandon(&drops_.badBlock);
        return;
      }
      std::uint16_t crc = CRC_crc16(a.bytes.data(), a.bytes.size(), CRC_SEED);
      if (crc != a.crc) {
        say("COMM: data block of %u bytes from machine %d dropped: CRC %04x, announced %04x\n",
            static_cast<unsigned>(a.bytes.size()), from->id, crc, a.crc);
        abandon(&drops_.badCrc);
        return;
      }
      INFO info = std::move(a);
      a = INFO{};
      info.sender = from->id;
      info.connection = slot + 1;
      info.direction = dir;
      storeBlock(std::move(info));
      return;
    }
  }
}

void GameLink::storeBlock(INFO&& info) {
  // A peer that floods blocks nobody takes is not allowed to grow the queue without end.
  constexpr std::size_t kMaxWaiting = 64;
  if (infos_.size() >= kMaxWaiting) {
    ++drops_.badBlock;
    return;
  }
  infos_.push_back(std::move(info));
}

// --- Data blocks -----------------------------------------------------------------------

void GameLink::queueBlock(const std::uint8_t* data, int size, int kind, std::vector<PCKTELEM*>* out, int destMask) {
  // With an output list the pieces are handed to the caller, as sendDirect needs; without one they
  // join the send queue.
  auto piece = [&](int type, const std::uint8_t* bytes, int n) {
    PCKTELEM* e = take();
    if (!e) return false;
    std::memcpy(e->packet + COMM_PACKET_HEADER, bytes, static_cast<std::size_t>(n));
    e->packet[4] = static_cast<std::uint8_t>(n);
    header(e, kind, type);
    e->destMask = static_cast<std::uint8_t>(destMask);
    if (out) out->push_back(e);
    else QUEUE_pushBack(&sendQueue_, e);
    return true;
  };
  // Up to one payload goes as a single piece with no CRC announced. A block of 500 bytes becomes
  // four packets: the announcement, two middle pieces and a last one.
  if (size <= COMM_PAYLOAD_BYTES) {
    piece(COMM_PIECE_SINGLE, data, size);
    return;
  }
  std::uint8_t first[kFirstPiecePayload] = {};
  std::uint16_t crc = CRC_crc16(data, static_cast<std::size_t>(size), CRC_SEED);
  first[1] = static_cast<std::uint8_t>(crc);
  first[2] = static_cast<std::uint8_t>(crc >> 8);
  put32(first + 3, static_cast<std::uint32_t>(size));
  if (!piece(COMM_PIECE_FIRST, first, kFirstPiecePayload)) return;
  for (int at = 0; at < size; at += COMM_PAYLOAD_BYTES) {
    int n = std::min(COMM_PAYLOAD_BYTES, size - at);
    if (!piece(at + n < size ? COMM_PIECE_MIDDLE : COMM_PIECE_LAST, data + at, n)) return;
  }
}

// On the LAN a client keeps no copy of its post and gets it back when the host takes and relays
// it, so the clients see posts in the host's order. A host or peer stores its own post at once,
// with connection 0.
std::intptr_t GameLink::postBlock(const std::uint8_t* data, std::intptr_t size) {
  Lock guard(lock_);
  if (!initialised_ || !connected() || busy_ || !data || size < 1 || size > COMM_BLOCK_MAX) return 0;
  if (isHost() || peerMode_) {
    INFO info;
    info.bytes.assign(data, data + size);
    info.crc = CRC_crc16(data, static_cast<std::size_t>(size), CRC_SEED);
    info.sender = localId();
    info.connection = 0;
    info.direction = 0;
    storeBlock(std::move(info));
  }
  if (!isHost()) queueBlock(data, static_cast<int>(size), COMM_KIND_POSTED, nullptr, connectedMask_);
  return 1;
}

// Copies the oldest block of a direction into the buffer (at most capacity
// bytes); the sending connection (0 for the host's own post) or, for a
// direct block, non-zero when one was taken.
std::intptr_t GameLink::takeBlock(std::uint8_t* buffer, std::intptr_t capacity, int direction, bool relay) {
  Lock guard(lock_);
  if (!initialised_) return 0;
  auto it = std::find_if(infos_.begin(), infos_.end(), [&](const INFO& i) { return i.direction == direction; });
  if (it == infos_.end()) return 0;
  INFO info = std::move(*it);
  infos_.erase(it);
  // The full length is kept even if the buffer is smaller, so a caller can tell that the copy was
  // cut short.
  lastBlockLength_ = static_cast<std::int32_t>(info.bytes.size());
  if (buffer && capacity > 0)
    std::memcpy(buffer, info.bytes.data(), std::min<std::size_t>(info.bytes.size(), static_cast<std::size_t>(capacity)));
  // The LAN host passes on every block it takes. In peer mode it passes on only its own post,
  // since the other side has kept a copy of what it sent itself.
  if (relay && isHost() && (!peerMode_ || info.connection == 0) && connectedMask_)
    queueBlock(info.bytes.data(), static_cast<int>(info.bytes.size()), COMM_KIND_POSTED, nullptr, connectedMask_);
  if (direction == 1) return info.connection ? info.connection : 1;
  return info.connection;
}

// Sends the pieces past the send queue and returns when they have been handed to the connections.
// busy_ keeps input, markers and other blocks out until then.
std::intptr_t GameLink::sendDirect(const std::uint8_t* data, std::intptr_t size) {
  std::vector<PCKTELEM*> pieces;
  std::uint32_t start;
  {
    Lock guard(lock_);
    if (!initialised_ || !connected() || busy_ || !data || size < 1 || size > COMM_BLOCK_MAX) return 0;
    ++busy_;
    start = ticks();
    queueBlock(data, static_cast<int>(size), COMM_KIND_DIRECT, &pieces, connectedMask_);
  }
  std::size_t next = 0;
  bool gone = false;
  while (next < pieces.size()) {
    {
      Lock guard(lock_);
      if (!connectedMask_) {
        gone = true;
        break;
      }
      while (next < pieces.size() && sendPacket(pieces[next])) release(pieces[next++]);
    }
    // The wait happens outside the lock so that service() can empty the connection and make room
    // for the next piece.
    if (next < pieces.size()) waitTicks(1);
  }
  Lock guard(lock_);
  // Pieces left over after the last machine has gone return to the pool.
  for (; next < pieces.size(); ++next) release(pieces[next]);
  --busy_;
  if (gone) return 0;
  blockBytes_ += static_cast<std::uint32_t>(size);
  blockTicks_ += ticks() - start;
  return 1;
}

// Has no time limit and ends with a block or with the loss of the last machine. The block is
// looked for first, so one that arrived before the loss is still delivered.
std::intptr_t GameLink::waitDirect(std::uint8_t* buffer, std::intptr_t capacity) {
  for (;;) {
    if (takeBlock(buffer, capacity, 1, false)) return 1;
    {
      Lock guard(lock_);
      if (!connectedMask_) return 0;
    }
    waitTicks(1);
  }
}

// --- Connections -----------------------------------------------------------------------

void GameLink::attachFactory(int slot, NetGameUtil* util) {
  Lock guard(lock_);
  if (slot < 0 || slot >= COMM_SLOTS) return;
  slots_[slot].factory = util;
  slots_[slot].lastActivity = now();
}

void GameLink::attachDevice(int slot, PacketDevice* device) {
  Lock guard(lock_);
  if (slot < 0 || slot >= COMM_SLOTS) return;
  slots_[slot].device = device;
  slots_[slot].lastActivity = now();
}

// Called repeatedly until the device is ready; false means not yet, failed, or already linked.
bool GameLink::checkCreateLink(int slot) {
  LinkSlot& s = slots_[slot];
  if (s.link) return false;
  PacketDevice* device = nullptr;
  if (s.factory) device = NetGameUtilComplete(s.factory);
  else if (s.device && s.device->ops->status(s.device) == DEVICE_STATUS_CONNECTED) device = s.device;
  if (!device) return false;
  s.link = NetGameLinkCreate(device, 0, kLinkBuffer);
  if (!s.link) return false;
  s.lastActivity = now();
  allocNewConnection(slot);
  return true;
}

void GameLink::allocNewConnection(int slot) {
  if (machineOnSlot(slot)) {
    say("COMMCONN_allocNewConnection: connection already exist, do nothing\n");
    return;
  }
  if (creator_) {
    say("COMMCONN_allocNewConnection: Creator\n");
  } else {
    say("COMMCONN_allocNewConnection: Not Creator\n");
    // The joiner gives itself id 1 for now, which moves 0 to the record picked below for the host.
    // The host's answer may change the local id later.
    swapIds(local_, byId(1));
  }
  MACHINE* peer = nullptr;
  // Takes the free record with the lowest id, so a host with id 0 gives its first joiner 1 and the
  // next one 2.
  for (int id = 0; id < COMM_MACHINES && !peer; ++id) {
    MACHINE* m = byId(id);
    if (!m->local && m->state == MachineState::Free) peer = m;
  }
  if (!peer) return;
  peer->slot = slot;
  // A joiner's only peer is the host, whose id is fixed: its packets count
  // from the start (the host's first block may overtake the id answer). The
  // host takes only the id request from a new machine until it has answered.
  peer->verified = !creator_;
  peer->ready = 0;
  peer->checkpoint = 0;
  peer->recordsReceived = 0;
  peer->assembling[0] = peer->assembling[1] = false;
  peer->state = MachineState::New;
  state_ = 3;
  say("COMMCONN_allocNewConnection: COMM_CONNECTION_OK\n");
}

// The host returns right after accepting new machines. A joiner stays until it has its id or the
// connection is gone. The slots are collected first because the asking has to wait without the
// lock.
std::intptr_t GameLink::handshake() {
  std::vector<int> toAsk;
  {
    Lock guard(lock_);
    if (!initialised_) return 0;
    for (int s = 0; s < COMM_SLOTS; ++s) checkCreateLink(s);
    for (MACHINE& m : machines_) {
      if (m.local || m.state != MachineState::New) continue;
      m.state = MachineState::Connected;
      state_ = 3;
      refreshMasks();
      if (!creator_) toAsk.push_back(m.slot);
    }
  }
  for (int slot : toAsk) {
    for (;;) {
      {
        Lock guard(lock_);
        MACHINE* host = machineOnSlot(slot);
        if (idAssigned_ || !host) break;
        // Asked again every 20 ticks until the answer has come.
        queueControl(1, static_cast<std::uint32_t>(localId()), 1 << host->id);
      }
      waitTicks(20);
    }
  }
  Lock guard(lock_);
  return connected() ? 1 : 0;
}

void GameLink::cleanUp(MACHINE* m) {
  // The slot is closed while its number is still known; it is set to -1 afterwards.
  if (m->slot >= 0) closeSlot(m->slot);
  drain(&m->input);
  m->slot = -1;
  m->verified = false;
  m->ready = 0;
  m->assembling[0] = m->assembling[1] = false;
  m->state = MachineState::Free;
}

void GameLink::lost(int slot) {
  MACHINE* m = machineOnSlot(slot);
  if (!m) {
    closeSlot(slot);
    return;
  }
  // The state changes first so that refreshMasks leaves this machine out and the test below sees
  // whether anyone remains.
  m->state = MachineState::Dropped;
  refreshMasks();
  if (!connectedMask_) {
    std::intptr_t keep = callback(1, 0);
    // A LAN host whose callback answers 0 stays open after its last client has left; in the other
    // cases the link ends with the disconnected error.
    if (!(isHost() && !peerMode_ && keep == 0)) {
      state_ = 0;
      error_ = COMM_ERROR_DISCONNECTED;
    }
  }
  // Called before the clean-up, while the machine's record still holds its id and queued input.
  callback(2, m->id);
  cleanUp(m);
}

void GameLink::dropSlot(int slot) {
  if (slot < 0 || slot >= COMM_SLOTS) return;
  Lock guard(lock_);
  lost(slot);
}

void GameLink::closeSlot(int slot) {
  LinkSlot& s = slots_[slot];
  if (s.link) {
    // The statistics are saved before the link goes, and the link is destroyed before the factory
    // or device it was built on.
    keptStats_ = NETGAMELINK_stats(s.link);
    NETGAMELINK_destroy(s.link);
  }
  if (s.factory) NetGameUtilDestroy(s.factory);
  if (s.device) s.device->ops->unconnect(s.device);
  s.link = nullptr;
  s.factory = nullptr;
  s.device = nullptr;
}

int GameLink::startNetwork() {
  if (networkStarted_) return 1;
  if (env_->startNetwork) env_->startNetwork(env_->user);
  networkStarted_ = true;
  std::memset(stats_, 0, sizeof stats_);
  return 1;
}

void GameLink::closeNetwork() {
  for (int i = 0; i < 7; ++i)
    say("===========================Inside COMMNETW_closeService===========================\n");
  networkStarted_ = false;
  shutdownLan();
  for (int s = 0; s < COMM_SLOTS; ++s) closeSlot(s);
}

// Does nothing but switch the exchange on if already connected. The reset clears peerMode_, so the
// connection type must be applied after it, and the masks refreshed after that.
std::intptr_t GameLink::connect() {
  Lock guard(lock_);
  exchangeOn_ = 1;
  // Starting both at 1 keeps throughput() from dividing by zero before any block has been sent.
  if (!connected()) blockBytes_ = blockTicks_ = 1;
  if (connected()) return 1;
  connectStarted_ = 1;
  if (initialised_) drainAll();
  resetStateWords();
  state_ = 1;
  std::intptr_t result = 0;
  switch (type_) {
    case COMM_TYPE_LAN:
      peerMode_ = 0;
      result = startNetwork();
      break;
    case COMM_TYPE_IP:
      peerMode_ = 1;
      result = startNetwork();
      break;
    case COMM_TYPE_MODEM:
      peerMode_ = 1;
      startNetwork();
      modemConnect(creator_ && modemNumber_[0] ? modemNumber_ : nullptr, modemIndex_);
      result = 0;
      break;
    default:
      result = 0;
      break;
  }
  refreshMasks();
  return result;
}

// During the 20-tick wait service() still sends what is queued, as the machines are not cleaned up
// until later. The flush then empties the queues, and finally the local machine returns to record
// 0 with id 0.
void GameLink::disconnect() {
  {
    Lock guard(lock_);
    if (!initialised_) return;
    state_ = 0;
  }
  waitTicks(20);
  {
    Lock guard(lock_);
    for (MACHINE& m : machines_)
      if (!m.local && m.state != MachineState::Free) cleanUp(&m);
    if (type_ == COMM_TYPE_LAN || type_ == COMM_TYPE_IP || type_ == COMM_TYPE_MODEM) closeNetwork();
    resetStateWords();
    connectStarted_ = 0;
  }
  flush(nullptr, 0);
  Lock guard(lock_);
  local_ = &machines_[0];
  renumber();
  hosting_ = lanLink_ = false;
}

// --- Waiting commands ------------------------------------------------------------------

void GameLink::waitTicks(std::int32_t n) { env_->wait(env_->user, n); }

void GameLink::waitReady() {
  for (;;) {
    {
      Lock guard(lock_);
      bool all = true;
      for (MACHINE& m : machines_)
        if (!m.local && m.state == MachineState::Connected && !m.ready) all = false;
      // Clearing the flags uses up one ready message per machine, so each waitReady needs a new
      // one. It also ends when nobody is connected any more.
      if (all || !connectedMask_) {
        for (MACHINE& m : machines_) m.ready = 0;
        return;
      }
    }
    waitTicks(2);
  }
}

// Brings all machines to the same empty state. Clients send three readies and the host two: the
// host resets after the clients' second, a client after the host's second, and the third tells the
// host that the clients are done. Both sides must call it, and busy_ keeps new input out
// meanwhile.
void GameLink::flush(void (*cb)(GameLink*, std::intptr_t), std::intptr_t argument) {
  auto ready = [this] {
    Lock guard(lock_);
    if (connected() && connectedMask_) queueControl(2, 0, isHost() ? connectedMask_ : (1 << hostIndex_));
  };
  auto reset = [this, cb, argument] {
    Lock guard(lock_);
    stampCounter_ = stampValue_ = 0;
    stamp_[0] = stamp_[1] = 0;
    drainAll();
    // The drained records never come back as frames: nothing is in flight.
    framesInFlight_ = 0;
    lag_ = 0;
    if (cb) cb(this, argument);
  };
  bool linked;
  {
    Lock guard(lock_);
    if (!initialised_) {
      if (cb) cb(this, argument);
      return;
    }
    ++busy_;
    linked = connected();
  }
  if (linked) waitTicks(5);
  if (isHost()) {
    waitReady();
    ready();
    if (linked) waitTicks(5);
    waitReady();
    reset();
    ready();
    waitReady();
  } else {
    ready();
    waitReady();
    ready();
    waitReady();
    reset();
    ready();
  }
  Lock guard(lock_);
  --busy_;
}

std::intptr_t GameLink::checkpoint() {
  std::int32_t number;
  {
    Lock guard(lock_);
    if (!initialised_) return 1;
    if (!connected()) {
      // Released by hand because flush() waits, and service() could not run with the lock still
      // held.
      guard.unlock();
      flush(nullptr, 0);
      return 1;
    }
    // Numbers run from 1 to 31 and start over: 0 gives 1, and 31 % 31 + 1 gives 1 again.
    // takeControl refuses values outside that range.
    number = local_->checkpoint % 31 + 1;
    local_->checkpoint = number;
    if (!isHost()) queueControl(3, static_cast<std::uint32_t>(number), 1 << hostIndex_);
  }
  for (;;) {
    {
      Lock guard(lock_);
      if (!connectedMask_) return 0;
      bool all = true;
      for (MACHINE& m : machines_)
        if (!m.local && m.state == MachineState::Connected && m.checkpoint != number) all = false;
      if (all) {
        // The host answers only after all connected clients have reported the same number, and
        // that answer releases them into the flush.
        if (isHost()) queueControl(3, static_cast<std::uint32_t>(number), connectedMask_);
        break;
      }
    }
    waitTicks(2);
  }
  flush(nullptr, 0);
  return 1;
}

// The limit is in ticks. 0 stands for no connection or no reply in time, but also for a reply
// within the same tick.
std::intptr_t GameLink::roundTrip(std::intptr_t limit) {
  std::uint32_t start;
  {
    Lock guard(lock_);
    if (!initialised_ || !connected()) return 0;
    roundTripReply_ = false;
    start = ticks();
    queueControl(4, start, connectedMask_);
  }
  for (;;) {
    {
      Lock guard(lock_);
      if (roundTripReply_) return roundTrip_;
      if (!connectedMask_ || static_cast<std::intptr_t>(ticks() - start) >= limit) return 0;
    }
    waitTicks(1);
  }
}

// The host's figure is sent to the others, so all return the same number; every machine has to
// call this, as the clients wait for the host's block.
std::intptr_t GameLink::throughput() {
  std::uint32_t value;
  bool host;
  {
    Lock guard(lock_);
    std::uint64_t f = static_cast<std::uint64_t>(env_->frequency(env_->user));
    // Kilobytes per second: 102400 bytes in 200 ticks at 100 ticks a second give 100 * 102400 /
    // 200 / 1024 = 50. The product is formed in 64 bits so that it does not overflow.
    value = blockTicks_ ? static_cast<std::uint32_t>(f * blockBytes_ / blockTicks_ / 1024) : 0;
    host = isHost();
  }
  std::uint8_t bytes[4];
  if (host) {
    put32(bytes, value);
    sendDirect(bytes, 4);
    return value;
  }
  std::uint8_t block[4] = {};
  if (!waitDirect(block, 4)) return 0;
  return static_cast<std::intptr_t>(BYTES_readLE(block, 4));
}

std::intptr_t GameLink::setName(const char16_t* name) {
  Lock guard(lock_);
  std::memset(nameBlock_, 0, sizeof nameBlock_);
  // Up to 25 UTF-16 units, low byte first. A null name leaves the field at zero, and a name of 25
  // units fills it with no terminator.
  for (int i = 0; name && i < 25 && name[i]; ++i) {
    nameBlock_[2 * i] = static_cast<std::uint8_t>(name[i]);
    nameBlock_[2 * i + 1] = static_cast<std::uint8_t>(name[i] >> 8);
  }
  char tick[16];
  // Four digits from the tick counter follow the name at byte 50; tick 12345 gives "2345". Two
  // machines with the same name will thus usually differ.
  std::snprintf(tick, sizeof tick, "%04u", static_cast<unsigned>(ticks() % 10000));
  std::memcpy(nameBlock_ + 50, tick, std::strlen(tick));
  std::memcpy(local_->nameBlock, nameBlock_, sizeof nameBlock_);
  return 1;
}

std::intptr_t GameLink::localAddress(char* buffer) {
  // Looked up once and kept, even if the lookup fails. The target address serves to find which
  // local address would be used to reach it.
  if (!localAddressKnown_) {
    std::uint8_t target[16] = {}, local[16] = {};
    NETLIB_fillAddress(target, "24.1.1.1");
    if (NETLIB_localAddressFor(local, sizeof local, target, sizeof target) == 0)
      localAddress_ = BYTES_readBE(local + 4, 4);
    localAddressKnown_ = true;
    std::snprintf(localAddressText_, sizeof localAddressText_, "%s", NETLIB_intToDotted(localAddress_));
  }
  // With a buffer the text is copied, and it must have room for it and the terminator; without one
  // the address is returned as a number.
  if (buffer) {
    std::memcpy(buffer, localAddressText_, std::strlen(localAddressText_) + 1);
    return reinterpret_cast<std::intptr_t>(buffer);
  }
  return static_cast<std::intptr_t>(localAddress_);
}

// --- Tests -----------------------------------------------------------------------------

GameLink::Counts GameLink::counts() {
  Lock guard(lock_);
  // The queues exist only while the link is initialised, so they are not touched before that.
  if (!initialised_) return {0, 0, 0, 0, 0, 0};
  return {QUEUE_count(&sendQueue_),   QUEUE_count(&receiveQueue_), QUEUE_count(&local_->input),
          QUEUE_count(&freePool_),    QUEUE_count(&markerQueue_),  static_cast<std::int32_t>(infos_.size())};
}

std::int32_t GameLink::queueLength(int id) {
  Lock guard(lock_);
  MACHINE* m = byId(id);
  return initialised_ && m ? QUEUE_count(&m->input) : 0;
}

}  // namespace Comm
