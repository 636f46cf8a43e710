// UTF-8, the program's text inside: telling well-formed text from bytes that are not, and
// making bytes well-formed once, where they come in. No Qt here.
//
// In well-formed UTF-8 a well-formed marker can only be found where a character begins
// (a continuation byte never starts a character, a starting byte never continues one), so
// the program's text searches are plain byte searches.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavlo {

// The length of the well-formed character at s[i] (1 to 4), 0 when the bytes there do not
// begin one.
std::size_t utf8_char_length(std::string_view s, std::size_t i);

// How many bytes of `s` are well-formed UTF-8 from its start (s.size() when all are).
std::size_t utf8_valid_prefix(std::string_view s);
inline bool is_utf8(std::string_view s) { return utf8_valid_prefix(s) == s.size(); }

// `bytes` as well-formed UTF-8: each ill-formed piece (the longest start of a character
// that the bytes hold, or one byte that starts none) becomes U+FFFD, as decoders do.
std::string utf8_clean(std::string_view bytes);
// The same in place; a well-formed text is left as it is, without a copy.
void utf8_make_clean(std::string& bytes);

inline constexpr std::string_view UTF8_REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace tavlo
