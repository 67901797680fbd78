/*
 * Pins how the netlib functions turn address text into numbers and 16-byte socket addresses and
 * back. The tables pair each text with the exact result, and outputs are filled with junk before a
 * call so that a value left unwritten shows up. In the socket addresses, bytes 0 and 1 hold the
 * family, 2 and 3 the port and 4 to 7 the IPv4 address, the last two in network order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "online/netlib/socket.h"

namespace {

TEST(AddressText, FlagsAddressAndPortsOfTheTextForms) {
  struct Case {
    const char* text;
    // Bit 1 stands for an address found, 2 for the first port and 4 for the second, so 7 is all
    // three and :70000:5 gives 4.
    int flags;
    std::uint32_t address;
    std::uint16_t port, second;
  };
  const Case cases[] = {
      {"1.2.3.4:3658:3658", 7, 0x01020304, 3658, 3658},
      {":1024", 2, 0, 1024, 0},
      {"~1:1024", 2, 0, 1024, 0},
      {"  10.0.0.7", 1, 0x0A000007, 0, 0},  // leading blanks skipped
      {"10.0.0.7:80", 3, 0x0A000007, 80, 0},
      {"host:80", 2, 0, 80, 0},  // a name is no address
      {"", 0, 0, 0, 0},
      {"1.2.3.4:65535:1", 7, 0x01020304, 65535, 1},
      // Ports beyond five digits or 65535 are no port, never a wrapped one.
      {"1.2.3.4:65536", 1, 0x01020304, 0, 0},
      {"1.2.3.4:999999999999", 1, 0x01020304, 0, 0},
      {":70000:5", 4, 0, 0, 5},
      {"1.2.3.4:80:100000", 3, 0x01020304, 80, 0},
      {"1.2.3.300", 1, 0x0102032C, 0, 0},  // a byte is read modulo 256, as the text form always was
  };
  for (const Case& c : cases) {
    std::uint32_t a = 0xFFFFFFFF;
    std::uint16_t p = 1, q = 1;
    EXPECT_EQ(NETLIB_parseAddressText(c.text, &a, &p, &q), c.flags) << c.text;
    EXPECT_EQ(a, c.address) << c.text;
    EXPECT_EQ(p, c.port) << c.text;
    EXPECT_EQ(q, c.second) << c.text;
  }
  std::uint32_t a;
  std::uint16_t p;
  // Without a place for the second port its bit stays clear, so the text that gave 7 above gives
  // 3.
  EXPECT_EQ(NETLIB_parseAddressText("1.2.3.4:3658:3658", &a, &p, nullptr), 3) << "no second-port output";
}

TEST(AddressText, FillAddressWritesAnIPv4SocketAddressInNetworkOrder) {
  std::uint8_t sa[16];
  std::memset(sa, 0xEE, sizeof sa);
  EXPECT_EQ(NETLIB_fillAddress(sa, "192.168.0.9:3658"), 3);
  // 3658 is 0x0E4A, high byte first; the zeros at the end replace the 0xEE fill.
  const std::uint8_t want[16] = {2, 0, 0x0E, 0x4A, 192, 168, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(sa, want, 16), 0);
}

TEST(AddressText, FormatDottedWritesOnlyWithinItsLength) {
  std::uint8_t sa[16] = {2, 0, 0, 0, 255, 255, 255, 255};
  char out[32];
  std::memset(out, 'x', sizeof out);
  // The longest text has 15 characters, so 16 bytes just hold it with its terminator; with 15
  // nothing but an empty string is written.
  EXPECT_EQ(NETLIB_formatDotted(sa, out, 16), out);
  EXPECT_STREQ(out, "255.255.255.255");
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(NETLIB_formatDotted(sa, out, 15), nullptr);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(out[1], 'x');
  EXPECT_EQ(NETLIB_formatDotted(sa, out, 0), nullptr);
  EXPECT_EQ(out[1], 'x');
  EXPECT_STREQ(NETLIB_intToDotted(0x0A000001), "10.0.0.1");
}

TEST(AddressText, DottedParsingWantsFourNumbersEndedByDotsAndTheTerminator) {
  struct Case {
    const char* text;
    int result;
    std::uint32_t address;
  };
  // 256 keeps only its low byte, 0, and still succeeds; refused texts must clear the address,
  // since the fill was 0x77.
  const Case cases[] = {{"10.1.2.3", 0, 0x0A010203}, {"1.2.3.256", 0, 0x01020300},  // kept as bytes
                        {"1.2.3", -1, 0},            {"1.2.3.4 ", -1, 0},
                        {"1.2.3.4.5", -1, 0},        {"a.b.c.d", -1, 0},
                        {"1..2.3", -1, 0},           {"", -1, 0}};
  for (const Case& c : cases) {
    std::uint8_t sa[16];
    std::memset(sa, 0x77, sizeof sa);
    EXPECT_EQ(NETLIB_parseDotted(sa, c.text), c.result) << c.text;
    std::uint32_t a = std::uint32_t(sa[4]) << 24 | std::uint32_t(sa[5]) << 16 | std::uint32_t(sa[6]) << 8 | sa[7];
    EXPECT_EQ(a, c.address) << c.text;
    EXPECT_EQ(NETLIB_dottedToInt(c.text), c.address) << c.text;
  }
}

TEST(AddressText, AddressesCompareByFamilyThenPortAndAddressOnly) {
  std::uint8_t a[16] = {2, 0, 1, 2, 10, 0, 0, 1, 9, 9, 9, 9};
  std::uint8_t b[16] = {2, 0, 1, 2, 10, 0, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(NETLIB_compareAddress(a, b), 0) << "the receive tick in the tail does not count";
  b[7] = 2;
  EXPECT_NE(NETLIB_compareAddress(a, b), 0);
  // Outside family 2 the tail counts: these two differ only in byte 8.
  std::uint8_t c[16] = {3, 0, 1, 2, 10, 0, 0, 1, 9};
  std::uint8_t d[16] = {3, 0, 1, 2, 10, 0, 0, 1, 8};
  EXPECT_NE(NETLIB_compareAddress(c, d), 0) << "other families compare 14 bytes";
}

TEST(AddressText, ByteOrderHelpersSwapThemselves) {
  std::uint16_t s = WINSOCK_htons(0x1234);
  // Looking at the first byte in memory makes the check hold whatever the host's byte order.
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(&s)[0], 0x12);
  EXPECT_EQ(WINSOCK_ntohs(s), 0x1234);
  std::uint32_t l = WINSOCK_htonl(0x0A000001);
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(&l)[0], 0x0A);
  EXPECT_EQ(WINSOCK_ntohl(l), 0x0A000001u);
}

}  // namespace
