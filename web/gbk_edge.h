// GBK at the edges only. The program's text is UTF-8; GBK (code page 936) is what some
// files and forms hold on disk and on the wire, and text is turned into it there. A text
// that must go out as GBK but holds a character GBK lacks is refused, never written with
// "?" in its place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavlo {

// The text's GBK bytes when GBK holds every character of it (a base character and the
// marks after it count as held when GBK has their composed form); nothing otherwise, and
// nothing for ill-formed UTF-8 or a zero byte.
std::optional<std::string> gbk_bytes_of(std::string_view utf8);

// The first character of the text that GBK lacks, with the marks that follow it (UTF-8);
// "" when GBK holds them all.
std::string first_character_gbk_lacks(std::string_view utf8);

// The code points of a text as "U+AC00 U+0301": a character named without the font or
// the code page that would show it.
std::string code_points_text(std::string_view utf8);

}  // namespace tavlo
