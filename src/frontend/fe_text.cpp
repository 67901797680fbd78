// The front end's shared text helpers (see fe_text.h).
#include "frontend/fe_text.h"

#include "db/profiles.h"
#include "platform/guirequests.h"
#include "platform/kstring_fill.h"
#include "platform/language.h"

namespace {

// The longest name the lookup compares (the terminator not counted).
constexpr int kNameUnits = 29;

System::KovaString localized(std::int32_t id) { return GUI::Language::instance()->getText(id); }

// The text parameter is a copy, so the caller's string stays unchanged. Value n goes into
// placeholder n, and each pass works on the text the one before it left: 2 and 1 in "{0}-{1}" give
// "2-1".
System::KovaString filled(System::KovaString text, std::initializer_list<System::KovaString> values) {
  int index = 0;
  for (const System::KovaString& value : values) System::fillPlaceholder(text, index++, value);
  return text;
}

System::KovaString number(std::int32_t value) { return System::KovaString::fromInt(value); }

}  // namespace

System::KovaString GUI_languageString(std::int32_t id, std::int32_t value) {
  return filled(localized(id), {number(value)});
}

System::KovaString GUI_languageInts2(std::int32_t id, std::int32_t a, std::int32_t b) {
  return GUI_formatInts2(localized(id), a, b);
}

System::KovaString GUI_languageInts3(std::int32_t id, std::int32_t a, std::int32_t b, std::int32_t c) {
  return GUI_formatInts3(localized(id), a, b, c);
}

System::KovaString GUI_languageText1(std::int32_t id, const System::KovaString& text) {
  return filled(localized(id), {text});
}

System::KovaString GUI_formatInts2(const System::KovaString& text, std::int32_t a, std::int32_t b) {
  return filled(text, {number(a), number(b)});
}

System::KovaString GUI_formatInts3(const System::KovaString& text, std::int32_t a, std::int32_t b, std::int32_t c) {
  return filled(text, {number(a), number(b), number(c)});
}

System::KovaString GUI_formatIntTextInt(const System::KovaString& text, std::int32_t a, const System::KovaString& b,
                                        std::int32_t c) {
  return filled(text, {number(a), b, number(c)});
}

// The division drops the fraction and the remainder decides the rounding: 2729 seconds are 45
// minutes and 29 seconds and give 45, while 2730 give 46. A negative time has no positive
// remainder, so it is not rounded up.
System::KovaString GUI_minuteString(std::int32_t seconds) {
  std::int32_t minutes = seconds / 60;
  if (seconds % 60 >= 30) ++minutes;
  return GUI_languageString(FE_TEXT_MINUTE, minutes);
}

// The widening carries no sign, so 0xFFFF is written as 65535 and not as -1.
void GUI_replyAddUShort(System::KovaString& reply, const System::KovaString& key, std::uint16_t value) {
  GUI_replyAddInt(reply, key, static_cast<std::int32_t>(value));
}

// Profiles are tried in index order and the first match wins. The name is converted once, before
// the loop, because the profiles hold theirs as 16-bit units.
GUI::Profile* GUI_findProfileByName(const char* name) {
  if (!name) return nullptr;
  const System::KovaWString wide = System::KovaString(name).toWide();
  if (wide.length() > kNameUnits) return nullptr;
  GUI::ProfileManager* profiles = GUI::ProfileManager::instance();
  for (std::int32_t i = 0; i < profiles->loadedCount(); ++i) {
    GUI::Profile* profile = profiles->profile(i);
    if (!profile) continue;
    const char16_t* own = profile->name();
    // The profile's terminator is tested before the units are compared, so the count never runs
    // past the end of either text.
    int n = 0;
    while (n < wide.length() && own[n] != 0 && own[n] == wide.c_str()[n]) ++n;
    // Both texts must end together: "Ann" against a profile "Anna" stops at n = 3, where the
    // profile still has a unit left.
    if (n == wide.length() && own[n] == 0) return profile;
  }
  return nullptr;
}
