// Team management: the match-day screens that work on the match roster (a
// side's tactics, formation, substitutions, takers and places; side 0 or 1,
// every change lasting for the current match only) and the squad screens
// that edit a team as the database stores it. Also the unsigned byte reply
// writers and the shared player row of the substitution and taker lists.
#pragma once

#include <cstdint>

#include "frontend/fe_tables.h"
#include "platform/kstring.h"

// The value's low 8 bits as unsigned (0-255; GUI_replyAddUByte of
// fe_tables.h), the index directly after the key.
void GUI_replyAddUByteIndexed(System::KovaString& reply, const System::KovaString& key, std::int32_t index,
                              std::int32_t value);
void GUI_replyAddNamedUByteIndexed(System::KovaString& reply, const char* key, std::int32_t index,
                                   std::int32_t value);

// "formationName" numbered from 0, one per front-end formation name, then
// "formationNum".
void TEAMMGMT_replyAddFormationList(System::KovaString& reply);
// One player row numbered n of a side's roster slot, shown at a position
// code, with his preferred position; with attributes also his substituted
// flag and the 23 attribute values (19 and 20 his tiredness and condition).
void TEAMMGMT_replyAddPlayerRow(System::KovaString& reply, std::int32_t n, int side, int slot, std::int32_t shown,
                                std::int32_t preferred, bool withAttributes);

// The text ids of the squad screens' refusals.
constexpr const char* TEAMMGMT_TEXT_NO_ROOM = "$11012";
constexpr const char* TEAMMGMT_TEXT_KEEPER_TRADE = "$9925";
constexpr const char* TEAMMGMT_TEXT_NO_TAKER = "$10933";
