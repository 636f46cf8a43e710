/*
 * Checks percent_encode, percent_encode_utf8 and percent_decode against fixed cases and a round
 * trip. With the utf8 flag set, percent_encode escapes the UTF-8 form of GBK input, so gbk("中")
 * becomes %E4%B8%AD; with it clear, the raw bytes are escaped, giving %D6%D0. Only "-", ".",
 * digits and ASCII letters pass unescaped: "_", "~", "/" and space are all escaped.
 */
#include <gtest/gtest.h>

#include "web/percent.h"
#include "web/text.h"

using namespace tavlo;

TEST(PercentEncode, Cases) {
  struct Case {
    std::string in;
    bool utf8;
    std::string want;
  };
  const Case cases[] = {
      {"magnet:?xt=urn:btih:ABC", true, "magnet%3A%3Fxt%3Durn%3Abtih%3AABC"},
      {gbk("中"), true, "%E4%B8%AD"},
      {gbk("中"), false, "%D6%D0"},
      {"a_b~c/d e", true, "a%5Fb%7Ec%2Fd%20e"},
      {"-.09AZaz", false, "-.09AZaz"},
      {"\n+%", false, "%0A%2B%25"},
      {"", true, ""},
  };
  // Streaming the input makes a failing case name itself, since all cases share one EXPECT line.
  for (const Case& c : cases) EXPECT_EQ(percent_encode(c.in, c.utf8), c.want) << c.in;
}

TEST(PercentEncode, Utf8BytesOfEveryCharacter) {
  EXPECT_EQ(percent_encode_utf8("电影 2014"), "%E7%94%B5%E5%BD%B1%202014");
  EXPECT_EQ(percent_encode_utf8("기생충 🎬"), "%EA%B8%B0%EC%83%9D%EC%B6%A9%20%F0%9F%8E%AC");
  EXPECT_EQ(percent_encode_utf8("a_b~c/d e"), "a%5Fb%7Ec%2Fd%20e");
  EXPECT_EQ(percent_encode_utf8(""), "");
}

TEST(PercentDecode, Cases) {
  struct Case {
    std::string in;
    bool utf8;
    std::string want;
  };
  const Case cases[] = {
      {"%e4%b8%ad", true, "中"},
      {"%E4%B8%AD", true, "中"},
      {"a+b", true, "a+b"},
      // Text is UTF-8 whatever the bytes: every character survives, ill-formed bytes are
      // U+FFFD, a zero byte ends the text.
      {"%EA%B8%B0%F0%9F%8E%AC", true, "기🎬"},
      {"%FF%E4%B8x", true, "\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"a%00b", true, "a"},
      {"a%00b", false, std::string("a\0b", 3)},
      {"%41%4a", false, "AJ"},
      // Malformed escapes: the two bytes after "%" are consumed, nothing past the end read.
      {"x%zzy", false, "x?y"},
      {"x%4", false, "x?"},
      {"x%", false, "x?"},
      {"", false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode(c.in, c.utf8), c.want) << c.in;
}

TEST(Percent, RoundTripOfEveryByte) {
  std::string all;
  // Bytes 1 to 255 with utf8 off: every high byte and control byte must be escaped and restored as
  // the same raw byte.
  for (int b = 1; b < 256; ++b) all.push_back(char(b));
  EXPECT_EQ(percent_decode(percent_encode(all, false), false), all);
}
