#include "web/text.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "web/text_codecs.h"

namespace tavlo {
namespace {

using uchar = unsigned char;

inline bool is_lead(uchar c) { return c >= 0x80; }
inline uchar fold(uchar c) { return (c >= 'A' && c <= 'Z') ? uchar(c + 32) : c; }

using BoundaryCursor = TextCursor;

// True when 0-based offset p starts a character. A byte below 0x80 always ends a
// character, so the run of high bytes just before p decides by its parity; the walk back
// stops early at the last boundary this search already established.
bool at_boundary(const uchar* s, std::size_t p, BoundaryCursor& cur) {
  const std::size_t floor = cur.known <= p ? cur.known : 0;
  std::size_t i = p;
  // Sixteen bytes at a time through long runs of two-byte text, then byte by byte.
#if defined(__SSE2__)
  while (i - floor >= 16) {
    const unsigned high =
        unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i - 16))));
    if (high != 0xFFFF) {
      i -= unsigned(__builtin_clz(~high & 0xFFFF)) - 16;  // the high bytes after the last low one
      goto found;
    }
    i -= 16;
  }
#else
  while (i - floor >= 8) {
    std::uint64_t w;
    std::memcpy(&w, s + i - 8, 8);
    if ((w & 0x8080808080808080ULL) != 0x8080808080808080ULL) break;
    i -= 8;
  }
#endif
  while (i > floor && is_lead(s[i - 1])) --i;
#if defined(__SSE2__)
found:
#endif
  {
    const bool yes = ((p - i) & 1) == 0;
    cur.known = yes ? p : p - 1;
    return yes;
  }
}

bool equal_folded(const uchar* t, const uchar* n, std::size_t len) {
  bool trail = false;  // the needle's character structure decides which bytes fold
  for (std::size_t j = 0; j < len; ++j) {
    uchar a = t[j], b = n[j];
    if (trail) {
      if (a != b) return false;
      trail = false;
    } else if (is_lead(b)) {
      if (a != b) return false;
      trail = true;
    } else if (fold(a) != fold(b)) {
      return false;
    }
  }
  return true;
}

bool is_letter(uchar c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

bool has_ascii_letter(std::string_view s) {
  for (uchar c : s)
    if (is_letter(c)) return true;
  return false;
}

// 0-based offset of the first boundary match at or after `from`, or npos.
// Candidates are the offsets whose first and last bytes match the needle's (both folded
// when letters are compared without case), sixteen offsets at a time; only they are
// compared whole and checked for a character boundary.
std::size_t find_from(std::string_view text, std::string_view needle, std::size_t from,
                      bool ignore_case, BoundaryCursor& cur) {
  const std::size_t n = text.size(), m = needle.size();
  if (m == 0 || from >= n || m > n - from) return std::string_view::npos;
  const uchar* s = reinterpret_cast<const uchar*>(text.data());
  const uchar* nd = reinterpret_cast<const uchar*>(needle.data());
  if (ignore_case && !has_ascii_letter(needle)) ignore_case = false;
  // A letter is matched through its lower-case form: c | 0x20 equals a lower-case letter
  // only for that letter and its capital.
  const uchar first_fold = ignore_case && is_letter(nd[0]) ? 0x20 : 0;
  const uchar last_fold = ignore_case && is_letter(nd[m - 1]) ? 0x20 : 0;
  const uchar first = nd[0] | first_fold, last = nd[m - 1] | last_fold;
  auto whole = [&](std::size_t q) {
    const bool same = ignore_case ? equal_folded(s + q, nd, m)
                                  : (m <= 2 || std::memcmp(s + q + 1, nd + 1, m - 2) == 0);
    return same && at_boundary(s, q, cur);
  };
  const std::size_t last_start = n - m;  // the last offset a match can begin at
  std::size_t p = from;
#if defined(__SSE2__)
  const __m128i vf = _mm_set1_epi8(char(first)), vl = _mm_set1_epi8(char(last));
  const __m128i ff = _mm_set1_epi8(char(first_fold)), lf = _mm_set1_epi8(char(last_fold));
  while (p <= last_start && last_start - p >= 15) {  // offsets p .. p+15 all may begin a match
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + m - 1));
    unsigned hits = unsigned(_mm_movemask_epi8(_mm_and_si128(
        _mm_cmpeq_epi8(_mm_or_si128(a, ff), vf), _mm_cmpeq_epi8(_mm_or_si128(b, lf), vl))));
    while (hits) {
      const std::size_t q = p + unsigned(__builtin_ctz(hits));
      if (whole(q)) return q;
      hits &= hits - 1;
    }
    p += 16;
  }
#endif
  for (; p <= last_start; ++p)
    if ((s[p] | first_fold) == first && (s[p + m - 1] | last_fold) == last && whole(p)) return p;
  return std::string_view::npos;
}

}  // namespace

int text_find(std::string_view text, std::string_view needle, int start, bool ignore_case,
              TextCursor& cursor) {
  if (start < 1) start = 1;
  std::size_t q = find_from(text, needle, std::size_t(start - 1), ignore_case, cursor);
  return q == std::string_view::npos ? -1 : int(q + 1);
}

int text_find(std::string_view text, std::string_view needle, int start, bool ignore_case) {
  TextCursor cur;
  return text_find(text, needle, start, ignore_case, cur);
}

int text_find_last(std::string_view text, std::string_view needle, bool ignore_case) {
  int last = -1;
  BoundaryCursor cur;
  std::size_t from = 0;
  for (;;) {
    std::size_t q = find_from(text, needle, from, ignore_case, cur);
    if (q == std::string_view::npos) return last;
    last = int(q + 1);
    from = q + 1;
  }
}

bool text_contains(std::string_view text, std::string_view needle, bool ignore_case) {
  return text_find(text, needle, 1, ignore_case) > 0;
}

namespace {
// Changes ASCII letters that are characters of their own; the second byte of a two-byte
// character is left alone even when it looks like a letter.
template <typename F>
std::string map_ascii(std::string_view s, F f) {
  std::string r(s);
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (is_lead(uchar(r[i]))) {
      ++i;
      continue;
    }
    r[i] = f(r[i]);
  }
  return r;
}
}  // namespace

std::string to_lower_ascii(std::string_view s) {
  return map_ascii(s, [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; });
}

std::string to_upper_ascii(std::string_view s) {
  return map_ascii(s, [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; });
}

namespace {
// Length of the space character at offset i (of a boundary), or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  if (s[i] == ' ') return 1;
  if (uchar(s[i]) == 0xA1 && i + 1 < s.size() && uchar(s[i + 1]) == 0xA1) return 2;
  return 0;
}
std::size_t char_len(std::string_view s, std::size_t i) {
  return (is_lead(uchar(s[i])) && i + 1 < s.size()) ? 2 : 1;
}
}  // namespace

std::string trim_left_spaces(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t k = space_at(s, i);
    if (!k) break;
    i += k;
  }
  return std::string(s.substr(i));
}

std::string trim_right_spaces(std::string_view s) {
  // Walk forward so that A1 A1 is only taken on a character boundary.
  std::size_t i = 0, keep = 0;
  while (i < s.size()) {
    std::size_t k = space_at(s, i);
    if (k) {
      i += k;
    } else {
      i += char_len(s, i);
      keep = i;
    }
  }
  return std::string(s.substr(0, keep));
}

std::string trim_spaces(std::string_view s) { return trim_right_spaces(trim_left_spaces(s)); }

std::string remove_spaces(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t k = space_at(s, i);
    if (k) {
      i += k;
      continue;
    }
    std::size_t l = char_len(s, i);
    r.append(s.substr(i, l));
    i += l;
  }
  return r;
}

TextList split_text(std::string_view s, std::string_view sep) {
  TextList out;
  if (s.empty()) return out;
  if (sep.empty()) {
    out.emplace_back(s);
    return out;
  }
  BoundaryCursor cur;
  std::size_t from = 0;
  for (;;) {
    std::size_t q = find_from(s, sep, from, false, cur);
    if (q == std::string_view::npos) break;
    out.emplace_back(s.substr(from, q - from));
    from = q + sep.size();
  }
  if (from < s.size()) out.emplace_back(s.substr(from));
  return out;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to,
                        bool ignore_case) {
  if (from.empty()) return std::string(s);
  std::string r;
  r.reserve(s.size());
  BoundaryCursor cur;
  std::size_t pos = 0;
  for (;;) {
    std::size_t q = find_from(s, from, pos, ignore_case, cur);
    if (q == std::string_view::npos) break;
    r.append(s.substr(pos, q - pos));
    r.append(to);
    pos = q + from.size();
  }
  r.append(s.substr(pos));
  return r;
}

std::string text_of(std::string_view bytes) {
  std::size_t z = bytes.find('\0');
  return std::string(z == std::string_view::npos ? bytes : bytes.substr(0, z));
}

std::string text_left(std::string_view s, int n) {
  if (n <= 0) return {};
  return std::string(s.substr(0, std::size_t(n)));
}

std::string text_right(std::string_view s, int n) {
  if (n <= 0) return {};
  std::size_t k = std::min<std::size_t>(std::size_t(n), s.size());
  return std::string(s.substr(s.size() - k));
}

std::string text_mid(std::string_view s, int start, int count) {
  if (start < 1) start = 1;
  if (std::size_t(start - 1) >= s.size()) return {};
  std::string_view rest = s.substr(std::size_t(start - 1));
  if (count < 0) return std::string(rest);
  return std::string(rest.substr(0, std::size_t(count)));
}

bool holds_control_byte(std::string_view text, std::string_view allowed) {
  bool ok[0x20] = {};
  for (const char a : allowed)
    if (uchar(a) < 0x20) ok[uchar(a)] = true;
  const auto* s = reinterpret_cast<const uchar*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  __m128i keep[4];
  int kept = 0;
  for (int c = 0; c < 0x20 && kept < 4; ++c)
    if (ok[c]) keep[kept++] = _mm_set1_epi8(char(c));
  const __m128i low = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i bad = _mm_cmpeq_epi8(_mm_min_epu8(v, low), v);  // v <= 0x1F
    for (int k = 0; k < kept; ++k) bad = _mm_andnot_si128(_mm_cmpeq_epi8(v, keep[k]), bad);
    bad = _mm_or_si128(bad, _mm_cmpeq_epi8(v, del));
    if (_mm_movemask_epi8(bad) != 0) break;  // the byte loop below says which
  }
#endif
  for (; i < n; ++i)
    if ((s[i] < 0x20 && !ok[s[i]]) || s[i] == 0x7F) return true;
  return false;
}

std::string gbk(std::string_view utf8_literal) { return utf8_to_gbk(utf8_literal); }

}  // namespace tavlo
