#include "search/marker_scan.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavlo {

namespace {

using uchar = unsigned char;
constexpr std::size_t npos = std::string_view::npos;

inline bool is_letter(uchar c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// How often a byte turns up in a result page, roughly: markup and common letters often,
// capitals and most punctuation seldom. The rarest bytes of a marker are looked for first.
struct Commonness {
  unsigned char of[256];
  constexpr Commonness() : of() {
    for (int c = 0; c < 256; ++c) {
      of[c] = c >= 0x80 ? 5 : (c >= 'A' && c <= 'Z') ? 3 : (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? 6 : 2;
    }
    for (unsigned char c : {'e', 't', 'a', 'o', 'i', 'n', 's', 'r', 'd', 'l', 'c', 'h', 'p'}) of[c] = 8;
    for (unsigned char c : {' ', '\n', '<', '>', '"', '\'', '=', '/'}) of[c] = 10;
  }
};
constexpr Commonness kCommonness;
inline int commonness(uchar c) { return kCommonness.of[c]; }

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

bool whole_at(const uchar* s, const uchar* k, std::size_t m, bool any_case, std::size_t q) {
  for (std::size_t j = 0; j < m; ++j)
    if (!accept_of(k[j], any_case)(s[q + j])) return false;
  return true;
}

#if defined(__x86_64__)
bool have_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// Thirty-two offsets at a time while p .. p+31 may all begin a match. Returns the match,
// or npos with `p` where the narrower scan goes on.
__attribute__((target("avx2"))) std::size_t scan_avx2(const uchar* s, const uchar* k, std::size_t m,
                                                      bool any_case, std::size_t a, std::size_t b,
                                                      Accept at_a, Accept at_b, std::size_t last,
                                                      std::size_t& p) {
  const __m256i a1 = _mm256_set1_epi8(char(at_a.one)), a2 = _mm256_set1_epi8(char(at_a.two));
  const __m256i b1 = _mm256_set1_epi8(char(at_b.one)), b2 = _mm256_set1_epi8(char(at_b.two));
  while (p <= last && last - p >= 31) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p + a));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p + b));
    const __m256i ha = _mm256_or_si256(_mm256_cmpeq_epi8(va, a1), _mm256_cmpeq_epi8(va, a2));
    const __m256i hb = _mm256_or_si256(_mm256_cmpeq_epi8(vb, b1), _mm256_cmpeq_epi8(vb, b2));
    unsigned hits = unsigned(_mm256_movemask_epi8(_mm256_and_si256(ha, hb)));
    while (hits) {
      const std::size_t q = p + unsigned(__builtin_ctz(hits));
      if (whole_at(s, k, m, any_case, q)) return q;
      hits &= hits - 1;
    }
    p += 32;
  }
  return npos;
}
#endif

}  // namespace

MarkerFinder::MarkerFinder(std::string_view m, bool fold)
    : marker(m), any_case(fold), never(m.empty() || m.find('"') != npos) {
  // A page read by the quote rule holds no double quote.
  const auto* k = reinterpret_cast<const uchar*>(m.data());
  // Two anchors, the marker's rarest bytes; only where both match is the whole compared.
  for (std::size_t j = 1; j < m.size(); ++j)
    if (commonness(k[j]) < commonness(k[a])) a = j;
  b = a;
  for (std::size_t j = 0; j < m.size(); ++j)
    if (j != a && (b == a || commonness(k[j]) < commonness(k[b]))) b = j;
}

std::size_t MarkerFinder::find(std::string_view text, std::size_t from) const {
  const std::size_t n = text.size(), m = marker.size();
  if (never || from > n || m > n - from) return npos;
  const auto* s = reinterpret_cast<const uchar*>(text.data());
  const auto* k = reinterpret_cast<const uchar*>(marker.data());
  const Accept at_a = accept_of(k[a], any_case), at_b = accept_of(k[b], any_case);

  auto whole = [&](std::size_t q) { return whole_at(s, k, m, any_case, q); };

  const std::size_t last = n - m;  // the last offset a match can begin at
  std::size_t p = from;
#if defined(__x86_64__)
  if (last - p >= 31 && have_avx2()) {
    const std::size_t q = scan_avx2(s, k, m, any_case, a, b, at_a, at_b, last, p);
    if (q != npos) return q;
  }
#endif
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

PieceCutter::PieceCutter(std::string_view text, std::string_view start, std::string_view end)
    : text_(text), starts_(start), ends_(end), s_(starts_.find(text, 0)) {}

bool PieceCutter::next(TextSpan& piece) {
  if (s_ == npos || (ended_ && s_ <= e_)) {
    s_ = npos;
    return false;
  }
  const std::size_t sl = starts_.marker.size(), el = ends_.marker.size();
  e_ = ends_.find(text_, s_ + sl);
  ended_ = true;
  if (e_ == npos) {
    s_ = npos;
    return false;
  }
  const std::size_t again = starts_.find(text_, s_ + sl);
  if (again != npos && again < e_) s_ = again;
  const std::size_t from = s_ + sl;
  // A start marker overlapping the end marker leaves nothing between them.
  piece = from <= e_ ? TextSpan{std::uint32_t(from), std::uint32_t(e_ - from)} : TextSpan{std::uint32_t(e_), 0};
  // The look-ahead already found the next start marker when it lies past this end marker;
  // searching again would find the same one.
  s_ = (again == npos || again >= e_ + el) ? again : starts_.find(text_, e_ + el);
  return true;
}

bool MarkerFinder::occurs_in(std::string_view text) const {
  const std::size_t n = text.size(), m = marker.size();
  if (never || m > n) return false;
  const auto* s = reinterpret_cast<const uchar*>(text.data());
  const auto* k = reinterpret_cast<const uchar*>(marker.data());
  const Accept at_a = accept_of(k[a], any_case), at_b = accept_of(k[b], any_case);
  // Offsets q .. q+15 at a time, from the last one a match can begin at down to 0.
  std::size_t end = n - m + 1;  // offsets below `end` are still to be looked at
#if defined(__SSE2__)
  const __m128i a1 = _mm_set1_epi8(char(at_a.one)), a2 = _mm_set1_epi8(char(at_a.two));
  const __m128i b1 = _mm_set1_epi8(char(at_b.one)), b2 = _mm_set1_epi8(char(at_b.two));
  while (end >= 16) {
    const std::size_t q = end - 16;
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + q + a));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + q + b));
    const __m128i ha = _mm_or_si128(_mm_cmpeq_epi8(va, a1), _mm_cmpeq_epi8(va, a2));
    const __m128i hb = _mm_or_si128(_mm_cmpeq_epi8(vb, b1), _mm_cmpeq_epi8(vb, b2));
    for (unsigned hits = unsigned(_mm_movemask_epi8(_mm_and_si128(ha, hb))); hits; hits &= hits - 1)
      if (whole_at(s, k, m, any_case, q + unsigned(__builtin_ctz(hits)))) return true;
    end = q;
  }
#endif
  for (std::size_t q = 0; q < end; ++q)
    if (at_a(s[q + a]) && at_b(s[q + b]) && whole_at(s, k, m, any_case, q)) return true;
  return false;
}

void cut_pieces(std::string_view text, std::string_view start, std::string_view end,
                std::vector<TextSpan>& pieces) {
  pieces.clear();
  PieceCutter cut(text, start, end);
  for (TextSpan piece; cut.next(piece);) pieces.push_back(piece);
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
  if (std::memchr(text.data(), '"', text.size()))
    std::replace(out.begin() + std::ptrdiff_t(base), out.end(), '"', '\'');
}

}  // namespace tavlo
