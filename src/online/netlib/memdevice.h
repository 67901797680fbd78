// In-memory packet devices: two devices joined back to back in one process,
// each delivering what it sends into the other's receive ring at once. They
// carry game links between instances in one process (tests, benchmarks,
// fuzzing) without sockets; each side can be cut, after which both report
// the idle status as a closed connection does.
#pragma once

#include "online/netlib/packetdevice.h"

// The operation table (create makes an unpaired device, which reports idle).
const Comm::PacketDeviceOps* MEMDEVICE_ops();
// Two connected devices of the given packet size and ring slots; false when out of memory.
bool MEMDEVICE_pair(Comm::PacketDevice** a, Comm::PacketDevice** b, int maxPacket, int slots);
// Cuts the pair (both sides read idle from now on).
void MEMDEVICE_cut(Comm::PacketDevice* device);
