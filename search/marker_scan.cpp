#include "search/marker_scan.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavlo {

namespace {

using uchar = unsigned char;
constexpr std::size_t npos = std::string_view::npos;

inline bool is_letter(uchar c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// How often a byte turns up in a result page, roughly: markup and common letters often,
// capitals and most punctuation seldom. The rarest bytes of a marker are looked for first.
int commonness(uchar c) {
  switch (c) {
    case ' ': case '\n': case '<': case '>': case '"': case '\'': case '=': case '/':
      return 10;
    default:
      break;
  }
  if (c >= 'a' && c <= 'z')
    return std::string_view("etaoinsrdlchp").find(char(c)) != npos ? 8 : 6;
  if (c >= '0' && c <= '9') return 6;
  if (c >= 0x80) return 5;
  if (c >= 'A' && c <= 'Z') return 3;
  return 2;
}

// The bytes of a page that a marker byte matches: one, or two (either quote, either case).
struct Accept {
  uchar one, two;
  bool operator()(uchar t) const { return t == one || t == two; }
};

Accept accept_of(uchar mk, bool any_case) {
  if (mk == '\'') return {'\'', '"'};
  if (any_case && is_letter(mk)) return {uchar(mk | 0x20), uchar(mk & ~0x20)};
  return {mk, mk};
}

}  // namespace

std::size_t find_marker(std::string_view text, std::string_view marker, std::size_t from,
                        bool any_case) {
  const std::size_t n = text.size(), m = marker.size();
  if (m == 0 || from > n || m > n - from) return npos;
  // A page read by the quote rule holds no double quote.
  if (marker.find('"') != npos) return npos;
  const auto* s = reinterpret_cast<const uchar*>(text.data());
  const auto* k = reinterpret_cast<const uchar*>(marker.data());

  // Two anchors, the marker's rarest bytes; only where both match is the whole compared.
  std::size_t a = 0;
  for (std::size_t j = 1; j < m; ++j)
    if (commonness(k[j]) < commonness(k[a])) a = j;
  std::size_t b = a;
  for (std::size_t j = 0; j < m; ++j)
    if (j != a && (b == a || commonness(k[j]) < commonness(k[b]))) b = j;
  const Accept at_a = accept_of(k[a], any_case), at_b = accept_of(k[b], any_case);

  auto whole = [&](std::size_t q) {
    for (std::size_t j = 0; j < m; ++j)
      if (!accept_of(k[j], any_case)(s[q + j])) return false;
    return true;
  };

  const std::size_t last = n - m;  // the last offset a match can begin at
  std::size_t p = from;
#if defined(__SSE2__)
  const __m128i a1 = _mm_set1_epi8(char(at_a.one)), a2 = _mm_set1_epi8(char(at_a.two));
  const __m128i b1 = _mm_set1_epi8(char(at_b.one)), b2 = _mm_set1_epi8(char(at_b.two));
  while (last - p >= 15 && p <= last) {  // offsets p .. p+15 may all begin a match
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + a));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + b));
    const __m128i ha = _mm_or_si128(_mm_cmpeq_epi8(va, a1), _mm_cmpeq_epi8(va, a2));
    const __m128i hb = _mm_or_si128(_mm_cmpeq_epi8(vb, b1), _mm_cmpeq_epi8(vb, b2));
    unsigned hits = unsigned(_mm_movemask_epi8(_mm_and_si128(ha, hb)));
    while (hits) {
      const std::size_t q = p + unsigned(__builtin_ctz(hits));
      if (whole(q)) return q;
      hits &= hits - 1;
    }
    p += 16;
  }
#endif
  for (; p <= last; ++p)
    if (at_a(s[p + a]) && at_b(s[p + b]) && whole(p)) return p;
  return npos;
}

void cut_pieces(std::string_view text, std::string_view start, std::string_view end,
                std::vector<TextSpan>& pieces) {
  pieces.clear();
  const std::size_t sl = start.size(), el = end.size();
  std::size_t s = find_marker(text, start, 0);
  bool ended = false;  // an end marker was found: the next start must lie past it
  std::size_t e = 0;
  while (s != npos && (!ended || s > e)) {
    e = find_marker(text, end, s + sl);
    ended = true;
    if (e == npos) break;
    const std::size_t again = find_marker(text, start, s + sl);
    if (again != npos && again < e) s = again;
    const std::size_t from = s + sl;
    // A start marker overlapping the end marker leaves nothing between them.
    pieces.push_back(from <= e ? TextSpan{std::uint32_t(from), std::uint32_t(e - from)}
                               : TextSpan{std::uint32_t(e), 0});
    // The look-ahead already found the next start marker when it lies past this end
    // marker; searching again would find the same one.
    s = (again == npos || again >= e + el) ? again : find_marker(text, start, e + el);
  }
}

bool span_between(std::string_view text, std::string_view start, std::string_view end,
                  TextSpan& out) {
  const std::size_t p = find_marker(text, start, 0, true);
  if (p == npos) return false;
  const std::size_t from = p + start.size();
  const std::size_t e = find_marker(text, end, from, true);
  if (e == npos) return false;
  out = {std::uint32_t(from), std::uint32_t(e - from)};
  return true;
}

void append_read(std::string& out, std::string_view text) {
  const std::size_t base = out.size();
  out.append(text);
  std::replace(out.begin() + std::ptrdiff_t(base), out.end(), '"', '\'');
}

}  // namespace tavlo
