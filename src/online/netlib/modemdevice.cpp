// The modem device: a data call between two machines through the telephony
// layer (port/telephony.h), then packets over the call with a serial device
// opened on the call's line. One side dials a number, the other answers;
// when the call drops, the dialling side redials and the answering side
// waits for the call again, and the serial device, suspended meanwhile,
// resumes on the new call with its numbering intact.
//
// The lines come from the setting "COMM_MODEM_LINES" ("name=path;..."). The
// device's own thread pumps the telephony layer and handles its call-state
// messages; callers' requests and the messages meet under the device lock.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "online/netlib/packetdevice.h"
#include "platform/config.h"
#include "platform/print.h"
#include "port/clock.h"
#include "port/telephony.h"
#include "port/thread.h"

namespace {

using Comm::PacketDevice;
namespace tel = port::telephony;

constexpr int kNumber = 61;
constexpr std::uint32_t kRedialGapMs = 5000;
constexpr int kRedialLimit = 10;
constexpr int kPumpMs = 20;

struct ModemDevice {
  PacketDevice head;
  PacketDevice* serial;
  std::int32_t line;
  std::int32_t lines;
  tel::Service* service;
  bool lineOpen;
  std::int32_t call;  // 0 none
  char number[kNumber];
  std::int32_t lastResult;
  // Dial attempts since the call was last connected, and when the last went out.
  std::int32_t attempts;
  std::uint32_t lastDial;
  bool dialWaiting;
  port::Thread* thread;
  int maxPacket, receiveSlots, sendSlots;
};

ModemDevice* modem(PacketDevice* d) { return reinterpret_cast<ModemDevice*>(d); }
int loadState(const PacketDevice* d) { return __atomic_load_n(&d->state, __ATOMIC_ACQUIRE); }
void storeState(PacketDevice* d, int state) { __atomic_store_n(&d->state, state, __ATOMIC_RELEASE); }
std::uint32_t now() { return port::tickCount(); }

void closeLine(ModemDevice* m) {
  if (m->lineOpen) tel::close(m->service, m->line);
  m->lineOpen = false;
  m->call = 0;
}

// Closes and reopens the line, for answering or for dialling; false (state
// failed) when it cannot be opened.
bool reopenLine(ModemDevice* m, bool answering) {
  closeLine(m);
  if (tel::open(m->service, m->line, answering) != 0) {
    PRINT_print(PRINT_CONNECTION, "TAPI: line %d cannot be opened\n", m->line);
    storeState(&m->head, Comm::MODEM_FAILED);
    return false;
  }
  m->lineOpen = true;
  return true;
}

// Dials now, or once the gap since the last attempt has passed; after too
// many attempts without a call the device gives up.
void dial(ModemDevice* m) {
  if (m->attempts >= kRedialLimit) {
    PRINT_print(PRINT_CONNECTION, "TAPI: no call after %d dials, giving up\n", m->attempts);
    closeLine(m);
    storeState(&m->head, Comm::MODEM_FAILED);
    m->dialWaiting = false;
    return;
  }
  if (m->attempts > 0 && now() - m->lastDial < kRedialGapMs) {
    m->dialWaiting = true;
    return;
  }
  m->dialWaiting = false;
  if (!m->lineOpen && !reopenLine(m, false)) return;
  ++m->attempts;
  m->lastDial = now();
  m->call = tel::makeCall(m->service, m->line, m->number);
  m->lastResult = m->call > 0 ? 0 : -1;
  if (m->call <= 0) {
    // Refused (a number with other characters, a line gone): tried again later like a failed call.
    m->call = 0;
    m->dialWaiting = true;
  }
}

void redial(ModemDevice* m) {
  if (reopenLine(m, false)) dial(m);
}

void onDisconnected(ModemDevice* m) {
  PacketDevice* s = m->serial;
  switch (loadState(&m->head)) {
    case Comm::MODEM_WAITING:
    case Comm::MODEM_WAITING_AGAIN:
      reopenLine(m, true);
      break;
    case Comm::MODEM_DIALLING:
    case Comm::MODEM_REDIALLING:
      redial(m);
      break;
    case Comm::MODEM_CONNECTED:
      if (s->ops->status(s) == Comm::DEVICE_STATUS_CONNECTED) {
        bool answering = m->number[0] == '\0';
        storeState(&m->head, answering ? Comm::MODEM_WAITING_AGAIN : Comm::MODEM_REDIALLING);
        s->ops->connect(s, "");  // suspend: the numbering stays
        PRINT_print(PRINT_CONNECTION, "TAPI: call dropped, %s\n", answering ? "waiting again" : "redialling");
        m->attempts = 0;
        if (answering) reopenLine(m, true);
        else redial(m);
      } else {
        // Dropped before the serial device connected: start over.
        s->ops->unconnect(s);
        bool answering = m->number[0] == '\0';
        storeState(&m->head, answering ? Comm::MODEM_WAITING : Comm::MODEM_DIALLING);
        if (answering) reopenLine(m, true);
        else redial(m);
      }
      break;
    default:
      closeLine(m);
  }
}

void onConnected(ModemDevice* m) {
  int fd = tel::commHandle(m->service, m->call);
  if (fd < 0) {
    closeLine(m);
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "TAPI%d:", fd);
  PacketDevice* s = m->serial;
  int state = loadState(&m->head);
  int result = -1;
  if (state == Comm::MODEM_DIALLING) result = s->ops->connect(s, text);
  else if (state == Comm::MODEM_WAITING) result = s->ops->listen(s, text);
  else if (state == Comm::MODEM_REDIALLING || state == Comm::MODEM_WAITING_AGAIN) result = s->ops->connect(s, text);
  else return;
  m->lastResult = result;
  if (result != 0) {
    PRINT_print(PRINT_CONNECTION, "TAPI: the call's line cannot be opened (%d)\n", result);
    tel::drop(m->service, m->call);
    onDisconnected(m);
    return;
  }
  m->attempts = 0;
  storeState(&m->head, Comm::MODEM_CONNECTED);
}

// The call-state messages. A message about a call the device did not make
// or answer is not its business.
void callState(ModemDevice* m, const tel::Message& msg) {
  int state = loadState(&m->head);
  if (msg.state == tel::CALL_OFFERING) {
    if ((state == Comm::MODEM_WAITING || state == Comm::MODEM_WAITING_AGAIN) && m->call == 0 && msg.line == m->line) {
      m->call = msg.call;
      m->lastResult = tel::answer(m->service, msg.call);
    }
    return;
  }
  if (msg.call == 0 || msg.call != m->call || msg.line != m->line) return;
  if (msg.state == tel::CALL_DISCONNECTED || msg.state == tel::CALL_IDLE) {
    m->call = 0;
    onDisconnected(m);
  } else if (msg.state == tel::CALL_CONNECTED) {
    onConnected(m);
  }
}

void threadMain(void* arg) {
  ModemDevice* m = static_cast<ModemDevice*>(arg);
  const char* lines = CONFIG_exists("COMM_MODEM_LINES") ? CONFIG_getString("COMM_MODEM_LINES") : nullptr;
  int count = 0;
  m->service = tel::initialise(lines, &count);
  m->lines = count;
  if (!m->service) {
    storeState(&m->head, Comm::MODEM_ENDED);
    return;
  }
  storeState(&m->head, Comm::MODEM_READY);
  for (;;) {
    int state = loadState(&m->head);
    if (state == Comm::MODEM_SHUTDOWN) break;
    tel::Message msg;
    bool got = tel::getMessage(m->service, &msg, kPumpMs);
    NetLibLockGuard guard(&m->head.lock);
    if (loadState(&m->head) == Comm::MODEM_SHUTDOWN) break;
    if (got) callState(m, msg);
    if (m->dialWaiting && now() - m->lastDial >= kRedialGapMs) dial(m);
  }
  storeState(&m->head, Comm::MODEM_ENDED);
}

const int kStatus[] = {Comm::DEVICE_STATUS_OTHER,     Comm::DEVICE_STATUS_OTHER,     Comm::DEVICE_STATUS_IDLE,
                       Comm::DEVICE_STATUS_OPENING,   Comm::DEVICE_STATUS_OPENING,   Comm::DEVICE_STATUS_OTHER,
                       Comm::DEVICE_STATUS_CONNECTED, Comm::DEVICE_STATUS_CONNECTED, Comm::DEVICE_STATUS_IDLE};

int status(PacketDevice* d) {
  int state = loadState(d);
  if (state == Comm::MODEM_CONNECTED) {
    PacketDevice* s = modem(d)->serial;
    return s->ops->status(s);
  }
  return DEVICE_statusOf(state, kStatus, sizeof kStatus / sizeof *kStatus);
}

void destroy(PacketDevice* d);

PacketDevice* create(int maxPacket, int receiveSlots, int sendSlots) {
  auto* m = static_cast<ModemDevice*>(NETLIB_alloc(sizeof(ModemDevice)));
  if (!m) return nullptr;
  PacketDevice* d = &m->head;
  d->ops = MODEMDEVICE_ops();
  std::memcpy(d->id, "TAPI", 5);
  // The rings stay unused (the serial device carries the packets); the lock guards the calls.
  if (!DEVICE_initRings(d, 16, 1, 1)) {
    NETLIB_free(m);
    return nullptr;
  }
  storeState(d, Comm::MODEM_STARTING);
  m->thread = port::threadCreate(threadMain, m, 0, nullptr);
  if (!m->thread) {
    DEVICE_release(d);
    return nullptr;
  }
  port::threadResume(m->thread);
  while (loadState(d) == Comm::MODEM_STARTING) port::sleepMs(1);
  if (loadState(d) != Comm::MODEM_READY) {
    port::threadWaitFinished(m->thread, -1);
    port::threadClose(m->thread);
    DEVICE_release(d);
    return nullptr;
  }
  m->serial = SERIALDEVICE_ops()->create(maxPacket, receiveSlots, sendSlots);
  if (!m->serial) {
    destroy(d);
    return nullptr;
  }
  return d;
}

void destroy(PacketDevice* d) {
  if (!d) return;
  ModemDevice* m = modem(d);
  {
    // The thread stops handling messages before the serial device goes.
    NetLibLockGuard guard(&d->lock);
    storeState(d, Comm::MODEM_SHUTDOWN);
    tel::postQuit(m->service);
  }
  port::threadWaitFinished(m->thread, -1);
  port::threadClose(m->thread);
  if (m->serial) m->serial->ops->destroy(m->serial);
  m->serial = nullptr;
  closeLine(m);
  tel::shutdown(m->service);
  DEVICE_release(d);
}

int leadingDigits(const char* text) {
  int value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (value > 100000) return -1;
    value = value * 10 + (*text - '0');
  }
  return value;
}

// Writes text at out + *at when it fits (the out length was checked by the caller).
void append(char* out, int outLength, int* at, const char* text) {
  int n = static_cast<int>(std::strlen(text));
  if (*at + n + 2 > outLength) return;
  std::memcpy(out + *at, text, static_cast<std::size_t>(n));
  *at += n;
  out[*at] = '\0';
  out[*at + 1] = '\0';
}

int resolve(PacketDevice* d, const char* name, char* out, int outLength, int separator) {
  ModemDevice* m = modem(d);
  if (out && outLength >= 2) {
    out[0] = '*';
    out[1] = '\0';
  }
  if (!name || !*name) return -1;
  int n = static_cast<int>(std::strlen(name));
  if (!out || outLength < 64 || outLength < n + 2) return Comm::DEVICE_TOO_LONG;
  bool local = std::strcmp(name, "localhost") == 0;
  int at = 0;
  out[0] = '\0';
  for (int i = 0; i < m->lines; ++i) {
    std::uint32_t version = 0;
    if (tel::negotiate(m->service, i, tel::VERSION_LOWEST, tel::VERSION_HIGHEST, &version) != 0) continue;
    tel::LineCaps caps;
    if (tel::capabilities(m->service, i, version, &caps) != 0 || caps.ringModes == 0) continue;
    if (local) {
      if (at > 0) {
        char sep[2] = {static_cast<char>(separator), '\0'};
        append(out, outLength, &at, sep);
      }
      append(out, outLength, &at, caps.name);
    } else if (strcasecmp(caps.name, name) == 0) {
      at = 0;
      char index[16];
      std::snprintf(index, sizeof index, "%d", i);
      append(out, outLength, &at, index);
      break;
    }
  }
  return 1;
}

void control(PacketDevice*) {}

int listen(PacketDevice* d, const char* text) {
  ModemDevice* m = modem(d);
  NetLibLockGuard guard(&d->lock);
  if (loadState(d) != Comm::MODEM_READY) return Comm::DEVICE_WRONG_STATE;
  if (!text) return Comm::DEVICE_BAD_TEXT;
  char index[64];
  if (!std::isdigit(static_cast<unsigned char>(text[0]))) {
    if (resolve(d, text, index, sizeof index, ';') != 1 || !std::isdigit(static_cast<unsigned char>(index[0])))
      return Comm::DEVICE_BAD_TEXT;
    text = index;
  }
  int line = leadingDigits(text);
  if (line < 0) return Comm::DEVICE_BAD_TEXT;
  m->line = line;
  m->number[0] = '\0';
  m->attempts = 0;
  storeState(d, Comm::MODEM_WAITING);
  onDisconnected(m);  // the start step
  return 0;
}

int connect(PacketDevice* d, const char* text) {
  ModemDevice* m = modem(d);
  NetLibLockGuard guard(&d->lock);
  if (loadState(d) != Comm::MODEM_READY) return Comm::DEVICE_WRONG_STATE;
  if (!text) return Comm::DEVICE_BAD_TEXT;
  int line = leadingDigits(text);
  const char* colon = std::strchr(text, ':');
  if (line < 0 || !colon) return Comm::DEVICE_BAD_TEXT;
  std::snprintf(m->number, sizeof m->number, "%s", colon + 1);
  m->line = line;
  m->attempts = 0;
  storeState(d, Comm::MODEM_DIALLING);
  onDisconnected(m);  // the start step
  return 0;
}

int unconnect(PacketDevice* d) {
  ModemDevice* m = modem(d);
  NetLibLockGuard guard(&d->lock);
  int state = loadState(d);
  if (state == Comm::MODEM_STARTING || state == Comm::MODEM_ENDED || state == Comm::MODEM_SHUTDOWN) return 0;
  storeState(d, Comm::MODEM_READY);  // no call-state message restarts anything now
  m->serial->ops->unconnect(m->serial);
  if (m->call) tel::drop(m->service, m->call);
  closeLine(m);
  m->dialWaiting = false;
  return 0;
}

int send(PacketDevice* d, const void* data, int length, int flags) {
  PacketDevice* s = modem(d)->serial;
  return s->ops->send(s, data, length, flags);
}
int peek(PacketDevice* d, void* out, int maximum, std::uint32_t* tick) {
  PacketDevice* s = modem(d)->serial;
  return s->ops->peek(s, out, maximum, tick);
}
int recv(PacketDevice* d, void* out, int maximum, std::uint32_t* tick) {
  PacketDevice* s = modem(d)->serial;
  return s->ops->recv(s, out, maximum, tick);
}

const Comm::PacketDeviceOps kOps = {create,    destroy,          resolve, control,     listen, unconnect, connect,
                                    unconnect, DEVICE_setNotify, status,  DEVICE_tick, send,   peek,      recv};

}  // namespace

const Comm::PacketDeviceOps* MODEMDEVICE_ops() { return &kOps; }

int MODEMDEVICE_attempts(Comm::PacketDevice* device) {
  NetLibLockGuard guard(&device->lock);
  return modem(device)->attempts;
}

void MODEMDEVICE_message(Comm::PacketDevice* device, int line, int call, int state) {
  NetLibLockGuard guard(&device->lock);
  callState(modem(device), port::telephony::Message{line, call, state});
}
