#include "web/utf8.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavlo {

namespace {

using uchar = unsigned char;

// How many bytes after a starting byte `c` a character needs, and the range its first
// continuation byte must lie in (the others lie in 80..BF); need 0: `c` starts none.
struct Lead {
  std::size_t need;
  uchar lo, hi;
};

inline Lead lead_of(uchar c) {
  if (c >= 0xC2 && c <= 0xDF) return {1, 0x80, 0xBF};
  if (c == 0xE0) return {2, 0xA0, 0xBF};                 // no overlong forms
  if (c == 0xED) return {2, 0x80, 0x9F};                 // no surrogates
  if (c >= 0xE1 && c <= 0xEF) return {2, 0x80, 0xBF};
  if (c == 0xF0) return {3, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {3, 0x80, 0xBF};
  if (c == 0xF4) return {3, 0x80, 0x8F};                 // nothing past U+10FFFF
  return {0, 0, 0};
}

// At s[i] (a byte >= 0x80): the character's length when well-formed, else 0 with `piece`
// set to the length of the ill-formed piece that one U+FFFD stands for.
inline std::size_t multibyte_at(const uchar* s, std::size_t n, std::size_t i, std::size_t& piece) {
  const Lead l = lead_of(s[i]);
  piece = 1;
  if (l.need == 0) return 0;
  std::size_t k = 1;
  for (; k <= l.need && i + k < n; ++k) {
    const uchar t = s[i + k];
    const bool ok = k == 1 ? (t >= l.lo && t <= l.hi) : (t >= 0x80 && t <= 0xBF);
    if (!ok) break;
  }
  if (k == l.need + 1) return k;
  piece = k;
  return 0;
}

// The ASCII bytes at the start of s[0..n).
inline std::size_t ascii_run(const uchar* s, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  while (i + 16 <= n) {
    const unsigned high =
        unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))));
    if (high) return i + unsigned(__builtin_ctz(high));
    i += 16;
  }
#else
  while (i + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, s + i, 8);
    const std::uint64_t high = w & 0x8080808080808080ULL;
    if (high) return i + std::size_t(__builtin_ctzll(high) / 8);  // little-endian
    i += 8;
  }
#endif
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

}  // namespace

std::size_t utf8_char_length(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  const auto* p = reinterpret_cast<const uchar*>(s.data());
  if (p[i] < 0x80) return 1;
  std::size_t piece;
  return multibyte_at(p, s.size(), i, piece);
}

std::size_t utf8_valid_prefix(std::string_view s) {
  const auto* p = reinterpret_cast<const uchar*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const uchar c = p[i];
    if (c < 0x80) {
      i += ascii_run(p + i, n - i);
      continue;
    }
    // Most Chinese characters: a three-byte form whose first byte allows any continuation.
    if (((c >= 0xE1 && c <= 0xEC) || c >= 0xEE) && c <= 0xEF && n - i >= 3 && (p[i + 1] & 0xC0) == 0x80 &&
        (p[i + 2] & 0xC0) == 0x80) {
      i += 3;
      continue;
    }
    std::size_t piece;
    const std::size_t len = multibyte_at(p, n, i, piece);
    if (!len) return i;
    i += len;
  }
  return n;
}

std::string utf8_clean(std::string_view bytes) {
  std::size_t i = utf8_valid_prefix(bytes);
  if (i == bytes.size()) return std::string(bytes);
  const auto* p = reinterpret_cast<const uchar*>(bytes.data());
  const std::size_t n = bytes.size();
  std::string out;
  out.reserve(n + n / 2);
  out.append(bytes.substr(0, i));
  while (i < n) {
    const std::size_t run = utf8_valid_prefix(bytes.substr(i));
    out.append(bytes.substr(i, run));
    i += run;
    if (i == n) break;
    std::size_t piece;
    multibyte_at(p, n, i, piece);
    out.append(UTF8_REPLACEMENT);
    i += piece;
  }
  return out;
}

void utf8_make_clean(std::string& bytes) {
  if (is_utf8(bytes)) return;
  bytes = utf8_clean(bytes);
}

}  // namespace tavlo
