// The command switch of the game link: every operation by number.
#include <cstring>

#include "online/gamelink/fecomm.h"
#include "online/gamelink/gamelink.h"
#include "online/netlib/socket.h"
#include "platform/calllog.h"
#include "platform/inputcmd.h"
#include "platform/timer.h"

namespace Comm {

// Pointers travel in value, while flags, indexes and sizes mostly travel in extra; buffer is just
// value read as an address, so it may be dereferenced only in commands whose caller passes one.
// Several commands return 1 whether or not they had any effect, so 1 alone is no proof that
// something happened.
std::intptr_t GameLink::control(std::int32_t command, std::intptr_t value, std::intptr_t extra) {
  auto* buffer = reinterpret_cast<std::uint8_t*>(value);
  switch (command) {
    case 0: {
      Lock guard(lock_);
      initialise();
      return 1;
    }
    case 1:
      shutdown();
      return 1;
    case 2:
      return handshake();
    case 3:
      type_ = static_cast<std::int32_t>(extra);
      return 1;
    case 4:
      creator_ = extra ? 1 : 0;
      return 1;
    case 5:
      return type_;
    case 6:
      return 1;
    case 7:
      return connectStarted_;
    case 8:
      return connect();
    case 9:
      disconnect();
      return 1;
    case 10:
      return hostIndex_;
    case 11:
      return localId();
    case 12:
      return isHost() ? 1 : 0;
    case 13:
      return error_;
    case 14:
      return connected() ? 1 : 0;
    case 15:
      // Masking with 7 keeps the shift small, so machine 9 reads the same bit as machine 1. With a
      // mask of binary 101, machine 2 gives 1 and machine 1 gives 0. Before a connection only
      // machine 0 counts as present.
      if (connected()) return (hostMachineMask_ >> (extra & 7)) & 1;
      return extra == 0 ? 1 : 0;
    case 16:
    case 17: {
      Lock guard(lock_);
      int n = 0;
      // Command 16 counts connected machines and 17 counts new ones. The local machine is left
      // out, so FrontEndExchange::exchangeVersion can use the result of 16 as the number of
      // version blocks to expect.
      for (MACHINE& m : machines_)
        if (!m.local && m.state == (command == 16 ? MachineState::Connected : MachineState::New)) ++n;
      return n;
    }
    case 18: {
      // This count includes the local machine, unlike command 16: it is 1 when unconnected and 2
      // in peer mode. Otherwise it adds up the low four mask bits, so binary 0111 gives 3.
      if (!connected()) return 1;
      if (peerMode_) return 2;
      int count = 0;
      for (int i = 0; i < 4; ++i) count += (hostMachineMask_ >> i) & 1;
      return count;
    }
    case 19:
      return throttle();
    case 20: {
      Lock guard(lock_);
      // A nesting counter: zero in extra raises it and anything else lowers it, so two raises need
      // two lowers. It stops at 0, which makes a surplus lower harmless to later raises.
      if (extra) {
        if (busy_ > 0) --busy_;
      } else {
        ++busy_;
      }
      return 1;
    }
    case 21: {
      Lock guard(lock_);
      // The control packet is queued only on a connected host; elsewhere the command leaves the
      // queues alone and still returns 1.
      if (initialised_ && connected() && isHost()) queueControl(6, extra ? 1 : 0, connectedMask_);
      return 1;
    }
    case 22:
      return hostPause_;
    case 23:
      local_->checkpoint = 1;
      return 1;
    case 24:
      return checkpoint();
    case 25:
      flush(setExchange, extra);
      return 1;
    case 26: {
      Lock guard(lock_);
      // The stamp is renewed on one call in 30 and pairs the counter with the value of the call
      // before, because stampValue_ is replaced afterwards. When the counter is 30, the stamp
      // takes 30 and the value given at 29.
      if (stampCounter_ % 30 == 0) {
        stamp_[0] = stampCounter_;
        stamp_[1] = stampValue_;
      }
      ++stampCounter_;
      stampValue_ = static_cast<std::uint8_t>(extra);
      return 1;
    }
    case 27:
      return sendInputRecord(buffer, extra);
    case 28:
      return fetchInputRecord(buffer);
    case 29:
      return sendMarker(extra);
    case 30:
      return takeMarker(extra);
    case 31:
      return oldestMarker();
    case 32:
      return postBlock(buffer, extra);
    // Blocks are copied into the caller's buffer up to its size.
    case 33:
      return takeBlock(buffer, extra, 0, true);
    case 34:
      return sendDirect(buffer, extra);
    case 35:
      return takeBlock(buffer, extra, 1, false);
    case 36:
      return waitDirect(buffer, extra);
    case 37:
      return reinterpret_cast<std::intptr_t>(modemName(static_cast<int>(extra)));
    case 38: {
      modemIndex_ = static_cast<std::int32_t>(extra);
      const char* number = reinterpret_cast<const char*>(value);
      // A number sets the creator flag and a null pointer clears it, so callers need no command 4
      // after this one. The old number is wiped first so that a shorter one leaves no tail behind.
      creator_ = number ? 1 : 0;
      std::memset(modemNumber_, 0, sizeof modemNumber_);
      for (int i = 0; number && i < 60 && number[i]; ++i) modemNumber_[i] = number[i];
      return 1;
    }
    case 39:
      return setName(reinterpret_cast<const char16_t*>(value));
    case 40:
      if (buffer) std::memcpy(buffer, nameBlock_, COMM_NAME_BLOCK);
      return value;
    case 41: {
      // The first four bytes of the statistics are returned even without a buffer. A buffer must
      // hold COMM_STATS_BYTES, as extra is not consulted.
      if (buffer) std::memcpy(buffer, stats_, COMM_STATS_BYTES);
      std::uint32_t first;
      std::memcpy(&first, stats_, 4);
      return first;
    }
    case 42:
      std::memset(stats_, 0, sizeof stats_);
      return 1;
    case 43:
      return localAddress(reinterpret_cast<char*>(value));
    case 44: {
      // A non-zero extra wins over the dotted text in value. With both zero the address is
      // cleared, which is how COMM_developerStart asks for no remote machine.
      peerAddress_ = 0;
      if (value) peerAddress_ = NETLIB_dottedToInt(reinterpret_cast<const char*>(value));
      if (extra) peerAddress_ = static_cast<std::uint32_t>(extra);
      return 1;
    }
    case 45:
      if (buffer) {
        // The buffer must hold one block for each of COMM_MACHINES. Only the local machine's slot
        // is filled, machine 1 starting one block in, and the rest stay zero.
        std::memset(buffer, 0, COMM_MACHINES * COMM_NAME_BLOCK);
        std::memcpy(buffer + localId() * COMM_NAME_BLOCK, nameBlock_, COMM_NAME_BLOCK);
      }
      return value;
    case 46:
      // Slots run from 0 to 4. A zero value is ignored, so this command can replace a callback but
      // not remove one.
      if (value && extra >= 0 && extra < 5) callbacks_[extra] = value;
      return 1;
    case 47:
      return roundTrip(extra);
    case 48:
      return throughput();
    case 49:
      return desync_;
    case 50:
      return 1;  // the developer start-up paths live with the front-end exchange (fecomm.h)
    default:
      return 1;
  }
}

}  // namespace Comm

namespace {

// The input command system's view of the process's link.
std::intptr_t link(std::int32_t command, std::intptr_t value) {
  return Comm::GameLink::defaultLink().control(command, value, 0);
}
void linkSend(const std::uint8_t record[INPUT_RECORD_BYTES]) {
  Comm::GameLink::defaultLink().control(27, reinterpret_cast<std::intptr_t>(record), INPUT_RECORD_BYTES);
}
bool linkFetch(std::uint8_t frame[INPUT_LINK_FRAME_BYTES]) {
  return link(28, reinterpret_cast<std::intptr_t>(frame)) != 0;
}
// There are just two answers here, 3 when command 14 reports a connection and 0 otherwise.
std::int32_t linkState() { return link(14, 0) ? 3 : 0; }
std::int32_t linkHost() { return static_cast<std::int32_t>(link(10, 0)); }
std::int32_t linkLocal() { return static_cast<std::int32_t>(link(11, 0)); }
void linkInputArrived() { FECOMM_control(16, nullptr, 0); }
// The entries are positional and must stay in the order of the members of InputLinkOps.
const InputLinkOps kInputLink = {linkSend, linkFetch, linkState, linkHost, linkLocal, linkInputArrived};

}  // namespace

// Start and stop mirror each other: command 0 prepares the link before the input system and the
// timer can reach it, and command 1 detaches both before the link shuts down. Swapping either
// order would let a tick or an input call reach a link that is not ready or already closed.
// Commands 19, 27 and 28 stay out of the call log.
std::intptr_t COMM_control(std::int32_t command, std::intptr_t value, std::intptr_t extra) {
  if (command != 27 && command != 28 && command != 19) calllog::recordf("COMM_control %d", command);
  // Handled before the link is fetched, because the start-up routine issues its own link commands;
  // GameLink::control would merely return 1 for this number.
  if (command == 50) return COMM_developerStart();
  Comm::GameLink& link = Comm::GameLink::defaultLink();
  if (command == 1) {
    // The worker: the service leaves the timer's tick hooks.
    TIMER_removeHook(COMM_service);
    INPUTSYS_setLink(nullptr);
  }
  std::intptr_t result = link.control(command, value, extra);
  if (command == 0) {
    INPUTSYS_setLink(&kInputLink);
    TIMER_addHook(COMM_service);
  }
  return result;
}

CommQueueCounts COMM_queueCounts() {
  Comm::GameLink::Counts c = Comm::GameLink::defaultLink().counts();
  return {c.send, c.receive, c.localInput, c.freePool, c.markers};
}

void COMM_service() { Comm::GameLink::defaultLink().service(); }

// The second argument is ignored; just the code and the parameter reach the link.
std::intptr_t COMMMISC_callCallback(std::int32_t code, std::int32_t, std::intptr_t parameter) {
  return Comm::GameLink::defaultLink().callMessage(code, parameter);
}
