// The shared text helpers on the shipped texts: the minute text, the filling
// of placeholders, the unsigned 16-bit reply builder and the profile lookup.
#include <string>

#include "db/profiles.h"
#include "frontend/fe_text.h"
#include "shipped_db.h"

namespace {

class FeText : public fetest::ShippedDatabase {};

// Half a minute and more rounds up; the minute text is the shipped "{0}'".
TEST_F(FeText, MinuteTextRoundsHalfMinutesUp) {
  const struct {
    std::int32_t seconds;
    const char* text;
  } cases[] = {{0, "0'"}, {29, "0'"}, {30, "1'"}, {89, "1'"}, {90, "2'"}, {5399, "90'"}, {5400, "90'"}};
  for (const auto& c : cases) EXPECT_STREQ(GUI_minuteString(c.seconds).c_str(), c.text) << c.seconds;
}

TEST_F(FeText, PlaceholdersAreFilledInTurn) {
  const System::KovaString plain("no placeholders here");
  const System::KovaString pattern("{0}-{1}-{2} {0}");
  const System::KovaString escaped("{0} \\{0} {0}");
  const struct {
    System::KovaString got;
    const char* want;
  } cases[] = {
      {GUI_formatInts2(plain, 1, 2), "no placeholders here"},
      {GUI_formatInts3(plain, 1, 2, 3), "no placeholders here"},
      {GUI_formatIntTextInt(plain, 1, System::KovaString("x"), 3), "no placeholders here"},
      // Every occurrence of a number is filled by its own value.
      {GUI_formatInts3(pattern, 7, -8, 9), "7--8-9 7"},
      {GUI_formatIntTextInt(pattern, 4, System::KovaString("Corners"), 5), "4-Corners-5 4"},
      // A placeholder behind a backslash ends its value's filling.
      {GUI_formatInts2(escaped, 3, 4), "3 \\{0} {0}"},
      // The first value fills "{0}" whatever the text's order.
      {GUI_formatInts2(System::KovaString("{1}/{0}"), 1, 2), "2/1"},
      {GUI_languageString(9553, 45), "45'"},
      {GUI_languageInts2(1190, 2, 1), "2 - 1"},
      {GUI_languageInts3(5037, 3, 2, 1), "W 3  D 2  L 1"},
      {GUI_languageText1(7314, System::KovaString("Vale Athletic")), "Vale Athletic are short of players"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.got.c_str(), c.want);
}

TEST_F(FeText, UnsignedShortReplies) {
  System::KovaString reply;
  GUI_replyAddUShort(reply, System::KovaString("k"), 65535);
  EXPECT_STREQ(reply.c_str(), "k=65535");
  GUI_replyAddUShort(reply, System::KovaString("a&b"), 0);
  EXPECT_STREQ(reply.c_str(), "k=65535&a%26b=0");
}

// A profile is found by its exact name only; a name longer than any profile
// name can hold finds none (and is not cut to a shorter one that matches).
TEST_F(FeText, ProfilesAreFoundByTheirExactName) {
  GUI::ProfileManager* profiles = GUI::ProfileManager::instance();
  profiles->reset();
  for (const char* name : {"Mara", "Élodie"}) {
    GUI::Profile p;
    p.makeDefault();
    p.setName(name);
    ASSERT_TRUE(profiles->addProfile(p));
  }
  ASSERT_EQ(profiles->loadedCount(), 2);
  const struct {
    const char* name;
    int index;  // -1 none
  } cases[] = {{"Mara", 0},
               {"mara", -1},
               {"MARA", -1},
               {"Mar", -1},
               {"Maras", -1},
               {"Élodie", 1},
               {"élodie", -1},
               {"", -1},
               {"A name of far more than twenty-nine characters, Mara", -1}};
  for (const auto& c : cases) {
    GUI::Profile* found = GUI_findProfileByName(c.name);
    EXPECT_EQ(found, c.index < 0 ? nullptr : profiles->profile(c.index)) << c.name;
  }
  EXPECT_EQ(GUI_findProfileByName(nullptr), nullptr);
  profiles->reset();
}

}  // namespace
