/*
 * Passes input records and markers through a chain of queues, using a fixed pool of packet
 * elements that move from queue to queue. COMM_control is the way in: it queues packets to send
 * and hands back finished frames and markers, while COMM_service, called from the timer, builds
 * frames and moves one packet per call. No code here sets the connected state, so the local
 * machine acts as its own host and its packets loop back to it. Command 0 must create the lock,
 * the pool and the queues before packets can flow, and command 1 takes them down again. Work on
 * the queues is done under the link lock.
 */
#include "online/gamelink.h"

#include <cstdio>
#include <cstring>

#include "online/placeholder.h"
#include "platform/inputcmd.h"
#include "platform/lock.h"
#include "platform/queue.h"
#include "platform/timer.h"
#include "platform/wstr.h"
#include "platform/calllog.h"

namespace {

struct PacketElement {
  PacketElement* next;
  // Byte 0 packs phase, kind and sender, bytes 2 and 3 hold the stamp, byte 4 the payload length
  // and byte 5 the machine mask; the payload starts at COMM_PACKET_HEADER.
  std::uint8_t packet[COMM_PACKET_BYTES];
  std::uint8_t length;    // payload bytes actually sent
  std::uint8_t destMask;  // machines still to receive it
};

using MessageCallback = std::intptr_t (*)(std::int32_t code, std::int32_t unused, std::intptr_t parameter);

constexpr int kMachines = 4;
constexpr int kCallbacks = 5;
// Bytes 0 to 49 hold up to 25 UTF-16 units, and the tick digits start at byte 50.
constexpr int kNameBlock = 70;
constexpr int kStatsBytes = 3460;

// The initial values describe a link that has not been started; shutdown returns to them by
// assigning a fresh Link.
struct Link {
  bool initialised = false;
  LockRecord lock{};
  PacketElement* pool = nullptr;
  // State words.
  std::int32_t state = 0;
  std::int32_t type = 0;
  std::int32_t creator = 0;
  std::int32_t peerMode = 0;
  std::int32_t hostIndex = 0;
  std::int32_t localId = 0;
  std::int32_t exchangeOn = 0;
  // A count, not a flag, so holds can nest. While it is above zero, sendInputRecord and sendMarker
  // refuse new packets.
  std::int32_t busy = 0;
  std::int32_t error = 0;
  std::int32_t connectedMask = 0;
  // Machine mask from the last packet accepted by fetchInputRecord; commands 15 and 18 read it
  // once connected.
  std::int32_t hostMachineMask = 0;
  std::int32_t checkpoint = 0;
  std::int32_t hostPause = 0;
  std::int32_t connectStarted = 0;
  std::int32_t desync = 0;
  std::int32_t lag = 0;
  std::uint8_t stampCounter = 0, stampValue = 0;
  std::uint8_t stamp[2] = {};
  // Function addresses stored by command 46; phaseTag calls the one in slot 0.
  std::intptr_t callbacks[kCallbacks] = {};
  std::intptr_t peerAddress = 0;
  std::int32_t modemIndex = 0;
  char modemNumber[61] = {};
  std::uint8_t nameBlock[kNameBlock] = {};
  std::uint8_t stats[kStatsBytes] = {};
};

Link g;
// The link's queues (each with its own lock, under the link lock as a whole).
struct Queues {
  LockedQueue freePool, sendQueue, receiveQueue, markerQueue, localInput;
};
Queues g_q;

// Asks the callback in slot 0 for the phase and keeps the two bits that fit the packet header;
// without a callback the phase is 0. It runs with the link lock held, because headers are written
// under it.
std::int32_t phaseTag() {
  if (g.callbacks[0] == 0) return 0;
  auto callback = reinterpret_cast<MessageCallback>(g.callbacks[0]);
  return static_cast<std::int32_t>(callback(0, 0, 0)) & 3;
}

bool isHost() { return g.localId == g.hostIndex; }
bool connected() { return g.state == 3; }

// An empty pool sets an error bit that stays until the state words are reset, and the caller must
// handle the null. Clearing the packet makes unused machine slots in a frame read as zero.
PacketElement* takeElement() {
  auto* e = static_cast<PacketElement*>(QUEUE_popFront(&g_q.freePool));
  if (!e) {
    g.error |= COMM_ERROR_POOL;
    return nullptr;
  }
  std::memset(e->packet, 0, sizeof e->packet);
  e->length = 0;
  e->destMask = 0;
  return e;
}

void freeElement(PacketElement* e) { QUEUE_pushBack(&g_q.freePool, e); }

// Phase 1, kind 2 and machine 0 give (1 << 6) | (2 << 3) = 0x50. Only the host, or a machine in
// peer mode, fills in the mask, which includes its own bit. The length in byte 4 is left to the
// caller.
void header(PacketElement* e, int kind) {
  e->packet[0] = static_cast<std::uint8_t>((phaseTag() << 6) | (kind << 3) | (g.localId & 7));
  e->packet[2] = g.stamp[0];
  e->packet[3] = g.stamp[1];
  e->packet[5] = static_cast<std::uint8_t>((isHost() || g.peerMode) ? (g.connectedMask | (1 << g.localId)) : 0);
}

void drain(LockedQueue* queue) {
  while (auto* e = static_cast<PacketElement*>(QUEUE_popFront(queue))) freeElement(e);
}

// The free pool is not in this list because it is where the drained elements go.
void drainAll() {
  drain(&g_q.receiveQueue);
  drain(&g_q.sendQueue);
  drain(&g_q.markerQueue);
  drain(&g_q.localInput);
}

// Leaves the type, the creator flag, the local id and the exchange flag alone, so a type set
// before a connect survives the reset.
void resetStateWords() {
  g.busy = 0;
  g.peerMode = 0;
  g.state = 0;
  g.hostIndex = 0;
  g.error = 0;
  g.connectedMask = 0;
  g.hostMachineMask = 0;
  g.checkpoint = 0;
}

// Flush on a link with no machine attached: the waits for the others' ready
// flags end at once; the stamp is reset and every queue drained.
void flush(void (*callback)(std::intptr_t), std::intptr_t argument) {
  // Raised during the flush, so no new packet is accepted while the queues empty.
  ++g.busy;
  g.stampCounter = g.stampValue = 0;
  g.stamp[0] = g.stamp[1] = 0;
  drainAll();
  // Called after the drain, so a change such as setExchange takes effect on empty queues.
  if (callback) callback(argument);
  --g.busy;
}

void setExchange(std::intptr_t on) { g.exchangeOn = on ? 1 : 0; }

// The frame builder: one combined frame when every machine's next record is
// there (with no machine attached, whenever the local one is).
void buildFrame() {
  std::int32_t local = QUEUE_count(&g_q.localInput);
  g.lag = 0;
  if (local == 0) return;
  // Taken before the record is popped: if the pool is empty, the record stays queued for a later
  // tick.
  PacketElement* frame = takeElement();
  if (!frame) return;
  auto* record = static_cast<PacketElement*>(QUEUE_popFront(&g_q.localInput));
  int n = record->packet[4];
  // Keeps each machine's share within a quarter of the payload, so four slots always fit.
  if (n > COMM_PAYLOAD_BYTES / kMachines) n = COMM_PAYLOAD_BYTES / kMachines;
  // Each machine's slot starts at its id times n: with n = 8, machine 1 writes from byte 8 of the
  // payload.
  std::memcpy(frame->packet + COMM_PACKET_HEADER + g.localId * n, record->packet + COMM_PACKET_HEADER,
              static_cast<std::size_t>(n));
  // A connected link outside peer mode counts all four slots, otherwise one: n = 8 gives 32 or 8.
  frame->packet[4] = static_cast<std::uint8_t>((connected() && !g.peerMode) ? 4 * n : n);
  freeElement(record);
  header(frame, COMM_KIND_FRAME);
  frame->destMask = static_cast<std::uint8_t>(g.connectedMask);
  QUEUE_pushBack(&g_q.sendQueue, frame);
}

// Moves the oldest packet of the send queue on. No machine is attached, so
// nothing leaves this machine: what the host keeps goes to its own queues.
void sendOne() {
  auto* e = static_cast<PacketElement*>(QUEUE_popFront(&g_q.sendQueue));
  if (!e) return;
  int kind = (e->packet[0] >> 3) & 7;
  switch (kind) {
    // An input record is not delivered as it is: it goes to the local input queue, from which
    // buildFrame makes a frame on a later tick. That needs the host outside peer mode, or peer
    // mode with the exchange on; otherwise the element returns to the pool.
    case COMM_KIND_INPUT:
      if (isHost() && !g.peerMode)
        QUEUE_pushBack(&g_q.localInput, e);
      else if (g.peerMode && g.exchangeOn)
        QUEUE_pushBack(&g_q.localInput, e);
      else
        freeElement(e);
      return;
    // Markers and frames are complete, so they go to the receive queue for fetchInputRecord.
    case COMM_KIND_MARKER:
    case COMM_KIND_FRAME:
      if (isHost() || g.peerMode)
        QUEUE_pushBack(&g_q.receiveQueue, e);
      else
        freeElement(e);
      return;
    default:
      freeElement(e);
      return;
  }
}

// Refuses an empty record or one larger than a machine's slot. The address returned only signals
// success: the element belongs to the send queue and is reused later, so the caller must not read
// through it.
std::intptr_t sendInputRecord(const std::uint8_t* record, std::intptr_t length) {
  if (!g.initialised || g.busy || !record || length < 1 || length > COMM_PAYLOAD_BYTES / kMachines) return 0;
  LockGuard guard(&g.lock);
  PacketElement* e = takeElement();
  if (!e) return 0;
  std::memcpy(e->packet + COMM_PACKET_HEADER, record, static_cast<std::size_t>(length));
  e->packet[4] = static_cast<std::uint8_t>(length);
  header(e, COMM_KIND_INPUT);
  e->destMask = static_cast<std::uint8_t>(g.connectedMask);
  QUEUE_pushBack(&g_q.sendQueue, e);
  return reinterpret_cast<std::intptr_t>(e);
}

// Copies a whole packet, so the buffer needs COMM_PACKET_BYTES. Returns the packet's kind, or 0
// when nothing was waiting or when the packet was a marker. In the marker case the buffer has been
// overwritten and more packets may still be queued.
std::intptr_t fetchInputRecord(std::uint8_t* buffer) {
  if (!g.initialised || !buffer) return 0;
  LockGuard guard(&g.lock);
  auto* e = static_cast<PacketElement*>(QUEUE_popFront(&g_q.receiveQueue));
  if (!e) return 0;
  std::memcpy(buffer, e->packet, COMM_PACKET_BYTES);
  int kind = (e->packet[0] >> 3) & 7;
  if (kind == COMM_KIND_MARKER) {
    QUEUE_pushBack(&g_q.markerQueue, e);
    return 0;
  }
  // Outside peer mode only the host's packets carry a valid mask, so others do not change it.
  if (g.peerMode || (e->packet[0] & 7) == g.hostIndex) g.hostMachineMask = e->packet[5];
  freeElement(e);
  return kind;
}

std::intptr_t sendMarker(std::intptr_t value) {
  if (!g.initialised || g.busy) return 0;
  LockGuard guard(&g.lock);
  PacketElement* e = takeElement();
  if (!e) return 0;
  std::uint32_t v = static_cast<std::uint32_t>(value);
  // Stores the low 32 bits with the lowest byte first, as markerValue reads them: 0x0102 becomes
  // 02 01 00 00.
  for (int i = 0; i < 4; ++i) e->packet[COMM_PACKET_HEADER + i] = static_cast<std::uint8_t>(v >> (8 * i));
  e->packet[4] = 4;
  header(e, COMM_KIND_MARKER);
  e->destMask = static_cast<std::uint8_t>(g.connectedMask);
  QUEUE_pushBack(&g_q.sendQueue, e);
  return reinterpret_cast<std::intptr_t>(e);
}

std::uint32_t markerValue(const PacketElement* e) {
  return BYTES_readLE(e->packet + COMM_PACKET_HEADER, 4);
}

// Looks only at the front of the queue, so a matching marker behind another is not found until
// that one has been taken. A marker of value 0 gives 0 as well.
std::intptr_t takeMarker(std::intptr_t value) {
  if (!g.initialised) return 0;
  LockGuard guard(&g.lock);
  QUEUE_lock(&g_q.markerQueue);
  auto* e = static_cast<PacketElement*>(g_q.markerQueue.head);
  std::intptr_t result = 0;
  bool take = e && markerValue(e) == static_cast<std::uint32_t>(value);
  if (take) result = static_cast<std::intptr_t>(markerValue(e));
  QUEUE_unlock(&g_q.markerQueue);
  // The queue's own lock is released by now, but the link lock is still held, so the front is
  // still the element just compared.
  if (take) freeElement(static_cast<PacketElement*>(QUEUE_popFront(&g_q.markerQueue)));
  return result;
}

std::intptr_t oldestMarker() {
  if (!g.initialised) return 0;
  LockGuard guard(&g.lock);
  QUEUE_lock(&g_q.markerQueue);
  auto* e = static_cast<PacketElement*>(g_q.markerQueue.head);
  std::intptr_t result = e ? static_cast<std::intptr_t>(markerValue(e)) : 0;
  QUEUE_unlock(&g_q.markerQueue);
  return result;
}

// Tells the caller to hold back when more than four packets wait unread: five give 1, four give 0.
// With the exchange off it stays 0.
std::intptr_t throttle() {
  if (!g.initialised) return 0;
  LockGuard guard(&g.lock);
  if (!g.exchangeOn) return 0;
  return QUEUE_count(&g_q.receiveQueue) > 4 ? 1 : 0;
}

// The input command system's view of the link.
void linkSend(const std::uint8_t record[INPUT_RECORD_BYTES]) { sendInputRecord(record, INPUT_RECORD_BYTES); }
bool linkFetch(std::uint8_t frame[INPUT_LINK_FRAME_BYTES]) { return fetchInputRecord(frame) != 0; }
std::int32_t linkState() { return g.state; }
std::int32_t linkHost() { return g.hostIndex; }
std::int32_t linkLocal() { return g.localId; }
void linkInputArrived() { FECOMM_control(16, nullptr, 0); }
const InputLinkOps kInputLink = {linkSend, linkFetch, linkState, linkHost, linkLocal, linkInputArrived};

// Turns the exchange on even when the link already runs; the rest is done once.
void initialise() {
  setExchange(1);
  if (g.initialised) return;
  LOCK_init(&g.lock);
  g.pool = new PacketElement[COMM_POOL_ELEMENTS];
  QUEUE_init(&g_q.freePool, nullptr, nullptr);
  QUEUE_init(&g_q.sendQueue, nullptr, nullptr);
  QUEUE_init(&g_q.receiveQueue, nullptr, nullptr);
  QUEUE_init(&g_q.markerQueue, nullptr, nullptr);
  QUEUE_init(&g_q.localInput, nullptr, nullptr);
  for (int i = 0; i < COMM_POOL_ELEMENTS; ++i) QUEUE_pushBack(&g_q.freePool, &g.pool[i]);
  g.localId = 0;
  resetStateWords();
  // Set ahead of the timer hook, because COMM_service returns at once while it is false.
  g.initialised = true;
  INPUTSYS_setLink(&kInputLink);
  TIMER_addHook(COMM_service);
}

// Detaches the timer and the input system before anything is freed, so neither is left pointing at
// dead queues.
void shutdown() {
  if (!g.initialised) return;
  TIMER_removeHook(COMM_service);
  INPUTSYS_setLink(nullptr);
  {
    LockGuard guard(&g.lock);
    // Cleared under the lock, where COMM_service tests it a second time.
    g.initialised = false;
    drainAll();
  }
  QUEUE_destroy(&g_q.freePool);
  QUEUE_destroy(&g_q.sendQueue);
  QUEUE_destroy(&g_q.receiveQueue);
  QUEUE_destroy(&g_q.markerQueue);
  QUEUE_destroy(&g_q.localInput);
  // The elements live in this one array, so it goes only after the queues that link them.
  delete[] g.pool;
  LOCK_destroy(&g.lock);
  g = Link{};
}

// A null name leaves the text part zero. A name of 25 units fills its part completely, so no
// terminator follows it.
std::intptr_t setName(const char16_t* name) {
  std::memset(g.nameBlock, 0, sizeof g.nameBlock);
  int i = 0;
  for (; name && i < 25 && name[i]; ++i) {
    g.nameBlock[2 * i] = static_cast<std::uint8_t>(name[i]);
    g.nameBlock[2 * i + 1] = static_cast<std::uint8_t>(name[i] >> 8);
  }
  char tick[16];
  // The remainder keeps the tick to four digits: 123456 gives "3456" and 42 gives "0042".
  std::snprintf(tick, sizeof tick, "%04u", static_cast<unsigned>(TIMER_ticks() % 10000));
  std::memcpy(g.nameBlock + 50, tick, std::strlen(tick));
  return 1;
}

}  // namespace

void COMM_service() {
  if (!g.initialised) return;
  LockGuard guard(&g.lock);
  // The first test avoids a lock that does not exist yet; this one catches a shutdown that
  // happened while waiting for it.
  if (!g.initialised) return;
  // With empty queues an input record needs two calls: the first moves it to the local input
  // queue, the second builds its frame and passes that on to the receive queue.
  if (isHost() || (g.peerMode && g.exchangeOn)) buildFrame();
  sendOne();
}

// Taken without the link lock, so the five counts may belong to slightly different moments.
CommQueueCounts COMM_queueCounts() {
  if (!g.initialised) return {0, 0, 0, 0, 0};
  return {QUEUE_count(&g_q.sendQueue), QUEUE_count(&g_q.receiveQueue), QUEUE_count(&g_q.localInput),
          QUEUE_count(&g_q.freePool), QUEUE_count(&g_q.markerQueue)};
}

// Depending on the command, the argument comes in value or in extra, and pointers travel as
// integers. An unknown command answers 1.
std::intptr_t COMM_control(std::int32_t command, std::intptr_t value, std::intptr_t extra) {
  // The commands that move or poll input are kept out of the call log.
  if (command != 27 && command != 28 && command != 19) calllog::recordf("COMM_control %d", command);
  switch (command) {
    case 0:
      initialise();
      return 1;
    case 1:
      shutdown();
      return 1;
    case 2:
      return connected() ? 1 : 0;
    case 3:
      g.type = static_cast<std::int32_t>(extra);
      return 1;
    case 4:
      g.creator = extra ? 1 : 0;
      return 1;
    case 5:
      return g.type;
    case 6:
      return 1;
    case 7:
      return g.connectStarted;
    case 8: {
      // No transport exists in this build: a connect starts and never completes.
      setExchange(1);
      if (connected()) return 1;
      g.connectStarted = 1;
      if (g.initialised) {
        LockGuard guard(&g.lock);
        resetStateWords();
        drainAll();
      }
      // State and peer mode are set after the reset, which clears both.
      g.state = 1;
      g.peerMode = (g.type == 1 || g.type == 3) ? 1 : 0;
      return 0;
    }
    case 9:
      if (g.initialised) {
        LockGuard guard(&g.lock);
        resetStateWords();
        flush(nullptr, 0);
      } else {
        resetStateWords();
      }
      g.connectStarted = 0;
      g.localId = 0;
      return 1;
    case 10:
      return g.hostIndex;
    case 11:
      return g.localId;
    case 12:
      return isHost() ? 1 : 0;
    case 13:
      return g.error;
    case 14:
      return connected() ? 1 : 0;
    case 15:
      // Once connected, the mask tells whether the machine is present; before that only machine 0
      // counts.
      if (connected()) return (g.hostMachineMask >> (extra & 7)) & 1;
      return extra == 0 ? 1 : 0;
    case 16:
    case 17:
      return 0;
    case 18: {
      if (!connected()) return 1;
      if (g.peerMode) return 2;
      int count = 0;
      // Counts the machines in the mask: 5, binary 101, gives 2.
      for (int i = 0; i < 4; ++i) count += (g.hostMachineMask >> i) & 1;
      return count;
    }
    case 19:
      return throttle();
    case 20:
      // A nonzero argument ends a hold and zero begins one; the test keeps an unmatched end from
      // taking the count below zero.
      if (extra) {
        if (g.busy > 0) --g.busy;
      } else {
        ++g.busy;
      }
      return 1;
    case 21:
      return 1;  // the pause message goes to other machines only
    case 22:
      return g.hostPause;
    case 23:
      g.checkpoint = 1;
      return 1;
    case 24:
      // With no machine attached a checkpoint is only a flush.
      if (g.initialised) {
        LockGuard guard(&g.lock);
        flush(nullptr, 0);
      }
      return 1;
    case 25:
      if (g.initialised) {
        LockGuard guard(&g.lock);
        // The switch is passed as the flush's callback, so packets queued under the old setting
        // are gone before the new one applies.
        flush(setExchange, extra);
      } else {
        setExchange(extra);
      }
      return 1;
    case 26:
      if (g.initialised) {
        LockGuard guard(&g.lock);
        // Renews the stamp on every thirtieth count, with the value given by the call before. The
        // counter is a byte: after 240 it wraps past 255 to 0, which also matches, so that
        // interval is 16 calls.
        if (g.stampCounter % 30 == 0) {
          g.stamp[0] = g.stampCounter;
          g.stamp[1] = g.stampValue;
        }
        ++g.stampCounter;
        g.stampValue = static_cast<std::uint8_t>(extra);
      }
      return 1;
    case 27:
      return sendInputRecord(reinterpret_cast<const std::uint8_t*>(value), extra);
    case 28:
      return fetchInputRecord(reinterpret_cast<std::uint8_t*>(value));
    case 29:
      return sendMarker(extra);
    case 30:
      return takeMarker(extra);
    case 31:
      return oldestMarker();
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
      return 0;  // data blocks need another machine
    case 37:
      return 0;
    case 38: {
      g.modemIndex = static_cast<std::int32_t>(extra);
      const char* number = reinterpret_cast<const char*>(value);
      g.creator = number ? 1 : 0;
      std::memset(g.modemNumber, 0, sizeof g.modemNumber);
      if (number) {
        // Copies at most 60 characters, which leaves the last byte of the cleared array as
        // terminator.
        for (int i = 0; i < 60 && number[i]; ++i) g.modemNumber[i] = number[i];
      }
      return 1;
    }
    case 39:
      return setName(reinterpret_cast<const char16_t*>(value));
    case 40:
      if (value) std::memcpy(reinterpret_cast<void*>(value), g.nameBlock, kNameBlock);
      return value;
    case 41:
      if (value) std::memcpy(reinterpret_cast<void*>(value), g.stats, kStatsBytes);
      return 0;
    case 42:
      std::memset(g.stats, 0, sizeof g.stats);
      return 1;
    case 43:
      return 0;
    case 44:
      g.peerAddress = extra;
      return 1;
    case 45:
      if (value) {
        // The caller's buffer must hold four blocks of 70 bytes, 280 in all; only the local
        // machine's block is filled.
        std::memset(reinterpret_cast<void*>(value), 0, kMachines * kNameBlock);
        std::memcpy(reinterpret_cast<std::uint8_t*>(value) + g.localId * kNameBlock, g.nameBlock, kNameBlock);
      }
      return value;
    case 46:
      // A null address or a slot out of range is ignored, though the answer is still 1, so a
      // callback can be replaced here but not removed.
      if (value && extra >= 0 && extra < kCallbacks) g.callbacks[extra] = value;
      return 1;
    case 47:
    case 48:
      return 0;
    case 49:
      return g.desync;
    case 50:
      return 1;  // the developer start-up paths need a network
    default:
      return 1;
  }
}
