// The link writer: readable UTF-8 sources become UTF-16 link files with CR LF
// lines (notes of the source dropped, an optional mark), and the dump lists
// any link file as text.
#include <gtest/gtest.h>

#include "competitions/link_file.h"
#include "tools/link_writer.h"

namespace {

TEST(LinkWriter, SourcesBecomeUtf16LinesWithCrLf) {
  const struct {
    const char* source;
    bool mark;
    bool ok;
    std::u16string text;
  } cases[] = {
      {"A\tb\nEND\n", false, true, u"A\tb\r\nEND\r\n"},
      {"# a note\nA\r\n\nB", true, true, u"\uFEFFA\r\n\r\nB\r\n"},
      {"Caf\xC3\xA9 \xE2\x82\xAC", false, true, u"Caf\u00E9 \u20AC\r\n"},
      {"bad \xC3", false, false, u""},
      {"bad \xFF\n", false, false, u""},
      {"four \xF0\x9F\x98\x80\n", false, false, u""},
      {"", false, true, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<std::uint8_t> bytes;
    std::string why;
    EXPECT_EQ(tools::writeLinkFile(c.source, c.mark, &bytes, &why), c.ok) << why;
    if (c.ok) {
      EXPECT_EQ(Trelis::fromBytes(bytes.data(), bytes.size()), c.text);
    } else {
      EXPECT_FALSE(why.empty());
    }
  }
}

TEST(LinkWriter, TheDumpListsLinesAndSections) {
  std::vector<std::uint8_t> bytes;
  std::string why, text;
  ASSERT_TRUE(tools::writeLinkFile("A\nk\tv\nEND\n\nB\nEND\n", true, &bytes, &why));
  ASSERT_TRUE(tools::dumpLinkFile(bytes, &text, &why)) << why;
  EXPECT_EQ(text, "link: 24 units, 6 lines, 2 sections, mark\nA\nk\tv\nEND\n\nB\nEND\n");
  bytes.push_back(0);
  EXPECT_FALSE(tools::dumpLinkFile(bytes, &text, &why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
