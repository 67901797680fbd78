// Shared set-up of the serial and modem device tests: pseudo-terminals as
// serial lines, a cable between two of them that can damage bytes, and
// frames built by hand.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net_fixture.h"
#include "online/netlib/packetdevice.h"
#include "port/serial.h"

// A frame as the line carries it.
inline std::vector<std::uint8_t> serialFrame(std::uint32_t field, std::uint32_t ack,
                                             const std::vector<std::uint8_t>& payload = {}) {
  std::vector<std::uint8_t> f(payload.size() + Comm::SERIAL_FRAME_EXTRA);
  int n = SERIALDEVICE_frame(f.data(), static_cast<int>(f.size()), field, ack, payload.data(),
                             static_cast<int>(payload.size()));
  f.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return f;
}

inline std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Waits up to `seconds` for f() to hold.
template <typename F>
bool waitFor(F f, int seconds = 5) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!f()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Two pseudo-terminals joined master to master: a device on each slave sees
// the other as across a cable. Bytes may be damaged on the way (seeded).
class PtyCable {
 public:
  PtyCable() {
    ok_ = port::serial::openPty(&a_) && port::serial::openPty(&b_);
    if (ok_) thread_ = std::thread([this] { run(); });
  }
  ~PtyCable() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    port::serial::close(a_.master);
    port::serial::close(b_.master);
  }
  bool ok() const { return ok_; }
  const char* end(int i) const { return i == 0 ? a_.slavePath : b_.slavePath; }
  void corrupt(double probability, std::uint32_t seed) {
    std::lock_guard<std::mutex> guard(lock_);
    probability_ = probability;
    random_.seed(seed);
  }
  std::uint64_t damaged() const { return damaged_; }

 private:
  void pass(int from, int to) {
    std::uint8_t b[4096];
    ssize_t n = read(from, b, sizeof b);
    if (n <= 0) return;
    {
      std::lock_guard<std::mutex> guard(lock_);
      std::uniform_real_distribution<double> chance(0.0, 1.0);
      for (ssize_t i = 0; i < n && probability_ > 0; ++i)
        if (chance(random_) < probability_) {
          b[i] ^= static_cast<std::uint8_t>(1 + random_() % 255);
          ++damaged_;
        }
    }
    ssize_t done = 0;
    while (done < n && !stop_) {
      ssize_t w = write(to, b + done, static_cast<std::size_t>(n - done));
      if (w > 0) done += w;
      else std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  void run() {
    while (!stop_) {
      pollfd p[2] = {{a_.master, POLLIN, 0}, {b_.master, POLLIN, 0}};
      poll(p, 2, 5);
      if (p[0].revents & POLLIN) pass(a_.master, b_.master);
      if (p[1].revents & POLLIN) pass(b_.master, a_.master);
      if ((p[0].revents | p[1].revents) & POLLHUP) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  port::serial::Pty a_, b_;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  double probability_ = 0;
  std::mt19937 random_{1};
  std::atomic<std::uint64_t> damaged_{0};
  std::thread thread_;
};
