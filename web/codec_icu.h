// The conversions as ICU performs them over a whole span: the fast paths hand it every
// span they do not take themselves (invalid bytes, marks to compose, characters outside
// their tables). Internal to tavlo_web.
#pragma once

#include <string>
#include <string_view>

namespace tavlo::icu_codec {

// Bytes in code page 936 or 65001 to UTF-16; invalid bytes become U+FFFD.
std::u16string decode(std::string_view bytes, int code_page);
// UTF-16 to code page 936 ("?" where a character has no GBK form) or 65001.
std::string encode(std::u16string_view units, int code_page);
// A base character joined with the marks that follow it where a precomposed form exists.
std::u16string compose_marks(const std::u16string& in);

}  // namespace tavlo::icu_codec
