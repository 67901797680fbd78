// The front end's handlers as the menus reach them: every screen's unit
// registers its data and command handlers by name (FE_DATA, FE_COMMAND) from
// static initialisers, and names that a screen sends but that need no action
// stand in the command table with SYSTEM_doNothing (FE_DO_NOTHING). The
// library is linked whole (kova_frontend_whole), or its names never register.
//
// Rules every table keeps: a name occurs once in its table and never in both
// the data and the command table, names compared without regard to case.
//
// Also here: the replies' 16-bit text and byte helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/guirequests.h"
#include "platform/kstring.h"

#define FE_DATA(name, handler) GUI_REGISTER_DATA(name, handler)
#define FE_COMMAND(name, handler) GUI_REGISTER_COMMAND(name, handler)
#define FE_DO_NOTHING(name) GUI_REGISTER_COMMAND(name, SYSTEM_doNothing)

// A command that is accepted and does nothing.
void SYSTEM_doNothing(const GUI::UrlParams& params);

// The names that break the tables' rules, one text each ("data: twice
// \"x\"", "data and command: \"x\""); empty when none does.
std::vector<std::string> FE_nameClashes(const std::vector<const char*>& data, const std::vector<const char*>& commands);
// The same over the registered tables.
std::vector<std::string> FE_tableClashes();

// 16-bit text as UTF-8 (an empty string for null).
System::KovaString GUI_wideToUtf8(const char16_t* text);
// Reply builders for 16-bit values (sent as UTF-8) and for a numbered key of
// a string; key and value escaped as by every builder.
void GUI_replyAddWide(System::KovaString& reply, const System::KovaString& key, const char16_t* value);
void GUI_replyAddIndexedWide(System::KovaString& reply, std::int32_t index, const char* key, const char16_t* value);
void GUI_replyAddStrIndexed(System::KovaString& reply, std::int32_t index, const System::KovaString& key,
                            const System::KovaString& value);
// A byte value: the decimal of its low 8 bits taken as unsigned (0-255).
void GUI_replyAddUByte(System::KovaString& reply, const System::KovaString& key, std::int32_t value);
// The text followed by the string, nothing escaped (for replies built whole).
System::KovaString GUI_prefixText(const char* text, const System::KovaString& string);
