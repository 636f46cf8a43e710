#include "web/codec_fast.h"

#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "web/codec_icu.h"
#include "web/text_codecs.h"

namespace tavlo::codec_fast {
namespace {

using uchar = unsigned char;

// ---- tables taken from ICU -------------------------------------------------------------
//
// Code page 936 is stateless: a character converts the same wherever it stands, so one
// conversion of every character, done once, answers for all later ones.

constexpr std::uint16_t kAskIcu = 0xFFFF;  // no table answer (0xFF is never a GBK lead byte)

UConverter* open_gbk() {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* c = ucnv_open("windows-936", &err);
  if (U_FAILURE(err)) return nullptr;
  ucnv_setSubstChars(c, "?", 1, &err);
  return c;
}

struct EncodeTable {
  // BMP code point -> GBK: below 0x100 one byte, else lead << 8 | trail.
  std::uint16_t gbk[0x10000];
  // The same for composing: kAskIcu also for the code points that may join the character
  // before them, so that composing costs no more per character than not composing.
  std::uint16_t gbk_alone[0x10000];
  bool usable = false;  // ASCII maps to itself; otherwise every conversion asks ICU

  EncodeTable() {
    std::fill(std::begin(gbk), std::end(gbk), kAskIcu);
    std::fill(std::begin(gbk_alone), std::end(gbk_alone), kAskIcu);
    UConverter* c = open_gbk();
    if (!c) return;
    // Every BMP character but the surrogates in one call; the offsets tell which
    // character each output byte came from.
    std::vector<char16_t> src;
    src.reserve(0x10000);
    for (std::uint32_t cp = 0; cp < 0x10000; ++cp)
      if (cp < 0xD800 || cp > 0xDFFF) src.push_back(char16_t(cp));
    std::vector<char> out(src.size() * 2 + 16);
    std::vector<int32_t> offsets(out.size());
    const UChar* s = src.data();
    char* o = out.data();
    UErrorCode err = U_ZERO_ERROR;
    ucnv_fromUnicode(c, &o, out.data() + out.size(), &s, src.data() + src.size(),
                     offsets.data(), true, &err);
    ucnv_close(c);
    if (U_FAILURE(err)) return;
    const std::size_t total = std::size_t(o - out.data());
    for (std::size_t k = 0; k < total;) {
      std::size_t j = k;
      while (j < total && offsets[j] == offsets[k]) ++j;
      const char16_t cp = src[std::size_t(offsets[k])];
      if (j - k == 1) gbk[cp] = uchar(out[k]);
      else if (j - k == 2 && uchar(out[k]) >= 0x81) gbk[cp] = std::uint16_t(uchar(out[k]) << 8 | uchar(out[k + 1]));
      k = j;
    }
    usable = true;
    for (std::uint32_t cp = 0; cp < 0x80; ++cp) usable = usable && gbk[cp] == cp;
    std::copy(std::begin(gbk), std::end(gbk), std::begin(gbk_alone));
    // A character with no composition boundary before it may be the second of a
    // precomposed pair; nothing below U+0300 is.
    err = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
    if (U_FAILURE(err)) return;  // then the ICU path composes nothing either
    for (std::uint32_t cp = 0x300; cp < 0x10000; ++cp)
      if (!nfc->hasBoundaryBefore(UChar32(cp))) gbk_alone[cp] = kAskIcu;
  }
};

const EncodeTable& encode_table() {
  static const EncodeTable table;
  return table;
}

struct DecodeTable {
  char16_t single[0x80];     // byte 0x80 + i that is a character alone; 0: a lead byte
  char16_t pair[126][191];   // lead 0x81.., trail 0x40..0xFE -> unit; 0: ask ICU
  bool usable = false;

  DecodeTable() {
    std::memset(single, 0, sizeof single);
    std::memset(pair, 0, sizeof pair);
    UConverter* c = open_gbk();
    if (!c) return;
    // Each byte, then each lead and trail, followed by a space: a space is never a trail
    // byte, so it shows whether ICU took the bytes before it as one character.
    std::string src;
    for (int b = 0x80; b <= 0xFF; ++b) src += {char(b), ' '};
    for (int lead = 0x81; lead <= 0xFE; ++lead)
      for (int trail = 0x40; trail <= 0xFE; ++trail) src += {char(lead), char(trail), ' '};
    std::vector<char16_t> out(src.size() + 16);
    std::vector<int32_t> offsets(out.size());
    const char* s = src.data();
    UChar* o = out.data();
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUnicode(c, &o, out.data() + out.size(), &s, src.data() + src.size(),
                   offsets.data(), true, &err);
    ucnv_close(c);
    if (U_FAILURE(err)) return;
    const std::size_t total = std::size_t(o - out.data());
    // One character from the group's first byte, then the space: a table entry.
    auto one_char = [&](std::size_t& k, int32_t group, int32_t space_at) -> char16_t {
      if (k + 1 >= total || offsets[k] != group || offsets[k + 1] != space_at ||
          out[k + 1] != u' ')
        return 0;
      const char16_t u = out[k];
      k += 2;
      return (u == 0xFFFD || u == 0x1A || (u >= 0xD800 && u <= 0xDFFF)) ? 0 : u;
    };
    std::size_t k = 0;
    int32_t at = 0;
    auto skip_group = [&](int32_t next_group) {
      while (k < total && offsets[k] < next_group) ++k;
    };
    for (int b = 0x80; b <= 0xFF; ++b, at += 2) {
      single[b - 0x80] = one_char(k, at, at + 1);
      skip_group(at + 2);
    }
    for (int lead = 0x81; lead <= 0xFE; ++lead)
      for (int trail = 0x40; trail <= 0xFE; ++trail, at += 3) {
        if (!single[lead - 0x80]) pair[lead - 0x81][trail - 0x40] = one_char(k, at, at + 2);
        skip_group(at + 3);
      }
    usable = true;
  }
};

const DecodeTable& decode_table() {
  static const DecodeTable table;
  return table;
}

// ---- ASCII runs -------------------------------------------------------------------------

// Copies the ASCII bytes at s (at most n) to d and returns how many there were. Writes
// whole blocks of 16 while 16 bytes remain, so d needs room for n bytes.
inline std::size_t copy_ascii(const uchar* s, std::size_t n, char* d) {
  std::size_t i = 0;
#if defined(__SSE2__)
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
    const unsigned high = unsigned(_mm_movemask_epi8(v));
    if (high) return i + unsigned(__builtin_ctz(high));
    i += 16;
  }
#else
  while (i + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, s + i, 8);
    std::memcpy(d + i, &w, 8);
    const std::uint64_t high = w & 0x8080808080808080ULL;
    if (high) return i + std::size_t(__builtin_ctzll(high) / 8);  // little-endian
    i += 8;
  }
#endif
  while (i < n && s[i] < 0x80) {
    d[i] = char(s[i]);
    ++i;
  }
  return i;
}

// The same, widening each byte to a UTF-16 unit; d needs room for n units.
inline std::size_t widen_ascii(const uchar* s, std::size_t n, char16_t* d) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8), _mm_unpackhi_epi8(v, zero));
    const unsigned high = unsigned(_mm_movemask_epi8(v));
    if (high) return i + unsigned(__builtin_ctz(high));
    i += 16;
  }
#endif
  while (i < n && s[i] < 0x80) {
    d[i] = s[i];
    ++i;
  }
  return i;
}

// ---- UTF-8 -> GBK -----------------------------------------------------------------------

// A well-formed UTF-8 character of two or three bytes at s[i] (i < end): its length and
// code point; 0 for anything else (ASCII, four-byte forms, invalid bytes).
inline int utf8_bmp_char(const uchar* s, std::size_t i, std::size_t end, std::uint32_t& cp) {
  const uchar c = s[i];
  if (c >= 0xC2 && c <= 0xDF) {
    if (i + 1 < end && (s[i + 1] & 0xC0) == 0x80) {
      cp = std::uint32_t(c & 0x1F) << 6 | (s[i + 1] & 0x3F);
      return 2;
    }
  } else if (c >= 0xE0 && c <= 0xEF) {
    if (i + 2 < end && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
      cp = std::uint32_t(c & 0x0F) << 12 | std::uint32_t(s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return 3;
    }
  }
  return 0;
}

inline std::size_t gbk_len(std::uint16_t v) { return v < 0x100 ? 1 : 2; }

inline void put_gbk(char* d, std::uint16_t v) {
  if (v < 0x100) {
    d[0] = char(v);
  } else {
    d[0] = char(v >> 8);
    d[1] = char(v & 0xFF);
  }
}

std::string icu_utf8_to_gbk(std::string_view utf8, bool compose) {
  std::u16string u = icu_codec::decode(utf8, CP_UTF8);
  if (compose) u = icu_codec::compose_marks(u);
  return icu_codec::encode(u, CP_GBK);
}

// Whether the character at s[j] is one the tables take alone (with `Compose`: and one that
// joins nothing before it); if so, its length and GBK form.
template <bool Compose>
[[gnu::always_inline]] inline bool table_char(const EncodeTable& t, const uchar* s,
                                              std::size_t j, std::size_t end, int& len,
                                              std::uint16_t& v) {
  if (s[j] < 0x80) {
    len = 1;
    v = s[j];
    return true;
  }
  std::uint32_t cp;
  len = utf8_bmp_char(s, j, end, cp);
  if (!len) return false;
  v = Compose ? t.gbk_alone[cp] : t.gbk[cp];
  return v != kAskIcu;
}

// `bytes` converted up to `end` (its first zero, or its size). With `Compose`, marks join
// the character before them, and a zero at `end` is a character that ICU sees (the
// whole-bytes form decodes past it before cutting).
template <bool Compose>
std::string utf8_to_gbk(std::string_view bytes, std::size_t end) {
  const EncodeTable& t = encode_table();
  auto whole_by_icu = [&] {
    std::string r = icu_utf8_to_gbk(bytes.substr(0, Compose ? bytes.size() : end), Compose);
    std::size_t z = r.find('\0');
    if (z != std::string::npos) r.resize(z);
    return r;
  };
  if (!t.usable) return whole_by_icu();
  const uchar* s = reinterpret_cast<const uchar*>(bytes.data());
  std::string out;
  out.resize(end);  // GBK is never longer than the UTF-8 it comes from
  char* d = out.data();
  std::size_t i = 0, o = 0;
  // The character written last by the tables: a mark after it joins it.
  std::size_t prev_in = std::string::npos, prev_out = 0;
  while (i < end) {
    if (s[i] < 0x80) {
      const std::size_t run = copy_ascii(s + i, end - i, d + o);
      i += run;
      o += run;
      prev_in = i - 1;
      prev_out = o - 1;
      continue;
    }
    int len;
    std::uint16_t v;
    if (table_char<Compose>(t, s, i, end, len, v)) {
      prev_in = i;
      prev_out = o;
      put_gbk(d + o, v);
      o += gbk_len(v);
      i += std::size_t(len);
      continue;
    }
    // A span for ICU: from the character before (a mark may join it) up to the next
    // character the tables take alone. ICU is given that character too, so that it sees
    // the span end as it does inside the whole text; its bytes are dropped again.
    std::size_t from = i, from_out = o;
    if (Compose && prev_in != std::string::npos) {
      from = prev_in;
      from_out = prev_out;
    }
    std::size_t next = i + 1;
    int next_len = 0;
    std::uint16_t next_v = 0;
    while (next < end && !table_char<Compose>(t, s, next, end, next_len, next_v)) ++next;
    if (next >= end) {
      next = end;
      next_len = 0;
      if (Compose && end < bytes.size()) {  // the zero that ends the result
        next_len = 1;
        next_v = 0;
      }
    }
    const std::string piece =
        icu_utf8_to_gbk(bytes.substr(from, next + std::size_t(next_len) - from), Compose);
    const std::size_t tail = next_len ? gbk_len(next_v) : 0;
    char last[2];
    if (next_len) put_gbk(last, next_v);
    if (piece.size() < tail || std::memcmp(piece.data() + piece.size() - tail, last, tail) != 0)
      return whole_by_icu();  // ICU read the span differently from the tables: trust ICU
    const std::size_t keep = piece.size() - tail;
    if (from_out + keep > out.size()) {
      out.resize(from_out + keep + (end - next));
      d = out.data();
    }
    std::memcpy(d + from_out, piece.data(), keep);
    o = from_out + keep;
    i = next;
    prev_in = std::string::npos;
  }
  out.resize(o);
  return out;
}

// ---- GBK -> UTF-16 / UTF-8 ----------------------------------------------------------------

// Where an ICU span that starts at a byte the tables cannot take ends: just past the next
// byte below 0x40. Such a byte is never a trail byte, so ICU is between characters after
// it, as it is inside the whole text.
inline std::size_t icu_span_end(const uchar* s, std::size_t i, std::size_t n) {
  std::size_t p = i + 1;
  while (p < n && s[p] >= 0x40) ++p;
  return p < n ? p + 1 : n;
}

// Walks GBK text, telling `sink` each ASCII run, each character from the tables, and each
// span decoded by ICU.
template <typename Sink>
void walk_gbk(const uchar* s, std::size_t n, Sink& sink) {
  const DecodeTable& t = decode_table();
  std::size_t i = 0;
  while (i < n) {
    const uchar c = s[i];
    if (c < 0x80) {
      i += sink.ascii(s + i, n - i);
      continue;
    }
    if (char16_t u = t.single[c - 0x80]) {
      sink.unit(u);
      ++i;
      continue;
    }
    if (c >= 0x81 && c <= 0xFE && i + 1 < n) {
      const uchar trail = s[i + 1];
      if (trail >= 0x40 && trail <= 0xFE) {
        if (char16_t u = t.pair[c - 0x81][trail - 0x40]) {
          sink.unit(u);
          i += 2;
          continue;
        }
      }
    }
    const std::size_t e = icu_span_end(s, i, n);
    sink.units(icu_codec::decode(
        std::string_view(reinterpret_cast<const char*>(s + i), e - i), CP_GBK));
    i = e;
  }
}

struct Utf16Sink {
  char16_t* d;  // room for as many units as there are bytes
  std::size_t o = 0;
  std::size_t ascii(const uchar* s, std::size_t n) {
    const std::size_t run = widen_ascii(s, n, d + o);
    o += run;
    return run;
  }
  void unit(char16_t u) { d[o++] = u; }
  void units(const std::u16string& u) {
    std::memcpy(d + o, u.data(), u.size() * sizeof(char16_t));
    o += u.size();
  }
};

struct Utf8Sink {
  std::string out;
  std::size_t o = 0;
  char* room(std::size_t k) {
    if (o + k > out.size()) out.resize(std::max(out.size() * 2, o + k));
    return out.data() + o;
  }
  std::size_t ascii(const uchar* s, std::size_t n) {
    const std::size_t run = copy_ascii(s, n, room(n));
    o += run;
    return run;
  }
  void unit(char16_t u) {
    char* d = room(3);
    if (u < 0x80) {
      d[0] = char(u);
      o += 1;
    } else if (u < 0x800) {
      d[0] = char(0xC0 | (u >> 6));
      d[1] = char(0x80 | (u & 0x3F));
      o += 2;
    } else {
      d[0] = char(0xE0 | (u >> 12));
      d[1] = char(0x80 | ((u >> 6) & 0x3F));
      d[2] = char(0x80 | (u & 0x3F));
      o += 3;
    }
  }
  void units(const std::u16string& u) {
    const std::string b = icu_codec::encode(u, CP_UTF8);
    std::memcpy(room(b.size()), b.data(), b.size());
    o += b.size();
  }
};

std::size_t text_length(std::string_view s) {
  const void* z = std::memchr(s.data(), 0, s.size());
  return z ? std::size_t(static_cast<const char*>(z) - s.data()) : s.size();
}

}  // namespace

std::string utf8_text_to_gbk(std::string_view utf8) {
  return utf8_to_gbk<false>(utf8, text_length(utf8));
}

std::string utf8_bytes_to_composed_gbk(std::string_view utf8) {
  return utf8_to_gbk<true>(utf8, text_length(utf8));
}

std::size_t gbk_text_to_utf16(std::string_view gbk, char16_t* out) {
  const std::size_t n = text_length(gbk);
  if (!decode_table().usable) {
    const std::u16string u = icu_codec::decode(gbk.substr(0, n), CP_GBK);
    std::memcpy(out, u.data(), u.size() * sizeof(char16_t));
    return u.size();
  }
  Utf16Sink sink{out};
  walk_gbk(reinterpret_cast<const uchar*>(gbk.data()), n, sink);
  return sink.o;
}

std::string gbk_text_to_utf8(std::string_view gbk) {
  const std::size_t n = text_length(gbk);
  if (!decode_table().usable)
    return icu_codec::encode(icu_codec::decode(gbk.substr(0, n), CP_GBK), CP_UTF8);
  Utf8Sink sink;
  sink.out.resize(n + n / 2 + 16);  // two-byte characters take three bytes in UTF-8
  walk_gbk(reinterpret_cast<const uchar*>(gbk.data()), n, sink);
  sink.out.resize(sink.o);
  return std::move(sink.out);
}

}  // namespace tavlo::codec_fast
