#pragma once
#include <string>
#include <string_view>

namespace tavlo {
// The one percent-encoder: every byte for which `keep` is false becomes %XX (upper-case
// hex), the others stay as they are.
std::string percent_escape(std::string_view bytes, bool (*keep)(unsigned char));
// A-Z a-z 0-9 - . : what the program's forms and play addresses keep.
bool form_safe_byte(unsigned char c);
// Escapes every byte outside A-Z a-z 0-9 - . as %XX (upper-case hex); a space is %20.
std::string percent_encode(std::string_view text, bool as_utf8);
// %XX decoded (either case); "+" stays "+". A malformed escape never reads past the end.
std::string percent_decode(std::string_view text, bool from_utf8);
}  // namespace tavlo
