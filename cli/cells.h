// What tavlo-cli prints of texts that came from outside (servers, pages, the favourites
// file): one cell of a tab-separated row, safe on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace tavlo {

// `utf8` with every control character made a space: C0 (tab and line breaks included, so
// a cell cannot add rows or columns), DEL, and the C1 controls (U+0080..U+009F), which
// terminals read as escape sequences as well.
inline std::string printable_cell(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) {
      out.push_back(' ');
    } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      out.push_back(' ');
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace tavlo
