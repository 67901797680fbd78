// The shipped database and its English texts, opened once, for the targets
// that answer the menus' requests.
#pragma once

#include "db/loaders.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "platform/print.h"

inline bool FUZZ_openShippedDatabase() {
  static const bool ok = [] {
    PRINT_setChannel(PRINT_FILE, false);
    if (MEM_initDefault() == 0 || !CONFIG_create()) return false;
    FILESYS_init(0, 0);
    CONFIG_setString("DB_NAME", KOVA_GAME_DATA "/cmn/kova.db");
    return DB::PELUX::setLanguage(KOVA_GAME_DATA "/cmn/fe/eng.db");
  }();
  return ok;
}
