// The recording host's answers to the scripts' requests of the outside world.
#include <gtest/gtest.h>

#include <string>

#include "tools/movie_host.h"
#include "zym/host.h"

TEST(MovieHost, AnswersVariableRequestsFromItsRepliesAndKeepsExternMembers) {
  tools::MovieHost host;
  host.replies["menu/vars.txt"] = "a=1&b=2";
  // Hands each answer back to the host as it is read: the text is copied into a string first,
  // because the block is gone after the free. A null answer becomes "(null)", which keeps it apart
  // from the empty text that an unknown file or an unset member must give.
  const auto answer = [&](char* text) {
    const std::string s = text ? text : "(null)";
    g_zymHost.free(text);
    return s;
  };
  EXPECT_EQ(answer(g_zymHost.loadVariables("menu/vars.txt")), "a=1&b=2");
  EXPECT_EQ(answer(g_zymHost.loadVariables("other.txt")), "");
  EXPECT_EQ(answer(g_zymHost.getExtern("lang")), "");
  g_zymHost.setExtern("lang", "fr");
  EXPECT_EQ(answer(g_zymHost.getExtern("lang")), "fr");
  const std::vector<std::string> expected = {"loadVariables menu/vars.txt", "loadVariables other.txt", "getExtern lang",
                                             "setExtern lang fr", "getExtern lang"};
  EXPECT_EQ(host.calls, expected);
  EXPECT_EQ(host.liveBlocks, 0);  // every answer was given back
}
