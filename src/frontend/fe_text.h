// Small text helpers the in-match pages, the popups and other screens share:
// localized texts with their numbered placeholders filled, the minute text of
// a match time, an unsigned 16-bit reply builder and the lookup of a loaded
// profile by name. None holds state.
//
// Placeholders "{0}", "{1}", "{2}" are filled in turn: the first value fills
// every "{0}", the next every "{1}", and so on; a placeholder with a
// backslash before it ends the filling of its value.
#pragma once

#include <cstdint>

#include "platform/kstring.h"

namespace GUI {
class Profile;
}

// The localized text of the id with "{0}" filled by the number.
System::KovaString GUI_languageString(std::int32_t id, std::int32_t value);
System::KovaString GUI_languageInts2(std::int32_t id, std::int32_t a, std::int32_t b);
System::KovaString GUI_languageInts3(std::int32_t id, std::int32_t a, std::int32_t b, std::int32_t c);
// The localized text with "{0}" filled by the string.
System::KovaString GUI_languageText1(std::int32_t id, const System::KovaString& text);
// Copies of the text with its placeholders filled.
System::KovaString GUI_formatInts2(const System::KovaString& text, std::int32_t a, std::int32_t b);
System::KovaString GUI_formatInts3(const System::KovaString& text, std::int32_t a, std::int32_t b, std::int32_t c);
System::KovaString GUI_formatIntTextInt(const System::KovaString& text, std::int32_t a, const System::KovaString& b,
                                        std::int32_t c);
// The minute text of a match time: whole minutes, half a minute and more
// rounded up.
System::KovaString GUI_minuteString(std::int32_t seconds);
// Appends "key=value" (after "&" unless the reply is empty), the value the
// low 16 bits taken as unsigned.
void GUI_replyAddUShort(System::KovaString& reply, const System::KovaString& key, std::uint16_t value);
// The loaded profile whose name equals the UTF-8 name unit for unit (letter
// case counts), or null; a name longer than a profile name holds matches none.
GUI::Profile* GUI_findProfileByName(const char* name);

// Text id of the minute text ("{0}'").
constexpr std::int32_t FE_TEXT_MINUTE = 9553;
