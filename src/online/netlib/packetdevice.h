// Packet devices: objects that move whole packets of up to a fixed size
// between this machine and one peer, through a receive ring and a send ring
// of fixed slots, behind a table of 14 operations in a fixed slot order.
// The TCP device frames packets on a stream: a 16-bit little-endian length,
// then that many bytes; a length of 0 is a keep-alive and is never delivered.
//
// A ring slot holds the packet's 32-bit tick, its 16-bit length (little-endian)
// and the payload; the rings are allocated at creation and never per packet.
#pragma once

#include <cstdint>

#include "online/netlib/netlib.h"
#include "online/netlib/socket.h"
#include "port/serial.h"

namespace Comm {

struct PacketDevice;
using DeviceNotify = void (*)(PacketDevice* device, int events);

// Event bits given to the notify callback.
constexpr int DEVICE_EVENT_RECEIVED = 1;
constexpr int DEVICE_EVENT_NOTIFY_SET = 2;
constexpr int DEVICE_EVENT_TICK = 4;

// Results of the operations.
constexpr int DEVICE_WRONG_STATE = -2;
constexpr int DEVICE_BAD_TEXT = -3;
constexpr int DEVICE_NO_SOCKET = -4;
constexpr int DEVICE_BIND_FAILED = -5;
constexpr int DEVICE_TOO_LONG = -6;
constexpr int DEVICE_NONE = -7;
constexpr int DEVICE_RESOLVE_PENDING = -8;

// Status values.
constexpr int DEVICE_STATUS_IDLE = 1;
constexpr int DEVICE_STATUS_OPENING = 2;
constexpr int DEVICE_STATUS_CONNECTED = 3;
constexpr int DEVICE_STATUS_OTHER = 4;

struct PacketDeviceOps {
  PacketDevice* (*create)(int maxPacket, int receiveSlots, int sendSlots);
  void (*destroy)(PacketDevice* device);
  int (*resolve)(PacketDevice* device, const char* name, char* out, int outLength, int flag);
  void (*control)(PacketDevice* device);
  int (*listen)(PacketDevice* device, const char* address);
  int (*unlisten)(PacketDevice* device);
  int (*connect)(PacketDevice* device, const char* address);
  int (*unconnect)(PacketDevice* device);
  void (*setNotify)(PacketDevice* device, DeviceNotify notify);
  int (*status)(PacketDevice* device);
  std::uint32_t (*tick)(PacketDevice* device);
  int (*send)(PacketDevice* device, const void* data, int length, int flags);
  int (*peek)(PacketDevice* device, void* out, int maximum, std::uint32_t* tick);
  int (*recv)(PacketDevice* device, void* out, int maximum, std::uint32_t* tick);
};

// Offsets inside a slot.
constexpr int SLOT_TICK = 0;
constexpr int SLOT_LENGTH = 4;
constexpr int SLOT_PAYLOAD = 6;

struct PacketRing {
  std::int32_t slotSize;
  std::int32_t ringSize;  // slots times slot size
  std::uint32_t write;    // packets ever written; the slot is write % slots
  std::uint32_t read;     // packets ever read
  std::uint8_t* buffer;
};

struct PacketDevice {
  const PacketDeviceOps* ops;
  void* link;  // the packet link running over this device
  char id[8];  // "TCP", "UDP ", "SERIAL", "TAPI" ...
  Socket* socket;
  std::uint8_t peer[16];  // IPv4 socket address
  std::int32_t state;
  PacketRing receive;
  PacketRing send;
  OwnerLock lock;
  std::int32_t nesting;
  std::int32_t pendingEvents;
  DeviceNotify notify;
  // Datagrams and their bytes sent (the datagram kinds count them; the
  // packet link's device-level rate reads them).
  std::uint32_t datagramsSent, bytesSent;
};

// TCP device states.
constexpr int TCP_IDLE = 1;
constexpr int TCP_CONNECTING = 2;
constexpr int TCP_LISTENING = 3;
constexpr int TCP_CONNECTED = 4;
constexpr int TCP_CLOSED = 5;

struct TcpDevice {
  PacketDevice head;
  std::int32_t maxPacket;
  std::int32_t receivedBytes;  // of the packet being received (length bytes included)
  std::int32_t sendOffset;     // of the packet being sent, -1 none
  std::uint32_t lastSend;
  std::uint32_t lastReceive;
  std::int32_t resolveState;
  // Bad input seen: stream lengths above the packet size (tests).
  std::int32_t badLengths;
};

// SRP device states.
constexpr int SRP_IDLE = 0;
constexpr int SRP_CONNECTING = 1;
constexpr int SRP_LISTENING = 2;
constexpr int SRP_CONNECTED = 3;
constexpr int SRP_CLOSED = 4;

// SRP datagram types (the first byte).
constexpr int SRP_HELLO = 16;
constexpr int SRP_PRESENCE = 17;
constexpr int SRP_ACCEPT = 18;
constexpr int SRP_KEEPALIVE = 19;
constexpr int SRP_CLOSE = 20;
constexpr int SRP_UNRELIABLE = 64;
constexpr int SRP_RELIABLE = 128;
constexpr int SRP_ACK = 192;

struct SrpDevice {
  PacketDevice head;
  std::int32_t unreliableReserve;
  std::int32_t lastReliable;  // -1 after a reset
  std::int32_t lastUnreliable;
  std::int32_t nextReliable, nextUnreliable;
  std::uint32_t lastSend;
  // Datagrams dropped: from a sender other than the peer once it is known.
  std::uint32_t foreign;
};

// UDP device states.
constexpr int UDP_IDLE = 1;
constexpr int UDP_CONNECTING = 2;
constexpr int UDP_LISTENING = 3;
constexpr int UDP_CONNECTED = 4;
constexpr int UDP_CLOSED = 5;

// UDP datagram head: sequence field, acknowledgement field (little-endian).
// Sequence field values below the first data sequence are control messages.
constexpr std::uint32_t UDP_CONNECT = 1;
constexpr std::uint32_t UDP_ACCEPT = 2;
constexpr std::uint32_t UDP_CLOSE = 3;
constexpr std::uint32_t UDP_GO_BACK = 4;
constexpr std::uint32_t UDP_PRESENCE = 5;
constexpr std::uint32_t UDP_FIRST_SEQUENCE = 101;
// Each further packet of a bundle adds one step to the sequence field.
constexpr std::uint32_t UDP_BUNDLE_STEP = 0x10000000;
constexpr int UDP_HEADER = 8;
constexpr int UDP_MAX_DATAGRAM = 520;

struct UdpDevice {
  PacketDevice head;
  UdpDevice* next;          // list of every UDP device
  std::uint8_t local[16];   // the address the socket is bound to
  std::uint8_t given[16];   // the address a connecting device was given
  std::uint32_t connectionId;
  std::uint32_t expected;          // sequence number of the next packet to accept
  std::uint32_t lastAcknowledged;  // expected when the last datagram went out
  std::uint32_t sendNext;          // ring index of the next packet to send (send.read is the oldest unacknowledged)
  std::uint32_t sentHigh;          // ring index past the newest packet ever sent
  std::uint32_t nextSequence;
  std::uint32_t lastSend, lastReceive, lastEvent;
  std::uint32_t unacknowledgedBytes;
  std::uint32_t datagramsReceived, bytesReceived;
  // Bad input from the peer dropped: datagrams too short, bundles whose
  // lengths do not fit, packets longer than a slot, payloads on control messages.
  std::uint32_t dropped;
};

// Serial device states.
constexpr int SERIAL_IDLE = 1;
constexpr int SERIAL_CONNECTING = 2;
constexpr int SERIAL_LISTENING = 3;
constexpr int SERIAL_CONNECTED = 4;
constexpr int SERIAL_SUSPENDED = 5;  // line closed, connection and numbering kept
constexpr int SERIAL_CLOSING = 6;
constexpr int SERIAL_CLOSE_SENT = 7;
constexpr int SERIAL_STOP = 8;  // requests to the device thread
constexpr int SERIAL_END = 9;
// The bytes a frame adds to its payload.
constexpr int SERIAL_FRAME_EXTRA = 16;

// Modem device states.
constexpr int MODEM_STARTING = 0;
constexpr int MODEM_ENDED = 1;  // the telephony layer did not start, or its thread ended
constexpr int MODEM_READY = 2;
constexpr int MODEM_DIALLING = 3;
constexpr int MODEM_WAITING = 4;
constexpr int MODEM_CONNECTED = 5;
constexpr int MODEM_REDIALLING = 6;      // the call dropped; the dialling side calls again
constexpr int MODEM_WAITING_AGAIN = 7;   // the call dropped; the answering side waits again
constexpr int MODEM_FAILED = 8;
constexpr int MODEM_SHUTDOWN = 9;

// What the serial device saw on its line (tests).
struct SerialCounters {
  std::uint32_t frames;      // whole frames taken
  std::uint32_t dropped;     // damaged frames and lengths above the packet size skipped
  std::uint32_t outputFull;  // frames that waited for room in the output buffers
};

}  // namespace Comm

// Ring helpers shared by every device kind.
// Allocates slots of the given size; false when out of memory.
bool DEVICE_ringInit(Comm::PacketRing* ring, int slotSize, int slots);
void DEVICE_ringFree(Comm::PacketRing* ring);
void DEVICE_ringReset(Comm::PacketRing* ring);
int DEVICE_ringCount(const Comm::PacketRing* ring);
bool DEVICE_ringFull(const Comm::PacketRing* ring);
// The slot the next packet goes to / the oldest packet's slot.
std::uint8_t* DEVICE_ringWriteSlot(Comm::PacketRing* ring);
std::uint8_t* DEVICE_ringReadSlot(Comm::PacketRing* ring);
// The slot of any ring index (indexes count on past the ring's size).
std::uint8_t* DEVICE_ringSlot(Comm::PacketRing* ring, std::uint32_t index);
// A numbered device's send ring, each slot's sequence a 32-bit little-endian
// word at sequenceField, sendNext the index of the next packet to send and
// sentHigh the index past the newest ever sent: frees the sent packets the
// peer acknowledged (up to and including ack, or below it for a go-back
// request, which also rewinds sendNext so that everything goes out again).
void DEVICE_freeAcknowledged(Comm::PacketRing* ring, int sequenceField, std::uint32_t* sendNext,
                             std::uint32_t* sentHigh, std::uint32_t ack, bool goBack);
// Slot field access (little-endian length, native tick).
int DEVICE_slotLength(const std::uint8_t* slot);
void DEVICE_slotSetLength(std::uint8_t* slot, int length);
std::uint32_t DEVICE_slotTick(const std::uint8_t* slot);
void DEVICE_slotSetTick(std::uint8_t* slot, std::uint32_t tick);

// Allocates a device's rings and makes its lock; false (rings freed) when out of memory.
bool DEVICE_initRings(Comm::PacketDevice* device, int slotSize, int receiveSlots, int sendSlots);
// The end of every destroy: waits out poller passes, drops the lock, frees rings and block.
void DEVICE_release(Comm::PacketDevice* device);
void DEVICE_closeSocket(Comm::PacketDevice* device);
// Shared operations.
void DEVICE_setNotify(Comm::PacketDevice* device, Comm::DeviceNotify notify);
std::uint32_t DEVICE_tick(Comm::PacketDevice* device);
// The status of a kind's state through its table (4 beyond it).
int DEVICE_statusOf(int state, const int* table, int count);

// The common resolve of the network kinds: 1 resolved, 0 not.
int DEVICE_resolveName(const char* name, char* out, int outLength);
// Marks events and, when not nested inside a callback, hands every pending
// bit to the notify callback. Call with the device lock held.
void DEVICE_markEvents(Comm::PacketDevice* device, int events);
void DEVICE_flushEvents(Comm::PacketDevice* device);
// Copies a packet of the oldest receive slot out (at most maximum bytes),
// gives its tick and, when asked, frees the slot; the packet's full length.
int DEVICE_deliver(Comm::PacketDevice* device, const std::uint8_t* payload, int length, std::uint32_t tick, void* out,
                   int maximum, std::uint32_t* outTick, bool remove);
// Copies the oldest received packet (peek) and removes it too (recv).
int DEVICE_takeReceived(Comm::PacketDevice* device, void* out, int maximum, std::uint32_t* tick, bool remove);

// The TCP device's operation table; create through it.
const Comm::PacketDeviceOps* TCPDEVICE_ops();
// One service pass (the socket poller runs it every 100 ms).
void TCPDEVICE_service(Comm::PacketDevice* device);

// The SRP device's operation table: stop-and-wait packets over one datagram socket.
const Comm::PacketDeviceOps* SRPDEVICE_ops();
void SRPDEVICE_service(Comm::PacketDevice* device);

// The UDP device's operation table: reliable, ordered packets over datagrams,
// several devices (one per peer) possibly sharing one socket.
const Comm::PacketDeviceOps* UDPDEVICE_ops();
// The receive routine shared by every UDP device, run until it finds no
// datagram (the socket poller runs it every 100 ms).
void UDPDEVICE_service();
// Datagrams no UDP device took: from unknown senders, or malformed before any
// device claimed them (tests).
std::uint32_t UDPDEVICE_strayDatagrams();

// The serial device's operation table: numbered packets in frames over a
// serial line, the device's own thread reading and writing it. listen and
// connect open "COM1" to "COM4" (options after ':': a baud rate, "+RTS",
// "-RTS", "+CTS", "-CTS"), a terminal's path, or "TAPI<n>", a line the modem
// device hands in; an empty text suspends a connected device (the line
// closes, the numbering stays) and a text reopens a suspended one.
const Comm::PacketDeviceOps* SERIALDEVICE_ops();
// Writes one frame into out; its length (payload + 16) or -1 when it does not fit.
int SERIALDEVICE_frame(std::uint8_t* out, int capacity, std::uint32_t field, std::uint32_t ack,
                       const std::uint8_t* payload, int length);
// The path a port name opens ("COMn" through the settings, else the name).
void SERIALDEVICE_portPath(const char* name, char* path, std::size_t capacity);
// The line options of a port text; false for a word it does not know.
bool SERIALDEVICE_parseOptions(const char* text, port::serial::LineOptions* line);
// Bytes as if read from the line, in the pieces given (tests and fuzzing).
void SERIALDEVICE_feed(Comm::PacketDevice* device, const std::uint8_t* bytes, int length);
// Puts a device without a line into a state (tests and fuzzing); idle also
// forgets the numbering, the rings and the bytes read.
void SERIALDEVICE_setState(Comm::PacketDevice* device, int state, std::uint32_t connectionId);
Comm::SerialCounters SERIALDEVICE_counters(Comm::PacketDevice* device);
// The sequence number the device accepts next.
std::uint32_t SERIALDEVICE_expected(Comm::PacketDevice* device);

// The modem device's operation table: a data call through the telephony
// layer over the lines of "COMM_MODEM_LINES", then the serial device on the
// call's line. create gives null when no line is set. listen ("<line>" or a
// line name) waits for a call, connect ("<line>:<number>") dials; a dropped
// call is dialled again (at least 5 s apart, at most 10 times) or waited for.
const Comm::PacketDeviceOps* MODEMDEVICE_ops();
// Dial attempts since the call was last connected (tests).
int MODEMDEVICE_attempts(Comm::PacketDevice* device);
// Hands the device a call-state message (line, call, port::telephony::CallState) as its thread would (tests).
void MODEMDEVICE_message(Comm::PacketDevice* device, int line, int call, int state);
