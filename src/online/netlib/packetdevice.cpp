/*
 * Gives the packet devices their common parts: rings of fixed-size slots for received and outgoing
 * packets, acknowledgement bookkeeping, name resolving, event notices and teardown. A ring's write
 * and read counters run on past the end of the buffer; their difference is the fill, and their
 * remainder by the slot count picks the slot. DEVICE_initRings must succeed before the device's
 * lock is used, marked events wait for a flush, and DEVICE_release ends by freeing the device
 * itself.
 */
#include "online/netlib/packetdevice.h"

#include <cstring>

#include "port/clock.h"

bool DEVICE_ringInit(Comm::PacketRing* ring, int slotSize, int slots) {
  ring->slotSize = slotSize;
  ring->ringSize = slotSize * slots;
  ring->write = ring->read = 0;
  ring->buffer = static_cast<std::uint8_t*>(NETLIB_alloc(static_cast<std::size_t>(ring->ringSize)));
  return ring->buffer != nullptr;
}

void DEVICE_ringFree(Comm::PacketRing* ring) {
  if (ring->buffer) NETLIB_free(ring->buffer);
  ring->buffer = nullptr;
}

void DEVICE_ringReset(Comm::PacketRing* ring) { ring->write = ring->read = 0; }

static std::uint32_t ringSlots(const Comm::PacketRing* ring) {
  return ring->slotSize > 0 ? static_cast<std::uint32_t>(ring->ringSize / ring->slotSize) : 0;
}

// With 32 slots, write 35 and read 33, two packets wait and the next write goes to slot 3.
int DEVICE_ringCount(const Comm::PacketRing* ring) { return static_cast<int>(ring->write - ring->read); }

bool DEVICE_ringFull(const Comm::PacketRing* ring) { return ring->write - ring->read >= ringSlots(ring); }

// Neither advances write nor checks for room: on a full ring this is the oldest unread slot. The
// slot count must not be 0, as it is the divisor.
std::uint8_t* DEVICE_ringWriteSlot(Comm::PacketRing* ring) {
  return ring->buffer + (ring->write % ringSlots(ring)) * static_cast<std::uint32_t>(ring->slotSize);
}

std::uint8_t* DEVICE_ringReadSlot(Comm::PacketRing* ring) {
  return ring->buffer + (ring->read % ringSlots(ring)) * static_cast<std::uint32_t>(ring->slotSize);
}

std::uint8_t* DEVICE_ringSlot(Comm::PacketRing* ring, std::uint32_t index) {
  return ring->buffer + (index % ringSlots(ring)) * static_cast<std::uint32_t>(ring->slotSize);
}

// Frees packets from the oldest on until one is not covered by ack. With goBack, ack itself is not
// covered: for 5, 6 and 7 sent and ack 6, goBack frees 5 and sets sendNext back to 6, while
// without it 5 and 6 are freed.
void DEVICE_freeAcknowledged(Comm::PacketRing* ring, int sequenceField, std::uint32_t* sendNext,
                             std::uint32_t* sentHigh, std::uint32_t ack, bool goBack) {
  // Only packets that went out can be acknowledged.
  while (ring->read != *sentHigh && ring->read != ring->write) {
    const std::uint8_t* p = DEVICE_ringSlot(ring, ring->read) + sequenceField;
    const std::uint32_t sequence =
        std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    if (goBack ? sequence >= ack : sequence > ack) break;
    ++ring->read;
  }
  // A counter that read has overtaken gives a huge unsigned difference: read 10, write 12 and
  // sendNext 9 give 4294967295, above 2, so sendNext moves up to 10.
  if (*sendNext - ring->read > ring->write - ring->read) *sendNext = ring->read;
  if (*sentHigh - ring->read > ring->write - ring->read) *sentHigh = ring->read;
  if (goBack) *sendNext = ring->read;
}

int DEVICE_slotLength(const std::uint8_t* slot) {
  return slot[Comm::SLOT_LENGTH] | (slot[Comm::SLOT_LENGTH + 1] << 8);
}

void DEVICE_slotSetLength(std::uint8_t* slot, int length) {
  slot[Comm::SLOT_LENGTH] = static_cast<std::uint8_t>(length);
  slot[Comm::SLOT_LENGTH + 1] = static_cast<std::uint8_t>(length >> 8);
}

std::uint32_t DEVICE_slotTick(const std::uint8_t* slot) {
  std::uint32_t t;
  std::memcpy(&t, slot + Comm::SLOT_TICK, 4);
  return t;
}

void DEVICE_slotSetTick(std::uint8_t* slot, std::uint32_t tick) { std::memcpy(slot + Comm::SLOT_TICK, &tick, 4); }

int DEVICE_resolveName(const char* name, char* out, int outLength) {
  auto put = [&](const char* text) {
    if (!out || outLength <= 0) return;
    int n = static_cast<int>(std::strlen(text));
    // The text and an extra terminator.
    if (n + 2 > outLength) n = outLength - 2 < 0 ? 0 : outLength - 2;
    std::memcpy(out, text, static_cast<std::size_t>(n));
    out[n] = '\0';
    if (n + 1 < outLength) out[n + 1] = '\0';
  };
  put("*");
  if (!name) return 0;
  if (std::strcmp(name, "localhost") == 0) {
    std::uint8_t target[16] = {}, local[16] = {};
    NETLIB_fillAddress(target, "192.168.1.1");
    char text[32] = "127.0.0.1";
    if (NETLIB_localAddressFor(local, sizeof local, target, sizeof target) == 0 && (local[4] | local[5] | local[6] | local[7]))
      NETLIB_formatDotted(local, text, sizeof text);
    put(text);
    return 1;
  }
  std::uint8_t address[16];
  if (NETLIB_parseDotted(address, name) == 0) {
    put(name);
    return 1;
  }
  return 0;
}

void DEVICE_markEvents(Comm::PacketDevice* device, int events) { device->pendingEvents |= events; }

void DEVICE_flushEvents(Comm::PacketDevice* device) {
  // The nesting test stops a callback that flushes from being entered again; with no callback set,
  // events stay pending.
  if (device->nesting > 0 || !device->pendingEvents || !device->notify) return;
  int events = device->pendingEvents;
  // Cleared before the call, so events marked by the callback itself are kept for a later flush.
  device->pendingEvents = 0;
  ++device->nesting;
  device->notify(device, events);
  --device->nesting;
}

int DEVICE_takeReceived(Comm::PacketDevice* device, void* out, int maximum, std::uint32_t* tick, bool remove) {
  Comm::PacketRing* ring = &device->receive;
  if (DEVICE_ringCount(ring) == 0) return Comm::DEVICE_NONE;
  std::uint8_t* slot = DEVICE_ringReadSlot(ring);
  return DEVICE_deliver(device, slot + Comm::SLOT_PAYLOAD, DEVICE_slotLength(slot), DEVICE_slotTick(slot), out, maximum,
                        tick, remove);
}

int DEVICE_deliver(Comm::PacketDevice* device, const std::uint8_t* payload, int length, std::uint32_t tick, void* out,
                   int maximum, std::uint32_t* outTick, bool remove) {
  int n = length < maximum ? length : maximum;
  if (out && n > 0) std::memcpy(out, payload, static_cast<std::size_t>(n));
  if (outTick) *outTick = tick;
  if (remove) ++device->receive.read;
  // The full length, even when cut: a 200-byte packet with maximum 100 copies 100 and returns 200,
  // and with remove the rest is gone.
  return length;
}

bool DEVICE_initRings(Comm::PacketDevice* device, int slotSize, int receiveSlots, int sendSlots) {
  if (!DEVICE_ringInit(&device->receive, slotSize, receiveSlots) ||
      !DEVICE_ringInit(&device->send, slotSize, sendSlots)) {
    // Freeing a ring that was not set up relies on a cleared device block, whose buffer is null.
    // The lock is not built yet, so the caller must free the block with NETLIB_free, not
    // DEVICE_release.
    DEVICE_ringFree(&device->receive);
    DEVICE_ringFree(&device->send);
    return false;
  }
  NETLIB_lockInit(&device->lock);
  return true;
}

// A device with a poller must remove it first, since the wait covers the pass under way, not later
// ones.
void DEVICE_release(Comm::PacketDevice* device) {
  // No poller pass may still be inside the device's service.
  NETLIB_waitPollers();
  NETLIB_lockDestroy(&device->lock);
  DEVICE_ringFree(&device->receive);
  DEVICE_ringFree(&device->send);
  NETLIB_free(device);
}

void DEVICE_closeSocket(Comm::PacketDevice* device) {
  if (device->socket) NETLIB_socketClose(device->socket);
  device->socket = nullptr;
}

void DEVICE_setNotify(Comm::PacketDevice* device, Comm::DeviceNotify notify) {
  NetLibLockGuard guard(&device->lock);
  device->notify = notify;
  DEVICE_markEvents(device, Comm::DEVICE_EVENT_NOTIFY_SET);
}

std::uint32_t DEVICE_tick(Comm::PacketDevice*) { return port::tickCount(); }

int DEVICE_statusOf(int state, const int* table, int count) {
  return state >= 0 && state < count ? table[state] : Comm::DEVICE_STATUS_OTHER;
}
