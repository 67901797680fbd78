// Modem responses into the telephony layer, one line of a service without
// modems put into each phase of a call in turn (answering and dialling).
// The messages that come out must name the line and a call state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "port/telephony.h"

namespace tel = port::telephony;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tel::Service* service = tel::initialise("fuzz=/nonexistent/fuzz-line", nullptr);
  if (!service) std::abort();
  const tel::Phase phases[] = {tel::Phase::None, tel::Phase::Dialling, tel::Phase::Offering, tel::Phase::Answering,
                               tel::Phase::Connected};
  for (tel::Phase phase : phases) {
    for (bool answering : {false, true}) {
      tel::setPhase(service, 0, phase, answering);
      tel::feedResponses(service, 0, reinterpret_cast<const char*>(data), static_cast<int>(size));
      tel::Message m;
      while (tel::getMessage(service, &m, 0)) {
        if (m.line != 0) std::abort();
        if (m.state != tel::CALL_OFFERING && m.state != tel::CALL_CONNECTED && m.state != tel::CALL_DISCONNECTED)
          std::abort();
      }
    }
  }
  return 0;
}
