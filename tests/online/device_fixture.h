// Shared set-up of the packet-device tests: a device connected to a plain
// stream socket the test reads and writes byte by byte, on a virtual clock.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "net_fixture.h"
#include "online/netlib/packetdevice.h"
#include "port/clock.h"

class RawPeerTest : public NetLibTest {
 protected:
  // The clock turns manual only after the base set-up, so time for the device moves when a test
  // moves it.
  void SetUp() override {
    NetLibTest::SetUp();
    port::clockSetManual(true);
    ops_ = TCPDEVICE_ops();
  }
  void TearDown() override {
    // Both pointers stay null when a test never calls connectToRaw or an assertion ends it early,
    // so each is tested before closing.
    if (raw_) NETLIB_socketClose(raw_);
    if (listener_) NETLIB_socketClose(listener_);
    // Real time comes back here, so the manual clock does not carry over into the next test.
    port::clockSetManual(false);
    NetLibTest::TearDown();
  }
  // Connects the device to the raw peer and services it until connected.
  void connectToRaw(Comm::PacketDevice* device) {
    listener_ = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_STREAM, 0);
    sockaddr_in any{};
    // sin_port stays 0, so the system picks a free loopback port, which portText reads back for
    // the connect below.
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(NETLIB_socketBind(listener_, &any, sizeof any), 0);
    ASSERT_EQ(NETLIB_socketListen(listener_, 1), 0);
    ASSERT_EQ(ops_->connect(device, portText(listener_).c_str()), 0);
    EXPECT_EQ(ops_->status(device), Comm::DEVICE_STATUS_OPENING);
    // The connect above only starts the attempt. Accepting is retried until a socket replaces the
    // null that means not yet.
    raw_ = pollFor([&] { return NETLIB_socketAccept(listener_, nullptr, nullptr); }, static_cast<Comm::Socket*>(nullptr));
    ASSERT_NE(raw_, nullptr);
    // Each poll services the device before reading its status, so the opening can progress on this
    // one thread.
    ASSERT_EQ(pollFor(
                  [&] {
                    TCPDEVICE_service(device);
                    return ops_->status(device);
                  },
                  Comm::DEVICE_STATUS_OPENING),
              Comm::DEVICE_STATUS_CONNECTED);
  }
  static std::string portText(Comm::Socket* s) {
    sockaddr_in a{};
    EXPECT_EQ(NETLIB_socketInfo(s, netlibCode("bind"), &a, sizeof a), 0);
    return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }
  std::vector<std::uint8_t> rawRead(std::size_t count) {
    std::vector<std::uint8_t> out;
    // The three-second limit runs on the steady clock because nothing here advances the virtual
    // one. On timeout the result is shorter than count.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (out.size() < count && std::chrono::steady_clock::now() < until) {
      std::uint8_t b[1024];
      std::size_t want = count - out.size() < sizeof b ? count - out.size() : sizeof b;
      int n = NETLIB_socketRecv(raw_, b, static_cast<int>(want), 0, nullptr, nullptr);
      if (n > 0) out.insert(out.end(), b, b + n);
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return out;
  }
  void rawWrite(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(NETLIB_socketSend(raw_, bytes.data(), static_cast<int>(bytes.size()), 0, nullptr, 0),
              static_cast<int>(bytes.size()));
  }
  const Comm::PacketDeviceOps* ops_ = nullptr;
  Comm::Socket* listener_ = nullptr;
  Comm::Socket* raw_ = nullptr;
};
