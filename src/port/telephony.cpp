/*
 * Runs calls over AT-command modems as a small state machine per line, with results handed out
 * through one queue. getMessage() drives it: pump() reads the open lines, take() gathers bytes
 * into responses, and respond() moves the line's phase and queues a message. Nothing is read from
 * the modems between those calls, so the caller must keep asking for calls to progress. makeCall()
 * and answer() only set the phase and write a command; the outcome arrives as a later message. One
 * lock guards the service, and the helpers that touch its state expect it to be held already.
 */
#include "port/telephony.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "port/serial.h"

namespace port::telephony {

namespace {

// call is 0 exactly while phase is None, and fd is -1 while the line is closed; code that changes
// call or phase must change both together.
struct Line {
  std::string name, path;
  int fd = -1;
  bool answering = false;
  int call = 0;
  Phase phase = Phase::None;
  char response[RESPONSE_LINE];
  int fill = 0;
  bool cutting = false;
};

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

struct Service {
  std::mutex lock;
  std::vector<Line> lines;
  std::deque<Message> queue;
  int nextCall = 1;
  bool quit = false;
  std::uint32_t cut = 0;
};

namespace {

void post(Service* s, int line, int call, int state) { s->queue.push_back(Message{line, call, state}); }

// The message is queued before the id is cleared, since it carries that id. The descriptor stays
// open, so a line whose dial met BUSY can dial again.
void endCall(Service* s, int index, Line& l) {
  if (l.call) post(s, index, l.call, CALL_DISCONNECTED);
  l.call = 0;
  l.phase = Phase::None;
}

// Gives up after 100 tries a millisecond apart, about a tenth of a second, and reports nothing;
// the service lock is held throughout.
void writeCommand(Line& l, const char* command) {
  if (l.fd < 0) return;
  std::size_t n = std::strlen(command);
  std::size_t done = 0;
  // A command is short; the modem takes it at once or the line is gone.
  for (int tries = 0; done < n && tries < 100; ++tries) {
    int w = serial::write(l.fd, command + done, n - done);
    if (w < 0) return;
    done += static_cast<std::size_t>(w);
    if (done < n) usleep(1000);
  }
}

void respond(Service* s, int index, Line& l, const char* text) {
  if (std::strcmp(text, "RING") == 0) {
    // A modem repeats RING while the call waits; the phase test lets only the first one start a
    // call, and later ones find the line Offering.
    if (l.answering && l.phase == Phase::None) {
      int call = s->nextCall++;
      if (s->nextCall <= 0) s->nextCall = 1;
      l.call = call;
      l.phase = Phase::Offering;
      post(s, index, call, CALL_OFFERING);
    }
    return;
  }
  if (startsWith(text, "CONNECT")) {
    if (l.phase == Phase::Dialling || l.phase == Phase::Answering) {
      l.phase = Phase::Connected;
      post(s, index, l.call, CALL_CONNECTED);
    }
    return;
  }
  if (std::strcmp(text, "NO CARRIER") == 0 || std::strcmp(text, "BUSY") == 0 || std::strcmp(text, "NO ANSWER") == 0 ||
      std::strcmp(text, "NO DIALTONE") == 0 || (std::strcmp(text, "ERROR") == 0 && l.phase != Phase::Offering)) {
    if (l.phase != Phase::None) endCall(s, index, l);
  }
}

// Takes bytes of modem responses: whole lines, each ended by CR or LF.
void take(Service* s, int index, Line& l, const char* bytes, int length) {
  for (int i = 0; i < length; ++i) {
    char c = bytes[i];
    // Tested for each byte because respond() may connect the call midway: fed "CONNECT", a CR and
    // "abc", the CR connects and "abc" is left alone.
    if (l.phase == Phase::Connected) return;  // what follows is the call's data
    if (c == '\r' || c == '\n') {
      if (l.fill > 0) {
        l.response[l.fill] = '\0';
        respond(s, index, l, l.response);
      }
      l.fill = 0;
      l.cutting = false;
      continue;
    }
    // One byte is kept for the terminator. A 300-byte response stores 255 bytes, drops 45, raises
    // cut by one thanks to the cutting flag, and is still interpreted when its CR arrives.
    if (l.fill < RESPONSE_LINE - 1) {
      l.response[l.fill++] = c;
    } else if (!l.cutting) {
      l.cutting = true;
      ++s->cut;
      std::fprintf(stderr, "telephony: a response of line %d passed %d bytes and was cut\n", index, RESPONSE_LINE - 1);
    }
  }
}

void pump(Service* s) {
  for (std::size_t i = 0; i < s->lines.size(); ++i) {
    Line& l = s->lines[i];
    if (l.fd < 0) continue;
    int index = static_cast<int>(i);
    if (l.phase == Phase::Connected) {
      // The owner reads a connected line itself through commHandle(), so only the hangup is looked
      // for here; reading would steal its data.
      if (serial::hungUp(l.fd)) endCall(s, index, l);
      continue;
    }
    // One byte at a time: the bytes after CONNECT belong to the call.
    char c;
    int n = 0;
    while (l.phase != Phase::Connected && (n = serial::read(l.fd, &c, 1)) > 0) take(s, index, l, &c, 1);
    // The loop empties the input first, so a final NO CARRIER or CONNECT counts before the hangup
    // does.
    if (l.phase != Phase::Connected && (n < 0 || serial::hungUp(l.fd)) && l.phase != Phase::None) endCall(s, index, l);
  }
}

Line* lineOf(Service* s, int line) {
  if (!s || line < 0 || line >= static_cast<int>(s->lines.size())) return nullptr;
  return &s->lines[static_cast<std::size_t>(line)];
}

Line* callOf(Service* s, int call, int* index) {
  if (!s || call <= 0) return nullptr;
  for (std::size_t i = 0; i < s->lines.size(); ++i)
    if (s->lines[i].call == call) {
      if (index) *index = static_cast<int>(i);
      return &s->lines[i];
    }
  return nullptr;
}

void closeLine(Line& l) {
  serial::close(l.fd);
  l.fd = -1;
  l.call = 0;
  l.phase = Phase::None;
  l.fill = 0;
  l.cutting = false;
}

}  // namespace

Service* initialise(const char* text, int* lineCount) {
  if (lineCount) *lineCount = 0;
  if (!text) return nullptr;
  auto* s = new Service;
  const char* at = text;
  while (*at) {
    std::size_t n = std::strcspn(at, ";");
    std::string entry(at, n);
    at += n;
    if (*at == ';') ++at;
    std::size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0 || eq > 63 || entry.size() - eq - 1 == 0 || entry.size() - eq - 1 > 255)
      continue;
    Line l;
    l.name = entry.substr(0, eq);
    l.path = entry.substr(eq + 1);
    s->lines.push_back(std::move(l));
  }
  if (s->lines.empty()) {
    delete s;
    return nullptr;
  }
  if (lineCount) *lineCount = static_cast<int>(s->lines.size());
  return s;
}

void shutdown(Service* s) {
  if (!s) return;
  {
    std::lock_guard<std::mutex> guard(s->lock);
    for (Line& l : s->lines) closeLine(l);
  }
  // The guard's block has ended by now: the mutex must be unlocked before it is destroyed with the
  // service.
  delete s;
}

int negotiate(Service* s, int line, std::uint32_t low, std::uint32_t high, std::uint32_t* version) {
  std::lock_guard<std::mutex> guard(s->lock);
  if (!lineOf(s, line) || low > high || high < VERSION_LOWEST || low > VERSION_HIGHEST) return -1;
  // Takes the lower of the two upper bounds: 0x10000 to 0x30000 gives 0x20002, and 0x10004 to
  // 0x10004 gives 0x10004.
  if (version) *version = high < VERSION_HIGHEST ? high : VERSION_HIGHEST;
  return 0;
}

int capabilities(Service* s, int line, std::uint32_t version, LineCaps* caps) {
  std::lock_guard<std::mutex> guard(s->lock);
  Line* l = lineOf(s, line);
  if (!l || !caps || version < VERSION_LOWEST || version > VERSION_HIGHEST) return -1;
  std::memset(caps, 0, sizeof *caps);
  std::snprintf(caps->name, sizeof caps->name, "%s", l->name.c_str());
  std::snprintf(caps->address, sizeof caps->address, "%s", l->name.c_str());
  caps->mediaModes = MEDIA_DATAMODEM;
  caps->ringModes = access(l->path.c_str(), R_OK | W_OK) == 0 ? 1 : 0;
  return 0;
}

int open(Service* s, int line, bool answering) {
  std::lock_guard<std::mutex> guard(s->lock);
  Line* l = lineOf(s, line);
  if (!l) return -1;
  closeLine(*l);
  int fd = serial::open(l->path.c_str());
  if (fd < 0) return -1;
  if (!serial::makeBinary(fd)) {
    serial::close(fd);
    return -1;
  }
  l->fd = fd;
  l->answering = answering;
  // Echo off: the responses are then all the line says.
  writeCommand(*l, "ATE0\r");
  return 0;
}

void close(Service* s, int line) {
  std::lock_guard<std::mutex> guard(s->lock);
  if (Line* l = lineOf(s, line)) closeLine(*l);
}

int makeCall(Service* s, int line, const char* number) {
  std::lock_guard<std::mutex> guard(s->lock);
  Line* l = lineOf(s, line);
  if (!l || l->fd < 0 || l->phase != Phase::None || !number || !*number) return -1;
  // Only dial characters reach the modem: nothing else can steer it.
  std::size_t n = std::strlen(number);
  // strspn() equals the length only when each character is allowed. A CR is refused here, as it
  // would end the ATD command and let the rest be read as another.
  if (n > 60 || std::strspn(number, "0123456789*#,+TPW ") != n) return -1;
  std::string command = "ATD" + std::string(number) + "\r";
  int call = s->nextCall++;
  if (s->nextCall <= 0) s->nextCall = 1;
  l->call = call;
  l->phase = Phase::Dialling;
  writeCommand(*l, command.c_str());
  return call;
}

int answer(Service* s, int call) {
  std::lock_guard<std::mutex> guard(s->lock);
  Line* l = callOf(s, call, nullptr);
  if (!l || l->phase != Phase::Offering) return -1;
  l->phase = Phase::Answering;
  writeCommand(*l, "ATA\r");
  return 0;
}

int drop(Service* s, int call) {
  std::lock_guard<std::mutex> guard(s->lock);
  Line* l = callOf(s, call, nullptr);
  if (!l) return -1;
  if (l->phase == Phase::Connected) {
    // Closing the line lowers DTR: the modem hangs up.
    closeLine(*l);
  } else {
    // The line stays open for another call. With the phase at None, a late NO CARRIER from the
    // modem changes nothing.
    writeCommand(*l, "ATH\r");
    l->call = 0;
    l->phase = Phase::None;
  }
  return 0;
}

// Lends the line's own descriptor, not a copy: drop(), close() or shutdown() closes it under the
// caller.
int commHandle(Service* s, int call) {
  std::lock_guard<std::mutex> guard(s->lock);
  Line* l = callOf(s, call, nullptr);
  return l && l->phase == Phase::Connected ? l->fd : -1;
}

bool getMessage(Service* s, Message* message, int waitMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(s->lock);
      // Quit is tested ahead of the queue, so messages still waiting are not delivered after
      // postQuit().
      if (s->quit) return false;
      pump(s);
      if (!s->queue.empty()) {
        *message = s->queue.front();
        s->queue.pop_front();
        return true;
      }
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    // Sleeps outside the lock so that other threads can use the service between pumps.
    usleep(5000);
  }
}

void postQuit(Service* s) {
  std::lock_guard<std::mutex> guard(s->lock);
  s->quit = true;
}

std::uint32_t cutResponses(Service* s) {
  std::lock_guard<std::mutex> guard(s->lock);
  return s->cut;
}

void feedResponses(Service* s, int line, const char* bytes, int length) {
  std::lock_guard<std::mutex> guard(s->lock);
  if (Line* l = lineOf(s, line)) take(s, line, *l, bytes, length);
}

// Queues no message, and the phase need not match an open descriptor: take() works on a line that
// was never opened.
void setPhase(Service* s, int line, Phase phase, bool answering) {
  std::lock_guard<std::mutex> guard(s->lock);
  Line* l = lineOf(s, line);
  if (!l) return;
  l->answering = answering;
  l->fill = 0;
  l->cutting = false;
  l->phase = phase;
  l->call = phase == Phase::None ? 0 : s->nextCall++;
}

}  // namespace port::telephony
