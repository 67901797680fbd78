/*
 * Brings linked machines to a common starting point before a game and handles the front end's
 * numbered commands and messages. Command 7 connects, waits for the handshake and then runs the
 * start sequence: random seed, machine names, version check, table reset and options. All of this
 * travels through the command switch of the game link, with 34 sending a block and 36 awaiting
 * one. Both ends must run the steps in the same order, since a name block carries no tag to tell
 * it from another. Replaceable service functions connect the sequence to the rest of the program,
 * and a developer routine at the end drives it from configuration settings.
 */
#include "online/gamelink/fecomm.h"

#include <cstdio>
#include <cstring>

#include "db/loaders.h"
#include "online/lobby/commlobby.h"
#include "online/netlib/socket.h"
#include "platform/calllog.h"
#include "platform/checksum.h"
#include "platform/config.h"
#include "platform/inputcmd.h"
#include "platform/mathutil.h"
#include "platform/print.h"
#include "platform/wstr.h"
#include "zym/player.h"

namespace Comm {

namespace {

void put32(std::uint8_t* p, std::uint32_t v) { BYTES_writeLE(p, v, 4); }

std::uint32_t defaultDrawSeed() { return MATH_simRandom(); }
// Both generators take the same seed, so machines given one seed start both of their random
// sequences alike.
void defaultApplySeed(std::uint32_t seed) {
  MATH_seedSimRandom(seed);
  ZYM_randomSeed(seed);
}
void defaultResetTables() { DB::PELUX::resetAllTables(); }
void defaultRemoveAllPads() { INPUTSEL_removeAllPad(); }

// Only these four entries have a fallback. The others may stay null, which is why the code that
// calls them tests them first.
FecommServices withDefaults(const FecommServices& given) {
  FecommServices s = given;
  if (!s.drawSeed) s.drawSeed = defaultDrawSeed;
  if (!s.applySeed) s.applySeed = defaultApplySeed;
  if (!s.resetTables) s.resetTables = defaultResetTables;
  if (!s.removeAllPads) s.removeAllPads = defaultRemoveAllPads;
  return s;
}

}  // namespace

// Built on first use and bound to the default link. The default services are installed during
// construction, so the exchange works even if setServices is never called.
FrontEndExchange& FrontEndExchange::defaultExchange() {
  static FrontEndExchange exchange = [] {
    FrontEndExchange e(GameLink::defaultLink());
    e.services_ = withDefaults(FecommServices{});
    return e;
  }();
  return exchange;
}

// The whole set is replaced: an entry left null returns to its default, or to null if it has none,
// and does not keep an earlier override.
void FrontEndExchange::setServices(const FecommServices& services) {
  defaultExchange().services_ = withDefaults(services);
}

// Packs a message into one word: bit 31 set, the code in the 15 bits below it, the parameter in
// the low 16. Code 6 with parameter 1 becomes 0x80060001. Parameters above 65535 lose their upper
// bits.
void FrontEndExchange::post(std::uint32_t code, std::uint32_t parameter) {
  std::uint32_t word = ((code | 0x8000u) << 16) | (parameter & 0xFFFF);
  if (postedCount_ == FECOMM_MESSAGES) {
    // The oldest posted message is reused.
    std::memmove(posted_, posted_ + 1, sizeof(posted_[0]) * (FECOMM_MESSAGES - 1));
    --postedCount_;
  }
  posted_[postedCount_++] = word;
}

std::int32_t FrontEndExchange::exchange(std::int32_t command, void* data, std::int32_t size) {
  // An unconnected link, a null buffer or an empty size makes this a no-op. The result is 1 on
  // every path, so callers cannot learn from it whether data moved.
  if (!link_.control(14, 0, 0) || !data || size <= 0) return 1;
  bool host = link_.control(12, 0, 0) != 0;
  // Command 21 sends from the host and 22 towards it. Both ends must therefore issue the same
  // command with the same size, one sending while the other waits.
  bool sends = command == 21 ? host : !host;
  auto* bytes = static_cast<std::uint8_t*>(data);
  if (sends) {
    say("FECOMM_MSG_EXCHANGEINFO COMM_MSG_SENDDATA: size <%d>\n", size);
    for (std::int32_t i = 0; i < size; ++i) say("%0x ", bytes[i]);
    say("\nFECOMM_MSG_EXCHANGEINFO COMM_MSG_SENDDATA end\n");
    say("\nFECOMM_MSG_EXCHANGEINFO COMM_MSG_SENDDATA end: crcs <%x>\n",
        CRC_crc16(bytes, static_cast<std::size_t>(size), CRC_SEED));
    link_.control(34, reinterpret_cast<std::intptr_t>(data), size);
  } else {
    // A block of another size (a stale LAN machine list) is not this exchange's: it is skipped.
    while (link_.control(36, reinterpret_cast<std::intptr_t>(data), size) && link_.lastBlockLength() != size)
      say("FECOMM_MSG_EXCHANGEINFO: a block of %d bytes skipped, %d awaited\n", link_.lastBlockLength(), size);
  }
  return 1;
}

// Needs the link type, creator flag and peer address to be set beforehand, as connectPeer receives
// the latter two here. The result is the handshake's answer, or 0 when time runs out, in which
// case no start sequence is run.
std::int32_t FrontEndExchange::connectAndWait() {
  link_.connectPeer(link_.creator(), link_.peerAddress());
  say("connecting....\n");
  std::uint32_t start = link_.ticks();
  std::int32_t connected = 0;
  while (!(connected = static_cast<std::int32_t>(link_.control(2, 0, 0)))) {
    // The handshake is tried before the clock is checked, so a success on the last pass still
    // counts. The limit is in link ticks, not in passes of the loop.
    if (link_.ticks() - start > 3000) break;
    say(".");
    link_.env()->wait(link_.env()->user, 1);
  }
  if (connected) {
    if (services_.setLinkedRates) services_.setLinkedRates();
    startOfGame();
  }
  say("connection <%d>....\n", connected);
  return connected;
}

// On a LAN the host sends one table with a slot for each machine, filled in by command 45. The
// other link types swap two single names, with the host in slot 0 and the other side in slot 1.
void FrontEndExchange::exchangeNames() {
  say("FECOMM_xferMachineName\n");
  std::memset(names_, 0, sizeof names_);
  if (link_.control(5, 0, 0) == COMM_TYPE_LAN) {
    std::uint8_t table[COMM_MACHINES * FECOMM_NAME_RECORD] = {};
    if (link_.control(12, 0, 0)) {
      link_.control(45, reinterpret_cast<std::intptr_t>(table), 0);
      link_.control(34, reinterpret_cast<std::intptr_t>(table), sizeof table);
    } else {
      link_.control(36, reinterpret_cast<std::intptr_t>(table), sizeof table);
    }
    std::memcpy(names_, table, sizeof table);
    return;
  }
  // A name is stored as 16-bit characters, low byte first, so the fallback text goes into the even
  // bytes: 'm' becomes 6D 00. The flag stays clear, so the fallback does not count as a name that
  // was set.
  if (!localNameSet_) {
    std::memset(localName_, 0, sizeof localName_);
    const char* mine = "my name";
    for (int i = 0; mine[i]; ++i) localName_[2 * i] = static_cast<std::uint8_t>(mine[i]);
  }
  int own = link_.control(12, 0, 0) ? 0 : 1;
  char text[35] = {};
  // The log text takes the low byte of each character and stops after 34, which leaves the last
  // byte of text as the terminator.
  for (int i = 0; i < 34 && localName_[2 * i]; ++i) text[i] = static_cast<char>(localName_[2 * i]);
  say("FECOMM_xferMachineName: localName '%s' localID %d\n", text, static_cast<int>(link_.control(11, 0, 0)));
  std::memcpy(names_[own], localName_, FECOMM_NAME_RECORD);
  say("FECOMM_xferMachineName: FECOMM_MSG_SETNAME\n");
  say("FECOMM_xferMachineName: COMM_MSG_SENDDATA\n");
  // Each side sends before it waits. If both waited first, neither would ever get the other's
  // name.
  link_.control(34, reinterpret_cast<std::intptr_t>(localName_), FECOMM_NAME_RECORD);
  link_.control(36, reinterpret_cast<std::intptr_t>(names_[1 - own]), FECOMM_NAME_RECORD);
}

// The buffer needs FECOMM_VERSION_MAX + 1 bytes. Clamping the service's answer to
// 0..FECOMM_VERSION_MAX keeps the terminator inside it. Without a service the length is 0, which
// checkVersionBlock treats as unknown.
std::int32_t FrontEndExchange::readVersion(char* out) {
  std::memset(out, 0, FECOMM_VERSION_MAX + 1);
  if (!services_.readVersion) return 0;
  std::int32_t n = services_.readVersion(out, FECOMM_VERSION_MAX);
  if (n < 0) n = 0;
  if (n > FECOMM_VERSION_MAX) n = FECOMM_VERSION_MAX;
  out[n] = '\0';
  return n;
}

// A block holds a tag, the sender's number and the text length, four bytes each, and then the
// text. The result is 1 for a match, 0 for a different version and -1 for a block to ignore;
// sender is written only when the fields pass.
int FrontEndExchange::checkVersionBlock(const std::uint8_t* block, std::int32_t length, const char* own,
                                        std::int32_t ownLength, std::int32_t* sender) {
  // The length test comes first so that the reads stay inside the block, and so that length - 12
  // below cannot go negative before it is made unsigned. A 20-byte block leaves 8 bytes of text,
  // so a stated length of 9 is refused.
  if (length < 12 || BYTES_readLE(block, 4) != FECOMM_VERSION_TAG) return -1;
  std::uint32_t id = BYTES_readLE(block + 4, 4);
  std::uint32_t textLength = BYTES_readLE(block + 8, 4);
  if (id >= COMM_MACHINES || textLength > FECOMM_VERSION_MAX || textLength > static_cast<std::uint32_t>(length - 12)) {
    ++badVersions_;
    return -1;
  }
  if (sender) *sender = static_cast<std::int32_t>(id);
  // A side that cannot name its version is not held to be different, so an empty text on either
  // end passes.
  if (textLength == 0 || ownLength == 0) return 1;
  return static_cast<std::int32_t>(textLength) == ownLength && std::memcmp(block + 12, own, textLength) == 0 ? 1 : 0;
}

// Clients send their version and the host compares each with its own, then shares one verdict with
// all machines. A mismatch leads to an alert and a posted message, but does not stop the game.
void FrontEndExchange::exchangeVersion() {
  say("FECOMM_xferVersion\n");
  char own[FECOMM_VERSION_MAX + 1];
  std::int32_t ownLength = readVersion(own);
  versionMatch_ = 1;
  if (!link_.control(12, 0, 0)) {
    std::uint8_t block[12 + FECOMM_VERSION_MAX] = {};
    put32(block, FECOMM_VERSION_TAG);
    put32(block + 4, static_cast<std::uint32_t>(link_.control(11, 0, 0)));
    put32(block + 8, static_cast<std::uint32_t>(ownLength));
    std::memcpy(block + 12, own, static_cast<std::size_t>(ownLength));
    // Only the used part of the block is sent: a three-character version makes 15 bytes.
    link_.control(34, reinterpret_cast<std::intptr_t>(block), 12 + ownLength);
  } else {
    std::uint32_t frequency = static_cast<std::uint32_t>(link_.env()->frequency(link_.env()->user));
    std::uint32_t start = link_.ticks();
    std::int32_t checked = 0;  // bit per machine
    for (;;) {
      // The number of connected machines is read again on each pass, so one that drops out is no
      // longer waited for. Each sender owns one bit, so a repeated block is not counted twice:
      // machines 1 and 2 give checked = 6 and a count of 2.
      std::int32_t expected = static_cast<std::int32_t>(link_.control(16, 0, 0));
      int count = 0;
      for (int i = 0; i < COMM_MACHINES; ++i) count += (checked >> i) & 1;
      if (count >= expected || link_.ticks() - start >= 60 * frequency) break;
      std::uint8_t block[12 + FECOMM_VERSION_MAX] = {};
      if (!link_.control(35, reinterpret_cast<std::intptr_t>(block), sizeof block)) {
        link_.env()->wait(link_.env()->user, 1);
        continue;
      }
      std::int32_t sender = 0;
      int result = checkVersionBlock(block, link_.lastBlockLength(), own, ownLength, &sender);
      if (result < 0) continue;
      checked |= 1 << sender;
      if (result == 0) {
        say("FECOMM_xferVersion: machine %d runs another version\n", sender);
        versionMatch_ = 0;
        // One differing machine settles the verdict, so the host stops collecting. The front end
        // learns which machine it was from the parameter of message 6.
        post(6, static_cast<std::uint32_t>(sender));
        break;
      }
    }
  }
  link_.control(24, 0, 0);
  std::uint8_t match[4];
  put32(match, static_cast<std::uint32_t>(versionMatch_));
  hostToAll(match, 4);
  // The verdict is read back from the buffer, not from the local value, because a client only put
  // its initial 1 there and has to adopt the host's answer.
  versionMatch_ = static_cast<std::int32_t>(BYTES_readLE(match, 4)) ? 1 : 0;
  if (!versionMatch_) PRINT_alert("FECOMM: the linked machines run different versions; play goes on\n");
}

// Must run on all linked machines, as each step pairs a sender with receivers. The tables are
// reset before exchangeOptions, so anything that step stores in them is not wiped again.
void FrontEndExchange::startOfGame() {
  sync_ = 0;
  link_.control(24, 0, 0);
  say("FECOMM_xferRandSeed\n");
  std::uint8_t seed[4];
  // Each machine draws a seed, but the one applied is whatever the buffer holds after hostToAll.
  // With no drawSeed service the host offers 0.
  put32(seed, services_.drawSeed ? services_.drawSeed() : 0);
  hostToAll(seed, 4);
  if (services_.applySeed) services_.applySeed(BYTES_readLE(seed, 4));
  exchangeNames();
  exchangeVersion();
  say("INPUTSEL_removeAllPad\n");
  if (services_.removeAllPads) services_.removeAllPads();
  if (services_.resetTables) services_.resetTables();
  if (services_.exchangeOptions) services_.exchangeOptions(*this);
  link_.control(24, 0, 0);
}

// Despite its const type, data is also an output: commands 3, 6 and 11 write a name record through
// it. Depending on the command, size is a byte count, a machine number or a plain value. Unlisted
// commands return 0.
std::int32_t FrontEndExchange::control(std::int32_t command, const void* data, std::int32_t size) {
  auto* bytes = static_cast<std::uint8_t*>(const_cast<void*>(data));
  switch (command) {
    case 0:
    case 1:
    case 2:
      postedCount_ = 0;
      return 0;
    case 3:
      if (bytes) std::memcpy(bytes, localName_, FECOMM_NAME_RECORD);
      return 0;
    case 4:
      if (bytes) {
        std::memcpy(localName_, bytes, FECOMM_NAME_RECORD);
        localNameSet_ = true;
      }
      return 0;
    case 5:
      // Here size is the machine number. One outside 0..COMM_MACHINES - 1 is ignored, and the
      // caller still gets 0.
      if (bytes && size >= 0 && size < COMM_MACHINES) std::memcpy(names_[size], bytes, FECOMM_NAME_RECORD);
      return 0;
    case 6:
      if (bytes && size >= 0 && size < COMM_MACHINES) std::memcpy(bytes, names_[size], FECOMM_NAME_RECORD);
      return 0;
    case 7:
      return connectAndWait();
    case 8:
      startOfGame();
      return 0;
    case 9:
    case 10: {
      // Asks whether input belongs to this machine. Command 9 accepts the local machine alone,
      // while 10 also accepts the host. Without the service the local number is used, so both
      // answer 1.
      std::int32_t mine = services_.inputLocalMachine ? services_.inputLocalMachine()
                                                      : static_cast<std::int32_t>(link_.control(11, 0, 0));
      if (mine == link_.control(11, 0, 0)) return 1;
      return command == 10 && mine == link_.control(10, 0, 0) ? 1 : 0;
    }
    case 11:
      if (bytes) std::memcpy(bytes, current_, FECOMM_NAME_RECORD);
      return 0;
    case 12:
      return static_cast<std::int32_t>(MATH_simRandom());
    case 13:
      sync_ = size;
      return 0;
    case 14:
      // The message code is carried in the pointer argument itself, so data must not be
      // dereferenced for this command.
      post(static_cast<std::uint32_t>(reinterpret_cast<std::intptr_t>(data)), static_cast<std::uint32_t>(size));
      return 0;
    case 16: {
      // Runs when the input system reports that link input has arrived. Unless an IP link is up,
      // an input rate of 15 is raised to 30; other rates are left alone. The value last stored by
      // command 13 then goes to the link's stamp.
      bool ipLinked = link_.control(5, 0, 0) == COMM_TYPE_IP && link_.control(14, 0, 0);
      if (!ipLinked && services_.inputRate && services_.setInputRate && services_.inputRate() == 15)
        services_.setInputRate(30);
      link_.control(26, 0, sync_);
      return 0;
    }
    case 17:
    case 19:
      return 0;  // nothing ever arrives on the incoming list
    case 18:
      return postedCount_;
    case 20: {
      // Undoes the packing of post, dropping bit 31. The word 0x80040001 gives code 4 and machine
      // 1, whose name becomes the current one that command 11 returns. Code 5 ends the connection
      // and removes the pads; other codes change nothing, yet the result is still 1.
      std::uint32_t word = static_cast<std::uint32_t>(size);
      std::uint32_t code = (word >> 16) & 0x7FFF;
      if (code == 4) {
        int machine = static_cast<int>(word & 0xFFFF);
        if (machine < COMM_MACHINES) {
          std::memcpy(current_, names_[machine], FECOMM_NAME_RECORD);
          if (services_.selectMachine) services_.selectMachine(machine);
        }
      } else if (code == 5) {
        link_.control(9, 0, 0);
        if (services_.removeAllPads) services_.removeAllPads();
      }
      return 1;
    }
    case 21:
    case 22:
      return exchange(command, const_cast<void*>(data), size);
    case 24:
      return versionMatch_;
    default:
      return 0;
  }
}

}  // namespace Comm

std::int32_t FECOMM_control(std::int32_t command, const void* data, std::int32_t size) {
  if (command != 13) calllog::recordf("FECOMM_control %d", command);
  return Comm::FrontEndExchange::defaultExchange().control(command, data, size);
}

// Each setting that equals 1 runs its own connection in turn, so several may run in one call. In
// each path shown here the link type is set before command 8 connects. The lobby path returns its
// own result, and the others end in 1.
std::intptr_t COMM_developerStart() {
  Comm::GameLink& link = Comm::GameLink::defaultLink();
  const Comm::LinkEnv* env = link.env();
  if (CONFIG_getInt("COMM_LAN_TEST") == 1) {
    if (env->startNetwork) env->startNetwork(env->user);
    link.control(3, 0, COMM_TYPE_LAN);
    link.control(8, 0, 0);
    if (CONFIG_getInt("COMM_IS_HOST") != 0) {
      char name[36];
      // The remainder keeps the number within 0..9999: a clock of 123456 gives "Foo Game 3456",
      // which fits the buffer easily.
      std::snprintf(name, sizeof name, "Foo Game %u", static_cast<unsigned>(env->ms(env->user) % 10000));
      link.hostLanGame(name);
    } else {
      Comm::LanGameEntry games[16];
      while (link.listLanGames(games, 16) <= 0) env->wait(env->user, 10);
      link.joinLanGame(games[0]);
    }
    // The host waits for as many machines as the test asks (COMM_LAN_MACHINES), at least one other.
    std::int32_t machines = CONFIG_getInt("COMM_LAN_MACHINES");
    // The setting counts all machines, this one included: 4 means three others, while 0 or 1 still
    // waits for one.
    std::int32_t others = machines > 1 ? machines - 1 : 1;
    for (;;) {
      // The host counts its connections; a client waits until the host's
      // packets name as many machines. Checked before the poll, which would
      // take the host's first block of the game for a machine list.
      bool up = link.control(2, 0, 0) != 0;
      // Command 16 leaves out the local machine and 18 includes it, hence the subtraction on the
      // client. In a test with three machines, others is 2, so the host waits for 16 to reach 2
      // and a client for 18 to reach 3.
      if (up && (link.control(12, 0, 0) ? link.control(16, 0, 0) : link.control(18, 0, 0) - 1) >= others) break;
      link.pollLan();
      std::uint8_t scratch[COMM_PACKET_BYTES];
      // A frame fetched while waiting is overwritten on the next pass and never used, since no
      // game is running yet to consume it.
      link.control(28, reinterpret_cast<std::intptr_t>(scratch), 0);
      env->wait(env->user, 1);
    }
    PRINT_print(PRINT_CONNECTION, "COMM_LAN_TEST: connected, machine %d of %d\n",
                static_cast<int>(link.control(11, 0, 0)), static_cast<int>(link.control(18, 0, 0)));
  }
  if (CONFIG_getInt("COMM_IP_CONNECT") == 1) {
    const char* remote = CONFIG_exists("COMM_REMOTEIP") ? CONFIG_getString("COMM_REMOTEIP") : "";
    link.control(3, 0, COMM_TYPE_IP);
    link.control(8, 0, 0);
    link.control(44, reinterpret_cast<std::intptr_t>(remote && *remote ? remote : nullptr), 0);
    // With a remote address this side is not the creator; without one it is. This must come before
    // command 7, which reads the flag and the address when it connects.
    link.control(4, 0, remote && *remote ? 0 : 1);
    FECOMM_control(7, nullptr, 0);
  }
  if (CONFIG_getInt("COMM_MODEM_CONNECT") == 1) {
    // Line 0 dials COMM_MODEM_NUMBER, or answers when none is set.
    char number[64] = {};
    if (CONFIG_exists("COMM_MODEM_NUMBER")) CONFIG_formatValue("COMM_MODEM_NUMBER", number, sizeof number);
    link.control(3, 0, COMM_TYPE_MODEM);
    // Command 38 also sets the creator flag from the presence of a number, so an empty text has to
    // be passed as null and not as an empty string.
    link.control(38, reinterpret_cast<std::intptr_t>(number[0] ? number : nullptr), 0);
    link.control(8, 0, 0);
    FECOMM_control(7, nullptr, 0);
  }
  if (CONFIG_getInt("COMM_LOBBY_CONNECT") == 1) {
    return COMM_lobbyTest();
  }
  return 1;
}
