#include "web/gbk_edge.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>

#include "web/text_codecs.h"
#include "web/utf8.h"

namespace tavlo {

std::optional<std::string> gbk_bytes_of(std::string_view utf8) {
  // A zero byte would end the GBK text; ill-formed bytes are no characters.
  if (utf8.find('\0') != std::string_view::npos || !is_utf8(utf8)) return std::nullopt;
  std::string bytes = utf8_bytes_to_gbk_bytes(utf8);
  // The conversion composes marks with their base; anything else that comes back changed
  // was a character GBK lacks (written as "?").
  if (gbk_to_utf8(bytes) != utf8_compose_marks(utf8)) return std::nullopt;
  return bytes;
}

std::string first_character_gbk_lacks(std::string_view utf8) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto n = static_cast<std::int64_t>(utf8.size());
  std::int64_t i = 0;
  while (i < n) {
    const std::int64_t from = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // The marks after a character go with it: together they may have a GBK form.
    while (i < n) {
      std::int64_t k = i;
      UChar32 m;
      U8_NEXT(p, k, n, m);
      if (m < 0 || !(U_GET_GC_MASK(m) & U_GC_M_MASK)) break;
      i = k;
    }
    const std::string_view piece = utf8.substr(std::size_t(from), std::size_t(i - from));
    if (!gbk_bytes_of(piece)) return std::string(piece);
  }
  return {};
}

std::string code_points_text(std::string_view utf8) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto n = static_cast<std::int64_t>(utf8.size());
  std::string out;
  for (std::int64_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) c = 0xFFFD;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%sU+%04X", out.empty() ? "" : " ", unsigned(c));
    out += buf;
  }
  return out;
}

}  // namespace tavlo
