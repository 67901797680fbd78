/*
 * A single worker thread plays both modems: run() repeats step(), which reads each
 * pseudo-terminal, gathers command lines for command() or, during a call, queues bytes with a due
 * time, then writes the due bytes to the other line. Modes, queues and file descriptors belong to
 * that thread once it runs, so they have no lock. Callers reach it through atomic flags and the
 * settings under the mutex, and the link names never change after construction, which is why
 * path() needs neither.
 */
#include "net/fakemodem/fakemodem.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <random>

namespace fakemodem {

namespace {

using Clock = std::chrono::steady_clock;

// Eight rings go out, at 0, 500 and so on to 3500 ms; the ninth turn, at about 4000 ms, ends the
// attempt with NO ANSWER.
constexpr int kRingLimit = 8;
constexpr auto kRingEvery = std::chrono::milliseconds(500);
constexpr std::size_t kCommandLine = 256;

enum class Mode { Command, Dialling, Ringing, Data };

struct Byte {
  Clock::time_point due;
  std::uint8_t value;
};

}  // namespace

struct ModemPair::Modem {
  std::string number;
  std::string link;
  int master = -1;
  bool attached = false;  // the line's user has sent a command since it last let go
  Mode mode = Mode::Command;
  std::string input;
  int rings = 0;
  Clock::time_point nextRing;
  std::deque<Byte> toOther;  // call bytes on their way to the other modem
};

ModemPair::ModemPair(const std::string& dir, const std::string& number0, const std::string& number1) : dir_(dir) {
  for (int i = 0; i < 2; ++i) {
    modems_[i] = new Modem;
    modems_[i]->number = i == 0 ? number0 : number1;
    modems_[i]->link = dir + "/modem" + std::to_string(i);
  }
  ok_ = makeLine(0) && makeLine(1);
  if (ok_) thread_ = std::thread([this] { run(); });
}

ModemPair::~ModemPair() {
  // The worker uses the modems and their descriptors until it has been joined, so nothing may be
  // closed or deleted before that.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (Modem* m : modems_) {
    if (!m) continue;
    if (m->master >= 0) ::close(m->master);
    unlink(m->link.c_str());
    delete m;
  }
}

std::string ModemPair::path(int modem) const { return modems_[modem]->link; }

std::string ModemPair::linesText() const { return "Modem A=" + path(0) + ";Modem B=" + path(1); }

// Only leaves a request for the worker: several calls before its next step count as one, and with
// no call up the lines are still replaced but drops_ stays the same.
void ModemPair::drop() { dropAsked_ = true; }

void ModemPair::corrupt(double probability, std::uint32_t seed) {
  std::lock_guard<std::mutex> guard(settings_);
  corrupt_ = probability;
  seed_ = seed;
}

void ModemPair::delay(int ms) {
  std::lock_guard<std::mutex> guard(settings_);
  delay_ = ms;
}

// A fresh pseudo-terminal behind the modem's link; the old one, if any,
// closes, which hangs up whoever held its line.
bool ModemPair::makeLine(int i) {
  Modem* m = modems_[i];
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) return false;
  char slave[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, slave, sizeof slave) != 0) {
    ::close(master);
    return false;
  }
  termios t{};
  // Raw mode matters: with the default settings the terminal would echo the modem's own replies
  // back to it as input, translate line ends and hold bytes until a newline.
  if (tcgetattr(master, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
  }
  // The link is made under another name and renamed over the old one, so the path never goes
  // missing; a leftover temporary would make symlink() fail.
  std::string temporary = m->link + ".new";
  unlink(temporary.c_str());
  if (symlink(slave, temporary.c_str()) != 0 || rename(temporary.c_str(), m->link.c_str()) != 0) {
    ::close(master);
    return false;
  }
  // Closed only once the new link stands, so a user who sees the hang-up and opens the path again
  // gets the fresh line.
  if (m->master >= 0) ::close(m->master);
  m->master = master;
  m->attached = false;
  m->mode = Mode::Command;
  m->input.clear();
  m->toOther.clear();
  return true;
}

void ModemPair::say(int i, const char* text) {
  std::string s = std::string("\r\n") + text + "\r\n";
  if (write(modems_[i]->master, s.data(), s.size()) < 0) {
    // A full or closed line: the modem's user is not listening.
  }
}

// Ends the call: the other side's line hangs up (a fresh line replaces it);
// `quiet` is a modem whose user already let go.
void ModemPair::hangUp(bool recreateBoth, int quiet) {
  // Read before makeLine() resets the mode; one modem is enough because both enter and leave Data
  // together.
  bool wasCall = modems_[0]->mode == Mode::Data;
  for (int i = 0; i < 2; ++i) {
    if (recreateBoth || i != quiet) makeLine(i);
    modems_[i]->mode = Mode::Command;
    modems_[i]->toOther.clear();
  }
  inCall_ = false;
  if (wasCall) ++drops_;
}

void ModemPair::command(int i, const std::string& text) {
  Modem* me = modems_[i];
  Modem* other = modems_[1 - i];
  std::string line;
  for (char c : text) line += static_cast<char>(toupper(static_cast<unsigned char>(c)));
  if (line.compare(0, 2, "AT") != 0) return;
  me->attached = true;
  std::string rest = line.substr(2);
  if (!rest.empty() && rest[0] == 'D') {
    std::string number;
    // Only digits count, so ATDT555-12 dials 55512.
    for (char c : rest.substr(1))
      if (isdigit(static_cast<unsigned char>(c))) number += c;
    if (me->mode != Mode::Command) {
      say(i, "ERROR");
    } else if (number != other->number || !other->attached || other->mode != Mode::Command) {
      say(i, other->mode == Mode::Command ? "NO CARRIER" : "BUSY");
    } else {
      me->mode = Mode::Dialling;
      other->mode = Mode::Ringing;
      other->rings = 0;
      other->nextRing = Clock::now();
    }
    return;
  }
  if (rest == "A") {
    if (me->mode == Mode::Ringing) {
      me->mode = other->mode = Mode::Data;
      say(i, "CONNECT 33600");
      say(1 - i, "CONNECT 33600");
      inCall_ = true;
      ++calls_;
    } else {
      say(i, "NO CARRIER");
    }
    return;
  }
  if (rest == "H" || rest == "H0") {
    // Giving up a dial silences the ringing modem without a word, while refusing a ring tells the
    // dialler.
    if (me->mode == Mode::Dialling && other->mode == Mode::Ringing) other->mode = Mode::Command;
    if (me->mode == Mode::Ringing && other->mode == Mode::Dialling) {
      other->mode = Mode::Command;
      say(1 - i, "NO CARRIER");
    }
    me->mode = Mode::Command;
  }
  say(i, "OK");
}

void ModemPair::step() {
  double corrupt;
  std::uint32_t seed;
  int delay;
  {
    std::lock_guard<std::mutex> guard(settings_);
    corrupt = corrupt_;
    seed = seed_;
    delay = delay_;
  }
  static thread_local std::mt19937 random;
  static thread_local std::uint32_t seeded = 0;
  if (seeded != seed) {
    random.seed(seed);
    seeded = seed;
  }
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  if (dropAsked_.exchange(false)) hangUp(true, -1);
  auto now = Clock::now();
  for (int i = 0; i < 2; ++i) {
    Modem* me = modems_[i];
    Modem* other = modems_[1 - i];
    pollfd p{me->master, POLLIN, 0};
    poll(&p, 1, 0);
    if (p.revents & POLLHUP) {
      // The line's user let go: a call on it ends, stale bytes go.
      bool busy = me->mode != Mode::Command || me->attached;
      tcflush(me->master, TCIOFLUSH);
      if (me->mode == Mode::Data) {
        hangUp(false, i);
      } else if (me->mode == Mode::Dialling || me->mode == Mode::Ringing) {
        if (other->mode == Mode::Dialling) say(1 - i, "NO CARRIER");
        other->mode = Mode::Command;
        me->mode = Mode::Command;
      }
      me->attached = false;
      (void)busy;
      continue;
    }
    std::uint8_t buffer[4096];
    ssize_t n = read(me->master, buffer, sizeof buffer);
    for (ssize_t k = 0; k < n; ++k) {
      std::uint8_t b = buffer[k];
      // Tested for each byte, since a command inside the buffer can turn the bytes after it into
      // call bytes.
      if (me->mode == Mode::Data) {
        // The XOR value runs from 1 to 255, never 0, so a byte picked for corruption always
        // changes.
        if (corrupt > 0 && chance(random) < corrupt) b ^= static_cast<std::uint8_t>(1 + random() % 255);
        me->toOther.push_back(Byte{now + std::chrono::milliseconds(delay), b});
        continue;
      }
      if (b == '\r' || b == '\n') {
        if (!me->input.empty()) command(i, me->input);
        me->input.clear();
      } else if (me->input.size() < kCommandLine) {
        me->input += static_cast<char>(b);
      }
    }
    if (me->mode == Mode::Ringing && now >= me->nextRing) {
      if (me->rings++ >= kRingLimit) {
        me->mode = Mode::Command;
        if (other->mode == Mode::Dialling) {
          other->mode = Mode::Command;
          say(1 - i, "NO ANSWER");
        }
      } else {
        say(i, "RING");
        me->nextRing = now + kRingEvery;
      }
    }
  }
  for (int i = 0; i < 2; ++i) {
    Modem* me = modems_[i];
    Modem* other = modems_[1 - i];
    if (me->mode != Mode::Data) continue;
    std::uint8_t out[4096];
    std::size_t count = 0;
    // Stops at the first byte not yet due, so a shorter delay set meanwhile cannot let later bytes
    // overtake earlier ones. With no delay, due equals now and a byte can pass in the step that
    // read it.
    while (count < sizeof out && count < me->toOther.size() && me->toOther[count].due <= now) {
      out[count] = me->toOther[count].value;
      ++count;
    }
    if (count == 0) continue;
    ssize_t w = write(other->master, out, count);
    // A partial write leaves the rest at the front for the next step.
    if (w > 0) me->toOther.erase(me->toOther.begin(), me->toOther.begin() + w);
  }
}

void ModemPair::run() {
  while (!stop_) {
    step();
    // The descriptors are read anew because step() may have replaced a line.
    pollfd p[2] = {{modems_[0]->master, POLLIN, 0}, {modems_[1]->master, POLLIN, 0}};
    bool waiting = !modems_[0]->toOther.empty() || !modems_[1]->toOther.empty();
    poll(p, 2, waiting ? 1 : 5);
    // A line nobody holds reports a hang-up at once: do not spin on it.
    if ((p[0].revents | p[1].revents) & POLLHUP) usleep(2000);
  }
}

}  // namespace fakemodem
