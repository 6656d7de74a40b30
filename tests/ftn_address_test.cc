// Four-dimensional addresses: the words a control file may hold, the
// addressing lines of a message, and the forwarded attach's address line.
#include <gtest/gtest.h>

#include <string>

#include "common/ftn_address.h"
#include "common/message_header.h"

namespace {

using hc::FtnAddress;

// The expected values stand in the order zone, net, node, point: "2:5020/1042.11" gives {2, 5020,
// 1042, 11}. A word is 2D when it has neither zone nor point, so "3/3.7" is not, though its zone
// reads as 0. A written ".0" also counts as a point.
TEST(FtnAddressTest, ReadsTheShortFormsAndRefusesTheRest) {
  struct Case {
    const char* word;
    bool ok;
    FtnAddress want;
    bool is2D;
  } cases[] = {
      {"3/3", true, {0, 3, 3, 0}, true},
      {"3/3.7", true, {0, 3, 3, 7}, false},
      {"1:3/3", true, {1, 3, 3, 0}, false},
      {"2:5020/1042.11", true, {2, 5020, 1042, 11}, false},
      {"1:3/3.7@fidonet", true, {1, 3, 3, 7}, false},
      {"-1/-1", true, {0, -1, -1, 0}, true},
      {"1:3/3.0", true, {1, 3, 3, 0}, false},
      {"0:3/3", false, {}, false},
      {"1:3", false, {}, false},
      {"3/3.", false, {}, false},
      {"3/3.-1", false, {}, false},
      {"-1:3/3", false, {}, false},
      {"1:3/3.7x", false, {}, false},
      {"1:3/99999", false, {}, false},
      {"3/3@", false, {}, false},
      {"", false, {}, false},
  };
  for (const Case& c : cases) {
    // The nines match no row's expected address, and is2D starts as the opposite of the expected
    // flag, so an output the parser forgets to set shows up as a failure.
    FtnAddress a{9, 9, 9, 9};
    bool is2D = !c.is2D;
    EXPECT_EQ(hc::ParseFtnAddress(c.word, &a, &is2D), c.ok) << c.word;
    if (c.ok) {
      EXPECT_EQ(a, c.want) << c.word;
      EXPECT_EQ(is2D, c.is2D) << c.word;
    } else {
      EXPECT_EQ(a, (FtnAddress{9, 9, 9, 9})) << c.word << ": untouched";
    }
  }
  // A zone of 0 and a point of 0 are each left out of the text, independently of one another.
  EXPECT_EQ(hc::AddressText({0, 3, 3, 0}), "3/3");
  EXPECT_EQ(hc::AddressText({1, 3, 3, 7}), "1:3/3.7");
  EXPECT_EQ(hc::AddressText({0, 3, 3, 7}), "3/3.7");
}

hc::MessageHeader Header(int16_t origNet, int16_t origNode, int16_t destNet, int16_t destNode) {
  hc::MessageHeader h = hc::ZeroHeader();
  h.origNet = origNet;
  h.origNode = origNode;
  h.destNet = destNet;
  h.destNode = destNode;
  return h;
}

TEST(FtnAddressTest, MessageAddressesComeFromHeaderIntlFmptAndTopt) {
  const hc::MessageHeader h = Header(1, 1, 3, 3);
  // INTL names the destination first and then the origin; FMPT is the origin's point and TOPT the
  // destination's. The literal is split before FMPT because F is a hex digit and would be taken
  // into the \x01 escape.
  auto m = hc::ReadMessageAddresses(h, "\x01INTL 2:3/3 1:1/1\r\x01""FMPT 5\r\x01TOPT 7\rHi\r");
  EXPECT_EQ(m.orig, (FtnAddress{1, 1, 1, 5}));
  EXPECT_EQ(m.dest, (FtnAddress{2, 3, 3, 7}));
  // Without the lines: the header's 2D addresses.
  m = hc::ReadMessageAddresses(h, "Hi\r\x01MSGID: 1:1/1 1\r");
  EXPECT_EQ(m.orig, (FtnAddress{0, 1, 1, 0}));
  EXPECT_EQ(m.dest, (FtnAddress{0, 3, 3, 0}));
  // An INTL that does not read names no zone.
  m = hc::ReadMessageAddresses(h, "\x01INTL 3/3 1:1/1\r");
  // The origin "1:1/1" is well formed by itself, but the destination lacks its zone, so the line
  // is dropped for both sides.
  EXPECT_EQ(m.dest.zone, 0);
  EXPECT_EQ(m.orig.zone, 0);
}

TEST(FtnAddressTest, AddressingLinesAreWrittenAnewAndTheRestStays) {
  const std::string text = "\x01MSGID: 1:1/1 1\r\x01INTL 1:2/2 1:1/1\r\x01""FMPT 5\rHi\r";
  hc::MessageAddresses a{{1, 1, 1, 0}, {2, 3, 3, 7}};
  // The old INTL is replaced, FMPT 5 goes because the new origin has point 0, and TOPT 7 comes in.
  // The new lines stand ahead of MSGID.
  EXPECT_EQ(hc::TextWithAddresses(text, a),
            "\x01INTL 2:3/3 1:1/1\r\x01TOPT 7\r\x01MSGID: 1:1/1 1\rHi\r");
  // A 2D message gets no line and loses none it did not have.
  EXPECT_EQ(hc::TextWithAddresses("Hi\r", {{0, 1, 1, 0}, {0, 3, 3, 0}}), "Hi\r");
}

TEST(FtnAddressTest, TheAddressLineCarriesBothAddressesInFull) {
  const std::string line = hc::AddressKludge({1, 1, 1, 5}, {1, 3, 3, 0});
  EXPECT_EQ(line, "\x01HCADDR: 1:1/1.5 1:3/3.0\r");
  FtnAddress s, f;
  // The parser takes the line without its leading \x01 and closing \r, hence the start at 1 and
  // the length less 2.
  ASSERT_TRUE(hc::ParseAddressLine(line.substr(1, line.size() - 2), &s, &f));
  EXPECT_EQ(s, (FtnAddress{1, 1, 1, 5}));
  EXPECT_EQ(f, (FtnAddress{1, 3, 3, 0}));
  // In turn: one address only, no zone, no space after the colon, a word too many, and a point
  // left out.
  for (const char* bad : {"HCADDR: 1:1/1.5", "HCADDR: 1/1 1:3/3.0", "HCADDR:1:1/1.5 1:3/3.0",
                          "HCADDR: 1:1/1.5 1:3/3.0 x", "HCADDR: 1:1/1 1:3/3.0"})
    EXPECT_FALSE(hc::ParseAddressLine(bad, &s, &f)) << bad;
  // A node that knows no zone writes zone 0: the points still travel.
  ASSERT_TRUE(hc::ParseAddressLine("HCADDR: 0:1/1.5 0:3/3.7", &s, &f));
  // Zone 0 is accepted here, although ParseFtnAddress refuses the word "0:3/3".
  EXPECT_EQ(s, (FtnAddress{0, 1, 1, 5}));
  EXPECT_EQ(f, (FtnAddress{0, 3, 3, 7}));
  EXPECT_FALSE(hc::ParseAddressLine("HCADDR: 0:1/1 0:3/3.7", &s, &f));
  EXPECT_EQ(hc::TextWithoutAddressLine("A\r" + line + "\x01HCADDR: x\rB\r"),
            "A\r\x01HCADDR: x\rB\r");
}

}  // namespace
