// Random request texts through the menus' request parser, the data and
// command dispatch (with a few handlers registered) and the placeholder
// formatter.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/guirequests.h"
#include "platform/memory.h"

namespace {

void echoData(System::KovaString& reply, const GUI::UrlParams& params) {
  for (int i = 0; i < params.count(); ++i) {
    const char* value = params.value(i);
    GUI_replyAddIndexed(reply, i, params.key(i), value ? value : "");
  }
  GUI_replyAddNamedInt(reply, "n", params.getInt("n"));
}

void countData(System::KovaString& reply, const GUI::UrlParams& params) {
  GUI_replyAddNamedInt(reply, "count", params.count());
  GUI_replyAddNamedInt(reply, "after", params.getIntAfterFirst("v"));
}

void takeCommand(const GUI::UrlParams& params) {
  const char* s = params.getString(params.name());
  volatile std::size_t n = s ? std::string(s).size() : 0;
  (void)n;
}

GUI_REGISTER_DATA("data_echo", echoData);
GUI_REGISTER_DATA("DATA_count", countData);
GUI_REGISTER_COMMAND("game_take", takeCommand);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Texts longer than a string's inline room take their blocks from the game heap.
  if (!HEAP_get(0)) MEM_initDefault();
  const std::string text(reinterpret_cast<const char*>(data), size);
  GUI::UrlParams params(text.c_str());
  for (int i = 0; i < params.count(); ++i) (void)params.value(i);
  System::KovaString reply;
  GUI::dataRequest(text.c_str(), reply);
  GUI::dataRequest((std::string("data_echo?") + text).c_str(), reply);
  GUI::dataRequest((std::string("data_count?") + text).c_str(), reply);
  GUI::gameCommand("game_take", text.c_str());
  GUI::gameCommand(text.c_str(), text.c_str());
  System::KovaString escaped(text.c_str());
  GUI_urlEscape(escaped);
  GUI::FormatString format(text.c_str());
  format.arg("a").arg(7).arg(text.c_str());
  GUI_format3(text.c_str(), text.c_str(), -3, escaped);
  return 0;
}
