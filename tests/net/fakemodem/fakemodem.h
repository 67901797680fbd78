// A pair of fake modems on pseudo-terminals, for the telephony layer's and
// the modem device's tests. Each modem's line is a path (a link to the slave
// of a pseudo-terminal); the modem answers AT commands as a modem would (no
// echo), rings the other modem when it dials that modem's number, connects
// the call when the rung modem answers (ATA), then passes the call's bytes
// between the two lines. On command it drops the call (both lines hang up,
// as when the carrier is lost), corrupts bytes or delays them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace fakemodem {

class ModemPair {
 public:
  // Makes the lines dir/modem0 and dir/modem1, answering the numbers given.
  ModemPair(const std::string& dir, const std::string& number0, const std::string& number1);
  ~ModemPair();
  ModemPair(const ModemPair&) = delete;
  ModemPair& operator=(const ModemPair&) = delete;

  bool ok() const { return ok_; }
  std::string path(int modem) const;
  // "name=path;name=path" for the telephony layer, names "Modem A" and "Modem B".
  std::string linesText() const;

  // Hangs the call up on both lines.
  void drop();
  // From now on each byte of a call is changed with this probability (seeded).
  void corrupt(double probability, std::uint32_t seed);
  // From now on each byte of a call arrives this much later.
  void delay(int ms);

  // Calls connected and dropped so far.
  int calls() const { return calls_; }
  int drops() const { return drops_; }
  bool inCall() const { return inCall_; }

 private:
  struct Modem;
  void run();
  void step();
  bool makeLine(int i);
  void hangUp(bool recreateBoth, int quiet);
  void command(int i, const std::string& line);
  void say(int i, const char* text);

  std::string dir_;
  Modem* modems_[2] = {};
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> dropAsked_{false};
  std::atomic<int> calls_{0}, drops_{0};
  std::atomic<bool> inCall_{false};
  std::mutex settings_;
  double corrupt_ = 0;
  std::uint32_t seed_ = 1;
  int delay_ = 0;
  std::thread thread_;
};

}  // namespace fakemodem
