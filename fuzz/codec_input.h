// Inputs for the differential codec targets. Raw fuzz bytes seldom form the cases that
// matter (long ASCII runs meeting a combining mark, a truncated sequence just before an
// ASCII byte), so half the inputs are strung together from pieces like those.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

namespace codec_input {

// Pieces of UTF-8 text: ASCII, Chinese, marks and what they join, Hangul jamo,
// compatibility ideographs, characters beyond the BMP, and broken forms.
inline const char* const kUtf8Pieces[] = {
    "a", "e", "E", "0", " ", "<td>", "\n", "0123456789abcdef", "xxxxxxxxxxxxxxxxx",
    "\xE4\xB8\xAD", "\xE6\x96\x87", "\xE3\x80\x80", "\xE2\x82\xAC", "\xC3\xA9", "\xC2\xA0",
    "\xCC\x81", "\xCC\x80", "\xCC\x88", "\xCC\xA3", "\xCD\x82", "\xE0\xA4\xBC", "\xE3\x82\x99",
    "\xE1\x84\x80", "\xE1\x85\xA1", "\xE1\x86\xA8", "\xEA\xB0\x80", "\xEF\xA8\x8C", "\xEF\xBF\xBD",
    "\xF0\x9F\x98\x80", "\xF0\x91\x82\xBA", "\xF0\x91\x82\x99", "\xED\xA0\x80", "\xE4\xB8",
    "\xE4", "\xF4\x90", "\xC0\xAF", "\xE0\x80", "\x80", "\xBF", "\xFF", ""  /* a zero byte */};

// Pieces of GBK text: ASCII (some of it trail bytes), Chinese, the single-byte euro and
// 0xFF, unassigned and private-use pairs, lone lead bytes.
inline const char* const kGbkPieces[] = {
    "a", "A", "0", " ", "@", "~", "<td>", "\n", "0123456789abcdef", "\xD6\xD0", "\xCE\xC4",
    "\xA1\xA1", "\x80", "\xFF", "\x81\x40", "\xFE\xFE", "\xA2\xA0", "\xAA\xA1", "\xA1\x40",
    "\x81", "\xFE", "\x81\x7F", "\x81\x30", "\xD6", "\x81\xFF"};

template <std::size_t N>
std::string input(FuzzedDataProvider& in, const char* const (&pieces)[N]) {
  if (in.ConsumeBool()) return in.ConsumeRemainingBytesAsString();
  std::string out;
  while (in.remaining_bytes() > 0) {
    const std::size_t k = in.ConsumeIntegralInRange<std::size_t>(0, N);
    if (k == N) {
      out.push_back(char(in.ConsumeIntegral<unsigned char>()));  // any byte
    } else if (pieces[k][0] == '\0') {  // the empty piece stands for a zero byte
      out.push_back('\0');
    } else {
      const int times = in.ConsumeIntegralInRange<int>(1, 20);
      for (int i = 0; i < times; ++i) out += pieces[k];
    }
  }
  return out;
}

}  // namespace codec_input
