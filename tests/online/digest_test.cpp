/*
 * Checks MD5 against known digests, and the password scrambler by undoing its output with a
 * second, identically keyed generator. The scrambler tests share a fixture that holds the 16-byte
 * key and checks the form of each result before handing it on. Positions after a password's end
 * mark are filled from a generator shared between calls, so two results for one short password
 * agree only up to that mark. That generator belongs to one thread, and another thread's call is
 * refused.
 */
#include "online/lobby/digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

std::string md5Hex(const std::string& text, int chunk) {
  MD5Context ctx;
  MD5_init(&ctx);
  // An empty text makes no update call at all, so its digest comes from init and final alone.
  for (std::size_t i = 0; i < text.size(); i += static_cast<std::size_t>(chunk))
    MD5_update(&ctx, text.data() + i, static_cast<int>(std::min<std::size_t>(chunk, text.size() - i)));
  char out[33];
  MD5_finalHex(&ctx, out, sizeof out);
  return out;
}

TEST(MD5, TheReferenceVectorsInOneUpdateAndInPieces) {
  struct Case {
    const char* text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(md5Hex(c.text, 1 << 20), c.digest) << c.text;
    // Pieces of 7 do not divide MD5's 64-byte block: the 80-character text arrives as eleven
    // pieces of 7 and one of 3, and the tenth straddles the block boundary.
    EXPECT_EQ(md5Hex(c.text, 7), c.digest) << c.text;
  }
  MD5Context ctx;
  MD5_init(&ctx);
  // A length of -1 makes the update measure the text up to its NUL.
  MD5_update(&ctx, "abc", -1);
  std::uint8_t raw[16];
  // With room for only 16 bytes the digest comes out raw instead of as digits, so the first and
  // last bytes are 0x90 and 0x72.
  MD5_finalHex(&ctx, raw, 16);
  EXPECT_EQ(raw[0], 0x90);
  EXPECT_EQ(raw[15], 0x72);
}

TEST(MD5, A128ByteBufferGets32DigitsAndANulAndNothingMore) {
  MD5Context ctx;
  MD5_init(&ctx);
  MD5_update(&ctx, "abc", 3);
  char out[128];
  std::memset(out, 'z', sizeof out);
  MD5_finalHex(&ctx, out, sizeof out);
  EXPECT_STREQ(out, "900150983cd24fb0d6963f7d28e17f72");
  for (int i = 33; i < 128; ++i) ASSERT_EQ(out[i], 'z') << i;
}

// The characters a scrambled text stands for: the local generator's running
// byte is undone, which leaves the character byte (32 to 127) of each position.
std::string unscramble(const std::string& out, const std::uint8_t* key, int keyLength, int rounds) {
  SCRAMBLE_State local;
  SCRAMBLE_key(&local, key, keyLength, rounds);
  std::uint8_t r = 0;
  std::string chars;
  for (char o : out) {
    SCRAMBLE_stream(&local, &r, 1);
    // The difference can be negative, so 192 is added before the last remainder to land in 0 to
    // 95. With o = 103 and r = 0 the residue is 7, which is below 32 and becomes 103, the letter
    // g.
    int residue = ((static_cast<unsigned char>(o) - 32 - 64 - r % 96) % 96 + 192) % 96;
    chars += static_cast<char>(residue < 32 ? residue + 96 : residue);
  }
  return chars;
}

class Scrambler : public ::testing::Test {
 protected:
  std::string scramble(const char* password) {
    char out[31];
    EXPECT_EQ(SCRAMBLE_password(out, sizeof out, password, key_, 16, 16), 0);
    EXPECT_EQ(std::strlen(out), 30u);
    for (char c : std::string(out)) EXPECT_TRUE(c >= 32 && static_cast<unsigned char>(c) <= 127);
    return out;
  }
  std::uint8_t key_[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
};

TEST_F(Scrambler, TheSamePasswordAgreesInItsPositionsAndEndMarkAndDiffersInTheFiller) {
  std::string a = scramble("goal");
  std::string b = scramble("goal");
  // Five positions are the four letters and the end mark.
  EXPECT_EQ(a.substr(0, 5), b.substr(0, 5));
  EXPECT_NE(a.substr(5), b.substr(5)) << "the shared generator moved on";
  std::string chars = unscramble(a, key_, 16, 16);
  EXPECT_EQ(chars.substr(0, 4), "goal");
  EXPECT_EQ(chars[4], '\x7F') << "the end mark";
  for (std::size_t i = 5; i < chars.size(); ++i) EXPECT_TRUE(chars[i] >= 32 && chars[i] < 96) << i;
}

TEST_F(Scrambler, AThirtyCharacterPasswordFillsEveryPositionAndHighBytesRead127) {
  const char* full = "abcdefghijklmnopqrstuvwxyz0123";
  std::string a = scramble(full);
  EXPECT_EQ(a, scramble(full)) << "no filler, so the shared generator plays no part";
  EXPECT_EQ(unscramble(a, key_, 16, 16), full);
  // 0x7F and 0xFF both read back as 127, the same value as the end mark in the fifth position. The
  // literal is split so that the b is not taken as part of the hex escape.
  std::string high = unscramble(scramble("a\x7F" "b\xFF"), key_, 16, 16);
  EXPECT_EQ(high.substr(0, 5), std::string("a\x7F" "b\x7F\x7F"));
}

TEST_F(Scrambler, KeyingCountsStepsAndAnEmptyKeyDoesNothing) {
  SCRAMBLE_State s, t;
  // The answer counts 256 steps a round, so two rounds give 512. A round count of -1 runs one
  // round on the present state without resetting it.
  EXPECT_EQ(SCRAMBLE_key(&s, "k", -1, 2), 512);
  std::memcpy(&t, &s, sizeof s);
  EXPECT_EQ(SCRAMBLE_key(&s, "", -1, 3), 0);
  EXPECT_EQ(std::memcmp(&s, &t, sizeof s), 0);
  EXPECT_EQ(SCRAMBLE_key(&s, "k", 1, -1), 256) << "continuing";
  EXPECT_NE(std::memcmp(&s, &t, sizeof s), 0);
  std::uint8_t bytes[4] = {}, again[4] = {};
  // t was keyed before, yet a positive round count starts it afresh, so both streams are equal.
  SCRAMBLE_key(&t, "k", 1, 2);
  SCRAMBLE_stream(&t, bytes, 4);
  SCRAMBLE_key(&t, "k", 1, 2);
  SCRAMBLE_stream(&t, again, 4);
  EXPECT_EQ(std::memcmp(bytes, again, 4), 0) << "a reset keying repeats the stream";
}

TEST_F(Scrambler, AnotherThreadIsRefusedTheSharedGenerator) {
  scramble("mine");  // this thread scrambles first and owns it (or is the main thread)
  int result = 0;
  char out[31] = "untouched";
  std::thread([&] { result = SCRAMBLE_password(out, sizeof out, "x", key_, 16, 16); }).join();
  EXPECT_EQ(result, -1);
  // The refusal also empties the buffer, so no stale text can pass for a result.
  EXPECT_STREQ(out, "");
}

}  // namespace
