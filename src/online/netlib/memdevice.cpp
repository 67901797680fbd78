/*
 * Joins two packet devices in memory: a send on one writes straight into the receive ring of the
 * other, where that side peeks at or takes the packet. One mutex covers linking, sending, reading
 * and cutting, so a peer cannot vanish in the middle of a send. Devices are linked only by
 * MEMDEVICE_pair; the operations set to refuse report a wrong state.
 */
#include "online/netlib/memdevice.h"

#include <cstring>
#include <mutex>

namespace {

// The head has to stay first, because of() turns a PacketDevice pointer into a MemDevice pointer
// by a mere cast.
struct MemDevice {
  Comm::PacketDevice head;
  MemDevice* peer;
  std::int32_t maxPacket;
};

// One lock for every in-memory device: a send touches two devices.
std::recursive_mutex& pairLock() {
  static std::recursive_mutex m;
  return m;
}

MemDevice* of(Comm::PacketDevice* d) { return reinterpret_cast<MemDevice*>(d); }

Comm::PacketDevice* create(int maxPacket, int receiveSlots, int sendSlots) {
  if (maxPacket <= 0 || receiveSlots <= 0) return nullptr;
  auto* d = static_cast<MemDevice*>(NETLIB_alloc(sizeof(MemDevice)));
  if (!d) return nullptr;
  d->head.ops = MEMDEVICE_ops();
  std::memcpy(d->head.id, "MEMD", 5);
  d->maxPacket = maxPacket;
  // A slot has room for its header and a full packet, so send needs only a length check before it
  // copies. The send ring gets at least one slot, though packets do not pass through it.
  if (!DEVICE_initRings(&d->head, maxPacket + Comm::SLOT_PAYLOAD, receiveSlots, sendSlots > 0 ? sendSlots : 1)) {
    NETLIB_free(d);
    return nullptr;
  }
  return &d->head;
}

// Clears the link from both ends, so neither keeps a pointer to a device that may be freed next.
// The caller holds pairLock; cutting twice does no harm.
void cut(MemDevice* d) {
  if (d->peer) d->peer->peer = nullptr;
  d->peer = nullptr;
}

void destroy(Comm::PacketDevice* device) {
  {
    std::lock_guard<std::recursive_mutex> guard(pairLock());
    cut(of(device));
  }
  // Comes after the unlinking, when no send from the other side can reach this ring.
  DEVICE_release(device);
}

int resolve(Comm::PacketDevice*, const char*, char* out, int outLength) {
  if (out && outLength > 0) out[0] = '\0';
  return 0;
}
int resolveOp(Comm::PacketDevice* d, const char* name, char* out, int outLength, int) {
  return resolve(d, name, out, outLength);
}
void control(Comm::PacketDevice*) {}
int refuse(Comm::PacketDevice*, const char*) { return Comm::DEVICE_WRONG_STATE; }
int unconnect(Comm::PacketDevice* device) {
  std::lock_guard<std::recursive_mutex> guard(pairLock());
  cut(of(device));
  return 0;
}
int unlisten(Comm::PacketDevice*) { return 0; }

int status(Comm::PacketDevice* device) {
  std::lock_guard<std::recursive_mutex> guard(pairLock());
  return of(device)->peer ? Comm::DEVICE_STATUS_CONNECTED : Comm::DEVICE_STATUS_IDLE;
}

int send(Comm::PacketDevice* device, const void* data, int length, int) {
  std::lock_guard<std::recursive_mutex> guard(pairLock());
  MemDevice* d = of(device);
  if (!data) return DEVICE_ringCount(&device->send);  // nothing ever waits to go out
  if (!d->peer) return Comm::DEVICE_WRONG_STATE;
  // Tests this device's own limit. MEMDEVICE_pair gives both sides the same one, so the packet
  // also fits the peer's slot.
  if (length <= 0 || length > d->maxPacket) return Comm::DEVICE_TOO_LONG;
  Comm::PacketRing* ring = &d->peer->head.receive;
  // A full ring takes nothing and the counters stay as they are; the caller may send the packet
  // again later.
  if (DEVICE_ringFull(ring)) return 0;
  std::uint8_t* slot = DEVICE_ringWriteSlot(ring);
  DEVICE_slotSetTick(slot, DEVICE_tick(device));
  DEVICE_slotSetLength(slot, length);
  std::memcpy(slot + Comm::SLOT_PAYLOAD, data, static_cast<std::size_t>(length));
  // Advanced only once the slot holds its tick, length and bytes.
  ++ring->write;
  ++device->datagramsSent;
  device->bytesSent += static_cast<std::uint32_t>(length);
  return length;
}

// Needs the shared lock because the peer's send writes into this ring. The link is not checked, so
// packets delivered before a cut can still be read.
int take(Comm::PacketDevice* device, void* out, int maximum, std::uint32_t* tick, bool remove) {
  std::lock_guard<std::recursive_mutex> guard(pairLock());
  return DEVICE_takeReceived(device, out, maximum, tick, remove);
}
int peek(Comm::PacketDevice* d, void* out, int maximum, std::uint32_t* tick) { return take(d, out, maximum, tick, false); }
int recv(Comm::PacketDevice* d, void* out, int maximum, std::uint32_t* tick) { return take(d, out, maximum, tick, true); }

// Filled by position, so the order has to follow the fields of PacketDeviceOps.
const Comm::PacketDeviceOps kOps = {create, destroy, resolveOp,       control, refuse, unlisten, refuse,
                                    unconnect, DEVICE_setNotify, status, DEVICE_tick, send, peek, recv};

}  // namespace

const Comm::PacketDeviceOps* MEMDEVICE_ops() { return &kOps; }

bool MEMDEVICE_pair(Comm::PacketDevice** a, Comm::PacketDevice** b, int maxPacket, int slots) {
  *a = create(maxPacket, slots, 1);
  *b = create(maxPacket, slots, 1);
  // Either side may have failed, for want of memory or for a size or slot count below 1. The one
  // that exists is destroyed and both outputs become null, so the caller has nothing to free.
  if (!*a || !*b) {
    if (*a) destroy(*a);
    if (*b) destroy(*b);
    *a = *b = nullptr;
    return false;
  }
  std::lock_guard<std::recursive_mutex> guard(pairLock());
  of(*a)->peer = of(*b);
  of(*b)->peer = of(*a);
  return true;
}

void MEMDEVICE_cut(Comm::PacketDevice* device) { unconnect(device); }
