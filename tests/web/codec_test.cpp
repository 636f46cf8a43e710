// The conversions take ASCII runs in blocks of 16 bytes, other characters from tables, and
// hand the rest to ICU in spans. Where those meet is where they can go wrong: the cases
// below put every kind of span next to block edges, and hold the results to the
// whole-input ICU path (the model the differential fuzz targets use) and to known bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reference_codecs.h"
#include "web/text_codecs.h"

using namespace tavlo;

namespace {

const std::string kZhongUtf8 = "\xE4\xB8\xAD";
const std::string kAcute = "\xCC\x81";  // combining acute accent

std::string ascii(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += char('a' + i % 26);
  return s;
}

// Pieces that take another way through the converter than plain ASCII and Chinese.
std::vector<std::string> utf8_oddities() {
  return {"e" + kAcute,           kAcute,                  "e" + kAcute + "\xCC\xA3",
          "\xE1\x84\x80\xE1\x85\xA1" /* Hangul L + V */,  "\xEF\xA8\x8C",
          "\xF0\x9F\x98\x80",     "\xE4\xB8" /* cut short */, "\xED\xA0\x80" /* surrogate */,
          "\xC0\xAF" /* overlong */, "\x80",               "\xF4\x90\x80\x80",
          "\xE2\x82\xAC" /* euro */, std::string(1, '\0'), "\xE3\x82\x99" /* kana mark */};
}

}  // namespace

TEST(FastCodecs, Utf8ToGbkMatchesIcuAroundBlockEdges) {
  for (std::size_t before : {0u, 1u, 15u, 16u, 17u, 31u, 33u}) {
    for (const std::string& odd : utf8_oddities()) {
      for (std::size_t after : {0u, 1u, 16u}) {
        const std::string in = ascii(before) + kZhongUtf8 + ascii(before) + odd + odd +
                               kZhongUtf8 + ascii(after);
        EXPECT_EQ(utf8_to_gbk(in), ref_codecs::utf8_to_gbk(in)) << before << " " << after;
        EXPECT_EQ(utf8_bytes_to_gbk_bytes(in), ref_codecs::utf8_bytes_to_gbk_bytes(in))
            << before << " " << after;
      }
    }
  }
}

TEST(FastCodecs, KnownBytes) {
  struct Case {
    std::string utf8, gbk_text, gbk_bytes;
  };
  const std::string run = ascii(17);
  const Case cases[] = {
      // A mark after a long ASCII run joins the last letter of the run.
      {run + "e" + kAcute + "x", run + "e?x", run + "\xA8\xA6x"},
      // A mark right after a Chinese character has nothing to join: no GBK form.
      {kZhongUtf8 + kAcute, "\xD6\xD0?", "\xD6\xD0?"},
      // A sequence cut short before ASCII is one replacement, the ASCII stays.
      {run + "\xE4\xB8" + "a", run + "?a", run + "?a"},
      // A zero ends a text; in bytes it ends the result.
      {run + std::string(1, '\0') + "b", run, run},
      {"\xE2\x82\xAC" + run, "\x80" + run, "\x80" + run},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_to_gbk(c.utf8), c.gbk_text);
    EXPECT_EQ(utf8_bytes_to_gbk_bytes(c.utf8), c.gbk_bytes);
  }
}

TEST(FastCodecs, GbkToUnicodeMatchesIcuAroundBlockEdges) {
  const std::vector<std::string> oddities = {
      "\x80" /* euro, one byte */, "\xFF", "\xA2\xA0" /* private use */,
      "\x81" /* lead alone */,     "\x81\x7F", "\x81\x30", "\xD6" /* lead at the end */,
      "\xAA\xA1" /* unassigned */, "\x81\x40"};
  for (std::size_t before : {0u, 1u, 15u, 16u, 17u, 33u}) {
    for (const std::string& odd : oddities) {
      for (const std::string& in : {ascii(before) + "\xD6\xD0" + odd + ascii(before) + odd,
                                    ascii(before) + odd}) {
        EXPECT_EQ(gbk_to_utf8(in), ref_codecs::gbk_to_utf8(in)) << before;
        std::u16string got(in.size(), u'\0');
        got.resize(gbk_text_to_utf16(in, got.data()));
        EXPECT_EQ(got, ref_codecs::gbk_to_utf16(in)) << before;
      }
    }
  }
}

TEST(FastCodecs, GbkKnownUnits) {
  const std::string run = ascii(20);
  std::u16string got(64, u'\0');
  got.resize(gbk_text_to_utf16(run + "\xD6\xD0\x80" + std::string(1, '\0') + "x", got.data()));
  EXPECT_EQ(got, std::u16string(run.begin(), run.end()) + u"\u4E2D\u20AC");
  EXPECT_EQ(gbk_to_utf8(run + "\xD6\xD0"), run + kZhongUtf8);
  // A lead byte before a byte that cannot follow it: a replacement, and the byte kept.
  EXPECT_EQ(gbk_to_utf8(run + "\x81" + " x"), run + "\xEF\xBF\xBD x");
}
