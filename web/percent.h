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
// The escapes spell the text's UTF-8 bytes.
std::string percent_encode_utf8(std::string_view utf8);
// The same over GBK text: with `as_utf8` the escapes spell its UTF-8 form, else its own bytes.
std::string percent_encode(std::string_view text, bool as_utf8);
// %XX decoded (either case); "+" stays "+". A malformed escape never reads past the end.
// With `from_utf8` the result is text: the decoded bytes up to the first zero byte, read as
// UTF-8 (an ill-formed piece becomes U+FFFD).
std::string percent_decode(std::string_view text, bool from_utf8);
}  // namespace tavlo
