// The serial device: packets over a serial line with the UDP device's
// reliable numbering, each in a frame that can be found again in the byte
// stream:
//
//   "GS", L, L xor 0xFF, sequence field (4), acknowledgement field (4),
//   payload (L), check value (2, low byte first), CR, LF
//
// where the check value is h = h * 13 + b over the two fields and the
// payload, from 0, kept to 16 bits. Control frames carry the sequence field
// 1 connect, 2 accept, 3 close, 4 go-back; data starts at 101. Every frame
// carries the acknowledgement of everything accepted so far (expected - 1).
//
// The device opens a terminal ("COM1" to "COM4" through the settings
// "COMM_SERIAL_COM1" to "_COM4", else /dev/ttyS0 to /dev/ttyS3; any other
// name is a terminal's path) or a descriptor the modem device hands in
// ("TAPI<n>"). Its own thread reads the line, finds frames, keeps time and
// writes; callers queue packets and take them under the device lock.
//
// Slot (both rings): 32-bit payload length, 32-bit tick, 32-bit sequence
// number, 32-bit acknowledgement, payload.
#include <sys/random.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "online/netlib/packetdevice.h"
#include "platform/config.h"
#include "port/clock.h"
#include "port/serial.h"
#include "port/thread.h"

namespace {

using Comm::PacketDevice;

constexpr int kInput = 2048;
constexpr int kOutput = 2048;
constexpr int kBudget = 2048;
constexpr int kFrameExtra = Comm::SERIAL_FRAME_EXTRA;
constexpr int kPortText = 32;
constexpr std::uint32_t kHandshakeMs = 1000;
constexpr std::uint32_t kIdleMs = 1000;
// Packets in flight or an acknowledgement owed: a frame goes out at least this often.
constexpr std::uint32_t kAckDelayMs = 30;
constexpr std::uint32_t kSilenceMs = 45000;
constexpr std::uint32_t kResetAgeMs = 5000;
constexpr std::uint32_t kEventMs = 250;
// A go-back for the same missing packet is not repeated sooner: the frames
// already on the wire behind the gap would each ask again.
constexpr std::uint32_t kGoBackRepeatMs = 20;
// A peer that keeps asking for a packet already freed for this long has lost
// it for good: the connection is closed rather than left asking for ever.
constexpr std::uint32_t kLostPacketMs = 1000;
constexpr std::int64_t kStopWaitMs = 3000;

// Slot fields.
constexpr int kLength = 0;
constexpr int kTick = 4;
constexpr int kSequence = 8;
constexpr int kAck = 12;
constexpr int kPayload = 16;

struct SerialDevice {
  PacketDevice head;
  int fd;
  std::uint32_t connectionId;
  std::uint32_t expected;
  std::uint32_t lastAcknowledged;  // expected when the last acknowledging frame went out
  std::uint32_t nextSequence;
  std::uint32_t sendNext;  // ring index of the next packet to send (send.read: oldest unacknowledged)
  std::uint32_t sentHigh;  // ring index past the newest packet ever sent
  std::uint32_t lastSend, lastReceive, lastEvent;
  std::uint32_t goBackFor, goBackAt;
  bool askedForFreed;          // the peer's last go-back asked for a packet no longer held
  std::uint32_t askedForFreedAt;  // since when it has been asking
  std::uint8_t input[kInput];
  int inputFill;
  std::uint8_t output[2][kOutput];
  int outputFill;   // of the current buffer
  int current;      // the buffer frames are appended to
  int pendingLength, pendingOffset;  // the other buffer, being written
  bool lineGone;
  port::Thread* thread;
  Comm::SerialCounters counters;
};

SerialDevice* serial(PacketDevice* d) { return reinterpret_cast<SerialDevice*>(d); }
std::uint32_t now() { return port::tickCount(); }

int loadState(const PacketDevice* d) { return __atomic_load_n(&d->state, __ATOMIC_ACQUIRE); }
void storeState(PacketDevice* d, int state) { __atomic_store_n(&d->state, state, __ATOMIC_RELEASE); }

std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
void put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

std::uint16_t checkValue(const std::uint8_t* p, int n) {
  std::uint16_t h = 0;
  for (int i = 0; i < n; ++i) h = static_cast<std::uint16_t>(h * 13 + p[i]);
  return h;
}

// A frame's length byte limits a packet to 255 bytes, whatever the slots hold.
int capacity(const SerialDevice* s) {
  int n = s->head.send.slotSize - kPayload;
  return n < 255 ? n : 255;
}

void reset(SerialDevice* s) {
  PacketDevice* d = &s->head;
  DEVICE_ringReset(&d->receive);
  DEVICE_ringReset(&d->send);
  s->connectionId = 0;
  s->expected = s->nextSequence = s->lastAcknowledged = Comm::UDP_FIRST_SEQUENCE;
  s->sendNext = s->sentHigh = 0;
  s->lastSend = now() - kResetAgeMs;
  s->lastReceive = now();
  s->lastEvent = now();
  s->goBackFor = 0;
  s->goBackAt = 0;
  s->askedForFreed = false;
  s->askedForFreedAt = 0;
}

void clearLineBuffers(SerialDevice* s) {
  s->inputFill = 0;
  s->outputFill = 0;
  s->current = 0;
  s->pendingLength = s->pendingOffset = 0;
  s->lineGone = false;
}

// --- Writing --------------------------------------------------------------------------------

// Moves what the line takes of the buffer being written; when it is done,
// the current buffer starts out and the other becomes current.
void flushOutput(SerialDevice* s) {
  if (s->fd < 0) {
    // No line (a test's device or a suspended one): nothing can go out.
    s->outputFill = s->pendingLength = s->pendingOffset = 0;
    return;
  }
  for (int round = 0; round < 2; ++round) {
    if (s->pendingOffset < s->pendingLength) {
      const std::uint8_t* from = s->output[s->current ^ 1] + s->pendingOffset;
      int n = port::serial::write(s->fd, from, static_cast<std::size_t>(s->pendingLength - s->pendingOffset));
      if (n < 0) {
        s->lineGone = true;
        return;
      }
      s->pendingOffset += n;
      if (s->pendingOffset < s->pendingLength) return;
    }
    if (s->outputFill == 0) return;
    s->pendingLength = s->outputFill;
    s->pendingOffset = 0;
    s->outputFill = 0;
    s->current ^= 1;
  }
}

bool outputPending(const SerialDevice* s) { return s->outputFill > 0 || s->pendingOffset < s->pendingLength; }

// Appends one frame to the current output buffer and starts writing;
// false when the buffer has no room for it (the caller keeps the packet).
bool writeFrame(SerialDevice* s, std::uint32_t field, std::uint32_t ack, const std::uint8_t* payload, int length) {
  int size = length + kFrameExtra;
  if (s->outputFill + size > kOutput) {
    flushOutput(s);
    if (s->outputFill + size > kOutput) {
      ++s->counters.outputFull;
      return false;
    }
  }
  SERIALDEVICE_frame(s->output[s->current] + s->outputFill, kOutput - s->outputFill, field, ack, payload, length);
  s->outputFill += size;
  s->lastSend = now();
  ++s->head.datagramsSent;
  s->head.bytesSent += static_cast<std::uint32_t>(size);
  flushOutput(s);
  return true;
}

bool writeAcknowledging(SerialDevice* s, std::uint32_t field, const std::uint8_t* payload, int length) {
  if (!writeFrame(s, field, s->expected - 1, payload, length)) return false;
  s->lastAcknowledged = s->expected;
  return true;
}

// Sends unsent packets in order, each in its own frame, while they fit the
// bytes the peer has not acknowledged yet (the first always goes when
// nothing is in flight).
void transmit(SerialDevice* s) {
  PacketDevice* d = &s->head;
  Comm::PacketRing* ring = &d->send;
  if (loadState(d) != Comm::SERIAL_CONNECTED) return;
  int inFlight = 0;
  for (std::uint32_t i = ring->read; i != s->sendNext; ++i) inFlight += static_cast<int>(get32(DEVICE_ringSlot(ring, i)));
  int budget = kBudget - inFlight;
  while (s->sendNext != ring->write) {
    std::uint8_t* slot = DEVICE_ringSlot(ring, s->sendNext);
    int length = static_cast<int>(get32(slot + kLength));
    if (length > budget && inFlight > 0) break;
    if (!writeAcknowledging(s, get32(slot + kSequence), slot + kPayload, length)) break;
    ++s->sendNext;
    if (s->sendNext - ring->read > s->sentHigh - ring->read) s->sentHigh = s->sendNext;
    budget -= length;
    inFlight += length;
  }
}

// --- Numbering ------------------------------------------------------------------------------

// Frees the packets the peer acknowledged (up to and including ack, or below
// it for a go-back request, which also sends everything again).
void acknowledge(SerialDevice* s, std::uint32_t ack, bool goBack) {
  DEVICE_freeAcknowledged(&s->head.send, kSequence, &s->sendNext, &s->sentHigh, ack, goBack);
  if (goBack) transmit(s);
}

// Whether a go-back request for `sequence` shows the stream broken for good.
// The line keeps frames in order, so the peer's acknowledgements never pass
// what it then asks for again; a request below the oldest packet held means
// a damaged frame slipped past the check value and acknowledged packets the
// peer never had. One such request may itself be a damaged frame, so the
// connection ends only when the peer has kept asking for a while.
bool asksForFreedPacket(SerialDevice* s, std::uint32_t sequence, std::uint32_t tick) {
  Comm::PacketRing* ring = &s->head.send;
  std::uint32_t oldest = ring->read != ring->write ? get32(DEVICE_ringSlot(ring, ring->read) + kSequence)
                                                   : s->nextSequence;
  if (sequence >= oldest) {
    s->askedForFreed = false;
    return false;
  }
  if (!s->askedForFreed) {
    s->askedForFreed = true;
    s->askedForFreedAt = tick;
  }
  return tick - s->askedForFreedAt >= kLostPacketMs;
}

void accept(SerialDevice* s, std::uint32_t sequence, const std::uint8_t* payload, int length, std::uint32_t tick) {
  PacketDevice* d = &s->head;
  if (sequence < s->expected) return;
  if (sequence > s->expected) {
    std::uint32_t t = now();
    if (s->goBackFor != s->expected || t - s->goBackAt >= kGoBackRepeatMs) {
      s->goBackFor = s->expected;
      s->goBackAt = t;
      writeFrame(s, Comm::UDP_GO_BACK, s->expected, nullptr, 0);
    }
    return;
  }
  if (length == 0 || DEVICE_ringFull(&d->receive)) return;
  std::uint8_t* slot = DEVICE_ringWriteSlot(&d->receive);
  put32(slot + kLength, static_cast<std::uint32_t>(length));
  put32(slot + kTick, tick);
  put32(slot + kSequence, sequence);
  put32(slot + kAck, 0);
  std::memcpy(slot + kPayload, payload, static_cast<std::size_t>(length));
  ++d->receive.write;
  ++s->expected;
  DEVICE_markEvents(d, Comm::DEVICE_EVENT_RECEIVED);
}

void control(SerialDevice* s, std::uint32_t field, std::uint32_t id) {
  PacketDevice* d = &s->head;
  int state = loadState(d);
  if (id == s->connectionId) {
    if (field == Comm::UDP_CONNECT) {
      writeFrame(s, Comm::UDP_ACCEPT, id, nullptr, 0);
    } else if (field == Comm::UDP_ACCEPT && state == Comm::SERIAL_CONNECTING) {
      storeState(d, Comm::SERIAL_CONNECTED);
    } else if (field == Comm::UDP_CLOSE && state == Comm::SERIAL_CONNECTED) {
      storeState(d, Comm::SERIAL_CLOSE_SENT);
    }
  } else if (field == Comm::UDP_CONNECT && state == Comm::SERIAL_CONNECTED) {
    storeState(d, Comm::SERIAL_CLOSE_SENT);  // the peer started over
  }
}

// One whole frame (its two fields and payload) taken from the line.
void handleFrame(SerialDevice* s, std::uint32_t field, std::uint32_t ack, const std::uint8_t* payload, int length,
                 std::uint32_t tick) {
  PacketDevice* d = &s->head;
  ++s->counters.frames;
  int state = loadState(d);
  if (state == Comm::SERIAL_LISTENING) {
    // Only a well-formed connect request opens the connection.
    if (field == Comm::UDP_CONNECT && ack != 0 && length == 0) {
      s->connectionId = ack;
      s->lastReceive = tick;
      storeState(d, Comm::SERIAL_CONNECTED);
      writeFrame(s, Comm::UDP_ACCEPT, ack, nullptr, 0);
    }
    return;
  }
  if (state != Comm::SERIAL_CONNECTED && state != Comm::SERIAL_CONNECTING) return;
  if (field >= Comm::UDP_CONNECT && field <= Comm::UDP_CLOSE) {
    if (length) ++s->counters.dropped;
    else control(s, field, ack);
    s->lastReceive = tick;
    return;
  }
  if (state != Comm::SERIAL_CONNECTED) return;
  s->lastReceive = tick;
  if (field == Comm::UDP_GO_BACK) {
    if (asksForFreedPacket(s, ack, tick)) {
      storeState(d, Comm::SERIAL_CLOSING);
      return;
    }
    acknowledge(s, ack, true);
    return;
  }
  acknowledge(s, ack, false);
  if (field >= Comm::UDP_FIRST_SEQUENCE) accept(s, field, payload, length, tick);
}

// --- Reading --------------------------------------------------------------------------------

// Finds the frames in the input buffer: "GS", a length byte and its
// complement, then L + 12 more bytes ending in a matching check value and
// CR LF. Anything else is skipped a byte at a time.
void scanFrames(SerialDevice* s) {
  int at = 0;
  int fill = s->inputFill;
  const std::uint8_t* in = s->input;
  for (;;) {
    while (at + 1 < fill && !(in[at] == 'G' && in[at + 1] == 'S')) ++at;
    if (at + 1 >= fill) {
      // Keep a last 'G': its 'S' may come with the next read.
      if (at < fill && in[at] != 'G') ++at;
      break;
    }
    if (fill - at < 4) break;
    int length = in[at + 2];
    if (in[at + 3] != (length ^ 0xFF) || length > capacity(s) || length + kFrameExtra > kInput) {
      if (in[at + 3] == (length ^ 0xFF)) ++s->counters.dropped;
      ++at;
      continue;
    }
    if (fill - at < length + kFrameExtra) break;
    const std::uint8_t* f = in + at;
    std::uint16_t check = static_cast<std::uint16_t>(f[12 + length] | f[13 + length] << 8);
    if (f[14 + length] != '\r' || f[15 + length] != '\n' || check != checkValue(f + 4, 8 + length)) {
      ++s->counters.dropped;
      ++at;
      continue;
    }
    handleFrame(s, get32(f + 4), get32(f + 8), f + 12, length, now());
    at += length + kFrameExtra;
  }
  if (at > 0) {
    std::memmove(s->input, s->input + at, static_cast<std::size_t>(fill - at));
    s->inputFill = fill - at;
  }
}

void readLine(SerialDevice* s) {
  if (s->fd < 0 || s->lineGone) return;
  for (;;) {
    int room = kInput - s->inputFill;
    if (room <= 0) break;
    int n = port::serial::read(s->fd, s->input + s->inputFill, static_cast<std::size_t>(room));
    if (n < 0) s->lineGone = true;
    if (n <= 0) break;
    s->inputFill += n;
    scanFrames(s);
  }
}

// --- Device thread --------------------------------------------------------------------------

void timers(SerialDevice* s) {
  PacketDevice* d = &s->head;
  std::uint32_t t = now();
  int state = loadState(d);
  if (state == Comm::SERIAL_CONNECTED && t - s->lastReceive > kSilenceMs) state = Comm::SERIAL_CLOSING;
  if (state == Comm::SERIAL_CLOSING) {
    writeFrame(s, Comm::UDP_CLOSE, s->connectionId, nullptr, 0);
    storeState(d, Comm::SERIAL_CLOSE_SENT);
    return;
  }
  if (state == Comm::SERIAL_CONNECTED && s->sendNext != d->send.write) transmit(s);
  if (state == Comm::SERIAL_CONNECTING && t - s->lastSend > kHandshakeMs) {
    writeFrame(s, Comm::UDP_CONNECT, s->connectionId, nullptr, 0);
  } else if (state == Comm::SERIAL_CONNECTED) {
    // An empty frame numbered as the next packet to go: it carries the
    // acknowledgement, and a peer that missed packets answers it with a
    // go-back. Without it a lost go-back, or a lost last packet, would leave
    // both sides waiting with the budget full.
    std::uint32_t since = t - s->lastSend;
    bool inFlight = d->send.read != s->sendNext;
    bool owed = s->expected != s->lastAcknowledged;
    if (since > kIdleMs || (since > kAckDelayMs && (inFlight || owed) && !outputPending(s))) {
      std::uint32_t field =
          s->sendNext != d->send.write ? get32(DEVICE_ringSlot(&d->send, s->sendNext) + kSequence) : s->nextSequence;
      writeAcknowledging(s, field, nullptr, 0);
    }
  }
  if (t - s->lastEvent >= kEventMs) {
    s->lastEvent = t;
    if (!d->pendingEvents) DEVICE_markEvents(d, Comm::DEVICE_EVENT_TICK);
  }
}

void threadMain(void* arg) {
  SerialDevice* s = static_cast<SerialDevice*>(arg);
  PacketDevice* d = &s->head;
  for (;;) {
    int state = loadState(d);
    if (state == Comm::SERIAL_END) break;
    if (state == Comm::SERIAL_CLOSE_SENT) {
      bool pending;
      {
        NetLibLockGuard guard(&d->lock);
        flushOutput(s);
        pending = outputPending(s) && !s->lineGone;
      }
      port::sleepMs(pending ? 25 : 50);
      continue;
    }
    if (state == Comm::SERIAL_STOP) {
      NetLibLockGuard guard(&d->lock);
      storeState(d, Comm::SERIAL_IDLE);
      continue;
    }
    if (state <= Comm::SERIAL_IDLE || state == Comm::SERIAL_SUSPENDED || s->fd < 0) {
      port::sleepMs(50);
      continue;
    }
    if (s->lineGone || port::serial::hungUp(s->fd)) {
      // The far end let go of the line; the modem device, if any, redials.
      port::sleepMs(50);
    } else {
      // Sooner while packets wait for their acknowledgement.
      bool waiting = d->send.read != s->sendNext || s->expected != s->lastAcknowledged;
      port::serial::wait(s->fd, waiting ? static_cast<int>(kAckDelayMs) : 100, outputPending(s));
    }
    NetLibLockGuard guard(&d->lock);
    if (loadState(d) != state) continue;
    readLine(s);
    flushOutput(s);
    timers(s);
    DEVICE_flushEvents(d);
  }
  NetLibLockGuard guard(&d->lock);
  storeState(d, Comm::SERIAL_IDLE);
}

// --- Opening and closing --------------------------------------------------------------------

// Parses "COMn[:options]", "TAPI<n>[:]" or a path and opens the line.
int openPort(SerialDevice* s, const char* text) {
  char name[kPortText + 1] = {};
  std::size_t n = std::strcspn(text, ":");
  if (n == 0 || n > kPortText) return Comm::DEVICE_BAD_TEXT;
  std::memcpy(name, text, n);
  const char* options = text[n] == ':' ? text + n + 1 : "";
  int fd = -1;
  if (std::strncmp(name, "TAPI", 4) == 0) {
    char* end = nullptr;
    long handle = std::strtol(name + 4, &end, 10);
    if (end == name + 4 || *end || handle < 0 || handle > 0x7FFFFFFF) return Comm::DEVICE_BAD_TEXT;
    fd = port::serial::duplicate(static_cast<int>(handle));
    if (fd < 0 || !port::serial::makeBinary(fd)) {
      port::serial::close(fd);
      return Comm::DEVICE_NO_SOCKET;
    }
  } else {
    char path[256];
    SERIALDEVICE_portPath(name, path, sizeof path);
    fd = port::serial::open(path);
    if (fd < 0) return Comm::DEVICE_NO_SOCKET;
    port::serial::LineOptions line;
    if (!SERIALDEVICE_parseOptions(options, &line) || !port::serial::configure(fd, line)) {
      port::serial::close(fd);
      return Comm::DEVICE_BAD_TEXT;
    }
  }
  s->fd = fd;
  clearLineBuffers(s);
  return 0;
}

void closePort(SerialDevice* s) {
  port::serial::close(s->fd);
  s->fd = -1;
  clearLineBuffers(s);
}

std::uint32_t newConnectionId() {
  std::uint32_t id = 0;
  while (id == 0) {
    if (getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) id = now() ^ 0x3C5A96E1u;
  }
  return id;
}

int open(PacketDevice* d, const char* text, int target) {
  SerialDevice* s = serial(d);
  NetLibLockGuard guard(&d->lock);
  int state = loadState(d);
  if (!text || !*text) {
    // Suspend: the line goes, the connection and its numbering stay.
    if (state != Comm::SERIAL_CONNECTED) return Comm::DEVICE_WRONG_STATE;
    closePort(s);
    storeState(d, Comm::SERIAL_SUSPENDED);
    return 0;
  }
  if (state == Comm::SERIAL_SUSPENDED) {
    int result = openPort(s, text);
    if (result) return result;
    // Whatever was on the old line may be lost: send it all again.
    s->sendNext = d->send.read;
    s->lastReceive = now();
    s->goBackFor = 0;
    s->askedForFreed = false;
    storeState(d, Comm::SERIAL_CONNECTED);
    return 0;
  }
  if (state != Comm::SERIAL_IDLE) return Comm::DEVICE_WRONG_STATE;
  reset(s);
  int result = openPort(s, text);
  if (result) return result;
  if (target == Comm::SERIAL_CONNECTING) s->connectionId = newConnectionId();
  storeState(d, target);
  return 0;
}

int listen(PacketDevice* d, const char* text) { return open(d, text, Comm::SERIAL_LISTENING); }
int connect(PacketDevice* d, const char* text) { return open(d, text, Comm::SERIAL_CONNECTING); }

bool waitUntil(PacketDevice* d, bool (*done)(int state)) {
  for (std::int64_t waited = 0; waited < kStopWaitMs; waited += 5) {
    if (done(loadState(d))) return true;
    port::sleepMs(5);
  }
  return done(loadState(d));
}

// Closes a connection (a close frame goes out first) and stops the thread's
// work on the line.
void stop(SerialDevice* s) {
  PacketDevice* d = &s->head;
  int state = loadState(d);
  if (state == Comm::SERIAL_IDLE) {
    NetLibLockGuard guard(&d->lock);
    closePort(s);
    return;
  }
  if (state == Comm::SERIAL_CONNECTED && s->fd >= 0) {
    {
      NetLibLockGuard guard(&d->lock);
      if (loadState(d) == Comm::SERIAL_CONNECTED) storeState(d, Comm::SERIAL_CLOSING);
    }
    waitUntil(d, [](int st) { return st != Comm::SERIAL_CLOSING; });
    for (std::int64_t waited = 0; waited < 500; waited += 5) {
      {
        NetLibLockGuard guard(&d->lock);
        if (!outputPending(s) || s->lineGone) break;
      }
      port::sleepMs(5);
    }
  }
  {
    NetLibLockGuard guard(&d->lock);
    storeState(d, Comm::SERIAL_STOP);
  }
  if (!waitUntil(d, [](int st) { return st == Comm::SERIAL_IDLE; })) storeState(d, Comm::SERIAL_IDLE);
  NetLibLockGuard guard(&d->lock);
  closePort(s);
}

int unconnect(PacketDevice* d) {
  stop(serial(d));
  return 0;
}

const int kStatus[] = {Comm::DEVICE_STATUS_OTHER,     Comm::DEVICE_STATUS_IDLE,      Comm::DEVICE_STATUS_OPENING,
                       Comm::DEVICE_STATUS_OPENING,   Comm::DEVICE_STATUS_CONNECTED, Comm::DEVICE_STATUS_CONNECTED,
                       Comm::DEVICE_STATUS_OTHER,     Comm::DEVICE_STATUS_IDLE};

int status(PacketDevice* d) { return DEVICE_statusOf(loadState(d), kStatus, sizeof kStatus / sizeof *kStatus); }

int send(PacketDevice* d, const void* data, int length, int) {
  SerialDevice* s = serial(d);
  NetLibLockGuard guard(&d->lock);
  Comm::PacketRing* ring = &d->send;
  int state = loadState(d);
  if (state != Comm::SERIAL_CONNECTED && state != Comm::SERIAL_SUSPENDED) return Comm::DEVICE_WRONG_STATE;
  if (DEVICE_ringFull(ring)) return 0;
  if (length < 0 || length > capacity(s)) return Comm::DEVICE_TOO_LONG;
  if (length == 0) return DEVICE_ringCount(ring) + 1;
  std::uint8_t* slot = DEVICE_ringWriteSlot(ring);
  put32(slot + kLength, static_cast<std::uint32_t>(length));
  put32(slot + kTick, now());
  put32(slot + kSequence, s->nextSequence++);
  put32(slot + kAck, s->expected - 1);
  std::memcpy(slot + kPayload, data, static_cast<std::size_t>(length));
  ++ring->write;
  transmit(s);
  int waiting = DEVICE_ringCount(ring);
  return waiting > 0 ? waiting : 1;
}

int take(PacketDevice* d, void* out, int maximum, std::uint32_t* tick, bool remove) {
  NetLibLockGuard guard(&d->lock);
  if (DEVICE_ringCount(&d->receive) == 0) return Comm::DEVICE_NONE;
  std::uint8_t* slot = DEVICE_ringReadSlot(&d->receive);
  return DEVICE_deliver(d, slot + kPayload, static_cast<int>(get32(slot + kLength)), get32(slot + kTick), out, maximum,
                        tick, remove);
}
int peek(PacketDevice* d, void* out, int maximum, std::uint32_t* tick) { return take(d, out, maximum, tick, false); }
int recv(PacketDevice* d, void* out, int maximum, std::uint32_t* tick) { return take(d, out, maximum, tick, true); }

int resolve(PacketDevice*, const char* name, char* out, int outLength, int separator) {
  if (!name || !*name) return -1;
  int n = static_cast<int>(std::strlen(name));
  if (!out || outLength < 64 || outLength < n + 2) return Comm::DEVICE_TOO_LONG;
  if (std::strcmp(name, "localhost") != 0) {
    std::memcpy(out, name, static_cast<std::size_t>(n));
    out[n] = out[n + 1] = '\0';
    return 1;
  }
  int at = 0;
  out[0] = '\0';
  for (int i = 1; i <= 4; ++i) {
    char port[16], path[256];
    std::snprintf(port, sizeof port, "COM%d", i);
    SERIALDEVICE_portPath(port, path, sizeof path);
    int fd = port::serial::open(path);
    if (fd < 0) continue;
    port::serial::close(fd);
    if (at + 6 >= outLength) break;
    if (at > 0) out[at++] = static_cast<char>(separator);
    at += std::snprintf(out + at, static_cast<std::size_t>(outLength - at), "%s", port);
  }
  out[at] = '\0';
  if (at + 1 < outLength) out[at + 1] = '\0';
  return 1;
}

void control(PacketDevice*) {}

PacketDevice* create(int maxPacket, int receiveSlots, int sendSlots) {
  if (maxPacket <= 0 || maxPacket > 0x7FFF || receiveSlots <= 0 || sendSlots <= 0) return nullptr;
  auto* s = static_cast<SerialDevice*>(NETLIB_alloc(sizeof(SerialDevice)));
  if (!s) return nullptr;
  PacketDevice* d = &s->head;
  d->ops = SERIALDEVICE_ops();
  std::memcpy(d->id, "SERIAL", 7);
  s->fd = -1;
  if (!DEVICE_initRings(d, maxPacket + kPayload, receiveSlots, sendSlots)) {
    NETLIB_free(s);
    return nullptr;
  }
  reset(s);
  clearLineBuffers(s);
  storeState(d, Comm::SERIAL_IDLE);
  s->thread = port::threadCreate(threadMain, s, 0, nullptr);
  if (!s->thread) {
    DEVICE_release(d);
    return nullptr;
  }
  port::threadSetPriority(s->thread, 2);
  port::threadResume(s->thread);
  return d;
}

void destroy(PacketDevice* d) {
  if (!d) return;
  SerialDevice* s = serial(d);
  stop(s);
  storeState(d, Comm::SERIAL_END);
  port::threadWaitFinished(s->thread, -1);
  port::threadClose(s->thread);
  closePort(s);
  DEVICE_release(d);
}

const Comm::PacketDeviceOps kOps = {create,    destroy,          resolve, control,     listen, unconnect, connect,
                                    unconnect, DEVICE_setNotify, status,  DEVICE_tick, send,   peek,      recv};

}  // namespace

const Comm::PacketDeviceOps* SERIALDEVICE_ops() { return &kOps; }

int SERIALDEVICE_frame(std::uint8_t* out, int capacity, std::uint32_t field, std::uint32_t ack,
                       const std::uint8_t* payload, int length) {
  if (length < 0 || length > 255 || capacity < length + kFrameExtra) return -1;
  out[0] = 'G';
  out[1] = 'S';
  out[2] = static_cast<std::uint8_t>(length);
  out[3] = static_cast<std::uint8_t>(length ^ 0xFF);
  put32(out + 4, field);
  put32(out + 8, ack);
  if (length) std::memcpy(out + 12, payload, static_cast<std::size_t>(length));
  std::uint16_t h = checkValue(out + 4, 8 + length);
  out[12 + length] = static_cast<std::uint8_t>(h);
  out[13 + length] = static_cast<std::uint8_t>(h >> 8);
  out[14 + length] = '\r';
  out[15 + length] = '\n';
  return length + kFrameExtra;
}

void SERIALDEVICE_portPath(const char* name, char* path, std::size_t capacity) {
  if (capacity == 0) return;
  if (std::strlen(name) == 4 && std::strncmp(name, "COM", 3) == 0 && name[3] >= '1' && name[3] <= '4') {
    char key[24];
    std::snprintf(key, sizeof key, "COMM_SERIAL_%s", name);
    const char* set = CONFIG_exists(key) ? CONFIG_getString(key) : nullptr;
    if (set && *set) std::snprintf(path, capacity, "%s", set);
    else std::snprintf(path, capacity, "/dev/ttyS%d", name[3] - '1');
    return;
  }
  std::snprintf(path, capacity, "%s", name);
}

bool SERIALDEVICE_parseOptions(const char* text, port::serial::LineOptions* line) {
  *line = port::serial::LineOptions{};
  while (text && *text) {
    std::size_t n = std::strcspn(text, ",");
    std::string_view word(text, n);
    if (word == "+RTS" || word == "+CTS") {
      line->rtsCtsFlow = true;
    } else if (word == "-RTS") {
      line->raiseRts = true;
    } else if (word == "-CTS") {
      line->rtsCtsFlow = false;
    } else if (!word.empty()) {
      int baud = 0;
      for (char c : word) {
        if (c < '0' || c > '9' || baud > 10000000) return false;
        baud = baud * 10 + (c - '0');
      }
      unsigned speed;
      if (!port::serial::speedOf(baud, &speed)) return false;
      line->baud = baud;
    }
    text += n;
    if (*text == ',') ++text;
  }
  return true;
}

void SERIALDEVICE_feed(Comm::PacketDevice* device, const std::uint8_t* bytes, int length) {
  SerialDevice* s = serial(device);
  NetLibLockGuard guard(&device->lock);
  while (length > 0) {
    int n = kInput - s->inputFill;
    if (n > length) n = length;
    std::memcpy(s->input + s->inputFill, bytes, static_cast<std::size_t>(n));
    s->inputFill += n;
    bytes += n;
    length -= n;
    int before = s->inputFill;
    scanFrames(s);
    // A full buffer without a frame start keeps only its tail.
    if (s->inputFill == kInput && before == kInput) {
      std::memmove(s->input, s->input + 1, kInput - 1);
      --s->inputFill;
    }
  }
}

void SERIALDEVICE_setState(Comm::PacketDevice* device, int state, std::uint32_t connectionId) {
  SerialDevice* s = serial(device);
  NetLibLockGuard guard(&device->lock);
  if (state == Comm::SERIAL_IDLE) {
    reset(s);
    s->inputFill = 0;
  }
  s->connectionId = connectionId;
  s->lastReceive = now();
  storeState(device, state);
}

Comm::SerialCounters SERIALDEVICE_counters(Comm::PacketDevice* device) {
  NetLibLockGuard guard(&device->lock);
  return serial(device)->counters;
}

std::uint32_t SERIALDEVICE_expected(Comm::PacketDevice* device) {
  NetLibLockGuard guard(&device->lock);
  return serial(device)->expected;
}
