// The load and save screens: the list of saved files and of what can be
// saved, loading, saving and deleting, the check of the save folder at start
// and automatic saving. The save system does the work one operation at a
// time; these handlers start its operations, pump it while a page polls and
// turn its results and messages into reply keys.
#include <cstdint>
#include <cstring>
#include <string>

#include "db/profiles.h"
#include "db/savefile.h"
#include "db/savesys.h"
#include "frontend/fe_loadsave.h"
#include "frontend/fe_tables.h"
#include "platform/config.h"
#include "platform/language.h"
#include "port/utf16.h"

namespace {

using GUI::GUIO;
using GUI::GuioStatus;
using GUI::GuioStatusItem;

constexpr std::int32_t kSaveView = 0;
constexpr std::int32_t kLoadView = 1;
constexpr std::int32_t kNoSlot = -1;
// The name of the one save device, the user's save folder.
constexpr std::int32_t kDeviceNameText = 95399;
// The filter entries: all files, then a type each.
constexpr std::int32_t kFilterTexts[] = {9084, 6347, 9087, 9085, 8869, 76, 10820};

struct ScreenState {
  std::int32_t slot = kNoSlot;
  bool listStartPending = true;
  // 0 waiting for the device check, 1 checking, 2 finished.
  std::int32_t bootStep = 0;
  bool forcePopup = false;
  // The automatic save under way.
  bool autosaving = false;
  std::int32_t autosaveKind = 0, autosaveProfile = 0, autosaveSteps = 0, autosaveStep = 0;
  // The type of the file whose load is under way (-1 none).
  std::int32_t loadType = -1;
};
ScreenState g_state;

// A 16-bit text field of at most units code units, read up to its terminator
// or its end, as UTF-8; a surrogate without its partner becomes U+FFFD.
System::KovaString fieldToUtf8(const char16_t* field, int units) {
  return System::KovaString(port::utf16ToUtf8(field, static_cast<std::size_t>(units)).c_str());
}

// A title typed on a page as the save system's title field: at most
// SAVE_TITLE_MAX units, never half a surrogate pair; bytes that are not
// UTF-8 become U+FFFD.
void titleFromUtf8(const char* text, char16_t* title) {
  int n = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p && n < GUI::SAVE_TITLE_MAX) {
    std::uint32_t c = *p;
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) {
      c = 0xFFFD;
      extra = 0;
    } else if (extra > 0) {
      c &= 0x3F >> extra;
      for (int k = 1; k <= extra; ++k) {
        if ((p[k] & 0xC0) != 0x80) {
          c = 0xFFFD;
          extra = k - 1;
          break;
        }
        c = (c << 6) | (p[k] & 0x3F);
      }
    }
    p += extra + 1;
    if (c >= 0x10000) {
      if (n + 2 > GUI::SAVE_TITLE_MAX) break;
      title[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      title[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      title[n++] = static_cast<char16_t>(c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
    }
  }
  for (; n < GUI::SAVE_TITLE_UNITS; ++n) title[n] = 0;
}

void waitUntilIdle() {
  GUIO* guio = GUIO::instance();
  while (guio->isBusy()) guio->pump();
}

// The save system's question for the user, when it has one.
void addDialog(System::KovaString& reply) {
  GUIO* guio = GUIO::instance();
  if (guio->messageLength() <= 0 || !guio->messageBuffer()[0]) return;
  GUI_replyAddNamedStr(reply, "dialogText", fieldToUtf8(guio->messageBuffer(), GUI::GUIO_MESSAGE_UNITS));
  const std::int32_t lines = guio->messageLines();
  GUI_replyAddNamedInt(reply, "dialogButtonCount", lines);
  for (std::int32_t i = 0; i < lines; ++i)
    GUI_replyAddIndexedStr(reply, i + 1, "dialogButton", fieldToUtf8(guio->messageLine(i), GUI::GUIO_DIALOG_UNITS));
}

// The item at a 1-based list position of a view; null outside the list.
GuioStatusItem* itemAt(std::int32_t view, std::int32_t position) {
  GuioStatus* status = GuioStatus::instance();
  if (position < 1 || position > status->count(view)) return nullptr;
  return status->item(view, position - 1);
}

void restartListing() { GUIO::instance()->refreshCard(true); }

void loadsaveEnter(const GUI::UrlParams&) {
  GUIO* guio = GUIO::instance();
  guio->takeResult();
  waitUntilIdle();
  restartListing();
}
FE_COMMAND("loadsave_enter", loadsaveEnter);

void describeItems(System::KovaString& reply, bool loadView) {
  GuioStatus* status = GuioStatus::instance();
  const std::int32_t view = loadView ? kLoadView : kSaveView;
  const std::int32_t n = status->count(view);
  std::int32_t listed = 0;
  GUI::Language* language = GUI::Language::instance();
  for (std::int32_t i = 1; i <= n; ++i) {
    const GuioStatusItem* item = status->item(view, i - 1);
    if (!item) continue;
    const std::int32_t type = static_cast<std::int32_t>(item->type);
    const bool linkFile = type == GUI::SAVE_LINK_TEAMS || type == GUI::SAVE_LINK_MATCH;
    // An exchange file is saved only once it is loaded: until then it keeps
    // its place in the numbering but is not shown.
    if (!loadView && linkFile && !item->loaded) continue;
    bool interaction = true;
    if (loadView && type == GUI::SAVE_LINK_RESULTS) interaction = false;
    if (!loadView && (linkFile || (type == GUI::SAVE_LINK_RESULTS && !item->loaded))) interaction = false;
    GUI_replyAddIndexedInt(reply, i, "is_stored", status->fileKnown(item->id()) ? 1 : 0);
    GUI_replyAddIndexedStr(reply, i, "file_name", fieldToUtf8(item->title, GUI::GUIO_ITEM_TITLE_UNITS));
    GUI_replyAddIndexedStr(reply, i, "file_type", language->getText(GUIO::typeNameTextId(type)));
    GUI_replyAddIndexedInt(reply, i, "file_type_id", type);
    GUI_replyAddIndexedInt(reply, i, "user_interaction", interaction ? 1 : 0);
    GUI_replyAddIndexedInt(reply, i, "is_loaded", item->loaded ? 1 : 0);
    GUI_replyAddIndexedInt(reply, i, "is_saved", item->saved ? 1 : 0);
    const std::uint32_t kb = item->size / 1024;
    GUI_replyAddIndexedInt(reply, i, "file_size", kb < 1 ? 1 : static_cast<std::int32_t>(kb > INT32_MAX ? INT32_MAX : kb));
    ++listed;
  }
  GUI_replyAddNamedInt(reply, "count", listed);
}

void getFileInfo(System::KovaString& reply, const GUI::UrlParams& params) {
  GUIO* guio = GUIO::instance();
  const std::int32_t slot = params.getInt("slot") - 1;
  if (slot == g_state.slot) {
    guio->refreshCard(false);
  } else {
    // The first request only records the slot; the listing is started by
    // the screen's entry.
    if (g_state.slot != kNoSlot) {
      waitUntilIdle();
      restartListing();
    }
    g_state.slot = slot;
  }
  const std::int32_t state = guio->operationState();
  if ((state == GUI::GUIO_LISTING || state == GUI::GUIO_FREE_SPACE) && g_state.listStartPending) {
    GUI_replyAddNamedInt(reply, "list_start", 1);
    g_state.listStartPending = false;
  }
  guio->pump();
  const char* action = params.getString("action");
  describeItems(reply, action && std::strcmp(action, "load") == 0);

  GUI_replyAddNamedInt(reply, "num_profiles_loaded", GUI::ProfileManager::instance()->loadedCount());
  GUI_replyAddNamedInt(reply, "memcard_count", 1);
  GUI::Language* language = GUI::Language::instance();
  GUI_replyAddNamedStr(reply, "memcard_name1", language->getText(kDeviceNameText));
  const std::int32_t filters = CONFIG_getInt("TRELIS_ENABLED") != 0 ? 7 : 6;
  GUI_replyAddNamedInt(reply, "filetype_count", filters);
  for (std::int32_t j = 0; j < filters; ++j)
    GUI_replyAddIndexedStr(reply, j, "filetype", language->getText(kFilterTexts[j]));
  const std::uint32_t free = guio->freeSpace(nullptr);
  GUI_replyAddNamedInt(reply, "space_free", free > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(free));
  GUI_replyAddNamedInt(reply, "num_saved_files", GuioStatus::instance()->filesCount());
  addDialog(reply);

  if (guio->isBusy()) return;
  switch (guio->takeResult()) {
    case GUI::GUIO_RESULT_SAVED:
    case GUI::GUIO_RESULT_DELETED:
      restartListing();
      GUI_replyAddNamedInt(reply, "save_delete_done", 1);
      break;
    case GUI::GUIO_RESULT_SAVE_FAILED:
      // The page shows the message; the list is as before.
      restartListing();
      GUI_replyAddNamedInt(reply, "save_delete_done", 1);
      GUI_replyAddNamedInt(reply, "failed", 1);
      break;
    case GUI::GUIO_RESULT_LOADED:
      if (g_state.loadType == GUI::SAVE_PROFILE || g_state.loadType == GUI::SAVE_ROSTER) restartListing();
      g_state.loadType = -1;
      GUI_replyAddNamedInt(reply, "load_done", 1);
      break;
    case GUI::GUIO_RESULT_LOAD_FAILED:
      g_state.loadType = -1;
      GUI_replyAddNamedInt(reply, "load_done", 1);
      GUI_replyAddNamedInt(reply, "failed", 1);
      break;
    case GUI::GUIO_RESULT_LISTED:
    case GUI::GUIO_RESULT_FREE_SPACE_FAILED:
      GUI_replyAddNamedInt(reply, "list_done", 1);
      GUI_replyAddNamedInt(reply, "check_trelis", 1);
      g_state.listStartPending = true;
      break;
    default:
      break;
  }
}
FE_DATA("loadsave_get_file_info", getFileInfo);

void loadsaveLoad(const GUI::UrlParams& params) {
  const std::int32_t position = params.getInt("index");
  if (!itemAt(kLoadView, position)) return;
  waitUntilIdle();
  // The wait may have changed the list: take the item afresh.
  const GuioStatusItem* item = itemAt(kLoadView, position);
  if (!item) return;
  g_state.loadType = static_cast<std::int32_t>(item->type);
  GUI::LoadSave::load(position - 1);
}
FE_COMMAND("loadsave_load", loadsaveLoad);

void loadsaveSave(const GUI::UrlParams& params) {
  GUIO* guio = GUIO::instance();
  if (guio->isBusy()) return;
  const std::int32_t position = params.getInt("index");
  GuioStatusItem* item = itemAt(kSaveView, position);
  if (!item) return;
  // A title typed on the page replaces the item's; without one the item
  // keeps its own.
  if (const char* name = params.getString("name"); name && *name) {
    char16_t title[GUI::SAVE_TITLE_UNITS];
    titleFromUtf8(name, title);
    GuioStatus::instance()->setTitle(item->id(), title, item->saved != 0);
  }
  GUI::LoadSave::save(position - 1);
}
FE_COMMAND("loadsave_save", loadsaveSave);

void loadsaveDelete(const GUI::UrlParams& params) {
  const std::int32_t position = params.getInt("index");
  if (!itemAt(kSaveView, position)) return;
  waitUntilIdle();
  if (!itemAt(kSaveView, position)) return;
  GUI::LoadSave::remove(position - 1);
}
FE_COMMAND("loadsave_delete", loadsaveDelete);

void getRosterName(System::KovaString& reply, const GUI::UrlParams&) {
  if (const GuioStatusItem* roster = GuioStatus::instance()->rosterItem())
    reply = fieldToUtf8(roster->title, GUI::GUIO_ITEM_TITLE_UNITS);
}
FE_DATA("loadsave_getrostername", getRosterName);

void bootupCheck(const GUI::UrlParams&) { GUI::LoadSave::bootupCheck(); }
FE_COMMAND("loadsave_bootupcheck", bootupCheck);

void bootupCheckRun(System::KovaString& reply, const GUI::UrlParams&) {
  if (CONFIG_getInt("SKIP_MEMCARD_CHECKS") != 0) {
    GUI_replyAddNamedInt(reply, "done", 1);
    return;
  }
  GUIO* guio = GUIO::instance();
  guio->pump();
  if (g_state.forcePopup) {
    GUI_replyAddNamedInt(reply, "force_popup", 1);
    g_state.forcePopup = false;
  }
  if (g_state.bootStep == 0) {
    if (guio->isBusy())
      GUI_replyAddNamedInt(reply, "done", 0);
    else
      g_state.bootStep = 1;
  } else if (g_state.bootStep == 1) {
    const bool done = guio->bootCheck();
    GUI_replyAddNamedInt(reply, "done", done ? 1 : 0);
    if (done) g_state.bootStep = 2;
  }
  if (g_state.bootStep != 2) addDialog(reply);
}
FE_DATA("loadsave_bootupcheck_run", bootupCheckRun);

// The user's button: the first answers 4, the second 3; others are ignored.
void answerDialog(const GUI::UrlParams& params) {
  const std::int32_t index = params.getInt("index");
  if (index == 1) GUIO::instance()->resetMessages(4);
  if (index == 2) GUIO::instance()->resetMessages(3);
}
FE_COMMAND("load_save_dialog_return", answerDialog);
FE_COMMAND("loadsave_autoload_dialog_return", answerDialog);
FE_COMMAND("loadsave_autosave_dialog_return", answerDialog);

void bootupCheckDialogReturn(const GUI::UrlParams& params) {
  g_state.forcePopup = true;
  GUIO::instance()->resetMessages();
  if (g_state.bootStep != 2) answerDialog(params);
}
FE_COMMAND("loadsave_bootupcheck_dialog_return", bootupCheckDialogReturn);

FE_DO_NOTHING("loadsave_autoload");

void autoloadRun(System::KovaString& reply, const GUI::UrlParams&) { GUI_replyAddNamedInt(reply, "done", 1); }
FE_DATA("loadsave_autoload_run", autoloadRun);

void autosave(const GUI::UrlParams& params) {
  const std::int32_t trigger = params.getInt("trigger");
  g_state.autosaveKind = trigger - 1;
  g_state.autosaveProfile = trigger == 8 ? params.getInt("profileIndex") - 1 : 0;
  g_state.autosaveStep = 0;
  g_state.autosaving = true;
  g_state.autosaveSteps = GUIO::instance()->saveAll(g_state.autosaveKind, g_state.autosaveProfile, 0, nullptr);
}
FE_COMMAND("loadsave_autosave", autosave);

void autosaveRun(System::KovaString& reply, const GUI::UrlParams&) {
  GUIO* guio = GUIO::instance();
  guio->pump();
  addDialog(reply);
  if (guio->isBusy()) {
    GUI_replyAddNamedInt(reply, "done", 0);
    return;
  }
  if (g_state.autosaving) {
    ++g_state.autosaveStep;
    // A kind with nothing to save has no steps: it ends at once.
    if (g_state.autosaveStep >= g_state.autosaveSteps) {
      g_state.autosaving = false;
    } else {
      g_state.autosaveSteps = guio->saveAll(g_state.autosaveKind, g_state.autosaveProfile, g_state.autosaveStep, nullptr);
      GUI_replyAddNamedInt(reply, "done", 0);
      return;
    }
  }
  GUI_replyAddNamedInt(reply, "done", 1);
}
FE_DATA("loadsave_autosave_run", autosaveRun);

void autosaveEnabled(System::KovaString& reply, const GUI::UrlParams&) { GUI_replyAddNamedInt(reply, "autosave", 0); }
FE_DATA("loadsave_autosave_enabled", autosaveEnabled);

}  // namespace

// Back to the state of a fresh run (tests).
void FE_resetLoadSaveScreens() { g_state = ScreenState{}; }
