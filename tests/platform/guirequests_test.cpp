/*
 * Checks how text requests of the form name?key=value&key reach the handlers registered for them,
 * and how replies are put together. The handlers below are registered at namespace scope, so they
 * are in the tables before any test runs. Data handlers append pairs to a reply; command and 3D
 * handlers leave a line in the shared g_calls list, which tests clear before they compare it.
 */
#include "platform/guirequests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_calls;

// Logs the name as the caller spelled it, and writes "(null)" for a key without "=", so that it
// can be told from a key with an empty value.
void dataEcho(System::KovaString& reply, const GUI::UrlParams& params) {
  g_calls.push_back(std::string("echo:") + params.name());
  for (int i = 0; i < params.count(); ++i) GUI_replyAddNamed(reply, params.key(i), params.value(i) ? params.value(i) : "(null)");
}
void dataCredits(System::KovaString& reply, const GUI::UrlParams&) { GUI_replyAddNamed(reply, "who", "us"); }
// The second number looks for a parameter named like the request itself. It stays 0 for data
// requests, since only commands turn a bare argument into such a parameter.
void dataLang(System::KovaString& reply, const GUI::UrlParams& params) {
  GUI_replyAddNamedInt(reply, "lang", params.getInt("lang"));
  GUI_replyAddNamedInt(reply, "bare", params.getInt("data_lang_t"));
}
// Left out of the registrations below on purpose: a test registers it at run time.
void dataLate(System::KovaString& reply, const GUI::UrlParams&) { GUI_replyAddNamed(reply, "late", "yes"); }
void commandStart(const GUI::UrlParams& params) {
  const char* v = params.getString("game_start_t");
  g_calls.push_back(std::string("start:") + (v ? v : "(null)") + ":" + std::to_string(params.count()));
}
// Logs both places where the number can arrive: as "lang", or under the command's own name.
void commandLang(const GUI::UrlParams& params) {
  g_calls.push_back("lang:" + std::to_string(params.getInt("lang")) + ":" + std::to_string(params.getInt("game_lang_t")));
}
void threeDA(float x0, float y0, float x1, float y1) {
  g_calls.push_back("3dA:" + std::to_string(int(x0)) + "," + std::to_string(int(y0)) + "," + std::to_string(int(x1)) +
                    "," + std::to_string(int(y1)));
}
void threeDB(float, float, float, float) { g_calls.push_back("3dB"); }

GUI_REGISTER_DATA("Data_Echo_T", dataEcho);
GUI_REGISTER_DATA("data_credits_t", dataCredits);
GUI_REGISTER_DATA("data_lang_t", dataLang);
GUI_REGISTER_COMMAND("game_start_t", commandStart);
GUI_REGISTER_COMMAND("game_lang_t", commandLang);
// Two handlers share one name; both are kept and run in this order.
GUI_REGISTER_THREED("ctl_t", threeDA);
GUI_REGISTER_THREED("ctl_t", threeDB);

std::string reply(const char* request) {
  // The old text shows that a request clears the reply first, even when the request is null or has
  // no handler.
  System::KovaString out("stale");
  GUI::dataRequest(request, out);
  return out.c_str();
}

TEST(GuiRequests, ParsesPairsKeysWithoutValuesAndEmptyValues) {
  GUI::UrlParams p("data_x?a=1&b=&c");
  EXPECT_STREQ(p.name(), "data_x");
  ASSERT_EQ(p.count(), 3);
  EXPECT_STREQ(p.key(0), "a");
  EXPECT_STREQ(p.value(0), "1");
  EXPECT_STREQ(p.key(1), "b");
  EXPECT_STREQ(p.value(1), "");
  EXPECT_STREQ(p.key(2), "c");
  EXPECT_EQ(p.value(2), nullptr);
  EXPECT_TRUE(p.has("C"));
  // A key without "=" has a null value, one with a bare "=" has an empty string. getInt gives 0
  // for the key without a value and for a missing key alike, so only has tells these apart.
  EXPECT_EQ(p.getString("c"), nullptr);
  EXPECT_EQ(p.getInt("c"), 0);
  EXPECT_EQ(p.getInt("missing"), 0);
  EXPECT_STREQ(p.text(), "data_x?a=1&b=&c");
}

TEST(GuiRequests, SeparatorEdgeCases) {
  struct Case {
    const char* text;
    const char* name;
    int count;
  };
  // Each "&" after the first "?" ends a parameter, even an empty one, while nothing is added for
  // an empty rest: "n?a&&b" gives 3, "n?a=1&" gives 1. Before the "?" an "&" is part of the name,
  // and a second "?" is part of a value.
  const Case cases[] = {
      {"plain", "plain", 0},          {"?", "", 1},       {"&", "&", 0},          {"n?&", "n", 1},
      {"n?a=1&", "n", 1},             {"n?a&&b", "n", 3}, {"n?a=%41+b=c", "n", 1}, {"n?x=1?y=2", "n", 1},
  };
  for (const Case& c : cases) {
    GUI::UrlParams p(c.text);
    EXPECT_STREQ(p.name(), c.name) << c.text;
    EXPECT_EQ(p.count(), c.count) << c.text;
  }
  GUI::UrlParams kept("n?a=%41+b=c&x=1?y=2");
  EXPECT_STREQ(kept.getString("a"), "%41+b=c");  // values stay encoded; only the first "=" splits
  EXPECT_STREQ(kept.getString("x"), "1?y=2");
  GUI::UrlParams money("n?cash=$1234&neg=-7");
  // Skips the first character of the value, here the "$", before reading the number; the key is
  // found in any case.
  EXPECT_EQ(money.getIntAfterFirst("CASH"), 1234);
  EXPECT_EQ(money.getInt("neg"), -7);
}

TEST(GuiRequests, OversizedRequestsAreRefusedEmpty) {
  std::string manyPairs = "n?";
  // Runs once more than MAX_PARAMS, so the limit is exceeded even before the last "k". A refused
  // request keeps neither its name nor the parameters that would have fitted.
  for (int i = 0; i <= GUI::UrlParams::MAX_PARAMS; ++i) manyPairs += "k=v&";
  manyPairs += "k";
  GUI::UrlParams tooMany(manyPairs.c_str());
  EXPECT_EQ(tooMany.count(), 0);
  EXPECT_STREQ(tooMany.name(), "");
  std::string longText = "n?a=" + std::string(GUI::UrlParams::MAX_TEXT, 'x');
  GUI::UrlParams tooLong(longText.c_str());
  EXPECT_EQ(tooLong.count(), 0);
  EXPECT_STREQ(tooLong.name(), "");
  // "n?a=" takes four characters, so the whole text is exactly MAX_TEXT long and still accepted.
  std::string exact(GUI::UrlParams::MAX_TEXT - 4, 'y');
  GUI::UrlParams fits(("n?a=" + exact).c_str());
  ASSERT_EQ(fits.count(), 1);
  EXPECT_EQ(std::string(fits.getString("a")).size(), exact.size());
  // A parsed object can be reused.
  EXPECT_TRUE(fits.parse("m?z=2"));
  EXPECT_EQ(fits.getInt("z"), 2);
}

TEST(GuiRequests, DataDispatchIsCaseInsensitiveAndCutsDottedNames) {
  g_calls.clear();
  EXPECT_EQ(reply("DATA_ECHO_t?a=1&b"), "a=1&b=(null)");
  // Without a "?" the name is cut at the dot, so the ending does not matter.
  EXPECT_EQ(reply("data_credits_t.txt"), "who=us");
  EXPECT_EQ(reply("DATA_CREDITS_T"), "who=us");
  EXPECT_EQ(reply("data_lang_t?lang=3"), "lang=3&bare=0");
  EXPECT_EQ(reply("data_unknown_t?x=1"), "");
  EXPECT_EQ(reply(nullptr), "");
  // With a "?" every "." stays, in the name as in the values.
  EXPECT_EQ(reply("data_echo_t?f=a.b"), "f=a.b");
  EXPECT_EQ(reply("data_echo_t.txt?f=1"), "");
  // Only two entries: the dotted name with a "?" found no handler.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"echo:DATA_ECHO_t", "echo:data_echo_t"}));
}

TEST(GuiRequests, LateRegistrationIsFoundAfterTheTableWasSorted) {
  // This lookup has to come before the registration: it makes sure the table was already in use
  // when the new entry arrives.
  EXPECT_EQ(reply("data_late_t"), "");
  const int before = GUI::dataCount();
  ASSERT_TRUE(GUI::registerData("data_late_t", dataLate));
  EXPECT_EQ(GUI::dataCount(), before + 1);
  EXPECT_EQ(reply("Data_Late_T"), "late=yes");
  EXPECT_EQ(reply("data_credits_t"), "who=us");
}

TEST(GuiRequests, CommandsTakeABareArgumentAsAParameterNamedLikeTheCommand) {
  g_calls.clear();
  EXPECT_TRUE(GUI::gameCommand("game_start_t", "1"));
  EXPECT_TRUE(GUI::gameCommand("game_lang_t", "lang=3"));
  EXPECT_TRUE(GUI::gameCommand("game_lang_t", "3"));
  EXPECT_TRUE(GUI::gameCommand("GAME_START_T", nullptr));
  EXPECT_FALSE(GUI::gameCommand("game_unknown_t", "1"));
  EXPECT_FALSE(GUI::gameCommand(nullptr, "1"));
  // "1" becomes game_start_t=1, while "lang=3" is taken as a normal pair and leaves the command's
  // own name at 0. A null argument still gives one parameter, with an empty value instead of a
  // null one.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"start:1:1", "lang:3:0", "lang:0:3", "start::1"}));
}

TEST(GuiRequests, ThreeDHandlersMatchExactlyAndAllRun) {
  g_calls.clear();
  // The result is the number of handlers that ran.
  EXPECT_EQ(GUI::customControl("ctl_t", 10, 20, 110, 70), 2);
  EXPECT_EQ(GUI::customControl("CTL_T", 0, 0, 1, 1), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"3dA:10,20,110,70", "3dB"}));
}

TEST(GuiRequests, RepliesAreEscapedAndJoined) {
  System::KovaString s("a&b%c+d");
  GUI_urlEscape(s);
  EXPECT_STREQ(s.c_str(), "a%26b%25c%2Bd");
  System::KovaString r;
  GUI_replyAddInt(r, System::KovaString("n"), 5);
  GUI_replyAdd(r, System::KovaString("s"), "x y");
  EXPECT_STREQ(r.c_str(), "n=5&s=x y");
  System::KovaString q;
  // The index is joined to the name, giving name3. Keys and values are both escaped here, as "k+"
  // and "50%" show.
  GUI_replyAddIndexedStr(q, 3, "name", System::KovaString("R&D"));
  GUI_replyAddNamedInt(q, "k+", -12);
  GUI_replyAddIndexedInt(q, 0, "v", 7);
  GUI_replyAddNamedStr(q, "p", System::KovaString("50%"));
  EXPECT_STREQ(q.c_str(), "name3=R%26D&k%2B=-12&v0=7&p=50%25");
}

// Filling stops at the first backslash, which stays in the output, and a placeholder without an
// argument stays as it is. In the GUI_format3 line, the first argument turns the text into
// {1}{1}{2}, the second into 22{2}, and the third into 22{0}; that last {0} remains because its
// turn is over.
TEST(GuiRequests, FormatFillsPlaceholdersUpToABackslash) {
  struct Case {
    const char* format;
    const char* expected;
  };
  const Case cases[] = {
      {"{0} of {0}", "3 of 3"},
      {"{0} of \\{0}", "3 of \\{0}"},
      {"\\{0} of {0}", "\\{0} of {0}"},
      {"{1}-{0}-{2}", "b-3-{2}"},
  };
  for (const Case& c : cases) EXPECT_STREQ(GUI_format2(c.format, 3, "b").c_str(), c.expected) << c.format;
  // Each argument fills what the ones before it left, inserted text included.
  EXPECT_STREQ(GUI_format3("{0}{1}{2}", "{1}", 2, "{0}").c_str(), "22{0}");
  // Arguments are applied one at a time in the order of the calls, and filled counts those given
  // so far.
  GUI::FormatString f("{0}/{1}");
  f.arg("x");
  EXPECT_EQ(f.filled(), 1);
  f.arg(-4);
  EXPECT_STREQ(f.c_str(), "x/-4");
  EXPECT_STREQ(GUI_format1("{0}", System::KovaString("k")).c_str(), "k");
}

}  // namespace
