/*
 * Converts text among GBK, UTF-8 and UTF-16LE, and cuts marker-delimited pieces out of GBK text.
 * GBK paths go through codec_fast, and UTF-8 or UTF-16 paths through icu_codec. UTF-16 is carried
 * as Bytes in little-endian order: it is unpacked into char16_t units before a conversion and
 * packed back after it. Mark composition first scans for a code point that can join the one before
 * it, using a table built once from ICU's NFC normaliser, and calls ICU only when it finds one.
 * The extractors build on text_find's 1-based positions and its character-boundary rule.
 */
#include "web/text_codecs.h"

#include <algorithm>

#include <unicode/normalizer2.h>

#include <cstdint>
#include <vector>

#include "web/codec_fast.h"
#include "web/codec_icu.h"
#include "web/utf8.h"

namespace tavlo {
namespace {

// Each unit is written low byte first, so U+4E2D becomes the bytes 2D 4E; no terminator is added.
Bytes units_to_bytes(std::u16string_view u) {
  Bytes b;
  b.resize(u.size() * 2);
  for (std::size_t i = 0; i < u.size(); ++i) {
    b[2 * i] = char(u[i] & 0xFF);
    b[2 * i + 1] = char(u[i] >> 8);
  }
  return b;
}

std::string cut_at_zero(std::string s) {
  std::size_t z = s.find('\0');
  if (z != std::string::npos) s.resize(z);
  return s;
}

// Byte pairs are read as little-endian units until the first zero unit; an odd trailing byte is
// ignored.
std::u16string units_from_bytes(std::string_view utf16le) {
  std::u16string u;
  for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2) {
    char16_t c = char16_t(uint8_t(utf16le[i]) | (uint8_t(utf16le[i + 1]) << 8));
    if (c == 0) break;
    u.push_back(c);
  }
  return u;
}

// Every code page other than CP_UTF8 is treated as GBK.
int effective(int code_page) { return code_page == CP_UTF8 ? CP_UTF8 : CP_GBK; }

}  // namespace

// ---- conversions -----------------------------------------------------------------

Bytes utf8_bytes_to_utf16(std::string_view utf8) {
  return units_to_bytes(icu_codec::decode(utf8, CP_UTF8));
}

Bytes utf8_bytes_to_gbk_bytes(std::string_view utf8) {
  return codec_fast::utf8_bytes_to_composed_gbk(utf8);
}

Bytes text_to_utf16(std::string_view text, int code_page) {
  std::u16string units;
  if (effective(code_page) == CP_GBK) {
    units.resize(text.size());
    // One unit per input byte is enough room, since each one- or two-byte GBK character yields one
    // unit; the string is then shrunk to the count actually written.
    units.resize(codec_fast::gbk_text_to_utf16(text, units.data()));
  } else {
    units = icu_codec::decode(text_of(text), CP_UTF8);
  }
  Bytes b = units_to_bytes(units);
  // The two zero bytes form the single zero UTF-16 unit that ends the result.
  b.append(2, '\0');
  return b;
}

std::string utf16_to_text(std::string_view utf16le, int code_page) {
  return cut_at_zero(icu_codec::encode(units_from_bytes(utf16le), effective(code_page)));
}

std::string gbk_to_utf8(std::string_view gbk_text) {
  return codec_fast::gbk_text_to_utf8(gbk_text);
}

std::string utf8_to_gbk(std::string_view utf8_text) {
  return codec_fast::utf8_text_to_gbk(utf8_text);
}

std::size_t gbk_text_to_utf16(std::string_view gbk_text, char16_t* out) {
  return codec_fast::gbk_text_to_utf16(gbk_text, out);
}

namespace {

// Code points that may join the character before them (a composition may start before
// them); nothing below U+0300 does. Outside the BMP ICU is asked each time.
struct Joiners {
  std::vector<bool> bmp = std::vector<bool>(0x10000, false);
  const icu::Normalizer2* nfc = nullptr;
  Joiners() {
    UErrorCode err = U_ZERO_ERROR;
    nfc = icu::Normalizer2::getNFCInstance(err);
    // Without an NFC instance, joins() reports false for every code point, so utf8_compose_marks
    // returns each text unchanged.
    if (U_FAILURE(err)) {
      nfc = nullptr;
      return;
    }
    // Code points below U+0300 keep false, matching the scan's shortcut in utf8_compose_marks.
    for (UChar32 cp = 0x300; cp < 0x10000; ++cp) bmp[std::size_t(cp)] = !nfc->hasBoundaryBefore(cp);
  }
  bool joins(std::uint32_t cp) const {
    if (!nfc) return false;
    return cp < 0x10000 ? bmp[cp] : !nfc->hasBoundaryBefore(UChar32(cp));
  }
};

const Joiners& joiners() {
  // A function-local static, so the 64K-entry table is built on the first call and then shared.
  static const Joiners j;
  return j;
}

}  // namespace

std::string utf8_compose_marks(std::string_view utf8) {
  // Most texts hold no mark: they are kept as they are, without asking ICU.
  bool any = false;
  for (std::size_t i = 0; i < utf8.size() && !any;) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // 0xCC 0x80 encodes U+0300, so any lead byte below 0xCC starts a lower code point.
    if (c < 0xCC) {  // nothing below U+0300 joins
      // The max with 1 keeps the scan moving when utf8_char_length returns 0 for an ill-formed
      // byte.
      i += c < 0x80 ? 1 : std::max<std::size_t>(1, utf8_char_length(utf8, i));
      continue;
    }
    const std::size_t n = utf8_char_length(utf8, i);
    if (n == 0) {
      ++i;
      continue;
    }
    // For example, CC 81 gives (0x0C << 6) | 0x01 = U+0301.
    std::uint32_t cp = n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    any = joiners().joins(cp);
    i += n;
  }
  if (!any) return std::string(utf8);
  return icu_codec::encode(icu_codec::compose_marks(icu_codec::decode(utf8, CP_UTF8)), CP_UTF8);
}

// ---- extraction ------------------------------------------------------------------

namespace {
std::string quote_marker(std::string_view marker) {
  if (marker.find('#') == std::string_view::npos) return std::string(marker);
  // Converted on first need only: a program that never writes the placeholder never
  // makes the conversion tables.
  static const std::string kQuote = gbk("#引号");
  return replace_all(marker, kQuote, "\"");
}
}  // namespace

std::string text_between(std::string_view text, std::string_view start_marker,
                         std::string_view end_marker, int start_position, bool case_sensitive) {
  const std::string sm = quote_marker(start_marker), em = quote_marker(end_marker);
  int p = text_find(text, sm, start_position, !case_sensitive);
  if (p < 0) return {};
  // piece is the 1-based position just past the start marker: in "x[ab]y" with "[" found at 2,
  // piece is 3, "]" is found at 5, and the result is the 2 bytes "ab".
  int piece = p + int(sm.size());
  int e = text_find(text, em, piece, !case_sensitive);
  if (e < 0) return {};
  return std::string(text.substr(std::size_t(piece - 1), std::size_t(e - piece)));
}

std::string text_between_all(std::string_view text, std::string_view start_marker,
                             std::string_view end_marker, TextList& pieces, bool find_all) {
  pieces.clear();
  const int sl = int(start_marker.size()), el = int(end_marker.size());
  // Start-marker and end-marker searches each move forward: one cursor apiece.
  TextCursor starts, ends;
  int s = text_find(text, start_marker, 1, false, starts);
  int e = 0;
  // The s > e test ends the loop once no start marker remains, since -1 is never greater than e.
  while (s > 0 && s > e) {
    e = text_find(text, end_marker, s + sl, false, ends);
    if (e < 0 || e <= s) break;
    int again = text_find(text, start_marker, s + sl, false, starts);
    // The start moves only to the next start marker, and only if it lies before this end: in
    // "[[a]" with markers "[" and "]", s moves from 1 to 2 and the piece is "a".
    if (again > s && again < e) s = again;
    int from = s + sl;
    // A start marker overlapping the end marker leaves nothing between them.
    pieces.emplace_back(from <= e ? text.substr(std::size_t(from - 1), std::size_t(e - from))
                                  : std::string_view());
    if (!find_all) break;
    // The look-ahead already found the next start marker when it lies past this end
    // marker; searching again would find the same one.
    s = (again < 0 || again >= e + el) ? again : text_find(text, start_marker, e + el, false, starts);
  }
  // The return value is the first piece, or "" when no piece was found.
  return pieces.empty() ? std::string() : pieces.front();
}

std::string quotes_to_apostrophes(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '"', '\'');
  return out;
}

std::string remove_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '"') out.push_back(c);
  return out;
}

}  // namespace tavlo
