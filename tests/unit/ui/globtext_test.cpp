// The toolkit's text and path helpers, each with its buffer's capacity.
#include "ui/globtext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The row with a null name ends the table. The tests pass 0x60000020, which is 0x40000000 +
// 0x20000000 + 0x20, so it selects READ, EXECUTE and EXECUTABLE; the text lists them in row order.
const FlagName kSectionFlags[] = {{0x00000020, "EXECUTABLE"}, {0x00000040, "INITIALIZED"},
                                  {0x20000000, "EXECUTE"},    {0x40000000, "READ"},
                                  {0x80000000, "WRITE"},      {0, nullptr}};

TEST(GlobText, FlagsTextJoinsInTableOrderAndCutsToItsBuffer) {
  char out[64];
  EXPECT_TRUE(FlagsText(0x60000020, kSectionFlags, out, sizeof out));
  EXPECT_STREQ(out, "EXECUTABLE | EXECUTE | READ");
  // A bit without a row adds nothing and is no failure: the result is true with an empty text.
  EXPECT_TRUE(FlagsText(0x1, kSectionFlags, out, sizeof out));
  EXPECT_STREQ(out, "");
  // Sixteen bytes hold 15 characters and the terminator, so the text stops inside the second name.
  // The fill of 'x' would show a missing terminator.
  char small[16];
  memset(small, 'x', sizeof small);
  EXPECT_FALSE(FlagsText(0x60000020, kSectionFlags, small, sizeof small));
  EXPECT_STREQ(small, "EXECUTABLE | EX");
  // Value 3 has two rows and the first one names it. A value without a row empties the buffer as
  // well as returning false.
  const ValueName values[] = {{3, "three"}, {4, "four"}, {3, "again"}, {0, nullptr}};
  EXPECT_TRUE(NameOfValue(3, values, out, sizeof out));
  EXPECT_STREQ(out, "three");
  EXPECT_FALSE(NameOfValue(5, values, out, sizeof out));
  EXPECT_STREQ(out, "");
}

TEST(GlobText, SplitTokenSkipsTheDelimitersAfterIt) {
  char out[8];
  const char* rest = SplitToken("alpha, ,beta", ", ", out, sizeof out);
  EXPECT_STREQ(out, "alpha");
  EXPECT_STREQ(rest, "beta");
  // Only the copy is cut, to 7 characters; the returned pointer is past the whole 14-character
  // token, so its tail is not read as another token.
  rest = SplitToken("averylongtoken;x", ";", out, sizeof out);
  EXPECT_STREQ(out, "averylo");
  EXPECT_STREQ(rest, "x");
  rest = SplitToken("", ";", out, sizeof out);
  EXPECT_STREQ(out, "");
  EXPECT_STREQ(rest, "");
}

TEST(GlobText, ParseHex) {
  // A number needs the 0x prefix or the h suffix, and with the suffix it must start with a decimal
  // digit, so "AFh" fails. 1F is 1 * 16 + 15 = 31.
  struct Case {
    const char* text;
    bool ok;
    uint64_t value;
    const char* rest;
  } cases[] = {{"0x1F", true, 31, ""},
               {"1Fh+", true, 31, "+"},
               {"1fH", true, 31, ""},
               {"1F", false, 0, nullptr},
               {"x1", false, 0, nullptr},
               {"0x", false, 0, nullptr},
               {"0xFFFFFFFFFFFFFFFF", true, ~0ull, ""},
               {"AFh", false, 0, nullptr}};
  for (const Case& c : cases) {
    const char* p = c.text;
    // 77 is no expected result, so it shows that a failed parse leaves the value alone, as it does
    // the pointer.
    uint64_t v = 77;
    EXPECT_EQ(ParseHex(&p, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
      EXPECT_STREQ(p, c.rest) << c.text;
    } else {
      EXPECT_EQ(p, c.text);
      EXPECT_EQ(v, 77u);
    }
  }
}

TEST(GlobText, ToCrLfNeverSplitsALineEndAndReportsTheLengthNeeded) {
  char out[32];
  EXPECT_EQ(ToCrLf("no line feed", out, sizeof out), 12u);
  EXPECT_STREQ(out, "no line feed");
  // An existing CR LF stays one pair: three letters and three pairs make 9 characters.
  EXPECT_EQ(ToCrLf("a\nb\r\nc\n", out, sizeof out), 9u);
  EXPECT_STREQ(out, "a\r\nb\r\nc\r\n");
  EXPECT_EQ(ToCrLf("\n\n", out, sizeof out), 4u);
  EXPECT_STREQ(out, "\r\n\r\n");
  // The full text needs 6 characters. After "ab" there is room for one more and the terminator, so
  // the pair is dropped whole.
  char small[4];
  EXPECT_EQ(ToCrLf("ab\ncd", small, sizeof small), 6u);
  EXPECT_STREQ(small, "ab");
}

TEST(GlobText, Paths) {
  EXPECT_TRUE(IsAbsolutePath("\\dir"));
  EXPECT_TRUE(IsAbsolutePath("c:\\dir"));
  EXPECT_FALSE(IsAbsolutePath("c:dir"));
  EXPECT_FALSE(IsAbsolutePath("dir\\x"));
  EXPECT_FALSE(IsAbsolutePath(""));
  char path[12] = "";
  EXPECT_TRUE(AppendPathPart(path, sizeof path, "part"));
  EXPECT_STREQ(path, "part");
  EXPECT_TRUE(AppendPathPart(path, sizeof path, "b"));
  EXPECT_STREQ(path, "part\\b");
  // "part\b" with "\longer" would be 13 characters, too many for 12 bytes; the path keeps its old
  // text.
  EXPECT_FALSE(AppendPathPart(path, sizeof path, "longer"));
  EXPECT_STREQ(path, "part\\b");
  // A forward slash at the end already separates, so no backslash is added.
  char slash[12] = "c:/";
  EXPECT_TRUE(AppendPathPart(slash, sizeof slash, "x"));
  EXPECT_STREQ(slash, "c:/x");
}

TEST(GlobText, RangeScalingAndPointHalves) {
  EXPECT_EQ(ScaleDownForRange(1000, 4095), 1000u);
  EXPECT_EQ(ScaleDownForRange(1000, 4096), 500u);
  EXPECT_EQ(ScaleUpForRange(500, 4096), 1000u);
  // Halving the range 20 times brings it to 4095, the first value below 4096, and the position is
  // halved as often.
  EXPECT_EQ(ScaleDownForRange(0xFFFFFFFF, 0xFFFFFFFF), 0xFFFu);
  int x, y;
  // The low 16 bits are x and the high 16 bits y, both signed: 0xFFFE becomes -2.
  PointFromLParam(0xFFFE0005, &x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, -2);
  PointFromLParam(0x0001FFFF, &x, &y);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, 1);
}

}  // namespace
